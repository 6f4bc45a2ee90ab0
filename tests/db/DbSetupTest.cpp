// Set-up of the twelve databases: what a fresh folder gets, that a second
// start changes nothing, migrations, and a missing database folder.
#include "DbTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

using dbtest::Direct;

namespace {

// Schema and row counts of every file, for before/after comparisons.
QMap<QString, QStringList> snapshot()
{
    QMap<QString, QStringList> out;
    for (const QString &file : dbtest::dbFiles()) {
        Direct d(file);
        QStringList lines = d.schema();
        // Rows are counted, not read, so a comparison of two snapshots finds added or lost rows
        // and changed schema, but not a value altered in place.
        for (const QString &t : d.tables())
            lines << t + QStringLiteral(" rows ")
                         + d.scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(t)).toString();
        out.insert(file, lines);
    }
    return out;
}

// Gives each test its own work tree and a fake clock. It runs no set-up itself, so a test can
// first put old, partial or missing files in place and then call initAllDb().
class FreshSetup : public ::testing::Test {
protected:
    testsupport::FakeClock clock;
    // Declared after clock because it is built from it; members are destroyed in reverse order, so
    // the clock outlives its use here.
    testsupport::ScopedClock scopedClock{clock};
    testsupport::TempWorkTree tree;
};

} // namespace

TEST_F(FreshSetup, FirstSetupCreatesEverythingAndSecondChangesNothing)
{
    // The result 1 does not prove that tables were made:
    // MissingDatabaseFolderFailsOnlyThatFamilysOperations gets 1 with no folder at all. The files
    // themselves are therefore read below.
    ASSERT_EQ(CDb::initAllDb(), 1);

    const QMap<QString, QStringList> expected = {
        {"log.db", {"BMS", "Gun", "LogInfo", "Other", "Pile", "Platform"}},
        {"ocpp_authorization.db", {"auth_cache_tbl", "auth_list_tbl", "reserve_tbl"}},
        {"chargingProfile.db",
         {"chargingProfile201_Main", "chargingProfile201_Sub1", "chargingProfile201_Sub2", "charging_QOR_profile",
          "charging_profile"}},
        {"Gun_SYS_PARAM.db", {"GunBlind_Param", "Gun_PARAM"}},
        {"chargingHistory.db", {"ChargeHist_PeriodEnergy", "METERVALUE_history", "charging_history"}},
        {"DBData.db", {"DBData", "DBNewData"}},
        {"AlarmRecord.db", {"Alarm_History", "Alarm_LastTime", "Maintenance_LastTime"}},
        {"SecurityLog.db", {"SecurityLog"}},
        {"ocpp16_metervalue.db", {"MeterValues_req", "MeterValues_sampledValue"}},
        {"OCPP20_Monitoring.db", {"MonitoringData"}},
        {"NetTemplate.db", {"net_template"}},
        {"WriteListDB.db", {"Rafu_WhiteList"}},
    };
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        Direct d(it.key());
        QStringList tables = d.tables();
        // SQLite makes this table itself once a table uses AUTOINCREMENT, so it is not part of the
        // expected schema.
        tables.removeAll(QStringLiteral("sqlite_sequence"));
        QStringList want = it.value();
        // Both lists are sorted by the same rule, so the order in which tables were created does
        // not matter.
        want.sort(Qt::CaseSensitive);
        tables.sort(Qt::CaseSensitive);
        EXPECT_EQ(tables, want) << it.key().toStdString();
    }

    {
        Direct profile("chargingProfile.db");
        EXPECT_EQ(profile
                      .scalar("SELECT count(*) FROM sqlite_master WHERE type='trigger' "
                              "AND name='chargingProfile201_trigger'")
                      .toInt(),
                  1);
        EXPECT_TRUE(profile.columns("chargingProfile201_Main").contains("setByPlie"));
        // A main table without keyId counts as the old form and is replaced, as
        // ProfileMainWithoutKeyIdIsReplacedAndItsSubRowsGo shows.
        EXPECT_EQ(profile.columns("chargingProfile201_Main").first(), "keyId");
        EXPECT_EQ(profile.columns("charging_QOR_profile").size(), 18);
    }
    {
        Direct history("chargingHistory.db");
        const QStringList cols = history.columns("charging_history");
        // The order counts here as well as the names. SQLite puts added columns at the end, and
        // DblGunFlag is still absent after installDatabaseFiles() alone, so these must follow the
        // columns of the installed table.
        EXPECT_EQ(cols.mid(cols.size() - 4), QStringList({"DblGunFlag", "MaxGunTemp", "MinGunTemp", "BatchIDLocal"}));
        EXPECT_EQ(history.columns("ChargeHist_PeriodEnergy").last(), "dc_ac_type");
    }
    {
        Direct gun("Gun_SYS_PARAM.db");
        const QStringList cols = gun.columns("Gun_PARAM");
        EXPECT_EQ(cols.mid(cols.size() - 4),
                  QStringList({"strategyMode", "strategyValue1", "strategyValue2", "strategyValue3"}));
    }
    {
        Direct alarm("AlarmRecord.db");
        for (const char *t : {"Alarm_LastTime", "Maintenance_LastTime"}) {
            const auto rows = alarm.rows(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(t)));
            ASSERT_EQ(rows.size(), 1) << t;
            // Must hold before the loop below reads positions 1 to 12. Position 0 is expected to
            // be 1, the twelve others 0.
            ASSERT_EQ(rows.first().size(), 13);
            EXPECT_EQ(rows.first().at(0).toInt(), 1);
            for (int i = 1; i < 13; ++i)
                EXPECT_EQ(rows.first().at(i).toInt(), 0);
        }
    }
    {
        Direct tmpl("NetTemplate.db");
        // The columns are named in the order of the list below, so position i means the same in
        // both. Comparing as text lets one loop handle the name and the numbers, whatever integer
        // type the driver returns.
        const auto rows = tmpl.rows("SELECT version, idx, name, nums, stages_code, start_time, end_time, "
                                    "electric_price, service_price, service_rate, loss_rate FROM net_template");
        ASSERT_EQ(rows.size(), 1);
        const QVariantList want = {1, 0, "default", 1, 0, 0, 2400, 50000, 50000, 0, 10000};
        for (int i = 0; i < want.size(); ++i)
            EXPECT_EQ(rows.first().at(i).toString(), want.at(i).toString()) << "column " << i;
    }
    // The default template holds version 1, so the next number is 2. A failed lookup would give 0.
    EXPECT_EQ(CDb::getTemplateNo(), 2);

    // The second set-up must not add another default template or another row to the LastTime
    // tables; either would change a row count in the snapshot.
    const auto before = snapshot();
    ASSERT_EQ(CDb::initAllDb(), 1);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(FreshSetup, InstallStepAloneIsIdempotentAndMigrationsKeepRows)
{
    ASSERT_TRUE(CDb::installDatabaseFiles());
    {
        Direct history("chargingHistory.db");
        // The install step makes the table without the later columns; they come with the
        // migrations in initAllDb(). This check makes sure that the row below really is older than
        // them.
        EXPECT_FALSE(history.columns("charging_history").contains("DblGunFlag"));
        ASSERT_TRUE(
            history.exec("INSERT INTO charging_history (id, Gun_cn, USER_ID, dc_ac_type) VALUES (7, 1, 'card', 0)"));
    }
    // Runs over a table that now holds a row. If the step made the table anew instead of keeping
    // it, row 7 would be gone at the end.
    ASSERT_TRUE(CDb::installDatabaseFiles());
    CDb::initAllDb();
    Direct history("chargingHistory.db");
    const auto rows = history.rows("SELECT id, USER_ID, DblGunFlag, MaxGunTemp, MinGunTemp, BatchIDLocal "
                                   "FROM charging_history");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().at(1).toString(), "card");
    // Positions 0 and 1 were given in the insert. Positions 2 to 5 did not exist then, so their 0
    // must come from the migration.
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(rows.first().at(i), QVariant(0)) << i;
}

TEST_F(FreshSetup, ProfileMainWithoutKeyIdIsReplacedAndItsSubRowsGo)
{
    {
        Direct p("chargingProfile.db");
        // No set-up has run yet, so initAllDb() below meets a file that already has a main table
        // in the old form, without keyId.
        ASSERT_TRUE(p.exec("CREATE TABLE chargingProfile201_Main (chargingProfileId INTEGER, evseId INTEGER)"));
        ASSERT_TRUE(p.exec("INSERT INTO chargingProfile201_Main VALUES (7, 1)"));
        ASSERT_TRUE(p.exec("CREATE TABLE chargingProfile201_Sub1 (chargingProfileId INTEGER NOT NULL, "
                           "chargingScheduleId INTEGER NOT NULL, periodsIndex INTEGER NOT NULL, "
                           "startPeriod INTEGER NOT NULL, chargingLimit REAL NOT NULL, "
                           "numberPhases INTEGER DEFAULT 3, phaseToUse INTEGER)"));
        // Profile 7 has a row in the main table, profile 8 has none. That tells removing the rows
        // of dropped profiles apart from emptying the whole table.
        ASSERT_TRUE(
            p.exec("INSERT INTO chargingProfile201_Sub1 VALUES (7, 1, 0, 0, 16.0, 3, 0), (8, 1, 0, 0, 32.0, 3, 0)"));
        // Fires on DELETE only. SQLite fires no delete triggers when a table is dropped, so
        // dropping the old main table alone would leave the sub row of profile 7 behind.
        ASSERT_TRUE(p.exec("CREATE TRIGGER chargingProfile201_trigger AFTER DELETE ON chargingProfile201_Main "
                           "FOR EACH ROW BEGIN DELETE FROM chargingProfile201_Sub1 WHERE "
                           "chargingProfileId = OLD.chargingProfileId; END"));
    }
    CDb::initAllDb();
    Direct p("chargingProfile.db");
    EXPECT_EQ(p.columns("chargingProfile201_Main").first(), "keyId");
    EXPECT_TRUE(p.columns("chargingProfile201_Main").contains("setByPlie"));
    EXPECT_EQ(p.scalar("SELECT count(*) FROM chargingProfile201_Main").toInt(), 0);
    // Joins the ids that are left into one text: "8" means that 7 went and 8 stayed, while "7,8"
    // would mean that nothing was removed.
    EXPECT_EQ(p.scalar("SELECT group_concat(chargingProfileId) FROM chargingProfile201_Sub1").toString(), "8");
    // The trigger went with the old table and is made anew for the new one.
    EXPECT_EQ(p.scalar("SELECT count(*) FROM sqlite_master WHERE type='trigger'").toInt(), 1);
    // Gives the remaining sub row 8 a main row, so that the delete below must reach it through the
    // new trigger. Counting triggers alone would not show that it works on the new table.
    ASSERT_TRUE(p.exec("INSERT INTO chargingProfile201_Main (evseId, chargingProfileId, stackLevel, "
                       "chargingProfilePurpose, chargingProfileKind, chargingScheduleId, chargingRateUnit, "
                       "salesTariffId) VALUES (1, 8, 0, 1, 1, 1, 1, 0)"));
    ASSERT_TRUE(p.exec("DELETE FROM chargingProfile201_Main"));
    EXPECT_EQ(p.scalar("SELECT count(*) FROM chargingProfile201_Sub1").toInt(), 0);
}

TEST_F(FreshSetup, SchemaToolsTestExactNamesAndRefuseUnknownOnes)
{
    CDb::initAllDb();
    {
        Direct p("chargingProfile.db");
        ASSERT_TRUE(p.exec("CREATE TABLE probe (setByPlieOld INTEGER, Other INTEGER)"));
    }
    DbSession s(CDb::ocppProfileDb);
    ASSERT_TRUE(s.isOpen());
    EXPECT_FALSE(CDb::isExistField(s.db(), "probe", "setByPlie")); // only a longer name holds it
    EXPECT_TRUE(CDb::isExistField(s.db(), "probe", "setByPlieOld"));
    EXPECT_TRUE(CDb::isExistField(s.db(), "probe", "OTHER")); // letter case ignored
    // The name is matched as a whole: probe does have a column Other, but no table bears this
    // longer name with a quote in it.
    EXPECT_FALSE(CDb::isExistField(s.db(), "probe'; --", "Other"));
    EXPECT_TRUE(CDb::isExistTable(s.db(), "probe"));
    // The name exists in this file, but as a trigger. Together with the next check this shows that
    // the kind of object is matched too.
    EXPECT_FALSE(CDb::isExistTable(s.db(), "chargingProfile201_trigger"));
    EXPECT_TRUE(CDb::isExistTrigger(s.db(), "chargingProfile201_trigger"));
    // Three refusals: probe is no table of the set-up, Platform belongs to log.db and not to this
    // file, and the last call has a known name but a connection that was never opened.
    EXPECT_FALSE(CDb::createTable(s.db(), "probe"));
    EXPECT_FALSE(CDb::createTable(s.db(), "Platform"));
    EXPECT_FALSE(CDb::createTable(QSqlDatabase(), "SecurityLog"));

    // The migrations change only their own tables, also in a file that
    // reads as one from before versions were kept.
    QSqlQuery q(s.db());
    // SQLite reports 0 for a file whose version was never set, so the migrations meet tables that
    // already have their later columns and must cope with that.
    ASSERT_TRUE(q.exec("PRAGMA user_version = 0"));
    CDb::migrateSchema(CDb::ocppProfileDb);
    CDb::migrateSchema(CDb::ocppchargingHistoryDb);
    Direct p("chargingProfile.db");
    EXPECT_FALSE(p.columns("probe").contains("setByPlie"));
    Direct h("chargingHistory.db");
    EXPECT_TRUE(h.tables().contains("charging_history"));
}

TEST_F(FreshSetup, MissingDatabaseFolderFailsOnlyThatFamilysOperations)
{
    // Removed before the first set-up, so no connection to the old files is open yet. The check
    // after initAllDb() shows that set-up does not make the folder itself.
    ASSERT_TRUE(QDir(tree.path("../db")).removeRecursively());
    ASSERT_EQ(CDb::initAllDb(), 1);
    EXPECT_FALSE(QFileInfo::exists(tree.path("../db")));

    EXPECT_EQ(CDb::getTemplateNo(), 0);
    _RATE_TEMPLATE t;
    EXPECT_FALSE(CDb::insertNetTemplate(t));
    // Stored versions start at 1, so -1 cannot be taken for a real template after the failed
    // insert.
    EXPECT_EQ(t.version, -1);
    EXPECT_FALSE(CDb::UpdateSecurityLogDB("StartupOfTheDevice", "2024-01-01 00:00:00", "x"));
    EXPECT_FALSE(CDb::ClearSecurityLogDB());
    EXPECT_FALSE(CDb::QuerySecurityLogDB(0, 2, "sec.log", "", ""));

    // Logging still queues; the drain fails and keeps what waits.
    const int waiting = CDb::logQueueCount();
    // Compared with the count taken just before, since the queue may already hold entries. One
    // more than that after the failed drain means that nothing was dropped or queued twice.
    ASSERT_TRUE(CDb::EnqueueLogData("Other", 0, "Main", "Other LogDB Init", "OK"));
    EXPECT_FALSE(CDb::DequeueLogDataAndInsertLogDb());
    EXPECT_EQ(CDb::logQueueCount(), waiting + 1);

    // Once the folder is there the families work again.
    ASSERT_TRUE(QDir().mkpath(tree.path("../db")));
    // Same process as the failures above, so they must not be remembered. The template number 2 at
    // the end shows that the default template was stored this time.
    CDb::initAllDb();
    EXPECT_TRUE(CDb::DequeueLogDataAndInsertLogDb());
    EXPECT_EQ(CDb::logQueueCount(), 0);
    EXPECT_EQ(CDb::getTemplateNo(), 2);
}

TEST_F(FreshSetup, FilesOfAnOlderInstallationAreSwitchedToWriteAheadLogging)
{
    // Files as an older installation left them: rollback journal, rows in
    // them, and one file that was never made.
    ASSERT_EQ(CDb::installDatabaseFiles(), true);
    // SQLite cannot leave write-ahead logging while another connection has the file open, so this
    // thread's connections must go before the switch below.
    DbSession::closeThreadConnections();
    for (const QString &file : dbtest::dbFiles()) {
        Direct d(file);
        ASSERT_EQ(d.scalar("PRAGMA journal_mode=DELETE").toString(), "delete") << file.toStdString();
    }
    {
        Direct h("chargingHistory.db");
        ASSERT_TRUE(h.exec("INSERT INTO charging_history (id, Gun_cn, dc_ac_type) VALUES (7, 1, 0)"));
    }
    // A file made from nothing must end in the same mode as the switched ones; the loop below
    // covers both.
    ASSERT_TRUE(QFile::remove(tree.path("../db/NetTemplate.db")));

    ASSERT_EQ(CDb::initAllDb(), 1);
    for (const QString &file : dbtest::dbFiles()) {
        Direct d(file);
        // Write-ahead logging is stored in the file, so a separate connection can check it. The
        // synchronous setting belongs to a connection, which is why it is read through DbSession
        // further down.
        EXPECT_EQ(d.scalar("PRAGMA journal_mode").toString(), "wal") << file.toStdString();
    }
    Direct h("chargingHistory.db");
    EXPECT_EQ(h.scalar("SELECT count(*) FROM charging_history WHERE id = 7").toInt(), 1) << "rows kept";

    // The station's own connections commit with the durability of their family.
    const QMap<const CDbFamily *, int> expected = {{&CDb::ocppchargingHistoryDb, 2},
                                                   {&CDb::ocpp16MeterValue, 2},
                                                   {&CDb::ocppAuthorizationDb, 2},
                                                   {&CDb::ocppProfileDb, 2},
                                                   {&CDb::LogDb, 1},
                                                   {&CDb::DBDataDb, 1}};
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        // In SQLite 2 is FULL and 1 is NORMAL. With write-ahead logging FULL syncs the log at each
        // commit, while NORMAL may lose the latest commits at a power cut but keeps the file
        // consistent. A family moved to 1 would give up that guarantee for its rows.
        DbSession s(*it.key());
        ASSERT_TRUE(s.isOpen());
        QSqlQuery q(s.db());
        ASSERT_TRUE(q.exec("PRAGMA synchronous") && q.next());
        EXPECT_EQ(q.value(0).toInt(), it.value()) << it.key()->baseName();
    }
}

TEST_F(FreshSetup, SearchesByKeyUseAnIndexAlsoInFilesMadeBefore)
{
    struct Search {
        const char *file;
        const char *sql;
    };
    // These are planned and not run, so the DELETEs remove nothing and the values need not exist.
    // A new search by key belongs in this list together with its index.
    const Search searches[] = {
        {"ocpp16_metervalue.db", "SELECT * FROM MeterValues_sampledValue WHERE sampledValueId = 1"},
        {"ocpp16_metervalue.db", "DELETE FROM MeterValues_sampledValue WHERE sampledValueId = 1"},
        {"ocpp16_metervalue.db", "SELECT id FROM MeterValues_req WHERE localTransaction = 1 ORDER BY id LIMIT 1"},
        {"ocpp16_metervalue.db",
         "SELECT id FROM MeterValues_req WHERE connectorId = 1 AND transactionId > 0 ORDER BY id LIMIT 1"},
        {"chargingHistory.db", "SELECT * FROM charging_history WHERE id = 1 AND dc_ac_type = 0"},
        {"chargingHistory.db", "SELECT id FROM charging_history WHERE charging_flag = 0 AND dc_ac_type = 0"},
        {"chargingHistory.db", "DELETE FROM ChargeHist_PeriodEnergy WHERE chgid = 1 AND dc_ac_type = 0"},
        {"ocpp_authorization.db", "SELECT status FROM auth_list_tbl WHERE dc_ac_type = 0 AND idTag = 'A'"},
        {"ocpp_authorization.db", "SELECT * FROM auth_cache_tbl WHERE dc_ac_type = 0 AND idTag = 'A'"},
        {"ocpp_authorization.db", "SELECT * FROM reserve_tbl WHERE dc_ac_type = 0 AND connectorId = 1"},
        {"chargingProfile.db", "DELETE FROM charging_profile WHERE dc_ac_type = 0 AND connectorNo = 1"},
        {"chargingProfile.db", "SELECT * FROM chargingProfile201_Sub1 WHERE chargingProfileId = 1 "
                               "AND chargingScheduleId = 1"},
        {"chargingProfile.db", "SELECT * FROM chargingProfile201_Sub2 WHERE chargingProfileId = 1"},
        {"WriteListDB.db", "DELETE FROM Rafu_WhiteList WHERE identifier = 'A'"},
        {"AlarmRecord.db", "SELECT alarmEndTime FROM Alarm_History WHERE gunID = 1 AND alarmType = 0 AND id > 5 "
                           "ORDER BY id LIMIT 1"},
    };
    // Files as an older installation left them: tables without indexes.
    ASSERT_EQ(CDb::installDatabaseFiles(), true);
    // A full set-up first, then its indexes are dropped. That leaves each file's user_version as
    // it was, so the next set-up must make the indexes again without an older version number to
    // prompt it.
    ASSERT_EQ(CDb::initAllDb(), 1);
    for (const QString &file : dbtest::dbFiles()) {
        Direct d(file);
        // Names that begin with sqlite_ belong to indexes SQLite makes for UNIQUE and PRIMARY KEY;
        // it refuses to drop those.
        for (const QVariantList &r : d.rows("SELECT name FROM sqlite_master WHERE type = 'index' "
                                            "AND name NOT LIKE 'sqlite_%'"))
            ASSERT_TRUE(d.exec(QStringLiteral("DROP INDEX \"%1\"").arg(r.at(0).toString())));
    }

    ASSERT_EQ(CDb::initAllDb(), 1);
    for (const Search &s : searches) {
        Direct d(QLatin1String(s.file));
        QStringList plan;
        // SQLite returns one row for each step of the plan, with the readable text in the last
        // column. A search that also has to sort can give more than one.
        for (const QVariantList &r : d.rows(QStringLiteral("EXPLAIN QUERY PLAN ") + QLatin1String(s.sql)))
            plan << r.last().toString();
        const QString text = plan.join(QStringLiteral("; "));
        // COVERING appears when the index alone holds the columns needed. A lookup by rowid reads
        // "USING INTEGER PRIMARY KEY" and would pass neither test.
        EXPECT_TRUE(text.contains(QStringLiteral("USING INDEX"))
                    || text.contains(QStringLiteral("USING COVERING INDEX")))
            << s.sql << " -> " << text.toStdString();
        // Needed besides the check above: a plan such as "SCAN t USING INDEX i" names an index
        // too, yet walks through all of it. The first step must be a SEARCH.
        EXPECT_FALSE(text.startsWith(QStringLiteral("SCAN"))) << s.sql << " -> " << text.toStdString();
    }
}
