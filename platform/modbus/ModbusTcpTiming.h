// Fixed waits of the Modbus TCP server. The station's values are the
// defaults; tests shorten them. Every wait runs on the station clock
// (runtime/Clock.h).
#pragma once

#include <QtGlobal>

namespace modbus {

struct Timing {
    int warmUpRounds = 120; // image refreshes before the server opens
    quint32 pauseMs = 1000; // pause after each warm-up refresh and before a listener is tried again
    quint32 recvTimeoutMs = 30000; // a client silent this long is dropped
    quint32 frameTimeoutMs = 5000; // a request begun and not whole this long drops its client
    quint32 sendStallMs = 10000; // a client whose answers wait and none of them went out this long is dropped
};

Timing timing();
// Tests; Timing() restores the station's values.
void setTiming(const Timing &t);

} // namespace modbus
