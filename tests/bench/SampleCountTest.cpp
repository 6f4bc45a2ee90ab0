// The benchmark's count of owed meter-value samples: from the module's
// charging spans and the interval over wall time, so that a sample the
// station dropped or sent twice shows, however late the benchmark ran.
#include "SampleCount.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using bench::EnergySpan;
using bench::SampleTally;

constexpr int64_t kT0 = 1'700'000'000'000; // a whole second, ms since the epoch
constexpr int64_t kSecond = 1000;

// Stamps every interval from `from` (inclusive) to `to` (exclusive).
std::vector<int64_t> every(int64_t from, int64_t to, int64_t interval)
{
    std::vector<int64_t> out;
    for (int64_t t = from; t < to; t += interval)
        out.push_back(t);
    return out;
}

std::vector<int64_t> without(std::vector<int64_t> v, int64_t stamp)
{
    v.erase(std::remove(v.begin(), v.end(), stamp), v.end());
    return v;
}

std::vector<int64_t> with(std::vector<int64_t> v, int64_t stamp)
{
    v.push_back(stamp);
    return v;
}

struct Want {
    int expected;
    int received;
    int distinct;
    int lost;
    int sentTwice;
};

struct Case {
    const char *what;
    std::vector<EnergySpan> spans;
    int64_t windowFrom;
    int64_t windowTo;
    int64_t interval;
    std::vector<int64_t> stamps;
    Want want;
};

TEST(SampleCount, CountsOwedSamplesFromTheEnergyTimeline)
{
    // A gun charging since kT0 with 1 s samples from kT0 + 1 s; the window
    // is the ten seconds kT0 + 100 s .. kT0 + 110 s.
    const std::vector<EnergySpan> charging{{kT0, 0}};
    const int64_t from = kT0 + 100 * kSecond;
    const int64_t to = kT0 + 110 * kSecond;
    const std::vector<int64_t> all = every(kT0 + kSecond, kT0 + 200 * kSecond, kSecond);
    const Case cases[] = {
        {"every sample", charging, from, to, kSecond, all, {10, 10, 10, 0, 0}},
        {"one dropped", charging, from, to, kSecond, without(all, from + 4 * kSecond), {10, 9, 9, 1, 0}},
        {"one sent twice", charging, from, to, kSecond, with(all, from + 7 * kSecond), {10, 11, 10, 0, 1}},
        {"one dropped and another sent twice",
         charging,
         from,
         to,
         kSecond,
         with(without(all, from + 2 * kSecond), from + 3 * kSecond),
         {10, 10, 9, 1, 1}},
        // The count does not depend on how long the observer took: a window
        // a few seconds longer than planned owes those seconds too.
        {"a window that ran 6 s long", charging, from, to + 6 * kSecond, kSecond, all, {16, 16, 16, 0, 0}},
        {"nothing received", charging, from, to, kSecond, {}, {10, 0, 0, 10, 0}},
        // Stamps a little off their slot still count on it.
        {"stamps off by 300 ms",
         charging,
         from,
         to,
         kSecond,
         every(kT0 + kSecond + 300, kT0 + 200 * kSecond, kSecond),
         {10, 10, 10, 0, 0}},
        // Charged only 3 s of the window: its stop ends what it owes.
        {"stopped in the window",
         {{kT0, from + 3 * kSecond}},
         from,
         to,
         kSecond,
         every(kT0 + kSecond, from + 3 * kSecond, kSecond),
         {3, 3, 3, 0, 0}},
        // Started inside the window: the first sample is an interval in.
        {"started in the window",
         {{from + 5 * kSecond, 0}},
         from,
         to,
         kSecond,
         every(from + 6 * kSecond, to, kSecond),
         {4, 4, 4, 0, 0}},
        // Two charges with an idle gap between them.
        {"two charges",
         {{kT0, from + 2 * kSecond}, {from + 5 * kSecond, 0}},
         from,
         to,
         kSecond,
         without(all, from + 8 * kSecond),
         {6, 5, 5, 1, 0}},
        // A 5 s interval anchored at the first sample, kT0 + 2 s.
        {"5 s interval",
         charging,
         from,
         to,
         5 * kSecond,
         every(kT0 + 2 * kSecond, kT0 + 200 * kSecond, 5 * kSecond),
         {2, 2, 2, 0, 0}},
        {"idle gun", {}, from, to, kSecond, {}, {0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const int64_t anchor = c.interval == 5 * kSecond ? kT0 + 2 * kSecond : kT0;
        const SampleTally t =
            bench::countSamples(c.spans, c.windowFrom, c.windowTo, c.interval, anchor, c.interval, c.stamps);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(t.expected, c.want.expected);
        EXPECT_EQ(t.received, c.want.received);
        EXPECT_EQ(t.distinct, c.want.distinct);
        EXPECT_EQ(t.lost, c.want.lost);
        EXPECT_EQ(t.sentTwice, c.want.sentTwice);
    }
}

TEST(SampleCount, NamesWhereTheLostOnesWere)
{
    const std::vector<EnergySpan> charging{{kT0, 0}};
    const int64_t from = kT0 + 100 * kSecond;
    const std::vector<int64_t> stamps =
        without(without(every(kT0 + kSecond, kT0 + 200 * kSecond, kSecond), from + 2 * kSecond), from + 7 * kSecond);
    const SampleTally t = bench::countSamples(charging, from, from + 10 * kSecond, kSecond, kT0, kSecond, stamps);
    EXPECT_EQ(t.missingMs, (std::vector<int64_t>{from + 2 * kSecond, from + 7 * kSecond}));
}

} // namespace
