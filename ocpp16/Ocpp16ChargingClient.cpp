#include "Ocpp16ChargingClient.h"

#include "COcpp16PlatFormWritThread.h"

int Ocpp16ChargingClient::GetloginSignal() { return m_w.GetloginSignal(); }

int Ocpp16ChargingClient::OCPP16_Post_AuthorizationModify(int gun, const QByteArray &idTag, int source)
{
    return m_w.OCPP16_Post_AuthorizationModify(gun, idTag, uint8_t(source));
}

int Ocpp16ChargingClient::OCPP16_Authorize_StopCard(int gun, const QByteArray &idTag, QByteArray &parentIdTag)
{
    return m_w.OCPP16_Authorize_StopCard(gun, idTag, parentIdTag);
}

void Ocpp16ChargingClient::OCPP16_Post_BatchID(int slot, Gun_Data_record &record)
{
    m_w.OCPP16_Post_BatchID(slot, &record);
}

void Ocpp16ChargingClient::clearStartTransactionAnswered(int slot)
{
    if (slot >= 0 && slot < COcpp16PlatFormWritThread::kSlots) {
        m_w.startTxAnswered[slot] = 0;
        m_w.startTxGivenUp[slot] = 0; // a new start (or the stop's) asks anew now
    }
}

int Ocpp16ChargingClient::OCPP16_Post_StopTransaction(int gun, Gun_Data_record &record)
{
    return m_w.OCPP16_Post_StopTransaction(gun, &record);
}

void Ocpp16ChargingClient::Post_SendBuf14_Flag(int slot, int status, const QByteArray &localTime)
{
    m_w.Post_SendBuf14_Flag(slot, uint8_t(status), localTime.constData());
}

bool Ocpp16ChargingClient::finishingMayFollow(int slot) { return m_w.finishingMayFollow(slot); }

void Ocpp16ChargingClient::set_MeterValue_BEGIN_New(int gun) { m_w.set_MeterValue_BEGIN_New(gun); }
void Ocpp16ChargingClient::set_MeterValue_End_New(int gun) { m_w.set_MeterValue_End_New(gun); }

void Ocpp16ChargingClient::meterValue_Send_ExternEnd(int gun, const Gun_Data_record &record)
{
    m_w.meterValue_Send_ExternEnd(gun, record);
}

int Ocpp16ChargingClient::Getlogin_Start_Record_Send() { return m_w.Getlogin_Start_Record_Send(); }
void Ocpp16ChargingClient::setlogin_Start_Record_Send(int value) { m_w.setlogin_Start_Record_Send(uint8_t(value)); }
void Ocpp16ChargingClient::Post_Offlink_meterValue_SendSignal_new() { m_w.Post_Offlink_meterValue_SendSignal_new(); }

int Ocpp16ChargingClient::judgeSendOfflineMeterValue(uint32_t localSerial, uint32_t transactionId, int &found)
{
    bool endSent = found != 0;
    const bool r = m_w.judgeSendOfflineMeterValue(localSerial, transactionId, endSent);
    found = endSent ? 1 : 0;
    return r ? 1 : 0;
}

int Ocpp16ChargingClient::replayChargeStep(uint32_t localSerial, uint32_t transactionId, int &found)
{
    bool endSent = found != 0;
    const auto r = m_w.replayChargeStep(localSerial, transactionId, endSent);
    found = endSent ? 1 : 0;
    using Step = COcpp16PlatFormWritThread::ReplayStep;
    return r == Step::Sent ? REPLAY_SENT : r == Step::Failed ? REPLAY_FAILED : REPLAY_EMPTY;
}

int Ocpp16ChargingClient::judgeSendOfflineMeterValue_Idle(int gun)
{
    return m_w.judgeSendOfflineMeterValue_Idle(gun) ? 1 : 0;
}
int Ocpp16ChargingClient::replayStoredRounds() { return m_w.replayStoredRounds() ? 1 : 0; }

uint32_t Ocpp16ChargingClient::reofferRound() { return m_w.reofferRound(); }

void Ocpp16ChargingClient::holdStopTransaction(const Gun_Data_record &record) { m_w.holdStopTransaction(record); }

bool Ocpp16ChargingClient::startTransactionGivenUp(int slot)
{
    return slot >= 0 && slot < COcpp16PlatFormWritThread::kSlots && m_w.startTxGivenUp[slot].load() != 0;
}

int Ocpp16ChargingClient::Get_Offlink_meterValue_Cnt() { return m_w.Get_Offlink_meterValue_Cnt(); }

bool Ocpp16ChargingClient::startTransactionAnswer(int gun, int &status)
{
    status = 0;
    if (gun < 0 || gun >= COcpp16PlatFormWritThread::kSlots || !m_w.startTxAnswered[gun].load())
        return false;
    status = m_w.startTxStatus[gun].load();
    return true;
}

void Ocpp16ChargingClient::mythread_DiagnosticsFlag_run() { m_w.mythread_DiagnosticsFlag_run(); }

void Ocpp16ChargingClient::OCPP16_SendSignal_Post(int slot, int action, int status)
{
    if (slot == 0)
        m_w.postStatus(action, uint8_t(status));
}
