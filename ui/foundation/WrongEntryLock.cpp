#include "WrongEntryLock.h"

#include "runtime/Clock.h"

bool WrongEntryLock::locked()
{
    if (m_locking && tcu::monoMs() >= m_until) {
        m_locking = false;
        m_wrong = 0;
    }
    return m_locking;
}

bool WrongEntryLock::noteWrong()
{
    if (locked())
        return false;
    if (++m_wrong < WRONG_ENTRIES_MAX)
        return false;
    int64_t pause = FIRST_PAUSE_MS;
    for (int i = 0; i < m_pauses && pause < PAUSE_MAX_MS; ++i)
        pause *= 2;
    m_pauseMs = pause < PAUSE_MAX_MS ? pause : PAUSE_MAX_MS;
    ++m_pauses;
    m_locking = true;
    m_until = tcu::monoMs() + m_pauseMs;
    return true;
}
