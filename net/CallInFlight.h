// One CALL in flight on a central-system link (OCPP-J): a CALL written
// without waiting for its answer holds the writer's next CALL until its
// answer (CALLRESULT or CALLERROR) came or its time-out passed.
#pragma once

#include "runtime/WakeEvent.h"

#include <QByteArray>
#include <QMutex>

#include <functional>

class CallInFlight {
public:
    // A CALL with this unique id is about to be written; its answer is
    // awaited until dueMs (monotonic).
    void sent(const QByteArray &uniqueId, qint64 dueMs);
    // The write failed, or a new connection: nothing is awaited.
    void clear();
    // The reader got the answer of a CALL: true when it was the one awaited
    // (who calls posts the writer's wake event then).
    bool answered(const QByteArray &uniqueId);
    // Waits on the writer's event until the awaited answer came, its time
    // is over or giveUp() holds; then nothing is awaited any more.
    void wait(tcu::WakeEvent &wake, const std::function<bool()> &giveUp, quint32 stepMs);

private:
    QMutex m_lock;
    QByteArray m_id; // empty: none
    qint64 m_due = 0;
};
