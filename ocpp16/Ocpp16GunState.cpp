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
    Ocpp16GunStateSource *s = s_source.load();
    return s ? s->gunState(pile, slot) : Ocpp16GunState();
}

} // namespace ocpp16
