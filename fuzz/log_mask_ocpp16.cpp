// The log mask over any text an OCPP 1.6 central system sends: what the
// handlers read from the logged (masked) text holds no AuthorizationKey and
// no user information in a location, and a message that parses still parses
// once masked.
#include "OcppLogMaskChecks.h"

#include <string>

TCU_FUZZ_TARGET(log_mask_ocpp16)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    const OcppMessage logged = fuzz::loggedMessage(text);

    const ocpp::CJsonObject &payload = logged.payload;
    std::string key;
    std::string value;
    if (payload.get("key", key) && key == "AuthorizationKey")
        fuzz::require(!payload.get("value", value) || value.empty(), "no AuthorizationKey in the log");
    // GetDiagnostics and UpdateFirmware; SignedUpdateFirmware and GetLog below
    fuzz::require(fuzz::noCredentials(payload, "location"), "no user information of a location in the log");
    fuzz::requireNoLocationCredentials(payload);
    return 0;
}
