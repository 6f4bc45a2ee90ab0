/*
 * Tracks one awaited answer under a mutex: the writer calls sent() and wait(), and the reader's
 * answered() clears the id, which ends the wait.
 */
#include "CallInFlight.h"

#include <QMutexLocker>

void CallInFlight::sent(const QByteArray &uniqueId, qint64 dueMs)
{
    QMutexLocker lock(&m_lock);
    m_id = uniqueId;
    m_due = dueMs;
}

void CallInFlight::clear()
{
    QMutexLocker lock(&m_lock);
    m_id.clear();
}

bool CallInFlight::answered(const QByteArray &uniqueId)
{
    QMutexLocker lock(&m_lock);
    // With nothing awaited, even an empty id must not match.
    if (m_id.isEmpty() || m_id != uniqueId)
        return false;
    m_id.clear();
    return true;
}

void CallInFlight::wait(tcu::WakeEvent &wake, const std::function<bool()> &giveUp, quint32 stepMs)
{
    qint64 due;
    {
        QMutexLocker lock(&m_lock);
        if (m_id.isEmpty())
            return;
        due = m_due;
    }
    // Runs without the lock, or answered() could not clear the id.
    wake.waitUntil(
        [&] {
            {
                QMutexLocker lock(&m_lock);
                if (m_id.isEmpty())
                    return true;
            }
            return giveUp();
        },
        due, stepMs);
    clear(); // answered, or its time is over
}
