// Records of the charging-profile actions: SetChargingProfile,
// ClearChargingProfile, GetCompositeSchedule and GetChargingProfiles. The
// profile itself (_OCPP201_ChargingProfileType, about 50 KB) is declared with
// the profile store; requests that carry one live on the heap.
#pragma once

#include "Ocpp201Records.h"
#include "OcppProfileRecords.h"

#include <cstdint>

constexpr int OCPP201_COMPOSITE_PERIODS_MAX = 40;

// Fills a profile with the values a request's reader starts from: the
// readers overwrite only what the message carries.
void ocpp201ProfileDefaults(_OCPP201_ChargingProfileType &profile);

struct _OCPP201_CMD51_SetChargingProfileRequest {
    _OCPP201_MessageHeader head;
    int32_t evseId = -1;
    _OCPP201_ChargingProfileType chargingProfile;
};

struct _OCPP201_CMD51_SetChargingProfileResponse {
    _OCPP201_MessageHeader head;
    int32_t status = 1; // 0 "Accepted", any other value "Rejected"
    _OCPP201_StatusInfoType statusInfo;
};

// -1 in any field: absent, matches anything.
struct _OCPP201_CMD07_ClearChargingProfileRequest {
    _OCPP201_MessageHeader head;
    int32_t chargingProfileId = -1;
    int32_t evseId = -1;
    int32_t chargingProfilePurpose = -1;
    int32_t stackLevel = -1;
};

struct _OCPP201_CMD07_ClearChargingProfileResponse {
    _OCPP201_MessageHeader head;
    int32_t status = 1; // 0 "Accepted", any other value "Unknown"
    _OCPP201_StatusInfoType statusInfo;
};

struct _OCPP201_CMD20_GetCompositeScheduleRequest {
    _OCPP201_MessageHeader head;
    int32_t duration = -1;
    int32_t chargingRateUnit = 0; // 0 absent or "NOTHING", 1 W, 2 A, -1 any other text
    int32_t evseId = -1;
};

struct _OCPP201_CMD20_GetCompositeScheduleResponse {
    _OCPP201_MessageHeader head;
    int32_t status = 1; // 0 "Accepted", any other value "Rejected"
    int32_t evseId = -1;
    int32_t duration = -1;
    char scheduleStart[40] = {};
    int32_t chargingRateUnit = 0; // 1 W, 2 A
    _OCPP201_ChargingSchedulePeriodType chargingSchedulePeriod[OCPP201_COMPOSITE_PERIODS_MAX];
    _OCPP201_StatusInfoType statusInfo;
};

struct _OCPP201_CMD19_GetChargingProfilesRequest {
    _OCPP201_MessageHeader head;
    int32_t requestId = -1;
    int32_t evseId = -1; // -1 every EVSE
    int32_t chargingProfilePurpose = -1; // -1 any
    int32_t stackLevel = -1; // -1 any
    int32_t chargingProfileId[OCPP201_PROFILE_IDS_MAX]; // ends at a negative entry
    int32_t chargingLimitSource[OCPP201_LIMIT_SOURCES_MAX]; // ends at -1

    _OCPP201_CMD19_GetChargingProfilesRequest()
    {
        for (int32_t &id : chargingProfileId)
            id = -1;
        for (int32_t &s : chargingLimitSource)
            s = -1;
    }
};

struct _OCPP201_CMD19_GetChargingProfilesResponse {
    _OCPP201_MessageHeader head;
    int32_t status = 1; // 0 "Accepted", any other value "NoProfiles"
    _OCPP201_StatusInfoType statusInfo;
};

// Argument block of a GetCompositeSchedule answer: the status in byte 0, the
// id at 7..70, then these from byte 71 (SignalArgBlock::data).
struct Ocpp201CompositeBlock {
    int32_t chargingRateUnit;
    int32_t duration;
    int32_t evseId;
};
