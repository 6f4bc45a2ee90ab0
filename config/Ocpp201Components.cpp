// Built-in values of the device model, written out table by table.
#include "Ocpp201Components.h"

#include "Ocpp201VariableTable.h"

#include <QMutexLocker>
#include <cstring>
#include <functional>

Ocpp201ComponentRecords ocpp20_Components;

_OCPP201_CV_Component_DataType *Ocpp201ComponentRecords::records()
{
    _OCPP201_CV_Component_DataType *r = m_records.load(std::memory_order_acquire);
    if (r)
        return r;
    // Made once even when threads race here; never freed, like the array it
    // replaces, so no thread can outlive it.
    static _OCPP201_CV_Component_DataType *const made = new _OCPP201_CV_Component_DataType[PILE_COUNT];
    m_records.store(made, std::memory_order_release);
    return made;
}

namespace {

constexpr auto B = DATA_BOOLEAN;
constexpr auto I = DATA_INTEGER;
constexpr auto D = DATA_DECIMAL;
constexpr auto S = DATA_STRING;
constexpr auto T = DATA_DATETIME;
constexpr auto O = DATA_OPTIONLIST;
constexpr auto SL = DATA_SEQUENCELIST;
constexpr auto ML = DATA_MEMBERLIST;
constexpr auto R = MUTABILITY_READONLY;
constexpr auto W = MUTABILITY_WRITEONLY;
constexpr auto RW = MUTABILITY_READWRITE;
constexpr int NOUNIT = UNIT_NONE;
constexpr int SEC = UNIT_SECONDS;

const char kMeasurands[] = "Energy.Active.Import.Register,SoC,Voltage,Temperature,Current.Import,Power.Active.Import";
const char kTxPoints[] = "ParkingBayOccupancy,EVConnected,Authorized,PowerPathClosed,EnergyTransfer,DataSigned";

template <size_t N>
void setField(char (&field)[N], const char *text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, ::strnlen(text, N - 1));
}

// Sets one variable to the record defaults, then to its table row.
class Def {
public:
    Def(Ocpp201Var &v, DataEnumType type, int unit, MutabilityEnumType mut) : m_v(v)
    {
        m_v = Ocpp201Var();
        m_v.dataType = type;
        m_v.unit = unit;
        m_v.mutability = mut;
    }
    Def &boolean(bool b)
    {
        m_v.boolValue = b ? 1 : 0;
        return *this;
    }
    Def &integer(int32_t i)
    {
        m_v.intValue = i;
        return *this;
    }
    Def &decimal(float d)
    {
        m_v.decimalValue = d;
        return *this;
    }
    Def &text(const char *t)
    {
        setField(m_v.stringValue, t);
        return *this;
    }
    Def &list(const char *l)
    {
        setField(m_v.valuesList, l);
        return *this;
    }
    Def &instance(const char *i)
    {
        setField(m_v.instance, i);
        return *this;
    }
    Def &minSet(float f)
    {
        m_v.minSetValue = f;
        return *this;
    }
    Def &maxSet(float f)
    {
        m_v.maxSetValue = f;
        return *this;
    }
    Def &flag()
    {
        m_v.enabledFlag = 1;
        return *this;
    }

private:
    Ocpp201Var &m_v;
};

void evseBlock(_OCPP201_EVSE &e)
{
    // The spare places repeat Available .. SupplyPhases.
    Ocpp201Var *const firstFour[2][4] = {
        {&e.spare[0], &e.spare[1], &e.spare[2], &e.spare[3]},
        {&e.Available, &e.AvailabilityState, &e.ConnectorType, &e.SupplyPhases},
    };
    for (auto &row : firstFour) {
        Def(*row[0], B, NOUNIT, R).boolean(false).flag();
        Def(*row[1], O, NOUNIT, R).integer(0).list("Available,Occupied,Reserved,Unavailable,Faulted").flag();
        Def(*row[2], S, NOUNIT, R).text("").integer(1).flag();
        Def(*row[3], I, NOUNIT, R).integer(0).flag();
    }
    Def(e.AvailabilityStateLive, B, NOUNIT, R).integer(-1);
    Def(e.AllowReset, B, NOUNIT, R).boolean(false);
    Def(e.Power, D, UNIT_KW, R).decimal(-1.0f).flag();
    Def(e.ISO15118EvseId, S, NOUNIT, RW).text("");
}

} // namespace

_OCPP201_CV_Component_DataType::_OCPP201_CV_Component_DataType() { setDefaults(); }

void _OCPP201_CV_Component_DataType::setDefaults()
{
    auto &a = AlignedDataCtrlr;
    Def(a.Enabled, B, NOUNIT, RW).boolean(false);
    Def(a.Available, B, NOUNIT, R).boolean(false);
    Def(a.Measurands, ML, NOUNIT, RW).text(kMeasurands).maxSet(512).list(kMeasurands).flag();
    Def(a.Interval, I, SEC, RW).integer(0).flag();
    Def(a.SendDuringIdle, B, NOUNIT, RW).boolean(false);
    Def(a.SignReadings, B, NOUNIT, RW).boolean(false);
    Def(a.TxEndedMeasurands, ML, NOUNIT, RW).text(kMeasurands).maxSet(512).list(kMeasurands);
    Def(a.TxEndedInterval, I, SEC, RW).integer(0).flag();

    auto &ac = AuthCacheCtrlr;
    Def(ac.Enabled, B, NOUNIT, RW).boolean(false);
    Def(ac.Available, B, NOUNIT, R).boolean(false);
    Def(ac.LifeTime, I, SEC, RW).integer(0);
    Def(ac.Storage, I, NOUNIT, R).integer(0).maxSet(500000);
    Def(ac.Policy, O, NOUNIT, RW).integer(2).list("LRU, LFU,FIFO, CUSTOM");
    Def(ac.DisablePostAuthorize, B, NOUNIT, RW).boolean(false);

    auto &au = AuthCtrlr;
    Def(au.Enabled, B, NOUNIT, RW).boolean(false);
    Def(au.AdditionalInfoItemsPerMessage, I, NOUNIT, R).integer(20);
    Def(au.OfflineTxForUnknownIdEnabled, B, NOUNIT, RW).boolean(false);
    Def(au.AuthorizeRemoteStart, B, NOUNIT, R).boolean(false).flag();
    Def(au.LocalAuthorizeOffline, B, NOUNIT, RW).boolean(true).flag();
    Def(au.LocalPreAuthorize, B, NOUNIT, RW).boolean(true).flag();
    Def(au.MasterPassGroupId, S, NOUNIT, RW).text("").maxSet(36);
    Def(au.DisableRemoteAuthorization, B, NOUNIT, RW).boolean(false);

    Def(ChargingStation.AllowNewSessionsPendingFirmwareUpdate, B, NOUNIT, RW).boolean(false);

    for (auto &e : EVSE)
        evseBlock(e);

    auto &c = ClockCtrlr;
    Def(c.DateTime, T, NOUNIT, R).text("").flag();
    Def(c.NtpSource, O, NOUNIT, RW).integer(-1).list("DHCP,manual");
    for (auto &uri : c.NtpServerUri)
        Def(uri, S, NOUNIT, RW).text("");
    Def(c.TimeOffset, S, NOUNIT, RW).text("+00:00");
    Def(c.NextTimeOffsetTransitionDateTime, T, NOUNIT, RW).text("");
    Def(c.TimeOffset_NextTransition, S, NOUNIT, RW).text("+00:00").instance("NextTransition");
    Def(c.TimeSource, SL, NOUNIT, RW)
        .text("Heartbeat,RealTimeClock")
        .list("Heartbeat,NTP,GPS,RealTimeClock,MobileNetwork,RadioTimeTransmitter")
        .flag();
    Def(c.TimeZone, S, NOUNIT, RW).text("");
    Def(c.TimeAdjustmentReportingThreshold, I, SEC, RW).integer(20);

    for (auto &ev : ConnectedEV) {
        for (int i = 0; i < OCPP201_PROTOCOLS_BY_EV; ++i)
            Def(ev.ProtocolSupportedByEV[i], S, NOUNIT, R).text("").instance(QByteArray::number(i).constData());
        Def(ev.ProtocolAgreed, S, NOUNIT, R).text("");
    }

    Def(CustomizationCtrlr.CustomImplementationEnabled, B, NOUNIT, RW).boolean(false).instance("KYB");

    auto &dd = DeviceDataCtrlr;
    Def(dd.ItemsPerMessageGetReport, I, NOUNIT, R).integer(10).instance("GetReport").flag();
    Def(dd.ItemsPerMessageGetVariables, I, NOUNIT, R).integer(10).instance("GetVariables").flag();
    Def(dd.BytesPerMessageGetReport, I, NOUNIT, R).integer(850).instance("GetReport").flag();
    Def(dd.BytesPerMessageGetVariables, I, NOUNIT, R).integer(850).instance("GetVariables").flag();
    Def(dd.ConfigurationValueSize, I, NOUNIT, R).integer(-1).maxSet(1000);
    Def(dd.ReportingValueSize, I, NOUNIT, R).integer(-1).maxSet(2500);
    Def(dd.ItemsPerMessageSetVariables, I, NOUNIT, R).integer(10).instance("SetVariables").flag();
    Def(dd.BytesPerMessageSetVariables, I, NOUNIT, R).integer(850).instance("SetVariables").flag();

    auto &dm = DisplayMessageCtrlr;
    Def(dm.Enabled, B, NOUNIT, RW).boolean(false);
    Def(dm.Available, B, NOUNIT, R).boolean(false);
    Def(dm.DisplayMessages, I, NOUNIT, R).integer(5).maxSet(10).flag();
    Def(dm.SupportedFormats, ML, NOUNIT, R).text("ASCII,UTF8").list("ASCII,HTML,URI,UTF8").flag();
    Def(dm.SupportedPriorities, ML, NOUNIT, R)
        .text("AlwaysFront,InFront,NormalCycle")
        .list("AlwaysFront,InFront,NormalCycle")
        .flag();

    auto &iso = ISO15118Ctrlr;
    Def(iso.CentralContractValidationAllowed, B, NOUNIT, RW).boolean(false);
    Def(iso.ContractValidationOffline, B, NOUNIT, RW).boolean(false).flag();
    Def(iso.PnCEnabled, B, NOUNIT, RW).boolean(false);
    Def(iso.V2GCertificateInstallationEnabled, B, NOUNIT, RW).boolean(false);
    Def(iso.ContractCertificateInstallationEnabled, B, NOUNIT, RW).boolean(false);
    Def(iso.RequestMeteringReceipt, B, NOUNIT, RW).boolean(false);
    for (int n = 0; n < OCPP201_EVSE_BLOCKS; ++n) {
        Def(iso.SeccId[n], S, NOUNIT, RW).text("");
        Def(iso.CountryName[n], S, NOUNIT, RW).text("");
        Def(iso.OrganizationName[n], S, NOUNIT, RW).text("");
    }

    auto &la = LocalAuthListCtrlr;
    Def(la.Enabled, B, NOUNIT, RW).boolean(false);
    Def(la.Entries, I, NOUNIT, R).integer(-1).maxSet(2000).flag();
    Def(la.Available, B, NOUNIT, R).boolean(true);
    Def(la.ItemsPerMessage, I, NOUNIT, R).integer(50).flag();
    Def(la.BytesPerMessage, I, NOUNIT, R).integer(850).flag();
    Def(la.Storage, I, NOUNIT, R).integer(-1).maxSet(64000);
    Def(la.DisablePostAuthorize, B, NOUNIT, RW).boolean(false);
    Def(la.SupportsExpiryDateTime, B, NOUNIT, R).boolean(false);

    auto &m = MonitoringCtrlr;
    Def(m.Enabled, B, NOUNIT, RW).boolean(false);
    Def(m.Available, B, NOUNIT, RW).boolean(false);
    Def(m.ItemsPerMessageClearVariableMonitoring, I, NOUNIT, R).integer(10).instance("ClearVariableMonitoring");
    Def(m.ItemsPerMessageSetVariableMonitoring, I, NOUNIT, R).integer(10).instance("SetVariableMonitoring").flag();
    Def(m.BytesPerMessageClearVariableMonitoring, I, NOUNIT, R).integer(850).instance("ClearVariableMonitoring");
    Def(m.BytesPerMessageSetVariableMonitoring, I, NOUNIT, R).integer(850).instance("SetVariableMonitoring").flag();
    Def(m.OfflineQueuingSeverity, I, NOUNIT, RW).integer(5);
    Def(m.ActiveMonitoringBase, O, NOUNIT, R).integer(2).list("All,FactoryDefault,HardWiredOnly");
    Def(m.ActiveMonitoringLevel, I, NOUNIT, R).integer(5);

    auto &oc = OCPPCommCtrlr;
    Def(oc.ActiveNetworkProfile, I, NOUNIT, R).integer(-1);
    Def(oc.MessageTimeoutDefault, I, SEC, R).integer(-1).instance("Default").flag();
    Def(oc.FileTransferProtocols, ML, NOUNIT, R).text("FTP,FTPS").list("FTP,FTPS,HTTP,HTTPS,SFTP").flag();
    Def(oc.HeartbeatInterval, I, SEC, RW).integer(30).minSet(1);
    Def(oc.NetworkConfigurationPriority, SL, NOUNIT, RW).text("1,2,3").list("1,2,3,4,5,6,7,8,9").flag();
    Def(oc.NetworkProfileConnectionAttempts, I, NOUNIT, RW).integer(-1).flag();
    Def(oc.OfflineThreshold, I, SEC, RW).integer(120).flag();
    Def(oc.QueueAllMessages, B, NOUNIT, RW).boolean(false);
    Def(oc.MessageAttemptsTransactionEvent, I, NOUNIT, RW).integer(-1).instance("TransactionEvent").flag();
    Def(oc.MessageAttemptIntervalTransactionEvent, I, SEC, RW).integer(-1).instance("TransactionEvent").flag();
    Def(oc.UnlockOnEVSideDisconnect, B, NOUNIT, R).boolean(false).flag();
    Def(oc.WebSocketPingInterval, I, SEC, RW).integer(-1).flag();
    Def(oc.ResetRetries, I, NOUNIT, RW).integer(3).flag();
    for (auto &f : oc.FieldLength)
        Def(f, I, NOUNIT, R).integer(-1);
    Def(oc.PublicKeyWithSignedMeterValue, O, NOUNIT, RW).integer(0).list("Never,OncePerTransaction,EveryMeterValue");
    Def(oc.RetryBackOffRepeatTimes, I, NOUNIT, RW).integer(5).flag();
    Def(oc.RetryBackOffRandomRange, I, SEC, RW).integer(120).flag();
    Def(oc.RetryBackOffWaitMinimum, I, SEC, RW).integer(30).flag();

    auto &r = ReservationCtrlr;
    Def(r.Enabled, B, NOUNIT, RW).boolean(true);
    Def(r.Available, B, NOUNIT, RW).boolean(true);
    Def(r.NonEvseSpecific, B, NOUNIT, R).boolean(true);

    auto &sd = SampledDataCtrlr;
    Def(sd.Enabled, B, NOUNIT, RW).boolean(false);
    Def(sd.Available, B, NOUNIT, R).boolean(false);
    Def(sd.SignReadings, B, NOUNIT, RW).boolean(false);
    Def(sd.TxEndedMeasurands, ML, NOUNIT, RW).text(kMeasurands).maxSet(512).list(kMeasurands).flag();
    Def(sd.TxEndedInterval, I, SEC, RW).integer(0).flag();
    Def(sd.TxStartedMeasurands, ML, NOUNIT, RW).text(kMeasurands).maxSet(512).list(kMeasurands).flag();
    Def(sd.TxUpdatedMeasurands, ML, NOUNIT, RW).text(kMeasurands).maxSet(512).list(kMeasurands).flag();
    Def(sd.TxUpdatedInterval, I, SEC, RW).integer(15).flag();
    Def(sd.RegisterValuesWithoutPhases, B, NOUNIT, RW).boolean(true);

    // BasicAuthPassword's built-in value is a setting of the installation
    // (install_defaults.ini); the component-file load fills it in.
    auto &sc = SecurityCtrlr;
    Def(sc.BasicAuthPassword, S, NOUNIT, W).text("").minSet(16).maxSet(40);
    Def(sc.Identity, S, NOUNIT, RW).text("").maxSet(32);
    Def(sc.OrganizationName, S, NOUNIT, RW).text("").flag();
    Def(sc.CertificateEntries, I, NOUNIT, R).integer(-1).maxSet(10).flag();
    Def(sc.SecurityProfile, I, NOUNIT, R).integer(-1).flag();
    Def(sc.AdditionalRootCertificateCheck, B, NOUNIT, R).boolean(false);
    Def(sc.MaxCertificateChainSize, I, NOUNIT, R).integer(-1).maxSet(10000);
    Def(sc.CertSigningWaitMinimum, I, SEC, RW).integer(-1);
    Def(sc.CertSigningRepeatTimes, I, NOUNIT, RW).integer(-1);

    auto &sm = SmartChargingCtrlr;
    Def(sm.Enabled, B, NOUNIT, RW).boolean(false);
    Def(sm.Available, B, NOUNIT, RW).boolean(false);
    Def(sm.ACPhaseSwitchingSupported, B, NOUNIT, R).boolean(false);
    Def(sm.ProfileStackLevel, I, NOUNIT, R).integer(-1).flag();
    Def(sm.RateUnit, ML, NOUNIT, R).text("A").list("A,W").flag();
    Def(sm.PeriodsPerSchedule, I, NOUNIT, R).integer(20).flag();
    Def(sm.ExternalControlSignalsEnabled, B, NOUNIT, R).boolean(false);
    Def(sm.NotifyChargingLimitWithSchedules, B, NOUNIT, RW).boolean(false);
    Def(sm.Phases3to1, B, NOUNIT, R).boolean(false);
    Def(sm.EntriesChargingProfiles, I, NOUNIT, R)
        .integer(-1)
        .decimal(0.0f)
        .minSet(0)
        .maxSet(200)
        .instance("ChargingProfiles")
        .flag();
    Def(sm.LimitChangeSignificance, D, NOUNIT, RW).decimal(5.0f).flag();

    auto &tc = TariffCostCtrlr;
    Def(tc.EnabledTariff, B, NOUNIT, RW).boolean(false).instance("Tariff");
    Def(tc.AvailableTariff, B, NOUNIT, R).boolean(false).instance("Tariff");
    Def(tc.TariffFallbackMessage, S, NOUNIT, RW).text("").maxSet(255).flag();
    Def(tc.EnabledCost, B, NOUNIT, RW).boolean(false).instance("Cost");
    Def(tc.AvailableCost, B, NOUNIT, R).boolean(false).instance("Cost");
    Def(tc.TotalCostFallbackMessage, S, NOUNIT, RW).text("").maxSet(255).flag();
    Def(tc.Currency, S, NOUNIT, RW).text("").maxSet(3).flag();

    auto &tx = TxCtrlr;
    Def(tx.EVConnectionTimeOut, I, SEC, RW).integer(30).flag();
    Def(tx.StopTxOnEVSideDisconnect, B, NOUNIT, RW).boolean(true).flag();
    Def(tx.TxBeforeAcceptedEnabled, B, NOUNIT, RW).boolean(true);
    Def(tx.TxStartPoint, ML, NOUNIT, RW).text("Authorized").minSet(10).maxSet(100).list(kTxPoints).flag();
    Def(tx.TxStopPoint, ML, NOUNIT, RW)
        .text("EVConnected,Authorized,PowerPathClosed,EnergyTransfer")
        .minSet(10)
        .maxSet(100)
        .list(kTxPoints)
        .flag();
    Def(tx.MaxEnergyOnInvalidId, I, UNIT_WH, RW).integer(10000);
    Def(tx.StopTxOnInvalidId, B, NOUNIT, RW).boolean(false).flag();

    Def(General.PhaseRotation, S, NOUNIT, R).text("");

    for (const Ocpp201VariableDef &d : ocpp201AddedVariables()) {
        if (!d.defaults)
            continue;
        // every place of the variable: each EVSE block and entry it has
        const int blocks = d.evse == Ocpp201Evse::Station ? 1 : OCPP201_EVSE_BLOCKS;
        for (int e = 0; e < blocks; ++e)
            for (int i = 0; i < qMax(1, d.entries); ++i)
                if (Ocpp201Var *v = ocpp201PlaceAt(d, *this, e, i))
                    d.defaults(*v);
    }

    {
        QMutexLocker lock(&textLocker);
        std::memset(transactionSnBase, 0, sizeof transactionSnBase);
        setField(chargingRateUnitNotSupport, "W");
    }
    transactionSnSerialNo = 0;
    BaseReportSummary = 0;
    BootReason = BOOT_POWER_UP;
    WhiteListVersion = 0;
    monitoringBase = 0;
    monitoringLevel = 0;
    SupportRebootEVSE = 0;
}

QByteArray _OCPP201_CV_Component_DataType::transactionSnBaseText() const
{
    QMutexLocker lock(&textLocker);
    return QByteArray(transactionSnBase, int(::strnlen(transactionSnBase, sizeof transactionSnBase)));
}

void _OCPP201_CV_Component_DataType::setTransactionSnBase(const QByteArray &base)
{
    const int n = qMin(base.size(), int(sizeof transactionSnBase) - 1);
    QMutexLocker lock(&textLocker);
    std::memset(transactionSnBase, 0, sizeof transactionSnBase);
    std::memcpy(transactionSnBase, base.constData(), size_t(n));
}

QByteArray _OCPP201_CV_Component_DataType::chargingRateUnitNotSupportText() const
{
    QMutexLocker lock(&textLocker);
    return QByteArray(chargingRateUnitNotSupport, int(::strnlen(chargingRateUnitNotSupport, 2)));
}

void _OCPP201_CV_Component_DataType::setChargingRateUnitNotSupport(char unit)
{
    QMutexLocker lock(&textLocker);
    chargingRateUnitNotSupport[0] = unit == 'A' ? 'A' : 'W';
    chargingRateUnitNotSupport[1] = 0;
}

QMutex *ocpp201TextLocker(const Ocpp201Var &variable)
{
    const std::less<const void *> before;
    const void *v = &variable;
    // Not made yet: the variable is a copy, outside the records.
    _OCPP201_CV_Component_DataType *const records = ocpp20_Components.made();
    if (!records)
        return nullptr;
    for (int i = 0; i < PILE_COUNT; ++i) {
        const _OCPP201_CV_Component_DataType &record = records[i];
        if (!before(v, &record) && before(v, &record + 1))
            return &record.textLocker;
    }
    return nullptr;
}

QByteArray ocpp201Text(const Ocpp201Var &variable)
{
    QMutex *m = ocpp201TextLocker(variable);
    QMutexLocker lock(m);
    return QByteArray(variable.stringValue, int(::strnlen(variable.stringValue, sizeof variable.stringValue)));
}

void ocpp201SetText(Ocpp201Var &variable, const QByteArray &utf8)
{
    // An embedded NUL ends the text; a cut never leaves half a character.
    int n = qMin(int(::strnlen(utf8.constData(), size_t(utf8.size()))), OCPP201_VALUE_SIZE - 1);
    if (n < utf8.size())
        while (n > 0 && (uchar(utf8[n]) & 0xC0) == 0x80)
            --n;
    QMutex *m = ocpp201TextLocker(variable);
    QMutexLocker lock(m);
    std::memcpy(variable.stringValue, utf8.constData(), size_t(n));
    std::memset(variable.stringValue + n, 0, size_t(OCPP201_VALUE_SIZE - n));
}

Ocpp201Var ocpp201Copy(const Ocpp201Var &variable)
{
    QMutex *m = ocpp201TextLocker(variable);
    QMutexLocker lock(m);
    return variable;
}
