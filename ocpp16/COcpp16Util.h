// The OCPP 1.6 codec object of a writer: the action catalogue, the unique ids
// of the station's CALLs and the map that pairs answers with them, plus the
// enumeration texts and code mappings of the messages, the
// security-event queue, and the certificate services under their OCPP names.
#pragma once

#include "COcppTime.h"
#include "COcppUniqueIdMap.h"
#include "runtime/CertificateServices.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <cstdint>
#include <string>

struct Gun_Data_record;
struct _OCPP16_DATA_06_REQ;
struct _OCPP16_DATA_06_CONF;
struct _OCPP16_CHARGINGSCHEDULEPERIOD;
namespace ocpp {
class CJsonObject;
}

enum OCPP16_ACTION : int {
    OCPP16_Authorize = 1,
    OCPP16_BootNotification = 2,
    OCPP16_ChangeAvailability = 3,
    OCPP16_ChangeConfiguration = 4,
    OCPP16_ClearCache = 5,
    OCPP16_DataTransfer = 6,
    OCPP16_GetConfiguration = 7,
    OCPP16_Heartbeat = 8,
    OCPP16_MeterValues = 9,
    OCPP16_RemoteStartTransaction = 10,
    OCPP16_RemoteStopTransaction = 11,
    OCPP16_Reset = 12,
    OCPP16_StartTransaction = 13,
    OCPP16_StatusNotification = 14,
    OCPP16_StopTransaction = 15,
    OCPP16_UnlockConnector = 16,
    OCPP16_GetDiagnostics = 17,
    OCPP16_DiagnosticsStatusNotification = 18,
    OCPP16_FirmwareStatusNotification = 19,
    OCPP16_UpdateFirmware = 20,
    OCPP16_GetLocalListVersion = 21,
    OCPP16_SendLocalList = 22,
    OCPP16_CancelReservation = 23,
    OCPP16_ReserveNow = 24,
    OCPP16_ClearChargingProfile = 25,
    OCPP16_GetCompositeSchedule = 26,
    OCPP16_SetChargingProfile = 27,
    OCPP16_TriggerMessage = 28,
    OCPP16_InstallCertificate = 51,
    OCPP16_GetInstalledCertificateIds = 52,
    OCPP16_DeleteCertificate = 53,
    OCPP16_SecurityEventNotification = 54,
    OCPP16_GetLog = 55,
    OCPP16_LogStatusNotification = 56,
    OCPP16_SignedUpdateFirmware = 57,
    OCPP16_SignedFirmwareStatusNotification = 58,
};

constexpr int OCPP16_ACTION_SLOTS = 100; // argument blocks and buffers are indexed by action number
constexpr int OCPP16_UNIQUE_ID_LEN = 25;

class COcpp16Util {
public:
    COcpp16Util() = default;

    // ---- catalogue ---------------------------------------------------------
    static const char *getCmdName(int action);
    // Action number of a catalogue name, the whole name compared without
    // regard to letter case (surrounding quotes and blanks ignored); 0 for
    // anything else.
    static int getCmdIndex(const char *text);
    // Whether the station sends the action as a CALL (true) or answers it.
    static bool isStationCall(int action);

    // ---- unique ids and the map -------------------------------------------
    // Writes a fresh id (slot as "%02X" and the local time with milliseconds)
    // into out, which holds at least 26 bytes.
    void getUniqueId(char *out, int slot);
    void uniqueIdMapInsert(const QByteArray &uniqueId, const char *action);
    void removeUniqueId(const QByteArray &uniqueId);
    // Action number recorded for an id, 0 when not recorded.
    int getCmdIndexFromUniqueId(const QByteArray &uniqueId);
    int uniqueIdMapSize();
    // Entries beyond this many are dropped oldest first: only the newest
    // CALLs can still be awaited (one at a time per writer, plus the reader's).
    static constexpr int kMaxMapEntries = COcppUniqueIdMap::kMaxEntries;

    // Action number of a received CALL or CALLRESULT (0 for anything else);
    // an answered id leaves the map.
    int getRecvIndex(const QByteArray &text);
    // Slot a unique id was made for: the two hexadecimal digits after an
    // optional opening quote; -1 when they are not hexadecimal.
    static int getConnectorNum(const QByteArray &uniqueId);

    // ---- enumeration texts (buffer left as it was for unknown numbers) ----
    static void transReadingContextToString(int n, char *out);
    static void transPhaseToString(int n, char *out);
    static void transLocationToString(int n, char *out);
    static void transUnitOfMeasureToString(int n, char *out);
    static void transRemoteStartStopStatusToString(int n, char *out);
    static void transCompositeScheduleStatusToString(int n, char *out);
    static void transChargePointStatusToString(int n, char *out);
    static void transReasonToString(int n, char *out); // "Other" for unknown numbers
    // Measurands 23 and 24 are station additions outside the standard list:
    // they are written only when allowExtensions is set.
    static void transMeasurandToString(int n, char *out, bool allowExtensions = false);
    static void transChargePointErrorCodeToString(int n, char *out);
    // Number of a received ChargePointStatus / ChargePointErrorCode text
    // (whole name, any case); 0 when unknown.
    static int chargePointStatusFromString(const char *text);
    static int chargePointErrorCodeFromString(const char *text);
    // SendLocalList updateType: Differential 1, Full 2 (whole name, any
    // case); 0 for any other text.
    static int getUpdateType(const char *text);

    // ---- mappings ------------------------------------------------------------
    static int translateWorkStatusToOcppStatus(int workStatus, int plugged, int suspendedEVSE, int suspendedEV,
                                               uint8_t ccmStatus);
    // Customer codes 17..21 only with the kyb option of pile 0 on.
    static int translateErrorCodeToOcppErrorCode(int faultCode);
    static int translateStopReasonToCocppReason(int unused, const Gun_Data_record &record);

    // ---- security events (COcpp16Util_security.cpp) ------------------------
    // Raises an event: it waits with the local time of raising and its
    // techInfo (cut to kSecurityTechInfoSize - 1 bytes), first in, first
    // out; with kSecurityEventSlots events waiting it is dropped.
    void setSecurityEventIDBuff(int id, const QString &techInfo = QString());
    // The oldest waiting event (its slot freed), 0 when none; raisedAt (at
    // least 25 bytes) gets its local time "yyyy-MM-ddThh:mm:ss", techInfo
    // (kSecurityTechInfoSize bytes) its techInfo.
    int getSecurityEventHas(char *raisedAt = nullptr, char *techInfo = nullptr);
    static constexpr int kSecurityTechInfoSize = 256;
    bool securityEventWaiting();
    static constexpr int kSecurityEventSlots = 50;
    static QMutex SecurityWrite_Locket;

    // ---- certificates (COcpp16Util_cert.cpp; services in core/runtime) -----
    // Codes of the certificateType texts (whole names, any case): 1 central
    // system root, 2 manufacturer root, 0 anything else.
    static int getCertificateType(const char *text);
    // Hash algorithm code of a text (whole names, any case), certsvc::HashNone
    // for anything else; and the text of a code ("" for HashNone and others).
    static int getHashTypeNum(const char *text);
    static const char *getHashType(int code);
    static bool verfyCertificate(const QByteArray &pem) { return certsvc::verfyCertificate(pem); }
    static bool isIssuedByManufacturerRoot(const QByteArray &pem) { return certsvc::isIssuedByManufacturerRoot(pem); }
    static QString GetPublicKeyFromCertificateFile(const QString &path)
    {
        return certsvc::GetPublicKeyFromCertificateFile(path);
    }
    static int compareCertificate(const QByteArray &pem, const QString &path)
    {
        return certsvc::compareCertificate(pem, path);
    }
    static int GetCertificateHash(int algorithm, const QByteArray &pem, QByteArray &issuerNameHash,
                                  QByteArray &issuerKeyHash, QByteArray &serialNumber)
    {
        return certsvc::GetCertificateHash(algorithm, pem, issuerNameHash, issuerKeyHash, serialNumber);
    }
    static bool GetCertIDFiled(const QByteArray &der, QByteArray &issuer, QByteArray &key)
    {
        return certsvc::GetCertIDFiled(der, issuer, key);
    }
    static int GetDerLength(const unsigned char *der, int available, int &headerLen, bool headerOnly)
    {
        return certsvc::GetDerLength(der, available, headerLen, headerOnly);
    }

    // ---- DataTransfer (COcpp16Util_datatransfer.cpp) -------------------------
    // Reads a received DataTransfer payload into the records: the id as
    // received (quotes included), vendorId, messageId, the whole data text
    // and the answer record's status. 0 when the payload can be handled, 1
    // when it names no vendorId, 2 when a member is not a text.
    static uint8_t parseJson06(const ocpp::CJsonObject &payload, const QByteArray &rawId, _OCPP16_DATA_06_CONF &conf,
                               _OCPP16_DATA_06_REQ &req);
    // The payload text: conf status 0 gives the station CALL's
    // {"vendorId","messageId","data"} from req; any other status the answer
    // {"status"} with "data" when conf.dataPresent is 1. Texts go whole.
    static QByteArray encodeJson06(const _OCPP16_DATA_06_REQ &req, const _OCPP16_DATA_06_CONF &conf);
    // "Accepted" 1, "Rejected" 2, "UnknownMessageId" 3, "UnknownVendorId" 4, else 0.
    static int getDataTransferStatus(const char *text);

    // ---- customer SOC-strategy schedule (COcpp16Util_qor.cpp) -----------------
    // Checks a "setChargingProfiles" data text, stores its entries with the
    // generated profiles of pile 0, then rebuilds every charging thread's
    // limit tables and reloads its SOC slots. 0 accepted, 1 refused (nothing changed).
    static int parseJson06ExtQor(const QByteArray &data);
    // The stored schedule (or the default entry) as the JSON array text of a
    // "getChargingProfiles" answer.
    static void encodeJson06ExtQor(QByteArray &out);
    // {start, the connector's full power in W, 0 phases}: connector 0 the
    // pile's, a gun its own.
    static _OCPP16_CHARGINGSCHEDULEPERIOD ExtQor_insertSpareTimeData(int32_t start, int connector);
    // Charging thread index of pile 0 (0 the pile) rebuilds its limit tables
    // / reloads its SOC slots; nothing when it has no thread.
    static void Smat_charege_add_Table(uint32_t time, int flag, int index);
    static void getQor_SOC_Stratgy(int index);

private:
    void _setSecurityEventIDBuff(int id, const char *raisedAt, const QByteArray &techInfo);
    struct SecurityEventSlot {
        uint8_t id = 0;
        char raisedAt[25] = {};
        char techInfo[kSecurityTechInfoSize] = {};
    };
    // a ring: securityEventHead is the oldest, securityEventCount are waiting
    SecurityEventSlot securityEventIDBuff[kSecurityEventSlots];
    int securityEventHead = 0;
    int securityEventCount = 0;

    COcppUniqueIdMap uniqueIds;
};
