// Energy history: daily meter rows, the year/month/day energy rules, the
// new-day baselines and the charge statistics.
#include "DbTestSupport.h"

#include "records/SysPileParam.h"

#include <QDateTime>
#include <cstring>

using dbtest::Direct;

namespace {

// The meter reader is a plain function that can carry no state, so the registers it returns live
// here. A test sets one by pile and gun; the gun number indexes directly, so gun 1 is slot 1.
uint32_t g_meter[PILE_COUNT][GUN_SLOTS];

uint32_t readMeter(int pile, int gun) { return g_meter[pile][gun]; }

// Local time, so that the calendar day a test names is the day the rows get in whatever time zone
// the machine runs. The default of noon stays well away from a day change.
qint64 localSecs(int y, int mo, int d, int h = 12, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toSecsSinceEpoch();
}

// The -1 start values tell an output that was never written from a computed energy of 0.
struct Energies {
    int year = -1, month = -1, day = -1;
};

Energies energies(int y, int m, int d, int gun)
{
    Energies e;
    // Both selector values write into the same struct, so what one call fills in has to survive
    // the other. A selector of 2 is refused, see BadPileAndGunValuesAreRefused.
    CDb::GetCalculate_Power(y, m, d, gun, e.year, e.month, e.day, 0);
    CDb::GetCalculate_Power(y, m, d, gun, e.year, e.month, e.day, 1);
    return e;
}

class EnergyHistory : public dbtest::DbTest {
protected:
    uint8_t savedGunCount = 0;

    void SetUp() override
    {
        DbTest::SetUp();
        // The registers outlive a single test; without this a test would start from the values the
        // last one left.
        std::memset(g_meter, 0, sizeof g_meter);
        CDb::setMeterReader(&readMeter);
        savedGunCount = g_SYS_pileparam[0].Qun_Cnt;
        // With two guns, gun 3 is the first number the baseline functions refuse. The pile
        // parameters are global, so the old count is saved above and put back in TearDown.
        g_SYS_pileparam[0].Qun_Cnt = 2;
    }
    void TearDown() override
    {
        CDb::setMeterReader(nullptr);
        g_SYS_pileparam[0].Qun_Cnt = savedGunCount;
    }

    // One save at the given local day for gun 1 of pile 0 with the register.
    void reading(int y, int mo, int d, uint32_t value, int gun = 1)
    {
        // The save takes no date: the row's day comes from the clock, which therefore has to be
        // set first. The same goes for the register, which is read during the save.
        clock.setNowSecs(localSecs(y, mo, d));
        g_meter[0][gun] = value;
        // SaveDBData and UpdataDBData take the gun before the pile, the reverse of GetDBData,
        // ClearConnect_DBData and GetTopOneDBData. A failed ASSERT leaves only this helper; the
        // calling test runs on.
        ASSERT_TRUE(CDb::SaveDBData(gun, 0, 0));
    }

    int rowCount(int gun = 1)
    {
        Direct d("DBData.db");
        // Filters by gun alone, so rows of the same gun number on another pile would be counted
        // too.
        return d.scalar("SELECT count(*) FROM DBData WHERE Gun_No = ?", {gun}).toInt();
    }
};

} // namespace

// With no earlier reading there is nothing to subtract, so the register's 4321 must not show up as
// energy used on the first day.
TEST_F(EnergyHistory, FirstDayOfOperationGivesZeroEverywhere)
{
    reading(2024, 5, 10, 4321);
    const Energies e = energies(2024, 5, 10, 1);
    EXPECT_EQ(e.year, 0);
    EXPECT_EQ(e.month, 0);
    EXPECT_EQ(e.day, 0);
}

// Energy is a difference of register readings. The year is 2000 - 1000 = 1000, counted from the
// first row because no earlier year has one. 2 February is 1800 - 1500 = 300, and 4 February is
// 2000 - 1800 = 200, because the 3rd has no row and the reading of the 2nd is the base.
TEST_F(EnergyHistory, YearMonthAndDayFromReadingsAcrossAMonthEnd)
{
    reading(2024, 1, 31, 1000);
    reading(2024, 2, 1, 1500);
    reading(2024, 2, 2, 1800);
    reading(2024, 2, 4, 2000); // 3 February has no row

    struct Case {
        int y, m, d;
        int year, month, day;
    };
    // Year and month cover the whole period, not just the part up to the day asked for: 31 January
    // already shows the year's 1000, and 1 February the month's 1000, though the register stood at
    // 1500 that day.
    const Case cases[] = {
        {2024, 2, 2, 1000, 1000, 300}, // February: 2000 - 1000
        {2024, 2, 1, 1000, 1000, 500}, {2024, 1, 31, 1000, 0, 0}, // the first row ever
        {2024, 2, 3, 1000, 1000, 0}, // gap day
        {2024, 2, 4, 1000, 1000, 200}, // measured from the last reading before it
        {2024, 3, 1, 1000, 0, 0}, // no rows yet
        {2023, 12, 31, 0, 0, 0}, // before the first row
    };
    for (const Case &c : cases) {
        const Energies e = energies(c.y, c.m, c.d, 1);
        EXPECT_EQ(e.year, c.year) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(e.month, c.month) << c.y << "-" << c.m << "-" << c.d;
        EXPECT_EQ(e.day, c.day) << c.y << "-" << c.m << "-" << c.d;
    }
    // The readings of January alone: February's rows do not count.
    EXPECT_EQ(energies(2024, 1, 15, 1).month, 0);
    // Another gun has nothing; gun 0 takes every gun as one series.
    EXPECT_EQ(energies(2024, 2, 2, 2).month, 0);
    EXPECT_EQ(energies(2024, 2, 2, 0).day, 300);
}

TEST_F(EnergyHistory, YearOfZeroReadingsAndPreviousYearBase)
{
    reading(2023, 12, 30, 700);
    {
        Direct d("DBData.db");
        // These rows are inserted directly because a save with a register of 0 writes no row.
        for (int day : {2, 3})
            ASSERT_TRUE(d.exec("INSERT INTO DBData (Time, Year, Month, Day, DC_AC, Gun_No, DBValue, tCnt) "
                               "VALUES (?, 2022, 6, ?, 0, 1, 0, 0)",
                               {QString("2022-06-0%1 10:00:00").arg(day), day}));
    }
    EXPECT_EQ(energies(2022, 6, 3, 1).year, 0);
    reading(2024, 3, 1, 1000);
    const Energies e = energies(2024, 3, 1, 1);
    EXPECT_EQ(e.year, 300); // from the last non-zero reading of an earlier year
    // The last reading before March is the 700 of 30 December, so month and day share the year's
    // base: 1000 - 700 = 300. The zero rows of 2022 must not serve as a base, which would give
    // 1000.
    EXPECT_EQ(e.month, 300);
    EXPECT_EQ(e.day, 300);
}

TEST_F(EnergyHistory, SaveThenUpdateKeepsOneRowPerDayAndZeroRegisterWritesNothing)
{
    clock.setNowSecs(localSecs(2024, 6, 1, 8));
    g_meter[0][1] = 0;
    // A register of 0 counts as success although no row is written, so a true result does not
    // prove that the day has a row.
    EXPECT_TRUE(CDb::SaveDBData(1, 0, 0));
    EXPECT_EQ(rowCount(), 0);

    g_meter[0][1] = 100;
    ASSERT_TRUE(CDb::SaveDBData(1, 0, 0));
    g_meter[0][1] = 150;
    clock.advanceMs(10000);
    int value = 0;
    // The read comes before the update on purpose: it caches the time of the day's row, and the
    // update then works on that row. ClearRestartsTodayAndTheMonth keeps the same order.
    ASSERT_TRUE(CDb::GetDBData(0, 1, 2024, 6, 1, &value));
    EXPECT_EQ(value, 100);
    ASSERT_TRUE(CDb::UpdataDBData(1, 0, 7));
    Direct d("DBData.db");
    const auto rows = d.rows("SELECT Time, Year, Month, Day, DC_AC, Gun_No, DBValue, tCnt FROM DBData");
    ASSERT_EQ(rows.size(), 1);
    // The update ran ten seconds after the save, yet the row keeps the time of the first save.
    // Only the register value and tCnt move on, from 100 to 150 and from 0 to 7.
    EXPECT_EQ(rows[0][0].toString(), "2024-06-01 08:00:00");
    EXPECT_EQ(rows[0][6].toInt(), 150);
    EXPECT_EQ(rows[0][7].toInt(), 7);
    EXPECT_FALSE(CDb::GetDBData(0, 1, 2024, 6, 2, &value));
    EXPECT_EQ(CDb::GetTopOneDBData(0, 1), 150);
    // Pile 1 has no rows, and the answer is then 0, the same value a refused pile or gun gives.
    EXPECT_EQ(CDb::GetTopOneDBData(1, 1), 0);
}

TEST_F(EnergyHistory, BadPileAndGunValuesAreRefused)
{
    g_meter[0][1] = 100;
    clock.setNowSecs(localSecs(2024, 6, 1));
    // A value no reading could have, so that the check after the loop shows the refused reads left
    // the caller's variable alone.
    int value = -5;
    for (auto pg : {std::pair<int, int>{2, 1}, {-1, 1}, {0, 0}, {0, 13}, {0, -3}}) {
        EXPECT_FALSE(CDb::GetDBData(pg.first, pg.second, 2024, 6, 1, &value)) << pg.first << "/" << pg.second;
        EXPECT_FALSE(CDb::SaveDBData(pg.second, pg.first, 0));
        EXPECT_FALSE(CDb::UpdataDBData(pg.second, pg.first, 0));
        EXPECT_FALSE(CDb::ClearConnect_DBData(pg.first, pg.second));
        EXPECT_EQ(CDb::GetTopOneDBData(pg.first, pg.second), 0);
    }
    EXPECT_EQ(value, -5);
    Energies e;
    // One call has a bad gun, the other a good gun with a bad selector. Neither may write, so the
    // fields stay at -1 instead of becoming 0.
    CDb::GetCalculate_Power(2024, 6, 1, 13, e.year, e.month, e.day, 0);
    CDb::GetCalculate_Power(2024, 6, 1, 1, e.year, e.month, e.day, 2);
    EXPECT_EQ(e.year, -1);
    EXPECT_EQ(e.day, -1);

    // The baselines check the pile's gun count (2 here).
    unsigned int v = 99;
    // These functions take uint8_t, so a negative number cannot reach them as such and the list
    // holds none. Gun 3 is refused here only because the count is 2.
    for (auto pg : {std::pair<int, int>{2, 1}, {0, 0}, {0, 3}}) {
        EXPECT_FALSE(CDb::UpdateDBNewDataDb(uint8_t(pg.first), uint8_t(pg.second), 5));
        EXPECT_FALSE(CDb::GetDBNewDataDb(uint8_t(pg.first), uint8_t(pg.second), 1, "2024-06-01", v));
        EXPECT_FALSE(CDb::DeleteDBNewData(uint8_t(pg.first), uint8_t(pg.second), 2, ""));
    }
    EXPECT_EQ(v, 99u);
    Direct d("DBData.db");
    // The register held 100, which an accepted save would have stored, so an empty table shows
    // that the refusal came before any write.
    EXPECT_EQ(d.scalar("SELECT count(*) FROM DBData").toInt(), 0);
    EXPECT_EQ(d.scalar("SELECT count(*) FROM DBNewData").toInt(), 0);
}

TEST_F(EnergyHistory, ClearRestartsTodayAndTheMonth)
{
    reading(2024, 2, 1, 1500);
    reading(2024, 2, 5, 1800);
    g_meter[0][1] = 1800;
    // The clear replaces the old rows by restart rows holding the present register, 1800. Before
    // it the month was 1800 - 1500 = 300; afterwards the differences start at 0.
    ASSERT_TRUE(CDb::ClearConnect_DBData(0, 1));
    // Two rows before and two after, but not the same ones. The zero energies below are what tells
    // them apart from the old history.
    EXPECT_EQ(rowCount(), 2);
    Energies e = energies(2024, 2, 5, 1);
    EXPECT_EQ(e.day, 0);
    EXPECT_EQ(e.month, 0);
    EXPECT_EQ(e.year, 0);

    // A later save of the day updates today's new row once its time is cached.
    g_meter[0][1] = 1900;
    int value = 0;
    ASSERT_TRUE(CDb::GetDBData(0, 1, 2024, 2, 5, &value));
    ASSERT_TRUE(CDb::UpdataDBData(1, 0, 3));
    EXPECT_EQ(rowCount(), 2);
    // Counted from the restart value: 1900 - 1800 = 100. The unchanged row count above shows that
    // the update changed a row and added none.
    EXPECT_EQ(energies(2024, 2, 5, 1).day, 100);
}

// A clear whose delete or restart rows fail keeps the old history and says so.
TEST_F(EnergyHistory, FailedClearKeepsTheHistoryAndReportsIt)
{
    const struct {
        const char *what;
        // RAISE(ABORT) makes the statement that fires the trigger fail. In the second case the
        // delete goes through and the insert fails, so the rows already deleted have to come back.
        const char *trigger;
    } cases[] = {
        {"delete refused", "CREATE TRIGGER refuse BEFORE DELETE ON DBData BEGIN SELECT RAISE(ABORT, 'no'); END"},
        {"restart rows refused", "CREATE TRIGGER refuse BEFORE INSERT ON DBData BEGIN SELECT RAISE(ABORT, 'no'); END"},
    };
    reading(2024, 2, 1, 1500);
    reading(2024, 2, 5, 1800);
    g_meter[0][1] = 1800;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        {
            Direct d("DBData.db");
            ASSERT_TRUE(d.exec(QString::fromLatin1(c.trigger)));
        }
        EXPECT_FALSE(CDb::ClearConnect_DBData(0, 1));
        EXPECT_EQ(rowCount(), 2);
        // The row count alone proves little, since a successful clear also leaves two rows. A
        // month of 1800 - 1500 = 300 shows that they are the old ones.
        EXPECT_EQ(energies(2024, 2, 5, 1).month, 300);
        Direct d("DBData.db");
        // Both cases use the same trigger name, and a delete trigger left in place would decide
        // the second case before its insert is reached.
        ASSERT_TRUE(d.exec(QStringLiteral("DROP TRIGGER refuse")));
    }
}

TEST_F(EnergyHistory, NewDayBaselinesAtMostOncePerGunAndDay)
{
    clock.setNowSecs(localSecs(2024, 7, 1, 9));
    unsigned int v = 12345;
    // With no baseline stored the read fails and leaves the variable as it was.
    EXPECT_FALSE(CDb::GetDBNewDataDb(0, 1, 1, "", v));
    EXPECT_EQ(v, 12345u);

    EXPECT_TRUE(CDb::UpdateDBNewDataDb(0, 1, 500));
    EXPECT_TRUE(CDb::UpdateDBNewDataDb(0, 1, 600)); // same day: nothing written
    // Only 15 hours after the first baseline but on a new date: the calendar day decides, not the
    // time passed.
    clock.setNowSecs(localSecs(2024, 7, 2, 0, 0, 1));
    EXPECT_TRUE(CDb::UpdateDBNewDataDb(0, 1, 700));
    EXPECT_TRUE(CDb::UpdateDBNewDataDb(0, 2, 900));

    Direct d("DBData.db");
    const auto rows = d.rows("SELECT DC_AC, connectID, isFirst, DBValue, Date FROM DBNewData ORDER BY id");
    ASSERT_EQ(rows.size(), 3);
    // isFirst belongs to the gun, not to the date: gun 1 has it on 1 July, gun 2 on 2 July, each
    // on its earliest row. The 600 appears nowhere, because the day already had its row.
    EXPECT_EQ(rows[0], (QVariantList{0, 1, 1, 500, "2024-07-01"}));
    EXPECT_EQ(rows[1], (QVariantList{0, 1, 0, 700, "2024-07-02"}));
    EXPECT_EQ(rows[2], (QVariantList{0, 2, 1, 900, "2024-07-02"}));

    // A selector of 1 finds the gun's first baseline and needs no date; 0 finds the one of the
    // given date.
    ASSERT_TRUE(CDb::GetDBNewDataDb(0, 1, 1, "", v));
    EXPECT_EQ(v, 500u);
    ASSERT_TRUE(CDb::GetDBNewDataDb(0, 1, 0, "2024-07-02", v));
    EXPECT_EQ(v, 700u);

    // The deletes use the same selectors. By date the 700 goes, as first baseline the 500, which
    // leaves the 900 of gun 2. That one goes with 9, a selector that is neither of the two.
    EXPECT_TRUE(CDb::DeleteDBNewData(0, 1, 0, "2024-07-02"));
    EXPECT_EQ(d.scalar("SELECT count(*) FROM DBNewData").toInt(), 2);
    EXPECT_TRUE(CDb::DeleteDBNewData(0, 1, 1, ""));
    EXPECT_EQ(d.scalar("SELECT count(*) FROM DBNewData").toInt(), 1);
    EXPECT_TRUE(CDb::DeleteDBNewData(0, 2, 9, ""));
    EXPECT_EQ(d.scalar("SELECT count(*) FROM DBNewData").toInt(), 0);
}

// A register of 0 is no reading (the module has not reported the gun yet):
// no new-day row is made of it, and one an earlier release made is not
// counted from (the first day would show the whole register).
TEST_F(EnergyHistory, ARegisterOfZeroIsNoFirstReading)
{
    clock.setNowSecs(localSecs(2024, 7, 1, 7));
    // False here, while a repeated call on a day that has its row returns true, so the caller can
    // tell that the day still lacks a baseline.
    EXPECT_FALSE(CDb::UpdateDBNewDataDb(0, 1, 0));
    Direct d("DBData.db");
    EXPECT_EQ(d.scalar("SELECT count(*) FROM DBNewData").toInt(), 0);

    ASSERT_TRUE(d.exec("INSERT INTO DBNewData (DC_AC, connectID, isFirst, DBValue, Date) "
                       "VALUES (0, 1, 1, 0, '2024-07-01')"));
    // Counted from the zero baseline, the day would come out as 251096 instead of 0.
    reading(2024, 7, 1, 251096);
    const Energies e = energies(2024, 7, 1, 1);
    EXPECT_EQ(e.day, 0);
    EXPECT_EQ(e.month, 0);
    EXPECT_EQ(e.year, 0);
    // Today's row is there now: it stands, whatever the register.
    EXPECT_TRUE(CDb::UpdateDBNewDataDb(0, 1, 0));
}

TEST_F(EnergyHistory, ChargeStatisticsForTodayAndForAllDays)
{
    // Five minutes after midnight, so that charges ending on either side of the day change are
    // only minutes apart.
    clock.setNowSecs(localSecs(2024, 8, 2, 0, 5));
    {
        Direct d("chargingHistory.db");
        struct Row {
            int id, gun, pile;
            const char *start, *end;
            int nowE, startE, stopType;
        };
        // Energy is Energe_NOW less start_Energe: 4000, 500 and 300 for the first three rows. Row
        // 5 would give -300 and has to add 0, not wrap round in the unsigned sum.
        const Row rows[] = {
            {1, 1, 0, "2024-08-01T23:00:00", "2024-08-01T23:59:59", 5000, 1000, 0}, // yesterday
            {2, 1, 0, "2024-08-01T23:50:00", "2024-08-02T00:01:00", 2500, 2000, 3}, // ended today
            {3, 2, 0, "2024-08-02T00:00:00", "2024-08-02T00:04:30", 900, 600, 0}, // running, today
            {4, 1, 1, "2024-08-02T00:00:00", "2024-08-02T00:02:00", 800, 100, 1}, // other pile
            {5, 2, 0, "2024-08-02T00:00:00", "2024-08-02T00:03:00", 100, 400, 0}, // register went back
        };
        for (const Row &r : rows)
            ASSERT_TRUE(d.exec("INSERT INTO charging_history (id, Gun_cn, dc_ac_type, start_time, End_Time, "
                               "Energe_NOW, start_Energe, Stop_Type) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                               {r.id, r.gun, r.pile, r.start, r.end, r.nowE, r.startE, r.stopType}));
    }
    struct Case {
        int gun, allDays;
        unsigned energy, stops, count, seconds;
    };
    // The end time decides the day: row 2 began yesterday but counts for today with its full 660
    // s, not cut at midnight. Row 5 adds no energy, yet its charge and its 180 s count. A stop is
    // a non-zero Stop_Type, here row 2 alone, as row 4 belongs to pile 1. Gun 0 stands for both
    // guns.
    const Case cases[] = {
        {0, 0, 500 + 300, 1, 3, 660 + 270 + 180},
        {1, 0, 500, 1, 1, 660},
        {2, 0, 300, 0, 2, 270 + 180},
        {0, 1, 4000 + 500 + 300, 1, 4, 3599 + 660 + 270 + 180},
        {3, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Starting at 7 shows that the function writes every output, even for gun 3, which has no
        // charges and still gets a true result with four zeros.
        unsigned energy = 7, stops = 7, count = 7, seconds = 7;
        ASSERT_TRUE(
            CDb::getChargeDTMsg_fromRecord(0, uint8_t(c.gun), energy, stops, count, seconds, uint8_t(c.allDays)));
        EXPECT_EQ(energy, c.energy) << c.gun << "/" << c.allDays;
        EXPECT_EQ(stops, c.stops) << c.gun << "/" << c.allDays;
        EXPECT_EQ(count, c.count) << c.gun << "/" << c.allDays;
        EXPECT_EQ(seconds, c.seconds) << c.gun << "/" << c.allDays;
    }
}
