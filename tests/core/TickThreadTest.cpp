// The timer thread on a clock that stands still until the test moves it: it
// ticks when its due time comes, a replan brings a long wait forward, and a
// tick that runs late still takes its own second.
#include "runtime/TickThread.h"
#include "Eventually.h"
#include "FakeClock.h"
#include "ManualClock.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace {

using testsupport::eventually;
using testsupport::ManualClock;
using testsupport::ScopedClock;

constexpr qint64 kSecond = tcu::TickThread::SECOND_MS;
constexpr qint64 kStart = 1709647629000LL; // a whole second

// Moves the clock on and waits until the thread is back in its wait.
bool idleAfter(ManualClock &clock, const QThread &t, qint64 ms)
{
    clock.advanceMs(ms);
    const int waits = clock.waitsOf(&t);
    return eventually([&] { return clock.waitsOf(&t) > waits + 2; });
}

} // namespace

// A replan asks for the next tick again and keeps the earlier of the two due
// times; ticks are due in the middle of their second.
TEST(TickThreadTest, ReplanBringsALongWaitForwardAndKeepsAnEarlierTick)
{
    ManualClock clock(kStart);
    ScopedClock scoped(clock);
    std::atomic<int> next{60};
    std::atomic<int> ticks{0};
    std::atomic<qint64> lastSecond{0};
    tcu::TickThread t(
        QStringLiteral("tick"),
        [&](qint64 second, int) {
            lastSecond = second;
            ++ticks;
        },
        [&] { return next.load(); });
    t.start();
    ASSERT_TRUE(eventually([&] { return clock.waitsOf(&t) > 0; }));
    ASSERT_TRUE(idleAfter(clock, t, 1000));
    EXPECT_EQ(ticks.load(), 0) << "a minute to wait";

    next = 1;
    t.replan();
    ASSERT_TRUE(idleAfter(clock, t, 0)); // the replan taken
    ASSERT_TRUE(idleAfter(clock, t, 499));
    EXPECT_EQ(ticks.load(), 0);
    clock.advanceMs(1);
    ASSERT_TRUE(eventually([&] { return ticks.load() == 1; }));
    EXPECT_EQ(lastSecond.load(), kStart + kSecond);
    ASSERT_TRUE(idleAfter(clock, t, 0)); // waiting for the next, a second on

    next = 60;
    t.replan();
    ASSERT_TRUE(idleAfter(clock, t, 0));
    ASSERT_TRUE(idleAfter(clock, t, 999));
    EXPECT_EQ(ticks.load(), 1);
    clock.advanceMs(1);
    ASSERT_TRUE(eventually([&] { return ticks.load() == 2; }));
    EXPECT_EQ(lastSecond.load(), kStart + 2 * kSecond);
}

// The clock stands still between ticks and jumps 1.3 s at a time, so the
// ticks run late, at every place in their second: each second still gets
// exactly one tick, in order, and each tick takes its own second. The jump
// comes either while the thread waits or inside the tick's own work (a slow
// store on a busy core).
TEST(TickThreadTest, ALateTickTakesItsOwnSecondAndNoneIsSkipped)
{
    constexpr qint64 kJumpMs = 1300;
    constexpr int kJumps = 14;
    for (const bool jumpInTick : {false, true}) {
        SCOPED_TRACE(jumpInTick ? "the tick's work takes 1.3 s" : "the clock jumps while the thread waits");
        ManualClock clock(kStart + 250);
        ScopedClock scoped(clock);
        std::mutex lock;
        std::vector<qint64> seconds;
        std::vector<int> spans;
        std::atomic<int> jumps{0};
        tcu::TickThread t(
            QStringLiteral("tick"),
            [&](qint64 second, int span) {
                {
                    std::lock_guard<std::mutex> g(lock);
                    seconds.push_back(second);
                    spans.push_back(span);
                }
                if (jumpInTick && jumps.load() < kJumps) {
                    ++jumps;
                    clock.advanceMs(kJumpMs);
                }
            },
            [] { return 1; });
        t.start();
        ASSERT_TRUE(eventually([&] { return clock.waitsOf(&t) > 0; }));
        if (!jumpInTick) {
            for (int i = 0; i < kJumps; ++i)
                ASSERT_TRUE(idleAfter(clock, t, kJumpMs));
        } else {
            clock.advanceMs(250); // the first tick's due time; its work moves the clock from there
            ASSERT_TRUE(eventually([&] { return jumps.load() == kJumps; }));
        }
        ASSERT_TRUE(idleAfter(clock, t, 0));
        t.stop();

        // every second whose middle the clock has passed, once, in order
        const qint64 now = clock.nowMs();
        const qint64 lastDue = (now - tcu::TickThread::DUE_INTO_SECOND_MS) / kSecond * kSecond;
        std::vector<qint64> expected;
        for (qint64 s = kStart; s <= lastDue; s += kSecond)
            expected.push_back(s);
        std::lock_guard<std::mutex> g(lock);
        EXPECT_EQ(seconds, expected);
        EXPECT_EQ(spans, std::vector<int>(expected.size(), 1));
        EXPECT_GE(expected.size(), size_t(kJumps * kJumpMs / kSecond));
    }
}
