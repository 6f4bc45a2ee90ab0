// Reset of the OCPP 2.0.1 client: the handler judges the request in the
// receive thread; the answer encoder hands the reboot or the EVSE stop to
// charging control and stores the next boot's reason just before it answers.
#pragma once

#include "OcppEnvelope.h"

class COcpp20PlatFormReadThread;
class COcpp20PlatFormWriteThread;

namespace ocpp201reset {

void handleRecvBuf48(COcpp20PlatFormReadThread &r, const OcppMessage &m);
void encodeSendBuf48(COcpp20PlatFormWriteThread &w, int slot);

} // namespace ocpp201reset

void ocpp201RegisterReset();
