/*
 * Moves the fake time first and gives way afterwards, so threads that run meanwhile see the new
 * time.
 */
#include "FakeClock.h"

#include <QThread>

namespace testsupport {

void FakeClock::sleepMs(quint32 ms)
{
    m_now.fetch_add(ms);
    m_slept.fetch_add(ms);
    if (m_yield)
        QThread::msleep(m_yield);
    else
        QThread::yieldCurrentThread();
}

} // namespace testsupport
