// A timer with a thread of its own. The work of a periodic timer (sampling
// and storing meter values, posting Heartbeats) runs here instead of in the
// GUI thread's event loop, so a slow store never holds up the screen and the
// screen's thread wakes only for the screen. The thread waits on its wake
// event until the next tick is due; stopping it posts the event, and so does
// a replan (a tick that waits long is wanted sooner).
#pragma once

#include "runtime/CThread.h"

#include <atomic>
#include <functional>

namespace tcu {

class TickThread : public CThread {
    Q_OBJECT
public:
    // tick: the timer's work. nextInMs: milliseconds from now to the next
    // tick, asked when the thread starts and after every tick.
    TickThread(const QString &name, std::function<void()> tick, std::function<qint64()> nextInMs);
    // Stops the thread and waits for its last tick to end.
    ~TickThread() override;

    void stop();
    // What nextInMs gives may have become shorter (the timer has work
    // again): asked again at once, the earlier due time kept.
    void replan();

protected:
    void run() override;

private:
    std::function<void()> m_tick;
    std::function<qint64()> m_next;
    std::atomic<bool> m_replan{false};
};

} // namespace tcu
