#include "AnimationLabel.h"

#include "SpecSetting.h"

#include <QGraphicsDropShadowEffect>
#include <QPropertyAnimation>

AnimationLabel::AnimationLabel(QString name, int, QWidget *parent) : QLabel(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setGeometry(SpecSetting::getRect(QStringLiteral("ScrollHome/MBtn1Below")));
    setObjectName(name);
}

AnimationLabel::~AnimationLabel() = default;

void AnimationLabel::setBorderRadius(int r)
{
    m_borderRadius = r;
    if (m_shadow)
        m_shadow->setBlurRadius(r);
}

void AnimationLabel::setChargeStatus(int newStatus)
{
    if (!m_shadow)
        m_shadow = new QGraphicsDropShadowEffect(this);
    m_shadow->setColor(QColor(0, 255, 0));
    m_shadow->setOffset(0, 0);
    m_shadow->setBlurRadius(50);

    if (!m_animation) {
        m_animation = new QPropertyAnimation(this, "iBorderRadius", this);
        connect(this, &AnimationLabel::StartLableAnimation, m_animation, [a = m_animation] { a->start(); });
        connect(this, &AnimationLabel::StopLableAnimation, m_animation, &QPropertyAnimation::stop);
    }
    m_animation->setDuration(2000);
    m_animation->setKeyValueAt(0.0, 1);
    m_animation->setKeyValueAt(0.5, 100);
    m_animation->setKeyValueAt(1.0, 1);
    m_animation->setLoopCount(-1);

    status = newStatus;
    if (status == 1) {
        setGraphicsEffect(m_shadow);
        emit StartLableAnimation();
    } else if (status == 0) {
        // Removing the effect deletes it; the pulse goes with it, so the
        // start and stop signals only ever reach the current one.
        setGraphicsEffect(nullptr);
        delete m_shadow;
        delete m_animation;
        emit StopLableAnimation();
    }
}
