// Gun messages of the platform client: the platform codes, RealInfo as the
// writer builds it and when it sends it, the charge phases a remote start
// leads to, and the platform's remote start, stop, balance and limit requests.
#include "VoskClientFixture.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "Eventually.h"

#include "clients/ChargingClients.h"
#include "records/GunRecords.h"
#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SmartChargeData.h"
#include "records/SysPileParam.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

using vosktest::Received;

namespace {

// The array reference makes the compiler supply N, so the bound can't differ from the field's size
// and a plain pointer does not compile. Text longer than N - 1 characters is cut.
template <std::size_t N>
void put(char (&field)[N], const char *text)
{
    // Clearing the whole field first removes the rest of a longer earlier text and leaves the last
    // byte zero, which strncpy alone does not write when the text fills the N - 1 characters.
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

// A message is a JSON array whose element 3 is the payload object. Text that does not parse, or a
// shorter array, yields an empty object without an error. An absent key then reads as 0 or an
// empty string, so an expectation of such a value does not prove that the key was sent.
QJsonObject payloadOf(const QString &message)
{
    return QJsonDocument::fromJson(message.toUtf8()).array().at(3).toObject();
}

// The payload's keys in the order they were written.
QStringList keyOrder(const QString &message, const QStringList &keys)
{
    // The positions come from the raw text because a parsed QJsonObject does not keep the order in
    // which keys were written.
    QList<QPair<int, QString>> at;
    for (const QString &k : keys) {
        // The quotes and the colon belong to the pattern, so a key is not found inside a longer
        // key or as a value. The first match counts, and a key that is absent is left out of the
        // result.
        const int i = message.indexOf(QStringLiteral("\"%1\":").arg(k));
        if (i >= 0)
            at << qMakePair(i, k);
    }
    // Pairs compare by their first member, so this sorts by position in the text.
    std::sort(at.begin(), at.end());
    QStringList out;
    for (const auto &p : at)
        out << p.second;
    return out;
}

} // namespace

// Builds messages from the fixture's gun data and puts back the two settings its tests change
// outside that data, the double-gun mode and the rate template. Both are global to the program, so
// a value left behind would change the readings or pair states of the next test.
class VoskGunMessageTest : public VoskClientFixture {
protected:
    void SetUp() override
    {
        VoskClientFixture::SetUp();
        // The range runs to 12 because one test serves a twelfth gun.
        for (int g = 0; g <= 12; ++g)
            g_SYS_QunPARAM[gunIndex(0, g)].two_gun_mod = 0;
    }
    void TearDown() override
    {
        // A default template replaces whatever loss rate the test set through setLoss.
        _RATE_TEMPLATE t;
        setCurrentRateTemplate(0, t);
        for (int g = 0; g <= 12; ++g)
            g_SYS_QunPARAM[gunIndex(0, g)].two_gun_mod = 0;
        VoskClientFixture::TearDown();
    }
    // Changes the loss rate and keeps the rest of the current template by reading it, altering one
    // field and writing it back. A rate of 10,000 stands for a factor of 1, so 10,500 raises
    // readings by 5 percent.
    void setLoss(uint16_t loss)
    {
        _RATE_TEMPLATE t = currentRateTemplate(0);
        t.loss_rate = loss;
        setCurrentRateTemplate(0, t);
    }
    // Builds message type 18, RealInfo, for the gun and returns its parsed payload. The build has
    // to come before builtText, which is asked for the same gun and type. A failed build is
    // reported, but the helper still goes on and parses what is there.
    QJsonObject realInfo(CVOskPlatFormWriteThread &w, int gun)
    {
        EXPECT_EQ(w.encodeSendBuf(uint8_t(gun), 18), 0);
        return payloadOf(w.builtText(uint8_t(gun), 18));
    }
};

// ---- codes ------------------------------------------------------------------------

TEST_F(VoskGunMessageTest, PlatformCodesOfFaultsStopsAndStartFailures)
{
    // The kind selects the table the station code is looked up in. The RealInfo test shows two of
    // them: a fault uses kind 1 and a failed start kind 3.
    struct Case {
        int kind;
        int code;
        int expected;
    };
    // One station code means something different in each table: 13 becomes 51 for kind 1, 20 for
    // kind 2 and 254 for kind 3. Different codes may also share a result, as 25 and 34 of kind 2
    // both give 101. Within the three tables a code without an entry gives 128, while an unknown
    // kind gives 0.
    std::vector<Case> cases = {
        {1, 1, 1},
        {1, 3, 3},
        {1, 4, 4},
        {1, 5, 5},
        {1, 8, 8},
        {1, 11, 11},
        {1, 13, 51},
        {1, 20, 16},
        {1, 21, 15},
        {1, 24, 13},
        {1, 26, 14},
        {1, 30, 200},
        {1, 245, 201},
        {1, 246, 202},
        {2, 1, 1},
        {2, 2, 2},
        {2, 3, 10},
        {2, 4, 11},
        {2, 5, 12},
        {2, 6, 13},
        {2, 7, 14},
        {2, 8, 15},
        {2, 9, 16},
        {2, 10, 17},
        {2, 11, 18},
        {2, 12, 19},
        {2, 13, 20},
        {2, 14, 21},
        {2, 15, 22},
        {2, 16, 26},
        {2, 17, 27},
        {2, 18, 28},
        {2, 19, 29},
        {2, 20, 30},
        {2, 21, 31},
        {2, 22, 32},
        {2, 23, 33},
        {2, 24, 40},
        {2, 25, 101},
        {2, 26, 102},
        {2, 27, 103},
        {2, 28, 105},
        {2, 29, 106},
        {2, 30, 107},
        {2, 31, 108},
        {2, 32, 110},
        {2, 33, 111},
        {2, 34, 101},
        {2, 35, 3},
        {2, 37, 3},
        {2, 38, 10},
        {2, 49, 43},
        {2, 51, 109},
        {2, 52, 199},
        {2, 100, 4},
        {2, 102, 7},
        {2, 103, 8},
        {2, 104, 40},
        {2, 105, 38},
        {2, 106, 37},
        {2, 109, 35},
        {2, 111, 36},
        {2, 115, 200},
        {2, 120, 49},
        {2, 132, 46},
        {2, 234, 9},
        {2, 240, 9},
        {2, 245, 201},
        {2, 246, 202},
        {2, 253, 255},
        {3, 13, 254},
        {3, 14, 21},
        {3, 17, 100},
        {3, 52, 199},
        {3, 100, 31},
        {3, 101, 51},
        {3, 102, 34},
        {3, 103, 35},
        {3, 105, 47},
        {3, 106, 46},
        {3, 109, 45},
        {3, 111, 44},
        {3, 115, 200},
        {3, 120, 41},
        {3, 121, 33},
        {3, 132, 38},
        {3, 238, 13},
        {3, 245, 201},
        {3, 246, 202},
        // without entry, and kinds outside 1 to 3
        {1, 2, 128},
        {1, 128, 128},
        {2, 36, 128},
        {2, 128, 128},
        {3, 128, 128},
        {3, 0, 128},
        {0, 13, 0},
        {4, 13, 0},
    };
    // Codes 1 to 12 of kind 3 pass unchanged; 13 is the first that is translated.
    for (int code = 1; code <= 12; ++code)
        cases.push_back({3, code, code});
    for (const Case &c : cases)
        EXPECT_EQ(CVOskPlatFormWriteThread::getVOSK_Trouble(uint8_t(c.kind), uint8_t(c.code)), c.expected)
            << "kind " << c.kind << " code " << c.code;
    // the low 8 bits of a station code
    EXPECT_EQ(CVOskPlatFormWriteThread::getVOSK_Trouble(1, uint8_t(256 + 13)), 51);
}

TEST_F(VoskGunMessageTest, WorkStatusStartModeAndCardType)
{
    // The rows fix an order of precedence. Work state 5 gives 4 even with the module and pair
    // flags set; next the module flag gives 1, even for a paired gun in state 2; then the pair
    // flag gives 7. Without flags the state passes through, except that 4 and 5 change places.
    struct Status {
        int work, module, pair, expected;
    } statuses[] = {{5, 0, 0, 4}, {4, 0, 0, 5}, {5, 1, 1, 4}, {0, 1, 0, 1}, {2, 1, 1, 1}, {0, 0, 1, 7},
                    {2, 0, 1, 7}, {0, 0, 0, 0}, {2, 0, 0, 2}, {6, 0, 0, 6}, {8, 0, 0, 8}};
    for (const Status &s : statuses)
        EXPECT_EQ(CVOskPlatFormWriteThread::getVOSK_WorkStatus(uint8_t(s.work), uint8_t(s.module), uint8_t(s.pair)),
                  s.expected)
            << s.work << "/" << s.module << "/" << s.pair;
    // Modes 0 to 4 pass unchanged; 5 and 6 fall back to 0.
    for (int mode = 0; mode <= 6; ++mode)
        EXPECT_EQ(CVOskPlatFormWriteThread::getVOSK_StartMode(uint8_t(mode)), mode < 5 ? mode : 0) << mode;
    // In mode 1 the card value is passed on whatever the user type. In the other modes shown it is
    // ignored and the user type decides: user 1 gives 2, users 0 and 2 give 1.
    struct Card {
        int mode, user, card, expected;
    } cards[] = {{1, 1, 7, 7}, {1, 2, 3, 3}, {2, 1, 7, 2}, {2, 2, 7, 1}, {3, 1, 0, 2}, {4, 0, 9, 1}, {5, 1, 9, 2}};
    for (const Card &c : cards)
        EXPECT_EQ(CVOskPlatFormWriteThread::getCardType(c.mode, c.user, c.card), c.expected) << c.mode << "/" << c.user;
}

// ---- RealInfo ----------------------------------------------------------------------

TEST_F(VoskGunMessageTest, RealInfoOfIdleChargingFailedFaultedAndPairedGuns)
{
    // This writer is not started. The test calls the builder directly, so it can change the gun
    // data between two messages without a second thread reading it.
    CVOskPlatFormWriteThread w(0, QStringLiteral("writer"));

    // idle and plugged
    guns[1].R_GunLink = 1;
    QJsonObject p = realInfo(w, 1);
    EXPECT_EQ(p["workState"].toInt(), 0);
    EXPECT_EQ(p["connectState"].toInt(), 2);
    EXPECT_EQ(p["homingState"].toInt(), 3);
    EXPECT_EQ(p["faultCode"].toInt(), 0);
    EXPECT_EQ(p["tradeNo"].toString(), QString());
    EXPECT_EQ(p["startingTime"].toString(), QString());
    EXPECT_EQ(p["chargeStartTime"].toString(), QString());
    EXPECT_EQ(p["prevReading"].toInt(), 0);
    EXPECT_EQ(p["chargeMode"].toInt(), 1);
    EXPECT_FALSE(p.contains("bmsInfo"));
    EXPECT_EQ(p["connectorId"].toString(), QStringLiteral("FF"));

    // charging, loss rate 10,500
    setLoss(10500);
    guns[1].Work_Status = WORK_CHARGING;
    guns[1].R_Startup = 2;
    put(guns[1].BatchID, "P001FF0120240302140305");
    put(guns[1].USER_ID, "user-7");
    // The three energy values agree with each other: 1,000,000 at the start plus 20,000 used gives
    // the present 1,020,000. The message must keep that relation after the loss rate is applied.
    guns[1].R_Energy = 1020000;
    guns[1].used_charging_Energe = 20000;
    guns[1].Charging_Time[0] = 1;
    guns[1].Charging_Time[1] = 2;
    guns[1].Charging_Time[2] = 3;
    guns[1].positiveTemp = 251;
    // Both temperatures are negative on purpose, because the message treats them differently:
    // maxAllowTemp is raised to 0, while maxTemp goes out as -3.
    guns[1].maxAllowTemp = -5;
    guns[1].maxTemp = -3;
    guns[1].currentSoc = 77;
    guns[1].bmsState = 9;
    records[1].start_Energe = 1000000;
    put(records[1].start_time, "2024-03-02 14:03:05");
    // The comma operator runs the build first, drops its result and then fetches the text. The raw
    // text is kept because the checks of the key order need it.
    const QString text = (w.encodeSendBuf(1, 18), w.builtText(1, 18));
    p = payloadOf(text);
    EXPECT_EQ(p["workState"].toInt(), 2);
    EXPECT_EQ(p["homingState"].toInt(), 2);
    // The loss factor of 1.05 applies to each reading: 1,000,000 becomes 1,050,000, 1,020,000
    // becomes 1,071,000, and the 20,000 used become 21,000, which is still the difference of the
    // two.
    EXPECT_EQ(p["prevReading"].toDouble(), 1050000);
    EXPECT_EQ(p["currentReading"].toDouble(), 1071000);
    EXPECT_EQ(p["realQuantity"].toDouble(), 21000);
    // The parts are hours, minutes and seconds: 1 * 3600 + 2 * 60 + 3 = 3723.
    EXPECT_EQ(p["chargeTime"].toInt(), 3723);
    EXPECT_EQ(p["tradeNo"].toString(), QStringLiteral("P001FF0120240302140305"));
    EXPECT_EQ(p["startMode"].toInt(), 2);
    EXPECT_EQ(p["userCode"].toString(), QStringLiteral("user-7"));
    EXPECT_EQ(p["positiveTemp"].toInt(), 251);
    // The comparison covers the first 19 characters, date and time to the second, with the stored
    // blank turned into a T. What follows them is not checked.
    EXPECT_EQ(p["chargeStartTime"].toString().left(19), QStringLiteral("2024-03-02T14:03:05"));
    ASSERT_TRUE(p.contains("bmsInfo"));
    const QJsonObject bms = p["bmsInfo"].toObject();
    EXPECT_EQ(bms["maxAllowTemp"].toInt(), 0);
    EXPECT_EQ(bms["maxTemp"].toInt(), -3);
    EXPECT_EQ(bms["currentSoc"].toInt(), 77);
    EXPECT_EQ(bms["bmsState"].toInt(), 9);
    const QStringList order = {
        "pileCode",          "connectorId",  "tradeNo",      "connectorNo",   "chargeMode",      "startMode",
        "cardType",          "userCode",     "vinCode",      "workState",     "connectState",    "homingState",
        "groundLockerState", "faultCode",    "startingTime", "startFailTime", "chargeStartTime", "chargeEndTime",
        "realCost",          "realQuantity", "chargeVol",    "chargeCur",     "prevReading",     "currentReading",
        "chargeTime",        "chargeStragy", "stragyVal",    "positiveTemp",  "negativeTemp",    "reserveTime",
        "meterPrecision",    "bmsInfo"};
    // This fails for a key out of order and also for a missing one, since keyOrder leaves that
    // out. A key that is in the message but not in the list goes unnoticed.
    EXPECT_EQ(keyOrder(text, order), order);
    const QStringList bmsOrder = {"batterType",       "rateCapacity", "rateTotalVol", "maxUnitAllowVol", "maxAllowCur",
                                  "rateTotalEnergy",  "maxAllowVol",  "maxAllowTemp", "beforeSoc",       "totalVol",
                                  "requestVol",       "requestCur",   "detectVol",    "detectCur",       "maxUnitVol",
                                  "maxUnitGroupCode", "currentSoc",   "restTime",     "maxUnitCode",     "maxTemp",
                                  "maxTempCode",      "minTemp",      "minTempCode",  "bmsState"};
    // Cutting the text at bmsInfo keeps the search inside the nested object, so a key of the outer
    // payload can't be taken for one of its members.
    EXPECT_EQ(keyOrder(text.mid(text.indexOf(QStringLiteral("bmsInfo"))), bmsOrder), bmsOrder);

    // start failed with code 13, faulted with 13 and with 2
    guns[1].Work_Status = WORK_START_FAILED;
    // The work state decides which code is reported. In the failed start this one goes through the
    // kind 3 table and gives 254; in the fault below, Fault_Code 13 goes through the kind 1 table
    // and gives 51, although Fail_Code is still 13.
    guns[1].Fail_Code = 13;
    p = realInfo(w, 1);
    EXPECT_EQ(p["workState"].toInt(), 4);
    EXPECT_EQ(p["faultCode"].toInt(), 254);
    EXPECT_FALSE(p.contains("bmsInfo"));
    guns[1].Work_Status = WORK_FAULT;
    guns[1].Fault_Code = 13;
    p = realInfo(w, 1);
    EXPECT_EQ(p["workState"].toInt(), 6);
    EXPECT_EQ(p["faultCode"].toInt(), 51);
    // BatchID and R_Startup still hold the values of the charge. The faulted state alone makes the
    // message leave the trade number empty and the start mode 0.
    EXPECT_EQ(p["tradeNo"].toString(), QString());
    EXPECT_EQ(p["startMode"].toInt(), 0);
    // Fault code 2 has no entry in its table, hence 128.
    guns[1].Fault_Code = 2;
    EXPECT_EQ(realInfo(w, 1)["faultCode"].toInt(), 128);

    // a pair by the double-gun mode: the idle even gun is unavailable
    guns[1].Work_Status = WORK_IDLE;
    // The setting is made on both guns. The even gun then reports charge mode 5 and the odd one 4,
    // while a pair reported by the module gives 3.
    g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = 1;
    g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod = 1;
    p = realInfo(w, 2);
    EXPECT_EQ(p["workState"].toInt(), 7);
    EXPECT_EQ(p["chargeMode"].toInt(), 5);
    EXPECT_EQ(realInfo(w, 1)["chargeMode"].toInt(), 4);
    // a pair reported by the module, whatever the mode setting
    g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = 0;
    g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod = 0;
    guns[2].R_DoubleGunState = 1;
    guns[2].doubleGunMode = 0;
    p = realInfo(w, 2);
    EXPECT_EQ(p["workState"].toInt(), 7);
    EXPECT_EQ(p["chargeMode"].toInt(), 3);
    guns[2].R_DoubleGunState = 0;
    // A doubleGunMode without R_DoubleGunState does not make a pair, so the charge mode is back to
    // 1.
    guns[2].doubleGunMode = 2;
    EXPECT_EQ(realInfo(w, 2)["chargeMode"].toInt(), 1);
}

TEST_F(VoskGunMessageTest, RealInfoFiveSecondsAfterBootThenHalfHourlyAndMinutelyWhileCharging)
{
    guns[1].R_GunLink = 1;
    startAndBoot();
    // The arrival time of the boot request at the peer is the zero point for the five seconds. The
    // at values are milliseconds.
    const qint64 accepted = peer->named(QStringLiteral("BootSign")).first().at;
    ASSERT_TRUE(advanceSettledUntil([&] { return peer->count(QStringLiteral("RealInfo")) >= 2; }, 20));
    QList<Received> infos = peer->named(QStringLiteral("RealInfo"));
    EXPECT_NEAR(double(infos[0].at - accepted) / 1000, 5, 2.5);
    // The order of the two guns is left open: numbers 1 and 2 add up to 3, whichever came first,
    // while two messages from the same gun would give 2 or 4.
    EXPECT_EQ(infos[0].payload["connectorNo"].toInt() + infos[1].payload["connectorNo"].toInt(), 3);

    // a plug change goes out at once
    const int before = peer->count(QStringLiteral("RealInfo"));
    guns[2].R_GunLink = 1;
    // The new link state has to be in place before the post, because the post is what wakes those
    // who look at the gun state.
    gunStateWatchers(0).post();
    // The limit of 3 is far below the 1800 s period, so a periodic message is unlikely to pass for
    // the one caused by the plug change.
    ASSERT_TRUE(advanceUntil([&] { return peer->count(QStringLiteral("RealInfo")) > before; }, 3));
    EXPECT_EQ(peer->named(QStringLiteral("RealInfo")).last().payload["connectState"].toInt(), 2);

    // every 60 s once the start succeeded, back to 1800 s after the end
    IVoskChargingClient *client = ChargingClients::vosk(0);
    ASSERT_TRUE(client);
    guns[1].Work_Status = WORK_CHARGING;
    // The work state was set before this signal, so the messages that follow from it describe a
    // charging gun.
    client->setStartOkSignal(1, 1, nullptr);
    ASSERT_TRUE(advanceUntil([&] { return peer->count(QStringLiteral("Charging")) == 1; }, 5));
    const int charging = peer->count(QStringLiteral("RealInfo"));
    // Three messages at 60 s each take about 180 s, which fits into 200. At the idle period of
    // 1800 s the wait would fail.
    ASSERT_TRUE(advanceSettledUntil([&] { return peer->count(QStringLiteral("RealInfo")) >= charging + 3; }, 200));
    infos = peer->named(QStringLiteral("RealInfo"));
    // Gun 2 sends RealInfo too, so the interval is measured on gun 1's messages alone.
    QList<qint64> gun1;
    for (const Received &r : infos)
        if (r.payload["connectorNo"].toInt() == 1)
            gun1 << r.at;
    ASSERT_GE(gun1.size(), 3);
    // The last two messages are compared because the first ones may have been sent by an event or
    // under the old period.
    EXPECT_NEAR(double(gun1.last() - gun1[gun1.size() - 2]) / 1000, 60, 2);
    client->setChargedSignal(1, 1, nullptr);
    ASSERT_TRUE(advanceUntil([&] { return peer->count(QStringLiteral("ChargeEnd")) == 1; }, 5));
    // The period is read from the writer, which saves advancing the clock by half an hour.
    EXPECT_EQ(writer()->getPeriod(1, 18), 1800);
}

TEST_F(VoskGunMessageTest, GunTwelveOfATwelveGunPileIsServedLikeGunOne)
{
    CVOskPlatFormWriteThread w(0, QStringLiteral("writer"));
    // The count has to cover gun 12 while its message is built.
    g_SYS_pileparam[0].Qun_Cnt = 12;
    Gun_Data_struct g12;
    Gun_Data_record r12;
    g12.R_GunLink = 1;
    ASSERT_TRUE(registerGunRuntime(0, 12, GunRuntime{&g12, &r12, nullptr}));
    const QJsonObject p = realInfo(w, 12);
    // The registry holds pointers to the local g12 and r12, so the entry must go before they leave
    // scope. The payload is already a copy, which lets the expectations follow the cleanup.
    unregisterGunRuntime(0, 12, &g12);
    g_SYS_pileparam[0].Qun_Cnt = 2;
    EXPECT_EQ(p["connectorNo"].toInt(), 12);
    EXPECT_EQ(p["connectState"].toInt(), 2);
    // No result is checked here; the call has to return for gun number 12.
    w.CreateRafuBatchID(12);
}

// ---- platform requests ---------------------------------------------------------------

TEST_F(VoskGunMessageTest, RemoteStartIsAnsweredWithTheRequestIdAndRefusedByGunState)
{
    startAndBoot();
    // A row holds the gun's state, the requested operation and the result code in the answer. An
    // unplugged idle gun gives 8, a busy or faulted one a code for its state, and a stop without a
    // running charge gives 2. An unknown operation is still answered, with 0.
    struct Case {
        const char *name;
        int work, link, module, operation, expected;
    } cases[] = {
        {"idle unplugged", 0, 0, 0, 1, 8},
        {"starting", 1, 1, 0, 1, 3},
        {"module starting", 0, 1, 1, 1, 3},
        {"charging", 2, 1, 0, 1, 4},
        {"finished", 3, 1, 0, 1, 5},
        {"reserved", 4, 1, 0, 1, 6},
        {"fault", 6, 1, 0, 1, 7},
        {"start failed", 5, 1, 0, 1, 2},
        {"unavailable", 7, 1, 0, 1, 2},
        {"out of service", 8, 1, 0, 1, 2},
        {"stop while starting", 1, 1, 0, 2, 2},
        {"stop while idle", 0, 1, 0, 2, 2},
        {"operation 3", 0, 1, 0, 3, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        guns[1].Work_Status = uint8_t(c.work);
        guns[1].R_GunLink = uint8_t(c.link);
        (void)c.module;
        if (c.module)
            continue; // the module status comes from a charging thread (end-to-end test)
        // Each request gets its own id, so an answer to an earlier row can't satisfy this one.
        const QByteArray id = "rs-" + QByteArray::number(++n);
        ASSERT_TRUE(peer->request(id, "RemoteStartStop",
                                  QStringLiteral(R"({"pileCode":"P001","connectorId":"FF","connectorNo":1,)"
                                                 R"("operation":%1,"userCode":"app-1","userType":1,"platType":0})")
                                      .arg(c.operation)
                                      .toUtf8()));
        const Received a = answerTo(id);
        ASSERT_EQ(a.name, QStringLiteral("RemoteStartStop")) << c.name;
        EXPECT_EQ(a.payload["result"].toInt(), c.expected) << c.name;
        EXPECT_EQ(a.payload["operation"].toInt(), c.operation) << c.name;
        // A refusal must leave no trace: neither the start flag nor the stop command may be set.
        // This also lets the rows run one after another without a reset.
        EXPECT_EQ(g_SYS_pileData[0].Remote_boot[1].load(), 0) << c.name;
        EXPECT_EQ(guns[1].W_Stop_CMD, 0) << c.name;
    }

    // a stop while charging is taken
    guns[1].Work_Status = WORK_CHARGING;
    ASSERT_TRUE(peer->request("stop-1", "RemoteStartStop",
                              R"({"pileCode":"P001","connectorId":"FF","connectorNo":1,"operation":2})"));
    EXPECT_EQ(answerTo("stop-1").payload["result"].toInt(), 1);
    EXPECT_EQ(guns[1].W_Stop_CMD, 2);

    // gun 0 and a gun the pile lacks get no answer
    ASSERT_TRUE(peer->request("none-0", "RemoteStartStop",
                              R"({"pileCode":"P001","connectorId":"FF","connectorNo":0,"operation":1})"));
    ASSERT_TRUE(peer->request("none-3", "RemoteStartStop",
                              R"({"pileCode":"P001","connectorId":"FF","connectorNo":3,"operation":1})"));
    // This request serves as a marker. Its answer shows that the link still works after the two
    // requests before it. Its diff of 3 is not a known limit type, so the answer carries zeros and
    // result 9.
    ASSERT_TRUE(peer->request("after", "RemoteCurrentLimiting",
                              R"({"pileCode":"P001","connectorId":"FF","connectorNo":1,"diff":3,"limitAmt":5})"));
    const Received after = answerTo("after");
    EXPECT_EQ(after.payload["diff"].toInt(), 0);
    EXPECT_EQ(after.payload["limitAmt"].toInt(), 0);
    EXPECT_EQ(after.payload["result"].toInt(), 9);
    // A kind of 0 means that no answer was received.
    EXPECT_EQ(answerTo("none-0", 10).kind, 0);
    EXPECT_EQ(answerTo("none-3", 10).kind, 0);
}

TEST_F(VoskGunMessageTest, RemoteStartPutsTheAccountInPlaceBeforeTheStartFlag)
{
    startAndBoot();
    guns[1].R_GunLink = 1;
    guns[2].R_GunLink = 1;
    // a probe that sees the flag checks what the charging thread would read
    std::atomic<bool> stop{false};
    std::atomic<int> seen{0};
    std::atomic<bool> complete{false};
    // The flag is set before the answer goes out, so a last look after the
    // answer always finds it, however late the probe got a core.
    std::thread probe([&] {
        for (;;) {
            // The stop flag is read before the start flag. In the opposite order a start flag set
            // between the two reads would be missed, and the probe would leave without having seen
            // it.
            const bool last = stop.load();
            // The account fields are plain memory. An acquire load that sees a flag stored with
            // release order also sees what was written before that store, so the fields can be
            // compared here without a lock.
            if (g_SYS_pileData[0].Remote_boot[1].load(std::memory_order_acquire)) {
                // The result is stored before seen is set, so whoever reads seen as 1 finds the
                // final value of complete.
                complete = guns[1].VoskAccount.hasTradeNo == 1
                           && std::strcmp(guns[1].VoskAccount.tradeNo, "TRADE-42") == 0
                           && std::strcmp(g_SYS_pileData[0].Remote_idTag[1], "app-1") == 0;
                seen = 1;
                return;
            }
            if (last)
                return;
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(peer->request("start-1", "RemoteStartStop",
                              R"({"pileCode":"P001","connectorId":"FF","connectorNo":1,"operation":1,"stragy":1,)"
                              R"("stragyVal":0,"balance":5000,"threshold":100,"userCode":"app-1","userType":1,)"
                              R"("platType":1,"tradeNo":"TRADE-42"})"));
    const Received a = answerTo("start-1");
    // The start flag stays set (no gun thread takes it): on busy cores the
    // probe may only look after the answer went out.
    testsupport::eventually([&] { return seen.load(); }, 5000, 10);
    // The probe may still be looping if it saw no flag. Setting stop lets it finish so that join
    // returns, and the join must come before the thread object is destroyed.
    stop = true;
    probe.join();
    EXPECT_EQ(a.payload["result"].toInt(), 1);
    EXPECT_EQ(a.payload["tradeNo"].toString(), QStringLiteral("TRADE-42"));
    EXPECT_EQ(a.payload["platType"].toInt(), 1);
    EXPECT_EQ(a.payload["userCode"].toString(), QStringLiteral("app-1"));
    EXPECT_EQ(seen.load(), 1);
    EXPECT_TRUE(complete.load());
    EXPECT_EQ(guns[1].VoskUserType, 1);
    // User type 1 is stored as charge type 2, and user type 2 in the second start as charge type
    // 1.
    EXPECT_EQ(guns[1].VoskAccount.chargeType, 2);
    EXPECT_EQ(guns[1].VoskAccount.balance, 5000);
    // The one balance in the request fills both fields; authBalance is the value that later limits
    // UpdateBalance.
    EXPECT_EQ(guns[1].VoskAccount.authBalance, 5000);
    EXPECT_EQ(guns[1].VoskAccount.balanceThreshold, 100);
    // No gun thread runs here to take the flag, so the test clears it. Otherwise the check after
    // the second start could pass on the old value.
    g_SYS_pileData[0].Remote_boot[1] = 0;

    // a pair named by its second gun starts on the first, which carries the account
    guns[1].clear();
    // The gun was cleared so that the account found below can only come from the second request;
    // it has to be plugged in again before that request.
    guns[1].R_GunLink = 1;
    g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = 1;
    g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod = 1;
    ASSERT_TRUE(peer->request("start-2", "RemoteStartStop",
                              R"({"pileCode":"P001","connectorId":"FF","connectorNo":2,"operation":1,)"
                              R"("balance":700,"userCode":"app-2","userType":2,"platType":1,"tradeNo":"TRADE-43"})"));
    const Received b = answerTo("start-2");
    EXPECT_EQ(b.payload["result"].toInt(), 1);
    // The answer names the gun that was asked for, 2, although the start flag and the account go
    // to gun 1.
    EXPECT_EQ(b.payload["connectorNo"].toInt(), 2);
    EXPECT_EQ(g_SYS_pileData[0].Remote_boot[1].load(), 1);
    EXPECT_EQ(g_SYS_pileData[0].Remote_boot[2].load(), 0);
    EXPECT_STREQ(guns[1].VoskAccount.tradeNo, "TRADE-43");
    EXPECT_EQ(guns[1].VoskAccount.chargeType, 1);
    EXPECT_EQ(guns[1].VoskUserType, 2);
    EXPECT_EQ(guns[2].VoskAccount.hasTradeNo, 0);
    g_SYS_pileData[0].Remote_boot[1] = 0;
    // the partner unplugged: refused
    guns[1].R_GunLink = 0;
    // Gun 2 itself is still plugged. The refusal with 8 comes from gun 1, on which the pair would
    // start.
    ASSERT_TRUE(peer->request("start-3", "RemoteStartStop",
                              R"({"pileCode":"P001","connectorId":"FF","connectorNo":2,"operation":1})"));
    EXPECT_EQ(answerTo("start-3").payload["result"].toInt(), 8);
}

TEST_F(VoskGunMessageTest, UpdateBalanceOnlyForTheCurrentTradeAndLimitsSetTheOperatingLimits)
{
    _SYS_Qun_PARAM loaded; // the station loads its gun parameters at start
    // The gun number comes first here and the pile second, the reverse of gunIndex(0, 1) on the
    // next line.
    CDb::loadGun_SYS_PARAM(1, 0, loaded);
    g_SYS_QunPARAM[gunIndex(0, 1)] = loaded;
    _SYS_smart_Charge_Data &smart = g_SYS_smart_Charge_Data[0];
    smart.clientPowerLimit[1].store(0);
    smart.clientCurrentLimit[1].store(0);
    startAndBoot();
    // BatchID holds the trade number that UpdateBalance is compared with.
    put(guns[1].BatchID, "TRADE-1");
    guns[1].VoskAccount.balance = 3000;
    guns[1].VoskAccount.authBalance = 4000;
    ASSERT_TRUE(
        peer->request("ub-1", "UpdateBalance",
                      R"({"pileCode":"P001","connectorId":"FF","connectorNo":1,"balance":5000,"tradeNo":"TRADE-2"})"));
    ASSERT_TRUE(
        peer->request("ub-2", "UpdateBalance",
                      R"({"pileCode":"P001","connectorId":"FF","connectorNo":1,"balance":5000,"tradeNo":"trade-1"})"));
    // The limit request also marks the end of the two balance updates sent before it: once its
    // answer is there, the unchanged balance can be checked.
    ASSERT_TRUE(peer->request("lim-1", "RemoteCurrentLimiting",
                              R"({"pileCode":"P001","connectorId":"FF","connectorNo":1,"diff":2,"limitAmt":60})"));
    const Received lim = answerTo("lim-1");
    EXPECT_EQ(guns[1].VoskAccount.balance, 3000); // other trade numbers, letter case counts
    ASSERT_TRUE(
        peer->request("ub-3", "UpdateBalance",
                      R"({"pileCode":"P001","connectorId":"FF","connectorNo":1,"balance":5000,"tradeNo":"TRADE-1"})"));
    ASSERT_TRUE(peer->request("lim-2", "RemoteCurrentLimiting",
                              R"({"pileCode":"P001","connectorId":"FF","connectorNo":1,"diff":1,"limitAmt":1250})"));
    const Received lim2 = answerTo("lim-2");
    // The request asks for 5000, but the balance ends at the authBalance of 4000, which itself
    // stays as it was.
    EXPECT_EQ(guns[1].VoskAccount.balance, 4000);
    EXPECT_EQ(guns[1].VoskAccount.authBalance, 4000);

    // A diff of 2 sets the power limit and 1 the current limit; both answers repeat the type and
    // the amount that were taken.
    EXPECT_EQ(lim.payload["diff"].toInt(), 2);
    EXPECT_EQ(lim.payload["limitAmt"].toInt(), 60);
    EXPECT_EQ(lim.payload["result"].toInt(), 1);
    EXPECT_EQ(lim2.payload["diff"].toInt(), 1);
    EXPECT_EQ(lim2.payload["limitAmt"].toInt(), 1250);
    // the limits the gun runs under; its rating stays as configured, in memory and stored
    EXPECT_EQ(smart.clientPowerLimit[1].load(), _SYS_smart_Charge_Data::clientLimitWord(60));
    // The expected word is built with clientLimitWord, so the test does not depend on how a limit
    // is encoded.
    EXPECT_EQ(smart.clientCurrentLimit[1].load(), _SYS_smart_Charge_Data::clientLimitWord(1250));
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_PW, loaded.Gun_Max_PW);
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_Cur, loaded.Gun_Max_Cur);
    // A second load from the database shows that the limits were not written to the stored rating
    // either.
    _SYS_Qun_PARAM stored;
    CDb::loadGun_SYS_PARAM(1, 0, stored);
    EXPECT_EQ(stored.Gun_Max_PW, loaded.Gun_Max_PW);
    EXPECT_EQ(stored.Gun_Max_Cur, loaded.Gun_Max_Cur);
    // The limits are global to the program and would otherwise still apply in the next test.
    smart.clientPowerLimit[1].store(0);
    smart.clientCurrentLimit[1].store(0);
}

// A message that could be read two ways is dropped whole with a log line:
// no answer, nothing done, and the link serves the next request.
TEST_F(VoskGunMessageTest, MessagesWithTwoReadingsAreDroppedAndTheLinkStays)
{
    startAndBoot();
    guns[1].Work_Status = WORK_CHARGING;
    // Taken alone this is a valid stop for a charging gun, so acting on any one reading of the
    // messages below would show up in W_Stop_CMD.
    const char *stop = R"({"pileCode":"P001","connectorId":"FF","connectorNo":1,"operation":2})";
    ASSERT_TRUE(peer->request("twice", "RemoteStartStop",
                              R"({"pileCode":"P001","connectorId":"FF","connectorNo":1,"operation":1,"operation":2})"));
    // The first array is a complete request; the second one behind it in the same text is what
    // makes the message invalid.
    ASSERT_TRUE(peer->sendText(QByteArray(R"([2,"after-text","RemoteStartStop",)") + stop + "][2,\"x\"]"));
    // The stop itself is well formed here. The 200 nested arrays under the extra key x are the
    // reason for dropping it.
    ASSERT_TRUE(peer->request("deep", "RemoteStartStop",
                              QByteArray(R"({"pileCode":"P001","connectorId":"FF","connectorNo":1,"operation":2,"x":)")
                                  + QByteArray(200, '[') + QByteArray(200, ']') + "}"));
    // The answer to this request shows that the link survived the three dropped messages, and it
    // comes before the short waits for answers that must not arrive.
    ASSERT_TRUE(peer->request("kept", "RemoteCurrentLimiting",
                              R"({"pileCode":"P001","connectorId":"FF","connectorNo":1,"diff":3,"limitAmt":5})"));
    EXPECT_EQ(answerTo("kept").name, QStringLiteral("RemoteCurrentLimiting"));
    for (const char *id : {"twice", "after-text", "deep"})
        EXPECT_EQ(answerTo(id, 10).kind, 0) << id;
    EXPECT_EQ(guns[1].W_Stop_CMD, 0);
}
