// Absolute board paths (removable storage, /etc, /sys, the modem port) are
// reached through a configurable root: empty on the board, a folder of the
// working tree on a PC or in tests.
#pragma once

#include <QString>

namespace board {

// Root prefixed to absolute board paths. Default: empty on the board; on other
// builds the value of TCU_BOARD_ROOT, else "../board" (beside "bin").
QString root();
void setRoot(const QString &rootFolder);

// Maps an absolute board path ("/etc/resolv.conf") to the file to use.
QString path(const QString &absolutePath);

// Name of the 4G modem's AT port (default "/dev/ttyUSB2", mapped through the
// root unless set explicitly; TCU_MODEM_PORT overrides it).
QString modemPort();
void setModemPort(const QString &portName);

} // namespace board
