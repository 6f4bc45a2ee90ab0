// Installs every central-system request handler of this file family:
// configuration, remote control and TriggerMessage.
#pragma once

namespace ocpp16 {

void registerRemoteRequests();

} // namespace ocpp16
