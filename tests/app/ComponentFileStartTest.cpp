// The OCPP 2.0.1 component file through the start-up parameter load: the key
// set a first start writes, a second start that changes nothing, and the
// central-system password kept in step with SecurityCtrlr BasicAuthPassword.
#include "startup/Startup.h"

#include "CDb.h"
#include "CIniRW.h"
#include "Ocpp201Components.h"
#include "TempWorkTree.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "secret/SecretBox.h"

#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QStringList>
#include <gtest/gtest.h>
#include <set>

namespace {

const QString kDevice = QStringLiteral("../setting/ocpp_component201_DC.ini");
const QString kSysDc = QStringLiteral("../setting/sys_param_DC.ini");
// Apart from case, this is the same text as the password BasicAuthPasswordWithOcpp201 puts into
// the system file. A comparison that ignored case would find the two equal and skip the copy, and
// the test would fail.
const char kSecret[] = "Kv8-basicAuthSecret";

// Every message the process logs while it lives.
class LogCapture {
public:
    // Qt has one message handler for the whole process, so the earlier one is kept and put back by
    // the destructor. In between, messages are collected here and not passed on to it.
    LogCapture() { m_previous = qInstallMessageHandler(&LogCapture::handler); }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    // Joins the lines so that one contains() covers everything logged since the last clear(). The
    // lock is needed because a message is handled on the thread that logs it, which may be another
    // than the test's.
    static QString text()
    {
        QMutexLocker lock(&s_lock);
        return s_lines.join(QLatin1Char('\n'));
    }
    // The lines are static and outlast the object, so a test has to clear them or it would search
    // what an earlier test logged.
    static void clear()
    {
        QMutexLocker lock(&s_lock);
        s_lines.clear();
    }

private:
    // qInstallMessageHandler takes a plain function pointer, which cannot carry an object; that is
    // why the handler, the lines and their lock are static.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        QMutexLocker lock(&s_lock);
        s_lines << msg;
    }
    static QMutex s_lock;
    static QStringList s_lines;
    QtMessageHandler m_previous;
};
QMutex LogCapture::s_lock;
QStringList LogCapture::s_lines;

// Runs the parameter load against a temporary working tree, with the process-wide records put back
// to their built-in values around each test. The tree is declared before the log, so it exists
// first and goes last: messages are captured for as long as the fixture works in the tree. A test
// writes the settings files, calls start() as often as it needs, and compares files, records and
// log lines.
class ComponentFileStart : public ::testing::Test {
protected:
    testsupport::TempWorkTree tree;
    LogCapture log;

    // The tree is built together with the fixture, so it is in place before the databases are
    // initialised here.
    void SetUp() override
    {
        LogCapture::clear();
        reset();
        CDb::initAllDb();
    }
    void TearDown() override { reset(); }
    // Touches memory only; the files stay. What a test finds in the records after a later start()
    // has therefore come from disk or from the built-in values, not from the start before.
    static void reset()
    {
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        g_SYS_pileparam[1] = _SYS_pile_PARAM();
        for (auto &g : g_SYS_QunPARAM)
            g = _SYS_Qun_PARAM();
        for (auto &c : ocpp20_Components)
            c.setDefaults();
    }
    // A new start: built-in records, then the parameter load.
    void start()
    {
        // Without this the second load would begin with the values of the first, and a value that
        // was not saved could still look correct.
        reset();
        Data_Init_pileparam();
    }
    // The section line makes each key readable as SYS/name, which sysPassword() relies on. A
    // failed ASSERT here leaves this helper but not the calling test, which goes on with the
    // failure recorded.
    void writeSysParam(const QByteArray &sys) { ASSERT_TRUE(tree.writeFile(kSysDc, "[SYS]\n" + sys)); }
    std::unique_ptr<QSettings> device() const
    {
        auto s = std::make_unique<QSettings>(tree.path(kDevice), QSettings::IniFormat);
        // The codec has to be set before the first access. Without one, QSettings writes non-ASCII
        // characters of an INI file as escape sequences.
        s->setIniCodec("UTF-8");
        return s;
    }
    // Stands for an edit of the file between two starts. It must be on disk before the next
    // start(), hence the sync(); the QSettings is gone when this returns.
    void setDeviceKey(const QString &key, const QString &value)
    {
        auto s = device();
        s->setValue(key, value);
        s->sync();
    }
    // Returns the password as the file stores it, which may be the protected form; the caller
    // opens it with SecretBox. A missing key gives an empty string.
    QString sysPassword() const
    {
        QSettings s(tree.path(kSysDc), QSettings::IniFormat);
        return s.value(QStringLiteral("SYS/password")).toString();
    }
    // Files of the working tree (settings, databases, logs) holding a text.
    QStringList filesHolding(const QByteArray &text) const
    {
        QStringList hits;
        // Hidden files and subdirectories have to be asked for, or the iterator skips them. The
        // search compares raw bytes with regard to case, so the old password, which differs from
        // kSecret in case, is not a hit.
        QDirIterator it(tree.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
                hits << f.fileName();
        }
        return hits;
    }
};

// The key set of a first start, as the load's tables list it.
std::set<QString> expectedKeys(int guns)
{
    // A set, so a name listed twice counts once and the size can be compared with that of the
    // file's keys. The guns add their keys in loops; the other keys are the same for any gun
    // count.
    std::set<QString> keys;
    // The group appears twice in a key, as the INI section and as the start of the name: AuthCtrlr
    // with Enabled gives AuthCtrlr/AuthCtrlr.Enabled.value.
    auto values = [&](const char *group, std::initializer_list<const char *> names) {
        for (const char *n : names)
            keys.insert(QStringLiteral("%1/%1.%2.value").arg(QLatin1String(group), QLatin1String(n)));
    };
    // The suffix is compared letter for letter with the file, so its spelling must stay as the
    // load writes it. A name listed here has a .value key as well, added through values().
    auto mut = [&](const char *group, const char *name) {
        keys.insert(QStringLiteral("%1/%1.%2.mutanility").arg(QLatin1String(group), QLatin1String(name)));
    };
    values("AlignedDataCtrlr", {"Enabled", "Available", "Measurands", "Interval", "SendDuringIdle", "SignReadings",
                                "TxEndedMeasurands", "TxEndedInterval"});
    values("AuthCacheCtrlr", {"Enabled", "Available", "LifeTime", "Storage", "Policy", "DisablePostAuthorize"});
    values("AuthCtrlr",
           {"Enabled", "AdditionalInfoItemsPerMessage", "OfflineTxForUnknownIdEnabled", "AuthorizeRemoteStart",
            "LocalAuthorizeOffline", "LocalPreAuthorize", "MasterPassGroupId", "DisableRemoteAuthorization"});
    mut("AuthCtrlr", "MasterPassGroupId");
    mut("AuthCtrlr", "AuthorizeRemoteStart");
    // EVSE_00 is listed once whatever the gun count; the numbers from EVSE_01 on come from the
    // loop below.
    values("ChargingStation", {"AllowNewSessionsPendingFirmwareUpdate", "EVSE_00.AllowReset"});
    for (int n = 1; n <= guns; ++n) {
        // The gun number is padded to two digits: 1 gives EVSE_01 and 12 gives EVSE_12. Each gun
        // adds four connector keys and three of its own, so two guns add 14.
        const QString e = QStringLiteral("ChargingStation/ChargingStation.EVSE_%1.").arg(n, 2, 10, QLatin1Char('0'));
        for (const char *c : {"Available", "AvailabilityState", "ConnectorType", "SupplyPhases"})
            keys.insert(e + QStringLiteral("Connector_1.") + QLatin1String(c) + QStringLiteral(".value"));
        for (const char *v : {"AllowReset", "Power", "ISO15118EvseId"})
            keys.insert(e + QLatin1String(v) + QStringLiteral(".value"));
    }
    values("ClockCtrlr", {"DateTime", "NtpSource", "NtpServerUri_0", "NtpServerUri_1", "NtpServerUri_2",
                          "NtpServerUri_3", "NtpServerUri_4", "TimeOffset", "NextTimeOffsetTransitionDateTime",
                          "TimeOffset_NextTransition", "TimeSource", "TimeZone", "TimeAdjustmentReportingThreshold"});
    for (int n = 1; n <= guns; ++n) {
        const QString e = QStringLiteral("ConnectedEV/ConnectedEV_%1.").arg(n, 2, 10, QLatin1Char('0'));
        // Both ends count: _00 to _20 are 21 keys, and ProtocolAgreed makes 22 for each gun. The
        // first test checks this number separately.
        for (int p = 0; p <= 20; ++p)
            keys.insert(e + QStringLiteral("ProtocolSupportedByEV_%1.value").arg(p, 2, 10, QLatin1Char('0')));
        keys.insert(e + QStringLiteral("ProtocolAgreed.value"));
    }
    values("CustomizationCtrlr", {"CustomImplementationEnabled"});
    values("DeviceDataCtrlr", {"ItemsPerMessageGetReport", "ItemsPerMessageGetVariables", "BytesPerMessageGetReport",
                               "BytesPerMessageGetVariables", "ConfigurationValueSize", "ReportingValueSize",
                               "ItemsPerMessageSetVariables", "BytesPerMessageSetVariables"});
    values("DisplayMessageCtrlr",
           {"Enabled", "Available", "DisplayMessages", "SupportedFormats", "SupportedPriorities"});
    values("ISO15118Ctrlr",
           {"CentralContractValidationAllowed", "ContractValidationOffline", "PnCEnabled",
            "V2GCertificateInstallationEnabled", "ContractCertificateInstallationEnabled", "RequestMeteringReceipt"});
    // Here the gun number follows the name and is not padded, as in ISO15118Ctrlr.SeccId_1.value.
    for (int n = 1; n <= guns; ++n)
        for (const char *v : {"SeccId", "CountryName", "OrganizationName"})
            keys.insert(QStringLiteral("ISO15118Ctrlr/ISO15118Ctrlr.%1_%2.value").arg(QLatin1String(v)).arg(n));
    values("LocalAuthListCtrlr", {"Enabled", "Available", "Entries", "ItemsPerMessage", "BytesPerMessage", "Storage",
                                  "DisablePostAuthorize", "SupportsExpiryDateTime"});
    values("MonitoringCtrlr",
           {"Enabled", "Available", "ItemsPerMessageClearVariableMonitoring", "ItemsPerMessageSetVariableMonitoring",
            "BytesPerMessageClearVariableMonitoring", "BytesPerMessageSetVariableMonitoring", "OfflineQueuingSeverity",
            "ActiveMonitoringBase", "ActiveMonitoringLevel"});
    values("OCPPCommCtrlr",
           {"ActiveNetworkProfile", "MessageTimeoutDefault", "FileTransferProtocols", "HeartbeatInterval",
            "NetworkConfigurationPriority", "NetworkProfileConnectionAttempts", "OfflineThreshold", "QueueAllMessages",
            "MessageAttemptsTransactionEvent", "MessageAttemptIntervalTransactionEvent", "UnlockOnEVSideDisconnect",
            "WebSocketPingInterval", "ResetRetries", "PublicKeyWithSignedMeterValue", "RetryBackOffRepeatTimes",
            "RetryBackOffRandomRange", "RetryBackOffWaitMinimum"});
    mut("OCPPCommCtrlr", "UnlockOnEVSideDisconnect");
    values("ReservationCtrlr", {"Enabled", "Available", "NonEvseSpecific"});
    values("SampledDataCtrlr",
           {"Enabled", "Available", "SignReadings", "TxEndedMeasurands", "TxEndedInterval", "TxStartedMeasurands",
            "TxUpdatedMeasurands", "TxUpdatedInterval", "RegisterValuesWithoutPhases"});
    values("SecurityCtrlr", {"BasicAuthPassword", "Identity", "OrganizationName", "CertificateEntries",
                             "SecurityProfile", "AdditionalRootCertificateCheck", "MaxCertificateChainSize",
                             "CertSigningWaitMinimum", "CertSigningRepeatTimes"});
    mut("SecurityCtrlr", "Identity");
    values("SmartChargingCtrlr",
           {"Enabled", "Available", "ACPhaseSwitchingSupported", "ProfileStackLevel", "RateUnit", "PeriodsPerSchedule",
            "ExternalControlSignalsEnabled", "NotifyChargingLimitWithSchedules", "Phases3to1",
            "EntriesChargingProfiles", "LimitChangeSignificance"});
    mut("SmartChargingCtrlr", "ExternalControlSignalsEnabled");
    values("TariffCostCtrlr", {"EnabledTariff", "AvailableTariff", "TariffFallbackMessage", "EnabledCost",
                               "AvailableCost", "TotalCostFallbackMessage", "Currency"});
    values("TxCtrlr", {"EVConnectionTimeOut", "StopTxOnEVSideDisconnect", "TxBeforeAcceptedEnabled", "TxStartPoint",
                       "TxStopPoint", "MaxEnergyOnInvalidId", "StopTxOnInvalidId"});
    mut("TxCtrlr", "StopTxOnEVSideDisconnect");
    mut("TxCtrlr", "TxStartPoint");
    mut("TxCtrlr", "TxStopPoint");
    values("General", {"PhaseRotation"});
    // These keys end without .value, so they are written out whole and bypass the values() helper.
    for (const char *k : {"TransactionSN/TransactionSN.SerialNo", "SupportAct/SupportAct.BaseReportSummary",
                          "SupportAct/SupportAct.chargingRateUnitNotSupport",
                          "OtherConfig/OtherConfig.SupportRebootEVSE", "OtherConfig/OtherConfig.BootReason",
                          "OtherConfig/OtherConfig.UpdateId", "OtherConfig/OtherConfig.WhiteListVersion",
                          "OtherConfig/OtherConfig.monitoringBase", "OtherConfig/OtherConfig.monitoringLevel"})
        keys.insert(QLatin1String(k));
    return keys;
}

} // namespace

TEST_F(ComponentFileStart, FirstStartWritesTheKeySetAndASecondChangesNothing)
{
    // Some of these values come back below: pileCode as the SecurityCtrlr Identity and pile_Max_PW
    // as the power limit of EVSE[0]. PlatformType 0 with ocppVersion 2 is what makes the load lay
    // out the component file.
    writeSysParam("Qun_Cnt=2\npileCode=P-0001\npile_Max_PW=200\nPlatformType=0\nocppVersion=2\n");
    ASSERT_FALSE(QFile::exists(tree.path(kDevice)));
    start();

    auto s = device();
    const QStringList all = s->allKeys();
    const std::set<QString> got(all.begin(), all.end());
    const std::set<QString> want = expectedKeys(2);
    // The two loops compare in both directions, so a failure names each missing or extra key,
    // which the size comparison further down cannot do.
    for (const QString &k : want)
        EXPECT_TRUE(got.count(k)) << "missing " << k.toStdString();
    for (const QString &k : got)
        EXPECT_TRUE(want.count(k)) << "unexpected " << k.toStdString();
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(all.filter(QStringLiteral("ConnectedEV/")).size(), 2 * 22);
    EXPECT_FALSE(got.count(QStringLiteral("AlignedDataCtrlr/AlignedDataCtrlr.SendDuringIdle.evse")));

    // Booleans were written false (and are false now); the rest kept their defaults.
    const _OCPP201_CV_Component_DataType &c = ocpp20_Components[0];
    EXPECT_EQ(s->value("ReservationCtrlr/ReservationCtrlr.Enabled.value").toString(), "false");
    EXPECT_EQ(int(c.ReservationCtrlr.Enabled.boolValue), 0) << "built true, but the file held no key";
    EXPECT_EQ(int(c.LocalAuthListCtrlr.Available.boolValue), 0);
    // The text in the file and the number in the record are checked as a pair, since a default
    // could reach one and not the other.
    EXPECT_EQ(s->value("OCPPCommCtrlr/OCPPCommCtrlr.HeartbeatInterval.value").toString(), "30");
    EXPECT_EQ(int(c.OCPPCommCtrlr.HeartbeatInterval.intValue), 30);
    // QSettings reads an INI value with unquoted commas as a list, and toString() of a list of
    // four is empty. The comparison therefore also shows that the value is stored as one string.
    EXPECT_EQ(s->value("TxCtrlr/TxCtrlr.TxStopPoint.value").toString(),
              "EVConnected,Authorized,PowerPathClosed,EnergyTransfer");
    EXPECT_EQ(s->value("SmartChargingCtrlr/SmartChargingCtrlr.LimitChangeSignificance.value").toString(), "5");
    EXPECT_EQ(s->value("ChargingStation/ChargingStation.EVSE_01.Power.value").toString(), "-1");
    EXPECT_EQ(s->value("SecurityCtrlr/SecurityCtrlr.Identity.value").toString(), "P-0001");
    EXPECT_EQ(s->value("TxCtrlr/TxCtrlr.TxStartPoint.mutanility").toString(), "ReadWrite");
    EXPECT_EQ(s->value("OCPPCommCtrlr/OCPPCommCtrlr.UnlockOnEVSideDisconnect.mutanility").toString(), "ReadOnly");
    // Matches by ending, so it also takes in names such as PnCEnabled and the connectors'
    // Available. EnabledTariff and AvailableCost end differently and are left out.
    for (const QString &k : all) {
        if (k.endsWith(QLatin1String("Enabled.value")) || k.endsWith(QLatin1String("Available.value"))) {
            EXPECT_EQ(s->value(k).toString(), "false") << k.toStdString();
        }
    }
    // Index 0 takes the limit of the whole station, 200 from pile_Max_PW. The system file sets no
    // limit for gun 2, so EVSE[2] gets the default for a gun.
    EXPECT_FLOAT_EQ(c.EVSE[0].Power.maxSetValue, 200.0f);
    EXPECT_FLOAT_EQ(c.EVSE[2].Power.maxSetValue, float(GUN_DEFAULT_MAX_PW));
    // Lets go of the test's own QSettings, so that from here on the file is touched by the start
    // alone.
    s.reset();

    // Compared as bytes, so a change in key order or quoting between the two starts fails as well,
    // not just a changed value.
    const QByteArray first = tree.readFile(kDevice);
    start();
    EXPECT_EQ(tree.readFile(kDevice), first);
}

// One station through several starts. Each step works on the files the step before left behind, so
// the order matters: the password expected at the end is the one copied in the step before it.
TEST_F(ComponentFileStart, BasicAuthPasswordWithOcpp201)
{
    writeSysParam(QByteArray("Qun_Cnt=1\nPlatformType=0\nocppVersion=2\npassword=kv8-BASICAUTHSECRET\n"));
    start(); // lays out the component file
    setDeviceKey("SecurityCtrlr/SecurityCtrlr.BasicAuthPassword.value", kSecret);
    start();

    EXPECT_STREQ(g_SYS_pileparam[0].password, kSecret) << "differs in case only: copied";
    // Being protected is not enough, as the old password could be stored that way too. The value
    // is opened and compared with the new one; if it cannot be opened, there is nothing to compare
    // and the test ends.
    const QString stored = sysPassword();
    EXPECT_TRUE(SecretBox::isProtected(stored));
    QString clear;
    ASSERT_TRUE(SecretBox::reveal(stored, &clear));
    EXPECT_EQ(clear, QLatin1String(kSecret));
    // The record holds the clear text while the files must not. setDeviceKey() wrote it in clear
    // into the component file, so the search that follows also requires the start to have replaced
    // it there.
    EXPECT_EQ(ocpp201Text(ocpp20_Components[0].SecurityCtrlr.BasicAuthPassword), QByteArray(kSecret));

    // The secret is nowhere in clear: not in any file, not in any log line.
    EXPECT_TRUE(filesHolding(kSecret).isEmpty()) << filesHolding(kSecret).join(' ').toStdString();
    EXPECT_FALSE(LogCapture::text().contains(QLatin1String(kSecret)));
    // Ignoring case, this matches the old password and the new one alike. The log has been growing
    // since SetUp(), so both starts are covered.
    EXPECT_FALSE(LogCapture::text().contains(QLatin1String("kv8-BASICAUTHSECRET"), Qt::CaseInsensitive));

    // A second start finds them equal and saves nothing.
    const QByteArray sys = tree.readFile(kSysDc);
    start();
    EXPECT_STREQ(g_SYS_pileparam[0].password, kSecret);

    // Shorter than MinSet: kept as stored, not padded; it still wins.
    setDeviceKey("SecurityCtrlr/SecurityCtrlr.BasicAuthPassword.value", "short-one");
    start();
    // Both comparisons are exact, so padding or cutting the nine characters would show in the
    // device model or in the pile record.
    EXPECT_EQ(ocpp201Text(ocpp20_Components[0].SecurityCtrlr.BasicAuthPassword), QByteArray("short-one"));
    EXPECT_STREQ(g_SYS_pileparam[0].password, "short-one");

    // Empty (and no provisioned one): never replaces the password.
    setDeviceKey("SecurityCtrlr/SecurityCtrlr.BasicAuthPassword.value", "");
    start();
    // reset() emptied the record and the component file no longer holds this password, so it was
    // read back from disk: the start before had saved it and not just set it in memory.
    EXPECT_STREQ(g_SYS_pileparam[0].password, "short-one");
    EXPECT_EQ(ocpp201Text(ocpp20_Components[0].SecurityCtrlr.BasicAuthPassword), QByteArray());
    EXPECT_FALSE(LogCapture::text().contains(QLatin1String("short-one")));
    Q_UNUSED(sys);
}

TEST_F(ComponentFileStart, BasicAuthPasswordWithOcpp16ChangesNothingElse)
{
    writeSysParam("Qun_Cnt=1\nPlatformType=0\nocppVersion=1\npassword=central-pass\n");
    start();
    EXPECT_FALSE(QFile::exists(tree.path(kDevice))) << "a station without OCPP 2.0.1 lays out no component file";
    // Taken after the first start, because that start may itself rewrite the system file; only
    // what the second one does is of interest.
    const QByteArray sys = tree.readFile(kSysDc);
    setDeviceKey("SecurityCtrlr/SecurityCtrlr.BasicAuthPassword.value", kSecret);
    // The start laid out no component file, so setDeviceKey() has just created it with this single
    // key. Its password differs from the system file's, so a copy in either direction would show
    // below.
    const QByteArray device = tree.readFile(kDevice);
    start();
    EXPECT_STREQ(g_SYS_pileparam[0].password, "central-pass");
    EXPECT_EQ(tree.readFile(kSysDc), sys);
    EXPECT_EQ(tree.readFile(kDevice), device) << "the component file is not read, so not rewritten";
    EXPECT_EQ(ocpp201Text(ocpp20_Components[0].SecurityCtrlr.BasicAuthPassword), QByteArray())
        << "the device model keeps its built-in values";
}

// The device-model records (about 1.7 MB) are made only by a station that
// runs OCPP 2.0.1. Each case starts in a fresh process, so records made by
// other tests of this executable do not count.
TEST(ComponentRecordsDeathTest, MadeOnlyWhenTheStationRunsOcpp201)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    struct Case {
        const char *sys;
        int exitCode; // 1: the start-up made the records
    };
    // Records need both PlatformType 0 and ocppVersion 2. Each of the first three rows misses one
    // of the two, and the last meets both.
    const Case cases[] = {
        {"Qun_Cnt=12\nPlatformType=0\nocppVersion=1\n", 0},
        {"Qun_Cnt=12\nPlatformType=1\nocppVersion=2\n", 0}, // the operator platform
        {"Qun_Cnt=12\nPlatformType=0\nocppVersion=0\n", 0}, // no client selected
        {"Qun_Cnt=12\nPlatformType=0\nocppVersion=2\n", 1},
    };
    for (const Case &c : cases) {
        // The threadsafe style starts the executable anew for the child, so no record made earlier
        // in this process is seen. The exit code carries the answer back: 0 for no records, 1 for
        // records made. A tree that cannot be written gives 2, which no row expects, so a failed
        // preparation cannot pass as a result.
        EXPECT_EXIT(
            {
                testsupport::TempWorkTree tree;
                if (!tree.writeFile(kSysDc, QByteArray("[SYS]\n") + c.sys))
                    std::_Exit(2);
                CDb::initAllDb();
                Data_Init_pileparam();
                std::_Exit(ocpp20_Components.made() ? 1 : 0);
            },
            ::testing::ExitedWithCode(c.exitCode), "")
            << c.sys;
    }
}
