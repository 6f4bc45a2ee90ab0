// The timer thread on a clock that stands still until the test moves it: it
// ticks when its due time comes, and a replan brings a long wait forward.
#include "runtime/TickThread.h"
#include "Eventually.h"
#include "FakeClock.h"
#include "ManualClock.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

using testsupport::eventually;
using testsupport::ManualClock;
using testsupport::ScopedClock;

} // namespace

// A replan asks for the next tick again and keeps the earlier of the two due times.
TEST(TickThreadTest, ReplanBringsALongWaitForwardAndKeepsAnEarlierTick)
{
    ManualClock clock;
    ScopedClock scoped(clock);
    std::atomic<qint64> next{60000};
    std::atomic<int> ticks{0};
    tcu::TickThread t(
        QStringLiteral("tick"), [&] { ++ticks; }, [&] { return next.load(); });
    t.start();
    ASSERT_TRUE(eventually([&] { return clock.waitsOf(&t) > 0; }));
    // moves the clock on and waits until the thread is back in its wait
    auto idleAfter = [&](qint64 ms) {
        clock.advanceMs(ms);
        const int waits = clock.waitsOf(&t);
        return eventually([&] { return clock.waitsOf(&t) > waits + 2; });
    };
    ASSERT_TRUE(idleAfter(1000));
    EXPECT_EQ(ticks.load(), 0) << "a minute to wait";

    next = 1000;
    t.replan();
    ASSERT_TRUE(idleAfter(0)); // the replan taken
    ASSERT_TRUE(idleAfter(999));
    EXPECT_EQ(ticks.load(), 0);
    clock.advanceMs(1);
    ASSERT_TRUE(eventually([&] { return ticks.load() == 1; }));
    ASSERT_TRUE(idleAfter(0)); // waiting for the next, a second on

    next = 60000;
    t.replan();
    ASSERT_TRUE(idleAfter(0));
    ASSERT_TRUE(idleAfter(999));
    EXPECT_EQ(ticks.load(), 1);
    clock.advanceMs(1);
    ASSERT_TRUE(eventually([&] { return ticks.load() == 2; }));
}
