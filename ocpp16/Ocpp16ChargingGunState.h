// The charging threads as the OCPP 1.6 client's source of gun state.
#pragma once

#include "OcppGunState.h"

class Ocpp16ChargingGunState : public OcppGunStateSource {
public:
    OcppGunState gunState(int pile, int slot) override;
};
