// The label behind a gun tile: while its gun charges it glows green, the glow
// pulsing from strength 1 to 100 and back every 2 s, in 10 steps each way.
//
//   setChargeStatus(1)  light the glow and run the pulse
//   setChargeStatus(0)  put the glow out; the next 1 builds a fresh pulse
//   other values        stored only
//
// The glow is painted by the label itself, inside its own rectangle, never
// by a graphics effect: an effect paints past the widget's edge and, on a
// real window, over any dialog stacked above the home page.
//
// The caller compares `status` first and calls only on a change. One label
// holds at most one running pulse; it advances only while the label shows,
// at the pace of its steps (AnimationPace).
#pragma once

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
    // Stores r (1..100, the pulse drives it) as the glow's strength; the
    // glow is repainted when its step (0..10) changes.
    void setBorderRadius(int r);
    static int glowStep(int strength);

    void setChargeStatus(int status);

    // The running pulse (null when none exists) and whether the glow is lit.
    QPropertyAnimation *animation() const { return m_animation; }
    bool glowing() const { return m_glowing; }

    // The last value given to setChargeStatus; 0 after construction.
    int status = 0;

signals:
    void StartLableAnimation();
    void StopLableAnimation();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_borderRadius = 0;
    bool m_glowing = false;
    QPointer<QPropertyAnimation> m_animation;
};
