// OCPP 2.0.1 charging profiles: EVSE copies of station-wide profiles, shared
// period rows, replacement, report reads, the composite load and
// all-or-nothing saves.
#include "DbTestSupport.h"
#include "records/SysPileParam.h"

#include "runtime/My_Timestamp.h"

#include <cstring>
#include <memory>

using dbtest::Direct;

namespace {

// Fills only the first schedule, with id * 10 as its id (profile 7 gets schedule 70) and periods
// 600 s apart. Array entries after the given limits keep their defaults, so an empty list makes a
// profile without a first period, which saveProfile201 does not store.
std::unique_ptr<_OCPP201_ChargingProfileType> profile(int id, int stackLevel, int purpose,
                                                      std::initializer_list<float> limits, int unit = RATE_UNIT_A)
{
    auto p = std::make_unique<_OCPP201_ChargingProfileType>();
    p->id = id;
    p->stackLevel = stackLevel;
    p->chargingProfilePurpose = purpose;
    p->chargingProfileKind = 0;
    _OCPP201_ChargingScheduleType &s = p->chargingSchedule[0];
    s.id = id * 10;
    s.duration = 7200;
    s.chargingRateUnit = unit;
    s.minChargingRate = 6.5f;
    int j = 0;
    for (float l : limits) {
        s.chargingSchedulePeriod[j].startPeriod = j * 600;
        s.chargingSchedulePeriod[j].limit = l;
        s.chargingSchedulePeriod[j].numberPhases = 3;
        ++j;
    }
    return p;
}

class Profile201 : public dbtest::DbTest {
protected:
    _SYS_pile_PARAM saved = g_SYS_pileparam[0];
    void SetUp() override
    {
        DbTest::SetUp();
        g_SYS_pileparam[0].SYS_officetime = 0;
        // The composite checks on EVSE 0 depend on a value above 1 here: a limit divided by it
        // would show up as a wrong number.
        g_SYS_pileparam[0].Qun_Cnt = 2;
    }
    void TearDown() override { g_SYS_pileparam[0] = saved; }

    // Loads for pile 0. In contrast to the 1.6 load, which returns 0 on success, the return value
    // here is the number of profiles and has to match the list.
    QList<_OCPP201_ChargingProfileType> composite(int purpose, int evse, int unit = RATE_UNIT_A)
    {
        QList<_OCPP201_ChargingProfileType> list;
        const int n = CDb::loadProfile201_Composite(list, purpose, evse, 0, unit);
        EXPECT_EQ(n, list.size());
        return list;
    }
    // A table name cannot be a bound parameter in SQL, so it is put into the text; pass fixed
    // names only.
    int count(const char *table)
    {
        Direct d("chargingProfile.db");
        return d.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toInt();
    }
    // Stores a station-wide TxDefault profile as the client does.
    void storeStationWide(const _OCPP201_ChargingProfileType &p)
    {
        // The profile must have exactly two periods, since each save returns the period count. The
        // last argument is 0 for the station's own row and 1 for the copies on EVSE 1 and 2; the 3
        // comes back as chargingLimitSource in the report. A failing ASSERT leaves only this
        // helper, and the calling test carries on.
        ASSERT_EQ(CDb::saveProfile201(p, 0, 0, 3, 0), 2);
        ASSERT_EQ(CDb::saveProfile201(p, 1, 0, 3, 1), 2);
        ASSERT_EQ(CDb::saveProfile201(p, 2, 0, 3, 1), 2);
    }
};

} // namespace

TEST_F(Profile201, StationWideCopiesSeenByCompositeNotByReports)
{
    auto p = profile(7, 1, PROFILE201_TX_DEFAULT, {16, 10});
    storeStationWide(*p);
    // One Main row each for EVSE 0, 1 and 2, but two period rows instead of six: the rows belong
    // to the profile id, not to the EVSE.
    EXPECT_EQ(count("chargingProfile201_Main"), 3);
    EXPECT_EQ(count("chargingProfile201_Sub1"), 2); // one shared set

    int ids[200];
    // A leading 0 is no id to look for: profile 7 is still found, so the list counts as no filter.
    // The source list is switched off by a leading -1.
    const int noIds[1] = {0};
    const int noSources[1] = {-1};
    // Any EVSE, yet the result is 1 and not 3, because the two copies are skipped.
    EXPECT_EQ(CDb::loadProfile201_GetCount(-1, -1, -1, noIds, noSources, 0, ids), 1);
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(CDb::loadProfile201_GetCount(1, -1, -1, noIds, noSources, 0, ids), 0); // copies are not reported

    auto report = std::make_unique<_OCPP201_CMD43_ReportChargingProfilesRequest>();
    // The copy on EVSE 1 exists in the table, but asking for it by its EVSE gives false, in line
    // with the count above.
    EXPECT_FALSE(CDb::loadProfile201_GetData(0, 1, 7, *report));
    ASSERT_TRUE(CDb::loadProfile201_GetData(0, 0, 7, *report));
    EXPECT_EQ(report->evseId, 0);
    EXPECT_EQ(report->chargingLimitSource, 3);
    EXPECT_EQ(report->chargingProfile.chargingSchedule[0].id, 70);
    EXPECT_FLOAT_EQ(report->chargingProfile.chargingSchedule[0].minChargingRate, 6.5f);
    EXPECT_EQ(report->chargingProfile.chargingSchedule[0].chargingSchedulePeriod[1].startPeriod, 600);
    EXPECT_FLOAT_EQ(report->chargingProfile.chargingSchedule[0].chargingSchedulePeriod[1].limit, 10.0f);
    // A negative startPeriod marks an unused array entry, so the two stored periods are followed
    // by an end mark.
    EXPECT_LT(report->chargingProfile.chargingSchedule[0].chargingSchedulePeriod[2].startPeriod, 0);

    // The composite load does use the copy, which is how a station-wide profile takes effect on a
    // single EVSE.
    const auto one = composite(PROFILE201_TX_DEFAULT, 1);
    ASSERT_EQ(one.size(), 1);
    EXPECT_FLOAT_EQ(one[0].chargingSchedule[0].chargingSchedulePeriod[0].limit, 16.0f);
}

TEST_F(Profile201, ClearingOneEvseKeepsThePeriodsOfTheOthers)
{
    auto p = profile(7, 1, PROFILE201_TX_DEFAULT, {16, 10});
    storeStationWide(*p);
    // -1 leaves a filter out, so this removes id 7 on EVSE 1 alone. Its period rows must stay,
    // because the Main rows of EVSE 0 and 2 still refer to the same id.
    EXPECT_TRUE(CDb::deleteProfile201(7, -1, 1, -1, 0));
    EXPECT_EQ(count("chargingProfile201_Main"), 2);
    const auto two = composite(PROFILE201_TX_DEFAULT, 2);
    ASSERT_EQ(two.size(), 1);
    EXPECT_EQ(two[0].chargingSchedule[0].chargingSchedulePeriod[1].startPeriod, 600);

    // Replacing EVSE 2's copy by another profile of the same level keeps EVSE 0's periods.
    auto other = profile(8, 1, PROFILE201_TX_DEFAULT, {12});
    // Replaces by level and purpose, not by id. After this only the EVSE 0 row of id 7 is left,
    // and the shared periods have to survive for it.
    EXPECT_EQ(CDb::saveProfile201(*other, 2, 0, 3, 0), 1);
    // With Qun_Cnt at 2, a limit divided by it would load as 8 instead of 16.
    const auto zero = composite(PROFILE201_TX_DEFAULT, 0);
    ASSERT_EQ(zero.size(), 1);
    EXPECT_EQ(zero[0].id, 7);
    EXPECT_FLOAT_EQ(zero[0].chargingSchedule[0].chargingSchedulePeriod[0].limit, 16.0f); // the station's own limit

    // The last Main row of an id takes its periods with it.
    EXPECT_TRUE(CDb::deleteProfile201(7, -1, -1, -1, 0));
    Direct d("chargingProfile.db");
    // Restricted to id 7, since the period of profile 8 on EVSE 2 is still in the table.
    EXPECT_EQ(d.scalar("SELECT count(*) FROM chargingProfile201_Sub1 WHERE chargingProfileId = 7").toInt(), 0);
    // This differs from the 1.6 deleteProfile, which returns true when no row matches.
    EXPECT_FALSE(CDb::deleteProfile201(7, -1, -1, -1, 0)); // nothing matches any more
}

TEST_F(Profile201, ReplacementByIdAndByStackLevelAndPurpose)
{
    // Profile 1 is first replaced by its own id with a new level, then by profile 2 through the
    // shared level 2 and purpose. Profile 3 has that level and purpose too, but sits on EVSE 2 and
    // must outlive both steps.
    auto a = profile(1, 1, PROFILE201_TX, {16});
    auto sameId = profile(1, 2, PROFILE201_TX, {14, 12});
    auto sameLevel = profile(2, 2, PROFILE201_TX, {11});
    auto elsewhere = profile(3, 2, PROFILE201_TX, {9});
    ASSERT_EQ(CDb::saveProfile201(*a, 1, 0, 3, 0), 1);
    ASSERT_EQ(CDb::saveProfile201(*elsewhere, 2, 0, 3, 0), 1);
    ASSERT_EQ(CDb::saveProfile201(*sameId, 1, 0, 3, 0), 2);
    auto list = composite(PROFILE201_TX, 1);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].stackLevel, 2);
    ASSERT_EQ(CDb::saveProfile201(*sameLevel, 1, 0, 3, 0), 1);
    list = composite(PROFILE201_TX, 1);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].id, 2);
    EXPECT_EQ(composite(PROFILE201_TX, 2).size(), 1); // EVSE 2 untouched
    // A profile without a first period stores nothing and keeps the old one.
    auto empty = profile(2, 2, PROFILE201_TX, {});
    EXPECT_EQ(CDb::saveProfile201(*empty, 1, 0, 3, 0), 0);
    EXPECT_EQ(composite(PROFILE201_TX, 1).size(), 1);
}

TEST_F(Profile201, CompositeLimitsDurationsAndValidity)
{
    clock.setNowSecs(My_Timestamp().Get_MY_timestamp(0, "2024-05-01T10:00:00Z"));
    // Makes the EVSE 0 case below telling: 15.4 / 4 is 3.85 and would load as 4, while 15 is
    // expected.
    g_SYS_pileparam[0].Qun_Cnt = 4;
    // The composite rounds to the nearest whole number: 15.4 becomes 15 and 15.5 becomes 16. The
    // 1.6 store, in contrast, cuts to one decimal.
    const struct {
        float stored;
        int evse;
        float loaded;
    } limits[] = {{15.4f, 1, 15}, {15.5f, 1, 16}, {15.4f, 0, 15}};
    for (const auto &c : limits) {
        auto p = profile(20, 1, PROFILE201_STATION_MAX, {c.stored});
        ASSERT_EQ(CDb::saveProfile201(*p, c.evse, 0, 3, 0), 1);
        const auto list = composite(PROFILE201_STATION_MAX, c.evse);
        ASSERT_EQ(list.size(), 1);
        EXPECT_FLOAT_EQ(list[0].chargingSchedule[0].chargingSchedulePeriod[0].limit, c.loaded) << c.stored;
        // Empties pile 0 so that the next case finds no row of the same id on another EVSE.
        CDb::deleteProfile201(-1, -1, -1, -1, 0);
    }

    // The loaded duration is the smaller of the stored one and validTo - validFrom; a duration of
    // -1 leaves the window alone to decide, and with no window it becomes one day. 09:30 to 10:30
    // cuts 7200 to 3600. The window counts from validFrom, not from the clock's 10:00, which would
    // give 1800. In the last case validTo lies one minute before the clock, so nothing loads.
    const struct {
        int duration;
        const char *from;
        const char *to;
        int loaded; // -1: not loaded
    } spans[] = {
        {7200, "2024-05-01T09:30:00Z", "2024-05-01T10:30:00Z", 3600},
        {-1, "", "", 86400},
        {-1, "2024-05-01T09:00:00Z", "2024-05-01T11:00:00Z", 7200},
        {1800, "2024-05-01T09:00:00Z", "2024-05-01T11:00:00Z", 1800},
        {7200, "", "2024-05-01T09:59:00Z", -1},
    };
    for (const auto &c : spans) {
        auto p = profile(21, 1, PROFILE201_TX_DEFAULT, {10});
        p->chargingSchedule[0].duration = c.duration;
        std::strcpy(p->validFrom, c.from);
        std::strcpy(p->validTo, c.to);
        // The same id on the same EVSE, so each case replaces the one before and at most one
        // profile can load.
        ASSERT_EQ(CDb::saveProfile201(*p, 1, 0, 3, 0), 1);
        const auto list = composite(PROFILE201_TX_DEFAULT, 1);
        if (c.loaded < 0) {
            EXPECT_TRUE(list.isEmpty());
        } else {
            ASSERT_EQ(list.size(), 1) << c.to;
            EXPECT_EQ(list[0].chargingSchedule[0].duration, c.loaded) << c.to;
            EXPECT_STREQ(list[0].chargingSchedule[0].startSchedule, c.from); // validFrom stands in
        }
    }
    EXPECT_TRUE(composite(PROFILE201_TX_DEFAULT, 1, RATE_UNIT_W).isEmpty());
}

TEST_F(Profile201, CountFiltersAndSkippedPeriodPositions)
{
    auto a = profile(31, 1, PROFILE201_TX_DEFAULT, {16});
    auto b = profile(32, 2, PROFILE201_TX, {10});
    ASSERT_EQ(CDb::saveProfile201(*a, 1, 0, 3, 0), 1);
    // Stored with limit source 1, while the first profile has 3; the source filter below tells
    // them apart by this.
    ASSERT_EQ(CDb::saveProfile201(*b, 1, 0, 1, 0), 1);
    int ids[200];
    const int all[1] = {-1};
    const int none[1] = {-1};
    // Filter lists end at -1, so their length is not passed. Id 99 is not stored and simply adds
    // nothing.
    const int onlyB[3] = {32, 99, -1};
    const int cso[2] = {3, -1};
    EXPECT_EQ(CDb::loadProfile201_GetCount(-1, -1, -1, all, none, 0, ids), 2);
    EXPECT_EQ(CDb::loadProfile201_GetCount(-1, -1, -1, onlyB, none, 0, ids), 1);
    EXPECT_EQ(ids[0], 32);
    EXPECT_EQ(CDb::loadProfile201_GetCount(-1, -1, -1, all, cso, 0, ids), 1);
    EXPECT_EQ(ids[0], 31);
    // Purpose and stack level are applied together; profile 32 is the only one at level 2.
    EXPECT_EQ(CDb::loadProfile201_GetCount(-1, 3, 2, all, none, 0, ids), 1);
    EXPECT_EQ(CDb::loadProfile201_GetCount(-1, -1, -1, all, none, 1, ids), 0);

    Direct d("chargingProfile.db");
    // Moves the single period of profile 31 from position 0 to 2. The load must place it by
    // periodsIndex and not by reading order, which leaves positions 0 and 1 unused with a negative
    // startPeriod.
    ASSERT_TRUE(d.exec("UPDATE chargingProfile201_Sub1 SET periodsIndex = 2 WHERE chargingProfileId = 31"));
    const auto list = composite(PROFILE201_TX_DEFAULT, 1);
    ASSERT_EQ(list.size(), 1);
    EXPECT_LT(list[0].chargingSchedule[0].chargingSchedulePeriod[0].startPeriod, 0);
    // 0 is the stored start, distinct from the negative mark of an unused entry.
    EXPECT_EQ(list[0].chargingSchedule[0].chargingSchedulePeriod[2].startPeriod, 0);
}

TEST_F(Profile201, FailingRowStoresNothing)
{
    auto first = profile(40, 1, PROFILE201_TX_DEFAULT, {16, 10});
    first->chargingSchedule[0].salesTariff.id = 5;
    // One tariff entry with two costs gives two rows in Sub2. They do not count in the return
    // value of the save, which is the number of periods.
    _OCPP201_SalesTariffEntryType entry;
    entry.ePriceLevel = 1;
    entry.relativeTimeInterval = {0, 3600};
    entry.consumptionCost[0].startValue = 0;
    entry.consumptionCost[0].cost[0] = {0, 25, -2};
    entry.consumptionCost[0].cost[1] = {1, 5, 0};
    first->chargingSchedule[0].salesTariff.salesTariffEntry.push_back(entry);
    ASSERT_EQ(CDb::saveProfile201(*first, 1, 0, 3, 0), 2);
    EXPECT_EQ(count("chargingProfile201_Sub2"), 2);

    Direct d("chargingProfile.db");
    ASSERT_TRUE(d.exec("CREATE TRIGGER refuse BEFORE INSERT ON chargingProfile201_Sub1 WHEN NEW.startPeriod = 600 "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Has no tariff, so if the deletion of the old profile were kept, Sub2 would end up empty
    // instead of holding two rows.
    auto second = profile(40, 1, PROFILE201_TX_DEFAULT, {20, 19, 18});
    // The second period is refused after the old rows were replaced, so the rollback has to cover
    // Main, Sub1 and Sub2 together.
    EXPECT_EQ(CDb::saveProfile201(*second, 1, 0, 3, 0), 0);
    ASSERT_TRUE(d.exec("DROP TRIGGER refuse"));
    EXPECT_EQ(count("chargingProfile201_Main"), 1);
    EXPECT_EQ(count("chargingProfile201_Sub1"), 2);
    EXPECT_EQ(count("chargingProfile201_Sub2"), 2);
    // Tells the old period from the new one, whose limit would be 20.
    EXPECT_DOUBLE_EQ(d.scalar("SELECT chargingLimit FROM chargingProfile201_Sub1 WHERE periodsIndex = 0").toDouble(),
                     16.0);
}
