// Schema versions: files of every earlier layout, with and without a
// version number, reach the latest version with their rows; a migration that
// fails part-way leaves the file as it was and the next start completes it.
#include "DbTestSupport.h"

#include "FullDiskVfs.h"

#include <QSqlQuery>

using dbtest::Direct;

namespace {

// A family's tables as the first release made them, the columns later
// releases added (in version order) and one row the first release wrote.
struct History {
    const char *file;
    const CDbFamily *family;
    int (*init)(); // the family's set-up
    QStringList create;
    QStringList added; // "table.column", in version order
    QStringList rows; // INSERTs of the first release
    const char *check; // the rows after the set-up, as one text
    const char *expected;
};

QList<History> histories()
{
    return {
        {"chargingHistory.db",
         &CDb::ocppchargingHistoryDb,
         &CDb::initoocppchargingHistoryDb,
         {"CREATE TABLE charging_history (id INTEGER NOT NULL, Gun_cn INTEGER, Authentication INTEGER, "
          "charger_OffLin_Flag INTEGER, upload INTEGER, upload_times INTEGER, Stop_Type INTEGER, "
          "Stop_Why INTEGER, charging_flag INTEGER, discharge INTEGER, Startup INTEGER, "
          "reservation_startCharge INTEGER, reservation_ID INTEGER, parentIdTag TEXT, start_time TEXT, "
          "start_Energe INTEGER, Start_Soc INTEGER, start_Energe_reverse INTEGER, "
          "Energe_reverse_NOW INTEGER, USER_ID TEXT, ChargePloy INTEGER, ChargePloyValue INTEGER, "
          "End_Time TEXT, SOC INTEGER, Energe_NOW INTEGER, used_charging_Energe INTEGER, "
          "used_charging_reverse_Energe INTEGER, Charging_service_fee INTEGER, "
          "Charging_usage_fee INTEGER, Charging_fee INTEGER, VIN TEXT, BatchID TEXT, End_USER_ID TEXT, "
          "Fail_Code INTEGER, Stop_Code INTEGER, dc_ac_type INTEGER DEFAULT 0)",
          "CREATE TABLE ChargeHist_PeriodEnergy (chgid INTEGER NOT NULL, tmp_version INTEGER NOT NULL, "
          "periodNum INTEGER DEFAULT 0, start_time INTEGER DEFAULT NULL, end_time INTEGER DEFAULT NULL, "
          "electric_price INTEGER DEFAULT NULL, service_price INTEGER DEFAULT NULL, "
          "charge_energy INTEGER DEFAULT NULL, electric_cost INTEGER DEFAULT NULL, "
          "service_cost INTEGER DEFAULT NULL)"},
         {"charging_history.DblGunFlag", "charging_history.MaxGunTemp", "charging_history.MinGunTemp",
          "charging_history.BatchIDLocal", "ChargeHist_PeriodEnergy.dc_ac_type", "charging_history.EnergyUnknownAfter"},
         {"INSERT INTO charging_history (id, Gun_cn, USER_ID, used_charging_Energe) VALUES (7, 1, 'card-7', 1234)",
          "INSERT INTO ChargeHist_PeriodEnergy (chgid, tmp_version, charge_energy) VALUES (7, 3, 1234)"},
         "SELECT h.id || ' ' || h.USER_ID || ' ' || h.used_charging_Energe || ' ' || p.charge_energy || ' ' "
         "|| p.dc_ac_type FROM charging_history h JOIN ChargeHist_PeriodEnergy p ON p.chgid = h.id",
         "7 card-7 1234 1234 0"},
        {"Gun_SYS_PARAM.db",
         &CDb::Gun_ParamDb,
         &CDb::initGun_SYS_PARAMDb,
         {"CREATE TABLE Gun_PARAM (Gun_cn INTEGER NOT NULL, dc_ac_type INTEGER DEFAULT 0, "
          "Gun_Disable INTEGER DEFAULT 0, Check_Qun_Mod INTEGER DEFAULT 0, "
          "Qun_Link_Charging_enable INTEGER DEFAULT 0, two_gun_mod INTEGER DEFAULT 0, "
          "Gun_Max_PW INTEGER DEFAULT 120, Gun_Max_Cur INTEGER DEFAULT 2000, Gun_Min_Cur INTEGER DEFAULT 10)"},
         {"Gun_PARAM.strategyMode", "Gun_PARAM.strategyValue1", "Gun_PARAM.strategyValue2", "Gun_PARAM.strategyValue3"},
         {"INSERT INTO Gun_PARAM (Gun_cn, Gun_Disable, Gun_Max_PW) VALUES (2, 1, 90)"},
         "SELECT Gun_cn || ' ' || Gun_Disable || ' ' || Gun_Max_PW || ' ' || strategyMode FROM Gun_PARAM",
         "2 1 90 0"},
        {"ocpp16_metervalue.db",
         &CDb::ocpp16MeterValue,
         &CDb::initOCPP16MeterValue,
         {"CREATE TABLE MeterValues_req (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
          "localTransaction INTEGER DEFAULT -1, connectorId INTEGER DEFAULT -1, "
          "transactionId INTEGER DEFAULT -1, timestamp TEXT DEFAULT NULL, offlineFlag INTEGER DEFAULT 0)"},
         {"MeterValues_req.givenUp"},
         {"INSERT INTO MeterValues_req (localTransaction, connectorId, timestamp) VALUES (4, 2, 't1')"},
         "SELECT localTransaction || ' ' || connectorId || ' ' || timestamp || ' ' || givenUp FROM MeterValues_req",
         "4 2 t1 0"},
        {"chargingProfile.db",
         &CDb::ocppProfileDb,
         &CDb::initocppProfileDb,
         {"CREATE TABLE chargingProfile201_Main (keyId INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
          "evseId INTEGER NOT NULL, chargingProfileId INTEGER NOT NULL, transactionId TEXT DEFAULT '', "
          "stackLevel INTEGER NOT NULL, chargingProfilePurpose INTEGER NOT NULL, "
          "chargingProfileKind INTEGER NOT NULL, recurrencyKind INTEGER DEFAULT 0, validFrom TEXT, "
          "validTo TEXT, chargingScheduleIndex INTEGER DEFAULT 0, chargingScheduleId INTEGER NOT NULL, "
          "duration INTEGER DEFAULT 0, startSchedule TEXT, chargingRateUnit INTEGER NOT NULL, "
          "minChargingRate TEXT, salesTariffId INTEGER NOT NULL, salesTariffDescription TEXT, "
          "numEPriceLevels INTEGER, chargingLimitSource INTEGER, dc_ac_type INTEGER DEFAULT 0)"},
         {"chargingProfile201_Main.setByPlie"},
         {"INSERT INTO chargingProfile201_Main (evseId, chargingProfileId, stackLevel, chargingProfilePurpose, "
          "chargingProfileKind, chargingScheduleId, chargingRateUnit, salesTariffId) "
          "VALUES (1, 8, 2, 1, 1, 1, 1, 0)"},
         "SELECT evseId || ' ' || chargingProfileId || ' ' || stackLevel || ' ' || setByPlie "
         "FROM chargingProfile201_Main",
         "1 8 2 0"},
    };
}

// The file as a release left it: its first tables, the first `columns`
// added columns, its rows, and `version` as its number (0: none kept).
void writeOldFile(const History &h, int columns, int version)
{
    Direct d(QLatin1String(h.file));
    for (const QString &sql : h.create)
        ASSERT_TRUE(d.exec(sql)) << sql.toStdString();
    for (int i = 0; i < columns; ++i)
        ASSERT_TRUE(d.exec(
            QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 INTEGER DEFAULT 0")
                .arg(h.added.at(i).section(QLatin1Char('.'), 0, 0), h.added.at(i).section(QLatin1Char('.'), 1, 1))));
    for (const QString &sql : h.rows)
        ASSERT_TRUE(d.exec(sql)) << sql.toStdString();
    ASSERT_TRUE(d.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
}

// What a migration may change: the version, the columns of the tables the
// first release made and their rows, one line each.
std::string state(const History &h)
{
    Direct d(QLatin1String(h.file));
    QStringList out{QStringLiteral("version ") + d.scalar(QStringLiteral("PRAGMA user_version")).toString()};
    for (const QString &sql : h.create) {
        const QString table = sql.section(QLatin1Char(' '), 2, 2);
        out << table + QLatin1Char(' ') + d.columns(table).join(QLatin1Char(','));
        for (const QVariantList &row : d.rows(QStringLiteral("SELECT * FROM %1").arg(table))) {
            QStringList values;
            for (const QVariant &v : row)
                values << v.toString();
            out << values.join(QLatin1Char('|'));
        }
    }
    return out.join(QLatin1Char('\n')).toStdString();
}

class SchemaVersions : public ::testing::Test {
protected:
    void SetUp() override { testsupport::FullDiskVfs::install(); }
    void TearDown() override { testsupport::FullDiskVfs::setSpace(); }

    testsupport::FakeClock clock{1700000000000LL};
    testsupport::ScopedClock scopedClock{clock};
    std::unique_ptr<testsupport::TempWorkTree> tree;

    // Each case in a folder of its own.
    void freshTree()
    {
        DbSession::closeThreadConnections();
        tree.reset();
        tree = std::make_unique<testsupport::TempWorkTree>();
    }
};

} // namespace

TEST_F(SchemaVersions, EveryEarlierLayoutReachesTheLatestVersionWithItsRows)
{
    for (const History &h : histories()) {
        const int latest = CDb::latestSchemaVersion(*h.family);
        ASSERT_EQ(latest, h.added.size() + (h.family == &CDb::ocppProfileDb ? 1 : 0)) << h.file;
        for (int columns = 0; columns < h.added.size(); ++columns) {
            // A numbered file of that layout, and one from before numbers were
            // kept (version 0) that has the same columns.
            const int numbered = columns + latest - h.added.size();
            QList<int> versions{numbered};
            if (numbered != 0)
                versions << 0;
            for (const int version : versions) {
                SCOPED_TRACE(std::string(h.file) + " columns " + std::to_string(columns) + " version "
                             + std::to_string(version));
                freshTree();
                writeOldFile(h, columns, version);
                ASSERT_EQ(h.init(), 1);
                Direct d(QLatin1String(h.file));
                EXPECT_EQ(d.scalar("PRAGMA user_version").toInt(), latest);
                for (const QString &c : h.added)
                    EXPECT_TRUE(
                        d.columns(c.section(QLatin1Char('.'), 0, 0)).contains(c.section(QLatin1Char('.'), 1, 1)))
                        << c.toStdString();
                EXPECT_EQ(d.scalar(QLatin1String(h.check)).toString(), QLatin1String(h.expected));
                // A second start changes nothing.
                const std::string after = state(h);
                h.init();
                EXPECT_EQ(state(h), after);
            }
        }
    }
}

TEST_F(SchemaVersions, FailedMigrationLeavesTheFileAsItWasAndTheNextStartCompletesIt)
{
    const History h = histories().first();
    const int latest = CDb::latestSchemaVersion(*h.family);
    struct Fault {
        const char *name;
        std::function<void()> arrange; // before the failing start
        std::function<void()> clear; // before the next start
    };
    const Fault faults[] = {
        // A version-2 file that already has the column of step 4: step 3
        // runs, step 4 fails, and step 3 is undone with it.
        {"a later step fails",
         [&] {
             Direct d(QLatin1String(h.file));
             ASSERT_TRUE(d.exec("ALTER TABLE charging_history ADD COLUMN BatchIDLocal INTEGER DEFAULT 0"));
         },
         [&] {
             Direct d(QLatin1String(h.file));
             ASSERT_TRUE(d.exec("PRAGMA user_version = 0")); // as a file from before numbers were kept
         }},
        // The disk is full when the migration commits.
        {"the disk is full", [] { testsupport::FullDiskVfs::setFull(QStringLiteral("chargingHistory")); },
         [] { testsupport::FullDiskVfs::setSpace(); }},
    };
    for (const Fault &f : faults) {
        SCOPED_TRACE(f.name);
        freshTree();
        writeOldFile(h, 2, 2);
        f.arrange();
        const std::string before = state(h);

        DbSession::closeThreadConnections();
        EXPECT_FALSE(CDb::migrateSchema(*h.family));
        DbSession::closeThreadConnections();
        testsupport::FullDiskVfs::setSpace();
        EXPECT_EQ(state(h), before);

        f.clear();
        ASSERT_EQ(h.init(), 1);
        Direct d(QLatin1String(h.file));
        EXPECT_EQ(d.scalar("PRAGMA user_version").toInt(), latest);
        EXPECT_EQ(d.scalar(QLatin1String(h.check)).toString(), QLatin1String(h.expected));
    }
}
