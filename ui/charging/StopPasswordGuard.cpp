#include "StopPasswordGuard.h"

#include "records/Constants.h"

namespace stopguard {

namespace {

struct GunGuard {
    uint32_t chargeId = 0;
    WrongEntryLock lock;
};

GunGuard g_guards[MAX_GUNS + 1];

GunGuard *guardOf(int gun, uint32_t chargeId)
{
    if (gun < 1 || gun > MAX_GUNS)
        return nullptr;
    GunGuard &g = g_guards[gun];
    if (g.chargeId != chargeId)
        g = GunGuard{chargeId, WrongEntryLock()};
    return &g;
}

} // namespace

bool locked(int gun, uint32_t chargeId)
{
    GunGuard *g = guardOf(gun, chargeId);
    return g && g->lock.locked();
}

void noteWrong(int gun, uint32_t chargeId)
{
    if (GunGuard *g = guardOf(gun, chargeId))
        g->lock.noteWrong();
}

void resetAll()
{
    for (GunGuard &g : g_guards)
        g = GunGuard{};
}

} // namespace stopguard
