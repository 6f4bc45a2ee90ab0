// Whether a changed monitor's type suits the monitored variable: one checker
// per component, over the shared variable rows (Ocpp201VariableTable.h).
// Names and instances compare without regard to letter case; no database is
// touched.
#include "CDb.h"

#include "config/Ocpp201VariableTable.h"
#include "records/SysPileParam.h"

#include <QByteArray>

namespace {

// What a variable's row allows, reduced to the four cases applyRule tells apart. A new case needs
// a branch there and a mapping in ruleOf.
enum class Rule { Any, NoThresholds, DeltaOnly, NotMonitorable };

// Letter case is ignored, so "evse" matches "EVSE". qstricmp also takes null pointers: a null name
// equals only another null, so it matches none of the literals compared here.
bool same(const char *a, const char *b) { return qstricmp(a, b) == 0; }

// Turns a rule and the requested monitor type into the status for the caller. For example, an
// upper threshold under NoThresholds or DeltaOnly gives the unsupported-type status, while under
// NotMonitorable every type is rejected outright.
int applyRule(Rule rule, int type)
{
    // Upper and lower thresholds are judged alike; NoThresholds lets every other type value
    // through, not just MONITOR_DELTA.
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
    // Reached for NotMonitorable, and for a value outside the enumerators, so an unexpected rule
    // refuses the monitor rather than accepting it.
    return SET_MONITORING_REJECTED;
}

// Maps the shared table's monitor type to the local rule.
Rule ruleOf(Ocpp201MonitorType type)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new monitor type; until it gets a case it would be treated as Any.
    switch (type) {
    case Ocpp201MonitorType::NoThresholds:
        return Rule::NoThresholds;
    case Ocpp201MonitorType::DeltaOnly:
        return Rule::DeltaOnly;
    case Ocpp201MonitorType::NotMonitorable:
        return Rule::NotMonitorable;
    case Ocpp201MonitorType::Any:
    case Ocpp201MonitorType::Unlisted:
        break;
    }
    // Any and Unlisted both end here: a row that carries no restriction accepts every monitor
    // type.
    return Rule::Any;
}

// The component's shared variable rows: a name listed with instances holds
// only for those; entry variables take any instance.
int byTable(const char *component, const _OCPP201_SetMonitoringDataType &item)
{
    // The lookup uses the component passed by the checker, not item.component.name; only the
    // variable's name and instance come from the request.
    const Ocpp201VariableMatch m =
        ocpp201FindVariable(component, item.variable.name, item.variable.instance,
                            [](const Ocpp201VariableDef &d) { return d.monitorTypes == Ocpp201MonitorType::Unlisted; });
    // The order of the tests decides the status. A failed lookup answers first, rejected if the
    // match reports the name as known and unknown variable if not; then the EVSE number, and last
    // the monitor type. A bad EVSE with an unsupported type is therefore rejected, not reported as
    // unsupported.
    if (!m.found)
        return m.named ? SET_MONITORING_REJECTED : SET_MONITORING_UNKNOWN_VARIABLE;
    // a variable of EVSEs: none above the DC pile's gun count
    if (m.row.evse != Ocpp201Evse::Station && !m.row.monitorAnyEvse
        && item.component.evse.id > int(g_SYS_pileparam[0].Qun_Cnt))
        return SET_MONITORING_REJECTED;
    // With a gun count of 2, EVSE 3 has been rejected above, while 2 and 0 arrive here. Station
    // rows and rows with monitorAnyEvse arrive with any EVSE number.
    return applyRule(ruleOf(m.row.monitorTypes), item.type);
}

} // namespace

// Entry point: picks the checker by component name and returns its status unchanged.
int CDb::checkSetAttributesCompliant(_OCPP201_SetMonitoringDataType item)
{
    using Checker = int (*)(_OCPP201_SetMonitoringDataType);
    // Built once, on the first call. Checker is a plain function pointer, so the checkers have to
    // be static members with exactly this signature. A component without an entry here is answered
    // as unknown even if the shared table has rows for it.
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
    // The first match wins, so each component name should appear once.
    for (const auto &c : kComponents)
        if (same(item.component.name, c.component))
            return c.checker(item);
    // The only place that yields this status; the checkers themselves answer at worst with
    // rejected, unknown variable or unsupported type.
    return SET_MONITORING_UNKNOWN_COMPONENT;
}

// Like the other checkers, it doesn't look at item.component.name, so a direct caller must choose
// the right one. The literal has to agree with the entry in kComponents: a mismatch would still
// compile, but judge the request by another component's rows.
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

int CDb::checkSetAttributesCompliant_ChargingStation(_OCPP201_SetMonitoringDataType item)
{
    return byTable("ChargingStation", item);
}

int CDb::checkSetAttributesCompliant_ClockCtrlr(_OCPP201_SetMonitoringDataType item)
{
    return byTable("ClockCtrlr", item);
}

int CDb::checkSetAttributesCompliant_ConnectedEV(_OCPP201_SetMonitoringDataType item)
{
    return byTable("ConnectedEV", item);
}

int CDb::checkSetAttributesCompliant_Connector(_OCPP201_SetMonitoringDataType item)
{
    return byTable("Connector", item);
}

int CDb::checkSetAttributesCompliant_DeviceDataCtrlr(_OCPP201_SetMonitoringDataType item)
{
    return byTable("DeviceDataCtrlr", item);
}

int CDb::checkSetAttributesCompliant_DisplayMessageCtrlr(_OCPP201_SetMonitoringDataType item)
{
    return byTable("DisplayMessageCtrlr", item);
}

int CDb::checkSetAttributesCompliant_EVSE(_OCPP201_SetMonitoringDataType item) { return byTable("EVSE", item); }

int CDb::checkSetAttributesCompliant_ISO15118Ctrlr(_OCPP201_SetMonitoringDataType item)
{
    return byTable("ISO15118Ctrlr", item);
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
    // FieldLength entries are not variables of the shared rows
    if (same(item.variable.name, "FieldLength"))
        return SET_MONITORING_REJECTED;
    // FieldLength had to be sorted out before this lookup, which would find no row for it and
    // could report an unknown variable instead of a refusal.
    return byTable("OCPPCommCtrlr", item);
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
    // The variable name isn't tested here, so the answer for the password rests entirely on the
    // shared rows; take care when changing that row's monitorTypes.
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

// For a station-wide row marked DeltaOnly, MONITOR_DELTA is accepted and a lower threshold is
// answered as unsupported, whatever EVSE the request names.
int CDb::checkSetAttributesCompliant_TxCtrlr(_OCPP201_SetMonitoringDataType item) { return byTable("TxCtrlr", item); }
