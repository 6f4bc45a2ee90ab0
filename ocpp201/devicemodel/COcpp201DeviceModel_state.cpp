// Per-pile lists of the device-model requests.
#include "COcpp201DeviceModelRequests.h"
#include "COcpp201DeviceModelState.h"

namespace ocpp201dm {

// Holds the result lists and the NotifyReport queue of each pile in one static array and hands
// them out by index. An index outside 0 to PILE_COUNT - 1 falls back to pile 0, so the reference
// always points into the array. The queue functions take that pile's notifyReportLocker for a
// single operation; the result-list getters return references, not copies.
PileLists &pileLists(int pile)
{
    static PileLists lists[PILE_COUNT];
    return lists[pile >= 0 && pile < PILE_COUNT ? pile : 0];
}

} // namespace ocpp201dm

using ocpp201dm::pileLists;

const std::vector<_OCPP201_GetVariableResultType> &COcpp201DeviceModelRequests::getVariableResultList(int pile)
{
    return pileLists(pile).getVariableResultList;
}

const std::vector<_OCPP201_SetVariableResultType> &COcpp201DeviceModelRequests::setVariableResults(int pile)
{
    return pileLists(pile).setVariableResults;
}

int COcpp201DeviceModelRequests::notifyReportQueueSize(int pile)
{
    ocpp201dm::PileLists &l = pileLists(pile);
    QMutexLocker lock(&l.notifyReportLocker);
    return int(l.notifyReportQueue.size());
}

// Passes ownership of the oldest request to the caller, or null when none waits. The pop and the
// look at what remains share one lock, so of three queued requests the first two get tbc = 1 here.
std::unique_ptr<_OCPP201_CMD40_NotifyReportRequest> COcpp201DeviceModelRequests::takeNotifyReport(int pile)
{
    ocpp201dm::PileLists &l = pileLists(pile);
    QMutexLocker lock(&l.notifyReportLocker);
    if (l.notifyReportQueue.empty())
        return nullptr;
    std::unique_ptr<_OCPP201_CMD40_NotifyReportRequest> first = std::move(l.notifyReportQueue.front());
    l.notifyReportQueue.pop_front();
    // more of the report is still queued
    if (!l.notifyReportQueue.empty())
        first->tbc = 1;
    return first;
}

void COcpp201DeviceModelRequests::clearNotifyReportQueue(int pile)
{
    ocpp201dm::PileLists &l = pileLists(pile);
    QMutexLocker lock(&l.notifyReportLocker);
    l.notifyReportQueue.clear();
}

void COcpp201DeviceModelRequests::queueNotifyReport(int pile, std::unique_ptr<_OCPP201_CMD40_NotifyReportRequest> r)
{
    ocpp201dm::PileLists &l = pileLists(pile);
    QMutexLocker lock(&l.notifyReportLocker);
    l.notifyReportQueue.push_back(std::move(r));
}
