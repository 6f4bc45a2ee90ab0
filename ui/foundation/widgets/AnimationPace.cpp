/*
 * Drives Qt's animations from one repeating timer whose period follows what runs and shows. State
 * changes, destruction, paints and hides lead to reconsider, the one place that starts the timer
 * and picks its period; each tick advances the animations and then calls it again. The timer stays
 * stopped until Qt starts the driver, so registering an idle animation costs no ticks.
 */
#include "AnimationPace.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <algorithm>

namespace {

QPointer<AnimationPace> s_pace;

bool running(const QAbstractAnimation *animation)
{
    return animation && animation->state() == QAbstractAnimation::Running;
}

// Shown on the screen: visible and not wholly covered by an opaque widget
// stacked above it.
bool shown(const QWidget *widget) { return widget && widget->isVisible() && !widget->visibleRegion().isEmpty(); }

} // namespace

AnimationPace::AnimationPace(QObject *parent) : QAnimationDriver(parent)
{
    m_ticks.setSingleShot(false);
    connect(&m_ticks, &QTimer::timeout, this, &AnimationPace::tick);
}

// The result is null without an application object, or when the first call comes from another
// thread.
AnimationPace *AnimationPace::instance()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!s_pace && app && QThread::currentThread() == app->thread()) {
        s_pace = new AnimationPace(app);
        s_pace->install();
    }
    return s_pace;
}

void AnimationPace::watch(QAbstractAnimation *animation)
{
    // A destroyed animation's QPointer is already null when the signal arrives, so reconsider
    // drops its entry.
    connect(animation, &QAbstractAnimation::stateChanged, this, &AnimationPace::reconsider, Qt::UniqueConnection);
    connect(animation, &QObject::destroyed, this, &AnimationPace::reconsider, Qt::UniqueConnection);
}

void AnimationPace::addSmooth(QAbstractAnimation *animation)
{
    if (!animation || m_smooth.contains(animation))
        return;
    m_smooth.append(animation);
    watch(animation);
    reconsider();
}

void AnimationPace::addPulse(QAbstractAnimation *animation, QWidget *shownOn, int stepMs)
{
    if (!animation)
        return;
    m_pulses.append(Pulse{animation, shownOn, std::max(stepMs, FRAME_MS)});
    watch(animation);
    reconsider();
}

void AnimationPace::pulseShown()
{
    if (!m_ticks.isActive())
        reconsider();
}

void AnimationPace::reconsider()
{
    m_smooth.removeAll(nullptr);
    m_pulses.erase(std::remove_if(m_pulses.begin(), m_pulses.end(),
                                  [](const Pulse &p) { return p.animation.isNull() || p.widget.isNull(); }),
                   m_pulses.end());
    if (!isRunning()) {
        m_ticks.stop();
        return;
    }
    const bool smooth = std::any_of(m_smooth.cbegin(), m_smooth.cend(),
                                    [](const QPointer<QAbstractAnimation> &a) { return running(a); });
    bool pulses = false;
    // Stays 0 while no running pulse shows; shown steps of 100 and 150 give 100.
    int step = 0;
    for (const Pulse &p : qAsConst(m_pulses)) {
        if (!running(p.animation))
            continue;
        pulses = true;
        if (shown(p.widget))
            step = step == 0 ? p.stepMs : std::min(step, p.stepMs);
    }
    // Without a running pulse the driver runs for animations it does not
    // know: they get the frame rate.
    if (smooth || !pulses)
        step = FRAME_MS;
    // The driver itself stays running here, which lets pulseShown restart the ticks later.
    if (step == 0) {
        m_ticks.stop();
        return;
    }
    // Starting an active timer begins its period anew, so frequent calls would keep putting off
    // the next tick.
    if (m_ticks.isActive() && m_ticks.interval() == step)
        return;
    m_ticks.setTimerType(step == FRAME_MS ? Qt::PreciseTimer : Qt::CoarseTimer);
    m_ticks.start(step);
}

void AnimationPace::tick()
{
    advance();
    // a pulse covered or hidden since the last tick stops the ticks
    reconsider();
}

void AnimationPace::start()
{
    // The base call comes first, because reconsider stops the ticks while isRunning() is false.
    QAnimationDriver::start();
    reconsider();
}

void AnimationPace::stop()
{
    QAnimationDriver::stop();
    m_ticks.stop();
}
