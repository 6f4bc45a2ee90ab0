// Listen ports of the station's servers. The defaults are the station's; the
// environment (TCU_PORT_CCM_DC, TCU_PORT_CCM_AC, TCU_PORT_MODBUS) or a test may
// change them so that several stations can run side by side on one machine.
#pragma once

#include <QtGlobal>

namespace tcu {

enum class ListenPort { CcmDc, CcmAc, Modbus };

quint16 listenPort(ListenPort which);
void setListenPort(ListenPort which, quint16 port); // 0 restores the default

} // namespace tcu
