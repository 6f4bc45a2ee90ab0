// Every database operation of the station. All members are static; the class
// is never instantiated. Each family keeps one SQLite file under "../db/" and
// (mostly) one lock: a public operation takes the family lock and calls its
// twin with a leading underscore, which opens the calling thread's connection,
// runs its statements with every value bound, and closes it again.
// Each family has its own section below and its own CDb_*.cpp file.
#pragma once

#include "DbConnection.h"
#include "Ocpp16MeterValueReq.h"
#include "Ocpp201MonitorRecords.h"
#include "OcppAuthRecords.h"
#include "OcppProfileRecords.h"
#include "WhiteList.h"
#include "records/GunRecords.h"
#include "records/QunParam.h"
#include "records/RateTemplate.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QQueue>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

class QSqlQuery;

namespace tcu {
class WakeEvent;
}

// One queued event-log entry.
struct LogDataQueue {
    QString table;
    uint32_t Timestamp = 0;
    int32_t LogLevel = 0;
    QString Section;
    QString KeyName;
    QString KeyVal;
};

// One row of the charge history: its id within the pile and its gun.
#pragma pack(push, 1)
struct Data_record_LIST {
    uint32_t id;
    uint8_t Gun_cn;
};
#pragma pack(pop)

class CDb {
public:
    CDb() = delete;

    // ---- connections and locks (DbConnection.cpp, CDb_setup.cpp) ----------
    static const CDbFamily LogDb;
    static const CDbFamily ocppAuthorizationDb;
    static const CDbFamily ocppProfileDb;
    static const CDbFamily Gun_ParamDb;
    static const CDbFamily ocppchargingHistoryDb;
    static const CDbFamily DBDataDb;
    static const CDbFamily AlarmRecordDb;
    static const CDbFamily SecurityLogDb;
    static const CDbFamily ocpp16MeterValue;
    static const CDbFamily OCPP201_MonitoringDb;
    static const CDbFamily NetTemplateDb;
    static const CDbFamily RafuWriteListDb;

    static QMutex logRWLocker; // log.db
    static QMutex logEnqLocker; // event-log queue; innermost lock of the system
    static QMutex AuthorizationDb_Locket; // ocpp_authorization.db, one operation at a time
    static QMutex Profile_Locket; // chargingProfile.db
    static QMutex Gun_parmar_Locket; // Gun_SYS_PARAM.db
    static QMutex recordDb_Locket; // chargingHistory.db
    static QMutex DBDataRWLocker; // DBData.db
    static QMutex AlarmDb_Locket; // AlarmRecord.db (leaf)
    static QMutex SecurityLogDb_Locket; // SecurityLog.db; taken before logRWLocker
    static QMutex OCPP16_MeterValue_Locket; // ocpp16_metervalue.db (leaf)
    static QMutex OCPP201_Monitoring_Locket; // OCPP20_Monitoring.db; taken before the client's monitor-list lock
    static QMutex NetTemplate_Locket; // NetTemplate.db (leaf)
    static QMutex WhiteList_Locket; // WriteListDB.db

    // ---- set-up (CDb_setup.cpp) -------------------------------------------
    // Start-up calls initAllDb once from the main thread; it always returns 1.
    // Last, it checks that the folder takes writes and names the files that
    // refuse them (dbhealth::checkFolder).
    static int initAllDb();
    // First step of the set-up and the installation, before anything opens
    // the files: each file SQLite reports as not a database or as corrupt is
    // set aside (DamagedFile.h) so that the set-up makes it anew; one console
    // and log line per such file (returned too) and a security event naming
    // it: SecurityLogWasCleared for a security log set aside, DatabaseDamaged
    // for any other damaged file.
    static QStringList setAsideDamagedFiles();
    static int initLogDb();
    static int initOcppAuthorizationDb();
    static int initocppProfileDb();
    static int initGun_SYS_PARAMDb();
    static int initoocppchargingHistoryDb();
    static int initDBDataDb();
    static int initAlarmRecordDB();
    static int initSecurityLogDB();
    static int initOCPP16MeterValue();
    static int initOCPP20_MonitoringDB();
    static int initNetTemplateDB();
    static int initRafuWriteListDB();
    // Table-level steps: the result of opening the database.
    static bool initDBNewDataTable();
    static bool initAlarmRecordTable();
    static bool _initAlarmRecordTable();
    static bool initSecurityLogTable();
    static bool initOcpp16MeterValueTable();
    static bool _initOcpp16MeterValueTable();
    static bool initOCPP20_MonitoringTable();
    static bool _initOCPP20_MonitoringTable();
    static bool initNetTemplateTable();
    static bool initRafuWhiteListTable();

    // Installation: creates, in every database file, the tables the files are
    // installed with, when they are missing. True when every file could be
    // opened and every missing table was created.
    static bool installDatabaseFiles();
    // Every family's file into WAL journal mode (start-up and installation);
    // true when all of them are. A file that cannot switch still works.
    static bool useWriteAheadLogs();
    static const CDbFamily *const *allFamilies(int &count);
    static bool installFamilyTables(const CDbFamily &family);

    // ---- schema tools (CDb_schema.cpp) ------------------------------------
    static bool isExistTable(QSqlDatabase db, QString name);
    static bool isExistTrigger(QSqlDatabase db, QString name);
    // Exact column name, letter case ignored.
    static bool isExistField(QSqlDatabase db, QString table, QString column);
    // One of the sixteen set-up tables or the profile trigger.
    static bool createTable(QSqlDatabase db, QString name);
    // One of the tables the database files are installed with.
    static bool createInstalledTable(QSqlDatabase db, QString name);
    // Tables the given family's file is installed with.
    static QStringList installedTables(const CDbFamily &family);
    // Indexes of the searches a family runs, made when missing (new and older files).
    static bool createIndexes(const CDbFamily &family);

    // ---- schema versions (CDb_migration.cpp) ------------------------------
    // Brings the family's file to its latest schema version (PRAGMA
    // user_version) in one transaction: on a failure the file stays as it
    // was and the next start tries again. True when the file is at the
    // latest version (or a newer one) afterwards.
    static bool migrateSchema(const CDbFamily &family);
    static int latestSchemaVersion(const CDbFamily &family);

    // ---- event log queue and log tables (CDb_log.cpp) ---------------------
    static bool isLogTable(const QString &table);
    static bool EnqueueLogData(const QString &table, int level, const QString &section, const QString &keyName,
                               const QString &keyVal);
    static int logQueueCount();
    // The log thread's wake event: an entry queued into an empty queue
    // while the thread keeps no pace, the entry that makes a full batch
    // (LOG_BATCH_ROWS) and the first module report post it (nullptr: none).
    static void setLogThreadWake(tcu::WakeEvent *wake);
    // The log thread writes again at a due time of its own (entries keep
    // coming): an entry queued meanwhile does not post it.
    static void setLogWriterPaced(bool paced);
    // Removes the event when it is still the one set.
    static void unsetLogThreadWake(tcu::WakeEvent *wake);
    static void wakeLogThread();
    static bool DequeueLogDataAndInsertLogDb();
    static bool DeleteLogDbBefore(const QString &table, qint64 before);
    static bool DeleLogDb(const QString &table);
    static bool DeleAllLogDb();
    static bool VacucmLogDb();
    // The log thread's daily purge: keeps the last 15 days of every log
    // table, then compacts the file. Returns the VACUUM result.
    static bool PurgeLogDb();
    static constexpr qint64 LOG_KEEP_SECS = 1296000;
    // The log database is bounded by size as well as by age: past
    // LOG_DB_MAX_BYTES of rows the oldest rows go (of all five tables, by
    // their time) until a quarter of it is free again. About a day of a
    // busy twelve-gun station, weeks of an ordinary one.
    static constexpr qint64 LOG_DB_MAX_BYTES = 20 * 1024 * 1024;
    // The bound in force (tests set a small one); 0 restores the constant.
    static void setLogDbMaxBytes(qint64 bytes);
    // Rows the drain trimmed by size so far.
    static qint64 logRowsTrimmed();
    // Drains that wrote their entries (one transaction each) so far.
    static qint64 logBatchesWritten();
    // At most this many drained rows a second are echoed to the console; the
    // rest are counted in one line (they are in the log database).
    static constexpr int LOG_ECHO_PER_SEC = 20;
    static constexpr int LOG_QUEUE_MAX = 1000;
    // Entries the log thread writes at once without waiting out its gathering time.
    static constexpr int LOG_BATCH_ROWS = 100;

    // ---- security log and log exports (CDb_securitylog.cpp) ---------------
    static bool UpdateSecurityLogDB(const QString &eventName, const QString &time, const QString &techInfo);
    static bool _UpdateSecurityLogDB(const QString &eventName, const QString &time, const QString &techInfo);
    static bool ClearSecurityLogDB();
    static bool _ClearSecurityLogDB();
    // kind 1: diagnostics export; any other: security export. The file goes
    // under "../log/"; an unsafe name is refused.
    static bool QuerySecurityLogDB(int offsetMinutes, int kind, const QString &fileName, const QString &from,
                                   const QString &to);
    static bool _QueryDiagnosticsLogDB(int offsetMinutes, const QString &fileName, const QString &from,
                                       const QString &to);
    static bool _QuerySecurityExport(const QString &fileName, const QString &from, const QString &to);
    // Appends one table's section for [from, to] (epoch seconds, inclusive).
    static bool GetLogToFile(const QString &path, const QString &table, uint32_t from, uint32_t to);
    // A plain file name that stays inside "../log/".
    static bool isSafeExportName(const QString &fileName);
    static constexpr int SECURITY_LOG_MAX_ROWS = 300000;

    // ---- tariff templates (CDb_template.cpp) ------------------------------
    static bool insertNetTemplate(_RATE_TEMPLATE &t);
    static bool _insertNetTemplate(_RATE_TEMPLATE &t);
    static int getTemplateNo();
    static int _getTemplateNo();
    // Stores t as the next version on an open connection, inside the
    // caller's transaction (the set-up's default template).
    static bool _storeNetTemplate(QSqlDatabase db, _RATE_TEMPLATE &t);
    // Loads the given version (-1: the newest) into t; true when a row was read.
    static bool getLastOrAssignNetTemplate(_RATE_TEMPLATE &t, int version);
    static bool _getLastOrAssignNetTemplate(_RATE_TEMPLATE &t, int version);
    // True when t equals the newest stored template (name, version and
    // stage order aside).
    static bool CheckNetTemplate(_RATE_TEMPLATE t);
    static bool _CheckNetTemplate(const _RATE_TEMPLATE &t);
    // A negative version deletes every version.
    static bool deleteNetTemplate(int version);
    static bool _deleteNetTemplate(int version);
    // The version in force for billing: the newest stored one (0 when the
    // table cannot be read, -1 when the file cannot be opened).
    static int currentTemplateVersion();
    static constexpr int TEMPLATE_MAX_STAGES = 48;

    // ---- charge history ---------------------------------------------------
    // (CDb_chargehistory.cpp) dc_ac_type is the pile, 0 DC or 1 AC; rows and
    // their tariff periods are numbered and kept per pile.
    static unsigned saveCharge_record(Gun_Data_record &record, int dc_ac_type);
    static unsigned _saveCharge_record(Gun_Data_record &record, int dc_ac_type, int tmpVersion);
    static unsigned updataCharge_record(Gun_Data_record &record, int dc_ac_type);
    static unsigned updataCharge_record_onlyUpload(Gun_Data_record &record, int dc_ac_type);
    static unsigned _updataCharge_record(Gun_Data_record &record, int dc_ac_type);
    // One charge's update in a batch: result as updataCharge_record gives it.
    struct ChargeUpdate {
        int pile = 0;
        std::unique_ptr<Gun_Data_record> record;
        unsigned result = 0;
        bool held = false; // held in memory until writes succeed
    };
    // Several charges' updates (each as updataCharge_record writes it) in
    // one transaction. A charge whose statements fail is left out and the
    // others written; when the disk refuses the commit, every charge of the
    // batch is held as it came, the same as a single update.
    static void updataCharge_records(std::vector<ChargeUpdate> &batch);
    // Modes of GetCharge_record.
    enum ChargeRecordMode : unsigned char {
        CHARGE_MODE_UNREPORTED = 1, // unreported ended charges, newest first
        CHARGE_MODE_ONE = 2, // one charge
        CHARGE_MODE_ONE_OF_GUN = 3, // one charge of one gun
        CHARGE_MODE_CLOSE_RUNNING = 4, // close charges left running (gun 0: every gun's)
        CHARGE_MODE_RUNNING_OF_GUN = 5, // the newest charge of one gun left running
        CHARGE_MODE_LAST_ENDED_OF_GUN = 6, // the newest charge of one gun, when it has ended
    };
    static void GetCharge_record(QList<Data_record_LIST> &list, int dc_ac_type, unsigned char mode, int id,
                                 unsigned char gun, Gun_Data_record *record);
    static void _GetCharge_record(QList<Data_record_LIST> &list, int dc_ac_type, unsigned char mode, int id,
                                  unsigned char gun, Gun_Data_record *record);
    // Filter keys: "iGunIndex", "iUploadeIndex", "iBMSSinDou", "iUserId",
    // "dateStart", "dateEnd".
    static void GetCharge_EligibleData(QList<Data_record_LIST> &list, int dc_ac_type,
                                       const QMap<QString, QString> *filter, Gun_Data_record *record);
    static void _GetCharge_EligibleData(QList<Data_record_LIST> &list, int dc_ac_type,
                                        const QMap<QString, QString> *filter, Gun_Data_record *record);
    static void GetCharge_Maxid(int dc_ac_type, int gun, int &id);
    static void _GetCharge_Maxid(int dc_ac_type, int gun, int &id);
    // The newest charge of the gun whose record names the transaction (its
    // held version too); 0 when none.
    static uint32_t chargeOfTransaction(int dc_ac_type, int gun, const QString &transactionId);
    static uint32_t _chargeOfTransaction(int dc_ac_type, int gun, const QString &transactionId);
    // Deletes the pile's charges with their tariff periods, then empties the
    // offline meter values.
    static int Clearcharging_history(int dc_ac_type);
    static int _Clearcharging_history(int dc_ac_type);
    static constexpr int CHARGE_HISTORY_MAX_ROWS = 30000;
    // A charge row that cannot be written (a full disk) is held in memory,
    // the latest version per charge, and written with its accounting as
    // soon as a write succeeds; until then the reads of this file see the
    // held version. A charge that cannot be inserted is held under the id it
    // will get, and saveCharge_record gives that id. At most
    // CHARGE_RECORDS_HELD_MAX charges are held (about 0.4 MB); beyond, the
    // oldest goes.
    static constexpr int CHARGE_RECORDS_HELD_MAX = 64;
    static int heldCharge_records();
    // Writes the held charges; the number still held.
    static int flushCharge_records();
    static int _flushCharge_records(int tmpVersion);
    // The update of a charge inside the session's transaction: periods, then
    // the row. 1 written, 0 the row is gone, -1 failed (record as it came).
    static int _rewriteCharge(DbSession &s, Gun_Data_record &record, int dc_ac_type, int tmpVersion);
    // The held writes of the charge history (charges, OCPP 2.0.1 events) and
    // of the meter values now; the number still held.
    static int flushHeldWrites();
    // What a power cut leaves of the held charges and OCPP 2.0.1 events
    // (tests): nothing, as in a new process.
    static void loseHeldWrites();

    // Tariff periods of a charge (CDb_period.cpp), under recordDb_Locket.
    // The period step: advances the record's half-hour accounting; returns
    // the slot the charge is in (0..47) or -1 for a time that is not a time
    // of day. closedSlot receives the slot left on this update (-1 none);
    // the caller stores it.
    static int Write_PeriodData_Befor_record(Gun_Data_record &record, bool atStart, int &closedSlot);
    static int get_PeriodData_Posion(int timeWord);
    // The current visit's part of an entry (its meters and prices alone):
    // what the visit's stored row holds.
    static _Gun_48_Period_time_record visitPart(const _Gun_48_Period_time_record &entry);
    // Stores one entry: true when a row was written.
    static int updateCharge_PeriodErengy(_Gun_48_Period_time_record *entry, int chgid, int dc_ac_type, int periodNum,
                                         int tmpVersion);
    static int _updateCharge_PeriodErengy(_Gun_48_Period_time_record *entry, int chgid, int dc_ac_type, int periodNum,
                                          int tmpVersion);
    // Loads into consecutive entries in periodNum order; returns the row count.
    static int getCharge_PeriodErengy_UI(_Gun_48_Period_time_record *entries, int chgid, int dc_ac_type);
    static int _getCharge_PeriodErengy_UI(_Gun_48_Period_time_record *entries, int chgid, int dc_ac_type);
    // Loads each row into the entry of its slot; returns the row count.
    static int getCharge_PeriodErengy(_Gun_48_Period_time_record *entries, int chgid, int dc_ac_type, int &lastSlot);
    static int _getCharge_PeriodErengy(_Gun_48_Period_time_record *entries, int chgid, int dc_ac_type, bool countOnly,
                                       int &lastSlot);
    static int deleteCharge_PeriodErengy(int chgid, int dc_ac_type, bool all);
    static int _deleteCharge_PeriodErengy(int chgid, int dc_ac_type, bool all);
    // In the caller's open session, inside its transaction: 1 stored,
    // 0 nothing to store, -1 failed.
    static int _storePeriod(DbSession &s, const _Gun_48_Period_time_record &entry, int chgid, int dc_ac_type,
                            int periodNum, int tmpVersion);
    // Rows of one charge, -1 when the count fails.
    static int _countPeriods(DbSession &s, int chgid, int dc_ac_type);
    static constexpr int PERIOD_ROWS_MAX = 50;

    // ---- energy history ---------------------------------------------------
    // DBData: one row per pile, gun and local day holding the gun's meter
    // register (Wh) at the day's last save; DBNewData: the register first seen
    // per gun and day. Pile 0..1, gun 1..12; other values are refused.
    // The meter register comes from the charging threads, which this library
    // cannot see: start-up installs the reader (before the workers start).
    // Without one every register reads 0 and nothing is stored.
    typedef uint32_t (*MeterReader)(int pile, int gun);
    static void setMeterReader(MeterReader reader);
    static uint32_t currentMeterRegister(int pile, int gun);
    // Time of each gun's DBData row of today as last found or made, index pile * 12 + gun - 1.
    static QString timeCache[24];

    static int GetDBData(int pile, int gun, int year, int month, int day, int *value);
    static int _GetDBData(int pile, int gun, int year, int month, int day, int *value);
    static int SaveDBData(int gun, int pile, int tCnt);
    static int _SaveDBData(int gun, int pile, int tCnt);
    static int UpdataDBData(int gun, int pile, int tCnt);
    static int _UpdataDBData(int gun, int pile, int tCnt);
    static int GetTopOneDBData(int pile, int gun);
    static int _GetTopOneDBData(int pile, int gun);
    static int ClearConnect_DBData(int pile, int gun);
    static int _ClearConnect_DBData(int pile, int gun);
    // mode 0: year and month energy; mode 1: day energy. Gun 0 takes every gun's rows as one series.
    static void GetCalculate_Power(int year, int month, int day, int gun, int &yearEnergy, int &monthEnergy,
                                   int &dayEnergy, int mode);
    static void _GetCalculate_Power(int year, int month, int day, int gun, int &yearEnergy, int &monthEnergy,
                                    int &dayEnergy, int mode);
    // Makes sure the gun has its row of today, with value as its register
    // when it is made; true when the row is there. A register of 0 (no
    // reading from the module yet) makes no row: it is no day's first reading.
    static int UpdateDBNewDataDb(unsigned char pile, unsigned char gun, unsigned int value);
    static int _UpdateDBNewDataDb(unsigned char pile, unsigned char gun, unsigned int value);
    static int GetDBNewDataDb(unsigned char pile, unsigned char gun, unsigned char first, QString date,
                              unsigned int &value);
    static int _GetDBNewDataDb(unsigned char pile, unsigned char gun, unsigned char first, QString date,
                               unsigned int &value);
    static int DeleteDBNewData(unsigned char pile, unsigned char gun, unsigned char mode, QString date);
    static int _DeleteDBNewData(unsigned char pile, unsigned char gun, unsigned char mode, QString date);
    static int getChargeDTMsg_fromRecord(unsigned char pile, unsigned char gun, unsigned int &energy,
                                         unsigned int &stops, unsigned int &count, unsigned int &seconds,
                                         unsigned char allDays);
    static int _getChargeDTMsg_fromRecord(unsigned char pile, unsigned char gun, unsigned int &energy,
                                          unsigned int &stops, unsigned int &count, unsigned int &seconds,
                                          unsigned char allDays);
    // The DBData insert (placeholders for time text, year, month, day, pile, gun, value, tCnt).
    static void getSqlString_DBData(int pile, int gun, unsigned int value, unsigned int time, QString &statement);

    // ---- authorisation list, cache and reservations ------------------------
    // One lock, AuthorizationDb_Locket, serialises every operation on
    // ocpp_authorization.db (list, cache, reservations, the screen's edits).
    // It is taken after recordDb_Locket when a caller holds that, never
    // before it. The first argument is the pile index (0 DC, 1 AC); any other
    // index fails. Outputs are cut to their field and terminated.
    using AuthText = char[ID_TOKEN_SIZE];
    using AuthListRows = QMap<int, QMap<QString, QString>>;
    static constexpr const char *AUTH_DEFAULT_EXPIRY = "2045-12-30T00:00:00.000Z";
    static constexpr const char *AUTH_DEFAULT_PARENT = "0";
    enum { AUTH_UPDATE_DIFFERENTIAL = 1, AUTH_UPDATE_FULL = 2 };

    // Authorisation list (CDb_auth_list.cpp).
    static int getLocalListVersion(int pile);
    static int _getLocalListVersion(int pile);
    static bool getLocalListVersion_OCPP201(int pile, int version);
    static bool _getLocalListVersion_OCPP201(int pile, int version);
    static int getLocalListnum(int pile);
    static int _getLocalListnum(int pile);
    static QString getAuthorizeConfFromLocalList(int pile, const QString &idTag);
    static QString _getAuthorizeConfFromLocalList(int pile, const QString &idTag);
    static QString getAuthLocalList(int pile, const QString &idTag, AuthText &expiryDate, AuthText &parentIdTag);
    static QString _getAuthLocalList(int pile, const QString &idTag, AuthText &expiryDate, AuthText &parentIdTag);
    static void clearLocalList(int pile);
    static void _clearLocalList(int pile);
    // maxEntries >= 0: the update fails (nothing changed) when the pile's
    // list would hold more entries afterwards.
    static bool updateLocalList(int pile, int listVersion, int updateType, const QList<_OCPP16_AUTHORIZATIONDATA> &list,
                                int maxEntries = -1);
    static bool _updateLocalList(int pile, int listVersion, int updateType,
                                 const QList<_OCPP16_AUTHORIZATIONDATA> &list, int maxEntries = -1);
    static bool updateLocalList_OCPP20(int pile, int version, int updateType,
                                       const _OCPP201_CMD50_SendLocalListRequest &request);
    static bool _updateLocalList_OCPP20(int pile, int version, int updateType,
                                        const _OCPP201_CMD50_SendLocalListRequest &request);
    // The authorisation-list screen.
    static bool UpdateAuthorizationRecord(int pile, const QString &idTag, int remove);
    static bool _UpdateAuthorizationRecord(int pile, const QString &idTag, int remove);
    static void GetAuthorizationList(int pile, AuthListRows &rows);
    static void _GetAuthorizationList(int pile, AuthListRows &rows);
    // OCPP 2.0.1 AuthorizationStatusEnumType text of a status index.
    static QString authStatusText201(int status);

    // Authorisation cache (CDb_auth_cache.cpp).
    static QString getAuthLocalCache(int pile, const QString &idTag, AuthText &expiryDate, AuthText &parentIdTag);
    static QString _getAuthLocalCache(int pile, const QString &idTag, AuthText &expiryDate, AuthText &parentIdTag);
    static QString getAuthLocalCache_new(int pile, const QString &idTag, AuthText &expiryDate, AuthText &parentIdTag,
                                         AuthText &updateTm);
    static QString _getAuthLocalCache_new(int pile, const QString &idTag, AuthText &expiryDate, AuthText &parentIdTag,
                                          AuthText &updateTm);
    static int updateCache(int pile, const QString &idTag, const QString &status, const QString &expiryDate,
                           const QString &parentIdTag, int maxEntries);
    static int _updateCache(int pile, const QString &idTag, const QString &status, const QString &expiryDate,
                            const QString &parentIdTag, int maxEntries);
    // False when the pile's rows could not be deleted.
    static bool clearCache(int pile);
    static bool _clearCache(int pile);

    // Reservations (CDb_reserve.cpp).
    static bool updateReserve(int pile, const _RESERVE_DATA &reserve);
    static bool _updateReserve(int pile, const _RESERVE_DATA &reserve);
    static int loadReserve(int pile, uint8_t connector, _RESERVE_DATA &reserve);
    static int _loadReserve(int pile, uint8_t connector, _RESERVE_DATA &reserve);
    // True when the connector's row is gone (also when there was none).
    static bool DeleteReserve(int pile, const _RESERVE_DATA &reserve);
    static bool _DeleteReserve(int pile, const _RESERVE_DATA &reserve);

    // ---- charging profiles ------------------------------------------------
    // chargingProfile.db, all under Profile_Locket, which nests inside a
    // gun's profileMutex and porfileQMutex and takes no lock itself.
    // A save is one transaction: it commits only when every row is stored.
    static constexpr const char *PROFILE_FAR_DATE = "2045-12-30T00:00:00.000Z";
    static constexpr int PROFILE_DAY_SECS = 86400;

    // OCPP 1.6 (CDb_profile16.cpp), table charging_profile, one row per period.
    // Returns the period rows stored, 0 when nothing was stored; a duration
    // outside 1..86400 becomes 86400 in the caller's record too.
    static int saveProfile(_OCPP16_CHARGINGPROFILE &profile, int connector, int pile);
    static int _saveProfile(_OCPP16_CHARGINGPROFILE &profile, int connector, int pile);
    // The valid profiles of a purpose, connector, pile and unit, highest stack
    // level first; the list is left alone when the file cannot be read.
    static int loadProfile(QList<_OCPP16_CHARGINGPROFILE> &list, int purpose, int connector, int pile, int unit);
    static int _loadProfile(QList<_OCPP16_CHARGINGPROFILE> &list, int purpose, int connector, int pile, int unit);
    // ClearChargingProfile: id -1, purpose outside 1..3, connector -1 and
    // stackLevel -1 each match any.
    static bool deleteProfile(const _OCPP16_CHARGINGPROFILE &profile, int purpose, int connector, int stackLevel,
                              int pile);
    static bool _deleteProfile(const _OCPP16_CHARGINGPROFILE &profile, int purpose, int connector, int stackLevel,
                               int pile);
    // End of a charge: the transaction profiles of a connector (-1 all).
    static bool deleteProfile(int connector, int pile);
    static bool _deleteProfile(int connector, int pile);
    // Unit of the first stored row, 0 when none.
    static int GetProfilechargingRateUnitData();
    static int _GetProfilechargingRateUnitData();
    // The "limits" text: one decimal, cut toward zero.
    static QString profileLimitText(float limit);

    // OCPP 2.0.1 (CDb_profile201.cpp), tables chargingProfile201_Main, _Sub1,
    // _Sub2. Period and tariff rows are shared by every Main row of their
    // profile id and go only with the last of them.
    static int saveProfile201(const _OCPP201_ChargingProfileType &profile, int evse, int pile, int source,
                              int setByPlie);
    static int _saveProfile201(const _OCPP201_ChargingProfileType &profile, int evse, int pile, int source,
                               int setByPlie);
    // Negative filters match any; true when a row matched and went.
    static bool deleteProfile201(int id, int purpose, int evse, int stackLevel, int pile);
    static bool _deleteProfile201(int id, int purpose, int evse, int stackLevel, int pile);
    // Distinct ids (at most 200) of the profiles set by the central system.
    static int loadProfile201_GetCount(int evse, int purpose, int stackLevel, const int *ids, const int *sources,
                                       int pile, int *out);
    static int _loadProfile201_GetCount(int evse, int purpose, int stackLevel, const int *ids, const int *sources,
                                        int pile, int *out);
    static bool loadProfile201_GetData(int pile, int evse, int id,
                                       _OCPP201_CMD43_ReportChargingProfilesRequest &request);
    static bool _loadProfile201_GetData(int pile, int evse, int id,
                                        _OCPP201_CMD43_ReportChargingProfilesRequest &request);
    // One entry per valid schedule, copies included; returns the entry count.
    static int loadProfile201_Composite(QList<_OCPP201_ChargingProfileType> &list, int purpose, int evse, int pile,
                                        int unit);
    static int _loadProfile201_Composite(QList<_OCPP201_ChargingProfileType> &list, int purpose, int evse, int pile,
                                         int unit);

    // Qor SOC-strategy plan (CDb_qor.cpp), table charging_QOR_profile.
    static constexpr int QOR_PLAN_MAX = 50;
    static bool delete_OCPPProfileQOR_Data();
    static bool _delete_OCPPProfileQOR_Data();
    static bool save_OCPPProfileQOR_Data(_OCPP16_DATA_06Data_mID04 entry);
    static bool _save_OCPPProfileQOR_Data(const _OCPP16_DATA_06Data_mID04 &entry);
    // Replaces the whole plan in one transaction; false leaves the old plan.
    static bool replace_OCPPProfileQOR_Data(const QList<_OCPP16_DATA_06Data_mID04> &entries);
    static bool _replace_OCPPProfileQOR_Data(const QList<_OCPP16_DATA_06Data_mID04> &entries);
    // One accepted schedule: the plan replaced by the entries and each
    // generated OCPP 1.6 profile stored (profiles[c] on connector c) in one
    // transaction; false leaves the plan and the stored profiles as they were.
    static bool save_OCPPProfileQOR_Plan(const QList<_OCPP16_DATA_06Data_mID04> &entries,
                                         QList<_OCPP16_CHARGINGPROFILE> &profiles, int pile);
    static bool _save_OCPPProfileQOR_Plan(const QList<_OCPP16_DATA_06Data_mID04> &entries,
                                          QList<_OCPP16_CHARGINGPROFILE> &profiles, int pile);
    static int get_OCPPProfileQOR_Data(QList<_OCPP16_DATA_06Data_mID04> &list);
    static int _get_OCPPProfileQOR_Data(QList<_OCPP16_DATA_06Data_mID04> &list);
    static int get_OCPPProfileQOR_Data_SOC(QList<_QOR_SOC_strategy_Type> &list);
    static int _get_OCPPProfileQOR_Data_SOC(QList<_QOR_SOC_strategy_Type> &list);

    // ---- variable monitors and alarms -------------------------------------

    // OCPP 2.0.1 variable monitors (CDb_monitoring.cpp), table MonitoringData,
    // under OCPP201_Monitoring_Locket. `monitors` is the client's list of
    // stored monitors; when listLock is given it is changed under that lock,
    // taken inside the family lock.
    // Sets one monitor (new when its id is below 1); the outcome is
    // result.status (SET_MONITORING_*). Always returns 0.
    static int setOCPP20_MonitoringData(int dc_ac_type, _OCPP201_SetMonitoringResultType &result,
                                        _OCPP201_SetMonitoringDataType item,
                                        QList<_OCPP201_SetMonitoringDataType> &monitors, QMutex *listLock = nullptr);
    static int _setOCPP20_MonitoringData(int dc_ac_type, _OCPP201_SetMonitoringResultType &result,
                                         const _OCPP201_SetMonitoringDataType &item,
                                         QList<_OCPP201_SetMonitoringDataType> &monitors, QMutex *listLock);
    static void _setOCPP20_MonitoringData_NewAdd(QSqlDatabase db, _OCPP201_SetMonitoringResultType &result,
                                                 const _OCPP201_SetMonitoringDataType &item,
                                                 QList<_OCPP201_SetMonitoringDataType> &monitors, QMutex *listLock);
    static void _setOCPP20_MonitoringData_Update(QSqlDatabase db, _OCPP201_SetMonitoringResultType &result,
                                                 const _OCPP201_SetMonitoringDataType &item,
                                                 QList<_OCPP201_SetMonitoringDataType> &monitors, QMutex *listLock);
    // Binds the ten stored fields, in column order.
    static void _setOCPP20_MonitoringData_AddStruct(QSqlQuery &q, const _OCPP201_SetMonitoringDataType &item);
    // CLEAR_MONITORING_*: Accepted only when the row is gone.
    static int clearOCPP20MonitoringData(int id);
    static int _clearOCPP20MonitoringData(int id);
    // builtIn 1: the built-in monitor alone. Otherwise every stored monitor
    // in table order (the list stays as it is when the file cannot be
    // opened); 1 when at least one was loaded.
    static int getAllOCPP20_MonitoringData(QList<_OCPP201_SetMonitoringDataType> &monitors, int builtIn);
    static int _getAllOCPP20_MonitoringData(QList<_OCPP201_SetMonitoringDataType> &monitors, int builtIn);
    // Deletes every stored monitor in one transaction and, once that is
    // committed, empties the list; false leaves both as they were.
    static bool deleteAllOCPP20_MonitoringData(QList<_OCPP201_SetMonitoringDataType> &monitors,
                                               QMutex *listLock = nullptr);
    static bool _deleteAllOCPP20_MonitoringData(QList<_OCPP201_SetMonitoringDataType> &monitors, QMutex *listLock);
    // The one monitor that is built in, not stored.
    static const _OCPP201_SetMonitoringDataType &builtInMonitor();

    // Monitor attribute checks (CDb_monitorcheck.cpp): whether a changed
    // monitor's type suits its variable, as a SET_MONITORING_* status.
    static int checkSetAttributesCompliant(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_AlignedDataCtrlr(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_AuthCacheCtrlr(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_AuthCtrlr(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_ChargingStation(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_ClockCtrlr(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_ConnectedEV(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_Connector(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_DeviceDataCtrlr(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_DisplayMessageCtrlr(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_EVSE(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_ISO15118Ctrlr(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_LocalAuthListCtrlr(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_MonitoringCtrlr(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_OCPPCommCtrlr(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_ReservationCtrlr(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_SampledDataCtrlr(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_SecurityCtrlr(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_SmartChargingCtrlr(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_TariffCostCtrlr(_OCPP201_SetMonitoringDataType item);
    static int checkSetAttributesCompliant_TxCtrlr(_OCPP201_SetMonitoringDataType item);

    // Alarm records (CDb_alarm.cpp). The alarm word: bits 0..14 the fault
    // code, bit 15 the maintenance flag. 1 when a change was recorded.
    static int JudgeAlarmSaveDB(int gun, int workStatus, int alarmWord);
    static int _JudgeAlarmSaveDB(int gun, int workStatus, int alarmWord);
    // The gun's fault code as it stands, whatever the gun's work status (a
    // charge the module link loss ended); the maintenance flag is left alone.
    static int RecordGunFault(int gun, int code);
    static int UpdateAlarmLastDB(int gunIndex, int code);
    static int UpdateMaintanLastDB(int gunIndex, int code);
    static int UpdateAlarmHistoryDB(int gunIndex, int code, bool periodStart, bool maintenance);
    // alarmType 0 fault, 1 maintenance; seconds of the cleared periods, all
    // and within the current month; the gun's newest row.
    static void GetAlarmRecordCounts(int gun, int alarmType, int &lastId, QString &lastStart, QString &lastEnd,
                                     int &totalSeconds, int &monthSeconds);
    // Raised fault rows of gun (0 all) whose day lies in [dateFrom, dateTo],
    // newest first: "gunID", "alarmTime", "alarmCode" and "alarmEnd", the time
    // the gun's next row was written (its alarm cleared or replaced), empty
    // while the alarm lasts.
    static void GetAlarmRecordList(int gun, QString dateFrom, QString dateTo, QMap<int, QMap<QString, QString>> &list);
    static int ClearAlarm_Record();
    static int initACTAlarmData();
    static int initACTMaintenanceData();
    // Loaded by the set-up, before any worker thread runs.
    static int getLastAlarmData();
    static int getLastMaintenanceData();
    // Last recorded values per gun (index gun - 1); each entry is used by its
    // gun's charging thread only.
    static int GUN_Alarm[12];
    static uint8_t GUN_Maintenance[12];
    static QString Alarm_StartTime[12];
    static QString Maintenance_StartTime[12];
    static constexpr int ALARM_HISTORY_MAX_ROWS = 30000;

    // ---- offline meter values ---------------------------------------------
    // (CDb_metervalue.cpp) A stored request stays until the central system
    // has confirmed it: loads hand back the oldest matching request and its
    // id, and confirmOCPP16_MeterValue removes it.
    static int saveOCPP16_MeterValue(unsigned int localTransaction, _OCPP16_DATA_09_REQ request,
                                     unsigned char offlineFlag);
    static int _saveOCPP16_MeterValue(unsigned int localTransaction, const _OCPP16_DATA_09_REQ &request,
                                      unsigned char offlineFlag);
    // Several requests in one transaction, one sync of the file for all
    // (the samples of one tick), in their order and each as a save would
    // store or hold it. The number stored or held.
    struct MeterValueToStore {
        unsigned int localTransaction = 0;
        _OCPP16_DATA_09_REQ request;
        unsigned char offlineFlag = 0;
    };
    static int saveOCPP16_MeterValues(const std::vector<MeterValueToStore> &requests);
    static int _saveOCPP16_MeterValues(const std::vector<MeterValueToStore> &requests);
    // Oldest request of a local transaction (for a charging gun). With
    // offline sending disabled, the transaction's offline requests are
    // dropped first.
    static int loadOCPP16_MeterValue(unsigned int localTransaction, _OCPP16_DATA_09_REQ &request,
                                     unsigned char &offlineFlag, qint64 &requestId);
    static int _loadOCPP16_MeterValue(unsigned int localTransaction, _OCPP16_DATA_09_REQ &request,
                                      unsigned char &offlineFlag, qint64 &requestId);
    // Oldest request of a connector with a known transaction id (idle gun).
    static int loadOCPP16_MeterValue_Idle(_OCPP16_DATA_09_REQ &request, unsigned char &offlineFlag,
                                          unsigned char connectorId, qint64 &requestId);
    static int _loadOCPP16_MeterValue_Idle(_OCPP16_DATA_09_REQ &request, unsigned char &offlineFlag,
                                           unsigned char connectorId, qint64 &requestId);
    // Removes a request once the central system has answered it. An
    // answered row that cannot be deleted (a full disk) is never loaded
    // again and is deleted once writes succeed.
    static int confirmOCPP16_MeterValue(qint64 requestId);
    static int _confirmOCPP16_MeterValue(qint64 requestId);
    // Marks a request the central system refused every time (givenUp 1): it
    // stays stored, and the loads pass over it, and over every request of
    // its charge, until it is offered again (a login, a pause's end).
    static constexpr int METER_VALUE_REFUSED = 1;
    static int giveUpOCPP16_MeterValue(qint64 requestId);
    static int _giveUpOCPP16_MeterValue(qint64 requestId);
    // A new login or the end of the pause after a give-up: the given-up
    // requests are offered again, in their order (their marks cleared); the
    // number of rows cleared, -1 when the store could not be written (the
    // marks stay until a later offer).
    static int reofferOCPP16_MeterValues();
    static int _reofferOCPP16_MeterValues();
    // The charge's requests not sent yet (answered ones excepted), or only
    // those given up.
    static int unsentOCPP16_MeterValues(unsigned int localTransaction, bool givenUpOnly);
    // A request that cannot be stored (a full disk) is held in memory and
    // loaded after the stored ones, so it still goes out while the link is
    // up; save then gives 2. The held go into the store, oldest first and
    // before anything newer, as soon as a write succeeds again. At most
    // METER_VALUE_HELD_MAX are held (about 3.3 MB); beyond, the oldest not
    // on its way goes. Held requests carry ids from METER_VALUE_HELD_ID_BASE.
    static constexpr int METER_VALUE_HELD_MAX = 2000;
    static constexpr qint64 METER_VALUE_HELD_ID_BASE = qint64(1) << 53;
    static int heldOCPP16_MeterValues();
    // Stores the held requests and deletes the answered rows left; the
    // number of requests stored.
    static int flushOCPP16_MeterValues();
    static int _flushOCPP16_MeterValues();
    // Keeps at most maxRecords stored requests, dropping the oldest; the
    // number dropped (0 when within the cap or the file cannot be opened).
    static int capOCPP16_MeterValue(int maxRecords);
    static int _capOCPP16_MeterValue(int maxRecords);
    // Empties both tables; 1 when the file could be opened.
    static int deleteOCPP16_MeterValue();
    static int _deleteOCPP16_MeterValue();

    // ---- gun parameters ---------------------------------------------------
    // Gun_PARAM: one row per gun and pile; GunBlind_Param: up to five
    // blind-charge presets per gun number (shared by both piles).
    static constexpr int BLIND_PRESETS = 5;
    static void loadGun_SYS_PARAM(int gun, int dc_ac_type, _SYS_Qun_PARAM &record);
    static void _loadGun_SYS_PARAM(int gun, int dc_ac_type, _SYS_Qun_PARAM &record);
    // Only the parameter columns are accepted; any other name writes nothing.
    static void saveGun_SYS_PARAM(int gun, int dc_ac_type, QString column, int value);
    static void _saveGun_SYS_PARAM(int gun, int dc_ac_type, QString column, int value);
    static void saveGun_SYS_PARAM(int gun, int dc_ac_type, const _SYS_Qun_PARAM &record);
    static void _saveGun_SYS_PARAM(int gun, int dc_ac_type, const _SYS_Qun_PARAM &record);
    static bool isGunParamColumn(const QString &column);
    static int loadGunBlind_SYS_PARAM(int pile, int gun, uint16_t voltage[5], uint16_t current[5], uint16_t period[5]);
    static int _loadGunBlind_SYS_PARAM(int pile, int gun, uint16_t voltage[5], uint16_t current[5], uint16_t period[5]);
    static bool saveGunBlind_SYS_PARAM(int pile, int gun, uint16_t paramNo, uint16_t voltage, uint16_t current,
                                       uint16_t period);
    static bool _saveGunBlind_SYS_PARAM(int pile, int gun, uint16_t paramNo, uint16_t voltage, uint16_t current,
                                        uint16_t period);
    // paramNo above 5 deletes every preset of the gun.
    static bool deleteGunBlind_SYS_PARAM(int pile, int gun, uint16_t paramNo);
    static bool _deleteGunBlind_SYS_PARAM(int pile, int gun, uint16_t paramNo);

    // ---- operator white list ----------------------------------------------
    // Rafu_WhiteList. Passwords are kept only as a salted one-way digest
    // (WhiteListSecret.h); a filter naming a password matches the row stored
    // from the same password. Rows left in clear by an older file are
    // protected the first time the table is used.
    static int saveWhiteList(_WHITE_LIST &entry);
    static int _saveWhiteList(_WHITE_LIST &entry);
    static int deleteWhiteList(_WHITE_LIST &entry, int mode);
    static int _deleteWhiteList(_WHITE_LIST &entry, int mode);
    static int getRafuWhiteList(QList<_WHITE_LIST> &list);
    static int _getRafuWhiteList(QList<_WHITE_LIST> &list);
    static int updateRafuWhiteList_balance(_WHITE_LIST &entry);
    static int _updateRafuWhiteList_balance(_WHITE_LIST &entry);
    static int checkWhiteList(_WHITE_LIST &entry);
    static int _checkWhiteList(_WHITE_LIST &entry);

private:
    static QQueue<LogDataQueue> logDataQ;
    static bool isLogDBNotOK;
};
