// Reservations of the OCPP 2.0.1 client: ReserveNow and CancelReservation
// write and clear the reservation records of the guns (and of the pile for a
// reservation without EVSE) and the reservation table; ReservationStatusUpdate
// reports a reservation that charging control ended.
#pragma once

#include "OcppEnvelope.h"

#include <cstdint>

class COcpp20PlatFormReadThread;
class COcpp20PlatFormWriteThread;

namespace ocpp201reservations {

void handleRecvBuf47(COcpp20PlatFormReadThread &r, const OcppMessage &m);
void encodeSendBuf47(COcpp20PlatFormWriteThread &w, int slot);
void handleRecvBuf03(COcpp20PlatFormReadThread &r, const OcppMessage &m);
void encodeSendBuf03(COcpp20PlatFormWriteThread &w, int slot);
// The CALL of the reservation charging control posted for the gun (the
// record copied into the gun's argument block).
uint8_t encodeSendBuf46(COcpp20PlatFormWriteThread &w, int gun);

void registerHandlers();

} // namespace ocpp201reservations
