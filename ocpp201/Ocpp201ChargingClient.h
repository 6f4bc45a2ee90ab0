// The OCPP 2.0.1 send thread of a pile as the charging threads' client.
#pragma once

#include "clients/ChargingClients.h"

// Declared only, as a reference member needs no more; users of this header do not pull in the send
// thread's header.
class COcpp20PlatFormWriteThread;

// Lets the charging threads work against the IOcpp201ChargingClient interface without knowing the
// send thread's type. Calls run in the caller's thread and go straight to the writer.
class Ocpp201ChargingClient : public IOcpp201ChargingClient {
public:
    // Keeps a reference and takes no ownership, so the writer must outlive this object.
    explicit Ocpp201ChargingClient(COcpp20PlatFormWriteThread &writer) : m_w(writer) {}

    int GetloginSignal() override;
    int OCPP20_Post_AuthorizationModify(int gun, const QByteArray &idToken, int source) override;
    // groupIdToken is an output and is emptied even when the gun number is refused.
    int OCPP20_Authorize_StopCard(int gun, const QByteArray &idToken, QByteArray &groupIdToken) override;
    int masterPassMark(int slot) override;
    void clearMasterPassMark(int slot) override;
    void setAuthorizationOutcome(int gun, int outcome) override;
    // data may be null for a signal without a record; otherwise its type must match the action.
    void OCPP20_SendSignal_Post(int slot, int action, const void *data) override;
    void Post_SendBuf59_Flag(int gun, int status, const QByteArray &localTime) override;
    int connector_PlugOrUnplug(int gun) override;
    void ocpp201_setOldLinkState(int gun, int state) override;
    int takeMasterPassResult(int gun) override;
    int createTransactionEvent_judgeStartStopPoint(int start) override;
    void createTransactionEvent_allData_new(int gun, int eventType, int triggerReason, int chargingState,
                                            int stoppedReason, int offline) override;
    void set_MeterValue_BEGIN_New(int gun) override;
    void set_MeterValue_End_New(int gun) override;
    int Get_Offlink_meterValue_Cnt() override;
    // Names are matched without regard to letter case; an unknown one gives false.
    bool deviceModelBool(const char *component, const char *variable) override;
    void mythread_DiagnosticsFlag_run() override;
    int transactionEventsWaiting() override;
    qint64 transactionEventAttemptsMs() override;
    QByteArray transactionOpenAtStart(int gun) override;
    void endTransactionAfterRestart(int gun, const QByteArray &transactionId, int stoppedReason, int chargingState,
                                    uint32_t recordId) override;
    bool endRecordedTransactionAfterRestart(int gun, const QByteArray &transactionId, int stoppedReason,
                                            int chargingState, uint32_t recordId) override;

private:
    COcpp20PlatFormWriteThread &m_w;
};
