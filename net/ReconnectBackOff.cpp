/*
 * Hands out waits of 1, 2, 4, then 8 s, and sits each one out unless stopped() turns true.
 */
#include "ReconnectBackOff.h"

#include <algorithm>

qint64 ReconnectBackOff::next()
{
    const qint64 wait = m_next;
    m_next = std::min(m_next * 2, kMaxMs);
    return wait;
}

bool ReconnectBackOff::wait(tcu::WakeEvent &wake, const std::function<bool()> &stopped)
{
    const qint64 ms = next();
    wake.waitUntil(stopped, tcu::monoMs() + ms, quint32(ms));
    return !stopped();
}
