// The station's clock and sleeper. Every fixed wait of the system (reconnect
// pauses, answer waits, accept rotations) sleeps through here, and every wait
// for work (runtime/WakeEvent.h) blocks through here, so that tests can
// replace time with a clock of their own.
#pragma once

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace tcu {

// A due time that never comes: wait until woken.
constexpr qint64 NO_DUE = std::numeric_limits<qint64>::max();

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the epoch, as the system clock gives them.
    virtual qint64 nowMs() = 0;
    // Blocks the calling thread for the given time.
    virtual void sleepMs(quint32 ms) = 0;
    // Milliseconds of a clock that never jumps (due times of waits and
    // timers). A clock that only counts its own time may use nowMs().
    virtual qint64 monoMs() { return nowMs(); }
    // Blocks on cv (lock held on entry and on return) until it is notified or
    // monoMs() reaches dueMs; may return early, the caller looks again. A
    // clock that cannot block on cv sleeps at most stepMs instead (the step
    // the caller's old polling took), so test clocks keep their pace.
    virtual void waitOn(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, qint64 dueMs, quint32 stepMs);
    // Waits until fd is readable (or closed or failed) or monoMs() reaches
    // dueMs: true when it is. May return false early; the caller looks again.
    // A clock that cannot block on fd sleeps at most stepMs.
    virtual bool waitReadable(int fd, qint64 dueMs, quint32 stepMs);
};

Clock &clock();
// Installs a clock (tests); nullptr restores the system clock. Returns the previous one.
Clock *setClock(Clock *replacement);

inline qint64 nowSecs() { return clock().nowMs() / 1000; }
inline void sleepMs(quint32 ms) { clock().sleepMs(ms); }
inline qint64 monoMs() { return clock().monoMs(); }
// Sleeps ms in steps of at most 1 s, ending early once stop is set.
void sleepUnlessStopped(int ms, const std::atomic<bool> &stop);

} // namespace tcu
