// The log mask over any text an OCPP 2.0.1 central system sends: what the
// handlers read from the logged (masked) text holds no BasicAuthPassword, no
// password, key or PIN of a network profile and no user information in a
// location, and a message that parses still parses once masked.
#include "OcppLogMaskChecks.h"

#include "COcpp201DeviceModelRequests.h"

#include <memory>
#include <string>

namespace {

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
    fuzz::require(fuzz::noCredentials(data, "ocppCsmsUrl"), "no user information of the CSMS address in the log");
    if (data.get("apn", inner))
        fuzz::require(blank(inner, "apnPassword") && blank(inner, "simPin"), "no APN password or PIN in the log");
    if (data.get("vpn", inner))
        fuzz::require(blank(inner, "password") && blank(inner, "key"), "no VPN password or key in the log");
}

} // namespace

TCU_FUZZ_TARGET(log_mask_ocpp201)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    const OcppMessage logged = fuzz::loggedMessage(text);

    const ocpp::CJsonObject &payload = logged.payload;
    auto set = std::make_unique<_OCPP201_CMD57_SetVariablesRequest>();
    if (COcpp201DeviceModelRequests::parseJson57(payload, *set))
        for (const _OCPP201_SetVariableDataType &item : set->setVariableData)
            if (qstricmp(item.componentName, "SecurityCtrlr") == 0
                && qstricmp(item.variableName, "BasicAuthPassword") == 0)
                fuzz::require(!*item.attributeValue, "no BasicAuthPassword in the log");
    checkNetworkProfile(payload);
    fuzz::requireNoLocationCredentials(payload);
    return 0;
}
