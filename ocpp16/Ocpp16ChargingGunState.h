// The charging threads as the OCPP 1.6 client's source of gun state.
#pragma once

#include "Ocpp16GunState.h"

class Ocpp16ChargingGunState : public Ocpp16GunStateSource {
public:
    Ocpp16GunState gunState(int pile, int slot) override;
};
