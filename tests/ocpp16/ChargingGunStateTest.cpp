/*
 * Checks that gunState() builds one OcppGunState from three places: the Gun_Data_struct of the
 * thread in the gun's global slot, that thread's own members, and the gun's g_SYS_QunPARAM entry.
 */
#include "OcppChargingGunState.h"

#include "gun/Charge_RunStopThread.h"
#include "records/QunParam.h"
#include "records/ThreadSlots.h"

#include <gtest/gtest.h>

TEST(OcppChargingGunState, ReadsTheGunThreadsRecords)
{
    OcppChargingGunState source;
    // The slot for gun (1, 4) must still be empty here, as this covers the fallback without a
    // thread.
    EXPECT_EQ(source.gunState(1, 4).workStatus, WORK_IDLE) << "no thread: idle";

    Charge_RunStopThread gun(1, 4, QStringLiteral("gun"));
    gun.updateGunData([](Gun_Data_struct &d) {
        d.Work_Status = WORK_CHARGING;
        d.R_GunLink = 1;
        d.SuspendedEV = 1;
        d.Fault_Code = 17;
        d.Reserve.status = 1;
    });
    gun.CCM_Charging_Stus = 3;
    gun.CCM_GunLink = 1;
    gun.Charge_LC = Charge_RunStopThread::LC_STOPPING; // the stop sequence runs
    g_SYS_QunPARAM[gunIndex(1, 4)].Gun_Disable = 1;
    Charge_RunStop_Thread[gunIndex(1, 4)] = &gun;
    const OcppGunState s = source.gunState(1, 4);
    // The slot holds a bare pointer to a local, so it is cleared before gun is destroyed; s is a
    // separate object and stays usable.
    Charge_RunStop_Thread[gunIndex(1, 4)] = nullptr;
    g_SYS_QunPARAM[gunIndex(1, 4)].Gun_Disable = 0;
    EXPECT_EQ(s.workStatus, WORK_CHARGING);
    EXPECT_EQ(s.plugged, 1);
    EXPECT_EQ(s.suspendedEV, 1);
    // Not set above, so this catches a mix-up with SuspendedEV, which is 1.
    EXPECT_EQ(s.suspendedEVSE, 0);
    EXPECT_EQ(s.faultCode, 17);
    EXPECT_EQ(s.reserveStatus, 1);
    EXPECT_EQ(s.ccmChargingStatus, 3);
    EXPECT_EQ(s.ccmPlugged, 1);
    EXPECT_EQ(s.gunDisabled, 1);
    // Derived from Charge_LC being LC_STOPPING, while workStatus still reads WORK_CHARGING.
    EXPECT_EQ(s.stopping, 1);
}
