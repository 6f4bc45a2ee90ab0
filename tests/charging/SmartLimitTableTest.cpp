// The one-second limit tables built from stored profiles, the limits the
// 100 ms step publishes, the composite schedule read from a table, and the
// profile lock order under concurrent rebuilds.
#include "CDb.h"
#include "ChargeThreadsTeardown.h"
#include "Eventually.h"
#include "FakeClock.h"
#include "TempWorkTree.h"
#include "gun/Charge_RunStopThread.h"
#include "records/QunParam.h"
#include "records/SmartChargeData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "smart/LimitRuns.h"
#include "smart/smart_charger.h"

#include <QDateTime>
#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kNow = 1717200000; // a whole day boundary does not matter here

// Writes the start as UTC text, cut to the size of the field and always terminated.
void setStart(_OCPP16_CHARGINGPROFILE &p, qint64 epoch)
{
    std::snprintf(p.startSchedule, sizeof p.startSchedule, "%s",
                  QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC).toString("yyyy-MM-ddThh:mm:ssZ").toUtf8().constData());
}

// Builds an absolute profile from pairs of start second and limit. It starts at kNow, so in a
// table built at kNow entry e is second e of the profile: {3600, 10} takes effect at entry 3600.
_OCPP16_CHARGINGPROFILE profile(int id, int stackLevel, int purpose, int duration,
                                std::vector<std::pair<int, float>> periods, int unit = RATE_UNIT_A)
{
    _OCPP16_CHARGINGPROFILE p;
    p.chargingProfileId = id;
    p.stackLevel = stackLevel;
    p.chargingProfilePurpose = purpose;
    p.chargingProfileKind = 1;
    p.duration = duration;
    p.chargingRateUnit = unit;
    for (const auto &pr : periods)
        p.chargingSchedulePeriod.append({pr.first, pr.second, 3});
    // A fixed start: the gun threads' start-barrier waits move the fake clock on.
    setStart(p, kNow);
    return p;
}

// A profile with the connector it is saved under. Connector 0 stands for the whole pile.
struct Stored {
    int connector;
    _OCPP16_CHARGINGPROFILE profile;
};

// Builds limit tables from a real profile database under a fake clock. The clock is declared
// before the scope that installs it, so it also outlives that scope, and the saved parameters are
// copied before SetUp changes them.
class SmartTables : public ::testing::Test {
protected:
    testsupport::FakeClock clock{kNow * 1000};
    testsupport::ScopedClock scoped{clock};
    testsupport::TempWorkTree tree;
    _SYS_pile_PARAM savedPile = g_SYS_pileparam[0];
    _SYS_Qun_PARAM savedGun = g_SYS_QunPARAM[gunIndex(0, 1)];

    void SetUp() override
    {
        CDb::initAllDb();
        _SYS_pile_PARAM &pile = g_SYS_pileparam[0];
        pile.Qun_Cnt = 2;
        pile.Pile_Max_Cur = 2500; // 250 A
        pile.Pile_Min_Cur = 60;
        pile.pile_Max_PW = 120; // 120 kW
        pile.Phase = 3;
        pile.SYS_officetime = 0;
        pile.ocppVersion = 1;
        _SYS_Qun_PARAM &gun = g_SYS_QunPARAM[gunIndex(0, 1)];
        gun.Gun_Max_Cur = 2000;
        gun.Gun_Max_PW = 100;
        // The parameters are set before the threads are created, and setGun needs the gun's thread
        // object to exist.
        Charge_RunStopThread_create(0);
        ASSERT_NE(gunThread(), nullptr);
        setGun(0, 0);
    }
    void TearDown() override
    {
        // This goes through the gun's thread object, so it must come before the threads are
        // deleted.
        setGun(0, 0);
        g_SYS_pileparam[0] = savedPile;
        g_SYS_QunPARAM[gunIndex(0, 1)] = savedGun;
        // The threads wait on the start barrier; left behind they would run
        // in a later test that opens it.
        testsupport::deleteChargeThreads(0);
    }
    static Charge_RunStopThread *gunThread() { return chargeThread(0, 1); }
    // Sets in one update what the limit step looks at: in these tests status 2 is a charging gun
    // and 0 one that is not. A non-zero suspended flag brings the limits down to 0.
    static void setGun(uint8_t status, uint8_t suspended)
    {
        gunThread()->updateGunData([=](Gun_Data_struct &d) {
            d.Work_Status = status;
            d.InvalidIdSuspend = suspended;
            d.ChargeStartTime = 0;
        });
    }
    static void store(const std::vector<Stored> &set)
    {
        // Everything stored for pile 0 is deleted first, the -1 arguments matching any value, so
        // the set replaces the old one and an empty set leaves no profile.
        CDb::deleteProfile(_OCPP16_CHARGINGPROFILE(), 0, -1, -1, 0);
        for (Stored s : set)
            ASSERT_GT(CDb::saveProfile(s.profile, s.connector, 0), 0);
    }
};

} // namespace

TEST_F(SmartTables, TablesFromStoredProfiles)
{
    auto later = profile(4, 1, PROFILE16_TX_DEFAULT, 3600, {{0, 30}});
    // Two hours ahead of the table's start puts this one-hour profile at entries 7200 to 10799.
    setStart(later, kNow + 7200);
    // Its start and duration would cover the table's first hour, but validTo lies a minute before
    // kNow, so it must leave no trace.
    auto expired = profile(5, 1, PROFILE16_TX, 3600, {{0, 5}});
    std::strcpy(
        expired.validTo,
        QDateTime::fromSecsSinceEpoch(kNow - 60, Qt::UTC).toString("yyyy-MM-ddThh:mm:ssZ").toUtf8().constData());
    // A period's end is exclusive: 3600 s from entry 0 covers 0 to 3599. Where no profile applies,
    // the table holds the pile maximum, 2500 tenths as 250 A or 120 kW as 120000 W, and not the
    // gun's 200 A. The charge point maximum is a ceiling over the others, so 16, 10 and 250 all
    // become 8.
    const struct Case {
        const char *name;
        std::vector<Stored> set;
        int unit;
        // Spot checks on both sides of each change. With stack levels 2 and 1, level 2's 20 A
        // holds to 3599, then level 1's 12 A shows through until 7199.
        std::vector<std::pair<int, float>> entries; // second, limit
    } cases[] = {
        {"tx 16 A then 10 A",
         {{1, profile(1, 1, PROFILE16_TX, 7200, {{0, 16}, {3600, 10}})}},
         RATE_UNIT_A,
         {{0, 16}, {3599, 16}, {3600, 10}, {7199, 10}, {7200, 250}, {86399, 250}}},
        {"charge point max caps everything",
         {{1, profile(1, 1, PROFILE16_TX, 7200, {{0, 16}, {3600, 10}})},
          {0, profile(2, 1, PROFILE16_CHARGE_POINT_MAX, 86400, {{0, 8}})}},
         RATE_UNIT_A,
         {{0, 8}, {3600, 8}, {7200, 8}, {86399, 8}}},
        {"higher stack level wins",
         {{1, profile(1, 1, PROFILE16_TX_DEFAULT, 7200, {{0, 12}})},
          {1, profile(2, 2, PROFILE16_TX_DEFAULT, 3600, {{0, 20}})}},
         RATE_UNIT_A,
         {{0, 20}, {3599, 20}, {3600, 12}, {7199, 12}, {7200, 250}}},
        {"tx over tx default",
         {{1, profile(1, 1, PROFILE16_TX_DEFAULT, 10800, {{0, 12}})},
          {1, profile(2, 1, PROFILE16_TX, 3600, {{0, 32}})}},
         RATE_UNIT_A,
         {{0, 32}, {3599, 32}, {3600, 12}, {10799, 12}, {10800, 250}}},
        {"starts in two hours",
         {{1, later}},
         RATE_UNIT_A,
         {{0, 250}, {7199, 250}, {7200, 30}, {10799, 30}, {10800, 250}}},
        {"expired is ignored", {{1, expired}}, RATE_UNIT_A, {{0, 250}, {600, 250}}},
        {"watts",
         {{1, profile(1, 1, PROFILE16_TX, 3600, {{0, 11000}}, RATE_UNIT_W)}},
         RATE_UNIT_W,
         {{0, 11000}, {3599, 11000}, {3600, 120000}}},
        {"nothing stored", {}, RATE_UNIT_A, {{0, 250}, {86399, 250}}},
    };
    for (const Case &c : cases) {
        store(c.set);
        gunThread()->Smat_charege_add_Table(uint32_t(kNow), 0);
        // One rebuild makes the tables for both units; the case picks the one to check.
        auto table = gunThread()->copyLimitTable(c.unit);
        EXPECT_EQ(table->startTime, uint32_t(kNow)) << c.name;
        EXPECT_EQ(table->duration, SMART_DAY_SECS);
        EXPECT_EQ(table->chargingRateUnit, c.unit) << c.name;
        // The minimum current comes from Pile_Min_Cur, 60 tenths being 6 A.
        EXPECT_FLOAT_EQ(table->minChargingRate, c.unit == RATE_UNIT_W ? 100.0f : 6.0f);
        // The table has one more entry after the day's last second, and it holds 0.
        EXPECT_FLOAT_EQ(table->limit[SMART_DAY_SECS], 0.0f);
        for (const auto &e : c.entries)
            EXPECT_FLOAT_EQ(table->limit[e.first], e.second) << c.name << " at " << e.first;
    }
}

TEST_F(SmartTables, PublishedLimitsEveryStep)
{
    // The step takes the table entry for the given time, cuts it to the published unit and caps it
    // at the gun maximum. So 11999 W becomes 11 kW, 7.46 A becomes 74, 240 A stops at 2000 and -5
    // A becomes 0. In the first case both profiles count although their stack levels differ, since
    // one limits current and the other power.
    const struct Case {
        const char *name;
        std::vector<Stored> set;
        uint8_t status;
        // Suspension wins over charging: both limits become 0, not the profile's 16 A.
        uint8_t suspended;
        int16_t current; // 0.1 A
        // Where only the current is limited, this is the gun's 100 kW, the pile's 120 kW being
        // capped by it.
        int16_t power; // kW
    } cases[] = {
        {"charging, 16 A and 11.999 kW",
         {{1, profile(1, 1, PROFILE16_TX, 7200, {{0, 16}})},
          {1, profile(2, 2, PROFILE16_TX, 7200, {{0, 11999}}, RATE_UNIT_W)}},
         2,
         0,
         160,
         11},
        {"one decimal cut toward zero", {{1, profile(1, 1, PROFILE16_TX, 7200, {{0, 7.46f}})}}, 2, 0, 74, 100},
        {"negative limit gives 0", {{1, profile(1, 1, PROFILE16_TX, 7200, {{0, -5}})}}, 2, 0, 0, 100},
        {"capped by the gun maximum", {{1, profile(1, 1, PROFILE16_TX, 7200, {{0, 240}})}}, 2, 0, 2000, 100},
        {"not charging: gun maxima", {{1, profile(1, 1, PROFILE16_TX, 7200, {{0, 16}})}}, 0, 0, 2000, 100},
        {"invalid id suspends", {{1, profile(1, 1, PROFILE16_TX, 7200, {{0, 16}})}}, 2, 1, 0, 0},
    };
    for (const Case &c : cases) {
        store(c.set);
        setGun(c.status, c.suspended);
        gunThread()->Smat_charege_add_Table(uint32_t(kNow), 0);
        // Ten seconds after the table's start the step reads entry 10, which lies inside each
        // stored profile.
        gunThread()->Smart_Limit_Step(uint32_t(kNow + 10));
        EXPECT_EQ(g_SYS_smart_Charge_Data[0].currentLimit[1].load(), c.current) << c.name;
        EXPECT_EQ(g_SYS_smart_Charge_Data[0].powerLimit[1].load(), c.power) << c.name;
    }

    // The pile's slot is capped by the pile maxima.
    store({{0, profile(1, 1, PROFILE16_TX_DEFAULT, 7200, {{0, 400}})}});
    chargeThread(0, 0)->Smart_Limit_Step(uint32_t(kNow + 5 * 86400)); // stale: rebuilt first
    // Slot 0 gets the pile's 2500 and 120, not a gun's 2000 and 100.
    EXPECT_EQ(g_SYS_smart_Charge_Data[0].currentLimit[0].load(), 2500);
    EXPECT_EQ(g_SYS_smart_Charge_Data[0].powerLimit[0].load(), 120);
}

TEST_F(SmartTables, StaleTablesAreRebuiltByTheStep)
{
    setGun(2, 0);
    store({});
    gunThread()->Smat_charege_add_Table(uint32_t(kNow), 0);
    gunThread()->Smart_Limit_Step(uint32_t(kNow));
    // With no profile the table holds 250 A, which the gun maximum brings down to 200 A.
    EXPECT_EQ(g_SYS_smart_Charge_Data[0].currentLimit[1].load(), 2000);

    // A day later a profile stored meanwhile takes effect without any other call.
    const qint64 later = kNow + 86400 + 30;
    // The first table covers 86400 s from kNow, so this moment is 30 s past its end.
    clock.setNowSecs(later);
    auto p = profile(1, 1, PROFILE16_TX, 3600, {{0, 20}});
    setStart(p, later);
    store({{1, p}});
    // Storing the profile wrote only to the database. The step has to notice that its table has
    // run out, rebuild it from this moment and then publish 20 A as 200.
    gunThread()->Smart_Limit_Step(uint32_t(later));
    EXPECT_EQ(g_SYS_smart_Charge_Data[0].currentLimit[1].load(), 200);
    EXPECT_EQ(gunThread()->copyLimitTable(RATE_UNIT_A)->startTime, uint32_t(later));
}

TEST(SmartComposite, PeriodsReadFromTheEntryOfTheStart)
{
    auto table = std::make_unique<struct_porfile_1S_table>();
    table->startTime = 1000;
    table->chargingRateUnit = RATE_UNIT_A;
    table->minChargingRate = 6;
    // Entries 0 to 9 hold 99, entries 10 to 99 hold 32 and the rest hold 16. The 99 lies before
    // the requested start and must not appear in the answer.
    for (int e = 0; e < SMART_DAY_SECS; ++e)
        table->limit[e] = e < 10 ? 99.0f : (e < 100 ? 32.0f : 16.0f);
    _OCPP16_CHARGINGSCHEDULE s;
    // Start 1010 in a table that begins at 1000 means entry 10. The change at entry 100 is then 90
    // s into the schedule, since periods count from the requested start.
    smart_charger::Smart_Get_Send_Table(1010, 0, 200, *table, s);
    ASSERT_EQ(s.chargingSchedulePeriod.size(), 2);
    EXPECT_EQ(s.chargingSchedulePeriod[0].startPeriod, 0);
    EXPECT_FLOAT_EQ(s.chargingSchedulePeriod[0].limit, 32.0f); // not entry 0's 99
    EXPECT_EQ(s.chargingSchedulePeriod[1].startPeriod, 90);
    EXPECT_FLOAT_EQ(s.chargingSchedulePeriod[1].limit, 16.0f);
    EXPECT_EQ(s.chargingSchedulePeriod[1].numberPhases, 3);
    EXPECT_EQ(s.duration, 200);
    EXPECT_STREQ(s.startSchedule,
                 QDateTime::fromSecsSinceEpoch(1010).toString("yyyy-MM-ddThh:mm:ssZ").toUtf8().constData());

    // Near the end of the table the schedule announces only what it covers.
    smart_charger::Smart_Get_Send_Table(1000 + 86390, 0, 600, *table, s);
    // The request starts at entry 86390, which leaves 10 of the day's 86400 seconds, so 10 is
    // announced and not 600.
    EXPECT_EQ(s.duration, 10);
    // The same schedule object is used again, so a single period also shows that the two from the
    // first call are gone.
    ASSERT_EQ(s.chargingSchedulePeriod.size(), 1);
}

TEST_F(SmartTables, LockOrderHoldsUnderConcurrentRebuildsAndStores)
{
    // Rebuilds take profileMutex, then porfileQMutex, then the database lock;
    // stores take only the database lock. Mixed freely they must all finish.
    std::atomic<int> done{0};
    std::vector<std::thread> workers;
    workers.reserve(3);
    for (int w = 0; w < 3; ++w) {
        // The worker number is captured by value, because the loop changes it while the threads
        // run. The counter is shared by reference.
        workers.emplace_back([w, &done] {
            for (int i = 0; i < 4; ++i) {
                // Each worker has a thread object of its own, so what the workers contend for is
                // shared between objects.
                Charge_RunStopThread *t = chargeThread(0, w); // pile, gun 1, gun 2
                t->Smat_charege_add_Table(uint32_t(kNow), 0);
                t->Smart_Limit_Step(uint32_t(kNow + 1));
                auto copy = t->copyLimitTable(RATE_UNIT_A);
                _OCPP16_CHARGINGSCHEDULE s;
                t->Smart_Get_Send_Table(uint32_t(kNow), 0, 60, *copy, s);
            }
            ++done;
        });
    }
    workers.emplace_back([&done] {
        // The stores reuse ids 100 to 102 on connectors 1 and 2, and each fifth round deletes
        // everything, so rebuilds meet rows being replaced and removed.
        for (int i = 0; i < 20; ++i) {
            auto p = profile(100 + i % 3, i % 3, PROFILE16_TX_DEFAULT, 600, {{0, float(10 + i)}});
            CDb::saveProfile(p, 1 + i % 2, 0);
            if (i % 5 == 4)
                CDb::deleteProfile(_OCPP16_CHARGINGPROFILE(), 0, -1, -1, 0);
        }
        ++done;
    });
    // Three rebuilding workers and one storing thread make four. The wait has a time limit, so a
    // deadlock is reported as a failure and the joins below are reached only when every thread has
    // finished its work.
    testsupport::eventually([&] { return done.load() == 4; }, 120000, 20);
    ASSERT_EQ(done.load(), 4) << "profile locks deadlocked";
    for (auto &t : workers)
        t.join();
}

// The threads keep their tables as runs: a copy must give back the composed
// table byte for byte, and each lookup the entry it replaced.
TEST(LimitRunsTable, CopyAndLookupGiveBackTheComposedTable)
{
    auto table = std::make_unique<struct_porfile_1S_table>();
    table->duration = SMART_DAY_SECS;
    table->startTime = uint32_t(kNow);
    table->numberPhases = 3;
    table->minChargingRate = 6.0f;
    table->chargingRateUnit = RATE_UNIT_A;
    // Runs of a single entry stand at the start, in the middle and at the end: 7.5 at entry 0, 10
    // at 3600 and 32 at 86399. With 16 and 250 between them and the closing 0, that makes six
    // runs.
    for (int i = 0; i < SMART_DAY_SECS; ++i)
        table->limit[i] = i < 1 ? 7.5f : i < 3600 ? 16.0f : i < 3601 ? 10.0f : i < 86399 ? 250.0f : 32.0f;
    table->limit[SMART_DAY_SECS] = 0.0f;

    LimitRuns runs;
    // Before the first assign there are no runs, and a lookup gives 0 instead of failing.
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(runs.at(0), 0.0f);
    runs.assign(*table);
    EXPECT_EQ(runs.runCount(), 6u); // one run per change, the closing 0 too
    EXPECT_EQ(runs.startTime(), uint32_t(kNow));
    for (int i = 0; i < SMART_TABLE_ENTRIES; ++i)
        ASSERT_EQ(runs.at(i), table->limit[i]) << "entry " << i;
    // Entries before the first and past the last read as 0.
    EXPECT_EQ(runs.at(-1), 0.0f);
    EXPECT_EQ(runs.at(SMART_TABLE_ENTRIES), 0.0f);
    // An idle pile sleeps until its limit changes: the start of the next run.
    const std::pair<int64_t, int64_t> changes[] = {
        {-5, 0},
        {0, 1},
        {1, 3600},
        {3599, 3600},
        {3600, 3601},
        {3601, 86399},
        {86399, 86400},
        {86400, SMART_TABLE_ENTRIES},
        {SMART_TABLE_ENTRIES + 7, SMART_TABLE_ENTRIES},
    };
    for (const auto &c : changes)
        EXPECT_EQ(runs.nextChange(c.first), c.second) << "after entry " << c.first;
    const auto copy = runs.expand();
    // byte for byte: the table is packed, and a copy must give back the very bits
    EXPECT_EQ(std::memcmp(copy.get(), table.get(), sizeof *table), 0); // NOLINT(bugprone-suspicious-memory-comparison)

    // Assigned again, nothing of the first table is left.
    for (int i = 0; i < SMART_DAY_SECS; ++i)
        table->limit[i] = 100.0f;
    // The whole day now holds 100, so two runs are left: the day and the closing 0.
    runs.assign(*table);
    EXPECT_EQ(runs.runCount(), 2u);
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    EXPECT_EQ(std::memcmp(runs.expand().get(), table.get(), sizeof *table), 0);
}
