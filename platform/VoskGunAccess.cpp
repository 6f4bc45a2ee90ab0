/*
 * Reads and changes a gun's data through its charging thread if it has one, and otherwise through
 * the run-time registry. Both functions try the two sources in that order and answer false when
 * neither has live data.
 */
#include "VoskGunAccess.h"

#include "gun/Charge_RunStopThread.h"
#include "records/GunRuntime.h"
#include "records/ThreadSlots.h"

namespace vosk {

namespace {

Charge_RunStopThread *gunThread(int pile, int gun)
{
    // The range check has to come before gunIndex, whose result indexes the thread array. Gun 0 is
    // accepted here.
    if (pile < 0 || pile >= PILE_COUNT || gun < 0 || gun >= GUN_SLOTS)
        return nullptr;
    return Charge_RunStop_Thread[gunIndex(pile, gun)];
}

} // namespace

bool gunView(int pile, int gun, GunView &view)
{
    if (Charge_RunStopThread *t = gunThread(pile, gun)) {
        view.live = t->gunDataCopy();
        view.record = t->chargeRecordCopy();
        view.ccmStatus = t->CCM_Charging_Stus.load();
        return true;
    }
    const GunRuntime *rt = gunRuntime(pile, gun);
    if (!rt || !rt->live)
        return false;
    view.live = *rt->live;
    // Without a record the view's old one is cleared, so a reused view cannot show another gun's
    // record.
    if (rt->record)
        view.record = *rt->record;
    else
        view.record.clear();
    view.ccmStatus = 0;
    return true;
}

bool updateGun(int pile, int gun, const std::function<void(Gun_Data_struct &)> &change)
{
    if (Charge_RunStopThread *t = gunThread(pile, gun)) {
        t->updateGunData(change);
        return true;
    }
    const GunRuntime *rt = gunRuntime(pile, gun);
    if (!rt || !rt->live)
        return false;
    change(*rt->live);
    return true;
}

} // namespace vosk
