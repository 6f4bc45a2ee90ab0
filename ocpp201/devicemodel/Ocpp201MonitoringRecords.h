// Records of the monitoring requests that the monitor store does not need:
// the clear result, GetMonitoringReport and NotifyMonitoringReport.
#pragma once

#include "Ocpp201MonitorRecords.h"

#include <cstdint>
#include <vector>

// MonitoringCriterionEnumType
enum : int32_t { CRITERION_THRESHOLD = 0, CRITERION_DELTA = 1, CRITERION_PERIODIC = 2 };

// MonitoringBaseEnumType
enum : int32_t { MONITORING_BASE_ALL = 0, MONITORING_BASE_FACTORY_DEFAULT = 1, MONITORING_BASE_HARDWIRED_ONLY = 2 };

// GenericDeviceModelStatusEnumType codes of the answers
enum : uint8_t { MONITORING_STATUS_ACCEPTED = 0, MONITORING_STATUS_REJECTED = 1, MONITORING_STATUS_EMPTY = 3 };

constexpr int OCPP201_MONITOR_REPORT_ENTRIES = 10; // monitors per NotifyMonitoringReport
constexpr int OCPP201_SET_MONITORING_ITEMS = 10; // entries of SetVariableMonitoring handled
constexpr int OCPP201_PERIODIC_MONITORS = 200; // monitors the periodic step looks at

struct _OCPP201_ClearMonitoringResultType {
    int32_t status = CLEAR_MONITORING_NOT_FOUND;
    int32_t id = -1;
};

struct _OCPP201_CMD25_GetMonitoringReportRequest {
    int32_t requestId = -1;
    int32_t monitoringCriteria[3] = {-1, -1, -1};
    // every entry of the request, in order; an absent list is one empty entry
    std::vector<_OCPP201_ComponentVariableType> componentVariable;
};

struct _OCPP201_VariableMonitoringType {
    int32_t id = -1;
    uint8_t transaction = 0;
    float value = 0;
    int32_t type = 0;
    int32_t severity = 0;
};

struct _OCPP201_MonitoringDataType {
    _OCPP201_ComponentType component;
    _OCPP201_VariableType variable;
    _OCPP201_VariableMonitoringType variableMonitoring; // one per stored monitor
};

struct _OCPP201_CMD39_NotifyMonitoringReportRequest {
    int32_t requestId = -1;
    uint8_t tbc = 0;
    int32_t seqNo = 0;
    char generatedAt[40] = {};
    _OCPP201_MonitoringDataType monitor[OCPP201_MONITOR_REPORT_ENTRIES];
};
