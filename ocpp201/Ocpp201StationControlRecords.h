// Records of UnlockConnector and ChangeAvailability.
#pragma once

#include "Ocpp201Records.h"

#include <cstdint>

struct _OCPP201_CMD62_UnlockConnectorRequest {
    _OCPP201_MessageHeader head;
    int32_t evseId = -1;
    int32_t connectorId = -1;
};

struct _OCPP201_CMD62_UnlockConnectorResponse {
    _OCPP201_MessageHeader head;
    int32_t status = -1; // 0 Unlocked, 1 UnlockFailed, 2 OngoingAuthorizedTransaction, other UnknownConnector
    _OCPP201_StatusInfoType statusInfo;
};

struct _OCPP201_CMD05_ChangeAvailabilityRequest {
    _OCPP201_MessageHeader head;
    int32_t operationalStatus = -1; // 0 Inoperative, 1 Operative
    int32_t evseId = -1;
    int32_t connectorId = -1; // -1 when absent; each EVSE has connector 1 only
};

struct _OCPP201_CMD05_ChangeAvailabilityResponse {
    _OCPP201_MessageHeader head;
    int32_t status = -1; // 0 Accepted, 2 Scheduled, other Rejected
    _OCPP201_StatusInfoType statusInfo;
};

constexpr int32_t OCPP201_UNLOCK_UNLOCKED = 0;
constexpr int32_t OCPP201_UNLOCK_FAILED = 1;
constexpr int32_t OCPP201_UNLOCK_ONGOING_TX = 2;
constexpr int32_t OCPP201_UNLOCK_UNKNOWN_CONNECTOR = 3;

constexpr int32_t OCPP201_AVAILABILITY_ACCEPTED = 0;
constexpr int32_t OCPP201_AVAILABILITY_REJECTED = 1;
constexpr int32_t OCPP201_AVAILABILITY_SCHEDULED = 2;

constexpr int32_t OCPP201_OPERATIONAL_INOPERATIVE = 0;
constexpr int32_t OCPP201_OPERATIONAL_OPERATIVE = 1;

struct _OCPP201_CMD61_TriggerMessageRequest {
    _OCPP201_MessageHeader head;
    int32_t requestedMessage = -1; // index in the trigger table
    int32_t evseId = -1;
    int32_t connectorId = -1; // not used
};

struct _OCPP201_CMD61_TriggerMessageResponse {
    _OCPP201_MessageHeader head;
    int32_t status = -1; // 0 Accepted, 2 NotImplemented, other Rejected
    _OCPP201_StatusInfoType statusInfo;
};
