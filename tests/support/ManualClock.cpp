#include "ManualClock.h"

#include "Eventually.h"

#include <QThread>
#include <chrono>
#include <poll.h>

namespace testsupport {

namespace {

// Real time between looks at the clock.
constexpr int LOOK_MS = 1;

} // namespace

void ManualClock::sleepMs(quint32 ms)
{
    m_now.fetch_add(ms);
    // a moment of real time for the other threads, as a real pause gives them
    QThread::msleep(LOOK_MS);
}

int ManualClock::waitsOf(const QThread *thread) const
{
    QMutexLocker guard(&m_waitsLock);
    return m_waits.value(thread, 0);
}

const QThread *ManualClock::waiterNamed(const QString &name) const
{
    QMutexLocker guard(&m_waitsLock);
    return m_named.value(name, nullptr);
}

bool ManualClock::awaitLook(const QThread *thread, const std::function<bool()> &orDone, int timeoutMs) const
{
    const int seen = waitsOf(thread);
    return eventually([&] { return waitsOf(thread) >= seen + 2 || (orDone && orDone()); }, timeoutMs, LOOK_MS);
}

void ManualClock::waitOn(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, qint64, quint32)
{
    {
        const QThread *self = QThread::currentThread();
        // (a thread's own name is read in that thread)
        const QString name = self->objectName();
        QMutexLocker guard(&m_waitsLock);
        ++m_waits[self];
        if (!name.isEmpty())
            m_named.insert(name, self);
    }
    // Woken by a post at once; otherwise the caller looks at the clock again.
    cv.wait_for(lock, std::chrono::milliseconds(LOOK_MS));
}

bool ManualClock::waitReadable(int fd, qint64, quint32)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, LOOK_MS) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}

} // namespace testsupport
