// What a driver sees without a tap. The supervision tick watches each gun's
// work status:
//   - a charge begun at the station (card, vehicle id or plug-in, password)
//     opens the gun's starting screen (its in-charge screen once charging),
//     so the driver put back on the home screen learns that it began;
//   - a refused start opens the reason screen with why;
//   - a charge that ended opens its bill, whatever stopped it.
// Each opens when the tick sees the change and only over a free home screen
// (the gun's own start page, which closes itself as its gun starts, gives
// way at once): a screen up at that moment (the gun's in-charge screen puts
// up the bill itself; the starting screen hands a refused start to the
// reason screen) or a driver busy elsewhere keeps it, and it never comes
// later over the driver's next steps. The tile still leads on: a bill that
// could not be shown is offered on the gun's tile until the vehicle leaves,
// a charge that ended asks to unplug until the vehicle leaves (however it
// ended), and an end that waits for the module link says so.
#include "mainwidget.h"

#include "UiGlobals.h"
#include "gun/Charge_RunStopThread.h"
#include "records/ThreadSlots.h"
#include "screens/ChargingScreens.h"

namespace {

constexpr uint8_t kStartByCard = 1;
constexpr uint8_t kStartByVehicle = 3; // vehicle identification or plug-in
constexpr uint8_t kStartByPassword = 4;

bool startedAtStation(uint8_t startType)
{
    return startType == kStartByCard || startType == kStartByVehicle || startType == kStartByPassword;
}

bool running(int status) { return status == WORK_STARTING || status == WORK_CHARGING; }

} // namespace

void mainwidget::followGunEvents()
{
    for (int gun = 1; gun <= m_gunCount && gun <= MAX_GUNS; ++gun) {
        const Charge_RunStopThread *t = Charge_RunStop_Thread[gunIndex(DC_AC_mode, gun)];
        if (!t)
            continue;
        const Gun_Data_struct d = t->gunDataCopy();
        const int status = d.Work_Status;
        GunWatch &w = m_gunWatch[gun];
        // A bill waiting on the tile goes with the vehicle or the next charge.
        if (homesStacked.billWaiting(gun) && (d.R_GunLink == 0 || running(status)))
            homesStacked.setBillWaiting(gun, false);
        // So does the ended charge's request to unplug.
        if (status == WORK_FINISHED && d.R_GunLink != 0)
            homesStacked.setEndedPlugged(gun, true);
        else if (d.R_GunLink == 0 || (status != WORK_IDLE && status != WORK_FINISHED))
            homesStacked.setEndedPlugged(gun, false);
        // The wait for the module link changes no status: the tile is told.
        const bool moduleAway = t->AwaitingModuleLink.load();
        if (moduleAway != w.moduleAway) {
            w.moduleAway = moduleAway;
            homesStacked.UpdateWorkStatus(gun);
        }
        const bool changed = w.seen && status != w.status;
        const int before = w.status;
        w.seen = true;
        w.status = status;
        if (!changed)
            continue;

        const bool started =
            (before == WORK_IDLE || before == WORK_RESERVED) && running(status) && startedAtStation(d.R_Startup);
        const bool refused = status == WORK_START_FAILED;
        const bool ended = before == WORK_CHARGING && status == WORK_FINISHED;
        if (!started && !refused && !ended)
            continue;
        // The gun's own start page closes as its poll would, now.
        if (m_startPage && m_startPage->isVisible() && m_startPage->gunNo() == gun)
            m_startPage->ReadWorkStatusSignal();
        if (iswichSetCVDEnable != OVERLAY_NONE) {
            // The driver is busy elsewhere: the gun's tile offers the bill.
            if (ended)
                homesStacked.setBillWaiting(gun, true);
            continue;
        }
        if (ended)
            openChargingScreen(gun, false);
        else
            openGunScreen(gun, status);
    }
}

void mainwidget::billShownOnScreen(int gun)
{
    if (gun < 1 || gun > MAX_GUNS)
        return;
    m_gunWatch[gun].seen = true;
    m_gunWatch[gun].status = WORK_FINISHED;
    homesStacked.setBillWaiting(gun, false);
}
