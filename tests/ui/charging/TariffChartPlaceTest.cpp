// Where the tariff chart lies on the screen when an opener placed below
// the header holds it, and how its values are written over the bars.
#include "BillFixture.h"

#include "FeeRateChartsForm.h"
#include "widgets/TouchLabel.h"

#include <QGraphicsSimpleTextItem>
#include <QRegularExpression>
#include <QTest>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

using namespace QtCharts;

namespace {

class TariffChartPlace : public BillFixture {
protected:
    void SetUp() override
    {
        BillFixture::SetUp();
        window = uitest::makeHost();
        // An opener as the screens are: a child placed below the header.
        opener = new QWidget(window.get());
        opener->setGeometry(0, 80, uitest::kScreenWidth, uitest::kScreenHeight - 80);
        window->show();
        opener->show();
    }
    void TearDown() override
    {
        window.reset();
        BillFixture::TearDown();
    }
    static QRect onScreen(const QWidget *w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

    std::unique_ptr<QWidget> window;
    QWidget *opener = nullptr;
};

} // namespace

TEST_F(TariffChartPlace, ChartCoversItsOpenersPlaceAndItsCloseIsOnTheScreen)
{
    FeeRateChartsForm *chart = FeeRateChartsForm::Instance(opener);
    chart->initUIText();
    chart->setupChartData(0);
    chart->show();
    const QRect display(0, 0, uitest::kScreenWidth, uitest::kScreenHeight);
    EXPECT_EQ(onScreen(chart), SpecSetting::getRect(QStringLiteral("FeeRateChartsForm/FeeRateChartsForm")));
    auto *close = chart->findChild<TouchLabel *>(QStringLiteral("cancelLabel"));
    ASSERT_TRUE(close);
    EXPECT_TRUE(display.contains(onScreen(close))) << "Close at y " << onScreen(close).y();
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(chart->isVisible());
}

// Electricity and service of 0.27 each, the case where the stacked labels
// were written over each other: every value is written once, in sight,
// and no two overlap.
TEST_F(TariffChartPlace, ValuesOverTheBarsNeverOverlap)
{
    g_SYS_pileparam[0].billFEEShow = 1;
    const uint32_t id = storeCharge(1, nullptr);
    const _Gun_48_Period_time_record periods[] = {period(8, 0, 8, 30, 2700, 2700, 2700),
                                                  period(8, 30, 9, 0, 900, 100, 12000)};
    for (int n = 0; n < 2; ++n) {
        _Gun_48_Period_time_record p = periods[n];
        ASSERT_TRUE(CDb::updateCharge_PeriodErengy(&p, int(id), 0, 16 + n, 1));
    }
    FeeRateChartsForm *chart = FeeRateChartsForm::Instance(opener);
    chart->initUIText();
    chart->setupChartData(int(id));
    chart->show();
    QApplication::processEvents();
    auto *view = chart->findChild<QChartView *>(QStringLiteral("chartView"));
    ASSERT_TRUE(view);

    // The values lie in the plot; the axes' numbers outside it.
    const QRectF plot = chart->chart()->plotArea();
    QList<QRectF> boxes;
    QStringList texts;
    for (QGraphicsItem *item : view->scene()->items()) {
        QString text;
        if (auto *simple = dynamic_cast<QGraphicsSimpleTextItem *>(item))
            text = simple->text();
        else if (auto *rich = dynamic_cast<QGraphicsTextItem *>(item))
            text = rich->toPlainText();
        if (!item->isVisible() || !QRegularExpression(QStringLiteral("^\\d+\\.\\d\\d$")).match(text).hasMatch()
            || !plot.contains(item->sceneBoundingRect().center()))
            continue;
        boxes << item->sceneBoundingRect();
        texts << text;
    }
    QStringList sorted = texts;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{"0.01", "0.27", "0.27", "1.20"}));
    for (int i = 0; i < boxes.size(); ++i) {
        EXPECT_TRUE(plot.contains(boxes[i])) << texts.value(i).toStdString();
        for (int j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(boxes[i].intersects(boxes[j]))
                << texts.value(i).toStdString() << " over " << texts.value(j).toStdString();
    }
}
