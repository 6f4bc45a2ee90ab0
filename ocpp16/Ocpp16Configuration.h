// GetConfiguration and ChangeConfiguration of the OCPP 1.6 keys (and the
// AuthorizationKey, which is no key of the table but the station's password).
#pragma once

namespace ocpp16 {

void registerConfiguration();

} // namespace ocpp16
