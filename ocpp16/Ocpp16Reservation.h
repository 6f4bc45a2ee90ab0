// The central system's reservation requests: ReserveNow (a gun, or the
// station as a whole on connector 0) and CancelReservation. A reservation is
// the charging thread object's reservation record, mirrored in the
// reservation table; the record changes as a whole under the gun record's
// lock, and only after its row is stored or removed.
#pragma once

#include "Ocpp16Records.h"
#include "records/TextField.h"

struct _OCPP16_DATA_24_REQ {
    _OCPP16_MSG_HEADER head;
    int32_t connectorId = 0;
    char expiryDate[40] = {};
    char idTag[ID_TOKEN_SIZE] = {};
    char parentIdTag[ID_TOKEN_SIZE] = {};
    int32_t reservationId = 0;
};

struct _OCPP16_DATA_23_REQ {
    _OCPP16_MSG_HEADER head;
    int32_t reservationId = 0;
};

namespace ocpp16 {

// Installs the handlers in the reader and the answers in the writer.
void registerReservation();

// A slot's OCPP connector status with its reservation record applied: the
// record says whether the slot is reserved before the charging thread's work
// status catches up (Available becomes Reserved), and after it ended (Reserved
// becomes Available).
int withReservation(int ocppStatus, int reserveStatus);

} // namespace ocpp16
