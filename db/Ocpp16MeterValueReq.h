// The OCPP 1.6 MeterValues request as the client builds it and the offline
// meter-value store keeps it. Declared here, with the store, because the
// store is the lowest code that needs it; the OCPP 1.6 client builds and sends it.
#pragma once

#include <cstdint>
#include <cstring>

constexpr int OCPP16_SAMPLED_VALUES = 40;

struct _OCPP16_SAMPLEDVALUE {
    char value[16]; // empty: ends the list
    int32_t context;
    int32_t format;
    int32_t measurand;
    int32_t phase;
    int32_t location;
    int32_t unit;
};

struct _OCPP16_DATA_09_REQ {
    int32_t connectorId;
    int64_t transactionId; // 0 or below: the central system's id is not known yet
    char timestamp[32];
    _OCPP16_SAMPLEDVALUE sampledValue[OCPP16_SAMPLED_VALUES];

    _OCPP16_DATA_09_REQ() { clear(); }
    void clear() { std::memset(static_cast<void *>(this), 0, sizeof(*this)); }
};
