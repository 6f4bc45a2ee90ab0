// Transaction events the strict OCPP 2.0.1 central system refuses with a
// CALLERROR: the retry pause holds only the events behind the refused one
// (answers and Heartbeats go meanwhile, on a clock that stands still), and
// an event whose attempts are spent stays stored, steps aside for the events
// behind it and goes again after the next login and after a restart.
#include "StrictLinkFixture.h"

#include "CDb.h"
#include "CDb_txevent201.h"
#include "ChargeThreadsTeardown.h"
#include "Ocpp201BootStatus.h"
#include "Ocpp201Components.h"
#include "Ocpp201RemoteControl.h"
#include "Ocpp201Transactions.h"
#include "OcppGunState.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRuntime.h"
#include "records/ThreadSlots.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstring>

namespace {

constexpr int kAttempts = 3;
constexpr qint64 kIntervalMs = 30000;

class IdleGuns : public OcppGunStateSource {
public:
    OcppGunState gunState(int, int) override { return OcppGunState(); }
};

class TxRetry : public StrictLinkFixture {
protected:
    void SetUp() override
    {
        StrictLinkFixture::SetUp();
        CDb::initAllDb();
        previous = ocpp::setGunStateSource(&guns);
        for (int g = 0; g <= 2; ++g) {
            auto *t = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
            Charge_RunStop_Thread[gunIndex(0, g)] = t;
            registerGunRuntime(0, g, GunRuntime{&t->str_Gun_Data, &t->Charge_DATA, t->TransactionId201});
            t->updateGunData([](Gun_Data_struct &d) { std::strcpy(d.USER_ID, "CARD-0001"); });
        }
        ocpp201RegisterBootAndStatus();
        ocpp201RegisterTransactions();
        ocpp201RegisterRemoteControl();
        // only the test's events and Heartbeats go out
        using W = COcpp20PlatFormWriteThread;
        for (W::RunStep s : {W::RunStep::StatusCheck, W::RunStep::MeterValueSample, W::RunStep::MeterValueEndTx})
            W::setStep(s, nullptr);
        ocpp20_Components[0].OCPPCommCtrlr.MessageAttemptsTransactionEvent.intValue = kAttempts;
        ocpp20_Components[0].OCPPCommCtrlr.MessageAttemptIntervalTransactionEvent.intValue = kIntervalMs / 1000;
    }
    void TearDown() override
    {
        StrictLinkFixture::TearDown();
        ocpp::setGunStateSource(previous);
        for (int a = 1; a < OCPP201_ACTION_COUNT; ++a) {
            COcpp20PlatFormReadThread::setRequestHandler(a, nullptr);
            COcpp20PlatFormReadThread::setAnswerHandler(a, nullptr);
            COcpp20PlatFormWriteThread::setAnswerEncoder(a, nullptr);
            COcpp20PlatFormWriteThread::setStationEncoder(a, nullptr);
            COcpp20PlatFormWriteThread::setQueueSender(a, nullptr);
        }
        testsupport::deleteChargeThreads(0);
        ocpp20_Components[0].setDefaults();
    }
    // The events the central system got from line `from` on: "eventType/seqNo".
    QStringList events(int from) const
    {
        QStringList out;
        for (const QJsonObject &params : strict.calls(QStringLiteral("TransactionEvent"), from)) {
            out << params.value(QStringLiteral("eventType")).toString() + QLatin1Char('/')
                       + QString::number(params.value(QStringLiteral("seqNo")).toInt());
        }
        return out;
    }
    // Moves the station's clock on and returns once the send thread has
    // looked at the new time.
    void advance(qint64 ms)
    {
        const int seen = jumpClock.waitsOf(writer);
        jumpClock.advanceMs(ms);
        ASSERT_TRUE(waitUntil([&] { return jumpClock.waitsOf(writer) >= seen + 2; }, 15000));
    }
    // The send thread took in one more refusal with attempts left: the
    // event's next attempt got a later due time.
    bool refusedAgain()
    {
        return waitUntil(
            [&] {
                const qint64 due = writer->tx.retryDueMs.load();
                if (due <= lastDue)
                    return false;
                lastDue = due;
                return true;
            },
            15000);
    }
    // A new connection's login, as the receive thread makes it.
    void newLogin()
    {
        writer->setloginSignal(LOGIN_NONE);
        loginAccepted();
    }
    // The stored rows of the event queue (gun's events): "seqNo givenUp".
    static QStringList storedRows()
    {
        QStringList out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("txretry"));
            db.setDatabaseName(QStringLiteral("../db/chargingHistory.db"));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT seqNo, givenUp FROM Ocpp201TxEventQueue ORDER BY id")))
                    while (q.next())
                        out << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("txretry"));
        return out;
    }

    IdleGuns guns;
    OcppGunStateSource *previous = nullptr;
    qint64 lastDue = 0;
};

} // namespace

// A Started event refused once: while the clock stands in its pause the
// central system's RequestStopTransaction is answered and a Heartbeat goes;
// the event and the Updated event behind it wait. The pause over, both go.
TEST_F(TxRetry, DuringARefusedEventsPauseAnswersAndHeartbeatsGo)
{
    startStrict();
    ASSERT_TRUE(strict.errorCount(QStringLiteral("TransactionEvent"), 1));
    const int from = strict.lineCount();
    writer->createTransactionEvent_allData_new(1, 1, 0, 1, -1, false);
    writer->createTransactionEvent_allData_new(1, 2, 9, 1, -1, false);
    ASSERT_TRUE(waitUntil([&] { return writer->tx.retryDueMs.load() > 0; }, 15000)) << strict.transcript();
    QString why;
    const QJsonObject answer =
        strict.call(QStringLiteral("RequestStopTransaction"),
                    QJsonObject{{QStringLiteral("transactionId"), QStringLiteral("NONE")}}, e2e::kCallWaitMs, &why);
    EXPECT_EQ(answer.value(QStringLiteral("status")).toString(), QStringLiteral("Rejected"))
        << "no answer during the retry pause: " << why.toStdString();
    writer->OCPP20_SendSignal_Post(0, OCPP_201_CMD_Heartbeat);
    EXPECT_TRUE(waitUntil([&] { return !strict.calls(QStringLiteral("Heartbeat"), from).isEmpty(); }, 15000))
        << "no Heartbeat during the retry pause";
    EXPECT_EQ(events(from), QStringList{QStringLiteral("Started/0")}) << "the events went on before the pause ended";
    EXPECT_EQ(writer->transactionEventQueueSize(), 2);

    advance(kIntervalMs + 100);
    // (an answered event leaves the queue just before its row goes)
    ASSERT_TRUE(waitUntil([&] { return writer->transactionEventQueueSize() == 0 && storedRows().isEmpty(); }, 15000))
        << strict.transcript();
    EXPECT_EQ(events(from),
              (QStringList{QStringLiteral("Started/0"), QStringLiteral("Started/0"), QStringLiteral("Updated/1")}));
    expectNoComplaints();
}

// A Started event refused at every attempt: it stays stored (marked), the
// Updated event behind it goes at once, and nothing goes again on this
// connection. The next login sends it again with its attempts counted from
// zero; given up there too, a restart still finds it; answered, its row goes.
TEST_F(TxRetry, ASpentEventStepsAsideAndGoesAgainAfterTheNextLoginAndARestart)
{
    startStrict();
    ASSERT_TRUE(strict.errorCount(QStringLiteral("TransactionEvent"), kAttempts));
    const int from = strict.lineCount();
    writer->createTransactionEvent_allData_new(1, 1, 0, 1, -1, false);
    writer->createTransactionEvent_allData_new(1, 2, 9, 1, -1, false);
    for (int k = 1; k < kAttempts; ++k) {
        ASSERT_TRUE(refusedAgain()) << k << strict.transcript();
        advance(k * kIntervalMs + 100);
    }
    ASSERT_TRUE(waitUntil([&] { return writer->transactionEventQueueSize() == 0 && storedRows().size() == 1; }, 15000))
        << strict.transcript();
    const QString started = QStringLiteral("Started/0"), updated = QStringLiteral("Updated/1");
    EXPECT_EQ(events(from), (QStringList{started, started, started, updated})) << "the next event went behind it";
    EXPECT_EQ(storedRows(), QStringList{QStringLiteral("0 1")}) << "kept, marked refused";
    EXPECT_EQ(writer->transactionEventsSteppedAside(), 1);
    advance(kAttempts * kIntervalMs);
    EXPECT_EQ(events(from).size(), 4) << "sent again on the same connection";

    // the next login: refused at every attempt once more, it steps aside again
    ASSERT_TRUE(strict.errorCount(QStringLiteral("TransactionEvent"), kAttempts));
    const int again = strict.lineCount();
    newLogin();
    for (int k = 1; k < kAttempts; ++k) {
        ASSERT_TRUE(refusedAgain()) << k << strict.transcript();
        advance(k * kIntervalMs + 100);
    }
    ASSERT_TRUE(waitUntil(
        [&] { return writer->transactionEventsSteppedAside() == 1 && writer->tx.retryDueMs.load() == 0; }, 15000));
    EXPECT_EQ(events(again), (QStringList{started, started, started})) << "its attempts counted from zero";
    // a restart loads it again
    QList<TxEvent201Row> rows;
    QMap<int, int> seqNos;
    QMap<int, QString> open;
    ASSERT_TRUE(CDbTxEvent201::load(0, rows, seqNos, open));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].seqNo, 0);

    // the login after it: answered, its row goes
    const int last = strict.lineCount();
    newLogin();
    ASSERT_TRUE(
        waitUntil([&] { return writer->transactionEventsSteppedAside() == 0 && storedRows().isEmpty(); }, 15000))
        << strict.transcript();
    EXPECT_EQ(events(last), QStringList{started});
    EXPECT_EQ(writer->transactionEventQueueSize(), 0);
    expectNoComplaints();
}
