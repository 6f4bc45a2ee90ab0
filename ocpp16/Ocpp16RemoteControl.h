// The central system's remote-control requests: ChangeAvailability,
// ClearCache, RemoteStartTransaction, RemoteStopTransaction, Reset and
// UnlockConnector. The reader's handler decides the answer from the gun and
// station state; the answer pass applies an accepted change to the request
// fields the charging threads poll, then answers.
#pragma once

namespace ocpp16 {

// Installs the handlers in the reader and the answers in the writer.
void registerRemoteControl();

} // namespace ocpp16
