// A once-a-second timer with a thread of its own. The work of a periodic
// timer (sampling and storing meter values, posting Heartbeats) runs here
// instead of in the GUI thread's event loop, so a slow store never holds up
// the screen and the screen's thread wakes only for the screen. The thread
// waits on its wake event until the next tick is due; stopping it posts the
// event, and so does a replan (a tick that waits long is wanted sooner).
//
// Ticks run on absolute deadlines of the wall clock: the tick of a second is
// due in its middle, and the next one is planned from that second, not from
// when the work ended. A tick that runs late (a busy core, a slow store)
// still takes its own second and the one after it follows at once, so no
// second is skipped and none is taken twice.
#pragma once

#include "runtime/CThread.h"

#include <atomic>
#include <functional>

namespace tcu {

class TickThread : public CThread {
    Q_OBJECT
public:
    static constexpr qint64 SECOND_MS = 1000;
    // How far into its second a tick is due.
    static constexpr qint64 DUE_INTO_SECOND_MS = 500;
    // Ticks further behind than this are not made up one by one (a clock
    // set forward, a long stall): the next tick takes the current second and
    // stands for every second since the last one.
    static constexpr qint64 CATCH_UP_SECONDS = 10;

    // tick(secondMs, seconds): the work of the wall-clock second that starts
    // at secondMs (ms since the epoch), standing for `seconds` seconds (more
    // than one after a wait with nothing to do but count them).
    // secondsToNext: seconds from the last tick's second to the next tick's
    // (1, or more while the timer only counts), asked when the thread
    // starts and after every tick.
    using Tick = std::function<void(qint64 secondMs, int seconds)>;
    TickThread(const QString &name, Tick tick, std::function<int()> secondsToNext);
    // Stops the thread and waits for its last tick to end.
    ~TickThread() override;

    void stop();
    // What secondsToNext gives may have become shorter (the timer has work
    // again): asked again at once, the earlier due time kept; a second
    // already past is not planned, the tick takes the current one.
    void replan();

protected:
    void run() override;

private:
    int secondsToNext() const;

    Tick m_tick;
    std::function<int()> m_next;
    std::atomic<bool> m_replan{false};
};

} // namespace tcu
