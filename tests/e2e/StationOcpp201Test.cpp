// The station process on OCPP 2.0.1 end to end: the real executable in a
// zone 8 hours ahead of UTC (SYS_officetime 480), the module peer with two
// guns and the strict central system speaking "ocpp2.0.1". It must log in,
// report each connector, keep its heartbeat and report its start-up, with
// every message valid and every time it sends in UTC.
#include "Eventually.h"
#include "Ocpp201Station.h"

#include <QDateTime>
#include <QJsonArray>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Seconds between a time text the station sent and the UTC clock now; a
// large value for a text that is no UTC time.
qint64 secondsOff(const QString &text)
{
    if (!text.endsWith(QLatin1Char('Z')))
        return 1 << 30;
    const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return 1 << 30;
    return qAbs(t.secsTo(QDateTime::currentDateTimeUtc()));
}

// Waits until the central system has n calls of the action (their
// parameters may be empty, as a Heartbeat's are).
bool waitCalls(const e2e::CentralSystem &cs, const QString &action, int n, int timeoutMs)
{
    return testsupport::eventually([&] { return cs.calls(action).size() >= n; }, timeoutMs, 50);
}

} // namespace

TEST(StationOcpp201, BootsReportsItsConnectorsAndKeepsItsHeartbeatInUtc)
{
    e2e::Ocpp201Station run;
    e2e::CentralSystem &cs = run.cs;
    ASSERT_TRUE(run.prepare({{"SYS_officetime", "480"}})) << "defaults/setting missing";
    // a short heartbeat interval keeps the run short
    ASSERT_TRUE(run.startCentralSystem(2).isEmpty());

    // The station runs 8 hours ahead of UTC; the POSIX form needs no zone database.
    const QByteArray tz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "<+08>-8");
    const bool started = run.startStation();
    if (hadTz)
        qputenv("TZ", tz);
    else
        qunsetenv("TZ");
    ASSERT_TRUE(started);
    auto context = [&] { return run.context(40, 40); };
    ASSERT_TRUE(run.connectModule()) << run.station.consoleTail();

    const QJsonObject boot = cs.waitCall(QStringLiteral("BootNotification"), 60000);
    ASSERT_FALSE(boot.isEmpty()) << "no BootNotification\n" << context();
    EXPECT_EQ(boot.value("reason").toString(), QStringLiteral("PowerUp"));

    for (int evse = 1; evse <= e2e::Ocpp201Station::kGuns; ++evse) {
        const QJsonObject s = cs.waitCall(QStringLiteral("StatusNotification"), 30000, 0,
                                          [evse](const QJsonObject &p) { return p.value("evseId").toInt() == evse; });
        ASSERT_FALSE(s.isEmpty()) << "no StatusNotification of EVSE " << evse << "\n" << context();
        EXPECT_EQ(s.value("connectorId").toInt(), 1);
        EXPECT_LT(secondsOff(s.value("timestamp").toString()), 60) << s.value("timestamp").toString().toStdString();
    }
    // one NotifyEvent event per connector, its availability
    QSet<int> evses;
    ASSERT_FALSE(cs.waitCall(QStringLiteral("NotifyEvent"), 30000).isEmpty()) << context();
    for (const QJsonObject &n : cs.calls(QStringLiteral("NotifyEvent"))) {
        EXPECT_LT(secondsOff(n.value("generatedAt").toString()), 60);
        for (const QJsonValue &v : n.value("eventData").toArray()) {
            const QJsonObject e = v.toObject();
            EXPECT_EQ(e.value("variable").toObject().value("name").toString(), QStringLiteral("AvailabilityState"));
            EXPECT_LT(secondsOff(e.value("timestamp").toString()), 60) << e.value("timestamp").toString().toStdString();
            evses.insert(e.value("component").toObject().value("evse").toObject().value("id").toInt());
        }
    }
    EXPECT_EQ(evses, (QSet<int>{1, 2}));

    ASSERT_TRUE(waitCalls(cs, QStringLiteral("Heartbeat"), 1, 30000)) << context();
    const QJsonObject security = cs.waitCall(QStringLiteral("SecurityEventNotification"), 30000);
    ASSERT_FALSE(security.isEmpty()) << context();
    EXPECT_EQ(security.value("type").toString(), QStringLiteral("StartupOfTheDevice"));
    EXPECT_LT(secondsOff(security.value("timestamp").toString()), 60);
    // Heartbeats go on at the interval
    EXPECT_TRUE(waitCalls(cs, QStringLiteral("Heartbeat"), 3, 30000)) << context();
    EXPECT_EQ(cs.calls(QStringLiteral("SecurityEventNotification")).size(), 1);
    EXPECT_TRUE(cs.complaints().isEmpty()) << cs.complaints().join(QLatin1Char('\n')).toStdString();

    run.finish(120);
}

// A card at gun 1 on OCPP 2.0.1: the station asks the strict central system
// with Authorize and, when it answers Accepted, the module gets the start.
TEST(StationOcpp201, ACardIsAuthorisedAndTheModuleStarts)
{
    e2e::Ocpp201Station run;
    e2e::CentralSystem &cs = run.cs;
    testsupport::ModuleModel &module = run.module;
    ASSERT_TRUE(run.prepare()) << "defaults/setting missing";
    ASSERT_TRUE(run.startCentralSystem(60, true).isEmpty());
    ASSERT_TRUE(run.startStation());
    auto context = [&] { return run.context(40, 60); };
    ASSERT_TRUE(run.connectModule()) << run.station.consoleTail();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << context();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StatusNotification"), 30000, 0,
                             [](const QJsonObject &p) { return p.value("evseId").toInt() == 1; })
                     .isEmpty())
        << context();

    module.plug(1, true);
    ASSERT_TRUE(module.presentCard(1, "E2E-CARD-201"));
    const QJsonObject authorize = cs.waitCall(QStringLiteral("Authorize"), 30000);
    ASSERT_FALSE(authorize.isEmpty()) << "no Authorize\n" << context();
    EXPECT_EQ(authorize.value("idToken").toObject().value("idToken").toString(), QStringLiteral("E2E-CARD-201"));
    EXPECT_EQ(authorize.value("idToken").toObject().value("type").toString(), QStringLiteral("ISO14443"));
    const bool started = testsupport::eventually(
        [&] {
            for (const testsupport::ModuleModel::StartStop &s : module.startStops())
                if (s.gun == 1 && s.startSource != 0)
                    return true;
            return false;
        },
        30000, 50);
    EXPECT_TRUE(started) << "no start command at gun 1\n" << context();
    EXPECT_TRUE(cs.complaints().isEmpty()) << cs.complaints().join(QLatin1Char('\n')).toStdString();

    run.finish(120);
}
