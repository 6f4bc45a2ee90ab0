// Every database operation of the station. All members are static; the class
// is never instantiated. Each family keeps one SQLite file under "../db/" and
// (mostly) one lock: a public operation takes the family lock and calls its
// twin with a leading underscore, which opens the calling thread's connection,
// runs its statements with every value bound, and closes it again.
// Each family has its own section below and its own CDb_*.cpp file.
#pragma once

#include "DbConnection.h"
#include "OcppAuthRecords.h"
#include "records/GunRecords.h"
#include "records/RateTemplate.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QQueue>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <cstdint>

// One queued event-log entry.
struct LogDataQueue {
    QString table;
    uint32_t Timestamp = 0;
    int32_t LogLevel = 0;
    QString Section;
    QString KeyName;
    QString KeyVal;
};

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

    static QMutex logRWLocker;                 // log.db
    static QMutex logEnqLocker;                // event-log queue; innermost lock of the system
    static QMutex AuthorizationDb_Locket;      // ocpp_authorization.db, one operation at a time
    static QMutex Profile_Locket;              // chargingProfile.db
    static QMutex Gun_parmar_Locket;           // Gun_SYS_PARAM.db
    static QMutex recordDb_Locket;             // chargingHistory.db
    static QMutex DBDataRWLocker;              // DBData.db
    static QMutex AlarmDb_Locket;              // AlarmRecord.db (leaf)
    static QMutex SecurityLogDb_Locket;        // SecurityLog.db; taken before logRWLocker
    static QMutex OCPP16_MeterValue_Locket;    // ocpp16_metervalue.db (leaf)
    static QMutex OCPP201_Monitoring_Locket;   // OCPP20_Monitoring.db (leaf)
    static QMutex NetTemplate_Locket;          // NetTemplate.db (leaf)
    static QMutex WhiteList_Locket;            // WriteListDB.db

    // ---- set-up (CDb_setup.cpp) -------------------------------------------
    // Start-up calls initAllDb once from the main thread; it always returns 1.
    static int initAllDb();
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
    static void checkDataBase_DefineField(const CDbFamily &family, QString table, QString column);
    static void checkChargeHistory_DefineField(QString column);
    static void checkChargingProfileDb_DefineField(QString column);

    // ---- event log queue and log tables (CDb_log.cpp) ---------------------
    static bool isLogTable(const QString &table);
    static bool EnqueueLogData(const QString &table, int level, const QString &section,
                               const QString &keyName, const QString &keyVal);
    static int logQueueCount();
    static bool DequeueLogDataAndInsertLogDb();
    static bool DeleteLogDbBefore(const QString &table, qint64 before);
    static bool DeleLogDb(const QString &table);
    static bool DeleAllLogDb();
    static bool VacucmLogDb();
    // The log thread's daily purge: keeps the last 15 days of every log
    // table, then compacts the file. Returns the VACUUM result.
    static bool PurgeLogDb();
    static constexpr qint64 LOG_KEEP_SECS = 1296000;
    static constexpr int LOG_QUEUE_MAX = 1000;

    // ---- security log and log exports (CDb_securitylog.cpp) ---------------
    static bool UpdateSecurityLogDB(const QString &eventName, const QString &time, const QString &techInfo);
    static bool _UpdateSecurityLogDB(const QString &eventName, const QString &time, const QString &techInfo);
    static bool ClearSecurityLogDB();
    static bool _ClearSecurityLogDB();
    // kind 1: diagnostics export; any other: security export. The file goes
    // under "../log/"; an unsafe name is refused.
    static bool QuerySecurityLogDB(int offsetMinutes, int kind, const QString &fileName,
                                   const QString &from, const QString &to);
    static bool _QueryDiagnosticsLogDB(int offsetMinutes, const QString &fileName,
                                       const QString &from, const QString &to);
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

    // ---- charge history ---------------------------------------------------

    // ---- energy history ---------------------------------------------------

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
    static bool updateLocalList(int pile, int listVersion, int updateType,
                                const QList<_OCPP16_AUTHORIZATIONDATA> &list);
    static bool _updateLocalList(int pile, int listVersion, int updateType,
                                 const QList<_OCPP16_AUTHORIZATIONDATA> &list);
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
    static QString getAuthLocalCache_new(int pile, const QString &idTag, AuthText &expiryDate,
                                         AuthText &parentIdTag, AuthText &updateTm);
    static QString _getAuthLocalCache_new(int pile, const QString &idTag, AuthText &expiryDate,
                                          AuthText &parentIdTag, AuthText &updateTm);
    static int updateCache(int pile, const QString &idTag, const QString &status, const QString &expiryDate,
                           const QString &parentIdTag, int maxEntries);
    static int _updateCache(int pile, const QString &idTag, const QString &status, const QString &expiryDate,
                            const QString &parentIdTag, int maxEntries);
    static void clearCache(int pile);
    static void _clearCache(int pile);

    // Reservations (CDb_reserve.cpp).
    static bool updateReserve(int pile, const _RESERVE_DATA &reserve);
    static bool _updateReserve(int pile, const _RESERVE_DATA &reserve);
    static int loadReserve(int pile, uint8_t connector, _RESERVE_DATA &reserve);
    static int _loadReserve(int pile, uint8_t connector, _RESERVE_DATA &reserve);
    static void DeleteReserve(int pile, const _RESERVE_DATA &reserve);
    static void _DeleteReserve(int pile, const _RESERVE_DATA &reserve);

    // ---- charging profiles ------------------------------------------------

    // ---- variable monitors and alarms -------------------------------------

    // ---- offline meter values ---------------------------------------------

    // ---- gun parameters ---------------------------------------------------

    // ---- operator white list ----------------------------------------------

private:
    static QQueue<LogDataQueue> logDataQ;
    static bool isLogDBNotOK;
};
