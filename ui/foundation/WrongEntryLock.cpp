#include "WrongEntryLock.h"

#include "EntryPauseStore.h"
#include "runtime/Clock.h"

namespace {

constexpr int kMaxPauses = 32; // far beyond the doublings up to PAUSE_MAX_MS

} // namespace

WrongEntryLock::WrongEntryLock(const QString &name, quint32 tag) : m_name(name), m_tag(tag) { restore(); }

void WrongEntryLock::restore()
{
    entrypause::Stored s;
    if (!entrypause::load(m_name, s))
        return;
    if (s.tag != m_tag) {
        entrypause::save(m_name, nullptr); // another holder's: gone with it
        return;
    }
    m_wrong = qBound(0, s.wrong, WRONG_ENTRIES_MAX);
    m_pauses = qBound(0, s.pauses, kMaxPauses);
    m_pauseMs = qBound<int64_t>(0, s.pauseMs, PAUSE_MAX_MS);
    if (s.untilEpochMs <= 0)
        return;
    // What is left on the wall clock, never more than the pause's length: a
    // clock set back since cannot make the pause endless.
    const int64_t left = qBound<int64_t>(0, s.untilEpochMs - tcu::clock().nowMs(), m_pauseMs);
    m_locking = true;
    m_until = tcu::monoMs() + left;
    locked(); // a pause that ran out while the station was off ends here
}

void WrongEntryLock::store()
{
    if (m_name.isEmpty())
        return;
    if (m_wrong == 0 && m_pauses == 0 && !m_locking) {
        entrypause::save(m_name, nullptr);
        return;
    }
    entrypause::Stored s;
    s.tag = m_tag;
    s.wrong = m_wrong;
    s.pauses = m_pauses;
    s.pauseMs = m_pauseMs;
    s.untilEpochMs = m_locking ? pausedUntilMs() : 0;
    entrypause::save(m_name, &s);
}

bool WrongEntryLock::locked()
{
    if (m_locking && tcu::monoMs() >= m_until) {
        m_locking = false;
        m_wrong = 0;
        store();
    }
    return m_locking;
}

int64_t WrongEntryLock::pausedUntilMs()
{
    if (!m_locking)
        return 0;
    const int64_t left = m_until - tcu::monoMs();
    return left > 0 ? tcu::clock().nowMs() + left : 0;
}

bool WrongEntryLock::noteWrong()
{
    if (locked())
        return false;
    if (++m_wrong < WRONG_ENTRIES_MAX) {
        store();
        return false;
    }
    int64_t pause = FIRST_PAUSE_MS;
    for (int i = 0; i < m_pauses && pause < PAUSE_MAX_MS; ++i)
        pause *= 2;
    m_pauseMs = pause < PAUSE_MAX_MS ? pause : PAUSE_MAX_MS;
    if (m_pauses < kMaxPauses)
        ++m_pauses;
    m_locking = true;
    m_until = tcu::monoMs() + m_pauseMs;
    store();
    return true;
}

void WrongEntryLock::noteRight()
{
    if (m_wrong == 0 && m_pauses == 0 && !m_locking)
        return;
    m_wrong = 0;
    m_pauses = 0;
    m_locking = false;
    m_until = 0;
    m_pauseMs = 0;
    store();
}
