#include "Ocpp201FileKeys.h"

namespace {

using L = Ocpp201Limits;

class Keys {
public:
    Keys(std::vector<Ocpp201FileKey> &out) : m_out(out) {}

    // A key of the whole component: "<group>.<name>".
    void add(const char *group, const char *name, DataEnumType type, Ocpp201Var &v, L limits = L::None)
    {
        const QString g = QLatin1String(group);
        const QString n = QLatin1String(name);
        m_out.push_back(Ocpp201FileKey{g, g + QLatin1Char('.') + n, n, -1, type, limits, &v});
    }
    void add(const char *group, const QString &name, DataEnumType type, Ocpp201Var &v)
    {
        const QString g = QLatin1String(group);
        m_out.push_back(Ocpp201FileKey{g, g + QLatin1Char('.') + name, name, -1, type, L::None, &v});
    }
    // A per-EVSE key with its own stem.
    void evse(const char *group, const QString &stem, const char *name, int evse, DataEnumType type, Ocpp201Var &v,
              L limits = L::None)
    {
        m_out.push_back(Ocpp201FileKey{QLatin1String(group), stem, QLatin1String(name), evse, type, limits, &v});
    }
    void evse(const char *group, const QString &stem, const QString &name, int evse, DataEnumType type, Ocpp201Var &v)
    {
        m_out.push_back(Ocpp201FileKey{QLatin1String(group), stem, name, evse, type, L::None, &v});
    }

private:
    std::vector<Ocpp201FileKey> &m_out;
};

QString two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

constexpr auto B = DATA_BOOLEAN;
constexpr auto I = DATA_INTEGER;
constexpr auto D = DATA_DECIMAL;
constexpr auto S = DATA_STRING;
constexpr auto T = DATA_DATETIME;
constexpr auto O = DATA_OPTIONLIST;
constexpr auto SL = DATA_SEQUENCELIST;
constexpr auto ML = DATA_MEMBERLIST;

} // namespace

std::vector<Ocpp201FileKey> ocpp201FileKeys(_OCPP201_CV_Component_DataType &c, int guns)
{
    guns = qBound(0, guns, MAX_GUNS);
    std::vector<Ocpp201FileKey> out;
    out.reserve(size_t(160 + guns * 32));
    Keys k(out);

    const char *ad = "AlignedDataCtrlr";
    k.add(ad, "Enabled", B, c.AlignedDataCtrlr.Enabled);
    k.add(ad, "Available", B, c.AlignedDataCtrlr.Available);
    k.add(ad, "Measurands", ML, c.AlignedDataCtrlr.Measurands, L::MinMax);
    k.add(ad, "Interval", I, c.AlignedDataCtrlr.Interval);
    k.add(ad, "SendDuringIdle", B, c.AlignedDataCtrlr.SendDuringIdle);
    k.add(ad, "SignReadings", B, c.AlignedDataCtrlr.SignReadings);
    k.add(ad, "TxEndedMeasurands", ML, c.AlignedDataCtrlr.TxEndedMeasurands, L::MinMax);
    k.add(ad, "TxEndedInterval", I, c.AlignedDataCtrlr.TxEndedInterval);

    const char *acc = "AuthCacheCtrlr";
    k.add(acc, "Enabled", B, c.AuthCacheCtrlr.Enabled);
    k.add(acc, "Available", B, c.AuthCacheCtrlr.Available);
    k.add(acc, "LifeTime", I, c.AuthCacheCtrlr.LifeTime);
    k.add(acc, "Storage", I, c.AuthCacheCtrlr.Storage);
    k.add(acc, "Policy", O, c.AuthCacheCtrlr.Policy);
    k.add(acc, "DisablePostAuthorize", B, c.AuthCacheCtrlr.DisablePostAuthorize);

    const char *auc = "AuthCtrlr";
    k.add(auc, "Enabled", B, c.AuthCtrlr.Enabled);
    k.add(auc, "AdditionalInfoItemsPerMessage", I, c.AuthCtrlr.AdditionalInfoItemsPerMessage);
    k.add(auc, "OfflineTxForUnknownIdEnabled", B, c.AuthCtrlr.OfflineTxForUnknownIdEnabled);
    k.add(auc, "AuthorizeRemoteStart", B, c.AuthCtrlr.AuthorizeRemoteStart);
    k.add(auc, "LocalAuthorizeOffline", B, c.AuthCtrlr.LocalAuthorizeOffline);
    k.add(auc, "LocalPreAuthorize", B, c.AuthCtrlr.LocalPreAuthorize);
    k.add(auc, "MasterPassGroupId", S, c.AuthCtrlr.MasterPassGroupId, L::MinMax);
    k.add(auc, "DisableRemoteAuthorization", B, c.AuthCtrlr.DisableRemoteAuthorization);

    const char *cs = "ChargingStation";
    k.add(cs, "AllowNewSessionsPendingFirmwareUpdate", B, c.ChargingStation.AllowNewSessionsPendingFirmwareUpdate);
    for (int n = 1; n <= guns; ++n) {
        _OCPP201_EVSE &e = c.EVSE[n];
        const QString evse = QStringLiteral("ChargingStation.EVSE_") + two(n) + QLatin1Char('.');
        const QString conn = evse + QStringLiteral("Connector_1.");
        k.evse(cs, conn + QStringLiteral("Available"), "Available", n, B, e.Available);
        k.evse(cs, conn + QStringLiteral("AvailabilityState"), "AvailabilityState", n, B, e.AvailabilityState);
        k.evse(cs, conn + QStringLiteral("ConnectorType"), "ConnectorType", n, I, e.ConnectorType);
        k.evse(cs, conn + QStringLiteral("SupplyPhases"), "SupplyPhases", n, I, e.SupplyPhases);
        k.evse(cs, evse + QStringLiteral("AllowReset"), "AllowReset", n, B, e.AllowReset);
        k.evse(cs, evse + QStringLiteral("Power"), "Power", n, D, e.Power, L::MinMax);
        k.evse(cs, evse + QStringLiteral("ISO15118EvseId"), "ISO15118EvseId", n, S, e.ISO15118EvseId);
    }
    k.evse(cs, QStringLiteral("ChargingStation.EVSE_00.AllowReset"), "AllowReset", 0, B, c.EVSE[0].AllowReset);

    const char *cc = "ClockCtrlr";
    k.add(cc, "DateTime", T, c.ClockCtrlr.DateTime);
    k.add(cc, "NtpSource", O, c.ClockCtrlr.NtpSource);
    for (int i = 0; i < OCPP201_NTP_SERVERS; ++i)
        k.add(cc, QStringLiteral("NtpServerUri_%1").arg(i), S, c.ClockCtrlr.NtpServerUri[i]);
    k.add(cc, "TimeOffset", S, c.ClockCtrlr.TimeOffset);
    k.add(cc, "NextTimeOffsetTransitionDateTime", T, c.ClockCtrlr.NextTimeOffsetTransitionDateTime);
    k.add(cc, "TimeOffset_NextTransition", S, c.ClockCtrlr.TimeOffset_NextTransition);
    k.add(cc, "TimeSource", SL, c.ClockCtrlr.TimeSource);
    k.add(cc, "TimeZone", S, c.ClockCtrlr.TimeZone);
    k.add(cc, "TimeAdjustmentReportingThreshold", I, c.ClockCtrlr.TimeAdjustmentReportingThreshold);

    for (int n = 1; n <= guns; ++n) {
        const QString ev = QStringLiteral("ConnectedEV_") + two(n) + QLatin1Char('.');
        for (int i = 0; i < OCPP201_PROTOCOLS_BY_EV; ++i) {
            const QString name = QStringLiteral("ProtocolSupportedByEV_") + two(i);
            k.evse("ConnectedEV", ev + name, name, n, S, c.ConnectedEV[n].ProtocolSupportedByEV[i]);
        }
        k.evse("ConnectedEV", ev + QStringLiteral("ProtocolAgreed"), "ProtocolAgreed", n, S,
               c.ConnectedEV[n].ProtocolAgreed);
    }

    k.add("CustomizationCtrlr", "CustomImplementationEnabled", B, c.CustomizationCtrlr.CustomImplementationEnabled);

    const char *ddc = "DeviceDataCtrlr";
    auto &dd = c.DeviceDataCtrlr;
    k.add(ddc, "ItemsPerMessageGetReport", I, dd.ItemsPerMessageGetReport);
    k.add(ddc, "ItemsPerMessageGetVariables", I, dd.ItemsPerMessageGetVariables);
    k.add(ddc, "BytesPerMessageGetReport", I, dd.BytesPerMessageGetReport);
    k.add(ddc, "BytesPerMessageGetVariables", I, dd.BytesPerMessageGetVariables);
    k.add(ddc, "ConfigurationValueSize", I, dd.ConfigurationValueSize, L::MinMax);
    k.add(ddc, "ReportingValueSize", I, dd.ReportingValueSize, L::MinMax);
    k.add(ddc, "ItemsPerMessageSetVariables", I, dd.ItemsPerMessageSetVariables);
    k.add(ddc, "BytesPerMessageSetVariables", I, dd.BytesPerMessageSetVariables);

    const char *dmc = "DisplayMessageCtrlr";
    k.add(dmc, "Enabled", B, c.DisplayMessageCtrlr.Enabled);
    k.add(dmc, "Available", B, c.DisplayMessageCtrlr.Available);
    k.add(dmc, "DisplayMessages", I, c.DisplayMessageCtrlr.DisplayMessages, L::MinMax);
    k.add(dmc, "SupportedFormats", ML, c.DisplayMessageCtrlr.SupportedFormats);
    k.add(dmc, "SupportedPriorities", ML, c.DisplayMessageCtrlr.SupportedPriorities);

    const char *isoc = "ISO15118Ctrlr";
    auto &iso = c.ISO15118Ctrlr;
    k.add(isoc, "CentralContractValidationAllowed", B, iso.CentralContractValidationAllowed);
    k.add(isoc, "ContractValidationOffline", B, iso.ContractValidationOffline);
    k.add(isoc, "PnCEnabled", B, iso.PnCEnabled);
    k.add(isoc, "V2GCertificateInstallationEnabled", B, iso.V2GCertificateInstallationEnabled);
    k.add(isoc, "ContractCertificateInstallationEnabled", B, iso.ContractCertificateInstallationEnabled);
    k.add(isoc, "RequestMeteringReceipt", B, iso.RequestMeteringReceipt);
    for (int n = 1; n <= guns; ++n) {
        const QString num = QString::number(n);
        k.evse(isoc, QStringLiteral("ISO15118Ctrlr.SeccId_") + num, "SeccId", n, S, iso.SeccId[n]);
        k.evse(isoc, QStringLiteral("ISO15118Ctrlr.CountryName_") + num, "CountryName", n, S, iso.CountryName[n]);
        k.evse(isoc, QStringLiteral("ISO15118Ctrlr.OrganizationName_") + num, "OrganizationName", n, S,
               iso.OrganizationName[n]);
    }

    const char *lac = "LocalAuthListCtrlr";
    auto &la = c.LocalAuthListCtrlr;
    k.add(lac, "Enabled", B, la.Enabled);
    k.add(lac, "Available", B, la.Available);
    k.add(lac, "Entries", I, la.Entries, L::MinMax);
    k.add(lac, "ItemsPerMessage", I, la.ItemsPerMessage, L::MinMax);
    k.add(lac, "BytesPerMessage", I, la.BytesPerMessage, L::MinMax);
    k.add(lac, "Storage", I, la.Storage, L::MinMax);
    k.add(lac, "DisablePostAuthorize", B, la.DisablePostAuthorize);
    k.add(lac, "SupportsExpiryDateTime", B, la.SupportsExpiryDateTime);

    const char *mc = "MonitoringCtrlr";
    auto &m = c.MonitoringCtrlr;
    k.add(mc, "Enabled", B, m.Enabled);
    k.add(mc, "Available", B, m.Available);
    k.add(mc, "ItemsPerMessageClearVariableMonitoring", I, m.ItemsPerMessageClearVariableMonitoring);
    k.add(mc, "ItemsPerMessageSetVariableMonitoring", I, m.ItemsPerMessageSetVariableMonitoring);
    k.add(mc, "BytesPerMessageClearVariableMonitoring", I, m.BytesPerMessageClearVariableMonitoring);
    k.add(mc, "BytesPerMessageSetVariableMonitoring", I, m.BytesPerMessageSetVariableMonitoring);
    k.add(mc, "OfflineQueuingSeverity", I, m.OfflineQueuingSeverity);
    k.add(mc, "ActiveMonitoringBase", O, m.ActiveMonitoringBase);
    k.add(mc, "ActiveMonitoringLevel", I, m.ActiveMonitoringLevel);

    const char *occ = "OCPPCommCtrlr";
    auto &oc = c.OCPPCommCtrlr;
    k.add(occ, "ActiveNetworkProfile", I, oc.ActiveNetworkProfile);
    k.add(occ, "MessageTimeoutDefault", I, oc.MessageTimeoutDefault);
    k.add(occ, "FileTransferProtocols", ML, oc.FileTransferProtocols);
    k.add(occ, "HeartbeatInterval", I, oc.HeartbeatInterval, L::Min);
    k.add(occ, "NetworkConfigurationPriority", SL, oc.NetworkConfigurationPriority);
    k.add(occ, "NetworkProfileConnectionAttempts", I, oc.NetworkProfileConnectionAttempts);
    k.add(occ, "OfflineThreshold", I, oc.OfflineThreshold);
    k.add(occ, "QueueAllMessages", B, oc.QueueAllMessages);
    k.add(occ, "MessageAttemptsTransactionEvent", I, oc.MessageAttemptsTransactionEvent);
    k.add(occ, "MessageAttemptIntervalTransactionEvent", I, oc.MessageAttemptIntervalTransactionEvent);
    k.add(occ, "UnlockOnEVSideDisconnect", B, oc.UnlockOnEVSideDisconnect);
    k.add(occ, "WebSocketPingInterval", I, oc.WebSocketPingInterval);
    k.add(occ, "ResetRetries", I, oc.ResetRetries);
    k.add(occ, "PublicKeyWithSignedMeterValue", O, oc.PublicKeyWithSignedMeterValue);
    k.add(occ, "RetryBackOffRepeatTimes", I, oc.RetryBackOffRepeatTimes);
    k.add(occ, "RetryBackOffRandomRange", I, oc.RetryBackOffRandomRange);
    k.add(occ, "RetryBackOffWaitMinimum", I, oc.RetryBackOffWaitMinimum);

    const char *rc = "ReservationCtrlr";
    k.add(rc, "Enabled", B, c.ReservationCtrlr.Enabled);
    k.add(rc, "Available", B, c.ReservationCtrlr.Available);
    k.add(rc, "NonEvseSpecific", B, c.ReservationCtrlr.NonEvseSpecific);

    const char *sdc = "SampledDataCtrlr";
    auto &sd = c.SampledDataCtrlr;
    k.add(sdc, "Enabled", B, sd.Enabled);
    k.add(sdc, "Available", B, sd.Available);
    k.add(sdc, "SignReadings", B, sd.SignReadings);
    k.add(sdc, "TxEndedMeasurands", ML, sd.TxEndedMeasurands, L::Max);
    k.add(sdc, "TxEndedInterval", I, sd.TxEndedInterval);
    k.add(sdc, "TxStartedMeasurands", ML, sd.TxStartedMeasurands, L::Max);
    k.add(sdc, "TxUpdatedMeasurands", ML, sd.TxUpdatedMeasurands, L::Max);
    k.add(sdc, "TxUpdatedInterval", I, sd.TxUpdatedInterval);
    k.add(sdc, "RegisterValuesWithoutPhases", B, sd.RegisterValuesWithoutPhases);

    const char *scc = "SecurityCtrlr";
    auto &sc = c.SecurityCtrlr;
    k.add(scc, "BasicAuthPassword", S, sc.BasicAuthPassword, L::MinMax);
    k.add(scc, "Identity", S, sc.Identity, L::Max);
    k.add(scc, "OrganizationName", S, sc.OrganizationName);
    k.add(scc, "CertificateEntries", I, sc.CertificateEntries, L::Max);
    k.add(scc, "SecurityProfile", I, sc.SecurityProfile);
    k.add(scc, "AdditionalRootCertificateCheck", B, sc.AdditionalRootCertificateCheck);
    k.add(scc, "MaxCertificateChainSize", I, sc.MaxCertificateChainSize, L::Max);
    k.add(scc, "CertSigningWaitMinimum", I, sc.CertSigningWaitMinimum);
    k.add(scc, "CertSigningRepeatTimes", I, sc.CertSigningRepeatTimes);

    const char *smc = "SmartChargingCtrlr";
    auto &sm = c.SmartChargingCtrlr;
    k.add(smc, "Enabled", B, sm.Enabled);
    k.add(smc, "Available", B, sm.Available);
    k.add(smc, "ACPhaseSwitchingSupported", B, sm.ACPhaseSwitchingSupported);
    k.add(smc, "ProfileStackLevel", I, sm.ProfileStackLevel);
    k.add(smc, "RateUnit", ML, sm.RateUnit);
    k.add(smc, "PeriodsPerSchedule", I, sm.PeriodsPerSchedule);
    k.add(smc, "ExternalControlSignalsEnabled", B, sm.ExternalControlSignalsEnabled);
    k.add(smc, "NotifyChargingLimitWithSchedules", B, sm.NotifyChargingLimitWithSchedules);
    k.add(smc, "Phases3to1", B, sm.Phases3to1);
    k.add(smc, "EntriesChargingProfiles", I, sm.EntriesChargingProfiles, L::Max);
    k.add(smc, "LimitChangeSignificance", D, sm.LimitChangeSignificance);

    const char *tcc = "TariffCostCtrlr";
    auto &tc = c.TariffCostCtrlr;
    k.add(tcc, "EnabledTariff", B, tc.EnabledTariff);
    k.add(tcc, "AvailableTariff", B, tc.AvailableTariff);
    k.add(tcc, "TariffFallbackMessage", S, tc.TariffFallbackMessage, L::Max);
    k.add(tcc, "EnabledCost", B, tc.EnabledCost);
    k.add(tcc, "AvailableCost", B, tc.AvailableCost);
    k.add(tcc, "TotalCostFallbackMessage", S, tc.TotalCostFallbackMessage, L::Max);
    k.add(tcc, "Currency", S, tc.Currency, L::Max);

    const char *txc = "TxCtrlr";
    auto &tx = c.TxCtrlr;
    k.add(txc, "EVConnectionTimeOut", I, tx.EVConnectionTimeOut);
    k.add(txc, "StopTxOnEVSideDisconnect", B, tx.StopTxOnEVSideDisconnect);
    k.add(txc, "TxBeforeAcceptedEnabled", B, tx.TxBeforeAcceptedEnabled);
    k.add(txc, "TxStartPoint", ML, tx.TxStartPoint);
    k.add(txc, "TxStopPoint", ML, tx.TxStopPoint);
    k.add(txc, "MaxEnergyOnInvalidId", I, tx.MaxEnergyOnInvalidId);
    k.add(txc, "StopTxOnInvalidId", B, tx.StopTxOnInvalidId);

    k.add("General", "PhaseRotation", S, c.General.PhaseRotation);
    return out;
}

const Ocpp201FileKey *ocpp201FindFileKey(const std::vector<Ocpp201FileKey> &keys, const QString &component,
                                         const QString &name, int evse)
{
    for (const Ocpp201FileKey &k : keys) {
        if (k.group == component && k.name == name && (k.evse < 0 || k.evse == evse))
            return &k;
    }
    return nullptr;
}

std::vector<Ocpp201MutabilityKey> ocpp201MutabilityKeys(_OCPP201_CV_Component_DataType &c)
{
    return {
        {"AuthCtrlr", "AuthCtrlr.MasterPassGroupId.mutanility", &c.AuthCtrlr.MasterPassGroupId},
        {"AuthCtrlr", "AuthCtrlr.AuthorizeRemoteStart.mutanility", &c.AuthCtrlr.AuthorizeRemoteStart},
        {"OCPPCommCtrlr", "OCPPCommCtrlr.UnlockOnEVSideDisconnect.mutanility", &c.OCPPCommCtrlr.UnlockOnEVSideDisconnect},
        {"SecurityCtrlr", "SecurityCtrlr.Identity.mutanility", &c.SecurityCtrlr.Identity},
        {"SmartChargingCtrlr", "SmartChargingCtrlr.ExternalControlSignalsEnabled.mutanility",
         &c.SmartChargingCtrlr.ExternalControlSignalsEnabled},
        {"TxCtrlr", "TxCtrlr.StopTxOnEVSideDisconnect.mutanility", &c.TxCtrlr.StopTxOnEVSideDisconnect},
        {"TxCtrlr", "TxCtrlr.TxStartPoint.mutanility", &c.TxCtrlr.TxStartPoint},
        {"TxCtrlr", "TxCtrlr.TxStopPoint.mutanility", &c.TxCtrlr.TxStopPoint},
    };
}
