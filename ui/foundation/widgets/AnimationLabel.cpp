#include "AnimationLabel.h"

#include "SpecSetting.h"

#include <QPainter>
#include <QRadialGradient>

namespace {

constexpr int kStatusCharging = 1;
constexpr int kStatusPlain = 0;
constexpr int kPulseMs = 2000;
constexpr int kPulseLow = 1;
constexpr int kPulseHigh = 100;
// Steps of the glow's strength from low to high. The pulse moves the
// strength every animation frame (60 per second); repainting only when the
// step changes keeps a screen of charging guns from repainting at the full
// frame rate, which was most of the GUI thread's work during a charge.
constexpr int kGlowSteps = 10;
const QColor kGlowColour(63, 185, 80);

} // namespace

AnimationLabel::AnimationLabel(QString name, int, QWidget *parent) : QLabel(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setGeometry(SpecSetting::getRect(QStringLiteral("ScrollHome/MBtn1Below")));
    setObjectName(name);
}

AnimationLabel::~AnimationLabel() = default;

int AnimationLabel::glowStep(int strength)
{
    const int r = qBound(kPulseLow, strength, kPulseHigh);
    return ((r - kPulseLow) * kGlowSteps + (kPulseHigh - kPulseLow) / 2) / (kPulseHigh - kPulseLow);
}

void AnimationLabel::setBorderRadius(int r)
{
    if (r == m_borderRadius)
        return;
    const bool stepChanged = glowStep(r) != glowStep(m_borderRadius);
    m_borderRadius = r;
    if (m_glowing && stepChanged)
        update();
}

void AnimationLabel::setChargeStatus(int newStatus)
{
    if (!m_animation) {
        m_animation = new QPropertyAnimation(this, "iBorderRadius", this);
        connect(this, &AnimationLabel::StartLableAnimation, m_animation, [a = m_animation] { a->start(); });
        connect(this, &AnimationLabel::StopLableAnimation, m_animation, &QPropertyAnimation::stop);
    }
    m_animation->setDuration(kPulseMs);
    m_animation->setKeyValueAt(0.0, kPulseLow);
    m_animation->setKeyValueAt(0.5, kPulseHigh);
    m_animation->setKeyValueAt(1.0, kPulseLow);
    m_animation->setLoopCount(-1);

    status = newStatus;
    if (status == kStatusCharging) {
        m_glowing = true;
        emit StartLableAnimation();
        update();
    } else if (status == kStatusPlain) {
        // The pulse goes with the glow, so the start and stop signals only
        // ever reach the current one.
        m_glowing = false;
        emit StopLableAnimation();
        delete m_animation;
        update();
    }
}

void AnimationLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!m_glowing)
        return;
    // A ring of light around the gun picture, fading out before the edge.
    const qreal strength = glowStep(m_borderRadius) / qreal(kGlowSteps);
    const QRectF box = QRectF(rect());
    const qreal radius = qMin(box.width(), box.height()) / 2.0;
    QRadialGradient light(box.center(), radius);
    QColor full = kGlowColour;
    full.setAlphaF(0.45 + 0.5 * strength);
    QColor none = kGlowColour;
    none.setAlpha(0);
    light.setColorAt(0.0, none);
    light.setColorAt(0.70, none);
    light.setColorAt(0.84, full);
    light.setColorAt(1.0, none);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(light);
    painter.drawEllipse(box.center(), radius, radius);
}
