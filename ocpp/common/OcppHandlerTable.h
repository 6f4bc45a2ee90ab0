// The handlers of an OCPP receive thread by action number: set at start-up
// (and by tests) while the thread may be reading them. Actions outside
// 1..N-1 have none.
#pragma once

#include <QMutex>
#include <QMutexLocker>

#include <array>
#include <cstddef>
#include <utility>

template <typename Handler, int N>
class COcppHandlerTable {
public:
    void set(int action, Handler handler)
    {
        if (!valid(action))
            return;
        QMutexLocker lock(&m_lock);
        m_handlers[size_t(action)] = std::move(handler);
    }
    Handler get(int action) const
    {
        if (!valid(action))
            return Handler();
        QMutexLocker lock(&m_lock);
        return m_handlers[size_t(action)];
    }

private:
    static bool valid(int action) { return action > 0 && action < N; }

    mutable QMutex m_lock;
    std::array<Handler, N> m_handlers;
};
