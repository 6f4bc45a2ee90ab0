/*
 * Turns mouse events on the page viewports into a page slide and draws the page dots.
 * eventFilter() steps m_moveState from 0 (idle) to 1 (pressed) to 2 (dragging); the first real
 * movement renders three pages into the strip, later ones shift it. The release lets decideSwipe()
 * pick a target and starts the animation, and only the animation's end switches the page. The dots
 * take their x from IconUpdate() and their y from resizeEvent(), so both must have run before a
 * paint places them correctly.
 */
#include "SmoothStackedWidget.h"

#include "SpecSetting.h"
#include "UiGlobals.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"
#include "widgets/AnimationPace.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <algorithm>
#include <cmath>

namespace {

// The page dots: radius, the gap between two, the distance between their
// left edges, and how far above the bottom edge they stand.
constexpr float kDotRadius = 4.5f;
constexpr int kDotGap = 12;
// 2 * 4.5 + 12 = 21 px from one dot to the next, each dot being 9 px wide.
constexpr int kDotPitch = int(2 * kDotRadius + kDotGap);
constexpr int kDotSide = int(2 * kDotRadius);
constexpr int kDotsAboveBottom = 40;

} // namespace

SmoothStackedWidget::SmoothStackedWidget(QWidget *parent)
    : QStackedWidget(parent), m_hostWidget(parent), m_slideStrip(new QWidget(parent))
{
    m_slideStrip->setObjectName(QStringLiteral("slideStrip"));
    // SmoothAnimationInit; the filter below asks the animation's state.
    m_slideAnimation = new QPropertyAnimation(m_slideStrip, "geometry", m_hostWidget);
    connect(m_slideAnimation, &QPropertyAnimation::finished, this, &SmoothStackedWidget::OnSmoothAnimationFinished);
    // the slide follows the finger's speed: full frame rate while it runs
    if (AnimationPace *pace = AnimationPace::instance())
        pace->addSmooth(m_slideAnimation);
    // Mouse events that land on the strip while it covers the page go through the same gesture
    // code.
    m_slideStrip->installEventFilter(this);
    m_slideStrip->hide();
    m_iconSize = SpecSetting::getMaxNumSize(QStringLiteral("SYSTEM/iconSize"));
    m_gunCount = g_SYS_pileparam[DC_AC_mode].Qun_Cnt;
}

SmoothStackedWidget::~SmoothStackedWidget()
{
    // The strip and the animation belong to the host; without one they are ours.
    if (!m_hostWidget) {
        delete m_slideAnimation;
        delete m_slideStrip;
    }
}

// Hides the non-virtual base method: a page added through a QStackedWidget pointer would get no
// filter and could not be swiped. The filter sits on the viewport because a scroll area receives
// its mouse events there.
void SmoothStackedWidget::addWidget(QAbstractScrollArea *page)
{
    page->viewport()->installEventFilter(this);
    QStackedWidget::addWidget(page);
}

void SmoothStackedWidget::setCurrentIndex(int index)
{
    // A slide sets m_loadedIndex to the page it starts from, so one that ends where it began
    // returns here and emits nothing.
    if (index == m_loadedIndex)
        return;
    m_loadedIndex = currentIndex();
    QStackedWidget::setCurrentIndex(index);
    emit UpdateCurrentIndex();
    update();
}

void SmoothStackedWidget::setCurrentIndexFromMain(int index)
{
    m_loadedIndex = currentIndex();
    QStackedWidget::setCurrentIndex(index);
    update();
}

void SmoothStackedWidget::IconUpdate()
{
    const int n = count();
    if (n <= 1)
        return;
    // Half the row's width left of the centre: with width 800 and 3 pages the row is 3 * 9 + 2 *
    // 12 = 51 px wide and starts at 374.5, cut to 374.
    m_dotStartX = int(width() * 0.5 - n * kDotRadius - kDotGap * 0.5 * (n - 1));
    update();
}

bool SmoothStackedWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The gesture, shared by every stack (there is one).
    static qint64 pressMSec = 0;
    static int pressPoint_x = 0;
    static int dragPoint_x = 0;

    // While a slide runs, gesture events pass through unused; otherwise a new press could redraw
    // the strip in mid-slide.
    if (!watched->isWidgetType() || m_slideAnimation->state() != QAbstractAnimation::Stopped)
        return QStackedWidget::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QStackedWidget::eventFilter(watched, event);
    const int x = int(std::lround(static_cast<QMouseEvent *>(event)->localPos().x()));

    if (type == QEvent::MouseButtonPress) {
        pressMSec = tcu::clock().nowMs();
        pressPoint_x = dragPoint_x = x;
        m_moveState = 1;
    } else if (type == QEvent::MouseMove) {
        if (m_moveState == 1) {
            // More than 2 px of travel makes the press a drag. Restarting dragPoint_x here keeps
            // those first pixels from making the strip jump.
            if (std::abs(x - dragPoint_x) > 2) {
                dragPoint_x = x;
                SmoothStartMove();
                m_moveState = 2;
            }
        } else if (m_moveState == 2) {
            SmoothMove(x - dragPoint_x);
            dragPoint_x = x;
        }
    } else if (m_moveState == 1) {
        m_moveState = 0; // a tap
    } else if (m_moveState == 2) {
        // Distance and time both count from the press, not from the start of the drag.
        SmoothAnimationStart(pressPoint_x, x, tcu::clock().nowMs() - pressMSec);
        m_moveState = 0;
    }
    // Never consumed: taps still reach the page.
    return QStackedWidget::eventFilter(watched, event);
}

void SmoothStackedWidget::SmoothStartMove()
{
    // Must come before the page is hidden below; it also puts the strip at -w, the x that m_stripX
    // then takes over.
    SmoothLoadPixmap();
    m_stripX = m_slideStrip->x();
    m_slideStrip->show();
    m_slideStrip->raise();
    // The strip is transparent wherever a page paints nothing, so the live page would show
    // through.
    if (QWidget *page = currentWidget())
        page->hide();
}

void SmoothStackedWidget::SmoothLoadPixmap()
{
    const int w = width();
    const int h = height();
    m_slideStrip->move(-w, 0);
    const int i = currentIndex();
    m_loadedIndex = i;

    // Previous page at x 0, current at w, next at 2 * w. With the strip at -w the current page is
    // the one in view.
    QPixmap strip(3 * w, h);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    for (int k = -1; k <= 1; ++k) {
        QPixmap shot(w, h);
        shot.fill(Qt::transparent);
        // widget() gives nullptr before the first and after the last page; that third stays
        // transparent.
        if (QWidget *page = widget(i + k))
            page->render(&shot, QPoint(), QRegion(0, 0, w, h));
        painter.drawPixmap((k + 1) * w, 0, shot);
    }
    painter.end();

    QPalette pal = m_slideStrip->palette();
    // The picture becomes the strip's background brush. It is painted only because the strip gets
    // the same background role and auto-fill below.
    pal.setBrush(QPalette::All, backgroundRole(), QBrush(strip));
    m_slideStrip->setPalette(pal);
    m_slideStrip->setBackgroundRole(backgroundRole());
    m_slideStrip->setAutoFillBackground(true);
    m_slideStrip->move(-w, 0);
}

void SmoothStackedWidget::SmoothMove(int dx)
{
    const double w = width();
    double p = m_stripX;
    if (dx == 0 || p > 0 || std::abs(p) > 2 * w)
        return;
    // Past the first page the strip is damped, but a strip left of -w returns at full speed. With
    // w 800 and the strip at -800, a 10 px move to the right gives -798.6. The last page mirrors
    // this.
    if (dx > 0 && currentIndex() == 0)
        p += p >= -w ? 0.14 * dx : dx;
    else if (dx < 0 && currentIndex() == count() - 1)
        p += p <= -w ? 0.14 * dx : dx;
    else
        p += dx;
    // Kept as a double: a damped 3 px move adds 0.42 px, which whole pixels would lose each time.
    m_stripX = p;
    m_slideStrip->move(int(p), 0);
}

SmoothStackedWidget::SwipeTarget SmoothStackedWidget::decideSwipe(int pressX, int releaseX, qint64 elapsedMs,
                                                                  double stripX, int width, int index, int count)
{
    // Whole px/s: 60 px in 150 ms is 400, a flick. No elapsed time counts as speed 0, which also
    // avoids a division by zero.
    const qint64 v = elapsedMs > 0 ? qint64(std::abs(releaseX - pressX)) * 1000 / elapsedMs : 0;
    const double w = width;
    enum { Previous, Next, Stay } go;
    if (v >= 300 && elapsedMs <= 1000)
        go = releaseX > pressX ? Previous : Next;
    else if (std::abs(stripX) < w / 2)
        go = Previous;
    else if (std::abs(stripX) >= 1.5 * w)
        go = Next;
    else
        go = Stay;

    // The default slides back to the current page. It also holds when the swipe points past the
    // first or last page.
    SwipeTarget t{0, -width, 0};
    if (go == Previous && index != 0) {
        t.moveDirection = -1;
        t.targetX = 0;
    } else if (go == Next && index != count - 1) {
        t.moveDirection = 1;
        t.targetX = -2 * width;
    }
    // Time for the remaining distance at 900 ms per page width; a width of 0 gives 0.
    const double g = w > 0 ? std::abs(t.targetX - stripX) / w * 900.0 : 0.0;
    // With 600 of 800 px left g is 675: a gesture of 1000 ms slides for 675 ms, one of 200 ms for
    // 200 and one of 50 ms for 100.
    t.durationMs = double(elapsedMs) > g ? int(g) : int(std::max<qint64>(elapsedMs, 100));
    return t;
}

void SmoothStackedWidget::SmoothAnimationStart(int pressX, int releaseX, qint64 elapsedMs)
{
    const QRect from = m_slideStrip->geometry();
    const SwipeTarget t = decideSwipe(pressX, releaseX, elapsedMs, from.x(), width(), currentIndex(), count());
    // Kept for OnSmoothAnimationFinished(), which adds it to the current index.
    m_moveDirection = t.moveDirection;
    m_slideAnimation->setDuration(t.durationMs);
    m_slideAnimation->setStartValue(from);
    m_slideAnimation->setEndValue(QRect(t.targetX, from.y(), from.width(), from.height()));
    m_slideAnimation->start();
}

void SmoothStackedWidget::OnSmoothAnimationFinished()
{
    setCurrentIndex(currentIndex() + m_moveDirection);
    // After a slide back to the same page no switch took place, and the page is still hidden from
    // the start of the drag.
    if (QWidget *page = currentWidget())
        page->show();
    // Hidden only now, so that the strip covers the page while it is switched and shown.
    m_slideStrip->hide();
    // The three-page picture (several MB) is drawn afresh for each slide.
    m_slideStrip->setAutoFillBackground(false);
    m_slideStrip->setPalette(QPalette());
    CheckGunStatus();
}

void SmoothStackedWidget::resizeEvent(QResizeEvent *event)
{
    // The dots' x is not updated here; after a change of width that takes IconUpdate().
    m_dotY = event->size().height() - kDotsAboveBottom;
    m_slideStrip->resize(3 * event->size().width(), event->size().height());
}

void SmoothStackedWidget::paintEvent(QPaintEvent *)
{
    const int n = count();
    if (n <= 1)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(120, 120, 120, 200));
    for (int k = 0; k < n; ++k)
        if (k != currentIndex())
            painter.drawEllipse(QRect(m_dotStartX + k * kDotPitch, m_dotY, kDotSide, kDotSide));
    painter.setBrush(QColor(235, 235, 235, 200));
    painter.drawEllipse(QRect(m_dotStartX + currentIndex() * kDotPitch, m_dotY, kDotSide, kDotSide));
}

int SmoothStackedWidget::dotPitch() const { return kDotPitch; }

int SmoothStackedWidget::dotSize() const { return kDotSide; }

void SmoothStackedWidget::mousePressEvent(QMouseEvent *)
{
    // Reached only by presses that the page under the finger lets propagate. The counter may be
    // unset.
    if (idleCounter)
        *idleCounter = 0;
}
