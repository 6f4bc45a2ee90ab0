// The charging threads as the OCPP clients' source of gun state.
#pragma once

#include "OcppGunState.h"

class OcppChargingGunState : public OcppGunStateSource {
public:
    OcppGunState gunState(int pile, int slot) override;
};
