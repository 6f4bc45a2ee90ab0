// Records of remote start and stop (RequestStartTransaction,
// RequestStopTransaction) and of reservations (ReserveNow,
// CancelReservation, ReservationStatusUpdate).
#pragma once

#include "Ocpp201Records.h"
#include "OcppAuthRecords.h"
#include "OcppProfileRecords.h"

#include <cstdint>

struct _OCPP201_CMD44_RequestStartTransactionRequest {
    _OCPP201_MessageHeader head;
    int32_t evseId = 0;
    int32_t remoteStartId = 0;
    _OCPP201_IdTokenType idToken;
    // the received token's length in bytes: a longer one than the field holds is refused
    int32_t idTokenBytes = 0;
    bool hasProfile = false;
    _OCPP201_ChargingProfileType chargingProfile; // defaults of ocpp201ProfileDefaults
    _OCPP201_IdTokenType groupIdToken;
    int32_t groupIdTokenBytes = 0; // received length, as for the token
};

struct _OCPP201_CMD44_RequestStartTransactionResponse {
    _OCPP201_MessageHeader head;
    int32_t status = 1; // 0 "Accepted", any other value "Rejected"
    char transactionId[OCPP201_TRANSACTION_ID_SIZE] = {};
    _OCPP201_StatusInfoType statusInfo;
};

struct _OCPP201_CMD45_RequestStopTransactionRequest {
    _OCPP201_MessageHeader head;
    char transactionId[OCPP201_TRANSACTION_ID_SIZE] = {};
};

struct _OCPP201_CMD45_RequestStopTransactionResponse {
    _OCPP201_MessageHeader head;
    int32_t status = 1; // 0 "Accepted", any other value "Rejected"
    _OCPP201_StatusInfoType statusInfo;
};

struct _OCPP201_CMD47_ReserveNowRequest {
    _OCPP201_MessageHeader head;
    int32_t id = 0;
    char expiryDateTime[40] = {};
    int32_t connectorType = 25; // not read: the station ignores it
    int32_t evseId = -1;
    _OCPP201_IdTokenType idToken;
    _OCPP201_IdTokenType groupIdToken;
    int32_t idTokenBytes = 0; // received lengths, as for RequestStartTransaction
    int32_t groupIdTokenBytes = 0;
};

enum Ocpp201ReserveStatus : int32_t {
    OCPP201_RESERVE_ACCEPTED = 1,
    OCPP201_RESERVE_FAULTED = 2,
    OCPP201_RESERVE_OCCUPIED = 3,
    OCPP201_RESERVE_REJECTED = 4,
    OCPP201_RESERVE_UNAVAILABLE = 5,
};

struct _OCPP201_CMD47_ReserveNowResponse {
    _OCPP201_MessageHeader head;
    int32_t status = OCPP201_RESERVE_REJECTED;
    _OCPP201_StatusInfoType statusInfo;
};

struct _OCPP201_CMD03_CancelReservationRequest {
    _OCPP201_MessageHeader head;
    int32_t reservationId = -1;
};

struct _OCPP201_CMD03_CancelReservationResponse {
    _OCPP201_MessageHeader head;
    int32_t status = 1; // 0 "Accepted", any other value "Rejected"
    _OCPP201_StatusInfoType statusInfo;
};

struct _OCPP201_CMD46_ReservationStatusUpdateRequest {
    _OCPP201_MessageHeader head;
    int32_t reservationId = 0;
    int32_t reservationUpdateStatus = 0; // 1 "Removed", any other value "Expired"
};
