// Alarm records: changes of a gun's fault code and maintenance flag become
// history rows, last values survive a restart, durations and the list.
#include "DbTestSupport.h"

#include <QDateTime>

#include <iterator>

using dbtest::Direct;

namespace {

// Drives CDb's alarm bookkeeping with status words per gun and checks the rows and totals that
// come out. A word holds the fault code in its low bits and the maintenance flag in bit 15. A
// change writes a row to Alarm_History and updates the gun's last value in a second table. CDb
// also keeps start times in static memory, and a clearing row takes its start from there. The
// tests therefore move the fixture's clock between calls, then read the tables through Direct or
// ask CDb for its lists and durations.
class Alarms : public dbtest::DbTest {
protected:
    void SetUp() override
    {
        dbtest::DbTest::SetUp();
        // The start times are static and would carry over from one test to the next, giving a
        // clearing row a start from an earlier test. Slots are the gun number less one, so gun 12
        // uses slot 11.
        for (int i = 0; i < 12; ++i) {
            CDb::Alarm_StartTime[i].clear();
            CDb::Maintenance_StartTime[i].clear();
        }
    }
    // Has whole seconds only and follows the fixture's clock, so a test must take it before
    // advancing the clock to get the time of the row just written.
    QString now() { return QDateTime::fromMSecsSinceEpoch(clock.nowMs()).toString("yyyy-MM-dd hh:mm:ss"); }
    static QList<QVariantList> history()
    {
        Direct d("AlarmRecord.db");
        return d.rows("SELECT id, alarmTime, alarmEndTime, gunID, alarmType, alarmACT, alarmCode "
                      "FROM Alarm_History ORDER BY id");
    }
    static int lastValue(const char *table, int gun)
    {
        Direct d("AlarmRecord.db");
        // A missing row or a NULL also reads as 0 here, so only a nonzero result proves that a
        // value was stored.
        return d.scalar(QStringLiteral("SELECT GUN%1 FROM %2 WHERE id = 1").arg(gun).arg(QLatin1String(table))).toInt();
    }
};

} // namespace

TEST_F(Alarms, RaisedChangedAndClearedRows)
{
    // Gun numbers 0 and 13 lie outside the twelve guns: the call returns 0 and, as the empty
    // history below shows, writes nothing.
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(0, 0, 5), 0);
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(13, 0, 5), 0);
    // While charging nothing is recorded; the change waits for idle.
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(2, 2, 5), 0);
    EXPECT_TRUE(history().isEmpty());

    const QString t0 = now();
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(2, 0, 5), 1);
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(2, 0, 5), 0); // unchanged
    EXPECT_EQ(lastValue("Alarm_LastTime", 2), 5);
    clock.advanceMs(60000);
    // State 6 records just as state 0 does, unlike state 2 above. Going from code 5 straight to 7
    // writes one raised row and no clearing row between them.
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(2, 6, 7), 1);
    const QString t1 = now();
    clock.advanceMs(90000);
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(2, 0, 0), 1);
    const QString t2 = now();
    EXPECT_EQ(lastValue("Alarm_LastTime", 2), 0);

    const auto rows = history();
    ASSERT_EQ(rows.size(), 3);
    // Columns are id, start, end, gun, type (0 fault, 1 maintenance), act (0 raised, 1 cleared)
    // and code. The change to 7 does not restart the period, so the last row spans 60 s + 90 s =
    // 150 s.
    const QVariantList want[] = {
        {1, t0, t0, 2, 0, 0, 5},
        {2, t1, t1, 2, 0, 0, 7},
        {3, t0, t2, 2, 0, 1, 0}, // the whole period, from the first raise
    };
    // Compared as text, so the integer type the database hands back need not match the literals.
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 7; ++c)
            EXPECT_EQ(rows[i][c].toString(), want[i][c].toString()) << "row " << i << " column " << c;
}

TEST_F(Alarms, MaintenanceRowsAndBothChangesInOneWord)
{
    const QString t0 = now();
    // 0x8000 is bit 15 alone: maintenance on, fault code 0. It is stored as code 32 in both the
    // last value and the history row, while GUN_Maintenance holds just 1.
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(1, 0, 0x8000), 1);
    EXPECT_EQ(lastValue("Maintenance_LastTime", 1), 32);
    EXPECT_EQ(CDb::GUN_Maintenance[0], 1);
    clock.advanceMs(30000);
    // Fault raised and maintenance ended by one word: the fault row first.
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(1, 0, 0x0009), 1);
    const QString t1 = now();
    EXPECT_EQ(lastValue("Maintenance_LastTime", 1), 0);
    EXPECT_EQ(lastValue("Alarm_LastTime", 1), 9);
    const auto rows = history();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].mid(3), QVariantList({1, 1, 0, 32}));
    EXPECT_EQ(rows[1].mid(3), QVariantList({1, 0, 0, 9}));
    EXPECT_EQ(rows[2].mid(1), QVariantList({t0, t1, 1, 1, 1, 0}));
    // Bits above 15 are ignored.
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(1, 0, 0x10009), 0);
}

TEST_F(Alarms, LastValuesSurviveARestartWithoutStartTimes)
{
    // Two changes in one word, so two rows are already in the history before the restart.
    CDb::JudgeAlarmSaveDB(4, 0, 0x8000 | 12);
    // Wiping the values in memory makes sure that what is read after initAllDb came from the
    // tables.
    CDb::GUN_Alarm[3] = 0;
    CDb::GUN_Maintenance[3] = 0;
    CDb::Alarm_StartTime[3].clear();
    CDb::initAllDb(); // restart: loaded again from the tables
    EXPECT_EQ(CDb::GUN_Alarm[3], 12);
    EXPECT_EQ(CDb::GUN_Maintenance[3], 1);
    {
        Direct d("AlarmRecord.db");
        EXPECT_EQ(d.scalar("SELECT count(*) FROM Alarm_LastTime").toInt(), 1);
    }
    // An alarm clearing after a restart spans zero length.
    clock.advanceMs(5000);
    // Bit 15 stays set, so only the fault changes and a single third row is added. With the start
    // time gone, the row uses the time of clearing for both ends.
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(4, 0, 0x8000), 1);
    const auto rows = history();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2][1], rows[2][2]);
    EXPECT_EQ(rows[2][5].toInt(), 1);
}

TEST_F(Alarms, HistoryKeepsThirtyThousandRows)
{
    {
        Direct d("AlarmRecord.db");
        // Fills ids 10 to 30009, exactly 30000 rows. The next alarm gets id 30010 and pushes out
        // the oldest, id 10, leaving 11 as the lowest.
        ASSERT_TRUE(d.exec("WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 30009) "
                           "INSERT INTO Alarm_History (id, alarmTime, alarmEndTime, gunID, alarmType, alarmACT, "
                           "alarmCode) SELECT i, '2024-01-01 00:00:00', '2024-01-01 00:00:00', 1, 0, 0, 1 FROM n"));
    }
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(5, 0, 3), 1);
    Direct d("AlarmRecord.db");
    EXPECT_EQ(d.scalar("SELECT count(*) FROM Alarm_History").toInt(), 30000);
    EXPECT_EQ(d.scalar("SELECT min(id) FROM Alarm_History").toInt(), 11);
    EXPECT_EQ(d.scalar("SELECT max(id) FROM Alarm_History").toInt(), 30010);
}

TEST_F(Alarms, DurationsAndListsByDateAndGun)
{
    // Seeded with values the call would not return, so the checks show that each output is written
    // even when the gun has no rows.
    int lastId = -1, total = -1, month = -1;
    QString start = "x", end = "x";
    CDb::GetAlarmRecordCounts(3, 0, lastId, start, end, total, month);
    EXPECT_EQ(lastId, 0);
    EXPECT_TRUE(start.isEmpty());
    EXPECT_TRUE(end.isEmpty());
    EXPECT_EQ(total, 0);
    EXPECT_EQ(month, 0);

    // The clock's month is 2023-11 (local time of 1700000000).
    const QString thisMonth = QDateTime::fromMSecsSinceEpoch(clock.nowMs()).toString("yyyy-MM");
    {
        Direct d("AlarmRecord.db");
        const QVariantList rows[] = {
            {1, "2023-01-05 10:00:00", "2023-01-05 10:10:00", 3, 0, 1, 0}, // 600 s, another month
            {2, thisMonth + "-02 08:00:00", thisMonth + "-02 08:00:00", 3, 0, 0, 4},
            {3, thisMonth + "-02 08:00:00", thisMonth + "-02 09:00:00", 3, 0, 1, 0}, // 3600 s
            {4, thisMonth + "-03 08:00:00", thisMonth + "-03 08:00:00", 3, 0, 1, 0}, // zero length
            {5, thisMonth + "-03 07:00:00", thisMonth + "-03 07:30:00", 3, 1, 1, 0}, // maintenance
            {6, thisMonth + "-04 11:00:00", thisMonth + "-04 11:00:00", 5, 0, 0, 6},
            {7, thisMonth + "-04 12:00:00", thisMonth + "-04 12:00:00", 3, 0, 0, 8},
        };
        for (const QVariantList &r : rows)
            ASSERT_TRUE(d.exec("INSERT INTO Alarm_History VALUES (?, ?, ?, ?, ?, ?, ?)", r));
    }
    CDb::GetAlarmRecordCounts(3, 0, lastId, start, end, total, month);
    // 600 + 3600 + 0 = 4200 s over all months, of which 3600 s fall in the clock's month. The 1800
    // s of maintenance in row 5 are counted apart, under type 1.
    EXPECT_EQ(total, 4200);
    EXPECT_EQ(month, 3600);
    EXPECT_EQ(lastId, 7);
    EXPECT_EQ(start, thisMonth + "-04T12:00:00");
    EXPECT_EQ(end, thisMonth + "-04T12:00:00"); // a raised row ends at its start
    CDb::GetAlarmRecordCounts(3, 1, lastId, start, end, total, month);
    EXPECT_EQ(total, 1800);
    EXPECT_EQ(lastId, 5);
    EXPECT_EQ(end, thisMonth + "-03T07:30:00");

    QMap<int, QMap<QString, QString>> list;
    // Gun 0 means every gun. Only the raised rows 2, 6 and 7 are listed, newest first, keyed by
    // position from 0 and not by id. The upper bound need not be a real date: November has no
    // 31st.
    CDb::GetAlarmRecordList(0, thisMonth + "-01", thisMonth + "-31", list);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]["alarmCode"], "8");
    EXPECT_EQ(list[0]["gunID"], "3");
    EXPECT_EQ(list[1]["gunID"], "5");
    EXPECT_EQ(list[2]["alarmTime"], thisMonth + "-02 08:00:00");
    list.clear();
    CDb::GetAlarmRecordList(5, thisMonth + "-01", thisMonth + "-31", list);
    ASSERT_EQ(list.size(), 1);
    list.clear();
    // Both bounds are inclusive, so the same day twice covers that whole day.
    CDb::GetAlarmRecordList(0, thisMonth + "-02", thisMonth + "-02", list);
    ASSERT_EQ(list.size(), 1);
    list.clear();
    // The table still holds rows here, so an empty list shows that the quote and the OR were not
    // taken as part of the query.
    CDb::GetAlarmRecordList(0, "x' OR '1'='1", "y", list);
    EXPECT_TRUE(list.isEmpty());

    // Clearing empties the history, but an active fault stays remembered.
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(6, 0, 2), 1);
    const QString raised = now();
    EXPECT_TRUE(CDb::ClearAlarm_Record());
    list.clear();
    CDb::GetAlarmRecordList(0, "2000-01-01", "2099-12-31", list);
    EXPECT_TRUE(list.isEmpty());
    clock.advanceMs(120000);
    // The start time outlived the clearing of the history, so this row still begins at the raise
    // and counts the full 120 s.
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(6, 0, 0), 1);
    const auto rows = history();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][1].toString(), raised);
    CDb::GetAlarmRecordCounts(6, 0, lastId, start, end, total, month);
    EXPECT_EQ(total, 120);
}

// Each raised alarm of the list ends with its gun's next fault row (the
// clear, or the code that replaced it); one that lasts has no end. A fault
// noted while the gun charges (a lost module link ending its charge) is
// listed like any other.
TEST_F(Alarms, ListedAlarmsCarryTheTimeTheyEnded)
{
    const QString t0 = now();
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(2, 0, 5), 1);
    EXPECT_EQ(CDb::RecordGunFault(1, 5), 1); // gun 1 charging
    EXPECT_EQ(CDb::RecordGunFault(1, 5), 0); // unchanged
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(3, 0, 9), 1);
    clock.advanceMs(60000);
    const QString t1 = now();
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(2, 0, 7), 1);
    clock.advanceMs(30000);
    const QString t2 = now();
    EXPECT_EQ(CDb::JudgeAlarmSaveDB(2, 0, 0), 1);
    EXPECT_EQ(CDb::RecordGunFault(1, 0), 1);
    // RecordGunFault carries a fault code only and leaves the maintenance flag at 0.
    EXPECT_EQ(CDb::GUN_Maintenance[0], 0);

    QMap<int, QMap<QString, QString>> list;
    CDb::GetAlarmRecordList(0, "2000-01-01", "2099-12-31", list);
    struct Want {
        const char *gun;
        QString raised;
        const char *code;
        QString ended;
    };
    // Newest first, and among the three raised at t0 the one written last comes first: gun 3, gun
    // 1, gun 2. Gun 2's code 5 ends at t1, when 7 replaced it, not at the final clear.
    const Want want[] = {
        {"2", t1, "7", t2},
        {"3", t0, "9", QString()},
        {"1", t0, "5", t2},
        {"2", t0, "5", t1},
    };
    ASSERT_EQ(list.size(), int(std::size(want)));
    for (int i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i]["gunID"], QLatin1String(want[i].gun));
        EXPECT_EQ(list[i]["alarmTime"], want[i].raised);
        EXPECT_EQ(list[i]["alarmCode"], QLatin1String(want[i].code));
        // For gun 3, still in fault, a missing key and an empty text both pass, since operator[]
        // yields an empty string for a key that is absent.
        EXPECT_EQ(list[i]["alarmEnd"], want[i].ended);
    }
}
