// Per-pile state of the monitoring requests (see COcpp201Monitoring.h).
#pragma once

#include "Ocpp201MonitoringRecords.h"

#include <QList>
#include <QMutex>

#include <deque>
#include <memory>
#include <vector>

namespace ocpp201mon {

using ReportPtr = std::unique_ptr<_OCPP201_CMD39_NotifyMonitoringReportRequest>;

struct PileMonitors {
    // Taken after CDb::OCPP201_Monitoring_Locket when both are needed.
    QMutex listLock;
    QList<_OCPP201_SetMonitoringDataType> setMonitoringData_List; // under listLock
    QList<_OCPP201_SetMonitoringDataType> factoryMonitoringData_List; // under listLock
    uint32_t periodicMonitorTick[OCPP201_PERIODIC_MONITORS] = {}; // under listLock, by list position

    // Results of the request being answered: receive thread only.
    std::vector<_OCPP201_SetMonitoringResultType> setMonitoringResult_List;
    std::vector<_OCPP201_ClearMonitoringResultType> clearMonitoringResult_List;

    QMutex reportLock;
    std::deque<ReportPtr> notifyMonitoringReportRequest_Queue; // under reportLock
    std::deque<ReportPtr> builtReport; // under reportLock: waits for its answer to be written
};

PileMonitors &pileMonitors(int pile);
int gunCount(int pile);
bool validPile(int pile);

} // namespace ocpp201mon
