// The periodic availability events of the 1 s timer: a Periodic monitor on
// an EVSE's AvailabilityState reports the gun's state every `value` ticks.
#include "COcpp201Monitoring.h"
#include "COcpp201MonitoringState.h"

#include "COcpp201Util.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201BootRecords.h"
#include "Ocpp201Components.h"
#include "OcppGunState.h"
#include "records/GunRecords.h"
#include "records/SysPileParam.h"

#include <cstring>

using namespace ocpp201mon;

namespace {

// Turns stored Periodic monitors into NotifyEvent messages, driven by a step that runs once per
// second. Each step first advances the per-position counters under the list lock and collects the
// EVSE ids that are due, then releases the lock and builds one event per id from the gun's present
// state. The events go to the writer's queue together. The counters belong to list positions, not
// to monitor ids.
constexpr uint32_t kLongestPeriod = 60000;
constexpr uint32_t kCappedPeriod = 6000;

// The connector status of a gun, the first rule that holds: 0 Available,
// 1 Occupied, 2 Reserved, 3 Unavailable, 4 Faulted.
int availabilityCode(const OcppGunState &g)
{
    // The order decides when several conditions hold: a reserved gun that is also faulted gives 2,
    // and a faulted gun with a cable plugged in gives 4.
    if (g.reserveStatus == 1)
        return 2;
    if (g.workStatus == WORK_OUT_OF_SERVICE)
        return 3;
    if (g.workStatus == WORK_FAULT)
        return 4;
    if (g.ccmPlugged == 1)
        return 1;
    if (g.gunDisabled == 1)
        return 3;
    return 0;
}

} // namespace

// Advances the counter at position p by one tick, so it must run once per position and step; a
// second call in the same step would shorten the period.
int COcpp201Monitoring::Get_clockAligned_VariableMonitoring(int pile, int p)
{
    PileMonitors &s = pileMonitors(pile);
    if (p < 0 || p >= OCPP201_PERIODIC_MONITORS || p >= s.setMonitoringData_List.size())
        return 0;
    const _OCPP201_SetMonitoringDataType &m = s.setMonitoringData_List[p];
    uint32_t v = 0;
    // The range is checked before the cast because converting a float that does not fit uint32_t
    // is undefined. Anything from 60001 up becomes 60001, while zero, negative and NaN values
    // leave v at 0 and the monitor is never due.
    if (m.value >= 1.0f)
        v = m.value >= float(kLongestPeriod) + 1.0f ? kLongestPeriod + 1 : uint32_t(m.value);
    if (v == 0)
        return 0;
    if (v > kLongestPeriod)
        v = kCappedPeriod;
    uint32_t &tick = s.periodicMonitorTick[p];
    if (m.type != MONITOR_PERIODIC) {
        // Clearing the count here lets a Periodic monitor that later takes this position start a
        // full period.
        tick = 0;
        return 0;
    }
    // due every v ticks, as the central system set it
    if (tick + 1 < v) {
        ++tick;
        return 0;
    }
    tick = 0;
    const int evse = m.component.evse.id;
    if (std::strcmp(m.component.name, "EVSE") != 0 || std::strcmp(m.variable.name, "AvailabilityState") != 0 || evse < 1
        || evse > gunCount(pile))
        return 0;
    return evse;
}

_OCPP201_EventDataType COcpp201Monitoring::Timed_VariableMonitoring_fillData_EVSE_Avai(int pile, int evse)
{
    const int code = availabilityCode(ocpp::gunState(pile, evse));
    _OCPP201_EventDataType e;
    COcpp201Util::currentUtcTime(e.timestamp, g_SYS_pileparam[pile].SYS_officetime);
    e.trigger = EVENT_TRIGGER_PERIODIC;
    COcpp201Util::parseJson_ProcessString(e.actualValue, COcpp201Util::statusNotificationText(code),
                                          int(sizeof e.actualValue));
    e.eventNotificationType = EVENT_CUSTOM_MONITOR;
    std::strcpy(e.component.name, "EVSE");
    e.component.evse.id = evse;
    e.component.evse.connectorId = 1;
    std::strcpy(e.variable.name, "AvailabilityState");
    // the live state the status check keeps too
    ocpp20_Components[pile].EVSE[evse].AvailabilityStateLive.intValue = code;
    return e;
}

void COcpp201Monitoring::Timed_VariableMonitoring_Send(COcpp20PlatFormWriteThread &writer)
{
    const int pile = writer.pileIndex();
    if (!validPile(pile))
        return;
    PileMonitors &s = pileMonitors(pile);
    // Only the ids leave the locked block, so reading gun states and queueing events do not hold
    // up the receive thread's use of the list. Two due monitors on one EVSE give two events.
    std::vector<int> due;
    {
        QMutexLocker lock(&s.listLock);
        const int n = s.setMonitoringData_List.size();
        for (int p = 0; p < n && p < OCPP201_PERIODIC_MONITORS; ++p) {
            const int evse = Get_clockAligned_VariableMonitoring(pile, p);
            if (evse > 0)
                due.push_back(evse);
        }
    }
    if (due.empty())
        return;
    std::vector<_OCPP201_EventDataType> events;
    events.reserve(due.size());
    for (int evse : due)
        events.push_back(Timed_VariableMonitoring_fillData_EVSE_Avai(pile, evse));
    char generatedAt[40] = {};
    COcpp201Util::currentUtcTime(generatedAt, g_SYS_pileparam[pile].SYS_officetime);
    // one message for the tick's events; more than 20 go on in further messages
    writer.queueNotifyEvents(events, generatedAt);
}
