// The OCPP 2.0.1 codec object of a pile (member util of the send thread):
// the action table, the unique ids of the station's CALLs with the map that
// ties answers back to them, the envelope pieces every per-action encoder and
// parser shares (message header, text rule, statusInfo, CALLERROR), the time
// and status conversions, and the device model's code texts.
//
// Encoder pattern of an action N (its own Part gives the payload): build the
// payload with ocpp::CJsonObject (optional texts only when not empty,
// optional numbers only when not -1, enumerations as their texts), then hand
// it to COcpp20PlatFormWriteThread::encodeCall (a CALL: new unique id, map
// entry, logged frame in the action's send buffer) or writeCallResult (an
// answer with the request's id as received).
//
// Parser pattern: parseEnvelope gives the header (the id's JSON text, quotes
// included) and the payload object (element 3 of a CALL, element 2 of a
// CALLRESULT); read each key only when present with its type, texts through
// parseJson_ProcessString, enumerations compared exactly with their texts.
#pragma once

#include "COcppUniqueIdMap.h"
#include "Ocpp201Actions.h"
#include "Ocpp201BootRecords.h"
#include "Ocpp201DeviceModelTypes.h"
#include "Ocpp201Records.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct OcppMessage;
struct _OCPP201_MeterValueType;
struct _OCPP201_CMD32_MeterValuesRequest;
struct _OCPP201_CMD60_TransactionEventRequest;
struct _OCPP201_CMD60_TransactionEventResponse;
struct _OCPP201_CMD27_GetTransactionStatusRequest;
struct _OCPP201_CMD27_GetTransactionStatusResponse;
struct _OCPP201_ChargingProfileType;
struct _OCPP201_ChargingScheduleType;
struct _OCPP201_ChargingSchedulePeriodType;
struct _OCPP201_SalesTariffType;
struct _OCPP201_SalesTariffEntryType;
struct _OCPP201_CMD43_ReportChargingProfilesRequest;
struct _OCPP201_CMD51_SetChargingProfileRequest;
struct _OCPP201_CMD51_SetChargingProfileResponse;
struct _OCPP201_CMD07_ClearChargingProfileRequest;
struct _OCPP201_CMD07_ClearChargingProfileResponse;
struct _OCPP201_CMD20_GetCompositeScheduleRequest;
struct _OCPP201_CMD20_GetCompositeScheduleResponse;
struct _OCPP201_CMD19_GetChargingProfilesRequest;
struct _OCPP201_CMD19_GetChargingProfilesResponse;
struct _OCPP201_CMD64_UpdateFirmwareRequest;
struct _OCPP201_CMD64_UpdateFirmwareResponse;
struct _OCPP201_CMD15_FirmwareStatusNotificationRequest;
struct _OCPP201_CMD24_GetLogRequest;
struct _OCPP201_CMD24_GetLogResponse;
struct _OCPP201_CMD31_LogStatusNotificationRequest;
struct _OCPP201_IdTokenType;
struct _OCPP201_IdTokenInfoType;
struct _OCPP201_CMD01_AuthorizeRequest;
struct _OCPP201_CMD01_AuthorizeResponse;
struct _OCPP201_CMD50_SendLocalListRequest;
struct _OCPP201_CMD50_SendLocalListResponse;
struct _OCPP201_CMD23_GetLocalListVersionResponse;
struct _OCPP201_CMD06_ClearCacheResponse;
struct _OCPP201_CMD13A65_DataTransferRequest;
struct _OCPP201_CMD13A65_DataTransferResponse;
struct _OCPP201_CMD11_CostUpdatedRequest;
struct _OCPP201_CMD11_CostUpdatedResponse;
struct _OCPP201_CMD08_ClearDisplayMessageRequest;
struct _OCPP201_CMD08_ClearDisplayMessageResponse;
struct _OCPP201_CMD21_GetDisplayMessagesRequest;
struct _OCPP201_CMD21_GetDisplayMessagesResponse;
struct _OCPP201_CMD62_UnlockConnectorRequest;
struct _OCPP201_CMD62_UnlockConnectorResponse;
struct _OCPP201_CMD05_ChangeAvailabilityRequest;
struct _OCPP201_CMD05_ChangeAvailabilityResponse;
struct _OCPP201_CMD61_TriggerMessageRequest;
struct _OCPP201_CMD61_TriggerMessageResponse;
struct _OCPP201_CMD48_ResetRequest;
struct _OCPP201_CMD48_ResetResponse;
struct _OCPP201_CMD44_RequestStartTransactionRequest;
struct _OCPP201_CMD44_RequestStartTransactionResponse;
struct _OCPP201_CMD45_RequestStopTransactionRequest;
struct _OCPP201_CMD45_RequestStopTransactionResponse;
struct _OCPP201_CMD47_ReserveNowRequest;
struct _OCPP201_CMD47_ReserveNowResponse;
struct _OCPP201_CMD03_CancelReservationRequest;
struct _OCPP201_CMD03_CancelReservationResponse;
struct _OCPP201_CMD46_ReservationStatusUpdateRequest;
// Connector status codes of StatusNotification and the station's reports
// (translateWorkStatusToOcppStatus, connectorStatusText).
namespace ocpp201connector {
constexpr int AVAILABLE = 0;
constexpr int OCCUPIED = 1;
constexpr int RESERVED = 2;
constexpr int UNAVAILABLE = 3;
constexpr int FAULTED = 4;
constexpr int COUNT = 5;
} // namespace ocpp201connector

namespace ocpp {
class CJsonObject;
}

class COcpp201Util {
public:
    COcpp201Util() = default;
    COcpp201Util(const COcpp201Util &) = delete;
    COcpp201Util &operator=(const COcpp201Util &) = delete;

    // ---- action table --------------------------------------------------------
    // 13 and 65 are "DataTransfer"; 0, 66 and any other number "".
    static const char *getCmdName(int action);
    // Action number of a name, the whole name compared without regard to
    // letter case (surrounding quotes and blanks ignored, as in the quoted
    // JSON form); 0 for null and for anything else. "DataTransfer" is 13.
    static int getCmdIndex(const char *text);
    // Whether the station sends the action as a CALL (true) or answers it as
    // a request of the central system (false); DataTransfer goes both ways
    // and counts as a request here, 65 as the station's CALL.
    static bool isStationCall(int action);

    // ---- unique ids and the map ----------------------------------------------
    // Writes a fresh id into a 64-byte field: the slot as "%02X" and the
    // local time "yyyy-MM-ddThh:mm:ss.zzz" (25 characters). An id the map
    // still holds is never given again, and the ids of one slot are at least
    // 2 ms apart (both waits on the station clock).
    void getUniqueId(char *out, uint8_t slot);
    // Slot an id was made for: the two hexadecimal digits after an optional
    // opening quote; -1 for null and for anything else.
    static int getConnectorNum(const char *uniqueId);
    static int getConnectorNum(const QByteArray &uniqueId) { return getConnectorNum(uniqueId.constData()); }
    // id -> action name, replacing an entry with the same id. An entry leaves
    // when its CALLRESULT or CALLERROR arrives or its pump gives up; beyond
    // kMaxMapEntries the oldest go (only the newest CALLs can be awaited).
    // The map holds the station's CALLs only, so "DataTransfer" is entered as 65.
    void uniqueIdMapInsert(const QByteArray &uniqueId, const char *action);
    void uniqueIdMapInsert(const QByteArray &uniqueId, int action);
    void removeUniqueId(const QByteArray &uniqueId);
    // Action number recorded for an id; 0 when there is none.
    int getCmdIndexFromUniqueId(const QByteArray &uniqueId);
    int uniqueIdMapSize();
    static constexpr int kMaxMapEntries = COcppUniqueIdMap::kMaxEntries;

    // Classifies a received text: a CALL gives its action number; a
    // CALLRESULT or CALLERROR the number of the CALL it answers, whose entry
    // then leaves the map (0 when there is none); anything else 0.
    int getRecvIndex(const QByteArray &text);
    int getRecvIndex(const OcppMessage &message);

    // ---- envelope pieces -------------------------------------------------------
    // Text rule: copies at most width - 1 bytes of src (never half a UTF-8
    // character) and terminates; a null src gives an empty text.
    static void parseJson_ProcessString(char *dst, const char *src, int width);
    template <size_t N>
    static void parseJson_ProcessString(char (&dst)[N], const std::string &src)
    {
        parseJson_ProcessString(dst, src.c_str(), int(N));
    }
    // Reads a received text: false when it is not a JSON array (out left as
    // it was). Otherwise the header gets the message type and the JSON text
    // of element 1 (the id with its quotes), and payload the payload object:
    // element 3 of a CALL, element 2 of a CALLRESULT (left empty otherwise).
    static bool parseEnvelope(const char *text, _OCPP201_MessageHeader &head, ocpp::CJsonObject &payload);
    // "statusInfo" with "reasonCode" and, when not empty, "additionalInfo";
    // nothing when the reason code is empty.
    static void encodeStatusInfo(ocpp::CJsonObject &payload, const _OCPP201_StatusInfoType &info);
    // Reads "statusInfo" when present (texts cut to 20 and 512 characters).
    static void parseStatusInfo(const ocpp::CJsonObject &payload, _OCPP201_StatusInfoType &info);
    // An answer that carries only its status: {"status", "statusInfo"}.
    static QByteArray encodeStatusAnswer(const char *status, const _OCPP201_StatusInfoType &info);
    // "id" and "connectorId" of the request's "evse" object, each only when
    // present (the fields keep what the caller gave them otherwise).
    static void parseEvse(const ocpp::CJsonObject &payload, int32_t &evseId, int32_t &connectorId);
    // The CALLERROR text of the record: [4,<id as received>,"code","description",{}].
    static QByteArray encodeJson66(const _OCPP201_CMD66_CallErrorResponse &record);

    // ---- time texts (out fields of at least 25 bytes) --------------------------
    // A received OCPP time (zone offset applied, no zone read as UTC) plus
    // offsetMinutes: "yyyy-MM-dd hh:mm:ss" and "yyyy-MM-ddThh:mm:ss.zzzZ". A
    // text shorter than a date-time stands for now plus the offset; a text
    // that is no date-time gives the current local time. Always 1.
    static int transUTCtimeToLocaltime(const char *text, char *out, int offsetMinutes);
    static int transUTCtimeToStdtime(const char *text, char *out, int offsetMinutes);
    // A received time field rewritten in place by transUTCtimeToStdtime; an
    // empty field stays empty.
    template <size_t N>
    static void toStationTime(char (&field)[N])
    {
        if (!field[0])
            return;
        char out[N] = {};
        transUTCtimeToStdtime(field, out, 0);
        parseJson_ProcessString(field, out, int(N));
    }
    // A local "yyyy-MM-ddThh:mm:ss" (first 19 characters) minus the offset as
    // "yyyy-MM-ddThh:mm:ssZ"; an unreadable text gives an empty out. Always 1.
    static int transLocalTimeToUTCtime(const char *local, char *out, int offsetMinutes);
    // The local time "yyyy-MM-ddThh:mm:ss"; with a compact "yyyyMMddhhmmss"
    // that time rewritten (empty when unreadable).
    static void getCurrentTime(char *out, const char *compact = nullptr);

    // ---- charging profiles (COcpp201Util_profiles.cpp) --------------------------
    // Readers of a profile and its parts: only the keys present are read,
    // integers as integers, limit and minChargingRate as numbers, enumeration
    // texts compared exactly; lists stop at their record's size.
    static void getChargingProfileFromJason(const ocpp::CJsonObject &json, _OCPP201_ChargingProfileType &out);
    static void getChargingScheduleFromJason(const ocpp::CJsonObject &json, _OCPP201_ChargingScheduleType &out);
    static void getChargingSchedulePeriodFromJason(const ocpp::CJsonObject &json,
                                                   _OCPP201_ChargingSchedulePeriodType &out);
    static void getSalesTariffFromJason(const ocpp::CJsonObject &json, _OCPP201_SalesTariffType &out);
    static void getSalesTariffEntryFromJason(const ocpp::CJsonObject &json, _OCPP201_SalesTariffEntryType &out);
    static void parseJson51(const ocpp::CJsonObject &payload, _OCPP201_CMD51_SetChargingProfileRequest &request);
    static void parseJson07(const ocpp::CJsonObject &payload, _OCPP201_CMD07_ClearChargingProfileRequest &request);
    static void parseJson20(const ocpp::CJsonObject &payload, _OCPP201_CMD20_GetCompositeScheduleRequest &request);
    static void parseJson19(const ocpp::CJsonObject &payload, _OCPP201_CMD19_GetChargingProfilesRequest &request);
    static QByteArray encodeJson51(const _OCPP201_CMD51_SetChargingProfileResponse &answer);
    static QByteArray encodeJson07(const _OCPP201_CMD07_ClearChargingProfileResponse &answer);
    static QByteArray encodeJson20(const _OCPP201_CMD20_GetCompositeScheduleResponse &answer);
    static QByteArray encodeJson19(const _OCPP201_CMD19_GetChargingProfilesResponse &answer);
    static QByteArray encodeJson43(const _OCPP201_CMD43_ReportChargingProfilesRequest &report);
    // ChargingLimitSource of a text: "EMS" 0, "Other" 1, "CSO" 3, "SO" 2 by
    // case-insensitive search in that order; -1 for none.
    static int chargingLimitSourceOf(const std::string &text);

    // ---- firmware update and log upload (Ocpp201Firmware.cpp, Ocpp201LogUpload.cpp) ----
    static void parseJson64(const ocpp::CJsonObject &payload, _OCPP201_CMD64_UpdateFirmwareRequest &request);
    static QByteArray encodeJson64(const _OCPP201_CMD64_UpdateFirmwareResponse &answer);
    static QByteArray encodeJson15(const _OCPP201_CMD15_FirmwareStatusNotificationRequest &request);
    static void parseJson24(const ocpp::CJsonObject &payload, _OCPP201_CMD24_GetLogRequest &request);
    static QByteArray encodeJson24(const _OCPP201_CMD24_GetLogResponse &answer);
    static QByteArray encodeJson31(const _OCPP201_CMD31_LogStatusNotificationRequest &request);
    // True when the PEM signing certificate is NOT acceptable: no single
    // valid certificate, or not issued under "../cert/RootCA_MF.pem" (a
    // missing root file refuses every certificate).
    static bool verfyCertificate(const QByteArray &pem);

    // ---- authorisation (COcpp201Util_auth.cpp) -----------------------------------
    // Index of a text compared exactly, -1 for any other.
    static int enumIndex(const std::string &value, const char *const *texts, int count);
    // IdTokenEnumType text; "Local" for any index outside the table.
    static const char *idTokenTypeText(int type);
    static int idTokenTypeOf(const std::string &text);
    // AuthorizationStatusEnumType; "" for an index outside the table.
    static const char *authorizationStatusText(int status);
    static int authorizationStatusOf(const std::string &text);
    // AuthorizeCertificateStatusEnumType: the first table text found as a
    // case-insensitive part of the received one, -1 for none.
    static int certificateStatusOf(const std::string &text);
    // Readers of an IdTokenType and an IdTokenInfoType object: only the keys
    // present are read, so fields keep the values the caller gave them.
    static void getIdTokenFromJason(const ocpp::CJsonObject &json, _OCPP201_IdTokenType &out);
    static void getIdTokenInfoFromJason(const ocpp::CJsonObject &json, _OCPP201_IdTokenInfoType &out);
    // An IdTokenType object: idToken, type and additionalInfo (the leading
    // entries with both texts, only when the first has both).
    static ocpp::CJsonObject idTokenJson(const _OCPP201_IdTokenType &token);
    // iso15118CertificateHashData, when any of it is set, goes out as an
    // array of its one entry, as the schema has it.
    static QByteArray encodeJson01(const _OCPP201_CMD01_AuthorizeRequest &request);
    static void parseJson01(const ocpp::CJsonObject &payload, _OCPP201_CMD01_AuthorizeResponse &answer);
    // The entry count is the received array's size; above 20 no entry is read.
    static void parseJson50(const ocpp::CJsonObject &payload, _OCPP201_CMD50_SendLocalListRequest &request);
    static QByteArray encodeJson50(const _OCPP201_CMD50_SendLocalListResponse &answer);
    static QByteArray encodeJson23(const _OCPP201_CMD23_GetLocalListVersionResponse &answer);
    static QByteArray encodeJson06(const _OCPP201_CMD06_ClearCacheResponse &answer);

    // ---- fixed answers (Ocpp201FixedAnswers.cpp) -----------------------------------
    // 1 for a DataTransfer request (payload read into request), 2 for an
    // answer (status, data and statusInfo read into response), 0 otherwise.
    static int parseJson13(const QByteArray &text, _OCPP201_CMD13A65_DataTransferRequest &request,
                           _OCPP201_CMD13A65_DataTransferResponse &response);
    static QByteArray encodeJson13(const _OCPP201_CMD13A65_DataTransferResponse &answer);
    static void parseJson11(const ocpp::CJsonObject &payload, _OCPP201_CMD11_CostUpdatedRequest &request);
    static QByteArray encodeJson11(const _OCPP201_CMD11_CostUpdatedResponse &answer);
    static void parseJson08(const ocpp::CJsonObject &payload, _OCPP201_CMD08_ClearDisplayMessageRequest &request);
    static QByteArray encodeJson08(const _OCPP201_CMD08_ClearDisplayMessageResponse &answer);
    static void parseJson21(const ocpp::CJsonObject &payload, _OCPP201_CMD21_GetDisplayMessagesRequest &request);
    static QByteArray encodeJson21(const _OCPP201_CMD21_GetDisplayMessagesResponse &answer);

    // ---- unlock and availability (Ocpp201StationControl.cpp) ----------------------
    static void parseJson62(const ocpp::CJsonObject &payload, _OCPP201_CMD62_UnlockConnectorRequest &request);
    static QByteArray encodeJson62(const _OCPP201_CMD62_UnlockConnectorResponse &answer);
    static void parseJson05(const ocpp::CJsonObject &payload, _OCPP201_CMD05_ChangeAvailabilityRequest &request);
    static QByteArray encodeJson05(const _OCPP201_CMD05_ChangeAvailabilityResponse &answer);
    // TriggerMessage (Ocpp201TriggerMessage.cpp)
    static void parseJson61(const ocpp::CJsonObject &payload, _OCPP201_CMD61_TriggerMessageRequest &request);
    static QByteArray encodeJson61(const _OCPP201_CMD61_TriggerMessageResponse &answer);
    // Reset (Ocpp201Reset.cpp)
    static void parseJson48(const ocpp::CJsonObject &payload, _OCPP201_CMD48_ResetRequest &request);
    static QByteArray encodeJson48(const _OCPP201_CMD48_ResetResponse &answer);

    // ---- remote start and stop, reservations (COcpp201Util_remote.cpp) ---------
    // Readers take only the keys present; the request's profile starts from
    // ocpp201ProfileDefaults.
    static void parseJson44(const ocpp::CJsonObject &payload, _OCPP201_CMD44_RequestStartTransactionRequest &request);
    static QByteArray encodeJson44(const _OCPP201_CMD44_RequestStartTransactionResponse &answer);
    static void parseJson45(const ocpp::CJsonObject &payload, _OCPP201_CMD45_RequestStopTransactionRequest &request);
    static QByteArray encodeJson45(const _OCPP201_CMD45_RequestStopTransactionResponse &answer);
    static void parseJson47(const ocpp::CJsonObject &payload, _OCPP201_CMD47_ReserveNowRequest &request);
    static QByteArray encodeJson47(const _OCPP201_CMD47_ReserveNowResponse &answer);
    static void parseJson03(const ocpp::CJsonObject &payload, _OCPP201_CMD03_CancelReservationRequest &request);
    static QByteArray encodeJson03(const _OCPP201_CMD03_CancelReservationResponse &answer);
    static QByteArray encodeJson46(const _OCPP201_CMD46_ReservationStatusUpdateRequest &request);

    // ---- status ------------------------------------------------------------------
    // Connector status code of a gun: 0 Available, 1 Occupied, 2 Reserved,
    // 3 Unavailable, 4 Faulted. The suspended flags do not change it.
    static int translateWorkStatusToOcppStatus(int workStatus, int plugged, int suspendedEVSE, int suspendedEV,
                                               uint8_t moduleStatus);
    static const char *connectorStatusText(int code);

    // ---- device model codes (defined with the device model) --------------------
    // The text of an option-list variable of a pile, from the number stored
    // in ocpp20_Components[pile] (kind: ConvertOrderOptionListEnumType; 4 and
    // above read the stored AvailabilityState of EVSE block `evse`, 0..12).
    // out must hold at least 19 bytes; an unknown pile writes an empty text.
    static void converOptionListToString(int pile, int evse, int kind, char *out);
    // "Actual", "Target", "MinSet", "MaxSet"; empty for any other code.
    static const char *attributeText(int attribute);
    // "ReadOnly", "WriteOnly", "ReadWrite"; empty for any other code.
    static const char *mutabilityText(int mutability);
    // "string" .. "MemberList"; empty for any other code.
    static const char *dataTypeText(int dataType);
    // -1 none (empty), 1 "Wh", 2 "W", 3 "kW", any other value "s".
    static const char *unitText(int unit);
    // The codes of those texts, compared exactly; -1 for an unknown text
    // (ATTRIBUTE_NONE for attributes).
    static int attributeFromText(const QByteArray &text);
    static int mutabilityFromText(const QByteArray &text);
    static int dataTypeFromText(const QByteArray &text);
    // Copies a received name or instance into a 51-byte field: at most 50
    // characters, never half a character, terminated and zero-filled.
    static void copyName(char (&field)[OCPP201_NAME_SIZE], const QByteArray &utf8);

    // ---- login, heartbeat, status, NotifyEvent, security events -----------------
    // (COcpp201Util_boot.cpp) Payloads of the CALLs, as encodeCall takes them.
    static QByteArray encodeJson02(const _OCPP201_CMD02_BootNotificationRequest &request);
    // The answer's fields (status -1 when absent or unknown).
    static void parseJson02(const ocpp::CJsonObject &payload, _OCPP201_CMD02_BootNotificationResponse &answer);
    static QByteArray encodeJson29() { return QByteArrayLiteral("{}"); }
    static QByteArray encodeJson59(const _OCPP201_CMD59_StatusNotificationRequest &request);
    // Empty when the record has no event to send (an empty "eventData" is
    // never sent).
    static QByteArray encodeJson38(const _OCPP201_CMD38_NotifyEventRequest &request);
    static QByteArray encodeJson49(const _OCPP201_CMD49_SecurityEventNotificationRequest &request);
    // "Available" .. "Faulted"; "Unavailable" for 3 and any other code.
    static const char *statusNotificationText(int code);
    // The current time as an OCPP UTC text "yyyy-MM-ddThh:mm:ssZ" (the local
    // station clock less the pile's offset); out holds at least 40 bytes.
    static void currentUtcTime(char *out, int offsetMinutes);

    // NotifyEvent queue, shared by the producers (status check, periodic
    // monitors): one producer's events become one message, each event with
    // the next notifyEventID as its own eventId (an eventId names one event);
    // beyond 20 events further messages follow with seqNo 1, 2, ... and "tbc"
    // on all but the last. No events: nothing is queued, -1. Otherwise the
    // eventId of the first event.
    int queueNotifyEvents(const std::vector<_OCPP201_EventDataType> &events, const char *generatedAt);
    std::unique_ptr<_OCPP201_CMD38_NotifyEventRequest> takeNotifyEvent();
    int notifyEventQueueSize();

    // The type text of a station security event number (runtime/SecurityEvents.h)
    // in this protocol's spelling; empty for a number it does not know.
    static QByteArray securityEventType(int id);
    // Security events: appended with the current time (UTC) and the techInfo
    // given (the three of the boot answer carry none).
    void createSecurityEventNotificationMessage(const char *type, int offsetMinutes,
                                                const QString &techInfo = QString());
    bool takeSecurityEvent(_OCPP201_CMD49_SecurityEventNotificationRequest &out);
    int securityEventQueueSize();
    // An OCPP 1.6 security event number: not reported by this client.
    static void setSecurityEventIDBuff(int id) { (void)id; }

    // ---- transaction events and meter values (COcpp201Util_tx.cpp) -----------
    // Texts of the enumerations; out-of-range values give the fallbacks
    // ("Authorized", "Idle", "Other", "NotDefined").
    static const char *triggerReasonText(int reason);
    static const char *chargingStateText(int state);
    static const char *stoppedReasonText(int reason);
    static const char *measurandText(int measurand);
    // Whether a comma-separated measurand list names the measurand: items
    // compared whole (blanks around them ignored), without regard to case.
    static bool measurandListed(const QByteArray &list, int measurand);
    // TxStartPoint / TxStopPoint: the first item (split at commas, nothing
    // trimmed) that names a point, compared exactly: 0 ParkingBayOccupancy ..
    // 5 DataSigned; -1 when none does.
    static int judgeStartStopPoint(const QByteArray &value);
    // Writes "timestamp" and "sampledValue" of one meter value into out with
    // the sampled values the list names; only measured values of
    // MeasurandEnumType go out. Returns how many were written; with none
    // out is left untouched (the schema needs at least one).
    static int encodeJson32_MeterValueData(ocpp::CJsonObject &out, const _OCPP201_MeterValueType &meterValue,
                                           const QByteArray &list);
    // MeterValues payload; empty when no sampled value goes out.
    static QByteArray encodeJson32(const _OCPP201_CMD32_MeterValuesRequest &request, const QByteArray &list);
    // TransactionEvent payload; listOf gives the measurand list of each meter
    // value. A meter value without a listed sampled value is left out, and
    // without any the event has no "meterValue".
    static QByteArray encodeJson60(const _OCPP201_CMD60_TransactionEventRequest &request,
                                   const std::function<QByteArray(const _OCPP201_MeterValueType &)> &listOf);
    static void parseJson60(const ocpp::CJsonObject &payload, _OCPP201_CMD60_TransactionEventResponse &answer);
    static void parseJson27(const ocpp::CJsonObject &payload, _OCPP201_CMD27_GetTransactionStatusRequest &request);
    static QByteArray encodeJson27(const _OCPP201_CMD27_GetTransactionStatusResponse &answer);

private:
    QMutex notifyEventLocker;
    std::deque<std::unique_ptr<_OCPP201_CMD38_NotifyEventRequest>> notifyEventRequest_Queue;
    QMutex securityEventLocker;
    std::deque<_OCPP201_CMD49_SecurityEventNotificationRequest> securityEventQueue;

    COcppUniqueIdMap uniqueIds;
};
