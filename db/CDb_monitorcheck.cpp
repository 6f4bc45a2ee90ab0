// Whether a changed monitor's type suits the monitored variable: one checker
// per component over its table of variables and rules. Names and instances
// compare without regard to letter case; no database is touched.
#include "CDb.h"

#include "records/SysPileParam.h"

#include <QByteArray>

namespace {

enum class Rule { Any, NoThresholds, DeltaOnly, NotMonitorable };

struct VariableRule {
    const char *name;
    Rule rule;
    bool withinN = false;                    // evse id above the DC pile's gun count: Rejected
    const char *const *instances = nullptr;  // the rule holds only for these instances
};

bool same(const char *a, const char *b)
{
    return qstricmp(a, b) == 0;
}

int applyRule(Rule rule, int type)
{
    const bool threshold = type == MONITOR_UPPER_THRESHOLD || type == MONITOR_LOWER_THRESHOLD;
    switch (rule) {
    case Rule::Any:
        return SET_MONITORING_ACCEPTED;
    case Rule::NoThresholds:
        return threshold ? SET_MONITORING_UNSUPPORTED_MONITOR_TYPE : SET_MONITORING_ACCEPTED;
    case Rule::DeltaOnly:
        return type == MONITOR_DELTA ? SET_MONITORING_ACCEPTED : SET_MONITORING_UNSUPPORTED_MONITOR_TYPE;
    case Rule::NotMonitorable:
        break;
    }
    return SET_MONITORING_REJECTED;
}

template <size_t N>
int check(const VariableRule (&rules)[N], const _OCPP201_SetMonitoringDataType &item)
{
    for (const VariableRule &r : rules) {
        if (!same(item.variable.name, r.name))
            continue;
        if (r.instances) {
            bool listed = false;
            for (const char *const *i = r.instances; *i; ++i)
                listed |= same(item.variable.instance, *i);
            if (!listed)
                return SET_MONITORING_REJECTED;
        }
        if (r.withinN && item.component.evse.id > int(g_SYS_pileparam[0].Qun_Cnt))
            return SET_MONITORING_REJECTED;
        return applyRule(r.rule, item.type);
    }
    return SET_MONITORING_UNKNOWN_VARIABLE;
}

constexpr Rule A = Rule::Any;
constexpr Rule T = Rule::NoThresholds;
constexpr Rule D = Rule::DeltaOnly;
constexpr Rule R = Rule::NotMonitorable;

const char *const kDeviceDataInstances[] = {"GetReport", "GetVariables", "SetVariables", nullptr};
const char *const kMonitoringInstances[] = {"ClearVariableMonitoring", "SetVariableMonitoring", nullptr};
const char *const kTransactionEvent[] = {"TransactionEvent", nullptr};
const char *const kTariffCost[] = {"Tariff", "Cost", nullptr};

} // namespace

int CDb::checkSetAttributesCompliant(_OCPP201_SetMonitoringDataType item)
{
    using Checker = int (*)(_OCPP201_SetMonitoringDataType);
    static const struct {
        const char *component;
        Checker checker;
    } kComponents[] = {
        {"AlignedDataCtrlr", checkSetAttributesCompliant_AlignedDataCtrlr},
        {"AuthCacheCtrlr", checkSetAttributesCompliant_AuthCacheCtrlr},
        {"AuthCtrlr", checkSetAttributesCompliant_AuthCtrlr},
        {"ChargingStation", checkSetAttributesCompliant_ChargingStation},
        {"ClockCtrlr", checkSetAttributesCompliant_ClockCtrlr},
        {"ConnectedEV", checkSetAttributesCompliant_ConnectedEV},
        {"Connector", checkSetAttributesCompliant_Connector},
        {"DeviceDataCtrlr", checkSetAttributesCompliant_DeviceDataCtrlr},
        {"DisplayMessageCtrlr", checkSetAttributesCompliant_DisplayMessageCtrlr},
        {"EVSE", checkSetAttributesCompliant_EVSE},
        {"ISO15118Ctrlr", checkSetAttributesCompliant_ISO15118Ctrlr},
        {"LocalAuthListCtrlr", checkSetAttributesCompliant_LocalAuthListCtrlr},
        {"MonitoringCtrlr", checkSetAttributesCompliant_MonitoringCtrlr},
        {"OCPPCommCtrlr", checkSetAttributesCompliant_OCPPCommCtrlr},
        {"ReservationCtrlr", checkSetAttributesCompliant_ReservationCtrlr},
        {"SampledDataCtrlr", checkSetAttributesCompliant_SampledDataCtrlr},
        {"SecurityCtrlr", checkSetAttributesCompliant_SecurityCtrlr},
        {"SmartChargingCtrlr", checkSetAttributesCompliant_SmartChargingCtrlr},
        {"TariffCostCtrlr", checkSetAttributesCompliant_TariffCostCtrlr},
        {"TxCtrlr", checkSetAttributesCompliant_TxCtrlr},
    };
    for (const auto &c : kComponents)
        if (same(item.component.name, c.component))
            return c.checker(item);
    return SET_MONITORING_UNKNOWN_COMPONENT;
}

int CDb::checkSetAttributesCompliant_AlignedDataCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"Enabled", T}, {"SendDuringIdle", T}, {"SignReadings", T}, {"Available", R},
        {"Measurands", D}, {"TxEndedMeasurands", D}, {"Interval", A},
    };
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_AuthCacheCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"Enabled", T}, {"DisablePostAuthorize", T}, {"Available", R}, {"Policy", D}, {"LifeTime", A}, {"Storage", A},
    };
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_AuthCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"Enabled", T}, {"OfflineTxForUnknownIdEnabled", T}, {"AuthorizeRemoteStart", T},
        {"LocalAuthorizeOffline", T}, {"LocalPreAuthorize", T}, {"DisableRemoteAuthorization", T},
        {"MasterPassGroupId", D}, {"AdditionalInfoItemsPerMessage", R},
    };
    return check(rules, item);
}

// Available and AvailabilityState take the EVSE component's within-N rule:
// a station-wide monitor names no evse or one of the pile's.
int CDb::checkSetAttributesCompliant_ChargingStation(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"AllowNewSessionsPendingFirmwareUpdate", T}, {"Available", D, true}, {"AvailabilityState", D, true},
        {"SupplyPhases", R},
    };
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_ClockCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"NtpSource", T}, {"NtpServerUri", T}, {"TimeOffset", T}, {"NextTimeOffsetTransitionDateTime", T},
        {"TimeSource", T}, {"TimeZone", T}, {"TimeAdjustmentReportingThreshold", A}, {"DateTime", R},
    };
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_ConnectedEV(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {{"ProtocolSupportedByEV", R}, {"ProtocolAgreed", R}};
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_Connector(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {{"ConnectorType", T}, {"Available", D, true}, {"SupplyPhases", R}};
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_DeviceDataCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"ConfigurationValueSize", A}, {"ReportingValueSize", A},
        {"ItemsPerMessage", A, false, kDeviceDataInstances}, {"BytesPerMessage", A, false, kDeviceDataInstances},
    };
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_DisplayMessageCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"Enabled", T}, {"Available", R}, {"SupportedFormats", D}, {"SupportedPriorities", D},
        {"DisplayMessages", A},
    };
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_EVSE(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"Available", T, true}, {"AllowReset", T, true}, {"SupplyPhases", R}, {"AvailabilityState", D, true},
        {"ISO15118EvseId", D, true}, {"DisplayMessages", A}, {"Power", A, true},
    };
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_ISO15118Ctrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"PnCEnabled", T}, {"V2GCertificateInstallationEnabled", T}, {"ContractCertificateInstallationEnabled", T},
        {"RequestMeteringReceipt", T}, {"SeccId", D, true}, {"CountryName", D, true}, {"OrganizationName", D, true},
    };
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_LocalAuthListCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"Enabled", T}, {"DisablePostAuthorize", T}, {"SupportsExpiryDateTime", T}, {"Available", R},
        {"Entries", A}, {"ItemsPerMessage", A}, {"BytesPerMessage", A}, {"Storage", A},
    };
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_MonitoringCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"Enabled", T}, {"Available", T},
        {"ItemsPerMessage", A, false, kMonitoringInstances}, {"BytesPerMessage", A, false, kMonitoringInstances},
        {"OfflineQueuingSeverity", A}, {"ActiveMonitoringLevel", A}, {"ActiveMonitoringBase", D},
    };
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_OCPPCommCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"QueueAllMessages", T}, {"UnlockOnEVSideDisconnect", T},
        {"MessageAttempts", A, false, kTransactionEvent}, {"MessageAttemptInterval", A, false, kTransactionEvent},
        {"FieldLength", R},
        {"ActiveNetworkProfile", A}, {"HeartbeatInterval", A}, {"NetworkProfileConnectionAttempts", A},
        {"OfflineThreshold", A}, {"WebSocketPingInterval", A}, {"ResetRetries", A}, {"RetryBackOffRepeatTimes", A},
        {"RetryBackOffRandomRange", A}, {"RetryBackOffWaitMinimum", A},
        {"FileTransferProtocols", D}, {"NetworkConfigurationPriority", D}, {"PublicKeyWithSignedMeterValue", D},
    };
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_ReservationCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {{"Enabled", T}, {"Available", T}, {"NonEvseSpecific", T}};
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_SampledDataCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"Enabled", T}, {"Available", T}, {"SignReadings", T}, {"RegisterValuesWithoutPhases", T},
        {"TxEndedMeasurands", D}, {"TxStartedMeasurands", D}, {"TxEndedInterval", A}, {"TxUpdatedInterval", A},
    };
    return check(rules, item);
}

// The password is a secret: no monitor may ever report it.
int CDb::checkSetAttributesCompliant_SecurityCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"BasicAuthPassword", R}, {"Identity", D}, {"OrganizationName", D},
        {"CertificateEntries", A}, {"SecurityProfile", A}, {"MaxCertificateChainSize", A},
        {"CertSigningWaitMinimum", A}, {"CertSigningRepeatTimes", A}, {"AdditionalRootCertificateCheck", T},
    };
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_SmartChargingCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"RateUnit", D}, {"ProfileStackLevel", A}, {"PeriodsPerSchedule", A}, {"LimitChangeSignificance", A},
        {"Enabled", T}, {"Available", T}, {"ACPhaseSwitchingSupported", T}, {"ExternalControlSignalsEnabled", T},
        {"NotifyChargingLimitWithSchedules", T}, {"Phases3to1", R},
    };
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_TariffCostCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"TariffFallbackMessage", D}, {"TotalCostFallbackMessage", D}, {"Currency", D},
        {"Enabled", T, false, kTariffCost}, {"Available", T, false, kTariffCost},
    };
    return check(rules, item);
}

int CDb::checkSetAttributesCompliant_TxCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"TxStartPoint", D}, {"TxStopPoint", D}, {"StopTxOnEVSideDisconnect", T}, {"TxBeforeAcceptedEnabled", T},
        {"StopTxOnInvalidId", T}, {"EVConnectionTimeOut", A}, {"MaxEnergyOnInvalidId", A},
    };
    return check(rules, item);
}
