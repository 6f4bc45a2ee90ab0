// OCPP 1.6 charging profiles: replacement rules, stored values, loading with
// the start of each kind, clearing by filters and all-or-nothing saves.
#include "DbTestSupport.h"
#include "Eventually.h"
#include "records/GunRuntime.h"
#include "records/SysPileParam.h"
#include "runtime/My_Timestamp.h"

#include <QMutex>

#include <atomic>
#include <thread>

using dbtest::Direct;

namespace {

// Builds a profile whose periods start 600 s apart from 0, each with 3 phases: {16, 10, 8} gives
// starts 0, 600 and 1200. The dates, the recurrency and the transaction id are not set here, so a
// test that needs them fills them in before the save.
_OCPP16_CHARGINGPROFILE profile(int id, int stackLevel, int purpose, std::initializer_list<float> limits,
                                int unit = RATE_UNIT_A)
{
    _OCPP16_CHARGINGPROFILE p;
    p.chargingProfileId = id;
    p.stackLevel = stackLevel;
    p.chargingProfilePurpose = purpose;
    p.chargingProfileKind = 1;
    p.duration = 7200;
    p.chargingRateUnit = unit;
    p.minChargingRate = 6.0f;
    int start = 0;
    for (float l : limits) {
        p.chargingSchedulePeriod.append({start, l, 3});
        start += 600;
    }
    return p;
}

uint32_t epoch(const char *text) { return My_Timestamp().Get_MY_timestamp(0, text); }

class Profile16 : public dbtest::DbTest {
protected:
    // Copied when the fixture object is built, which GoogleTest does anew for each test and before
    // SetUp runs, so the copy holds the values from before the changes below. TearDown writes the
    // whole struct back, because the global outlives the test.
    _SYS_pile_PARAM saved = g_SYS_pileparam[0];
    void SetUp() override
    {
        DbTest::SetUp();
        g_SYS_pileparam[0].SYS_officetime = 0;
        // The stored-values test relies on this number: a period given with 0 phases is stored
        // with it.
        g_SYS_pileparam[0].Phase = 3;
    }
    void TearDown() override { g_SYS_pileparam[0] = saved; }

    // Counts over its own connection, not through CDb, so the check does not lean on the code
    // under test. The table holds one row per period, not per profile: a profile with three limits
    // counts as 3. The condition is pasted into the SQL as it stands, and the default "1" is true
    // for every row.
    int rows(const QString &where = QStringLiteral("1"))
    {
        Direct d("chargingProfile.db");
        return d.scalar(QStringLiteral("SELECT count(*) FROM charging_profile WHERE ") + where).toInt();
    }
    // Loads for pile 0. The return value is 0 on success even when nothing matches, so callers
    // must look at the size of the list. The check is an EXPECT because ASSERT macros cannot be
    // used in a function that returns a value.
    QList<_OCPP16_CHARGINGPROFILE> load(int purpose, int connector, int unit = RATE_UNIT_A)
    {
        QList<_OCPP16_CHARGINGPROFILE> list;
        EXPECT_EQ(CDb::loadProfile(list, purpose, connector, 0, unit), 0);
        return list;
    }
};

} // namespace

TEST_F(Profile16, ReplacementByIdOrByStackLevelAndPurposePerConnector)
{
    auto a = profile(5, 1, PROFILE16_TX_DEFAULT, {16, 10, 8});
    // The return value is the number of periods stored, here three.
    EXPECT_EQ(CDb::saveProfile(a, 1, 0), 3);
    EXPECT_EQ(rows(), 3);
    auto onTwo = profile(5, 1, PROFILE16_TX_DEFAULT, {12});
    EXPECT_EQ(CDb::saveProfile(onTwo, 2, 0), 1);
    EXPECT_EQ(rows("connectorNo = 1"), 3); // the other connector is untouched

    // Another id with the same stack level and purpose on connector 1: the three rows of id 5 go
    // and two rows of id 6 come in.
    auto sameLevel = profile(6, 1, PROFILE16_TX_DEFAULT, {20, 18});
    EXPECT_EQ(CDb::saveProfile(sameLevel, 1, 0), 2);
    EXPECT_EQ(rows("connectorNo = 1 AND chargingProfileId = 5"), 0);
    EXPECT_EQ(rows("connectorNo = 1 AND chargingProfileId = 6"), 2);

    // This time the id matches and the level differs (4 instead of 1). Either match is enough to
    // replace, so the two rows shrink to one.
    auto sameId = profile(6, 4, PROFILE16_TX_DEFAULT, {11});
    EXPECT_EQ(CDb::saveProfile(sameId, 1, 0), 1);
    EXPECT_EQ(rows("connectorNo = 1"), 1);

    // A profile without periods stores nothing and leaves the stored one.
    auto empty = profile(6, 4, PROFILE16_TX_DEFAULT, {});
    EXPECT_EQ(CDb::saveProfile(empty, 1, 0), 0);
    EXPECT_EQ(rows("connectorNo = 1"), 1);
}

TEST_F(Profile16, DurationOutsideOneDayIsWrittenBackAsOneDay)
{
    // Values from 1 to 86400 are kept, both ends included; zero, negative and larger ones become
    // 86400.
    const struct {
        int given;
        int stored;
    } cases[] = {{0, 86400}, {90000, 86400}, {-3, 86400}, {1, 1}, {86400, 86400}, {3600, 3600}};
    for (const auto &c : cases) {
        // Id, level and connector stay the same in each round, so every save replaces the row
        // before it and the SELECT below needs no WHERE.
        auto p = profile(7, 1, PROFILE16_TX_DEFAULT, {16});
        p.duration = c.given;
        ASSERT_EQ(CDb::saveProfile(p, 1, 0), 1);
        // The corrected duration also lands in the caller's object, so saveProfile must keep
        // taking the profile by non-const reference.
        EXPECT_EQ(p.duration, c.stored) << c.given;
        Direct d("chargingProfile.db");
        EXPECT_EQ(d.scalar("SELECT duration FROM charging_profile").toInt(), c.stored) << c.given;
    }
}

TEST_F(Profile16, StoredDatesPhasesAndLimits)
{
    // Must come before the save, since a missing validFrom is filled from this clock.
    clock.setNowSecs(epoch("2024-03-01T12:00:00Z"));
    // The values tell cutting from rounding: 7.46 would round to 7.5 and 9.99 to 10.0, but 7.4 and
    // 9.9 are expected. 16.0 and 7.4 have to come through unchanged.
    auto p = profile(8, 1, PROFILE16_TX_DEFAULT, {7.46f, 16.0f, 9.99f, 7.4f});
    p.chargingSchedulePeriod[1].numberPhases = 0;
    ASSERT_EQ(CDb::saveProfile(p, 1, 0), 4);

    Direct d("chargingProfile.db");
    // Sorting by startPeriod makes r[i] the row of the i-th limit given above.
    const auto r = d.rows("SELECT validFrom, validTo, startSchedule, limits, numberPhases, minChargingRate "
                          "FROM charging_profile ORDER BY startPeriod");
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r[0][0].toLongLong(), qlonglong(epoch("2024-03-01T12:00:00Z"))); // no validFrom: now
    EXPECT_EQ(r[0][1].toLongLong(), qlonglong(epoch(CDb::PROFILE_FAR_DATE))); // no validTo: far date
    // A missing start is stored as 0 and not as the time of saving; the load puts in the charge
    // start or the current time.
    EXPECT_EQ(r[0][2].toLongLong(), 0);
    // One decimal, cut toward zero.
    EXPECT_EQ(r[0][3].toString(), "7.4");
    // Limits are compared as text, so a whole number must keep its ".0".
    EXPECT_EQ(r[1][3].toString(), "16.0");
    EXPECT_EQ(r[2][3].toString(), "9.9");
    EXPECT_EQ(r[3][3].toString(), "7.4");
    EXPECT_EQ(r[0][5].toString(), "6.0");
    EXPECT_EQ(r[1][4].toInt(), 3); // 0 phases: the pile's phase count

    // The four rows come back as one profile with four periods.
    const auto list = load(PROFILE16_TX_DEFAULT, 1);
    ASSERT_EQ(list.size(), 1);
    EXPECT_FLOAT_EQ(list[0].chargingSchedulePeriod[0].limit, 7.4f);
    EXPECT_EQ(list[0].chargingSchedulePeriod.size(), 4);
}

TEST_F(Profile16, DailyProfileKeepsLoadingAndStartsToday)
{
    clock.setNowSecs(epoch("2024-01-10T05:00:00Z"));
    auto p = profile(9, 1, PROFILE16_TX_DEFAULT, {16});
    // Kind 2 with recurrencyKind 1 is the daily case. It needs its own handling on load, because
    // only the time of day of its start still counts on later days.
    p.chargingProfileKind = 2;
    p.recurrencyKind = 1;
    std::strcpy(p.validTo, "2024-01-11T00:00:00Z");
    std::strcpy(p.startSchedule, "2024-01-10T06:30:00Z");
    ASSERT_EQ(CDb::saveProfile(p, 1, 0), 1);

    clock.setNowSecs(epoch("2024-02-20T15:00:00Z")); // validTo long passed
    const auto list = load(PROFILE16_TX_DEFAULT, 1);
    ASSERT_EQ(list.size(), 1);
    const qint64 now = epoch("2024-02-20T15:00:00Z");
    const qint64 start = epoch("2024-01-10T06:30:00Z");
    // now - now % 86400 is midnight of the current day and start % 86400 is 06:30, or 23400 s, so
    // the profile starts on 2024-02-20 at 06:30 and not on the day it was saved for.
    EXPECT_EQ(QByteArray(list[0].startSchedule).toLongLong(), now - now % 86400 + start % 86400);
    EXPECT_EQ(QByteArray(list[0].validTo).toLongLong(), qlonglong(epoch(CDb::PROFILE_FAR_DATE)));

    // An absolute profile past its validTo is no longer loaded.
    auto old = profile(10, 2, PROFILE16_TX_DEFAULT, {16});
    // One hour before the clock's 15:00. The profile has its own id and level, so saving it does
    // not replace the daily one, which is the single profile still counted below.
    std::strcpy(old.validTo, "2024-02-20T14:00:00Z");
    ASSERT_EQ(CDb::saveProfile(old, 1, 0), 1);
    EXPECT_EQ(load(PROFILE16_TX_DEFAULT, 1).size(), 1);
}

TEST_F(Profile16, ProfileWithoutStartUsesChargeStartOrNow)
{
    // registerGunRuntime receives plain pointers, and the registration is not undone here. Static
    // storage keeps the objects valid after the test body returns.
    static Gun_Data_struct live{};
    static Gun_Data_record record{};
    static char tx[TRANSACTION_ID201_SIZE] = {};
    // Pile 1, gun 7 is used by no other test of this program.
    ASSERT_TRUE(registerGunRuntime(1, 7, GunRuntime{&live, &record, tx}));

    auto p = profile(11, 1, PROFILE16_TX_DEFAULT, {16});
    ASSERT_EQ(CDb::saveProfile(p, 7, 1), 1);
    QList<_OCPP16_CHARGINGPROFILE> list;
    CDb::loadProfile(list, PROFILE16_TX_DEFAULT, 7, 1, RATE_UNIT_A);
    ASSERT_EQ(list.size(), 1);
    // ChargeStartTime is still 0, which counts as no charge start, so the current time is used.
    EXPECT_EQ(QByteArray(list[0].startSchedule).toLongLong(), tcu::nowSecs());

    live.ChargeStartTime = uint32_t(tcu::nowSecs() - 500);
    // The list still holds the result of the first load. A size of 1 afterwards shows that loading
    // replaces the contents instead of appending.
    CDb::loadProfile(list, PROFILE16_TX_DEFAULT, 7, 1, RATE_UNIT_A);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(QByteArray(list[0].startSchedule).toLongLong(), tcu::nowSecs() - 500);
    // The static object stays registered for gun 7, so the start time must not linger in it.
    live.ChargeStartTime = 0;
}

// The gun's thread writes its charge start under its lock: the load reads it
// under that lock too.
TEST_F(Profile16, ChargeStartIsReadUnderTheGunLock)
{
    static Gun_Data_struct live{};
    static Gun_Data_record record{};
    static char tx[TRANSACTION_ID201_SIZE] = {};
    static QMutex gunLock;
    // Pile 1, gun 8 is used by no other test of this program.
    ASSERT_TRUE(registerGunRuntime(1, 8, GunRuntime{&live, &record, tx, &gunLock}));
    auto p = profile(12, 1, PROFILE16_TX_DEFAULT, {16});
    ASSERT_EQ(CDb::saveProfile(p, 8, 1), 1);

    QList<_OCPP16_CHARGINGPROFILE> list;
    // Atomic because the loader thread sets it while this thread polls it. The list itself is not
    // protected and may be read only after the join.
    std::atomic<bool> done{false};
    // Declared outside the block so that the join can happen after the lock is released. Joining
    // while holding the lock would deadlock, as the loader is waiting for it.
    std::thread loader;
    {
        // Taken before the thread starts; otherwise the loader could finish before the lock is
        // held and the check would prove nothing.
        QMutexLocker held(&gunLock);
        loader = std::thread([&] {
            CDb::loadProfile(list, PROFILE16_TX_DEFAULT, 8, 1, RATE_UNIT_A);
            done = true;
        });
        EXPECT_FALSE(testsupport::eventually([&] { return done.load(); }, 300)) << "read past the lock";
        // Written while the loader is still blocked. A load that had read the start before taking
        // the lock would have seen 0 and returned the current time instead of 300 s earlier.
        live.ChargeStartTime = uint32_t(tcu::nowSecs() - 300);
    }
    loader.join();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(QByteArray(list[0].startSchedule).toLongLong(), tcu::nowSecs() - 300);
}

TEST_F(Profile16, LoadGroupsPeriodsByIdAndStackLevelHighestFirst)
{
    auto low = profile(3, 1, PROFILE16_TX, {10, 9});
    auto high = profile(3, 5, PROFILE16_TX, {20});
    auto watts = profile(4, 2, PROFILE16_TX, {11000}, RATE_UNIT_W);
    ASSERT_EQ(CDb::saveProfile(low, 2, 0), 2);
    // Same id on the same connector replaces; store the second one elsewhere
    // first to show that rows of one id and another level load apart.
    Direct d("chargingProfile.db");
    // Copies the first period of the level 1 profile to level 5 with limit 20.0. saveProfile
    // cannot build this state, as it would drop the level 1 rows with the same id.
    ASSERT_TRUE(d.exec("INSERT INTO charging_profile (dc_ac_type, connectorNo, chargingProfileId, transactionId, "
                       "stackLevel, chargingProfilePurpose, chargingProfileKind, recurrencyKind, validFrom, validTo, "
                       "duration, startSchedule, chargingRateUnit, minChargingRate, startPeriod, limits, "
                       "numberPhases) SELECT dc_ac_type, connectorNo, chargingProfileId, transactionId, 5, "
                       "chargingProfilePurpose, chargingProfileKind, recurrencyKind, validFrom, validTo, duration, "
                       "startSchedule, chargingRateUnit, minChargingRate, startPeriod, '20.0', numberPhases "
                       "FROM charging_profile WHERE startPeriod = 0"));
    // Saved after the INSERT, whose SELECT takes each row with startPeriod 0 and would otherwise
    // copy this profile as well.
    ASSERT_EQ(CDb::saveProfile(watts, 2, 0), 1);
    (void)high;

    // Id 3 yields two profiles, level 5 with one period and level 1 with two, so rows must be
    // grouped by id and level together. The profile in watts is left out by the unit.
    const auto list = load(PROFILE16_TX, 2);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].stackLevel, 5);
    EXPECT_EQ(list[0].chargingSchedulePeriod.size(), 1);
    EXPECT_EQ(list[1].stackLevel, 1);
    ASSERT_EQ(list[1].chargingSchedulePeriod.size(), 2);
    EXPECT_EQ(list[1].chargingSchedulePeriod[1].startPeriod, 600);
    EXPECT_EQ(load(PROFILE16_TX, 2, RATE_UNIT_W).size(), 1);
    EXPECT_TRUE(load(PROFILE16_TX_DEFAULT, 2).isEmpty()); // no row of that purpose
    // Holds with rows of both units in the table.
    EXPECT_EQ(CDb::GetProfilechargingRateUnitData(), RATE_UNIT_A);
}

TEST_F(Profile16, ClearByEachFilter)
{
    // The first call empties pile 0 only. The row of pile 1 survives it, and the last save
    // replaces that row by its id, so it stays a single row however often fill runs.
    const auto fill = [] {
        CDb::deleteProfile(_OCPP16_CHARGINGPROFILE(), 0, -1, -1, 0);
        auto a = profile(1, 1, PROFILE16_TX_DEFAULT, {16});
        auto b = profile(2, 2, PROFILE16_TX, {10});
        auto c = profile(3, 1, PROFILE16_CHARGE_POINT_MAX, {32});
        auto e = profile(4, 3, PROFILE16_TX, {12});
        CDb::saveProfile(a, 1, 0);
        CDb::saveProfile(b, 1, 0);
        CDb::saveProfile(c, 0, 0);
        CDb::saveProfile(e, 2, 0);
        auto ac = profile(9, 1, PROFILE16_TX, {8});
        CDb::saveProfile(ac, 1, 1);
    };
    // -1 switches off the id, connector and level filters, 0 the purpose filter. Connector 0 is a
    // real value, used by the profile with id 3. Filters combine with AND: {-1, 2, 2, -1} leaves
    // all 4 rows, because connector 2 holds no profile of purpose 2, while {4, 3, 2, 3} hits
    // exactly one.
    const struct {
        int id, purpose, connector, stackLevel;
        int left; // rows left of pile 0 (4 stored)
    } cases[] = {
        {-1, 0, -1, -1, 0}, {-1, 3, -1, -1, 2}, {2, 0, -1, -1, 3}, {-1, 0, 1, -1, 2},
        {-1, 0, -1, 1, 2},  {-1, 2, 2, -1, 4},  {7, 0, -1, -1, 4}, {4, 3, 2, 3, 3},
    };
    for (const auto &c : cases) {
        fill();
        _OCPP16_CHARGINGPROFILE filter;
        filter.chargingProfileId = c.id;
        // True also where no row matches, as for id 7: the result tells that the deletion ran, not
        // that something was removed.
        EXPECT_TRUE(CDb::deleteProfile(filter, c.purpose, c.connector, c.stackLevel, 0));
        EXPECT_EQ(rows("dc_ac_type = 0"), c.left) << c.id << " " << c.purpose << " " << c.connector;
        EXPECT_EQ(rows("dc_ac_type = 1"), 1); // the other pile is never touched
    }

    fill();
    EXPECT_TRUE(CDb::deleteProfile(1, 0)); // end of charge on gun 1: its TxProfile only
    EXPECT_EQ(rows("dc_ac_type = 0"), 3);
    // -1 stands for all guns, so the remaining TxProfile on connector 2 goes too and the other two
    // purposes stay.
    EXPECT_TRUE(CDb::deleteProfile(-1, 0));
    EXPECT_EQ(rows("dc_ac_type = 0 AND chargingProfilePurpose = 3"), 0);
    EXPECT_EQ(rows("dc_ac_type = 0"), 2);
}

TEST_F(Profile16, FailingInsertStoresNothing)
{
    auto first = profile(5, 1, PROFILE16_TX_DEFAULT, {16, 10});
    ASSERT_EQ(CDb::saveProfile(first, 1, 0), 2);
    Direct d("chargingProfile.db");
    // Refuses the second period. RAISE(ABORT) undoes just the failing statement in SQLite and
    // leaves the transaction open, so bringing back the deleted rows and dropping the first new
    // one depends on the rollback in saveProfile.
    ASSERT_TRUE(d.exec("CREATE TRIGGER refuse BEFORE INSERT ON charging_profile WHEN NEW.startPeriod = 600 "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    // The failing row is not the last one: still nothing may be kept, and the
    // replacement deletion comes back too.
    auto second = profile(5, 1, PROFILE16_TX_DEFAULT, {20, 19, 18});
    EXPECT_EQ(CDb::saveProfile(second, 1, 0), 0);
    EXPECT_EQ(rows(), 2);
    // The row count alone could not tell old from new; 16.0 instead of 20.0 shows that the old row
    // is back.
    EXPECT_EQ(d.scalar("SELECT limits FROM charging_profile WHERE startPeriod = 0").toString(), "16.0");
    ASSERT_TRUE(d.exec("DROP TRIGGER refuse"));
}
