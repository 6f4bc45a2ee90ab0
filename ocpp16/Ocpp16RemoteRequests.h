// Installs every central-system request handler of this file family:
// configuration, remote control, TriggerMessage, the local authorisation
// list, reservations and DataTransfer, with the profile store that a remote
// start carrying a charging profile needs, and the security extension's
// certificate requests and SecurityEventNotification.
#pragma once

namespace ocpp16 {

void registerRemoteRequests();

} // namespace ocpp16
