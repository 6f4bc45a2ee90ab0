// The bill and the tariff chart under the default theme in both languages:
// every key present, everything inside the 1280 x 800 display, no text cut,
// driver texts at 18 px cap height and a 48 x 48 close label; then their
// screenshots.
#include "BillFixture.h"

#include "ChargeOrderForm.h"
#include "FeeRateChartsForm.h"
#include "widgets/TouchLabel.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QTest>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>

using namespace QtCharts;

namespace {

constexpr int kCapHeightPx = 18;
constexpr int kTouchPx = 48;
constexpr int kAnimationMs = 1500;

// The bill over the home area, as the in-charge screen shows it.
std::unique_ptr<QWidget> bill(bool fees)
{
    // Set before the form is built, because the bill takes the fee switch at construction and
    // ignores later changes.
    g_SYS_pileparam[0].billFEEShow = fees ? 1 : 0;
    auto host = uitest::makeHost();
    // The host owns the form, so handing back the host hands over both.
    auto *form = new ChargeOrderForm(1, host.get());
    form->initUIText();
    form->show();
    return host;
}

std::unique_ptr<QWidget> liveChart()
{
    g_SYS_pileparam[0].billFEEShow = 1;
    auto host = uitest::makeHost();
    FeeRateChartsForm *chart = FeeRateChartsForm::Instance(host.get());
    chart->initUIText();
    // Gun 1 is the gun whose running record the fixture fills through setRunning.
    chart->setupChagring(1, false);
    chart->show();
    return host;
}

// Takes the id of a stored charge, so the chart draws database rows and not the gun's running
// record.
std::unique_ptr<QWidget> storedChart(int chargeId, bool fees)
{
    g_SYS_pileparam[0].billFEEShow = fees ? 1 : 0;
    auto host = uitest::makeHost();
    FeeRateChartsForm *chart = FeeRateChartsForm::Instance(host.get());
    chart->initUIText();
    chart->setupChartData(chargeId);
    chart->show();
    // A stored charge's bars grow in over the series animation.
    host->show();
    // qWait keeps the event loop running, so the animation moves on meanwhile; a plain sleep would
    // leave the bars where they started.
    QTest::qWait(kAnimationMs);
    return host;
}

// Gun 1 carries both the stored charge for the bill and the running record for the live chart; the
// stored chart uses the charge on gun 2. states() names the screens, and the tests check or
// photograph them.
class BillChartScreens : public BillFixture {
protected:
    void SetUp() override
    {
        BillFixture::SetUp();
        // A password start that ran into the night on gun 1, ten periods of
        // it still running on the gun, and a stored card charge of 12 periods.
        storeCharge(1, [](Gun_Data_record &r) {
            copyText(r.USER_ID, "83416257");
            // Start type 4 is a password, so the bill prints the id as four stars.
            r.Startup = 4;
            copyText(r.start_time, "2024-05-01T21:47:10");
            copyText(r.End_Time, "2024-05-02T02:05:44");
            r.Start_Soc = 18;
            r.SOC = 96;
            // Meter readings count in thousandths of a kWh: 1234567 prints as 1234.567 kWh, and
            // the charge comes to 1298342 - 1234567 = 63775, or 63.775 kWh.
            r.start_Energe = 1234567;
            r.Energe_NOW = 1298342;
            r.Stop_Code = 103; // the longest stop text: the module link lost
            // the bill's row of the energy the module could not report
            r.EnergyUnknownAfter = uint32_t(QDateTime(QDate(2024, 5, 2), QTime(2, 5, 44)).toSecsSinceEpoch());
            // Ten thousandths of the currency unit, so this prints as 81.23.
            r.Charging_fee = 812345;
        });
        setRunning(1, [](Gun_Data_record &r) {
            // Slot n is the n-th half hour of the day. n = 1 gives 0030 to 0100 with 10700 Wh; n =
            // 47 gives 2330 to 0000, where % 24 brings the end hour 24 back to 0. The remainders
            // by 7, 5 and 3 vary the bar heights.
            for (int n = 0; n < GUN_PERIODS; ++n)
                r.periods[n] =
                    period(n / 2, n % 2 * 30, (n + 1) / 2 % 24, (n + 1) % 2 * 30, 9000 + 1700 * uint32_t(n % 7),
                           (n % 2 ? 54000 : 81000) + 3000 * uint32_t(n % 5), 18000 + 2500 * uint32_t(n % 3));
            r.periodCount = 14;
            r.currentPeriod = 2;
        });
        // The id is kept because states() needs it to ask for this charge's chart.
        storedId = storeCharge(2, [](Gun_Data_record &r) {
            copyText(r.USER_ID, "E004A1B2C3D4E5F6");
            r.Startup = 1;
        });
        // Twelve half hours without a gap: k = 0 is 0800 to 0830, k = 11 is 1330 to 1400. The
        // energy repeats every four periods as 6000, 8350, 10700 and 13050 Wh.
        for (int k = 0; k < 12; ++k) {
            _Gun_48_Period_time_record p = period(8 + k / 2, k % 2 * 30, 8 + (k + 1) / 2, (k + 1) % 2 * 30,
                                                  6000 + 2350 * uint32_t(k % 4), 50000, 20000);
            EXPECT_TRUE(CDb::updateCharge_PeriodErengy(&p, int(storedId), 0, k, 1));
        }
    }

    // Each state holds a function that builds its screen, not a finished widget, so the same state
    // can be built anew for another language.
    QList<uitest::ScreenState> states()
    {
        // A plain copy, so the lambdas carry the number and do not depend on the fixture object.
        const int id = int(storedId);
        return {
            {QStringLiteral("bill_fees"), [] { return bill(true); }},
            {QStringLiteral("bill_no_fees"), [] { return bill(false); }},
            {QStringLiteral("chart_live_fees"), [] { return liveChart(); }},
            {QStringLiteral("chart_stored_no_fees"), [id] { return storedChart(id, false); }},
            {QStringLiteral("chart_empty"), [] { return storedChart(999, true); }},
        };
    }

    uint32_t storedId = 0;
};

void expectReadable(const QFont &font, const QString &what)
{
    // Cap height is the height of a capital letter above the baseline and usually well below the
    // font's pixel size, so a font set to 18 px would normally fail here.
    EXPECT_GE(QFontMetrics(font).capHeight(), kCapHeightPx) << qPrintable(what);
}

} // namespace

TEST_F(BillChartScreens, ThemeCoversEveryStateInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("BillAndTariffChart"), states());
}

TEST_F(BillChartScreens, TextsAreReadableAndTheCloseLabelTouchable)
{
    for (int lang = 0; lang < uitest::languageCount(); ++lang) {
        // Must come before the screens are built, as initUIText fills in the texts of the language
        // set at that moment.
        SYSTEM_UI_LANGUAGE = lang;
        const QString suffix = uitest::languageSuffix(lang);
        auto billHost = bill(true);
        // isVisibleTo asks whether a label would show once the host does, so the check also works
        // for a host that is not on screen. Hidden rows and empty labels are left out.
        for (QLabel *label : billHost->findChildren<QLabel *>())
            if (!label->text().isEmpty() && label->isVisibleTo(billHost.get()))
                expectReadable(label->font(), suffix + QLatin1Char(' ') + label->objectName());
        auto *close = billHost->findChild<TouchLabel *>("cancelLabel");
        ASSERT_NE(close, nullptr);
        EXPECT_GE(close->width(), kTouchPx);
        EXPECT_GE(close->height(), kTouchPx);

        auto chartHost = liveChart();
        auto *chart = chartHost->findChild<FeeRateChartsForm *>();
        ASSERT_NE(chart, nullptr);
        expectReadable(chart->chart()->titleFont(), suffix + " chart title");
        expectReadable(chart->chart()->legend()->font(), suffix + " legend");
        expectReadable(chart->categoryAxis()->labelsFont(), suffix + " period labels");
        expectReadable(chart->categoryAxis()->titleFont(), suffix + " period caption");
        expectReadable(chart->valueAxis()->labelsFont(), suffix + " value labels");
        for (QBarSet *set : chart->barSeries()->barSets())
            expectReadable(set->labelFont(), suffix + " bar labels");
        expectReadable(chart->findChild<QLabel *>("vlabaxisY")->font(), suffix + " value caption");
        auto *chartClose = chart->findChild<TouchLabel *>("cancelLabel");
        EXPECT_GE(chartClose->width(), kTouchPx);
        EXPECT_GE(chartClose->height(), kTouchPx);
    }
    // The fixture's TearDown sets this too, so an ASSERT that leaves the loop early does not pass
    // the language on to the next test.
    SYSTEM_UI_LANGUAGE = 0;
}

TEST_F(BillChartScreens, Screenshots)
{
    const QStringList files = uitest::shootScreens(QStringLiteral("BillAndTariffChart"), states());
    // One picture for each state in each language: five states in two languages make ten files.
    EXPECT_EQ(files.size(), states().size() * uitest::languageCount());
}
