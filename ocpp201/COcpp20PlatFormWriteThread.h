// The OCPP 2.0.1 send thread of a pile: the posting machinery (a send flag
// and an answer flag per slot and action, argument blocks), the passes that
// turn pending posts into the station's CALLs one at a time, the send pump
// with its answer waits, retries and link rule, the reply pass that answers
// the central system's requests, and the 1 s timer.
//
// Later parts of the client plug in through the registration tables below
// (set once at start-up, before the threads pass their start barrier):
//   setStationEncoder(a, f)  f(writer, slot) builds the slot's pending CALL of
//                            action a (encodeCall) and sends it
//                            (Ocpp20SendBuf(a, slot, noWait)); the pump's result.
//   setAnswerEncoder(a, f)   f(writer, slot) builds the answer of the pending
//                            request from argBlockCopy(slot, a) and writes it
//                            (writeCallResult with the block's unique id).
//   setQueueSender(a, f)     f(writer) sends the oldest queued message of a
//                            queue-fed action (32, 38, 39, 49, 60) when one is
//                            due: -1 when it sent nothing, else the pump's result.
//   setStep(step, f)         the work of later parts at fixed places of run()
//                            and of the 1 s timer (RunStep).
// Who posts: any thread, with OCPP20_SendSignal_Post(slot, action, block);
// the receive thread's handlers post their answers through the receive
// thread's forwarder, which runs the reply pass at once.
//
// Login rule: until a BootNotification is Accepted (login state 1) only
// BootNotification goes out and the answers to the central system's
// requests; while Pending (2) also what the central system asked for (the
// reports 39, 40, 43 and messages posted with OCPP20_TriggerSignal_Post).
// Everything else waits for the login. While the state is 0 a request's
// answer is replaced by the CALLERROR SecurityError.
#pragma once

#include "CallInFlight.h"
#include "OcppArgBlockTable.h"

#include "COcpp201Util.h"
#include "Ocpp201Actions.h"
#include "Ocpp201Records.h"
#include "Ocpp201TxStore.h"
#include "records/Constants.h"
#include "runtime/CThread.h"
#include "runtime/StatusReportQueue.h"

#include <QByteArray>
#include <QMutex>
#include <QRecursiveMutex>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tcu {
class TickThread;
}
struct Gun_Data_record;

class COcpp20PlatFormWriteThread : public CThread {
    Q_OBJECT
public:
    static constexpr int kSlots = OCPP201_SLOTS;
    static constexpr int kIdTokenSize = 37; // ID_TOKEN_SIZE: 36 characters and the terminator

    using StationEncoder = std::function<uint8_t(COcpp20PlatFormWriteThread &, int slot)>;
    using AnswerEncoder = std::function<void(COcpp20PlatFormWriteThread &, int slot)>;
    using QueueSender = std::function<int(COcpp20PlatFormWriteThread &)>;
    using Step = std::function<void(COcpp20PlatFormWriteThread &)>;

    enum class RunStep {
        RunStart, // once after the start barrier (the monitor lists)
        StatusCheck, // each pass while connected and logged in
        MeterValueSample, // 1 s timer, logged in or not
        MeterValueEndTx, // 1 s timer, logged in
        VariableMonitoring, // 1 s timer, logged in
        LoggedOutTick, // 1 s timer, not logged in
    };

    // withTimer: start the 1 s timer, which runs in a thread of its own;
    // tests run mythread_time_run themselves.
    COcpp20PlatFormWriteThread(int pile, const QString &name, QObject *parent = nullptr, bool withTimer = true);
    ~COcpp20PlatFormWriteThread() override;

    COcpp201Util util;

    int pileIndex() const { return m_pile; }
    // Valid slots: 0 .. the pile's gun count.
    int slotCount() const;

    // ---- registration ------------------------------------------------------------
    static void setStationEncoder(int action, StationEncoder encoder);
    static void setAnswerEncoder(int action, AnswerEncoder encoder);
    static void setQueueSender(int action, QueueSender sender);
    static void setStep(RunStep step, Step work);

    // ---- posting and flags -------------------------------------------------------
    // Sets the action's send flag for the slot and copies the block (583
    // bytes) when given. An answer posted while not logged in becomes a
    // queued CALLERROR SecurityError with the block's unique id (nothing
    // without a block); the station's own CALLs stay pending until they may go.
    void OCPP20_SendSignal_Post(uint8_t slot, uint8_t action, const uint8_t *block = nullptr);
    // Writes, on every slot, the answer of the action still waiting for its
    // connector's pass: a new request of the action takes the block, so the
    // earlier one is answered first (and its handler's state is in place).
    void answerWaiting(uint8_t action);
    // Queues the CALLERROR SecurityError for the request whose id the block
    // carries (bytes 7..70); the reply pass sends each queued one in turn.
    void OCPP20_SecurityError_Post(const uint8_t *block);
    // Sets the send flag without the login rule and without a block (report
    // senders posting their next part).
    void OCPP20_SendSignalDirect_Post(uint8_t slot, uint8_t action);
    // A message the central system asked for (TriggerMessage): it may go
    // while the login is Pending.
    void OCPP20_TriggerSignal_Post(uint8_t slot, uint8_t action, const uint8_t *block = nullptr);
    bool OCPP20_SendSignal_Get(uint8_t slot, uint8_t action) const;
    void OCPP20_SendSignal_Clear(uint8_t slot, uint8_t action);
    // The answer to the slot's CALL of the action arrived; waits up to 10 s
    // while an earlier answer is still set. data: the answer's result byte,
    // for the parts that keep one.
    void OCPP20_RcvSignal_Post(uint8_t slot, uint8_t action, const uint8_t *data = nullptr);
    // The CALL was answered with a CALLERROR (or an answer its schema
    // refuses): its wait ends without a result.
    void OCPP20_RcvError_Post(uint8_t slot, uint8_t action);
    void OCPP20_RcvSignal_Clear(uint8_t slot, uint8_t action);
    bool OCPP20_RcvSignal_Get(uint8_t slot, uint8_t action) const;
    bool OCPP20_RcvError_Get(uint8_t slot, uint8_t action) const;
    // Waits until the answer flag is set or the seconds passed; true when set.
    // The wait counts from sentAtMs (the time the CALL was written) when given,
    // from now otherwise.
    bool OCPP20_RcvSignal_SemPend(uint8_t slot, uint8_t action, uint32_t seconds, qint64 sentAtMs = -1);
    // Whoever asked for the slot's CALL no longer wants it: the pump stops
    // waiting for its answer and does not send it again.
    void withdrawCall(uint8_t slot, uint8_t action);
    void OCPP20_Signa_ALLClear();
    // A copy of the slot's argument block of the action, taken under the lock.
    SignalArgBlock argBlockCopy(int slot, int action);
    // Byte 0 of slot 0's block of the action.
    uint8_t getSendGunNumber(uint8_t action);

    int GetloginSignal() const { return m_loginSignal.load(); }
    // Also the header's link icon (the pile's netLinkUp); a change wakes the thread.
    void setloginSignal(int state);
    int Getlogin_Start_OFFlink_METERVALUE_Send() const { return m_offlineMeterValues.load(); }
    void setlogin_Start_OFFlink_METERVALUE_Send(int value) { m_offlineMeterValues = value; }
    bool OCPP20_Get_Rcv_Timoue_Flag() const { return m_rcvTimeoutFlag.load(); }
    // true also sets the pile's platformTimeoutFlag.
    void Set_Rcv_Timoue_Flag(bool flag);
    void Set_cmd_02_Period(bool on, uint16_t period);
    bool cmd02PeriodOn() const { return m_cmd02PeriodFlag.load(); }
    // Tick counters and periods of the 1 s timer, per slot and index (0..99).
    std::atomic<int32_t> &tickCount(int slot, int index);
    std::atomic<int32_t> &tickPeriod(int slot, int index);
    // A frame of the pump is being written.
    bool getSendStatus() const { return m_sending.load(); }
    // 1 once a Heartbeat was sent after the last BootNotification.
    uint8_t heartbeatSinceBoot() const { return m_heartbeatSinceBoot.load(); }
    int failureCount() const { return m_failures.load(); }

    // Status reporting (kept here, used by the status check): last reported
    // plug state and connector status per gun (0xFF: not reported since the
    // login), and the suspended flags that went with it.
    std::atomic<uint8_t> lastPlugState[kSlots];
    std::atomic<uint8_t> lastConnectorStatus[kSlots];
    std::atomic<int32_t> lastSuspendedEVSE[kSlots];
    std::atomic<int32_t> lastSuspendedEV[kSlots];

    // ---- sending -------------------------------------------------------------------
    // Builds a CALL of the action for the slot into the action's send buffer:
    // a new unique id entered in the map, the frame logged. False when the
    // action has no name or the frame cannot be made.
    // logPayload: what the logs show in place of the payload (a secret left out).
    bool encodeCall(int slot, int action, const QByteArray &payloadJson, const QByteArray *logPayload = nullptr);
    // Writes an answer to a request at once (id as received, quotes included).
    bool writeCallResult(int action, const QByteArray &rawId, const QByteArray &payloadJson);
    bool writeCallError(const QByteArray &rawId, const char *errorCode, const char *description);
    // The pump: writes the action's frame and, unless noWait, waits for its
    // answer with retries. 0 sent (and answered); 1 held, failed or answered
    // with a CALLERROR.
    // firstAttempt: the attempt this frame is (a message the central system
    // refused goes again as its next attempt); lastPumpAttempt() tells at
    // which attempt the CALL ended.
    uint8_t Ocpp20SendBuf(uint8_t action, uint8_t slot, bool noWait, int firstAttempt = 1);
    int lastPumpAttempt() const { return m_lastAttempt.load(); }
    // The receive thread got the answer (CALLRESULT or CALLERROR) of a CALL.
    void callAnswered(const QByteArray &uniqueId);
    // A refused event with attempts left: its next attempt after the
    // attempts so far times the interval; false when they are spent.
    bool refusedAgainLater(const _OCPP201_CMD60_TransactionEventRequest &r, int refusedAt);
    // The Ended event a restart makes for a transaction the process left
    // open; the charge record with that id is marked uploaded once answered.
    static _OCPP201_CMD60_TransactionEventRequest endedAfterRestart(int gun, const QByteArray &transactionId,
                                                                    int stoppedReason, int chargingState,
                                                                    uint32_t recordId);
    // Queues the Ended event a restart makes for a transaction (the
    // Transaction.End sample of the gun's live values first).
    void queueEndedAfterRestart(int gun, const QByteArray &transactionId, int stoppedReason, int chargingState,
                                uint32_t recordId);
    // After a new login, or once the pause after a give-up is over: the
    // stepped-aside events back at the head, their attempts counted from
    // zero (send thread).
    void takeBackSteppedAside();
    // Logins accepted so far (receive thread counts, send thread reads).
    std::atomic<uint32_t> m_logins{0};
    // Pauses after a give-up that ended while logged in (send thread).
    uint32_t m_reoffers = 0;
    // Whether a pending station CALL may go out now (login rule).
    bool sendable(int slot, int action) const;

    void encodeSendBuf();
    uint8_t Pile_handSendBuf();
    uint8_t Gun_handSendBuf();
    // The reply pass: every pending answer, in the fixed order.
    void mythread_Ack_run();
    // The queued SecurityError refusals, each as its own CALLERROR, oldest first.
    uint8_t encodeSendBuf66();

    // ---- login, heartbeat, connector status (COcpp20PlatFormWriteThread_boot.cpp) ------
    uint8_t encodeSendBuf02();
    uint8_t encodeSendBuf29();
    uint8_t encodeSendBuf59(uint8_t gun);
    // Queue senders: -1 when nothing went out, else the pump's result.
    int encodeSendBuf38();
    int encodeSendBuf49();
    // The status check of every connector (each pass while logged in).
    void workState_change_Send();
    // A charge stopped (status 6): the gun's StatusNotification is posted and
    // the caller waits until it is being encoded, about 30 s at most.
    int Post_SendBuf59_Flag(uint8_t gun, uint8_t status, const char *stopTime);
    // A producer's NotifyEvent events (any thread); see COcpp201Util::queueNotifyEvents.
    int queueNotifyEvents(const std::vector<_OCPP201_EventDataType> &events, const char *generatedAt);

    // ---- status reports, log upload, firmware status (COcpp20PlatFormWriteThread_status.cpp) ----
    // FirmwareStatusNotification and LogStatusNotification: every status
    // posted waits in a queue of its action, oldest first, at most
    // kStatusQueueMax unsent (the oldest unsent one dropped and logged); the
    // next goes only after the exchange of the one before has ended. The
    // queues outlive a reconnection and go once the login is Accepted.
    struct StatusReport {
        int32_t status = 0;
        int32_t requestId = -1;
    };
    static constexpr int kStatusQueueMax = 16;
    void postStatus(int action, StatusReport report);
    int waitingStatuses(int action) const;
    // Waits (station clock) until the action's queue is empty; true when it is.
    bool waitStatusesSent(int action, qint64 ms);
    // A pending post or a queued status of the action may go now.
    bool statusDue(int action) const;
    // Sends the action's head (or, with none queued, what fill gives) and
    // takes it off the queue once its exchange has ended.
    uint8_t sendStatusReport(int action, const std::function<QByteArray(StatusReport &, bool queued)> &payload);

    // The accepted GetLog the network thread uploads.
    struct LogRequest {
        QByteArray url; // location with the station's file name appended
        QString fileName; // the station's own name under "../log/"
        int32_t requestId = 0;
        int32_t retries = -1;
        int32_t retryInterval = -1;
    };
    void setLogRequest(const LogRequest &request);
    LogRequest logRequest() const;
    // An accepted log upload waits for the network thread or runs.
    std::atomic<bool> logUploadPending{false};
    // The last LogStatusNotification status sent.
    std::atomic<int32_t> lastLogStatus{0};
    // Network thread, once a second: runs a pending upload.
    void mythread_DiagnosticsFlag_run();
    bool FtpsLogFileUpload();
    // Queues a LogStatusNotification with the status and the current request id.
    void setLogSignal(int status);
    // Cancels a pending or running upload (the abort word; its pause ends);
    // false when none is pending.
    bool cancelLogUpload();
    uint8_t encodeSendBuf31();
    // FirmwareStatusNotification of the updater's status now (its setters
    // post here), and the message itself.
    void postFirmwareStatus();
    uint8_t encodeSendBuf15();
    // The FirmwareStatusEnumType code of an updater status of kind 1 (plain) or 2 (signed).
    static int transferOCPP16ToOCPP20_updateFirmwareStatus(int kind, int code);

    // ---- transaction events (COcpp20PlatFormWriteThread_tx.cpp) ------------------------
    // Transaction-event and meter-value state of the pile (memory only).
    Ocpp201TxStore tx;
    // The debounced plug watch of a gun (pile thread): 1 when it raised
    // CablePluggedIn (at once) or EVCommunicationLost (the 200th call that
    // sees the cable out), setting the bit on the gun's trigger word.
    int connector_PlugOrUnplug(uint8_t gun);
    void ocpp201_setOldLinkState(int gun, int state);
    // kind 1 TxStartPoint, 0 TxStopPoint: the point's code or -1.
    int createTransactionEvent_judgeStartStopPoint(int kind);
    // Builds one event of the gun and queues it (caller's thread). An Ended
    // event carries the gun's charge-history row, marked uploaded when the
    // central system answers it.
    void createTransactionEvent_allData_new(int gun, int eventType, int triggerReason, int chargingState,
                                            int stoppedReason, bool offline);
    void insertOneTransactionEventData(_OCPP201_CMD60_TransactionEventRequest record);
    // Start-up, before any event is queued: the events a restart left stored
    // go to the head of the queue, oldest first, as sent offline, and each
    // gun's seqNo continues from the last one given.
    void restoreTransactionEvents();
    // The transaction the gun had begun and not ended when the station last
    // stopped; empty when none (or once its Ended event is queued).
    QByteArray transactionOpenAtStart(int gun);
    // Queues the Ended event of that transaction behind the events restored
    // for it: trigger AbnormalCondition, the stopped reason and charging
    // state given, the Transaction.End sample of the gun's live values, and
    // the charge-history row its answer marks.
    void endTransactionAfterRestart(int gun, const QByteArray &transactionId, int stoppedReason, int chargingState,
                                    uint32_t recordId);
    // The same for a transaction a charge record left running names that the
    // store does not know as open (its events were held in memory, lost with
    // the process): false, and nothing queued, when it is the open one or
    // its Ended event is queued already.
    bool endRecordedTransactionAfterRestart(int gun, const QByteArray &transactionId, int stoppedReason,
                                            int chargingState, uint32_t recordId);
    // The same for the transaction of a charge that had ended when the
    // process did, its end maybe not at the central system (its Ended event
    // lost with the process): the event takes the record's end time and its
    // Transaction.End sample the record's register; the record is the one
    // its answer marks. The transaction, if the store knows it open, is so no
    // more. False, and nothing queued, when its Ended event is queued already.
    bool endEndedChargeAfterRestart(int gun, const Gun_Data_record &record, int stoppedReason, int chargingState);
    // An accepted RequestStartTransaction's remoteStartId and idToken type
    // (receive thread): the events of the transaction the gun then starts
    // remotely carry both.
    void setRemoteStartId(int gun, int32_t remoteStartId, int32_t idTokenType);
    // Queue sender: sends the oldest event; it leaves the queue only when
    // answered (CALLRESULT or CALLERROR) or after all its attempts were
    // written on a live link without an answer. -1 when nothing went out.
    int encodeSendBuf60();
    int transactionEventQueueSize();
    // Events that stepped aside after their attempts, waiting for the next login.
    int transactionEventsSteppedAside();
    // The longest time the pump spends on one event: every attempt's answer
    // wait, as the device model sets them now.
    qint64 transactionEventAttemptsMs() const;
    // The events queued, oldest first (copies).
    std::vector<_OCPP201_CMD60_TransactionEventRequest> queuedTransactionEvents();
    // A TransactionEvent answer for the gun: the idTokenInfo status (the
    // receive thread puts a group id into the authorisation state and cache).
    void handleTransactionEventAnswer(int gun, const _OCPP201_CMD60_TransactionEventResponse &answer);
    // Answer of GetTransactionStatus from the slot's argument block.
    void encodeSendBuf27(int slot);
    // Whether an event of the gun is queued.
    bool transactionEventQueued(int gun);
    // What an Ended event's answer does to its charge-history row (upload 1
    // answered, 3 not answered); hook for tests, the gun's record by default.
    using RecordMarker = std::function<void(int pile, int gun, uint32_t recordId, uint8_t upload)>;
    static void setRecordMarker(RecordMarker marker);
    // The gun's master-pass result (18 or 19, else 0), read and cleared in one step.
    uint8_t takeMasterPassResult(int gun);

    // ---- meter values (COcpp20PlatFormWriteThread_meter.cpp) ---------------------------
    // Takes one sample of the gun with the reading context into the
    // destination (Ocpp201SampleDestination).
    void createMeterValues_allData_new(int gun, int context, int destination);
    void offLink_MeterValue_fillData(uint8_t gun, _OCPP201_MeterValueType &meterValue, int context);
    void Timed_meterValue_Send();
    void Timed_meterValueEndTx_Send();
    void set_MeterValue_BEGIN_New(uint8_t gun);
    void set_MeterValue_End_New(uint8_t gun);
    // The Transaction.End sample of an ended charge as its record keeps it
    // (register, state of charge, energy), at the UTC time given.
    void set_MeterValue_End_OfRecord(uint8_t gun, const Gun_Data_record &record, const char *utcTime);
    int Get_meterValues_beginEnd_periodicSample_enable(bool begin);
    int Get_clockAligned(uint8_t gun);
    int Get_periodicSample(uint8_t workStatus);
    int Get_clockAligned_EndTx(uint8_t gun, uint8_t workStatus);
    int Get_periodicSample_EndTx(uint8_t mark);
    // Queue sender of MeterValues, same rule as the events; -1 when nothing went out.
    int encodeSendBuf32();
    int meterValuesQueueSize();
    // The measurand list a meter value is encoded with: choice 0 MeterValues,
    // 1 clock-aligned samples of an event, 2 Started/Updated, 3 Ended.
    QByteArray measurandList(const _OCPP201_MeterValueType &meterValue, int choice) const;
    std::vector<_OCPP201_CMD32_MeterValuesRequest> queuedMeterValues();
    // OCPP 2.0.1 keeps no offline meter values.
    int Get_Offlink_meterValue_Cnt() const { return 0; }

    // How the pump's last CALL ended.
    enum class PumpOutcome { NotSent, Sent, Answered, Refused, Unanswered };
    PumpOutcome lastPumpOutcome() const { return m_lastOutcome.load(); }
    // ---- authorisation (COcpp20PlatFormWriteThread_auth.cpp) ------------------------------
    // The decision whether an idToken may be used at a gun (1..gun count):
    // local list, cache, offline rules, master pass, else Authorize and its
    // answer. Runs in the caller's thread and blocks it (about 30 s at most
    // for the answer). source 0 a start at the station, 1 a remote start the
    // central system must confirm. The result code (Ocpp201AuthResult);
    // a start also writes the gun's parentIdTag and IdTagExpiry.
    uint8_t OCPP20_Post_AuthorizationModify(uint8_t gun, const QByteArray &idToken, uint8_t source);
    // The same rules for a card shown to stop the gun's charge: the result
    // code and the card's group id; the gun's own record stays as the start
    // left it. One stop check at a time.
    uint8_t OCPP20_Authorize_StopCard(uint8_t gun, const QByteArray &idToken, QByteArray &groupIdToken);
    // 0 no master pass, 1 master pass for a running transaction, 2 master
    // pass without one (judged on the gun's last group id).
    uint8_t OCPP20_judgeMasterPassId(int pile, uint8_t gun);
    // Sends the gun's pending Authorize (nothing when its decision gave up).
    uint8_t encodeSendBuf01(uint8_t gun);
    // Answers of SendLocalList, GetLocalListVersion and ClearCache from the
    // slot's answer block (byte 0 the status).
    void encodeSendBuf50(int slot);
    void encodeSendBuf23(int slot);
    void encodeSendBuf06(int slot);
    // Receive thread: whether an Authorize answer with this id belongs to the
    // gun's waiting decision; idToken the token it was sent for.
    bool authorizeAnswerWanted(int gun, const QByteArray &uniqueId, QByteArray &idToken) const;
    // Receive thread: applies the answer to the gun's waiting decision (false,
    // nothing changed, when it no longer waits for this id).
    bool applyAuthorizeAnswer(int gun, const QByteArray &uniqueId, uint8_t result, const QByteArray &groupId,
                              const QByteArray &expiry);
    // The gun's authorisation state, as the decision and the answers leave it.
    bool authorizationFlag(int gun) const;
    uint8_t authorizationResult(int gun) const;
    QByteArray authorizationParentIdTag(int gun) const;
    QByteArray authorizationExpiredDate(int gun) const;
    uint16_t authorizationWaitCount(int gun) const;
    // A TransactionEvent answer's idTokenInfo for the gun: its result, and
    // with a group id also the group, expiry and the idToken it was for.
    void setTransactionAuthorization(int gun, uint8_t result, const QByteArray &groupId, const QByteArray &expiry,
                                     const QByteArray &idToken);
    // The idToken of the gun's last Authorize (or the transaction's).
    QByteArray Send_USER_ID_Get(int slot) const;
    void setSentUserId(int slot, const QByteArray &idToken);
    // Master-pass marks: the stop mark the answer path sets (card thread reads
    // and clears it) and the outcome kept for the next transaction event.
    int masterPassStop(int slot) const;
    void clearMasterPassStop(int slot);
    uint8_t masterPassResult(int gun) const;
    void clearMasterPassResult(int gun);
    // The gun's outcome and its copy for the next transaction event.
    void setAuthorizationOutcome(int gun, uint8_t outcome);
    // The customer option's fixed idToken (sent when use_shelf is set).
    static QByteArray fixedIdTokenOnWire(const QByteArray &idToken);
    // The unique id of the frame in the action's send buffer.
    QByteArray sendBufId(int action);

    // ---- 1 s timer --------------------------------------------------------------------
    void mythread_time_run();
    // The wall-clock second of the tick that runs (-1: none, or a tick run
    // by a test): its periodic and clock-aligned samples carry it.
    std::atomic<qint64> m_tickSecondMs{-1};
    void BootNotification_Timeresend();
    void Timed_heartbeat_Send();

    // Tests end the loop with this; the station never stops the thread.
    void requestStop()
    {
        m_stop = true;
        m_wake.post();
    }
    bool stopRequested() const { return m_stop.load(); }

protected:
    void run() override;

private:
    bool validSlot(int slot) const { return slot >= 0 && slot < kSlots; }
    static bool validAction(int action) { return action >= 0 && action < OCPP201_ACTION_COUNT; }
    bool pending(int slot, int action) const { return m_sendFlags[slot][action].load() != 0; }
    SignalArgBlock &argBlock(int slot, int action);
    void post(uint8_t slot, uint8_t action, const uint8_t *block, bool requested);
    // An answer (refused: a CALLERROR) to the slot's CALL of the action.
    void postAnswer(uint8_t slot, uint8_t action, bool refused);
    // Queues the refusal (under the signal lock); false when the queue is full.
    bool setSecurityError(const uint8_t *block);
    void logSecurityErrorDropped() const;
    void clearSent(int slot, int action, uint32_t postsSeen);
    uint8_t runStationEncoder(int slot, int action);
    bool runAnswerEncoder(int slot, int action);
    // The slot's pending answer of the action, written by one thread only.
    bool answerIfPending(int slot, int action);
    int runQueueSender(int action);
    void runStep(RunStep step);
    bool queueMayGo(int action) const;
    bool waitForProtocol();
    void sleepChecked(int ms);
    bool somethingHeld() const;

    // The pump's steps: hold while the link is not accepted, write and await
    // the attempts, settle the buffers and the link's failure count.
    enum class CallEnd { Sent, Answered, Refused, Unanswered, Failed, Withdrawn };
    bool writeFrame(uint8_t action);
    bool pumpHeld(uint8_t action, uint8_t slot, bool noWait);
    bool pumpLinkGone(uint8_t action) const;
    CallEnd pumpAttempts(uint8_t action, uint8_t slot, bool noWait, int firstAttempt, int attempts, int64_t baseSecs);
    static PumpOutcome reportedOutcome(CallEnd end);
    uint8_t pumpSettle(uint8_t action, uint8_t slot, CallEnd end, uint32_t posts, const QByteArray &uniqueId,
                       int64_t baseSecs);

    // Per-gun authorisation state (indexed by gun, 0..12).
    enum class AuthUse { Start, StopCheck };
    uint8_t authorize(uint8_t gun, const QByteArray &idToken, uint8_t source, AuthUse use);
    // The decision's steps. A local rule decides (result set), hands over to
    // the next rule, or leaves the idToken to the central system.
    enum class AuthStep { Decided, NextRule, AskCentral };
    bool authBegin(uint8_t gun); // false: the thread stops
    void authEnd(uint8_t gun);
    void authSetTexts(uint8_t gun, const QByteArray &parent, const QByteArray &expiry);
    uint8_t authAccept(uint8_t gun, AuthUse use, uint8_t result);
    AuthStep authByLocalList(uint8_t gun, const QString &tag, AuthUse use, int login, uint8_t &result);
    AuthStep authByCache(uint8_t gun, const QString &tag, AuthUse use, int login, uint8_t &result);
    AuthStep authLocally(uint8_t gun, const QString &tag, AuthUse use, int login, uint8_t &result);
    bool authAwaitAnswer(uint8_t gun, qint64 begun); // false: no answer, or logged out meanwhile
    uint8_t authByCentral(uint8_t gun, const QByteArray &idToken, AuthUse use);
    uint8_t judgeMasterPass(uint8_t gun, AuthUse use);
    void authCopyToGun(int gun);
    void authFinal(int gun, uint8_t result);
    void authWithdraw(int gun);
    void authLogRecord(const QString &text) const;
    struct GunAuth {
        std::atomic<uint8_t> Rcv_AuthorizationModify_flag{0};
        std::atomic<uint8_t> Rcv_AuthorizationModify_result{0};
        std::atomic<uint16_t> Rcv_AuthorizationModify_TimCounter{0};
        std::atomic<uint8_t> Rcv_isMasterPassStop{0};
        std::atomic<uint8_t> Rcv_MasterPassResult{0};
        // texts under m_authLock
        char Rcv_AuthorizationModify_parentIdTag[kIdTokenSize] = {};
        char Rcv_AuthorizationModify_expiredDate[40] = {};
        char sentUserId[kIdTokenSize] = {};
        char pendingIdToken[kIdTokenSize] = {}; // the Authorize to send
        QByteArray requestId; // the Authorize in flight
        bool waiting = false; // the decision waits for its answer
        bool pendingStart = false; // for a start (not a stop check)
        bool busy = false; // a decision for the gun runs
    };
    GunAuth m_auth[kSlots];
    mutable QMutex m_authLock; // the texts and waits of m_auth (leaf)
    QMutex m_stopCheckLock; // one stop check at a time
    tcu::WakeEvent m_authWake; // an answer arrived or the login changed

    int m_pile;
    // Lock order: m_answerLock, then OCPP20_SThread_Locket or m_sendLock (never
    // one inside the other), then the socket's lock inside CSocketUtil::writeSocket.
    QMutex OCPP20_SThread_Locket; // flags, argument blocks, post counts
    QMutex m_sendLock; // send buffers and every frame write of the pile
    QRecursiveMutex m_answerLock; // one writer of a pending answer at a time (outermost)
    std::unique_ptr<tcu::TickThread> m_ticker;
    std::atomic<uint8_t> m_sendFlags[kSlots][OCPP201_ACTION_COUNT];
    std::atomic<uint8_t> m_rcvFlags[kSlots][OCPP201_ACTION_COUNT];
    std::atomic<uint8_t> m_rcvErrors[kSlots][OCPP201_ACTION_COUNT];
    std::atomic<uint8_t> m_withdrawn[kSlots][OCPP201_ACTION_COUNT]; // see withdrawCall
    std::atomic<uint8_t> m_requested[kSlots][OCPP201_ACTION_COUNT]; // asked for by the central system
    // Posts per slot and action (under the signal lock): an exchange clears
    // its flag and block only when nothing was posted anew while it ran.
    uint32_t m_postCount[kSlots][OCPP201_ACTION_COUNT] = {};
    // Ids of the requests refused before the login, oldest first (under the
    // signal lock): each gets its own CALLERROR from the reply pass.
    static constexpr int kSecurityErrorQueue = 16;
    static constexpr int kSecurityErrorIdSize = int(sizeof(_OCPP201_MessageHeader::uniqueId));
    char m_securityErrorIds[kSecurityErrorQueue][kSecurityErrorIdSize] = {};
    int m_securityErrorCount = 0;
    // The post count when a station encoder started (plus one; 0: none runs):
    // a post made while it builds its message is not taken as sent.
    uint32_t m_encoderPosts[kSlots][OCPP201_ACTION_COUNT] = {};
    COcppArgBlockTable m_argBlocks; // [kSlots][OCPP201_ACTION_SLOTS]
    QByteArray m_sendBuf[OCPP201_ACTION_SLOTS]; // under m_sendLock
    QByteArray m_sendBufId[OCPP201_ACTION_SLOTS]; // the unique id of the frame in the buffer
    std::atomic<int32_t> m_tickCount[kSlots][OCPP201_ACTION_SLOTS];
    std::atomic<int32_t> m_tickPeriod[kSlots][OCPP201_ACTION_SLOTS];
    std::atomic<int> m_loginSignal{LOGIN_NONE};
    std::atomic<int> m_offlineMeterValues{0};
    std::atomic<bool> m_cmd02PeriodFlag{false};
    std::atomic<bool> m_rcvTimeoutFlag{false};
    std::atomic<bool> m_sending{false};
    std::atomic<uint8_t> m_heartbeatSinceBoot{0};
    std::atomic<int> m_failures{0};
    std::atomic<uint32_t> m_framesWritten{0};
    std::atomic<bool> m_stop{false};
    std::atomic<PumpOutcome> m_lastOutcome{PumpOutcome::NotSent};
    std::atomic<int> m_lastAttempt{0};
    // One CALL in flight (OCPP-J): a CALL written without waiting for its
    // answer holds the send thread's next CALL until its answer came or its
    // time-out passed.
    void waitCallInFlight();
    CallInFlight m_inFlight;
    // NotifyEvent pacing: passes seen with a message queued
    uint8_t test38_delayCnt = 0;
    // status report queues: [0] FirmwareStatusNotification, [1] LogStatusNotification
    tcu::StatusReportQueue<StatusReport> m_statusQueues[2];
    mutable QMutex m_logLock;
    LogRequest m_logRequest;
    tcu::WakeEvent m_uploadWake; // posted when the running upload is cancelled
    // StatusNotification hand-over per gun (Post_SendBuf59_Flag)
    std::atomic<uint8_t> m_flag59[kSlots];
    tcu::WakeEvent m_flag59Wake;
};
