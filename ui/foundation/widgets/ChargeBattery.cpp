/*
 * Paints the battery from theme geometry and moves its band with two timers that take turns. The
 * step timer raises m_bandStep and asks for a repaint; once the band would pass the top, it stops
 * and the single-shot hold timer runs, whose end repaints and starts the step timer again.
 * paintEvent() works out the moving edges from m_power and m_bandStep alone, so a change to either
 * needs only update().
 */
#include "ChargeBattery.h"

#include "SpecSetting.h"

#include <QPainter>
#include <QPolygonF>
#include <QTimer>

namespace {

constexpr int kStepMs = 30;
constexpr int kHoldMs = 400;

double num(const char *key) { return SpecSetting::getPointNum(QStringLiteral("ChargeBattery/") + QLatin1String(key)); }

struct Geometry {
    QPointF a1, a2, a1Offset, a2Offset; // top face base edge and its step per percent
    QPointF f1, f2, fOffset; // front face base edge and its step per percent
    QPolygonF cap;

    static Geometry fromTheme()
    {
        Geometry g;
        g.a1 = {num("xa1"), num("ya1")};
        g.a2 = {num("xa2"), num("ya2")};
        g.a1Offset = {num("xa1Offset"), num("ya1Offset")};
        g.a2Offset = {num("xa2Offset"), num("ya2Offset")};
        g.f1 = {num("x1"), num("y1")};
        g.f2 = {num("x2"), num("y2")};
        g.fOffset = {num("xOffset"), num("yOffset")};
        g.cap << QPointF(num("polygon2x1"), num("polygon2y1")) << QPointF(num("polygon2x2"), num("polygon2y2"))
              << QPointF(num("polygon2x3"), num("polygon2y3")) << QPointF(num("polygon2x4"), num("polygon2y4"));
        return g;
    }
};

void fillPolygon(QPainter &p, const QColor &color, const QPolygonF &polygon)
{
    p.setPen(QPen(QBrush(color), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
    p.setBrush(color);
    p.drawPolygon(polygon, Qt::OddEvenFill);
}

// Corners go round the outline in order; swapping two neighbours would make the sides cross.
QPolygonF quad(QPointF a, QPointF b, QPointF c, QPointF d)
{
    QPolygonF q;
    q << a << b << c << d;
    return q;
}

} // namespace

ChargeBattery::ChargeBattery(QWidget *parent) : QFrame(parent)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(kStepMs);
    connect(m_timer, &QTimer::timeout, this, &ChargeBattery::updateDispalyChagrge);
    m_holdTimer = new QTimer(this);
    m_holdTimer->setSingleShot(true);
    m_holdTimer->setInterval(kHoldMs);
    connect(m_holdTimer, &QTimer::timeout, this, &ChargeBattery::endHold);
}

ChargeBattery::~ChargeBattery()
{
    m_timer->stop();
    m_holdTimer->stop();
}

void ChargeBattery::set_power(int percent)
{
    // The cast wraps before the limits apply: 300 becomes 44, 256 becomes 0 and then 1, and -1
    // becomes 255 and then 100.
    const uint8_t p = uint8_t(percent);
    m_power = p > 100 ? 100 : (p == 0 ? 1 : p);
    update();
}

void ChargeBattery::set_charged(bool charged)
{
    m_charged = charged;
    update();
}

void ChargeBattery::setBandStep(uint8_t step)
{
    m_bandStep = step;
    update();
}

bool ChargeBattery::holding() const { return m_holdTimer->isActive(); }

void ChargeBattery::SetTimerStatus(bool on)
{
    if (on) {
        // Tests the flag, not the step timer, which is also stopped during a hold: a second "on"
        // must not cut the hold short.
        if (m_animating)
            return;
        m_animating = true;
        m_timer->start();
    } else {
        m_animating = false;
        m_timer->stop();
        m_holdTimer->stop();
    }
}

void ChargeBattery::updateDispalyChagrge()
{
    // Step 255, which setBandStep() can set, wraps to 0 here.
    if (++m_bandStep == 0)
        m_bandStep = 1;
    // At power 80, step 20 is still painted and 21 starts the hold, with step 20 left on the
    // screen.
    if (m_bandStep > 100 - m_power) {
        // The band stays at the top for a moment before it starts again; the
        // step timer rests meanwhile and the repaint waits for the hold's end.
        m_bandStep = 1;
        m_timer->stop();
        m_holdTimer->start();
        return;
    }
    update();
}

void ChargeBattery::endHold()
{
    update();
    // The slot is public and can start a hold while the animation is off; the step timer must then
    // stay stopped.
    if (m_animating)
        m_timer->start();
}

void ChargeBattery::paintEvent(QPaintEvent *e)
{
    QFrame::paintEvent(e);
    const Geometry g = Geometry::fromTheme();
    const double p = m_power;
    const double s = m_bandStep;
    // Each edge is its base plus percent times offset: base y 200 with offset -1 gives 140 at
    // power 60, and a band of step 10 goes on to 130.
    const QPointF a1 = g.a1 + p * g.a1Offset;
    const QPointF a2 = g.a2 + p * g.a2Offset;
    const QPointF f1 = g.f1 + p * g.fOffset;
    const QPointF f2 = g.f2 + p * g.fOffset;
    {
        QPainter fill(this);
        fill.setRenderHint(QPainter::Antialiasing);
        fill.setPen(Qt::NoPen);
        fill.setBrush(Qt::NoBrush);
        fillPolygon(fill, m_fillColor, quad(g.a1, a1, a2, g.a2));
        fillPolygon(fill, m_faceColor, quad(g.f1, f1, f2, g.f2));
        if (m_power >= 100)
            fillPolygon(fill, m_capColor, g.cap);
    }
    QPainter band(this);
    band.setRenderHint(QPainter::Antialiasing);
    band.setPen(Qt::NoPen);
    band.setBrush(Qt::NoBrush);
    fillPolygon(band, m_bandColor, quad(a1, a1 + s * g.a1Offset, a2 + s * g.a2Offset, a2));
    fillPolygon(band, m_faceColor, quad(f1, f1 + s * g.fOffset, f2 + s * g.fOffset, f2));
    // The cap also shows when fill and band together reach 100, such as power 80 with step 20.
    if (m_bandStep >= 100 - m_power)
        fillPolygon(band, m_capColor, g.cap);
}
