// Security events: the queue (first in, first out, 50 waiting at most, safe
// for raisers on many threads), the raise function that only the pile-0
// writer serves, and SecurityEventNotification against the strict central
// system: held back until the first Heartbeat after a login, stamped with the
// time of raising, logged, and kept across a reconnect.
#include "SecurityFixture.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "runtime/SecurityEvents.h"

#include <QDateTime>
#include <QThread>

#include <thread>
#include <vector>

namespace {

// The station clock (local wall time) at which the UTC instant is reached
// with the fixture's 480-minute offset.
qint64 localClockForUtc(const QDateTime &utc)
{
    const QDateTime wall = utc.addSecs(480 * 60);
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime).toMSecsSinceEpoch();
}

QString typeName(int id)
{
    char text[50];
    COcpp16PlatFormWritThread::getSecurityEventName(text, id);
    return QString::fromLatin1(text);
}

} // namespace

TEST(SecurityEventQueue, HandsEventsOverFirstInFirstOutAndDropsThe51st)
{
    COcpp16Util util;
    util.setSecurityEventIDBuff(4);
    util.setSecurityEventIDBuff(9);
    EXPECT_EQ(util.getSecurityEventHas(), 4);
    // a freed slot does not let a newer event overtake an older one
    util.setSecurityEventIDBuff(1);
    EXPECT_EQ(util.getSecurityEventHas(), 9);
    EXPECT_EQ(util.getSecurityEventHas(), 1);
    EXPECT_EQ(util.getSecurityEventHas(), 0);
    EXPECT_FALSE(util.securityEventWaiting());

    for (int i = 1; i <= 51; ++i)
        util.setSecurityEventIDBuff(i);
    std::vector<int> taken;
    while (const int id = util.getSecurityEventHas())
        taken.push_back(id);
    ASSERT_EQ(taken.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(taken[size_t(i)], i + 1);
    // no number is 0, which marks a free slot
    util.setSecurityEventIDBuff(0);
    util.setSecurityEventIDBuff(256);
    EXPECT_FALSE(util.securityEventWaiting());
}

TEST(SecurityEventQueue, RaisersOnSeveralThreadsLoseNoneBelowTheLimit)
{
    COcpp16Util util;
    constexpr int kThreads = 5;
    constexpr int kEach = 10;
    std::vector<std::thread> raisers;
    raisers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
        raisers.emplace_back([&util, t] {
            for (int i = 0; i < kEach; ++i)
                util.setSecurityEventIDBuff(t * kEach + i + 1);
        });
    for (std::thread &r : raisers)
        r.join();
    std::vector<int> next(kThreads, 1);
    int count = 0;
    while (const int id = util.getSecurityEventHas()) {
        const int t = (id - 1) / kEach;
        EXPECT_EQ((id - 1) % kEach + 1, next[size_t(t)]) << "thread " << t << " out of order";
        next[size_t(t)] = (id - 1) % kEach + 2;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kEach);
}

TEST(SecurityEventQueue, OnlyThePile0WriterReceivesRaisedEvents)
{
    ASSERT_FALSE(tcu::hasSecurityEventSender());
    tcu::raiseSecurityEvent(OCPP16_SE_SettingSystemTime); // no writer: nothing happens

    auto *pile1 = new COcpp16PlatFormWritThread(QStringLiteral("w1"), 1, false);
    EXPECT_FALSE(tcu::hasSecurityEventSender());
    tcu::raiseSecurityEvent(OCPP16_SE_SettingSystemTime);
    EXPECT_FALSE(pile1->util().securityEventWaiting());

    auto *pile0 = new COcpp16PlatFormWritThread(QStringLiteral("w0"), 0, false);
    tcu::raiseSecurityEvent(OCPP16_SE_MemoryExhaustion);
    EXPECT_EQ(pile0->util().getSecurityEventHas(), OCPP16_SE_MemoryExhaustion);
    EXPECT_FALSE(pile1->util().securityEventWaiting());

    delete pile1; // removes nothing of another writer
    EXPECT_TRUE(tcu::hasSecurityEventSender());
    delete pile0;
    EXPECT_FALSE(tcu::hasSecurityEventSender());
    tcu::raiseSecurityEvent(OCPP16_SE_SettingSystemTime);
}

TEST(SecurityEventQueue, TypeTextsOfTheEventNumbers)
{
    EXPECT_EQ(typeName(1), QStringLiteral("FirmwareUpdated"));
    EXPECT_EQ(typeName(4), QStringLiteral("SettingSystemTime"));
    EXPECT_EQ(typeName(15), QStringLiteral("InvalidCentralSystemCertificate"));
    EXPECT_EQ(typeName(16), QStringLiteral("InvalidChargePointCertificate"));
    EXPECT_EQ(typeName(18), QStringLiteral("InvalidTLSCipherSuite"));
    // the station's own, beyond the protocol's list
    EXPECT_EQ(typeName(OCPP16_SE_DatabaseWritesRefused), QStringLiteral("DatabaseWritesRefused"));
    EXPECT_EQ(typeName(OCPP16_SE_DatabaseDamaged), QStringLiteral("DatabaseDamaged"));
    EXPECT_EQ(typeName(0), QString());
    EXPECT_EQ(typeName(21), QString());
}

TEST_F(SecurityFixture, EventsWaitForTheFirstHeartbeatThenGoInRaisingOrder)
{
    startLoggedIn45();
    const int from = peer.lineCount();
    for (int id : {OCPP16_SE_SettingSystemTime, OCPP16_SE_MemoryExhaustion, OCPP16_SE_FirmwareUpdated})
        tcu::raiseSecurityEvent(id);
    // real time in which an early event would go out
    QThread::msleep(500);
    EXPECT_TRUE(events(from).isEmpty()) << "sent before the first Heartbeat";

    const int hb = heartbeat();
    ASSERT_GE(hb, 0);
    EXPECT_EQ(waitEventTypes(3, from), (QStringList{"SettingSystemTime", "MemoryExhaustion", "FirmwareUpdated"}));
    EXPECT_EQ(events(hb).size(), 3);
    for (const QJsonObject &c : events(from)) {
        const QJsonObject p = c.value(QStringLiteral("params")).toObject();
        EXPECT_TRUE(p.contains(QStringLiteral("techInfo")));
        EXPECT_EQ(p.value(QStringLiteral("techInfo")).toString(QStringLiteral("absent")), QString());
    }
    EXPECT_FALSE(writer->util().securityEventWaiting());
    expectAllValid();
}

TEST_F(SecurityFixture, AnEventCarriesTheTimeItWasRaisedOnTheWireAndInTheSecurityLog)
{
    startLoggedIn45();
    crawl.setNowMs(localClockForUtc(QDateTime(QDate(2030, 1, 1), QTime(10, 0, 0), Qt::UTC)));
    tcu::raiseSecurityEvent(OCPP16_SE_SettingSystemTime);
    crawl.advanceMs(5 * 60 * 1000);

    const int hb = heartbeat();
    ASSERT_EQ(waitEventTypes(1, hb), QStringList{"SettingSystemTime"});
    const QJsonObject p = events(hb).first().value(QStringLiteral("params")).toObject();
    EXPECT_EQ(p.value(QStringLiteral("timestamp")).toString(), QStringLiteral("2030-01-01T10:00:00Z"));
    EXPECT_EQ(p.value(QStringLiteral("techInfo")).toString(QStringLiteral("absent")), QString());

    const QList<QStringList> rows = securityLogRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first(), (QStringList{"SettingSystemTime", "2030-01-01 10:00:00", ""}));
    expectAllValid();
}

TEST_F(SecurityFixture, FiftyEventsRaisedWhileTheLinkIsDownGoOutAfterTheReconnectAndItsFirstHeartbeat)
{
    startLoggedIn45();
    ASSERT_GE(heartbeat(), 0);

    // the central system goes away and the station cannot reach it
    linkPort = closedPort();
    script(R"({"cmd":"close"})");
    ASSERT_TRUE(linkDropped());
    ASSERT_TRUE(waitUntil([&] { return writer->GetloginSignal() == 0 && CSocketUtil::gettNetSignal(0) == 0; }));
    const int down = peer.lineCount();
    for (int i = 0; i < 51; ++i)
        tcu::raiseSecurityEvent(i % 18 + 1);
    QStringList expected;
    for (int i = 0; i < 50; ++i)
        expected << typeName(i % 18 + 1);

    // back: connected, then booted, then the first Heartbeat lets them go
    linkPort = port;
    ASSERT_TRUE(reconnected(down));
    ASSERT_TRUE(waitUntil([] { return CSocketUtil::gettNetSignal(0) == 1; }));
    // real time in which an early event would go out
    QThread::msleep(300);
    EXPECT_TRUE(events(down).isEmpty()) << "sent before the BootNotification";
    ASSERT_TRUE(waitUntil([&] {
        tick();
        return writer->GetloginSignal() == 1;
    })) << "no login after the reconnect";
    // real time in which an early event would go out
    QThread::msleep(300);
    EXPECT_TRUE(events(down).isEmpty()) << "sent before the first Heartbeat";

    const int hb = heartbeat();
    ASSERT_GE(hb, 0);
    EXPECT_EQ(waitEventTypes(50, down), expected);
    EXPECT_EQ(events(hb).size(), 50);
    EXPECT_FALSE(writer->util().securityEventWaiting());
    EXPECT_EQ(securityLogRows().size(), 50);
    expectAllValid();
}

// Every damaged database file the start-up sets aside goes to the central
// system as a security event that names it, and into the security log.
TEST_F(SecurityFixture, DamagedDatabaseFilesGoOutAsEventsNamingThem)
{
    startLoggedIn45();
    const int from = peer.lineCount();
    DbSession::closeThreadConnections();
    const char *const damaged[] = {"chargingHistory.db", "ocpp16_metervalue.db"};
    for (const char *file : damaged)
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../db/") + QLatin1String(file), QByteArray(8192, 'x')));
    ASSERT_EQ(CDb::setAsideDamagedFiles().size(), 2);

    ASSERT_GE(heartbeat(), 0);
    ASSERT_EQ(waitEventTypes(2, from), (QStringList{"DatabaseDamaged", "DatabaseDamaged"}));
    const QList<QJsonObject> sent = events(from);
    const QList<QStringList> rows = securityLogRows();
    ASSERT_EQ(rows.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QString techInfo = sent[i].value(QStringLiteral("params")).toObject().value("techInfo").toString();
        const QString prefix = QLatin1String(damaged[i]) + QStringLiteral(" damaged, set aside as ")
                               + QLatin1String(damaged[i]) + QStringLiteral(".damaged-");
        EXPECT_TRUE(techInfo.startsWith(prefix)) << techInfo.toStdString();
        EXPECT_EQ(rows[i].at(0), QStringLiteral("DatabaseDamaged"));
        EXPECT_EQ(rows[i].at(2), techInfo);
    }
    expectAllValid();
}
