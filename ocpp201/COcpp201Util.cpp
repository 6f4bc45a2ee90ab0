/*
 * Translates between OCPP 2.0.1 message text and the station's records: action names and numbers,
 * unique ids, envelopes, status info and connector status. The action number ties these together:
 * kNames is indexed by it, and uniqueIds keeps it for the CALLs inserted there. An answer carries
 * no action name, so getRecvIndex finds its action by unique id, and the id must be inserted
 * before the answer arrives. The functions that parse JSON leave a target field as it was when the
 * JSON lacks it, so callers set defaults first.
 */
#include "COcpp201Util.h"

#include "OcppEnvelope.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRecords.h"
#include "json/CJsonObject.h"
#include "json/cJSON.h"

#include <cstring>
#include <strings.h>

namespace {

// Index = action number.
const char *const kNames[OCPP201_ACTION_COUNT] = {
    "",
    "Authorize",
    "BootNotification",
    "CancelReservation",
    "CertificateSigned",
    "ChangeAvailability",
    "ClearCache",
    "ClearChargingProfile",
    "ClearDisplayMessage",
    "ClearedChargingLimit",
    "ClearVariableMonitoring",
    "CostUpdated",
    "CustomerInformation",
    "DataTransfer",
    "DeleteCertificate",
    "FirmwareStatusNotification",
    "Get15118EVCertificate",
    "GetBaseReport",
    "GetCertificateStatus",
    "GetChargingProfiles",
    "GetCompositeSchedule",
    "GetDisplayMessages",
    "GetInstalledCertificateIds",
    "GetLocalListVersion",
    "GetLog",
    "GetMonitoringReport",
    "GetReport",
    "GetTransactionStatus",
    "GetVariables",
    "Heartbeat",
    "InstallCertificate",
    "LogStatusNotification",
    "MeterValues",
    "NotifyChargingLimit",
    "NotifyCustomerInformation",
    "NotifyDisplayMessages",
    "NotifyEVChargingNeeds",
    "NotifyEVChargingSchedule",
    "NotifyEvent",
    "NotifyMonitoringReport",
    "NotifyReport",
    "PublishFirmware",
    "PublishFirmwareStatusNotification",
    "ReportChargingProfiles",
    "RequestStartTransaction",
    "RequestStopTransaction",
    "ReservationStatusUpdate",
    "ReserveNow",
    "Reset",
    "SecurityEventNotification",
    "SendLocalList",
    "SetChargingProfile",
    "SetDisplayMessage",
    "SetMonitoringBase",
    "SetMonitoringLevel",
    "SetNetworkProfile",
    "SetVariableMonitoring",
    "SetVariables",
    "SignCertificate",
    "StatusNotification",
    "TransactionEvent",
    "TriggerMessage",
    "UnlockConnector",
    "UnpublishFirmware",
    "UpdateFirmware",
    "DataTransfer",
    "",
};

// The low byte holds the cJSON type and higher bits hold flags. A null node gives -1, which equals
// no type, so a missing element fails the type tests without a separate null check.
int typeOf(const cJSON *n) { return n ? (n->type & 0xFF) : -1; }

// Bytes of a UTF-8 text that fit max bytes without splitting a character.
size_t utf8Fit(const char *s, size_t max)
{
    // Looking one byte past max tells a text that just fits from a longer one, without reading any
    // further.
    const size_t n = ::strnlen(s, max + 1);
    if (n <= max)
        return n;
    // For "aé" (3 bytes) and max 2, byte 2 is the second half of é, so cut steps back to 1 and
    // only "a" is kept.
    size_t cut = max;
    // back off continuation bytes to the start of the character that does not fit
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace

// ---- action table -------------------------------------------------------------

const char *COcpp201Util::getCmdName(int action)
{
    // Number 0 and numbers outside the table give an empty text, never null.
    return action > 0 && action < OCPP201_ACTION_COUNT ? kNames[action] : "";
}

int COcpp201Util::getCmdIndex(const char *text)
{
    if (!text)
        return 0;
    QByteArray t = QByteArray(text).trimmed();
    // Accepts a name still in its JSON quotes. As the compare below ignores case, "heartbeat" with
    // quotes and outer blanks gives 29. The size test keeps a lone quote from counting as both
    // ends.
    if (t.size() >= 2 && t.startsWith('"') && t.endsWith('"'))
        t = t.mid(1, t.size() - 2).trimmed();
    if (t.isEmpty())
        return 0;
    // 1..64 in table order: "DataTransfer" is 13, never 65
    for (int a = 1; a <= OCPP_201_CMD_UpdateFirmware; ++a)
        if (strcasecmp(kNames[a], t.constData()) == 0)
            return a;
    return 0;
}

// DataTransfer goes both ways, so its plain number 13 is false here and only the station's own
// number 65 is true.
bool COcpp201Util::isStationCall(int action)
{
    switch (action) {
    case OCPP_201_CMD_Authorize:
    case OCPP_201_CMD_BootNotification:
    case OCPP_201_CMD_ClearedChargingLimit:
    case OCPP_201_CMD_FirmwareStatusNotification:
    case OCPP_201_CMD_Get15118EVCertificate:
    case OCPP_201_CMD_GetCertificateStatus:
    case OCPP_201_CMD_Heartbeat:
    case OCPP_201_CMD_LogStatusNotification:
    case OCPP_201_CMD_MeterValues:
    case OCPP_201_CMD_NotifyChargingLimit:
    case OCPP_201_CMD_NotifyCustomerInformation:
    case OCPP_201_CMD_NotifyDisplayMessages:
    case OCPP_201_CMD_NotifyEVChargingNeeds:
    case OCPP_201_CMD_NotifyEVChargingSchedule:
    case OCPP_201_CMD_NotifyEvent:
    case OCPP_201_CMD_NotifyMonitoringReport:
    case OCPP_201_CMD_NotifyReport:
    case OCPP_201_CMD_PublishFirmwareStatusNotification:
    case OCPP_201_CMD_ReportChargingProfiles:
    case OCPP_201_CMD_ReservationStatusUpdate:
    case OCPP_201_CMD_SecurityEventNotification:
    case OCPP_201_CMD_SignCertificate:
    case OCPP_201_CMD_StatusNotification:
    case OCPP_201_CMD_TransactionEvent:
    case OCPP_201_CMD_DataTransferStation:
        return true;
    default:
        return false;
    }
}

// ---- unique ids and the map -------------------------------------------------------

void COcpp201Util::getUniqueId(char *out, uint8_t slot)
{
    if (out)
        uniqueIds.newId(out, OCPP201_UNIQUE_ID_SIZE, slot);
}

int COcpp201Util::getConnectorNum(const char *uniqueId)
{
    return uniqueId ? COcppUniqueIdMap::slotOf(QByteArray(uniqueId)) : -1;
}

void COcpp201Util::uniqueIdMapInsert(const QByteArray &uniqueId, const char *action)
{
    // the map holds the station's CALLs only: its DataTransfer is 65
    int number = getCmdIndex(action);
    if (number == OCPP_201_CMD_DataTransfer)
        number = OCPP_201_CMD_DataTransferStation;
    uniqueIdMapInsert(uniqueId, number);
}

void COcpp201Util::uniqueIdMapInsert(const QByteArray &uniqueId, int action) { uniqueIds.insert(uniqueId, action); }

void COcpp201Util::removeUniqueId(const QByteArray &uniqueId) { uniqueIds.remove(uniqueId); }

int COcpp201Util::getCmdIndexFromUniqueId(const QByteArray &uniqueId) { return uniqueIds.action(uniqueId); }

int COcpp201Util::uniqueIdMapSize() { return uniqueIds.size(); }

int COcpp201Util::getRecvIndex(const QByteArray &text) { return getRecvIndex(OcppEnvelope::parse(text)); }

int COcpp201Util::getRecvIndex(const OcppMessage &m)
{
    // A CALL names its action, so a received DataTransfer is 13 here, while the answer to the
    // station's own DataTransfer finds 65 in the map.
    if (m.kind == OcppMessage::Call)
        return getCmdIndex(m.action.constData());
    if (m.kind == OcppMessage::CallResult || m.kind == OcppMessage::CallError) {
        const int action = getCmdIndexFromUniqueId(m.uniqueId);
        // An answer uses up its map entry: ask once per received message and keep the result,
        // since a second call no longer finds the id.
        removeUniqueId(m.uniqueId);
        return action;
    }
    return 0;
}

// ---- envelope pieces ----------------------------------------------------------------

void COcpp201Util::parseJson_ProcessString(char *dst, const char *src, int width)
{
    if (!dst || width <= 0)
        return;
    if (!src) {
        dst[0] = '\0';
        return;
    }
    // One byte is kept for the terminating zero, so width 20 takes at most 19 bytes. A source
    // without a zero must be readable for width bytes.
    const size_t n = utf8Fit(src, size_t(width - 1));
    std::memmove(dst, src, n);
    dst[n] = '\0';
}

// True means that the text is a JSON array, not that the message is complete: a missing id, action
// or payload is passed over and leaves head or payload as the caller gave it.
bool COcpp201Util::parseEnvelope(const char *text, _OCPP201_MessageHeader &head, ocpp::CJsonObject &payload)
{
    if (!text)
        return false;
    cJSON *root = cJSON_Parse(text);
    if (!root)
        return false;
    // Frees the tree on each return below. The nodes read from it die with it, so head and payload
    // must hold copies, never pointers into the tree.
    struct Guard {
        cJSON *p;
        ~Guard() { cJSON_Delete(p); }
    } guard{root};
    if (typeOf(root) != cJSON_Array)
        return false;
    const cJSON *type = cJSON_GetArrayItem(root, 0);
    if (typeOf(type) == cJSON_Int)
        head.messageTypeId = int32_t(type->intValue);
    if (cJSON *id = cJSON_GetArrayItem(root, 1)) {
        // The id is stored as printed JSON: the string id ab keeps its quotes and takes 4 bytes,
        // and a numeric id becomes its digits.
        char *printed = cJSON_PrintUnformatted(id);
        if (printed) {
            parseJson_ProcessString(head.uniqueId, printed, int(sizeof head.uniqueId));
            cJSON_free(printed);
        }
    }
    int payloadAt = -1;
    if (head.messageTypeId == 2) {
        const cJSON *action = cJSON_GetArrayItem(root, 2);
        if (typeOf(action) == cJSON_String && action->text)
            parseJson_ProcessString(head.action, action->text, int(sizeof head.action));
        // A CALL is [2, id, action, payload] and a CALLRESULT is [3, id, payload]. For another
        // type payloadAt stays -1 and payload is not touched.
        payloadAt = 3;
    } else if (head.messageTypeId == 3) {
        payloadAt = 2;
    }
    cJSON *body = payloadAt > 0 ? cJSON_GetArrayItem(root, payloadAt) : nullptr;
    if (typeOf(body) == cJSON_Object) {
        char *printed = cJSON_PrintUnformatted(body);
        if (printed) {
            payload.parse(printed);
            cJSON_free(printed);
        }
    }
    return true;
}

void COcpp201Util::encodeStatusInfo(ocpp::CJsonObject &payload, const _OCPP201_StatusInfoType &info)
{
    // reasonCode decides whether statusInfo is sent at all: with it empty, additionalInfo is
    // dropped too.
    if (!info.reasonCode[0])
        return;
    ocpp::CJsonObject status;
    // The length is bounded by the field size, so a field filled to its last byte without a zero
    // is not read past its end.
    status.add("reasonCode", std::string(info.reasonCode, ::strnlen(info.reasonCode, sizeof info.reasonCode)));
    if (info.additionalInfo[0])
        status.add("additionalInfo",
                   std::string(info.additionalInfo, ::strnlen(info.additionalInfo, sizeof info.additionalInfo)));
    payload.add("statusInfo", status);
}

void COcpp201Util::parseStatusInfo(const ocpp::CJsonObject &payload, _OCPP201_StatusInfoType &info)
{
    ocpp::CJsonObject status;
    if (!payload.get("statusInfo", status))
        return;
    std::string text;
    if (status.get("reasonCode", text))
        parseJson_ProcessString(info.reasonCode, text);
    if (status.get("additionalInfo", text))
        parseJson_ProcessString(info.additionalInfo, text);
}

QByteArray COcpp201Util::encodeStatusAnswer(const char *status, const _OCPP201_StatusInfoType &info)
{
    ocpp::CJsonObject payload;
    payload.add("status", std::string(status));
    encodeStatusInfo(payload, info);
    return QByteArray::fromStdString(payload.toString());
}

void COcpp201Util::parseEvse(const ocpp::CJsonObject &payload, int32_t &evseId, int32_t &connectorId)
{
    ocpp::CJsonObject evse;
    if (!payload.get("evse", evse))
        return;
    int v = 0;
    // The two numbers are taken independently: an evse with id 1 and no connectorId sets evseId to
    // 1 and keeps the caller's connectorId.
    if (evse.get("id", v))
        evseId = v;
    if (evse.get("connectorId", v))
        connectorId = v;
}

QByteArray COcpp201Util::encodeJson66(const _OCPP201_CMD66_CallErrorResponse &record)
{
    const QByteArray id(record.head.uniqueId, int(::strnlen(record.head.uniqueId, sizeof record.head.uniqueId)));
    const QByteArray code(record.errorCode, int(::strnlen(record.errorCode, sizeof record.errorCode)));
    const QByteArray description(record.errorDescription,
                                 int(::strnlen(record.errorDescription, sizeof record.errorDescription)));
    return OcppEnvelope::buildCallError(id, code.constData(), description.constData());
}

// ---- status ---------------------------------------------------------------------------

int COcpp201Util::translateWorkStatusToOcppStatus(int workStatus, int plugged, int, int, uint8_t moduleStatus)
{
    using namespace ocpp201connector;
    // Fault and out of service win over the plug. Otherwise a plugged connector is OCCUPIED, even
    // when the gun is reserved or its start failed; an idle gun without a plug is OCCUPIED as well
    // while its module is stopped. Work states not listed count as OCCUPIED.
    switch (workStatus) {
    case WORK_IDLE:
        return (plugged || moduleStatus == Charge_RunStopThread::MODULE_STOPPED) ? OCCUPIED : AVAILABLE;
    case WORK_RESERVED:
        return plugged ? OCCUPIED : RESERVED;
    case WORK_START_FAILED:
        return plugged ? OCCUPIED : AVAILABLE;
    case WORK_FAULT:
        return FAULTED;
    case WORK_OUT_OF_SERVICE:
        return UNAVAILABLE;
    default:
        return OCCUPIED;
    }
}

const char *COcpp201Util::connectorStatusText(int code)
{
    // The code is the index, so the order must follow the codes of ocpp201connector, and a code
    // added there needs its text here, or the COUNT check lets the index run past the array.
    static const char *const texts[] = {"Available", "Occupied", "Reserved", "Unavailable", "Faulted"};
    return code >= 0 && code < ocpp201connector::COUNT ? texts[code] : "";
}
