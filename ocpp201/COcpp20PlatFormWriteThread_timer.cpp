// The 1 s timer of the OCPP 2.0.1 send thread (a thread of its own): BootNotification
// resending and the Heartbeat period on its tick counters, and the steps of
// the later parts.
#include "COcpp20PlatFormWriteThread.h"

#include "CSocketUtil.h"
#include "Ocpp201Components.h"

void COcpp20PlatFormWriteThread::mythread_time_run()
{
    BootNotification_Timeresend();
    if (CSocketUtil::gettNetSignal(m_pile) == 1 && m_loginSignal.load() == LOGIN_ACCEPTED) {
        Timed_heartbeat_Send();
        runStep(RunStep::MeterValueSample);
        runStep(RunStep::MeterValueEndTx);
        runStep(RunStep::VariableMonitoring);
    } else {
        runStep(RunStep::LoggedOutTick);
        // every connector is reported again after the next login
        for (int s = 0; s < kSlots; ++s) {
            lastPlugState[s] = 0xFF;
            lastConnectorStatus[s] = 0xFF;
        }
        runStep(RunStep::MeterValueSample);
    }
}

void COcpp20PlatFormWriteThread::BootNotification_Timeresend()
{
    if (CSocketUtil::gettNetSignal(m_pile) != 1 || !m_cmd02PeriodFlag.load())
        return;
    const int count = ++m_tickCount[0][OCPP_201_CMD_BootNotification];
    if (count >= m_tickPeriod[0][OCPP_201_CMD_BootNotification].load()) {
        OCPP20_SendSignal_Post(0, OCPP_201_CMD_BootNotification);
        m_tickCount[0][OCPP_201_CMD_BootNotification] = 0;
    }
}

void COcpp20PlatFormWriteThread::Timed_heartbeat_Send()
{
    if (CSocketUtil::gettNetSignal(m_pile) != 1 || m_loginSignal.load() != LOGIN_ACCEPTED) {
        m_tickCount[0][OCPP_201_CMD_Heartbeat] = 0;
        return;
    }
    const int configured = ocpp20_Components[m_pile].OCPPCommCtrlr.HeartbeatInterval.intValue;
    const int interval = configured > 0 ? configured : 30;
    m_tickPeriod[0][OCPP_201_CMD_Heartbeat] = interval;
    const int count = ++m_tickCount[0][OCPP_201_CMD_Heartbeat];
    if (count >= interval) {
        OCPP20_SendSignal_Post(0, OCPP_201_CMD_Heartbeat);
        m_tickCount[0][OCPP_201_CMD_Heartbeat] = 0;
    }
}
