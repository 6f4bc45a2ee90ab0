// The monitor lists of a pile and the registration of the monitoring requests.
#include "COcpp201Monitoring.h"
#include "COcpp201MonitoringState.h"

#include "CDb.h"
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "Ocpp201Log.h"
#include "records/Constants.h"
#include "records/SysPileParam.h"

#include <cstring>

namespace ocpp201mon {

bool validPile(int pile) { return pile >= 0 && pile < PILE_COUNT; }

// Holds the state of all piles, built at the first call; the language makes that construction
// thread-safe. An index outside the range gives pile 0 and not an error, so a caller that must not
// touch another pile's lists has to ask validPile first, as loadMonitorLists and setMonitoringBase
// do.
PileMonitors &pileMonitors(int pile)
{
    static PileMonitors piles[PILE_COUNT];
    return piles[validPile(pile) ? pile : 0];
}

// The stored count is forced into 0 to MAX_GUNS, so it can serve as a loop or index limit: -1
// gives 0. With 0 guns, byTable accepts no EVSE for a WithinMaxSet variable.
int gunCount(int pile)
{
    const int n = g_SYS_pileparam[validPile(pile) ? pile : 0].Qun_Cnt;
    return n < 0 ? 0 : n > MAX_GUNS ? MAX_GUNS : n;
}

} // namespace ocpp201mon

using namespace ocpp201mon;

// An answered request needs both halves under the same command: the read thread's handler posts a
// signal with that command, and the write thread uses it to find the encoder.
// NotifyMonitoringReport starts on this side, so it has only a queue sender.
void COcpp201Monitoring::registerHandlers()
{
    using R = COcpp20PlatFormReadThread;
    using W = COcpp20PlatFormWriteThread;
    R::setRequestHandler(OCPP_201_CMD_SetVariableMonitoring, handleRecvBuf56);
    W::setAnswerEncoder(OCPP_201_CMD_SetVariableMonitoring, encodeSendBuf56);
    R::setRequestHandler(OCPP_201_CMD_ClearVariableMonitoring, handleRecvBuf10);
    W::setAnswerEncoder(OCPP_201_CMD_ClearVariableMonitoring, encodeSendBuf10);
    R::setRequestHandler(OCPP_201_CMD_SetMonitoringBase, handleRecvBuf53);
    W::setAnswerEncoder(OCPP_201_CMD_SetMonitoringBase, encodeSendBuf53);
    R::setRequestHandler(OCPP_201_CMD_SetMonitoringLevel, handleRecvBuf54);
    W::setAnswerEncoder(OCPP_201_CMD_SetMonitoringLevel, encodeSendBuf54);
    R::setRequestHandler(OCPP_201_CMD_GetMonitoringReport, handleRecvBuf25);
    W::setAnswerEncoder(OCPP_201_CMD_GetMonitoringReport, encodeSendBuf25);
    W::setQueueSender(OCPP_201_CMD_NotifyMonitoringReport, encodeSendBuf39);
    // The lambda adapts the signature, as the step receives the writer while loadMonitorLists
    // wants a pile number.
    W::setStep(W::RunStep::RunStart, [](W &w) { loadMonitorLists(w.pileIndex()); });
    W::setStep(W::RunStep::VariableMonitoring, Timed_VariableMonitoring_Send);
}

void COcpp201Monitoring::loadMonitorLists(int pile)
{
    if (!validPile(pile))
        return;
    // Both lists are read into locals first, so the mutex is not held during the database queries
    // and readers see either the old lists or the new ones.
    QList<_OCPP201_SetMonitoringDataType> factory, stored;
    CDb::getAllOCPP20_MonitoringData(factory, 1);
    CDb::getAllOCPP20_MonitoringData(stored, 0);
    PileMonitors &s = pileMonitors(pile);
    QMutexLocker lock(&s.listLock);
    s.factoryMonitoringData_List = factory;
    s.setMonitoringData_List = stored;
    std::memset(s.periodicMonitorTick, 0, sizeof s.periodicMonitorTick);
    ocpp201::console(QStringLiteral("!!!---monitors loaded -(%1)-[%2]-!!!").arg(pile).arg(stored.size()));
}

QList<_OCPP201_SetMonitoringDataType> COcpp201Monitoring::monitors(int pile)
{
    PileMonitors &s = pileMonitors(pile);
    QMutexLocker lock(&s.listLock);
    // The copy is made while the lock is held, so the caller can walk through it without locking.
    // Changes made to it do not reach the pile's list.
    return s.setMonitoringData_List;
}

QList<_OCPP201_SetMonitoringDataType> COcpp201Monitoring::factoryMonitors(int pile)
{
    PileMonitors &s = pileMonitors(pile);
    QMutexLocker lock(&s.listLock);
    return s.factoryMonitoringData_List;
}

// The inner block releases listLock before reportLock is taken, so the two are not held together
// here and no lock order arises between them.
void COcpp201Monitoring::reset(int pile)
{
    PileMonitors &s = pileMonitors(pile);
    {
        QMutexLocker lock(&s.listLock);
        s.setMonitoringData_List.clear();
        s.factoryMonitoringData_List.clear();
        std::memset(s.periodicMonitorTick, 0, sizeof s.periodicMonitorTick);
    }
    s.setMonitoringResult_List.clear();
    s.clearMonitoringResult_List.clear();
    QMutexLocker lock(&s.reportLock);
    s.notifyMonitoringReportRequest_Queue.clear();
    s.builtReport.clear();
}
