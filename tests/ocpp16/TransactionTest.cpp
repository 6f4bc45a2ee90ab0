// Authorisation, transactions and meter values of the OCPP 1.6 client of pile
// 0 against the strict central system, with real gun records.
#include "ClientFixture.h"

#include "Ocpp16ChargingClient.h"
#include "clients/ChargingClients.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "DbConnection.h"
#include "FullDiskVfs.h"
#include "Ocpp16AuthResult.h"
#include "Ocpp16KeyStore.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/TickThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <atomic>
#include <thread>

namespace {

QJsonObject params(const QJsonObject &call) { return call.value(QStringLiteral("params")).toObject(); }

// A connection of the test's own to one database file of ../db.
class DirectDb {
public:
    explicit DirectDb(const QString &file) : m_name(QStringLiteral("direct-") + file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(QStringLiteral("../db/") + file);
        db.open();
    }
    ~DirectDb()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name); }
    QVariant scalar(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec() && q.next() ? q.value(0) : QVariant();
    }
    bool exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        return q.exec();
    }
    // Many rows of one statement in one transaction, column-wise bound.
    bool bulk(const QString &sql, const QList<QVariantList> &columns)
    {
        QSqlDatabase d = db();
        if (!d.transaction())
            return false;
        QSqlQuery q(d);
        q.prepare(sql);
        for (const QVariantList &c : columns)
            q.addBindValue(c);
        if (!q.execBatch()) {
            ADD_FAILURE() << q.lastError().text().toStdString();
            d.rollback();
            return false;
        }
        return d.commit();
    }

private:
    QString m_name;
};

// Event-log rows of the OCPP client written so far (queue drained first).
QStringList platformLog(const QString &section)
{
    for (int i = 0; i < 5; ++i)
        CDb::DequeueLogDataAndInsertLogDb();
    DirectDb d(QStringLiteral("log.db"));
    QSqlQuery q(d.db());
    q.prepare(QStringLiteral("SELECT KeyName || ': ' || KeyVal FROM Platform WHERE Section = ? ORDER BY id"));
    q.addBindValue(section);
    QStringList out;
    if (q.exec())
        while (q.next())
            out << q.value(0).toString();
    return out;
}

class TxFixture : public ClientFixture {
protected:
    void SetUp() override
    {
        ClientFixture::SetUp();
        CDb::initAllDb();
        for (int g = 0; g <= 2; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("g%1").arg(g));
        g_SYS_pileparam[0].offlineMetervaluesSendEnable = 1;
    }
    void TearDown() override
    {
        ClientFixture::TearDown();
        for (int g = 0; g <= 2; ++g) {
            delete Charge_RunStop_Thread[gunIndex(0, g)];
            Charge_RunStop_Thread[gunIndex(0, g)] = nullptr;
        }
        g_SYS_pileparam[0].offlineMetervaluesSendEnable = 0;
    }
    Charge_RunStopThread *gun(int g) { return Charge_RunStop_Thread[gunIndex(0, g)]; }
    // The station process ends and starts again: new reader and writer
    // objects that know only what the databases hold.
    void restartClient()
    {
        reader->requestStop();
        writer->requestStop();
        CSocketUtil::shutdownSocket(0, SHUT_RDWR);
        reader->wait();
        writer->wait();
        CSocketUtil::closeSocket(0);
        CSocketUtil::setNetSignal(0, 0);
        delete reader;
        delete writer;
        writer = new COcpp16PlatFormWritThread(QStringLiteral("w2"), 0, false);
        OCPP16_WThread[0] = writer;
        reader = new COcpp16PlatFormReadThread(QStringLiteral("r2"), 0);
        OCPP16_RThread[0] = reader;
        writer->start();
        reader->start();
    }
    void online()
    {
        ASSERT_NO_FATAL_FAILURE(startAll());
        script(
            R"({"cmd":"reply","action":"StartTransaction","result":{"transactionId":1,"idTagInfo":{"status":"Accepted"}}})");
        bootAndLogin();
    }
    void listEntry(const char *idTag, const char *status, const char *expiry)
    {
        _OCPP16_AUTHORIZATIONDATA e;
        copyText(e.idTag, idTag);
        copyText(e.status, status);
        copyText(e.expiryDate, expiry);
        copyText(e.parentIdTag, "PARENT");
        ASSERT_TRUE(CDb::updateLocalList(0, 1, CDb::AUTH_UPDATE_DIFFERENTIAL, {e}));
    }
    // A charge in progress on the gun: charging, register and serial set.
    void charging(int g, uint32_t energy, uint64_t serial, const char *batchId = "")
    {
        gun(g)->updateGunData([&](Gun_Data_struct &d) {
            d.Work_Status = WORK_CHARGING;
            d.R_Energy = energy;
            d.R_Voltage = 4000;
            d.R_Current = 1000;
            d.R_SOC = 50;
            d.TransactionSerialNo = serial;
            copyText(d.BatchID, batchId);
        });
        gun(g)->updateChargeRecord([&](Gun_Data_record &r) {
            r.Gun_cn = uint8_t(g);
            copyText(r.USER_ID, "CARD1");
            copyText(r.start_time, "2024-03-05T14:00:00");
            r.start_Energe = 1000;
            r.BatchIDLocal = uint32_t(serial);
        });
    }
};

const char *kFuture = "2099-01-01T00:00:00.000Z";
const char *kPast = "2001-01-01T00:00:00.000Z";

} // namespace

// Every result code from the situation that gives it.
TEST_F(TxFixture, AuthorisationResultCodes)
{
    struct Case {
        const char *name;
        bool login;
        bool preAuthorize, offlineLocal, unknownOffline, cacheOn;
        const char *listStatus; // nullptr: not in the list
        const char *cacheStatus; // nullptr: not in the cache
        const char *expiry;
        const char *answer; // Authorize answer idTagInfo JSON, nullptr: none expected
        int expected;
    };
    const Case cases[] = {
        {"list online", true, true, false, false, false, "Accepted", nullptr, kFuture, nullptr, 12},
        {"list offline", false, false, true, false, false, "Accepted", nullptr, kFuture, nullptr, 13},
        {"cache online", true, true, false, false, true, nullptr, "Accepted", kFuture, nullptr, 14},
        {"cache offline", false, false, true, false, true, nullptr, "Accepted", kFuture, nullptr, 15},
        {"blocked list entry falls to cache", false, false, true, false, true, "Blocked", "Accepted", kFuture, nullptr,
         15},
        {"unknown offline allowed", false, false, true, true, false, nullptr, nullptr, kFuture, nullptr, 16},
        {"unknown offline refused", false, false, true, false, false, nullptr, nullptr, kFuture, nullptr, 0},
        {"offline without local rules", false, false, false, true, false, "Accepted", nullptr, kFuture, nullptr, 0},
        {"expired list entry goes to Authorize", true, true, false, false, false, "Accepted", nullptr, kPast,
         R"({"status":"Accepted"})", 1},
        {"accepted", true, false, false, false, false, nullptr, nullptr, kFuture, R"({"status":"Accepted"})", 1},
        {"accepted but passed", true, false, false, false, false, nullptr, nullptr, kFuture,
         R"({"status":"Accepted","expiryDate":"2001-01-01T00:00:00Z"})", 0},
        {"blocked", true, false, false, false, false, nullptr, nullptr, kFuture, R"({"status":"Blocked"})", 2},
        {"expired", true, false, false, false, false, nullptr, nullptr, kFuture, R"({"status":"Expired"})", 3},
        {"invalid", true, false, false, false, false, nullptr, nullptr, kFuture, R"({"status":"Invalid"})", 4},
        {"concurrent", true, false, false, false, false, nullptr, nullptr, kFuture, R"({"status":"ConcurrentTx"})", 5},
    };
    ASSERT_NO_FATAL_FAILURE(startAll());
    bootAndLogin();
    // (a card waits 30 s on the test clock for its answer: the clock stands
    // meanwhile, however long a busy central system takes)
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray tag = "TAG" + QByteArray::number(++n);
        CDb::clearCache(0);
        ocpp16_keys[0].LocalPreAuthorize = c.preAuthorize;
        ocpp16_keys[0].LocalAuthorizeOffline = c.offlineLocal;
        ocpp16_keys[0].AllowOfflineTxForUnknownId = c.unknownOffline;
        ocpp16_keys[0].AuthorizationCacheEnabled = c.cacheOn;
        ocpp16_keys[0].LocalAuthListEnabled = true;
        if (c.listStatus)
            listEntry(tag.constData(), c.listStatus, c.expiry);
        if (c.cacheStatus)
            CDb::updateCache(0, QString::fromUtf8(tag), QString::fromLatin1(c.cacheStatus),
                             QString::fromLatin1(c.expiry), QStringLiteral("P"), 20000);
        if (c.answer)
            script(QByteArray(R"({"cmd":"reply","action":"Authorize","result":{"idTagInfo":)") + c.answer + "}}");
        writer->setloginSignal(c.login ? 1 : 0);
        const int from = peer.lineCount();
        EXPECT_EQ(int(writer->OCPP16_Post_AuthorizationModify(1, tag, 0)), c.expected);
        // The calls for this card (a card shown while logged out is asked for
        // once logged in, in the next case's time: its answer keeps the
        // cache and decides nothing now).
        const auto sent = [&] {
            int count = 0;
            for (const QJsonObject &call : calls(QStringLiteral("Authorize"), from))
                count += call.value(QStringLiteral("params")).toObject().value(QStringLiteral("idTag")).toString()
                         == QString::fromLatin1(tag);
            return count;
        };
        // the central system's line about the call may reach us after its answer reached the station
        if (c.answer)
            waitUntil([&] { return sent() > 0; });
        EXPECT_EQ(sent(), c.answer ? 1 : 0);
        writer->setloginSignal(1);
    }
    expectAllValid();
}

// A card's Authorize still unanswered when its caller gave up: the answer
// that comes later must not decide the next card's authorisation.
TEST_F(TxFixture, AnAnswerComingAfterItsCallerGaveUpDecidesNothingForTheNextCard)
{
    // Holds one thread at its first pause until the test lets it go on: the
    // next card's caller pauses first while card A's call is still out.
    class GateClock : public testsupport::ManualClock {
    public:
        using ManualClock::ManualClock;
        void sleepMs(quint32 ms) override
        {
            if (std::this_thread::get_id() == gated.load() && !opened.load()) {
                reached = true;
                for (int i = 0; i < 60000 && !opened.load(); ++i)
                    QThread::msleep(1);
            }
            ManualClock::sleepMs(ms);
        }
        std::atomic<std::thread::id> gated{};
        std::atomic<bool> reached{false};
        std::atomic<bool> opened{false};
    };

    ASSERT_NO_FATAL_FAILURE(startAll());
    bootAndLogin();
    ocpp16_keys[0].LocalPreAuthorize = false;
    ocpp16_keys[0].AuthorizationCacheEnabled = false;
    ocpp16_keys[0].LocalAuthListEnabled = false;
    // card A's call is held at the central system until the caller gave up
    script(R"({"cmd":"hold","action":"Authorize"})");
    const int from = peer.lineCount();
    EXPECT_EQ(whileTimePasses(120, [&] { return writer->OCPP16_Post_AuthorizationModify(1, "CARD-A", 0); }), AUTH_NONE);
    ASSERT_GE(waitEvent(QStringLiteral("call"), QStringLiteral("Authorize"), from), 0);
    // card A's call gets its Accepted; card B's gets no answer at all
    script(R"({"cmd":"replycount","action":"Authorize","count":1})");

    GateClock &gate = heldClocks.make<GateClock>(fakeClock.nowMs());
    testsupport::ScopedClock scoped(gate);
    std::atomic<int> cardB{-1};
    std::atomic<const QThread *> callerThread{nullptr};
    std::thread caller([&] {
        callerThread = QThread::currentThread();
        gate.gated = std::this_thread::get_id();
        cardB = writer->OCPP16_Post_AuthorizationModify(1, "CARD-B", 0);
    });
    // Card B's authorisation has begun, and waits for card A's call to end,
    // when card A's answer comes.
    const bool reached = waitUntil([&] { return gate.reached.load(); });
    bool cardADone = false;
    if (reached) {
        script(R"({"cmd":"release","action":"Authorize"})");
        cardADone = waitUntil([&] { return !writer->OCPP16_SendSignal_Get(1, OCPP16_Authorize); });
    }
    gate.opened = true;
    // card B's call is never answered: its caller gives up once its wait has passed
    for (int s = 0; s < 120 && cardB.load() == -1; ++s)
        if (gate.awaitLook(callerThread.load(), [&] { return cardB.load() != -1; }))
            gate.advanceMs(1000);
    caller.join();
    fakeClock.setNowMs(gate.nowMs()); // the fixture's clock goes on from here
    ASSERT_TRUE(reached) << "card B never waited for card A's call";
    ASSERT_TRUE(cardADone) << "card A's call never ended";
    EXPECT_EQ(cardB.load(), int(AUTH_NONE)) << "card B took card A's answer";
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("Authorize"), from).size() >= 2; }))
        << "card B's Authorize was not sent";
    const QList<QJsonObject> sent = calls(QStringLiteral("Authorize"), from);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(1).value(QStringLiteral("params")).toObject().value(QStringLiteral("idTag")).toString(),
              QStringLiteral("CARD-B"));
    expectAllValid();
}

TEST_F(TxFixture, AuthorisationCacheRulesAndTagLimits)
{
    online();
    ocpp16_keys[0].AuthorizationCacheEnabled = true;
    ocpp16_keys[0].LocalAuthListEnabled = true;
    listEntry("LISTED", "Accepted", kFuture);
    script(R"({"cmd":"reply","action":"Authorize","result":{"idTagInfo":{"status":"ConcurrentTx"}}})");
    EXPECT_EQ(writer->OCPP16_Post_AuthorizationModify(1, "LISTED", 0), AUTH_CONCURRENT_TX);
    EXPECT_EQ(writer->OCPP16_Post_AuthorizationModify(1, "CONC", 0), AUTH_CONCURRENT_TX);
    CDb::AuthText expiry = {};
    CDb::AuthText parent = {};
    // the cache is written after the answer is handed on, answer by answer
    EXPECT_TRUE(waitUntil([&] {
        return CDb::getAuthLocalCache(0, QStringLiteral("CONC"), expiry, parent) == QLatin1String("Accepted");
    }));
    EXPECT_NE(CDb::getAuthLocalCache(0, QStringLiteral("LISTED"), expiry, parent), QStringLiteral("Accepted"))
        << "a listed tag never enters the cache";

    // longer than the protocol allows: refused locally, never sent
    const int from = peer.lineCount();
    EXPECT_EQ(writer->OCPP16_Post_AuthorizationModify(1, "ABCDEFGHIJKLMNOPQRSTU", 0), AUTH_INVALID);
    EXPECT_TRUE(calls(QStringLiteral("Authorize"), from).isEmpty());
    expectAllValid();
}

TEST_F(TxFixture, TwoGunsAuthorisingAtOnceKeepTheirTags)
{
    online();
    script(R"({"cmd":"reply","action":"Authorize","result":{"idTagInfo":{"status":"Accepted","parentIdTag":"P"}}})");
    uint8_t r1 = 0, r2 = 0;
    std::thread a([&] { r1 = writer->OCPP16_Post_AuthorizationModify(1, "GUN1TAG", 0); });
    std::thread b([&] { r2 = writer->OCPP16_Post_AuthorizationModify(2, "GUN2TAG", 0); });
    a.join();
    b.join();
    EXPECT_EQ(r1, AUTH_ACCEPTED);
    EXPECT_EQ(r2, AUTH_ACCEPTED);
    // The answers can reach the station before the peer's log lines reach us.
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("Authorize")).size() >= 2; }));
    QMap<QString, QString> byConnector;
    for (const QJsonObject &c : calls(QStringLiteral("Authorize")))
        byConnector.insert(c.value("id").toString().left(2), params(c).value("idTag").toString());
    EXPECT_EQ(byConnector.value("01"), QStringLiteral("GUN1TAG"));
    EXPECT_EQ(byConnector.value("02"), QStringLiteral("GUN2TAG"));
    EXPECT_EQ(QByteArray(gun(1)->gunDataCopy().parentIdTag), QByteArray("P"));
    expectAllValid();
}

// A card shown to stop a starting charge is checked on its own: the gun keeps
// the group and expiry of its start, and its StartTransaction state.
TEST_F(TxFixture, StopCardCheckLeavesTheGunsStartAlone)
{
    online();
    ocpp16_keys[0].LocalAuthListEnabled = true;
    listEntry("LISTED", "Accepted", kFuture);
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.Work_Status = WORK_STARTING;
        copyText(d.parentIdTag, "PSTART");
        copyText(d.IdTagExpiry, "2030-01-01T00:00:00.000Z");
    });
    writer->startTxAnswered[1] = 1;
    writer->startTxStatus[1] = AUTH_ACCEPTED;
    Ocpp16ChargingClient charging(*writer);
    auto expectStartKept = [&] {
        const Gun_Data_struct d = gun(1)->gunDataCopy();
        EXPECT_STREQ(d.parentIdTag, "PSTART");
        EXPECT_STREQ(d.IdTagExpiry, "2030-01-01T00:00:00.000Z");
        // the charging loop's view of the start: still answered and accepted
        int status = 0;
        EXPECT_TRUE(charging.startTransactionAnswer(1, status));
        EXPECT_EQ(status, AUTH_ACCEPTED);
    };
    for (int swipe = 1; swipe <= 2; ++swipe) {
        SCOPED_TRACE(swipe);
        script(
            R"({"cmd":"reply","action":"Authorize","result":{"idTagInfo":{"status":"Accepted","parentIdTag":"OTHER"}}})");
        QByteArray parent = "stale";
        EXPECT_EQ(writer->OCPP16_Authorize_StopCard(1, "CARD2", parent), AUTH_ACCEPTED);
        EXPECT_EQ(parent, QByteArray("OTHER"));
        expectStartKept();
    }
    // a refused card leaves the start's accepted answer as it was (the
    // charging loop would take it for an invalid id of the running charge)
    script(R"({"cmd":"reply","action":"Authorize","result":{"idTagInfo":{"status":"Invalid"}}})");
    QByteArray refusedGroup;
    EXPECT_NE(writer->OCPP16_Authorize_StopCard(1, "CARD3", refusedGroup), AUTH_ACCEPTED);
    expectStartKept();
    ocpp16_keys[0].LocalPreAuthorize = true;
    QByteArray parent;
    EXPECT_EQ(writer->OCPP16_Authorize_StopCard(1, "LISTED", parent), AUTH_LIST_ONLINE);
    EXPECT_EQ(parent, QByteArray("PARENT"));
    expectStartKept();
    EXPECT_EQ(writer->OCPP16_Authorize_StopCard(7, "LISTED", parent), AUTH_NONE) << "no such gun";
    EXPECT_TRUE(parent.isEmpty());

    // the start's own check still fills the gun
    EXPECT_EQ(writer->OCPP16_Post_AuthorizationModify(1, "LISTED", 0), AUTH_LIST_ONLINE);
    EXPECT_STREQ(gun(1)->gunDataCopy().parentIdTag, "PARENT");
    expectAllValid();
}

TEST_F(TxFixture, StartTransactionWithinASecondAndRepeatedUntilAnswered)
{
    online();
    ocpp16_keys[0].TransactionMessageRetryInterval = kGiveUpSecs;
    script(R"({"cmd":"noreply","action":"StartTransaction"})");
    charging(1, 1500, 77);
    int from = peer.lineCount();
    tick();
    ASSERT_GE(waitEvent(QStringLiteral("call"), QStringLiteral("StartTransaction"), from), 0);
    const QJsonObject p = params(calls(QStringLiteral("StartTransaction")).first());
    EXPECT_EQ(p.value("connectorId").toInt(), 1);
    EXPECT_EQ(p.value("idTag").toString(), QStringLiteral("CARD1"));
    EXPECT_EQ(p.value("meterStart").toInt(), 1000);
    EXPECT_EQ(p.value("timestamp").toString(), QStringLiteral("2024-03-05T06:00:00Z"));
    EXPECT_FALSE(p.contains("reservationId"));

    // not answered: given up once the wait has passed; again after 30 ticks, not before
    ASSERT_TRUE(advanceUntil([&] { return !writer->OCPP16_SendSignal_Get(1, OCPP16_StartTransaction); },
                             3 * kGiveUpSecs, writer));
    script(
        R"({"cmd":"reply","action":"StartTransaction","result":{"transactionId":4711,"idTagInfo":{"status":"Accepted"}}})");
    for (int i = 0; i < 29; ++i)
        tick();
    // real time in which an early resend would go out
    QThread::msleep(200);
    peerLinesRead();
    EXPECT_EQ(calls(QStringLiteral("StartTransaction")).size(), 1);
    tick();
    ASSERT_TRUE(waitUntil([&] { return gun(1)->batchId() == "4711"; }));
    EXPECT_EQ(QByteArray(gun(1)->chargeRecordCopy().BatchID), QByteArray("4711"));
    // the reader stores the id with the charge before it posts the answer
    EXPECT_TRUE(waitUntil([&] { return writer->startTxAnswered[1].load() == 1; }));
    for (int i = 0; i < 31; ++i)
        tick();
    // real time in which a further request would go out
    QThread::msleep(200);
    peerLinesRead();
    EXPECT_EQ(calls(QStringLiteral("StartTransaction")).size(), 2) << "no request once the id is known";
    expectAllValid();
}

TEST_F(TxFixture, OfflineStartIsReportedAfterLoginWithItsOwnTimeAndMeter)
{
    ASSERT_NO_FATAL_FAILURE(startAll());
    charging(2, 2200, 78);
    for (int i = 0; i < 5; ++i)
        tick(); // not logged in yet: nothing
    bootAndLogin();
    const int from = peer.lineCount();
    script(
        R"({"cmd":"reply","action":"StartTransaction","result":{"transactionId":9,"idTagInfo":{"status":"Accepted"}}})");
    tick();
    ASSERT_GE(waitEvent(QStringLiteral("call"), QStringLiteral("StartTransaction"), from), 0);
    const QJsonObject p = params(calls(QStringLiteral("StartTransaction")).first());
    EXPECT_EQ(p.value("timestamp").toString(), QStringLiteral("2024-03-05T06:00:00Z"));
    EXPECT_EQ(p.value("meterStart").toInt(), 1000);
    ASSERT_TRUE(waitUntil([&] { return gun(2)->batchId() == "9"; }));
}

// The transaction id is in the charge's row as soon as the answer is read,
// before any pass of the gun: a power cut after it does not make the
// restarted station start the charge's transaction again.
TEST_F(TxFixture, StartTransactionAnswerIsStoredWithTheChargeAtOnce)
{
    online();
    script(
        R"({"cmd":"reply","action":"StartTransaction","result":{"transactionId":4712,"idTagInfo":{"status":"Accepted"}}})");
    charging(1, 1500, 79);
    Gun_Data_record opened = gun(1)->chargeRecordCopy();
    opened.charging_flag = 1;
    opened.upload = 2;
    const unsigned id = CDb::saveCharge_record(opened, 0);
    ASSERT_NE(id, 0u);
    gun(1)->updateChargeRecord([&](Gun_Data_record &r) { r = opened; });
    const int from = peer.lineCount();
    tick();
    ASSERT_GE(waitEvent(QStringLiteral("call"), QStringLiteral("StartTransaction"), from), 0);
    DirectDb history(QStringLiteral("chargingHistory.db"));
    const auto storedId = [&] {
        return history.scalar(QStringLiteral("SELECT BatchID FROM charging_history WHERE id = ?"), {int(id)})
            .toString();
    };
    EXPECT_TRUE(waitUntil([&] { return storedId() == QStringLiteral("4712"); }))
        << "stored: " << storedId().toStdString();
    EXPECT_EQ(QByteArray(gun(1)->chargeRecordCopy().BatchID), QByteArray("4712"));
}

TEST_F(TxFixture, StopTransactionCarriesItsFieldsAndOneTransactionDataEntry)
{
    online();
    Gun_Data_record &r = gun(1)->Charge_DATA;
    gun(1)->updateChargeRecord([](Gun_Data_record &x) {
        x.Gun_cn = 1;
        copyText(x.End_USER_ID, "CARD9");
        copyText(x.End_Time, "2024-03-05T15:30:00");
        copyText(x.BatchID, "4711");
        x.Energe_NOW = 23456;
        x.SOC = 81;
    });
    script(R"({"cmd":"reply","action":"StopTransaction","result":{"idTagInfo":{"status":"Accepted"}}})");
    EXPECT_EQ(writer->OCPP16_Post_StopTransaction(1, &r), 1);
    peerLinesRead();
    const QList<QJsonObject> stops = calls(QStringLiteral("StopTransaction"));
    ASSERT_EQ(stops.size(), 1);
    const QJsonObject p = params(stops.first());
    EXPECT_EQ(p.value("idTag").toString(), QStringLiteral("CARD9"));
    EXPECT_EQ(p.value("meterStop").toInt(), 23456);
    EXPECT_EQ(p.value("timestamp").toString(), QStringLiteral("2024-03-05T07:30:00Z"));
    EXPECT_EQ(p.value("transactionId").toInt(), 4711);
    EXPECT_FALSE(p.value("reason").toString().isEmpty());
    const QJsonArray data = p.value("transactionData").toArray();
    ASSERT_EQ(data.size(), 1);
    const QJsonArray values = data.at(0).toObject().value("sampledValue").toArray();
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values.at(0).toObject().value("value").toString(), QStringLiteral("23456"));
    EXPECT_EQ(values.at(1).toObject().value("value").toString(), QStringLiteral("81"));

    // without login: no message, result 0
    writer->setloginSignal(0);
    EXPECT_EQ(writer->OCPP16_Post_StopTransaction(1, &r), 0);
    expectAllValid();
}

// Any StopTransaction answer confirms the end of the transaction, with or
// without idTagInfo; an error answer at every attempt is no delivery.
TEST_F(TxFixture, StopTransactionAnswerConfirmsDeliveryWhateverTheCardStatus)
{
    online();
    Gun_Data_record &r = gun(1)->Charge_DATA;
    gun(1)->updateChargeRecord([](Gun_Data_record &x) {
        x.Gun_cn = 1;
        copyText(x.End_USER_ID, "CARD9");
        copyText(x.End_Time, "2024-03-05T15:30:00");
        copyText(x.BatchID, "4712");
    });
    const struct {
        const char *script;
        bool delivered;
    } cases[] = {
        {R"({"cmd":"reply","action":"StopTransaction","result":{}})", true},
        {R"({"cmd":"reply","action":"StopTransaction","result":{"idTagInfo":{"status":"Invalid"}}})", true},
        {R"({"cmd":"reply","action":"StopTransaction","result":{"idTagInfo":{"status":"Accepted"}}})", true},
        {R"({"cmd":"error","action":"StopTransaction","code":"InternalError"})", false},
    };
    for (const auto &c : cases) {
        script(c.script);
        const auto post = [&] { return writer->OCPP16_Post_StopTransaction(1, &r); };
        // a refusal is sent again after its pause, which passes on the station clock
        ocpp16_keys[0].TransactionMessageRetryInterval = c.delivered ? kAnswerGuardSecs : kGiveUpSecs;
        const int result =
            c.delivered ? post() : whileTimePasses(kLinkLossSecs, post, [&] { return writer->txPaused(1); });
        EXPECT_EQ(result != 0 && result != IOcpp16ChargingClient::STOP_TX_REFUSED, c.delivered) << c.script;
    }
    expectAllValid();
}

// Each kind of sample carries the measurands its own key names: a periodic
// sample those of MeterValuesSampledData, a clock-aligned one those of
// MeterValuesAlignedData (taken in the same tick, from the same readings).
TEST_F(TxFixture, EachKindOfSampleCarriesTheMeasurandsOfItsOwnKey)
{
    online();
    ASSERT_EQ(Ocpp16KeyStore::changeKeysTypeValue(0, "MeterValuesSampledData", "Energy.Active.Import.Register,Voltage"),
              Ocpp16KeyStore::Changed);
    ASSERT_EQ(Ocpp16KeyStore::changeKeysTypeValue(0, "MeterValuesAlignedData", "SoC,Current.Import"),
              Ocpp16KeyStore::Changed);
    ocpp16_keys[0].MeterValueSampleInterval = 1;
    ocpp16_keys[0].ClockAlignedDataInterval = 900;
    charging(1, 5000, 96);
    // 00:14:59 counts the first second; 00:15:00 is an aligned instant and
    // the end of the first interval
    const qint64 aligned = QDateTime(QDate(2024, 3, 5), QTime(0, 15), Qt::LocalTime).toMSecsSinceEpoch();
    for (const qint64 second : {aligned - 1000, aligned}) {
        fakeClock.setNowMs(second + 500);
        writer->Timed_meterValue_Send(second);
    }
    script(R"({"cmd":"reply","action":"MeterValues","result":{}})");
    const int from = peer.lineCount();
    bool endSent = false;
    EXPECT_TRUE(writer->judgeSendOfflineMeterValue(96, 77, endSent));
    peerLinesRead();
    QMap<QString, QString> measurands; // by context, in the order sent
    for (const QJsonObject &c : calls(QStringLiteral("MeterValues"), from))
        for (const auto &v : params(c).value("meterValue").toArray().at(0).toObject().value("sampledValue").toArray()) {
            const QJsonObject sv = v.toObject();
            QString &list = measurands[sv.value("context").toString()];
            list += (list.isEmpty() ? "" : ",") + sv.value("measurand").toString();
        }
    EXPECT_EQ(measurands.value(QStringLiteral("Sample.Periodic")).toStdString(),
              "Energy.Active.Import.Register,Voltage");
    EXPECT_EQ(measurands.value(QStringLiteral("Sample.Clock")).toStdString(), "SoC,Current.Import");
    EXPECT_EQ(measurands.size(), 2) << QStringList(measurands.keys()).join(' ').toStdString();
    expectAllValid();
}

TEST_F(TxFixture, PeriodicSamplesAtTheIntervalOnlyWhileCharging)
{
    online();
    ocpp16_keys[0].MeterValueSampleInterval = 10;
    ocpp16_keys[0].ClockAlignedDataInterval = 0;
    for (int i = 0; i < 25; ++i)
        tick(); // idle: nothing stored
    EXPECT_FALSE(writer->judgeSendOfflineMeterValue_Idle(1));
    charging(1, 5000, 90, "");
    for (int i = 0; i < 31; ++i)
        tick(); // samples at ticks 11, 21, 31
    bool endSent = false;
    const int from = peer.lineCount();
    EXPECT_TRUE(writer->judgeSendOfflineMeterValue(90, 321, endSent));
    peerLinesRead();
    const QList<QJsonObject> mv = calls(QStringLiteral("MeterValues"), from);
    ASSERT_EQ(mv.size(), 3);
    for (const QJsonObject &c : mv) {
        EXPECT_EQ(params(c).value("transactionId").toInt(), 321);
        const QJsonArray sv = params(c).value("meterValue").toArray().at(0).toObject().value("sampledValue").toArray();
        EXPECT_EQ(sv.at(0).toObject().value("context").toString(), QStringLiteral("Sample.Periodic"));
    }
    EXPECT_FALSE(endSent);
    expectAllValid();
}

TEST_F(TxFixture, BeginAndEndSamplesAndAWithheldAnswerKeepsTheHead)
{
    online();
    ocpp16_keys[0].MeterValueSampleInterval = 0;
    charging(1, 5000, 91, "");
    writer->set_MeterValue_BEGIN_New(1);
    writer->set_MeterValue_End_New(1);
    ocpp16_keys[0].TransactionMessageRetryInterval = 1;
    script(R"({"cmd":"noreply","action":"MeterValues"})");
    bool endSent = false;
    EXPECT_FALSE(whileTimePasses(120, [&] { return writer->judgeSendOfflineMeterValue(91, 55, endSent); }));
    EXPECT_EQ(writer->Get_Offlink_meterValue_Cnt(), 1) << "the unanswered record stays at the head";

    // the time-outs made the station reconnect; the record is still stored, the next one behind it
    script(R"({"cmd":"reply","action":"MeterValues","result":{}})");
    // answers of a busy central system are waited for again: at 1 s on the
    // test clock the new BootNotification could time out as well
    ocpp16_keys[0].TransactionMessageRetryInterval = kAnswerGuardSecs;
    const int from = peer.lineCount();
    bootAndLogin();
    // drain the head, then the rest
    writer->Post_Offlink_meterValue_SendSignal_new();
    EXPECT_EQ(writer->Get_Offlink_meterValue_Cnt(), 0);
    EXPECT_TRUE(writer->judgeSendOfflineMeterValue(91, 55, endSent));
    EXPECT_TRUE(endSent);
    peerLinesRead();
    const QList<QJsonObject> mv = calls(QStringLiteral("MeterValues"), from);
    ASSERT_EQ(mv.size(), 2);
    auto ctx = [&](int i) {
        return params(mv.at(i))
            .value("meterValue")
            .toArray()
            .at(0)
            .toObject()
            .value("sampledValue")
            .toArray()
            .at(0)
            .toObject()
            .value("context")
            .toString();
    };
    EXPECT_EQ(ctx(0), QStringLiteral("Transaction.Begin"));
    EXPECT_EQ(ctx(1), QStringLiteral("Transaction.End"));
    expectAllValid();
}

TEST_F(TxFixture, ClockAlignedInstantIsTakenOnceAndNotMissed)
{
    ocpp16_keys[0].ClockAlignedDataInterval = 900;
    // No thread runs: the test clock counts the sleeps of running threads as
    // time passing, and only the test may move it here.
    COcpp16PlatFormWritThread w(QStringLiteral("w"), 0, false);
    const qint64 midnight = QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    fakeClock.setNowMs(midnight + 14 * 60 * 1000 + 59 * 1000); // 00:14:59
    EXPECT_FALSE(w.Get_clockAligned(1));
    fakeClock.setNowMs(midnight + 15 * 60 * 1000); // 00:15:00
    EXPECT_TRUE(w.Get_clockAligned(1));
    EXPECT_FALSE(w.Get_clockAligned(1)) << "the same instant twice";
    fakeClock.setNowMs(midnight + 30 * 60 * 1000 + 1000); // a late tick at 00:30:01
    EXPECT_TRUE(w.Get_clockAligned(1));
    ocpp16_keys[0].ClockAlignedDataInterval = 0;
    fakeClock.setNowMs(midnight + 45 * 60 * 1000);
    EXPECT_FALSE(w.Get_clockAligned(1));
}

// The store keeps at most 50,000 requests: a new sample drops the oldest, with
// its sampled values, and says so in the event log.
TEST_F(TxFixture, MeterValueStoreIsCappedOldestFirstWithALogRow)
{
    ASSERT_NO_FATAL_FAILURE(startAll());
    const int cap = COcpp16PlatFormWritThread::kMaxStoredMeterValues;
    ASSERT_EQ(cap, 50000);
    {
        DirectDb d(QStringLiteral("ocpp16_metervalue.db"));
        QVariantList ids, serials, connectors, txIds, times, flags;
        for (int i = 1; i <= cap; ++i) {
            ids << i;
            serials << 7;
            connectors << 1;
            txIds << 0;
            times << QStringLiteral("2024-03-01T00:00:00Z");
            flags << 1;
        }
        ASSERT_TRUE(d.bulk(QStringLiteral("INSERT INTO MeterValues_req (id, localTransaction, connectorId, "
                                          "transactionId, timestamp, offlineFlag) VALUES (?, ?, ?, ?, ?, ?)"),
                           {ids, serials, connectors, txIds, times, flags}));
        ASSERT_TRUE(d.bulk(QStringLiteral("INSERT INTO MeterValues_sampledValue (sampledValueId, sampledValue) "
                                          "VALUES (?, ?)"),
                           {{1, 1, 2, 3, 4, 5}, {"a", "b", "c", "d", "e", "f"}}));
    }
    charging(1, 5000, 92);
    ASSERT_TRUE(writer->offLink_MeterValue_Save_New(1, COcpp16PlatFormWritThread::CtxTxBegin));
    {
        DirectDb d(QStringLiteral("ocpp16_metervalue.db"));
        EXPECT_EQ(d.scalar("SELECT count(*) FROM MeterValues_req").toInt(), cap);
        EXPECT_EQ(d.scalar("SELECT min(id) FROM MeterValues_req").toInt(), 2) << "the oldest one went";
        EXPECT_EQ(d.scalar("SELECT count(*) FROM MeterValues_sampledValue WHERE sampledValueId = 1").toInt(), 0);
        EXPECT_EQ(d.scalar("SELECT count(*) FROM MeterValues_sampledValue WHERE sampledValueId = 2").toInt(), 1);
        EXPECT_EQ(d.scalar("SELECT count(*) FROM MeterValues_req WHERE localTransaction = 92").toInt(), 1)
            << "the new sample is stored";
        // a store already above the limit (older software) comes back to it at the next sample
        ASSERT_TRUE(d.bulk(QStringLiteral("INSERT INTO MeterValues_req (localTransaction, connectorId) VALUES (?, ?)"),
                           {{7, 7, 7}, {1, 1, 1}}));
    }
    ASSERT_TRUE(writer->offLink_MeterValue_Save_New(1, COcpp16PlatFormWritThread::CtxTxEnd));
    {
        DirectDb d(QStringLiteral("ocpp16_metervalue.db"));
        EXPECT_EQ(d.scalar("SELECT count(*) FROM MeterValues_req").toInt(), cap);
        EXPECT_EQ(d.scalar("SELECT min(id) FROM MeterValues_req").toInt(), 6);
        EXPECT_EQ(d.scalar("SELECT count(*) FROM MeterValues_req WHERE localTransaction = 92").toInt(), 2);
    }
    EXPECT_EQ(platformLog(QStringLiteral("MeterValue/Store")),
              QStringList({QStringLiteral("Full: oldest 1 stored meter values dropped"),
                           QStringLiteral("Full: oldest 4 stored meter values dropped")}));
}

// The samples of one tick carry the tick's second for every gun, however long
// the stores of the guns before take.
// The samples of a tick carry the tick's own second, those of both guns
// alike, and every second gets its own: the clock jumps 1.3 s at a time
// while the writer's timer waits, so its ticks run late, two of them due at
// once now and then, each still taking its own second.
TEST_F(TxFixture, SamplesOfOneTickShareItsSecond)
{
    constexpr qint64 kJumpMs = 1300;
    constexpr int kJumps = 14;
    const qint64 start = fakeClock.nowMs() / 1000 * 1000;
    fakeClock.setNowMs(start + 250);
    ocpp16_keys[0].MeterValueSampleInterval = 1;
    ocpp16_keys[0].ClockAlignedDataInterval = 0;
    charging(1, 5000, 71);
    charging(2, 6000, 72);
    // the writer's own timer, nothing else of it running
    writer = new COcpp16PlatFormWritThread(QStringLiteral("w"), 0, true);
    OCPP16_WThread[0] = writer;
    const QThread *timer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (timer = fakeClock.waiterNamed(QStringLiteral("ocpp16-tick-0"))) != nullptr; }));
    for (int i = 0; i < kJumps; ++i) {
        fakeClock.advanceMs(kJumpMs);
        ASSERT_TRUE(fakeClock.awaitLook(timer));
    }
    delete writer; // its timer's last tick ends first
    writer = nullptr;
    OCPP16_WThread[0] = nullptr;

    // every second whose middle the clock passed, the first one only counted
    const qint64 lastDue = (fakeClock.nowMs() - tcu::TickThread::DUE_INTO_SECOND_MS) / 1000 * 1000;
    const int seconds = int((lastDue - start) / 1000);
    ASSERT_GE(seconds, kJumps * kJumpMs / 1000 - 1);
    DirectDb d(QStringLiteral("ocpp16_metervalue.db"));
    const QString mine = QStringLiteral("FROM MeterValues_req WHERE localTransaction IN (71, 72)");
    EXPECT_EQ(d.scalar("SELECT count(DISTINCT timestamp) " + mine).toInt(), seconds) << "a second skipped or shared";
    EXPECT_EQ(d.scalar("SELECT count(*) " + mine).toInt(), 2 * seconds);
    EXPECT_EQ(d.scalar("SELECT count(*) FROM (SELECT timestamp " + mine
                       + " GROUP BY timestamp HAVING count(DISTINCT connectorId) = 2)")
                  .toInt(),
              seconds)
        << "seconds without both guns' samples in them";
}

// The central system's BootNotification sets the station clock an hour back
// (its currentTime) while monotonic time runs on: the writer's 1 s timer
// plans from where the clock stands now, so the hour after it has its
// meter values and its Heartbeats as before.
TEST_F(TxFixture, TheTimerGoesOnWhenTheClockIsSetBack)
{
    writerTimer = true;
    ocpp16_keys[0].MeterValueSampleInterval = 10;
    ocpp16_keys[0].ClockAlignedDataInterval = 0;
    ASSERT_NO_FATAL_FAILURE(startAll());
    script(
        R"({"cmd":"reply","action":"StartTransaction","result":{"transactionId":97,"idTagInfo":{"status":"Accepted"}}})");
    const qint64 hourBack = fakeClock.nowMs() - 3600 * 1000;
    script(QStringLiteral(R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted",)"
                          R"("currentTime":"%1","interval":10}})")
               .arg(QDateTime::fromMSecsSinceEpoch(hourBack, Qt::UTC).toString(Qt::ISODate))
               .toUtf8());
    ASSERT_TRUE(waitUntil([] { return CSocketUtil::gettNetSignal(0) == 1; })) << "no connection";
    const QThread *timer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (timer = fakeClock.waiterNamed(QStringLiteral("ocpp16-tick-0"))) != nullptr; }));
    // the timer's seconds bring the BootNotification
    ASSERT_TRUE(advanceUntil([&] { return writer->GetloginSignal() == 1; }, 60, timer)) << "not logged in";
    const auto clockSet = [&] {
        for (const testsupport::RecordedCommand &c : runner->calls())
            if (c.program == QLatin1String("date"))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(clockSet)) << "the station never set its clock";
    fakeClock.setWallMs(hourBack); // what the date command does on the board
    // a charge: the timer runs every second
    OcppGunState g;
    g.plugged = 1;
    g.workStatus = WORK_CHARGING;
    guns.set(1, g);
    charging(1, 5000, 97);

    const int from = peer.lineCount();
    constexpr int kSeconds = 60;
    for (int i = 0; i < kSeconds; ++i) {
        fakeClock.advanceMs(1000);
        ASSERT_TRUE(fakeClock.awaitLook(timer));
    }
    peerLinesRead();
    DirectDb d(QStringLiteral("ocpp16_metervalue.db"));
    EXPECT_GE(d.scalar("SELECT count(*) FROM MeterValues_req WHERE localTransaction = 97").toInt(), kSeconds / 10 - 1)
        << "no meter values after the clock was set back";
    // a Heartbeat goes once the one before it is answered, which a busy
    // machine may hold back past a beat or two of the test's minute
    EXPECT_GE(calls(QStringLiteral("Heartbeat"), from).size(), kSeconds / 10 - 3)
        << "no Heartbeats after the clock was set back";
    guns.set(1, OcppGunState());
    expectAllValid();
}

// Periodic samples come every interval from the transaction's start: the
// first one an interval after the Transaction.Begin sample, none in the
// Begin's own second (a tick of that second may run after it), and none
// skipped after it.
TEST_F(TxFixture, PeriodicSamplesCountFromTheBeginSample)
{
    // the 1 s timer's work alone, each tick given its second
    writer = new COcpp16PlatFormWritThread(QStringLiteral("w"), 0, false);
    OCPP16_WThread[0] = writer;
    ocpp16_keys[0].ClockAlignedDataInterval = 0;
    const qint64 begin = 1709647629000LL;
    struct Case {
        int interval;
        bool tickOfBeginSecond; // the tick of the Begin's second runs after it
        std::vector<int> sampledAt; // seconds after the Begin's
    } const cases[] = {
        {1, false, {1, 2, 3, 4, 5, 6}}, {1, true, {1, 2, 3, 4, 5, 6}}, {3, false, {3, 6}}, {3, true, {3, 6}}};
    uint64_t serial = 300;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << (c.tickOfBeginSecond ? ", tick in the Begin's second" : ""));
        ++serial;
        ocpp16_keys[0].MeterValueSampleInterval = c.interval;
        charging(1, 5000, serial);
        writer->Timed_meterValue_Send(begin - 1000); // charging before the Begin sample
        fakeClock.setNowMs(begin + 200);
        writer->set_MeterValue_BEGIN_New(1);
        DirectDb d(QStringLiteral("ocpp16_metervalue.db"));
        auto stored = [&] {
            return d
                .scalar(QStringLiteral("SELECT count(*) FROM MeterValues_req WHERE localTransaction = %1").arg(serial))
                .toInt();
        };
        ASSERT_EQ(stored(), 1) << "the Begin sample";
        std::vector<int> sampledAt;
        for (int t = c.tickOfBeginSecond ? 0 : 1; t <= 6; ++t) {
            const int before = stored();
            fakeClock.setNowMs(begin + t * 1000 + 500);
            writer->Timed_meterValue_Send(begin + t * 1000);
            if (stored() > before)
                sampledAt.push_back(t);
        }
        EXPECT_EQ(sampledAt, c.sampledAt);
        gun(1)->updateGunData([](Gun_Data_struct &g) { g.Work_Status = WORK_IDLE; });
        writer->Timed_meterValue_Send(begin + 7000);
    }
}

// The samples of all guns of one tick go into the store in one write: one
// sync of the file for the lot, not one per gun.
TEST_F(TxFixture, TheSamplesOfOneTickAreStoredWithOneSync)
{
    // the 1 s timer's work alone: no link, no thread running
    writer = new COcpp16PlatFormWritThread(QStringLiteral("w"), 0, false);
    OCPP16_WThread[0] = writer;
    ocpp16_keys[0].MeterValueSampleInterval = 1;
    ocpp16_keys[0].ClockAlignedDataInterval = 0;
    charging(1, 5000, 81);
    charging(2, 6000, 82);
    // this thread's connections opened anew, through the layer that counts;
    // what one stored sample costs, on a log already begun
    DbSession::closeThreadConnections();
    const QString file = QStringLiteral("ocpp16_metervalue.db");
    testsupport::FullDiskVfs::countSyncs(file);
    ASSERT_TRUE(writer->offLink_MeterValue_Save_New(1, COcpp16PlatFormWritThread::CtxTxBegin));
    testsupport::FullDiskVfs::countSyncs(file);
    ASSERT_TRUE(writer->offLink_MeterValue_Save_New(1, COcpp16PlatFormWritThread::CtxTxBegin));
    const int one = testsupport::FullDiskVfs::syncs();
    testsupport::FullDiskVfs::countSyncs(file);
    writer->Timed_meterValue_Send(); // counts the first second
    writer->Timed_meterValue_Send(); // samples both guns
    const int syncs = testsupport::FullDiskVfs::syncs();
    testsupport::FullDiskVfs::countSyncs(QString());
    DirectDb d(QStringLiteral("ocpp16_metervalue.db"));
    EXPECT_EQ(d.scalar("SELECT group_concat(connectorId) FROM (SELECT connectorId FROM MeterValues_req "
                       "WHERE localTransaction IN (81, 82) ORDER BY id)")
                  .toString(),
              QStringLiteral("1,1,1,2"));
    EXPECT_GE(one, 1);
    EXPECT_EQ(syncs, one) << "one write for both guns";
}

// During an outage the 1 s timer stores the samples of a charge; the thread
// that made the writer (the GUI thread in the station) runs its event loop
// meanwhile and opens no database.
TEST_F(TxFixture, OutageSamplesAreStoredOutsideTheThreadThatMadeTheWriter)
{
    ocpp16_keys[0].MeterValueSampleInterval = 1;
    ocpp16_keys[0].ClockAlignedDataInterval = 0;
    charging(1, 5000, 94);
    QThread *const gui = QCoreApplication::instance()->thread();
    QEventLoop loop;
    QMutex lock;
    QSet<QThread *> threads;
    DbSession::setObserver([&](const CDbFamily &family) {
        QMutexLocker locked(&lock);
        threads.insert(QThread::currentThread());
        if (family.path().endsWith(QLatin1String("ocpp16_metervalue.db")))
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    {
        COcpp16PlatFormWritThread timed(QStringLiteral("timed"), 0, true);
        // the seconds pass for its timer while the event loop runs
        QTimer seconds;
        QObject::connect(&seconds, &QTimer::timeout, [this] { fakeClock.advanceMs(1000); });
        seconds.start(10);
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    DbSession::setObserver(nullptr);
    EXPECT_FALSE(threads.contains(gui));
    DirectDb d(QStringLiteral("ocpp16_metervalue.db"));
    EXPECT_GE(d.scalar("SELECT count(*) FROM MeterValues_req WHERE localTransaction = 94").toInt(), 1);
}

// The cache as the client keeps it from Authorize answers: a full cache gives
// up its oldest entry, refused and passed entries go with the next write, and
// offline authorisation then follows what is left.
TEST_F(TxFixture, CacheKeptByTheClientEvictsAtTheLimitAndPurges)
{
    online();
    ocpp16_keys[0].AuthorizationCacheEnabled = true;
    ocpp16_keys[0].LocalAuthListEnabled = false;
    const int limit = 20000;
    {
        DirectDb d(QStringLiteral("ocpp_authorization.db"));
        QVariantList tags, status, expiry, parent, updated, pile;
        for (int i = 0; i < limit; ++i) {
            tags << (i == 0 ? QStringLiteral("OLDEST") : QStringLiteral("T%1").arg(i));
            status << "Accepted";
            expiry << kFuture;
            parent << "P";
            updated << (i == 0 ? "2020-01-01T00:00:00Z" : "2021-01-01T00:00:00Z");
            pile << 0;
        }
        ASSERT_TRUE(d.bulk(QStringLiteral("INSERT INTO auth_cache_tbl (idTag, status, expiryDate, parentIdTag, "
                                          "updateTm, dc_ac_type) VALUES (?, ?, ?, ?, ?, ?)"),
                           {tags, status, expiry, parent, updated, pile}));
    }
    auto count = [] {
        DirectDb d(QStringLiteral("ocpp_authorization.db"));
        return d.scalar("SELECT count(*) FROM auth_cache_tbl WHERE dc_ac_type = 0").toInt();
    };
    auto has = [](const char *tag) {
        DirectDb d(QStringLiteral("ocpp_authorization.db"));
        return d.scalar("SELECT count(*) FROM auth_cache_tbl WHERE idTag = ?", {QString::fromLatin1(tag)}).toInt();
    };
    script(R"({"cmd":"reply","action":"Authorize","result":{"idTagInfo":{"status":"Accepted"}}})");
    ASSERT_EQ(writer->OCPP16_Post_AuthorizationModify(1, "NEW1", 0), AUTH_ACCEPTED);
    ASSERT_TRUE(waitUntil([&] { return has("NEW1") == 1; }));
    EXPECT_EQ(count(), limit);
    EXPECT_EQ(has("OLDEST"), 0) << "the entry written longest ago made room";
    EXPECT_EQ(has("T1"), 1);

    {
        DirectDb d(QStringLiteral("ocpp_authorization.db"));
        ASSERT_TRUE(d.exec("UPDATE auth_cache_tbl SET status = 'Blocked' WHERE idTag = 'T1'"));
        ASSERT_TRUE(d.exec("UPDATE auth_cache_tbl SET expiryDate = ? WHERE idTag = 'T2'", {kPast}));
    }
    ASSERT_EQ(writer->OCPP16_Post_AuthorizationModify(2, "NEW2", 0), AUTH_ACCEPTED);
    ASSERT_TRUE(waitUntil([&] { return has("NEW2") == 1; }));
    EXPECT_EQ(has("T1"), 0) << "refused entry purged";
    EXPECT_EQ(has("T2"), 0) << "passed entry purged";
    EXPECT_EQ(count(), limit - 1) << "room left after the purge: nothing else evicted";

    // offline, the client finds what the cache kept and nothing else
    writer->setloginSignal(0);
    ocpp16_keys[0].LocalAuthorizeOffline = true;
    ocpp16_keys[0].AllowOfflineTxForUnknownId = false;
    EXPECT_EQ(writer->OCPP16_Post_AuthorizationModify(1, "NEW1", 0), AUTH_CACHE_OFFLINE);
    EXPECT_EQ(writer->OCPP16_Post_AuthorizationModify(1, "T3", 0), AUTH_CACHE_OFFLINE);
    EXPECT_EQ(writer->OCPP16_Post_AuthorizationModify(1, "OLDEST", 0), AUTH_NONE);
    EXPECT_EQ(writer->OCPP16_Post_AuthorizationModify(1, "T1", 0), AUTH_NONE);
    writer->setloginSignal(1);
    expectAllValid();
}

// An answer decides as it comes: the cache is written after it is handed
// on, so a cache write that takes long (here its database busy in another
// thread) never makes the caller give up on an answer that came.
TEST_F(TxFixture, AuthorizeAnswerIsNotHeldBehindTheCacheWrite)
{
    online();
    ocpp16_keys[0].AuthorizationCacheEnabled = true;
    ocpp16_keys[0].LocalAuthListEnabled = false;
    ocpp16_keys[0].LocalPreAuthorize = false;
    script(R"({"cmd":"reply","action":"Authorize","result":{"idTagInfo":{"status":"Accepted"}}})");
    uint8_t result = AUTH_NONE;
    {
        QMutexLocker busy(&CDb::AuthorizationDb_Locket);
        result = writer->OCPP16_Post_AuthorizationModify(1, "HELD", 0);
    }
    EXPECT_EQ(result, AUTH_ACCEPTED) << "the answer waited for the cache";
    CDb::AuthText expiry = {};
    CDb::AuthText parent = {};
    EXPECT_TRUE(waitUntil([&] {
        return CDb::getAuthLocalCache(0, QStringLiteral("HELD"), expiry, parent) == QLatin1String("Accepted");
    })) << "the cache never took the answer";
    expectAllValid();
}

// Samples taken while logged out are stored marked offline; on replay they are
// sent with the rest or dropped, as offlineMetervaluesSendEnable says.
TEST_F(TxFixture, OfflineSamplesAreMarkedAndSentOrDroppedBySetting)
{
    struct Case {
        int sendEnable;
        int expectedSent;
    };
    for (const Case c : {Case{1, 3}, Case{0, 1}}) {
        SCOPED_TRACE(c.sendEnable);
        TearDown();
        SetUp();
        online();
        g_SYS_pileparam[0].offlineMetervaluesSendEnable = uint8_t(c.sendEnable);
        ocpp16_keys[0].MeterValueSampleInterval = 10;
        ocpp16_keys[0].ClockAlignedDataInterval = 0;
        charging(1, 5000, 93);
        writer->setloginSignal(0);
        for (int i = 0; i < 21; ++i) {
            gun(1)->updateGunData([&](Gun_Data_struct &d) { d.R_Energy = 5000 + uint32_t(i); });
            tick(); // offline samples at ticks 11 and 21
        }
        writer->setloginSignal(1);
        for (int i = 21; i < 31; ++i) {
            gun(1)->updateGunData([&](Gun_Data_struct &d) { d.R_Energy = 5000 + uint32_t(i); });
            tick(); // online sample at tick 31
        }
        {
            DirectDb d(QStringLiteral("ocpp16_metervalue.db"));
            EXPECT_EQ(d.scalar("SELECT group_concat(offlineFlag, ',') FROM (SELECT offlineFlag FROM "
                               "MeterValues_req WHERE localTransaction = 93 ORDER BY id)")
                          .toString(),
                      QStringLiteral("1,1,0"));
        }
        script(R"({"cmd":"reply","action":"MeterValues","result":{}})");
        const int from = peer.lineCount();
        bool endSent = false;
        EXPECT_TRUE(writer->judgeSendOfflineMeterValue(93, 444, endSent));
        // the station has the answers; the lines of the calls may still be on their way
        peerLinesRead();
        const QList<QJsonObject> mv = calls(QStringLiteral("MeterValues"), from);
        ASSERT_EQ(mv.size(), c.expectedSent);
        QStringList energies;
        for (const QJsonObject &m : mv)
            energies << params(m)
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
        EXPECT_EQ(energies, c.sendEnable ? QStringList({"5010", "5020", "5030"}) : QStringList({"5030"}));
        DirectDb d(QStringLiteral("ocpp16_metervalue.db"));
        EXPECT_EQ(d.scalar("SELECT count(*) FROM MeterValues_req").toInt(), 0) << "nothing left behind";
        expectAllValid();
    }
}

// The station restarts while a stored sample is in flight: the new client
// sends every stored sample, oldest first, the unanswered one included.
TEST_F(TxFixture, RestartInTheMiddleOfAReplayLosesNoSample)
{
    online();
    ocpp16_keys[0].MeterValueSampleInterval = 10;
    ocpp16_keys[0].ClockAlignedDataInterval = 0;
    charging(1, 6000, 94);
    writer->setloginSignal(0);
    for (int i = 0; i < 31; ++i) {
        gun(1)->updateGunData([&](Gun_Data_struct &d) { d.R_Energy = 6000 + uint32_t(i); });
        tick(); // samples at 11, 21, 31
    }
    writer->setloginSignal(1);
    ocpp16_keys[0].MeterValueSampleInterval = 0;
    ocpp16_keys[0].TransactionMessageRetryInterval = 1;
    script(R"({"cmd":"noreply","action":"MeterValues"})");
    bool endSent = false;
    int from = peer.lineCount();
    EXPECT_FALSE(whileTimePasses(120, [&] { return writer->judgeSendOfflineMeterValue(94, 66, endSent); }));
    ASSERT_GE(calls(QStringLiteral("MeterValues"), from).size(), 1) << "the head was on its way";

    restartClient();
    script(R"({"cmd":"reply","action":"MeterValues","result":{}})");
    bootAndLogin();
    from = peer.lineCount();
    EXPECT_TRUE(writer->judgeSendOfflineMeterValue(94, 66, endSent));
    // the central system's lines may come some moments after its answers
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("MeterValues"), from).size() >= 3; }));
    const QList<QJsonObject> mv = calls(QStringLiteral("MeterValues"), from);
    QStringList energies;
    for (const QJsonObject &m : mv) {
        EXPECT_EQ(params(m).value("transactionId").toInt(), 66);
        energies << params(m)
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
    }
    EXPECT_EQ(energies, QStringList({"6010", "6020", "6030"}));
    DirectDb d(QStringLiteral("ocpp16_metervalue.db"));
    EXPECT_EQ(d.scalar("SELECT count(*) FROM MeterValues_req").toInt(), 0);
    expectAllValid();
}
