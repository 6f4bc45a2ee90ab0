#include "runtime/CThread.h"
#include "runtime/CUtil.h"

#include <QElapsedTimer>
#include <atomic>
#include <gtest/gtest.h>

namespace {

class BarrierWorker : public CThread {
public:
    explicit BarrierWorker(const QString &name) : CThread(name) {}
    std::atomic<bool> entered{false};
    std::atomic<bool> stop{false};

protected:
    void run() override
    {
        waitForStartBarrier();
        entered = true;
        while (!stop)
            msleep(5);
    }
};

struct BarrierGuard {
    ~BarrierGuard() { CUtil::setThreadSync(false); }
};

} // namespace

TEST(StartBarrier, WorkerWaitsUntilBarrierOpensThenStartsPromptly)
{
    BarrierGuard guard;
    CUtil::setThreadSync(false);
    BarrierWorker *slot = nullptr;
    int made = 0;
    createWorkerOnce(slot, [&] { ++made; return new BarrierWorker(QStringLiteral("w")); });
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->getName(), QStringLiteral("w"));

    QThread::msleep(500);
    EXPECT_FALSE(slot->entered) << "worker passed a closed barrier";

    QElapsedTimer t;
    t.start();
    CUtil::setThreadSync(true);
    while (!slot->entered && t.elapsed() < 5000)
        QThread::msleep(2);
    EXPECT_TRUE(slot->entered);
    EXPECT_LT(t.elapsed(), 1000) << "a 200 ms barrier step took far too long";

    // A second create for the filled slot makes nothing and keeps the worker.
    BarrierWorker *before = slot;
    createWorkerOnce(slot, [&] { ++made; return new BarrierWorker(QStringLiteral("again")); });
    EXPECT_EQ(made, 1);
    EXPECT_EQ(slot, before);

    slot->stop = true;
    slot->wait();
    delete slot;
}

TEST(StartBarrier, FlagRoundTrips)
{
    BarrierGuard guard;
    CUtil::setThreadSync(true);
    EXPECT_TRUE(CUtil::getThreadSync());
    CUtil::setThreadSync(false);
    EXPECT_FALSE(CUtil::getThreadSync());
}
