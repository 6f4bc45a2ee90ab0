// SetChargingProfile, ClearChargingProfile and GetCompositeSchedule as the
// OCPP 1.6 reader hands them over: what is stored, what is answered and on
// which slot, and the limits in force right after.
#include "CDb.h"
#include "ChargeThreadsTeardown.h"
#include "FakeClock.h"
#include "Profile16Sample.h"
#include "TempWorkTree.h"
#include "gun/Charge_RunStopThread.h"
#include "records/QunParam.h"
#include "records/SmartChargeData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "smart/SmartChargingMessages.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

constexpr qint64 kNow = 1717300000;

ocpp::CJsonObject json(const std::string &text) { return ocpp::CJsonObject(text); }

// Builds the request as text. The connector is pasted in unchanged, so values too large for an int
// can be sent, and extra must begin with its own comma. The profile id is 10 plus the stack level,
// so level 2 gets id 12, which the clear test relies on.
std::string setRequest(const std::string &connector, const std::string &purpose, const std::string &extra = "",
                       int stackLevel = 1, const std::string &unit = "A", double limit = 16)
{
    return "{\"connectorId\":" + connector + ",\"csChargingProfiles\":{\"chargingProfileId\":"
           + std::to_string(10 + stackLevel) + ",\"stackLevel\":" + std::to_string(stackLevel)
           + ",\"chargingProfilePurpose\":\"" + purpose + "\",\"chargingProfileKind\":\"Absolute\"" + extra
           + ",\"chargingSchedule\":{\"duration\":3600,\"chargingRateUnit\":\"" + unit
           + "\",\"chargingSchedulePeriod\":[{\"startPeriod\":0,\"limit\":" + std::to_string(limit) + "}]}}}";
}

// Takes the status out of the answer's JSON. A payload without one gives an empty string, which
// matches no expected status.
std::string status(const smart16::SmartAnswer &a)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(a.payload))
        .object()
        .value("status")
        .toString()
        .toStdString();
}

// Calls the message handlers directly and compares their answers with the rows in the database.
// The clock is declared before the scope that uses it, and the saved parameters are copied before
// SetUp changes them.
class SmartMessages : public ::testing::Test {
protected:
    testsupport::FakeClock clock{kNow * 1000};
    testsupport::ScopedClock scoped{clock};
    testsupport::TempWorkTree tree;
    _SYS_pile_PARAM savedPile = g_SYS_pileparam[0];
    _SYS_Qun_PARAM savedGun[2] = {g_SYS_QunPARAM[gunIndex(0, 1)], g_SYS_QunPARAM[gunIndex(0, 2)]};

    void SetUp() override
    {
        CDb::initAllDb();
        _SYS_pile_PARAM &pile = g_SYS_pileparam[0];
        pile.Qun_Cnt = 2;
        pile.Pile_Max_Cur = 2500;
        pile.pile_Max_PW = 120;
        pile.Phase = 3;
        pile.SYS_officetime = 0;
        pile.ocppVersion = 1;
        for (int g = 1; g <= 2; ++g) {
            g_SYS_QunPARAM[gunIndex(0, g)].Gun_Max_Cur = 2000;
            g_SYS_QunPARAM[gunIndex(0, g)].Gun_Max_PW = 100;
        }
        // The parameters come first, then the threads, and then gun(), which needs the thread
        // object of gun 1.
        Charge_RunStopThread_create(0);
        gun(0, "");
    }
    void TearDown() override
    {
        // Uses the gun's thread object, so it must run before the threads are deleted below.
        gun(0, "");
        g_SYS_pileparam[0] = savedPile;
        g_SYS_QunPARAM[gunIndex(0, 1)] = savedGun[0];
        g_SYS_QunPARAM[gunIndex(0, 2)] = savedGun[1];
        // The threads wait on the start barrier; left behind they would run
        // in a later test that opens it.
        testsupport::deleteChargeThreads(0);
    }
    // Puts gun 1 in a given state. Status 2 with a batch id is a running charge, and that id is
    // what a request's transactionId is compared with.
    static void gun(uint8_t status, const char *batchId)
    {
        chargeThread(0, 1)->setWorkStatus(status);
        chargeThread(0, 1)->setBatchId(batchId);
    }
    // Stored rows as "connector:purpose" in order.
    QStringList stored()
    {
        QStringList out;
        {
            // The query and the database handle must be gone before removeDatabase is called, or
            // Qt warns that the connection is still in use. The inner block ends their lives in
            // time.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "smartmsg");
            // The file is opened on a connection of its own, so the rows seen are those really
            // written, not what CDb reports.
            db.setDatabaseName(tree.path("../db/chargingProfile.db"));
            db.open();
            QSqlQuery q(db);
            // The fixed order lets the tests compare whole lists. Purpose 1 is the charge point
            // maximum, 2 the default and 3 the transaction profile.
            q.exec("SELECT connectorNo, chargingProfilePurpose, duration FROM charging_profile WHERE dc_ac_type = 0 "
                   "ORDER BY connectorNo, chargingProfilePurpose");
            while (q.next())
                out << QStringLiteral("%1:%2").arg(q.value(0).toInt()).arg(q.value(1).toInt());
            db.close();
        }
        QSqlDatabase::removeDatabase("smartmsg");
        return out;
    }
    // The -1 arguments match any value, so all of pile 0's profiles go.
    void clearAll() { CDb::deleteProfile(_OCPP16_CHARGINGPROFILE(), 0, -1, -1, 0); }
};

} // namespace

TEST_F(SmartMessages, SetChargingProfileCases)
{
    // A default profile for connector 0 is stored once per gun, as 1:2 and 2:2, while the charge
    // point maximum stays under 0 and is refused on a gun. A transaction profile needs a charging
    // gun, and a transactionId, if given, must equal the gun's batch id. 4294967297 is 2^32 + 1:
    // cut to 32 bits it would pass for connector 1.
    const struct Case {
        const char *name;
        uint8_t workStatus;
        const char *batchId;
        std::string request;
        const char *status;
        // The slot the answer goes out on: the gun's when the connector exists, even for a
        // refusal, and 0 for connector 0 or an unknown one.
        int slot;
        QStringList rows;
    } cases[] = {
        {"tx default on a gun", 0, "", setRequest("1", "TxDefaultProfile"), "Accepted", 1, {"1:2"}},
        {"tx default on connector 0", 0, "", setRequest("0", "TxDefaultProfile"), "Accepted", 0, {"1:2", "2:2"}},
        {"charge point max on 0", 0, "", setRequest("0", "ChargePointMaxProfile"), "Accepted", 0, {"0:1"}},
        {"charge point max on a gun", 0, "", setRequest("1", "ChargePointMaxProfile"), "Rejected", 1, {}},
        {"tx profile on connector 0", 2, "77", setRequest("0", "TxProfile"), "Rejected", 0, {}},
        {"tx profile, gun not charging", 0, "", setRequest("1", "TxProfile"), "Rejected", 1, {}},
        {"tx profile, charging, no id", 2, "77", setRequest("1", "TxProfile"), "Accepted", 1, {"1:3"}},
        {"tx profile, matching id",
         2,
         "77",
         setRequest("1", "TxProfile", ",\"transactionId\":77"),
         "Accepted",
         1,
         {"1:3"}},
        {"tx profile, other id", 2, "77", setRequest("1", "TxProfile", ",\"transactionId\":78"), "Rejected", 1, {}},
        {"no purpose", 0, "", setRequest("1", "Nothing"), "Rejected", 1, {}},
        {"connector above the gun count", 0, "", setRequest("3", "TxDefaultProfile"), "Rejected", 0, {}},
        {"connector beyond 32 bits", 0, "", setRequest("4294967297", "TxDefaultProfile"), "Rejected", 0, {}},
        {"negative connector", 0, "", setRequest("-1", "TxDefaultProfile"), "Rejected", 0, {}},
    };
    for (const Case &c : cases) {
        // Each case starts from an empty store, so the expected rows come from its own request
        // alone.
        clearAll();
        gun(c.workStatus, c.batchId);
        const smart16::SmartAnswer a = smart16::handleSetChargingProfile(0, json(c.request));
        // A refusal is an ordinary answer with status Rejected. It is still sent, and it is not a
        // call error.
        EXPECT_TRUE(a.send) << c.name;
        EXPECT_FALSE(a.callError) << c.name;
        EXPECT_EQ(status(a), c.status) << c.name;
        EXPECT_EQ(a.slot, c.slot) << c.name;
        EXPECT_EQ(stored(), c.rows) << c.name;
    }
}

TEST_F(SmartMessages, AcceptedTxProfileDrivesTheNextLimitStep)
{
    gun(2, "501");
    // This first step works without any profile and publishes the gun maximum. The later change
    // can therefore only come from the request.
    chargeThread(0, 1)->Smart_Limit_Step(uint32_t(tcu::nowSecs()));
    EXPECT_EQ(g_SYS_smart_Charge_Data[0].currentLimit[1].load(), 2000);
    const auto a = smart16::handleSetChargingProfile(
        0, json(setRequest("1", "TxProfile", ",\"transactionId\":501", 1, "A", 16.7)));
    ASSERT_EQ(status(a), "Accepted");
    // No rebuild is called between the request and this step, so the handler itself must make the
    // new profile count. 16.7 A comes out as 167 tenths.
    chargeThread(0, 1)->Smart_Limit_Step(uint32_t(tcu::nowSecs()));
    EXPECT_EQ(g_SYS_smart_Charge_Data[0].currentLimit[1].load(), 167);

    // Durations outside one day are stored as one day.
    std::string zero = setRequest("2", "TxDefaultProfile");
    // The replaced text, the quoted key with its colon and 3600, is 15 characters long.
    zero.replace(zero.find("\"duration\":3600"), 15, "\"duration\":0");
    ASSERT_EQ(status(smart16::handleSetChargingProfile(0, json(zero))), "Accepted");
    QList<_OCPP16_CHARGINGPROFILE> list;
    // Reads the profile back for connector 2 by purpose and unit, because the handler's answer
    // does not show the duration it stored.
    CDb::loadProfile(list, PROFILE16_TX_DEFAULT, 2, 0, RATE_UNIT_A);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].duration, 86400);
}

TEST_F(SmartMessages, ClearChargingProfileByEachCriterion)
{
    // Stores four profiles with stack levels 1 to 4 and so ids 11 to 14, giving the rows 1:2, 2:2,
    // 0:1 and 1:3. The gun is set charging first, or the transaction profile would be refused.
    const auto fill = [this] {
        clearAll();
        gun(2, "9");
        for (const std::string &r :
             {setRequest("1", "TxDefaultProfile", "", 1), setRequest("2", "TxDefaultProfile", "", 2),
              setRequest("0", "ChargePointMaxProfile", "", 3), setRequest("1", "TxProfile", "", 4)})
            ASSERT_EQ(status(smart16::handleSetChargingProfile(0, json(r))), "Accepted") << r;
    };
    // Criteria given together must all match: connector 1 with TxProfile removes only 1:3. Without
    // any criterion everything goes. Id 99 matches nothing, yet the answer is still Accepted.
    const struct Case {
        std::string request;
        const char *status;
        int slot;
        // The rows left after clearing. Id 12 takes away 2:2, for example, and stack level 3 takes
        // away 0:1.
        QStringList rows;
    } cases[] = {
        {"{}", "Accepted", 0, {}},
        {"{\"id\":12}", "Accepted", 0, {"0:1", "1:2", "1:3"}},
        {"{\"connectorId\":1}", "Accepted", 1, {"0:1", "2:2"}},
        {"{\"chargingProfilePurpose\":\"TxDefaultProfile\"}", "Accepted", 0, {"0:1", "1:3"}},
        {"{\"stackLevel\":3}", "Accepted", 0, {"1:2", "1:3", "2:2"}},
        {"{\"connectorId\":1,\"chargingProfilePurpose\":\"TxProfile\"}", "Accepted", 1, {"0:1", "1:2", "2:2"}},
        {"{\"id\":99}", "Accepted", 0, {"0:1", "1:2", "1:3", "2:2"}},
    };
    for (const Case &c : cases) {
        fill();
        const auto a = smart16::handleClearChargingProfile(0, json(c.request));
        EXPECT_EQ(status(a), c.status) << c.request;
        EXPECT_EQ(a.slot, c.slot) << c.request;
        EXPECT_EQ(stored(), c.rows) << c.request;
    }

    // A connector the station does not have clears nothing and is refused.
    for (const char *bad : {"{\"connectorId\":7}", "{\"connectorId\":4294967297}", "{\"connectorId\":-2}"}) {
        // The store is filled again each time, so the four rows counted below show that the
        // refused request removed nothing.
        fill();
        const auto a = smart16::handleClearChargingProfile(0, json(bad));
        // Unlike the set request, which answers Rejected, an impossible connector here gives a
        // call error with a code.
        EXPECT_TRUE(a.callError) << bad;
        EXPECT_EQ(a.errorCode, "PropertyConstraintViolation");
        EXPECT_EQ(stored().size(), 4) << bad;
    }
}

TEST_F(SmartMessages, CompositeScheduleCappedAtTheGunMaximum)
{
    const auto periodsOf = [](const smart16::SmartAnswer &a) {
        return QJsonDocument::fromJson(QByteArray::fromStdString(a.payload)).object();
    };
    // Nothing stored, no unit: the current table, pile maximum 250 A capped at 200 A.
    auto a = smart16::handleGetCompositeSchedule(0, json("{\"connectorId\":1,\"duration\":600}"));
    ASSERT_FALSE(a.callError);
    EXPECT_EQ(a.slot, 1);
    // The limit is looked for in the raw payload, because parsing would hide that it is written
    // with one decimal, 200.0.
    EXPECT_NE(a.payload.find("\"limit\":200.0"), std::string::npos) << a.payload;
    QJsonObject o = periodsOf(a);
    EXPECT_EQ(o.value("status").toString(), "Accepted");
    // The gun threads' start-barrier waits move the fake clock on: allow for it.
    const qint64 start =
        QDateTime::fromString(o.value("scheduleStart").toString(), "yyyy-MM-ddThh:mm:ssZ").toSecsSinceEpoch();
    EXPECT_GT(start, kNow);
    // The schedule may start one second after the present.
    EXPECT_LE(start, tcu::nowSecs() + 1);
    EXPECT_EQ(o.value("chargingSchedule").toObject().value("chargingRateUnit").toString(), "A");
    EXPECT_EQ(o.value("chargingSchedule").toObject().value("duration").toInt(), 600);

    // A stored profile above the gun maximum, then one below for its first 100 s.
    CDb::deleteProfile(_OCPP16_CHARGINGPROFILE(), 0, -1, -1, 0);
    // The second period asks for 240 A, above the gun's 200 A, while 32.5 A lies below it and must
    // come through unchanged.
    _OCPP16_CHARGINGPROFILE p =
        absoluteProfile16(PROFILE16_TX_DEFAULT, 3600, RATE_UNIT_A, {{0, 32.5f, 3}, {100, 240, 3}});
    // The start is set one second ahead of the fake clock, so that little of the first 100 s is
    // gone when the schedule is requested.
    std::snprintf(p.startSchedule, sizeof p.startSchedule, "%s",
                  QDateTime::fromSecsSinceEpoch(tcu::nowSecs() + 1, Qt::UTC)
                      .toString("yyyy-MM-ddThh:mm:ssZ")
                      .toUtf8()
                      .constData());
    // The profile goes straight into the database and no rebuild is called, so the request below
    // has to pick it up by itself.
    ASSERT_GT(CDb::saveProfile(p, 1, 0), 0);
    a = smart16::handleGetCompositeSchedule(0, json("{\"connectorId\":1,\"duration\":300,\"chargingRateUnit\":\"A\"}"));
    // The comma at the end of the searched text shows that another period follows this one.
    EXPECT_NE(a.payload.find("{\"startPeriod\":0,\"limit\":32.5,\"numberPhases\":3},"), std::string::npos) << a.payload;
    // The closing bracket shows that the capped period is the last. Its start is left out of the
    // search, since it depends on how far the clock has moved.
    EXPECT_NE(a.payload.find(",\"limit\":200.0,\"numberPhases\":3}]"), std::string::npos) << a.payload;
    const QJsonArray periods =
        periodsOf(a).value("chargingSchedule").toObject().value("chargingSchedulePeriod").toArray();
    ASSERT_EQ(periods.size(), 2);
    EXPECT_GT(periods[1].toObject().value("startPeriod").toInt(), 0); // the profile's 100 s, less the clock's drift
    EXPECT_LE(periods[1].toObject().value("startPeriod").toInt(), 100);

    // 1e12 does not fit in 32 bits and must be refused like any other connector the station does
    // not have.
    for (const char *bad : {"{\"connectorId\":9,\"duration\":60}", "{\"connectorId\":-1,\"duration\":60}",
                            "{\"connectorId\":1e12,\"duration\":60}"}) {
        a = smart16::handleGetCompositeSchedule(0, json(bad));
        EXPECT_TRUE(a.callError) << bad;
        EXPECT_EQ(a.errorCode, "PropertyConstraintViolation");
    }
}

// The texts are matched without regard to case, as the lower-case purpose and the w show. An
// unknown text gives 0, which no known value uses here.
TEST(SmartEnumTexts, FirstMatchWins)
{
    EXPECT_EQ(smart16::getChargingProfilePurpose("chargepointmaxprofile"), 1);
    EXPECT_EQ(smart16::getChargingProfilePurpose("TxDefaultProfile"), 2);
    EXPECT_EQ(smart16::getChargingProfilePurpose("TxProfile"), 3);
    EXPECT_EQ(smart16::getChargingProfilePurpose("Other"), 0);
    EXPECT_EQ(smart16::getChargingProfileKindType("Recurring"), 2);
    EXPECT_EQ(smart16::getRecurrencyKindType("Weekly"), 2);
    EXPECT_EQ(smart16::getChargingRateUnitType("w"), 1);
    EXPECT_EQ(smart16::getChargingRateUnitType("A"), 2);
    EXPECT_EQ(smart16::getChargingRateUnitType("x"), 0);
}
