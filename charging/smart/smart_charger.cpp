/*
 * Turns stored charging profiles into a table with one limit per second of a day, and a table back
 * into a list of periods. Profiles of one purpose are first stacked into a single schedule, in
 * which an earlier list entry keeps its whole span and later ones fill only the time outside it.
 * The purposes are then layered the same way, and the outcome is written to a table and capped by
 * a second table made from the station maximum. The public loading steps and the extraction hold
 * porfileQMutex; the static helpers between them work on their arguments and take no lock.
 */
#include "smart/smart_charger.h"

#include "CDb.h"
#include "records/SharedStatics.h"
#include "runtime/My_Timestamp.h"

#include <QMutexLocker>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using Schedule = smart_charger::Schedule;

// Durations outside 1 to 86400 count as a full day, so a profile that states none (0 or negative)
// still covers time.
uint32_t fixedDuration(int64_t d) { return (d >= 1 && d <= SMART_DAY_SECS) ? uint32_t(d) : SMART_DAY_SECS; }

Schedule fromProfile16(const _OCPP16_CHARGINGPROFILE &p, uint32_t now)
{
    Schedule s;
    // The start is expected as decimal epoch seconds. strtoll yields 0 for empty or non-numeric
    // text, and the schedule then starts now.
    const qint64 start = std::strtoll(p.startSchedule, nullptr, 10);
    s.startTime = start > 0 ? uint32_t(start) : now;
    s.duration = fixedDuration(p.duration);
    s.chargingRateUnit = uint32_t(p.chargingRateUnit);
    s.minChargingRate = p.minChargingRate;
    s.chargingSchedulePeriod = p.chargingSchedulePeriod;
    return s;
}

Schedule fromProfile201(const _OCPP201_ChargingProfileType &p, uint32_t now, int officeMinutes)
{
    // Only the first schedule of an OCPP 2.0.1 profile is used.
    const _OCPP201_ChargingScheduleType &sch = p.chargingSchedule[0];
    Schedule s;
    s.startTime = sch.startSchedule[0] ? My_Timestamp().Get_MY_timestamp(officeMinutes, sch.startSchedule) : now;
    s.duration = fixedDuration(sch.duration);
    s.chargingRateUnit = uint32_t(sch.chargingRateUnit);
    s.minChargingRate = sch.minChargingRate;
    // A negative startPeriod ends the list. The index is tested first so that a completely filled
    // array is not read past its end.
    for (int j = 0; j < OCPP201_PERIODS_MAX && sch.chargingSchedulePeriod[j].startPeriod >= 0; ++j) {
        const auto &src = sch.chargingSchedulePeriod[j];
        s.chargingSchedulePeriod.append({src.startPeriod, src.limit, src.numberPhases});
    }
    return s;
}

// Index of the period in force at offset k (the last one starting at or
// before it), -1 when none has started.
int inForceAt(const Schedule &s, int64_t k)
{
    // The scan relies on periods being in ascending order. With starts 0, 3600 and 7200, k = 4000
    // gives index 1, and k = 3600 gives 1 as well because a period includes its first second.
    int found = -1;
    for (int i = 0; i < s.chargingSchedulePeriod.size(); ++i)
        if (s.chargingSchedulePeriod[i].startPeriod <= k)
            found = i;
    return found;
}

} // namespace

float smart_charger::defaultLimit(int unit, const _SYS_pile_PARAM &pile)
{
    // The stored power is scaled by 1000 to give W and the stored current divided by 10 to give A.
    // A unit other than W is treated as A.
    if (unit == RATE_UNIT_W)
        return float(pile.pile_Max_PW) * 1000.0f;
    return float(pile.Pile_Max_Cur / 10);
}

void smart_charger::Smart_charege_add_Table(const QList<_OCPP16_CHARGINGPROFILE> &list, uint32_t now, float def,
                                            Schedule &out)
{
    out = Schedule();
    for (int i = 0; i < list.size(); ++i) {
        // The first entry, the highest stack level, is the base. Later entries can only add time
        // before or after what is already covered.
        if (i == 0)
            out = fromProfile16(list[i], now);
        else
            extendOutside(out, fromProfile16(list[i], now), def);
    }
}

void smart_charger::Smart_charege_add_Table_201(const QList<_OCPP201_ChargingProfileType> &list, uint32_t now,
                                                int officeMinutes, float def, Schedule &out)
{
    out = Schedule();
    bool first = true;
    for (const _OCPP201_ChargingProfileType &p : list) {
        const Schedule s = fromProfile201(p, now, officeMinutes);
        // Profiles without periods are skipped before the flag is cleared, so the first usable one
        // becomes the base.
        if (s.isEmpty())
            continue;
        if (first)
            out = s;
        else
            extendOutside(out, s, def);
        first = false;
    }
}

void smart_charger::Smart_charege_Table_division1(const Schedule &p, const Schedule &sched, float def, Schedule &before)
{
    before = Schedule();
    const int64_t S = sched.startTime;
    const int64_t ps = p.startTime;
    // Nothing lies before the schedule if p starts with it or later; the empty result tells the
    // joining step to add no shift.
    if (ps >= S || p.isEmpty())
        return;
    before.startTime = p.startTime;
    before.duration = uint32_t(S - ps);
    before.chargingRateUnit = p.chargingRateUnit;
    before.minChargingRate = p.minChargingRate;
    // Here p ends before the schedule begins, and the gap between them is filled at the default
    // limit. With p at 1000 for 600 s and the schedule at 2000, the part lasts 1000 s and gets a
    // default period at 600.
    if (p.end() <= S) {
        before.chargingSchedulePeriod = p.chargingSchedulePeriod;
        if (p.end() < S)
            before.chargingSchedulePeriod.append({int32_t(p.duration), def, 3});
        return;
    }
    // Here p runs into the schedule, so only periods starting before S are kept. With p at 1000
    // and S = 2000, periods at 0 and 500 stay and one at 1500 goes.
    for (const auto &period : p.chargingSchedulePeriod)
        if (ps + period.startPeriod < S)
            before.chargingSchedulePeriod.append(period);
    // The part has a duration but might have no period yet. It must not stay empty, or the join
    // would ignore its length and lose that time.
    if (before.isEmpty())
        before.chargingSchedulePeriod.append({0, def, 3});
}

void smart_charger::Smart_charege_Table_division2(const Schedule &p, const Schedule &sched, float def, Schedule &after)
{
    after = Schedule();
    const int64_t E = sched.end();
    const int64_t ps = p.startTime;
    if (p.end() <= E || p.isEmpty())
        return;
    after.startTime = uint32_t(E);
    after.duration = uint32_t(p.end() - E);
    after.chargingRateUnit = p.chargingRateUnit;
    after.minChargingRate = p.minChargingRate;
    // Here p starts at or after the schedule's end. Its periods move back by the gap ps - E, and a
    // default period covers the gap if there is one.
    if (ps >= E) {
        if (ps > E)
            after.chargingSchedulePeriod.append({0, def, 3});
        for (auto period : p.chargingSchedulePeriod) {
            period.startPeriod = int32_t(period.startPeriod + (ps - E));
            after.chargingSchedulePeriod.append(period);
        }
        return;
    }
    // Here p is already running at E, so the period in force there is cut and restarts at 0. With
    // p at 1000 for 3600 s, E = 2800 and periods at 0, 1200 and 2400, k is 1800: the period at
    // 1200 moves to 0, the one at 2400 to 600, and 1800 s remain.
    const int64_t k = E - ps;
    const int current = inForceAt(p, k);
    if (current < 0)
        after.chargingSchedulePeriod.append({0, def, 3});
    else
        after.chargingSchedulePeriod.append(
            {0, p.chargingSchedulePeriod[current].limit, p.chargingSchedulePeriod[current].numberPhases});
    for (auto period : p.chargingSchedulePeriod) {
        // A period starting exactly at k was already taken by inForceAt, so the strict comparison
        // avoids adding it twice.
        if (period.startPeriod > k) {
            period.startPeriod = int32_t(period.startPeriod - k);
            after.chargingSchedulePeriod.append(period);
        }
    }
}

void smart_charger::Smart_charege_Table_division(Schedule &sched, const Schedule &before, const Schedule &after)
{
    QList<_OCPP16_CHARGINGSCHEDULEPERIOD> periods = before.chargingSchedulePeriod;
    // Period starts are relative to the schedule's start, which moves to that of the before-part,
    // so the later pieces shift. With parts of 1000, 600 and 1800 s, the schedule's periods move
    // by 1000, those of the after-part by 1600, and the total is 3400 s.
    const int64_t shift = before.isEmpty() ? 0 : before.duration;
    for (auto period : sched.chargingSchedulePeriod) {
        period.startPeriod = int32_t(period.startPeriod + shift);
        periods.append(period);
    }
    // This needs the schedule's old duration, so it has to be computed before duration is
    // overwritten below.
    const int64_t afterShift = shift + sched.duration;
    for (auto period : after.chargingSchedulePeriod) {
        period.startPeriod = int32_t(period.startPeriod + afterShift);
        periods.append(period);
    }
    if (!before.isEmpty())
        sched.startTime = before.startTime;
    sched.duration = uint32_t(afterShift + (after.isEmpty() ? 0 : after.duration));
    sched.chargingSchedulePeriod = periods;
}

void smart_charger::extendOutside(Schedule &sched, const Schedule &p, float def)
{
    if (p.isEmpty())
        return;
    // An empty schedule has no span to protect, so p is taken over whole.
    if (sched.isEmpty()) {
        sched = p;
        return;
    }
    Schedule before;
    Schedule after;
    // Both parts are cut against the unchanged schedule before the join alters its start and
    // duration.
    Smart_charege_Table_division1(p, sched, def, before);
    Smart_charege_Table_division2(p, sched, def, after);
    Smart_charege_Table_division(sched, before, after);
}

void smart_charger::Smart_chareging_division_Porfile(const Schedule &tx, const Schedule &txDefault,
                                                     Schedule &chargePointMax, float def, Schedule &combined)
{
    combined = tx;
    // The order sets the precedence: a Tx limit holds throughout its span even if the TxDefault
    // limit is lower, and the station maximum fills what both leave open.
    extendOutside(combined, txDefault, def);
    extendOutside(combined, chargePointMax, def);
    // Smart_import_Limt never writes the last period of a list, so this extra one at the end is
    // what makes the real last period count. The station maximum gets its own only after it has
    // been merged, so that its end marker is not carried into combined.
    if (!combined.isEmpty())
        combined.chargingSchedulePeriod.append({int32_t(combined.duration), def, 3});
    if (!chargePointMax.isEmpty())
        chargePointMax.chargingSchedulePeriod.append({int32_t(chargePointMax.duration), def, 3});
}

void smart_charger::Smart_import_Limt(const Schedule &sched, int64_t offset, struct_porfile_1S_table &out)
{
    const int n = sched.chargingSchedulePeriod.size();
    // The last period merely marks the end, so a list with fewer than two has nothing to write.
    if (n < 2)
        return;
    // Later periods overwrite earlier ones: walking backwards, each period
    // keeps what no later period has started to cover.
    int64_t lo = std::min<int64_t>(offset + sched.duration, SMART_DAY_SECS);
    // With offset 0, duration 7200 and periods 0 at 16, 3600 at 10 and the end marker at 7200,
    // entries 3600 to 7199 get 10 first, then 0 to 3599 get 16. Clamping from to 0 and lo to 86400
    // keeps the writes inside the day.
    for (int i = n - 2; i >= 0; --i) {
        const int64_t from = std::max<int64_t>(offset + sched.chargingSchedulePeriod[i].startPeriod, 0);
        for (int64_t e = from; e < lo; ++e)
            out.limit[e] = sched.chargingSchedulePeriod[i].limit;
        lo = std::min(lo, from);
    }
    out.chargingRateUnit = uint8_t(sched.chargingRateUnit);
}

void smart_charger::Smart_1S_Limt(const Schedule &sched, uint32_t c, int unit, const _SYS_pile_PARAM &pile,
                                  struct_porfile_1S_table &out)
{
    const float def = defaultLimit(unit, pile);
    // The whole day is preset to the default, so seconds the schedule does not cover, and a
    // schedule that misses the day entirely, still leave a valid table.
    for (int e = 0; e < SMART_DAY_SECS; ++e)
        out.limit[e] = def;
    out.limit[SMART_DAY_SECS] = 0;
    out.chargingRateUnit = uint8_t(unit);
    out.duration = SMART_DAY_SECS;
    out.startTime = c;
    out.numberPhases = pile.Phase;
    out.minChargingRate = unit == RATE_UNIT_W ? 100.0f : float(pile.Pile_Min_Cur / 10);
    if (sched.isEmpty() || qint64(sched.startTime) >= qint64(c) + SMART_DAY_SECS || sched.end() < qint64(c))
        return;
    Schedule moved = sched;
    // A schedule that began before c is rebased so that offset 0 is c. If it began 600 s earlier
    // with periods at 0, 300 and 900, the limit of 300 now starts at 0 and the one of 900 at 300.
    // If no period has started yet, the leading entries keep the default.
    if (sched.startTime < c) {
        const int64_t diff = int64_t(c) - sched.startTime;
        const int current = inForceAt(sched, diff);
        moved.chargingSchedulePeriod.clear();
        if (current >= 0)
            moved.chargingSchedulePeriod.append(
                {0, sched.chargingSchedulePeriod[current].limit, sched.chargingSchedulePeriod[current].numberPhases});
        for (auto period : sched.chargingSchedulePeriod) {
            if (period.startPeriod > diff) {
                period.startPeriod = int32_t(period.startPeriod - diff);
                moved.chargingSchedulePeriod.append(period);
            }
        }
        moved.startTime = c;
        moved.duration = uint32_t(sched.duration - diff);
    }
    Smart_import_Limt(moved, int64_t(moved.startTime) - c, out);
}

void smart_charger::composeTable(uint32_t time, int useScheduleStart, int unit, const _SYS_pile_PARAM &pile,
                                 const Schedule &txDefault, const Schedule &tx, const Schedule &chargePointMax,
                                 struct_porfile_1S_table &out)
{
    const float def = defaultLimit(unit, pile);
    Schedule cpMax = chargePointMax;
    Schedule combined;
    Smart_chareging_division_Porfile(tx, txDefault, cpMax, def, combined);
    // Both tables must start at the same second c, since they are compared entry by entry below.
    const uint32_t c = (useScheduleStart && !combined.isEmpty()) ? combined.startTime : time;
    // Working tables are far too big for a thread stack.
    auto own = std::make_unique<struct_porfile_1S_table>();
    auto cap = std::make_unique<struct_porfile_1S_table>();
    Smart_1S_Limt(combined, c, unit, pile, *own);
    Smart_1S_Limt(cpMax, c, unit, pile, *cap);
    // The station maximum acts as a ceiling here, besides filling gaps in combined. Where it sets
    // nothing the cap is the pile's default limit, so a profile of 40 A on a 32 A pile still ends
    // at 32.
    for (int e = 0; e < SMART_DAY_SECS; ++e)
        own->limit[e] = std::min(own->limit[e], cap->limit[e]);
    std::memcpy(static_cast<void *>(&out), own.get(), sizeof out);
}

void smart_charger::Smart_chareging_add_Table(uint32_t time, int useScheduleStart, int gun, int pileKind, int unit,
                                              const _SYS_pile_PARAM &pile, struct_porfile_1S_table &out)
{
    QMutexLocker lock(&porfileQMutex);
    QList<_OCPP16_CHARGINGPROFILE> txDefaultList;
    QList<_OCPP16_CHARGINGPROFILE> txList;
    QList<_OCPP16_CHARGINGPROFILE> maxList;
    CDb::loadProfile(txDefaultList, PROFILE16_TX_DEFAULT, gun, pileKind, unit);
    CDb::loadProfile(txList, PROFILE16_TX, gun, pileKind, unit);
    // Station maximum profiles are stored under gun 0, so they are loaded with 0 instead of the
    // gun's number.
    CDb::loadProfile(maxList, PROFILE16_CHARGE_POINT_MAX, 0, pileKind, unit);
    const float def = defaultLimit(unit, pile);
    Schedule txDefault;
    Schedule tx;
    Schedule cpMax;
    Smart_charege_add_Table(txDefaultList, time, def, txDefault);
    Smart_charege_add_Table(txList, time, def, tx);
    Smart_charege_add_Table(maxList, time, def, cpMax);
    composeTable(time, useScheduleStart, unit, pile, txDefault, tx, cpMax, out);
}

void smart_charger::Smart_chareging_add_Table_201(uint32_t time, int useScheduleStart, int gun, int pileKind, int unit,
                                                  const _SYS_pile_PARAM &pile, struct_porfile_1S_table &out)
{
    QMutexLocker lock(&porfileQMutex);
    QList<_OCPP201_ChargingProfileType> external;
    QList<_OCPP201_ChargingProfileType> stationMax;
    QList<_OCPP201_ChargingProfileType> txDefaultList;
    QList<_OCPP201_ChargingProfileType> txList;
    CDb::loadProfile201_Composite(external, PROFILE201_EXTERNAL_CONSTRAINTS, 0, pileKind, unit);
    CDb::loadProfile201_Composite(stationMax, PROFILE201_STATION_MAX, 0, pileKind, unit);
    CDb::loadProfile201_Composite(txDefaultList, PROFILE201_TX_DEFAULT, gun, pileKind, unit);
    CDb::loadProfile201_Composite(txList, PROFILE201_TX, gun, pileKind, unit);
    const float def = defaultLimit(unit, pile);
    const int office = pile.SYS_officetime;
    Schedule txDefault;
    Schedule tx;
    Schedule cpMax;
    Schedule ext;
    Smart_charege_add_Table_201(txDefaultList, time, office, def, txDefault);
    Smart_charege_add_Table_201(txList, time, office, def, tx);
    Smart_charege_add_Table_201(stationMax, time, office, def, cpMax);
    // External constraints fill the station maximum's gaps.
    Smart_charege_add_Table_201(external, time, office, def, ext);
    // This has to happen before composing, because composeTable uses the merged schedule both as
    // gap filler and as ceiling.
    extendOutside(cpMax, ext, def);
    composeTable(time, useScheduleStart, unit, pile, txDefault, tx, cpMax, out);
}

void smart_charger::Smart_Get_Send_Table(uint32_t a, int offsetMinutes, int duration,
                                         const struct_porfile_1S_table &table, _OCPP16_CHARGINGSCHEDULE &out)
{
    QMutexLocker lock(&porfileQMutex);
    out.chargingSchedulePeriod.clear();
    // The position of a in the table. A start before the table or beyond its day leaves the period
    // list empty and the duration 0.
    const int64_t first = int64_t(a) - int64_t(table.startTime);
    int64_t span = std::max(duration, 0);
    if (first < 0 || first >= SMART_DAY_SECS) {
        span = 0;
    } else {
        // The span stops at the table's end: with first = 80000 and a duration of 10000, 6400 s
        // remain.
        span = std::min<int64_t>(span, SMART_DAY_SECS - first);
        out.chargingSchedulePeriod.append({0, table.limit[first], 3});
        // Equal neighbouring seconds are merged into one period. 3600 entries of 16 followed by
        // 3600 of 10 give two periods, at 0 and 3600. The table holds no phases per second, so 3
        // is used throughout.
        for (int64_t j = 1; j < span; ++j) {
            const float v = table.limit[first + j];
            if (v != out.chargingSchedulePeriod.last().limit)
                out.chargingSchedulePeriod.append({int32_t(j), v, 3});
        }
    }
    // The schedule describes exactly the span it announces.
    out.duration = int32_t(span);
    My_Timestamp().MY_timestamp_to_Utctime(offsetMinutes, a, out.startSchedule);
    out.chargingRateUnit = table.chargingRateUnit;
    out.minChargingRate = table.minChargingRate;
}
