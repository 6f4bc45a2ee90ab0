// What the OCPP clients read of a slot's charging state (slot 0 the pile,
// 1..12 the guns). The charging control provides it; until a source is
// installed every slot reads as idle, unplugged and without fault.
#pragma once

#include "records/GunRecords.h"

#include <cstdint>

struct OcppGunState {
    int workStatus = WORK_IDLE; // Gun_Data_struct::Work_Status
    int plugged = 0; // Gun_Data_struct::R_GunLink
    int suspendedEVSE = 0; // Gun_Data_struct::SuspendedEVSE
    int suspendedEV = 0; // Gun_Data_struct::SuspendedEV
    uint16_t faultCode = 0; // Gun_Data_struct::Fault_Code
    int reserveStatus = 0; // 1: an active reservation
    uint8_t ccmChargingStatus = 0; // Charge_RunStopThread::CCM_Charging_Stus (3: module reports stopped)
    int ccmPlugged = 0; // Charge_RunStopThread::CCM_GunLink (the module's plug report)
    int gunDisabled = 0; // _SYS_Qun_PARAM::Gun_Disable
    int stopping = 0; // 1 while the gun's stop sequence runs (charging state 3)
    int vehicleLeft = 0; // Gun_Data_struct::VehicleLeftAfterEnd
};

class OcppGunStateSource {
public:
    virtual ~OcppGunStateSource() = default;
    virtual OcppGunState gunState(int pile, int slot) = 0;
};

namespace ocpp {

// Installs the source (nullptr: none). Returns the previous one.
OcppGunStateSource *setGunStateSource(OcppGunStateSource *source);
OcppGunState gunState(int pile, int slot);

// The work status the connector's status reports go by: a charge whose stop
// sequence runs and whose module no longer charges is finishing, although the
// work status waits for the module's last values before it says so; once the
// vehicle has left and the module is idle, the connector is free, and stays
// free for a vehicle plugged in again while the gun still hands the charge on
// (OCPP 1.6 has no way from Available to Finishing).
int reportedWorkStatus(const OcppGunState &g);

} // namespace ocpp
