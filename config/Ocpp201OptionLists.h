// The option lists of the OCPP 2.0.1 device model, numbered as the variable
// table and the device-model codecs both name them.
#pragma once

#include <cstdint>

// Which option list converOptionListToString reads.
enum ConvertOrderOptionListEnumType : int32_t {
    CONVERT_AUTHCACHE_POLICY = 0, // AuthCacheCtrlr Policy
    CONVERT_NTP_SOURCE = 1, // ClockCtrlr NtpSource
    CONVERT_PUBLIC_KEY_WITH_SIGNED_METER_VALUE = 2, // OCPPCommCtrlr PublicKeyWithSignedMeterValue
    CONVERT_ACTIVE_MONITORING_BASE = 3, // MonitoringCtrlr ActiveMonitoringBase
    CONVERT_EVSE_AVAILABILITY_STATE = 4, // AvailabilityState of an EVSE (and any higher value)
};
