#include "Eventually.h"

#include "runtime/CThread.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QSet>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>

namespace {

class BarrierWorker : public CThread {
public:
    explicit BarrierWorker(const QString &name) : CThread(name) {}
    std::atomic<bool> entered{false};
    std::atomic<bool> passed{false};
    std::atomic<bool> stop{false};

protected:
    void run() override
    {
        passed = waitForStartBarrier([this] { return stop.load(); });
        entered = true;
        // idles until told to end; its pace is of no account
        while (!stop)
            msleep(5);
    }
};

struct BarrierGuard {
    ~BarrierGuard() { CUtil::setThreadSync(false); }
};

// Real time, but every fixed sleep lasts ten seconds: a thread that polls
// the barrier instead of waiting on its wake event is caught at once. Tells
// how many threads have gone into a wait.
class SlowSleepClock : public tcu::Clock {
public:
    qint64 nowMs() override { return QDateTime::currentMSecsSinceEpoch(); }
    void sleepMs(quint32) override { QThread::msleep(10000); }
    int waitingThreads() const
    {
        QMutexLocker guard(&m_waitersLock);
        return m_waiters.size();
    }
    void waitOn(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, qint64 dueMs, quint32) override
    {
        {
            QMutexLocker guard(&m_waitersLock);
            m_waiters.insert(QThread::currentThread());
        }
        if (dueMs == tcu::NO_DUE)
            cv.wait(lock);
        else if (dueMs > nowMs())
            cv.wait_for(lock, std::chrono::milliseconds(dueMs - nowMs()));
    }

private:
    mutable QMutex m_waitersLock;
    QSet<const QThread *> m_waiters;
};

struct ClockGuard {
    explicit ClockGuard(tcu::Clock *c) : previous(tcu::setClock(c)) {}
    ~ClockGuard() { tcu::setClock(previous); }
    tcu::Clock *previous;
};

bool within(const std::atomic<bool> &flag, int ms)
{
    return testsupport::eventually([&] { return flag.load(); }, ms);
}

} // namespace

TEST(StartBarrier, WorkerWaitsUntilBarrierOpensThenStartsPromptly)
{
    BarrierGuard guard;
    CUtil::setThreadSync(false);
    BarrierWorker *slot = nullptr;
    int made = 0;
    createWorkerOnce(slot, [&] {
        ++made;
        return new BarrierWorker(QStringLiteral("w"));
    });
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->getName(), QStringLiteral("w"));

    // real time in which a worker past a closed barrier would show
    QThread::msleep(500);
    EXPECT_FALSE(slot->entered) << "worker passed a closed barrier";

    QElapsedTimer t;
    t.start();
    CUtil::setThreadSync(true);
    testsupport::eventually([&] { return slot->entered.load(); });
    EXPECT_TRUE(slot->entered);
    EXPECT_LT(t.elapsed(), 1000) << "the opening did not wake the worker";

    // A second create for the filled slot makes nothing and keeps the worker.
    BarrierWorker *before = slot;
    createWorkerOnce(slot, [&] {
        ++made;
        return new BarrierWorker(QStringLiteral("again"));
    });
    EXPECT_EQ(made, 1);
    EXPECT_EQ(slot, before);

    slot->stop = true;
    slot->wait();
    delete slot;
}

// Opening the barrier and stopping a waiting thread both end the wait at once:
// neither waits out a sleep.
TEST(StartBarrier, WaitEndsOnOpeningOrStopWithoutSleeping)
{
    BarrierGuard guard;
    SlowSleepClock slow;
    ClockGuard clock(&slow);
    CUtil::setThreadSync(false);

    BarrierWorker opened(QStringLiteral("opened"));
    BarrierWorker stopped(QStringLiteral("stopped"));
    BarrierWorker interrupted(QStringLiteral("interrupted"));
    for (BarrierWorker *w : {&opened, &stopped, &interrupted})
        w->start();
    EXPECT_TRUE(testsupport::eventually([&] { return slow.waitingThreads() == 3; })) << "all three are waiting";

    stopped.stop = true;
    stopped.wake();
    EXPECT_TRUE(within(stopped.entered, 5000));
    EXPECT_FALSE(stopped.passed) << "a stopped thread went past a closed barrier";

    interrupted.requestInterruption();
    interrupted.wake();
    EXPECT_TRUE(within(interrupted.entered, 5000));
    EXPECT_FALSE(interrupted.passed);
    EXPECT_FALSE(opened.entered);

    CUtil::setThreadSync(true);
    EXPECT_TRUE(within(opened.entered, 5000)) << "the opening did not wake the waiting thread";
    EXPECT_TRUE(opened.passed);

    for (BarrierWorker *w : {&opened, &stopped, &interrupted}) {
        w->stop = true;
        w->wait();
    }
}

TEST(StartBarrier, FlagRoundTrips)
{
    BarrierGuard guard;
    CUtil::setThreadSync(true);
    EXPECT_TRUE(CUtil::getThreadSync());
    CUtil::setThreadSync(false);
    EXPECT_FALSE(CUtil::getThreadSync());
}
