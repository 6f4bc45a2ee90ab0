/*
 * Packs a table of one limit per second into runs of equal limits and answers lookups from the
 * runs. assign replaces all runs and header fields, expand spells the table out again, and at and
 * nextChange find their run by binary search, which relies on the runs being sorted by first
 * entry.
 */
#include "LimitRuns.h"

#include <algorithm>
#include <cstring>
#include <iterator>

void LimitRuns::assign(const struct_porfile_1S_table &table)
{
    runs.clear();
    // Limits 16, 16, 32 at entries 0 to 2 give the runs (0, 16) and (2, 32); entry 0 always opens
    // a run.
    for (int32_t i = 0; i < SMART_TABLE_ENTRIES; ++i) {
        const float v = table.limit[i];
        // Compared bit for bit, so a copy gives back exactly what was stored.
        if (runs.empty()
            || std::memcmp(&runs.back().limit, &v, sizeof v) != 0) // NOLINT(bugprone-suspicious-memory-comparison)
            runs.push_back({i, v});
    }
    runs.shrink_to_fit();
    duration = table.duration;
    start = table.startTime;
    numberPhases = table.numberPhases;
    minChargingRate = table.minChargingRate;
    chargingRateUnit = table.chargingRateUnit;
}

std::unique_ptr<struct_porfile_1S_table> LimitRuns::expand() const
{
    auto table = std::make_unique<struct_porfile_1S_table>();
    table->duration = duration;
    table->startTime = start;
    table->numberPhases = numberPhases;
    table->minChargingRate = minChargingRate;
    table->chargingRateUnit = chargingRateUnit;
    for (size_t r = 0; r < runs.size(); ++r) {
        // A run ends where the next begins; the last one reaches to the end of the table.
        const int32_t end = r + 1 < runs.size() ? runs[r + 1].first : SMART_TABLE_ENTRIES;
        for (int32_t i = runs[r].first; i < end; ++i)
            table->limit[i] = runs[r].limit;
    }
    return table;
}

float LimitRuns::at(int64_t i) const
{
    // Past this check a run starting at 0 exists, so the search never returns begin() and
    // std::prev is valid.
    if (i < 0 || i >= SMART_TABLE_ENTRIES || runs.empty())
        return 0;
    // The last run that starts at or before i.
    const auto after =
        std::upper_bound(runs.begin(), runs.end(), i, [](int64_t index, const Run &run) { return index < run.first; });
    return std::prev(after)->limit;
}

int64_t LimitRuns::nextChange(int64_t i) const
{
    if (i < 0)
        return 0;
    const auto after =
        std::upper_bound(runs.begin(), runs.end(), i, [](int64_t index, const Run &run) { return index < run.first; });
    // With runs at 0 and 3600, entry 100 gives 3600, and entry 3600 gives SMART_TABLE_ENTRIES.
    return after == runs.end() ? int64_t(SMART_TABLE_ENTRIES) : int64_t(after->first);
}
