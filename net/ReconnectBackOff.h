// The wait before each attempt to connect again after the central system's
// link was lost: short at first, so a server that is back is found within a
// second or two, then doubling up to a ceiling, so one that stays away is
// not hammered. The wait ends at once when the caller stops.
#pragma once

#include "runtime/WakeEvent.h"

#include <functional>

class ReconnectBackOff {
public:
    static constexpr qint64 kFirstMs = 1000;
    // A server back after a long outage is found within 8 s, so the charges
    // that ended meanwhile reach it soon; an attempt every 8 s loads no server.
    static constexpr qint64 kMaxMs = 8000;

    // The wait before the next attempt: kFirstMs after a reset, then twice
    // the last one, at most kMaxMs.
    qint64 next();
    void reset() { m_next = kFirstMs; }
    // Sits out the next wait on the owner's wake event; false when stopped()
    // came first (it is looked at on every post).
    bool wait(tcu::WakeEvent &wake, const std::function<bool()> &stopped);

private:
    qint64 m_next = kFirstMs;
};
