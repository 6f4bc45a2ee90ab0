/*
 * Supplies the process-wide time source and the waits built on it. clock() hands out the installed
 * replacement or, with none, the system one. The base class waits by sleeping one bounded step, so
 * a replacement need only provide nowMs() and sleepMs(); the system clock overrides this with real
 * blocking on the condition variable or the descriptor.
 */
#include "runtime/Clock.h"

#include <QDateTime>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <poll.h>

namespace tcu {

void Clock::waitOn(std::condition_variable &, std::unique_lock<std::mutex> &lock, qint64 dueMs, quint32 stepMs)
{
    qint64 ms = stepMs > 0 ? qint64(stepMs) : 1;
    if (dueMs != NO_DUE) {
        const qint64 left = dueMs - monoMs();
        if (left <= 0)
            return;
        // The step is cut so as not to sleep past the due time: with stepMs 100 and 30 ms left it
        // sleeps 30.
        ms = qMin(ms, left);
    }
    // Released during the sleep, as a condition variable would do, so that other threads can
    // change what the caller waits for.
    lock.unlock();
    sleepMs(quint32(ms));
    lock.lock();
}

namespace {

// poll() on one descriptor for reading: true when it is readable, closed or failed.
bool pollReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}

} // namespace

bool Clock::waitReadable(int fd, qint64 dueMs, quint32 stepMs)
{
    if (pollReadable(fd, 0))
        return true;
    qint64 ms = stepMs > 0 ? qint64(stepMs) : 1;
    if (dueMs != NO_DUE) {
        const qint64 left = dueMs - monoMs();
        if (left <= 0)
            return false;
        ms = qMin(ms, left);
    }
    sleepMs(quint32(ms));
    return false;
}

namespace {

class SystemClock : public Clock {
public:
    qint64 nowMs() override { return QDateTime::currentMSecsSinceEpoch(); }
    void sleepMs(quint32 ms) override { QThread::msleep(ms); }
    qint64 monoMs() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void waitOn(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, qint64 dueMs, quint32) override
    {
        if (dueMs == NO_DUE) {
            cv.wait(lock);
            return;
        }
        const qint64 left = dueMs - monoMs();
        if (left > 0)
            cv.wait_for(lock, std::chrono::milliseconds(left));
    }
    bool waitReadable(int fd, qint64 dueMs, quint32) override
    {
        if (dueMs == NO_DUE)
            return pollReadable(fd, -1);
        const qint64 left = dueMs - monoMs();
        // The cap keeps the timeout within int: 1 << 30 ms is about 12 days, after which false
        // comes back early. A due time already past still gets one look, with timeout 0.
        return pollReadable(fd, left > 0 ? int(qMin<qint64>(left, 1 << 30)) : 0);
    }
};

SystemClock g_system;
std::atomic<Clock *> g_clock{nullptr};

} // namespace

Clock &clock()
{
    Clock *c = g_clock.load(std::memory_order_acquire);
    return c ? *c : g_system;
}

Clock *setClock(Clock *replacement)
{
    // The result is never null, so a caller can hand it back to setClock later to reinstate what
    // was there before.
    Clock *previous = g_clock.exchange(replacement, std::memory_order_acq_rel);
    return previous ? previous : &g_system;
}

void sleepUnlessStopped(int ms, const std::atomic<bool> &stop)
{
    while (ms > 0 && !stop) {
        // 2500 ms is slept as 1000, 1000 and 500, with stop looked at before each step.
        const int step = ms > 1000 ? 1000 : ms;
        sleepMs(quint32(step));
        ms -= step;
    }
}

} // namespace tcu
