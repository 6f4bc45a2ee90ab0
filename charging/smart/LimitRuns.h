// A one-day limit table kept as runs of equal limits. A table holds 86,401
// floats (345 KB); a day of profiles has a handful of periods, so each
// charging thread keeps its tables in this form and spells one out only
// when a caller asks for a copy.
#pragma once

#include "SmartTable.h"

#include <cstdint>
#include <memory>
#include <vector>

class LimitRuns {
public:
    // The runs of a whole table, its header fields with them.
    void assign(const struct_porfile_1S_table &table);
    // The table again, entry for entry.
    std::unique_ptr<struct_porfile_1S_table> expand() const;
    // Entry i of the table (0..SMART_TABLE_ENTRIES-1), 0 outside it.
    float at(int64_t i) const;
    // The first entry after i whose limit may differ from entry i's: the
    // start of the next run, SMART_TABLE_ENTRIES when i is in the last one.
    int64_t nextChange(int64_t i) const;

    uint32_t startTime() const { return start; }
    bool empty() const { return runs.empty(); }
    size_t runCount() const { return runs.size(); }

private:
    struct Run {
        int32_t first; // index of the first entry of the run
        float limit;
    };
    std::vector<Run> runs; // by first entry, the first one at 0
    int32_t duration = 0;
    uint32_t start = 0;
    uint32_t numberPhases = 0;
    float minChargingRate = 0;
    uint8_t chargingRateUnit = 0;
};
