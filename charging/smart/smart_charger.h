// The smart-charging calculator: turns a gun's stored profiles into one day
// of limits at one-second resolution, and a table back into a composite
// schedule. One object per computation; the building steps take
// porfileQMutex, which nests inside a gun's profileMutex and outside the
// profile database lock.
#pragma once

#include "records/SysPileParam.h"
#include "smart/SmartTable.h"

#include <QList>
#include <cstdint>

class smart_charger {
public:
    using Schedule = _OCPP16_CHARGINGSCHEDULE_Table;

    // Builds the table of one unit (1 W, 2 A) for a gun (0 the pile) from the
    // OCPP 1.6 or the OCPP 2.0.1 profiles. time is now; with useScheduleStart
    // the table starts where the combined schedule starts.
    void Smart_chareging_add_Table(uint32_t time, int useScheduleStart, int gun, int pileKind, int unit,
                                   const _SYS_pile_PARAM &pile, struct_porfile_1S_table &out);
    void Smart_chareging_add_Table_201(uint32_t time, int useScheduleStart, int gun, int pileKind, int unit,
                                       const _SYS_pile_PARAM &pile, struct_porfile_1S_table &out);

    // Composes the table from loaded lists (each ordered highest stack level
    // first); the loaders above end here.
    static void composeTable(uint32_t time, int useScheduleStart, int unit, const _SYS_pile_PARAM &pile,
                             const Schedule &txDefault, const Schedule &tx, const Schedule &chargePointMax,
                             struct_porfile_1S_table &out);

    // Default limit of a unit: the pile maximum in W or in A.
    static float defaultLimit(int unit, const _SYS_pile_PARAM &pile);

    // Stacks one purpose's profiles into one schedule.
    static void Smart_charege_add_Table(const QList<_OCPP16_CHARGINGPROFILE> &list, uint32_t now, float def,
                                        Schedule &out);
    static void Smart_charege_add_Table_201(const QList<_OCPP201_ChargingProfileType> &list, uint32_t now,
                                            int officeMinutes, float def, Schedule &out);
    // Part of p before the schedule's start / after its end.
    static void Smart_charege_Table_division1(const Schedule &p, const Schedule &sched, float def, Schedule &before);
    static void Smart_charege_Table_division2(const Schedule &p, const Schedule &sched, float def, Schedule &after);
    // Joins before-part, schedule and after-part into the schedule.
    static void Smart_charege_Table_division(Schedule &sched, const Schedule &before, const Schedule &after);
    // Extends sched outside its span by p.
    static void extendOutside(Schedule &sched, const Schedule &p, float def);
    // Tx over TxDefault over ChargePointMax; both results end with a
    // terminating period at the default limit.
    static void Smart_chareging_division_Porfile(const Schedule &tx, const Schedule &txDefault,
                                                 Schedule &chargePointMax, float def, Schedule &combined);
    // Fills a table starting at c from a schedule.
    static void Smart_1S_Limt(const Schedule &sched, uint32_t c, int unit, const _SYS_pile_PARAM &pile,
                              struct_porfile_1S_table &out);
    static void Smart_import_Limt(const Schedule &sched, int64_t offset, struct_porfile_1S_table &out);
    // Composite schedule of duration seconds from start a, read from the
    // table entry of a; scheduleStart is a as UTC text.
    static void Smart_Get_Send_Table(uint32_t a, int offsetMinutes, int duration, const struct_porfile_1S_table &table,
                                     _OCPP16_CHARGINGSCHEDULE &out);
};
