#include "runtime/CSecondText.h"
#include "runtime/My_Timestamp.h"

#include "FakeClock.h"
#include "ScopedZone.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using testsupport::FakeClock;
using testsupport::ScopedClock;
using testsupport::ScopedZone;

namespace {

std::string expected(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime)
        .toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))
        .toStdString();
}

std::string shared(qint64 secs)
{
    char buf[CSecondText::TEXT_CHARS + 1];
    std::memset(buf, 'x', sizeof buf);
    CSecondText::text(secs, buf);
    return std::string(buf);
}

} // namespace

// The shared text follows the clock: a new second, a second asked again, a
// clock set back or far forward, a day's and a year's change.
TEST(SecondText, FollowsTheClockSecondBySecond)
{
    ScopedZone zone("UTC");
    const qint64 base = 1767225599; // 2025-12-31T23:59:59 UTC
    FakeClock fake(base * 1000 + 999);
    ScopedClock installed(fake);
    const struct {
        qint64 ms;
        uint8_t blank;
        const char *text;
    } steps[] = {
        {base * 1000 + 999, 0, "2025-12-31T23:59:59"},
        {base * 1000 + 1000, 0, "2026-01-01T00:00:00"}, // the year turns
        {base * 1000 + 1500, 1, "2026-01-01 00:00:00"}, // same second, other form
        {base * 1000 + 1999, 0, "2026-01-01T00:00:00"},
        {base * 1000 - 3600000, 0, "2025-12-31T22:59:59"}, // clock set back an hour
        {base * 1000 + 1000, 0, "2026-01-01T00:00:00"}, // and forward again
        {(base + 86400 * 400) * 1000, 1, "2027-02-04 23:59:59"}, // set far ahead
    };
    My_Timestamp ts;
    for (const auto &step : steps) {
        fake.setNowMs(step.ms);
        char buf[32];
        ts.Get_MY_localcurrenttime(buf, step.blank);
        EXPECT_STREQ(buf, step.text) << step.ms;
    }
}

// A zone change takes effect within the second already made.
TEST(SecondText, FollowsAZoneChangeWithinTheSecond)
{
    const qint64 secs = 1751965811; // 2025-07-08T09:10:11 UTC
    {
        ScopedZone zone("UTC");
        EXPECT_EQ(shared(secs), "2025-07-08T09:10:11");
    }
    {
        ScopedZone zone("Asia/Shanghai");
        EXPECT_EQ(shared(secs), "2025-07-08T17:10:11");
    }
    ScopedZone zone("America/New_York");
    EXPECT_EQ(shared(secs), "2025-07-08T05:10:11");
}

// Threads that ask for a new second at the same instant all get its whole
// text: none sees a half-written one, none an earlier second's.
TEST(SecondText, ThreadsAskingTogetherGetTheWholeText)
{
    ScopedZone zone("Europe/Berlin");
    constexpr int kThreads = 12;
    constexpr int kSeconds = 300;
    const qint64 first = 1700000000;
    std::vector<std::string> want;
    want.reserve(kSeconds);
    for (int i = 0; i < kSeconds; ++i)
        want.push_back(expected(first + i));

    std::mutex lock;
    std::condition_variable go;
    int round = -1;
    int done = 0;
    std::condition_variable roundDone;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kSeconds; ++i) {
                {
                    std::unique_lock<std::mutex> l(lock);
                    go.wait(l, [&] { return round >= i; });
                }
                // many looks within the second, the first ones racing the maker
                for (int k = 0; k < 20; ++k)
                    if (shared(first + i) != want[size_t(i)])
                        wrong.fetch_add(1);
                std::lock_guard<std::mutex> l(lock);
                ++done;
                roundDone.notify_all();
            }
        });
    }
    for (int i = 0; i < kSeconds; ++i) {
        std::unique_lock<std::mutex> l(lock);
        round = i;
        go.notify_all();
        roundDone.wait(l, [&] { return done == kThreads * (i + 1); });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
