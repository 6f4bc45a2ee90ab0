#include "runtime/WakeEvent.h"

#include <QMutexLocker>
#include <QThread>
#include <algorithm>

namespace tcu {

namespace {

// A wait ends when its thread is asked to stop (tests end their threads so;
// the station's threads run for ever). Whoever asks also posts the event, so
// a thread blocked on the system clock sees it at once.
bool stopAsked()
{
    QThread *t = QThread::currentThread();
    return t && t->isInterruptionRequested();
}

} // namespace

void WakeEvent::post()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_posted = true;
        ++m_generation;
    }
    m_cv.notify_all();
}

bool WakeEvent::take()
{
    std::lock_guard<std::mutex> lock(m_lock);
    const bool was = m_posted;
    m_posted = false;
    return was;
}

bool WakeEvent::waitUntil(qint64 dueMs, quint32 stepMs)
{
    Clock &c = clock();
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_posted) {
        if ((dueMs != NO_DUE && c.monoMs() >= dueMs) || stopAsked())
            return false;
        c.waitOn(m_cv, lock, dueMs, stepMs);
    }
    m_posted = false;
    return true;
}

bool WakeEvent::waitUntil(const std::function<bool()> &ready, qint64 dueMs, quint32 stepMs)
{
    Clock &c = clock();
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        const uint64_t seen = m_generation;
        lock.unlock();
        const bool ok = ready();
        lock.lock();
        if (ok)
            return true;
        if (seen != m_generation)
            continue; // posted while ready() ran: look again
        if ((dueMs != NO_DUE && c.monoMs() >= dueMs) || stopAsked())
            return false;
        c.waitOn(m_cv, lock, dueMs, stepMs);
    }
}

void WakeList::add(WakeEvent *event)
{
    QMutexLocker lock(&m_lock);
    if (event && std::find(m_events.begin(), m_events.end(), event) == m_events.end())
        m_events.push_back(event);
}

void WakeList::remove(WakeEvent *event)
{
    QMutexLocker lock(&m_lock);
    m_events.erase(std::remove(m_events.begin(), m_events.end(), event), m_events.end());
}

void WakeList::post()
{
    QMutexLocker lock(&m_lock);
    for (WakeEvent *e : m_events)
        e->post();
}

bool PeriodTimer::fire(qint64 now)
{
    if (m_due == NO_DUE || now < m_due)
        return false;
    m_due += m_period;
    if (m_period <= 0 || m_due <= now)
        m_due = now + (m_period > 0 ? m_period : 0);
    return true;
}

} // namespace tcu
