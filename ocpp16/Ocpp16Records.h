// Message records of the OCPP 1.6 client and the pump's argument block.
#pragma once

#include <cstdint>

constexpr int SIGNAL_ARG_BLOCK_SIZE = 583;

// One slot's arguments for one action. Bytes 0..6: small values of the action
// (for an answer, byte 0 is the status to answer); 7..70: the request's unique
// id as received, quotes included; 71..582: action data.
struct SignalArgBlock {
    uint8_t bytes[SIGNAL_ARG_BLOCK_SIZE];
    uint8_t *small() { return bytes; }
    char *uniqueId() { return reinterpret_cast<char *>(bytes + 7); }
    uint8_t *data() { return bytes + 71; }
};
static_assert(sizeof(SignalArgBlock) == SIGNAL_ARG_BLOCK_SIZE, "argument block size");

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
