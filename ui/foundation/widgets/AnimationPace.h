// The pace of the screen's animations. Qt advances every running animation
// at its frame rate (60 per second) for as long as it runs, whether it shows
// or not; a glow that changes its look ten times a second, behind a page that
// is not shown, would keep the GUI thread waking 60 times a second for the
// whole of a charge. This driver advances the animations of the GUI thread:
//
//   - at the frame rate while a smooth animation (the page slide) runs, or
//     while only animations it was not told of run;
//   - at the step of the shown pulses (the shortest) while pulses run and
//     one of them shows;
//   - not at all while the running pulses are all hidden or covered. A pulse
//     that shows again (it is painted, shown) starts the ticks; the time that
//     went by is made up in one step, so a loop goes on where the clock says.
//
// Animations it was not told of that run beside hidden pulses wait with them:
// whoever starts an animation while a pulse may run (the tariff chart's
// series animation, Qt's own) tells the driver of it.
//
// GUI thread only. Installed with the first registration, for the life of the
// application object.
#pragma once

#include <QAnimationDriver>
#include <QPointer>
#include <QTimer>
#include <QVector>

class QAbstractAnimation;
class QWidget;

class AnimationPace : public QAnimationDriver {
    Q_OBJECT
public:
    static constexpr int FRAME_MS = 16;

    // The driver of the GUI thread, installed on first use.
    static AnimationPace *instance();

    // An animation that runs at the frame rate while it runs.
    void addSmooth(QAbstractAnimation *animation);
    // A pulse shown on a widget, whose look changes at most every stepMs.
    void addPulse(QAbstractAnimation *animation, QWidget *shownOn, int stepMs);
    // The widget of a pulse was painted or shown: ticks start when they
    // waited for it.
    void pulseShown();
    // Looks again at what runs and shows (a widget was hidden).
    void reconsider();

    bool ticking() const { return m_ticks.isActive(); }
    // The period of the ticks; 0 while none run.
    int tickMs() const { return ticking() ? m_ticks.interval() : 0; }

protected:
    void start() override;
    void stop() override;

private:
    explicit AnimationPace(QObject *parent);
    void watch(QAbstractAnimation *animation);
    void tick();

    struct Pulse {
        QPointer<QAbstractAnimation> animation;
        QPointer<QWidget> widget;
        int stepMs;
    };
    QVector<QPointer<QAbstractAnimation>> m_smooth;
    QVector<Pulse> m_pulses;
    QTimer m_ticks;
};
