// Charging profiles of the OCPP 2.0.1 client: SetChargingProfile and
// ClearChargingProfile change the stored set and rebuild the guns' limit
// tables; GetCompositeSchedule rebuilds one EVSE's tables and answers what
// they will allow; GetChargingProfiles answers at once and then reports each
// matching stored profile with one ReportChargingProfiles CALL per EVSE.
//
// The handlers run on the receive thread and hold no lock of their own while
// they store or rebuild; the rebuild takes the gun's profile lock, then the
// limit-table lock, then the profile database lock. A refused request stores,
// deletes and rebuilds nothing.
#pragma once

#include "OcppProfileRecords.h"

#include <cstdint>
#include <memory>

class COcpp20PlatFormReadThread;
class COcpp20PlatFormWriteThread;
struct OcppMessage;

// Registers the handlers, answer encoders and the report sender (at start-up,
// before the threads run).
void ocpp201RegisterChargingProfiles();

namespace ocpp201profiles {

void handleRecvBuf51(COcpp20PlatFormReadThread &reader, const OcppMessage &m);
void handleRecvBuf07(COcpp20PlatFormReadThread &reader, const OcppMessage &m);
void handleRecvBuf20(COcpp20PlatFormReadThread &reader, const OcppMessage &m);
void handleRecvBuf19(COcpp20PlatFormReadThread &reader, const OcppMessage &m);

void encodeSendBuf51(COcpp20PlatFormWriteThread &writer, int slot);
void encodeSendBuf07(COcpp20PlatFormWriteThread &writer, int slot);
void encodeSendBuf20(COcpp20PlatFormWriteThread &writer, int slot);
void encodeSendBuf19(COcpp20PlatFormWriteThread &writer, int slot);
// Sends the oldest queued report and posts the next one; 255 when the queue
// was empty, else the pump's result.
uint8_t encodeSendBuf43(COcpp20PlatFormWriteThread &writer);

// Rebuilds the limit tables of a gun (0 the pile) from time; nothing when the
// gun has no charging object.
void Smat_charege_add_Table(int pile, uint32_t time, int flag, int gun);

// The report queue of a pile, first in first out, one lock around each use.
void reportQueueAppend(int pile, std::unique_ptr<_OCPP201_CMD43_ReportChargingProfilesRequest> report);
int reportQueueSize(int pile);
void reportQueueClear(int pile);

} // namespace ocpp201profiles
