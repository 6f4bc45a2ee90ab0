// The OCPP 1.6 client of pile 0 against a strict central system on 127.0.0.1:
// boot, heartbeats, the send order of the pump, time-outs and reconnects,
// requests of the central system, and StatusNotification tracking.
#include "ClientFixture.h"

#include "CNetOpThread.h"
#include "CSocketUtil.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>

namespace {

const QByteArray kAccepted45 =
    R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted","currentTime":"2024-03-05T06:07:08Z","interval":45}})";

QJsonObject params(const QJsonObject &call) { return call.value(QStringLiteral("params")).toObject(); }

} // namespace

TEST_F(ClientFixture, BootNotificationCarriesTheIdentityAndSetsTheClock)
{
    ASSERT_NO_FATAL_FAILURE(startAll());
    script(kAccepted45);
    bootAndLogin();

    const QList<QJsonObject> boots = calls(QStringLiteral("BootNotification"));
    ASSERT_EQ(boots.size(), 1);
    const QJsonObject p = params(boots.first());
    EXPECT_EQ(p.keys().size(), 9);
    EXPECT_EQ(p.value("chargeBoxSerialNumber").toString(), QStringLiteral("BOX-1"));
    EXPECT_EQ(p.value("chargePointModel").toString(), QStringLiteral("DC-Model-With-A-Long"));
    EXPECT_EQ(p.value("chargePointSerialNumber").toString(), QStringLiteral("CP001"));
    EXPECT_EQ(p.value("chargePointVendor").toString(), QStringLiteral("Vendor-Whose-Name-Is"));
    EXPECT_EQ(p.value("firmwareVersion").toString(), QStringLiteral("1.0.00"));
    EXPECT_EQ(p.value("iccid").toString(), QStringLiteral("89860000000000000000"));
    EXPECT_EQ(p.value("imsi").toString(), QStringLiteral("460001234567890"));
    EXPECT_EQ(p.value("meterSerialNumber").toString(), QStringLiteral("M-77"));
    EXPECT_EQ(p.value("meterType").toString(), QStringLiteral("DC meter"));

    // 06:07:08 UTC with the pile's 480 minutes is 14:07:08 on the station clock
    bool dateSet = false;
    bool hwclock = false;
    for (const testsupport::RecordedCommand &c : runner->calls()) {
        dateSet |= c.program == QLatin1String("date") && c.args == QStringList{"-s", "2024-03-05 14:07:08"};
        hwclock |= c.program == QLatin1String("hwclock") && c.args == QStringList{"-w"};
    }
    EXPECT_TRUE(dateSet && hwclock) << runner->lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ocpp16_keys[0].HeartbeatInterval, 45);

    // the first heartbeat follows the login at the next second
    const int from = peer.lineCount();
    tick();
    EXPECT_GE(waitEvent(QStringLiteral("call"), QStringLiteral("Heartbeat"), from), 0);
    expectAllValid();
}

TEST_F(ClientFixture, PendingAndRejectedAnswersRetryAtTheInterval)
{
    ASSERT_NO_FATAL_FAILURE(startAll());
    script(
        R"({"cmd":"reply","action":"BootNotification","result":{"status":"Pending","currentTime":"$now","interval":3}})");
    ASSERT_TRUE(waitUntil([] { return CSocketUtil::gettNetSignal(0) == 1; }));
    tick();
    ASSERT_GE(waitEvent(QStringLiteral("call"), QStringLiteral("BootNotification")), 0);
    // answered, and the writer is done with that CALL
    ASSERT_TRUE(waitUntil([&] {
        return writer->cmd02PeriodOn() && writer->tickPeriod(0, 2) == 3 && !writer->OCPP16_SendSignal_Get(0, 2);
    }));

    script(
        R"({"cmd":"reply","action":"BootNotification","result":{"status":"Rejected","currentTime":"$now","interval":2}})");
    tick();
    tick();
    // real time in which an early boot would go out
    QThread::msleep(300);
    EXPECT_EQ(calls(QStringLiteral("BootNotification")).size(), 1); // not before the interval
    tick();
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("BootNotification")).size() == 2; }));
    ASSERT_TRUE(waitUntil([&] {
        return writer->cmd02PeriodOn() && writer->tickPeriod(0, 2) == 2 && !writer->OCPP16_SendSignal_Get(0, 2);
    }));
    EXPECT_EQ(writer->GetloginSignal(), 0);

    script(kAccepted45);
    tick();
    tick();
    ASSERT_TRUE(waitUntil([&] { return writer->GetloginSignal() == 1; })) << peer.lines().join('\n').constData();
    // The peer's line of the call can reach the test after the station took the answer.
    EXPECT_TRUE(waitUntil([&] { return calls(QStringLiteral("BootNotification")).size() >= 3; }));
    EXPECT_EQ(calls(QStringLiteral("BootNotification")).size(), 3);
    EXPECT_FALSE(writer->cmd02PeriodOn());
    expectAllValid();
}

TEST_F(ClientFixture, MessagesGoOutOneAtATimeInTheOrderOfThePasses)
{
    ASSERT_NO_FATAL_FAILURE(startAll());
    script(
        R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted","currentTime":"$now","interval":300}})");
    bootAndLogin(); // the status pass stays off: login_Start_Record_Send is 1
    ASSERT_EQ(writer->Getlogin_Start_Record_Send(), 1);

    ocpp16_keys[0].TransactionMessageRetryInterval = kGiveUpSecs;
    script(R"({"cmd":"noreply","action":"StatusNotification"})");
    writer->OCPP16_SendSignal_Post(0, OCPP16_StatusNotification);
    const int held = waitEvent(QStringLiteral("call"), QStringLiteral("StatusNotification"));
    ASSERT_GE(held, 0);
    // posted while the writer waits for that answer
    script(R"({"cmd":"reply","action":"StatusNotification","result":{}})");
    writer->OCPP16_SendSignal_Post(2, OCPP16_StatusNotification);
    writer->OCPP16_SendSignal_Post(1, OCPP16_StatusNotification);
    writer->OCPP16_SendSignal_Post(0, OCPP16_Heartbeat);

    // the first answer never comes: the writer gives it up after its wait
    ASSERT_TRUE(advanceUntil([&] { return calls(QStringLiteral("StatusNotification"), held + 1).size() == 2; },
                             2 * kGiveUpSecs, writer));
    QStringList order;
    const QList<QByteArray> all = peer.lines();
    for (int i = held + 1; i < all.size(); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(all.at(i)).object();
        if (o.value("event").toString() == QLatin1String("call"))
            order << o.value("action").toString() + QString::number(params(o).value("connectorId").toInt());
    }
    EXPECT_EQ(order, (QStringList{"Heartbeat0", "StatusNotification1", "StatusNotification2"}));
    expectAllValid();
}

TEST_F(ClientFixture, MessagePostedAgainWhileItsFirstAwaitsTheAnswerIsSentAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(startAll());
    script(
        R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted","currentTime":"$now","interval":300}})");
    bootAndLogin();
    ASSERT_EQ(writer->Getlogin_Start_Record_Send(), 1); // the status pass stays off

    // The first one is never answered; the second is posted while the
    // writer still waits for that answer, and must not be taken down with it.
    ocpp16_keys[0].TransactionMessageRetryInterval = kGiveUpSecs;
    script(R"({"cmd":"noreply","action":"StatusNotification"})");
    const int before = peer.lineCount();
    writer->OCPP16_SendSignal_Post(1, OCPP16_StatusNotification);
    ASSERT_GE(waitEvent(QStringLiteral("call"), QStringLiteral("StatusNotification"), before), 0);
    script(R"({"cmd":"reply","action":"StatusNotification","result":{}})");
    writer->OCPP16_SendSignal_Post(1, OCPP16_StatusNotification);
    ASSERT_TRUE(advanceUntil([&] { return calls(QStringLiteral("StatusNotification"), before).size() == 2; },
                             2 * kGiveUpSecs, writer))
        << "the second StatusNotification was lost";
    expectAllValid();
}

TEST_F(ClientFixture, AnAnswerAfterTheWaitEndedBelongsToNoCall)
{
    ASSERT_NO_FATAL_FAILURE(startAll());
    script(
        R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted","currentTime":"$now","interval":300}})");
    bootAndLogin();
    ASSERT_EQ(writer->Getlogin_Start_Record_Send(), 1); // the status pass stays off

    // The first call is never answered in time: the writer gives it up.
    ocpp16_keys[0].TransactionMessageRetryInterval = kGiveUpSecs;
    script(R"({"cmd":"noreply","action":"StatusNotification"})");
    int before = peer.lineCount();
    writer->OCPP16_SendSignal_Post(1, OCPP16_StatusNotification);
    const int first = waitEvent(QStringLiteral("call"), QStringLiteral("StatusNotification"), before);
    ASSERT_GE(first, 0);
    const QString firstId = QJsonDocument::fromJson(peer.lines().at(first)).object().value("id").toString();
    // (the writer takes the flag down just before it counts the time-out)
    ASSERT_TRUE(advanceUntil(
        [&] { return !writer->OCPP16_SendSignal_Get(1, OCPP16_StatusNotification) && maxErrCnt.load() != 0; },
        2 * kGiveUpSecs, writer));
    ASSERT_EQ(maxErrCnt.load(), 1);

    // Its answer arrives while the next call of the same connector and action
    // waits: it must not pass for that call's answer.
    before = peer.lineCount();
    writer->OCPP16_SendSignal_Post(1, OCPP16_StatusNotification);
    ASSERT_GE(waitEvent(QStringLiteral("call"), QStringLiteral("StatusNotification"), before), 0);
    const QByteArray late = QJsonDocument(QJsonArray{3, firstId, QJsonObject()}).toJson(QJsonDocument::Compact);
    script(
        QJsonDocument(QJsonObject{{"cmd", "raw"}, {"text", QString::fromUtf8(late)}}).toJson(QJsonDocument::Compact));
    // the station has read the late answer once it answers a request sent after it
    const int probeFrom = peer.lineCount();
    script(QJsonDocument(QJsonObject{{"cmd", "raw"}, {"text", QStringLiteral(R"([2,"probe","FooBar",{}])")}})
               .toJson(QJsonDocument::Compact));
    ASSERT_TRUE(waitUntil([&] {
        for (int i = probeFrom; i < peer.lineCount(); ++i)
            if (line(i).value("event").toString() == QLatin1String("in")
                && line(i).value("data").toString().contains(QLatin1String("\"probe\"")))
                return true;
        return false;
    }));
    // the count moves on once the call ends: up for a time-out, to 0 for an answer
    ASSERT_TRUE(advanceUntil(
        [&] { return !writer->OCPP16_SendSignal_Get(1, OCPP16_StatusNotification) && maxErrCnt.load() != 1; },
        2 * kGiveUpSecs, writer));
    EXPECT_EQ(maxErrCnt.load(), 2) << "the late answer was taken for the second call";
}

TEST_F(ClientFixture, ThreeUnansweredCallsMakeTheReaderReconnect)
{
    // Two uplinks, the link on 4G, Ethernet ranked first and online: the
    // reconnect runs the network thread's failover check at once.
    _SYS_pile_PARAM &p = g_SYS_pileparam[0];
    const uint8_t saved[] = {p.use_eth0, p.use_4g, p.Priority_eth0, p.Priority_4g};
    p.use_eth0 = 1;
    p.use_4g = 1;
    p.Priority_eth0 = 1;
    p.Priority_4g = 2;
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../log/eth0_status.txt"), "eth0_status: success\n"));
    // The slot keeps the object (slots are never cleared); it is made inert below.
    auto *net = new CNetOpThread(QStringLiteral("NetOp_Thread_Name"), QByteArray());
    CNetOpThread::State netState;
    netState.linkCount = 2;
    netState.eth0LinkState = 1;
    net->setState(netState);
    NetOp_Thread = net;
    g_SYS_pileData[0].netType = CNetOpThread::NET_4G;
    useNetPort = 3;

    ASSERT_NO_FATAL_FAILURE(startAll());
    script(
        R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted","currentTime":"$now","interval":1}})");
    bootAndLogin();
    ocpp16_keys[0].TransactionMessageRetryInterval = kGiveUpSecs;
    script(R"({"cmd":"noreply","action":"Heartbeat"})");
    const int before = peer.lineCount();
    ASSERT_TRUE(waitUntil(
        [&] {
            tick();
            return waitEvent(QStringLiteral("disconnect"), QString(), before, 100) >= 0;
        },
        30000))
        << "no reconnect";
    EXPECT_GE(calls(QStringLiteral("Heartbeat"), before).size(), 3);
    const int disc = waitEvent(QStringLiteral("disconnect"), QString(), before, 0);
    EXPECT_GE(calls(QStringLiteral("Heartbeat"), before).size(), 3);
    // a new connection logs in again with a new BootNotification
    script(R"({"cmd":"reply","action":"Heartbeat","result":{"currentTime":"$now"}})");
    ASSERT_TRUE(reconnected(disc));
    EXPECT_EQ(g_SYS_pileData[0].netType.load(), CNetOpThread::NET_ETH0);
    EXPECT_EQ(useNetPort.load(), 1);
    EXPECT_EQ(net->state().secCnt, 31);
    net->setState(CNetOpThread::State());
    p.use_eth0 = saved[0];
    p.use_4g = saved[1];
    p.Priority_eth0 = saved[2];
    p.Priority_4g = saved[3];
    g_SYS_pileData[0].netType = 0;
    useNetPort = 0;
    ASSERT_TRUE(waitUntil([&] {
        tick();
        return !calls(QStringLiteral("BootNotification"), disc).isEmpty();
    }));
    expectAllValid();
}

TEST_F(ClientFixture, CentralSystemRequestsAreAnsweredInOrder)
{
    COcpp16PlatFormReadThread::setRequestHandler(OCPP16_Reset, [](COcpp16PlatFormReadThread &r, const OcppMessage &m) {
        std::string type;
        const bool ok = m.payload.get("type", type) && (type == "Hard" || type == "Soft");
        if (!ok)
            r.writeCallError(m.rawId, "PropertyConstraintViolation", "type");
        else
            r.writeCallResult(OCPP16_Reset, m.rawId, "{\"status\":\"Accepted\"}");
    });
    ASSERT_NO_FATAL_FAILURE(startAll());
    script(
        R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted","currentTime":"$now","interval":300}})");
    bootAndLogin();
    const int from = peer.lineCount();
    for (const char *raw :
         {R"([2,"r1","FooBar",{}])", R"([2,"r2","ResetAll",{}])", R"([2,"r3","Reset",{"type":"Hard"}])",
          R"([2,"r4","Reset",{"type":"Never"}])", R"([2,"r5","Reset",[1]])", R"([2,"r6","ClearCache",{}])"}) {
        QJsonObject cmd{{"cmd", "raw"}, {"text", QString::fromLatin1(raw)}};
        script(QJsonDocument(cmd).toJson(QJsonDocument::Compact));
    }
    QStringList answers;
    ASSERT_TRUE(waitUntil([&] {
        answers.clear();
        const QList<QByteArray> all = peer.lines();
        for (int i = from; i < all.size(); ++i) {
            const QJsonObject o = QJsonDocument::fromJson(all.at(i)).object();
            if (o.value("event").toString() != QLatin1String("in"))
                continue;
            const QJsonArray a = QJsonDocument::fromJson(o.value("data").toString().toUtf8()).array();
            if (a.at(0).toInt() == 3)
                answers << a.at(1).toString() + ":" + a.at(2).toObject().value("status").toString();
            else if (a.at(0).toInt() == 4)
                answers << a.at(1).toString() + ":" + a.at(2).toString();
        }
        return answers.size() >= 6;
    })) << answers.join(' ').toStdString();
    EXPECT_EQ(answers, (QStringList{"r1:NotImplemented", "r2:NotImplemented", "r3:Accepted",
                                    "r4:PropertyConstraintViolation", "r5:FormationViolation", "r6:NotSupported"}));
    COcpp16PlatFormReadThread::setRequestHandler(OCPP16_Reset, nullptr);
}

// Every CALL gets an answer: a message whose start reads as a CALL with a
// string id, also one above the link's limit, with a NUL after it or a
// byte-order mark before it, is answered FormationViolation with that id and
// nothing of it is carried out; one with no id to read is dropped. Each
// costs that message only: the next request is answered on the same
// connection, after the others, in order.
TEST_F(ClientFixture, EveryCallWhoseStartReadsWithAnIdIsAnsweredTheRestDropped)
{
    std::atomic<int> resets{0};
    COcpp16PlatFormReadThread::setRequestHandler(OCPP16_Reset, [&](COcpp16PlatFormReadThread &r, const OcppMessage &m) {
        ++resets;
        r.writeCallResult(OCPP16_Reset, m.rawId, "{\"status\":\"Accepted\"}");
    });
    ASSERT_NO_FATAL_FAILURE(startAll());
    script(
        R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted","currentTime":"$now","interval":300}})");
    bootAndLogin();
    const int from = peer.lineCount();
    const QString reset = QStringLiteral(R"("Reset",{"type":"Hard"}])");
    const QString texts[] = {
        QStringLiteral("[2,\"big\",\"DataTransfer\",{\"vendorId\":\"V\",\"data\":\"%1\"}]")
            .arg(QString(70000, QLatin1Char('d'))),
        QStringLiteral("[2,\"nul\",") + reset + QChar(0),
        QChar(0xFEFF) + QStringLiteral("[2,\"bom\",") + reset,
        // no id to read: dropped
        QStringLiteral("[2.0,\"t1\",") + reset + QChar(0),
        QChar(0xFEFF) + QStringLiteral("[\"2\",\"t2\",") + reset,
        QStringLiteral("[2,7,") + reset + QChar(0),
        QStringLiteral("[2,\"\",\"DataTransfer\",{\"vendorId\":\"V\",\"data\":\"%1\"}]")
            .arg(QString(70000, QLatin1Char('d'))),
        QStringLiteral(R"([2,"n1","FooBar",{}])"),
    };
    for (const QString &text : texts)
        script(QJsonDocument(QJsonObject{{"cmd", "raw"}, {"text", text}}).toJson(QJsonDocument::Compact));
    QStringList answered;
    ASSERT_TRUE(waitUntil([&] {
        answered.clear();
        const QList<QByteArray> all = peer.lines();
        for (int i = from; i < all.size(); ++i) {
            const QJsonObject o = QJsonDocument::fromJson(all.at(i)).object();
            if (o.value("event").toString() != QLatin1String("in"))
                continue;
            const QJsonArray a = QJsonDocument::fromJson(o.value("data").toString().toUtf8()).array();
            if (a.at(0).toInt() == 3)
                answered << a.at(1).toString() + ":result";
            else if (a.at(0).toInt() == 4)
                answered << a.at(1).toString() + ":" + a.at(2).toString();
        }
        return answered.contains(QStringLiteral("n1:NotImplemented"));
    })) << answered.join(' ').toStdString();
    EXPECT_EQ(answered, (QStringList{"big:FormationViolation", "nul:FormationViolation", "bom:FormationViolation",
                                     "n1:NotImplemented"}));
    EXPECT_EQ(resets.load(), 0) << "a refused message is not carried out";
    EXPECT_LT(waitEvent(QStringLiteral("disconnect"), QString(), from, 200), 0);
    EXPECT_EQ(CSocketUtil::gettNetSignal(0), 1);
    COcpp16PlatFormReadThread::setRequestHandler(OCPP16_Reset, nullptr);
}
