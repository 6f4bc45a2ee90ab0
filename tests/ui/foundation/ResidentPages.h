// How much of a mapping is in memory now: what letting pixels go must show.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace uitest {

// Pages of [bytes) from a page-aligned start that are in memory now; -1
// when the range is not mapped.
inline int pagesInMemory(const uchar *start, std::size_t bytes)
{
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
    if (::mincore(const_cast<uchar *>(start), bytes, in.data()) != 0)
        return -1;
    return int(std::count_if(in.begin(), in.end(), [](unsigned char v) { return v & 1; }));
}

} // namespace uitest
