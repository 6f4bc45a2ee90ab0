// The passes of the OCPP 2.0.1 send thread: the pile pass and the connector
// pass, which send the station's CALLs one at a time, and the reply pass,
// which answers the central system's requests.
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"

#include "CSocketUtil.h"
#include "Ocpp201Log.h"
#include "records/PileData.h"
#include "records/ThreadSlots.h"

#include <cstring>

namespace {

constexpr int kBootFailurePauseMs = 30000;
// The refusal of a request received before the login.
constexpr char kSecurityErrorCode[] = "SecurityError";
constexpr char kSecurityErrorDescription[] = "BootNotification is not accepted!!!";

// The reports that only ever go because a request of the central system
// asked for them.
bool requestedReport(int action)
{
    return action == OCPP_201_CMD_NotifyMonitoringReport || action == OCPP_201_CMD_NotifyReport
           || action == OCPP_201_CMD_ReportChargingProfiles;
}

} // namespace

bool COcpp20PlatFormWriteThread::sendable(int slot, int action) const
{
    if (!validSlot(slot) || !validAction(action) || !pending(slot, action))
        return false;
    // held while the link's time-out flag is set (see Ocpp20SendBuf)
    if (action != OCPP_201_CMD_BootNotification && g_SYS_pileData[m_pile].platformTimeoutFlag.load())
        return false;
    const int login = m_loginSignal.load();
    if (login == LOGIN_ACCEPTED || action == OCPP_201_CMD_BootNotification)
        return true;
    return login == LOGIN_PENDING && (requestedReport(action) || m_requested[slot][action].load());
}

bool COcpp20PlatFormWriteThread::queueMayGo(int action) const
{
    if (g_SYS_pileData[m_pile].platformTimeoutFlag.load())
        return false;
    const int login = m_loginSignal.load();
    return login == LOGIN_ACCEPTED || (login == LOGIN_PENDING && requestedReport(action));
}

void COcpp20PlatFormWriteThread::encodeSendBuf()
{
    // The connector pass follows at once: a start or stop answer waits for
    // no pause behind the station's own messages.
    if (Pile_handSendBuf() == 0)
        Gun_handSendBuf();
}

uint8_t COcpp20PlatFormWriteThread::Pile_handSendBuf()
{
    if (sendable(0, OCPP_201_CMD_BootNotification)) {
        m_heartbeatSinceBoot = 0;
        const uint8_t r = runStationEncoder(0, OCPP_201_CMD_BootNotification);
        if (r != 0) {
            CSocketUtil::setNetSignal(m_pile, 0);
            ocpp201::console(QStringLiteral("!!!---Pile_handSendBuf 02 error delay 30s ---!!!"));
            sleepChecked(kBootFailurePauseMs);
            Set_Rcv_Timoue_Flag(true);
            return 1;
        }
        return 0;
    }
    if (sendable(0, OCPP_201_CMD_Heartbeat)) {
        m_heartbeatSinceBoot = 1;
        runStationEncoder(0, OCPP_201_CMD_Heartbeat);
        return 0;
    }
    if (queueMayGo(OCPP_201_CMD_NotifyEvent) && runQueueSender(OCPP_201_CMD_NotifyEvent) >= 0)
        return 0;
    if (sendable(0, OCPP_201_CMD_ReportChargingProfiles)) {
        runStationEncoder(0, OCPP_201_CMD_ReportChargingProfiles);
        return 0;
    }
    if (sendable(0, OCPP_201_CMD_NotifyReport)) {
        runStationEncoder(0, OCPP_201_CMD_NotifyReport);
        return 0;
    }
    if (queueMayGo(OCPP_201_CMD_NotifyMonitoringReport) && runQueueSender(OCPP_201_CMD_NotifyMonitoringReport) >= 0)
        return 0;
    // the UpdateFirmware answer goes from here, whatever the login state
    if (answerIfPending(0, OCPP_201_CMD_UpdateFirmware))
        return 0;
    // a queued status goes even when a reconnection cleared its post
    if (statusDue(OCPP_201_CMD_FirmwareStatusNotification))
        return runStationEncoder(0, OCPP_201_CMD_FirmwareStatusNotification);
    if (statusDue(OCPP_201_CMD_LogStatusNotification))
        return runStationEncoder(0, OCPP_201_CMD_LogStatusNotification);
    if (queueMayGo(OCPP_201_CMD_MeterValues) && runQueueSender(OCPP_201_CMD_MeterValues) >= 0)
        return 0;
    if (m_heartbeatSinceBoot.load() == 1 && queueMayGo(OCPP_201_CMD_SecurityEventNotification))
        runQueueSender(OCPP_201_CMD_SecurityEventNotification);
    return 0;
}

uint8_t COcpp20PlatFormWriteThread::Gun_handSendBuf()
{
    COcpp20PlatFormReadThread *reader = (m_pile >= 0 && m_pile < PILE_COUNT) ? OCPP20_RThread[m_pile] : nullptr;
    if (reader && reader->getBootNotifyStatus() == 1 && queueMayGo(OCPP_201_CMD_TransactionEvent))
        runQueueSender(OCPP_201_CMD_TransactionEvent);
    static const int order[] = {OCPP_201_CMD_Authorize, OCPP_201_CMD_RequestStartTransaction,
                                OCPP_201_CMD_RequestStopTransaction, OCPP_201_CMD_ReservationStatusUpdate,
                                OCPP_201_CMD_StatusNotification};
    const int n = slotCount();
    for (int s = 0; s < n; ++s) {
        for (int a : order) {
            if (COcpp201Util::isStationCall(a)) {
                if (sendable(s, a))
                    return runStationEncoder(s, a);
            } else if (answerIfPending(s, a)) {
                // the answers of RequestStart/StopTransaction go from here
                return 0;
            }
        }
    }
    return 0;
}

void COcpp20PlatFormWriteThread::mythread_Ack_run()
{
    static const int pileOrder[] = {OCPP_201_CMD_CancelReservation,
                                    OCPP_201_CMD_ChangeAvailability,
                                    OCPP_201_CMD_ClearCache,
                                    OCPP_201_CMD_ClearChargingProfile,
                                    OCPP_201_CMD_ClearDisplayMessage,
                                    OCPP_201_CMD_ClearVariableMonitoring,
                                    OCPP_201_CMD_CostUpdated,
                                    OCPP_201_CMD_DataTransfer,
                                    OCPP_201_CMD_GetBaseReport,
                                    OCPP_201_CMD_GetChargingProfiles,
                                    OCPP_201_CMD_GetDisplayMessages,
                                    OCPP_201_CMD_GetLocalListVersion,
                                    OCPP_201_CMD_GetLog,
                                    OCPP_201_CMD_GetMonitoringReport,
                                    OCPP_201_CMD_GetTransactionStatus,
                                    OCPP_201_CMD_GetVariables,
                                    OCPP_201_CMD_Reset,
                                    OCPP_201_CMD_SendLocalList,
                                    OCPP_201_CMD_SetMonitoringBase,
                                    OCPP_201_CMD_SetMonitoringLevel,
                                    OCPP_201_CMD_SetVariableMonitoring,
                                    OCPP_201_CMD_SetVariables};
    static const int gunOrder[] = {OCPP_201_CMD_GetCompositeSchedule, OCPP_201_CMD_ReserveNow,
                                   OCPP_201_CMD_SetChargingProfile, OCPP_201_CMD_TriggerMessage,
                                   OCPP_201_CMD_UnlockConnector};
    // Each answer goes out whole under the link's write lock; no pause
    // between them: the receive thread runs this pass after every request, and
    // a pause per answer held every next request back (a flood of 1,000
    // requests a second fell behind by seconds).
    for (int a : pileOrder)
        answerIfPending(0, a);
    if (pending(0, OCPP_201_CMD_CallError))
        encodeSendBuf66();
    const int n = slotCount();
    for (int s = 0; s < n; ++s)
        for (int a : gunOrder)
            answerIfPending(s, a);
}

uint8_t COcpp20PlatFormWriteThread::encodeSendBuf66()
{
    // one drainer at a time, so the refusals go out in the order they came
    QMutexLocker order(&m_answerLock);
    uint8_t result = 0;
    for (;;) {
        _OCPP201_CMD66_CallErrorResponse record;
        {
            QMutexLocker lock(&OCPP20_SThread_Locket);
            if (m_securityErrorCount == 0) {
                m_sendFlags[0][OCPP_201_CMD_CallError] = 0;
                return result;
            }
            std::memcpy(record.head.uniqueId, m_securityErrorIds[0], sizeof record.head.uniqueId);
            --m_securityErrorCount;
            std::memmove(m_securityErrorIds[0], m_securityErrorIds[1],
                         size_t(m_securityErrorCount) * sizeof m_securityErrorIds[0]);
        }
        // a CALLERROR without the id of a received request is never written
        if (!record.head.uniqueId[0]) {
            result = 1;
            continue;
        }
        const QByteArray id(record.head.uniqueId);
        if (!writeCallError(id, kSecurityErrorCode, kSecurityErrorDescription))
            result = 1;
    }
}
