/*
 * Keeps the list that targets join during static initialisation, hands out name-sorted copies of
 * it, and aborts the process on a broken invariant.
 */
#include "FuzzTarget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

namespace {

std::vector<Target> &registry()
{
    // Built on the first call, so a registration from another file's static initialiser never
    // meets an unconstructed vector.
    static std::vector<Target> all;
    return all;
}

} // namespace

std::vector<Target> targets()
{
    std::vector<Target> sorted = registry();
    std::sort(sorted.begin(), sorted.end(),
              [](const Target &a, const Target &b) { return std::strcmp(a.name, b.name) < 0; });
    return sorted;
}

bool registerTarget(const char *name, Entry entry)
{
    registry().push_back({name, entry});
    return true;
}

void require(bool condition, const char *what)
{
    if (condition)
        return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

} // namespace fuzz
