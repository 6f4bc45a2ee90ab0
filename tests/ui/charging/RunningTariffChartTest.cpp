// The tariff chart opened from the in-charge screen of a running charge, fed
// as the running station feeds it: the gun's record holds the current
// period, started this minute and still open.
#include "BillFixture.h"

#include "FeeRateChartsForm.h"
#include "Taps.h"
#include "ZulChagringForm.h"
#include "widgets/AnimationLabel.h"
#include "widgets/TouchLabel.h"

#include <QDir>
#include <QImage>
#include <QTest>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QStackedBarSeries>

using namespace QtCharts;

namespace {

class RunningTariffChart : public BillFixture {
protected:
    void TearDown() override
    {
        host.reset();
        BillFixture::TearDown();
    }

    // Pixels of the set's colour inside the plot: what a driver sees of its bars.
    static int barPixels(FeeRateChartsForm *chart, int set)
    {
        auto *view = chart->findChild<QChartView *>(QStringLiteral("chartView"));
        QBarSet *s = chart->barSeries()->barSets().value(set);
        if (!view || !s)
            return -1;
        const QImage image = view->grab().toImage();
        const QRect plot = chart->chart()->plotArea().toRect();
        const QColor colour = s->brush().color();
        int n = 0;
        for (int y = plot.top(); y <= plot.bottom(); ++y)
            for (int x = plot.left(); x <= plot.right(); ++x)
                if (image.pixelColor(x, y) == colour)
                    ++n;
        return n;
    }

    // The series animation takes a second; a busy machine may take longer.
    static constexpr int kGrowMs = 15000;

    std::unique_ptr<QWidget> host;
};

} // namespace

// A charging gun's glow pulses on the home page behind the in-charge
// screen, hidden; the chart opened over the screen grows its bars all the
// same, for the period the charge is in now (opened this minute).
TEST_F(RunningTariffChart, BarsGrowWhileTheHomePageGlowIsHidden)
{
    g_SYS_pileparam[0].billFEEShow = 1;
    Charge_RunStop_Thread[gunIndex(0, 1)]->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_CHARGING; });
    setRunning(1, [](Gun_Data_record &r) {
        r.periods[39] = period(19, 52, 19, 52, 280, 1400, 1400);
        r.periodCount = 1;
        r.currentPeriod = 39;
    });
    host = uitest::makeHost();
    auto *glow = new AnimationLabel(QStringLiteral("MBtn1Below"), 0, host.get());
    glow->setChargeStatus(1);
    auto *form = new ZulChagringForm(1, host.get());
    form->setGunNo(1);
    form->initUIText(false);
    host->show();
    form->show();
    glow->hide();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    ASSERT_EQ(glow->animation()->state(), QAbstractAnimation::Running);

    ASSERT_TRUE(uitest::tap(form->findChild<TouchLabel *>(QStringLiteral("vlabChart"))));
    FeeRateChartsForm *chart = host->findChild<FeeRateChartsForm *>();
    ASSERT_TRUE(chart && chart->isVisible());
    ASSERT_EQ(chart->barSeries()->barSets().size(), 2);
    // Both parts of the stack grown to their values: 0.14 each, a bar half
    // the category wide.
    const QRectF plot = chart->chart()->plotArea();
    const qreal partHeight = chart->chart()->mapToPosition(QPointF(0, 0), chart->barSeries()).y()
                             - chart->chart()->mapToPosition(QPointF(0, 0.14), chart->barSeries()).y();
    // (less the outlines, drawn in another colour)
    const int full = int(plot.width() / 2 * partHeight * 0.5);
    ASSERT_GT(full, 1000);
    const bool grown =
        QTest::qWaitFor([&] { return barPixels(chart, 0) >= full && barPixels(chart, 1) >= full; }, kGrowMs);
    EXPECT_TRUE(grown) << "electricity " << barPixels(chart, 0) << " px, service " << barPixels(chart, 1) << " px";
    const QString dir = uitest::screenshotDir() + QStringLiteral("/RunningTariffChart");
    QDir().mkpath(dir);
    EXPECT_TRUE(host->grab().save(dir + QStringLiteral("/running_glow_hidden.png")));
}
