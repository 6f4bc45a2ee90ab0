#include "AnimationLabel.h"

#include "AnimationPace.h"
#include "SpecSetting.h"

#include <QPainter>
#include <QRadialGradient>

namespace {

constexpr int kStatusCharging = 1;
constexpr int kStatusPlain = 0;
constexpr int kPulseMs = 2000;
constexpr int kPulseLow = 1;
constexpr int kPulseHigh = 100;
// Steps of the glow's strength from low to high. Repainting only when the
// step changes keeps a screen of charging guns from repainting at the frame
// rate, which was most of the GUI thread's work during a charge; the pulse
// itself is advanced once a step, and only while the label shows.
constexpr int kGlowSteps = 10;
constexpr int kGlowStepMs = kPulseMs / (2 * kGlowSteps);
const QColor kGlowColour(63, 185, 80);

} // namespace

AnimationLabel::AnimationLabel(QString name, int, QWidget *parent) : QLabel(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setGeometry(SpecSetting::getRect(QStringLiteral("ScrollHome/MBtn1Below")));
    setObjectName(name);
}

AnimationLabel::~AnimationLabel()
{
    // The pulse goes while the label is whole: its stop is looked at by the pace.
    delete m_animation;
}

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
        if (AnimationPace *pace = AnimationPace::instance())
            pace->addPulse(m_animation, this, kGlowStepMs);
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

void AnimationLabel::showEvent(QShowEvent *event)
{
    QLabel::showEvent(event);
    if (m_glowing)
        if (AnimationPace *pace = AnimationPace::instance())
            pace->pulseShown();
}

void AnimationLabel::hideEvent(QHideEvent *event)
{
    QLabel::hideEvent(event);
    if (m_glowing)
        if (AnimationPace *pace = AnimationPace::instance())
            pace->reconsider();
}

void AnimationLabel::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (!m_glowing)
        return;
    // painted: no longer covered, so the pulse moves again
    if (AnimationPace *pace = AnimationPace::instance())
        pace->pulseShown();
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
