// OCPP 1.6 charging profiles in charging_profile: one row per schedule
// period, the profile's own values repeated on each row, dates as epoch
// seconds on the device clock.
#include "AuthDbSupport.h"
#include "CDb.h"
#include "Profile16Rows.h"
#include "records/GunRuntime.h"
#include "records/SysPileParam.h"
#include "runtime/My_Timestamp.h"

#include <QSqlQuery>
#include <QVariant>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Guards the use of the pile number as an index into g_SYS_pileparam; epochOf relies on its
// callers having checked it.
bool validPileIndex(int pile) { return pile >= 0 && pile < PILE_COUNT; }

// Text of blanks alone comes back empty, so insert treats it like a date that was not given.
QString trimmed(const char *text, std::size_t size)
{
    return QString::fromUtf8(text, int(::strnlen(text, size))).trimmed();
}

uint32_t epochOf(int pile, const QString &text)
{
    My_Timestamp ts;
    return ts.Get_MY_timestamp(g_SYS_pileparam[pile].SYS_officetime, text.toUtf8().constData());
}

// Loaded dates leave as epoch seconds in decimal text, not as date strings. snprintf cuts to the
// field and terminates it.
template <std::size_t N>
void setDecimal(char (&field)[N], qlonglong value)
{
    std::snprintf(field, N, "%lld", value);
}

// Builds "col = ? AND ..." from the filters that apply.
struct Filter {
    // The two lists grow together, so the nth value belongs to the nth placeholder. The column
    // name becomes part of the SQL text and must be a fixed literal; only the value is bound.
    QStringList terms;
    QVariantList values;
    void add(const char *column, const QVariant &value)
    {
        terms << QStringLiteral("%1 = ?").arg(QLatin1String(column));
        values << value;
    }
};

} // namespace

QString CDb::profileLimitText(float limit)
{
    // Through thousandths first, so 7.4f (7.3999...) stays 7.4; then the
    // integer division cuts toward zero.
    const qlonglong milli = std::llround(double(limit) * 1000.0);
    // 7.96 gives 7960, then 79, and is stored as "7.9" rather than rounded up to 8.0. 7.9996 has
    // already become 8000 in the step before and gives "8.0".
    const qlonglong tenths = milli / 100;
    return QString::number(double(tenths) / 10.0, 'f', 1);
}

int CDb::saveProfile(_OCPP16_CHARGINGPROFILE &profile, int connector, int pile)
{
    QMutexLocker lock(&Profile_Locket);
    return _saveProfile(profile, connector, pile);
}

// Returns the number of rows stored, one per schedule period, or 0 when nothing was kept.
// Replacing the old profile and inserting the new one share one transaction.
int CDb::_saveProfile(_OCPP16_CHARGINGPROFILE &profile, int connector, int pile)
{
    if (!validPileIndex(pile) || connector < 0 || connector > MAX_GUNS)
        return 0;
    DbSession s(ocppProfileDb);
    if (!s.isOpen() || !s.begin())
        return 0;
    // Leaves before the deletion, so a profile without periods replaces nothing.
    if (profile.chargingSchedulePeriod.isEmpty())
        return 0;
    profile16rows::deleteReplaced(s.db(), profile, connector, pile); // a failed deletion does not stop the save
    const int stored = profile16rows::insert(s.db(), profile, connector, pile);
    // The rollback also brings back the rows that deleteReplaced removed, so a failed save leaves
    // the former profile in force.
    if (stored <= 0) {
        // Nothing of a profile is kept unless all of it is.
        s.rollback();
        return 0;
    }
    return s.commit() ? stored : 0;
}

namespace profile16rows {

// Two kinds of rows give way on this pile and connector: those with the same profile id, at
// whatever level, and those with the same stack level and purpose, whatever their id. Other
// connectors keep theirs.
bool deleteReplaced(QSqlDatabase &db, const _OCPP16_CHARGINGPROFILE &profile, int connector, int pile)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM charging_profile WHERE dc_ac_type = ? AND connectorNo = ? AND "
                             "(chargingProfileId = ? OR (stackLevel = ? AND chargingProfilePurpose = ?))"));
    for (const QVariant &v :
         QVariantList{pile, connector, profile.chargingProfileId, profile.stackLevel, profile.chargingProfilePurpose})
        q.addBindValue(v);
    return q.exec();
}

// Returns the rows inserted, or -1 on failure. It neither opens nor ends a transaction: a failure
// at the third period leaves two rows behind until the caller rolls back.
int insert(QSqlDatabase &db, _OCPP16_CHARGINGPROFILE &profile, int connector, int pile)
{
    if (!validPileIndex(pile) || connector < 0 || connector > MAX_GUNS || profile.chargingSchedulePeriod.isEmpty())
        return -1;
    const qlonglong now = My_Timestamp().Get_MY_timestamp(0, nullptr);
    const QString from = trimmed(profile.validFrom, sizeof profile.validFrom);
    const QString to = trimmed(profile.validTo, sizeof profile.validTo);
    const QString start = trimmed(profile.startSchedule, sizeof profile.startSchedule);
    const qlonglong validFrom = from.isEmpty() ? now : qlonglong(epochOf(pile, from));
    const QString far = QLatin1String(CDb::PROFILE_FAR_DATE);
    // A profile with a recurrency gets the far date even when it carries a validTo, so the expiry
    // filter in _loadProfile does not drop it at that date.
    const qlonglong validTo = qlonglong(epochOf(pile, (to.isEmpty() || profile.recurrencyKind != 0) ? far : to));
    // A duration below 1 or above a day becomes a full day. This is written into the caller's
    // profile, which is why the parameter is not const.
    if (profile.duration < 1 || profile.duration > CDb::PROFILE_DAY_SECS)
        profile.duration = CDb::PROFILE_DAY_SECS;
    // 0 marks a profile without a start of its own; _loadProfile puts a real time in its place.
    const qlonglong startSchedule = start.isEmpty() ? 0 : qlonglong(epochOf(pile, start));
    const int pilePhases = g_SYS_pileparam[pile].Phase;

    const QString sql = QStringLiteral(
        "INSERT INTO charging_profile (dc_ac_type, connectorNo, chargingProfileId, transactionId, stackLevel, "
        "chargingProfilePurpose, chargingProfileKind, recurrencyKind, validFrom, validTo, duration, "
        "startSchedule, chargingRateUnit, minChargingRate, startPeriod, limits, numberPhases) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    QSqlQuery q(db);
    int stored = 0;
    for (const _OCPP16_CHARGINGSCHEDULEPERIOD &p : profile.chargingSchedulePeriod) {
        // The values follow the column list of the statement above. A period that gives 0 phases
        // is stored with the pile's own phase count.
        const QVariantList values{pile,
                                  connector,
                                  profile.chargingProfileId,
                                  qlonglong(profile.transactionId),
                                  profile.stackLevel,
                                  profile.chargingProfilePurpose,
                                  profile.chargingProfileKind,
                                  profile.recurrencyKind,
                                  validFrom,
                                  validTo,
                                  profile.duration,
                                  startSchedule,
                                  profile.chargingRateUnit,
                                  CDb::profileLimitText(profile.minChargingRate),
                                  p.startPeriod,
                                  CDb::profileLimitText(p.limit),
                                  p.numberPhases == 0 ? pilePhases : p.numberPhases};
        authdb::logStatement(QStringLiteral("_saveProfile"), sql, values);
        q.prepare(sql);
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            return -1;
        ++stored;
    }
    return stored;
}

} // namespace profile16rows

int CDb::loadProfile(QList<_OCPP16_CHARGINGPROFILE> &list, int purpose, int connector, int pile, int unit)
{
    QMutexLocker lock(&Profile_Locket);
    return _loadProfile(list, purpose, connector, pile, unit);
}

// The return value is 0 on every path, so only the list tells the outcome. Up to a failed query it
// keeps its old content; after a successful one it holds just the matching profiles, highest stack
// level first.
int CDb::_loadProfile(QList<_OCPP16_CHARGINGPROFILE> &list, int purpose, int connector, int pile, int unit)
{
    if (!validPileIndex(pile))
        return 0;
    DbSession s(ocppProfileDb);
    if (!s.isOpen())
        return 0;
    const qlonglong now = My_Timestamp().Get_MY_timestamp(0, nullptr);
    // Start of the current day on the device clock, the base for moving daily profiles to today.
    const qlonglong today = now - now % PROFILE_DAY_SECS;

    QSqlQuery q(s.db());
    q.prepare(QStringLiteral(
        "SELECT chargingProfileId, transactionId, stackLevel, chargingProfilePurpose, chargingProfileKind, "
        "recurrencyKind, validFrom, validTo, duration, startSchedule, chargingRateUnit, minChargingRate, "
        "startPeriod, limits, numberPhases FROM charging_profile WHERE chargingProfilePurpose = ? AND "
        "connectorNo = ? AND dc_ac_type = ? AND chargingRateUnit = ? AND validTo > ? "
        "ORDER BY stackLevel DESC, chargingProfileId DESC, startPeriod ASC"));
    // Expired profiles are filtered out, but validFrom is not tested: a profile that becomes valid
    // later is loaded too, and the caller has to look at its date.
    for (const QVariant &v : QVariantList{purpose, connector, pile, unit, now})
        q.addBindValue(v);
    if (!q.exec())
        return 0;
    list.clear();

    // Start of a profile stored without one: the charge start of the gun (or
    // of the pile for connector 0), else now.
    qlonglong chargeStart = 0;
    if (connector >= 0 && connector <= MAX_GUNS) {
        // the gun's thread writes it under its lock, which nothing holds
        // while it waits for the profile locks
        auto live = std::make_unique<Gun_Data_struct>();
        // If no live data can be copied, chargeStart stays 0 and the current time is used instead.
        if (copyGunLive(pile, connector, *live))
            chargeStart = live->ChargeStartTime;
    }

    while (q.next()) {
        _OCPP16_CHARGINGSCHEDULEPERIOD period;
        period.startPeriod = q.value(12).toInt();
        period.limit = q.value(13).toString().toFloat();
        period.numberPhases = q.value(14).toInt();
        const int id = q.value(0).toInt();
        const int stackLevel = q.value(2).toInt();

        _OCPP16_CHARGINGPROFILE *owner = nullptr;
        // Rows of one profile are adjacent thanks to the sort order, so the search from the end
        // finds the owner at the first entry it looks at.
        for (int i = list.size() - 1; i >= 0; --i) {
            if (list[i].chargingProfileId == id && list[i].stackLevel == stackLevel) {
                owner = &list[i];
                break;
            }
        }
        if (owner) {
            // Periods arrive sorted by startPeriod, so appending keeps the schedule in time order.
            // The profile's own values were taken from its first row.
            owner->chargingSchedulePeriod.append(period);
            continue;
        }
        _OCPP16_CHARGINGPROFILE p;
        p.chargingProfileId = id;
        p.transactionId = q.value(1).toLongLong();
        p.stackLevel = stackLevel;
        p.chargingProfilePurpose = q.value(3).toInt();
        p.chargingProfileKind = q.value(4).toInt();
        p.recurrencyKind = q.value(5).toInt();
        setDecimal(p.validFrom, q.value(6).toLongLong());
        setDecimal(p.validTo, q.value(7).toLongLong());
        const int duration = q.value(8).toInt();
        p.duration = (duration < 1 || duration > PROFILE_DAY_SECS) ? PROFILE_DAY_SECS : duration;
        const qlonglong stored = q.value(9).toLongLong();
        qlonglong start = stored;
        // A missing start is settled first, even for a daily profile. Otherwise recurrency kind 1
        // keeps only the time of day: a start stored at 08:00 days ago becomes 08:00 today, and
        // one at 22:00, loaded at 06:00, still lies ahead.
        if (stored == 0)
            start = chargeStart != 0 ? chargeStart : now;
        else if (p.recurrencyKind == 1)
            start = today + stored % PROFILE_DAY_SECS;
        // Weekly and the other kinds keep their stored start.
        setDecimal(p.startSchedule, start);
        p.chargingRateUnit = q.value(10).toInt();
        p.minChargingRate = q.value(11).toString().toFloat();
        p.chargingSchedulePeriod.append(period);
        list.append(p);
    }
    return 0;
}

bool CDb::deleteProfile(const _OCPP16_CHARGINGPROFILE &profile, int purpose, int connector, int stackLevel, int pile)
{
    QMutexLocker lock(&Profile_Locket);
    return _deleteProfile(profile, purpose, connector, stackLevel, pile);
}

namespace {

// The pile's placeholder comes first in the statement, so it is bound before the filter values. An
// empty filter deletes every profile of the pile. True means the deletion was committed, even if
// no row matched.
bool deleteRows(int pile, const Filter &f)
{
    DbSession s(CDb::ocppProfileDb);
    if (!s.isOpen() || !s.begin())
        return false;
    QString sql = QStringLiteral("DELETE FROM charging_profile WHERE dc_ac_type = ?");
    for (const QString &t : f.terms)
        sql += QStringLiteral(" AND ") + t;
    QSqlQuery q(s.db());
    q.prepare(sql);
    q.addBindValue(pile);
    for (const QVariant &v : f.values)
        q.addBindValue(v);
    if (!q.exec()) {
        s.rollback();
        return false;
    }
    // Releases the statement before the transaction is committed.
    q.finish();
    return s.commit();
}

} // namespace

// Each argument narrows the deletion unless it is left open: -1 for connector, profile id and
// stack level, anything outside 1 to 3 for the purpose. Id 7 with the others open removes that
// profile from all connectors of the pile. Of the profile, only its id is read.
bool CDb::_deleteProfile(const _OCPP16_CHARGINGPROFILE &profile, int purpose, int connector, int stackLevel, int pile)
{
    if (!validPileIndex(pile))
        return false;
    Filter f;
    if (connector != -1)
        f.add("connectorNo", connector);
    if (purpose >= 1 && purpose <= 3)
        f.add("chargingProfilePurpose", purpose);
    if (profile.chargingProfileId != -1)
        f.add("chargingProfileId", profile.chargingProfileId);
    if (stackLevel != -1)
        f.add("stackLevel", stackLevel);
    return deleteRows(pile, f);
}

bool CDb::deleteProfile(int connector, int pile)
{
    QMutexLocker lock(&Profile_Locket);
    return _deleteProfile(connector, pile);
}

// Restricted to profiles of purpose PROFILE16_TX; the others stay. Connector -1 covers the whole
// pile.
bool CDb::_deleteProfile(int connector, int pile)
{
    if (!validPileIndex(pile))
        return false;
    Filter f;
    f.add("chargingProfilePurpose", int(PROFILE16_TX));
    if (connector != -1)
        f.add("connectorNo", connector);
    return deleteRows(pile, f);
}

int CDb::GetProfilechargingRateUnitData()
{
    QMutexLocker lock(&Profile_Locket);
    return _GetProfilechargingRateUnitData();
}

// Takes the unit of whichever row the database returns first, across all piles and connectors. An
// empty table and a failure both give 0.
int CDb::_GetProfilechargingRateUnitData()
{
    DbSession s(ocppProfileDb);
    if (!s.isOpen())
        return 0;
    QSqlQuery q(s.db());
    if (!q.exec(QStringLiteral("SELECT chargingRateUnit FROM charging_profile")) || !q.next())
        return 0;
    return q.value(0).toInt();
}
