// Records of the OCPP 2.0.1 transaction events and meter values: one sampled
// value, a meter value of up to 40 of them, the MeterValues request, the
// TransactionEvent request and answer, and the GetTransactionStatus records.
// Enumerations are int32 indexes of their texts, -1 when absent.
#pragma once

#include "Ocpp201Records.h"

#include <cstdint>
#include <vector>

constexpr float OCPP201_SAMPLE_UNUSED = -1000000000.0f;
constexpr int OCPP201_SAMPLED_VALUES = 40;
constexpr int OCPP201_TX_METER_VALUES = 100;
constexpr int OCPP201_TX_ID_SIZE = 37; // 36 characters
constexpr int OCPP201_ID_TOKEN_SIZE = 37; // 36 characters
constexpr int OCPP201_TIME_SIZE = 40; // 39 characters

// ReadingContextEnumType
enum Ocpp201ReadingContext : int32_t {
    CTX_INTERRUPTION_BEGIN = 0,
    CTX_INTERRUPTION_END = 1,
    CTX_OTHER = 2,
    CTX_SAMPLE_CLOCK = 3,
    CTX_SAMPLE_PERIODIC = 4,
    CTX_TRANSACTION_BEGIN = 5,
    CTX_TRANSACTION_END = 6,
    CTX_TRIGGER = 7,
};

// Where a sample goes (createMeterValues_allData_new).
enum Ocpp201SampleDestination : int {
    SAMPLE_TO_METER_VALUES = 0,
    SAMPLE_TO_TX_ENDED_CLOCK = 1,
    SAMPLE_TO_TX_UPDATED = 2,
    SAMPLE_TO_TX_ENDED = 3,
    SAMPLE_TO_TRIGGER = 4,
};

// Indexes of the measurand table (0..24 MeasurandEnumType, 25..28 the
// station's own additions, which are never sent).
enum Ocpp201Measurand : int32_t {
    MEAS_CURRENT_EXPORT = 0,
    MEAS_CURRENT_IMPORT = 1,
    MEAS_CURRENT_OFFERED = 2,
    MEAS_ENERGY_ACTIVE_EXPORT_REGISTER = 3,
    MEAS_ENERGY_ACTIVE_IMPORT_REGISTER = 4,
    MEAS_ENERGY_ACTIVE_IMPORT_INTERVAL = 8,
    MEAS_FREQUENCY = 16,
    MEAS_POWER_ACTIVE_IMPORT = 18,
    MEAS_POWER_FACTOR = 19,
    MEAS_POWER_OFFERED = 20,
    MEAS_SOC = 23,
    MEAS_VOLTAGE = 24,
    MEAS_RPM = 25,
    MEAS_TEMPERATURE = 26,
    MEAS_CURRENT_DEMAND = 27,
    MEAS_VOLTAGE_DEMAND = 28,
};

enum Ocpp201Location : int32_t { LOC_BODY = 0, LOC_CABLE = 1, LOC_EV = 2, LOC_INLET = 3, LOC_OUTLET = 4 };

struct _OCPP201_SampledValueType {
    float value = OCPP201_SAMPLE_UNUSED;
    int32_t context = -1;
    int32_t measurand = -1;
    int32_t phase = -1;
    int32_t location = -1;
    char unit[21] = {};
    int32_t multiplier = -999999;
};

struct _OCPP201_MeterValueType {
    char timestamp[OCPP201_TIME_SIZE] = {};
    _OCPP201_SampledValueType sampledValue[OCPP201_SAMPLED_VALUES];
};

struct _OCPP201_CMD32_MeterValuesRequest {
    _OCPP201_MessageHeader head;
    int32_t evseId = 0;
    _OCPP201_MeterValueType meterValue;
};

struct _OCPP201_TxIdToken {
    char idToken[OCPP201_ID_TOKEN_SIZE] = {};
    int32_t type = -1; // IdTokenEnumType
};

struct _OCPP201_CMD60_TransactionEventRequest {
    _OCPP201_MessageHeader head;
    int32_t eventType = 0; // 0 Ended, 1 Started, 2 Updated
    char timestamp[OCPP201_TIME_SIZE] = {};
    int32_t triggerReason = 0;
    int32_t seqNo = 0;
    uint8_t offline = 0;
    int32_t numberOfPhasesUsed = -1;
    int32_t cableMaxCurrent = -1;
    int32_t reservationId = -1;
    char transactionId[OCPP201_TX_ID_SIZE] = {};
    int32_t chargingState = -1;
    int32_t timeSpentCharging = -1;
    int32_t stoppedReason = -1;
    int32_t remoteStartId = -1;
    _OCPP201_TxIdToken idToken;
    int32_t evseId = 0;
    int32_t connectorId = 0;
    // At most OCPP201_TX_METER_VALUES entries, oldest first.
    std::vector<_OCPP201_MeterValueType> meterValue;

    // The station's own bookkeeping, never sent: the charge-history row (id
    // and gun) an Ended event reports; 0 when none.
    uint32_t recordId = 0;
    int32_t recordGun = 0;
    // The idToken is the charge's start password: never logged.
    uint8_t secretIdToken = 0;
};

struct _OCPP201_CMD60_TransactionEventResponse {
    _OCPP201_MessageHeader head;
    float totalCost = -1.0f;
    int32_t chargingPriority = -1;
    int32_t idTokenStatus = -1; // idTokenInfo.status, AuthorizationStatusEnumType
    char cacheExpiryDateTime[OCPP201_TIME_SIZE] = {};
    int32_t idTokenChargingPriority = -1;
    _OCPP201_TxIdToken groupIdToken;
    int32_t personalMessageFormat = -1;
    int32_t updatedMessageFormat = -1; // updatedPersonalMessage
    char updatedMessageLanguage[9] = {};
    char updatedMessageContent[513] = {};
};

struct _OCPP201_CMD27_GetTransactionStatusRequest {
    _OCPP201_MessageHeader head;
    char transactionId[OCPP201_TX_ID_SIZE] = {};
};

struct _OCPP201_CMD27_GetTransactionStatusResponse {
    _OCPP201_MessageHeader head;
    uint8_t ongoingIndicator = 0;
    uint8_t messagesInQueue = 0;
    uint8_t noTransaction = 0;
};

// Argument block of the GetTransactionStatus answer (byte 0 messagesInQueue,
// byte 1 ongoingIndicator, byte 2 the no-transaction mark, 7..70 the id).
constexpr int OCPP201_BLOCK27_IN_QUEUE = 0;
constexpr int OCPP201_BLOCK27_ONGOING = 1;
constexpr int OCPP201_BLOCK27_NO_TX = 2;
