// The wake event and the period timer on a clock that stands still until the
// test moves it: a post ends a wait at once, a due time ends it only when the
// clock gets there, and a period fires once per period however often the
// thread looks.
#include "runtime/WakeEvent.h"
#include "Eventually.h"
#include "FakeClock.h"
#include "ManualClock.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using testsupport::ManualClock;
using testsupport::ScopedClock;

// Real time for a thread to get into its wait.
void settle() { QThread::msleep(20); }

using testsupport::eventually;

class WakeEventTest : public ::testing::Test {
protected:
    ManualClock clock;
    ScopedClock scoped{clock};
};

TEST_F(WakeEventTest, PostEndsTheWaitAtOnceWithoutTimePassing)
{
    tcu::WakeEvent wake;
    const qint64 start = tcu::monoMs();
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = wake.waitUntil(start + 60000, 10) ? 1 : 0; });
    settle();
    EXPECT_EQ(result.load(), -1) << "nothing posted, the clock stands still";
    wake.post();
    ASSERT_TRUE(eventually([&] { return result.load() != -1; }));
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(tcu::monoMs(), start) << "no time was needed";

    // The post was taken: the next wait runs to its due time.
    std::thread again([&] { result = wake.waitUntil(start + 100, 10) ? 1 : 0; });
    settle();
    clock.advanceMs(100);
    again.join();
    EXPECT_EQ(result.load(), 0);
}

TEST_F(WakeEventTest, PostBeforeTheWaitIsNotLost)
{
    tcu::WakeEvent wake;
    wake.post();
    EXPECT_TRUE(wake.waitUntil(tcu::NO_DUE, 10));
    EXPECT_FALSE(wake.take());
}

TEST_F(WakeEventTest, DueTimeEndsTheWaitOnlyWhenTheClockGetsThere)
{
    tcu::WakeEvent wake;
    std::atomic<int> result{-1};
    const qint64 due = tcu::monoMs() + 500;
    std::thread waiter([&] { result = wake.waitUntil(due, 10) ? 1 : 0; });
    settle();
    clock.advanceMs(499);
    settle();
    EXPECT_EQ(result.load(), -1);
    clock.advanceMs(1);
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

TEST_F(WakeEventTest, ConditionWaitsOfSeveralThreadsAllSeeThePost)
{
    tcu::WakeEvent wake;
    std::atomic<bool> answered{false};
    std::atomic<int> done{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (wake.waitUntil([&] { return answered.load(); }, tcu::monoMs() + 60000, 10))
                ++done;
        });
    settle();
    wake.post(); // a post without the condition: they wait on
    settle();
    EXPECT_EQ(done.load(), 0);
    answered = true;
    wake.post();
    for (std::thread &t : waiters)
        t.join();
    EXPECT_EQ(done.load(), 3);
}

TEST_F(WakeEventTest, ConditionWaitGivesUpAtItsDueTime)
{
    tcu::WakeEvent wake;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = wake.waitUntil([] { return false; }, tcu::monoMs() + 3000, 10) ? 1 : 0; });
    settle();
    for (int i = 0; i < 20; ++i)
        wake.post();
    settle();
    EXPECT_EQ(result.load(), -1);
    clock.advanceMs(3000);
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

TEST_F(WakeEventTest, ThreadAskedToStopLeavesItsWait)
{
    tcu::WakeEvent wake;
    std::atomic<bool> left{false};
    std::unique_ptr<QThread> t(QThread::create([&] {
        wake.waitUntil(tcu::NO_DUE, 10);
        left = true;
    }));
    t->start();
    settle();
    t->requestInterruption();
    wake.post();
    ASSERT_TRUE(t->wait(5000));
    EXPECT_TRUE(left.load());
}

TEST(PeriodTimerTest, FiresOncePerPeriodHoweverOftenItIsAsked)
{
    tcu::PeriodTimer t(100);
    EXPECT_FALSE(t.running());
    EXPECT_EQ(t.due(), tcu::NO_DUE);
    t.start(1000);
    int fired = 0;
    for (qint64 now = 1000; now < 1100; now += 1)
        fired += t.fire(now) ? 1 : 0;
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(t.fire(1100));
    EXPECT_FALSE(t.fire(1100));
    EXPECT_EQ(t.due(), 1200);
    // Late by more than a period: one firing, and the next a period later.
    EXPECT_TRUE(t.fire(1450));
    EXPECT_FALSE(t.fire(1460));
    EXPECT_EQ(t.due(), 1550);
    t.stop();
    EXPECT_FALSE(t.fire(5000));
}

TEST(FakeClockWait, WaitsSleepTheOldStepSoTestClocksKeepTheirPace)
{
    // A clock that cannot block sleeps the caller's step per look, like the
    // polling it replaces.
    testsupport::FakeClock fake(0, 0);
    ScopedClock scoped(fake);
    tcu::WakeEvent wake;
    EXPECT_FALSE(wake.waitUntil(tcu::monoMs() + 95, 10));
    EXPECT_EQ(fake.totalSleptMs(), 95u);
    EXPECT_GE(tcu::monoMs(), 95);
}

} // namespace
