// The status reports of one action (a firmware, diagnostics or log upload
// status notification), oldest first. Reports are never merged: each one
// posted goes out once, in order, and the next only after the exchange of the
// one before has ended (answer, error, or given up). At most `capacity`
// reports wait; the one in flight does not count. On overflow the oldest
// waiting one is dropped (the caller logs it).
//
//   sender:  if (q.takeHead(r)) { send(r); q.headDone(); }
//   poster:  if (auto dropped = q.push(r)) log(*dropped);
//
// Thread-safe; waitEmpty() blocks until the queue is empty.
#pragma once

#include "runtime/WakeEvent.h"

#include <QMutex>
#include <QMutexLocker>

#include <deque>
#include <functional>
#include <optional>

namespace tcu {

template <typename Report>
class StatusReportQueue {
public:
    static constexpr int kDefaultCapacity = 16;

    explicit StatusReportQueue(int capacity = kDefaultCapacity) : m_capacity(capacity < 1 ? 1 : capacity) {}
    StatusReportQueue(const StatusReportQueue &) = delete;
    StatusReportQueue &operator=(const StatusReportQueue &) = delete;

    int capacity() const { return m_capacity; }

    // Appends the report; returns the dropped one when the queue was full.
    std::optional<Report> push(const Report &report)
    {
        QMutexLocker lock(&m_lock);
        std::optional<Report> dropped;
        const size_t first = m_inFlight ? 1 : 0;
        if (m_items.size() - first >= size_t(m_capacity)) {
            dropped = m_items[first];
            m_items.erase(m_items.begin() + long(first));
        }
        m_items.push_back(report);
        return dropped;
    }

    // The head, now in flight; false when none waits.
    bool takeHead(Report &report)
    {
        QMutexLocker lock(&m_lock);
        if (m_items.empty())
            return false;
        report = m_items.front();
        m_inFlight = true;
        return true;
    }

    // The head's exchange has ended: it leaves the queue. True when more wait.
    bool headDone()
    {
        bool more;
        {
            QMutexLocker lock(&m_lock);
            if (m_inFlight && !m_items.empty())
                m_items.pop_front();
            m_inFlight = false;
            more = !m_items.empty();
        }
        m_drained.post();
        return more;
    }

    // The head's exchange could not start (nothing was written): it stays
    // at the head for the next attempt.
    void keepHead()
    {
        QMutexLocker lock(&m_lock);
        m_inFlight = false;
    }

    int size() const
    {
        QMutexLocker lock(&m_lock);
        return int(m_items.size());
    }
    bool empty() const { return size() == 0; }

    void clear()
    {
        {
            QMutexLocker lock(&m_lock);
            m_items.clear();
            m_inFlight = false;
        }
        m_drained.post();
    }

    // Waits until the queue is empty (true) or dueMs (monotonic) passed or
    // stop() holds (false unless empty by then).
    bool waitEmpty(qint64 dueMs, const std::function<bool()> &stop = nullptr)
    {
        m_drained.waitUntil([&] { return empty() || (stop && stop()); }, dueMs, 100);
        return empty();
    }
    // Wakes the waiters of waitEmpty (to look at their stop condition).
    void wakeWaiters() { m_drained.post(); }

private:
    const int m_capacity;
    mutable QMutex m_lock;
    std::deque<Report> m_items;
    bool m_inFlight = false; // the head is being sent
    WakeEvent m_drained;
};

} // namespace tcu
