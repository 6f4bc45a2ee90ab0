// What the charging control calls on the central-system clients. Each client
// implements its interface and registers itself for its pile; a caller that
// finds no client for the pile skips the call.
#pragma once

#include "records/Constants.h"
#include "records/GunRecords.h"

#include <QByteArray>
#include <cstdint>

// Connector statuses of an OCPP 1.6 StatusNotification as the client codes
// them (the forced status of Post_SendBuf14_Flag among them).
namespace ocpp16status {
constexpr int AVAILABLE = 1;
constexpr int PREPARING = 2;
constexpr int CHARGING = 3;
constexpr int SUSPENDED_EVSE = 4;
constexpr int SUSPENDED_EV = 5;
constexpr int FINISHING = 6;
constexpr int RESERVED = 7;
constexpr int UNAVAILABLE = 8;
constexpr int FAULTED = 9;
} // namespace ocpp16status

// The forced status with which the charging control reports a finishing
// charge to either protocol client (Post_SendBuf14_Flag, Post_SendBuf59_Flag).
constexpr int FORCED_STATUS_FINISHING = ocpp16status::FINISHING;

// The OCPP 1.6 writer of a pile.
class IOcpp16ChargingClient {
public:
    virtual ~IOcpp16ChargingClient() = default;
    // 1 when BootNotification was accepted.
    virtual int GetloginSignal() = 0;
    // Blocking authorisation (local list, cache or Authorize); the result code.
    virtual int OCPP16_Post_AuthorizationModify(int gun, const QByteArray &idTag, int source) = 0;
    // Blocking authorisation of a card shown to stop the gun's charge, by the
    // same rules; gives the result code and the card's parentIdTag, and leaves
    // the gun's own authorisation fields as the charge's start left them.
    virtual int OCPP16_Authorize_StopCard(int gun, const QByteArray &idTag, QByteArray &parentIdTag)
    {
        (void)gun;
        (void)idTag;
        parentIdTag.clear();
        return 0;
    }
    // Posts StartTransaction for the record; the answer fills its BatchID.
    virtual void OCPP16_Post_BatchID(int slot, Gun_Data_record &record) = 0;
    virtual void clearStartTransactionAnswered(int slot) = 0;
    // Stores the record, sends StopTransaction and waits; 0 without an
    // answer, STOP_TX_REFUSED once the central system refused every attempt.
    static constexpr int STOP_TX_REFUSED = 255;
    virtual int OCPP16_Post_StopTransaction(int gun, Gun_Data_record &record) = 0;
    // Forced StatusNotification, blocking up to about 30 s.
    virtual void Post_SendBuf14_Flag(int slot, int status, const QByteArray &localTime) = 0;
    // Whether a Finishing report keeps the protocol's transitions after what
    // the connector was last reported as since the start (never after
    // Available, Reserved or Unavailable).
    virtual bool finishingMayFollow(int slot)
    {
        (void)slot;
        return true;
    }
    virtual void set_MeterValue_BEGIN_New(int gun) = 0;
    virtual void set_MeterValue_End_New(int gun) = 0;
    virtual void meterValue_Send_ExternEnd(int gun, const Gun_Data_record &record) = 0;
    virtual int Getlogin_Start_Record_Send() = 0;
    virtual void setlogin_Start_Record_Send(int value) = 0;
    virtual void Post_Offlink_meterValue_SendSignal_new() = 0;
    virtual int judgeSendOfflineMeterValue(uint32_t localSerial, uint32_t transactionId, int &found) = 0;
    virtual int judgeSendOfflineMeterValue_Idle(int gun) = 0;
    // One stored meter value of a finished charge out (or a record left
    // unanswered before it): REPLAY_SENT when one was answered, REPLAY_EMPTY
    // when the charge has none left, REPLAY_FAILED when the link failed it.
    // found is set when the charge's Transaction.End sample went out.
    static constexpr int REPLAY_EMPTY = 0;
    static constexpr int REPLAY_SENT = 1;
    static constexpr int REPLAY_FAILED = 2;
    virtual int replayChargeStep(uint32_t localSerial, uint32_t transactionId, int &found)
    {
        (void)localSerial;
        (void)transactionId;
        (void)found;
        return REPLAY_EMPTY;
    }
    // Stored meter values of all guns out in rounds, one of each gun per
    // round, until a round finds none (or the link fails); 1 when any went.
    virtual int replayStoredRounds() = 0;
    // Transaction messages given up on this connection are offered again
    // once a pause after the give-up is over: the offers so far (the pile
    // thread offers the stored samples and charges again at each).
    virtual uint32_t reofferRound() { return 0; }
    // The charge's StopTransaction waits behind its messages given up; it
    // goes with their next offer.
    virtual void holdStopTransaction(const Gun_Data_record &record) { (void)record; }
    // The slot's StartTransaction was refused at every attempt.
    virtual bool startTransactionGivenUp(int slot)
    {
        (void)slot;
        return false;
    }
    virtual int Get_Offlink_meterValue_Cnt() = 0;
    // True once the StartTransaction answer for the gun arrived; status is
    // then its idTagInfo status code (1 Accepted).
    virtual bool startTransactionAnswer(int gun, int &status)
    {
        (void)gun;
        status = 0;
        return false;
    }
    // Runs the pending GetDiagnostics and GetLog uploads; called once a second
    // by the network thread's pass, which it holds while an upload runs.
    virtual void mythread_DiagnosticsFlag_run() {}
    // Posts a firmware status report on the charge point's slot (actions 19
    // FirmwareStatusNotification and 58 SignedFirmwareStatusNotification);
    // the status joins the action's status queue.
    virtual void OCPP16_SendSignal_Post(int slot, int action, int status)
    {
        (void)slot;
        (void)action;
        (void)status;
    }
};

// The OCPP 2.0.1 writer of a pile.
class IOcpp201ChargingClient {
public:
    virtual ~IOcpp201ChargingClient() = default;
    virtual int GetloginSignal() = 0;
    // Blocking authorisation; 1 accepted, 0 no answer, 2..5 refused.
    virtual int OCPP20_Post_AuthorizationModify(int gun, const QByteArray &idToken, int source) = 0;
    // Blocking authorisation of a card shown to stop the gun's charge: the
    // outcome code and the answer's groupIdToken, without touching the gun's
    // own authorisation result. Without a client nothing is authorised.
    virtual int OCPP20_Authorize_StopCard(int gun, const QByteArray &idToken, QByteArray &groupIdToken)
    {
        (void)gun;
        (void)idToken;
        groupIdToken.clear();
        return 0;
    }
    // Master-pass mark the authorisation left for a gun (slot 0: the pile's); 1 set.
    virtual int masterPassMark(int slot)
    {
        (void)slot;
        return 0;
    }
    virtual void clearMasterPassMark(int slot) { (void)slot; }
    // The gun's authorisation outcome and its copy for the next transaction event.
    virtual void setAuthorizationOutcome(int gun, int outcome)
    {
        (void)gun;
        (void)outcome;
    }
    // Posted actions: (gun, 46 ReservationStatusUpdate, the reservation) and
    // (0, 15 FirmwareStatusNotification, null).
    virtual void OCPP20_SendSignal_Post(int slot, int action, const void *data) = 0;
    virtual void Post_SendBuf59_Flag(int gun, int status, const QByteArray &localTime) = 0;
    virtual int connector_PlugOrUnplug(int gun) = 0;
    // The gun's last plug state, set from the module's first real-time report.
    virtual void ocpp201_setOldLinkState(int gun, int state)
    {
        (void)gun;
        (void)state;
    }
    // The gun's master-pass result of the last stop authorisation (one of
    // the two below, else 0), read and cleared in one step.
    static constexpr int MASTER_PASS_ONLINE = 18;
    static constexpr int MASTER_PASS_OFFLINE = 19;
    virtual int takeMasterPassResult(int gun)
    {
        (void)gun;
        return 0;
    }
    virtual int createTransactionEvent_judgeStartStopPoint(int start) = 0;
    virtual void createTransactionEvent_allData_new(int gun, int eventType, int triggerReason, int chargingState,
                                                    int stoppedReason, int offline) = 0;
    virtual void set_MeterValue_BEGIN_New(int gun) = 0;
    virtual void set_MeterValue_End_New(int gun) = 0;
    virtual int Get_Offlink_meterValue_Cnt() = 0;
    // Boolean device-model values the charging control reads:
    // ("TxCtrlr", "StopTxOnInvalidId"), ("TxCtrlr", "StopTxOnEVSideDisconnect"),
    // ("AuthCtrlr", "Enabled"), ("AuthCtrlr", "AuthorizeRemoteStart"),
    // ("AuthCtrlr", "LocalAuthorizeOffline").
    virtual bool deviceModelBool(const char *component, const char *variable)
    {
        (void)component;
        (void)variable;
        return false;
    }
    // Runs the pending log uploads (GetLog); called once a second by the
    // network thread's pass when the pile has no OCPP 1.6 client.
    virtual void mythread_DiagnosticsFlag_run() {}
    // Transaction events queued or being sent: a reset waits for them.
    virtual int transactionEventsWaiting() { return 0; }
    // The transaction the gun had begun and not ended when the station last
    // stopped (a power cut or a kill); empty when none.
    virtual QByteArray transactionOpenAtStart(int gun)
    {
        (void)gun;
        return QByteArray();
    }
    // Ends that transaction after the events still queued for it: the
    // Transaction.End sample from the gun's live values, then Ended with the
    // stopped reason; the charge record with that id is marked uploaded
    // once the central system has it.
    virtual void endTransactionAfterRestart(int gun, const QByteArray &transactionId, int stoppedReason,
                                            int chargingState, uint32_t recordId)
    {
        (void)gun;
        (void)transactionId;
        (void)stoppedReason;
        (void)chargingState;
        (void)recordId;
    }
    // Ends, the same way, a transaction a charge record left running names
    // while the event store knows nothing of it (its events were held in
    // memory when the process ended); false when it is the open one or its
    // Ended event is queued already.
    virtual bool endRecordedTransactionAfterRestart(int gun, const QByteArray &transactionId, int stoppedReason,
                                                    int chargingState, uint32_t recordId)
    {
        (void)gun;
        (void)transactionId;
        (void)stoppedReason;
        (void)chargingState;
        (void)recordId;
        return false;
    }
    // The longest time the attempts of one transaction event take, in ms.
    virtual qint64 transactionEventAttemptsMs() { return 0; }
};

// The operator-platform writer of a pile.
class IVoskChargingClient {
public:
    virtual ~IVoskChargingClient() = default;
    virtual void setStartingSignal(int gun, int flag, const void *data) = 0;
    virtual void setStartOkSignal(int gun, int flag, const void *data) = 0;
    virtual void setStartFailSignal(int gun, int flag, const void *data) = 0;
    virtual void setChargedSignal(int gun, int flag, const void *data) = 0;
    virtual void setBillSignal(int gun, int flag, const void *data) = 0;
    virtual void initAllChgSignal(int gun) = 0;
    virtual int getCardType(int startMode, int flag, int cardType) = 0;
    virtual void CreateRafuBatchID(int gun) = 0;
    // Blocking authorisation; 1 accepted online, 13 valid in the white list.
    virtual int Rafu_Post_AuthorizationModify(int gun) = 0;
};

// Registration of the clients per pile; null when the pile has none.
class ChargingClients {
public:
    static void setOcpp16(int pile, IOcpp16ChargingClient *client);
    static void setOcpp201(int pile, IOcpp201ChargingClient *client);
    static void setVosk(int pile, IVoskChargingClient *client);
    static IOcpp16ChargingClient *ocpp16(int pile);
    static IOcpp201ChargingClient *ocpp201(int pile);
    static IVoskChargingClient *vosk(int pile);
};
