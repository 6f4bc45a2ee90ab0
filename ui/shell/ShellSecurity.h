// Security events raised by the screens go to the central system only on an
// OCPP 1.6 pile; the OCPP 2.0.1 client drops them and the operator platform
// has none.
#pragma once

namespace shell {

void raiseSecurityEvent(int id);

} // namespace shell
