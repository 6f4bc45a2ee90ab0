// When transaction messages whose attempts were spent are offered again on
// the same connection. Each given-up message (named by a key of its own)
// waits a pause that starts at kFirstPauseMs and doubles each time it is
// given up again, up to kMaxPauseMs; the schedule is due at the earliest of
// the pauses of the messages waiting. An answered message starts at the
// first pause again, and a new login (which offers everything anyway) starts
// every message there. Thread-safe: the send threads give up and deliver,
// their loops take the due time.
#pragma once

#include <QMutex>
#include <QString>

#include <atomic>
#include <map>

namespace ocpp {

class ReofferSchedule {
public:
    static constexpr qint64 kFirstPauseMs = 60 * 1000;
    static constexpr qint64 kMaxPauseMs = 60 * 60 * 1000;
    // Messages whose pauses are kept; beyond, the one given up longest ago
    // starts at the first pause again.
    static constexpr size_t kMaxKept = 256;

    // The message was given up at nowMs: the schedule is due after its
    // pause at the latest; the pause it waits.
    qint64 givenUp(const QString &key, qint64 nowMs);
    // The message was answered: its next give-up waits the first pause.
    void delivered(const QString &key);
    // A new login: nothing is due, every pause starts at the first.
    void clear();
    // The monotonic time of the next offer; 0 when nothing waits.
    qint64 dueMs() const { return m_due.load(); }
    // True once when nowMs reached the due time (nothing is due afterwards
    // until a message is given up again).
    bool takeDue(qint64 nowMs);

private:
    struct Kept {
        qint64 nextPauseMs = kFirstPauseMs;
        qint64 givenUpAtMs = 0;
    };
    mutable QMutex m_lock;
    std::map<QString, Kept> m_kept;
    std::atomic<qint64> m_due{0};
};

} // namespace ocpp
