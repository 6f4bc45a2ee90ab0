/*
 * Gives the state of a gun through a replaceable source, and works out from it the work status to
 * report.
 */
#include "Ocpp16GunState.h"

#include <atomic>

namespace {
std::atomic<Ocpp16GunStateSource *> s_source{nullptr};
}

namespace ocpp16 {

Ocpp16GunStateSource *setGunStateSource(Ocpp16GunStateSource *source)
{
    return s_source.exchange(source);
}

Ocpp16GunState gunState(int pile, int slot)
{
    // Loaded once, so the null check and the call use the same pointer even if the source is
    // exchanged in between.
    Ocpp16GunStateSource *s = s_source.load();
    return s ? s->gunState(pile, slot) : Ocpp16GunState();
}

// A charging gun counts as finished once stopping is set and its module neither starts nor
// charges.
int reportedWorkStatus(const Ocpp16GunState &g)
{
    constexpr uint8_t kModuleStarting = 1;
    constexpr uint8_t kModuleCharging = 2;
    const bool moduleRuns = g.ccmChargingStatus == kModuleStarting || g.ccmChargingStatus == kModuleCharging;
    if (g.workStatus == WORK_CHARGING && g.stopping != 0 && !moduleRuns)
        return WORK_FINISHED;
    return g.workStatus;
}

} // namespace ocpp16
