/*
 * Draws the energy or the cost of a charge's tariff periods as stacked bars on one reused widget.
 * Both setup calls collect up to MAX_BARS period records, empty the chart and pass the records to
 * fill(), which rebuilds the bar sets, the category axis and the value range. The numbers over the
 * bars are separate scene items, held in m_valueTexts next to the stack heights in m_stacks, and
 * are placed again whenever the plot area changes. Closing empties the chart but keeps the widget
 * for the next opener. The pile's fee setting is read afresh at each fill and decides between cost
 * and energy.
 */
#include "FeeRateChartsForm.h"

#include "BillText.h"
#include "CDb.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "widgets/AnimationPace.h"
#include "widgets/MainBackground.h"
#include "widgets/ScreenFrame.h"
#include "widgets/TouchLabel.h"

#include <QAbstractAnimation>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QShowEvent>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <cstring>
#include <memory>

using namespace QtCharts;

QPointer<FeeRateChartsForm> FeeRateChartsForm::self;

namespace {

constexpr int SLOTS = GUN_PERIODS;
// Eleven ticks divide the axis into ten equal steps, so a range of 0 to 15 is marked every 1.5.
constexpr int VALUE_TICKS = 11;
constexpr int FIRST_RANGE_TOP = 100;
constexpr int AXIS_MARGIN = 2;
constexpr int AXIS_STEP = 5;
constexpr uint64_t UNITS_PER_CURRENCY = 10000;
constexpr uint64_t WH_PER_KWH = 1000;
// Space between a bar's top and the value written over it.
constexpr qreal VALUE_GAP = 4;

// Chooses between cost bars and energy bars; fill(), makeValueTexts() and the axis caption all ask
// here, so that bars, decimals and caption agree.
bool showFees() { return g_SYS_pileparam[0].billFEEShow != 0; }

QString axisTitle()
{
    return SpecSetting::getMsg(showFees() ? QStringLiteral("FeeRateChartsForm.axisY")
                                          : QStringLiteral("FeeRateChartsForm.axisY2"));
}

// Reads at most 32 characters, so a field without a terminator does not run on without limit; a
// null pointer gives an empty text.
QString timeText(const char *text) { return text ? QString::fromLatin1(text, int(::strnlen(text, 32))) : QString(); }

// Nearest whole number of a non-negative amount given in 1/unit parts,
// halves upward.
uint64_t rounded(uint64_t parts, uint64_t unit) { return (parts + unit / 2) / unit; }

} // namespace

// The chart is a child of its current opener and is deleted with it unless another opener has
// taken it over first. The QPointer then turns null, and the next call builds a new chart.
FeeRateChartsForm *FeeRateChartsForm::Instance(QWidget *parent)
{
    if (self)
        self->setParent(parent);
    else
        self = new FeeRateChartsForm(parent);
    // Hidden until the caller shows it, also when the caller itself is
    // shown later (a child not hidden explicitly would appear with it).
    self->hide();
    return self;
}

FeeRateChartsForm::FeeRateChartsForm(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("FeeRateChartsForm"));
    placeOnScreen();
    setWindowFlags(Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    screenlook::fillMainBackground(this);
    setupUI();
}

// This body runs before the base class deletes the child widgets, so m_chart can still be asked
// for its axes. An axis still on the chart is deleted by the chart; one that emptyChart() took off
// has to be deleted here.
FeeRateChartsForm::~FeeRateChartsForm()
{
    // A category axis taken off the chart belongs to no one else.
    if (m_chart && !m_chart->axes().contains(m_axisX))
        delete m_axisX;
}

void FeeRateChartsForm::placeOnScreen()
{
    // The theme gives the chart's place on the screen; its openers are
    // children placed below the header themselves, so the place is taken
    // into the parent's own coordinates.
    QRect rect = SpecSetting::getRect(QStringLiteral("FeeRateChartsForm/FeeRateChartsForm"));
    if (QWidget *parent = parentWidget()) {
        QWidget *screen = parent->window();
        // With a parent that starts 100 pixels below the top of its window, a theme position of y
        // = 120 becomes y = 20 inside that parent. A parent that is itself the window needs no
        // shift.
        if (screen != parent)
            rect.moveTopLeft(parent->mapFrom(screen, rect.topLeft()));
    }
    setGeometry(rect);
}

void FeeRateChartsForm::showEvent(QShowEvent *event)
{
    // The place is worked out again at each showing, because Instance() may have changed the
    // parent and the result depends on where the parent lies in its window.
    placeOnScreen();
    QWidget::showEvent(event);
}

void FeeRateChartsForm::setupUI()
{
    cancelLabel = screenlook::addCancelLabel(this, QStringLiteral("ChargeRecordForm/cancelLabel"));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    cancelLabel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    cancelLabel->show();
    connect(cancelLabel, &TouchLabel::clicked, this, &FeeRateChartsForm::closeChart);

    const QFont captionFont = SpecSetting::getFont(QStringLiteral("mainwidget/textsize2"));
    const QFont labelFont = SpecSetting::getFont(QStringLiteral("FeeRateChartsForm/textsize1"));

    // The values are written over each stack by placeValueTexts: the
    // series' own labels of a stack overlap where a part is thin.
    m_series = new QStackedBarSeries();
    m_series->setLabelsVisible(false);

    m_chart = new QChart();
    m_chart->addSeries(m_series);
    m_chart->setBackgroundVisible(false);
    // The theme is set before the title, legend and axis fonts, because applying a chart theme
    // overwrites such settings made earlier.
    m_chart->setTheme(QChart::ChartThemeBlueCerulean);
    m_chart->setTitle(SpecSetting::getMsg(QStringLiteral("FeeRateChartsForm.chart")));
    m_chart->setTitleFont(captionFont);
    m_chart->legend()->setAlignment(Qt::AlignTop);
    m_chart->legend()->setVisible(true);
    m_chart->legend()->setFont(captionFont);

    m_axisX = new QBarCategoryAxis();
    m_axisX->setGridLineVisible(false);
    m_axisX->setTitleText(SpecSetting::getMsg(QStringLiteral("FeeRateChartsForm.axisX")));
    m_axisX->setTitleFont(captionFont);
    m_axisX->setLabelsFont(labelFont);
    m_chart->addAxis(m_axisX, Qt::AlignBottom);

    m_axisY = new QValueAxis();
    m_axisY->setRange(0, FIRST_RANGE_TOP);
    m_axisY->setTickCount(VALUE_TICKS);
    m_axisY->setTitleText(axisTitle());
    m_axisY->setTitleFont(captionFont);
    // The axis keeps its own title hidden; the label vlabaxisY, placed by the theme, shows the
    // same text instead.
    m_axisY->setTitleVisible(false);
    m_axisY->setLabelsFont(labelFont);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    m_series->attachAxis(m_axisX);
    m_series->attachAxis(m_axisY);

    // The view takes ownership of the chart, and the chart owns its series and the axes added to
    // it, so these all go when this widget deletes its children.
    m_chartView = new QChartView(m_chart, this);
    m_chartView->setObjectName(QStringLiteral("chartView"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setGeometry(SpecSetting::getRect(QStringLiteral("FeeRateChartsForm/chartView")));
    m_chartView->setStyleSheet(QStringLiteral("background-color: rgb(0,0,0);"));
    // The value texts sit at fixed scene positions and do not follow the bars, so each change of
    // the plot area has to place them again.
    connect(m_chart, &QChart::plotAreaChanged, this, &FeeRateChartsForm::placeValueTexts);

    vlabaxisY =
        screenlook::addLabel(m_chartView, QStringLiteral("vlabaxisY"), QStringLiteral("FeeRateChartsForm/vlabaxisY"),
                             QStringLiteral("FeeRateChartsForm/vlabaxisY"), Qt::AlignCenter);
    vlabaxisY->setFont(captionFont);
    vlabaxisY->setText(axisTitle());
}

// Refreshes the texts and fonts that depend on language and theme, along with the caption for cost
// or energy. It also drops the categories left by an earlier charge, so a setup call has to follow
// to fill the chart.
void FeeRateChartsForm::initUIText()
{
    const QFont captionFont = SpecSetting::getFont(QStringLiteral("mainwidget/textsize2"));
    cancelLabel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    m_chart->setTitle(SpecSetting::getMsg(QStringLiteral("FeeRateChartsForm.chart")));
    m_chart->setTitleFont(captionFont);
    m_axisX->setTitleText(SpecSetting::getMsg(QStringLiteral("FeeRateChartsForm.axisX")));
    m_axisX->setTitleFont(captionFont);
    vlabaxisY->setFont(captionFont);
    vlabaxisY->setText(axisTitle());
    if (m_axisX->count() > 0)
        m_axisX->clear();
}

// Expects digits without a separator: "0830" and "0900" give "08:30<br>09:00", where the tag
// breaks the axis label into two lines. Missing digits are simply left out, so two empty texts
// give ":<br>:".
QString FeeRateChartsForm::getStrTime(const char *start, const char *end)
{
    const QString s = timeText(start);
    const QString e = timeText(end);
    return s.mid(0, 2) + QLatin1Char(':') + s.mid(2, 2) + QStringLiteral("<br>") + e.mid(0, 2) + QLatin1Char(':')
           + e.mid(2, 2);
}

void FeeRateChartsForm::clearValueTexts()
{
    qDeleteAll(m_valueTexts);
    m_valueTexts.clear();
    m_stacks.clear();
}

void FeeRateChartsForm::placeValueTexts()
{
    // One line per set over each stack, the top part's value on top, in
    // the set's colour; a stack reaching the top of the plot gets its
    // lines inside its upper end instead.
    const QList<QBarSet *> sets = m_series->barSets();
    // The plot area can also change while fill() is still rebuilding the chart, when sets, stacks
    // and texts do not match yet. The indexing below needs exactly one text per set and bar,
    // stored bar by bar, so anything else is skipped.
    if (sets.isEmpty() || m_stacks.isEmpty() || m_valueTexts.size() != m_stacks.size() * sets.size())
        return;
    const QRectF plot = m_chart->plotArea();
    for (int i = 0; i < m_stacks.size(); ++i) {
        // Category i is centred at x = i on the axis. The mapping goes through the axes the series
        // is attached to, which is why fill() attaches both before the texts are made.
        const QPointF top = m_chart->mapToPosition(QPointF(i, m_stacks[i]), m_series);
        qreal bottom = top.y() - VALUE_GAP;
        qreal height = 0;
        for (int s = 0; s < sets.size(); ++s)
            height += m_valueTexts[i * sets.size() + s]->boundingRect().height();
        // With the plot starting at y = 50, a stack top at y = 60 and two lines of 15, the lines
        // would run from 26 to 56. They are moved to end at 80 instead, so the upper one starts at
        // 50.
        if (bottom - height < plot.top())
            bottom = plot.top() + height;
        // Set 0 is the lowest part of the stack, so its line is placed first and the following
        // ones go above it.
        for (int s = 0; s < sets.size(); ++s) {
            QGraphicsSimpleTextItem *item = m_valueTexts[i * sets.size() + s];
            const QRectF box = item->boundingRect();
            item->setPos(top.x() - box.width() / 2, bottom - box.height());
            bottom -= box.height();
        }
    }
}

void FeeRateChartsForm::makeValueTexts()
{
    clearValueTexts();
    const QList<QBarSet *> sets = m_series->barSets();
    const int bars = sets.isEmpty() ? 0 : sets.first()->count();
    const QFont font = SpecSetting::getFont(QStringLiteral("FeeRateChartsForm/textsize1"));
    const bool energy = !showFees();
    for (int i = 0; i < bars; ++i) {
        qreal total = 0;
        for (QBarSet *set : sets) {
            // Energy gets three decimals, down to single Wh, and money two. The items are children
            // of the chart, and clearValueTexts() deletes them before new ones are made.
            auto *item = new QGraphicsSimpleTextItem(QString::number(set->at(i), 'f', energy ? 3 : 2), m_chart);
            item->setFont(font);
            item->setBrush(set->color().lighter(140));
            item->setZValue(m_chart->zValue() + 10);
            m_valueTexts << item;
            total += set->at(i);
        }
        m_stacks << total;
    }
    placeValueTexts();
}

// Runs at closing and again at the next setup, so each axis is checked before it is detached or
// removed. Clearing the series deletes its bar sets. The category axis leaves the chart and from
// then on belongs to this object until fill() adds it again; the value axis stays on the chart and
// is only detached.
void FeeRateChartsForm::emptyChart()
{
    clearValueTexts();
    if (m_series->attachedAxes().contains(m_axisX))
        m_series->detachAxis(m_axisX);
    if (m_series->attachedAxes().contains(m_axisY))
        m_series->detachAxis(m_axisY);
    m_series->clear();
    if (m_chart->axes().contains(m_axisX))
        m_chart->removeAxis(m_axisX);
    m_axisX->clear();
}

void FeeRateChartsForm::setupChagring(int gun, bool animation)
{
    Charge_RunStopThread *thread = chargeThread(DC_AC_mode, gun);
    if (!thread)
        return;
    // One copy under the gun's lock: count, position and periods belong together.
    const auto record = std::make_unique<Gun_Data_record>(thread->chargeRecordCopy());
    // Checked before emptyChart(), so a record without a valid current period leaves the bars
    // already shown untouched.
    const int current = record->currentPeriod;
    if (current < 0 || current >= SLOTS)
        return;
    const int count = qMin(int(record->periodCount), MAX_BARS);
    QVector<_Gun_48_Period_time_record> periods;
    // Adding SLOTS before the second remainder is needed because % keeps the sign in C++: current
    // 3 with ten bars gives -6, then 42, so slots 42 to 47 and 0 to 3 are shown in time order.
    const int first = ((current - (count - 1)) % SLOTS + SLOTS) % SLOTS;
    for (int i = 0; i < count; ++i)
        periods << record->periods[(first + i) % SLOTS];
    emptyChart();
    // Set once the old bars are gone and before the new ones are added, so that the choice applies
    // to the new bars.
    m_chart->setAnimationOptions(animation ? QChart::SeriesAnimations : QChart::NoAnimation);
    fill(periods);
}

void FeeRateChartsForm::setupChartData(int chargeId)
{
    emptyChart();
    m_chart->setAnimationOptions(QChart::SeriesAnimations);
    // Room for every row the store hands out; with more rows it fills none.
    std::vector<_Gun_48_Period_time_record> buffer(CDb::PERIOD_ROWS_MAX - 1);
    const int count = CDb::getCharge_PeriodErengy_UI(buffer.data(), chargeId, DC_AC_mode);
    QVector<_Gun_48_Period_time_record> periods;
    // A count outside this range leaves the list empty, and fill() still runs, so the previous
    // charge does not stay on the screen.
    if (count >= 1 && count < CDb::PERIOD_ROWS_MAX)
        for (int i = 0; i < qMin(count, MAX_BARS); ++i)
            periods << buffer[size_t(i)];
    fill(periods);
}

// Expects a chart just emptied by emptyChart(): the category axis is off the chart and the series
// has no sets or axes.
void FeeRateChartsForm::fill(const QVector<_Gun_48_Period_time_record> &periods)
{
    auto *electric = new QBarSet(SpecSetting::getMsg(QStringLiteral("FeeRateChartsForm.barElectric")));
    auto *service = new QBarSet(SpecSetting::getMsg(QStringLiteral("FeeRateChartsForm.barService")));
    auto *energy = new QBarSet(SpecSetting::getMsg(QStringLiteral("FeeRateChartsForm.barEnergy")));
    QStringList categories;
    uint64_t largestCost = 0; // 0.0001 currency units
    uint64_t largestEnergy = 0; // Wh
    for (const _Gun_48_Period_time_record &p : periods) {
        categories << getStrTime(p.start_time, p.end_time);
        service->append(BillText::moneyValue(p.service_cost));
        electric->append(BillText::moneyValue(p.electric_cost));
        energy->append(BillText::energyValue(p.charge_energy));
        // The stack's height is the sum of both costs, so the largest sum sets the axis, not the
        // largest single cost.
        largestCost = qMax(largestCost, uint64_t(p.electric_cost) + p.service_cost);
        largestEnergy = qMax(largestEnergy, uint64_t(p.charge_energy));
    }
    if (categories.isEmpty())
        categories << QStringLiteral(""); // the axis takes no null category

    m_axisX->append(categories);
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_axisY->setTickCount(VALUE_TICKS);
    const QFont labelFont = SpecSetting::getFont(QStringLiteral("FeeRateChartsForm/textsize1"));
    uint64_t top;
    if (showFees()) {
        // The order of appending is the order of stacking: electricity at the bottom, service on
        // top. The series takes ownership of the sets it is given; the unused ones have no owner
        // and are deleted here.
        for (QBarSet *set : {electric, service}) {
            set->setLabelFont(labelFont);
            m_series->append(set);
        }
        delete energy;
        // Rounding can lower the top by up to half a unit, which the margin of 2 more than covers:
        // a largest cost of 123456 is 12.3456, rounds to 12, becomes 14 and is then raised to 15.
        top = rounded(largestCost, UNITS_PER_CURRENCY) + AXIS_MARGIN;
    } else {
        energy->setLabelFont(labelFont);
        m_series->append(energy);
        delete electric;
        delete service;
        top = rounded(largestEnergy, WH_PER_KWH) + AXIS_MARGIN;
    }
    if (top % AXIS_STEP != 0)
        top += AXIS_STEP - top % AXIS_STEP;
    m_axisY->setRange(0, double(top));
    m_series->attachAxis(m_axisX);
    m_series->attachAxis(m_axisY);
    makeValueTexts();
    paceSeriesAnimation();
}

void FeeRateChartsForm::paceSeriesAnimation()
{
    // The bars grow in an animation of the chart's own items. The station's
    // animation driver stands still while its known animations are all
    // hidden (a charging gun's glow behind this chart), which would hold
    // the bars at their first frame: it is told of these as smooth ones.
    AnimationPace *pace = AnimationPace::instance();
    QGraphicsScene *scene = m_chart->scene();
    if (!pace || !scene)
        return;
    for (QGraphicsItem *item : scene->items())
        if (QGraphicsObject *object = item->toGraphicsObject())
            for (QAbstractAnimation *animation :
                 object->findChildren<QAbstractAnimation *>(QString(), Qt::FindDirectChildrenOnly))
                pace->addSmooth(animation);
}

void FeeRateChartsForm::closeChart()
{
    // Frees the bars and texts at once, since close() merely hides this widget and it may wait
    // long for its next opener.
    emptyChart();
    close();
}
