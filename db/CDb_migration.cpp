// Schema versions of the database files: each file keeps its version in
// PRAGMA user_version, and the set-up brings it to the latest one with the
// numbered steps below, all of them and the new version in one transaction.
// Files from before versions were kept read 0 and have whatever columns
// their release added: there a step whose column is present already is
// passed over.
#include "CDb.h"

#include <QSqlQuery>
#include <QVariant>
#include <cstdio>

namespace {

enum class Change {
    AddColumn, // ALTER TABLE ... ADD COLUMN <column> INTEGER DEFAULT 0
    ReplaceTable, // the column marks the layout; an older table is made anew, its rows dropped
};

struct MigrationStep {
    const CDbFamily *family;
    int version; // the file's version once the step has run
    const char *table;
    const char *column;
    Change change;
};

// Steps of each family in version order, numbered from 1 without gaps.
const MigrationStep kSteps[] = {
    {&CDb::ocppProfileDb, 1, "chargingProfile201_Main", "keyId", Change::ReplaceTable},
    {&CDb::ocppProfileDb, 2, "chargingProfile201_Main", "setByPlie", Change::AddColumn},
    {&CDb::Gun_ParamDb, 1, "Gun_PARAM", "strategyMode", Change::AddColumn},
    {&CDb::Gun_ParamDb, 2, "Gun_PARAM", "strategyValue1", Change::AddColumn},
    {&CDb::Gun_ParamDb, 3, "Gun_PARAM", "strategyValue2", Change::AddColumn},
    {&CDb::Gun_ParamDb, 4, "Gun_PARAM", "strategyValue3", Change::AddColumn},
    {&CDb::ocppchargingHistoryDb, 1, "charging_history", "DblGunFlag", Change::AddColumn},
    {&CDb::ocppchargingHistoryDb, 2, "charging_history", "MaxGunTemp", Change::AddColumn},
    {&CDb::ocppchargingHistoryDb, 3, "charging_history", "MinGunTemp", Change::AddColumn},
    {&CDb::ocppchargingHistoryDb, 4, "charging_history", "BatchIDLocal", Change::AddColumn},
    // Tariff periods are kept per pile like their charges.
    {&CDb::ocppchargingHistoryDb, 5, "ChargeHist_PeriodEnergy", "dc_ac_type", Change::AddColumn},
    // A charge ended without the module's last energy says after when.
    {&CDb::ocppchargingHistoryDb, 6, "charging_history", "EnergyUnknownAfter", Change::AddColumn},
    // Requests refused by the central system stay, marked.
    {&CDb::ocpp16MeterValue, 1, "MeterValues_req", "givenUp", Change::AddColumn},
};

int readVersion(QSqlDatabase &db, bool *ok)
{
    QSqlQuery q(db);
    *ok = q.exec(QStringLiteral("PRAGMA user_version")) && q.next();
    return *ok ? q.value(0).toInt() : 0;
}

bool runStep(QSqlDatabase &db, const MigrationStep &step)
{
    QSqlQuery q(db);
    const QString table = QLatin1String(step.table);
    if (step.change == Change::AddColumn)
        return q.exec(
            QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 INTEGER DEFAULT 0").arg(table, QLatin1String(step.column)));
    // The delete runs the profile trigger, which takes the rows' periods along.
    return q.exec(QStringLiteral("DELETE FROM %1").arg(table)) && q.exec(QStringLiteral("DROP TABLE %1").arg(table))
           && CDb::createTable(db, table);
}

// Runs the family's steps past `from`; the file reads `to` afterwards.
bool runSteps(QSqlDatabase &db, const CDbFamily &family, int from, int to)
{
    for (const MigrationStep &step : kSteps) {
        if (step.family != &family || step.version <= from)
            continue;
        if (from == 0 && CDb::isExistField(db, QLatin1String(step.table), QLatin1String(step.column)))
            continue;
        if (!runStep(db, step)) {
            std::printf("schema of %s: step %d (%s.%s) failed\n", family.baseName(), step.version, step.table,
                        step.column);
            return false;
        }
    }
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA user_version = %1").arg(to));
}

} // namespace

int CDb::latestSchemaVersion(const CDbFamily &family)
{
    int latest = 0;
    for (const MigrationStep &step : kSteps)
        if (step.family == &family && step.version > latest)
            latest = step.version;
    return latest;
}

bool CDb::migrateSchema(const CDbFamily &family)
{
    DbSession s(family);
    if (!s.isOpen())
        return false;
    bool ok = false;
    const int version = readVersion(s.db(), &ok);
    const int latest = latestSchemaVersion(family);
    if (!ok)
        return false;
    if (version >= latest)
        return true; // a newer release's file is left as it is
    if (!s.begin())
        return false;
    if (runSteps(s.db(), family, version, latest) && s.commit())
        return true;
    s.rollback();
    return false;
}
