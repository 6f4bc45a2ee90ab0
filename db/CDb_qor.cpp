// The Qor SOC-strategy day plan in charging_QOR_profile: one row per time
// slot, one plan for the station, read back ordered by start time.
#include "CDb.h"
#include "Profile16Rows.h"

#include <QSqlQuery>
#include <QVariant>
#include <cstdio>
#include <cstring>

int32_t &_OCPP16_DATA_06Data_mID04::maxConnectorPW(int connector)
{
    int32_t *const cells[12] = {&maxConnectorPW1, &maxConnectorPW2,  &maxConnectorPW3,  &maxConnectorPW4,
                                &maxConnectorPW5, &maxConnectorPW6,  &maxConnectorPW7,  &maxConnectorPW8,
                                &maxConnectorPW9, &maxConnectorPW10, &maxConnectorPW11, &maxConnectorPW12};
    // A number outside 1 to 12 yields maxPowerW by reference, so a write through the result would
    // change the total.
    if (connector < 1 || connector > 12)
        return maxPowerW;
    return *cells[connector - 1];
}

namespace {

QString connectorColumns()
{
    // The same text serves the INSERT and the SELECT, which keeps the twelve columns in connector
    // order in both.
    QStringList names;
    for (int i = 1; i <= 12; ++i)
        names << QStringLiteral("maxConnectorPW%1").arg(i);
    return names.join(QStringLiteral(", "));
}

bool insertEntry(QSqlDatabase &db, const _OCPP16_DATA_06Data_mID04 &entry)
{
    QSqlQuery q(db);
    // The seventeen question marks are two leading columns, twelve connectors and three closing
    // columns, bound below in that order.
    q.prepare(QStringLiteral("INSERT INTO charging_QOR_profile (chargingProfileId, maxPowerW, %1, maxBattery, "
                             "startDateTime, duration) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                  .arg(connectorColumns()));
    // maxConnectorPW returns a writable reference and is not const, so the loop needs a copy of
    // the const entry.
    _OCPP16_DATA_06Data_mID04 e = entry;
    q.addBindValue(e.chargingProfileId);
    q.addBindValue(e.maxPowerW);
    for (int i = 1; i <= 12; ++i)
        q.addBindValue(e.maxConnectorPW(i));
    q.addBindValue(e.maxBattery);
    q.addBindValue(QString::fromUtf8(e.startDateTime, int(::strnlen(e.startDateTime, sizeof e.startDateTime))));
    q.addBindValue(e.duration);
    return q.exec();
}

// "hh:mm:ss" as seconds after midnight; 0 for a text that is not one.
int32_t secondsOfDay(const QString &text)
{
    if (text.size() < 8)
        return 0;
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() < 3)
        return 0;
    // A part that is no number counts as 0 while the others still add up: "08:30:00" gives 28800 +
    // 1800 = 30600, and "08:xx:00" gives 28800.
    const auto number = [](const QString &s) {
        bool ok = false;
        const int v = s.toInt(&ok, 10);
        return ok ? v : 0;
    };
    return number(parts[0]) * 3600 + number(parts[1]) * 60 + number(parts[2]);
}

} // namespace

bool CDb::delete_OCPPProfileQOR_Data()
{
    QMutexLocker lock(&Profile_Locket);
    return _delete_OCPPProfileQOR_Data();
}

bool CDb::_delete_OCPPProfileQOR_Data()
{
    DbSession s(ocppProfileDb);
    if (!s.isOpen())
        return false;
    QSqlQuery q(s.db());
    return q.exec(QStringLiteral("DELETE FROM charging_QOR_profile"));
}

bool CDb::save_OCPPProfileQOR_Data(_OCPP16_DATA_06Data_mID04 entry)
{
    QMutexLocker lock(&Profile_Locket);
    return _save_OCPPProfileQOR_Data(entry);
}

bool CDb::_save_OCPPProfileQOR_Data(const _OCPP16_DATA_06Data_mID04 &entry)
{
    DbSession s(ocppProfileDb);
    if (!s.isOpen())
        return false;
    return insertEntry(s.db(), entry);
}

bool CDb::replace_OCPPProfileQOR_Data(const QList<_OCPP16_DATA_06Data_mID04> &entries)
{
    QMutexLocker lock(&Profile_Locket);
    return _replace_OCPPProfileQOR_Data(entries);
}

bool CDb::_replace_OCPPProfileQOR_Data(const QList<_OCPP16_DATA_06Data_mID04> &entries)
{
    DbSession s(ocppProfileDb);
    if (!s.isOpen() || !s.begin())
        return false;
    QSqlQuery q(s.db());
    // The old plan is deleted in the same transaction that writes the new one, so a failed insert
    // brings it back. An empty list leaves an empty plan.
    bool ok = q.exec(QStringLiteral("DELETE FROM charging_QOR_profile"));
    q.finish();
    for (const _OCPP16_DATA_06Data_mID04 &e : entries) {
        if (!ok)
            break;
        ok = insertEntry(s.db(), e);
    }
    if (!ok) {
        s.rollback();
        return false;
    }
    return s.commit();
}

bool CDb::save_OCPPProfileQOR_Plan(const QList<_OCPP16_DATA_06Data_mID04> &entries,
                                   QList<_OCPP16_CHARGINGPROFILE> &profiles, int pile)
{
    QMutexLocker lock(&Profile_Locket);
    return _save_OCPPProfileQOR_Plan(entries, profiles, pile);
}

bool CDb::_save_OCPPProfileQOR_Plan(const QList<_OCPP16_DATA_06Data_mID04> &entries,
                                    QList<_OCPP16_CHARGINGPROFILE> &profiles, int pile)
{
    DbSession s(ocppProfileDb);
    if (!s.isOpen() || !s.begin())
        return false;
    bool ok;
    {
        // The inner block destroys this query before the inserts begin.
        QSqlQuery q(s.db());
        ok = q.exec(QStringLiteral("DELETE FROM charging_QOR_profile"));
    }
    for (int i = 0; ok && i < entries.size(); ++i)
        ok = insertEntry(s.db(), entries.at(i));
    // The list position c is passed to both calls, so the order of profiles matters. An insert
    // that returns 0 counts as failure and rolls back the day plan as well.
    for (int c = 0; ok && c < profiles.size(); ++c)
        ok = profile16rows::deleteReplaced(s.db(), profiles[c], c, pile)
             && profile16rows::insert(s.db(), profiles[c], c, pile) > 0;
    if (!ok) {
        s.rollback();
        return false;
    }
    return s.commit();
}

int CDb::get_OCPPProfileQOR_Data(QList<_OCPP16_DATA_06Data_mID04> &list)
{
    QMutexLocker lock(&Profile_Locket);
    return _get_OCPPProfileQOR_Data(list);
}

int CDb::_get_OCPPProfileQOR_Data(QList<_OCPP16_DATA_06Data_mID04> &list)
{
    DbSession s(ocppProfileDb);
    if (!s.isOpen())
        return 0;
    QSqlQuery q(s.db());
    // Starts are sorted as text, which gives time order while hours have two digits: "09:00:00"
    // comes before "10:00:00", but "9:00:00" would come after it.
    if (!q.exec(QStringLiteral("SELECT chargingProfileId, maxPowerW, %1, maxBattery, startDateTime, duration "
                               "FROM charging_QOR_profile ORDER BY startDateTime ASC")
                    .arg(connectorColumns())))
        return 0;
    // The list is cleared once the query has succeeded; on failure it keeps its old content
    // although the result is 0.
    list.clear();
    while (list.size() < QOR_PLAN_MAX && q.next()) {
        _OCPP16_DATA_06Data_mID04 e;
        e.chargingProfileId = q.value(0).toInt();
        e.maxPowerW = q.value(1).toInt();
        // Connector 1 is in column 2 and connector 12 in column 13, which puts maxBattery in
        // column 14.
        for (int i = 1; i <= 12; ++i)
            e.maxConnectorPW(i) = q.value(1 + i).toInt();
        e.maxBattery = q.value(14).toInt();
        // At most nine bytes and a terminator are written, so startDateTime must hold ten;
        // "hh:mm:ss" takes eight.
        const QByteArray start = q.value(15).toString().toUtf8().left(9);
        std::memcpy(e.startDateTime, start.constData(), std::size_t(start.size()));
        e.startDateTime[start.size()] = '\0';
        e.duration = q.value(16).toInt();
        list.append(e);
    }
    return list.size();
}

int CDb::get_OCPPProfileQOR_Data_SOC(QList<_QOR_SOC_strategy_Type> &list)
{
    QMutexLocker lock(&Profile_Locket);
    return _get_OCPPProfileQOR_Data_SOC(list);
}

int CDb::_get_OCPPProfileQOR_Data_SOC(QList<_QOR_SOC_strategy_Type> &list)
{
    DbSession s(ocppProfileDb);
    if (!s.isOpen())
        return 0;
    QSqlQuery q(s.db());
    if (!q.exec(QStringLiteral("SELECT maxBattery, startDateTime, duration FROM charging_QOR_profile "
                               "ORDER BY startDateTime ASC")))
        return 0;
    list.clear();
    // Rows beyond QOR_PLAN_MAX stay unread; given the sorting, those are the ones with the latest
    // starts.
    while (list.size() < QOR_PLAN_MAX && q.next()) {
        _QOR_SOC_strategy_Type slot;
        slot.socLimit = q.value(0).toInt();
        slot.startSec = secondsOfDay(q.value(1).toString());
        // The end is not wrapped at midnight: "23:00:00" with a duration of 7200 runs from 82800
        // to 90000, so users of endSec must expect values above 86400.
        slot.endSec = slot.startSec + q.value(2).toInt();
        std::printf("!!!---No%d, startTime %d,endTime %d,SOC_Strategy_Value %d--!!!\n", int(list.size()), slot.startSec,
                    slot.endSec, slot.socLimit);
        list.append(slot);
    }
    return list.size();
}
