// Records every OCPP 2.0.1 message record begins with, and the CALLERROR.
// Each action's own request and answer records (_OCPP201_CMD02_... and so on)
// begin with _OCPP201_MessageHeader and follow with the payload fields in the
// order of the OCPP 2.0.1 schema: a text is a char array one longer than its
// maximum length and always terminated, an enumeration the int32 index of its
// text (-1 when absent or not recognised), an absent optional integer -1.
#pragma once

#include "OcppSignalArgBlock.h"

#include <cstdint>

constexpr int OCPP201_UNIQUE_ID_SIZE = 64;
constexpr int OCPP201_ACTION_NAME_SIZE = 40;
constexpr int OCPP201_REASON_CODE_SIZE = 21; // statusInfo.reasonCode: 20 characters
constexpr int OCPP201_ADDITIONAL_INFO_SIZE = 513; // statusInfo.additionalInfo: 512 characters

struct _OCPP201_MessageHeader {
    int32_t messageTypeId = 2;
    // A parsed record keeps the id as it stood in the frame, quotes included,
    // so that an answer repeats it verbatim.
    char uniqueId[OCPP201_UNIQUE_ID_SIZE] = {};
    char action[OCPP201_ACTION_NAME_SIZE] = {};
};

// OCPP StatusInfoType of the answers that carry one.
struct _OCPP201_StatusInfoType {
    char reasonCode[OCPP201_REASON_CODE_SIZE] = {};
    char additionalInfo[OCPP201_ADDITIONAL_INFO_SIZE] = {};
};

struct _OCPP201_CMD66_CallErrorResponse {
    _OCPP201_MessageHeader head;
    char errorCode[100] = {};
    char errorDescription[255] = {};
};

// Layout of an answer's argument block (slot, action): byte 0 the status or
// result, bytes 7..70 the request's unique id as received, quotes included.
constexpr int OCPP201_BLOCK_UNIQUE_ID = 7;
