// The writer of the charging passes' records: every gun's latest record goes
// to the file in one transaction within a second of being handed, a record
// stored at once (a charge's end) is never overwritten by an older handed
// one, and the accounting of what was written comes back to the gun.
#include "Eventually.h"

#include "CDb.h"
#include "DbConnection.h"
#include "record/ChargeBatchWriter.h"
#include "records/SysPileParam.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using testsupport::eventually;

struct Charge {
    int pile;
    uint8_t gun;
    std::unique_ptr<Gun_Data_record> record = std::make_unique<Gun_Data_record>();
};

class ChargeBatchWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CDb::initAllDb();
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        CDb::Clearcharging_history(0);
        CDb::Clearcharging_history(1);
        // one price the whole day: 1.0000 per kWh of energy, no service fee
        for (_RATE_STAGE &st : g_SYS_pileparam[0].rateTemplate.stages) {
            st.electric_price = 10000;
            st.service_price = 0;
        }
        g_SYS_pileparam[0].rateTemplate.loss_rate = 10000;
    }
    void TearDown() override
    {
        DbSession::setObserver({});
        ChargeBatchWriter::flush();
        CDb::Clearcharging_history(0);
        CDb::Clearcharging_history(1);
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
    }

    static Charge started(int pile, uint8_t gun)
    {
        Charge c{pile, gun};
        Gun_Data_record &r = *c.record;
        r.Gun_cn = gun;
        r.charging_flag = 1;
        r.upload = 2;
        r.start_Energe = 10000;
        r.Energe_NOW = 10000;
        copyText(r.USER_ID, "card-1");
        copyText(r.start_time, "2024-05-01T10:00:00");
        copyText(r.End_Time, "2024-05-01T10:00:00");
        EXPECT_NE(CDb::saveCharge_record(r, pile), 0u);
        return c;
    }
    static void runTo(Gun_Data_record &r, uint32_t energy)
    {
        r.Energe_NOW = energy;
        r.used_charging_Energe = energy - r.start_Energe;
        copyText(r.End_Time, "2024-05-01T10:05:00");
    }
    // Energe_NOW, charging_flag, Charging_fee of the stored row.
    static QVariantList row(const Charge &c)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("batchWriterTest"));
        db.setDatabaseName(CDb::ocppchargingHistoryDb.path());
        QVariantList out;
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT Energe_NOW, charging_flag, Charging_fee FROM charging_history "
                                     "WHERE id = ? AND dc_ac_type = ?"));
            q.addBindValue(qlonglong(c.record->id));
            q.addBindValue(c.pile);
            if (q.exec() && q.next())
                out = {q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toLongLong()};
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("batchWriterTest"));
        return out;
    }
};

} // namespace

TEST_F(ChargeBatchWriterTest, EveryGunsLatestRecordInOneTransactionWithinASecond)
{
    std::vector<Charge> charges;
    for (int pile : {0, 1})
        for (uint8_t gun : {1, 2})
            charges.push_back(started(pile, gun));

    // The history's sessions opened by threads other than this one: the writer's.
    std::atomic<int> writerSessions{0};
    const std::thread::id self = std::this_thread::get_id();
    DbSession::setObserver([&](const CDbFamily &family) {
        if (&family == &CDb::ocppchargingHistoryDb && std::this_thread::get_id() != self)
            ++writerSessions;
    });

    // three passes of every gun, well within a round; each newer record
    // replaces the one before
    for (uint32_t pass = 1; pass <= 3; ++pass) {
        for (Charge &c : charges) {
            runTo(*c.record, 10000 + pass * 100 * c.gun);
            EXPECT_EQ(ChargeBatchWriter::post(c.pile, *c.record), c.record->id);
        }
    }
    // written by the writer's own round, a second after the first was handed
    const auto allWritten = [&] {
        for (const Charge &c : charges)
            if (row(c).value(0).toLongLong() != 10000 + 300 * c.gun)
                return false;
        return true;
    };
    ASSERT_TRUE(eventually(allWritten, 5000, 20));
    // the round that wrote the rows keeps their accounting just after them
    ChargeBatchWriter::flush();
    EXPECT_EQ(writerSessions.load(), 1) << "one transaction for every gun";
    for (Charge &c : charges) {
        SCOPED_TRACE(c.pile * 10 + c.gun);
        const QVariantList written = row(c);
        EXPECT_EQ(written.value(0).toLongLong(), 10000 + 300 * c.gun);
        EXPECT_EQ(written.value(1).toInt(), 1);
        // the next record handed takes the accounting written meanwhile
        Gun_Data_record next = *c.record;
        EXPECT_EQ(next.Charging_fee, 0u);
        ChargeBatchWriter::post(c.pile, next);
        EXPECT_EQ(qlonglong(next.Charging_fee), written.value(2).toLongLong());
    }
}

TEST_F(ChargeBatchWriterTest, AChargesEndStoredAtOnceIsNotOverwrittenByAnOlderHandedRecord)
{
    Charge c = started(0, 1);
    runTo(*c.record, 10400);
    ChargeBatchWriter::post(c.pile, *c.record);

    Gun_Data_record end = *c.record;
    runTo(end, 10500);
    end.charging_flag = 0;
    ASSERT_EQ(ChargeBatchWriter::storeNow(c.pile, end,
                                          [&c](Gun_Data_record &r) { return CDb::updataCharge_record(r, c.pile); }),
              c.record->id);
    // committed when storeNow returns, and still so after the writer's round
    const QVariantList atEnd = row(c);
    EXPECT_EQ(atEnd.value(0).toLongLong(), 10500);
    EXPECT_EQ(atEnd.value(1).toInt(), 0);
    EXPECT_EQ(atEnd.value(2).toLongLong(), qlonglong(end.Charging_fee));
    ChargeBatchWriter::flush();
    EXPECT_EQ(row(c), atEnd);
}
