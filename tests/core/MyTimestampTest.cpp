/*
 * Checks reading, formatting and timing in My_Timestamp with the clock under the test's control.
 * Time texts are turned into epoch seconds and clock readings into texts, with offsets in minutes.
 * The second timer is driven by polling: a test moves the clock, polls, and looks at both the
 * result and the timer's fields, which hold its state between polls. The fake clock must be
 * installed before the calls that read the time.
 */
#include "runtime/My_Timestamp.h"

#include "FakeClock.h"

#include <QDateTime>
#include <gtest/gtest.h>

using testsupport::FakeClock;
using testsupport::ScopedClock;

namespace {

// Local time on purpose: a text without a zone is expected to give the epoch of that local wall
// time.
uint32_t clockEpoch(int y, int mo, int d, int h, int mi, int s)
{
    return uint32_t(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toSecsSinceEpoch());
}

} // namespace

TEST(MyTimestamp, ReadsTimeTexts)
{
    FakeClock fake;
    fake.setNowSecs(clockEpoch(2025, 1, 2, 3, 4, 5));
    ScopedClock installed(fake);
    const uint32_t now = clockEpoch(2025, 1, 2, 3, 4, 5);
    const uint32_t base = clockEpoch(2024, 3, 5, 10, 20, 30);

    struct Case {
        // Minutes, added last: 480 adds 28800 seconds and cancels the +08:00 of its row. The
        // failure value 4294967295 gets the offset too, so with 60 it wraps to 3599 and no longer
        // looks like a failure.
        int offset;
        const char *text;
        uint32_t expected;
    } cases[] = {
        {0, "2024-03-05T10:20:30", base},
        {0, "2024-03-05T10:20:30.123", base},
        {0, "2024-03-05T10:20:30Z", base},
        {0, "2024-03-05T10:20:30.123Z", base},
        {0, "2024-03-05T10:20:30.123+08:00", base - 8 * 3600}, // zone applied
        {480, "2024-03-05T10:20:30.123+08:00", base - 8 * 3600 + 28800},
        {0, "2024-03-05T10:20:30-05:00", base + 5 * 3600},
        {0, "2024-03-05T10:20:30+0530", base - 5 * 3600 - 30 * 60},
        {0, "2024-03-05T10:20:30+14:00", base - 14 * 3600},
        {0, "2024-03-05T10:20:30-14:00", base + 14 * 3600},
        {0, "2024-03-05T10:20:30+14:01", 4294967295u}, // no zone is that far
        {60, "2024-03-05T10:20:30-23:00", 4294967295u + 3600u},
        {0, "2024-03-05T10:20:30+99999999999", 4294967295u},
        {60, "2024-03-05T10:20:30", base + 3600},
        {0, nullptr, now}, // null: now
        {60, "2024-03-05", now}, // short: now, no offset
        {0, "", now},
        {0, "2024-03-05 10:20:30", 4294967295u}, // blank instead of T
        {0, "2024-02-30T10:00:00", 4294967295u}, // impossible date
        {60, "2024-02-30T10:00:00", 4294967295u + 3600u}, // wraps
    };
    My_Timestamp ts;
    for (const Case &c : cases)
        EXPECT_EQ(ts.Get_MY_timestamp(c.offset, c.text), c.expected)
            << (c.text ? c.text : "(null)") << " offset " << c.offset;
}

TEST(MyTimestamp, FormatsClockTexts)
{
    FakeClock fake;
    const uint32_t now = clockEpoch(2025, 7, 8, 9, 10, 11);
    fake.setNowMs(qint64(now) * 1000 + 789);
    ScopedClock installed(fake);
    My_Timestamp ts;
    char buf[64];

    EXPECT_EQ(ts.Getlocalcurrenttimestamp(), now);
    EXPECT_EQ(ts.Getlocalcurrenttimestamp_office(60), now + 3600);

    // Here the offset is subtracted, the opposite of reading: 09:10:11 with 60 gives 08:10:11, and
    // -120 further down gives 11:10:11.
    ts.MY_timestamp_to_Utctime(60, now, buf);
    EXPECT_STREQ(buf, "2025-07-08T08:10:11Z");
    ts.MY_timestamp_to_time(now, buf);
    EXPECT_STREQ(buf, "2025-07-08T09:10:11");
    ts.Get_MY_localcurrenttime(buf, 1);
    EXPECT_STREQ(buf, "2025-07-08 09:10:11");
    ts.Get_MY_localcurrenttime(buf, 0);
    EXPECT_STREQ(buf, "2025-07-08T09:10:11");
    ts.Get_MY_localcurrentDate(buf);
    EXPECT_STREQ(buf, "2025-07-08");
    ts.Get_MY_localcurrenttimeZ(buf);
    EXPECT_STREQ(buf, "20250708091011");
    ts.Get_MY_getCurrentTimeToUTC(buf, -120);
    EXPECT_STREQ(buf, "2025-07-08T11:10:11Z");

    // The current time text follows the clock to the second, either way.
    const struct {
        qint64 ms;
        uint8_t blank;
        const char *text;
    } steps[] = {
        {qint64(now) * 1000 + 999, 0, "2025-07-08T09:10:11"},  {qint64(now) * 1000 + 1000, 0, "2025-07-08T09:10:12"},
        {qint64(now) * 1000 + 1000, 1, "2025-07-08 09:10:12"}, {qint64(now) * 1000 + 1000, 0, "2025-07-08T09:10:12"},
        {qint64(now) * 1000 - 1, 0, "2025-07-08T09:10:10"},
    };
    for (const auto &step : steps) {
        fake.setNowMs(step.ms);
        ts.Get_MY_localcurrenttime(buf, step.blank);
        EXPECT_STREQ(buf, step.text) << step.ms;
    }
}

TEST(MyTimestamp, SecondTimerArmsCountsFiresAndRestartsOnClockStepBack)
{
    FakeClock fake;
    fake.setNowSecs(1000000);
    ScopedClock installed(fake);
    My_Timestamp ts;
    Second_timer_struct t;
    t.periodSec = 5;

    // The first poll merely arms the timer; the five seconds count from here, not from setting the
    // period.
    EXPECT_EQ(ts.Second_timer(t), 0);
    EXPECT_EQ(t.running, 1);
    EXPECT_EQ(t.remainSec, 5);
    for (int left = 4; left >= 1; --left) {
        fake.advanceMs(1000);
        EXPECT_EQ(ts.Second_timer(t), 0);
        EXPECT_EQ(t.remainSec, left);
    }
    fake.advanceMs(1000);
    EXPECT_EQ(ts.Second_timer(t), 1);
    EXPECT_EQ(t.running, 0);
    EXPECT_EQ(t.remainSec, 0);

    // Next poll re-arms; a clock that steps back restarts the period.
    EXPECT_EQ(ts.Second_timer(t), 0);
    EXPECT_EQ(t.running, 1);
    // The poll that notices the step back just stops the timer. It takes one more poll to arm it
    // again with the full period, so the restart needs two calls.
    fake.advanceMs(-10000);
    EXPECT_EQ(ts.Second_timer(t), 0);
    EXPECT_EQ(t.running, 0);
    EXPECT_EQ(ts.Second_timer(t), 0);
    EXPECT_EQ(t.remainSec, 5);
    fake.advanceMs(5000);
    EXPECT_EQ(ts.Second_timer(t), 1);
}

TEST(MyTimestamp, MsleepGoesThroughTheInstalledClock)
{
    FakeClock fake;
    ScopedClock installed(fake);
    My_Timestamp ts;
    // A real sleep would hold the test up for a minute; the fake clock adds up the time asked for.
    EXPECT_EQ(ts.msleep(60000), 0);
    EXPECT_EQ(fake.totalSleptMs(), 60000u);
}
