// Transaction messages the strict central system answers with a CALLERROR:
// each goes again after TransactionMessageRetryInterval times the
// transmissions so far (on the test's clock, which stands still until the
// test moves it), until it is answered or TransactionMessageAttempts
// transmissions were refused. A stored message leaves its store only when
// answered; given up, it stays marked, holds the later messages of its
// charge behind it and goes again after the next login or, on the same
// connection, after a pause. And a central system that answers late: one
// CALL in flight, the stored sample sent again only after the time-out.
#include "ClientFixture.h"

#include "CDb.h"
#include "ManualClock.h"
#include "Ocpp16ChargingClient.h"
#include "Ocpp16MeterValueCodec.h"
#include "ReofferSchedule.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr int kInterval = 10; // TransactionMessageRetryInterval, s
constexpr int kAttempts = 3; // TransactionMessageAttempts

QJsonObject params(const QJsonObject &call) { return call.value(QStringLiteral("params")).toObject(); }

// One value of a table of a database file under ../db/.
QVariant scalar(const QString &file, const QString &sql)
{
    QVariant v;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("refusedcheck"));
        db.setDatabaseName(QStringLiteral("../db/") + file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                v = q.value(0);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("refusedcheck"));
    return v;
}

class RefusedTx : public ClientFixture {
protected:
    void SetUp() override
    {
        ClientFixture::SetUp();
        manual = std::make_unique<testsupport::ManualClock>(fakeClock.nowMs());
        manualScope = std::make_unique<testsupport::ScopedClock>(*manual);
        CDb::initAllDb();
        for (int g = 0; g <= 2; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("g%1").arg(g));
        g_SYS_pileparam[0].offlineMetervaluesSendEnable = 1;
        ocpp16_keys[0].TransactionMessageRetryInterval = kInterval;
        ocpp16_keys[0].TransactionMessageAttempts = kAttempts;
    }
    void TearDown() override
    {
        // a caller still waiting on the station (a failed case) ends with it
        if (writer)
            writer->requestStop();
        for (std::thread &t : background)
            if (t.joinable())
                t.join();
        ChargingClients::setOcpp16(0, nullptr);
        client.reset();
        manualScope.reset();
        ClientFixture::TearDown();
        for (int g = 0; g <= 2; ++g) {
            delete Charge_RunStop_Thread[gunIndex(0, g)];
            Charge_RunStop_Thread[gunIndex(0, g)] = nullptr;
        }
        g_SYS_pileparam[0].offlineMetervaluesSendEnable = 0;
    }
    Charge_RunStopThread *gun(int g) { return Charge_RunStop_Thread[gunIndex(0, g)]; }

    void online()
    {
        // The reader waits on the station's clock after a read that found
        // nothing for seconds; here the clock stands still, so the central
        // system's pings keep the link carrying something.
        peerArgs << QStringLiteral("--ping-ms=500");
        ASSERT_NO_FATAL_FAILURE(startAll());
        script(R"({"cmd":"reply","action":"StartTransaction","result":{"idTagInfo":{"status":"Accepted"},)"
               R"("transactionId":4242}})");
        bootAndLogin();
        client = std::make_unique<Ocpp16ChargingClient>(*writer);
        ChargingClients::setOcpp16(0, client.get());
        writer->setlogin_Start_Record_Send(0);
        ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("StatusNotification")).size() == 3; }));
    }
    // Moves the station's clock on and returns once the writer has looked
    // at the new time and is waiting again.
    void advance(qint64 ms)
    {
        const int seen = manual->waitsOf(writer);
        manual->advanceMs(ms);
        ASSERT_TRUE(waitUntil([&] { return manual->waitsOf(writer) >= seen + 2; }));
    }
    // Every frame the station wrote so far has reached the central system:
    // its answer to a request of the central system comes after them.
    void flush()
    {
        const QString tag = QStringLiteral("f%1").arg(++flushes);
        script(QStringLiteral(R"({"cmd":"call","action":"GetLocalListVersion","params":{},"tag":"%1"})")
                   .arg(tag)
                   .toUtf8());
        // answered (or refused: either comes after the frames before it)
        ASSERT_TRUE(waitUntil([&] {
            for (const QByteArray &l : peer.lines())
                if ((l.contains("\"event\":\"result\"") || l.contains("\"event\":\"callFailed\""))
                    && l.contains("\"" + tag.toUtf8() + "\""))
                    return true;
            return false;
        }));
    }
    // How many refusals of transaction messages the station has taken in:
    // its log rows, one for each (the central system's CALLERROR may reach
    // it some real time after the call shows at the central system).
    int refusalsTaken()
    {
        for (int i = 0; i < 5 && CDb::logQueueCount() > 0; ++i)
            CDb::DequeueLogDataAndInsertLogDb();
        return scalar("log.db", QStringLiteral("SELECT count(*) FROM Platform WHERE Section = 'TransactionMessage' "
                                               "AND KeyVal LIKE '%refused%'"))
            .toInt();
    }
    // The transaction-message log lines so far that contain the text.
    int logLines(const QString &text)
    {
        for (int i = 0; i < 5 && CDb::logQueueCount() > 0; ++i)
            CDb::DequeueLogDataAndInsertLogDb();
        return scalar("log.db", QStringLiteral("SELECT count(*) FROM Platform WHERE Section = 'TransactionMessage' "
                                               "AND instr(KeyVal, '%1') > 0")
                                    .arg(QString(text).replace(QLatin1Char('\''), QLatin1String("''"))))
            .toInt();
    }
    // One pass of the pile thread, run to its end.
    void pilePass()
    {
        std::unique_ptr<QThread> pile(QThread::create([this] { gun(0)->Kestro_Pile_charger_LC(); }));
        pile->start();
        ASSERT_TRUE(pile->wait(60000));
    }
    // How many CALLs of any action the station sent from `from` on.
    int allCalls(int from) const
    {
        int n = 0;
        const QList<QByteArray> all = peer.lines();
        for (int i = from; i < all.size(); ++i)
            n += all.at(i).contains("\"event\":\"call\"") ? 1 : 0;
        return n;
    }
    // The calls of the station from `from` on, each as "Action" (and its
    // first sampled value for MeterValues).
    QStringList sent(int from) const
    {
        QStringList out;
        const QList<QByteArray> all = peer.lines();
        for (int i = from; i < all.size(); ++i) {
            if (!all.at(i).contains("\"event\":\"call\""))
                continue;
            const QJsonObject o = QJsonDocument::fromJson(all.at(i)).object();
            const QString action = o.value(QStringLiteral("action")).toString();
            if (action == QLatin1String("StatusNotification") || action == QLatin1String("Heartbeat")
                || action == QLatin1String("SecurityEventNotification"))
                continue;
            if (action == QLatin1String("MeterValues"))
                out << action + QLatin1Char(':')
                           + params(o)
                                 .value("meterValue")
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value("sampledValue")
                                 .toArray()
                                 .at(0)
                                 .toObject()
                                 .value("value")
                                 .toString();
            else
                out << action;
        }
        return out;
    }
    // A stored sample of a finished charge of gun 1 (transaction 701; or of
    // another gun and transaction) whose register value is n.
    static void storeSample(uint32_t serial, int n, int connector = 1, int transaction = 701)
    {
        _OCPP16_DATA_09_REQ r;
        r.connectorId = connector;
        r.transactionId = transaction;
        copyText(r.timestamp, "2024-03-05T06:00:00Z");
        _OCPP16_SAMPLEDVALUE &v = r.sampledValue[0];
        copyText(v.value, QByteArray::number(n));
        v.context = 5;
        v.format = 1;
        v.measurand = ocpp16::MeasEnergyImportRegister;
        v.location = 5;
        v.unit = 1;
        ASSERT_EQ(CDb::saveOCPP16_MeterValue(serial, r, 0), 1);
    }
    // A finished charge of gun 1 whose StopTransaction is to be sent, in the
    // gun's record and stored (under transaction 701, or none yet); its id.
    uint32_t finishedCharge(uint32_t serial, const char *batchId = "701")
    {
        Gun_Data_record r;
        r.Gun_cn = 1;
        r.upload = 2;
        r.Stop_Type = 1;
        r.Startup = 1;
        copyText(r.USER_ID, "CARD-R");
        copyText(r.End_USER_ID, "CARD-R");
        copyText(r.start_time, "2024-03-05T09:00:00");
        copyText(r.End_Time, "2024-03-05T10:00:00");
        copyText(r.BatchID, batchId);
        r.Energe_NOW = 7000;
        r.BatchIDLocal = serial;
        const uint32_t id = CDb::saveCharge_record(r, 0);
        gun(1)->updateChargeRecord([&](Gun_Data_record &x) {
            x = r;
            x.id = id;
        });
        return id;
    }
    // Runs f in the background (it blocks while the station retries).
    void inBackground(std::function<void()> f) { background.emplace_back(std::move(f)); }

    std::unique_ptr<testsupport::ManualClock> manual;
    std::unique_ptr<testsupport::ScopedClock> manualScope;
    std::unique_ptr<Ocpp16ChargingClient> client;
    std::vector<std::thread> background;
    int flushes = 0;
};

// Each kind of transaction message, answered with a CALLERROR once and then
// with a CALLRESULT, or refused until its attempts are spent: what was sent
// (each resend only when its wait is over), in which order, and what the
// store holds afterwards.
TEST_F(RefusedTx, RefusedTransactionMessagesGoAgainUntilAnsweredOrSpent)
{
    enum Kind { StoredMeterValues, StopTransaction, StartTransaction };
    struct Case {
        const char *name;
        Kind kind;
        int errors; // CALLERRORs before the central system answers
        QStringList sent; // the station's transaction calls, in order
    };
    const QString mv1 = QStringLiteral("MeterValues:1"), mv2 = QStringLiteral("MeterValues:2");
    const QString stop = QStringLiteral("StopTransaction"), start = QStringLiteral("StartTransaction");
    const Case cases[] = {
        {"stored MeterValues, refused once", StoredMeterValues, 1, {mv1, mv1, mv2}},
        // the charge's next sample stays behind the given-up one
        {"stored MeterValues, refused until spent", StoredMeterValues, kAttempts, {mv1, mv1, mv1}},
        {"StopTransaction, refused once", StopTransaction, 1, {mv1, stop, stop}},
        {"StopTransaction, refused until spent", StopTransaction, kAttempts, {mv1, stop, stop, stop}},
        {"StartTransaction, refused once", StartTransaction, 1, {start, start}},
        {"StartTransaction, refused until spent", StartTransaction, kAttempts, {start, start, start}},
    };
    online();
    uint32_t serial = 800;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++serial;
        const char *action = c.kind == StoredMeterValues ? "MeterValues"
                             : c.kind == StopTransaction ? "StopTransaction"
                                                         : "StartTransaction";
        script(QStringLiteral(R"({"cmd":"errorcount","action":"%1","count":%2,"code":"InternalError"})")
                   .arg(QLatin1String(action))
                   .arg(c.errors)
                   .toUtf8());
        uint32_t recordId = 0;
        const int from = peer.lineCount();
        const int refusalsBefore = refusalsTaken();
        switch (c.kind) {
        case StoredMeterValues:
            storeSample(serial, 1);
            storeSample(serial, 2);
            inBackground([this] { writer->judgeSendOfflineMeterValue_Idle(1); });
            break;
        case StopTransaction:
            storeSample(serial, 1);
            recordId = finishedCharge(serial);
            inBackground([this] { gun(1)->Post_StopTransaction(0); });
            break;
        case StartTransaction:
            gun(1)->updateChargeRecord([&](Gun_Data_record &x) {
                x = Gun_Data_record();
                x.Gun_cn = 1;
                x.BatchIDLocal = serial;
                copyText(x.USER_ID, "CARD-S");
                copyText(x.start_time, "2024-03-05T09:00:00");
            });
            gun(1)->updateGunData([](Gun_Data_struct &d) { d.BatchID[0] = 0; });
            writer->startTxAnswered[1] = 0;
            writer->OCPP16_Post_BatchID(1, &gun(1)->Charge_DATA);
            break;
        }
        const QString refusedCall = c.kind == StoredMeterValues ? mv1 : QLatin1String(action);
        // the k-th resend waits k intervals after the k-th refusal, not less
        const int resends = qMin(c.errors, kAttempts - 1);
        for (int k = 1; k <= resends; ++k) {
            ASSERT_TRUE(waitUntil([&] { return refusalsTaken() == refusalsBefore + k; }));
            // the central system's line about the call may reach us after its refusal reached the station
            ASSERT_TRUE(waitUntil([&] { return sent(from).count(refusedCall) >= k; }));
            ASSERT_EQ(sent(from).count(refusedCall), k);
            advance(qint64(k) * kInterval * 1000 - 1000);
            flush();
            EXPECT_EQ(sent(from).count(refusedCall), k) << "sent again before its wait of " << k * kInterval << " s";
            advance(1100);
        }
        for (std::thread &t : background)
            t.join();
        background.clear();
        ASSERT_TRUE(waitUntil([&] { return sent(from).size() >= c.sent.size(); }))
            << sent(from).join(' ').toStdString();
        flush();
        EXPECT_EQ(sent(from), c.sent);

        const bool spent = c.errors >= kAttempts;
        switch (c.kind) {
        case StoredMeterValues:
            EXPECT_EQ(scalar("ocpp16_metervalue.db", QStringLiteral("SELECT count(*) FROM MeterValues_req WHERE "
                                                                    "localTransaction = %1")
                                                         .arg(serial))
                          .toInt(),
                      spent ? 2 : 0);
            if (spent) {
                EXPECT_EQ(scalar("ocpp16_metervalue.db",
                                 QStringLiteral("SELECT group_concat(givenUp) FROM (SELECT givenUp FROM "
                                                "MeterValues_req WHERE localTransaction = %1 ORDER BY id)")
                                     .arg(serial))
                              .toString(),
                          QString::number(CDb::METER_VALUE_REFUSED) + QStringLiteral(",0"))
                    << "the given-up sample is marked, the one behind it waits";
                // a later replay passes over it
                const int later = peer.lineCount();
                EXPECT_FALSE(writer->judgeSendOfflineMeterValue_Idle(1));
                flush();
                EXPECT_TRUE(sent(later).isEmpty());
                ASSERT_EQ(CDb::deleteOCPP16_MeterValue(), 1);
            }
            break;
        case StopTransaction:
            EXPECT_EQ(scalar("chargingHistory.db",
                             QStringLiteral("SELECT upload FROM charging_history WHERE id = %1").arg(recordId))
                          .toInt(),
                      spent ? 3 : 1)
                << "1 uploaded, 3 offered again at the next login";
            break;
        case StartTransaction:
            EXPECT_EQ(QString::fromLatin1(textOf(gun(1)->chargeRecordCopy().BatchID)),
                      spent ? QString() : QStringLiteral("4242"));
            break;
        }
    }
    expectAllValid();
}

// The central system answers after the station's time-out: while the
// answer is awaited nothing else is written, the sample goes again only
// once the time-out is over, and the late answers deliver it once.
TEST_F(RefusedTx, LateAnswerOneCallInFlightAndResendOnlyAfterTheTimeOut)
{
    online();
    storeSample(901, 1);
    storeSample(901, 2);
    script(R"({"cmd":"hold","action":"MeterValues"})");
    const int from = peer.lineCount();
    inBackground([this] { writer->judgeSendOfflineMeterValue_Idle(1); });
    ASSERT_TRUE(waitUntil([&] { return sent(from).size() == 1; }));

    // the whole answer wait but its last second: one CALL, in flight
    for (int s = 1; s < kInterval; ++s) {
        advance(1000);
        flush();
        EXPECT_EQ(allCalls(from), 1) << "a CALL while one was unanswered, " << s << " s into the wait";
    }
    EXPECT_EQ(sent(from), QStringList{QStringLiteral("MeterValues:1")});
    EXPECT_EQ(scalar("ocpp16_metervalue.db", QStringLiteral("SELECT count(*) FROM MeterValues_req")).toInt(), 2);

    // the time-out: the same sample once more, a new CALL
    advance(1100);
    ASSERT_TRUE(waitUntil([&] { return sent(from).size() == 2; }));
    flush();
    EXPECT_EQ(sent(from), (QStringList{QStringLiteral("MeterValues:1"), QStringLiteral("MeterValues:1")}));

    // the answers come: the first belongs to no CALL any more, the second
    // delivers the sample; then the next one goes
    script(R"({"cmd":"release","action":"MeterValues"})");
    for (std::thread &t : background)
        t.join();
    background.clear();
    flush();
    EXPECT_EQ(sent(from), (QStringList{QStringLiteral("MeterValues:1"), QStringLiteral("MeterValues:1"),
                                       QStringLiteral("MeterValues:2")}));
    EXPECT_EQ(scalar("ocpp16_metervalue.db", QStringLiteral("SELECT count(*) FROM MeterValues_req")).toInt(), 0);
    expectAllValid();
}

} // namespace

// A CALL the station sends without waiting for its answer (a security
// event) still holds the next CALL: nothing goes out until it is answered.
TEST_F(RefusedTx, ACallSentWithoutWaitingHoldsTheNextUntilItsAnswer)
{
    online();
    storeSample(902, 1);
    script(R"({"cmd":"hold","action":"SecurityEventNotification"})");
    const int from = peer.lineCount();
    EXPECT_EQ(writer->encodeSendBuf54(4, "2024-03-05T21:00:00", "clock set"), 0);
    ASSERT_TRUE(waitUntil([&] { return allCalls(from) == 1; }));
    inBackground([this] { writer->judgeSendOfflineMeterValue_Idle(1); });
    for (int s = 1; s < kInterval; ++s) {
        advance(1000);
        flush();
        EXPECT_EQ(allCalls(from), 1) << "a CALL while one was unanswered, " << s << " s after it";
    }
    script(R"({"cmd":"release","action":"SecurityEventNotification"})");
    for (std::thread &t : background)
        t.join();
    background.clear();
    flush();
    EXPECT_EQ(sent(from), QStringList{QStringLiteral("MeterValues:1")});
    expectAllValid();
}

// A stored sample refused at every attempt holds its charge's
// StopTransaction behind it: during the pauses a Heartbeat goes and the
// central system's call is answered; spent, the sample stays stored
// (marked), the record unreported, and neither goes again on this
// connection before the pause after the give-up. The next login offers
// both again, the sample before its stop, and their answers clear the store.
TEST_F(RefusedTx, SpentMessagesStayStoredAndGoAgainAfterTheNextLogin)
{
    online();
    constexpr uint32_t kSerial = 950;
    storeSample(kSerial, 1);
    const uint32_t recordId = finishedCharge(kSerial);
    script(QStringLiteral(R"({"cmd":"errorcount","action":"MeterValues","count":%1,"code":"InternalError"})")
               .arg(kAttempts)
               .toUtf8());
    const int from = peer.lineCount();
    const int refusalsBefore = refusalsTaken();
    std::atomic<int> handedOn{-1};
    inBackground([&] { handedOn = gun(1)->Post_StopTransaction(0); });
    for (int k = 1; k <= kAttempts; ++k) {
        ASSERT_TRUE(waitUntil([&] { return refusalsTaken() >= refusalsBefore + k; })) << k;
        if (k == kAttempts)
            break; // given up: no pause of its own
        // the clock stands in the pause: a Heartbeat and an answer still go
        const int at = peer.lineCount();
        writer->OCPP16_SendSignal_Post(0, OCPP16_Heartbeat);
        ASSERT_TRUE(waitUntil([&] { return !calls(QStringLiteral("Heartbeat"), at).isEmpty(); }))
            << "no Heartbeat during the retry pause after refusal " << k;
        flush();
        ASSERT_EQ(sent(from).size(), k) << "sent again before its pause ended";
        advance(qint64(k) * kInterval * 1000 + 100);
    }
    for (std::thread &t : background)
        t.join();
    background.clear();
    flush();
    const QString mv1 = QStringLiteral("MeterValues:1"), stop = QStringLiteral("StopTransaction");
    EXPECT_EQ(sent(from), (QStringList{mv1, mv1, mv1})) << "the stop stays behind its given-up sample";
    EXPECT_EQ(handedOn.load(), 0);
    EXPECT_EQ(logLines(QStringLiteral("waits behind its charge's messages given up")), 1);
    const QString sampleRow = QStringLiteral("FROM MeterValues_req WHERE localTransaction = %1").arg(kSerial);
    const QString recordRow = QStringLiteral("SELECT upload FROM charging_history WHERE id = %1").arg(recordId);
    EXPECT_EQ(scalar("ocpp16_metervalue.db", "SELECT givenUp " + sampleRow).toInt(), CDb::METER_VALUE_REFUSED);
    EXPECT_EQ(scalar("chargingHistory.db", recordRow).toInt(), 3) << "kept unreported";
    // this connection passes over both until the pause after the give-up is over
    const int same = peer.lineCount();
    EXPECT_FALSE(writer->judgeSendOfflineMeterValue_Idle(1));
    flush();
    EXPECT_TRUE(sent(same).isEmpty());

    // the next login: a pass of the pile while logged out, then one after it
    writer->setloginSignal(LOGIN_NONE);
    gun(0)->Kestro_Pile_charger_LC();
    const int again = peer.lineCount();
    writer->setlogin_Start_Record_Send(1);
    writer->setloginSignal(LOGIN_ACCEPTED);
    std::unique_ptr<QThread> pile(QThread::create([this] { gun(0)->Kestro_Pile_charger_LC(); }));
    pile->start();
    // its pause before the records
    ASSERT_TRUE(waitUntil([&] { return manual->waitsOf(pile.get()) > 0 || pile->isFinished(); }));
    manual->advanceMs(6000);
    ASSERT_TRUE(pile->wait(60000));
    flush();
    EXPECT_EQ(sent(again), (QStringList{mv1, stop})) << "each once more, the sample before its stop";
    EXPECT_EQ(scalar("ocpp16_metervalue.db", "SELECT count(*) " + sampleRow).toInt(), 0);
    EXPECT_EQ(scalar("chargingHistory.db", recordRow).toInt(), 1);
    expectAllValid();
}

// Messages given up while the connection stays up go again without a new
// login once the pause after the give-up is over (ReofferSchedule's first),
// their attempts counted afresh, each charge's in its order: a
// StopTransaction the central system refuses for 70 s; a charge's samples
// it refuses for 70 s, which hold the charge's next sample and its
// StopTransaction behind them while another charge's sample goes; the
// StartTransaction of a charge that ended without a transaction id, refused
// for 70 s, which holds the charge's StopTransaction behind it. Heartbeats
// go throughout, and nothing goes early.
TEST_F(RefusedTx, GivenUpMessagesGoAgainAfterThePauseOnTheSameConnectionInTheirOrder)
{
    const QString mv1 = QStringLiteral("MeterValues:1"), mv2 = QStringLiteral("MeterValues:2");
    const QString other = QStringLiteral("MeterValues:9"), stop = QStringLiteral("StopTransaction");
    const QString start = QStringLiteral("StartTransaction");
    struct Case {
        const char *name;
        const char *refused; // the action refused for the first 70 s (three attempts: 0, 10 and 30 s)
        bool samples; // the charge has two stored samples; another charge one
        const char *batchId; // the charge's transaction id when it ended
        qint64 handOffWaitMs; // the hand-off's wait for the transaction id, on after the give-up
        QStringList given; // sent until the give-up and during the pause
        QStringList offered; // sent at the end of the pause
        int stopTransactionId;
    };
    const Case cases[] = {
        {"StopTransaction refused 70 s", "StopTransaction", false, "701", 0, {stop, stop, stop}, {stop}, 701},
        {"samples refused 70 s", "MeterValues", true, "701", 0, {mv1, mv1, mv1, other}, {mv1, mv2, stop}, 701},
        {"StartTransaction refused 70 s",
         "StartTransaction",
         false,
         "",
         30000,
         {start, start, start},
         {start, stop},
         4242},
    };
    const qint64 firstPause = ocpp::ReofferSchedule::kFirstPauseMs;
    online();
    ASSERT_NO_FATAL_FAILURE(pilePass()); // the pile has seen the login
    uint32_t serial = 970;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++serial;
        if (c.samples) {
            storeSample(serial, 1);
            storeSample(serial, 2);
            storeSample(serial + 100, 9, 2, 702);
        }
        const uint32_t recordId = finishedCharge(serial, c.batchId);
        script(QStringLiteral(R"({"cmd":"errorcount","action":"%1","count":%2,"code":"InternalError"})")
                   .arg(QLatin1String(c.refused))
                   .arg(kAttempts)
                   .toUtf8());
        const int boots = calls(QStringLiteral("BootNotification")).size();
        const uint32_t offers = writer->reofferRound();
        const int from = peer.lineCount();
        const int refusalsBefore = refusalsTaken();
        inBackground([this] { gun(1)->Post_StopTransaction(0); });
        for (int k = 1; k < kAttempts; ++k) {
            ASSERT_TRUE(waitUntil([&] { return refusalsTaken() >= refusalsBefore + k; })) << k;
            advance(qint64(k) * kInterval * 1000);
        }
        ASSERT_TRUE(waitUntil([&] { return refusalsTaken() >= refusalsBefore + kAttempts; }));
        const qint64 givenUpAt = manual->nowMs();
        if (c.handOffWaitMs > 0)
            advance(c.handOffWaitMs);
        for (std::thread &t : background)
            t.join();
        background.clear();
        const QString recordRow = QStringLiteral("SELECT upload FROM charging_history WHERE id = %1").arg(recordId);
        EXPECT_EQ(scalar("chargingHistory.db", recordRow).toInt(), 3) << "kept unreported";
        EXPECT_GE(logLines(QStringLiteral("given up, offered again in %1 s").arg(firstPause / 1000)), 1);

        // the pause: another charge's sample and a Heartbeat go, nothing of this charge
        if (c.samples) {
            inBackground([this] { writer->judgeSendOfflineMeterValue_Idle(2); });
            for (std::thread &t : background)
                t.join();
            background.clear();
        }
        const int at = peer.lineCount();
        writer->OCPP16_SendSignal_Post(0, OCPP16_Heartbeat);
        ASSERT_TRUE(waitUntil([&] { return !calls(QStringLiteral("Heartbeat"), at).isEmpty(); }));
        advance(givenUpAt + firstPause - 1000 - manual->nowMs());
        ASSERT_NO_FATAL_FAILURE(pilePass());
        flush();
        EXPECT_EQ(sent(from), c.given);
        EXPECT_EQ(writer->reofferRound(), offers) << "offered again before the pause ended";

        // the pause over: offered again on the same connection
        const int offered = peer.lineCount();
        advance(1000);
        ASSERT_TRUE(waitUntil([&] { return writer->reofferRound() == offers + 1; }));
        ASSERT_NO_FATAL_FAILURE(pilePass());
        flush();
        EXPECT_EQ(sent(offered), c.offered);
        const QList<QJsonObject> stops = calls(QStringLiteral("StopTransaction"), offered);
        ASSERT_EQ(stops.size(), 1);
        EXPECT_EQ(params(stops.first()).value("transactionId").toInt(), c.stopTransactionId);
        EXPECT_EQ(calls(QStringLiteral("BootNotification")).size(), boots) << "no new login";
        EXPECT_EQ(scalar("chargingHistory.db", recordRow).toInt(), 1) << "reported";
        EXPECT_EQ(scalar("ocpp16_metervalue.db", QStringLiteral("SELECT count(*) FROM MeterValues_req")).toInt(), 0);
        EXPECT_GE(logLines(QStringLiteral("offered again")), 1);
    }
    expectAllValid();
}

// A StartTransaction refused at every attempt while its charge runs: the
// charge's reposts on the same connection do not send it until the pause
// after the give-up is over, or the next login; then it goes (its attempts
// counted from zero) and its answer gives the charge its transaction id.
TEST_F(RefusedTx, ASpentStartTransactionGoesAgainAfterThePauseOrTheNextLoginWhileItsChargeRuns)
{
    enum class Again { AfterThePause, AfterTheNextLogin };
    const Again ways[] = {Again::AfterThePause, Again::AfterTheNextLogin};
    online();
    uint32_t serial = 960;
    for (const Again way : ways) {
        SCOPED_TRACE(way == Again::AfterThePause ? "after the pause" : "after the next login");
        ++serial;
        gun(1)->updateChargeRecord([serial](Gun_Data_record &x) {
            x = Gun_Data_record();
            x.Gun_cn = 1;
            x.BatchIDLocal = serial;
            copyText(x.USER_ID, "CARD-S");
            copyText(x.start_time, "2024-03-05T09:00:00");
        });
        gun(1)->updateGunData([](Gun_Data_struct &d) {
            d.BatchID[0] = 0;
            d.Work_Status = WORK_CHARGING;
        });
        script(QStringLiteral(R"({"cmd":"errorcount","action":"StartTransaction","count":%1,"code":"InternalError"})")
                   .arg(kAttempts)
                   .toUtf8());
        const int from = peer.lineCount();
        const int refusalsBefore = refusalsTaken();
        const uint32_t offers = writer->reofferRound();
        writer->startTxAnswered[1] = 0;
        writer->OCPP16_Post_BatchID(1, &gun(1)->Charge_DATA);
        for (int k = 1; k < kAttempts; ++k) {
            ASSERT_TRUE(waitUntil([&] { return refusalsTaken() >= refusalsBefore + k; })) << k;
            advance(qint64(k) * kInterval * 1000 + 100);
        }
        ASSERT_TRUE(waitUntil([&] { return refusalsTaken() >= refusalsBefore + kAttempts; }));
        const QString start = QStringLiteral("StartTransaction");
        ASSERT_TRUE(waitUntil([&] { return sent(from).size() >= kAttempts; }));
        writer->Req_BatchID(); // the running charge's repost
        flush();
        EXPECT_EQ(sent(from), (QStringList{start, start, start})) << "not again before the pause is over";
        EXPECT_TRUE(gun(1)->chargeRecordCopy().BatchID[0] == 0);

        if (way == Again::AfterThePause) {
            advance(ocpp::ReofferSchedule::kFirstPauseMs);
            ASSERT_TRUE(waitUntil([&] { return writer->reofferRound() == offers + 1; }));
        } else {
            writer->setloginSignal(LOGIN_NONE);
            writer->setloginSignal(LOGIN_ACCEPTED);
        }
        writer->Req_BatchID();
        ASSERT_TRUE(waitUntil([&] { return gun(1)->chargeRecordCopy().BatchID[0] != 0; })) << "not sent again";
        flush();
        EXPECT_EQ(sent(from), (QStringList{start, start, start, start}));
        EXPECT_EQ(QString::fromLatin1(textOf(gun(1)->chargeRecordCopy().BatchID)), QStringLiteral("4242"));
    }
    expectAllValid();
}
