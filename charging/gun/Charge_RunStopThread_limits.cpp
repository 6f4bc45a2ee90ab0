// Limits of a running charge: the blind-charge segments, the user's charging
// strategy, the customer SOC slots and the offline platform balance.
#include "gun/ChargeCodes.h"
#include "gun/Charge_RunStopThread.h"

#include "CDb.h"
#include "ccm/CCM_WriteThread.h"
#include "ccm/CcmCommands.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"

#include <QDebug>
#include <cstring>

namespace {

using namespace chargecodes;

constexpr int32_t BLIND_REPEAT_PASSES = 100;

} // namespace

// ---- blind charge -------------------------------------------------------------

int Charge_RunStopThread::Work_BlindCharging_Normal()
{
    const Gun_Data_struct d = gunDataCopy();
    // Seconds since the blind charge began; the loop takes each finished segment off this value.
    // Signed 64-bit on both sides keeps a start time ahead of the clock from wrapping into a huge
    // elapsed time. With segments of 10 and 20 minutes and 900 s gone, 600 is taken off, 300 is
    // left, and segment 1 runs.
    int64_t left = int64_t(timestamp.Getlocalcurrenttimestamp()) - int64_t(d.BlindStartTime);
    int segment = -1;
    for (int i = 0; i < BLIND_SEGMENTS; ++i) {
        const uint16_t minutes = BlindTime[i].load();
        // A duration of 0 ends the plan: segments behind it are not looked at, and a 0 in the
        // first place ends the charge on the first pass.
        if (minutes == 0)
            break;
        const int64_t length = int64_t(minutes) * 60;
        // Strictly longer, so a segment of 600 s covers seconds 0 to 599 and second 600 already
        // belongs to the next one.
        if (length > left) {
            segment = i;
            break;
        }
        left -= length;
    }
    // The time is past the last segment. The plan is then finished, and a result of 1 goes with a
    // stop code left in the gun data, while 0 lets the charge go on.
    if (segment < 0) {
        updateGunData([](Gun_Data_struct &g) { g.Stop_Code = STOP_SOC_REACHED; });
        return 1;
    }
    // The same segment is sent again about every 101 passes.
    if (segment == d.BlindSegment && repeatSendBlindCmd.load() <= BLIND_REPEAT_PASSES) {
        repeatSendBlindCmd.fetch_add(1);
        return 0;
    }
    const uint16_t voltage = BlindVoltage[segment].load();
    const uint16_t current = BlindCurrent[segment].load();
    // The segment and its set-points are stored before the command is posted, so that the command
    // does not go out ahead of them. BlindSegment is also what the next pass compares with to
    // notice a change of segment.
    updateGunData([&](Gun_Data_struct &g) {
        g.BlindSegment = uint8_t(segment);
        g.W_BlindVoltage = voltage;
        g.W_BlindCurrent = current;
        g.BlindCharge_Start = 1;
    });
    // Starting at 1, the counter lets 100 passes go by without a command, and the pass that finds
    // 101 sends again.
    repeatSendBlindCmd.store(1);
    if (CCM_WriteThread *w = CCM_WThread[CCM_DC_AC])
        w->ccm_cmd_Post(Gun_No, ccm::CMD_BLIND_CHARGE);
    return 0;
}

// The checks run in order of priority, and the first that applies names the stop: signal bits,
// then the lost module link, then the end of the time plan. No new set-points are sent while
// either of the first two holds.
int Charge_RunStopThread::Work_BlindCharging()
{
    const uint16_t bits = gunDataCopy().R_SignalBits;
    if (bits != 0) {
        const uint16_t code = uint16_t(transFaultCodeToStopCode(bits));
        updateGunData([code](Gun_Data_struct &g) { g.Stop_Code = code; });
        return 1;
    }
    if (g_SYS_pileData[CCM_DC_AC].CCM_Network_Status.load() == 0) {
        updateGunData([](Gun_Data_struct &g) { g.Stop_Code = STOP_LINK_LOST; });
        return 1;
    }
    return Work_BlindCharging_Normal();
}

// With bits 0x44 both 0x04 and 0x40 are set, and the earlier table row gives STOP_FZ_SIGNAL. A bit
// without a row, such as 0x08 alone, gives STOP_OTHER, so a non-zero input still ends with a stop
// code.
int Charge_RunStopThread::transFaultCodeToStopCode(uint16_t bits)
{
    // the first signal set, in this order, names the stop
    static const struct {
        uint16_t bit;
        uint16_t code;
    } order[] = {{0x02, STOP_AD_SIGNAL},      {0x04, STOP_FZ_SIGNAL}, {0x10, STOP_SURGE_PROTECTOR},
                 {0x20, STOP_DC_METER_ALARM}, {0x40, STOP_DOOR_OPEN}, {0x80, STOP_EMERGENCY_STOP}};
    for (const auto &o : order) {
        if (bits & o.bit)
            return o.code;
    }
    return STOP_OTHER;
}

// ---- user strategy ------------------------------------------------------------

void Charge_RunStopThread::stopChargingByStratgyValue(int gun, int &kind)
{
    // Guns count from 1 here; gun 0 is the pile's own thread and has no charge to limit. On every
    // early return the caller's kind stays as it was, so the caller must set it beforehand.
    if (gun < 1 || gun > MAX_GUNS)
        return;
    Charge_RunStopThread *t = chargeThread(CCM_DC_AC, gun);
    if (!t)
        return;
    const _SYS_Qun_PARAM &q = g_SYS_QunPARAM[gunIndex(CCM_DC_AC, gun)];
    const Gun_Data_struct d = t->gunDataCopy();
    uint16_t code = 0;
    int bit = -1;
    switch (q.strategyMode) {
    case 1:
        // The limit is in minutes and 0 means no limit. A value of 90 stops at 5400 s; the 64-bit
        // product cannot overflow.
        if (q.strategyValue1 != 0 && int64_t(d.ChargingSeconds) >= int64_t(q.strategyValue1) * 60) {
            code = STOP_STRATEGY_TIME;
            bit = TRIGGER_TIME_LIMIT;
        }
        break;
    case 2:
        if (q.strategyValue2 != 0 && int32_t(d.R_SOC) >= q.strategyValue2) {
            code = STOP_STRATEGY_SOC;
            bit = TRIGGER_CHARGING_STATE;
        }
        break;
    case 3:
        // The limit is scaled by 1000 to the unit of the energy counter: a value of 20 is reached
        // at 20000.
        if (q.strategyValue3 != 0 && int64_t(d.used_charging_Energe) >= int64_t(q.strategyValue3) * 1000) {
            code = STOP_STRATEGY_ENERGY;
            bit = TRIGGER_ENERGY_LIMIT;
        }
        break;
    default:
        break;
    }
    if (code == 0)
        return;
    t->updateGunData([code](Gun_Data_struct &g) { g.Stop_Code = code; });
    t->setTriggerReason(bit);
    kind = STOP_KIND_STRATEGY;
}

// ---- customer SOC slots ---------------------------------------------------------

int Charge_RunStopThread::get_Qor_SOC_JudgeValue(int32_t secondOfDay) const
{
    // The refresh clears and refills the table under this same lock, so a lookup cannot see a
    // half-written plan.
    QMutexLocker lock(&qorLock);
    for (int i = 0; i < QOR_SLOTS; ++i) {
        const QorSocSlot &s = Qor_SOC_Strategy[i];
        // Only a row that is zero throughout ends the table. A row with times but a limit of 0
        // still matches and returns 0, the same answer as no slot.
        if (s.socLimit == 0 && s.startSec == 0 && s.endSec == 0)
            break;
        // The end second is outside the slot, so two slots that meet do not overlap. Where slots
        // do overlap, the earlier row wins.
        if (s.startSec <= secondOfDay && secondOfDay < s.endSec)
            return s.socLimit;
    }
    return 0;
}

void Charge_RunStopThread::getQor_SOC_Stratgy()
{
    QList<_QOR_SOC_strategy_Type> rows;
    // The rows are read before the lock is taken, so a slow database does not hold up a lookup.
    CDb::get_OCPPProfileQOR_Data_SOC(rows);
    QMutexLocker lock(&qorLock);
    // Exactly the stored rows: none left over from an earlier, longer plan.
    std::memset(Qor_SOC_Strategy, 0, sizeof Qor_SOC_Strategy);
    // Rows beyond the table's size are dropped; with fewer rows the cleared rest marks the end for
    // the lookup.
    const int n = qMin(int(rows.size()), QOR_SLOTS);
    for (int i = 0; i < n; ++i) {
        Qor_SOC_Strategy[i].socLimit = rows.at(i).socLimit;
        Qor_SOC_Strategy[i].startSec = rows.at(i).startSec;
        Qor_SOC_Strategy[i].endSec = rows.at(i).endSec;
    }
}

// ---- offline platform balance ---------------------------------------------------

void Charge_RunStopThread::RafuOfflineBalanceRefresh()
{
    const Gun_Data_struct d = gunDataCopy();
    if (d.VoskAccount.chargeType != 1)
        return;
    _WHITE_LIST entry;
    entry.chargeType = 1;
    // The list keeps no debt: a balance used up below zero is stored as 0.
    entry.balance = d.VoskAccount.authBalance > 0 ? uint32_t(d.VoskAccount.authBalance) : 0u;
    // The way the charge was started decides which field identifies the entry: USER_ID holds the
    // logical card number, the vehicle identification or the user name. Other kinds of start have
    // no entry, so nothing is written for them.
    switch (d.R_Startup) {
    case START_CARD:
        entry.type = 1;
        copyText(entry.physicalCard, textOf(d.CardNumberPHY));
        copyText(entry.logicalCard, textOf(d.USER_ID));
        break;
    case START_VIN:
        entry.type = 3;
        copyText(entry.vin, textOf(d.USER_ID));
        break;
    case START_PASSWORD:
        entry.type = 4;
        copyText(entry.user, textOf(d.USER_ID));
        break;
    default:
        return;
    }
    const int r = CDb::updateRafuWhiteList_balance(entry);
    qDebug().noquote()
        << QStringLiteral("!!!---RafuOfflineBalanceRefresh-(%1)-(%2)-(%3)---!!!").arg(Gun_No).arg(entry.balance).arg(r);
}
