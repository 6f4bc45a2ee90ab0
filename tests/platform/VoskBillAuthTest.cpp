// Authorisation (online by the platform, offline by its white list), trade
// numbers, and bills: the live bill, its answer marking the record uploaded,
// and the stored bills sent again after a reconnection.
#include "VoskClientFixture.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "CvoskUtil.h"

#include "records/GunRecords.h"
#include "records/GunRuntime.h"
#include "records/SysPileParam.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstring>
#include <future>

using vosktest::Received;

namespace {

// The array size is deduced from the field, so this takes only real char arrays, not pointers.
// Clearing first leaves no tail of an earlier, longer value, and copying at most N - 1 characters
// keeps the terminator; longer text is cut.
template <std::size_t N>
void put(char (&field)[N], const char *text)
{
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

// Messages are JSON arrays with the payload object in fourth place. Text that does not parse, or a
// shorter array, gives an empty object, so the caller's field checks fail rather than crash.
QJsonObject payloadOf(const QString &message)
{
    return QJsonDocument::fromJson(message.toUtf8()).array().at(3).toObject();
}

// Built from the test clock, not the system clock, so expiry dates stay relative to the time the
// client sees; a negative offset gives a time already past.
QString stationTime(qint64 addSecs)
{
    return QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs())
        .addSecs(addSecs)
        .toString(QStringLiteral("yyyyMMddhhmmss"));
}

// upload state of a stored charge
int uploadOf(uint32_t id)
{
    // A connection name of its own keeps this probe apart from other connections to the database.
    // The result stays -1 if the database does not open or no row matches, which differs from both
    // states the tests expect (1 and 2).
    const QString name = QStringLiteral("probe-upload");
    int v = -1;
    {
        // The inner block destroys the query and the handle before removeDatabase below; Qt warns
        // and leaves the connection's resources in use if either still exists at that point.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral("../db/chargingHistory.db"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT upload FROM charging_history WHERE id = ? AND dc_ac_type = 0"));
            q.addBindValue(id);
            if (q.exec() && q.next())
                v = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return v;
}

} // namespace

// Adds to the client fixture what the bill tests share: a loss rate, stored charges, and the
// platform's answer to a bill.
class VoskBillAuthTest : public VoskClientFixture {
protected:
    // The rate template is set outside the fixture object, so a loss rate from setLoss would reach
    // later tests unless the default is put back here.
    void TearDown() override
    {
        setCurrentRateTemplate(0, _RATE_TEMPLATE());
        VoskClientFixture::TearDown();
    }
    // Reads the current template and writes it back, so only the loss rate changes. The rate
    // counts in ten-thousandths: 9800 turns a reading of 2000000 into 1960000.
    void setLoss(uint16_t loss)
    {
        _RATE_TEMPLATE t = currentRateTemplate(0);
        t.loss_rate = loss;
        setCurrentRateTemplate(0, t);
    }
    // A finished charge stored unacknowledged.
    uint32_t storeCharge(uint8_t gun, const char *trade, const char *start, int stopWhy = 0)
    {
        // The charge is saved as running and then updated as stopped, the two steps a real charge
        // goes through. Upload state 2 marks it as not yet acknowledged; an accepted answer turns
        // it into 1.
        Gun_Data_record r;
        r.Gun_cn = gun;
        r.charging_flag = 1;
        r.upload = 2;
        r.Startup = 2;
        put(r.USER_ID, "app-1");
        put(r.BatchID, trade);
        put(r.start_time, start);
        put(r.End_Time, start);
        const uint32_t id = CDb::saveCharge_record(r, 0);
        r.charging_flag = 0;
        r.Stop_Type = 1;
        // The default 0 leads to bill cause 101, while the 1 passed for TRADE-A leads to 255.
        r.Stop_Why = uint8_t(stopWhy);
        r.Stop_Code = 25;
        CDb::updataCharge_record(r, 0);
        return id;
    }
    // The message id is a fixed "x" that echoes no request, so the client can tie the answer to a
    // bill only by what the payload holds, such as the trade number.
    void answerBill(const QString &trade, int gun)
    {
        peer->sendText(
            QStringLiteral(
                R"([3,"x","ChargeBill",{"pileCode":"P001","connectorId":"FF","connectorNo":%1,"tradeNo":"%2","balanceFlag":1}])")
                .arg(gun)
                .arg(trade)
                .toUtf8());
    }
};

// ---- authorisation -------------------------------------------------------------------

TEST_F(VoskBillAuthTest, OfflineAuthorisationByTheWhiteList)
{
    // The writer is built directly and no client is started, so there is no platform to ask and
    // the white list decides.
    CVOskPlatFormWriteThread w(0, QStringLiteral("writer"));
    _WHITE_LIST card;
    put(card.identifier, "w1");
    card.type = 1;
    card.chargeType = 1;
    put(card.physicalCard, "AB12");
    put(card.logicalCard, "L-1");
    put(card.validity, qPrintable(stationTime(86400)));
    card.balance = 4200;
    ASSERT_EQ(CDb::saveWhiteList(card), 1);
    // Copies the valid card and changes its identifier, card number and expiry, so the entry is
    // stored beside the first and differs from it in being out of date.
    _WHITE_LIST old = card;
    put(old.identifier, "w2");
    put(old.physicalCard, "CD34");
    put(old.validity, qPrintable(stationTime(-86400)));
    ASSERT_EQ(CDb::saveWhiteList(old), 1);
    _WHITE_LIST user;
    put(user.identifier, "w3");
    user.type = 4;
    user.chargeType = 2;
    put(user.user, "482913");
    put(user.password, "482913");
    put(user.validity, qPrintable(stationTime(86400)));
    user.balance = 900;
    ASSERT_EQ(CDb::saveWhiteList(user), 1);
    _WHITE_LIST other = user;
    put(other.identifier, "w4");
    put(other.user, "555111");
    put(other.password, "999999");
    ASSERT_EQ(CDb::saveWhiteList(other), 1);

    // The expected results are 13 for a start accepted by the white list, 1 for one accepted
    // without it, and 0 for a refusal.
    struct Case {
        const char *name;
        int mode;
        const char *phy, *user;
        int expected, balance;
    } cases[] = {
        {"card expiring tomorrow", 1, "AB12", "L-1", 13, 4200},
        {"card expired yesterday", 1, "CD34", "L-1", 0, 0},
        {"unknown card", 1, "EE00", "L-9", 0, 0},
        {"empty card ids", 1, "", "", 0, 0},
        {"remote start", 2, "", "", 1, 0},
        {"card mode 5", 5, "", "", 1, 0},
        {"password matching user and password", 4, "", "482913", 13, 900},
        {"password matching the user only", 4, "", "555111", 0, 0},
        {"empty password", 4, "", "", 0, 0},
        {"empty VIN", 3, "", "", 0, 0},
        {"unknown mode", 7, "", "x", 0, 0},
    };
    // The gun is cleared for each case, so a balance left by an accepted case cannot show up in a
    // refused one, where 0 is expected.
    for (const Case &c : cases) {
        guns[1].clear();
        guns[1].R_Startup = uint8_t(c.mode);
        put(guns[1].CardNumberPHY, c.phy);
        // USER_ID carries the logical card number for a card start, but the typed password for
        // mode 4.
        put(guns[1].USER_ID, c.user);
        EXPECT_EQ(w.Rafu_Post_AuthorizationModify(1), c.expected) << c.name;
        EXPECT_EQ(guns[1].VoskAccount.balance, c.balance) << c.name;
        if (c.expected == 13) {
            EXPECT_EQ(guns[1].VoskAccount.authBalance, c.balance) << c.name;
        }
    }

    // the expiry is on the station clock plus the zone offset in minutes
    put(card.validity, qPrintable(stationTime(-7 * 3600)));
    // Saved again under identifier w1, so the new expiry has to take the place of the old one. It
    // lies 7 hours back: with 480 minutes added it still has one hour to run, with 0 it is over.
    ASSERT_EQ(CDb::saveWhiteList(card), 1);
    guns[1].clear();
    guns[1].R_Startup = 1;
    put(guns[1].CardNumberPHY, "AB12");
    put(guns[1].USER_ID, "L-1");
    g_SYS_pileparam[0].SYS_officetime = 480;
    EXPECT_EQ(w.Rafu_Post_AuthorizationModify(1), 13);
    g_SYS_pileparam[0].SYS_officetime = 0;
    EXPECT_EQ(w.Rafu_Post_AuthorizationModify(1), 0);
    g_SYS_pileparam[0].SYS_officetime = 480;
}

TEST_F(VoskBillAuthTest, OnlineAuthorisationWaitsForThePlatformsAnswer)
{
    startAndBoot();
    // Each arg call fills the lowest numbered placeholder left, so the values go in as gun,
    // result, card type, although %3 stands before %2 in the text.
    auto answer = [&](int gun, int result, int cardType) {
        peer->sendText(
            QStringLiteral(R"([3,"a","Authorization",{"pileCode":"P001","connectorId":"FF","connectorNo":%1,)"
                           R"("cardType":%3,"authResult":%2,"balance":3000,"threshold":50}])")
                .arg(gun)
                .arg(result)
                .arg(cardType)
                .toUtf8());
    };
    // Delay is in seconds on the test clock and passes before the answer is sent. Nine seconds
    // outlasts the writer's wait, so even an accepting answer then yields 0.
    struct Case {
        const char *name;
        int answerGun, result, cardType, delaySeconds, expected;
    } cases[] = {
        {"accepted", 1, 1, 2, 0, 1},
        {"refused", 1, 6, 2, 0, 0},
        {"accepted too late", 1, 1, 2, 9, 0},
        {"answer naming gun 0", 0, 1, 2, 0, 0},
    };
    for (const Case &c : cases) {
        guns[1].clear();
        guns[1].R_Startup = 4;
        put(guns[1].USER_ID, "482913");
        // Counted before the request goes out, so waiting for one more finds this case's request
        // and not one from an earlier case.
        const int asked = peer->count(QStringLiteral("Authorization"));
        // The call blocks until an answer or a timeout, so it runs on its own thread while this
        // one plays the platform and moves the clock.
        auto result = std::async(std::launch::async, [&] { return writer()->Rafu_Post_AuthorizationModify(1); });
        ASSERT_TRUE(peer->waitCount(QStringLiteral("Authorization"), asked + 1)) << c.name;
        const Received sent = peer->named(QStringLiteral("Authorization")).last();
        EXPECT_EQ(sent.payload["startMode"].toInt(), 4);
        EXPECT_EQ(sent.payload["cardType"].toInt(), 1);
        // In password mode the typed digits go out both as account and as password.
        EXPECT_EQ(sent.payload["account"].toString(), QStringLiteral("482913"));
        EXPECT_EQ(sent.payload["password"].toString(), QStringLiteral("482913"));
        if (c.delaySeconds)
            advanceUntil([&] { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                         c.delaySeconds);
        answer(c.answerGun, c.result, c.cardType);
        // Twelve seconds is enough for the wait to run out too, which is how the case answered for
        // gun 0 ends: that answer must not settle the request of gun 1.
        advanceUntil([&] { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 12);
        EXPECT_EQ(result.get(), c.expected) << c.name;
        if (c.delaySeconds) {
            // the late answer lands before the next start asks
            ASSERT_TRUE(peer->waitFor([&] { return guns[1].VoskAuthResult == 1; }, 5000));
        }
        if (c.expected == 1) {
            EXPECT_EQ(guns[1].VoskAccount.balance, 3000);
            EXPECT_EQ(guns[1].VoskAccount.balanceThreshold, 50);
            EXPECT_EQ(guns[1].VoskAccount.chargeType, 1);
        }
    }
    // a card start answered with card type 1 is not limited by its balance
    guns[1].clear();
    guns[1].R_Startup = 1;
    put(guns[1].CardNumberPHY, "AB12");
    auto result = std::async(std::launch::async, [&] { return writer()->Rafu_Post_AuthorizationModify(1); });
    // Four requests came from the cases above, so the fifth is this one. The writer's own signal
    // is awaited as well, so the answer is not sent before the writer is ready for it.
    ASSERT_TRUE(peer->waitFor([&] { return writer()->getAckDataSignal(1, 22) && peer->count("Authorization") >= 5; }));
    answer(1, 1, 1);
    advanceUntil([&] { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 12);
    EXPECT_EQ(result.get(), 1);
    EXPECT_EQ(guns[1].VoskUserType, 1);
    // The answer carried a balance of 3000, yet the account holds 9990000 and charge type 2 in
    // place of the 1 seen in the accepted case above.
    EXPECT_EQ(guns[1].VoskAccount.balance, 9990000);
    EXPECT_EQ(guns[1].VoskAccount.chargeType, 2);

    // neither log nor console holds the start password
    stopClient();
    // Searches from the parent of the working directory downwards. The digits looked for are those
    // typed as the password in every case of the loop above.
    QDirIterator it(QStringLiteral(".."), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(QStringLiteral(".log")))
            continue;
        QFile f(path);
        // A log that cannot be opened fails the test instead of being passed over.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("482913")) << qPrintable(path);
    }
}

TEST_F(VoskBillAuthTest, TradeNumbersJoinPileCodeGunAndLocalTime)
{
    CVOskPlatFormWriteThread w(0, QStringLiteral("writer"));
    // Moves the clock by the difference to 2024-03-02 14:03:05 local time, so the number can be
    // compared as a fixed text: P001, FF, gun 01, then 20240302140305.
    clock.advanceMs(QDateTime(QDate(2024, 3, 2), QTime(14, 3, 5)).toMSecsSinceEpoch() - clock.nowMs());
    w.CreateRafuBatchID(1);
    EXPECT_STREQ(guns[1].BatchID, "P001FF0120240302140305");
    // The gun count is raised for guns 3 and 12, which show that one digit is padded to two and
    // two digits stay as they are.
    g_SYS_pileparam[0].Qun_Cnt = 12;
    Gun_Data_struct g3, g12;
    Gun_Data_record r3, r12;
    ASSERT_TRUE(registerGunRuntime(0, 3, GunRuntime{&g3, &r3, nullptr}));
    ASSERT_TRUE(registerGunRuntime(0, 12, GunRuntime{&g12, &r12, nullptr}));
    w.CreateRafuBatchID(3);
    w.CreateRafuBatchID(12);
    EXPECT_STREQ(g3.BatchID, "P001FF0320240302140305");
    EXPECT_STREQ(g12.BatchID, "P001FF1220240302140305");
    // the longest pile code the field holds: cut to 47 characters
    const QByteArray code(31, 'C');
    setPileText(0, &_SYS_pile_PARAM::pileCode, code);
    w.CreateRafuBatchID(1);
    // 31 characters of pile code and 18 of suffix make 49, so the cut to 47 drops the last two
    // digits, the seconds.
    EXPECT_EQ(QByteArray(guns[1].BatchID), (code + "FF0120240302140305").left(47));
    setPileText(0, &_SYS_pile_PARAM::pileCode, "P001");
    // The registry was given pointers to locals of this test, so both guns must be taken out
    // before those go out of scope.
    unregisterGunRuntime(0, 3, &g3);
    unregisterGunRuntime(0, 12, &g12);
    g_SYS_pileparam[0].Qun_Cnt = 2;
}

// ---- bills -------------------------------------------------------------------------------

TEST_F(VoskBillAuthTest, BillOfPeriodsFailedStartsAndLossScaledReadings)
{
    CVOskPlatFormWriteThread w(0, QStringLiteral("writer"));
    // Encodes the record for gun 1, then reads back the text the writer built, so bills are
    // checked without a connection.
    auto bill = [&](Gun_Data_record &r) {
        EXPECT_EQ(w.encodeSendBuf0116(1, &r), 0);
        return payloadOf(w.builtText(1, 32));
    };
    Gun_Data_record r;
    r.Gun_cn = 1;
    r.Stop_Type = 1;
    r.Stop_Code = 25;
    r.Startup = 2;
    r.reservation_startCharge = 2;
    put(r.BatchID, "TRADE-9");
    put(r.start_time, "2024-03-02 23:10:00");
    put(r.End_Time, "2024-03-03 00:40:30");
    // Every slot gets an energy of 100 plus its index, so a quantity in the bill tells which slot
    // it came from.
    for (int i = 0; i < GUN_PERIODS; ++i) {
        put(r.periods[i].start_time, qPrintable(QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'))));
        r.periods[i].charge_energy = uint32_t(100 + i);
    }
    r.periodCount = 3;
    // Periods are kept in a ring and currentPeriod is the newest. Three periods ending at slot 1
    // are slots 47, 0 and 1, which must come out oldest first as 147, 100 and 101.
    r.currentPeriod = 1;
    setLoss(9800);
    // The end reading is below the start reading on purpose: the quantity must be 0, not negative
    // or wrapped round. Scaled by 0.98 the end is 1959999.02, sent as 1959999.
    r.start_Energe = 2000000;
    r.Energe_NOW = 1999999;
    QJsonObject p = bill(r);
    EXPECT_EQ(p["billType"].toInt(), 2);
    EXPECT_EQ(p["billCause"].toInt(), 101);
    EXPECT_EQ(p["cardType"].toInt(), 2);
    // From 23:10:00 to 00:40:30 on the next day is 1 h 30 min 30 s, or 5430 seconds, so the dates
    // have to count as well as the times.
    EXPECT_EQ(p["duration"].toInt(), 5430);
    EXPECT_EQ(p["startMeterReading"].toDouble(), 1960000);
    EXPECT_EQ(p["endMeterReading"].toDouble(), 1959999);
    EXPECT_EQ(p["quantity"].toInt(), 0);
    EXPECT_EQ(p["lossRate"].toInt(), 9800);
    EXPECT_EQ(p["periods"].toInt(), 3);
    QJsonArray d = p["periodDetails"].toArray();
    ASSERT_EQ(d.size(), 3);
    // Period quantities are the stored values; the loss rate scales the meter readings only.
    EXPECT_EQ(d[0].toObject()["quantity"].toInt(), 147);
    EXPECT_EQ(d[1].toObject()["quantity"].toInt(), 100);
    EXPECT_EQ(d[2].toObject()["quantity"].toInt(), 101);

    // A bill holds at most ten periods and keeps the latest: of 14 ending at slot 20, slots 11 to
    // 20 remain, giving 111 to 120.
    r.periodCount = 14;
    r.currentPeriod = 20;
    p = bill(r);
    EXPECT_EQ(p["periods"].toInt(), 10);
    d = p["periodDetails"].toArray();
    ASSERT_EQ(d.size(), 10);
    EXPECT_EQ(d[0].toObject()["quantity"].toInt(), 111);
    EXPECT_EQ(d[9].toObject()["quantity"].toInt(), 120);

    r.periodCount = 0;
    // With stop type 0 and a fail code the record counts as a start that failed: bill type 1, a
    // fail time, and empty start and end times although the record still holds both.
    r.Stop_Type = 0;
    r.Fail_Code = 13;
    p = bill(r);
    EXPECT_EQ(p["billType"].toInt(), 1);
    EXPECT_EQ(p["billCause"].toInt(), 254);
    EXPECT_FALSE(p["startFailTime"].toString().isEmpty());
    EXPECT_TRUE(p["chargeStartTime"].toString().isEmpty());
    EXPECT_TRUE(p["chargeEndTime"].toString().isEmpty());
    EXPECT_EQ(p["periods"].toInt(), 0);
    EXPECT_TRUE(p["periodDetails"].toArray().isEmpty());
}

TEST_F(VoskBillAuthTest, BillAnswerMarksTheRecordAndStoredBillsGoOutNewestFirstOncePerConnection)
{
    // A was stored while still marked running: billed with cause 255
    const uint32_t a = storeCharge(1, "TRADE-A", "2024-03-01 10:00:00", 1);
    const uint32_t b = storeCharge(2, "TRADE-B", "2024-03-01 11:00:00");
    const uint32_t c = storeCharge(1, "TRADE-C", "2024-03-01 12:00:00");
    // Started only after the three charges are stored, so they are waiting when the first
    // connection comes up.
    startAndBoot();
    ASSERT_TRUE(advanceUntil([&] { return peer->count(QStringLiteral("ChargeBill")) >= 3; }, 60));
    QList<Received> bills = peer->named(QStringLiteral("ChargeBill"));
    ASSERT_EQ(bills.size(), 3);
    EXPECT_EQ(bills[0].payload["tradeNo"].toString(), QStringLiteral("TRADE-C"));
    EXPECT_EQ(bills[1].payload["tradeNo"].toString(), QStringLiteral("TRADE-B"));
    EXPECT_EQ(bills[2].payload["tradeNo"].toString(), QStringLiteral("TRADE-A"));
    // Stored bills are spaced at least three seconds apart rather than sent in one burst.
    EXPECT_GE(bills[1].at - bills[0].at, 3000);
    EXPECT_EQ(bills[1].payload["connectorNo"].toInt(), 2);
    EXPECT_EQ(bills[1].payload["billCause"].toInt(), 101);
    EXPECT_EQ(bills[2].payload["billCause"].toInt(), 255);
    // no more bills on this connection
    advanceUntil([] { return false; }, 30);
    EXPECT_EQ(peer->count(QStringLiteral("ChargeBill")), 3);

    // the live bill: another trade number leaves it unsent, its own marks it
    guns[1].Work_Status = WORK_FINISHED;
    records[1] = Gun_Data_record();
    // The id ties the live record to the stored row of TRADE-B, so the answer's effect can be read
    // back from the database.
    records[1].id = b;
    records[1].Gun_cn = 2;
    put(records[1].BatchID, "TRADE-B");
    records[1].Stop_Type = 1;
    writer()->setBillSignal(1, true);
    ASSERT_TRUE(advanceUntil([&] { return peer->count(QStringLiteral("ChargeBill")) >= 4; }, 10));
    answerBill(QStringLiteral("TRADE-X"), 1);
    // answered, but not this bill: not sent again now, left for the next connection
    EXPECT_FALSE(advanceUntil([&] { return peer->count(QStringLiteral("ChargeBill")) >= 5; }, 15));
    EXPECT_EQ(uploadOf(b), 2);
    // The answer for TRADE-X ended the first attempt, so the signal has to be set again before the
    // bill goes out a second time.
    writer()->setBillSignal(1, true);
    ASSERT_TRUE(advanceUntil([&] { return peer->count(QStringLiteral("ChargeBill")) >= 5; }, 10));
    answerBill(QStringLiteral("TRADE-B"), 1);
    // The row is updated away from this thread, so it is polled rather than read once.
    ASSERT_TRUE(peer->waitFor([&] { return uploadOf(b) == 1; }));
    EXPECT_EQ(uploadOf(a), 2);
    EXPECT_EQ(uploadOf(c), 2);

    // after a reconnection only the unanswered stored bills go out again
    peer->closeLink();
    // Five bills came before: three stored and two live. TRADE-B is now marked 1, so the new
    // connection adds just TRADE-C and TRADE-A, making seven.
    ASSERT_TRUE(advanceUntil([&] { return peer->count(QStringLiteral("ChargeBill")) >= 7; }, 120));
    // Runs on past the seventh bill, so the exact count below would catch an eighth.
    advanceUntil([] { return false; }, 15);
    bills = peer->named(QStringLiteral("ChargeBill"));
    ASSERT_EQ(bills.size(), 7);
    EXPECT_EQ(bills[5].payload["tradeNo"].toString(), QStringLiteral("TRADE-C"));
    EXPECT_EQ(bills[6].payload["tradeNo"].toString(), QStringLiteral("TRADE-A"));
    EXPECT_EQ(bills[5].connection, 2);
}

TEST_F(VoskBillAuthTest, UnansweredLiveBillIsSentFiveTimesThenGivenUp)
{
    startAndBoot();
    // Eight quiet seconds let the work that follows the boot settle before the live bill is
    // raised.
    advanceUntil([] { return false; }, 8);
    records[1] = Gun_Data_record();
    records[1].Gun_cn = 1;
    records[1].Stop_Type = 1;
    put(records[1].BatchID, "TRADE-L");
    writer()->setBillSignal(1, true);
    // The peer never answers, so each further bill is a repeat; 80 seconds leaves room for all
    // five.
    ASSERT_TRUE(advanceUntil([&] { return peer->count(QStringLiteral("ChargeBill")) >= 5; }, 80));
    EXPECT_FALSE(advanceUntil([&] { return peer->count(QStringLiteral("ChargeBill")) >= 6; }, 40));
    // Giving up must also clear the pending signal, or the bill would still count as waiting to be
    // sent.
    EXPECT_FALSE(writer()->getDataSignal(1, 32));
}
