// A clock that stands still until the test moves it (or a thread sleeps a
// fixed pause, which is time passing). Waits block in real time until they
// are woken or the test has moved the clock to their due time. Shows that a
// thread reacts to a post without time passing, and that its timers fire on
// their time however often it is woken.
#pragma once

#include "runtime/Clock.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>

class QThread;

namespace testsupport {

class ManualClock : public tcu::Clock {
public:
    explicit ManualClock(qint64 startMs = 1700000000000LL) : m_now(startMs) {}

    // Wall time: the monotonic time moved by what setWallMs set.
    qint64 nowMs() override { return m_now.load() + m_wallOffset.load(); }
    qint64 monoMs() override { return m_now.load(); }
    void sleepMs(quint32 ms) override;
    void waitOn(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, qint64 dueMs, quint32 stepMs) override;
    bool waitReadable(int fd, qint64 dueMs, quint32 stepMs) override;

    // Time passes: wall and monotonic time move on together.
    void advanceMs(qint64 ms) { m_now.fetch_add(ms); }
    // Puts the wall time at ms by moving both times (time jumps).
    void setNowMs(qint64 ms) { m_now.store(ms - m_wallOffset.load()); }
    void setNowSecs(qint64 secs) { setNowMs(secs * 1000); }
    // Sets the wall clock only (as a time set from outside does, back or
    // forward); monotonic time goes on from where it stands.
    void setWallMs(qint64 ms) { m_wallOffset.store(ms - m_now.load()); }
    // How often `thread` has gone into a wait on this clock. A waiting thread
    // looks at the clock every millisecond, so a count that has grown since
    // a moment shows the thread idle in its wait after that moment.
    int waitsOf(const QThread *thread) const;
    // Waits (real time) until `thread` has looked at the clock since the
    // call: two more waits, as the one it is in may have begun before the
    // clock moved. Proof that a thread waiting for a due time has seen the
    // time the test set and still waits. True once it has looked, or once
    // `orDone` holds (the thread left its wait); false after timeoutMs.
    bool awaitLook(const QThread *thread, const std::function<bool()> &orDone = nullptr, int timeoutMs = 10000) const;
    // The thread of that object name that waited on this clock last (a
    // thread a station object keeps to itself); nullptr while none has.
    const QThread *waiterNamed(const QString &name) const;

private:
    std::atomic<qint64> m_now; // monotonic
    std::atomic<qint64> m_wallOffset{0};
    mutable QMutex m_waitsLock;
    QHash<const QThread *, int> m_waits;
    QHash<QString, const QThread *> m_named;
};

} // namespace testsupport
