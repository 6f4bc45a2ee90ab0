// The OCPP 1.6 writer of a pile as the charging threads' client.
#pragma once

#include "clients/ChargingClients.h"

class COcpp16PlatFormWritThread;

class Ocpp16ChargingClient : public IOcpp16ChargingClient {
public:
    explicit Ocpp16ChargingClient(COcpp16PlatFormWritThread &writer) : m_w(writer) {}

    int GetloginSignal() override;
    int OCPP16_Post_AuthorizationModify(int gun, const QByteArray &idTag, int source) override;
    int OCPP16_Authorize_StopCard(int gun, const QByteArray &idTag, QByteArray &parentIdTag) override;
    void OCPP16_Post_BatchID(int slot, Gun_Data_record &record) override;
    void clearStartTransactionAnswered(int slot) override;
    int OCPP16_Post_StopTransaction(int gun, Gun_Data_record &record) override;
    void Post_SendBuf14_Flag(int slot, int status, const QByteArray &localTime) override;
    bool finishingMayFollow(int slot) override;
    void set_MeterValue_BEGIN_New(int gun) override;
    void set_MeterValue_End_New(int gun) override;
    void meterValue_Send_ExternEnd(int gun, const Gun_Data_record &record) override;
    int Getlogin_Start_Record_Send() override;
    void setlogin_Start_Record_Send(int value) override;
    void Post_Offlink_meterValue_SendSignal_new() override;
    int judgeSendOfflineMeterValue(uint32_t localSerial, uint32_t transactionId, int &found) override;
    int judgeSendOfflineMeterValue_Idle(int gun) override;
    int replayChargeStep(uint32_t localSerial, uint32_t transactionId, int &found) override;
    int replayStoredRounds() override;
    uint32_t reofferRound() override;
    void holdStopTransaction(const Gun_Data_record &record) override;
    bool startTransactionGivenUp(int slot) override;
    int Get_Offlink_meterValue_Cnt() override;
    bool startTransactionAnswer(int gun, int &status) override;
    void mythread_DiagnosticsFlag_run() override;
    void OCPP16_SendSignal_Post(int slot, int action, int status) override;

private:
    COcpp16PlatFormWritThread &m_w;
};
