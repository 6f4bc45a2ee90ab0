// Whether a changed monitor's type suits the monitored variable: one checker
// per component, over the shared variable rows (Ocpp201VariableTable.h) and,
// for the EVSE-bound components, rules of its own. Names and instances
// compare without regard to letter case; no database is touched.
#include "CDb.h"

#include "config/Ocpp201VariableTable.h"
#include "records/SysPileParam.h"

#include <QByteArray>

namespace {

enum class Rule { Any, NoThresholds, DeltaOnly, NotMonitorable };

struct VariableRule {
    const char *name;
    Rule rule;
    bool withinN = false;   // evse id above the DC pile's gun count: Rejected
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


Rule ruleOf(Ocpp201MonitorType type)
{
    switch (type) {
    case Ocpp201MonitorType::NoThresholds: return Rule::NoThresholds;
    case Ocpp201MonitorType::DeltaOnly: return Rule::DeltaOnly;
    case Ocpp201MonitorType::NotMonitorable: return Rule::NotMonitorable;
    case Ocpp201MonitorType::Any:
    case Ocpp201MonitorType::Unlisted: break;
    }
    return Rule::Any;
}

// The component's shared variable rows: a name listed with instances holds
// only for those.
int byTable(const char *component, const _OCPP201_SetMonitoringDataType &item)
{
    const Ocpp201VariableMatch m = ocpp201FindVariable(
        component, item.variable.name, item.variable.instance,
        [](const Ocpp201VariableDef &d) { return d.monitorTypes == Ocpp201MonitorType::Unlisted; });
    if (!m.found)
        return m.named ? SET_MONITORING_REJECTED : SET_MONITORING_UNKNOWN_VARIABLE;
    return applyRule(ruleOf(m.row.monitorTypes), item.type);
}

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
    return byTable("AlignedDataCtrlr", item);
}

int CDb::checkSetAttributesCompliant_AuthCacheCtrlr(_OCPP201_SetMonitoringDataType item)
{
    return byTable("AuthCacheCtrlr", item);
}

int CDb::checkSetAttributesCompliant_AuthCtrlr(_OCPP201_SetMonitoringDataType item)
{
    return byTable("AuthCtrlr", item);
}

// Available and AvailabilityState take the EVSE component's within-N rule:
// a station-wide monitor names no evse or one of the pile's.
int CDb::checkSetAttributesCompliant_ChargingStation(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"AllowNewSessionsPendingFirmwareUpdate", T}, {"Available", D, true}, {"AvailabilityState", D, true},
        {"SupplyPhases", R},
    };
    const int status = check(rules, item);
    return status != SET_MONITORING_UNKNOWN_VARIABLE ? status : byTable("ChargingStation", item);
}

int CDb::checkSetAttributesCompliant_ClockCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"NtpSource", T}, {"NtpServerUri", T}, {"TimeOffset", T}, {"NextTimeOffsetTransitionDateTime", T},
        {"TimeSource", T}, {"TimeZone", T}, {"TimeAdjustmentReportingThreshold", A}, {"DateTime", R},
    };
    const int status = check(rules, item);
    return status != SET_MONITORING_UNKNOWN_VARIABLE ? status : byTable("ClockCtrlr", item);
}

int CDb::checkSetAttributesCompliant_ConnectedEV(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {{"ProtocolSupportedByEV", R}, {"ProtocolAgreed", R}};
    const int status = check(rules, item);
    return status != SET_MONITORING_UNKNOWN_VARIABLE ? status : byTable("ConnectedEV", item);
}

int CDb::checkSetAttributesCompliant_Connector(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {{"ConnectorType", T}, {"Available", D, true}, {"SupplyPhases", R}};
    const int status = check(rules, item);
    return status != SET_MONITORING_UNKNOWN_VARIABLE ? status : byTable("Connector", item);
}

int CDb::checkSetAttributesCompliant_DeviceDataCtrlr(_OCPP201_SetMonitoringDataType item)
{
    return byTable("DeviceDataCtrlr", item);
}

int CDb::checkSetAttributesCompliant_DisplayMessageCtrlr(_OCPP201_SetMonitoringDataType item)
{
    return byTable("DisplayMessageCtrlr", item);
}

int CDb::checkSetAttributesCompliant_EVSE(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"Available", T, true}, {"AllowReset", T, true}, {"SupplyPhases", R}, {"AvailabilityState", D, true},
        {"ISO15118EvseId", D, true}, {"DisplayMessages", A}, {"Power", A, true},
    };
    const int status = check(rules, item);
    return status != SET_MONITORING_UNKNOWN_VARIABLE ? status : byTable("EVSE", item);
}

int CDb::checkSetAttributesCompliant_ISO15118Ctrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {
        {"PnCEnabled", T}, {"V2GCertificateInstallationEnabled", T}, {"ContractCertificateInstallationEnabled", T},
        {"RequestMeteringReceipt", T}, {"SeccId", D, true}, {"CountryName", D, true}, {"OrganizationName", D, true},
    };
    const int status = check(rules, item);
    return status != SET_MONITORING_UNKNOWN_VARIABLE ? status : byTable("ISO15118Ctrlr", item);
}

int CDb::checkSetAttributesCompliant_LocalAuthListCtrlr(_OCPP201_SetMonitoringDataType item)
{
    return byTable("LocalAuthListCtrlr", item);
}

int CDb::checkSetAttributesCompliant_MonitoringCtrlr(_OCPP201_SetMonitoringDataType item)
{
    return byTable("MonitoringCtrlr", item);
}

int CDb::checkSetAttributesCompliant_OCPPCommCtrlr(_OCPP201_SetMonitoringDataType item)
{
    static const VariableRule rules[] = {{"FieldLength", R}};
    const int status = check(rules, item);
    return status != SET_MONITORING_UNKNOWN_VARIABLE ? status : byTable("OCPPCommCtrlr", item);
}

int CDb::checkSetAttributesCompliant_ReservationCtrlr(_OCPP201_SetMonitoringDataType item)
{
    return byTable("ReservationCtrlr", item);
}

int CDb::checkSetAttributesCompliant_SampledDataCtrlr(_OCPP201_SetMonitoringDataType item)
{
    return byTable("SampledDataCtrlr", item);
}

// The password is a secret: no monitor may ever report it.
int CDb::checkSetAttributesCompliant_SecurityCtrlr(_OCPP201_SetMonitoringDataType item)
{
    return byTable("SecurityCtrlr", item);
}

int CDb::checkSetAttributesCompliant_SmartChargingCtrlr(_OCPP201_SetMonitoringDataType item)
{
    return byTable("SmartChargingCtrlr", item);
}

int CDb::checkSetAttributesCompliant_TariffCostCtrlr(_OCPP201_SetMonitoringDataType item)
{
    return byTable("TariffCostCtrlr", item);
}

int CDb::checkSetAttributesCompliant_TxCtrlr(_OCPP201_SetMonitoringDataType item)
{
    return byTable("TxCtrlr", item);
}
