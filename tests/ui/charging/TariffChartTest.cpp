// The tariff chart: which periods it shows from a running and from a stored
// charge, its bar values and sets, the value axis top, the one instance and
// closing. Checked on the chart's own series, categories and axis.
#include "BillFixture.h"

#include "FeeRateChartsForm.h"
#include "widgets/TouchLabel.h"

#include <QTest>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <vector>

using namespace QtCharts;

namespace {

// Feeds the one shared chart form from two sources, a running charge written into gun 1's record
// and a stored charge written to the database, and reads the result back from the series,
// categories and axes. The flag billFEEShow selects between cost bars and energy bars, so it is
// set before the chart is filled. SetUp takes the instance for host and prepares its texts; each
// test then supplies data and calls setupChagring() or setupChartData(). The chart belongs to
// whichever widget took it last and is deleted with that widget.
class TariffChart : public BillFixture {
protected:
    void SetUp() override
    {
        BillFixture::SetUp();
        host = uitest::makeHost();
        chart = FeeRateChartsForm::Instance(host.get());
        chart->initUIText();
    }
    void TearDown() override
    {
        // Deletes the chart along with its parent before the base fixture is taken down, so the
        // next test begins with a new instance.
        host.reset();
        BillFixture::TearDown();
    }

    QStringList categories() const { return chart->categoryAxis()->categories(); }
    QStringList setNames() const
    {
        QStringList names;
        for (QBarSet *set : chart->barSeries()->barSets())
            names << set->label();
        return names;
    }
    QList<qreal> values(int set) const
    {
        QList<qreal> out;
        // value() yields a null pointer for a set that does not exist, and the loop condition then
        // leaves the list empty instead of crashing.
        QBarSet *s = chart->barSeries()->barSets().value(set);
        for (int i = 0; s && i < s->count(); ++i)
            out << s->at(i);
        return out;
    }
    QPair<qreal, qreal> range() const { return {chart->valueAxis()->min(), chart->valueAxis()->max()}; }
    bool attached() const
    {
        // An axis has to be both added to the chart and attached to the series; bars attached to
        // no axis would not follow its range or categories.
        const auto axes = chart->barSeries()->attachedAxes();
        return axes.contains(chart->categoryAxis()) && axes.contains(chart->valueAxis())
               && chart->chart()->axes(Qt::Horizontal).contains(chart->categoryAxis());
    }
    static QString label(int n)
    {
        // Formats with the form's own getStrTime(), so comparisons built on this prove which
        // periods are shown, while the text format itself is checked in a separate test.
        const _Gun_48_Period_time_record p = slot(n);
        return FeeRateChartsForm::getStrTime(p.start_time, p.end_time);
    }
    // The running charge of gun 1 in every slot, at `current` after `count` periods.
    static void running(int count, int current)
    {
        // Every slot is filled regardless of count, so a chart that picks a wrong slot shows a
        // wrong label rather than a blank one.
        setRunning(1, [=](Gun_Data_record &r) {
            for (int n = 0; n < GUN_PERIODS; ++n)
                r.periods[n] = slot(n);
            r.periodCount = uint8_t(count);
            r.currentPeriod = current;
        });
    }
    // A stored charge with the periods, each stored under its period number.
    static uint32_t stored(const std::vector<std::pair<int, _Gun_48_Period_time_record>> &periods)
    {
        const uint32_t id = storeCharge(1, nullptr);
        // Each pair is copied because the store call takes a pointer to a record that is not
        // const. EXPECT is used since ASSERT cannot be placed in a function that returns a value.
        for (auto p : periods)
            EXPECT_TRUE(CDb::updateCharge_PeriodErengy(&p.second, int(id), 0, p.first, 1)) << p.first;
        return id;
    }

    std::unique_ptr<QWidget> host;
    FeeRateChartsForm *chart = nullptr;
};

} // namespace

TEST_F(TariffChart, PeriodLabelIsStartAndEndOnTwoLines)
{
    EXPECT_EQ(FeeRateChartsForm::getStrTime("0830", "0900"), "08:30<br>09:00");
    EXPECT_EQ(FeeRateChartsForm::getStrTime("2330", "2359"), "23:30<br>23:59");
}

TEST_F(TariffChart, RunningChargeShowsItsLastTenPeriodsUpToTheCurrentOne)
{
    g_SYS_pileparam[0].billFEEShow = 1;
    // The number shown is count, at most 10, and the first slot is current - shown + 1, wrapped
    // over the 48 slots of a day. Count 12 at slot 3 gives 3 - 10 + 1 = -6, which is slot 42;
    // count 3 at slot 1 starts at 47. Count 255 exceeds the day and still shows ten.
    const struct {
        int count, current;
        std::vector<int> positions;
    } cases[] = {
        {12, 3, {42, 43, 44, 45, 46, 47, 0, 1, 2, 3}},       {3, 1, {47, 0, 1}},
        {10, 47, {38, 39, 40, 41, 42, 43, 44, 45, 46, 47}},  {1, 0, {0}},
        {255, 20, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    };
    for (const auto &c : cases) {
        running(c.count, c.current);
        chart->setupChagring(1, false);
        QStringList expected;
        for (int n : c.positions)
            expected << label(n);
        EXPECT_EQ(categories(), expected) << c.count << "/" << c.current;
        EXPECT_EQ(values(0).size(), int(c.positions.size()));
        EXPECT_TRUE(attached());
    }
    // The thread's record is read, never changed.
    EXPECT_EQ(Charge_RunStop_Thread[gunIndex(0, 1)]->chargeRecordCopy().periodCount, 255);
}

TEST_F(TariffChart, CurrentPeriodOutsideTheDayLeavesTheChartAsItIs)
{
    g_SYS_pileparam[0].billFEEShow = 1;
    running(3, 1);
    chart->setupChagring(1, false);
    const QStringList shown = categories();
    const QList<qreal> bars = values(0);
    // Valid slots are 0 to 47, so 48 is the first one past the end. The count changes from 3 to 5,
    // so a refresh that was carried out would alter the categories.
    for (int current : {48, -1, 1000}) {
        running(5, current);
        chart->setupChagring(1, true);
        EXPECT_EQ(categories(), shown) << current;
        EXPECT_EQ(values(0), bars) << current;
    }
}

TEST_F(TariffChart, StoredChargeShowsItsFirstTenPeriodsInPeriodOrder)
{
    g_SYS_pileparam[0].billFEEShow = 0;
    std::vector<std::pair<int, _Gun_48_Period_time_record>> rows;
    // stored out of order
    for (int k : {7, 0, 13, 2, 9, 11, 1, 4, 12, 3, 10, 5, 8, 6})
        rows.push_back({k, slot(20 + k)});
    const uint32_t id = stored(rows);
    chart->setupChartData(int(id));
    QStringList expected;
    QList<qreal> energies;
    for (int k = 0; k < 10; ++k) {
        expected << label(20 + k);
        // Slot n carries (n + 1) * 0.1 kWh, so period 0, taken from slot 20, reads 2.1.
        energies << (21 + k) * 0.1;
    }
    EXPECT_EQ(categories(), expected);
    // Must stop the test on a mismatch, because the loop below indexes ten values.
    ASSERT_EQ(values(0).size(), 10);
    for (int k = 0; k < 10; ++k)
        EXPECT_DOUBLE_EQ(values(0)[k], energies[k]) << k;
}

TEST_F(TariffChart, NoPeriodsOrMoreThanTheStoreHandsOutShowOneEmptyCategory)
{
    g_SYS_pileparam[0].billFEEShow = 1;
    std::vector<std::pair<int, _Gun_48_Period_time_record>> many;
    for (int k = 0; k < CDb::PERIOD_ROWS_MAX; ++k)
        many.push_back({k, period(k / 10, k % 10, k / 10, k % 10 + 1, 100, 500000, 500000)});
    const uint32_t full = stored(many);
    std::vector<_Gun_48_Period_time_record> buffer(CDb::PERIOD_ROWS_MAX - 1);
    // The buffer holds one record less than the count returned. A result of PERIOD_ROWS_MAX
    // therefore cannot be used as the number of records filled in.
    ASSERT_EQ(CDb::getCharge_PeriodErengy_UI(buffer.data(), int(full), 0), CDb::PERIOD_ROWS_MAX);
    const uint32_t none = stored({});
    for (uint32_t id : {full, none, 999u}) {
        // something shown before, so that the call must replace it
        running(3, 1);
        chart->setupChagring(1, false);
        chart->setupChartData(int(id));
        EXPECT_EQ(categories(), QStringList{QString()}) << id;
        // Both sets stay in place without values; only the bars are gone.
        EXPECT_EQ(setNames().size(), 2) << id;
        EXPECT_TRUE(values(0).isEmpty()) << id;
        EXPECT_TRUE(values(1).isEmpty()) << id;
        EXPECT_EQ(range(), qMakePair(0.0, 5.0)) << id;
    }
    // A running charge without a period yet looks the same.
    running(0, 4);
    chart->setupChagring(1, false);
    EXPECT_EQ(categories(), QStringList{QString()});
    EXPECT_EQ(range(), qMakePair(0.0, 5.0));
}

TEST_F(TariffChart, ValueAxisTopIsTheLargestBarRoundedPlusTwoUpToAMultipleOfFive)
{
    // Top is the largest bar, rounded, plus 2, raised to a multiple of 5. Cost 12.4 gives 12 + 2 =
    // 14, so 15. Energy 23.6 gives 24 + 2 = 26, so 30, where cutting off the decimals would give
    // 25. In cost mode a bar is the whole stack, 10 + 2.4 in the first case. With the flag at 0
    // the large fees of the 23.6 case must have no influence.
    const struct {
        int fees;
        uint32_t energyWh, electric, service;
        double top;
    } cases[] = {
        {1, 1000, 100000, 24000, 15}, // cost 12.4
        {1, 1000, 0, 0, 5}, // cost 0
        {1, 1000, 62500, 62500, 15}, // cost 12.5 rounds up to 13
        {1, 1000, 180000, 0, 20}, // cost 18.0: 20 is kept
        {0, 23600, 999999, 999999, 30}, // energy 23.6
        {0, 8000, 0, 0, 10}, // energy 8.0
        {0, 0, 0, 0, 5},
    };
    for (const auto &c : cases) {
        g_SYS_pileparam[0].billFEEShow = uint8_t(c.fees);
        setRunning(1, [&](Gun_Data_record &r) {
            r.periods[5] = period(2, 30, 3, 0, c.energyWh, c.electric, c.service);
            // The smaller neighbour, 0.1 kWh at no cost, checks that the largest bar is looked
            // for. In the all-zero case it is the largest, and still rounds to 0, giving 5.
            r.periods[4] = period(2, 0, 2, 30, 100, 0, 0);
            r.periodCount = 2;
            r.currentPeriod = 5;
        });
        chart->setupChagring(1, false);
        EXPECT_EQ(range(), qMakePair(0.0, c.top)) << c.energyWh << "/" << c.electric << "+" << c.service;
        // Eleven ticks make ten equal steps at any top, 1.5 each for 15.
        EXPECT_EQ(chart->valueAxis()->tickCount(), 11);
    }
}

TEST_F(TariffChart, BarsStackElectricityUnderServiceOrShowTheEnergyAlone)
{
    setRunning(1, [](Gun_Data_record &r) {
        r.periods[0] = period(0, 0, 0, 30, 15500, 98765, 23456);
        r.periods[1] = period(0, 30, 1, 0, 1, 5, 50);
        r.periodCount = 2;
        r.currentPeriod = 1;
    });

    g_SYS_pileparam[0].billFEEShow = 1;
    chart->initUIText();
    chart->setupChagring(1, false);
    EXPECT_EQ(setNames(), (QStringList{"Electricity", "Service"}));
    // Fees are in units of 1/10000 and rounded to two decimals: 98765 is 9.8765, shown as 9.88,
    // and 5 is 0.0005, shown as 0. In the service set 50 is 0.005 and rounds up to 0.01.
    EXPECT_EQ(values(0), (QList<qreal>{9.88, 0.0}));
    EXPECT_EQ(values(1), (QList<qreal>{2.35, 0.01}));
    EXPECT_EQ(chart->findChild<QLabel *>("vlabaxisY")->text(), SpecSetting::getMsg("FeeRateChartsForm.axisY"));

    g_SYS_pileparam[0].billFEEShow = 0;
    // Called again after the flag changes, so that the axis caption is set anew along with the
    // bars.
    chart->initUIText();
    chart->setupChagring(1, false);
    EXPECT_EQ(setNames(), QStringList{"Energy (kWh)"});
    // Energy keeps three decimals, so a single Wh still appears as 0.001.
    EXPECT_EQ(values(0), (QList<qreal>{15.5, 0.001}));
    EXPECT_EQ(chart->findChild<QLabel *>("vlabaxisY")->text(), "Energy (kWh)");
    EXPECT_EQ(SpecSetting::getMsg("FeeRateChartsForm.axisY2"), "Energy (kWh)");
}

TEST_F(TariffChart, OneInstanceMovedToEachCallerAndHiddenUntilShown)
{
    auto other = uitest::makeHost();
    chart->show();
    // The host is not shown yet, so isVisible() would be false; isVisibleTo() asks whether the
    // chart would appear together with it.
    ASSERT_TRUE(chart->isVisibleTo(host.get()));
    FeeRateChartsForm *again = FeeRateChartsForm::Instance(other.get());
    EXPECT_EQ(again, chart);
    EXPECT_EQ(again->parentWidget(), other.get());
    EXPECT_TRUE(again->isHidden());
    // Also moves the chart out of other, which is destroyed at the end of this test and would take
    // the chart with it.
    EXPECT_EQ(FeeRateChartsForm::Instance(host.get()), chart);
    EXPECT_EQ(chart->parentWidget(), host.get());
    EXPECT_TRUE(chart->isHidden());
    // a caller shown after taking it does not show it
    host->show();
    // Qt shows a parent's children with it unless they were hidden explicitly, so being hidden
    // before the host was shown does not yet prove this.
    EXPECT_FALSE(chart->isVisible());
    chart->show();
    EXPECT_TRUE(chart->isVisible());
}

TEST_F(TariffChart, ACallerThatDeletesTheChartGetsAFreshOne)
{
    auto owner = uitest::makeHost();
    FeeRateChartsForm *first = FeeRateChartsForm::Instance(owner.get());
    // The chart from SetUp had moved to owner and is deleted here. The member chart now dangles,
    // so the helpers that read it cannot be used and the test goes through next.
    owner.reset();
    FeeRateChartsForm *next = FeeRateChartsForm::Instance(host.get());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->parentWidget(), host.get());
    next->initUIText();
    running(3, 1);
    next->setupChagring(1, false);
    EXPECT_EQ(next->categoryAxis()->count(), 3);
    (void)first;
}

TEST_F(TariffChart, CloseLabelEmptiesAndHidesTheChart)
{
    g_SYS_pileparam[0].billFEEShow = 1;
    // With the host hidden the chart would be invisible anyway, and the check after the click
    // would prove nothing.
    host->show();
    running(3, 1);
    chart->setupChagring(1, true);
    chart->show();
    QTest::mouseClick(chart->findChild<TouchLabel *>("cancelLabel"), Qt::LeftButton);
    EXPECT_FALSE(chart->isVisible());
    EXPECT_TRUE(chart->barSeries()->barSets().isEmpty());
    EXPECT_EQ(chart->categoryAxis()->count(), 0);
    // and fills again at the next opening
    chart->initUIText();
    chart->setupChagring(1, false);
    EXPECT_EQ(chart->categoryAxis()->count(), 3);
    // Emptying the chart must not leave the refilled bars without their axes.
    EXPECT_TRUE(attached());
}
