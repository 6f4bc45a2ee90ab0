// What the send thread lets out while the login is Pending, and that the
// frames of all writers of the link stay whole.
#include "LinkFixture.h"

#include "OcppAnswerBlock.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>
#include <set>
#include <thread>

namespace {

// Runs the station's send and receive threads against a scripted central system and checks which
// frames reach the wire. One test holds the login at Pending while the clock is stepped through
// three periods, then accepts it; the other lets a posting thread, pings and central-system
// requests compete for the one socket. Station calls start from a posted send signal or a queue
// sender. Answers start in a request handler, which posts a block with the message id for the
// answer encoder to turn into a CALLRESULT. Handlers and encoders have to be registered before the
// traffic that needs them.
const QByteArray kBootPayload = R"({"reason":"PowerUp","chargingStation":{"model":"M1","vendorName":"V1"}})";
const QByteArray kTxPayload =
    R"({"eventType":"Started","timestamp":"2024-03-01T08:05:03Z","triggerReason":"Authorized","seqNo":0,)"
    R"("transactionInfo":{"transactionId":"tx-1"}})";

// BootNotification answered Pending, every other CALL with an empty result.
QByteArray pendingCs(const QByteArray &text)
{
    // The station's own results and errors come through here too. Only type 2, a CALL, may be
    // answered, so for the rest the empty text stands for no reply.
    const Answer a = answerOf(text);
    if (a.type != 2)
        return QByteArray();
    // The action is looked for as quoted text anywhere in the message, so a payload holding the
    // same quoted word would be answered Pending as well.
    if (text.contains("\"BootNotification\""))
        return "[3,\"" + a.id + "\",{\"currentTime\":\"2024-03-01T08:05:03Z\",\"interval\":10,\"status\":\"Pending\"}]";
    return "[3,\"" + a.id + "\",{}]";
}

QByteArray actionOf(const QByteArray &text)
{
    // Text that is not a JSON array gives an empty array, whose element 0 reads as 0, so such text
    // ends up with an empty action like an answer does.
    const QJsonArray a = QJsonDocument::fromJson(text).array();
    return a.at(0).toInt() == 2 ? a.at(2).toString().toUtf8() : QByteArray();
}

} // namespace

TEST_F(LinkFixture, WhilePendingOnlyBootNotificationAndAnswersGoOut)
{
    stationEncoder(OCPP_201_CMD_BootNotification, sendsPayload(OCPP_201_CMD_BootNotification, kBootPayload, false));
    stationEncoder(OCPP_201_CMD_FirmwareStatusNotification,
                   sendsPayload(OCPP_201_CMD_FirmwareStatusNotification, R"({"status":"Downloading"})", false));
    // Atomic because the queue sender and the test body both use it. The exchange hands the event
    // out once: the first call encodes it, a later one finds false and returns -1.
    std::atomic<bool> txQueued{true};
    queueSender(OCPP_201_CMD_TransactionEvent, [&](COcpp20PlatFormWriteThread &w) -> int {
        if (!txQueued.exchange(false))
            return -1;
        if (!w.encodeCall(1, OCPP_201_CMD_TransactionEvent, kTxPayload))
            return 1;
        return w.Ocpp20SendBuf(OCPP_201_CMD_TransactionEvent, 1, false);
    });
    cs.serve(pendingCs);
    makeThreads(false, true);
    connectReader();
    // as a Pending answer leaves it: logged in as Pending, BootNotification resent on its period
    writer->setloginSignal(2);
    reader->setBootNotifyStatus(1);
    writer->Set_cmd_02_Period(true, 1);
    // Posted while Pending so that there is a signal to hold back; without it the check for
    // BootNotification alone would pass with nothing waiting.
    writer->OCPP20_SendSignal_Post(0, OCPP_201_CMD_FirmwareStatusNotification);

    // Each turn plays one second by hand: run the timer step, wait for the frame, then wait until
    // the BootNotification signal is clear. Moving the clock before that could mix the leftover of
    // one turn with the send of the next.
    for (size_t second = 1; second <= 3; ++second) {
        writer->mythread_time_run();
        ASSERT_TRUE(cs.waitFor([&](const std::vector<ScriptedCs::Frame> &f) { return f.size() >= second; }))
            << "second " << second;
        ASSERT_TRUE(waitUntil([&] { return !writer->OCPP20_SendSignal_Get(0, OCPP_201_CMD_BootNotification); }));
        clock.advanceMs(1000);
    }
    ASSERT_TRUE(lookedAndDelivered(writer)) << "another call would be in by now";
    for (const ScriptedCs::Frame &f : cs.textFrames())
        EXPECT_EQ(actionOf(f.payload), "BootNotification") << f.payload.constData();
    EXPECT_TRUE(writer->OCPP20_SendSignal_Get(0, OCPP_201_CMD_FirmwareStatusNotification)) << "still waiting";
    EXPECT_TRUE(txQueued.load()) << "still queued";

    // a request of the central system is answered at once, served or not
    requestHandler(OCPP_201_CMD_ClearCache, [](COcpp20PlatFormReadThread &r, const OcppMessage &m) {
        // The block carries the raw message id from the reader to the encoder, which reads it back
        // with blockRawId; the central system can match the answer only by that id.
        const SignalArgBlock b = ocpp::answerBlock(m.rawId, 0);
        r.OCPP20_SendSignal_Post(0, OCPP_201_CMD_ClearCache, b.bytes);
    });
    answerEncoder(OCPP_201_CMD_ClearCache, [](COcpp20PlatFormWriteThread &w, int slot) {
        SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_ClearCache);
        w.writeCallResult(OCPP_201_CMD_ClearCache, ocpp::blockRawId(b), R"({"status":"Accepted"})");
    });
    size_t before = cs.textFrames().size();
    cs.send(ScriptedCs::textFrame(csCall("pend-1", "ClearCache", "{}")));
    // GetReport has no handler registered in this test, so it shows the other half of the rule: an
    // unserved request is still answered while Pending, with NotSupported.
    cs.send(ScriptedCs::textFrame(csCall("pend-2", "GetReport", R"({"requestId":3})")));
    ASSERT_TRUE(cs.waitFor([&](const std::vector<ScriptedCs::Frame> &) {
        // Rebuilt from all text frames at each poll, since the two answers may come in either
        // order and with BootNotification calls between them.
        std::set<QByteArray> answered;
        for (const ScriptedCs::Frame &f : cs.textFrames())
            answered.insert(answerOf(f.payload).id);
        return answered.count("pend-1") && answered.count("pend-2");
    }));
    for (const ScriptedCs::Frame &f : cs.textFrames()) {
        const Answer a = answerOf(f.payload);
        if (a.id == "pend-1") {
            EXPECT_EQ(a.type, 3);
        }
        if (a.id == "pend-2") {
            EXPECT_EQ(a.code, "NotSupported");
        }
    }

    // Accepted: both go, by the send thread's own pass order
    writer->Set_cmd_02_Period(false, 1);
    // Counted before the login signal changes, because the held calls may go out at once and would
    // otherwise fall before the mark.
    before = cs.textFrames().size();
    writer->setloginSignal(1);
    ASSERT_TRUE(cs.waitFor([&](const std::vector<ScriptedCs::Frame> &) {
        std::set<QByteArray> sent;
        const std::vector<ScriptedCs::Frame> t = cs.textFrames();
        for (size_t i = before; i < t.size(); ++i)
            sent.insert(actionOf(t[i].payload));
        return sent.count("FirmwareStatusNotification") && sent.count("TransactionEvent");
    })) << "after the login";
    EXPECT_FALSE(txQueued.load());
}

TEST_F(LinkFixture, FramesOfAllWritersOfTheLinkNeverInterleave)
{
    // Each round brings one station CALL, one pong, one CALLRESULT and one CALLERROR, so 40 rounds
    // make 160 frames.
    constexpr int kRounds = 40;
    // station CALLs of some 30 kB, written while answers and pongs are written too
    const QByteArray big = R"({"status":"Downloading","requestId":1,"filler":")" + QByteArray(30000, 'f') + "\"}";
    stationEncoder(OCPP_201_CMD_FirmwareStatusNotification,
                   sendsPayload(OCPP_201_CMD_FirmwareStatusNotification, big, false));
    requestHandler(OCPP_201_CMD_ClearCache, [](COcpp20PlatFormReadThread &r, const OcppMessage &m) {
        const SignalArgBlock b = ocpp::answerBlock(m.rawId, 0);
        r.OCPP20_SendSignal_Post(0, OCPP_201_CMD_ClearCache, b.bytes);
    });
    const QByteArray info = QByteArray(500, 'i');
    answerEncoder(OCPP_201_CMD_ClearCache, [info](COcpp20PlatFormWriteThread &w, int slot) {
        SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_ClearCache);
        w.writeCallResult(OCPP_201_CMD_ClearCache, ocpp::blockRawId(b),
                          R"({"status":"Accepted","statusInfo":{"reasonCode":"x","additionalInfo":")" + info + "\"}}");
    });
    cs.serve(pendingCs);
    makeThreads(false, true);
    connectReader();
    loginAccepted();

    std::atomic<bool> posting{true};
    // Each post waits until its signal is taken before the next one is made, so 40 posts stay 40
    // separate CALLs.
    std::thread poster([&] {
        for (int i = 0; i < kRounds && posting.load(); ++i) {
            writer->OCPP20_SendSignal_Post(0, OCPP_201_CMD_FirmwareStatusNotification);
            waitUntil([&] { return !writer->OCPP20_SendSignal_Get(0, OCPP_201_CMD_FirmwareStatusNotification); });
        }
    });
    std::set<QByteArray> pings;
    for (int i = 0; i < kRounds; ++i) {
        // A payload of its own for each ping lets the pongs be compared as a set: a lost or
        // altered one leaves the sets unequal.
        const QByteArray ping = "ping-" + QByteArray::number(i);
        pings.insert(ping);
        // 0x89 is a final frame with opcode 9, a ping. The three frames go out in one write, so
        // the reader may find them all in a single read and has to split them itself.
        cs.send(nettest::PeerConnection::frame(0x89, ping)
                + ScriptedCs::textFrame(csCall("cc-" + QByteArray::number(i), "ClearCache", "{}"))
                + ScriptedCs::textFrame(csCall("nf-" + QByteArray::number(i), "FooBar", "{}")));
        // the pings spread over real time among the posts
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    poster.join();
    posting = false;

    // The result is kept instead of asserted, so that after a timeout the frames that did arrive
    // are still examined and counted.
    const bool all = cs.waitFor(
        [&](const std::vector<ScriptedCs::Frame> &frames) { return frames.size() >= 4 * size_t(kRounds); }, 20000);
    const std::vector<ScriptedCs::Frame> frames = cs.frames();
    EXPECT_TRUE(all) << frames.size() << " frames";
    int calls = 0, results = 0, errors = 0;
    std::set<QByteArray> pongs;
    for (const ScriptedCs::Frame &f : frames) {
        // Opcode 0xA is a pong. Its payload is no JSON and must not reach the parser below.
        if (f.opcode == 0xA) {
            pongs.insert(f.payload);
            continue;
        }
        // If two writers mixed their bytes, the peer would take payload bytes for a frame header.
        // That shows as an odd opcode here or as broken JSON in the next check.
        ASSERT_EQ(f.opcode, 1) << "a frame of a kind never sent";
        QJsonParseError e;
        const QJsonDocument d = QJsonDocument::fromJson(f.payload, &e);
        ASSERT_EQ(e.error, QJsonParseError::NoError)
            << "a text frame that is not whole: " << f.payload.left(200).constData();
        const int type = d.array().at(0).toInt();
        calls += type == 2;
        results += type == 3;
        errors += type == 4;
    }
    EXPECT_EQ(pongs, pings);
    // Exact counts are needed because the wait above is also content with more than 160 frames; a
    // frame written twice fails here.
    EXPECT_EQ(calls, kRounds);
    EXPECT_EQ(results, kRounds);
    EXPECT_EQ(errors, kRounds);
}
