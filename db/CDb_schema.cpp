// Schema of the databases: the CREATE statements of the tables the set-up
// makes, of the tables the database files are installed with, and the tools
// that test for tables, triggers and columns.
#include "CDb.h"

#include <QSqlQuery>
#include <QVariant>
#include <cstdio>

namespace {

// Holds the database schema as arrays of SQL text and runs it by name. createTable looks a name up
// through createdStatement, which either fills a template with generated columns or takes fixed
// text from kCreated; createInstalledTable searches kInstalled instead. The isExist functions
// query the catalogue of an open connection, so a caller can test before creating, which matters
// because the CREATE TABLE statements have no IF NOT EXISTS. createIndexes comes after the tables,
// since an index needs its table, and picks its statements by the address of the family it is
// given.
struct TableStatement {
    const char *name;
    const char *sql;
    bool echo; // written to the console before it runs
};

// Builds the tail of a column list with a comma in front of each column: type "INTEGER DEFAULT 0"
// gives ", GUN1 INTEGER DEFAULT 0, GUN2 INTEGER DEFAULT 0" and so on to GUN12. The text must
// therefore follow an existing column and cannot open the list.
QString gunColumns(const char *type)
{
    QString s;
    for (int i = 1; i <= 12; ++i)
        s += QStringLiteral(", GUN%1 %2").arg(i).arg(QLatin1String(type));
    return s;
}

// Uses the leading-comma form of gunColumns, so maxConnectorPW1 to maxConnectorPW12 fit straight
// behind maxPowerW, where the template has no comma before its placeholder.
QString qorColumns()
{
    QString s;
    for (int i = 1; i <= 12; ++i)
        s += QStringLiteral(", maxConnectorPW%1 INTEGER DEFAULT NULL").arg(i);
    return s;
}

// Looked up by exact name in createdStatement. Alarm_History and SecurityLog declare id as BIGINT
// NOT NULL, which SQLite does not number by itself, so the insert must supply it. SQLite does not
// enforce lengths such as TEXT(50) either, so a writer has to cut the text. The last entry is a
// trigger made through the same createTable path: chargingProfile201_Main must exist before it,
// and deleting a Main row then removes the Sub1 and Sub2 rows with its chargingProfileId, whatever
// their chargingScheduleId.
const TableStatement kCreated[] = {
    {"Alarm_History",
     "CREATE TABLE Alarm_History (id BIGINT NOT NULL, alarmTime TEXT(20) DEFAULT NULL, "
     "alarmEndTime TEXT(20) DEFAULT NULL, gunID INTEGER, alarmType INTEGER, alarmACT INTEGER, "
     "alarmCode INTEGER)",
     false},
    {"SecurityLog",
     "CREATE TABLE SecurityLog (id BIGINT NOT NULL, EventName TEXT(50) DEFAULT NULL, "
     "TriggleTime TEXT(32) DEFAULT NULL, TechInfo TEXT(255))",
     false},
    {"net_template",
     "CREATE TABLE net_template (idx INTEGER NOT NULL, version INTEGER NOT NULL, "
     "name TEXT(8) DEFAULT NULL, nums INTEGER DEFAULT NULL, stages_code INTEGER DEFAULT NULL, "
     "start_time INTEGER DEFAULT NULL, end_time INTEGER DEFAULT NULL, "
     "electric_price INTEGER DEFAULT NULL, service_price INTEGER DEFAULT NULL, "
     "service_rate INTEGER DEFAULT NULL, loss_rate INTEGER DEFAULT NULL, "
     "modfiy_time TEXT(20) DEFAULT NULL)",
     false},
    {"ChargeHist_PeriodEnergy",
     "CREATE TABLE ChargeHist_PeriodEnergy (chgid INTEGER NOT NULL, tmp_version INTEGER NOT NULL, "
     "periodNum INTEGER DEFAULT 0, start_time INTEGER DEFAULT NULL, end_time INTEGER DEFAULT NULL, "
     "electric_price INTEGER DEFAULT NULL, service_price INTEGER DEFAULT NULL, "
     "charge_energy INTEGER DEFAULT NULL, electric_cost INTEGER DEFAULT NULL, "
     "service_cost INTEGER DEFAULT NULL)",
     false},
    {"Rafu_WhiteList",
     "CREATE TABLE Rafu_WhiteList (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
     "identifier TEXT(33) NOT NULL, type INTEGER DEFAULT 0, chargeType INTEGER DEFAULT NULL, "
     "physicalCard TEXT(33) DEFAULT NULL, logicalCard TEXT(33) DEFAULT NULL, "
     "user TEXT(33) DEFAULT NULL, password TEXT(33) DEFAULT NULL, vin TEXT(18) DEFAULT NULL, "
     "app TEXT(18) DEFAULT NULL, validity TEXT(16) DEFAULT NULL, balance INTEGER DEFAULT NULL, "
     "times INTEGER DEFAULT NULL)",
     false},
    {"DBNewData",
     "CREATE TABLE DBNewData (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
     "DC_AC INTEGER DEFAULT 0, connectID INTEGER DEFAULT NULL, isFirst INTEGER DEFAULT NULL, "
     "DBValue INTEGER DEFAULT NULL, Date TEXT(12) DEFAULT NULL)",
     false},
    {"GunBlind_Param",
     "CREATE TABLE GunBlind_Param (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
     "connectID INTEGER DEFAULT NULL, paramNo INTEGER DEFAULT NULL, "
     "setVoltage INTEGER DEFAULT NULL, setCurrent INTEGER DEFAULT NULL, "
     "setPeriod INTEGER DEFAULT NULL)",
     false},
    {"MonitoringData",
     "CREATE TABLE MonitoringData (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
     "onTransaction INTEGER DEFAULT 0, mValue REAL DEFAULT 0.0, type INTEGER DEFAULT 0, "
     "severity INTEGER DEFAULT 9, componentName TEXT DEFAULT NULL, "
     "componentInstance TEXT DEFAULT NULL, componentEVSEiD INTEGER DEFAULT 0, "
     "componentEVSEConniD INTEGER DEFAULT 0, variableName TEXT DEFAULT NULL, "
     "variableInstance TEXT DEFAULT NULL)",
     false},
    {"MeterValues_req",
     "CREATE TABLE MeterValues_req (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
     "localTransaction INTEGER DEFAULT -1, connectorId INTEGER DEFAULT -1, "
     "transactionId INTEGER DEFAULT -1, timestamp TEXT DEFAULT NULL, offlineFlag INTEGER DEFAULT 0, "
     "givenUp INTEGER DEFAULT 0)",
     false},
    {"MeterValues_sampledValue",
     "CREATE TABLE MeterValues_sampledValue (sampledValueId INTEGER NOT NULL, "
     "sampledValue TEXT DEFAULT 0.0, context INTEGER DEFAULT -1, format INTEGER DEFAULT -1, "
     "measurand INTEGER DEFAULT -1, phase INTEGER DEFAULT -1, location INTEGER DEFAULT -1, "
     "unit INTEGER DEFAULT -1)",
     false},
    {"chargingProfile201_Main",
     "CREATE TABLE chargingProfile201_Main (keyId INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
     "evseId INTEGER NOT NULL, chargingProfileId INTEGER NOT NULL, transactionId TEXT DEFAULT '', "
     "stackLevel INTEGER NOT NULL, chargingProfilePurpose INTEGER NOT NULL, "
     "chargingProfileKind INTEGER NOT NULL, recurrencyKind INTEGER DEFAULT 0, validFrom TEXT, "
     "validTo TEXT, chargingScheduleIndex INTEGER DEFAULT 0, chargingScheduleId INTEGER NOT NULL, "
     "duration INTEGER DEFAULT 0, startSchedule TEXT, chargingRateUnit INTEGER NOT NULL, "
     "minChargingRate TEXT, salesTariffId INTEGER NOT NULL, salesTariffDescription TEXT, "
     "numEPriceLevels INTEGER, chargingLimitSource INTEGER, dc_ac_type INTEGER DEFAULT 0)",
     false},
    {"chargingProfile201_Sub1",
     "CREATE TABLE chargingProfile201_Sub1 (chargingProfileId INTEGER NOT NULL, "
     "chargingScheduleId INTEGER NOT NULL, periodsIndex INTEGER NOT NULL, "
     "startPeriod INTEGER NOT NULL, chargingLimit REAL NOT NULL, numberPhases INTEGER DEFAULT 3, "
     "phaseToUse INTEGER)",
     true},
    {"chargingProfile201_Sub2",
     "CREATE TABLE chargingProfile201_Sub2 (chargingProfileId INTEGER NOT NULL, "
     "chargingScheduleId INTEGER NOT NULL, salesTariffEntryIndex INTEGER NOT NULL, "
     "ePriceLevel INTEGER NOT NULL, relativeTimeInterval_start INTEGER, "
     "relativeTimeInterval_duration INTEGER, consumptionCostIndex INTEGER, "
     "consumptionCost_startValue REAL, consumptionCost_costIndex INTEGER, "
     "cost_costKind INTEGER NOT NULL, cost_amount INTEGER NOT NULL, cost_amountMultiplier INTEGER)",
     true},
    {"chargingProfile201_trigger",
     "CREATE TRIGGER chargingProfile201_trigger AFTER DELETE ON chargingProfile201_Main "
     "FOR EACH ROW BEGIN "
     "DELETE FROM chargingProfile201_Sub1 WHERE chargingProfileId = OLD.chargingProfileId; "
     "DELETE FROM chargingProfile201_Sub2 WHERE chargingProfileId = OLD.chargingProfileId; "
     "END",
     true},
};

// The five event-log tables share these columns, and GetLogToFile selects them by name, so a
// renamed column has to be changed there too. The table name goes in as text because SQL cannot
// bind an identifier.
QString logTableStatement(const char *name)
{
    return QStringLiteral("CREATE TABLE %1 (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "Timestamp INTEGER, Time TEXT(20), LogLevel INTEGER, Section TEXT, "
                          "KeyName TEXT, KeyVal TEXT)")
        .arg(QLatin1String(name));
}

// Tables the database files are installed with. Columns as their families
// use them; the columns the set-up adds by migration are not listed here.
struct InstalledTable {
    // installedTables compares this by address with the family passed in, so a copy of a CDbFamily
    // would match nothing.
    const CDbFamily *family;
    // Must be unique across the whole array, not just within a family, because
    // createInstalledTable searches by name alone and takes the first match.
    const char *name;
    const char *sql; // nullptr: a log table
};

// The order here is the order in which installedTables returns the names. LogInfo belongs to the
// log family but has its own columns, hence its own statement. No table declares a unique key over
// its pile and tag or connector columns: reserve_tbl, for one, would accept a second row for the
// same dc_ac_type and connectorid, so the writing code has to look first, as _updateReserve does.
const InstalledTable kInstalled[] = {
    {&CDb::LogDb, "Platform", nullptr},
    {&CDb::LogDb, "Pile", nullptr},
    {&CDb::LogDb, "Gun", nullptr},
    {&CDb::LogDb, "BMS", nullptr},
    {&CDb::LogDb, "Other", nullptr},
    {&CDb::LogDb, "LogInfo", "CREATE TABLE LogInfo (id INTEGER PRIMARY KEY AUTOINCREMENT, Version INTEGER DEFAULT 0)"},
    {&CDb::ocppAuthorizationDb, "auth_list_tbl",
     "CREATE TABLE auth_list_tbl (idTag TEXT NOT NULL, version INTEGER DEFAULT 0, status TEXT, "
     "expiryDate TEXT, parentIdTag TEXT, updateTm TEXT, dc_ac_type INTEGER DEFAULT 0)"},
    {&CDb::ocppAuthorizationDb, "auth_cache_tbl",
     "CREATE TABLE auth_cache_tbl (idTag TEXT NOT NULL, status TEXT, expiryDate TEXT, "
     "parentIdTag TEXT, updateTm TEXT, dc_ac_type INTEGER DEFAULT 0)"},
    {&CDb::ocppAuthorizationDb, "reserve_tbl",
     "CREATE TABLE reserve_tbl (connectorid INTEGER NOT NULL, expirydate INTEGER DEFAULT 0, "
     "idtag TEXT, parentidtag TEXT, reservationid INTEGER DEFAULT 0, status INTEGER DEFAULT 0, "
     "dc_ac_type INTEGER DEFAULT 0)"},
    {&CDb::ocppProfileDb, "charging_profile",
     "CREATE TABLE charging_profile (dc_ac_type INTEGER DEFAULT 0, connectorNo INTEGER, "
     "chargingProfileId INTEGER, transactionId INTEGER DEFAULT -1, stackLevel INTEGER, "
     "chargingProfilePurpose INTEGER, chargingProfileKind INTEGER, recurrencyKind INTEGER DEFAULT 0, "
     "validFrom INTEGER, validTo INTEGER, duration INTEGER, startSchedule INTEGER DEFAULT 0, "
     "chargingRateUnit INTEGER, minChargingRate TEXT, startPeriod INTEGER, limits TEXT, "
     "numberPhases INTEGER)"},
    {&CDb::Gun_ParamDb, "Gun_PARAM",
     "CREATE TABLE Gun_PARAM (Gun_cn INTEGER NOT NULL, dc_ac_type INTEGER DEFAULT 0, "
     "Gun_Disable INTEGER DEFAULT 0, Check_Qun_Mod INTEGER DEFAULT 0, "
     "Qun_Link_Charging_enable INTEGER DEFAULT 0, two_gun_mod INTEGER DEFAULT 0, "
     "Gun_Max_PW INTEGER DEFAULT 120, Gun_Max_Cur INTEGER DEFAULT 2000, "
     "Gun_Min_Cur INTEGER DEFAULT 10)"},
    {&CDb::ocppchargingHistoryDb, "charging_history",
     "CREATE TABLE charging_history (id INTEGER NOT NULL, Gun_cn INTEGER, Authentication INTEGER, "
     "charger_OffLin_Flag INTEGER, upload INTEGER, upload_times INTEGER, Stop_Type INTEGER, "
     "Stop_Why INTEGER, charging_flag INTEGER, discharge INTEGER, Startup INTEGER, "
     "reservation_startCharge INTEGER, reservation_ID INTEGER, parentIdTag TEXT, start_time TEXT, "
     "start_Energe INTEGER, Start_Soc INTEGER, start_Energe_reverse INTEGER, "
     "Energe_reverse_NOW INTEGER, USER_ID TEXT, ChargePloy INTEGER, ChargePloyValue INTEGER, "
     "End_Time TEXT, SOC INTEGER, Energe_NOW INTEGER, used_charging_Energe INTEGER, "
     "used_charging_reverse_Energe INTEGER, Charging_service_fee INTEGER, "
     "Charging_usage_fee INTEGER, Charging_fee INTEGER, VIN TEXT, BatchID TEXT, End_USER_ID TEXT, "
     "Fail_Code INTEGER, Stop_Code INTEGER, dc_ac_type INTEGER DEFAULT 0, "
     "EnergyUnknownAfter INTEGER DEFAULT 0)"},
    {&CDb::ocppchargingHistoryDb, "METERVALUE_history",
     "CREATE TABLE METERVALUE_history (id INTEGER, Gun_cn INTEGER, Energe_NOW INTEGER, SOC INTEGER, "
     "R_GunTemp_A INTEGER, VOL INTEGER, CURR INTEGER, Interval_VALE INTEGER, "
     "dc_ac_type INTEGER DEFAULT 0)"},
    {&CDb::DBDataDb, "DBData",
     "CREATE TABLE DBData (id INTEGER PRIMARY KEY AUTOINCREMENT, Time TEXT(20), Year INTEGER, "
     "Month INTEGER, Day INTEGER, DC_AC INTEGER DEFAULT 0, Gun_No INTEGER, DBValue INTEGER, "
     "tCnt INTEGER DEFAULT 0)"},
};

// Returns an empty string for an unknown name, which createTable turns into false. echo must point
// to a bool; it is cleared first, so the statements built from templates are not printed.
QString createdStatement(const QString &name, bool *echo)
{
    *echo = false;
    // The two-argument arg() fills both places in one pass, giving "CREATE TABLE Alarm_LastTime
    // (id INTEGER DEFAULT 0, GUN1 INTEGER DEFAULT 0" and so on up to GUN12 and the closing
    // bracket.
    if (name == QLatin1String("Alarm_LastTime") || name == QLatin1String("Maintenance_LastTime"))
        return QStringLiteral("CREATE TABLE %1 (id INTEGER DEFAULT 0%2)").arg(name, gunColumns("INTEGER DEFAULT 0"));
    if (name == QLatin1String("charging_QOR_profile"))
        return QStringLiteral("CREATE TABLE charging_QOR_profile (id INTEGER NOT NULL PRIMARY KEY "
                              "AUTOINCREMENT, chargingProfileId INTEGER DEFAULT NULL, "
                              "maxPowerW INTEGER DEFAULT NULL%1, maxBattery INTEGER DEFAULT NULL, "
                              "startDateTime TEXT(10) DEFAULT NULL, duration INTEGER DEFAULT NULL)")
            .arg(qorColumns());
    for (const TableStatement &t : kCreated) {
        // This comparison is case-sensitive: "securitylog" finds nothing here, although SQLite
        // itself would take it for the same table as "SecurityLog".
        if (name == QLatin1String(t.name)) {
            *echo = t.echo;
            return QLatin1String(t.sql);
        }
    }
    return QString();
}

// Counts the sqlite_master entries with this type and name. false covers three cases: no such
// object, a failed query and a connection that is not open, the last of which prints no message.
// The name is compared case-sensitively, so pass it spelt as in the CREATE statement.
bool existsInMaster(QSqlDatabase db, const char *type, const QString &name)
{
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = ? AND name = ?"));
    q.addBindValue(QLatin1String(type));
    q.addBindValue(name);
    const bool found = q.exec() && q.next() && q.value(0).toInt() > 0;
    if (!found)
        std::printf("%s is not act!!!\n", name.toUtf8().constData());
    return found;
}

} // namespace

bool CDb::isExistTable(QSqlDatabase db, QString name) { return existsInMaster(db, "table", name); }

// Triggers have their own type in sqlite_master, so chargingProfile201_trigger is found here and
// not by isExistTable, even though createTable makes it.
bool CDb::isExistTrigger(QSqlDatabase db, QString name) { return existsInMaster(db, "trigger", name); }

bool CDb::isExistField(QSqlDatabase db, QString table, QString column)
{
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT count(*) FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE"));
    q.addBindValue(table);
    q.addBindValue(column);
    const bool found = q.exec() && q.next() && q.value(0).toInt() > 0;
    if (!found)
        std::printf("%s-%s is not act!!!\n", table.toUtf8().constData(), column.toUtf8().constData());
    return found;
}

// Makes one of the tables known to createdStatement, or the trigger. Returns false alike for a
// closed connection, an unknown name and a failed statement; a table that already exists is such a
// failure, so test with isExistTable first.
bool CDb::createTable(QSqlDatabase db, QString name)
{
    if (!db.isOpen())
        return false;
    bool echo = false;
    const QString sql = createdStatement(name, &echo);
    if (sql.isEmpty())
        return false;
    if (echo)
        std::printf("%s\n", sql.toUtf8().constData());
    QSqlQuery q(db);
    return q.exec(sql);
}

// Does not check that the connection belongs to the table's family, so the caller must open the
// right database: asked for "Gun" on another family's connection, it would make the log table
// there.
bool CDb::createInstalledTable(QSqlDatabase db, QString name)
{
    if (!db.isOpen())
        return false;
    for (const InstalledTable &t : kInstalled) {
        if (name == QLatin1String(t.name)) {
            QSqlQuery q(db);
            return q.exec(t.sql ? QString::fromLatin1(t.sql) : logTableStatement(t.name));
        }
    }
    return false;
}

namespace {

// The searches the families run by key: charges by pile and id, stored
// meter values by request, charge and connector, authorisation entries and
// reservations by pile and key, profiles by pile and connector or id.
struct IndexStatement {
    const CDbFamily *family;
    const char *sql;
};

// Column order decides which searches gain: an index on (dc_ac_type, id) serves a search by pile,
// or by pile and id, but does little for one by id alone. In Alarm_History_gun, gun and type are
// matched first and id then gives the following row. The index with WHERE givenUp <> 0 holds just
// those rows, and SQLite can use it when a query's own condition implies that one. None of them is
// UNIQUE, so they do not keep duplicates out.
const IndexStatement kIndexes[] = {
    {&CDb::ocppchargingHistoryDb,
     "CREATE INDEX IF NOT EXISTS charging_history_pile_id ON charging_history (dc_ac_type, id)"},
    {&CDb::ocppchargingHistoryDb,
     "CREATE INDEX IF NOT EXISTS charging_history_pile_flag ON charging_history (dc_ac_type, charging_flag)"},
    {&CDb::ocppchargingHistoryDb,
     "CREATE INDEX IF NOT EXISTS ChargeHist_PeriodEnergy_chgid ON ChargeHist_PeriodEnergy (chgid)"},
    {&CDb::ocpp16MeterValue,
     "CREATE INDEX IF NOT EXISTS MeterValues_sampledValue_request ON MeterValues_sampledValue (sampledValueId)"},
    {&CDb::ocpp16MeterValue,
     "CREATE INDEX IF NOT EXISTS MeterValues_req_charge ON MeterValues_req (localTransaction, id)"},
    {&CDb::ocpp16MeterValue,
     "CREATE INDEX IF NOT EXISTS MeterValues_req_connector ON MeterValues_req (connectorId, id)"},
    // the few given-up requests, which hold their charges' others back
    {&CDb::ocpp16MeterValue,
     "CREATE INDEX IF NOT EXISTS MeterValues_req_givenUp ON MeterValues_req (localTransaction) WHERE givenUp <> 0"},
    {&CDb::ocppAuthorizationDb, "CREATE INDEX IF NOT EXISTS auth_list_tbl_tag ON auth_list_tbl (dc_ac_type, idTag)"},
    {&CDb::ocppAuthorizationDb, "CREATE INDEX IF NOT EXISTS auth_cache_tbl_tag ON auth_cache_tbl (dc_ac_type, idTag)"},
    {&CDb::ocppAuthorizationDb,
     "CREATE INDEX IF NOT EXISTS reserve_tbl_connector ON reserve_tbl (dc_ac_type, connectorid)"},
    {&CDb::RafuWriteListDb, "CREATE INDEX IF NOT EXISTS Rafu_WhiteList_identifier ON Rafu_WhiteList (identifier)"},
    // The alarm list finds each alarm's end: the gun's next row.
    {&CDb::AlarmRecordDb, "CREATE INDEX IF NOT EXISTS Alarm_History_gun ON Alarm_History (gunID, alarmType, id)"},
    {&CDb::ocppProfileDb,
     "CREATE INDEX IF NOT EXISTS charging_profile_connector ON charging_profile (dc_ac_type, connectorNo)"},
    {&CDb::ocppProfileDb,
     "CREATE INDEX IF NOT EXISTS chargingProfile201_Main_profile ON chargingProfile201_Main (chargingProfileId)"},
    {&CDb::ocppProfileDb, "CREATE INDEX IF NOT EXISTS chargingProfile201_Sub1_profile ON chargingProfile201_Sub1 "
                          "(chargingProfileId, chargingScheduleId)"},
    {&CDb::ocppProfileDb,
     "CREATE INDEX IF NOT EXISTS chargingProfile201_Sub2_profile ON chargingProfile201_Sub2 (chargingProfileId)"},
};

} // namespace

// IF NOT EXISTS lets this run again over indexes already made, for instance after more tables have
// been added. The statements run without a transaction here, so those that succeed stay even when
// the result is false. A family with no entry gives true as long as its session opens.
bool CDb::createIndexes(const CDbFamily &family)
{
    DbSession s(family);
    if (!s.isOpen())
        return false;
    bool ok = true;
    QSqlQuery q(s.db());
    // q.exec stands to the left of "&& ok" so that it still runs after an earlier failure; the
    // other way round, the first false would skip the remaining statements.
    for (const IndexStatement &i : kIndexes)
        if (i.family == &family)
            ok = q.exec(QLatin1String(i.sql)) && ok; // a table not made yet fails; the others go on
    return ok;
}

// For LogDb this gives Platform, Pile, Gun, BMS, Other and LogInfo, in that order; a family
// without entries gives an empty list. Each name can be passed to createInstalledTable with a
// connection to the same family.
QStringList CDb::installedTables(const CDbFamily &family)
{
    QStringList names;
    for (const InstalledTable &t : kInstalled)
        if (t.family == &family)
            names << QLatin1String(t.name);
    return names;
}
