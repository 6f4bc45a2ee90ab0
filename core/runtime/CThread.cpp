#include "runtime/CThread.h"

#include "runtime/Clock.h"
#include "runtime/CUtil.h"

CThread::CThread(const QString &name, QObject *parent)
    : QThread(parent), m_name(name)
{
}

CThread::~CThread() = default;

QString CThread::getName() const
{
    return m_name;
}

void CThread::wake()
{
    if (QThread::currentThread() != this)
        m_wake.post();
}

void CThread::waitForStartBarrier()
{
    while (!CUtil::getThreadSync())
        tcu::sleepMs(200);
}
