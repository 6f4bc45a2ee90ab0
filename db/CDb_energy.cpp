// Energy history: each gun's daily meter snapshots (DBData), the register
// first seen per day (DBNewData), the year/month/day energies computed from
// the snapshots, and the charge statistics of the charge history.
#include "CDb.h"

#include "records/SysPileParam.h"
#include "runtime/Clock.h"

#include <QDate>
#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>
#include <cstdio>
#include <functional>

// Stores cumulative meter registers in DBData and DBNewData and turns them into energy by
// subtracting one reading from another. The entry points that touch the databases take a mutex and
// hand over to an underscore-named worker, which takes no lock itself and so relies on its caller
// holding it. Snapshot writes fetch the register through the installed meter reader. Saving a row,
// or finding one by date, puts its Time text in timeCache; an update locates its row by that text,
// so one of the two must come first for that gun. The first DBNewData row can supply the starting
// register for the energy rules.
QString CDb::timeCache[24];

namespace {

// Null until setMeterReader is called; until then registers read as 0, so snapshot writes store
// nothing and still report success.
CDb::MeterReader g_meterReader = nullptr;

// Piles count from 0 but guns from 1. Gun 0, which the energy queries accept as no gun filter, is
// refused here.
bool validGun(int pile, int gun) { return pile >= 0 && pile < PILE_COUNT && gun >= 1 && gun <= MAX_GUNS; }

// Pile 0 gun 1 takes slot 0 and pile 1 gun 1 takes slot MAX_GUNS. Call it after validGun, since
// gun 0 of pile 0 would give -1.
int cacheIndex(int pile, int gun) { return pile * MAX_GUNS + gun - 1; }

// Local time decides which day, month and year a snapshot belongs to.
QDateTime localNow() { return QDateTime::fromSecsSinceEpoch(tcu::nowSecs(), Qt::LocalTime); }

QString todayText() { return localNow().date().toString(QStringLiteral("yyyy-MM-dd")); }

// The placeholders are positional, so the column order here and the bind order in insertDBData
// must change together.
const char kInsertDBData[] = "INSERT INTO DBData (Time, Year, Month, Day, DC_AC, Gun_No, DBValue, tCnt) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

// Inserts one DBData row dated at the given local time; its Time text on success.
bool insertDBData(QSqlDatabase &db, int pile, int gun, uint32_t value, const QDateTime &at, int tCnt, QString *timeText)
{
    // This text later identifies the row for updates. The date columns come from the same instant,
    // so they cannot disagree with it.
    const QString text = at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QSqlQuery q(db);
    q.prepare(QLatin1String(kInsertDBData));
    q.addBindValue(text);
    q.addBindValue(at.date().year());
    q.addBindValue(at.date().month());
    q.addBindValue(at.date().day());
    q.addBindValue(pile);
    q.addBindValue(gun);
    // Widened to 64 bits so that a register above 2147483647 is stored as a positive number.
    q.addBindValue(qlonglong(value));
    q.addBindValue(tCnt);
    if (!q.exec())
        return false;
    if (timeText)
        *timeText = text;
    return true;
}

// Writes a gun's snapshot row in its own transaction with the gun's meter
// register; a gun whose meter has not been read yet (0) writes nothing and
// counts as done. committed runs once the write is committed.
bool writeSnapshot(int pile, int gun, const std::function<bool(QSqlDatabase &, uint32_t)> &write,
                   const std::function<void()> &committed = {})
{
    if (!validGun(pile, gun))
        return false;
    // Read once, before the transaction opens; the same value is tested for 0 and passed to the
    // write.
    const uint32_t reg = CDb::currentMeterRegister(pile, gun);
    if (reg == 0)
        return true;
    DbSession s(CDb::DBDataDb);
    if (!s.isOpen() || !s.begin())
        return false;
    if (!write(s.db(), reg) || !s.commit())
        return false;
    // Waiting for the commit keeps timeCache from naming a row that was rolled back.
    if (committed)
        committed();
    return true;
}

// Here the limit is the pile's configured gun count, not MAX_GUNS. The pile test must stay first
// because pile indexes the parameter array.
bool validNewDataGun(unsigned char pile, unsigned char gun)
{
    return pile < PILE_COUNT && gun != 0 && gun <= g_SYS_pileparam[pile].Qun_Cnt;
}

// One value picked from DBData for the energy rules.
class SeriesQuery {
public:
    // Keeps a reference to the database, so the session that owns it must outlive this object. Gun
    // 0 leaves out the Gun_No filter, and rows of all guns are then treated as one series.
    SeriesQuery(QSqlDatabase &db, int gun) : m_db(db), m_gun(gun) {}

    // The DBValue of the newest (or oldest) row satisfying cond, optionally
    // only among non-zero readings. *found false when no row qualifies.
    qint64 pick(const QString &cond, const QVariantList &values, bool newest, bool nonZero, bool *found, bool *ran)
    {
        // The parentheses keep a condition containing OR from escaping the AND terms added below.
        // The condition's values are bound first and the gun last, matching the order of the
        // placeholders.
        QString sql = QStringLiteral("SELECT DBValue FROM DBData WHERE (%1)").arg(cond);
        if (nonZero)
            sql += QStringLiteral(" AND DBValue != 0");
        if (m_gun != 0)
            sql += QStringLiteral(" AND Gun_No = ?");
        // Newest and oldest go by id, that is by insertion order, not by the Time column.
        sql += newest ? QStringLiteral(" ORDER BY id DESC LIMIT 1") : QStringLiteral(" ORDER BY id ASC LIMIT 1");
        QSqlQuery q(m_db);
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (m_gun != 0)
            q.addBindValue(m_gun);
        if (!q.exec()) {
            *ran = false;
            *found = false;
            return 0;
        }
        *found = q.next();
        return *found ? q.value(0).toLongLong() : 0;
    }

    // Highest (or lowest) id among the rows satisfying cond; -1 when none.
    qint64 id(const QString &cond, const QVariantList &values, bool highest, bool *ran)
    {
        QString sql = QStringLiteral("SELECT %1(id) FROM DBData WHERE (%2)")
                          .arg(highest ? QStringLiteral("max") : QStringLiteral("min"), cond);
        if (m_gun != 0)
            sql += QStringLiteral(" AND Gun_No = ?");
        QSqlQuery q(m_db);
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (m_gun != 0)
            q.addBindValue(m_gun);
        if (!q.exec()) {
            *ran = false;
            return -1;
        }
        // max and min over no rows still return one row, holding NULL, so the null test is what
        // detects an empty match.
        if (!q.next() || q.value(0).isNull())
            return -1;
        return q.value(0).toLongLong();
    }

    // The register at the gun's first module report (the series' start,
    // which its first day's row no longer holds: that row is updated all
    // day) and its day; false when not known or for gun 0.
    bool start(qint64 *value, QDate *day, bool *ran)
    {
        if (m_gun == 0)
            return false;
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT DBValue, Date FROM DBNewData WHERE connectID = ? AND isFirst = 1 "
                                 "ORDER BY id ASC LIMIT 1"));
        q.addBindValue(m_gun);
        if (!q.exec()) {
            *ran = false;
            return false;
        }
        if (!q.next())
            return false;
        *value = q.value(0).toLongLong();
        *day = QDate::fromString(q.value(1).toString(), QStringLiteral("yyyy-MM-dd"));
        // Ends the first SELECT before the same query object is prepared again.
        q.finish();
        // A first register of 0 was written before the module's first
        // report (earlier releases did): it is no reading to count from.
        if (*value == 0)
            return false;
        // It starts the series only where the series' first row is of that
        // day and no lower (a history cleared or restarted since starts anew).
        QString sql = QStringLiteral("SELECT Year, Month, Day, DBValue FROM DBData");
        if (m_gun != 0)
            sql += QStringLiteral(" WHERE Gun_No = ?");
        sql += QStringLiteral(" ORDER BY id ASC LIMIT 1");
        q.prepare(sql);
        if (m_gun != 0)
            q.addBindValue(m_gun);
        if (!q.exec()) {
            *ran = false;
            return false;
        }
        // With a first report of 1000 on 5 March, a first row of 5 March holding 1200 is accepted;
        // a first row of 6 March, or one holding 900, is not.
        return day->isValid() && q.next() && QDate(q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt()) == *day
               && q.value(3).toLongLong() >= *value;
    }

private:
    QSqlDatabase &m_db;
    int m_gun;
};

// SQL expressions that build a sortable date key from the integer columns: March 2024 gives
// 202403. The zero padding makes text order equal date order for four-digit years.
const char kMonthKey[] = "printf('%d%02d', Year, Month)";
const char kDayKey[] = "printf('%d%02d%02d', Year, Month, Day)";

// Must format exactly like kMonthKey. It stays text because SQLite's printf yields text, and
// SQLite sorts any number below any text.
QString monthKey(int year, int month) { return QString::asprintf("%d%02d", year, month); }

// The counterpart of kDayKey: 5 March 2024 gives 20240305.
QString dayKey(const QDate &d) { return QString::asprintf("%d%02d%02d", d.year(), d.month(), d.day()); }

} // namespace

void CDb::setMeterReader(MeterReader reader) { g_meterReader = reader; }

uint32_t CDb::currentMeterRegister(int pile, int gun)
{
    // The local copy makes the null test and the call use the same pointer.
    const MeterReader reader = g_meterReader;
    return reader ? reader(pile, gun) : 0;
}

int CDb::GetDBData(int pile, int gun, int year, int month, int day, int *value)
{
    QMutexLocker lock(&DBDataRWLocker);
    return _GetDBData(pile, gun, year, month, day, value);
}

// Looks up a gun's row for one day. When there is none, or on failure, *value and the cached Time
// keep their former contents.
int CDb::_GetDBData(int pile, int gun, int year, int month, int day, int *value)
{
    if (!validGun(pile, gun) || !value)
        return false;
    DbSession s(DBDataDb);
    if (!s.isOpen() || !s.begin())
        return false;
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("SELECT Time, DBValue FROM DBData WHERE DC_AC = ? AND Gun_No = ? AND Year = ? "
                             "AND Month = ? AND Day = ?"));
    for (int v : {pile, gun, year, month, day})
        q.addBindValue(v);
    if (!q.exec())
        return false; // the session rolls back
    const bool found = q.next();
    if (found) {
        // Lets a following UpdataDBData rewrite this row, for instance after a restart has emptied
        // the cache.
        timeCache[cacheIndex(pile, gun)] = q.value(0).toString();
        *value = q.value(1).toInt();
    }
    // Closes the SELECT before the transaction ends. Nothing was written, so the result of the
    // commit does not affect the answer.
    q.finish();
    s.commit();
    return found;
}

// The order here is gun, then pile, the reverse of GetDBData. Both are int, so the compiler will
// not notice a swap.
int CDb::SaveDBData(int gun, int pile, int tCnt)
{
    QMutexLocker lock(&DBDataRWLocker);
    return _SaveDBData(gun, pile, tCnt);
}

// Adds a new row on each call with a non-zero register. text is filled during the insert and
// reaches the cache once the commit has succeeded; with a register of 0 the call returns true and
// the cache stays as it was.
int CDb::_SaveDBData(int gun, int pile, int tCnt)
{
    QString text;
    return writeSnapshot(
        pile, gun,
        [&](QSqlDatabase &db, uint32_t reg) { return insertDBData(db, pile, gun, reg, localNow(), tCnt, &text); },
        [&] { timeCache[cacheIndex(pile, gun)] = text; });
}

int CDb::UpdataDBData(int gun, int pile, int tCnt)
{
    QMutexLocker lock(&DBDataRWLocker);
    return _UpdataDBData(gun, pile, tCnt);
}

// Overwrites the value of the row remembered in timeCache. Time and the date columns are left
// alone, so the row keeps its day. True means the statement ran and was committed: an UPDATE that
// matches no row also succeeds.
int CDb::_UpdataDBData(int gun, int pile, int tCnt)
{
    return writeSnapshot(pile, gun, [&](QSqlDatabase &db, uint32_t reg) {
        QSqlQuery q(db);
        q.prepare(
            QStringLiteral("UPDATE DBData SET DBValue = ?, tCnt = ? WHERE Time = ? AND DC_AC = ? AND Gun_No = ?"));
        q.addBindValue(qlonglong(reg));
        q.addBindValue(tCnt);
        q.addBindValue(timeCache[cacheIndex(pile, gun)]);
        q.addBindValue(pile);
        q.addBindValue(gun);
        return q.exec();
    });
}

int CDb::GetTopOneDBData(int pile, int gun)
{
    QMutexLocker lock(&DBDataRWLocker);
    return _GetTopOneDBData(pile, gun);
}

// Returns the latest reading by Time, whose year-first, zero-padded text sorts chronologically. A
// result of 0 can also mean bad arguments, no row or a failed query.
int CDb::_GetTopOneDBData(int pile, int gun)
{
    if (!validGun(pile, gun))
        return 0;
    DbSession s(DBDataDb);
    if (!s.isOpen())
        return 0;
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("SELECT DBValue FROM DBData WHERE DC_AC = ? AND Gun_No = ? "
                             "ORDER BY Time DESC LIMIT 1"));
    q.addBindValue(pile);
    q.addBindValue(gun);
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

int CDb::ClearConnect_DBData(int pile, int gun)
{
    QMutexLocker lock(&DBDataRWLocker);
    return _ClearConnect_DBData(pile, gun);
}

// Restarts a gun's history at its present register. With a register of 5000, the rows for a day
// ago and for now both hold 5000, so today's energy is 0, and it becomes 30 once today's row reads
// 5030. With a register of 0 the history is just deleted.
int CDb::_ClearConnect_DBData(int pile, int gun)
{
    if (!validGun(pile, gun))
        return false;
    DbSession s(DBDataDb);
    if (!s.isOpen())
        return false;
    const uint32_t reg = currentMeterRegister(pile, gun);
    // The delete and the two restart rows go together, so a failure leaves the old history.
    if (!s.begin())
        return false;
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("DELETE FROM DBData WHERE DC_AC = ? AND Gun_No = ?"));
    q.addBindValue(pile);
    q.addBindValue(gun);
    bool ok = q.exec();
    q.finish();
    if (ok && reg != 0) {
        const QDateTime now = localNow();
        // The older row must go in first: the energy rules order by id, so it needs the lower one
        // to count as the earlier reading.
        ok = insertDBData(s.db(), pile, gun, reg, now.addSecs(-86400), 0, nullptr)
             && insertDBData(s.db(), pile, gun, reg, now, 0, nullptr);
    }
    if (ok && s.commit())
        return true;
    // Reached when the delete, either insert or the commit failed.
    s.rollback();
    return false;
}

void CDb::getSqlString_DBData(int pile, int gun, unsigned int value, unsigned int time, QString &statement)
{
    Q_UNUSED(pile);
    Q_UNUSED(gun);
    Q_UNUSED(value);
    Q_UNUSED(time);
    // Values are bound, never written into the text.
    statement = QLatin1String(kInsertDBData);
}

void CDb::GetCalculate_Power(int year, int month, int day, int gun, int &yearEnergy, int &monthEnergy, int &dayEnergy,
                             int mode)
{
    QMutexLocker lock(&DBDataRWLocker);
    _GetCalculate_Power(year, month, day, gun, yearEnergy, monthEnergy, dayEnergy, mode);
}

// Mode 0 sets the year and month energies, mode 1 the day energy; the other outputs are not
// touched. Bad arguments, a closed database or a failed query also leave outputs unchanged, so
// callers should initialise them.
void CDb::_GetCalculate_Power(int year, int month, int day, int gun, int &yearEnergy, int &monthEnergy, int &dayEnergy,
                              int mode)
{
    if (gun < 0 || gun > MAX_GUNS || (mode != 0 && mode != 1))
        return;
    DbSession s(DBDataDb);
    if (!s.isOpen())
        return;
    SeriesQuery sq(s.db(), gun);
    bool found = false;
    bool ran = true;
    qint64 startValue = 0;
    QDate startDay;
    const bool started = sq.start(&startValue, &startDay, &ran);

    if (mode == 0) {
        // Year: newest non-zero reading of the year minus the newest non-zero before it
        // (or the year's first reading).
        const qint64 a = sq.pick(QStringLiteral("Year = ?"), {year}, true, true, &found, &ran);
        qint64 result = 0;
        if (found) {
            // Searching all earlier years bridges gaps: with 800 as the last reading of 2022, none
            // in 2023 and 1500 as the newest of 2024, the result for 2024 is 700.
            qint64 b = sq.pick(QStringLiteral("Year <= ?"), {year - 1}, true, true, &found, &ran);
            // With no earlier reading, the register at the first report is preferred. If that was
            // 1000, the first day's row ended at 1040 and the newest reads 1300, the year gives
            // 300; counting from the row would give 260 and lose the first day.
            if (!found)
                b = started && startDay.year() == year
                        ? startValue
                        : sq.pick(QStringLiteral("Year = ?"), {year}, false, false, &found, &ran);
            result = a - b;
        }
        if (ran)
            yearEnergy = int(result);

        // The month is judged by its own queries, so a failed year query does not hold it back.
        ran = true;
        // January looks back to December of the year before: for January 2024 the key is 202312.
        const int prevYear = month == 1 ? year - 1 : year;
        const int prevMonth = month == 1 ? 12 : month - 1;
        const qint64 am = sq.pick(QStringLiteral("Year = ? AND Month = ?"), {year, month}, true, true, &found, &ran);
        result = 0;
        if (found) {
            // Takes the newest non-zero reading of the previous month or any month before it, so
            // months without rows are bridged as well.
            qint64 b = sq.pick(QStringLiteral("%1 <= ?").arg(QLatin1String(kMonthKey)), {monthKey(prevYear, prevMonth)},
                               true, true, &found, &ran);
            if (!found)
                b = started && startDay.year() == year && startDay.month() == month
                        ? startValue
                        : sq.pick(QStringLiteral("Year = ? AND Month = ?"), {year, month}, false, false, &found, &ran);
            result = am - b;
        }
        if (ran)
            monthEnergy = int(result);
        return;
    }

    // An impossible date such as 30 February leaves dayEnergy unchanged.
    const QDate date(year, month, day);
    if (!date.isValid())
        return;
    const QString dayCond = QStringLiteral("Year = ? AND Month = ? AND Day = ?");
    const QVariantList dayValues = {year, month, day};
    const QString beforeCond = QStringLiteral("%1 <= ?").arg(QLatin1String(kDayKey));
    // Date arithmetic handles month and year ends: for 1 March 2024 the key is 20240229.
    const QVariantList beforeValues = {dayKey(date.addDays(-1))};

    qint64 result = 0;
    const qint64 lastOfDay = sq.id(dayCond, dayValues, true, &ran);
    const qint64 firstEver = sq.id(QStringLiteral("1"), {}, false, &ran);
    // The ids are equal when the day's only row is also the oldest of the series. The test for >=
    // 0 matters because both are -1 when there are no rows.
    if (lastOfDay >= 0 && lastOfDay == firstEver) {
        // The series' first day: from the register at the first report.
        if (started && startDay == date) {
            bool dayFound = false;
            const qint64 dayLast = sq.pick(dayCond, dayValues, true, false, &dayFound, &ran);
            // A start of 1000 and a row of 1040 give 40; a row at or below the start gives 0.
            result = dayFound && dayLast > startValue ? dayLast - startValue : 0;
        }
    } else {
        bool dayFound = false;
        const qint64 dayLast = sq.pick(dayCond, dayValues, true, false, &dayFound, &ran);
        qint64 t = dayLast;
        // A day without a row falls back to the last earlier row. Then a and b below are the same
        // reading and the day's energy is 0.
        if (!dayFound)
            t = sq.pick(beforeCond, beforeValues, true, false, &found, &ran);
        // A newest reading of 0 is taken as no usable meter value, so the day gives 0 instead of a
        // large negative difference.
        if (t != 0) {
            bool bFound = false;
            // Zero readings are skipped here: after earlier rows of 1500 and then 0, a row of 1530
            // today gives 30.
            const qint64 b = sq.pick(beforeCond, beforeValues, true, true, &bFound, &ran);
            const qint64 a = dayFound ? dayLast : b;
            result = a - (bFound ? b : 0);
        }
    }
    if (ran)
        dayEnergy = int(result);
}

int CDb::UpdateDBNewDataDb(unsigned char pile, unsigned char gun, unsigned int value)
{
    QMutexLocker lock(&DBDataRWLocker);
    return _UpdateDBNewDataDb(pile, gun, value);
}

// Stores at most one register per gun and day, the first non-zero one it is given. Later calls on
// that day return true and change nothing.
int CDb::_UpdateDBNewDataDb(unsigned char pile, unsigned char gun, unsigned int value)
{
    if (!validNewDataGun(pile, gun))
        return false;
    DbSession s(DBDataDb);
    if (!s.isOpen())
        return false;
    const QString today = todayText();
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("SELECT count(*) FROM DBNewData WHERE DC_AC = ? AND connectID = ?"));
    q.addBindValue(pile);
    q.addBindValue(gun);
    if (!q.exec() || !q.next())
        return false;
    // The mark goes to a row inserted while the gun has none. SeriesQuery::start looks for it to
    // find where the series begins.
    int isFirst = q.value(0).toInt() == 0 ? 1 : 0;
    q.finish();
    if (!isFirst) {
        const QString sql = QStringLiteral("SELECT count(*) FROM DBNewData WHERE DC_AC = ? AND connectID = ? "
                                           "AND Date = ?");
        std::printf("%s\n", sql.toUtf8().constData());
        std::fflush(stdout);
        q.prepare(sql);
        q.addBindValue(pile);
        q.addBindValue(gun);
        q.addBindValue(today);
        if (!q.exec() || !q.next())
            return false;
        if (q.value(0).toInt() > 0)
            return true;
        q.finish();
    }
    // Tested after the lookup, so a 0 on a day already recorded still succeeds. On a new day it
    // returns false and leaves the day open for a later reading.
    if (value == 0)
        return false;
    q.prepare(QStringLiteral("INSERT INTO DBNewData (DC_AC, connectID, isFirst, DBValue, Date) "
                             "VALUES (?, ?, ?, ?, ?)"));
    q.addBindValue(pile);
    q.addBindValue(gun);
    q.addBindValue(isFirst);
    q.addBindValue(qlonglong(value));
    q.addBindValue(today);
    return q.exec();
}

int CDb::GetDBNewDataDb(unsigned char pile, unsigned char gun, unsigned char first, QString date, unsigned int &value)
{
    QMutexLocker lock(&DBDataRWLocker);
    return _GetDBNewDataDb(pile, gun, first, date, value);
}

// A non-zero first ignores date and fetches the gun's starting register. Otherwise date must be in
// the yyyy-MM-dd form used when the row was stored, as it is compared as text. value changes only
// when a row is found.
int CDb::_GetDBNewDataDb(unsigned char pile, unsigned char gun, unsigned char first, QString date, unsigned int &value)
{
    if (!validNewDataGun(pile, gun))
        return false;
    DbSession s(DBDataDb);
    if (!s.isOpen())
        return false;
    QSqlQuery q(s.db());
    if (first) {
        q.prepare(QStringLiteral("SELECT DBValue FROM DBNewData WHERE DC_AC = ? AND connectID = ? AND isFirst = 1"));
        q.addBindValue(pile);
        q.addBindValue(gun);
    } else {
        q.prepare(QStringLiteral("SELECT DBValue FROM DBNewData WHERE DC_AC = ? AND connectID = ? AND Date = ?"));
        q.addBindValue(pile);
        q.addBindValue(gun);
        q.addBindValue(date);
    }
    if (!q.exec())
        return false;
    bool found = false;
    while (q.next()) {
        value = q.value(0).toUInt();
        found = true;
    }
    return found;
}

int CDb::DeleteDBNewData(unsigned char pile, unsigned char gun, unsigned char mode, QString date)
{
    QMutexLocker lock(&DBDataRWLocker);
    return _DeleteDBNewData(pile, gun, mode, date);
}

// Returns true when the statement ran, even if no row matched. If mode 0 removes the isFirst row
// while other days remain, the next insert is not marked as first, because the gun still has rows;
// after mode 1 it is.
int CDb::_DeleteDBNewData(unsigned char pile, unsigned char gun, unsigned char mode, QString date)
{
    if (!validNewDataGun(pile, gun))
        return false;
    DbSession s(DBDataDb);
    if (!s.isOpen())
        return false;
    QSqlQuery q(s.db());
    if (mode == 0) {
        q.prepare(QStringLiteral("DELETE FROM DBNewData WHERE DC_AC = ? AND connectID = ? AND Date = ?"));
        q.addBindValue(pile);
        q.addBindValue(gun);
        q.addBindValue(date);
    } else if (mode == 1) {
        q.prepare(QStringLiteral("DELETE FROM DBNewData WHERE DC_AC = ? AND connectID = ?"));
        q.addBindValue(pile);
        q.addBindValue(gun);
    } else {
        // Any mode other than 0 and 1 empties the table for all piles and guns, though the pile
        // and gun passed in must still be valid.
        q.prepare(QStringLiteral("DELETE FROM DBNewData"));
    }
    return q.exec();
}

int CDb::getChargeDTMsg_fromRecord(unsigned char pile, unsigned char gun, unsigned int &energy, unsigned int &stops,
                                   unsigned int &count, unsigned int &seconds, unsigned char allDays)
{
    QMutexLocker lock(&recordDb_Locket);
    return _getChargeDTMsg_fromRecord(pile, gun, energy, stops, count, seconds, allDays);
}

// Sums up the charges of one pile. Gun 0 covers all its guns, and a non-zero allDays drops the
// restriction to today. The outputs are assigned together after the loop, so a failure leaves all
// four as they were.
int CDb::_getChargeDTMsg_fromRecord(unsigned char pile, unsigned char gun, unsigned int &energy, unsigned int &stops,
                                    unsigned int &count, unsigned int &seconds, unsigned char allDays)
{
    DbSession s(ocppchargingHistoryDb);
    if (!s.isOpen())
        return false;
    QString sql = QStringLiteral("SELECT start_time, End_Time, Energe_NOW, start_Energe, Stop_Type "
                                 "FROM charging_history WHERE dc_ac_type = ?");
    // Values are appended in step with the SQL text, which keeps them aligned with the positional
    // placeholders.
    QVariantList values = {int(pile)};
    if (gun != 0) {
        sql += QStringLiteral(" AND Gun_cn = ?");
        values << int(gun);
    }
    if (!allDays) {
        const QString today = todayText();
        // A charge belongs to the day it ended: one running from 23:50 yesterday to 00:20 today
        // counts in full today, with 1800 seconds.
        sql += QStringLiteral(" AND End_Time >= ? AND End_Time <= ?");
        values << today + QStringLiteral("T00:00:00") << today + QStringLiteral("T23:59:59");
    }
    QSqlQuery q(s.db());
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        return false;
    const QString format = QStringLiteral("yyyy-MM-ddThh:mm:ss");
    quint64 e = 0, secs = 0;
    unsigned int n = 0, st = 0;
    while (q.next()) {
        // Each row counts as a charge, even when its energy or duration is left out below.
        ++n;
        // A row whose register went backwards (meter exchange) or whose times are
        // unreadable adds nothing rather than wrapping the unsigned sums.
        const qint64 used = q.value(2).toLongLong() - q.value(3).toLongLong();
        if (used > 0)
            e += quint64(used);
        if (q.value(4).toInt() != 0)
            ++st;
        // The first 19 characters are the date and time to the second; anything after them would
        // make the parse fail.
        QDateTime from = QDateTime::fromString(q.value(0).toString().left(19), format);
        QDateTime to = QDateTime::fromString(q.value(1).toString().left(19), format);
        from.setTimeSpec(Qt::LocalTime);
        to.setTimeSpec(Qt::LocalTime);
        // Adds time only when the end is later than the start, so a clock set back during a charge
        // cannot wrap the unsigned sum.
        if (from.isValid() && to.isValid() && to > from)
            secs += quint64(from.secsTo(to));
    }
    energy = unsigned(e);
    stops = st;
    count = n;
    seconds = unsigned(secs);
    return true;
}
