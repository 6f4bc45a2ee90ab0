// Authorisation, transactions and meter values of the OCPP 1.6 client of pile
// 0 against the strict central system, with real gun records.
#include "ClientFixture.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "Ocpp16AuthResult.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"

#include <QThread>

namespace {

QJsonObject params(const QJsonObject &call) { return call.value(QStringLiteral("params")).toObject(); }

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
    void online()
    {
        startAll();
        script(R"({"cmd":"reply","action":"StartTransaction","result":{"transactionId":1,"idTagInfo":{"status":"Accepted"}}})");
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
            d.Work_Status = 2;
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
        const char *listStatus;    // nullptr: not in the list
        const char *cacheStatus;   // nullptr: not in the cache
        const char *expiry;
        const char *answer;        // Authorize answer idTagInfo JSON, nullptr: none expected
        int expected;
    };
    const Case cases[] = {
        {"list online", true, true, false, false, false, "Accepted", nullptr, kFuture, nullptr, 12},
        {"list offline", false, false, true, false, false, "Accepted", nullptr, kFuture, nullptr, 13},
        {"cache online", true, true, false, false, true, nullptr, "Accepted", kFuture, nullptr, 14},
        {"cache offline", false, false, true, false, true, nullptr, "Accepted", kFuture, nullptr, 15},
        {"blocked list entry falls to cache", false, false, true, false, true, "Blocked", "Accepted", kFuture, nullptr, 15},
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
    startAll();
    bootAndLogin();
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
        const QList<QJsonObject> sent = calls(QStringLiteral("Authorize"), from);
        EXPECT_EQ(sent.size(), c.answer ? 1 : 0);
        writer->setloginSignal(1);
    }
    expectAllValid();
}

TEST_F(TxFixture, AuthorisationCacheRulesAndTagLimits)
{
    online();
    ocpp16_keys[0].AuthorizationCacheEnabled = true;
    ocpp16_keys[0].LocalAuthListEnabled = true;
    listEntry("LISTED", "Accepted", kFuture);
    script(R"({"cmd":"reply","action":"Authorize","result":{"idTagInfo":{"status":"ConcurrentTx"}}})");
    EXPECT_EQ(writer->OCPP16_Post_AuthorizationModify(1, "CONC", 0), AUTH_CONCURRENT_TX);
    EXPECT_EQ(writer->OCPP16_Post_AuthorizationModify(1, "LISTED", 0), AUTH_CONCURRENT_TX);
    CDb::AuthText expiry = {};
    CDb::AuthText parent = {};
    EXPECT_EQ(CDb::getAuthLocalCache(0, QStringLiteral("CONC"), expiry, parent), QStringLiteral("Accepted"));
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
    QMap<QString, QString> byConnector;
    for (const QJsonObject &c : calls(QStringLiteral("Authorize")))
        byConnector.insert(c.value("id").toString().left(2), params(c).value("idTag").toString());
    EXPECT_EQ(byConnector.value("01"), QStringLiteral("GUN1TAG"));
    EXPECT_EQ(byConnector.value("02"), QStringLiteral("GUN2TAG"));
    EXPECT_EQ(QByteArray(gun(1)->gunDataCopy().parentIdTag), QByteArray("P"));
    expectAllValid();
}

TEST_F(TxFixture, StartTransactionWithinASecondAndRepeatedUntilAnswered)
{
    online();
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

    // not answered: again after 30 ticks, not before
    ASSERT_TRUE(waitUntil([&] { return !writer->OCPP16_SendSignal_Get(1, OCPP16_StartTransaction); }, 30000));
    script(R"({"cmd":"reply","action":"StartTransaction","result":{"transactionId":4711,"idTagInfo":{"status":"Accepted"}}})");
    for (int i = 0; i < 29; ++i)
        tick();
    QThread::msleep(200);
    EXPECT_EQ(calls(QStringLiteral("StartTransaction")).size(), 1);
    tick();
    ASSERT_TRUE(waitUntil([&] { return gun(1)->batchId() == "4711"; }));
    EXPECT_EQ(QByteArray(gun(1)->chargeRecordCopy().BatchID), QByteArray("4711"));
    EXPECT_EQ(writer->startTxAnswered[1].load(), 1);
    for (int i = 0; i < 31; ++i)
        tick();
    QThread::msleep(200);
    EXPECT_EQ(calls(QStringLiteral("StartTransaction")).size(), 2) << "no request once the id is known";
    expectAllValid();
}

TEST_F(TxFixture, OfflineStartIsReportedAfterLoginWithItsOwnTimeAndMeter)
{
    startAll();
    charging(2, 2200, 78);
    for (int i = 0; i < 5; ++i)
        tick();   // not logged in yet: nothing
    bootAndLogin();
    const int from = peer.lineCount();
    script(R"({"cmd":"reply","action":"StartTransaction","result":{"transactionId":9,"idTagInfo":{"status":"Accepted"}}})");
    tick();
    ASSERT_GE(waitEvent(QStringLiteral("call"), QStringLiteral("StartTransaction"), from), 0);
    const QJsonObject p = params(calls(QStringLiteral("StartTransaction")).first());
    EXPECT_EQ(p.value("timestamp").toString(), QStringLiteral("2024-03-05T06:00:00Z"));
    EXPECT_EQ(p.value("meterStart").toInt(), 1000);
    ASSERT_TRUE(waitUntil([&] { return gun(2)->batchId() == "9"; }));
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

TEST_F(TxFixture, PeriodicSamplesAtTheIntervalOnlyWhileCharging)
{
    online();
    ocpp16_keys[0].MeterValueSampleInterval = 10;
    ocpp16_keys[0].ClockAlignedDataInterval = 0;
    for (int i = 0; i < 25; ++i)
        tick();   // idle: nothing stored
    EXPECT_FALSE(writer->judgeSendOfflineMeterValue_Idle(1));
    charging(1, 5000, 90, "");
    for (int i = 0; i < 31; ++i)
        tick();   // samples at ticks 11, 21, 31
    bool endSent = false;
    const int from = peer.lineCount();
    EXPECT_TRUE(writer->judgeSendOfflineMeterValue(90, 321, endSent));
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
    EXPECT_FALSE(writer->judgeSendOfflineMeterValue(91, 55, endSent));
    EXPECT_EQ(writer->Get_Offlink_meterValue_Cnt(), 1) << "the unanswered record stays at the head";

    // the time-outs made the station reconnect; the record is still stored, the next one behind it
    script(R"({"cmd":"reply","action":"MeterValues","result":{}})");
    const int from = peer.lineCount();
    bootAndLogin();
    // drain the head, then the rest
    writer->Post_Offlink_meterValue_SendSignal_new();
    EXPECT_EQ(writer->Get_Offlink_meterValue_Cnt(), 0);
    EXPECT_TRUE(writer->judgeSendOfflineMeterValue(91, 55, endSent));
    EXPECT_TRUE(endSent);
    const QList<QJsonObject> mv = calls(QStringLiteral("MeterValues"), from);
    ASSERT_EQ(mv.size(), 2);
    auto ctx = [&](int i) {
        return params(mv.at(i)).value("meterValue").toArray().at(0).toObject().value("sampledValue").toArray()
            .at(0).toObject().value("context").toString();
    };
    EXPECT_EQ(ctx(0), QStringLiteral("Transaction.Begin"));
    EXPECT_EQ(ctx(1), QStringLiteral("Transaction.End"));
    expectAllValid();
}

TEST_F(TxFixture, ClockAlignedInstantIsTakenOnceAndNotMissed)
{
    ocpp16_keys[0].ClockAlignedDataInterval = 900;
    startAll();
    const qint64 midnight = QDateTime(QDate(2024, 3, 5), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    fakeClock.setNowMs(midnight + 14 * 60 * 1000 + 59 * 1000);   // 00:14:59
    EXPECT_FALSE(writer->Get_clockAligned(1));
    fakeClock.setNowMs(midnight + 15 * 60 * 1000);                // 00:15:00
    EXPECT_TRUE(writer->Get_clockAligned(1));
    EXPECT_FALSE(writer->Get_clockAligned(1)) << "the same instant twice";
    fakeClock.setNowMs(midnight + 30 * 60 * 1000 + 1000);         // a late tick at 00:30:01
    EXPECT_TRUE(writer->Get_clockAligned(1));
    ocpp16_keys[0].ClockAlignedDataInterval = 0;
    fakeClock.setNowMs(midnight + 45 * 60 * 1000);
    EXPECT_FALSE(writer->Get_clockAligned(1));
}
