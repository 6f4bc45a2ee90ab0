/*
 * Defines CUtil's shared static state and the run flag. setThreadSync stores the flag before it
 * posts to the waiters, so a woken thread finds it already set.
 */
#include "runtime/CUtil.h"

std::atomic<bool> CUtil::isAllThreadRun{false};
QMutex CUtil::StartStopLocker;
QMutex CUtil::localBatchIDLocker;
QMutex CUtil::OCPP20_CreateTransactionSNLocker;
QString CUtil::PasswordData[12];
QString CUtil::Eth0IPAddr;
QString CUtil::Eth0NetGate;
QString CUtil::WiFiIPAddr;
QString CUtil::WiFiNetGate;

void CUtil::setThreadSync(bool flag)
{
    isAllThreadRun.store(flag, std::memory_order_release);
    if (flag)
        threadSyncWaiters().post();
}

tcu::WakeList &CUtil::threadSyncWaiters()
{
    // Built on first use, so it does not depend on the initialisation order of other statics.
    static tcu::WakeList waiters;
    return waiters;
}

bool CUtil::getThreadSync() { return isAllThreadRun.load(std::memory_order_acquire); }
