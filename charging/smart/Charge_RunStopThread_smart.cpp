// The charging threads' smart-charging members: their one-second limit tables
// and the limits published every 100 ms to the module writer.
#include "gun/Charge_RunStopThread.h"

#include "records/QunParam.h"
#include "records/SmartChargeData.h"
#include "records/SysPileParam.h"
#include "smart/smart_charger.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// Truncated toward zero into 0..65535; negatives become 0.
uint32_t toU16(float v)
{
    // Written as a negated test so that NaN, which fails every comparison, also ends as 0.
    if (!(v > 0))
        return 0;
    // Converting a float beyond the target's range is undefined in C++, so large values are capped
    // before the cast.
    if (v >= 65535.0f)
        return 65535;
    return uint32_t(v);
}

} // namespace

// The lock is held over both builds, so a reader that takes it finds the two tables both old or
// both new, never one of each.
void Charge_RunStopThread::buildOwnTables(uint32_t time, int useScheduleStart)
{
    QMutexLocker lock(&profileMutex);
    const _SYS_pile_PARAM &pile = g_SYS_pileparam[CCM_DC_AC];
    const bool v201 = g_SYS_pileparam[0].ocppVersion == OCPP_VERSION_201;
    smart_charger calc;
    // Composed whole, kept as runs.
    auto table = std::make_unique<struct_porfile_1S_table>();
    // One work table serves both units: assign takes its runs out before the next round composes
    // over it.
    for (const int unit : {int(RATE_UNIT_A), int(RATE_UNIT_W)}) {
        if (v201)
            calc.Smart_chareging_add_Table_201(time, useScheduleStart, Gun_No, CCM_DC_AC, unit, pile, *table);
        else
            calc.Smart_chareging_add_Table(time, useScheduleStart, Gun_No, CCM_DC_AC, unit, pile, *table);
        (unit == RATE_UNIT_A ? Tx_1S_Table : ChargePointMax_1S_Table).assign(*table);
    }
    // New limits are published by the thread's limit step.
    wake();
}

// A gun's rebuild also rebuilds the tables of gun 0, the pile. The first call has released its
// lock by the time the second one starts.
void Charge_RunStopThread::Smat_charege_add_Table(uint32_t time, int useScheduleStart)
{
    buildOwnTables(time, useScheduleStart);
    if (Gun_No != 0)
        PileSmat_charege_add_Table(time, useScheduleStart);
}

void Charge_RunStopThread::PileSmat_charege_add_Table(uint32_t time, int useScheduleStart)
{
    if (Charge_RunStopThread *pileThread = chargeThread(CCM_DC_AC, 0))
        pileThread->buildOwnTables(time, useScheduleStart);
}

void Charge_RunStopThread::Smart_Get_Send_Table(uint32_t start, int offsetMinutes, int duration,
                                                const struct_porfile_1S_table &table,
                                                _OCPP16_CHARGINGSCHEDULE &schedule)
{
    QMutexLocker lock(&profileMutex);
    smart_charger::Smart_Get_Send_Table(start, offsetMinutes, duration, table, schedule);
}

// Any unit other than RATE_UNIT_W gets the current table.
std::unique_ptr<struct_porfile_1S_table> Charge_RunStopThread::copyLimitTable(int unit)
{
    QMutexLocker lock(&profileMutex);
    return (unit == RATE_UNIT_W ? ChargePointMax_1S_Table : Tx_1S_Table).expand();
}

// Gives the moment of the nearest limit change in either table, as monotonic time. With a table
// started at 1000, now at 1500 and the next run at entry 900, the change falls at wall second
// 1900.
qint64 Charge_RunStopThread::limitChangeDue()
{
    const int64_t now = int64_t(tcu::nowSecs());
    int64_t next = std::numeric_limits<int64_t>::max();
    QMutexLocker lock(&profileMutex);
    for (const LimitRuns *t : {&Tx_1S_Table, &ChargePointMax_1S_Table}) {
        // In its last run a table reports SMART_TABLE_ENTRIES, which the cap pulls back to the
        // day's end.
        const int64_t i = now - int64_t(t->startTime());
        // at the end of the table's day the step builds it again
        const int64_t change = i < 0 ? 0 : std::min<int64_t>(t->nextChange(i), SMART_DAY_SECS);
        next = std::min(next, int64_t(t->startTime()) + change);
    }
    return tcu::monoAtWall(next * 1000);
}

// Publishes the gun's current and power limit for this second. Tables that do not cover it are
// built again first, then the limits are lowered by the gun's or pile's own bounds.
void Charge_RunStopThread::Smart_Limit_Step(uint32_t now)
{
    const auto outside = [now](const LimitRuns &t) {
        const int64_t i = int64_t(now) - int64_t(t.startTime());
        return i < 0 || i > SMART_DAY_SECS - 1;
    };
    bool stale = false;
    {
        // Held only for the check, since buildOwnTables takes the same lock itself.
        QMutexLocker lock(&profileMutex);
        stale = outside(Tx_1S_Table) || outside(ChargePointMax_1S_Table);
    }
    if (stale) {
        if (Gun_No == 0)
            PileSmat_charege_add_Table(now, 0);
        else
            Smat_charege_add_Table(now, 0);
    }
    // Stay 0 if a table still does not cover this second, so a missing table gives no output to a
    // charging gun.
    uint32_t current = 0;
    uint32_t power = 0;
    {
        QMutexLocker lock(&profileMutex);
        const int64_t ia = int64_t(now) - int64_t(Tx_1S_Table.startTime());
        const int64_t iw = int64_t(now) - int64_t(ChargePointMax_1S_Table.startTime());
        // Current is published in tenths of an ampere and power in whole kilowatts, both
        // truncated: 32 A becomes 320, 7400 W becomes 7.
        if (ia >= 0 && ia < SMART_DAY_SECS)
            current = toU16(Tx_1S_Table.at(ia) * 10.0f);
        if (iw >= 0 && iw < SMART_DAY_SECS)
            power = toU16(ChargePointMax_1S_Table.at(iw) / 1000.0f);
    }

    _SYS_smart_Charge_Data &out = g_SYS_smart_Charge_Data[CCM_DC_AC];
    // The pile's entry depends on its tables and maxima alone; client limits, work status and
    // suspension count only for guns.
    if (Gun_No == 0) {
        const _SYS_pile_PARAM &pile = g_SYS_pileparam[CCM_DC_AC];
        out.currentLimit[0].store(int16_t(std::min<uint32_t>(current, pile.Pile_Max_Cur)));
        out.powerLimit[0].store(int16_t(std::min<uint32_t>(power, pile.pile_Max_PW)));
        return;
    }
    const _SYS_Qun_PARAM &gun = g_SYS_QunPARAM[gunIndex(CCM_DC_AC, Gun_No)];
    // A negative maximum counts as 0; cast directly it would become a huge unsigned limit.
    uint32_t maxCur = uint32_t(std::max<int32_t>(gun.Gun_Max_Cur, 0));
    uint32_t maxPw = uint32_t(std::max<int32_t>(gun.Gun_Max_PW, 0));
    // A client's operating limit (Modbus or the operator platform) lowers the gun's maxima (0 pauses the output).
    const int32_t clientCur = out.clientCurrentLimit[Gun_No].load();
    // A flag bit tells a set limit from none: 0 with the flag pauses the output, 0 without it
    // changes nothing.
    const int32_t clientPw = out.clientPowerLimit[Gun_No].load();
    if (clientCur & _SYS_smart_Charge_Data::CLIENT_LIMIT_SET)
        maxCur = std::min(maxCur, uint32_t(clientCur & _SYS_smart_Charge_Data::CLIENT_LIMIT_MASK));
    if (clientPw & _SYS_smart_Charge_Data::CLIENT_LIMIT_SET)
        maxPw = std::min(maxPw, uint32_t(clientPw & _SYS_smart_Charge_Data::CLIENT_LIMIT_MASK));
    uint8_t status = WORK_IDLE;
    uint8_t suspended = 0;
    {
        QMutexLocker lock(&gunLock);
        status = str_Gun_Data.Work_Status;
        suspended = str_Gun_Data.InvalidIdSuspend;
    }
    // The profile limits bind only while the gun is charging; in any other state its maxima are
    // published, already lowered by a client limit.
    uint32_t c = maxCur;
    uint32_t p = maxPw;
    if (status == WORK_CHARGING) {
        c = std::min(current, maxCur);
        p = std::min(power, maxPw);
    }
    // Comes last so that a suspended id forces 0 whatever the limits above allow.
    if (suspended) {
        c = 0;
        p = 0;
    }
    // Capped because the store is 16 bits signed: 40000 would otherwise turn into -25536.
    out.currentLimit[Gun_No].store(int16_t(std::min<uint32_t>(c, 32767)));
    out.powerLimit[Gun_No].store(int16_t(std::min<uint32_t>(p, 32767)));
}
