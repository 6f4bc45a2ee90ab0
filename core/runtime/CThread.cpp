/*
 * Gives a worker its name, lets other threads wake it, and holds it at the start barrier until
 * that opens or a stop is asked.
 */
#include "runtime/CThread.h"

#include "runtime/CUtil.h"
#include "runtime/Clock.h"

CThread::CThread(const QString &name, QObject *parent) : QThread(parent), m_name(name) {}

CThread::~CThread() = default;

QString CThread::getName() const { return m_name; }

void CThread::wake()
{
    if (QThread::currentThread() != this)
        m_wake.post();
}

bool CThread::waitForStartBarrier(const std::function<bool()> &stopped)
{
    auto stopAsked = [&] { return isInterruptionRequested() || (stopped && stopped()); };
    // Joined before the wait, so an opening between the two still posts this event.
    CUtil::threadSyncWaiters().add(&m_wake);
    // The 200 ms step only matters to a test clock that cannot block.
    m_wake.waitUntil([&] { return CUtil::getThreadSync() || stopAsked(); }, tcu::NO_DUE, 200);
    CUtil::threadSyncWaiters().remove(&m_wake);
    // When both hold at once, the stop wins over the open barrier.
    return CUtil::getThreadSync() && !stopAsked();
}
