// The tariff chart: one bar per tariff period a charge has touched, labelled
// with the period's start and end time. With fees shown (billFEEShow of the
// pile) each bar stacks the period's electricity cost under its service
// cost; otherwise it is the period's energy in kWh. The value axis runs from
// 0 to the largest bar rounded, plus 2, raised to a multiple of 5.
//
// One chart for the whole process, borrowed by re-parenting:
//
//   FeeRateChartsForm *chart = FeeRateChartsForm::Instance(this);  // hidden
//   chart->initUIText();
//   chart->setupChagring(gun, true);     // running charge of the gun, or
//   chart->setupChartData(chargeId);     // a stored charge
//   chart->show();
//
// The running charge shows its last ten periods up to the current one
// (wrapping from slot 47 to 0); a current period outside 0..47 leaves the
// chart as it is. A stored charge shows its first ten periods in period
// order; one without periods, or with more than the store hands out, shows
// one empty category and the axis 0..5.
//
// Theme: "FeeRateChartsForm/FeeRateChartsForm", "FeeRateChartsForm/chartView",
// "FeeRateChartsForm/vlabaxisY" (layout and style), "FeeRateChartsForm/textsize1"
// (axis and bar labels), "mainwidget/textsize2" (title, legend, captions);
// the close label borrows the records screen's place "ChargeRecordForm/cancelLabel"
// and the settings menu's look.
#pragma once

#include "records/GunRecords.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>
#include <QtCharts/QChartGlobal>

QT_CHARTS_BEGIN_NAMESPACE
class QBarCategoryAxis;
class QChart;
class QChartView;
class QStackedBarSeries;
class QValueAxis;
QT_CHARTS_END_NAMESPACE

class QGraphicsSimpleTextItem;
class QLabel;
class TouchLabel;

class FeeRateChartsForm : public QWidget {
    Q_OBJECT
public:
    static FeeRateChartsForm *Instance(QWidget *parent);
    ~FeeRateChartsForm() override;

    void initUIText();
    void setupChagring(int gun, bool animation);
    void setupChartData(int chargeId);
    // "hh:mm<br>hh:mm" of a period's start and end texts.
    static QString getStrTime(const char *start, const char *end);

    // What the chart shows, for the screen's checks.
    QtCharts::QStackedBarSeries *barSeries() const { return m_series; }
    QtCharts::QBarCategoryAxis *categoryAxis() const { return m_axisX; }
    QtCharts::QValueAxis *valueAxis() const { return m_axisY; }
    QtCharts::QChart *chart() const { return m_chart; }

    static constexpr int MAX_BARS = 10;
    // The values written over the bars, a line per set and bar.
    const QList<QGraphicsSimpleTextItem *> &valueTexts() const { return m_valueTexts; }

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void closeChart();
    void placeValueTexts();

private:
    explicit FeeRateChartsForm(QWidget *parent);

    void setupUI();
    void placeOnScreen();
    void makeValueTexts();
    void clearValueTexts();
    void emptyChart();
    void fill(const QVector<_Gun_48_Period_time_record> &periods);
    void paceSeriesAnimation();

    // The one chart; null again only when its last parent deleted it.
    static QPointer<FeeRateChartsForm> self;

    TouchLabel *cancelLabel = nullptr;
    QtCharts::QChart *m_chart = nullptr;
    QtCharts::QStackedBarSeries *m_series = nullptr;
    QtCharts::QBarCategoryAxis *m_axisX = nullptr;
    QtCharts::QValueAxis *m_axisY = nullptr;
    QtCharts::QChartView *m_chartView = nullptr;
    QLabel *vlabaxisY = nullptr;
    QList<QGraphicsSimpleTextItem *> m_valueTexts;
    QList<qreal> m_stacks; // height of each stack, in axis units
};
