// Installs every central-system request handler of this file family:
// configuration, remote control, TriggerMessage and DataTransfer, with the profile store
// that a remote start carrying a charging profile needs.
#pragma once

namespace ocpp16 {

void registerRemoteRequests();

} // namespace ocpp16
