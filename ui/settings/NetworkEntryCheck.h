// Checks of the values typed on the network settings form before they reach
// the parameter file. Each value also goes into a fixed-width field of the
// pile record at the next start (or at once), into the WebSocket request or
// into a network command, so a value that would be cut or would change the
// shape of a request line is refused whole.
#pragma once

#include <QString>

namespace netentry {

// Highest port of the central-system, local and test ports; the Modbus
// server port stops one below.
constexpr int kMaxPort = 65535;
constexpr int kMaxModbusPort = 65534;

// A dotted IPv4 address of four parts 0 to 255, up to three digits each
// (leading zeros allowed), nothing around it.
bool isIPv4(const QString &text);

// The port number of a whole decimal number from 1 to maxPort, else -1.
int portNumber(const QString &text, int maxPort);

// The text fits a record field of `width` bytes with its terminator.
bool fitsField(const QString &text, int width);

// No space or control character anywhere: the text goes into a request line
// or a header of the central-system connection.
bool isLineSafe(const QString &text);

// The value of an OCPP version field after a keystroke: only a lone "1" or
// "2" stays.
QString filterOcppVersion(const QString &text);

} // namespace netentry
