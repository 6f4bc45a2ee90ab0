// OCPP 2.0.1 sub-records that the requests and answers of the client and the
// device model embed, as the codecs hold them. Texts are at most 50
// characters in arrays of 51 bytes; a longer received text is cut.
#pragma once

#include <cstdint>

constexpr int OCPP201_NAME_SIZE = 51;

struct _OCPP201_EVSEType {
    int32_t id = -1;            // "id"; -1 when absent
    int32_t connectorId = -1;   // "connectorId"; -1 when absent
};

struct _OCPP201_ComponentType {
    char name[OCPP201_NAME_SIZE] = {};       // "name"
    char instance[OCPP201_NAME_SIZE] = {};   // "instance"; empty when absent
    _OCPP201_EVSEType evse;                  // "evse"
};

struct _OCPP201_VariableType {
    char name[OCPP201_NAME_SIZE] = {};       // "name"
    char instance[OCPP201_NAME_SIZE] = {};   // "instance"; empty when absent
};

struct _OCPP201_ComponentVariableType {
    _OCPP201_ComponentType component;        // "component"
    _OCPP201_VariableType variable;          // "variable"; name empty when absent
};

// Which option list converOptionListToString reads.
enum ConvertOrderOptionListEnumType : int32_t {
    CONVERT_AUTHCACHE_POLICY = 0,            // AuthCacheCtrlr Policy
    CONVERT_NTP_SOURCE = 1,                  // ClockCtrlr NtpSource
    CONVERT_PUBLIC_KEY_WITH_SIGNED_METER_VALUE = 2,   // OCPPCommCtrlr PublicKeyWithSignedMeterValue
    CONVERT_ACTIVE_MONITORING_BASE = 3,      // MonitoringCtrlr ActiveMonitoringBase
    CONVERT_EVSE_AVAILABILITY_STATE = 4,     // AvailabilityState of an EVSE (and any higher value)
};
