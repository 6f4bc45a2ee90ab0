// The OCPP 2.0.1 device model of a pile: 718 variables in a fixed order and
// a tail of client state, two records in ocpp20_Components (0 DC pile, loaded
// from "../setting/ocpp_component201_DC.ini" at start-up; 1 AC pile, built-in
// values only). Code reaches a variable by its place: component, block index
// (EVSE and ConnectedEV blocks, per-EVSE arrays) and member.
//
// Locking: each record has one lock (textLocker). Texts (stringValue, the
// tail's transactionSnBase and chargingRateUnitNotSupport) are replaced and
// copied out under it with the helpers below; numbers and flags are single
// atomic loads and stores. The lock is a leaf: never held across a file
// write, a socket write, a wait or another lock. transactionSnSerialNo is
// advanced only under CUtil::OCPP20_CreateTransactionSNLocker.
#pragma once

#include "Ocpp201Variable.h"
#include "records/Constants.h"

#include <QByteArray>
#include <QMutex>
#include <atomic>
#include <vector>

using Ocpp201Var = _OCPP201_CV_Variable_DataType;

constexpr int OCPP201_EVSE_BLOCKS = 13; // 0 the station, 1..12 the EVSEs (guns)
constexpr int OCPP201_PROTOCOLS_BY_EV = 21;
constexpr int OCPP201_FIELD_LENGTHS = 100; // by action number; 1..66 used
constexpr int OCPP201_NTP_SERVERS = 5;
constexpr int OCPP201_VARIABLE_COUNT = 718;

struct _OCPP201_AlignedDataCtrlr {
    Ocpp201Var Enabled, Available, Measurands, Interval, SendDuringIdle, SignReadings, TxEndedMeasurands,
        TxEndedInterval;
};

struct _OCPP201_AuthCacheCtrlr {
    Ocpp201Var Enabled, Available, LifeTime, Storage, Policy, DisablePostAuthorize;
};

struct _OCPP201_AuthCtrlr {
    Ocpp201Var Enabled, AdditionalInfoItemsPerMessage, OfflineTxForUnknownIdEnabled, AuthorizeRemoteStart,
        LocalAuthorizeOffline, LocalPreAuthorize, MasterPassGroupId, DisableRemoteAuthorization;
};

struct _OCPP201_ChargingStation {
    Ocpp201Var AllowNewSessionsPendingFirmwareUpdate;
};

// One EVSE block: the EVSE with its single connector. The spare places repeat
// the defaults of Available .. SupplyPhases and are used by nothing.
// AvailabilityState is the stored option (GetVariables, reports, the file);
// AvailabilityStateLive.intValue is the live state the status logic writes
// (0 Available, 1 Occupied, 2 Reserved, 3 Unavailable, 4 Faulted).
struct _OCPP201_EVSE {
    Ocpp201Var spare[4];
    Ocpp201Var Available, AvailabilityState, ConnectorType, SupplyPhases, AvailabilityStateLive, AllowReset, Power,
        ISO15118EvseId;
};

// NtpServerUri entries 0..4 (requests address entry n as instance n + 1).
struct _OCPP201_ClockCtrlr {
    Ocpp201Var DateTime, NtpSource, NtpServerUri[OCPP201_NTP_SERVERS], TimeOffset, NextTimeOffsetTransitionDateTime,
        TimeOffset_NextTransition, TimeSource, TimeZone, TimeAdjustmentReportingThreshold;
};

struct _OCPP201_ConnectedEV {
    Ocpp201Var ProtocolSupportedByEV[OCPP201_PROTOCOLS_BY_EV]; // instances "0".."20"
    Ocpp201Var ProtocolAgreed;
};

struct _OCPP201_CustomizationCtrlr {
    Ocpp201Var CustomImplementationEnabled; // instance "KYB"
};

struct _OCPP201_DeviceDataCtrlr {
    Ocpp201Var ItemsPerMessageGetReport, ItemsPerMessageGetVariables, BytesPerMessageGetReport,
        BytesPerMessageGetVariables, ConfigurationValueSize, ReportingValueSize, ItemsPerMessageSetVariables,
        BytesPerMessageSetVariables;
};

struct _OCPP201_DisplayMessageCtrlr {
    Ocpp201Var Enabled, Available, DisplayMessages, SupportedFormats, SupportedPriorities;
};

// Per-EVSE arrays indexed by EVSE 0..12.
struct _OCPP201_ISO15118Ctrlr {
    Ocpp201Var CentralContractValidationAllowed, ContractValidationOffline, PnCEnabled,
        V2GCertificateInstallationEnabled, ContractCertificateInstallationEnabled, RequestMeteringReceipt;
    Ocpp201Var SeccId[OCPP201_EVSE_BLOCKS], CountryName[OCPP201_EVSE_BLOCKS], OrganizationName[OCPP201_EVSE_BLOCKS];
};

struct _OCPP201_LocalAuthListCtrlr {
    Ocpp201Var Enabled, Entries, Available, ItemsPerMessage, BytesPerMessage, Storage, DisablePostAuthorize,
        SupportsExpiryDateTime;
};

struct _OCPP201_MonitoringCtrlr {
    Ocpp201Var Enabled, Available, ItemsPerMessageClearVariableMonitoring, ItemsPerMessageSetVariableMonitoring,
        BytesPerMessageClearVariableMonitoring, BytesPerMessageSetVariableMonitoring, OfflineQueuingSeverity,
        ActiveMonitoringBase, ActiveMonitoringLevel;
};

struct _OCPP201_OCPPCommCtrlr {
    Ocpp201Var ActiveNetworkProfile, MessageTimeoutDefault, FileTransferProtocols, HeartbeatInterval,
        NetworkConfigurationPriority, NetworkProfileConnectionAttempts, OfflineThreshold, QueueAllMessages,
        MessageAttemptsTransactionEvent, MessageAttemptIntervalTransactionEvent, UnlockOnEVSideDisconnect,
        WebSocketPingInterval, ResetRetries;
    Ocpp201Var FieldLength[OCPP201_FIELD_LENGTHS]; // by action number
    Ocpp201Var PublicKeyWithSignedMeterValue, RetryBackOffRepeatTimes, RetryBackOffRandomRange, RetryBackOffWaitMinimum;
};

struct _OCPP201_ReservationCtrlr {
    Ocpp201Var Enabled, Available, NonEvseSpecific;
};

struct _OCPP201_SampledDataCtrlr {
    Ocpp201Var Enabled, Available, SignReadings, TxEndedMeasurands, TxEndedInterval, TxStartedMeasurands,
        TxUpdatedMeasurands, TxUpdatedInterval, RegisterValuesWithoutPhases;
};

// BasicAuthPassword is a secret: never logged, stored protected in the file.
struct _OCPP201_SecurityCtrlr {
    Ocpp201Var BasicAuthPassword, Identity, OrganizationName, CertificateEntries, SecurityProfile,
        AdditionalRootCertificateCheck, MaxCertificateChainSize, CertSigningWaitMinimum, CertSigningRepeatTimes;
};

struct _OCPP201_SmartChargingCtrlr {
    Ocpp201Var Enabled, Available, ACPhaseSwitchingSupported, ProfileStackLevel, RateUnit, PeriodsPerSchedule,
        ExternalControlSignalsEnabled, NotifyChargingLimitWithSchedules, Phases3to1, EntriesChargingProfiles,
        LimitChangeSignificance;
};

struct _OCPP201_TariffCostCtrlr {
    Ocpp201Var EnabledTariff, AvailableTariff, TariffFallbackMessage, EnabledCost, AvailableCost,
        TotalCostFallbackMessage, Currency;
};

struct _OCPP201_TxCtrlr {
    Ocpp201Var EVConnectionTimeOut, StopTxOnEVSideDisconnect, TxBeforeAcceptedEnabled, TxStartPoint, TxStopPoint,
        MaxEnergyOnInvalidId, StopTxOnInvalidId;
};

struct _OCPP201_General {
    Ocpp201Var PhaseRotation;
};

struct _OCPP201_CV_Component_DataType {
    _OCPP201_AlignedDataCtrlr AlignedDataCtrlr;
    _OCPP201_AuthCacheCtrlr AuthCacheCtrlr;
    _OCPP201_AuthCtrlr AuthCtrlr;
    _OCPP201_ChargingStation ChargingStation;
    _OCPP201_EVSE EVSE[OCPP201_EVSE_BLOCKS];
    _OCPP201_ClockCtrlr ClockCtrlr;
    _OCPP201_ConnectedEV ConnectedEV[OCPP201_EVSE_BLOCKS];
    _OCPP201_CustomizationCtrlr CustomizationCtrlr;
    _OCPP201_DeviceDataCtrlr DeviceDataCtrlr;
    _OCPP201_DisplayMessageCtrlr DisplayMessageCtrlr;
    _OCPP201_ISO15118Ctrlr ISO15118Ctrlr;
    _OCPP201_LocalAuthListCtrlr LocalAuthListCtrlr;
    _OCPP201_MonitoringCtrlr MonitoringCtrlr;
    _OCPP201_OCPPCommCtrlr OCPPCommCtrlr;
    _OCPP201_ReservationCtrlr ReservationCtrlr;
    _OCPP201_SampledDataCtrlr SampledDataCtrlr;
    _OCPP201_SecurityCtrlr SecurityCtrlr;
    _OCPP201_SmartChargingCtrlr SmartChargingCtrlr;
    _OCPP201_TariffCostCtrlr TariffCostCtrlr;
    _OCPP201_TxCtrlr TxCtrlr;
    _OCPP201_General General;

    // Tail: client state kept in the component file's run-time groups.
    char transactionSnBase[33] = {}; // [TransactionSN] "TransactionSN.Base"
    AtomicValue<uint32_t> transactionSnSerialNo{0}; // "TransactionSN.SerialNo"
    AtomicValue<uint8_t> BaseReportSummary{0}; // [SupportAct] 1: SummaryInventory supported
    char chargingRateUnitNotSupport[2] = {'W', 0}; // "W" or "A"
    AtomicValue<int32_t> BootReason{BOOT_POWER_UP}; // [OtherConfig]: reason of the next BootNotification
    AtomicValue<int32_t> WhiteListVersion{0};
    AtomicValue<int32_t> monitoringBase{0};
    AtomicValue<int32_t> monitoringLevel{0};
    AtomicValue<int32_t> SupportRebootEVSE{0};

    mutable QMutex textLocker; // the record's texts, see above

    _OCPP201_CV_Component_DataType();
    _OCPP201_CV_Component_DataType(const _OCPP201_CV_Component_DataType &) = delete;
    _OCPP201_CV_Component_DataType &operator=(const _OCPP201_CV_Component_DataType &) = delete;

    // Puts every variable and the tail back to the built-in values.
    void setDefaults();

    // Tail texts, copied and replaced under textLocker.
    QByteArray transactionSnBaseText() const;
    void setTransactionSnBase(const QByteArray &base); // first 32 bytes
    QByteArray chargingRateUnitNotSupportText() const;
    void setChargingRateUnitNotSupport(char unit); // 'A' or 'W'
};

// The records are about 1.7 MB: they are made on first use, which only a
// station running OCPP 2.0.1 reaches (its start-up loads the component file
// into them), and then live as long as the process. Indexed and walked like
// the array they stand for.
class Ocpp201ComponentRecords {
public:
    _OCPP201_CV_Component_DataType &operator[](size_t pile) { return records()[pile]; }
    _OCPP201_CV_Component_DataType *begin() { return records(); }
    _OCPP201_CV_Component_DataType *end() { return records() + PILE_COUNT; }
    // The records when they are made, else null; never makes them.
    _OCPP201_CV_Component_DataType *made() const { return m_records.load(std::memory_order_acquire); }

private:
    _OCPP201_CV_Component_DataType *records();
    std::atomic<_OCPP201_CV_Component_DataType *> m_records{nullptr};
};
extern Ocpp201ComponentRecords ocpp20_Components;

// Text helpers for any variable: a variable inside ocpp20_Components is read
// and written under its record's lock; any other (a copy) needs none.
QByteArray ocpp201Text(const Ocpp201Var &variable);
// Replaces stringValue: at most 511 bytes (never half a character), the rest
// of the field cleared.
void ocpp201SetText(Ocpp201Var &variable, const QByteArray &utf8);
// A whole copy of a variable, its texts taken under the lock.
Ocpp201Var ocpp201Copy(const Ocpp201Var &variable);
// The lock of the record holding the variable; null for a variable elsewhere.
QMutex *ocpp201TextLocker(const Ocpp201Var &variable);

// A variable's place in the fixed layout, in record order: the component as
// the tables name it ("EVSE" for the EVSE blocks, "ConnectedEV" for the
// ConnectedEV blocks), the variable name, its instance (list entries carry
// their number) and its block or per-EVSE index (-1 where there is none).
struct Ocpp201VariablePlace {
    Ocpp201Var *variable;
    const char *component;
    const char *name;
    QByteArray instance;
    int block;
};
// All 718 places of a record, in order, then those of the added variables
// (Ocpp201VariableTable.h).
std::vector<Ocpp201VariablePlace> ocpp201VariablePlaces(_OCPP201_CV_Component_DataType &record);
