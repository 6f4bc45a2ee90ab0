// Waiting for work instead of polling for it.
//
// A worker thread owns one WakeEvent. It does what is to be done, then waits
// on the event with its next due time as the time-out; everything that feeds
// the worker (a request written into a record, a command flag, an answer, a
// stop) posts the event after writing, so the worker runs at once. A worker
// with nothing due waits with NO_DUE and costs nothing until posted.
//
// Timers that count passes are PeriodTimers on the station clock: they fire
// on their time however often the worker is woken, and need no pass to fire
// (the worker waits until the earliest due time of its timers).
//
//   class Worker : public CThread {
//   public:
//       void request(int what) { m_requests.store(what); m_wake.post(); }
//   private:
//       tcu::WakeEvent m_wake;
//       tcu::PeriodTimer m_second{1000};
//       void run() override {
//           m_second.start();
//           while (!isInterruptionRequested()) {
//               serveRequests();
//               if (m_second.fire())
//                   onSecond();
//               m_wake.waitUntil(m_second.due(), 10);
//           }
//       }
//   };
//
// A thread that waits for a condition another thread makes true (an answer,
// a module status) waits on the event that the other thread posts:
//   m_wake.waitUntil([&] { return answered(); }, tcu::monoMs() + 3000, 10);
//
// The last argument of every wait is the step a test clock that cannot block
// sleeps between looks (runtime/Clock.h): the step the loop polled with
// before. The system clock blocks until the post or the due time.
//
// A wait also ends when its thread is asked to stop (QThread interruption);
// who asks posts the event as well, so the system clock's wait ends at once.
//
// Several threads may wait on one event with a condition (each post wakes
// all of them); the plain wait is for the owning thread, which takes the post.
// Posts from the owning thread itself make its next wait return at once, so
// a worker that changes its own records does not post itself.
#pragma once

#include "runtime/Clock.h"

#include <QMutex>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace tcu {

class WakeEvent {
public:
    WakeEvent() = default;
    WakeEvent(const WakeEvent &) = delete;
    WakeEvent &operator=(const WakeEvent &) = delete;

    // Wakes the owner and every thread waiting on a condition.
    void post();
    // The owner's wait: true when a post came (it is taken), false when the
    // monotonic clock reached dueMs first.
    bool waitUntil(qint64 dueMs, quint32 stepMs);
    bool waitFor(qint64 ms, quint32 stepMs) { return waitUntil(ms <= 0 ? monoMs() : monoMs() + ms, stepMs); }
    // Waits until ready() holds (true) or dueMs passed (false, after one last
    // look). ready() runs without the event's lock; a post while it runs is
    // never missed.
    bool waitUntil(const std::function<bool()> &ready, qint64 dueMs, quint32 stepMs);
    // Takes a pending post without waiting; true when there was one.
    bool take();

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_posted = false;
    uint64_t m_generation = 0;
};

// Events to post together when something many threads watch changes (a
// gun's status, the module link). Posting does nothing for an empty list.
class WakeList {
public:
    void add(WakeEvent *event);
    void remove(WakeEvent *event);
    void post();

private:
    QMutex m_lock;
    std::vector<WakeEvent *> m_events;
};

// A period measured on the station clock.
class PeriodTimer {
public:
    explicit PeriodTimer(qint64 periodMs = 0) : m_period(periodMs) {}
    void setPeriod(qint64 ms) { m_period = ms; }
    qint64 period() const { return m_period; }
    // Armed; first due one period from now.
    void start() { start(monoMs()); }
    void start(qint64 now) { m_due = now + m_period; }
    void stop() { m_due = NO_DUE; }
    bool running() const { return m_due != NO_DUE; }
    // True once when the due time was reached; the next due time is one
    // period after it, or a period from now when the thread fell behind by
    // more than a period (a missed period is not made up in a burst).
    bool fire() { return fire(monoMs()); }
    bool fire(qint64 now);
    // The due time; NO_DUE while stopped.
    qint64 due() const { return m_due; }

private:
    qint64 m_period;
    qint64 m_due = NO_DUE;
};

inline qint64 earliest(qint64 a, qint64 b) { return a < b ? a : b; }

// The monotonic due time of a wall-clock instant (ms since the epoch).
inline qint64 monoAtWall(qint64 wallMs) { return monoMs() + (wallMs - clock().nowMs()); }

} // namespace tcu
