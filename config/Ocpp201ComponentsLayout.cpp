// The device model's variables in record order, with the names the tables
// give them.
#include "Ocpp201Components.h"

#include "Ocpp201VariableTable.h"

namespace {

class Walk {
public:
    explicit Walk(std::vector<Ocpp201VariablePlace> &out) : m_out(out) {}
    void operator()(Ocpp201Var &v, const char *component, const char *name, const QByteArray &instance = QByteArray(),
                    int block = -1)
    {
        m_out.push_back(Ocpp201VariablePlace{&v, component, name, instance, block});
    }

private:
    std::vector<Ocpp201VariablePlace> &m_out;
};

QByteArray num(int i) { return QByteArray::number(i); }

} // namespace

std::vector<Ocpp201VariablePlace> ocpp201VariablePlaces(_OCPP201_CV_Component_DataType &c)
{
    std::vector<Ocpp201VariablePlace> out;
    out.reserve(OCPP201_VARIABLE_COUNT);
    Walk w(out);

    const char *ad = "AlignedDataCtrlr";
    auto &a = c.AlignedDataCtrlr;
    w(a.Enabled, ad, "Enabled");
    w(a.Available, ad, "Available");
    w(a.Measurands, ad, "Measurands");
    w(a.Interval, ad, "Interval");
    w(a.SendDuringIdle, ad, "SendDuringIdle");
    w(a.SignReadings, ad, "SignReadings");
    w(a.TxEndedMeasurands, ad, "TxEndedMeasurands");
    w(a.TxEndedInterval, ad, "TxEndedInterval");

    const char *acc = "AuthCacheCtrlr";
    auto &ac = c.AuthCacheCtrlr;
    w(ac.Enabled, acc, "Enabled");
    w(ac.Available, acc, "Available");
    w(ac.LifeTime, acc, "LifeTime");
    w(ac.Storage, acc, "Storage");
    w(ac.Policy, acc, "Policy");
    w(ac.DisablePostAuthorize, acc, "DisablePostAuthorize");

    const char *auc = "AuthCtrlr";
    auto &au = c.AuthCtrlr;
    w(au.Enabled, auc, "Enabled");
    w(au.AdditionalInfoItemsPerMessage, auc, "AdditionalInfoItemsPerMessage");
    w(au.OfflineTxForUnknownIdEnabled, auc, "OfflineTxForUnknownIdEnabled");
    w(au.AuthorizeRemoteStart, auc, "AuthorizeRemoteStart");
    w(au.LocalAuthorizeOffline, auc, "LocalAuthorizeOffline");
    w(au.LocalPreAuthorize, auc, "LocalPreAuthorize");
    w(au.MasterPassGroupId, auc, "MasterPassGroupId");
    w(au.DisableRemoteAuthorization, auc, "DisableRemoteAuthorization");

    w(c.ChargingStation.AllowNewSessionsPendingFirmwareUpdate, "ChargingStation",
      "AllowNewSessionsPendingFirmwareUpdate");

    for (int n = 0; n < OCPP201_EVSE_BLOCKS; ++n) {
        auto &e = c.EVSE[n];
        for (int s = 0; s < 4; ++s)
            w(e.spare[s], "EVSE", "spare", num(s + 1), n);
        w(e.Available, "EVSE", "Available", QByteArray(), n);
        w(e.AvailabilityState, "EVSE", "AvailabilityState", QByteArray(), n);
        w(e.ConnectorType, "EVSE", "ConnectorType", QByteArray(), n);
        w(e.SupplyPhases, "EVSE", "SupplyPhases", QByteArray(), n);
        w(e.AvailabilityStateLive, "EVSE", "AvailabilityState", "live", n);
        w(e.AllowReset, "EVSE", "AllowReset", QByteArray(), n);
        w(e.Power, "EVSE", "Power", QByteArray(), n);
        w(e.ISO15118EvseId, "EVSE", "ISO15118EvseId", QByteArray(), n);
    }

    const char *cc = "ClockCtrlr";
    auto &k = c.ClockCtrlr;
    w(k.DateTime, cc, "DateTime");
    w(k.NtpSource, cc, "NtpSource");
    for (int i = 0; i < OCPP201_NTP_SERVERS; ++i)
        w(k.NtpServerUri[i], cc, "NtpServerUri", num(i));
    w(k.TimeOffset, cc, "TimeOffset");
    w(k.NextTimeOffsetTransitionDateTime, cc, "NextTimeOffsetTransitionDateTime");
    w(k.TimeOffset_NextTransition, cc, "TimeOffset", "NextTransition");
    w(k.TimeSource, cc, "TimeSource");
    w(k.TimeZone, cc, "TimeZone");
    w(k.TimeAdjustmentReportingThreshold, cc, "TimeAdjustmentReportingThreshold");

    for (int n = 0; n < OCPP201_EVSE_BLOCKS; ++n) {
        for (int i = 0; i < OCPP201_PROTOCOLS_BY_EV; ++i)
            w(c.ConnectedEV[n].ProtocolSupportedByEV[i], "ConnectedEV", "ProtocolSupportedByEV", num(i), n);
        w(c.ConnectedEV[n].ProtocolAgreed, "ConnectedEV", "ProtocolAgreed", QByteArray(), n);
    }

    w(c.CustomizationCtrlr.CustomImplementationEnabled, "CustomizationCtrlr", "CustomImplementationEnabled", "KYB");

    const char *ddc = "DeviceDataCtrlr";
    auto &dd = c.DeviceDataCtrlr;
    w(dd.ItemsPerMessageGetReport, ddc, "ItemsPerMessage", "GetReport");
    w(dd.ItemsPerMessageGetVariables, ddc, "ItemsPerMessage", "GetVariables");
    w(dd.BytesPerMessageGetReport, ddc, "BytesPerMessage", "GetReport");
    w(dd.BytesPerMessageGetVariables, ddc, "BytesPerMessage", "GetVariables");
    w(dd.ConfigurationValueSize, ddc, "ConfigurationValueSize");
    w(dd.ReportingValueSize, ddc, "ReportingValueSize");
    w(dd.ItemsPerMessageSetVariables, ddc, "ItemsPerMessage", "SetVariables");
    w(dd.BytesPerMessageSetVariables, ddc, "BytesPerMessage", "SetVariables");

    const char *dmc = "DisplayMessageCtrlr";
    auto &dm = c.DisplayMessageCtrlr;
    w(dm.Enabled, dmc, "Enabled");
    w(dm.Available, dmc, "Available");
    w(dm.DisplayMessages, dmc, "DisplayMessages");
    w(dm.SupportedFormats, dmc, "SupportedFormats");
    w(dm.SupportedPriorities, dmc, "SupportedPriorities");

    const char *isoc = "ISO15118Ctrlr";
    auto &iso = c.ISO15118Ctrlr;
    w(iso.CentralContractValidationAllowed, isoc, "CentralContractValidationAllowed");
    w(iso.ContractValidationOffline, isoc, "ContractValidationOffline");
    w(iso.PnCEnabled, isoc, "PnCEnabled");
    w(iso.V2GCertificateInstallationEnabled, isoc, "V2GCertificateInstallationEnabled");
    w(iso.ContractCertificateInstallationEnabled, isoc, "ContractCertificateInstallationEnabled");
    w(iso.RequestMeteringReceipt, isoc, "RequestMeteringReceipt");
    for (int n = 0; n < OCPP201_EVSE_BLOCKS; ++n)
        w(iso.SeccId[n], isoc, "SeccId", QByteArray(), n);
    for (int n = 0; n < OCPP201_EVSE_BLOCKS; ++n)
        w(iso.CountryName[n], isoc, "CountryName", QByteArray(), n);
    for (int n = 0; n < OCPP201_EVSE_BLOCKS; ++n)
        w(iso.OrganizationName[n], isoc, "OrganizationName", QByteArray(), n);

    const char *lac = "LocalAuthListCtrlr";
    auto &la = c.LocalAuthListCtrlr;
    w(la.Enabled, lac, "Enabled");
    w(la.Entries, lac, "Entries");
    w(la.Available, lac, "Available");
    w(la.ItemsPerMessage, lac, "ItemsPerMessage");
    w(la.BytesPerMessage, lac, "BytesPerMessage");
    w(la.Storage, lac, "Storage");
    w(la.DisablePostAuthorize, lac, "DisablePostAuthorize");
    w(la.SupportsExpiryDateTime, lac, "SupportsExpiryDateTime");

    const char *mc = "MonitoringCtrlr";
    auto &m = c.MonitoringCtrlr;
    w(m.Enabled, mc, "Enabled");
    w(m.Available, mc, "Available");
    w(m.ItemsPerMessageClearVariableMonitoring, mc, "ItemsPerMessage", "ClearVariableMonitoring");
    w(m.ItemsPerMessageSetVariableMonitoring, mc, "ItemsPerMessage", "SetVariableMonitoring");
    w(m.BytesPerMessageClearVariableMonitoring, mc, "BytesPerMessage", "ClearVariableMonitoring");
    w(m.BytesPerMessageSetVariableMonitoring, mc, "BytesPerMessage", "SetVariableMonitoring");
    w(m.OfflineQueuingSeverity, mc, "OfflineQueuingSeverity");
    w(m.ActiveMonitoringBase, mc, "ActiveMonitoringBase");
    w(m.ActiveMonitoringLevel, mc, "ActiveMonitoringLevel");

    const char *occ = "OCPPCommCtrlr";
    auto &oc = c.OCPPCommCtrlr;
    w(oc.ActiveNetworkProfile, occ, "ActiveNetworkProfile");
    w(oc.MessageTimeoutDefault, occ, "MessageTimeout", "Default");
    w(oc.FileTransferProtocols, occ, "FileTransferProtocols");
    w(oc.HeartbeatInterval, occ, "HeartbeatInterval");
    w(oc.NetworkConfigurationPriority, occ, "NetworkConfigurationPriority");
    w(oc.NetworkProfileConnectionAttempts, occ, "NetworkProfileConnectionAttempts");
    w(oc.OfflineThreshold, occ, "OfflineThreshold");
    w(oc.QueueAllMessages, occ, "QueueAllMessages");
    w(oc.MessageAttemptsTransactionEvent, occ, "MessageAttempts", "TransactionEvent");
    w(oc.MessageAttemptIntervalTransactionEvent, occ, "MessageAttemptInterval", "TransactionEvent");
    w(oc.UnlockOnEVSideDisconnect, occ, "UnlockOnEVSideDisconnect");
    w(oc.WebSocketPingInterval, occ, "WebSocketPingInterval");
    w(oc.ResetRetries, occ, "ResetRetries");
    for (int i = 0; i < OCPP201_FIELD_LENGTHS; ++i)
        w(oc.FieldLength[i], occ, "FieldLength", num(i));
    w(oc.PublicKeyWithSignedMeterValue, occ, "PublicKeyWithSignedMeterValue");
    w(oc.RetryBackOffRepeatTimes, occ, "RetryBackOffRepeatTimes");
    w(oc.RetryBackOffRandomRange, occ, "RetryBackOffRandomRange");
    w(oc.RetryBackOffWaitMinimum, occ, "RetryBackOffWaitMinimum");

    const char *rc = "ReservationCtrlr";
    w(c.ReservationCtrlr.Enabled, rc, "Enabled");
    w(c.ReservationCtrlr.Available, rc, "Available");
    w(c.ReservationCtrlr.NonEvseSpecific, rc, "NonEvseSpecific");

    const char *sdc = "SampledDataCtrlr";
    auto &sd = c.SampledDataCtrlr;
    w(sd.Enabled, sdc, "Enabled");
    w(sd.Available, sdc, "Available");
    w(sd.SignReadings, sdc, "SignReadings");
    w(sd.TxEndedMeasurands, sdc, "TxEndedMeasurands");
    w(sd.TxEndedInterval, sdc, "TxEndedInterval");
    w(sd.TxStartedMeasurands, sdc, "TxStartedMeasurands");
    w(sd.TxUpdatedMeasurands, sdc, "TxUpdatedMeasurands");
    w(sd.TxUpdatedInterval, sdc, "TxUpdatedInterval");
    w(sd.RegisterValuesWithoutPhases, sdc, "RegisterValuesWithoutPhases");

    const char *scc = "SecurityCtrlr";
    auto &sc = c.SecurityCtrlr;
    w(sc.BasicAuthPassword, scc, "BasicAuthPassword");
    w(sc.Identity, scc, "Identity");
    w(sc.OrganizationName, scc, "OrganizationName");
    w(sc.CertificateEntries, scc, "CertificateEntries");
    w(sc.SecurityProfile, scc, "SecurityProfile");
    w(sc.AdditionalRootCertificateCheck, scc, "AdditionalRootCertificateCheck");
    w(sc.MaxCertificateChainSize, scc, "MaxCertificateChainSize");
    w(sc.CertSigningWaitMinimum, scc, "CertSigningWaitMinimum");
    w(sc.CertSigningRepeatTimes, scc, "CertSigningRepeatTimes");

    const char *smc = "SmartChargingCtrlr";
    auto &sm = c.SmartChargingCtrlr;
    w(sm.Enabled, smc, "Enabled");
    w(sm.Available, smc, "Available");
    w(sm.ACPhaseSwitchingSupported, smc, "ACPhaseSwitchingSupported");
    w(sm.ProfileStackLevel, smc, "ProfileStackLevel");
    w(sm.RateUnit, smc, "RateUnit");
    w(sm.PeriodsPerSchedule, smc, "PeriodsPerSchedule");
    w(sm.ExternalControlSignalsEnabled, smc, "ExternalControlSignalsEnabled");
    w(sm.NotifyChargingLimitWithSchedules, smc, "NotifyChargingLimitWithSchedules");
    w(sm.Phases3to1, smc, "Phases3to1");
    w(sm.EntriesChargingProfiles, smc, "Entries", "ChargingProfiles");
    w(sm.LimitChangeSignificance, smc, "LimitChangeSignificance");

    const char *tcc = "TariffCostCtrlr";
    auto &tc = c.TariffCostCtrlr;
    w(tc.EnabledTariff, tcc, "Enabled", "Tariff");
    w(tc.AvailableTariff, tcc, "Available", "Tariff");
    w(tc.TariffFallbackMessage, tcc, "TariffFallbackMessage");
    w(tc.EnabledCost, tcc, "Enabled", "Cost");
    w(tc.AvailableCost, tcc, "Available", "Cost");
    w(tc.TotalCostFallbackMessage, tcc, "TotalCostFallbackMessage");
    w(tc.Currency, tcc, "Currency");

    const char *txc = "TxCtrlr";
    auto &tx = c.TxCtrlr;
    w(tx.EVConnectionTimeOut, txc, "EVConnectionTimeOut");
    w(tx.StopTxOnEVSideDisconnect, txc, "StopTxOnEVSideDisconnect");
    w(tx.TxBeforeAcceptedEnabled, txc, "TxBeforeAcceptedEnabled");
    w(tx.TxStartPoint, txc, "TxStartPoint");
    w(tx.TxStopPoint, txc, "TxStopPoint");
    w(tx.MaxEnergyOnInvalidId, txc, "MaxEnergyOnInvalidId");
    w(tx.StopTxOnInvalidId, txc, "StopTxOnInvalidId");

    w(c.General.PhaseRotation, "General", "PhaseRotation");

    // added variables live outside the fixed layout, after it
    for (const Ocpp201VariableDef &d : ocpp201AddedVariables())
        if (Ocpp201Var *v = ocpp201PlaceAt(d, c, 0, 0))
            w(*v, d.component, d.name, QByteArray(d.instance));
    return out;
}
