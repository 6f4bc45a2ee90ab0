// Records of the central-system requests the station answers with a fixed
// answer: DataTransfer, CostUpdated, ClearDisplayMessage, GetDisplayMessages.
#pragma once

#include "Ocpp201Records.h"

#include <cstdint>

struct _OCPP201_CMD13A65_DataTransferRequest {
    _OCPP201_MessageHeader head;
    char messageId[51] = {};
    char data[512] = {};
    char vendorId[256] = {};
};

struct _OCPP201_CMD13A65_DataTransferResponse {
    _OCPP201_MessageHeader head;
    int32_t status = -1; // 0 Accepted, 1 Rejected, 2 UnknownMessageId, 3 UnknownVendorId
    char data[512] = {};
    _OCPP201_StatusInfoType statusInfo;
};

struct _OCPP201_CMD11_CostUpdatedRequest {
    _OCPP201_MessageHeader head;
    double totalCost = -1.0;
    char transactionId[37] = {};
};

struct _OCPP201_CMD11_CostUpdatedResponse {
    _OCPP201_MessageHeader head;
};

struct _OCPP201_CMD08_ClearDisplayMessageRequest {
    _OCPP201_MessageHeader head;
    int32_t id = -1;
};

struct _OCPP201_CMD08_ClearDisplayMessageResponse {
    _OCPP201_MessageHeader head;
    int32_t status = -1; // 0 Accepted, other Unknown
    _OCPP201_StatusInfoType statusInfo;
};

struct _OCPP201_CMD21_GetDisplayMessagesRequest {
    _OCPP201_MessageHeader head;
    int32_t id = -1; // first entry of the "id" array
    int32_t requestId = -1;
    int32_t priority = -1; // 0 AlwaysFront, 1 InFront, 2 NormalCycle
    int32_t state = -1; // 0 Charging, 1 Faulted, 2 Idle, 3 Unavailable
};

struct _OCPP201_CMD21_GetDisplayMessagesResponse {
    _OCPP201_MessageHeader head;
    int32_t status = -1; // 0 Accepted, other Unknown
    _OCPP201_StatusInfoType statusInfo;
};

// Answer status codes.
constexpr int32_t OCPP201_DATA_TRANSFER_REJECTED = 1;
constexpr int32_t OCPP201_DISPLAY_UNKNOWN = 1;
