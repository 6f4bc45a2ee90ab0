// Start-up set-up of the twelve databases: registers the main thread's
// connections, creates missing tables and the profile trigger, brings the
// files to their schema version (CDb_migration.cpp), stores the alarm
// single rows and the default tariff template.
// Every step is tested each start, so a second set-up changes nothing.
#include "CDb.h"

#include "DamagedFile.h"
#include "DbWriteHealth.h"
#include "log/CLog.h"
#include "runtime/Clock.h"
#include "runtime/SecurityEvents.h"

#include <QSqlQuery>
#include <QVariant>
#include <cstring>

// Logs, energy statistics and the alarm history can be rebuilt or spared:
// they commit with synchronous=NORMAL; every other family with FULL.
const CDbFamily CDb::LogDb("DB_LOG", "log.db", CDbFamily::Durability::Normal);
const CDbFamily CDb::ocppAuthorizationDb("DB_OCPP_AUTHORIZATION", "ocpp_authorization.db");
const CDbFamily CDb::ocppProfileDb("DB_OCPPPROFILE", "chargingProfile.db");
const CDbFamily CDb::Gun_ParamDb("DB_OCPPGun_pamar", "Gun_SYS_PARAM.db");
const CDbFamily CDb::ocppchargingHistoryDb("DB_OCPPHistory", "chargingHistory.db");
const CDbFamily CDb::DBDataDb("DB_Data", "DBData.db", CDbFamily::Durability::Normal);
const CDbFamily CDb::AlarmRecordDb("DB_ALARMRecord", "AlarmRecord.db", CDbFamily::Durability::Normal);
const CDbFamily CDb::SecurityLogDb("DB_SecurityLog", "SecurityLog.db", CDbFamily::Durability::Normal);
const CDbFamily CDb::ocpp16MeterValue("DB_OCPP16_MeterValue", "ocpp16_metervalue.db");
const CDbFamily CDb::OCPP201_MonitoringDb("DB_OCPP20_Monitoring", "OCPP20_Monitoring.db");
const CDbFamily CDb::NetTemplateDb("Net_Template", "NetTemplate.db");
// The operator white list keeps passwords: its WAL is folded in at each close.
const CDbFamily CDb::RafuWriteListDb("WhiteList_DB", "WriteListDB.db", CDbFamily::Durability::Full,
                                     CDbFamily::Close::FoldLog);

QMutex CDb::logRWLocker;
QMutex CDb::logEnqLocker;
QMutex CDb::AuthorizationDb_Locket;
QMutex CDb::Profile_Locket;
QMutex CDb::Gun_parmar_Locket;
QMutex CDb::recordDb_Locket;
QMutex CDb::DBDataRWLocker;
QMutex CDb::AlarmDb_Locket;
QMutex CDb::SecurityLogDb_Locket;
QMutex CDb::OCPP16_MeterValue_Locket;
QMutex CDb::OCPP201_Monitoring_Locket;
QMutex CDb::NetTemplate_Locket;
QMutex CDb::WhiteList_Locket;

namespace {

// Opens the family's file, creates each named object when missing, closes.
bool createMissing(const CDbFamily &family, std::initializer_list<const char *> tables, bool trigger = false)
{
    DbSession s(family);
    if (!s.isOpen())
        return false;
    for (const char *name : tables) {
        const QString n = QLatin1String(name);
        const bool exists = trigger ? CDb::isExistTrigger(s.db(), n) : CDb::isExistTable(s.db(), n);
        if (!exists)
            CDb::createTable(s.db(), n);
    }
    return true;
}

// Creates a per-gun table with its single row (id 1, every gun 0), both or neither.
void createSingleRowTable(DbSession &s, const QString &name)
{
    if (CDb::isExistTable(s.db(), name))
        return;
    if (!s.begin())
        return;
    bool ok = CDb::createTable(s.db(), name);
    if (ok) {
        QString columns = QStringLiteral("id");
        QString marks = QStringLiteral("?");
        for (int i = 1; i <= 12; ++i) {
            columns += QStringLiteral(", GUN%1").arg(i);
            marks += QStringLiteral(", ?");
        }
        QSqlQuery q(s.db());
        q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(name, columns, marks));
        q.addBindValue(1);
        for (int i = 1; i <= 12; ++i)
            q.addBindValue(0);
        ok = q.exec();
    }
    if (ok)
        s.commit();
    else
        s.rollback();
}

_RATE_TEMPLATE defaultTemplate()
{
    _RATE_TEMPLATE t;
    t.version = -1;
    std::memset(t.name, 0, sizeof t.name);
    std::memcpy(t.name, "default", 7);
    t.nums = 1;
    t.loss_rate = 10000;
    t.stages[0].stages_code = 0;
    t.stages[0].electric_price = 50000;
    t.stages[0].service_price = 50000;
    t.stages[0].service_rate = 0;
    t.stages[0].start_time = rateTimeWord(0);
    t.stages[0].end_time = rateTimeWord(24 * 60);
    return t;
}

} // namespace

const CDbFamily *const *CDb::allFamilies(int &count)
{
    static const CDbFamily *const families[] = {
        &LogDb,         &ocppAuthorizationDb, &ocppProfileDb, &Gun_ParamDb,      &ocppchargingHistoryDb,
        &DBDataDb,      &AlarmRecordDb,       &SecurityLogDb, &ocpp16MeterValue, &OCPP201_MonitoringDb,
        &NetTemplateDb, &RafuWriteListDb};
    count = int(sizeof families / sizeof families[0]);
    return families;
}

bool CDb::useWriteAheadLogs()
{
    int n = 0;
    const CDbFamily *const *families = allFamilies(n);
    bool all = true;
    for (int i = 0; i < n; ++i)
        all = families[i]->useWriteAheadLog() && all;
    return all;
}

QStringList CDb::setAsideDamagedFiles()
{
    QStringList lines;
    int n = 0;
    const CDbFamily *const *families = allFamilies(n);
    for (int i = 0; i < n; ++i) {
        const CDbFamily &family = *families[i];
        const dbfile::Outcome o = dbfile::setAsideIfDamaged(family.path(), tcu::clock().nowMs());
        QString line;
        if (o.check == dbfile::Check::SetAside)
            line = QStringLiteral("database %1 is damaged (%2): set aside as %3, a new one is made")
                       .arg(family.path(), o.reason, o.movedTo);
        else if (o.check == dbfile::Check::LeftDamaged)
            line = QStringLiteral("database %1 is damaged (%2) and cannot be set aside (%3): its writes will fail")
                       .arg(family.path(), o.reason, o.error);
        else
            continue;
        CLog::save(line);
        lines << line;
        // Every damaged file is told to the central system: a security log
        // that is gone by the protocol's own event, any other file by the
        // station's. The names without the folder fit the techInfo.
        const QString name = family.path().mid(family.path().lastIndexOf(QLatin1Char('/')) + 1);
        if (o.check == dbfile::Check::SetAside && &family == &SecurityLogDb)
            tcu::raiseSecurityEvent(OCPP16_SE_SecurityLogWasCleared, QStringLiteral("%1 damaged, set aside").arg(name));
        else if (o.check == dbfile::Check::SetAside)
            tcu::raiseSecurityEvent(OCPP16_SE_DatabaseDamaged,
                                    QStringLiteral("%1 damaged, set aside as %2")
                                        .arg(name, o.movedTo.mid(o.movedTo.lastIndexOf(QLatin1Char('/')) + 1)));
        else
            tcu::raiseSecurityEvent(OCPP16_SE_DatabaseDamaged,
                                    QStringLiteral("%1 damaged, cannot be set aside").arg(name));
    }
    return lines;
}

int CDb::initAllDb()
{
    // Before anything opens them: damaged files make way for new ones.
    setAsideDamagedFiles();
    // Files of an older installation are switched to WAL too.
    useWriteAheadLogs();
    initLogDb();
    initOcppAuthorizationDb();
    initocppProfileDb();
    initGun_SYS_PARAMDb();
    initoocppchargingHistoryDb();
    initDBDataDb();
    initAlarmRecordDB();
    initSecurityLogDB();
    initOCPP16MeterValue();
    initOCPP20_MonitoringDB();
    initNetTemplateDB();
    initRafuWriteListDB();
    int n = 0;
    const CDbFamily *const *families = allFamilies(n);
    for (int i = 0; i < n; ++i)
        createIndexes(*families[i]);
    // A folder that refuses writes is found now, not at the first write
    // that fails after a restart.
    dbhealth::checkFolder(true);
    return 1;
}

bool CDb::installFamilyTables(const CDbFamily &family)
{
    const QStringList tables = installedTables(family);
    if (tables.isEmpty())
        return true;
    DbSession s(family);
    if (!s.isOpen() || !s.begin())
        return false;
    bool ok = true;
    for (const QString &name : tables)
        if (!isExistTable(s.db(), name))
            ok = createInstalledTable(s.db(), name) && ok;
    if (!ok) {
        s.rollback();
        return false;
    }
    return s.commit();
}

bool CDb::installDatabaseFiles()
{
    setAsideDamagedFiles();
    bool ok = useWriteAheadLogs();
    for (const CDbFamily *f :
         {&LogDb, &ocppAuthorizationDb, &ocppProfileDb, &Gun_ParamDb, &ocppchargingHistoryDb, &DBDataDb}) {
        ok = installFamilyTables(*f) && ok;
        createIndexes(*f); // the tables the set-up makes get theirs at set-up
    }
    return ok;
}

int CDb::initLogDb()
{
    LogDb.connection();
    installFamilyTables(LogDb);
    return 1;
}

int CDb::initOcppAuthorizationDb()
{
    ocppAuthorizationDb.connection();
    installFamilyTables(ocppAuthorizationDb);
    return 1;
}

int CDb::initocppProfileDb()
{
    ocppProfileDb.connection();
    installFamilyTables(ocppProfileDb);
    createMissing(ocppProfileDb, {"charging_QOR_profile", "chargingProfile201_Main"});
    migrateSchema(ocppProfileDb); // may make Main anew: the trigger comes after
    createMissing(ocppProfileDb, {"chargingProfile201_Sub1", "chargingProfile201_Sub2"});
    createMissing(ocppProfileDb, {"chargingProfile201_trigger"}, true);
    return 1;
}

int CDb::initGun_SYS_PARAMDb()
{
    Gun_ParamDb.connection();
    installFamilyTables(Gun_ParamDb);
    createMissing(Gun_ParamDb, {"GunBlind_Param"});
    migrateSchema(Gun_ParamDb);
    return 1;
}

int CDb::initoocppchargingHistoryDb()
{
    ocppchargingHistoryDb.connection();
    installFamilyTables(ocppchargingHistoryDb);
    createMissing(ocppchargingHistoryDb, {"ChargeHist_PeriodEnergy"});
    migrateSchema(ocppchargingHistoryDb);
    return 1;
}

int CDb::initDBDataDb()
{
    DBDataDb.connection();
    installFamilyTables(DBDataDb);
    initDBNewDataTable();
    return 1;
}

bool CDb::initDBNewDataTable() { return createMissing(DBDataDb, {"DBNewData"}); }

int CDb::initAlarmRecordDB()
{
    AlarmRecordDb.connection();
    initAlarmRecordTable();
    return 1;
}

bool CDb::initAlarmRecordTable() { return _initAlarmRecordTable(); }

bool CDb::_initAlarmRecordTable()
{
    {
        DbSession s(AlarmRecordDb);
        if (!s.isOpen())
            return false;
        createSingleRowTable(s, QStringLiteral("Alarm_LastTime"));
        createSingleRowTable(s, QStringLiteral("Maintenance_LastTime"));
        if (!isExistTable(s.db(), QStringLiteral("Alarm_History")))
            createTable(s.db(), QStringLiteral("Alarm_History"));
    }
    // Each gun's last recorded alarm and maintenance state, also when the
    // tables existed already.
    getLastAlarmData();
    getLastMaintenanceData();
    return true;
}

int CDb::initSecurityLogDB()
{
    SecurityLogDb.connection();
    initSecurityLogTable();
    return 1;
}

bool CDb::initSecurityLogTable() { return createMissing(SecurityLogDb, {"SecurityLog"}); }

int CDb::initOCPP16MeterValue()
{
    ocpp16MeterValue.connection();
    initOcpp16MeterValueTable();
    return 1;
}

bool CDb::initOcpp16MeterValueTable() { return _initOcpp16MeterValueTable(); }

bool CDb::_initOcpp16MeterValueTable()
{
    if (!createMissing(ocpp16MeterValue, {"MeterValues_req", "MeterValues_sampledValue"}))
        return false;
    return migrateSchema(ocpp16MeterValue);
}

int CDb::initOCPP20_MonitoringDB()
{
    OCPP201_MonitoringDb.connection();
    initOCPP20_MonitoringTable();
    return 1;
}

bool CDb::initOCPP20_MonitoringTable() { return _initOCPP20_MonitoringTable(); }

bool CDb::_initOCPP20_MonitoringTable() { return createMissing(OCPP201_MonitoringDb, {"MonitoringData"}); }

int CDb::initNetTemplateDB()
{
    NetTemplateDb.connection();
    initNetTemplateTable();
    return 1;
}

bool CDb::initNetTemplateTable()
{
    DbSession s(NetTemplateDb);
    if (!s.isOpen())
        return false;
    const QString name = QStringLiteral("net_template");
    if (isExistTable(s.db(), name))
        return true;
    // The table and its default template (version 1) come together or not at all.
    if (!s.begin())
        return true;
    _RATE_TEMPLATE t = defaultTemplate();
    if (createTable(s.db(), name) && _storeNetTemplate(s.db(), t))
        s.commit();
    else
        s.rollback();
    return true;
}

int CDb::initRafuWriteListDB()
{
    RafuWriteListDb.connection();
    initRafuWhiteListTable();
    return 1;
}

bool CDb::initRafuWhiteListTable() { return createMissing(RafuWriteListDb, {"Rafu_WhiteList"}); }
