#include "OcppGunState.h"

#include <atomic>

namespace {
std::atomic<OcppGunStateSource *> s_source{nullptr};
}

namespace ocpp {

OcppGunStateSource *setGunStateSource(OcppGunStateSource *source) { return s_source.exchange(source); }

OcppGunState gunState(int pile, int slot)
{
    OcppGunStateSource *s = s_source.load();
    return s ? s->gunState(pile, slot) : OcppGunState();
}

int reportedWorkStatus(const OcppGunState &g)
{
    constexpr uint8_t kModuleIdle = 0;
    constexpr uint8_t kModuleStarting = 1;
    constexpr uint8_t kModuleCharging = 2;
    const bool moduleRuns = g.ccmChargingStatus == kModuleStarting || g.ccmChargingStatus == kModuleCharging;
    // The vehicle has left an ended charge and the module is idle: the
    // connector is free, though the gun may still be handing the charge on
    // (its stored samples, then its StopTransaction) for a long while. A
    // vehicle plugged in again meanwhile finds it free: Preparing.
    if (g.stopping != 0 && (!g.plugged || g.vehicleLeft != 0) && g.ccmChargingStatus == kModuleIdle
        && (g.workStatus == WORK_CHARGING || g.workStatus == WORK_FINISHED))
        return WORK_IDLE;
    if (g.workStatus == WORK_CHARGING && g.stopping != 0 && !moduleRuns)
        return WORK_FINISHED;
    return g.workStatus;
}

} // namespace ocpp
