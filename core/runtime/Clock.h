// The station's clock and sleeper. Every fixed wait of the system (reconnect
// pauses, answer waits, accept rotations, polling steps) sleeps through here,
// so that tests can replace time with a clock of their own.
#pragma once

#include <QtGlobal>

namespace tcu {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the epoch, as the system clock gives them.
    virtual qint64 nowMs() = 0;
    // Blocks the calling thread for the given time.
    virtual void sleepMs(quint32 ms) = 0;
};

Clock &clock();
// Installs a clock (tests); nullptr restores the system clock. Returns the previous one.
Clock *setClock(Clock *replacement);

inline qint64 nowSecs() { return clock().nowMs() / 1000; }
inline void sleepMs(quint32 ms) { clock().sleepMs(ms); }

} // namespace tcu
