// Tariff-period accounting of a charge: the period step over half-hour slots,
// its stored rows and their loads, and the charge row's fees.
#include "DbTestSupport.h"

#include "records/SysPileParam.h"

#include <QString>
#include <cstring>
#include <memory>

using dbtest::Direct;

namespace {

// Drives a charge through meter readings at given times and checks how its energy and cost are
// split over the 48 half-hour slots. The PeriodStep tests mostly call the step function on a
// record in memory; the PeriodStore tests save the charge first, then update it and compare the
// record, its history row and its period rows. Both rest on one global tariff that the fixture
// overwrites, so expected costs follow from the meter alone. A charge has to be saved before it is
// updated, and the first one saved in a fresh file is number 1. The last test upgrades an older
// table without the fixture.
struct MeterStep {
    const char *time;
    uint32_t meter;
};

// The DC pile's tariff for the tests: every slot 50000 / 50000, stage code
// = slot number, loss rate 10000. Restored afterwards.
class TariffFixture : public dbtest::DbTest {
protected:
    // Copied when the fixture is constructed, which is before SetUp overwrites the globals; they
    // outlive the test, so TearDown needs these values to put back.
    _RATE_TEMPLATE saved = g_SYS_pileparam[0].rateTemplate;
    uint8_t savedPlatform = g_SYS_pileparam[0].PlatformType;

    void SetUp() override
    {
        // Runs before the tariff is written, so whatever the base set-up leaves in the global
        // template is replaced by the values below.
        dbtest::DbTest::SetUp();
        _RATE_TEMPLATE &t = g_SYS_pileparam[0].rateTemplate;
        t.setDefault();
        // A price of 50000 bills 5 per unit of energy, since 500 units cost 2500. With both prices
        // equal, each unit costs 10 in all, the factor used in the fee checks below.
        for (int i = 0; i < 48; ++i) {
            t.stages[i].stages_code = uint8_t(i);
            t.stages[i].electric_price = 50000;
            t.stages[i].service_price = 50000;
        }
        g_SYS_pileparam[0].PlatformType = 0;
    }
    void TearDown() override
    {
        g_SYS_pileparam[0].rateTemplate = saved;
        g_SYS_pileparam[0].PlatformType = savedPlatform;
    }

    // Start and end time are equal, and so are both meter values, so the charge begins with no
    // energy and its first step opens a slot without cost.
    static std::unique_ptr<Gun_Data_record> startedAt(const char *time, uint32_t meter)
    {
        auto r = std::make_unique<Gun_Data_record>();
        r->Gun_cn = 1;
        r->charging_flag = 1;
        r->upload = 2;
        copyText(r->start_time, time);
        copyText(r->End_Time, time);
        r->start_Energe = meter;
        r->Energe_NOW = meter;
        return r;
    }
    // Moves only the two inputs of the next step, the current time and the meter. Nothing is
    // computed until the step or the update is called.
    static void at(Gun_Data_record &r, const char *time, uint32_t meter)
    {
        copyText(r.End_Time, time);
        r.Energe_NOW = meter;
    }
    static QString text(const char *field) { return QString::fromLatin1(field); }
    // Stores each step of charge 1 of pile 0; after each the record's fee is
    // what its stored rows add up to.
    template <size_t N>
    static void updateEach(Gun_Data_record &r, Direct &d, const MeterStep (&steps)[N]);
};

class PeriodStep : public TariffFixture {};
class PeriodStore : public TariffFixture {};

// Sum of a charge's stored period costs.
qlonglong storedCosts(Direct &d, uint32_t id, int pile)
{
    // A sum over no rows is NULL in SQL; coalesce turns it into 0, so a charge without stored
    // periods compares equal to a fee of 0. The pile is part of the filter because both piles can
    // have a charge with the same number.
    return d
        .scalar("SELECT coalesce(sum(electric_cost + service_cost), 0) FROM ChargeHist_PeriodEnergy "
                "WHERE chgid = ? AND dc_ac_type = ?",
                {qlonglong(id), pile})
        .toLongLong();
}

// A failing ASSERT returns from this function only, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop their own test as well.
template <size_t N>
void TariffFixture::updateEach(Gun_Data_record &r, Direct &d, const MeterStep (&steps)[N])
{
    for (const MeterStep &u : steps) {
        at(r, u.time, u.meter);
        ASSERT_EQ(CDb::updataCharge_record(r, 0), 1u) << u.time;
        EXPECT_EQ(qlonglong(r.Charging_fee), storedCosts(d, 1, 0)) << u.time;
    }
}

} // namespace

TEST_F(PeriodStep, StartAndSlotChangeAsTheTariffDescribes)
{
    // 10:17 lies in slot 20: two slots for each of ten hours, and none added because the minute is
    // below 30.
    auto r = startedAt("2024-05-01T10:17:00", 1000);
    int closed = 0;
    ASSERT_EQ(CDb::Write_PeriodData_Befor_record(*r, true, closed), 20);
    // Minus one means that the step left no slot, which is the case at the start and for steps
    // within one slot.
    EXPECT_EQ(closed, -1);
    EXPECT_EQ(r->currentPeriod, 20);
    // A reference into the record, so the checks on it further down see what the later steps
    // wrote.
    const _Gun_48_Period_time_record &e20 = r->periods[20];
    EXPECT_EQ(text(e20.start_time), "1017");
    EXPECT_EQ(text(e20.end_time), "1017");
    EXPECT_EQ(e20.start_meter, 1000u);
    EXPECT_EQ(e20.charge_energy, 0u);
    EXPECT_EQ(e20.tmp_version, 20);

    // Same slot: only the end, the meter and the costs move.
    at(*r, "2024-05-01T10:25:00", 1200);
    ASSERT_EQ(CDb::Write_PeriodData_Befor_record(*r, false, closed), 20);
    EXPECT_EQ(closed, -1);
    EXPECT_EQ(text(r->periods[20].start_time), "1017");
    EXPECT_EQ(text(r->periods[20].end_time), "1025");
    EXPECT_EQ(r->periods[20].charge_energy, 200u);

    at(*r, "2024-05-01T10:45:00", 1500);
    // 10:45 is past the half hour, so slot 21 opens and slot 20 is reported as closed.
    ASSERT_EQ(CDb::Write_PeriodData_Befor_record(*r, false, closed), 21);
    EXPECT_EQ(closed, 20);
    // The closed slot ends at its own last minute, not at the time of the last update (10:25) or
    // of the step that closed it (10:45).
    EXPECT_EQ(text(e20.end_time), "1029");
    // The closing meter is the first reading of the next slot. All energy since 10:17 therefore
    // goes to slot 20, 1500 - 1000 = 500, and slot 21 starts at 1500 with none, so no energy falls
    // between the two.
    EXPECT_EQ(e20.now_meter, 1500u);
    EXPECT_EQ(e20.charge_energy, 500u);
    // 500 units at 5 each give 2500 for service and 2500 for electricity, 5000 together.
    EXPECT_EQ(e20.service_cost, 2500u);
    EXPECT_EQ(e20.electric_cost, 2500u);
    EXPECT_EQ(e20.total_cost, 5000u);
    const _Gun_48_Period_time_record &e21 = r->periods[21];
    EXPECT_EQ(text(e21.start_time), "1045");
    EXPECT_EQ(e21.start_meter, 1500u);
    EXPECT_EQ(e21.charge_energy, 0u);
    EXPECT_EQ(r->currentPeriod, 21);
}

TEST_F(PeriodStep, EdgeCasesOfTimesMetersAndPrices)
{
    int closed = 0;
    { // The meter going backwards within a slot restarts the slot there.
        // 900 is below the slot's start of 1000, so an unsigned difference would wrap to a huge
        // energy. The slot takes 900 as its new start instead, and 950 then counts as 50.
        auto r = startedAt("2024-05-01T10:17:00", 1000);
        CDb::Write_PeriodData_Befor_record(*r, true, closed);
        at(*r, "2024-05-01T10:20:00", 900);
        CDb::Write_PeriodData_Befor_record(*r, false, closed);
        EXPECT_EQ(r->periods[20].start_meter, 900u);
        EXPECT_EQ(r->periods[20].charge_energy, 0u);
        at(*r, "2024-05-01T10:22:00", 950);
        CDb::Write_PeriodData_Befor_record(*r, false, closed);
        EXPECT_EQ(r->periods[20].charge_energy, 50u);
    }
    { // Across midnight: leaving slot 47 closes it at 23:59.
        auto r = startedAt("2024-05-01T23:45:00", 0);
        ASSERT_EQ(CDb::Write_PeriodData_Befor_record(*r, true, closed), 47);
        at(*r, "2024-05-02T00:10:00", 300);
        ASSERT_EQ(CDb::Write_PeriodData_Befor_record(*r, false, closed), 0);
        EXPECT_EQ(closed, 47);
        EXPECT_EQ(text(r->periods[47].end_time), "2359");
        // The 300 units up to the first reading after midnight all belong to slot 47, as with any
        // other slot change.
        EXPECT_EQ(r->periods[47].charge_energy, 300u);
    }
    { // Loss rate 9800: a register of 10000 counts as 9800.
        // The rate is in ten-thousandths: 10000 * 9800 / 10000 = 9800. It scales the register
        // itself, so the start meter already carries it.
        g_SYS_pileparam[0].rateTemplate.loss_rate = 9800;
        auto r = startedAt("2024-05-01T08:00:00", 10000);
        CDb::Write_PeriodData_Befor_record(*r, true, closed);
        EXPECT_EQ(r->periods[16].start_meter, 9800u);
        // Set back by hand because the next block runs in the same test, before TearDown restores
        // the template.
        g_SYS_pileparam[0].rateTemplate.loss_rate = 10000;
    }
    { // Times that are not a time of day change nothing; short texts are 00:00.
        // Hour 24 is refused with -1, and slot 0 keeps its empty start time, so the rejected step
        // has written nothing there.
        auto r = startedAt("2024-05-01T24:00:00", 5);
        EXPECT_EQ(CDb::Write_PeriodData_Befor_record(*r, true, closed), -1);
        EXPECT_EQ(r->periods[0].start_time[0], 0);
        // Without the date in front the text is too short to hold a time where the full format has
        // it, so it counts as 00:00 and gives slot 0, not slot 20.
        copyText(r->start_time, "10:17");
        EXPECT_EQ(CDb::Write_PeriodData_Befor_record(*r, true, closed), 0);
    }
    // The words hold the clock digits as hexadecimal digits: 0x1030 is 10:30, so 10 * 2 + 1 = 21.
    // The word 0x2400 gives 48, one past the last entry of the period array; it marks the end of
    // the day and must not be used as an index.
    const struct {
        int word;
        int slot;
    } slotCases[] = {{0x0000, 0}, {0x0029, 0}, {0x0030, 1}, {0x1017, 20}, {0x1030, 21}, {0x2359, 47}, {0x2400, 48}};
    // Printed in hexadecimal, a failing word reads as its clock time.
    for (const auto &c : slotCases)
        EXPECT_EQ(CDb::get_PeriodData_Posion(c.word), c.slot) << std::hex << c.word;
}

TEST_F(PeriodStep, SkippedSlotsCloseTheSlotActuallyOccupied)
{
    auto r = startedAt("2024-05-01T10:17:00", 1000);
    int closed = 0;
    CDb::Write_PeriodData_Befor_record(*r, true, closed);
    at(*r, "2024-05-01T10:25:00", 1400);
    CDb::Write_PeriodData_Befor_record(*r, false, closed);
    // No update for two hours: 10:25 -> 12:40 (slot 25).
    at(*r, "2024-05-01T12:40:00", 3000);
    // 12:40 is slot 12 * 2 + 1 = 25. The slot closed is the one the record was in, 20, and not 24,
    // the one just before the new slot.
    ASSERT_EQ(CDb::Write_PeriodData_Befor_record(*r, false, closed), 25);
    EXPECT_EQ(closed, 20);
    // The closing reading is 3000, so slot 20 gets 3000 - 1000 = 2000, including what was drawn
    // during the gap.
    EXPECT_EQ(r->periods[20].charge_energy, 2000u); // nothing lost
    EXPECT_EQ(text(r->periods[20].end_time), "1029");
    // The slots passed over are not opened: they have no energy, and their start time stays empty.
    for (int s = 21; s < 25; ++s) {
        EXPECT_EQ(r->periods[s].charge_energy, 0u) << s;
        EXPECT_EQ(r->periods[s].start_time[0], 0) << s;
    }
    // Slot 25 takes over at the same reading that closed slot 20, so the two neither overlap nor
    // leave a gap.
    EXPECT_EQ(r->periods[25].start_meter, 3000u);
    EXPECT_EQ(text(r->periods[25].start_time), "1240");
}

TEST_F(PeriodStep, LargeEnergyBillsWithoutWrapping)
{
    // Twice the fixture's price, so 10 per unit for each part. For 100000 units the product of
    // price and energy is 10000000000, which does not fit 32 bits although the cost of 1000000
    // does.
    for (_RATE_STAGE &s : g_SYS_pileparam[0].rateTemplate.stages) {
        s.electric_price = 100000;
        s.service_price = 100000;
    }
    auto r = startedAt("2024-05-01T09:00:00", 0);
    int closed = 0;
    CDb::Write_PeriodData_Befor_record(*r, true, closed);
    at(*r, "2024-05-01T09:20:00", 100000);
    CDb::Write_PeriodData_Befor_record(*r, false, closed);
    EXPECT_EQ(r->periods[18].electric_cost, 1000000u);
    EXPECT_EQ(r->periods[18].service_cost, 1000000u);
    EXPECT_EQ(r->periods[18].total_cost, 2000000u);

    // Beyond 32 bits the costs saturate instead of wrapping.
    for (_RATE_STAGE &s : g_SYS_pileparam[0].rateTemplate.stages)
        s.electric_price = 0xFFFFFFFFu;
    // Still slot 18, so the energy counts from 0 and both parts exceed 32 bits. The total is then
    // the sum of two values already at the limit, and it has to stop at the limit too.
    at(*r, "2024-05-01T09:25:00", 0xFFFFFFF0u);
    CDb::Write_PeriodData_Befor_record(*r, false, closed);
    EXPECT_EQ(r->periods[18].electric_cost, 0xFFFFFFFFu);
    EXPECT_EQ(r->periods[18].total_cost, 0xFFFFFFFFu);

    // Through the charge record, stored and summed.
    for (_RATE_STAGE &s : g_SYS_pileparam[0].rateTemplate.stages)
        s.electric_price = 100000;
    // A new record, because the first one holds the saturated costs. The service price is still
    // 100000, so both parts come to 1000000 and the fee to 2000000.
    auto c = startedAt("2024-05-01T09:00:00", 0);
    ASSERT_EQ(CDb::saveCharge_record(*c, 0), 1u);
    at(*c, "2024-05-01T09:20:00", 100000);
    ASSERT_EQ(CDb::updataCharge_record(*c, 0), 1u);
    EXPECT_EQ(c->Charging_fee, 2000000u);
    Direct d("chargingHistory.db");
    EXPECT_EQ(d.scalar("SELECT Charging_fee FROM charging_history WHERE id = 1").toLongLong(), 2000000);
    EXPECT_EQ(storedCosts(d, 1, 0), 2000000);
}

TEST_F(PeriodStore, RowsOfAChargeAndTheFeesAfterEachUpdate)
{
    auto r = startedAt("2024-05-01T10:17:00", 1000);
    ASSERT_EQ(CDb::saveCharge_record(*r, 0), 1u);
    Direct d("chargingHistory.db");
    // No energy yet: nothing stored.
    EXPECT_EQ(d.scalar("SELECT count(*) FROM ChargeHist_PeriodEnergy").toInt(), 0);

    // The times visit slots 20, 21, 23 and 47 and end in slot 0 of the next day; slot 22 is
    // skipped. The first update stays within slot 20, so the loop covers updates that close a slot
    // as well as updates that do not.
    const struct {
        const char *time;
        uint32_t meter;
    } updates[] = {
        {"2024-05-01T10:25:00", 1200}, {"2024-05-01T10:45:00", 1500}, {"2024-05-01T10:50:00", 1900},
        {"2024-05-01T11:40:00", 2600}, {"2024-05-01T23:50:00", 4000}, {"2024-05-02T00:05:00", 4100},
    };
    for (const auto &u : updates) {
        at(*r, u.time, u.meter);
        ASSERT_EQ(CDb::updataCharge_record(*r, 0), 1u) << u.time;
        const auto row = d.rows("SELECT Charging_fee, Charging_service_fee, Charging_usage_fee "
                                "FROM charging_history WHERE id = 1 AND dc_ac_type = 0");
        ASSERT_EQ(row.size(), 1);
        // The fee must agree in three places after every update: the sum of the period rows, the
        // history row and the record in memory. Checking inside the loop catches a mismatch that a
        // later update would even out.
        EXPECT_EQ(row[0][0].toLongLong(), storedCosts(d, 1, 0)) << u.time;
        EXPECT_EQ(row[0][0].toLongLong(), qlonglong(r->Charging_fee)) << u.time;
        // The service and usage parts must add up to the whole fee, so no rounding may appear in
        // only one of them.
        EXPECT_EQ(row[0][1].toLongLong() + row[0][2].toLongLong(), row[0][0].toLongLong()) << u.time;
        // the record counts the rows this store left, a row it made included
        EXPECT_EQ(int(r->periodCount), d.scalar("SELECT count(*) FROM ChargeHist_PeriodEnergy WHERE chgid = 1").toInt())
            << u.time;
    }
    // Every Wh of the charge is billed once, at 10 per Wh.
    EXPECT_EQ(r->Charging_fee, (4100u - 1000u) * 10u);
    // Five slots were entered, but slot 0 opened at 00:05 with meter 4100 and has used nothing
    // since, so it has no row. The four rows are those of slots 20, 21, 23 and 47.
    EXPECT_EQ(r->periodCount, 4);

    // Slot 20 row keyed by its start 10:17, closed at 10:29 with 500.
    const auto first = d.rows("SELECT start_time, end_time, charge_energy, electric_price, service_price, "
                              "electric_cost, service_cost FROM ChargeHist_PeriodEnergy WHERE chgid = 1 "
                              "AND start_time = ?",
                              {0x1017});
    // The start time is stored as the number 0x1017, so the query has to bind it in that form and
    // not as decimal 1017.
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0][1].toInt(), 0x1029);
    EXPECT_EQ(first[0][2].toInt(), 500);
    EXPECT_EQ(first[0][5].toInt(), 2500);

    // Loads: the chart in stored order, the bill by slot.
    _Gun_48_Period_time_record chart[48] = {};
    // Fills the array from index 0 without gaps and returns the number of rows read.
    const int n = CDb::getCharge_PeriodErengy_UI(chart, 1, 0);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(text(chart[0].start_time), "1017");
    EXPECT_EQ(text(chart[0].end_time), "1029");
    EXPECT_EQ(chart[0].charge_energy, 500u);
    _Gun_48_Period_time_record bill[48] = {};
    int lastSlot = -1;
    // Puts each row at the index of its slot and reports the last slot through lastSlot, while the
    // return value still counts rows: 4 rows, but entry 47 is in use.
    EXPECT_EQ(CDb::getCharge_PeriodErengy(bill, 1, 0, lastSlot), n);
    EXPECT_EQ(lastSlot, 47);
    EXPECT_EQ(bill[20].charge_energy, 500u);
    EXPECT_EQ(text(bill[21].start_time), "1045");
    // From the closing readings: 2600 - 1500 = 1100 for slot 21, 4000 - 2600 = 1400 for slot 23
    // and 4100 - 4000 = 100 for slot 47.
    EXPECT_EQ(bill[21].charge_energy, 1100u);
    EXPECT_EQ(bill[23].charge_energy, 1400u);
    EXPECT_EQ(bill[47].charge_energy, 100u);
    EXPECT_EQ(text(bill[47].end_time), "2359");
}

// A charge of more than a day enters a slot again: the record's entry holds
// both visits, each visit has its row, and every Wh is billed once.
TEST_F(PeriodStore, SlotVisitedAgainNextDayKeepsBothVisits)
{
    auto r = startedAt("2024-05-01T10:17:00", 1000);
    ASSERT_EQ(CDb::saveCharge_record(*r, 0), 1u);
    Direct d("chargingHistory.db");
    // The first visit to slot 20 runs from 1000 to 2000, closed by the 11:40 reading. Slot 23
    // takes 3000 up to the next morning, and the second visit begins at 5000 and has 400 so far:
    // 1000 + 3000 + 400 = 4400 units.
    const MeterStep updates[] = {
        {"2024-05-01T10:25:00", 1500},
        {"2024-05-01T11:40:00", 2000},
        {"2024-05-02T10:05:00", 5000},
        {"2024-05-02T10:20:00", 5400},
    };
    ASSERT_NO_FATAL_FAILURE(updateEach(*r, d, updates));
    EXPECT_EQ(r->Charging_fee, (5400u - 1000u) * 10u);
    EXPECT_EQ(r->periods[20].charge_energy, 1000u + 400u) << "the first day's visit is kept";
    EXPECT_EQ(r->periods[20].total_cost, (1000u + 400u) * 10u);
    // Energy and cost add up over both visits, but the start time is that of the latest one. The
    // first visit's start is found only in its row.
    EXPECT_EQ(text(r->periods[20].start_time), "1005");
    const auto visits = d.rows("SELECT start_time, charge_energy FROM ChargeHist_PeriodEnergy WHERE chgid = 1 "
                               "AND start_time IN (?, ?) ORDER BY start_time",
                               {0x1005, 0x1017});
    ASSERT_EQ(visits.size(), 2);
    // Ordered by start time, the second day's visit at 10:05 comes before the first day's at
    // 10:17.
    EXPECT_EQ(visits[0][1].toInt(), 400);
    EXPECT_EQ(visits[1][1].toInt(), 1000);
}

// A day later the charge enters the slot again in the very minute it did
// the first day: each visit keeps its own row, so the rows still add up.
TEST_F(PeriodStore, SlotVisitedAgainInTheSameMinuteKeepsBothVisits)
{
    auto r = startedAt("2024-05-01T10:17:00", 1000);
    ASSERT_EQ(CDb::saveCharge_record(*r, 0), 1u);
    Direct d("chargingHistory.db");
    // Both visits begin at 10:17, so charge number and start time together do not identify a row
    // here. The updates at 10:20 and 10:29 must change the second visit's row and leave the closed
    // one alone.
    const MeterStep updates[] = {
        {"2024-05-01T10:25:00", 1500}, {"2024-05-01T11:40:00", 2000}, {"2024-05-02T10:17:00", 5000},
        {"2024-05-02T10:20:00", 5400}, {"2024-05-02T10:29:00", 5600}, {"2024-05-02T10:40:00", 5700},
    };
    ASSERT_NO_FATAL_FAILURE(updateEach(*r, d, updates));
    EXPECT_EQ(r->Charging_fee, (5700u - 1000u) * 10u);
    // With equal start times only the rowid gives the order in which the rows were made, the first
    // day's visit first.
    const auto visits = d.rows("SELECT end_time, charge_energy FROM ChargeHist_PeriodEnergy WHERE chgid = 1 "
                               "AND start_time = ? ORDER BY rowid",
                               {0x1017});
    ASSERT_EQ(visits.size(), 2);
    EXPECT_EQ(visits[0][0].toInt(), 0x1029);
    EXPECT_EQ(visits[0][1].toInt(), 1000);
    EXPECT_EQ(visits[1][0].toInt(), 0x1029);
    // 5700 - 5000 = 700, where the last update before the close had only 600.
    EXPECT_EQ(visits[1][1].toInt(), 700); // closed with the meter of the next slot's first step
}

TEST_F(PeriodStore, PeriodsArePerPileAndGoWithTheirCharge)
{
    // Both charges become number 1, each on its own pile, and use different energies, so a load
    // that ignored the pile would show the wrong value.
    auto dc = startedAt("2024-05-01T10:00:00", 0);
    auto ac = startedAt("2024-05-01T10:00:00", 0);
    ASSERT_EQ(CDb::saveCharge_record(*dc, 0), 1u);
    ASSERT_EQ(CDb::saveCharge_record(*ac, 1), 1u);
    at(*dc, "2024-05-01T10:10:00", 100);
    at(*ac, "2024-05-01T10:10:00", 700);
    ASSERT_EQ(CDb::updataCharge_record(*dc, 0), 1u);
    ASSERT_EQ(CDb::updataCharge_record(*ac, 1), 1u);
    _Gun_48_Period_time_record e[48] = {};
    ASSERT_EQ(CDb::getCharge_PeriodErengy_UI(e, 1, 0), 1);
    EXPECT_EQ(e[0].charge_energy, 100u);
    ASSERT_EQ(CDb::getCharge_PeriodErengy_UI(e, 1, 1), 1);
    EXPECT_EQ(e[0].charge_energy, 700u);

    // Clearing the DC history removes its periods only; a new DC charge
    // numbered 1 again starts without any.
    ASSERT_TRUE(CDb::Clearcharging_history(0));
    EXPECT_EQ(CDb::getCharge_PeriodErengy_UI(e, 1, 0), 0);
    EXPECT_EQ(CDb::getCharge_PeriodErengy_UI(e, 1, 1), 1);
    auto next = startedAt("2024-05-01T11:00:00", 0);
    ASSERT_EQ(CDb::saveCharge_record(*next, 0), 1u);
    EXPECT_EQ(CDb::getCharge_PeriodErengy_UI(e, 1, 0), 0);

    // A charge whose row was cleared while it ran stores no periods.
    ASSERT_TRUE(CDb::Clearcharging_history(0));
    // The update finds no history row to change, yet reports success. Storing periods here would
    // leave rows that belong to no charge.
    at(*next, "2024-05-01T11:10:00", 50);
    EXPECT_EQ(CDb::updataCharge_record(*next, 0), 1u);
    EXPECT_EQ(CDb::getCharge_PeriodErengy_UI(e, 1, 0), 0);

    // Stale periods of an older file do not reach a new charge of that number.
    {
        // Plants a period row for charge 1 while the DC history is empty, so the next DC charge
        // saved takes exactly that number.
        Direct d("chargingHistory.db");
        ASSERT_TRUE(d.exec("INSERT INTO ChargeHist_PeriodEnergy (chgid, tmp_version, periodNum, start_time, "
                           "charge_energy, electric_cost, service_cost, dc_ac_type) VALUES (1, 1, 0, 0, 9, 9, 9, 0)"));
    }
    auto fresh = startedAt("2024-05-01T12:00:00", 0);
    ASSERT_EQ(CDb::saveCharge_record(*fresh, 0), 1u);
    EXPECT_EQ(CDb::getCharge_PeriodErengy_UI(e, 1, 0), 0);

    // The AC charge's row has survived all the DC clearing above and goes only when its own number
    // and pile are named.
    EXPECT_TRUE(CDb::deleteCharge_PeriodErengy(1, 1, false));
    EXPECT_EQ(CDb::getCharge_PeriodErengy_UI(e, 1, 1), 0);
}

TEST_F(PeriodStore, StoreRulesAndFirstPeriodNumbers)
{
    // After the entry come the charge number, the pile, the period number and the template
    // version, as the columns read back below show.
    _Gun_48_Period_time_record e = {};
    copyText(e.start_time, "0830");
    copyText(e.end_time, "0845");
    EXPECT_FALSE(CDb::updateCharge_PeriodErengy(&e, 5, 0, 0, 2)); // no energy, no row
    e.charge_energy = 10;
    e.electric_cost = 3;
    EXPECT_FALSE(CDb::updateCharge_PeriodErengy(&e, 5, 0, 50, 2)); // beyond the row limit
    EXPECT_TRUE(CDb::updateCharge_PeriodErengy(&e, 5, 0, 0, 2));
    e.charge_energy = 20;
    // The same charge and start time as the row just stored, so that row is rewritten with the new
    // energy, period number and version, and no second one is added.
    EXPECT_TRUE(CDb::updateCharge_PeriodErengy(&e, 5, 0, 1, 3));
    Direct d("chargingHistory.db");
    const auto rows = d.rows("SELECT tmp_version, periodNum, start_time, end_time, charge_energy "
                             "FROM ChargeHist_PeriodEnergy WHERE chgid = 5");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toInt(), 3);
    EXPECT_EQ(rows[0][1].toInt(), 1);
    EXPECT_EQ(rows[0][2].toInt(), 0x0830);
    EXPECT_EQ(rows[0][3].toInt(), 0x0845);
    EXPECT_EQ(rows[0][4].toInt(), 20);

    // Rows carry the template version in force, read from the tariff store.
    _RATE_TEMPLATE t;
    t.nums = 1;
    ASSERT_TRUE(CDb::insertNetTemplate(t)); // version 2
    // Saved after the new template is stored, so the rows of this charge have to carry version 2
    // and not the default's version 1.
    auto r = startedAt("2024-05-01T10:00:00", 0);
    ASSERT_EQ(CDb::saveCharge_record(*r, 0), 1u);
    at(*r, "2024-05-01T10:05:00", 10);
    ASSERT_EQ(CDb::updataCharge_record(*r, 0), 1u);
    EXPECT_EQ(d.scalar("SELECT tmp_version FROM ChargeHist_PeriodEnergy WHERE chgid = 1").toInt(), 2);
    EXPECT_EQ(d.scalar("SELECT periodNum FROM ChargeHist_PeriodEnergy WHERE chgid = 1").toInt(), 0);
    // Still slot 20: the second update changes the existing row, whose period number goes from 0
    // to 1.
    at(*r, "2024-05-01T10:06:00", 20);
    ASSERT_EQ(CDb::updataCharge_record(*r, 0), 1u);
    EXPECT_EQ(d.scalar("SELECT periodNum FROM ChargeHist_PeriodEnergy WHERE chgid = 1").toInt(), 1);
}

TEST_F(PeriodStore, FailedUpdateLeavesRecordAndRowAsTheyWere)
{
    auto r = startedAt("2024-05-01T10:00:00", 0);
    ASSERT_EQ(CDb::saveCharge_record(*r, 0), 1u);
    at(*r, "2024-05-01T10:10:00", 100);
    ASSERT_EQ(CDb::updataCharge_record(*r, 0), 1u);
    {
        Direct d("chargingHistory.db");
        // Makes the database refuse the update of the charge's own row, while writes to the period
        // table remain possible. Only a shared transaction can then keep the period rows
        // unchanged.
        ASSERT_TRUE(d.exec("CREATE TRIGGER refuse BEFORE UPDATE ON charging_history "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    // This step would close slot 20 with 400 units and open slot 21, so a partial store would show
    // in both the record and the rows.
    at(*r, "2024-05-01T10:40:00", 400);
    EXPECT_EQ(CDb::updataCharge_record(*r, 0), 0u);
    // The record in memory goes back too. If it stayed in slot 21, a retry would no longer close
    // slot 20, and the row would keep the old 100 units.
    EXPECT_EQ(r->currentPeriod, 20);
    EXPECT_EQ(r->Charging_fee, 1000u);
    Direct d("chargingHistory.db");
    EXPECT_EQ(storedCosts(d, 1, 0), 1000);
    ASSERT_TRUE(d.exec("DROP TRIGGER refuse"));
    // The same call with unchanged inputs now succeeds and bills all 400 units, 4000, so the
    // refused attempt cost no energy.
    ASSERT_EQ(CDb::updataCharge_record(*r, 0), 1u);
    EXPECT_EQ(r->Charging_fee, 4000u);
    EXPECT_EQ(storedCosts(d, 1, 0), 4000);
    EXPECT_EQ(d.scalar("SELECT Charging_fee FROM charging_history WHERE id = 1").toLongLong(), 4000);
}

// Does without the fixture because the older table must exist before the databases are first
// initialised. The clock and the temporary tree are therefore set up here.
TEST(PeriodMigration, PileColumnIsAddedToOlderFilesOnce)
{
    testsupport::FakeClock clock;
    testsupport::ScopedClock scoped(clock);
    testsupport::TempWorkTree tree;
    {
        Direct d("chargingHistory.db");
        // The layout without the pile column, holding one row, so the upgrade has to keep existing
        // data.
        ASSERT_TRUE(d.exec("CREATE TABLE ChargeHist_PeriodEnergy (chgid INTEGER NOT NULL, tmp_version INTEGER "
                           "NOT NULL, periodNum INTEGER DEFAULT 0, start_time INTEGER DEFAULT NULL, end_time "
                           "INTEGER DEFAULT NULL, electric_price INTEGER DEFAULT NULL, service_price INTEGER "
                           "DEFAULT NULL, charge_energy INTEGER DEFAULT NULL, electric_cost INTEGER DEFAULT NULL, "
                           "service_cost INTEGER DEFAULT NULL)"));
        ASSERT_TRUE(
            d.exec("INSERT INTO ChargeHist_PeriodEnergy (chgid, tmp_version, charge_energy) VALUES (3, 1, 40)"));
    }
    CDb::initAllDb();
    Direct d("chargingHistory.db");
    EXPECT_EQ(d.columns("ChargeHist_PeriodEnergy").last(), "dc_ac_type");
    // Rows written before the column existed count as pile 0.
    EXPECT_EQ(d.scalar("SELECT dc_ac_type FROM ChargeHist_PeriodEnergy WHERE chgid = 3"), QVariant(0));
    // SQLite refuses to add a column that is already there, so the second run must detect it and
    // leave both the schema and the row as they are.
    const QStringList before = d.schema();
    CDb::initAllDb();
    EXPECT_EQ(d.schema(), before);
    EXPECT_EQ(d.scalar("SELECT count(*) FROM ChargeHist_PeriodEnergy").toInt(), 1);
}
