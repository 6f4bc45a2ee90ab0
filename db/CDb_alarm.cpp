// Alarm records: each gun's fault code and maintenance flag are watched for
// changes; every change is a history row (raised, or cleared spanning the
// whole alarm period) and the last recorded values are kept per gun in
// memory and in two single-row tables. The history keeps 30000 rows.
#include "CDb.h"

#include "records/GunRecords.h"
#include "runtime/Clock.h"

#include <QDate>
#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>
#include <cstdio>

// The arrays are indexed by gun number minus one. They hold the values last seen, and a new
// reading counts as a change only when it differs from them.
int CDb::GUN_Alarm[12] = {};
uint8_t CDb::GUN_Maintenance[12] = {};
// Held in memory only: empty until insertHistory sees the start of a period for that gun.
QString CDb::Alarm_StartTime[12];
QString CDb::Maintenance_StartTime[12];

namespace {

// Column names can't be bound as SQL parameters, so they are spliced in from here. The order
// matters: loadLast reads result column i as gun index i.
const char *const kGunColumns[12] = {"GUN1", "GUN2", "GUN3", "GUN4",  "GUN5",  "GUN6",
                                     "GUN7", "GUN8", "GUN9", "GUN10", "GUN11", "GUN12"};

bool validIndex(int gunIndex) { return gunIndex >= 0 && gunIndex < 12; }

// Gives 19 characters of local time, such as 2024-03-05 10:20:30. Text order equals time order,
// which the month comparison in GetAlarmRecordCounts relies on.
QString nowText()
{
    return QDateTime::fromSecsSinceEpoch(tcu::nowSecs(), Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// The column name comes from the fixed list; the value is bound.
bool updateLast(QSqlDatabase db, const char *table, int gunIndex, int code)
{
    if (!validIndex(gunIndex))
        return false;
    // An UPDATE that matches no row still succeeds, so the row with id 1, made by insertSingleRow,
    // has to exist before values are kept.
    const QString sql = QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = 1")
                            .arg(QLatin1String(table), QLatin1String(kGunColumns[gunIndex]));
    std::printf("%s\n", sql.toUtf8().constData());
    QSqlQuery q(db);
    q.prepare(sql);
    q.addBindValue(code);
    return q.exec();
}

// A code of 0 writes a clearing row, any other code a raised row. Trimming, numbering and
// inserting are separate statements, so recordChange runs them under its lock and transaction.
bool insertHistory(QSqlDatabase db, int gunIndex, int code, bool periodStart, bool maintenance)
{
    if (!validIndex(gunIndex))
        return false;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM Alarm_History")) || !q.next())
        return false;
    // One row makes room for one row: at 30000 the oldest goes, leaving 29999, and the insert
    // brings it back to 30000.
    if (q.value(0).toLongLong() >= CDb::ALARM_HISTORY_MAX_ROWS
        && !q.exec(QStringLiteral("DELETE FROM Alarm_History WHERE id = (SELECT min(id) FROM Alarm_History)")))
        return false;
    if (!q.exec(QStringLiteral("SELECT max(id) FROM Alarm_History")) || !q.next())
        return false;
    // max(id) over an empty table still returns one row, holding NULL, so numbering starts at 1.
    const qlonglong id = q.value(0).isNull() ? 1 : q.value(0).toLongLong() + 1;

    const QString now = nowText();
    QString &start = maintenance ? CDb::Maintenance_StartTime[gunIndex] : CDb::Alarm_StartTime[gunIndex];
    // The start is stored only when the previous value was 0. A later change of code keeps it, so
    // the clearing row reaches back to the first fault.
    if (periodStart)
        start = now;
    const bool raised = code != 0;
    q.prepare(QStringLiteral("INSERT INTO Alarm_History (id, alarmTime, alarmEndTime, gunID, alarmType, "
                             "alarmACT, alarmCode) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(id);
    // A raised row has both times equal to now. A clearing row runs from the stored start to now,
    // or has zero length when no start is known, as after a restart.
    q.addBindValue(raised || start.isEmpty() ? now : start);
    q.addBindValue(now);
    q.addBindValue(gunIndex + 1);
    q.addBindValue(maintenance ? 1 : 0);
    // alarmACT is 0 for raised and 1 for cleared; the totals and the list select on it.
    q.addBindValue(raised ? 0 : 1);
    q.addBindValue(raised ? code : 0);
    return q.exec();
}

// Records one change: the last value and its history row together.
void recordChange(const char *table, int gunIndex, int lastValue, int code, bool periodStart, bool maintenance)
{
    // The lock spans the whole transaction, so two threads recording changes can't both read the
    // same max(id).
    QMutexLocker lock(&CDb::AlarmDb_Locket);
    DbSession s(CDb::AlarmRecordDb);
    if (!s.isOpen() || !s.begin())
        return;
    // The history insert runs only if the last value was written, and a failure of either undoes
    // both, so the tables agree.
    if (updateLast(s.db(), table, gunIndex, lastValue)
        && insertHistory(s.db(), gunIndex, code, periodStart, maintenance))
        s.commit();
    else
        s.rollback();
}

// Swaps the space at position 10 for a T. Text of another length, including empty text, passes
// through unchanged.
QString isoText(const QString &t)
{
    if (t.size() != 19)
        return t;
    QString out = t;
    out[10] = QLatin1Char('T');
    return out;
}

// Fills the in-memory array from the table. A table without a row zeroes it, while a failed open
// or query leaves it alone; both return 0.
int loadLast(const char *table, bool flag)
{
    DbSession s(CDb::AlarmRecordDb);
    if (!s.isOpen())
        return 0;
    QSqlQuery q(s.db());
    QString columns;
    for (int i = 0; i < 12; ++i)
        columns += (i ? QStringLiteral(", ") : QString()) + QLatin1String(kGunColumns[i]);
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2 LIMIT 1").arg(columns, QLatin1String(table))))
        return 0;
    const bool found = q.next();
    for (int i = 0; i < 12; ++i) {
        const int v = found ? q.value(i).toInt() : 0;
        // The maintenance table stores 32 for a set flag. It is reduced to 1 here because
        // _JudgeAlarmSaveDB compares against a single bit.
        if (flag)
            CDb::GUN_Maintenance[i] = v != 0 ? 1 : 0;
        else
            CDb::GUN_Alarm[i] = v;
    }
    return found ? 1 : 0;
}

// Creates the row with id 1 and twelve zeros. The placeholders are built alongside the column
// names, so the thirteen bound values line up.
int insertSingleRow(const char *table)
{
    DbSession s(CDb::AlarmRecordDb);
    if (!s.isOpen())
        return false;
    QString columns = QStringLiteral("id");
    QString marks = QStringLiteral("?");
    for (const char *c : kGunColumns) {
        columns += QStringLiteral(", ") + QLatin1String(c);
        marks += QStringLiteral(", ?");
    }
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(QLatin1String(table), columns, marks));
    q.addBindValue(1);
    for (int i = 0; i < 12; ++i)
        q.addBindValue(0);
    return q.exec();
}

} // namespace

int CDb::JudgeAlarmSaveDB(int gun, int workStatus, int alarmWord)
{
    return _JudgeAlarmSaveDB(gun, workStatus, alarmWord);
}

// Bits 0 to 14 of alarmWord are the fault code and bit 15 the maintenance flag: 0x8005 gives code
// 5 and flag 1. Returns 1 if either changed.
int CDb::_JudgeAlarmSaveDB(int gun, int workStatus, int alarmWord)
{
    if (gun < 1 || gun > 12)
        return 0;
    // Changes while starting or charging are recorded once the gun is idle or in fault.
    if (workStatus != WORK_IDLE && workStatus != WORK_FAULT)
        return 0;
    const int i = gun - 1;
    int result = RecordGunFault(gun, alarmWord & 0x7FFF);
    const uint8_t flag = (alarmWord >> 15) & 1;
    if (flag != GUN_Maintenance[i]) {
        // Must be read before the next line overwrites the old flag.
        const bool periodStart = GUN_Maintenance[i] == 0;
        GUN_Maintenance[i] = flag;
        recordChange("Maintenance_LastTime", i, 32 * flag, 32 * flag, periodStart, true);
        return 1;
    }
    return result;
}

// Compares with memory, not the table, so getLastAlarmData has to run first after a start;
// otherwise a standing fault is recorded as new.
int CDb::RecordGunFault(int gun, int code)
{
    if (gun < 1 || gun > 12)
        return 0;
    const int i = gun - 1;
    if (code == GUN_Alarm[i])
        return 0;
    // For codes 0, 5, 7, 0 only the step from 0 to 5 starts a period, and the final row spans all
    // of it.
    const bool periodStart = GUN_Alarm[i] == 0;
    GUN_Alarm[i] = code;
    recordChange("Alarm_LastTime", i, code, code, periodStart, false);
    return 1;
}

// Takes an index from 0 to 11, not a gun number, and changes the table without touching GUN_Alarm.
int CDb::UpdateAlarmLastDB(int gunIndex, int code)
{
    DbSession s(AlarmRecordDb);
    return s.isOpen() && updateLast(s.db(), "Alarm_LastTime", gunIndex, code);
}

int CDb::UpdateMaintanLastDB(int gunIndex, int code)
{
    DbSession s(AlarmRecordDb);
    return s.isOpen() && updateLast(s.db(), "Maintenance_LastTime", gunIndex, code);
}

// Returns 0 whatever the outcome, so the result says nothing about whether a row was written.
int CDb::UpdateAlarmHistoryDB(int gunIndex, int code, bool periodStart, bool maintenance)
{
    DbSession s(AlarmRecordDb);
    if (s.isOpen())
        insertHistory(s.db(), gunIndex, code, periodStart, maintenance);
    return 0;
}

// Each output is written only when its own query succeeds, so callers should initialise them.
void CDb::GetAlarmRecordCounts(int gun, int alarmType, int &lastId, QString &lastStart, QString &lastEnd,
                               int &totalSeconds, int &monthSeconds)
{
    QMutexLocker lock(&AlarmDb_Locket);
    DbSession s(AlarmRecordDb);
    if (!s.isOpen())
        return;
    QSqlQuery q(s.db());
    // Only clearing rows are summed, since they carry the full period. The test for more than 0
    // seconds drops periods turned negative by a clock set back, and coalesce turns an empty sum
    // into 0.
    const QString lengthSum = QStringLiteral(
        "SELECT coalesce(sum(strftime('%s', alarmEndTime) - strftime('%s', alarmTime)), 0) FROM Alarm_History "
        "WHERE gunID = ? AND alarmType = ? AND alarmACT = 1 "
        "AND strftime('%s', alarmEndTime) - strftime('%s', alarmTime) > 0");
    q.prepare(lengthSum);
    q.addBindValue(gun);
    q.addBindValue(alarmType);
    if (q.exec() && q.next())
        totalSeconds = q.value(0).toInt();

    const QDate today = QDateTime::fromSecsSinceEpoch(tcu::nowSecs(), Qt::LocalTime).date();
    // The month is a half-open range, and addMonths carries December into January. A period counts
    // wholly in the month it ends: 31 January 23:00 to 1 February 01:00 adds 7200 seconds to
    // February.
    const QDate first(today.year(), today.month(), 1);
    const QString fmt = QStringLiteral("yyyy-MM-dd 00:00:00");
    q.prepare(lengthSum + QStringLiteral(" AND alarmEndTime >= ? AND alarmEndTime < ?"));
    q.addBindValue(gun);
    q.addBindValue(alarmType);
    q.addBindValue(first.toString(fmt));
    q.addBindValue(first.addMonths(1).toString(fmt));
    if (q.exec() && q.next())
        monthSeconds = q.value(0).toInt();

    // The newest row is chosen by id, so clock changes don't affect the choice.
    q.prepare(QStringLiteral("SELECT id, alarmTime, alarmEndTime, alarmACT FROM Alarm_History "
                             "WHERE gunID = ? AND alarmType = ? ORDER BY id DESC LIMIT 1"));
    q.addBindValue(gun);
    q.addBindValue(alarmType);
    if (!q.exec())
        return;
    if (!q.next()) {
        lastId = 0;
        lastStart.clear();
        lastEnd.clear();
        return;
    }
    lastId = q.value(0).toInt();
    lastStart = isoText(q.value(1).toString());
    // For a cleared alarm the end is alarmEndTime; while one stands, the end repeats its start.
    lastEnd = isoText(q.value(q.value(3).toInt() == 1 ? 2 : 1).toString());
}

// Gun 0 selects all guns. Both dates are inclusive and compared with the first ten characters of
// alarmTime, so they need the form yyyy-MM-dd. Keys count from 0, newest first.
void CDb::GetAlarmRecordList(int gun, QString dateFrom, QString dateTo, QMap<int, QMap<QString, QString>> &list)
{
    QMutexLocker lock(&AlarmDb_Locket);
    DbSession s(AlarmRecordDb);
    if (!s.isOpen())
        return;
    // An alarm ends with the gun's next fault row: the one that clears it,
    // or the one of the code that replaced it.
    QString sql = QStringLiteral(
        "SELECT h.gunID, h.alarmTime, h.alarmCode, (SELECT n.alarmEndTime FROM Alarm_History n "
        "WHERE n.gunID = h.gunID AND n.alarmType = 0 AND n.id > h.id ORDER BY n.id LIMIT 1) "
        "FROM Alarm_History h WHERE h.alarmType = 0 AND h.alarmACT = 0 AND substr(h.alarmTime, 1, 10) BETWEEN ? AND ?");
    if (gun != 0)
        sql += QStringLiteral(" AND h.gunID = ?");
    sql += QStringLiteral(" ORDER BY h.id DESC");
    QSqlQuery q(s.db());
    q.prepare(sql);
    q.addBindValue(dateFrom);
    q.addBindValue(dateTo);
    if (gun != 0)
        q.addBindValue(gun);
    if (!q.exec())
        return;
    int n = 0;
    while (q.next()) {
        QMap<QString, QString> row;
        row.insert(QStringLiteral("gunID"), QString::number(q.value(0).toInt()));
        row.insert(QStringLiteral("alarmTime"), q.value(1).toString());
        row.insert(QStringLiteral("alarmCode"), QString::number(q.value(2).toInt()));
        row.insert(QStringLiteral("alarmEnd"), q.value(3).toString());
        list.insert(n++, row);
    }
}

// Only the history is emptied. The last values stay, so a standing fault isn't recorded again, and
// ids restart at 1.
int CDb::ClearAlarm_Record()
{
    QMutexLocker lock(&AlarmDb_Locket);
    DbSession s(AlarmRecordDb);
    if (!s.isOpen())
        return false;
    QSqlQuery q(s.db());
    return q.exec(QStringLiteral("DELETE FROM Alarm_History"));
}

int CDb::initACTAlarmData() { return insertSingleRow("Alarm_LastTime"); }

int CDb::initACTMaintenanceData() { return insertSingleRow("Maintenance_LastTime"); }

int CDb::getLastAlarmData() { return loadLast("Alarm_LastTime", false); }

int CDb::getLastMaintenanceData() { return loadLast("Maintenance_LastTime", true); }
