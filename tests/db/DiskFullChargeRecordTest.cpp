// Charge rows on a disk that fills up during the charge: the row that cannot
// be written is held with its real end values, the resend after a login and
// the operator platform's offline bills see the held version, and the row is
// written with its accounting once writes succeed again.
#include "DbTestSupport.h"

#include "DbWriteHealth.h"
#include "FullDiskVfs.h"
#include "records/SysPileParam.h"

#include <memory>
#include <vector>

using dbtest::Direct;
using testsupport::FullDiskVfs;
using testsupport::ScopedFullDisk;

namespace {

constexpr char kFile[] = "chargingHistory";

class DiskFullChargeRecords : public dbtest::DiskFullTest {
protected:
    DiskFullChargeRecords() : DiskFullTest(CDb::ocppchargingHistoryDb) {}

    _RATE_TEMPLATE savedTemplate = g_SYS_pileparam[0].rateTemplate;

    void SetUp() override
    {
        DiskFullTest::SetUp();
        // one price the whole day: 1.0000 per kWh of energy, no service fee
        for (_RATE_STAGE &st : g_SYS_pileparam[0].rateTemplate.stages) {
            st.electric_price = 10000;
            st.service_price = 0;
        }
        g_SYS_pileparam[0].rateTemplate.loss_rate = 10000;
    }
    void TearDown() override
    {
        DiskFullTest::TearDown();
        CDb::Clearcharging_history(0);
        g_SYS_pileparam[0].rateTemplate = savedTemplate;
    }

    static std::unique_ptr<Gun_Data_record> started(uint8_t gun)
    {
        auto r = std::make_unique<Gun_Data_record>();
        r->Gun_cn = gun;
        r->charging_flag = 1;
        r->Stop_Why = 1;
        r->upload = 2;
        r->start_Energe = 10000;
        r->Energe_NOW = 10000;
        copyText(r->USER_ID, "card-1");
        copyText(r->start_time, "2024-05-01T10:00:00");
        copyText(r->End_Time, "2024-05-01T10:00:00");
        return r;
    }
    static void runTo(Gun_Data_record &r, uint32_t energy, const char *now)
    {
        r.Energe_NOW = energy;
        r.used_charging_Energe = energy - r.start_Energe;
        copyText(r.End_Time, now);
    }
    static void end(Gun_Data_record &r, uint32_t energy)
    {
        runTo(r, energy, "2024-05-01T10:20:00");
        r.charging_flag = 0;
        r.Stop_Why = 0;
        r.Stop_Type = 1;
    }
    static QVariantList row(uint32_t id)
    {
        Direct d("chargingHistory.db");
        const auto rows = d.rows("SELECT Energe_NOW, charging_flag, upload, Charging_fee FROM charging_history "
                                 "WHERE id = ? AND dc_ac_type = 0",
                                 {qlonglong(id)});
        return rows.isEmpty() ? QVariantList() : rows.first();
    }
    static qlonglong periodEnergy(uint32_t id)
    {
        Direct d("chargingHistory.db");
        return d
            .scalar("SELECT coalesce(sum(charge_energy), 0) FROM ChargeHist_PeriodEnergy WHERE chgid = ? "
                    "AND dc_ac_type = 0",
                    {qlonglong(id)})
            .toLongLong();
    }
    static QList<uint32_t> unreported()
    {
        QList<Data_record_LIST> list;
        CDb::GetCharge_record(list, 0, CDb::CHARGE_MODE_UNREPORTED, 0, 0, nullptr);
        QList<uint32_t> ids;
        for (const Data_record_LIST &item : list)
            ids << item.id;
        return ids;
    }
};

} // namespace

// Each case: whether the disk fills before the charge starts, and whether the
// central system answers the stop while it is still full (upload 1) or the
// charge waits for the next login (upload 2).
TEST_F(DiskFullChargeRecords, TheRowGetsItsRealEndValues)
{
    struct Case {
        const char *name;
        bool fullAtStart;
        uint8_t uploadWhileFull;
        QList<uint32_t> unreportedWhileFull; // what the resend after a login finds
    };
    const Case cases[] = {
        {"ended offline while full", false, 2, {1}},
        {"stopped remotely and answered while full", false, 1, {}},
        {"started while full", true, 2, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = started(1);
        std::unique_ptr<ScopedFullDisk> full;
        if (c.fullAtStart)
            full = std::make_unique<ScopedFullDisk>(kFile);
        ASSERT_EQ(CDb::saveCharge_record(*r, 0), 1u);
        runTo(*r, 10325, "2024-05-01T10:05:00");
        if (!c.fullAtStart) {
            ASSERT_EQ(CDb::updataCharge_record(*r, 0), 1u);
            full = std::make_unique<ScopedFullDisk>(kFile);
        }
        end(*r, 11000);
        EXPECT_EQ(CDb::updataCharge_record(*r, 0), 0u);
        r->upload = c.uploadWhileFull;
        EXPECT_EQ(CDb::updataCharge_record_onlyUpload(*r, 0), 0u);

        EXPECT_EQ(unreported(), c.unreportedWhileFull);
        Gun_Data_record loaded;
        QList<Data_record_LIST> none;
        CDb::GetCharge_record(none, 0, CDb::CHARGE_MODE_ONE_OF_GUN, 1, 1, &loaded);
        EXPECT_EQ(loaded.Energe_NOW, 11000u);
        EXPECT_EQ(loaded.upload, c.uploadWhileFull);
        EXPECT_EQ(CDb::heldCharge_records(), 1);

        full.reset(); // space again
        EXPECT_EQ(CDb::flushHeldWrites(), 0);
        EXPECT_EQ(row(1), (QVariantList{11000, 0, c.uploadWhileFull, 1000}));
        EXPECT_EQ(periodEnergy(1), 1000);
        EXPECT_EQ(unreported(), c.unreportedWhileFull);
        CDb::Clearcharging_history(0);
    }
}

// Several guns' records committed in one transaction: a full disk at that
// commit holds every gun's record as it came (nothing of the batch reaches
// the file), and each is written with its own accounting once writes succeed.
TEST_F(DiskFullChargeRecords, AFullDiskAtTheBatchCommitLosesNoGunsRecord)
{
    constexpr uint8_t kGunsInBatch = 3;
    const auto delivered = [](uint8_t gun) { return 100u * gun; };
    std::vector<CDb::ChargeUpdate> batch;
    for (uint8_t gun = 1; gun <= kGunsInBatch; ++gun) {
        CDb::ChargeUpdate u;
        u.record = started(gun);
        ASSERT_EQ(CDb::saveCharge_record(*u.record, 0), gun);
        runTo(*u.record, 10000 + delivered(gun), "2024-05-01T10:05:00");
        batch.push_back(std::move(u));
    }
    {
        ScopedFullDisk full(kFile);
        CDb::updataCharge_records(batch);
        EXPECT_GT(FullDiskVfs::refusedWrites(), 0);
    }
    EXPECT_EQ(CDb::heldCharge_records(), kGunsInBatch);
    for (uint8_t gun = 1; gun <= kGunsInBatch; ++gun) {
        SCOPED_TRACE(gun);
        const CDb::ChargeUpdate &u = batch[gun - 1];
        EXPECT_EQ(u.result, 0u);
        EXPECT_TRUE(u.held);
        EXPECT_EQ(u.record->Charging_fee, 0u) << "handed back as it came";
        EXPECT_EQ(row(gun), (QVariantList{10000, 1, 2, 0}));
        EXPECT_EQ(periodEnergy(gun), 0);
    }

    // the next batch, space again: the held go first, then the newer versions
    for (uint8_t gun = 1; gun <= kGunsInBatch; ++gun)
        runTo(*batch[gun - 1].record, 10000 + 2 * delivered(gun), "2024-05-01T10:06:00");
    batch.pop_back(); // the last gun's newer version never came
    CDb::updataCharge_records(batch);
    EXPECT_EQ(CDb::heldCharge_records(), 0);
    for (uint8_t gun = 1; gun <= kGunsInBatch; ++gun) {
        SCOPED_TRACE(gun);
        const uint32_t energy = gun < kGunsInBatch ? 2 * delivered(gun) : delivered(gun);
        EXPECT_EQ(row(gun), (QVariantList{10000 + energy, 1, 2, energy}));
        EXPECT_EQ(periodEnergy(gun), energy);
        if (gun < kGunsInBatch) {
            EXPECT_EQ(batch[gun - 1].result, gun);
            EXPECT_EQ(batch[gun - 1].record->Charging_fee, energy);
        }
    }
}

TEST_F(DiskFullChargeRecords, ANewChargeWhileHeldTakesTheNextNumber)
{
    auto first = started(1);
    auto second = started(2);
    ScopedFullDisk full(kFile);
    EXPECT_EQ(CDb::saveCharge_record(*first, 0), 1u);
    EXPECT_EQ(CDb::saveCharge_record(*second, 0), 2u);
    FullDiskVfs::setSpace();
    end(*second, 10500);
    EXPECT_EQ(CDb::updataCharge_record(*second, 0), 2u); // the held go first
    EXPECT_EQ(row(1), (QVariantList{10000, 1, 2, 0}));
    EXPECT_EQ(row(2), (QVariantList{10500, 0, 2, 500}));
}

TEST_F(DiskFullChargeRecords, OneLineWhenWritesStartFailingAndOneWhenTheySucceedAgain)
{
    auto r = started(1);
    ASSERT_EQ(CDb::saveCharge_record(*r, 0), 1u);
    drainAll();
    ASSERT_TRUE(Direct("log.db").exec("DELETE FROM Platform"));
    {
        ScopedFullDisk full(kFile);
        for (int i = 1; i <= 10; ++i) {
            runTo(*r, 10000 + uint32_t(i) * 10, "2024-05-01T10:01:00");
            CDb::updataCharge_record(*r, 0);
        }
    }
    CDb::flushHeldWrites();
    drainAll();
    Direct d("log.db");
    EXPECT_EQ(
        d.scalar("SELECT count(*) FROM Platform WHERE Section = 'Database' AND KeyVal LIKE 'writes failing%'").toInt(),
        1);
    EXPECT_EQ(
        d.scalar("SELECT count(*) FROM Platform WHERE Section = 'Database' AND KeyVal LIKE '%succeed again%'").toInt(),
        1);
    EXPECT_EQ(row(1).value(0).toInt(), 10100);
}
