/*
 * Turns times into slot numbers on a grid from the anchor, so that owed and received samples
 * compare as integers. The due slots are collected from the spans first, because a stamp counts
 * only if its nearest slot is among them.
 */
#include "SampleCount.h"

#include <algorithm>
#include <map>
#include <set>

namespace bench {

namespace {

// Slot k is at anchor + k * interval; the smallest k at or after t, the
// nearest k to t.
int64_t firstSlotAtOrAfter(int64_t t, int64_t anchor, int64_t interval)
{
    // Integer division cuts toward zero, so each sign needs its own form: at interval 1000, d =
    // 1500 gives slot 2 and d = -1500 gives slot -1.
    const int64_t d = t - anchor;
    return d >= 0 ? (d + interval - 1) / interval : -((-d) / interval);
}

int64_t nearestSlot(int64_t t, int64_t anchor, int64_t interval)
{
    const int64_t d = t - anchor;
    return d >= 0 ? (d + interval / 2) / interval : -((-d + interval / 2) / interval);
}

} // namespace

SampleTally countSamples(const std::vector<EnergySpan> &spans, int64_t windowFromMs, int64_t windowToMs,
                         int64_t intervalMs, int64_t anchorMs, int64_t leadMs, const std::vector<int64_t> &stampsMs)
{
    SampleTally t;
    if (intervalMs <= 0 || windowToMs <= windowFromMs)
        return t;
    // Being a set, it owes a slot once even where spans overlap.
    std::set<int64_t> due;
    for (const EnergySpan &s : spans) {
        const int64_t spanTo = s.toMs > 0 ? s.toMs : windowToMs;
        const int64_t from = std::max(windowFromMs, s.fromMs + leadMs);
        const int64_t to = std::min(windowToMs, spanTo);
        for (int64_t k = firstSlotAtOrAfter(from, anchorMs, intervalMs); anchorMs + k * intervalMs < to; ++k)
            due.insert(k);
    }
    std::map<int64_t, int> got;
    for (int64_t stamp : stampsMs) {
        const int64_t k = nearestSlot(stamp, anchorMs, intervalMs);
        if (due.count(k))
            ++got[k];
    }
    t.expected = int(due.size());
    t.distinct = int(got.size());
    // Three stamps on one slot add 3 to received and 2 to sentTwice, but 1 to distinct.
    for (const auto &g : got) {
        t.received += g.second;
        t.sentTwice += g.second - 1;
    }
    t.lost = t.expected - t.distinct;
    for (int64_t k : due)
        if (!got.count(k))
            t.missingMs.push_back(anchorMs + k * intervalMs);
    return t;
}

} // namespace bench
