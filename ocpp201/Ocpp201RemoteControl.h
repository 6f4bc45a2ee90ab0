// Remote start and stop of the OCPP 2.0.1 client: RequestStartTransaction
// and RequestStopTransaction. The handlers judge the request from the gun's
// state in the receive thread; the answer encoders, run by the send thread's
// connector pass, hand a start over to charging control and answer.
#pragma once

#include "OcppEnvelope.h"

class COcpp20PlatFormReadThread;
class COcpp20PlatFormWriteThread;

namespace ocpp201remote {

void handleRecvBuf44(COcpp20PlatFormReadThread &r, const OcppMessage &m);
void encodeSendBuf44(COcpp20PlatFormWriteThread &w, int slot);
void handleRecvBuf45(COcpp20PlatFormReadThread &r, const OcppMessage &m);
void encodeSendBuf45(COcpp20PlatFormWriteThread &w, int slot);

} // namespace ocpp201remote

// Registers the handlers and encoders above (and the reservations').
void ocpp201RegisterRemoteControl();
