// Replay of stored meter values through the real OCPP 1.6 client against the
// strict central system: several guns' queues drain side by side, each in its
// own order, nothing twice and nothing lost, and the connectors' status
// reports are never held behind the replay.
#include "ReplayFixture.h"

#include "ManualClock.h"
#include "PowerCutLeftovers.h"

#include "CDb.h"
#include "Ocpp16ChargingClient.h"
#include "Ocpp16MeterValueCodec.h"
#include "Ocpp16Records.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "records/Ocpp16Keys.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/Clock.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

constexpr int kGuns = 4;
constexpr int32_t kPeriodic = 5; // Sample.Periodic

class StoredReplay : public ReplayFixture {
protected:
    StoredReplay() : ReplayFixture(kGuns) {}

    // count samples of one queue, numbered from 1 in the register value;
    // transactionId 0 stands for a charge whose id the gun gives on replay.
    static void store(int connector, uint32_t localSerial, int64_t transactionId, int count)
    {
        for (int n = 1; n <= count; ++n) {
            _OCPP16_DATA_09_REQ r;
            r.connectorId = connector;
            r.transactionId = transactionId;
            copyText(r.timestamp, "2024-03-05T06:00:00Z");
            _OCPP16_SAMPLEDVALUE &v = r.sampledValue[0];
            copyText(v.value, QByteArray::number(n));
            v.context = kPeriodic;
            v.format = 1;
            v.measurand = ocpp16::MeasEnergyImportRegister;
            v.location = 5;
            v.unit = 1;
            ASSERT_EQ(CDb::saveOCPP16_MeterValue(localSerial, r, 1), 1);
        }
    }
    // A finished charge whose StopTransaction is still to be sent.
    static uint32_t unsentRecord(int g, uint32_t serial, const char *batchId)
    {
        Gun_Data_record r;
        r.Gun_cn = uint8_t(g);
        r.upload = 2;
        r.Stop_Type = 1;
        r.charging_flag = 0;
        r.Startup = 1;
        copyText(r.USER_ID, "CARD-R");
        copyText(r.End_USER_ID, "CARD-R");
        copyText(r.start_time, "2024-03-05T09:00:00");
        copyText(r.End_Time, "2024-03-05T10:00:00");
        copyText(r.BatchID, batchId);
        r.Energe_NOW = 7000;
        r.BatchIDLocal = serial;
        return CDb::saveCharge_record(r, 0);
    }
};

} // namespace

// Two guns with finished charges' samples and two charging guns whose
// samples wait for the running charge's id: the rounds take one of each gun
// in turn, each gun's own oldest first, every sample once.
TEST_F(StoredReplay, GunsQueuesDrainSideBySideInTheirOwnOrderOnce)
{
    constexpr int kPerGun = 500;
    store(1, 11, 101, kPerGun);
    store(2, 12, 102, kPerGun);
    store(3, 13, 0, kPerGun);
    store(4, 14, 0, kPerGun);
    charging(3, 13, "103");
    charging(4, 14, "104");
    online();
    writer->setlogin_Start_Record_Send(0);
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("StatusNotification")).size() == kGuns + 1; }));

    const int from = peer.lineCount();
    EXPECT_TRUE(writer->replayStoredRounds());
    EXPECT_EQ(storedSamples(), 0) << "left in the store";
    peerLinesRead();
    const QList<QJsonObject> mv = calls(QStringLiteral("MeterValues"), from);
    ASSERT_EQ(mv.size(), kGuns * kPerGun);

    int next[kGuns + 1] = {0, 1, 1, 1, 1};
    QSet<int> round;
    for (int i = 0; i < mv.size(); ++i) {
        const QJsonObject p = params(mv.at(i));
        const int g = p.value("connectorId").toInt();
        ASSERT_TRUE(g >= 1 && g <= kGuns) << i;
        EXPECT_EQ(p.value("transactionId").toInt(), 100 + g) << "call " << i;
        ASSERT_EQ(registerValue(mv.at(i)), QString::number(next[g])) << "gun " << g << " at call " << i;
        ++next[g];
        // every round of kGuns calls holds each gun once
        ASSERT_FALSE(round.contains(g)) << "gun " << g << " twice in the round ending at call " << i;
        round.insert(g);
        if (round.size() == kGuns)
            round.clear();
    }
    for (int g = 1; g <= kGuns; ++g)
        EXPECT_EQ(next[g], kPerGun + 1) << "gun " << g;
    expectAllValid();
}

namespace {

// Voluntary context switches of the calling thread so far: how often it
// went to sleep and was woken again.
long voluntarySwitches()
{
    QFile status(QStringLiteral("/proc/thread-self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLong();
    return -1;
}

} // namespace

// A round's records (one of each gun) go to the writer in one hand-over:
// the thread that replays is woken once per round, not once per record, on
// the real clock where each wake-up is a real sleep of the thread.
TEST_F(StoredReplay, ARoundGoesToTheWriterInOneHandOver)
{
    constexpr int kPerGun = 30;
    for (int g = 1; g <= kGuns; ++g)
        store(g, uint32_t(10 + g), 100 + g, kPerGun);
    online();
    writer->setlogin_Start_Record_Send(0);
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("StatusNotification")).size() == kGuns + 1; }));

    const int from = peer.lineCount();
    tcu::Clock *fake = tcu::setClock(nullptr);
    long switches = -1;
    bool replayed = false;
    std::unique_ptr<QThread> replay(QThread::create([&] {
        const long before = voluntarySwitches();
        replayed = writer->replayStoredRounds();
        switches = voluntarySwitches() - before;
    }));
    replay->start();
    const bool ended = replay->wait(60000);
    tcu::setClock(fake);
    ASSERT_TRUE(ended);
    peerLinesRead();
    EXPECT_TRUE(replayed);
    EXPECT_EQ(storedSamples(), 0);
    EXPECT_EQ(calls(QStringLiteral("MeterValues"), from).size(), kGuns * kPerGun);
    ASSERT_GE(switches, 0);
    // kPerGun rounds and the empty one; a record each would be kGuns * kPerGun
    EXPECT_LE(switches, 2 * (kPerGun + 1)) << "the replaying thread was woken per record";
    expectAllValid();
}

// A record of a round the central system refuses once, or does not answer:
// the refused one goes again at once and the round goes on; the unanswered
// one stays listed with the records behind it, and the next turn sends those
// first, before any is loaded again. Each gun's samples reach the central
// system in their order, none lost and none of the others twice.
TEST_F(StoredReplay, ARecordThatFailsInARoundLosesNothing)
{
    constexpr int kPerGun = 5;
    struct Case {
        const char *what;
        const char *script; // before the replay
        int extraCalls; // the failed record's second call
        int unansweredCall; // the call whose answer never comes (0: none)
    };
    const Case cases[] = {
        {"refused once", R"({"cmd":"errorcount","action":"MeterValues","count":1,"code":"InternalError"})", 1, 0},
        {"the 7th not answered", R"({"cmd":"replycount","action":"MeterValues","count":6})", 1, 7},
    };
    online();
    writer->setlogin_Start_Record_Send(0);
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("StatusNotification")).size() == kGuns + 1; }));
    ocpp16_keys[0].TransactionMessageRetryInterval = 5;
    uint32_t serial = 60;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int g = 1; g <= kGuns; ++g)
            store(g, ++serial, 600 + g, kPerGun);
        script(QByteArray(c.script));
        const int from = peer.lineCount();
        std::unique_ptr<QThread> turn(QThread::create([&] { writer->replayStoredRounds(); }));
        turn->start();
        // the refused record waits out its pause before it goes again; the
        // unanswered one, the writer's wait for its answer
        if (c.unansweredCall)
            ASSERT_TRUE(
                waitUntil([&] { return calls(QStringLiteral("MeterValues"), from).size() >= c.unansweredCall; }));
        else
            ASSERT_TRUE(waitUntil([&] { return writer->retryPaused(0, OCPP16_MeterValues); }));
        ASSERT_TRUE(fakeClock.awaitLook(writer));
        fakeClock.advanceMs(5000);
        ASSERT_TRUE(turn->wait(60000));
        // the central system answers again; the pile thread's next turns
        script(R"({"cmd":"reply","action":"MeterValues","result":{}})");
        for (int turn = 0; turn < 5 && storedSamples() != 0; ++turn)
            writer->replayStoredRounds();
        EXPECT_EQ(storedSamples(), 0);
        EXPECT_EQ(writer->Get_Offlink_meterValue_Cnt(), 0);
        peerLinesRead();

        const QList<QJsonObject> mv = calls(QStringLiteral("MeterValues"), from);
        EXPECT_EQ(mv.size(), kGuns * kPerGun + c.extraCalls);
        QHash<int, QStringList> byGun;
        for (const QJsonObject &call : mv) {
            const int g = params(call).value("connectorId").toInt();
            EXPECT_EQ(params(call).value("transactionId").toInt(), 600 + g);
            QStringList &seen = byGun[g];
            // the failed record's second call follows its first in its gun's order
            if (seen.isEmpty() || seen.last() != registerValue(call))
                seen << registerValue(call);
        }
        QStringList wanted;
        for (int n = 1; n <= kPerGun; ++n)
            wanted << QString::number(n);
        for (int g = 1; g <= kGuns; ++g)
            EXPECT_EQ(byGun.value(g), wanted) << "gun " << g;
    }
    expectAllValid();
}

// After a login the finished charges' StopTransactions go out behind their
// stored samples; a connector that changes meanwhile is reported while that
// replay still runs, not after it.
TEST_F(StoredReplay, StatusChangeDuringTheReplayGoesOutBeforeItEnds)
{
    constexpr int kPerCharge = 300;
    ASSERT_NE(unsentRecord(1, 21, "201"), 0u);
    ASSERT_NE(unsentRecord(3, 23, "203"), 0u);
    store(1, 21, 0, kPerCharge);
    store(3, 23, 0, kPerCharge);
    online();
    ASSERT_EQ(writer->Getlogin_Start_Record_Send(), 1);

    const int from = peer.lineCount();
    const std::unique_ptr<QThread> pile = pileTurn();
    // its pause before the records, then the replay
    ASSERT_TRUE(advanceUntil([&] { return calls(QStringLiteral("MeterValues"), from).size() >= 50; }, 8, pile.get()))
        << "the replay did not start";
    OcppGunState plugged;
    plugged.plugged = 1;
    guns.set(2, plugged);
    const int reported = peer.waitForLine(
        [](const QByteArray &l) {
            const QJsonObject o = QJsonDocument::fromJson(l).object();
            return o.value("event").toString() == QLatin1String("call")
                   && o.value("action").toString() == QLatin1String("StatusNotification")
                   && params(o).value("connectorId").toInt() == 2
                   && params(o).value("status").toString() == QLatin1String("Preparing");
        },
        15000, from);
    ASSERT_GE(reported, 0) << "the changed connector was not reported";
    const int samplesBefore =
        calls(QStringLiteral("MeterValues"), from).size() - calls(QStringLiteral("MeterValues"), reported).size();
    ASSERT_TRUE(pile->wait(120000));
    peerLinesRead();

    const QList<QJsonObject> mv = calls(QStringLiteral("MeterValues"), from);
    ASSERT_EQ(mv.size(), 2 * kPerCharge) << "every stored sample once";
    EXPECT_LT(samplesBefore, mv.size()) << "reported only after the replay ended";
    EXPECT_EQ(storedSamples(), 0);

    // each StopTransaction after the last sample of its own charge
    const QList<QByteArray> all = peer.lines();
    QHash<int, int> lastSample;
    QHash<int, int> stopAt;
    for (int i = from; i < all.size(); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(all.at(i)).object();
        if (o.value("event").toString() != QLatin1String("call"))
            continue;
        const int tx = params(o).value("transactionId").toInt();
        if (o.value("action").toString() == QLatin1String("MeterValues"))
            lastSample[tx] = i;
        else if (o.value("action").toString() == QLatin1String("StopTransaction"))
            stopAt[tx] = i;
    }
    for (int tx : {201, 203}) {
        ASSERT_TRUE(stopAt.contains(tx)) << tx;
        ASSERT_TRUE(lastSample.contains(tx)) << tx;
        EXPECT_GT(stopAt.value(tx), lastSample.value(tx)) << "transaction " << tx;
    }
    expectAllValid();
}

// A connector that changed while the central system was away is reported
// right after the login, with every connector's status: neither the pause
// before the finished charges' records go out (the clock stands still, the
// pause is not over) nor their long replay holds it back.
TEST_F(StoredReplay, StatusesDueAtTheLoginGoOutBeforeThePauseAndTheReplay)
{
    constexpr int kPerCharge = 100;
    ASSERT_NE(unsentRecord(1, 51, "501"), 0u);
    store(1, 51, 0, kPerCharge);
    OcppGunState plugged;
    plugged.plugged = 1;
    guns.set(2, plugged); // while away
    online();
    ASSERT_EQ(writer->Getlogin_Start_Record_Send(), 1);
    testsupport::ManualClock manual(fakeClock.nowMs());
    testsupport::ScopedClock scope(manual);

    const int from = peer.lineCount();
    std::unique_ptr<QThread> pile(QThread::create([this] { gun(0)->Kestro_Pile_charger_LC(); }));
    pile->start();
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("StatusNotification"), from).size() >= kGuns + 1; }))
        << "the status reports wait for the pause";
    const QList<QJsonObject> statuses = calls(QStringLiteral("StatusNotification"), from);
    const bool preparing = std::any_of(statuses.begin(), statuses.end(), [](const QJsonObject &c) {
        return params(c).value("connectorId").toInt() == 2
               && params(c).value("status").toString() == QLatin1String("Preparing");
    });
    EXPECT_TRUE(preparing) << "the connector changed while away was not reported";
    EXPECT_TRUE(calls(QStringLiteral("MeterValues"), from).isEmpty()) << "the pause was cut short";
    EXPECT_TRUE(calls(QStringLiteral("StopTransaction"), from).isEmpty());

    manual.advanceMs(5000); // the pause is over: the record and its samples go
    ASSERT_TRUE(pile->wait(120000));
    peerLinesRead();
    EXPECT_EQ(calls(QStringLiteral("MeterValues"), from).size(), kPerCharge);
    EXPECT_EQ(calls(QStringLiteral("StopTransaction"), from).size(), 1);
    EXPECT_EQ(storedSamples(), 0);
    expectAllValid();
}

// The central system answers a replayed sample only after the replay's own
// wait for the writer is over, while the writer still waits for the answer:
// the sample counts as answered and no sample goes out twice.
TEST_F(StoredReplay, LateAnswerSendsNoSampleTwice)
{
    constexpr int kSamples = 3;
    store(1, 11, 101, kSamples);
    ocpp16_keys[0].TransactionMessageRetryInterval = 600; // the writer's wait outlasts the replay's
    online();
    writer->setlogin_Start_Record_Send(0);
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("StatusNotification")).size() == kGuns + 1; }));
    script(R"({"cmd":"noreply","action":"MeterValues"})");

    const int from = peer.lineCount();
    std::atomic<bool> returned{false};
    std::unique_ptr<QThread> replay(QThread::create([&] {
        writer->replayStoredRounds();
        returned = true;
    }));
    replay->start();
    ASSERT_TRUE(waitUntil([&] { return !calls(QStringLiteral("MeterValues"), from).isEmpty(); }));
    const QString id = calls(QStringLiteral("MeterValues"), from).first().value("id").toString();
    const qint64 sentAt = fakeClock.nowMs();
    // station time past the replay's wait for the writer (or the replay gave up)
    ASSERT_TRUE(advanceUntil([&] { return returned.load() || fakeClock.nowMs() - sentAt > 15000; }, 30, replay.get()));
    script(R"({"cmd":"reply","action":"MeterValues","result":{}})");
    const QByteArray answer = QJsonDocument(QJsonArray{3, id, QJsonObject()}).toJson(QJsonDocument::Compact);
    script(
        QJsonDocument(QJsonObject{{"cmd", "raw"}, {"text", QString::fromUtf8(answer)}}).toJson(QJsonDocument::Compact));
    ASSERT_TRUE(replay->wait(60000));
    // what the pile thread's later turns find left goes too
    for (int turn = 0; turn < 5 && storedSamples() != 0; ++turn)
        writer->replayStoredRounds();
    peerLinesRead();

    QStringList sent;
    for (const QJsonObject &c : calls(QStringLiteral("MeterValues"), from))
        sent << registerValue(c);
    EXPECT_EQ(sent, (QStringList{"1", "2", "3"}));
    EXPECT_EQ(storedSamples(), 0);
    expectAllValid();
}

namespace {

// The calls of one finished charge in the order the central system got them.
struct ChargeCalls {
    QStringList samples; // register values
    int lastSampleAt = -1; // line of its last sample
    int stopAt = -1; // line of its StopTransaction
};

} // namespace

// Three charges ended while the central system was away, the last of them
// short: after the login their samples take turns, each charge's own oldest
// first and its StopTransaction behind them, and the short charge's stop
// does not wait for the long charges' samples.
TEST_F(StoredReplay, EndedChargesTakeTurnsInTheirOwnOrder)
{
    struct Charge {
        int gun;
        uint32_t serial;
        const char *tx;
        int samples;
    };
    const Charge charges[] = {{1, 31, "301", 12}, {2, 32, "302", 12}, {3, 33, "303", 2}};
    for (const Charge &ch : charges) {
        ASSERT_NE(unsentRecord(ch.gun, ch.serial, ch.tx), 0u);
        store(ch.gun, ch.serial, 0, ch.samples);
    }
    online();
    ASSERT_EQ(writer->Getlogin_Start_Record_Send(), 1);

    const int from = peer.lineCount();
    const std::unique_ptr<QThread> pile = pileTurn();
    ASSERT_TRUE(pileTurnEnds(*pile));
    peerLinesRead();

    // The central system's lines of the messages as they came in: printed
    // on arrival, before the answer (its lines of calls may come later).
    QHash<int, ChargeCalls> byTx;
    const QList<QByteArray> all = peer.lines();
    for (int i = from; i < all.size(); ++i) {
        const QJsonObject line = QJsonDocument::fromJson(all.at(i)).object();
        if (line.value("event").toString() != QLatin1String("in"))
            continue;
        const QJsonArray frame = QJsonDocument::fromJson(line.value("data").toString().toUtf8()).array();
        if (frame.size() < 4 || frame.at(0).toInt() != 2)
            continue;
        const QJsonObject o{{"action", frame.at(2)}, {"params", frame.at(3)}};
        ChargeCalls &c = byTx[params(o).value("transactionId").toInt()];
        if (o.value("action").toString() == QLatin1String("MeterValues")) {
            EXPECT_EQ(c.stopAt, -1) << "a sample after its charge's stop, line " << i;
            c.samples << registerValue(o);
            c.lastSampleAt = i;
        } else if (o.value("action").toString() == QLatin1String("StopTransaction")) {
            EXPECT_EQ(c.stopAt, -1) << "a second stop, line " << i;
            c.stopAt = i;
        }
    }
    for (const Charge &ch : charges) {
        const ChargeCalls c = byTx.value(QByteArray(ch.tx).toInt());
        QStringList wanted;
        for (int n = 1; n <= ch.samples; ++n)
            wanted << QString::number(n);
        EXPECT_EQ(c.samples, wanted) << "transaction " << ch.tx << ": every sample once, oldest first";
        EXPECT_GT(c.stopAt, c.lastSampleAt) << "transaction " << ch.tx;
    }
    const int shortStop = byTx.value(303).stopAt;
    for (int tx : {301, 302})
        EXPECT_LT(shortStop, byTx.value(tx).lastSampleAt) << "the short charge's stop waited for transaction " << tx;
    EXPECT_EQ(storedSamples(), 0);
    EXPECT_EQ(scalar("chargingHistory.db", "SELECT count(*) FROM charging_history WHERE upload != 1"), 0)
        << "a record not marked as handed on";
    expectAllValid();
}

// The pause before a login's unreported records go out ends at once when the
// pile thread is stopped or the login is lost: the thread neither sits the
// pause out (the clock stands still) nor sends anything.
TEST_F(StoredReplay, ResendPauseEndsAtOnceOnStopOrLostLogin)
{
    ASSERT_NE(unsentRecord(1, 41, "401"), 0u);
    store(1, 41, 0, 3);
    online();
    ASSERT_EQ(writer->Getlogin_Start_Record_Send(), 1);
    testsupport::ManualClock &manual = heldClocks.make<testsupport::ManualClock>(fakeClock.nowMs());
    testsupport::ScopedClock scope(manual);

    struct Case {
        const char *what;
        std::function<void(QThread *)> end;
    };
    const Case cases[] = {
        {"lost login", [&](QThread *) { writer->setloginSignal(LOGIN_NONE); }},
        {"stop", [&](QThread *pile) { pile->requestInterruption(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // what a login does
        writer->setlogin_Start_Record_Send(1);
        writer->setloginSignal(LOGIN_ACCEPTED);
        const int from = peer.lineCount();
        const qint64 before = manual.nowMs();
        std::unique_ptr<QThread> pile(QThread::create([this] { gun(0)->Kestro_Pile_charger_LC(); }));
        pile->start();
        ASSERT_TRUE(waitUntil([&] { return manual.waitsOf(pile.get()) > 0 || pile->isFinished(); }));
        c.end(pile.get());
        ASSERT_TRUE(pile->wait(10000)) << "the pause was not ended";
        // (the status reports that go meanwhile take a few milliseconds)
        EXPECT_LT(manual.nowMs() - before, 5000) << "the pause was sat out";
        EXPECT_TRUE(calls(QStringLiteral("StopTransaction"), from).isEmpty());
        EXPECT_TRUE(calls(QStringLiteral("MeterValues"), from).isEmpty());
        EXPECT_EQ(storedSamples(), 3);
    }
}

// The station was killed during a charge: the restart closes its record,
// and the connector's next charge begins before the login's resend has sent
// the cut charge's StopTransaction. The new StartTransaction waits for it:
// the central system sees the connector's transactions in their order.
TEST_F(StoredReplay, AChargeCutByARestartIsStoppedBeforeTheConnectorsNextChargeStarts)
{
    Gun_Data_record cut;
    cut.Gun_cn = 1;
    cut.upload = 2;
    cut.charging_flag = 1; // still running when the station was killed
    cut.Stop_Why = 1;
    cut.Stop_Type = 1;
    cut.Startup = 1;
    copyText(cut.USER_ID, "CARD-K");
    copyText(cut.End_USER_ID, "CARD-K");
    copyText(cut.start_time, "2024-03-05T09:00:00");
    copyText(cut.End_Time, "2024-03-05T09:30:00");
    copyText(cut.BatchID, "501");
    cut.start_Energe = 1000;
    cut.Energe_NOW = 3000;
    cut.BatchIDLocal = 51;
    ASSERT_NE(CDb::saveCharge_record(cut, 0), 0u);
    // no module report within its wait: closed with its last register
    whileTimePasses(60, [&] {
        gun(1)->Work_PowerLossEnd_LC();
        return true;
    });
    ASSERT_EQ(scalar("chargingHistory.db", "SELECT count(*) FROM charging_history WHERE charging_flag = 1"), 0);

    online();
    script(R"({"cmd":"reply","action":"StartTransaction","result":{"idTagInfo":{"status":"Accepted"},)"
           R"("transactionId":4242}})");
    // the connector's next charge, begun before the resend
    gun(1)->updateChargeRecord([](Gun_Data_record &x) {
        x = Gun_Data_record();
        x.Gun_cn = 1;
        x.BatchIDLocal = 52;
        copyText(x.USER_ID, "CARD-N");
        copyText(x.start_time, "2024-03-05T10:00:00");
    });
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.BatchID[0] = 0;
        d.Work_Status = WORK_CHARGING;
    });
    const int from = peer.lineCount();
    writer->startTxAnswered[1] = 0;
    writer->OCPP16_Post_BatchID(1, &gun(1)->Charge_DATA);
    // a round trip: whatever the writer would send now has reached the central system
    // (answered or refused: either comes after the frames before it)
    script(R"({"cmd":"call","action":"GetLocalListVersion","params":{},"tag":"r1"})");
    ASSERT_TRUE(waitUntil([&] {
        for (const QByteArray &l : peer.lines())
            if ((l.contains("\"event\":\"result\"") || l.contains("\"event\":\"callFailed\"")) && l.contains("\"r1\""))
                return true;
        return false;
    }));
    EXPECT_TRUE(calls(QStringLiteral("StartTransaction"), from).isEmpty())
        << "the next charge started before the cut one was stopped";

    const std::unique_ptr<QThread> pile = pileTurn();
    ASSERT_TRUE(pileTurnEnds(*pile));
    ASSERT_TRUE(waitUntil([&] { return gun(1)->chargeRecordCopy().BatchID[0] != 0; })) << "never started";
    peerLinesRead();

    // the order the central system took them in
    int stopAt = -1, startAt = -1;
    const QList<QByteArray> all = peer.lines();
    for (int i = from; i < all.size(); ++i) {
        const QJsonObject line = QJsonDocument::fromJson(all.at(i)).object();
        if (line.value("event").toString() != QLatin1String("in"))
            continue;
        const QJsonArray frame = QJsonDocument::fromJson(line.value("data").toString().toUtf8()).array();
        if (frame.size() < 4 || frame.at(0).toInt() != 2)
            continue;
        if (frame.at(2).toString() == QLatin1String("StopTransaction") && stopAt < 0)
            stopAt = i;
        if (frame.at(2).toString() == QLatin1String("StartTransaction") && startAt < 0)
            startAt = i;
    }
    ASSERT_GE(stopAt, 0);
    ASSERT_GE(startAt, 0);
    EXPECT_LT(stopAt, startAt) << "the connector's next StartTransaction went before the cut charge's stop";
    EXPECT_EQ(QString::fromLatin1(textOf(gun(1)->chargeRecordCopy().BatchID)), QStringLiteral("4242"));
    EXPECT_EQ(scalar("chargingHistory.db", "SELECT upload FROM charging_history WHERE BatchIDLocal = 51"), 1);
    expectAllValid();
}

namespace {

// The first step of a connector's reported statuses that OCPP 1.6 does not
// allow ("from -> to"), empty when every step is allowed. A status repeated
// (as after a new login) is no step.
QString disallowedStep(const QStringList &statuses)
{
    static const QHash<QString, QStringList> allowed{
        {"Available", {"Preparing", "Charging", "SuspendedEV", "SuspendedEVSE", "Reserved", "Unavailable", "Faulted"}},
        {"Preparing", {"Available", "Charging", "SuspendedEV", "SuspendedEVSE", "Finishing", "Faulted"}},
        {"Charging", {"Available", "SuspendedEV", "SuspendedEVSE", "Finishing", "Unavailable", "Faulted"}},
        {"SuspendedEV", {"Available", "Charging", "SuspendedEVSE", "Finishing", "Unavailable", "Faulted"}},
        {"SuspendedEVSE", {"Available", "Charging", "SuspendedEV", "Finishing", "Unavailable", "Faulted"}},
        {"Finishing", {"Available", "Preparing", "Unavailable", "Faulted"}},
        {"Reserved", {"Available", "Preparing", "Unavailable", "Faulted"}},
        {"Unavailable", {"Available", "Preparing", "Charging", "SuspendedEV", "SuspendedEVSE", "Faulted"}},
        {"Faulted",
         {"Available", "Preparing", "Charging", "SuspendedEV", "SuspendedEVSE", "Finishing", "Reserved",
          "Unavailable"}},
    };
    for (int i = 1; i < statuses.size(); ++i) {
        const QString &from = statuses.at(i - 1);
        const QString &to = statuses.at(i);
        if (from != to && !allowed.value(from).contains(to))
            return from + " -> " + to;
    }
    return QString();
}

} // namespace

// Two charges a power cut left running, ended by the restart: at connector 1
// the vehicle has gone, at connector 2 it is still plugged in. The first
// login reports both Finishing, then the connectors' present statuses, and
// is lost before their StopTransactions go; the next login hands them on.
// Connector 1, reported Available since the restart, is not reported
// Finishing again (OCPP 1.6 has no Available to Finishing); connector 2,
// reported Preparing, is. Each StopTransaction goes once, as before.
TEST_F(StoredReplay, ACutChargesFinishingNeverFollowsAvailableAtALaterLogin)
{
    struct Cut {
        int gun;
        const char *transactionId;
        uint32_t serial;
        uint32_t moduleWh; // the module's register after the restart
    };
    const Cut cuts[] = {{1, "501", 51, 5900}, {2, "502", 52, 6100}};
    for (const Cut &c : cuts) {
        Gun_Data_record r =
            testsupport::chargeLeftRunning(c.transactionId, "2024-03-05T09:00:00", "2024-03-05T09:30:00");
        r.Gun_cn = uint8_t(c.gun);
        r.BatchIDLocal = c.serial;
        ASSERT_NE(CDb::saveCharge_record(r, 0), 0u);
        testsupport::restartEndsChargeAt(*gun(c.gun), c.moduleWh);
    }
    OcppGunState plugged;
    plugged.plugged = 1;
    guns.set(2, plugged);
    auto statusesOf = [this](int connector) {
        QStringList out;
        for (const QJsonObject &c : calls(QStringLiteral("StatusNotification")))
            if (params(c).value("connectorId").toInt() == connector)
                out << params(c).value("status").toString();
        return out;
    };

    online();
    int drop = 0;
    testsupport::ManualClock &manual = heldClocks.make<testsupport::ManualClock>(fakeClock.nowMs());
    {
        // The first login's resend pauses before the records go (the clock
        // stands still), and the link drops meanwhile.
        testsupport::ScopedClock scope(manual);
        std::unique_ptr<QThread> pile(QThread::create([this] { gun(0)->Kestro_Pile_charger_LC(); }));
        pile->start();
        ASSERT_TRUE(waitUntil([&] {
            for (int c = 0; c <= kGuns; ++c)
                if (statusesOf(c).isEmpty())
                    return false;
            return statusesOf(1).size() >= 2 && statusesOf(2).size() >= 2;
        })) << "the login's statuses never went";
        drop = peer.lineCount();
        script(R"({"cmd":"close"})");
        ASSERT_GE(waitEvent(QStringLiteral("disconnect"), QString(), drop), 0);
        // The reader finds the link gone on its own time; it logs out at once.
        writer->setloginSignal(LOGIN_NONE);
        ASSERT_TRUE(pile->wait(60000)) << "the pause was not ended";
        fakeClock.setNowMs(manual.nowMs());
    }
    // a wait begun on the standing clock ends; the next goes by the running one
    manual.advanceMs(3600 * 1000);
    EXPECT_TRUE(calls(QStringLiteral("StopTransaction")).isEmpty());

    ASSERT_TRUE(reconnected(drop));
    bootAndLogin();
    const std::unique_ptr<QThread> pile = pileTurn();
    ASSERT_TRUE(pileTurnEnds(*pile));
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("StopTransaction")).size() >= 2; }));
    peerLinesRead();

    const QList<QJsonObject> stops = calls(QStringLiteral("StopTransaction"));
    ASSERT_EQ(stops.size(), 2);
    for (const Cut &c : cuts) {
        SCOPED_TRACE(c.gun);
        const auto stop = std::find_if(stops.begin(), stops.end(), [&](const QJsonObject &s) {
            return params(s).value("transactionId").toInt() == QByteArray(c.transactionId).toInt();
        });
        ASSERT_NE(stop, stops.end());
        EXPECT_EQ(params(*stop).value("meterStop").toInt(), int(c.moduleWh));
        EXPECT_EQ(params(*stop).value("reason").toString(), QStringLiteral("PowerLoss"));
        const QString sql = QStringLiteral("SELECT upload FROM charging_history WHERE BatchIDLocal = %1").arg(c.serial);
        EXPECT_EQ(scalar("chargingHistory.db", sql.toLatin1().constData()), 1);
        const QStringList s = statusesOf(c.gun);
        EXPECT_TRUE(disallowedStep(s).isEmpty())
            << disallowedStep(s).toStdString() << " in " << s.join(' ').toStdString();
    }
    EXPECT_EQ(statusesOf(1).join(' ').toStdString(), "Finishing Available Available");
    EXPECT_EQ(statusesOf(2).join(' ').toStdString(), "Finishing Preparing Finishing Preparing");
    expectAllValid();
}
