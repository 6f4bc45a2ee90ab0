// OCPP 2.0.1 charging profiles: chargingProfile201_Main holds one row per
// schedule and EVSE, _Sub1 one row per period and _Sub2 one row per tariff
// cost. Period and tariff rows carry only the profile and schedule ids, so
// every Main row of a profile id (a station-wide profile and its EVSE copies)
// shares them. The delete trigger removes them by profile id; where Main rows
// of that id remain, the rows are put back in the same transaction.
#include "CDb.h"
#include "records/SysPileParam.h"
#include "runtime/My_Timestamp.h"

#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Stores, deletes and reads charging profiles in ocppProfileDb. A save first removes the Main rows
// that the new profile replaces, then writes a Main row, periods and tariff costs schedule by
// schedule in one transaction. Saves and deletes both go through deleteMainKeepingShared, which
// reads the shared rows before the DELETE and inserts them again after it. On the reading side,
// the id query and the report look at rows with setByPlie 0, while the composite load lists the
// unexpired profiles of one purpose. The public methods take Profile_Locket; the underscore
// methods open their own DbSession but take no lock.
const QString kMain = QStringLiteral("chargingProfile201_Main");
const QString kSub1 = QStringLiteral("chargingProfile201_Sub1");
const QString kSub2 = QStringLiteral("chargingProfile201_Sub2");

// The pile number is stored in dc_ac_type and also indexes g_SYS_pileparam in the composite load,
// so a number outside 0 to PILE_COUNT - 1 has to be refused before either use.
bool validPileIndex(int pile) { return pile >= 0 && pile < PILE_COUNT; }

// strnlen stops at N, so a field filled to its last byte without a terminator is still read within
// its bounds.
template <std::size_t N>
QString textOfField(const char (&field)[N])
{
    return QString::fromUtf8(field, int(::strnlen(field, N)));
}

// The limit counts UTF-8 bytes, not characters: at most N - 1 are copied and one is kept for the
// terminator. An empty text empties the field.
template <std::size_t N>
void copyField(char (&field)[N], const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const std::size_t n = std::min<std::size_t>(std::size_t(utf8.size()), N - 1);
    std::memcpy(field, utf8.constData(), n);
    field[n] = '\0';
}

// Six significant digits drop the noise of widening a float: 32.1f is about 32.0999985 as a double
// but becomes "32.1" here.
QString sixDigits(float v) { return QString::number(double(v), 'g', 6); }

// Prints the statement with its question marks; the bound values do not appear.
void echo(const QString &sql) { std::printf("%s\n", sql.toUtf8().constData()); }

// Values are bound by position, so their order must follow the question marks in sql. A SELECT
// stays open for the caller to step through; other statements are finished at once so that the
// same query object can be prepared again.
bool bindExec(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    const bool ok = q.exec();
    if (ok && !q.isSelect())
        q.finish();
    return ok;
}

// A condition on Main rows with its values.
struct MainFilter {
    // The text is pasted into larger statements, once inside NOT (...), so it must be a complete
    // condition without the word WHERE. The values hold one entry per question mark, in the same
    // order.
    QString where;
    QVariantList values;
};

// Whole records are held in memory, as the rows are gone from the tables by the time they are
// written back.
struct KeptRows {
    QList<QSqlRecord> sub1;
    QList<QSqlRecord> sub2;
};

// Period and tariff rows of the profile ids that the filter's deletion will
// touch but that Main rows outside the filter still use.
bool keepShared(QSqlDatabase &db, const MainFilter &f, KeptRows &kept)
{
    // Take profile 7 with Main rows on EVSE 0 and 1 of one pile. A filter for EVSE 1 puts 7 into
    // both sub-selects, so its rows are kept. A filter for id 7 on that pile covers both Main
    // rows, the second sub-select lacks 7, and its rows are left to go with the trigger.
    for (const QString &table : {kSub1, kSub2}) {
        QSqlQuery q(db);
        const QString sql =
            QStringLiteral("SELECT * FROM %1 WHERE chargingProfileId IN (SELECT chargingProfileId FROM %2 "
                           "WHERE %3) AND chargingProfileId IN (SELECT chargingProfileId FROM %2 WHERE NOT (%3))")
                .arg(table, kMain, f.where);
        // The condition appears twice in the statement, so its values are bound twice.
        if (!bindExec(q, sql, f.values + f.values))
            return false;
        QList<QSqlRecord> &out = table == kSub1 ? kept.sub1 : kept.sub2;
        while (q.next())
            out.append(q.record());
    }
    return true;
}

// Column names come from the record, which was read with SELECT *, so a new table column is
// carried along without a change here. No rows counts as success, and the first failed insert ends
// the work.
bool restore(QSqlDatabase &db, const QString &table, const QList<QSqlRecord> &rows)
{
    for (const QSqlRecord &r : rows) {
        QStringList names;
        QStringList marks;
        QVariantList values;
        for (int i = 0; i < r.count(); ++i) {
            names << r.fieldName(i);
            marks << QStringLiteral("?");
            values << r.value(i);
        }
        QSqlQuery q(db);
        if (!bindExec(q,
                      QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                      values))
            return false;
    }
    return true;
}

// Deletes the Main rows of the filter, keeping the period and tariff rows that
// remaining Main rows still use. Runs inside the caller's transaction.
bool deleteMainKeepingShared(QSqlDatabase &db, const MainFilter &f)
{
    KeptRows kept;
    // This has to come before the DELETE: the trigger removes the rows with it, and a later read
    // would find nothing to keep.
    if (!keepShared(db, f, kept))
        return false;
    QSqlQuery q(db);
    if (!bindExec(q, QStringLiteral("DELETE FROM %1 WHERE %2").arg(kMain, f.where), f.values))
        return false;
    // The trigger has already cleared the rows of these ids, so the inserts do not double them.
    return restore(db, kSub1, kept.sub1) && restore(db, kSub2, kept.sub2);
}

} // namespace

// The result is the number of periods written over all schedules, or 0 if the save failed.
int CDb::saveProfile201(const _OCPP201_ChargingProfileType &profile, int evse, int pile, int source, int setByPlie)
{
    QMutexLocker lock(&Profile_Locket);
    return _saveProfile201(profile, evse, pile, source, setByPlie);
}

namespace {

// The setByPlie column is named only when the flag is set; otherwise the table's default fills it.
// That makes 21 question marks with the flag and 20 without, and mainValues must supply the same
// number in the same order.
QString mainInsertSql(bool setByPlie)
{
    return QStringLiteral(
               "INSERT INTO chargingProfile201_Main (dc_ac_type, evseId, chargingLimitSource, chargingProfileId, "
               "transactionId, stackLevel, chargingProfilePurpose, chargingProfileKind, recurrencyKind, validFrom, "
               "validTo, chargingScheduleIndex, chargingScheduleId, duration, startSchedule, chargingRateUnit, "
               "minChargingRate, salesTariffId, salesTariffDescription, numEPriceLevels%1) VALUES "
               "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?%2)")
        .arg(setByPlie ? QStringLiteral(", setByPlie") : QString(), setByPlie ? QStringLiteral(", ?") : QString());
}

// savePeriods binds its seven values in this column order, so the two change together.
const QString kSub1Insert = QStringLiteral(
    "INSERT INTO chargingProfile201_Sub1 (chargingProfileId, chargingScheduleId, periodsIndex, startPeriod, "
    "chargingLimit, numberPhases, phaseToUse) VALUES (?, ?, ?, ?, ?, ?, ?)");
// saveTariff binds twelve values in this order. The three index columns hold the positions of the
// entry, of the consumption cost within it and of the cost within that.
const QString kSub2Insert =
    QStringLiteral("INSERT INTO chargingProfile201_Sub2 (chargingProfileId, chargingScheduleId, salesTariffEntryIndex, "
                   "ePriceLevel, relativeTimeInterval_start, relativeTimeInterval_duration, consumptionCostIndex, "
                   "consumptionCost_startValue, consumptionCost_costIndex, cost_costKind, cost_amount, "
                   "cost_amountMultiplier) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");

// Where and by whom a profile is saved.
struct SaveTarget {
    int evse;
    int pile;
    int source;
    bool setByPlie;
};

// The Main row of schedule `index` of the profile.
QVariantList mainValues(const _OCPP201_ChargingProfileType &profile, int index, const SaveTarget &t)
{
    const _OCPP201_ChargingScheduleType &sch = profile.chargingSchedule[index];
    // The order follows the column list in mainInsertSql. A tariff id of 0 or below means no
    // tariff and is stored as 0. minChargingRate goes in as text, and the readers turn it back
    // with toString().toFloat().
    QVariantList main{t.pile,
                      t.evse,
                      t.source,
                      profile.id,
                      textOfField(profile.transactionId),
                      profile.stackLevel,
                      profile.chargingProfilePurpose,
                      profile.chargingProfileKind,
                      profile.recurrencyKind,
                      textOfField(profile.validFrom),
                      textOfField(profile.validTo),
                      index,
                      sch.id,
                      sch.duration,
                      textOfField(sch.startSchedule),
                      sch.chargingRateUnit,
                      sixDigits(sch.minChargingRate),
                      sch.salesTariff.id > 0 ? sch.salesTariff.id : 0,
                      textOfField(sch.salesTariff.salesTariffDescription),
                      sch.salesTariff.numEPriceLevels};
    // This value belongs to the optional last column, so it must stay at the end of the list.
    if (t.setByPlie)
        main << 1;
    return main;
}

// The newest save of a profile id defines its shared periods: the earlier
// period and tariff rows of the schedule go.
bool clearSchedule(QSqlQuery &q, int profileId, int scheduleId)
{
    // Without this step, saving profile 7 for EVSE 1 and then for EVSE 2 would leave two sets of
    // periods under the same pair of ids. Schedule ids within one profile have to differ, or a
    // later schedule clears the periods of an earlier one.
    for (const QString &table : {kSub1, kSub2})
        if (!bindExec(
                q, QStringLiteral("DELETE FROM %1 WHERE chargingProfileId = ? AND chargingScheduleId = ?").arg(table),
                {profileId, scheduleId}))
            return false;
    return true;
}

// The schedule's periods; `periods` counts the rows written.
bool savePeriods(QSqlQuery &q, int profileId, const _OCPP201_ChargingScheduleType &sch, int &periods)
{
    // The first negative startPeriod ends the list, so nothing after it is written. The position j
    // is stored as periodsIndex and becomes the array position again on loading.
    for (int j = 0; j < OCPP201_PERIODS_MAX && sch.chargingSchedulePeriod[j].startPeriod >= 0; ++j) {
        const _OCPP201_ChargingSchedulePeriodType &p = sch.chargingSchedulePeriod[j];
        echo(kSub1Insert);
        if (!bindExec(
                q, kSub1Insert,
                {profileId, sch.id, j, p.startPeriod, sixDigits(p.limit).toDouble(), p.numberPhases, p.phaseToUse}))
            return false;
        // The caller passes the same counter for each schedule, so it adds up over the whole
        // profile.
        ++periods;
    }
    return true;
}

// One row per cost of the schedule's sales tariff.
bool saveTariff(QSqlQuery &q, int profileId, const _OCPP201_ChargingScheduleType &sch)
{
    // A schedule without a tariff is a normal case and must not make the save fail.
    if (sch.salesTariff.id <= 0)
        return true;
    const auto &entries = sch.salesTariff.salesTariffEntry;
    // Each level has its own end mark: a negative start for entries, a negative startValue for
    // consumption costs and costKind -1 for costs. An entry with two consumption costs of one cost
    // each gives two rows with the same k; an entry without costs leaves no row.
    for (int k = 0; k < int(entries.size()) && k < OCPP201_TARIFF_ENTRIES_MAX; ++k) {
        const _OCPP201_SalesTariffEntryType &e = entries[std::size_t(k)];
        if (e.relativeTimeInterval.start < 0)
            break;
        for (int l = 0; l < OCPP201_CONSUMPTION_COSTS_MAX && e.consumptionCost[l].startValue >= 0; ++l) {
            const _OCPP201_ConsumptionCostType &cc = e.consumptionCost[l];
            for (int m = 0; m < OCPP201_COSTS_MAX && cc.cost[m].costKind != -1; ++m) {
                echo(kSub2Insert);
                if (!bindExec(q, kSub2Insert,
                              {profileId, sch.id, k, e.ePriceLevel, e.relativeTimeInterval.start,
                               e.relativeTimeInterval.duration, l, sixDigits(cc.startValue).toDouble(), m,
                               cc.cost[m].costKind, cc.cost[m].amount, cc.cost[m].amountMultiplier}))
                    return false;
            }
        }
    }
    return true;
}

// Schedule `index` of the profile: its Main row, periods and tariff.
bool saveSchedule(QSqlQuery &q, const _OCPP201_ChargingProfileType &profile, int index, const SaveTarget &t,
                  int &periods)
{
    const _OCPP201_ChargingScheduleType &sch = profile.chargingSchedule[index];
    // The old rows go before the new ones are written; the other way round, this would delete the
    // periods just saved.
    if (!clearSchedule(q, profile.id, sch.id))
        return false;
    const QString mainSql = mainInsertSql(t.setByPlie);
    echo(mainSql);
    // The chain stops at the first failure and leaves the undoing to the caller's rollback.
    return bindExec(q, mainSql, mainValues(profile, index, t)) && savePeriods(q, profile.id, sch, periods)
           && saveTariff(q, profile.id, sch);
}

} // namespace

int CDb::_saveProfile201(const _OCPP201_ChargingProfileType &profile, int evse, int pile, int source, int setByPlie)
{
    // EVSE 0 passes because it stands for the whole station.
    if (!validPileIndex(pile) || evse < 0)
        return 0;
    DbSession s(ocppProfileDb);
    if (!s.isOpen() || !s.begin())
        return 0;
    // A profile needs a first schedule with at least one period. This also keeps the result clear:
    // a successful save counts 1 or more, so 0 means failure.
    if (profile.chargingSchedule[0].id < 0 || profile.chargingSchedule[0].chargingSchedulePeriod[0].startPeriod < 0)
        return 0;

    // On this pile and EVSE a profile gives way if it has the same id, or the same stack level and
    // purpose. Saving id 7 at level 0 for EVSE 1 removes id 5 of the same purpose and level there,
    // while the row of id 5 on EVSE 2 stays and keeps its periods.
    const MainFilter replaced{QStringLiteral("dc_ac_type = ? AND evseId = ? AND (chargingProfileId = ? OR "
                                             "(stackLevel = ? AND chargingProfilePurpose = ?))"),
                              {pile, evse, profile.id, profile.stackLevel, profile.chargingProfilePurpose}};
    // A failed replacement deletion does not stop the save (nothing changed).
    deleteMainKeepingShared(s.db(), replaced);

    // The value 1 sets the flag; any other number counts as not set.
    const SaveTarget target{evse, pile, source, setByPlie == 1};
    QSqlQuery q(s.db());
    int periods = 0;
    // Schedules are taken up to the first negative id, so the stored indexes run from 0 without
    // gaps. The report load relies on that.
    for (int i = 0; i < OCPP201_SCHEDULES_MAX && profile.chargingSchedule[i].id >= 0; ++i) {
        if (!saveSchedule(q, profile, i, target, periods)) {
            // This also undoes the removal of the replaced profiles, so after a failed save they
            // are still stored.
            s.rollback();
            return 0;
        }
    }
    return s.commit() ? periods : 0;
}

// A negative id, purpose, evse or stackLevel leaves that criterion out, while the pile is always
// applied. The result is also false when no row matches.
bool CDb::deleteProfile201(int id, int purpose, int evse, int stackLevel, int pile)
{
    QMutexLocker lock(&Profile_Locket);
    return _deleteProfile201(id, purpose, evse, stackLevel, pile);
}

bool CDb::_deleteProfile201(int id, int purpose, int evse, int stackLevel, int pile)
{
    if (!validPileIndex(pile))
        return false;
    DbSession s(ocppProfileDb);
    if (!s.isOpen())
        return false;
    MainFilter f{QStringLiteral("dc_ac_type = ?"), {pile}};
    // Condition and value are added together, which keeps question marks and values in step. With
    // id 7 and -1 for the rest, the filter becomes dc_ac_type = ? AND chargingProfileId = ?. With
    // all four at -1 it covers every Main row of the pile.
    const auto add = [&f](const char *column, int value) {
        if (value >= 0) {
            f.where += QStringLiteral(" AND %1 = ?").arg(QLatin1String(column));
            f.values << value;
        }
    };
    add("chargingProfileId", id);
    add("chargingProfilePurpose", purpose);
    add("evseId", evse);
    add("stackLevel", stackLevel);

    QSqlQuery q(s.db());
    const QString count = QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(kMain, f.where);
    echo(count);
    // A DELETE succeeds even when it hits no row, so the count is what tells a request without a
    // match from a real deletion.
    if (!bindExec(q, count, f.values) || !q.next() || q.value(0).toInt() <= 0)
        return false;
    // Closes the read before the transaction begins.
    q.finish();
    if (!s.begin())
        return false;
    if (!deleteMainKeepingShared(s.db(), f)) {
        s.rollback();
        return false;
    }
    return s.commit();
}

// Besides the count it returns, this writes the matching profile ids to out.
int CDb::loadProfile201_GetCount(int evse, int purpose, int stackLevel, const int *ids, const int *sources, int pile,
                                 int *out)
{
    QMutexLocker lock(&Profile_Locket);
    return _loadProfile201_GetCount(evse, purpose, stackLevel, ids, sources, pile, out);
}

// The out array must have room for OCPP201_PROFILE_IDS_MAX numbers. A null ids or sources pointer
// leaves that condition out.
int CDb::_loadProfile201_GetCount(int evse, int purpose, int stackLevel, const int *ids, const int *sources, int pile,
                                  int *out)
{
    if (!validPileIndex(pile) || !out)
        return 0;
    DbSession s(ocppProfileDb);
    if (!s.isOpen())
        return 0;
    // Rows saved with setByPlie 1 are not listed, in line with the same test in
    // _loadProfile201_GetData.
    QString where = QStringLiteral("dc_ac_type = ? AND setByPlie = 0");
    QVariantList values{pile};
    const auto add = [&](const char *column, int value) {
        if (value >= 0) {
            where += QStringLiteral(" AND %1 = ?").arg(QLatin1String(column));
            values << value;
        }
    };
    add("evseId", evse);
    add("chargingProfilePurpose", purpose);
    add("stackLevel", stackLevel);
    // The end test is passed in because the lists end differently: ids at any negative number,
    // sources only at -1. The ids 7, 9, -1 give IN (?, ?) with the values 7 and 9. A list without
    // usable entries adds no condition, rather than one that matches nothing.
    const auto addList = [&](const char *column, const int *list, int max, bool (*ends)(int)) {
        QStringList marks;
        for (int i = 0; list && i < max && !ends(list[i]); ++i) {
            marks << QStringLiteral("?");
            values << list[i];
        }
        if (!marks.isEmpty())
            where += QStringLiteral(" AND %1 IN (%2)").arg(QLatin1String(column), marks.join(QStringLiteral(", ")));
    };
    // A list that starts with 0 or a negative number counts as no list, so profiles of any id
    // match.
    if (ids && ids[0] > 0)
        addList("chargingProfileId", ids, OCPP201_PROFILE_IDS_MAX, [](int v) { return v < 0; });
    if (sources && sources[0] != -1)
        addList("chargingLimitSource", sources, OCPP201_LIMIT_SOURCES_MAX, [](int v) { return v == -1; });

    // A profile with three schedules has three Main rows; DISTINCT reduces them to one id.
    const QString sql = QStringLiteral("SELECT DISTINCT chargingProfileId FROM %1 WHERE %2").arg(kMain, where);
    echo(sql);
    QSqlQuery q(s.db());
    if (!bindExec(q, sql, values))
        return 0;
    int n = 0;
    // The room in out is checked before the next row is fetched, and ids beyond it are dropped.
    while (n < OCPP201_PROFILE_IDS_MAX && q.next())
        out[n++] = q.value(0).toInt();
    return n;
}

// A true result needs a Main row and at least one period. The request may already be partly filled
// when the result is false.
bool CDb::loadProfile201_GetData(int pile, int evse, int id, _OCPP201_CMD43_ReportChargingProfilesRequest &request)
{
    QMutexLocker lock(&Profile_Locket);
    return _loadProfile201_GetData(pile, evse, id, request);
}

namespace {

// Periods of one schedule into their positions; returns the rows read.
int readPeriods(QSqlDatabase &db, int profileId, _OCPP201_ChargingScheduleType &sch)
{
    // The caller must have set sch.id. A failed query gives 0, just as a schedule without rows
    // does.
    QSqlQuery q(db);
    if (!bindExec(q,
                  QStringLiteral("SELECT periodsIndex, startPeriod, chargingLimit, numberPhases, phaseToUse FROM "
                                 "chargingProfile201_Sub1 WHERE chargingProfileId = ? AND chargingScheduleId = ? "
                                 "ORDER BY periodsIndex ASC"),
                  {profileId, sch.id}))
        return 0;
    int rows = 0;
    while (q.next()) {
        const int index = q.value(0).toInt();
        // Rows arrive in ascending order, so after the first index past the array no later one can
        // fit. Negative indexes come first and are skipped.
        if (index > OCPP201_PERIODS_MAX - 1)
            break;
        if (index < 0)
            continue;
        // The stored index picks the position, not the number of rows read; positions without a
        // row keep what the struct held.
        _OCPP201_ChargingSchedulePeriodType &p = sch.chargingSchedulePeriod[index];
        p.startPeriod = q.value(1).toInt();
        // Limits are handed out as whole numbers, with halves going away from zero: 16.4 reads as
        // 16 and 16.5 as 17.
        p.limit = float(std::round(double(float(q.value(2).toDouble()))));
        p.numberPhases = q.value(3).toInt();
        p.phaseToUse = q.value(4).toInt();
        ++rows;
    }
    return rows;
}

// One Main row of a report query into the profile and schedule `index`.
void readReportRow(const QSqlQuery &q, int index, _OCPP201_CMD43_ReportChargingProfilesRequest &request)
{
    // Column numbers follow the SELECT in _loadProfile201_GetData, which reads column 7 itself and
    // passes it as index. The profile's own fields are set again for each schedule row, so the
    // last row with a value decides them.
    _OCPP201_ChargingProfileType &p = request.chargingProfile;
    // The reference keeps the array type, from which copyField learns the field's size. An empty
    // or NULL text leaves the field as it was.
    const auto setText = [&q](auto &field, int column) {
        const QString t = q.value(column).toString();
        if (!t.isEmpty())
            copyField(field, t);
    };
    setText(p.transactionId, 0);
    p.stackLevel = q.value(1).toInt();
    p.chargingProfilePurpose = q.value(2).toInt();
    p.chargingProfileKind = q.value(3).toInt();
    p.recurrencyKind = q.value(4).toInt();
    setText(p.validFrom, 5);
    setText(p.validTo, 6);
    _OCPP201_ChargingScheduleType &sch = p.chargingSchedule[index];
    sch.id = q.value(8).toInt();
    sch.duration = q.value(9).toInt();
    setText(sch.startSchedule, 10);
    sch.chargingRateUnit = q.value(11).toInt();
    sch.minChargingRate = q.value(12).toString().toFloat();
    // Of the tariff, the id, description and number of levels are filled in; its entries in _Sub2
    // are not loaded.
    sch.salesTariff.id = q.value(13).toInt();
    copyField(sch.salesTariff.salesTariffDescription, q.value(14).toString());
    sch.salesTariff.numEPriceLevels = q.value(15).toInt();
    request.chargingLimitSource = q.value(16).toInt();
}

} // namespace

bool CDb::_loadProfile201_GetData(int pile, int evse, int id, _OCPP201_CMD43_ReportChargingProfilesRequest &request)
{
    if (!validPileIndex(pile))
        return false;
    DbSession s(ocppProfileDb);
    if (!s.isOpen())
        return false;
    QSqlQuery q(s.db());
    if (!bindExec(q,
                  QStringLiteral("SELECT transactionId, stackLevel, chargingProfilePurpose, chargingProfileKind, "
                                 "recurrencyKind, validFrom, validTo, chargingScheduleIndex, chargingScheduleId, "
                                 "duration, startSchedule, chargingRateUnit, minChargingRate, salesTariffId, "
                                 "salesTariffDescription, numEPriceLevels, chargingLimitSource FROM "
                                 "chargingProfile201_Main WHERE dc_ac_type = ? AND chargingProfileId = ? AND "
                                 "evseId = ? AND setByPlie = 0"),
                  {pile, id, evse}))
        return false;
    request.evseId = evse;
    _OCPP201_ChargingProfileType &p = request.chargingProfile;
    p.id = id;
    int rows = 0;
    while (rows < OCPP201_SCHEDULES_MAX && q.next()) {
        const int index = q.value(7).toInt();
        if (index > 2)
            break;
        if (index < 0)
            continue;
        ++rows;
        readReportRow(q, index, request);
    }
    // The Main query is closed before readPeriods runs its own queries on the same connection.
    q.finish();
    if (rows == 0)
        return false;
    int periods = 0;
    // Saved indexes start at 0 without gaps, so two rows read mean that positions 0 and 1 are
    // filled.
    for (int i = 0; i < OCPP201_SCHEDULES_MAX && i < rows && p.chargingSchedule[i].id >= 0; ++i)
        periods += readPeriods(s.db(), id, p.chargingSchedule[i]);
    return periods > 0;
}

// The result counts list entries, one for each Main row and not for each profile id. If the query
// cannot run, the result is 0 and the list keeps its old content.
int CDb::loadProfile201_Composite(QList<_OCPP201_ChargingProfileType> &list, int purpose, int evse, int pile, int unit)
{
    QMutexLocker lock(&Profile_Locket);
    return _loadProfile201_Composite(list, purpose, evse, pile, unit);
}

namespace {

// One Main row of the composite query into the profile's first schedule.
void readCompositeRow(const QSqlQuery &q, My_Timestamp &ts, int offset, _OCPP201_ChargingProfileType &p)
{
    p.id = q.value(0).toInt();
    copyField(p.transactionId, q.value(1).toString());
    p.stackLevel = q.value(2).toInt();
    p.chargingProfilePurpose = q.value(3).toInt();
    p.chargingProfileKind = q.value(4).toInt();
    p.recurrencyKind = q.value(5).toInt();
    copyField(p.validFrom, q.value(6).toString());
    copyField(p.validTo, q.value(7).toString());
    // Each row gets a profile of its own, so its schedule goes to position 0 whatever its
    // chargingScheduleIndex is.
    _OCPP201_ChargingScheduleType &sch = p.chargingSchedule[0];
    sch.id = q.value(8).toInt();
    sch.chargingRateUnit = q.value(9).toInt();
    sch.minChargingRate = q.value(10).toString().toFloat();
    // The unsigned type turns a negative duration into a huge one, which the cap then cuts to a
    // full day: -1 becomes 4294967295 and then PROFILE_DAY_SECS. A duration of 0 stays 0.
    quint32 duration = quint32(q.value(11).toLongLong());
    if (duration > quint32(CDb::PROFILE_DAY_SECS))
        duration = CDb::PROFILE_DAY_SECS;
    // Both ends are needed to know the span. With a duration of 7200 and timestamps 3600 apart,
    // the duration becomes 3600; a span of 0 or less leaves it alone.
    if (p.validFrom[0] && p.validTo[0]) {
        // Signed 64-bit values let reversed ends give a negative difference instead of a huge
        // positive one.
        const qint64 d =
            qint64(ts.Get_MY_timestamp(offset, p.validTo)) - qint64(ts.Get_MY_timestamp(offset, p.validFrom));
        // A validity span shorter than the schedule ends it early.
        if (d >= 1 && d < qint64(duration) && d <= CDb::PROFILE_DAY_SECS - 1)
            duration = quint32(d);
    }
    sch.duration = int32_t(duration);
    // A schedule without a start of its own begins with the profile's validity; if that is missing
    // too, the field ends up empty.
    const QString start = q.value(12).toString();
    copyField(sch.startSchedule, start.isEmpty() ? textOfField(p.validFrom) : start);
}

} // namespace

int CDb::_loadProfile201_Composite(QList<_OCPP201_ChargingProfileType> &list, int purpose, int evse, int pile, int unit)
{
    if (!validPileIndex(pile))
        return 0;
    DbSession s(ocppProfileDb);
    if (!s.isOpen())
        return 0;
    My_Timestamp ts;
    const int offset = g_SYS_pileparam[pile].SYS_officetime;
    char utcNow[24] = {};
    ts.Get_MY_getCurrentTimeToUTC(utcNow, offset);

    QSqlQuery q(s.db());
    // validFrom is not tested, so profiles that start later are listed as well, and so are rows
    // saved with setByPlie 1. Applying datetime() to both sides compares times and not raw texts.
    // Higher stack levels come first, and among equal ones the higher profile id.
    if (!bindExec(q,
                  QStringLiteral("SELECT chargingProfileId, transactionId, stackLevel, chargingProfilePurpose, "
                                 "chargingProfileKind, recurrencyKind, validFrom, validTo, chargingScheduleId, "
                                 "chargingRateUnit, minChargingRate, duration, startSchedule FROM "
                                 "chargingProfile201_Main WHERE chargingProfilePurpose = ? AND evseId = ? AND "
                                 "dc_ac_type = ? AND chargingRateUnit = ? AND (validTo IS NULL OR validTo = '' OR "
                                 "datetime(validTo) > datetime(?)) ORDER BY stackLevel DESC, "
                                 "chargingProfileId DESC, chargingScheduleIndex ASC"),
                  {purpose, evse, pile, unit, QString::fromLatin1(utcNow)}))
        return 0;
    list.clear();
    while (q.next()) {
        list.append(_OCPP201_ChargingProfileType());
        readCompositeRow(q, ts, offset, list.last());
    }
    // Periods are read in a second pass, after this query is closed.
    q.finish();
    // An EVSE 0 limit is the whole station's: each gun is capped by it as it stands.
    for (_OCPP201_ChargingProfileType &p : list)
        readPeriods(s.db(), p.id, p.chargingSchedule[0]);
    // Entries for which no period was found are counted too.
    return list.size();
}
