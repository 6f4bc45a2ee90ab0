// The label behind a gun tile: while its gun charges it glows green, the glow
// (a drop shadow) pulsing from blur 1 to 100 and back every 2 s.
//
//   setChargeStatus(1)  install the glow and run the pulse
//   setChargeStatus(0)  remove the glow; the next 1 builds a fresh one
//   other values        stored only
//
// The caller compares `status` first and calls only on a change. One label
// holds at most one live glow and one running pulse.
#pragma once

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QString>

class AnimationLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(int iBorderRadius READ iBorderRadius WRITE setBorderRadius)
public:
    // Geometry "ScrollHome/MBtn1Below", object name = name; the int is unused.
    AnimationLabel(QString name, int unused, QWidget *parent);
    ~AnimationLabel() override;

    int iBorderRadius() const { return m_borderRadius; }
    // Stores r and makes it the glow's blur radius (the pulse drives it).
    void setBorderRadius(int r);

    void setChargeStatus(int status);

    // The glow and its pulse as they stand (null when none exists).
    QGraphicsDropShadowEffect *shadow() const { return m_shadow; }
    QPropertyAnimation *animation() const { return m_animation; }

    // The last value given to setChargeStatus; 0 after construction.
    int status = 0;

signals:
    void StartLableAnimation();
    void StopLableAnimation();

private:
    int m_borderRadius = 0;
    QPointer<QPropertyAnimation> m_animation;
    QPointer<QGraphicsDropShadowEffect> m_shadow;
};
