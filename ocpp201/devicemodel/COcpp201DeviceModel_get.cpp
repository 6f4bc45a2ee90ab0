// GetVariables: each component answers a fixed set of variable names, each
// with its way of turning the stored variable into text and the attributes
// it serves.
#include "COcpp201DeviceModelRequests.h"
#include "COcpp201DeviceModelState.h"

#include "COcpp201Util.h"
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "OcppAnswerBlock.h"
#include "OcppEnvelope.h"
#include "Ocpp201Components.h"
#include "json/CJsonObject.h"
#include "records/SysPileParam.h"
#include "runtime/My_Timestamp.h"

#include <QString>

using namespace ocpp201dm;

namespace {

enum class Kind { Bool, Integer, Decimal, Text, List, DateTimeNow, DateTimeStored, Option };

enum : unsigned { kTarget = 1u << ATTRIBUTE_TARGET, kMinSet = 1u << ATTRIBUTE_MINSET, kMaxSet = 1u << ATTRIBUTE_MAXSET };

// What a component handler found for an item: a variable with its formatter,
// or a status for the item itself.
struct Found {
    Ocpp201Var *var = nullptr;
    Kind kind = Kind::Bool;
    unsigned attrs = 0;
    int option = -1;
    int status = VARIABLE_STATUS_NONE;
};

Found use(Ocpp201Var &v, Kind k, unsigned attrs = 0)
{
    Found f;
    f.var = &v;
    f.kind = k;
    f.attrs = attrs;
    return f;
}

Found option(int kind)
{
    Found f;
    f.kind = Kind::Option;
    f.option = kind;
    return f;
}

Found status(int s)
{
    Found f;
    f.status = s;
    return f;
}

const Found kRejected = status(VARIABLE_REJECTED);
const Found kUnknownVariable = status(VARIABLE_UNKNOWN_VARIABLE);

int gunCount(int pile)
{
    const int n = g_SYS_pileparam[pile].Qun_Cnt;
    return n < 0 ? 0 : n > MAX_GUNS ? MAX_GUNS : n;
}

struct Ctx {
    _OCPP201_CV_Component_DataType &c;
    const _OCPP201_GetVariableDataType &item;
    int guns;
    const char *name() const { return item.variable.name; }
    const char *instance() const { return item.variable.instance; }
    int evse() const { return item.component.evse.id; }
    bool is(const char *n) const { return same(item.variable.name, n); }
    bool evseOk() const { return evse() >= 1 && evse() <= guns; }
};

// A whole number from min to max in an instance text; -1 otherwise.
int instanceNumber(const char *text, int min, int max)
{
    bool ok = false;
    const int n = QByteArray(text).toInt(&ok, 10);
    return ok && n >= min && n <= max ? n : -1;
}

Found getVariableDataResult_ProcAlignedDataCtrlr(Ctx &x)
{
    _OCPP201_AlignedDataCtrlr &a = x.c.AlignedDataCtrlr;
    if (x.is("Enabled")) return use(a.Enabled, Kind::Bool);
    if (x.is("Available")) return use(a.Available, Kind::Bool);
    if (x.is("SendDuringIdle")) return use(a.SendDuringIdle, Kind::Bool);
    if (x.is("SignReadings")) return use(a.SignReadings, Kind::Bool);
    if (x.is("Interval")) return use(a.Interval, Kind::Integer);
    if (x.is("TxEndedInterval")) return use(a.TxEndedInterval, Kind::Integer);
    if (x.is("Measurands")) return use(a.Measurands, Kind::Text, kMaxSet);
    if (x.is("TxEndedMeasurands")) return use(a.TxEndedMeasurands, Kind::Text, kMaxSet);
    return kUnknownVariable;
}

Found getVariableDataResult_ProcAuthCacheCtrlr(Ctx &x)
{
    _OCPP201_AuthCacheCtrlr &a = x.c.AuthCacheCtrlr;
    if (x.is("Enabled")) return use(a.Enabled, Kind::Bool);
    if (x.is("Available")) return use(a.Available, Kind::Bool);
    if (x.is("DisablePostAuthorize")) return use(a.DisablePostAuthorize, Kind::Bool);
    if (x.is("LifeTime")) return use(a.LifeTime, Kind::Integer, kTarget | kMinSet | kMaxSet);
    if (x.is("Storage")) return use(a.Storage, Kind::Integer, kMaxSet);
    if (x.is("Policy")) return option(CONVERT_AUTHCACHE_POLICY);
    return kUnknownVariable;
}

Found getVariableDataResult_ProcAuthCtrlr(Ctx &x)
{
    _OCPP201_AuthCtrlr &a = x.c.AuthCtrlr;
    if (x.is("Enabled")) return use(a.Enabled, Kind::Bool);
    if (x.is("OfflineTxForUnknownIdEnabled")) return use(a.OfflineTxForUnknownIdEnabled, Kind::Bool);
    if (x.is("AuthorizeRemoteStart")) return use(a.AuthorizeRemoteStart, Kind::Bool);
    if (x.is("LocalAuthorizeOffline")) return use(a.LocalAuthorizeOffline, Kind::Bool);
    if (x.is("LocalPreAuthorize")) return use(a.LocalPreAuthorize, Kind::Bool);
    if (x.is("DisableRemoteAuthorization")) return use(a.DisableRemoteAuthorization, Kind::Bool);
    if (x.is("AdditionalInfoItemsPerMessage"))
        return use(a.AdditionalInfoItemsPerMessage, Kind::Integer, kTarget | kMinSet | kMaxSet);
    if (x.is("MasterPassGroupId")) return use(a.MasterPassGroupId, Kind::Text, kMaxSet);
    return kUnknownVariable;
}

Found getVariableDataResult_ProcChargingStation(Ctx &x)
{
    if (x.is("AllowNewSessionsPendingFirmwareUpdate"))
        return use(x.c.ChargingStation.AllowNewSessionsPendingFirmwareUpdate, Kind::Bool);
    if (!x.evseOk())
        return kRejected;
    _OCPP201_EVSE &e = x.c.EVSE[x.evse()];
    if (x.is("Available")) return use(e.Available, Kind::Bool);
    if (x.is("AvailabilityState")) return option(CONVERT_EVSE_AVAILABILITY_STATE);
    if (x.is("SupplyPhases")) return use(e.SupplyPhases, Kind::Integer);
    return kUnknownVariable;
}

Found getVariableDataResult_ProcClockCtrlr(Ctx &x)
{
    _OCPP201_ClockCtrlr &k = x.c.ClockCtrlr;
    if (x.is("DateTime")) return use(k.DateTime, Kind::DateTimeNow);
    if (x.is("NextTimeOffsetTransitionDateTime")) return use(k.NextTimeOffsetTransitionDateTime, Kind::DateTimeStored);
    if (x.is("NtpSource")) return option(CONVERT_NTP_SOURCE);
    if (x.is("NtpServerUri")) {
        const int u = instanceNumber(x.instance(), 1, OCPP201_NTP_SERVERS);
        return u < 0 ? kRejected : use(k.NtpServerUri[u - 1], Kind::List);
    }
    if (x.is("TimeOffset")) return use(k.TimeOffset, Kind::Text);
    if (x.is("TimeSource")) return use(k.TimeSource, Kind::List);
    if (x.is("TimeZone")) return use(k.TimeZone, Kind::Text);
    if (x.is("TimeAdjustmentReportingThreshold")) return use(k.TimeAdjustmentReportingThreshold, Kind::Integer);
    return kUnknownVariable;
}

Found getVariableDataResult_ProcConnectedEV(Ctx &x)
{
    const bool supported = x.is("ProtocolSupportedByEV");
    if (!supported && !x.is("ProtocolAgreed"))
        return kUnknownVariable;
    if (x.evse() < 0 || x.evse() > x.guns)
        return kRejected;
    _OCPP201_ConnectedEV &ev = x.c.ConnectedEV[x.evse()];
    if (!supported)
        return use(ev.ProtocolAgreed, Kind::Text);
    const int i = instanceNumber(x.instance(), 0, OCPP201_PROTOCOLS_BY_EV - 1);
    return i < 0 ? kRejected : use(ev.ProtocolSupportedByEV[i], Kind::Text);
}

Found getVariableDataResult_ProcConnector(Ctx &x)
{
    if (!x.evseOk())
        return kRejected;
    _OCPP201_EVSE &e = x.c.EVSE[x.evse()];
    if (x.is("Available")) return use(e.Available, Kind::Bool);
    if (x.is("AvailabilityState")) return option(CONVERT_EVSE_AVAILABILITY_STATE);
    // the stored connector type text (the file holds it as a number)
    if (x.is("ConnectorType")) return use(e.ConnectorType, Kind::List);
    if (x.is("SupplyPhases")) return use(e.SupplyPhases, Kind::Integer);
    return kUnknownVariable;
}

Found getVariableDataResult_ProcCustomizationCtrlr(Ctx &x)
{
    if (!x.is("CustomImplementationEnabled"))
        return kUnknownVariable;
    return same(x.instance(), "KYB") ? use(x.c.CustomizationCtrlr.CustomImplementationEnabled, Kind::Bool) : kRejected;
}

Found getVariableDataResult_ProcDeviceDataCtrlr(Ctx &x)
{
    _OCPP201_DeviceDataCtrlr &d = x.c.DeviceDataCtrlr;
    const bool items = x.is("ItemsPerMessage");
    if (items || x.is("BytesPerMessage")) {
        if (same(x.instance(), "GetReport"))
            return use(items ? d.ItemsPerMessageGetReport : d.BytesPerMessageGetReport, Kind::Integer);
        if (same(x.instance(), "GetVariables"))
            return use(items ? d.ItemsPerMessageGetVariables : d.BytesPerMessageGetVariables, Kind::Integer);
        if (same(x.instance(), "SetVariables"))
            return use(items ? d.ItemsPerMessageSetVariables : d.BytesPerMessageSetVariables, Kind::Integer);
        return kRejected;
    }
    if (x.is("ConfigurationValueSize")) return use(d.ConfigurationValueSize, Kind::Integer, kMaxSet);
    if (x.is("ReportingValueSize")) return use(d.ReportingValueSize, Kind::Integer, kMaxSet);
    return kUnknownVariable;
}

Found getVariableDataResult_ProcDisplayMessageCtrlr(Ctx &x)
{
    _OCPP201_DisplayMessageCtrlr &d = x.c.DisplayMessageCtrlr;
    if (x.is("Enabled")) return use(d.Enabled, Kind::Bool);
    if (x.is("Available")) return use(d.Available, Kind::Bool);
    if (x.is("DisplayMessages")) return use(d.DisplayMessages, Kind::Integer, kMaxSet);
    if (x.is("SupportedFormats")) return use(d.SupportedFormats, Kind::Text);
    if (x.is("SupportedPriorities")) return use(d.SupportedPriorities, Kind::Text);
    return kUnknownVariable;
}

Found getVariableDataResult_ProcEVSE(Ctx &x)
{
    if (!x.evseOk())
        return kRejected;
    _OCPP201_EVSE &e = x.c.EVSE[x.evse()];
    if (x.is("Available")) return use(e.Available, Kind::Bool);
    if (x.is("AllowReset")) return use(e.AllowReset, Kind::Bool);
    if (x.is("AvailabilityState")) return option(CONVERT_EVSE_AVAILABILITY_STATE);
    if (x.is("SupplyPhases")) return use(e.SupplyPhases, Kind::Integer);
    if (x.is("Power")) return use(e.Power, Kind::Decimal, kMaxSet);
    if (x.is("ISO15118EvseId")) return use(e.ISO15118EvseId, Kind::Text);
    return kUnknownVariable;
}

Found getVariableDataResult_ProcISO15118Ctrlr(Ctx &x)
{
    _OCPP201_ISO15118Ctrlr &i = x.c.ISO15118Ctrlr;
    if (x.is("CentralContractValidationAllowed")) return use(i.CentralContractValidationAllowed, Kind::Bool);
    if (x.is("ContractValidationOffline")) return use(i.ContractValidationOffline, Kind::Bool);
    if (x.is("PnCEnabled")) return use(i.PnCEnabled, Kind::Bool);
    if (x.is("V2GCertificateInstallationEnabled")) return use(i.V2GCertificateInstallationEnabled, Kind::Bool);
    if (x.is("ContractCertificateInstallationEnabled"))
        return use(i.ContractCertificateInstallationEnabled, Kind::Bool);
    if (x.is("RequestMeteringReceipt")) return use(i.RequestMeteringReceipt, Kind::Bool);
    Ocpp201Var *perEvse = x.is("SeccId") ? i.SeccId : x.is("CountryName") ? i.CountryName
                        : x.is("OrganizationName") ? i.OrganizationName : nullptr;
    if (!perEvse)
        return kUnknownVariable;
    return x.evseOk() ? use(perEvse[x.evse()], Kind::Text) : kRejected;
}

Found getVariableDataResult_ProcLocalAuthListCtrlr(Ctx &x)
{
    _OCPP201_LocalAuthListCtrlr &l = x.c.LocalAuthListCtrlr;
    if (x.is("Enabled")) return use(l.Enabled, Kind::Bool);
    if (x.is("Available")) return use(l.Available, Kind::Bool);
    if (x.is("DisablePostAuthorize")) return use(l.DisablePostAuthorize, Kind::Bool);
    if (x.is("SupportsExpiryDateTime")) return use(l.SupportsExpiryDateTime, Kind::Bool);
    if (x.is("Entries")) return use(l.Entries, Kind::Integer, kMaxSet);
    if (x.is("Storage")) return use(l.Storage, Kind::Integer, kMaxSet);
    if (x.is("ItemsPerMessage")) return use(l.ItemsPerMessage, Kind::Integer);
    if (x.is("BytesPerMessage")) return use(l.BytesPerMessage, Kind::Integer);
    return kUnknownVariable;
}

Found getVariableDataResult_ProcMonitoringCtrlr(Ctx &x)
{
    _OCPP201_MonitoringCtrlr &m = x.c.MonitoringCtrlr;
    if (x.is("Enabled")) return use(m.Enabled, Kind::Bool);
    if (x.is("Available")) return use(m.Available, Kind::Bool);
    const bool items = x.is("ItemsPerMessage");
    if (items || x.is("BytesPerMessage")) {
        if (same(x.instance(), "ClearVariableMonitoring"))
            return use(items ? m.ItemsPerMessageClearVariableMonitoring : m.BytesPerMessageClearVariableMonitoring,
                       Kind::Integer);
        if (same(x.instance(), "SetVariableMonitoring"))
            return use(items ? m.ItemsPerMessageSetVariableMonitoring : m.BytesPerMessageSetVariableMonitoring,
                       Kind::Integer);
        return kRejected;
    }
    if (x.is("OfflineQueuingSeverity")) return use(m.OfflineQueuingSeverity, Kind::Integer);
    if (x.is("ActiveMonitoringLevel")) return use(m.ActiveMonitoringLevel, Kind::Integer);
    if (x.is("ActiveMonitoringBase")) return option(CONVERT_ACTIVE_MONITORING_BASE);
    return kUnknownVariable;
}

Found fieldLength(Ctx &x)
{
    const QByteArray instance(x.instance());
    const QList<QByteArray> parts = instance.split('.');
    if (instance.isEmpty() || parts.size() < 2)
        return kRejected;
    QByteArray action = parts.at(0);
    action.replace('<', QByteArray()).replace('>', QByteArray());
    const int number = COcpp201Util::getCmdIndex(action.constData());
    if (number <= 0 || number >= OCPP201_FIELD_LENGTHS)
        return kRejected;
    return use(x.c.OCPPCommCtrlr.FieldLength[number], Kind::Integer);
}

Found getVariableDataResult_ProcOCPPCommCtrlr(Ctx &x)
{
    _OCPP201_OCPPCommCtrlr &o = x.c.OCPPCommCtrlr;
    if (x.is("ActiveNetworkProfile")) return use(o.ActiveNetworkProfile, Kind::Integer);
    if (x.is("NetworkProfileConnectionAttempts")) return use(o.NetworkProfileConnectionAttempts, Kind::Integer);
    if (x.is("OfflineThreshold")) return use(o.OfflineThreshold, Kind::Integer);
    if (x.is("WebSocketPingInterval")) return use(o.WebSocketPingInterval, Kind::Integer);
    if (x.is("ResetRetries")) return use(o.ResetRetries, Kind::Integer);
    if (x.is("RetryBackOffRepeatTimes")) return use(o.RetryBackOffRepeatTimes, Kind::Integer);
    if (x.is("RetryBackOffRandomRange")) return use(o.RetryBackOffRandomRange, Kind::Integer);
    if (x.is("RetryBackOffWaitMinimum")) return use(o.RetryBackOffWaitMinimum, Kind::Integer);
    if (x.is("HeartbeatInterval")) return use(o.HeartbeatInterval, Kind::Integer, kMinSet);
    if (x.is("MessageTimeout"))
        return same(x.instance(), "Default") ? use(o.MessageTimeoutDefault, Kind::Integer) : kRejected;
    if (x.is("MessageAttempts"))
        return same(x.instance(), "TransactionEvent") ? use(o.MessageAttemptsTransactionEvent, Kind::Integer)
                                                      : kRejected;
    if (x.is("MessageAttemptInterval"))
        return same(x.instance(), "TransactionEvent") ? use(o.MessageAttemptIntervalTransactionEvent, Kind::Integer)
                                                      : kRejected;
    if (x.is("FileTransferProtocols")) return use(o.FileTransferProtocols, Kind::Text);
    if (x.is("NetworkConfigurationPriority")) return use(o.NetworkConfigurationPriority, Kind::List);
    if (x.is("QueueAllMessages")) return use(o.QueueAllMessages, Kind::Bool);
    if (x.is("UnlockOnEVSideDisconnect")) return use(o.UnlockOnEVSideDisconnect, Kind::Bool);
    if (x.is("PublicKeyWithSignedMeterValue")) return option(CONVERT_PUBLIC_KEY_WITH_SIGNED_METER_VALUE);
    if (x.is("FieldLength")) return fieldLength(x);
    return kUnknownVariable;
}

Found getVariableDataResult_ProcReservationCtrlr(Ctx &x)
{
    _OCPP201_ReservationCtrlr &r = x.c.ReservationCtrlr;
    if (x.is("Enabled")) return use(r.Enabled, Kind::Bool);
    if (x.is("Available")) return use(r.Available, Kind::Bool);
    if (x.is("NonEvseSpecific")) return use(r.NonEvseSpecific, Kind::Bool);
    return kUnknownVariable;
}

Found getVariableDataResult_ProcSampledDataCtrlr(Ctx &x)
{
    _OCPP201_SampledDataCtrlr &s = x.c.SampledDataCtrlr;
    if (x.is("Enabled")) return use(s.Enabled, Kind::Bool);
    if (x.is("Available")) return use(s.Available, Kind::Bool);
    if (x.is("SignReadings")) return use(s.SignReadings, Kind::Bool);
    if (x.is("RegisterValuesWithoutPhases")) return use(s.RegisterValuesWithoutPhases, Kind::Bool);
    if (x.is("TxEndedInterval")) return use(s.TxEndedInterval, Kind::Integer);
    if (x.is("TxUpdatedInterval")) return use(s.TxUpdatedInterval, Kind::Integer);
    if (x.is("TxEndedMeasurands")) return use(s.TxEndedMeasurands, Kind::Text, kMaxSet);
    if (x.is("TxStartedMeasurands")) return use(s.TxStartedMeasurands, Kind::Text, kMaxSet);
    if (x.is("TxUpdatedMeasurands")) return use(s.TxUpdatedMeasurands, Kind::Text, kMaxSet);
    return kUnknownVariable;
}

Found getVariableDataResult_ProcSecurityCtrlr(Ctx &x)
{
    _OCPP201_SecurityCtrlr &s = x.c.SecurityCtrlr;
    if (x.is("BasicAuthPassword")) return kRejected;   // write-only
    if (x.is("Identity")) return use(s.Identity, Kind::Text, kMaxSet);
    if (x.is("OrganizationName")) return use(s.OrganizationName, Kind::Text);
    if (x.is("CertificateEntries")) return use(s.CertificateEntries, Kind::Integer, kMaxSet);
    if (x.is("MaxCertificateChainSize")) return use(s.MaxCertificateChainSize, Kind::Integer, kMaxSet);
    if (x.is("SecurityProfile")) return use(s.SecurityProfile, Kind::Integer);
    if (x.is("CertSigningWaitMinimum")) return use(s.CertSigningWaitMinimum, Kind::Integer);
    if (x.is("CertSigningRepeatTimes")) return use(s.CertSigningRepeatTimes, Kind::Integer);
    if (x.is("AdditionalRootCertificateCheck")) return use(s.AdditionalRootCertificateCheck, Kind::Bool);
    return kUnknownVariable;
}

Found getVariableDataResult_ProcSmartChargingCtrlr(Ctx &x)
{
    _OCPP201_SmartChargingCtrlr &s = x.c.SmartChargingCtrlr;
    if (x.is("Enabled")) return use(s.Enabled, Kind::Bool);
    if (x.is("Available")) return use(s.Available, Kind::Bool);
    if (x.is("ACPhaseSwitchingSupported")) return use(s.ACPhaseSwitchingSupported, Kind::Bool);
    if (x.is("ExternalControlSignalsEnabled")) return use(s.ExternalControlSignalsEnabled, Kind::Bool);
    if (x.is("NotifyChargingLimitWithSchedules")) return use(s.NotifyChargingLimitWithSchedules, Kind::Bool);
    if (x.is("Phases3to1")) return use(s.Phases3to1, Kind::Bool);
    if (x.is("ProfileStackLevel")) return use(s.ProfileStackLevel, Kind::Integer);
    if (x.is("PeriodsPerSchedule")) return use(s.PeriodsPerSchedule, Kind::Integer);
    if (x.is("RateUnit")) return use(s.RateUnit, Kind::Text);
    if (x.is("Entries"))
        return same(x.instance(), "ChargingProfiles") ? use(s.EntriesChargingProfiles, Kind::Integer, kMaxSet)
                                                      : kRejected;
    if (x.is("LimitChangeSignificance")) return use(s.LimitChangeSignificance, Kind::Decimal);
    return kUnknownVariable;
}

Found getVariableDataResult_ProcTariffCostCtrlr(Ctx &x)
{
    _OCPP201_TariffCostCtrlr &t = x.c.TariffCostCtrlr;
    const bool enabled = x.is("Enabled");
    if (enabled || x.is("Available")) {
        if (same(x.instance(), "Tariff"))
            return use(enabled ? t.EnabledTariff : t.AvailableTariff, Kind::Bool);
        if (same(x.instance(), "Cost"))
            return use(enabled ? t.EnabledCost : t.AvailableCost, Kind::Bool);
        return kRejected;
    }
    if (x.is("TariffFallbackMessage")) return use(t.TariffFallbackMessage, Kind::Text, kMaxSet);
    if (x.is("TotalCostFallbackMessage")) return use(t.TotalCostFallbackMessage, Kind::Text, kMaxSet);
    if (x.is("Currency")) return use(t.Currency, Kind::Text, kMaxSet);
    return kUnknownVariable;
}

Found getVariableDataResult_ProcTxCtrlr(Ctx &x)
{
    _OCPP201_TxCtrlr &t = x.c.TxCtrlr;
    if (x.is("EVConnectionTimeOut")) return use(t.EVConnectionTimeOut, Kind::Integer);
    if (x.is("MaxEnergyOnInvalidId")) return use(t.MaxEnergyOnInvalidId, Kind::Integer);
    if (x.is("StopTxOnEVSideDisconnect")) return use(t.StopTxOnEVSideDisconnect, Kind::Bool);
    if (x.is("TxBeforeAcceptedEnabled")) return use(t.TxBeforeAcceptedEnabled, Kind::Bool);
    if (x.is("StopTxOnInvalidId")) return use(t.StopTxOnInvalidId, Kind::Bool);
    if (x.is("TxStartPoint")) return use(t.TxStartPoint, Kind::Text);
    if (x.is("TxStopPoint")) return use(t.TxStopPoint, Kind::Text);
    return kUnknownVariable;
}

using Handler = Found (*)(Ctx &);
struct ComponentHandler {
    const char *name;
    Handler handler;
};

const ComponentHandler kComponents[] = {
    {"AlignedDataCtrlr", getVariableDataResult_ProcAlignedDataCtrlr},
    {"AuthCacheCtrlr", getVariableDataResult_ProcAuthCacheCtrlr},
    {"AuthCtrlr", getVariableDataResult_ProcAuthCtrlr},
    {"ChargingStation", getVariableDataResult_ProcChargingStation},
    {"ClockCtrlr", getVariableDataResult_ProcClockCtrlr},
    {"ConnectedEV", getVariableDataResult_ProcConnectedEV},
    {"Connector", getVariableDataResult_ProcConnector},
    {"CustomizationCtrlr", getVariableDataResult_ProcCustomizationCtrlr},
    {"DeviceDataCtrlr", getVariableDataResult_ProcDeviceDataCtrlr},
    {"DisplayMessageCtrlr", getVariableDataResult_ProcDisplayMessageCtrlr},
    {"EVSE", getVariableDataResult_ProcEVSE},
    {"ISO15118Ctrlr", getVariableDataResult_ProcISO15118Ctrlr},
    {"LocalAuthListCtrlr", getVariableDataResult_ProcLocalAuthListCtrlr},
    {"MonitoringCtrlr", getVariableDataResult_ProcMonitoringCtrlr},
    {"OCPPCommCtrlr", getVariableDataResult_ProcOCPPCommCtrlr},
    {"ReservationCtrlr", getVariableDataResult_ProcReservationCtrlr},
    {"SampledDataCtrlr", getVariableDataResult_ProcSampledDataCtrlr},
    {"SecurityCtrlr", getVariableDataResult_ProcSecurityCtrlr},
    {"SmartChargingCtrlr", getVariableDataResult_ProcSmartChargingCtrlr},
    {"TariffCostCtrlr", getVariableDataResult_ProcTariffCostCtrlr},
    {"TxCtrlr", getVariableDataResult_ProcTxCtrlr},
};

// ---- formatters --------------------------------------------------------------------

void getVariableDataResult_ProcOneOtherData(_OCPP201_GetVariableResultType &r, const _OCPP201_GetVariableDataType &item)
{
    if (item.attributeType != ATTRIBUTE_NONE)
        r.attributeType = item.attributeType;
    std::memcpy(r.component.name, item.component.name, sizeof r.component.name);
    r.component.evse.id = item.component.evse.id;
    std::memcpy(r.variable.name, item.variable.name, sizeof r.variable.name);
    if (item.variable.instance[0])
        std::memcpy(r.variable.instance, item.variable.instance, sizeof r.variable.instance);
}

bool actual(const _OCPP201_GetVariableDataType &item)
{
    return item.attributeType == ATTRIBUTE_ACTUAL || item.attributeType == ATTRIBUTE_NONE;
}

bool served(unsigned attrs, int attribute)
{
    return attribute > ATTRIBUTE_ACTUAL && attribute <= ATTRIBUTE_MAXSET && (attrs & (1u << attribute));
}

void accept(_OCPP201_GetVariableResultType &r, const QByteArray &value)
{
    r.attributeStatus = VARIABLE_ACCEPTED;
    copyText(r.attributeValue, value);
}

QByteArray whole(float v)
{
    return QString::number(double(v), 'f', 0).toUtf8();
}

QByteArray limitText(const Ocpp201Var &v, int attribute)
{
    switch (attribute) {
    case ATTRIBUTE_TARGET: return whole(v.targetValue);
    case ATTRIBUTE_MINSET: return whole(v.minSetValue);
    default: return whole(v.maxSetValue);
    }
}

void getVariableDataResult_ProcOneBoolType(const Ocpp201Var &v, _OCPP201_GetVariableResultType &r,
                                           const _OCPP201_GetVariableDataType &item)
{
    if (actual(item))
        accept(r, v.boolValue ? "true" : "false");
    else
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
}

void getVariableDataResult_ProcOneIntegerType(const Ocpp201Var &v, unsigned attrs, _OCPP201_GetVariableResultType &r,
                                              const _OCPP201_GetVariableDataType &item)
{
    if (actual(item))
        accept(r, QByteArray::number(int(v.intValue)));
    else if (served(attrs, item.attributeType))
        accept(r, limitText(v, item.attributeType));
    else
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
}

void getVariableDataResult_ProcOneDecimalType(const Ocpp201Var &v, unsigned attrs, _OCPP201_GetVariableResultType &r,
                                              const _OCPP201_GetVariableDataType &item)
{
    if (actual(item))
        accept(r, QByteArray::number(double(v.decimalValue), 'f', 3));
    else if (served(attrs, item.attributeType))
        accept(r, limitText(v, item.attributeType));
    else
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
}

void getVariableDataResult_ProcOneMemberListType(const Ocpp201Var &v, _OCPP201_GetVariableResultType &r)
{
    accept(r, ocpp201Text(v));
}

void getVariableDataResult_ProcOneStringType(const Ocpp201Var &v, unsigned attrs, _OCPP201_GetVariableResultType &r,
                                             const _OCPP201_GetVariableDataType &item)
{
    if (actual(item))
        getVariableDataResult_ProcOneMemberListType(v, r);
    else if (item.attributeType != ATTRIBUTE_TARGET && served(attrs, item.attributeType))
        accept(r, limitText(v, item.attributeType));
    else
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
}

void getVariableDataResult_ProcOneSequenceListType(const Ocpp201Var &v, _OCPP201_GetVariableResultType &r,
                                                   const _OCPP201_GetVariableDataType &item)
{
    if (actual(item))
        accept(r, ocpp201Text(v));
    else
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
}

void getVariableDataResult_ProcOneDateTimeType(Ocpp201Var &v, bool now, _OCPP201_GetVariableResultType &r,
                                               const _OCPP201_GetVariableDataType &item)
{
    if (!actual(item)) {
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
        return;
    }
    if (now) {
        char text[40] = {};
        My_Timestamp().Get_MY_localcurrenttime(text, 0);
        ocpp201SetText(v, QByteArray(text));
    }
    accept(r, ocpp201Text(v));
}

void getVariableDataResult_ProcOneOptionListType(int pile, int kind, int guns, _OCPP201_GetVariableResultType &r,
                                                 const _OCPP201_GetVariableDataType &item)
{
    const int evse = item.component.evse.id;
    if (!actual(item) || (evse >= 0 && evse > guns)) {
        r.attributeStatus = VARIABLE_NOT_SUPPORTED_ATTRIBUTE;
        return;
    }
    char text[40] = {};
    COcpp201Util::converOptionListToString(pile, evse, kind, text);
    accept(r, QByteArray(text));
}

} // namespace

void COcpp201DeviceModelRequests::getVariableDataResult_ProcOne(int pile, _OCPP201_GetVariableResultType &result,
                                                                const _OCPP201_GetVariableDataType &item)
{
    if (pile < 0 || pile >= PILE_COUNT)
        pile = 0;
    Ctx x{ocpp20_Components[pile], item, gunCount(pile)};
    getVariableDataResult_ProcOneOtherData(result, item);

    Found f;
    if (!item.component.name[0]) {
        f = status(VARIABLE_UNKNOWN_COMPONENT);
    } else if (!item.variable.name[0]) {
        f = kUnknownVariable;
    } else if (x.is("PhaseRotation")) {
        // answered from General whatever the component
        if (!x.evseOk()) {
            f = kRejected;
        } else {
            f = use(x.c.General.PhaseRotation, Kind::List);
        }
    } else {
        f = status(VARIABLE_UNKNOWN_COMPONENT);
        for (const ComponentHandler &h : kComponents) {
            if (same(item.component.name, h.name)) {
                f = h.handler(x);
                break;
            }
        }
    }
    if (f.status != VARIABLE_STATUS_NONE) {
        result.attributeStatus = f.status;
        return;
    }
    switch (f.kind) {
    case Kind::Bool: getVariableDataResult_ProcOneBoolType(*f.var, result, item); break;
    case Kind::Integer: getVariableDataResult_ProcOneIntegerType(*f.var, f.attrs, result, item); break;
    case Kind::Decimal: getVariableDataResult_ProcOneDecimalType(*f.var, f.attrs, result, item); break;
    case Kind::Text: getVariableDataResult_ProcOneStringType(*f.var, f.attrs, result, item); break;
    case Kind::List:
    case Kind::DateTimeStored: getVariableDataResult_ProcOneSequenceListType(*f.var, result, item); break;
    case Kind::DateTimeNow: getVariableDataResult_ProcOneDateTimeType(*f.var, true, result, item); break;
    case Kind::Option: getVariableDataResult_ProcOneOptionListType(pile, f.option, x.guns, result, item); break;
    }
}

bool COcpp201DeviceModelRequests::parseJson28(const ocpp::CJsonObject &payload,
                                              _OCPP201_CMD28_GetVariablesRequest &request)
{
    ocpp::CJsonObject list;
    if (!payload.get("getVariableData", list) || !list.isArray())
        return false;
    const int n = qMin(list.getArraySize(), OCPP201_GET_VARIABLES_ITEMS);
    for (int i = 0; i < n; ++i) {
        ocpp::CJsonObject e;
        if (!list.get(i, e))
            continue;
        _OCPP201_GetVariableDataType &item = request.getVariableData[i];
        std::string text;
        if (e.get("attributeType", text))
            item.attributeType = COcpp201Util::attributeFromText(QByteArray::fromStdString(text));
        ocpp::CJsonObject component, variable, evse;
        if (e.get("component", component)) {
            if (component.get("name", text))
                COcpp201Util::copyName(item.component.name, QByteArray::fromStdString(text));
            if (component.get("instance", text))
                COcpp201Util::copyName(item.component.instance, QByteArray::fromStdString(text));
            if (component.get("evse", evse)) {
                int v = -1;
                if (evse.get("id", v))
                    item.component.evse.id = v;
                if (evse.get("connectorId", v))
                    item.component.evse.connectorId = v;
            }
        }
        if (e.get("variable", variable)) {
            if (variable.get("name", text))
                COcpp201Util::copyName(item.variable.name, QByteArray::fromStdString(text));
            if (variable.get("instance", text))
                COcpp201Util::copyName(item.variable.instance, QByteArray::fromStdString(text));
        }
    }
    return true;
}

namespace {

ocpp::CJsonObject componentJson(const char *name, const char *instance, int evseId, int connectorId)
{
    ocpp::CJsonObject c;
    c.add("name", std::string(name));
    if (instance[0])
        c.add("instance", std::string(instance));
    if (evseId > 0) {
        ocpp::CJsonObject e;
        e.add("id", evseId);
        if (connectorId > 0)
            e.add("connectorId", connectorId);
        c.add("evse", e);
    }
    return c;
}

ocpp::CJsonObject variableJson(const char *name, const char *instance)
{
    ocpp::CJsonObject v;
    v.add("name", std::string(name));
    if (instance[0])
        v.add("instance", std::string(instance));
    return v;
}

const char *attributeTypeText(int code)
{
    return code == ATTRIBUTE_TARGET ? "Target" : code == ATTRIBUTE_MINSET ? "MinSet"
         : code == ATTRIBUTE_MAXSET ? "MaxSet" : "Actual";
}

} // namespace

QByteArray COcpp201DeviceModelRequests::encodeJson28(const std::vector<_OCPP201_GetVariableResultType> &results)
{
    static const char *const kStatus[] = {"Accepted", "Rejected", "UnknownComponent", "UnknownVariable"};
    ocpp::CJsonObject payload;
    payload.addEmptySubArray("getVariableResult");
    for (size_t i = 0; i < results.size() && i < size_t(OCPP201_GET_VARIABLES_ITEMS); ++i) {
        const _OCPP201_GetVariableResultType &r = results[i];
        if (r.attributeStatus == VARIABLE_STATUS_NONE)
            break;
        ocpp::CJsonObject o;
        o.add("attributeStatus", std::string(r.attributeStatus >= 0 && r.attributeStatus <= 3
                                                 ? kStatus[r.attributeStatus] : "NotSupportedAttributeType"));
        if (r.attributeType != ATTRIBUTE_NONE)
            o.add("attributeType", std::string(attributeTypeText(r.attributeType)));
        o.add("attributeValue", std::string(r.attributeValue));
        o.add("component", componentJson(r.component.name, r.component.instance, r.component.evse.id,
                                         r.component.evse.connectorId));
        o.add("variable", variableJson(r.variable.name, r.variable.instance));
        if (r.attributeStatusInfo.reasonCode[0]) {
            ocpp::CJsonObject info;
            info.add("reasonCode", std::string(r.attributeStatusInfo.reasonCode));
            if (r.attributeStatusInfo.additionalInfo[0])
                info.add("additionalInfo", std::string(r.attributeStatusInfo.additionalInfo));
            o.add("attributeStatusInfo", info);
        }
        payload["getVariableResult"].add(o);
    }
    return QByteArray::fromStdString(payload.toString());
}

void COcpp201DeviceModelRequests::answerGetVariables(int pile, const ocpp::CJsonObject &payload)
{
    auto request = std::make_unique<_OCPP201_CMD28_GetVariablesRequest>();
    const int count = [&] {
        ocpp::CJsonObject list;
        return payload.get("getVariableData", list) && list.isArray() ? list.getArraySize() : 0;
    }();
    parseJson28(payload, *request);
    std::vector<_OCPP201_GetVariableResultType> &results = pileLists(pile).getVariableResultList;
    results.clear();
    for (int i = 0; i < count && i < OCPP201_GET_VARIABLES_ITEMS; ++i) {
        results.emplace_back();
        getVariableDataResult_ProcOne(pile, results.back(), request->getVariableData[i]);
    }
}

void COcpp201DeviceModelRequests::handleRecvBuf28(COcpp20PlatFormReadThread &reader, const OcppMessage &m)
{
    answerGetVariables(reader.pileIndex(), m.payload);
    const SignalArgBlock block = ocpp::answerBlock(m.rawId, 0);
    reader.OCPP20_SendSignal_Post(0, OCPP_201_CMD_GetVariables, block.bytes);
}

void COcpp201DeviceModelRequests::encodeSendBuf28(COcpp20PlatFormWriteThread &writer, int slot)
{
    SignalArgBlock b = writer.argBlockCopy(slot, OCPP_201_CMD_GetVariables);
    const std::vector<_OCPP201_GetVariableResultType> &results = getVariableResultList(writer.pileIndex());
    if (results.empty())
        return;
    writer.writeCallResult(OCPP_201_CMD_GetVariables, ocpp::blockRawId(b), encodeJson28(results));
}
