/*
 * Keeps a growing retry pause per key and one earliest due time shared by all keys. givenUp() sets
 * both, takeDue() consumes the due time, and delivered() forgets a key's pause.
 */
#include "ReofferSchedule.h"

#include <QMutexLocker>

#include <algorithm>

namespace ocpp {

qint64 ReofferSchedule::givenUp(const QString &key, qint64 nowMs)
{
    QMutexLocker lock(&m_lock);
    auto it = m_kept.find(key);
    if (it == m_kept.end()) {
        // A new key in a full map pushes out the entry given up longest ago.
        if (m_kept.size() >= kMaxKept) {
            const auto oldest = std::min_element(m_kept.begin(), m_kept.end(), [](const auto &a, const auto &b) {
                return a.second.givenUpAtMs < b.second.givenUpAtMs;
            });
            m_kept.erase(oldest);
        }
        it = m_kept.emplace(key, Kept()).first;
    }
    const qint64 pause = it->second.nextPauseMs;
    // The caller gets the pause before doubling: 1000 now, 2000 next time, up to kMaxPauseMs.
    it->second.nextPauseMs = std::min(pause * 2, kMaxPauseMs);
    it->second.givenUpAtMs = nowMs;
    const qint64 due = nowMs + pause;
    const qint64 was = m_due.load();
    // Zero means nothing is due; otherwise only an earlier time replaces the stored one.
    if (was == 0 || due < was)
        m_due.store(due);
    return pause;
}

void ReofferSchedule::delivered(const QString &key)
{
    QMutexLocker lock(&m_lock);
    m_kept.erase(key);
}

void ReofferSchedule::clear()
{
    QMutexLocker lock(&m_lock);
    m_kept.clear();
    m_due.store(0);
}

bool ReofferSchedule::takeDue(qint64 nowMs)
{
    QMutexLocker lock(&m_lock);
    const qint64 due = m_due.load();
    if (due == 0 || nowMs < due)
        return false;
    m_due.store(0);
    return true;
}

} // namespace ocpp
