// Message records of the OCPP 1.6 client.
#pragma once

#include "OcppSignalArgBlock.h"

#include <cstdint>

// Common head that the records below embed as their first member. The default messageType 2 is the
// OCPP-J number of a request (CALL), and the zero-filled arrays make a text that was not set read
// as empty.
struct _OCPP16_MSG_HEADER {
    int32_t messageType = 2;
    char uniqueId[64] = {};
    char action[32] = {};
};

struct _OCPP16_DATA_02_REQ {
    _OCPP16_MSG_HEADER head;
    char chargeBoxSerialNumber[30] = {};
    char chargePointModel[30] = {};
    char chargePointSerialNumber[30] = {};
    char chargePointVendor[30] = {};
    char firmwareVersion[50] = {};
    char iccid[30] = {};
    char imsi[30] = {};
    char meterSerialNumber[30] = {};
    char meterType[30] = {};
};

struct _OCPP16_DATA_02_CONF {
    _OCPP16_MSG_HEADER head;
    char currentTime[40] = {};
    int32_t interval = 0;
    char status[24] = {};
};

// Has no member beyond the head, as this request carries no data.
struct _OCPP16_DATA_08_REQ {
    _OCPP16_MSG_HEADER head;
};

struct _OCPP16_DATA_14_REQ {
    _OCPP16_MSG_HEADER head;
    int32_t connectorId = 0;
    int32_t errorCode = 0;
    char info[50] = {};
    int32_t status = 0;
    char timestamp[32] = {};
    char vendorId[255] = {};
    char vendorErrorCode[50] = {};
};
