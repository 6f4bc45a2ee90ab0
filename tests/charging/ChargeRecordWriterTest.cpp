// The charge record writer: opening, running and closing values stored in
// the charge history through the gun's wrappers, a failed start, a failed
// store, and the rules' edge cases.
#include "FakeClock.h"
#include "TempWorkTree.h"

#include "CDb.h"
#include "gun/Charge_RunStopThread.h"
#include "record/ChargeBatchWriter.h"
#include "record/Charge_record_WR.h"
#include "records/SysPileParam.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

class ChargeRecordWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        CDb::initAllDb();
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        g_SYS_pileparam[0].Qun_Cnt = 2;
        thread = std::make_unique<Charge_RunStopThread>(0, 1, QStringLiteral("gun1"));
        thread->updateGunData([](Gun_Data_struct &d) {
            d.R_Startup = 1;
            d.R_Energy = 1000;
            d.positiveTemp = 350;
            d.negativeTemp = 420;
            d.TransactionSerialNo = 0x100000007ULL;
            copyText(d.parentIdTag, "GROUP-1");
            copyText(d.USER_ID, "CARD-1");
        });
    }
    void TearDown() override { g_SYS_pileparam[0] = _SYS_pile_PARAM(); }

    // Runs a query on the history file through a connection of the test's own.
    QVariant scalar(const QString &sql)
    {
        QVariant v;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("recordtest"));
            db.setDatabaseName(tree.path(QStringLiteral("../db/chargingHistory.db")));
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec(sql) && q.next())
                    v = q.value(0);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("recordtest"));
        return v;
    }
    void execRaw(const QString &sql)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("recordexec"));
            db.setDatabaseName(tree.path(QStringLiteral("../db/chargingHistory.db")));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("recordexec"));
    }
    Gun_Data_record stored(unsigned id)
    {
        QList<Data_record_LIST> list;
        Gun_Data_record r;
        CDb::GetCharge_record(list, 0, CDb::CHARGE_MODE_ONE, int(id), 0, &r);
        return r;
    }

    testsupport::FakeClock clock{1700000000000LL};
    testsupport::ScopedClock scoped{clock};
    testsupport::TempWorkTree tree;
    std::unique_ptr<Charge_RunStopThread> thread;
};

} // namespace

TEST_F(ChargeRecordWriter, OpenedUpdatedAndClosedChargeLeavesOneMatchingRow)
{
    const unsigned id = thread->Write_Data_Befor_record();
    ASSERT_NE(id, 0u);
    Gun_Data_record open = thread->chargeRecordCopy();
    EXPECT_EQ(int(open.charging_flag), 1);
    EXPECT_EQ(int(open.Stop_Why), 1);
    EXPECT_EQ(int(open.upload), 2);
    EXPECT_EQ(uint32_t(open.BatchIDLocal), 7u);
    EXPECT_EQ(int(open.MaxGunTemp), 420);
    EXPECT_EQ(int(open.MinGunTemp), 350);

    clock.advanceMs(60000);
    thread->updateGunData([](Gun_Data_struct &d) {
        d.R_Energy = 1500;
        d.used_charging_Energe = 500;
        d.R_SOC = 61;
        d.positiveTemp = 450;
        d.Stop_Code = 3;
        copyText(d.BatchID, "tx-9");
    });
    ASSERT_EQ(thread->Write_Data_Charging_record(), id);
    ASSERT_EQ(thread->Write_Data_ChargingEnd_record(1), id);

    const Gun_Data_record live = thread->chargeRecordCopy();
    const Gun_Data_record row = stored(id);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM charging_history")).toInt(), 1);
    EXPECT_EQ(int(row.Gun_cn), 1);
    EXPECT_EQ(int(row.charging_flag), 0);
    EXPECT_EQ(int(row.Stop_Why), 0);
    EXPECT_EQ(int(row.Stop_Type), 1);
    EXPECT_EQ(int(row.upload), 2);
    EXPECT_EQ(uint32_t(row.start_Energe), 1000u);
    EXPECT_EQ(uint32_t(row.Energe_NOW), 1500u);
    EXPECT_EQ(uint32_t(row.used_charging_Energe), 500u);
    EXPECT_EQ(int(row.Start_Soc), 61);
    EXPECT_EQ(int(row.SOC), 61);
    EXPECT_EQ(int(row.Stop_Code), 3);
    EXPECT_EQ(int(row.MaxGunTemp), 450);
    EXPECT_EQ(QByteArray(row.BatchID), "tx-9");
    EXPECT_EQ(QByteArray(row.End_USER_ID), "CARD-1");
    EXPECT_EQ(QByteArray(row.parentIdTag), "GROUP-1");
    EXPECT_EQ(QByteArray(row.start_time), QByteArray(live.start_time));
    EXPECT_EQ(QByteArray(row.End_Time), QByteArray(live.End_Time));
    EXPECT_NE(QByteArray(row.start_time), QByteArray(row.End_Time));
}

TEST_F(ChargeRecordWriter, FailedStartStoresTheFailedStartValues)
{
    const unsigned id = thread->Write_Data_Befor_record();
    ASSERT_NE(id, 0u);
    ASSERT_EQ(thread->Write_Data_ChargingEnd_record(0), id);
    const Gun_Data_record row = stored(id);
    EXPECT_EQ(int(row.Stop_Type), 0);
    EXPECT_EQ(int(row.charging_flag), 0);
    EXPECT_EQ(int(row.Stop_Why), 0);
    EXPECT_EQ(int(row.upload), 1);
}

TEST_F(ChargeRecordWriter, FailedStoreKeepsTheFilledRecordAndTheNextUpdateStoresIt)
{
    const unsigned id = thread->Write_Data_Befor_record();
    ASSERT_NE(id, 0u);
    execRaw(QStringLiteral("ALTER TABLE charging_history RENAME TO moved"));
    thread->updateGunData([](Gun_Data_struct &d) { d.R_Energy = 1700; });
    EXPECT_EQ(thread->Write_Data_Charging_record(), 0u);
    EXPECT_EQ(uint32_t(thread->chargeRecordCopy().Energe_NOW), 1700u);
    EXPECT_EQ(uint32_t(thread->chargeRecordCopy().id), id);

    execRaw(QStringLiteral("ALTER TABLE moved RENAME TO charging_history"));
    ASSERT_EQ(thread->Write_Data_ChargingEnd_record(1), id);
    EXPECT_EQ(uint32_t(stored(id).Energe_NOW), 1700u);
}

// The charging pass hands the record to the batch writer every 50 ms; only
// a record that changed reaches the database. A mark put in the row from
// outside shows whether a pass wrote it.
TEST_F(ChargeRecordWriter, APassWritesTheRowOnlyWhenTheRecordChanged)
{
    // Priced, so the store computes fees the pass's own rule clears first.
    for (_RATE_STAGE &stage : g_SYS_pileparam[0].rateTemplate.stages) {
        stage.electric_price = 12000;
        stage.service_price = 3000;
    }
    const unsigned id = thread->Write_Data_Befor_record();
    ASSERT_NE(id, 0u);
    ASSERT_EQ(thread->Write_Data_Charging_record(), id);
    // one pass and the writer's round after it
    const auto pass = [&] {
        const unsigned handed = thread->Post_Data_Charging_record();
        ::ChargeBatchWriter::flush();
        return handed;
    };
    const auto markRow = [&] { execRaw(QStringLiteral("UPDATE charging_history SET SOC = 99 WHERE id = %1").arg(id)); };
    const auto rowSoc = [&] {
        return scalar(QStringLiteral("SELECT SOC FROM charging_history WHERE id = %1").arg(id)).toInt();
    };

    struct Step {
        const char *what;
        std::function<void()> change;
        bool written;
    } steps[] = {
        {"same second, nothing new", [] {}, false},
        {"same second again", [&] { clock.advanceMs(40); }, false},
        {"the next second (end time)", [&] { clock.advanceMs(1000); }, true},
        {"new energy within the second", [&] { thread->updateGunData([](Gun_Data_struct &d) { d.R_Energy = 1500; }); },
         true},
        {"nothing new after it", [] {}, false},
        {"new state of charge", [&] { thread->updateGunData([](Gun_Data_struct &d) { d.R_SOC = 42; }); }, true},
    };
    for (const Step &step : steps) {
        markRow();
        step.change();
        ASSERT_EQ(pass(), id) << step.what;
        EXPECT_EQ(rowSoc() != 99, step.written) << step.what;
        // The passes after a store may write again while what the store
        // gives back (periods, their count) settles; the next step starts
        // after them.
        for (int settle = 0; settle < 2; ++settle)
            ASSERT_EQ(pass(), id) << step.what;
        // Written or not, the record in memory has the fees of its energy
        // from the pass after the writer's round on.
        if (uint32_t(thread->chargeRecordCopy().Energe_NOW) == 1500u) {
            EXPECT_GT(uint32_t(thread->chargeRecordCopy().Charging_fee), 0u) << step.what;
        }
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT Charging_fee FROM charging_history WHERE id = %1").arg(id)).toUInt(),
              uint32_t(thread->chargeRecordCopy().Charging_fee));

    // After a store of a part of the row, the next pass writes it whole again.
    ASSERT_EQ(thread->Updata_upload_record(), id);
    markRow();
    ASSERT_EQ(pass(), id);
    EXPECT_EQ(rowSoc(), 42);

    // A record the writer could not store is stored by a later round.
    execRaw(QStringLiteral("ALTER TABLE charging_history RENAME TO moved"));
    thread->updateGunData([](Gun_Data_struct &d) { d.R_SOC = 43; });
    EXPECT_EQ(pass(), id);
    EXPECT_EQ(::ChargeBatchWriter::pending(), 1);
    execRaw(QStringLiteral("ALTER TABLE moved RENAME TO charging_history"));
    markRow();
    ASSERT_EQ(pass(), id);
    EXPECT_EQ(rowSoc(), 43);

    // A store at once stores the whole record however the last pass left it.
    markRow();
    ASSERT_EQ(thread->Write_Data_Charging_record(), id);
    EXPECT_EQ(rowSoc(), 43);
}

TEST_F(ChargeRecordWriter, RuleEdgeCases)
{
    Charge_record_WR wr;
    Gun_Data_struct live;
    live.R_Energy = 900;
    Gun_Data_record r;
    r.start_Energe = 1000;

    // Operator platform: a register below the start register is no energy.
    g_SYS_pileparam[0].PlatformType = 1;
    wr.Write_Data_Charging_record(r, live, 0);
    EXPECT_EQ(uint32_t(r.used_charging_Energe), 0u);
    live.R_Energy = 1250;
    wr.Write_Data_Charging_record(r, live, 0);
    EXPECT_EQ(uint32_t(r.used_charging_Energe), 250u);
    g_SYS_pileparam[0].PlatformType = 0;

    // The module's own record keeps the first 46 characters of a 48-character id.
    std::memset(live.CCM_RecBatchID, 'B', sizeof live.CCM_RecBatchID);
    copyText(live.BatchID, QByteArray(47, 'x'));
    copyText(live.CCM_RecUserID, "U-1");
    live.CCM_RecStartup = 2;
    wr.Write_Data_Charging_record_terminal(r, live);
    EXPECT_EQ(QByteArray(live.BatchID), QByteArray(46, 'B'));
    EXPECT_EQ(QByteArray(r.BatchID), QByteArray(46, 'B'));
    EXPECT_EQ(int(live.R_Startup), 2);
    EXPECT_EQ(QByteArray(r.USER_ID), "U-1");

    // Authorisation outcomes that count as online.
    for (int status : {13, 15, 16, 18}) {
        wr.Updata_Auth_OffLin_record(status, r);
        EXPECT_EQ(int(r.charger_OffLin_Flag), 0) << status;
    }
    wr.Updata_Auth_OffLin_record(1, r);
    EXPECT_EQ(int(r.charger_OffLin_Flag), 1);
}
