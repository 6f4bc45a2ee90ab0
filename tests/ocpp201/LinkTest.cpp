// The receive thread on its link: first connection, reading, pings, and the
// rebuild of a dropped link.
#include "LinkFixture.h"

#include "CSocketUtil.h"
#include "FakeClock.h"
#include "records/PileData.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace {

const QByteArray kBootPayload = R"({"reason":"PowerUp","chargingStation":{"model":"M1","vendorName":"V1"}})";

// Answers every BootNotification with Pending.
QByteArray bootPending(const QByteArray &text)
{
    const Answer a = answerOf(text);
    if (a.type == 2 && text.contains("\"BootNotification\""))
        return "[3,\"" + a.id + "\",{\"currentTime\":\"2024-03-01T08:05:03Z\",\"interval\":10,\"status\":\"Pending\"}]";
    return QByteArray();
}

} // namespace

class FirstConnection : public LinkFixture, public ::testing::WithParamInterface<int> {};

TEST_P(FirstConnection, WaitsForTheModulesUpTo36CyclesOf5sThen10s)
{
    const bool moduleLinkUp = GetParam() == 1;
    g_SYS_pileData[0].CCM_Network_Status = moduleLinkUp ? 1 : 0;
    cs.serve();
    makeThreads(false, false);
    const qint64 start = clock.nowMs();
    reader->start();
    ASSERT_TRUE(waitUntil([&] { return cs.connections() == 1; }, 10000));
    const qint64 expected = moduleLinkUp ? 10000 : 36 * 5000 + 10000;
    EXPECT_EQ(cs.connectTimes().at(0) - start, expected);
    // connected: resending of BootNotification every 5 s, logged out
    ASSERT_TRUE(waitUntil([&] { return writer->cmd02PeriodOn(); }));
    EXPECT_EQ(writer->tickPeriod(0, OCPP_201_CMD_BootNotification).load(), 5);
    EXPECT_EQ(writer->GetloginSignal(), 0);
}

INSTANTIATE_TEST_SUITE_P(ModuleLink, FirstConnection, ::testing::Values(0, 1));

// The writer's 1 s timer, whose steps store samples and events, runs in a
// thread of its own while the thread that made the writer (the GUI thread in
// the station) runs its event loop.
TEST_F(LinkFixture, TimerTicksOutsideTheThreadThatMadeTheWriter)
{
    using W = COcpp20PlatFormWriteThread;
    QEventLoop loop;
    std::atomic<QThread *> ticked{nullptr};
    W::setStep(W::RunStep::LoggedOutTick, [&](W &) {
        QThread *none = nullptr;
        if (ticked.compare_exchange_strong(none, QThread::currentThread()))
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    {
        // a clock that runs: the fixture's stands still
        testsupport::FakeClock running(1709280303000LL, 5);
        testsupport::ScopedClock scoped(running);
        W timed(0, QStringLiteral("timed"), nullptr, true);
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    W::setStep(W::RunStep::LoggedOutTick, nullptr);
    ASSERT_NE(ticked.load(), nullptr) << "the timer never ticked";
    EXPECT_NE(ticked.load(), QThread::currentThread());
}

TEST_F(LinkFixture, FramesOfOneReadAreDispatchedInOrder)
{
    cs.serve();
    makeThreads(false, false);
    connectReader();
    loginAccepted();
    cs.send(ScriptedCs::textFrame(csCall("a1", "FooBar", "{}")) + ScriptedCs::textFrame(csCall("a2", "Nothing", "{}")));
    ASSERT_FALSE(cs.waitText(2).isEmpty());
    const Answer first = answerOf(cs.waitText(1));
    const Answer second = answerOf(cs.waitText(2));
    EXPECT_EQ(first.id, "a1");
    EXPECT_EQ(second.id, "a2");
    EXPECT_EQ(first.code, "NotImplemented");
    EXPECT_EQ(second.code, "NotImplemented");
}

TEST_F(LinkFixture, AFrameSplitAtEveryBytePositionIsDispatchedOnce)
{
    cs.serve();
    makeThreads(false, false);
    connectReader();
    loginAccepted();
    const int length = ScriptedCs::textFrame(csCall("s00", "FooBar", "{}")).size();
    for (int at = 1; at < length; ++at) {
        const QByteArray id = "s" + QByteArray::number(at).rightJustified(2, '0');
        const QByteArray frame = ScriptedCs::textFrame(csCall(id, "FooBar", "{}"));
        cs.send(frame.left(at));
        // read before the rest is sent, so the frame arrives in two reads
        ASSERT_TRUE(cs.readByStation()) << "split at " << at;
        cs.send(frame.mid(at));
        ASSERT_EQ(answerOf(cs.waitText(at)).id, id) << "split at " << at;
    }
    // one more frame, whole: the station answers in order, so a second
    // answer to an earlier frame would come before this one's
    cs.send(ScriptedCs::textFrame(csCall("last", "FooBar", "{}")));
    ASSERT_EQ(answerOf(cs.waitText(length)).id, QByteArray("last")) << "a frame answered twice";
    EXPECT_EQ(int(cs.textFrames().size()), length) << "each frame answered once";
}

TEST_F(LinkFixture, APingIsAnsweredAtOnceByAMaskedPong)
{
    cs.serve();
    makeThreads(false, false);
    connectReader();
    const QByteArray payload("0\0001234567\x7f", 10);
    cs.send(nettest::PeerConnection::frame(0x89, payload));
    // the scripted server reads masked client frames only
    ASSERT_TRUE(cs.waitFor([](const std::vector<ScriptedCs::Frame> &f) { return !f.empty(); }, 2000));
    const ScriptedCs::Frame pong = cs.frames().front();
    EXPECT_EQ(pong.opcode, 0xA);
    EXPECT_EQ(pong.payload, payload);
    EXPECT_TRUE(CSocketUtil::getPingFlag(0));
}

TEST_F(LinkFixture, ADroppedLinkLogsOutClearsThePostsAndIsRebuiltWithBootNotificationEverySecond)
{
    stationEncoder(OCPP_201_CMD_BootNotification, sendsPayload(OCPP_201_CMD_BootNotification, kBootPayload, false));
    cs.serve(bootPending);
    makeThreads(false, true);
    connectReader();
    // Pending, with a StatusNotification waiting for the login
    writer->setloginSignal(2);
    writer->OCPP20_SendSignal_Post(1, OCPP_201_CMD_StatusNotification);
    ASSERT_TRUE(writer->OCPP20_SendSignal_Get(1, OCPP_201_CMD_StatusNotification));

    cs.drop();
    cs.serve(bootPending);
    // the reader's pause after the empty read is on the station clock
    ASSERT_TRUE(waitUntil([&] {
        clock.advanceMs(500);
        return g_SYS_pileData[0].platformTimeoutFlag.load() == 1 && writer->GetloginSignal() == 0;
    }));
    // so is its back-off before the new connection
    ASSERT_TRUE(waitUntil(
        [&] {
            clock.advanceMs(500);
            return cs.connections() == 2 && CSocketUtil::gettNetSignal(0) == 1;
        },
        10000));
    // the period the rebuilt link sets after clearing the posts (the first
    // connection left the period on, at 5 s)
    ASSERT_TRUE(waitUntil(
        [&] { return writer->cmd02PeriodOn() && writer->tickPeriod(0, OCPP_201_CMD_BootNotification).load() == 1; }));
    EXPECT_FALSE(writer->OCPP20_SendSignal_Get(1, OCPP_201_CMD_StatusNotification)) << "pending posts are lost";
    EXPECT_EQ(writer->GetloginSignal(), 0);
    EXPECT_EQ(g_SYS_pileData[0].platformTimeoutFlag.load(), 1);
    EXPECT_EQ(writer->tickPeriod(0, OCPP_201_CMD_BootNotification).load(), 1);

    // each second of the timer brings a BootNotification
    const int before = int(cs.textFrames().size());
    for (int second = 1; second <= 3; ++second) {
        writer->mythread_time_run();
        ASSERT_FALSE(cs.waitText(before + second).isEmpty()) << "second " << second;
        EXPECT_TRUE(cs.waitText(before + second).contains("\"BootNotification\""));
        ASSERT_TRUE(waitUntil([&] { return !writer->OCPP20_SendSignal_Get(0, OCPP_201_CMD_BootNotification); }));
    }
}
