#include "Ocpp16ChargingGunState.h"

#include "gun/Charge_RunStopThread.h"

Ocpp16GunState Ocpp16ChargingGunState::gunState(int pile, int slot)
{
    Ocpp16GunState state;
    const Charge_RunStopThread *thread = chargeThread(pile, slot);
    if (!thread)
        return state;
    // One consistent copy taken under the gun's lock.
    const Gun_Data_struct d = thread->gunDataCopy();
    state.workStatus = d.Work_Status;
    state.plugged = d.R_GunLink;
    state.suspendedEVSE = d.SuspendedEVSE;
    state.suspendedEV = d.SuspendedEV;
    state.faultCode = d.Fault_Code;
    state.reserveStatus = d.Reserve.status;
    state.ccmChargingStatus = thread->CCM_Charging_Stus.load();
    return state;
}
