// Transaction events the strict OCPP 2.0.1 central system refuses with a
// CALLERROR: the retry pause holds only the events behind the refused one
// (answers and Heartbeats go meanwhile, on a clock that stands still), and
// an event whose attempts are spent stays stored, steps aside for the other
// transactions' events (its own transaction's later events stay behind it)
// and goes again after the pause after the give-up, the next login and a
// restart; "offline" stays with the events made while the station was.
#include "StrictLinkFixture.h"

#include "CDb.h"
#include "CDb_txevent201.h"
#include "ChargeThreadsTeardown.h"
#include "Ocpp201BootStatus.h"
#include "Ocpp201Components.h"
#include "Ocpp201RemoteControl.h"
#include "Ocpp201Transactions.h"
#include "Ocpp201TxEventPack.h"
#include "OcppGunState.h"
#include "ReofferSchedule.h"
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
    // The events the central system got from line `from` on: "eventType/seqNo"
    // (with the gun first when withGun; "offline" after any sent so).
    QStringList events(int from, bool withGun = false) const
    {
        QStringList out;
        for (const QJsonObject &params : strict.calls(QStringLiteral("TransactionEvent"), from)) {
            QString e = params.value(QStringLiteral("eventType")).toString() + QLatin1Char('/')
                        + QString::number(params.value(QStringLiteral("seqNo")).toInt());
            if (withGun)
                e.prepend(QString::number(params.value(QStringLiteral("evse")).toObject().value("id").toInt())
                          + QLatin1Char(' '));
            if (params.value(QStringLiteral("offline")).toBool())
                e += QStringLiteral(" offline");
            out << e;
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
    // The stored rows of the event queue (gun 1's events): "seqNo givenUp".
    static QStringList storedRows()
    {
        QStringList out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("txretry"));
            db.setDatabaseName(QStringLiteral("../db/chargingHistory.db"));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT seqNo, givenUp FROM Ocpp201TxEventQueue WHERE gun = 1 ORDER BY id")))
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
// Updated event of its transaction stays behind it while another gun's
// event goes, and nothing of its transaction goes again before the pause
// after the give-up. The next login sends them again, the refused one's
// attempts counted from zero; given up there too, a restart still finds
// both, as made (online, not "offline"); answered, their rows go.
TEST_F(TxRetry, ASpentEventStepsAsideAndGoesAgainAfterTheNextLoginAndARestart)
{
    startStrict();
    ASSERT_TRUE(strict.errorCount(QStringLiteral("TransactionEvent"), kAttempts));
    const int from = strict.lineCount();
    writer->createTransactionEvent_allData_new(1, 1, 0, 1, -1, false);
    writer->createTransactionEvent_allData_new(1, 2, 9, 1, -1, false);
    writer->createTransactionEvent_allData_new(2, 1, 0, 1, -1, false);
    for (int k = 1; k < kAttempts; ++k) {
        ASSERT_TRUE(refusedAgain()) << k << strict.transcript();
        advance(k * kIntervalMs + 100);
    }
    ASSERT_TRUE(waitUntil([&] { return writer->transactionEventQueueSize() == 0 && storedRows().size() == 2; }, 15000))
        << strict.transcript();
    const QString started = QStringLiteral("1 Started/0"), updated = QStringLiteral("1 Updated/1");
    EXPECT_EQ(events(from, true), (QStringList{started, started, started, QStringLiteral("2 Started/0")}))
        << "another transaction's event went; this one's next stayed behind";
    EXPECT_EQ(storedRows(), (QStringList{QStringLiteral("0 1"), QStringLiteral("1 0")})) << "kept, the refused marked";
    EXPECT_EQ(writer->transactionEventsSteppedAside(), 2);
    advance(ocpp::ReofferSchedule::kFirstPauseMs - 1000);
    EXPECT_EQ(events(from).size(), 4) << "sent again on the same connection before the pause ended";

    // the next login: refused at every attempt once more, both step aside again
    ASSERT_TRUE(strict.errorCount(QStringLiteral("TransactionEvent"), kAttempts));
    const int again = strict.lineCount();
    newLogin();
    for (int k = 1; k < kAttempts; ++k) {
        ASSERT_TRUE(refusedAgain()) << k << strict.transcript();
        advance(k * kIntervalMs + 100);
    }
    ASSERT_TRUE(waitUntil(
        [&] { return writer->transactionEventsSteppedAside() == 2 && writer->tx.retryDueMs.load() == 0; }, 15000));
    EXPECT_EQ(events(again, true), (QStringList{started, started, started})) << "its attempts counted from zero";
    // a restart loads both, as they were made
    COcpp20PlatFormWriteThread restarted(0, QStringLiteral("restarted"), nullptr, false);
    restarted.restoreTransactionEvents();
    const auto restored = restarted.queuedTransactionEvents();
    ASSERT_EQ(restored.size(), 2u);
    for (size_t i = 0; i < restored.size(); ++i) {
        EXPECT_EQ(restored[i].seqNo, int(i));
        EXPECT_EQ(restored[i].offline, 0) << i << ": made while the station was online";
    }

    // the login after it: answered in their order, their rows go
    const int last = strict.lineCount();
    newLogin();
    ASSERT_TRUE(
        waitUntil([&] { return writer->transactionEventsSteppedAside() == 0 && storedRows().isEmpty(); }, 15000))
        << strict.transcript();
    EXPECT_EQ(events(last, true), (QStringList{started, updated}));
    EXPECT_EQ(writer->transactionEventQueueSize(), 0);
    expectNoComplaints();
}

// The central system refuses TransactionEvent for 150 s on a connection
// that stays up: gun 1's Started event is given up at its third attempt
// (90 s), its Updated and Ended events wait behind it while gun 2's event
// goes, and when the pause after the give-up is over the three go in seqNo
// order, without a new login, none marked "offline". An event made while
// the station was not logged in keeps its mark.
TEST_F(TxRetry, AGivenUpEventGoesAgainAfterThePauseAndItsTransactionFollowsInSeqNoOrder)
{
    startStrict();
    ASSERT_TRUE(strict.errorCount(QStringLiteral("TransactionEvent"), kAttempts));
    const int boots = strict.calls(QStringLiteral("BootNotification")).size();
    const int from = strict.lineCount();
    writer->createTransactionEvent_allData_new(1, 1, 0, 1, -1, false);
    writer->createTransactionEvent_allData_new(1, 2, 9, 1, -1, false);
    for (int k = 1; k < kAttempts; ++k) {
        ASSERT_TRUE(refusedAgain()) << k << strict.transcript();
        advance(k * kIntervalMs);
    }
    ASSERT_TRUE(waitUntil([&] { return writer->transactionEventsSteppedAside() == 2; }, 15000)) << strict.transcript();
    // during the pause: the transaction's Ended event stays behind, gun 2's goes
    writer->createTransactionEvent_allData_new(1, 0, 13, 1, 6, false);
    writer->createTransactionEvent_allData_new(2, 1, 0, 1, -1, false);
    ASSERT_TRUE(waitUntil([&] { return events(from).size() == 4 && writer->transactionEventQueueSize() == 0; }, 15000))
        << strict.transcript();
    advance(ocpp::ReofferSchedule::kFirstPauseMs - 1000);
    const QString started = QStringLiteral("1 Started/0");
    EXPECT_EQ(events(from, true), (QStringList{started, started, started, QStringLiteral("2 Started/0")}));
    EXPECT_EQ(writer->transactionEventsSteppedAside(), 3);

    // the pause over (150 s after the first attempt): offered again, in seqNo order
    const int offered = strict.lineCount();
    advance(1000);
    ASSERT_TRUE(
        waitUntil([&] { return writer->transactionEventsSteppedAside() == 0 && storedRows().isEmpty(); }, 15000))
        << strict.transcript();
    EXPECT_EQ(events(offered, true),
              (QStringList{started, QStringLiteral("1 Updated/1"), QStringLiteral("1 Ended/2")}));
    EXPECT_EQ(strict.calls(QStringLiteral("BootNotification")).size(), boots) << "no new login";

    // made while not logged in: "offline", then and after a restart
    writer->setloginSignal(LOGIN_NONE);
    writer->createTransactionEvent_allData_new(2, 2, 9, 1, -1, false);
    {
        COcpp20PlatFormWriteThread restarted(0, QStringLiteral("restarted"), nullptr, false);
        restarted.restoreTransactionEvents();
        const auto restored = restarted.queuedTransactionEvents();
        ASSERT_EQ(restored.size(), 1u);
        EXPECT_EQ(restored[0].offline, 1);
    }
    const int late = strict.lineCount();
    loginAccepted();
    ASSERT_TRUE(waitUntil([&] { return !events(late).isEmpty(); }, 15000)) << strict.transcript();
    EXPECT_EQ(events(late, true), QStringList{QStringLiteral("2 Updated/1 offline")});
    expectNoComplaints();
}
