#include "OcppChargingGunState.h"

#include "gun/Charge_RunStopThread.h"
#include "records/QunParam.h"

namespace {
}

OcppGunState OcppChargingGunState::gunState(int pile, int slot)
{
    OcppGunState state;
    if (pile >= 0 && pile < PILE_COUNT && slot >= 0 && slot < GUN_SLOTS)
        state.gunDisabled = g_SYS_QunPARAM[gunIndex(pile, slot)].Gun_Disable;
    const Charge_RunStopThread *thread = chargeThread(pile, slot);
    if (!thread)
        return state;
    // The stop state first: the gun leaves it together with clearing its
    // record, so a record copied after it is never older than it.
    const bool stopping = thread->Get_Charge_LC() == Charge_RunStopThread::LC_STOPPING;
    // One consistent copy taken under the gun's lock.
    const Gun_Data_struct d = thread->gunDataCopy();
    state.workStatus = d.Work_Status;
    state.plugged = d.R_GunLink;
    state.suspendedEVSE = d.SuspendedEVSE;
    state.suspendedEV = d.SuspendedEV;
    state.faultCode = d.Fault_Code;
    state.reserveStatus = d.Reserve.status;
    state.ccmChargingStatus = thread->CCM_Charging_Stus.load();
    state.ccmPlugged = thread->CCM_GunLink.load();
    state.stopping = stopping ? 1 : 0;
    state.vehicleLeft = d.VehicleLeftAfterEnd;
    return state;
}
