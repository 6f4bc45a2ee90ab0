// The page arrows of a paged list: a turn past the first or the last page
// does nothing, and the caller refills only when the page moved.
#pragma once

namespace pageturn {

// One page back; false on the first page.
inline bool back(int &page)
{
    if (page <= 1)
        return false;
    --page;
    return true;
}

// One page on; false on the last page.
inline bool forward(int &page, int last)
{
    if (page >= last)
        return false;
    ++page;
    return true;
}

} // namespace pageturn
