// The meter-replacement entry: the energy a gun had counted before its meter
// was replaced becomes the gun's new replacement base, and its register
// moves from the old base to the new one.
//
// The module reader applies a gun report (0x12) whole while it holds the
// writer's frame lock: it reads the meter-lock flag, adds the base and
// stores the register. The entry takes that lock first, then the gun's lock
// (the reader's order), so a report the reader has begun cannot land after
// the rewrite with the old base, and the next one adds the new base.
#include "AccumulatedPowerForm.h"

#include "CIniRW.h"
#include "EnergyTotals.h"
#include "UiGlobals.h"
#include "ccm/CCM_WriteThread.h"
#include "gun/Charge_RunStopThread.h"
#include "records/QunParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "widgets/TouchLabel.h"

#include <QMutexLocker>

#include <memory>

namespace {

const char kReplaceGroup[] = "Energy_Replace_Before";

// While a gun starts, charges, has just finished or is unavailable its
// register belongs to the charge: no replacement then.
bool registerInUse(uint8_t workStatus)
{
    return workStatus == WORK_STARTING || workStatus == WORK_CHARGING || workStatus == WORK_FINISHED
           || workStatus == WORK_UNAVAILABLE;
}

// The reader leaves every register alone while it is set.
class MeterLockBracket {
public:
    MeterLockBracket() { CUtil::setMeterValue_lock(true); }
    ~MeterLockBracket() { CUtil::setMeterValue_lock(false); }
    MeterLockBracket(const MeterLockBracket &) = delete;
    MeterLockBracket &operator=(const MeterLockBracket &) = delete;
};

} // namespace

uint32_t AccumulatedPowerForm::replaceBase() const
{
    if (iGunIndex < 1 || iGunIndex > MAX_GUNS)
        return 0;
    return g_SYS_QunPARAM[gunIndex(DC_AC_mode, iGunIndex)].Energy_Replace_Before;
}

void AccumulatedPowerForm::showReplaceBase() { vlabReserveValue->setText(energytotals::kWhText(replaceBase())); }

bool AccumulatedPowerForm::replaceMeterBase(const QString &value)
{
    uint32_t newBase = 0;
    Charge_RunStopThread *gun = chargeThread(DC_AC_mode, iGunIndex);
    if (!bDebugEnable || !gun || iGunIndex < 1 || iGunIndex > MAX_GUNS
        || !energytotals::parseKWhEntry(value, &newBase)) {
        showReplaceBase();
        return false;
    }
    _SYS_Qun_PARAM &param = g_SYS_QunPARAM[gunIndex(DC_AC_mode, iGunIndex)];

    std::unique_ptr<QMutexLocker> frameLock;
    if (CCM_WriteThread *writer = CCM_WThread[DC_AC_mode])
        frameLock = std::make_unique<QMutexLocker>(&writer->CCM_SThread_Locket);
    MeterLockBracket meterLock;

    const uint32_t oldBase = param.Energy_Replace_Before;
    uint32_t oldRegister = 0;
    bool moved = false;
    gun->updateGunData([&](Gun_Data_struct &d) {
        uint32_t next = 0;
        if (registerInUse(d.Work_Status) || !energytotals::replacedRegister(d.R_MeterEnergy, oldBase, newBase, &next))
            return;
        oldRegister = d.R_MeterEnergy;
        d.R_MeterEnergy = next;
        moved = true;
    });
    if (!moved) {
        showReplaceBase();
        return false;
    }
    param.Energy_Replace_Before = newBase;
    const QString gunKey = QStringLiteral("gun_cn") + QString::number(iGunIndex);
    if (!CIniRW().IniFileWriteKey(QStringLiteral(SYS_STANDARD_FILE), QLatin1String(kReplaceGroup), gunKey, newBase)) {
        // Not stored: back to the old base. Nothing else wrote the register
        // meanwhile, the reader being held off.
        param.Energy_Replace_Before = oldBase;
        gun->updateGunData([&](Gun_Data_struct &d) { d.R_MeterEnergy = oldRegister; });
        showReplaceBase();
        return false;
    }
    return true;
}
