// The log mask over any text an OCPP 1.6 central system sends: what the
// handlers read from the logged (masked) text holds no AuthorizationKey and
// no user information in a location, and a message that parses still parses
// once masked.
#include "FuzzTarget.h"

#include "LogMask.h"
#include "OcppEnvelope.h"

#include <QByteArray>
#include <QUrl>

#include <string>

namespace {

bool noCredentials(const ocpp::CJsonObject &object, const char *member)
{
    std::string text;
    if (!object.get(member, text))
        return true;
    const QUrl url(QString::fromStdString(text), QUrl::TolerantMode);
    return !url.isValid() || (url.userName().isEmpty() && url.password().isEmpty());
}

} // namespace

TCU_FUZZ_TARGET(log_mask_ocpp16)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    const OcppMessage received = OcppEnvelope::parse(text);
    const OcppMessage logged = OcppEnvelope::parse(maskSecretsForLog(text).toUtf8());
    // (the log is text: bytes that are no UTF-8 come out replaced)
    const bool utf8 = QString::fromUtf8(text).toUtf8() == text;
    fuzz::require(!utf8 || received.kind == OcppMessage::Invalid || logged.kind != OcppMessage::Invalid,
                  "a message that is read is still read from the log");

    const ocpp::CJsonObject &payload = logged.payload;
    std::string key;
    std::string value;
    if (payload.get("key", key) && key == "AuthorizationKey")
        fuzz::require(!payload.get("value", value) || value.empty(), "no AuthorizationKey in the log");
    // GetDiagnostics and UpdateFirmware; SignedUpdateFirmware; GetLog
    fuzz::require(noCredentials(payload, "location"), "no user information of a location in the log");
    ocpp::CJsonObject inner;
    if (payload.get("firmware", inner))
        fuzz::require(noCredentials(inner, "location"), "no user information of a firmware location in the log");
    if (payload.get("log", inner))
        fuzz::require(noCredentials(inner, "remoteLocation"), "no user information of a log location in the log");
    return 0;
}
