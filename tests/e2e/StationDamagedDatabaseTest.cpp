// The station starts with its charge history cut to half and its offline
// meter-value store and security log overwritten with garbage. They are set
// aside at start and made anew, and the station keeps every new record: one
// charge online and one that ends while the central system is away are each
// reported once, every sample taken meanwhile arrives, and the central
// system learns of each damaged file, the security log's as cleared.
#include "CDb.h"
#include "CentralSystem.h"
#include "DbReadBack.h"
#include "Eventually.h"
#include "ModuleModel.h"
#include "StationProcess.h"

#include <QDir>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

namespace {

constexpr int kGuns = 2;
constexpr int kOnlineTx = 101;
constexpr int kOfflineTx = 102;

// One count from a database file of the station's tree; -1 when it cannot be read.
int countIn(const QString &file, const QString &sql)
{
    const QVariant v = e2e::readBack(file, sql);
    return v.isValid() ? v.toInt() : -1;
}

QJsonObject accepted() { return QJsonObject{{"idTagInfo", QJsonObject{{"status", "Accepted"}}}}; }

QJsonObject startAnswer(int transactionId)
{
    QJsonObject a = accepted();
    a.insert("transactionId", transactionId);
    return a;
}

class StationDamagedDatabase : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        csPort = e2e::freePort();
        ASSERT_TRUE(station.layOutDefaults()) << "defaults/setting missing";
        // The files of an earlier run (the working directory is the
        // station's), then the damage.
        CDb::initAllDb();
        DbSession::closeThreadConnections();
        const QByteArray history = station.tree().readFile(QStringLiteral("../db/chargingHistory.db"));
        ASSERT_GT(history.size(), 4096);
        halfHistory = history.left(history.size() / 2);
        ASSERT_TRUE(station.tree().writeFile(QStringLiteral("../db/chargingHistory.db"), halfHistory));
        garbage = QByteArray(int(station.tree().readFile(QStringLiteral("../db/ocpp16_metervalue.db")).size()), '\0');
        QRandomGenerator rng(84);
        for (char &c : garbage)
            c = char(rng.bounded(256));
        ASSERT_TRUE(station.tree().writeFile(QStringLiteral("../db/ocpp16_metervalue.db"), garbage));
        ASSERT_TRUE(station.tree().writeFile(QStringLiteral("../db/SecurityLog.db"), garbage));

        ASSERT_TRUE(station.pointAt(QByteArray::number(csPort)));
        ASSERT_TRUE(station.setValues(QStringLiteral("ocpp_key_DC.ini"), {{"MeterValueSampleInterval", "2"}}));
        // Samples taken while the central system is away are replayed.
        const QString dcFile = QStringLiteral("../setting/sys_param_DC.ini");
        ASSERT_TRUE(station.tree().writeFile(dcFile, station.tree().readFile(dcFile)
                                                         + "\n[OCPP16]\nofflineMetervaluesSendEnable=1\n"));

        ASSERT_TRUE(cs.start(csPort).isEmpty());
        // security events go out after the first Heartbeat
        ASSERT_TRUE(cs.reply("BootNotification",
                             QJsonObject{{"status", "Accepted"}, {"currentTime", "$now"}, {"interval", 5}}));
        ASSERT_TRUE(cs.reply("StartTransaction", startAnswer(kOnlineTx)));
        ASSERT_TRUE(cs.reply("StopTransaction", accepted()));
        const quint16 moduleDc = e2e::freePort();
        ASSERT_TRUE(station.start(moduleDc, e2e::freePort()));
        ASSERT_TRUE(station.waitForConsole("event loop running", 30000)) << station.consoleTail();
        module.plug(1, true);
        module.plug(2, true);
        ASSERT_TRUE(module.connectTo(moduleDc, 20000)) << station.consoleTail();
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cout << cs.transcript() << '\n' << again.transcript() << '\n' << station.consoleTail(120) << std::endl;
        if (station.running())
            station.stop();
        module.stop();
        cs.stop();
        again.stop();
    }
    QString db(const char *name) const { return station.tree().path(QStringLiteral("../db/") + QLatin1String(name)); }
    int history(const char *where) const
    {
        return countIn(db("chargingHistory.db"),
                       QStringLiteral("SELECT count(*) FROM charging_history WHERE ") + QLatin1String(where));
    }
    int storedSamples() const { return countIn(db("ocpp16_metervalue.db"), "SELECT count(*) FROM MeterValues_req"); }
    // The connectors of the StartTransactions and the transactions of the
    // StopTransactions a central system received, in arrival order.
    static QStringList starts(const e2e::CentralSystem &c)
    {
        QStringList out;
        for (const QJsonObject &p : c.calls("StartTransaction"))
            out << QString::number(p.value("connectorId").toInt());
        return out;
    }
    static QStringList stops(const e2e::CentralSystem &c)
    {
        QStringList out;
        for (const QJsonObject &p : c.calls("StopTransaction"))
            out << QString::number(p.value("transactionId").toInt());
        return out;
    }
    bool remoteStart(e2e::CentralSystem &c, int connector, const char *tag)
    {
        return c.call("RemoteStartTransaction", QJsonObject{{"connectorId", connector}, {"idTag", tag}}, 15000)
                   .value("status")
                   .toString()
               == QLatin1String("Accepted");
    }

    quint16 csPort = 0;
    QByteArray halfHistory;
    QByteArray garbage;
    e2e::StationProcess station;
    e2e::CentralSystem cs;
    e2e::CentralSystem again;
    testsupport::ModuleModel module{kGuns};
};

TEST_F(StationDamagedDatabase, EveryChargeAndSampleIsKeptAndReportedOnce)
{
    ASSERT_FALSE(cs.waitCall("BootNotification", 60000).isEmpty()) << "no BootNotification";
    const QByteArray console = station.console();
    for (const char *file : {"chargingHistory.db", "ocpp16_metervalue.db", "SecurityLog.db"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(console.contains(QByteArray("database ../db/") + file + " is damaged")) << station.consoleTail();
        // the file itself; its -wal and -shm went with it
        const QStringList aside = QDir(station.tree().path("../db"))
                                      .entryList({QLatin1String(file) + ".damaged-*"}, QDir::Files)
                                      .filter(QRegularExpression("-\\d{6}$"));
        ASSERT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
        EXPECT_EQ(station.tree().readFile("../db/" + aside.first()),
                  QLatin1String(file) == QLatin1String("chargingHistory.db") ? halfHistory : garbage);
    }
    EXPECT_FALSE(console.contains("cannot switch to WAL")) << station.consoleTail();
    EXPECT_FALSE(cs.waitCall("SecurityEventNotification", 30000).isEmpty()) << "the cleared security log";

    // 1. A charge with the central system there.
    ASSERT_TRUE(remoteStart(cs, 1, "DAMAGE-TAG-1"));
    ASSERT_FALSE(cs.waitCall("StartTransaction", 30000).isEmpty());
    ASSERT_FALSE(cs.waitCall("MeterValues", 20000, 0, [](const QJsonObject &p) {
                       return p.value("transactionId").toInt() == kOnlineTx;
                   }).isEmpty());
    ASSERT_EQ(
        cs.call("RemoteStopTransaction", QJsonObject{{"transactionId", kOnlineTx}}, 15000).value("status").toString(),
        QStringLiteral("Accepted"));
    ASSERT_FALSE(cs.waitCall("StopTransaction", 30000).isEmpty());

    // 2. A charge that ends while the central system is away.
    ASSERT_TRUE(cs.reply("StartTransaction", startAnswer(kOfflineTx)));
    ASSERT_TRUE(remoteStart(cs, 2, "DAMAGE-TAG-2"));
    ASSERT_FALSE(cs.waitCall("MeterValues", 30000, 0, [](const QJsonObject &p) {
                       return p.value("transactionId").toInt() == kOfflineTx;
                   }).isEmpty());
    cs.stop();
    ASSERT_TRUE(testsupport::eventually([&] { return storedSamples() >= 3; }, 30000, 100))
        << "samples taken while away are stored: " << storedSamples();
    const int stored = storedSamples();
    module.plug(2, false); // the vehicle leaves: the charge ends offline
    ASSERT_TRUE(testsupport::eventually([&] { return history("Gun_cn = 2 AND charging_flag = 0") == 1; }, 30000, 100))
        << "the ended charge is stored";

    ASSERT_TRUE(again.start(csPort).isEmpty());
    ASSERT_TRUE(again.reply("StopTransaction", accepted()));
    ASSERT_FALSE(again.waitCall("StopTransaction", 90000).isEmpty());
    // Reported: nothing is left to send again.
    ASSERT_TRUE(
        testsupport::eventually([&] { return storedSamples() == 0 && history("upload <> 1") == 0; }, 60000, 100))
        << "stored samples " << storedSamples() << ", unreported charges " << history("upload <> 1");

    EXPECT_EQ(history("1"), 2) << "both charges are in the history";
    EXPECT_EQ(starts(cs) + starts(again), QStringList({"1", "2"}));
    EXPECT_EQ(stops(cs) + stops(again), QStringList({QString::number(kOnlineTx), QString::number(kOfflineTx)}));
    int replayed = 0;
    for (const QJsonObject &p : again.calls("MeterValues"))
        if (p.value("transactionId").toInt() == kOfflineTx)
            ++replayed;
    EXPECT_GE(replayed, stored) << "every sample stored while away arrives";
    // One event per damaged file, naming it.
    QStringList securityEvents;
    for (const QJsonObject &p : cs.calls("SecurityEventNotification") + again.calls("SecurityEventNotification"))
        securityEvents << p.value("type").toString() + QLatin1Char(' ')
                              + p.value("techInfo").toString().section(QLatin1Char(' '), 0, 0);
    securityEvents.sort();
    EXPECT_EQ(securityEvents, QStringList({"DatabaseDamaged chargingHistory.db", "DatabaseDamaged ocpp16_metervalue.db",
                                           "SecurityLogWasCleared SecurityLog.db"}));
    EXPECT_TRUE(cs.complaints().isEmpty()) << cs.complaints().join('\n').toStdString();
    EXPECT_TRUE(again.complaints().isEmpty()) << again.complaints().join('\n').toStdString();
}

} // namespace
