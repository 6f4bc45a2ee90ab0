// The meter-value samples a central system is owed, counted as an outside
// observer counts them: from when the module's energy rose (its charging
// spans, wall time) and the sample interval, not from the benchmark's own
// loop passes, which run late on a busy machine.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// A span of wall time (ms since the epoch) in which a gun's energy rose;
// toMs <= 0 for a span still running.
struct EnergySpan {
    int64_t fromMs = 0;
    int64_t toMs = 0;
};

struct SampleTally {
    int expected = 0; // sample slots due inside the window
    int received = 0; // samples that fell on those slots, duplicates included
    int distinct = 0; // slots that got a sample
    int lost = 0; // slots that got none
    int sentTwice = 0; // samples beyond the first of their slot
    std::vector<int64_t> missingMs; // the lost slots' times
};

// A station samples every intervalMs from its first sample (anchorMs), each
// sample stamped with its slot's time. A slot is due when it lies inside
// [windowFromMs, windowToMs) and inside a span, at least leadMs after the
// span began (a periodic sample comes an interval into the charge, a
// clock-aligned one at the first instant the station sees charging). Each
// stamp falls on its nearest slot; stamps off the due slots are not counted.
SampleTally countSamples(const std::vector<EnergySpan> &spans, int64_t windowFromMs, int64_t windowToMs,
                         int64_t intervalMs, int64_t anchorMs, int64_t leadMs, const std::vector<int64_t> &stampsMs);

} // namespace bench
