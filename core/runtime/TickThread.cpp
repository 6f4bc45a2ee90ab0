/*
 * Calls a function on a separate thread for planned wall-clock seconds, tracking the second last
 * ticked and the next one planned. Each pass re-reads the clock, corrects the plan after a replan
 * request or a clock jump, then sleeps or ticks. Other threads never touch the plan; they set a
 * flag and post the wake event, in that order.
 */
#include "runtime/TickThread.h"

#include "runtime/Clock.h"

#include <limits>

namespace tcu {

namespace {
// The step of a test clock that cannot block.
constexpr quint32 kTestClockStepMs = 10;

qint64 secondOf(qint64 wallMs)
{
    const qint64 s = TickThread::SECOND_MS;
    // Division truncates toward zero, so negative times are shifted to round down: -1 gives -1000,
    // not 0.
    return (wallMs >= 0 ? wallMs / s : (wallMs - s + 1) / s) * s;
}
} // namespace

TickThread::TickThread(const QString &name, Tick tick, std::function<int()> secondsToNext)
    : CThread(name), m_tick(std::move(tick)), m_next(std::move(secondsToNext))
{
    setObjectName(name.left(15));
}

TickThread::~TickThread() { stop(); }

void TickThread::stop()
{
    requestInterruption();
    m_wake.post();
    wait();
}

void TickThread::replan()
{
    m_replan = true;
    m_wake.post();
}

int TickThread::secondsToNext() const
{
    const int n = m_next();
    return n < 1 ? 1 : n;
}

void TickThread::run()
{
    // The last tick's second (none yet: the one before now) and the next's.
    qint64 last = secondOf(clock().nowMs()) - SECOND_MS;
    qint64 next = last + secondsToNext() * SECOND_MS;
    while (!isInterruptionRequested()) {
        const qint64 now = clock().nowMs();
        const qint64 nowSecond = secondOf(now);
        if (m_replan.exchange(false))
            next = qMin(next, qMax(last + secondsToNext() * SECOND_MS, nowSecond));
        if (nowSecond < last) {
            // the clock was set back: plan from where it stands now
            last = nowSecond - SECOND_MS;
            next = last + secondsToNext() * SECOND_MS;
        } else if (nowSecond - next > CATCH_UP_SECONDS * SECOND_MS) {
            next = nowSecond;
        }
        const qint64 due = next + DUE_INTO_SECOND_MS;
        if (now < due) {
            m_wake.waitUntil(monoMs() + (due - now), kTestClockStepMs);
            continue;
        }
        // With last at 10000 and a stall until 25000, next became 25000 and this tick stands for
        // 15 seconds.
        const qint64 seconds = (next - last) / SECOND_MS;
        m_tick(next, int(qBound<qint64>(1, seconds, std::numeric_limits<int>::max())));
        last = next;
        next = last + secondsToNext() * SECOND_MS;
    }
}

} // namespace tcu
