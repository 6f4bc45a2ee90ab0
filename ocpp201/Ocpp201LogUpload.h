// GetLog (24) and LogStatusNotification (31) of the OCPP 2.0.1 client.
//
// The receive thread exports the requested log under "../log/" with the
// station's own file name before it answers; the network thread's pass
// uploads it (COcpp20PlatFormWriteThread::mythread_DiagnosticsFlag_run), and
// the upload's statuses go out in order from the send thread's pile pass.
#pragma once

class COcpp20PlatFormReadThread;
class COcpp20PlatFormWriteThread;
struct OcppMessage;

// Registers the handlers and encoders (at start-up, before the threads run).
void ocpp201RegisterLogUpload();

namespace ocpp201log {

void handleRecvBuf24(COcpp20PlatFormReadThread &reader, const OcppMessage &m);
void encodeSendBuf24(COcpp20PlatFormWriteThread &writer, int slot);
void handleRecvBuf31(COcpp20PlatFormReadThread &reader, const OcppMessage &m);
// "BadMessage" .. "AcceptedCanceled" for 0..7; "" outside.
const char *uploadLogStatusText(int status);

} // namespace ocpp201log
