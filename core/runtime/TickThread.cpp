#include "runtime/TickThread.h"

#include "runtime/Clock.h"

namespace tcu {

namespace {
// The step of a test clock that cannot block.
constexpr quint32 kTestClockStepMs = 10;
} // namespace

TickThread::TickThread(const QString &name, std::function<void()> tick, std::function<qint64()> nextInMs)
    : CThread(name), m_tick(std::move(tick)), m_next(std::move(nextInMs))
{
    setObjectName(name.left(15));
}

TickThread::~TickThread()
{
    stop();
}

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

void TickThread::run()
{
    qint64 due = monoMs() + m_next();
    while (!isInterruptionRequested()) {
        if (m_replan.exchange(false))
            due = qMin(due, monoMs() + m_next());
        if (monoMs() < due) {
            m_wake.waitUntil(due, kTestClockStepMs);
            continue;
        }
        m_tick();
        due = monoMs() + m_next();
    }
}

} // namespace tcu
