// The operator-platform client on a live link to the platform peer: the
// connection and BootSign, the answer waits and the fail counter, heartbeats,
// the clock, frames, and the reconnection.
#include "VoskClientFixture.h"

#include "CSocketUtil.h"

#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"

#include <QDateTime>
#include <QJsonArray>

using vosktest::Received;

namespace {

// The keys in the order they are sent. They are compared as one string, so a missing, added or
// moved key fails; the parsed payload could not show this, because QJsonObject does not keep the
// order.
const char *const kBootKeys =
    "socketType,pileCode,connectorId,pileType,connectorNum,hardVersion,softVersion,totalPower,curCaculate,"
    "offlineCharge,directStart,startCard,startApp,startVin,startAccount,combineCharge,netType,currentTime,timeZone,"
    "hasAcMeter";

QStringList commandLines(const testsupport::RecordingRunner &r) { return r.lines(); }

} // namespace

class VoskClientTest : public VoskClientFixture {};

TEST_F(VoskClientTest, ReaderWaitsForThePlatformSelectionThenConnectsAndBootSignComesFirst)
{
    // Has to be set before the reader is created, or the reader would find the platform already
    // selected and connect.
    g_SYS_pileparam[0].PlatformType = 0;
    Rafu_ReadThread_create(0);
    ASSERT_TRUE(reader());
    // a minute of station time with the OCPP selection: no connection
    for (int i = 0; i < 12; ++i)
        clock.advanceMs(5000);
    EXPECT_FALSE(peer->waitFor([&] { return peer->connections() > 0; }, 300));

    g_SYS_pileparam[0].PlatformType = 1;
    // Ends the reader's wait at once, so the new selection is seen without moving the station
    // clock.
    reader()->wake();
    ASSERT_TRUE(peer->waitFor([] { return CSocketUtil::gettNetSignal(0) == 1; }));
    Rafu_WriteThread_create(0);
    ASSERT_TRUE(peer->waitCount(QStringLiteral("BootSign"), 1));

    const QByteArray request = peer->handshakes().value(0);
    EXPECT_TRUE(request.contains("Sec-WebSocket-Protocol: rafu1.0")) << request.toStdString();
    // The path is the configured "/vosk/" followed by the pile code P001 and the connector id FF.
    EXPECT_TRUE(request.startsWith("GET /vosk/P001FF ")) << request.toStdString();

    // The first message of all, not the first BootSign, so anything sent ahead of it fails here.
    // With no message, value(0) gives an empty one and the checks fail without an index error.
    const Received boot = peer->messages().value(0);
    EXPECT_EQ(boot.name, QStringLiteral("BootSign"));
    EXPECT_EQ(boot.kind, 2);
    EXPECT_EQ(boot.keys, QByteArray(kBootKeys));
    const QJsonObject p = boot.payload;
    EXPECT_EQ(p.value("socketType").toInt(), 1);
    EXPECT_EQ(p.value("pileCode").toString(), QStringLiteral("P001"));
    EXPECT_EQ(p.value("connectorId").toString(), QStringLiteral("FF"));
    EXPECT_EQ(p.value("pileType").toInt(), 1);
    EXPECT_EQ(p.value("connectorNum").toInt(), 2);
    EXPECT_EQ(p.value("hardVersion").toString(), QStringLiteral("HW6.02"));
    EXPECT_EQ(p.value("softVersion").toString(), QStringLiteral("V0T1056"));
    // This and the start options below match what SetUp stores: 120 for the power, VIN start on,
    // password start off, double start on.
    EXPECT_EQ(p.value("totalPower").toInt(), 120);
    EXPECT_EQ(p.value("curCaculate").toInt(), 1);
    EXPECT_EQ(p.value("offlineCharge").toInt(), 1);
    EXPECT_EQ(p.value("directStart").toInt(), 0);
    EXPECT_EQ(p.value("startCard").toInt(), 1);
    EXPECT_EQ(p.value("startApp").toInt(), 1);
    EXPECT_EQ(p.value("startVin").toInt(), 1);
    EXPECT_EQ(p.value("startAccount").toInt(), 0);
    EXPECT_EQ(p.value("combineCharge").toInt(), 1);
    EXPECT_EQ(p.value("netType").toInt(), 1);
    EXPECT_EQ(p.value("timeZone").toInt(), 8);
    EXPECT_EQ(p.value("hasAcMeter").toInt(), 0);
    const QString t = p.value("currentTime").toString();
    EXPECT_TRUE(t.endsWith(QStringLiteral("+0800"))) << t.toStdString();
    // The first 19 characters are the date and time without the zone suffix, which the format
    // could not parse.
    EXPECT_EQ(QDateTime::fromString(t.left(19), QStringLiteral("yyyy-MM-ddThh:mm:ss")).isValid(), true);
}

// The zone number carries whole hours only, while the suffix of currentTime keeps the minutes: 330
// is 5 hours and 30 minutes, so 5 and +0530; -300 gives -5 and -0500.
TEST_F(VoskClientTest, BootSignTimeZoneFollowsTheMinuteOffset)
{
    struct Case {
        int offset;
        int zone;
        const char *suffix;
    };
    for (const Case c : {Case{330, 5, "+0530"}, Case{-300, -5, "-0500"}}) {
        SCOPED_TRACE(c.offset);
        g_SYS_pileparam[0].SYS_officetime = c.offset;
        // The peer lives through both cases, so its messages add up. The count before the start, 0
        // and then 1, is also the index of this case's BootSign.
        const int before = peer->count(QStringLiteral("BootSign"));
        startClient();
        ASSERT_TRUE(peer->waitCount(QStringLiteral("BootSign"), before + 1));
        const QJsonObject p = peer->named(QStringLiteral("BootSign")).value(before).payload;
        EXPECT_EQ(p.value("timeZone").toInt(), c.zone);
        EXPECT_TRUE(p.value("currentTime").toString().endsWith(QLatin1String(c.suffix)))
            << p.value("currentTime").toString().toStdString();
        // The next case needs a new client, because BootSign is sent at the start of a link and
        // would not repeat for a changed offset.
        stopClient();
    }
}

// Holds back the BootSign answer until the client gives the link up, then lets the second link
// succeed. The failure is counted when the answer wait runs out, not when the message is sent.
TEST_F(VoskClientTest, UnansweredBootSignCountsAFailureClearsTheLinkAndIsSentAgainOnTheRebuiltLink)
{
    peer->answerBoot = false;
    startClient();
    ASSERT_TRUE(peer->waitCount(QStringLiteral("BootSign"), 1));
    EXPECT_EQ(CSocketUtil::getFailCounter(0), 0);
    // the answer wait runs out
    ASSERT_TRUE(advanceUntil([] { return CSocketUtil::gettNetSignal(0) == 0; }, 12));
    EXPECT_GE(CSocketUtil::getFailCounter(0), 1);
    // BootSign stays queued; the failures it costs on the dead link rebuild it
    peer->answerBoot = true;
    // (the reconnect's back-off runs on the station clock)
    ASSERT_TRUE(advanceUntil(
        [&] {
            // Connections are numbered from 1, so 2 means the repeat came over the rebuilt link
            // and not again over the first.
            const auto boots = peer->named(QStringLiteral("BootSign"));
            return !boots.isEmpty() && boots.last().connection == 2;
        },
        30));
    // No heartbeat goes out while BootSign is still waiting to be accepted.
    EXPECT_EQ(peer->count(QStringLiteral("Heartbeats")), 0);
}

// A refusal is an answer, so the link drops without the clock having to run out an answer wait;
// only the reconnection needs time to move.
TEST_F(VoskClientTest, RefusedBootSignClearsTheLinkAndBootSignIsRepeated)
{
    peer->bootResult = 3;
    startClient();
    ASSERT_TRUE(peer->waitCount(QStringLiteral("BootSign"), 1));
    ASSERT_TRUE(peer->waitFor([] { return CSocketUtil::gettNetSignal(0) == 0; }));
    // The slot outlives the refusal and the lost link, and this is what makes the writer send
    // BootSign again.
    EXPECT_TRUE(writer()->getDataSignal(0, 2));
    peer->bootResult = 1;
    // (the reconnect's back-off runs on the station clock)
    ASSERT_TRUE(advanceUntil([&] { return peer->count(QStringLiteral("BootSign")) >= 2; }, 30));
    ASSERT_TRUE(peer->waitFor([this] { return !writer()->getDataSignal(0, 2); }));
    EXPECT_EQ(CSocketUtil::gettNetSignal(0), 1);
}

TEST_F(VoskClientTest, HeartbeatsEvery30sThenEveryWorkInfoInterval)
{
    startAndBoot();
    EXPECT_EQ(peer->count(QStringLiteral("Heartbeats")), 0);
    // The settled form is needed because the intervals below are taken from the time the platform
    // stamps on reading; a plain step could move the clock on before a beat was read. Three beats
    // need about 90 of the 120 seconds.
    ASSERT_TRUE(advanceSettledUntil([&] { return peer->count(QStringLiteral("Heartbeats")) >= 3; }, 120));
    auto beats = peer->named(QStringLiteral("Heartbeats"));
    for (int i = 1; i < 3; ++i)
        EXPECT_NEAR(double(beats[i].at - beats[i - 1].at) / 1000, 30, 1) << i;
    EXPECT_EQ(beats[0].keys, QByteArray("pileCode,connectorId"));

    // WorkInfo: the heartbeat goes out at once, then with the new interval
    ASSERT_TRUE(peer->request("wi-1", "WorkInfo",
                              R"({"pileCode":"P001","connectorId":"FF","keepLiveInterval":60,"keepLiveNum":5})"));
    ASSERT_EQ(answerTo("wi-1").name, QStringLiteral("WorkInfo"));
    // The clock is not moved here, so the fourth beat can only come from the WorkInfo itself. It
    // is beats[3], the start of the first full 60 second interval.
    ASSERT_TRUE(peer->waitCount(QStringLiteral("Heartbeats"), 4));
    ASSERT_TRUE(advanceSettledUntil([&] { return peer->count(QStringLiteral("Heartbeats")) >= 6; }, 200));
    beats = peer->named(QStringLiteral("Heartbeats"));
    EXPECT_NEAR(double(beats[4].at - beats[3].at) / 1000, 60, 1);
    EXPECT_NEAR(double(beats[5].at - beats[4].at) / 1000, 60, 1);
}

// Only misses in a row count towards keepLiveNum. Each round waits for the beat and then for the
// miss count to settle, so the next answer setting cannot reach the earlier beat.
TEST_F(VoskClientTest, MissedHeartbeatsRebuildTheLinkAndAnAnswerRestartsTheCount)
{
    startAndBoot();
    g_SYS_pileparam[0].keepLiveNum = 3;
    // miss, miss, answer, miss, miss: no reconnection
    const bool answers[] = {false, false, true, false, false};
    // With a limit of 3 the count runs 1, 2, then 0 on the answer, then 1, 2. Without the restart
    // the fourth beat would be the third miss and rebuild the link.
    const int missesAfter[] = {1, 2, 0, 1, 2};
    for (int i = 0; i < 5; ++i) {
        peer->answerHeartbeat = answers[i];
        ASSERT_TRUE(advanceUntil([&] { return peer->count(QStringLiteral("Heartbeats")) >= i + 1; }, 60)) << i;
        ASSERT_TRUE(advanceUntil([&] { return writer()->heartbeatMissCount() == missesAfter[i]; }, 20)) << i;
    }
    EXPECT_EQ(writer()->heartbeatMissCount(), 2);
    EXPECT_EQ(peer->connections(), 1);

    // the third miss in a row: reset, every slot cleared, reconnection, BootSign again
    peer->answerHeartbeat = false;
    // Leaves the new link without an accepted BootSign, so it stays at that step while the slots
    // and the last heartbeat are checked.
    peer->answerBoot = false;
    ASSERT_TRUE(advanceUntil([&] { return peer->connections() == 2; }, 120));
    ASSERT_TRUE(peer->waitFor([&] {
        const auto boots = peer->named(QStringLiteral("BootSign"));
        return boots.size() == 2 && boots.last().connection == 2;
    }));
    EXPECT_EQ(peer->named(QStringLiteral("Heartbeats")).last().connection, 1);
    for (int g = 0; g <= 2; ++g)
        for (int slot : {10, 18})
            EXPECT_FALSE(writer()->getDataSignal(uint8_t(g), slot)) << g << "/" << slot;
}

// The expected command holds the platform's UTC time plus the offset: 06:07:08 and 480 minutes
// give 14:07:08, while 20:47:08 and 330 minutes pass midnight to 02:17:08 the next day. Month 13
// does not parse, so nothing is run.
TEST_F(VoskClientTest, ClockIsSetOnlyWhenAllGunsAreIdleAndTheTimeParses)
{
    struct Case {
        const char *name;
        int gun2Status;
        int offset;
        QByteArray platformTime;
        QStringList expected;
    };
    const Case cases[] = {
        {"idle and faulted",
         6,
         480,
         "2024-03-05T06:07:08",
         {QStringLiteral("date -s '2024-03-05 14:07:08'"), QStringLiteral("hwclock -w")}},
        {"half-hour zone",
         0,
         330,
         "2024-03-05T20:47:08",
         {QStringLiteral("date -s '2024-03-06 02:17:08'"), QStringLiteral("hwclock -w")}},
        {"gun 2 charging", 2, 480, "2024-03-05T06:07:08", {}},
        {"malformed time", 0, 480, "2024-13-05T06:07:08", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Status, offset and platform time are set while no client runs, since the boot answer
        // already makes it decide about the clock.
        guns[2].Work_Status = uint8_t(c.gun2Status);
        g_SYS_pileparam[0].SYS_officetime = c.offset;
        peer->setPlatformTime(c.platformTime);
        runner->clearCalls();
        startAndBoot();
        // the clock follows the acceptance
        peer->waitFor([&] { return runner->lines().size() >= std::max(1, int(c.expected.size())); }, 300);
        EXPECT_EQ(commandLines(*runner), c.expected);
        stopClient();
    }
}

TEST_F(VoskClientTest, HeartbeatAnswerSetsTheClockOnlyWhenMoreThan4sOff)
{
    // The boot answer sets the clock of an idle station whatever its skew:
    // its two commands are through before the heartbeats are looked at (they
    // may come after the boot is answered).
    peer->setPlatformTimeSource([this] { return platformNow(0); });
    startAndBoot();
    ASSERT_TRUE(peer->waitFor([this] { return runner->lines().size() >= 2; }))
        << runner->lines().join('\n').toStdString();
    // One value on each side of the limit: 3 seconds must run nothing, 5 must run both commands.
    for (const int skew : {3, 5}) {
        SCOPED_TRACE(skew);
        runner->clearCalls();
        // Worked out anew for each answer, so the skew stays the same while the station clock
        // moves on to the next heartbeat.
        peer->setPlatformTimeSource([this, skew] { return platformNow(skew); });
        const int before = peer->count(QStringLiteral("Heartbeats"));
        ASSERT_TRUE(advanceUntil([&] { return peer->count(QStringLiteral("Heartbeats")) > before; }, 60));
        // the reader sets the clock, if at all, before it clears the wait for the answer
        ASSERT_TRUE(peer->waitFor([this] { return !writer()->getAckDataSignal(0, 10); }));
        if (skew == 3) {
            EXPECT_TRUE(runner->lines().isEmpty()) << runner->lines().join('\n').toStdString();
        } else {
            ASSERT_EQ(runner->lines().size(), 2);
            EXPECT_TRUE(runner->lines().value(0).startsWith(QStringLiteral("date -s")));
            EXPECT_EQ(runner->lines().value(1), QStringLiteral("hwclock -w"));
        }
    }
}

TEST_F(VoskClientTest, FramesAreHandledInOrderAcrossAndWithinReadsAndPingsArePonged)
{
    startAndBoot();
    // Builds a request, kind 2, whose answer comes back as kind 3 with the same id. Operations 1
    // and 2 alternate below, so the final state depends on the order of handling.
    auto forbid = [](const char *id, int op) {
        return "[2,\"" + QByteArray(id)
               + "\",\"RemoteForbide\",{\"pileCode\":\"P001\",\"connectorId\":\"FF\","
                 "\"operation\":"
               + QByteArray::number(op) + "}]";
    };
    // one message split over two writes
    const QByteArray split = vosktest::VoskPlatformPeer::textFrame(forbid("s-1", 1));
    // Nine bytes are the two header bytes and the first seven of the text, [2,"s-1, so the station
    // holds a known length but an unfinished message.
    ASSERT_TRUE(peer->sendRaw(split.left(9)));
    // read before the rest is sent, so the station reads the message in two pieces
    ASSERT_TRUE(peer->readByStation());
    ASSERT_TRUE(peer->sendRaw(split.mid(9)));
    ASSERT_EQ(answerTo("s-1").payload.value("result").toInt(), 1);
    // three messages in one write
    ASSERT_TRUE(peer->sendRaw(vosktest::VoskPlatformPeer::textFrame(forbid("t-1", 2))
                              + vosktest::VoskPlatformPeer::textFrame(forbid("t-2", 1))
                              + vosktest::VoskPlatformPeer::textFrame(forbid("t-3", 2))));
    // a message after a ping, in one write
    ASSERT_TRUE(peer->sendRaw(nettest::PeerConnection::frame(0x89, "are-you-there")
                              + vosktest::VoskPlatformPeer::textFrame(forbid("p-1", 1))));
    ASSERT_TRUE(peer->waitFor(
        [&] {
            int n = 0;
            for (const Received &m : peer->messages())
                n += m.kind == 3 ? 1 : 0;
            // One answer for each of s-1, t-1, t-2, t-3 and p-1.
            return n >= 5;
        },
        3000));
    QList<QByteArray> order;
    for (const Received &m : peer->messages())
        if (m.name == QLatin1String("RemoteForbide"))
            order << m.id;
    EXPECT_EQ(order, (QList<QByteArray>{"s-1", "t-1", "t-2", "t-3", "p-1"}));
    ASSERT_TRUE(peer->waitCount(QStringLiteral("PONG"), 1));
    // A pong has to carry the same data as the ping it answers.
    EXPECT_EQ(peer->named(QStringLiteral("PONG")).value(0).text, QByteArray("are-you-there"));
    // The operations were 1, 2, 1, 2, 1, so the last one handled leaves gun 1 forbidden.
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Disable, 1);
}

// Here the platform ends a healthy link, so no answer wait or missed heartbeat is involved and the
// reader has to notice the close itself.
TEST_F(VoskClientTest, CloseFromThePlatformRebuildsTheLinkWithANewBootSign)
{
    startAndBoot();
    ASSERT_TRUE(peer->closeLink());
    // (the reconnect's back-off runs on the station clock)
    ASSERT_TRUE(advanceUntil([&] { return peer->connections() == 2; }, 30));
    ASSERT_TRUE(peer->waitFor([&] {
        const auto boots = peer->named(QStringLiteral("BootSign"));
        // Exactly two: one BootSign for each link, with no extra repeat on the new one.
        return boots.size() == 2 && boots.last().connection == 2;
    }));
    // The new BootSign must also be accepted; being sent on the second link does not yet clear
    // slot 2.
    ASSERT_TRUE(peer->waitFor([this] { return !writer()->getDataSignal(0, 2); }));
    EXPECT_EQ(CSocketUtil::gettNetSignal(0), 1);
}
