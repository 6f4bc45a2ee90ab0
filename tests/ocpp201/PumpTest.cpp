// The send pump: attempts and waits from the device model, the link rule,
// and what holds a message back.
#include "LinkFixture.h"

#include "CSocketUtil.h"
#include "records/PileData.h"

#include <thread>

namespace {

// These tests run the sender against a scripted central system on a station clock that they move
// by hand, so waits of minutes are checked without spending them. Each test serves, makes the
// threads, connects and logs in, in that order. The PumpFixture tests then run the pump in the
// background for one message at a time, while the others use the send thread or send directly. The
// writer's failure count and platformTimeoutFlag carry over from one message to the next within a
// test.
constexpr qint64 kSecond = 1000;

// Answers a CALL (type 2) with a CALLRESULT that repeats its id, which is how the station matches
// the two; for other frames it returns an empty array.
QByteArray heartbeatAnswer(const QByteArray &text)
{
    const Answer a = answerOf(text);
    return a.type == 2 ? "[3,\"" + a.id + "\",{\"currentTime\":\"2024-03-01T08:05:03Z\"}]" : QByteArray();
}

} // namespace

class PumpFixture : public LinkFixture {
protected:
    // Connected and logged in, the send thread not running: the test drives the pump.
    void connected(ScriptedCs::Responder responder = ScriptedCs::Responder())
    {
        // Set before the reader connects. The pump tests pass no responder, so their calls go
        // unanswered and each attempt runs out its full wait.
        cs.serve(responder);
        makeThreads(false, false);
        connectReader();
        loginAccepted();
    }
    // No frame beyond the count once the pump has seen the clock's last step.
    bool noNewFrame(size_t count) { return lookedAndDelivered(pumpThread()) && cs.textFrames().size() == count; }
    // Waits for the kth frame of the exchange and lets the station clock run
    // up to one millisecond before the wait after it ends.
    void expectAttempt(size_t k, qint64 waitMs)
    {
        // The pump runs on another thread, so the frame is waited for first; the exact count after
        // it catches a surplus one. Comparing the last frame with the first assumes that the test
        // sends a single message.
        ASSERT_TRUE(cs.waitFor([&](const std::vector<ScriptedCs::Frame> &) { return cs.textFrames().size() >= k; }))
            << "attempt " << k;
        ASSERT_EQ(cs.textFrames().size(), k);
        EXPECT_EQ(cs.textFrames().back().payload, cs.textFrames().front().payload) << "the same frame again";
        // For a 30 s wait the clock stops at 29,999 ms, where the pump must still be waiting, and
        // the last step of 1 ms ends the wait. Stepping the full time at once would not notice a
        // wait that is too short.
        clock.advanceMs(waitMs - 1);
        EXPECT_TRUE(noNewFrame(k)) << "attempt " << k << " waits " << waitMs << " ms";
        EXPECT_FALSE(pumpDone(0));
        clock.advanceMs(1);
    }
};

TEST_F(PumpFixture, ThreeAttemptsWaitThirtySixtyAndNinetySecondsThenTheMessageIsDropped)
{
    setRetries(3, 10); // a base wait below 30 s counts as 30 s
    connected();
    ASSERT_TRUE(writer->encodeCall(0, OCPP_201_CMD_Heartbeat, "{}"));
    // The id enters the map when the call is encoded, before anything is sent, so giving up has to
    // take it out again.
    ASSERT_EQ(writer->util.uniqueIdMapSize(), 1);
    writer->OCPP20_SendSignal_Post(0, OCPP_201_CMD_Heartbeat);
    pumpInBackground(OCPP_201_CMD_Heartbeat, 0, false);
    expectAttempt(1, 30 * kSecond);
    expectAttempt(2, 60 * kSecond);
    // The last attempt also gets its full wait before the pump gives up, so the message is dropped
    // after 30 + 60 + 90 = 180 s.
    expectAttempt(3, 90 * kSecond);
    ASSERT_TRUE(pumpDone());
    EXPECT_EQ(pumpResult(), 1);
    EXPECT_EQ(cs.textFrames().size(), 3u);
    EXPECT_EQ(writer->failureCount(), 1) << "counted once";
    EXPECT_EQ(writer->util.uniqueIdMapSize(), 0) << "given up: its id leaves the map";
    EXPECT_FALSE(writer->OCPP20_SendSignal_Get(0, OCPP_201_CMD_Heartbeat));
}

TEST_F(PumpFixture, RepeatTimesAreKeptBetweenOneAndTenAndTheWaitsGrowByTheBase)
{
    struct Case {
        int repeatTimes;
        int waitMinimum;
        int attempts;
        qint64 baseMs;
    };
    // 0 repeats is raised to 1 attempt, 25 is cut to 10, and 5 stays. With a base of 60 s the last
    // case waits 60, 120, 180, 240 and 300 s, 900 s in all.
    const Case cases[] = {{0, 30, 1, 30 * kSecond}, {25, 30, 10, 30 * kSecond}, {5, 60, 5, 60 * kSecond}};
    connected();
    // The server keeps the frames of all cases, so each case counts on from this total: 1 after
    // the first, 11 after the second, 16 after the third.
    size_t sent = 0;
    for (const Case &c : cases) {
        setRetries(c.repeatTimes, c.waitMinimum);
        ASSERT_TRUE(writer->encodeCall(0, OCPP_201_CMD_Heartbeat, "{}"));
        pumpInBackground(OCPP_201_CMD_Heartbeat, 0, false);
        for (int k = 1; k <= c.attempts; ++k) {
            ASSERT_TRUE(cs.waitFor([&](const std::vector<ScriptedCs::Frame> &) {
                return cs.textFrames().size() >= sent + size_t(k);
            })) << c.repeatTimes
                << ": attempt " << k;
            // the kth attempt waits k times the base (the fifth of 60 s: 300 s)
            clock.advanceMs(k * c.baseMs - 1);
            EXPECT_TRUE(noNewFrame(sent + size_t(k)));
            EXPECT_FALSE(pumpDone(0));
            clock.advanceMs(1);
        }
        ASSERT_TRUE(pumpDone()) << c.repeatTimes;
        sent += size_t(c.attempts);
        EXPECT_EQ(cs.textFrames().size(), sent) << c.repeatTimes;
        // Failures add up across the cases and the third in a row raises this flag, so it is
        // cleared before anything else runs.
        g_SYS_pileData[0].platformTimeoutFlag = 0;
    }
}

TEST_F(PumpFixture, TheThirdFailureInARowRebuildsTheLink)
{
    // One attempt per message, so each pass of the loop is exactly one failure after 30 s.
    setRetries(1, 30);
    connected();
    for (int failure = 1; failure <= 3; ++failure) {
        ASSERT_TRUE(writer->encodeCall(0, OCPP_201_CMD_Heartbeat, "{}"));
        pumpInBackground(OCPP_201_CMD_Heartbeat, 0, false);
        ASSERT_TRUE(
            cs.waitFor([&](const std::vector<ScriptedCs::Frame> &) { return int(cs.textFrames().size()) == failure; }));
        clock.advanceMs(30 * kSecond);
        ASSERT_TRUE(pumpDone());
        // Gives 1, 2, then 0: the third failure starts the count again and raises the flag
        // instead.
        EXPECT_EQ(writer->failureCount(), failure % 3);
        if (failure < 3) {
            EXPECT_EQ(g_SYS_pileData[0].platformTimeoutFlag.load(), 0);
        }
    }
    EXPECT_EQ(g_SYS_pileData[0].platformTimeoutFlag.load(), 1);
    // the reader's pass after its read is on the station clock
    ASSERT_TRUE(waitUntil([&] {
        clock.advanceMs(500);
        return CSocketUtil::gettNetSignal(0) == 0;
    })) << "the link is dropped";
    cs.serve(); // the next connection, once the station has closed this one
    // after the back-off, on the station clock too
    ASSERT_TRUE(waitUntil(
        [&] {
            // The clock has to move inside the condition, as the back-off would never end on a
            // standing clock. The count includes the first connection, so 2 means one reconnect.
            clock.advanceMs(500);
            return cs.connections() == 2;
        },
        15000))
        << "the link is rebuilt";
}

TEST_F(PumpFixture, ThreeFailedBootNotificationsLeaveTheLinkAlone)
{
    setRetries(1, 30);
    connected();
    for (int failure = 1; failure <= 3; ++failure) {
        ASSERT_TRUE(writer->encodeCall(0, OCPP_201_CMD_BootNotification,
                                       R"({"reason":"PowerUp","chargingStation":{"model":"M","vendorName":"V"}})"));
        pumpInBackground(OCPP_201_CMD_BootNotification, 0, false);
        ASSERT_TRUE(
            cs.waitFor([&](const std::vector<ScriptedCs::Frame> &) { return int(cs.textFrames().size()) == failure; }));
        clock.advanceMs(30 * kSecond);
        ASSERT_TRUE(pumpDone());
        EXPECT_EQ(pumpResult(), 1);
    }
    // Three failed heartbeats leave a count of 0 as well, so it is the flag and the connection
    // count below that tell the two cases apart.
    EXPECT_EQ(writer->failureCount(), 0) << "the count starts again";
    EXPECT_FALSE(writer->OCPP20_Get_Rcv_Timoue_Flag());
    EXPECT_EQ(g_SYS_pileData[0].platformTimeoutFlag.load(), 0);
    // real time in which a reconnect would show
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(cs.connections(), 1);
}

TEST_F(LinkFixture, APostHeldByTheLinkTimeOutGoesOnceItClears)
{
    stationEncoder(OCPP_201_CMD_Heartbeat, sendsPayload(OCPP_201_CMD_Heartbeat, "{}", false));
    cs.serve(heartbeatAnswer);
    makeThreads(false, true);
    connectReader();
    loginAccepted();
    // Raised before the post; the other way round the send thread could take the message while the
    // link still looks free.
    g_SYS_pileData[0].platformTimeoutFlag = 1;
    writer->OCPP20_SendSignal_Post(0, OCPP_201_CMD_Heartbeat);
    clock.advanceMs(5 * kSecond);
    // Waits until the send thread has looked at the new time; without this the empty list below
    // could just mean that it had not run yet.
    ASSERT_TRUE(lookedAndDelivered(writer));
    EXPECT_TRUE(cs.textFrames().empty());
    EXPECT_TRUE(writer->OCPP20_SendSignal_Get(0, OCPP_201_CMD_Heartbeat)) << "still pending";

    g_SYS_pileData[0].platformTimeoutFlag = 0;
    clock.advanceMs(kSecond); // looked at again within a second
    ASSERT_FALSE(cs.waitText(1).isEmpty());
    EXPECT_TRUE(cs.waitText(1).contains("\"Heartbeat\""));
    // The frame can arrive before the station clears the signal, so this is polled rather than
    // checked once.
    ASSERT_TRUE(waitUntil([&] { return !writer->OCPP20_SendSignal_Get(0, OCPP_201_CMD_Heartbeat); }));
    EXPECT_EQ(writer->failureCount(), 0);
}

TEST_F(LinkFixture, AStationCallPostedWhileLoggedOutGoesAfterTheLogin)
{
    stationEncoder(OCPP_201_CMD_Heartbeat, sendsPayload(OCPP_201_CMD_Heartbeat, "{}", false));
    cs.serve(heartbeatAnswer);
    makeThreads(false, true);
    connectReader();
    // Connected but not logged in, which is the state under test: the post below has a link and
    // still must wait.
    ASSERT_EQ(writer->GetloginSignal(), 0);
    writer->OCPP20_SendSignal_Post(0, OCPP_201_CMD_Heartbeat);
    clock.advanceMs(3 * kSecond);
    ASSERT_TRUE(lookedAndDelivered(writer));
    EXPECT_TRUE(cs.textFrames().empty()) << "neither the CALL nor a CALLERROR";

    loginAccepted();
    ASSERT_FALSE(cs.waitText(1).isEmpty());
    EXPECT_EQ(answerOf(cs.waitText(1)).type, 2);
    EXPECT_TRUE(cs.waitText(1).contains("\"Heartbeat\""));
    ASSERT_TRUE(lookedAndDelivered(writer)) << "a late CALLERROR would be in by now";
    for (const ScriptedCs::Frame &f : cs.textFrames())
        EXPECT_NE(answerOf(f.payload).type, 4) << f.payload.constData();
}

TEST_F(LinkFixture, AMessageLongerThanOneSixteenBitFrameGoesWhole)
{
    cs.serve();
    makeThreads(false, false);
    connectReader();
    loginAccepted();
    // 70000 bytes is more than the 65535 that a 16-bit WebSocket length field can state.
    const QByteArray data(70000, 'd');
    ASSERT_TRUE(writer->encodeCall(0, OCPP_201_CMD_DataTransferStation, R"({"vendorId":"V","data":")" + data + "\"}"));
    EXPECT_EQ(writer->Ocpp20SendBuf(OCPP_201_CMD_DataTransferStation, 0, true), 0);
    const QByteArray text = cs.waitText(1);
    // The tail holds all 70000 characters and the closing brackets, so a message cut short or
    // missing a piece of the data fails here.
    EXPECT_TRUE(text.endsWith(data + "\"}]"));
    EXPECT_TRUE(text.contains("\"DataTransfer\""));
}
