#include "StopPasswordGuard.h"

#include "records/Constants.h"
#include "runtime/Clock.h"

namespace stopguard {

namespace {

struct GunGuard {
    uint32_t chargeId = 0;
    int wrong = 0;
    bool locking = false;
    int64_t lockedUntilMs = 0;
};

GunGuard g_guards[MAX_GUNS + 1];

GunGuard *guardOf(int gun, uint32_t chargeId)
{
    if (gun < 1 || gun > MAX_GUNS)
        return nullptr;
    GunGuard &g = g_guards[gun];
    if (g.chargeId != chargeId)
        g = GunGuard{chargeId, 0, false, 0};
    if (g.locking && tcu::monoMs() >= g.lockedUntilMs)
        g = GunGuard{chargeId, 0, false, 0};
    return &g;
}

} // namespace

bool locked(int gun, uint32_t chargeId)
{
    const GunGuard *g = guardOf(gun, chargeId);
    return g && g->locking;
}

void noteWrong(int gun, uint32_t chargeId)
{
    GunGuard *g = guardOf(gun, chargeId);
    if (!g || g->locking)
        return;
    if (++g->wrong >= WRONG_ENTRIES_MAX) {
        g->locking = true;
        g->lockedUntilMs = tcu::monoMs() + LOCK_MS;
    }
}

void resetAll()
{
    for (GunGuard &g : g_guards)
        g = GunGuard{};
}

} // namespace stopguard
