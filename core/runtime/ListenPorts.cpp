/*
 * Looks a port up afresh at each call: first the value set by setListenPort, then the environment,
 * then the built-in number.
 */
#include "runtime/ListenPorts.h"

#include <QByteArray>
#include <atomic>

namespace tcu {

namespace {

// Indexed by the ListenPort value; 0 means not set.
std::atomic<quint16> g_ports[3] = {{0}, {0}, {0}};

quint16 fromEnv(const char *name, quint16 fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    // Text that is no integer, or a value such as 0 or 70000, gives the fallback.
    return ok && v > 0 && v < 65536 ? quint16(v) : fallback;
}

} // namespace

quint16 listenPort(ListenPort which)
{
    const int i = int(which);
    const quint16 set = g_ports[i].load();
    if (set)
        return set;
    switch (which) {
    case ListenPort::CcmDc:
        return fromEnv("TCU_PORT_CCM_DC", 15000);
    case ListenPort::CcmAc:
        return fromEnv("TCU_PORT_CCM_AC", 15001);
    case ListenPort::Modbus:
        return fromEnv("TCU_PORT_MODBUS", 502);
    }
    return 0;
}

void setListenPort(ListenPort which, quint16 port) { g_ports[int(which)].store(port); }

} // namespace tcu
