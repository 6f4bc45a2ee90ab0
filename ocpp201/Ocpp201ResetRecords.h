// Records of Reset.
#pragma once

#include "Ocpp201Records.h"

#include <cstdint>

struct _OCPP201_CMD48_ResetRequest {
    _OCPP201_MessageHeader head;
    int32_t type = 0; // 0 Immediate (also when absent), 1 OnIdle, -1 any other text
    int32_t evseId = -1;
};

struct _OCPP201_CMD48_ResetResponse {
    _OCPP201_MessageHeader head;
    int32_t status = -1; // 0 Accepted, 2 Scheduled, other Rejected
    _OCPP201_StatusInfoType statusInfo;
};

constexpr int32_t OCPP201_RESET_IMMEDIATE = 0;
constexpr int32_t OCPP201_RESET_ON_IDLE = 1;

constexpr int32_t OCPP201_RESET_ACCEPTED = 0;
constexpr int32_t OCPP201_RESET_REJECTED = 1;
constexpr int32_t OCPP201_RESET_SCHEDULED = 2;
