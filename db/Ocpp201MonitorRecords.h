// OCPP 2.0.1 variable monitors as the client and the monitor store hold
// them: one SetMonitoringData entry, its result, and the status codes.
// Declared here, with the monitor store, the lowest code that needs them.
#pragma once

#include "Ocpp201DeviceModelTypes.h"

#include <cstdint>

// MonitorEnumType
enum : int32_t {
    MONITOR_UPPER_THRESHOLD = 0,
    MONITOR_LOWER_THRESHOLD = 1,
    MONITOR_DELTA = 2,
    MONITOR_PERIODIC = 3,
    MONITOR_PERIODIC_CLOCK_ALIGNED = 4,
};

// SetMonitoringStatusEnumType, in its order.
enum : int32_t {
    SET_MONITORING_ACCEPTED = 0,
    SET_MONITORING_UNKNOWN_COMPONENT = 1,
    SET_MONITORING_UNKNOWN_VARIABLE = 2,
    SET_MONITORING_UNSUPPORTED_MONITOR_TYPE = 3,
    SET_MONITORING_REJECTED = 4,
    SET_MONITORING_DUPLICATE = 5,
};

// ClearMonitoringStatusEnumType, in its order.
enum : int32_t { CLEAR_MONITORING_ACCEPTED = 0, CLEAR_MONITORING_REJECTED = 1, CLEAR_MONITORING_NOT_FOUND = 2 };

constexpr float OCPP201_MONITOR_VALUE_ABSENT = -100000000.0f;

// One monitor. id below 1 in a request asks for a new one.
struct _OCPP201_SetMonitoringDataType {
    int32_t id = -1;
    uint8_t transaction = 0;
    float value = OCPP201_MONITOR_VALUE_ABSENT;
    int32_t type = -1;
    int32_t severity = -1;
    _OCPP201_ComponentType component;
    _OCPP201_VariableType variable;
};

// One setMonitoringResult; status -1: none yet. Its statusInfo is never
// filled, so the record has none.
struct _OCPP201_SetMonitoringResultType {
    int32_t id = -1;
    int32_t status = -1;
    int32_t type = -1;
    int32_t severity = -1;
    _OCPP201_ComponentType component;
    _OCPP201_VariableType variable;
};
