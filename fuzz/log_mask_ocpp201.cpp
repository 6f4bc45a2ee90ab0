// The log mask over any text an OCPP 2.0.1 central system sends: what the
// handlers read from the logged (masked) text holds no BasicAuthPassword, no
// password, key or PIN of a network profile and no user information in a
// location, and a message that parses still parses once masked.
#include "FuzzTarget.h"

#include "COcpp201DeviceModelRequests.h"
#include "LogMask.h"
#include "OcppEnvelope.h"

#include <QByteArray>
#include <QUrl>

#include <memory>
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

// A member that holds a secret: absent, empty, or no text or number at all.
bool blank(const ocpp::CJsonObject &object, const char *member)
{
    std::string text;
    long long number = 0;
    return (!object.get(member, text) || text.empty()) && !object.get(member, number);
}

void checkNetworkProfile(const ocpp::CJsonObject &payload)
{
    ocpp::CJsonObject data;
    ocpp::CJsonObject inner;
    if (!payload.get("connectionData", data))
        return;
    fuzz::require(noCredentials(data, "ocppCsmsUrl"), "no user information of the CSMS address in the log");
    if (data.get("apn", inner))
        fuzz::require(blank(inner, "apnPassword") && blank(inner, "simPin"), "no APN password or PIN in the log");
    if (data.get("vpn", inner))
        fuzz::require(blank(inner, "password") && blank(inner, "key"), "no VPN password or key in the log");
}

} // namespace

TCU_FUZZ_TARGET(log_mask_ocpp201)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    const OcppMessage received = OcppEnvelope::parse(text);
    const OcppMessage logged = OcppEnvelope::parse(maskSecretsForLog(text).toUtf8());
    // (the log is text: bytes that are no UTF-8 come out replaced)
    const bool utf8 = QString::fromUtf8(text).toUtf8() == text;
    fuzz::require(!utf8 || received.kind == OcppMessage::Invalid || logged.kind != OcppMessage::Invalid,
                  "a message that is read is still read from the log");

    const ocpp::CJsonObject &payload = logged.payload;
    auto set = std::make_unique<_OCPP201_CMD57_SetVariablesRequest>();
    if (COcpp201DeviceModelRequests::parseJson57(payload, *set))
        for (const _OCPP201_SetVariableDataType &item : set->setVariableData)
            if (qstricmp(item.componentName, "SecurityCtrlr") == 0 && qstricmp(item.variableName, "BasicAuthPassword") == 0)
                fuzz::require(!*item.attributeValue, "no BasicAuthPassword in the log");
    checkNetworkProfile(payload);
    ocpp::CJsonObject inner;
    if (payload.get("firmware", inner))
        fuzz::require(noCredentials(inner, "location"), "no user information of a firmware location in the log");
    if (payload.get("log", inner))
        fuzz::require(noCredentials(inner, "remoteLocation"), "no user information of a log location in the log");
    return 0;
}
