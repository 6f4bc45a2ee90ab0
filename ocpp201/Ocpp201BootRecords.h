// Message records of the login, the heartbeat, connector status, NotifyEvent
// and security events.
#pragma once

#include "Ocpp201DeviceModelTypes.h"
#include "Ocpp201Records.h"

#include <cstdint>

// BootReasonEnumType order; any other index is sent as "PowerUp".
const char *ocpp201BootReasonText(int reason);

struct _OCPP201_CMD02_BootNotificationRequest {
    _OCPP201_MessageHeader head;
    int32_t reason = 3;
    char serialNumber[26] = {};
    char model[21] = {};
    char vendorName[51] = {};
    char firmwareVersion[51] = {};
    char iccid[21] = {};
    char imsi[21] = {};
};

enum : int32_t { BOOT_STATUS_ACCEPTED = 0, BOOT_STATUS_PENDING = 1, BOOT_STATUS_REJECTED = 2 };

struct _OCPP201_CMD02_BootNotificationResponse {
    _OCPP201_MessageHeader head;
    char currentTime[40] = {};
    int32_t interval = -1; // -1 when absent
    int32_t status = -1; // 0 Accepted, 1 Pending, 2 Rejected; -1 absent or unknown
    _OCPP201_StatusInfoType statusInfo;
};

struct _OCPP201_CMD59_StatusNotificationRequest {
    _OCPP201_MessageHeader head;
    char timestamp[40] = {};
    int32_t connectorStatus = 3; // 0 Available .. 4 Faulted
    int32_t evseId = 0;
    int32_t connectorId = 0;
};

// ---- NotifyEvent ------------------------------------------------------------------

constexpr int OCPP201_NOTIFY_EVENTS = 20; // events one record holds

enum : int32_t { EVENT_TRIGGER_ALERTING = 0, EVENT_TRIGGER_DELTA = 1, EVENT_TRIGGER_PERIODIC = 2 };
enum : int32_t {
    EVENT_HARDWIRED_NOTIFICATION = 0,
    EVENT_HARDWIRED_MONITOR = 1,
    EVENT_PRECONFIGURED_MONITOR = 2,
    EVENT_CUSTOM_MONITOR = 3,
};

struct _OCPP201_EventDataType {
    int32_t eventId = -1; // the list ends at the first negative one
    char timestamp[40] = {};
    int32_t trigger = -1;
    int32_t cause = -1;
    char actualValue[2501] = {};
    char techCode[51] = {};
    char techInfo[501] = {};
    uint8_t cleared = 0;
    char transactionId[36] = {};
    int32_t variableMonitoringId = -1;
    int32_t eventNotificationType = EVENT_HARDWIRED_NOTIFICATION;
    _OCPP201_ComponentType component;
    _OCPP201_VariableType variable;
};

struct _OCPP201_CMD38_NotifyEventRequest {
    _OCPP201_MessageHeader head;
    char generatedAt[40] = {};
    uint8_t tbc = 0;
    int32_t seqNo = 0;
    _OCPP201_EventDataType eventData[OCPP201_NOTIFY_EVENTS];
};

// ---- SecurityEventNotification ------------------------------------------------------

struct _OCPP201_CMD49_SecurityEventNotificationRequest {
    _OCPP201_MessageHeader head;
    char type[51] = {};
    char timestamp[40] = {};
    char techInfo[256] = {};
};
