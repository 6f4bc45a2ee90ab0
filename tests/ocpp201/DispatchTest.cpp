// What the receive thread answers to the central system's requests.
#include "LinkFixture.h"

#include "CSocketUtil.h"
#include "Ocpp201RemoteControl.h"
#include "OcppAnswerBlock.h"

#include <QDir>
#include <QElapsedTimer>

#include <atomic>

namespace {

struct Case {
    const char *action;
    const char *payload;
    const char *code; // "" for no CALLERROR
};

} // namespace

TEST_F(LinkFixture, RequestsAreAnsweredWithTheCallErrorOfTheirFault)
{
    cs.serve();
    makeThreads(false, false);
    connectReader();
    loginAccepted();
    const QByteArray longVendor(256, 'v');
    const std::string overLong = R"({"vendorId":")" + longVendor.toStdString() + R"("})";
    const Case cases[] = {
        {"GetVariables", "{}", "OccurrenceConstraintViolation"},
        {"Reset", R"({"type":1})", "TypeConstraintViolation"},
        {"Reset", R"({"type":"immediate"})", "PropertyConstraintViolation"},
        {"DataTransfer", overLong.c_str(), "PropertyConstraintViolation"},
        {"ReserveNow", R"({"id":1,"expiryDateTime":"tomorrow","idToken":{"idToken":"A1","type":"Central"}})",
         "PropertyConstraintViolation"},
        {"ReserveNow",
         R"({"id":1,"expiryDateTime":"2024-02-30T08:00:00Z","idToken":{"idToken":"A1","type":"Central"}})",
         "PropertyConstraintViolation"},
        {"Reset", "[]", "FormatViolation"},
        {"Reset", "7", "FormatViolation"},
        // known actions the station does not serve as requests
        {"GetReport", R"({"requestId":1})", "NotSupported"},
        {"CertificateSigned", R"({"certificateChain":"x"})", "NotSupported"},
        // no certificate is installed through this client
        {"InstallCertificate", R"({"certificateType":"CSMSRootCertificate","certificate":"x"})", "NotSupported"},
        {"InstallCertificate", R"({"certificateType":"ManufacturerRootCertificate","certificate":"x"})",
         "NotSupported"},
        {"UnpublishFirmware", R"({"checksum":"0123456789abcdef0123456789abcdef"})", "NotSupported"},
        {"BootNotification", R"({"reason":"PowerUp","chargingStation":{"model":"M","vendorName":"V"}})",
         "NotSupported"},
        // names are whole and of any letter case; a request whose part is not landed yet is not served
        {"reset", R"({"type":"Immediate"})", "NotSupported"},
        {"FooBar", "{}", "NotImplemented"},
        {"Publish", "{}", "NotImplemented"},
    };
    int n = 0;
    for (const Case &c : cases) {
        ++n;
        const QByteArray id = "c" + QByteArray::number(n);
        // the next request only after the answer of the last: each is served in turn
        cs.send(ScriptedCs::textFrame(csCall(id, c.action, c.payload)));
        const Answer a = answerOf(cs.waitText(n));
        EXPECT_EQ(a.type, 4) << c.action << " " << c.payload;
        EXPECT_EQ(a.id, id) << c.action;
        EXPECT_EQ(a.code, QByteArray(c.code)) << c.action << " " << c.payload;
    }
    EXPECT_TRUE(QDir(tree->path(QStringLiteral("../cert"))).entryList(QDir::Files).isEmpty());
    // a malformed CALL (an id over 36 characters)
    cs.send(ScriptedCs::textFrame(csCall(QByteArray(40, 'x'), "Reset", R"({"type":"Immediate"})")));
    EXPECT_EQ(answerOf(cs.waitText(n + 1)).code, "RpcFrameworkError");
}

TEST_F(LinkFixture, BeforeTheLoginEveryRequestGetsSecurityErrorAndNoHandlerRuns)
{
    std::atomic<int> handled{0};
    requestHandler(OCPP_201_CMD_ClearCache, [&](COcpp20PlatFormReadThread &r, const OcppMessage &m) {
        ++handled;
        const SignalArgBlock b = ocpp::answerBlock(m.rawId, 0);
        r.OCPP20_SendSignal_Post(0, OCPP_201_CMD_ClearCache, b.bytes);
    });
    answerEncoder(OCPP_201_CMD_ClearCache, [](COcpp20PlatFormWriteThread &w, int slot) {
        SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_ClearCache);
        w.writeCallResult(OCPP_201_CMD_ClearCache, ocpp::blockRawId(b), R"({"status":"Accepted"})");
    });
    cs.serve();
    makeThreads(false, false);
    connectReader();
    ASSERT_EQ(writer->GetloginSignal(), 0);

    const char *requests[][2] = {
        {"ClearCache", "{}"},
        {"GetVariables", "{}"}, // schema-invalid
        {"FooBar", "{}"}, // unknown
        {"Heartbeat", "{}"}, // a station CALL name
    };
    int n = 0;
    for (const auto &r : requests) {
        ++n;
        const QByteArray id = "\"q-" + QByteArray::number(n) + "\"";
        cs.send(ScriptedCs::textFrame("[2," + id + ",\"" + r[0] + "\"," + r[1] + "]"));
        const QByteArray text = cs.waitText(n);
        const Answer a = answerOf(text);
        EXPECT_EQ(a.code, "SecurityError") << r[0];
        EXPECT_TRUE(text.startsWith("[4," + id + ",")) << "the id as received: " << text.constData();
        EXPECT_TRUE(text.contains("BootNotification is not accepted!!!"));
    }
    EXPECT_EQ(handled.load(), 0) << "a refused request is not carried out";
    EXPECT_FALSE(writer->OCPP20_SendSignal_Get(0, OCPP_201_CMD_Heartbeat));

    // logged in (and while Pending) the handler runs and the reply pass answers
    for (int login : {2, 1}) {
        writer->setloginSignal(login);
        ++n;
        cs.send(ScriptedCs::textFrame(csCall("ok-" + QByteArray::number(login), "ClearCache", "{}")));
        const QByteArray text = cs.waitText(n);
        EXPECT_EQ(text, "[3,\"ok-" + QByteArray::number(login) + "\",{\"status\":\"Accepted\"}]");
    }
    EXPECT_EQ(handled.load(), 2);
}

// Refusals posted before one reply pass runs each get their own CALLERROR, in
// the order they came; a full queue drops only what does not fit.
TEST_F(LinkFixture, RefusalsPostedBeforeOneReplyPassEachGetTheirCallError)
{
    cs.serve();
    makeThreads(false, false);
    connectReader();
    ASSERT_EQ(writer->GetloginSignal(), 0);
    auto refuse = [&](const QByteArray &id) {
        const SignalArgBlock b = ocpp::answerBlock("\"" + id + "\"", 0);
        writer->OCPP20_SecurityError_Post(b.bytes);
    };
    auto expectRefused = [&](int n, const QByteArray &id) {
        const Answer a = answerOf(cs.waitText(n));
        EXPECT_EQ(a.type, 4) << id.constData();
        EXPECT_EQ(a.id, id);
        EXPECT_EQ(a.code, "SecurityError") << id.constData();
    };

    // a handler's answer posted while not logged in, and a refusal of the dispatcher
    const SignalArgBlock clearCache = ocpp::answerBlock("\"early-1\"", 0);
    writer->OCPP20_SendSignal_Post(0, OCPP_201_CMD_ClearCache, clearCache.bytes);
    refuse("early-2");
    writer->mythread_Ack_run();
    expectRefused(1, "early-1");
    expectRefused(2, "early-2");
    // nothing is sent twice: the next pass sends only the next refusal
    refuse("early-3");
    writer->mythread_Ack_run();
    expectRefused(3, "early-3");

    const int bound = 16;
    for (int i = 1; i <= bound + 1; ++i)
        refuse("over-" + QByteArray::number(i));
    writer->mythread_Ack_run();
    refuse("after");
    writer->mythread_Ack_run();
    for (int i = 1; i <= bound; ++i)
        expectRefused(3 + i, "over-" + QByteArray::number(i));
    expectRefused(3 + bound + 1, "after");
}

TEST_F(LinkFixture, ACallErrorAnswersItsCallAndTheLinkStaysAlive)
{
    setRetries(3, 30);
    cs.serve([](const QByteArray &text) {
        const Answer a = answerOf(text);
        return a.type == 2 ? "[4,\"" + a.id + "\",\"InternalError\",\"no\",{}]" : QByteArray();
    });
    makeThreads(false, false);
    connectReader();
    loginAccepted();
    ASSERT_TRUE(writer->encodeCall(0, OCPP_201_CMD_Heartbeat, "{}"));
    ASSERT_EQ(writer->util.uniqueIdMapSize(), 1);
    pumpInBackground(OCPP_201_CMD_Heartbeat, 0, false);
    ASSERT_TRUE(pumpDone()) << "the CALLERROR ends the wait";
    EXPECT_EQ(pumpResult(), 1);
    EXPECT_EQ(cs.textFrames().size(), 1u) << "not sent again";
    EXPECT_EQ(writer->util.uniqueIdMapSize(), 0);
    EXPECT_EQ(writer->failureCount(), 0);
    EXPECT_FALSE(writer->OCPP20_Get_Rcv_Timoue_Flag());

    // for BootNotification it is a failed login all the same
    ASSERT_TRUE(writer->encodeCall(0, OCPP_201_CMD_BootNotification,
                                   R"({"reason":"PowerUp","chargingStation":{"model":"M","vendorName":"V"}})"));
    pumpInBackground(OCPP_201_CMD_BootNotification, 0, false);
    ASSERT_TRUE(pumpDone());
    EXPECT_EQ(pumpResult(), 1);
    EXPECT_EQ(writer->failureCount(), 1);
}

// A request whose answer waits for its connector's pass, followed by another
// of the action for that connector before the pass: each gets its answer,
// once.
TEST_F(LinkFixture, RequestsWaitingForTheConnectorsPassAreEachAnsweredOnce)
{
    requestHandler(OCPP_201_CMD_RequestStopTransaction, ocpp201remote::handleRecvBuf45);
    answerEncoder(OCPP_201_CMD_RequestStopTransaction, ocpp201remote::encodeSendBuf45);
    cs.serve();
    makeThreads(false, false);
    connectReader();
    loginAccepted();
    cs.send(ScriptedCs::textFrame(csCall("s1", "RequestStopTransaction", R"({"transactionId":"TX-NONE"})"))
            + ScriptedCs::textFrame(csCall("s2", "RequestStopTransaction", R"({"transactionId":"TX-NONE"})")));
    // the first is answered when the second arrives, the second on the pass
    const Answer first = answerOf(cs.waitText(1));
    EXPECT_EQ(first.type, 3);
    EXPECT_EQ(first.id, QByteArray("s1"));
    writer->Gun_handSendBuf();
    const Answer second = answerOf(cs.waitText(2));
    EXPECT_EQ(second.type, 3);
    EXPECT_EQ(second.id, QByteArray("s2"));
    writer->Gun_handSendBuf();
    EXPECT_TRUE(cs.waitText(3, 300).isEmpty());
}

// Every CALL gets an answer: a message whose start reads as a CALL with a
// string id, also one above the link's limit, with a NUL after it or a
// byte-order mark before it, is answered FormatViolation with that id and
// nothing of it is carried out; one with no id to read is dropped. Each
// costs that message only: the next request is answered on the same
// connection, after the others, in order.
TEST_F(LinkFixture, EveryCallWhoseStartReadsWithAnIdIsAnsweredTheRestDropped)
{
    std::atomic<int> cleared{0};
    requestHandler(OCPP_201_CMD_ClearCache, [&](COcpp20PlatFormReadThread &r, const OcppMessage &m) {
        ++cleared;
        const SignalArgBlock b = ocpp::answerBlock(m.rawId, 0);
        r.OCPP20_SendSignal_Post(0, OCPP_201_CMD_ClearCache, b.bytes);
    });
    cs.serve();
    makeThreads(false, false);
    connectReader();
    loginAccepted();
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray nul(1, '\0');
    const QByteArray big = R"("DataTransfer",{"vendorId":"V","data":")" + QByteArray(70000, 'd') + "\"}]";
    const QByteArray clear = R"("ClearCache",{}])";
    const QByteArray texts[] = {
        "[2,\"big\"," + big,
        "[2,\"nul\"," + clear + nul,
        bom + "[2,\"bom\"," + clear,
        // no id to read: dropped
        "[2.0,\"t1\"," + clear + nul,
        bom + "[\"2\",\"t2\"," + clear,
        "[2,7," + clear + nul,
        "[2,\"\"," + big,
        csCall("n1", "FooBar", "{}"),
    };
    QByteArray frames;
    for (const QByteArray &text : texts)
        frames += ScriptedCs::textFrame(text);
    cs.send(frames);
    const QByteArray expected[][2] = {
        {"big", "FormatViolation"}, {"nul", "FormatViolation"}, {"bom", "FormatViolation"}, {"n1", "NotImplemented"}};
    int n = 0;
    for (const auto &e : expected) {
        const Answer a = answerOf(cs.waitText(++n));
        EXPECT_EQ(a.type, 4) << e[0].constData();
        EXPECT_EQ(a.id, e[0]);
        EXPECT_EQ(a.code, e[1]) << e[0].constData();
    }
    EXPECT_TRUE(cs.waitText(n + 1, 300).isEmpty());
    EXPECT_EQ(cleared.load(), 0) << "a refused message is not carried out";
    EXPECT_EQ(cs.connections(), 1);
    EXPECT_EQ(CSocketUtil::gettNetSignal(0), 1);
}

// A flood of requests is answered at the pace it comes: no fixed pause per
// answer holds the next request back (a pause of 1 ms each would take at
// least kCalls ms).
TEST_F(LinkFixture, AFloodOfRequestsIsAnsweredAtItsPace)
{
    requestHandler(OCPP_201_CMD_ClearCache, [](COcpp20PlatFormReadThread &r, const OcppMessage &m) {
        const SignalArgBlock b = ocpp::answerBlock(m.rawId, 0);
        r.OCPP20_SendSignal_Post(0, OCPP_201_CMD_ClearCache, b.bytes);
    });
    answerEncoder(OCPP_201_CMD_ClearCache, [](COcpp20PlatFormWriteThread &w, int slot) {
        SignalArgBlock b = w.argBlockCopy(slot, OCPP_201_CMD_ClearCache);
        w.writeCallResult(OCPP_201_CMD_ClearCache, ocpp::blockRawId(b), R"({"status":"Accepted"})");
    });
    cs.serve();
    makeThreads(false, true);
    connectReader();
    loginAccepted();
    constexpr int kCalls = 4000;
    QByteArray flood;
    for (int i = 0; i < kCalls; ++i)
        flood += ScriptedCs::textFrame(csCall("f" + QByteArray::number(i), "ClearCache", "{}"));
    QElapsedTimer t;
    t.start();
    cs.send(flood);
    auto answered = [](const std::vector<ScriptedCs::Frame> &frames) {
        int n = 0;
        for (const ScriptedCs::Frame &f : frames)
            n += f.opcode == 1 && answerOf(f.payload).type == 3;
        return n;
    };
    ASSERT_TRUE(cs.waitFor([&](const std::vector<ScriptedCs::Frame> &f) { return answered(f) >= kCalls; }, 60000));
    EXPECT_LT(t.elapsed(), kCalls * 3 / 4)
        << "answered at " << kCalls * 1000 / qMax<qint64>(1, t.elapsed()) << " a second";
}
