// The OCPP 1.6 writer of a pile: the send pump (pending and answered bits per
// slot and action, argument blocks), the send passes that turn pending bits
// into CALLs one at a time and wait for each answer, the 1 s timer for
// BootNotification and Heartbeat, and the StatusNotification tracking.
#pragma once

#include "COcpp16Util.h"
#include "CallInFlight.h"
#include "Ocpp16Records.h"
#include "OcppArgBlockTable.h"
#include "ReofferSchedule.h"
#include "records/Constants.h"
#include "records/TextField.h"
#include "runtime/CThread.h"
#include "runtime/My_Signal.h"
#include "runtime/StatusReportQueue.h"

#include <QByteArray>
#include <QMutex>

#include "Ocpp16MeterValueReq.h"

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace tcu {
class TickThread;
}
#include "records/GunRecords.h"

struct _OCPP16_DATA_06Data_mID00;
struct _OCPP16_DATA_06Data_mID01;
struct _OCPP16_DATA_06Data_mID02;
struct _OCPP16_DATA_06Data_mID03;

// Number of CALLs in a row whose answer did not come in time (all slots).
extern std::atomic<int> maxErrCnt;
// 0 while a BootNotification is being sent, 1 once a Heartbeat was.
extern std::atomic<uint8_t> isOCPP_Running;
// Taken from building a frame until its socket write returns.
extern QMutex OCPP16_Send_Locket;

class COcpp16PlatFormWritThread : public CThread {
    Q_OBJECT
public:
    static constexpr int kSlots = GUN_SLOTS;
    // Builds, sends and (unless the action is sent without waiting) awaits a
    // station CALL of another message family for the slot; the result is that
    // of Ocpp16SendBuf. Registered by the code of those messages.
    using StationEncoder = std::function<uint8_t(COcpp16PlatFormWritThread &, int slot)>;
    // Builds and writes the answer of a pending central-system request.
    using AnswerEncoder = std::function<void(COcpp16PlatFormWritThread &, int slot)>;

    // withTimer: start the 1 s timer, which runs in a thread of its own.
    COcpp16PlatFormWritThread(const QString &name, int pile, bool withTimer = true);
    ~COcpp16PlatFormWritThread() override;

    COcpp16Util &util() { return m_util; }
    int pileIndex() const { return m_pile; }
    // Valid slots: 0 .. the pile's gun count.
    int slotCount() const;

    // ---- pump ---------------------------------------------------------------
    void OCPP16_SendSignal_Post(uint8_t slot, uint8_t action, const void *block = nullptr);
    // Posts a message the central system asked for with TriggerMessage: it
    // goes out even before the BootNotification is accepted.
    void OCPP16_TriggerSignal_Post(uint8_t slot, uint8_t action);
    bool OCPP16_SendSignal_Get(uint8_t slot, uint8_t action) const;
    void OCPP16_SendSignal_Clear(uint8_t slot, uint8_t action);
    void OCPP16_RcvSignal_Post(uint8_t slot, uint8_t action, const uint8_t *result = nullptr);
    // A CALLERROR to a transaction message (StartTransaction, StopTransaction,
    // MeterValues): its exchange ends refused, not answered.
    void OCPP16_RcvError_Post(uint8_t slot, uint8_t action);
    void OCPP16_RcvSignal_Clear(uint8_t slot, uint8_t action);
    bool OCPP16_RcvSignal_Get(uint8_t slot, uint8_t action) const;
    bool OCPP16_RcvSignal_SemPend(uint8_t slot, uint8_t action, int seconds);
    void OCPP16_Signa_ALLClear();
    // How an exchange ended.
    enum class SendOutcome { NotWritten, Sent, Answered, Refused, Unanswered, Dropped };
    // Writes the action's frame and, unless noWait, waits for its answer:
    // 0 answered or refused (or written without wait, or the write failed and
    // stays pending), 1 dropped or not answered in time.
    uint8_t Ocpp16SendBuf(uint8_t action, uint8_t slot, bool noWait, SendOutcome *outcome = nullptr);
    // The reader got the answer (CALLRESULT or CALLERROR) of a CALL.
    void callAnswered(const QByteArray &uniqueId);
    // Seconds a CALL's answer is awaited (TransactionMessageRetryInterval,
    // 30 when not above 0); also the unit of the transaction messages' retries.
    int answerWaitSecs() const;
    // Transmissions of a transaction message the central system refuses
    // (TransactionMessageAttempts, at least 1).
    int transactionAttempts() const;
    SignalArgBlock &argBlock(int slot, int action);

    // Builds a CALL for the slot into the action's buffer (unique id recorded,
    // frame logged); false when the frame cannot be made.
    bool encodeCall(int slot, int action, const QByteArray &payloadJson);
    // Builds and writes a CALLRESULT / CALLERROR for a request (rawId with its quotes).
    bool writeCallResult(int action, const QByteArray &rawId, const QByteArray &payloadJson);
    bool writeCallError(const QByteArray &rawId, const char *errorCode, const char *description);

    static void setStationEncoder(int action, StationEncoder encoder);
    static void setAnswerEncoder(int action, AnswerEncoder encoder);

    // ---- flags -----------------------------------------------------------------
    uint8_t GetloginSignal() const { return m_loginSignal.load(); }
    // A change wakes the writer (status pass) and the pile thread (resend,
    // replay of stored meter values).
    void setloginSignal(uint8_t v);
    uint8_t Getlogin_Start_Record_Send() const { return m_loginStartRecordSend.load(); }
    // Cleared once the charging control resent its records: the status pass may run.
    void setlogin_Start_Record_Send(uint8_t v)
    {
        m_loginStartRecordSend = v;
        wake();
    }
    bool OCPP16_Get_Rcv_Timoue_Flag() const { return m_rcvTimeoutFlag.load(); }
    void Set_Rcv_Timoue_Flag(bool flag);
    void Set_cmd_02_Period(bool on, int seconds);
    bool cmd02PeriodOn() const { return m_cmd02PeriodFlag.load(); }
    int tickPeriod(int slot, int action) const { return m_sendTickPeriod[slot][action].load(); }

    // ---- passes ----------------------------------------------------------------
    void mythread_Ack_run();
    void encodeSendBuf();
    uint8_t Pile_handSendBuf();
    uint8_t Gun_handSendBuf();
    // The 1 s timer's work; seconds: how many seconds this tick stands for
    // (more than one after a wait with nothing to do but count them);
    // secondMs: the wall-clock second the tick takes (its samples carry it),
    // -1 for the current one.
    void mythread_time_run(int seconds = 1, qint64 secondMs = -1);
    // Seconds from the last tick to the next one of the timer's thread: the
    // next second, or, while logged in with every gun at rest and no
    // BootNotification resend running, the second the Heartbeat is due (a
    // change of that state or of the keys brings the tick forward).
    int nextTickSeconds() const;
    // A key changed: the sleeping timer looks at its due time again.
    void keysChanged();
    // The pending GetDiagnostics and GetLog uploads, run in the network
    // thread's once-a-second pass (through Ocpp16ChargingClient).
    void mythread_DiagnosticsFlag_run();
    void BootNotification_Timeresend(int seconds = 1);
    void Timed_heartbeat_Send(int seconds = 1);
    void workState_change_Send();

    // ---- messages of this client ------------------------------------------------
    uint8_t encodeSendBuf02();
    uint8_t encodeSendBuf08();
    uint8_t encodeSendBuf14(int slot);
    // Forces the status of the slot's next StatusNotification; for 6
    // (Finishing) it is sent at once and the call waits up to about 30 s.
    int Post_SendBuf14_Flag(int slot, uint8_t status, const char *localTime);
    uint8_t forcedStatus(int slot) const { return m_sendBuf14Flag[slot].load(); }
    // Whether Finishing may follow what the slot was last reported as since
    // the start (OCPP 1.6 has no way to it from Available, Reserved or
    // Unavailable); true while nothing has been reported.
    bool finishingMayFollow(int slot) const;
    int lastWorkState(int slot) const { return m_lastWorkState[slot].load(); }

    // ---- diagnostics and log upload (COcpp16PlatFormWritThread_diagnostics.cpp)
    std::atomic<uint8_t> diagnosticsUploadPending{0};
    std::atomic<uint8_t> logUploadPending{0};
    // Set by the answers: a job is pending. A request answered while the job
    // of an earlier one ends keeps its flag (the job end clears only the flag
    // it ran for).
    void requestDiagnosticsUpload();
    void requestLogUpload();
    bool FtpsDiagnosticsUpload();
    bool FtpsLogFileUpload();
    bool creat_log_file(const QString &folder, const QString &fileName);
    void setDiagnosticsSignal(uint8_t status);
    void setLogSignal(uint8_t status);
    // Status reports (actions 18, 19, 56, 58 of slot 0) wait in a queue per
    // action, oldest first, at most kStatusQueueMax; the next one goes out
    // only after the exchange of the one before has ended. A status posted
    // while the link is down is dropped; those queued before a reconnect go
    // out after it. requestId travels with its status (the request it
    // reports on, for the messages that carry one).
    static constexpr int kStatusQueueMax = tcu::StatusReportQueue<int>::kDefaultCapacity;
    struct StatusReport {
        uint8_t status = 0;
        int32_t requestId = 0;
    };
    void postStatus(int action, uint8_t status, int32_t requestId = 0);
    // The report at the head of the action's queue, now in flight; false
    // when none waits.
    bool headStatus(int action, StatusReport &report);
    bool headStatus(int action, uint8_t &status);
    // The head's exchange has ended: drop it and post the next one. When no
    // frame could be written (the link went down) the head stays for the
    // next connection.
    void statusSent(int action);
    int waitingStatuses(int action);
    // Waits until the action's queue is empty, at most ms; true when it is.
    bool waitStatusesSent(int action, qint64 ms);

    // ---- authorisation (COcpp16PlatFormWritThread_auth.cpp) -------------------
    // Blocking decision for an idTag on a gun; source 0 local start or stop
    // check, 1 remote start that must be authorised. An OCPP16_AUTH_RESULT.
    uint8_t OCPP16_Post_AuthorizationModify(int gun, const QByteArray &idTag, uint8_t source);
    // The same decision for a card shown to stop the gun's charge: the code
    // and the card's parentIdTag, with the gun's record and its start's
    // transaction state left as they are.
    uint8_t OCPP16_Authorize_StopCard(int gun, const QByteArray &idTag, QByteArray &parentIdTag);
    uint8_t encodeSendBuf01(int slot);
    QByteArray Send_USER_ID_Get(int slot) const;
    void setSentIdTag(int slot, const QByteArray &idTag);
    // The parentIdTag and expiry text of the slot's latest result.
    QByteArray authParentIdTag(int slot) const;
    QByteArray authExpiryDate(int slot) const;
    // Written by the reader before it announces an answer.
    void setAuthResultTexts(int slot, const QByteArray &parentIdTag, const QByteArray &expiryDate);
    // The texts of an Authorize answer, kept only when the answer belongs to
    // the authorisation the gun waits for now (see authRequest).
    void setAuthAnswerTexts(int slot, const QByteArray &parentIdTag, const QByteArray &expiryDate);

    // ---- transactions (COcpp16PlatFormWritThread_tx.cpp) ---------------------
    void Req_BatchID();
    void OCPP16_Post_BatchID(int slot, Gun_Data_record *record);
    uint8_t OCPP16_Post_StopTransaction(int slot, Gun_Data_record *record);
    uint8_t encodeSendBuf13(int slot);
    uint8_t encodeSendBuf15(int slot);
    // How a transaction message's exchange ended.
    // NotWritten: the frame could not be written; the message stays pending.
    // Paused: refused with attempts left (or its pause not over yet): it
    // stays pending and goes again when its pause is over.
    enum class TxEnd { Answered, Refused, NotDelivered, NotWritten, Paused };
    // Sends a transaction message (StartTransaction, StopTransaction, a stored
    // MeterValues) once: a CALLERROR is followed by the message again, built
    // anew by encode, after TransactionMessageRetryInterval times the
    // transmissions so far, until it is answered or TransactionMessageAttempts
    // transmissions were refused (Refused; a log line names `what`). During
    // the pause the slot's other transaction messages wait behind it (each
    // gun's messages in their order) while everything else goes. A new
    // connection counts the attempts from zero.
    TxEnd sendTransactionMessage(int slot, int action, const std::function<bool()> &encode, const QString &what);
    // The slot's message of the action waits out a retry pause.
    bool retryPaused(int slot, int action) const;
    // The slot's StartTransaction or StopTransaction waits out a retry pause.
    bool txPaused(int slot) const;
    // A StartTransaction refused at every attempt: offered again after the
    // next login or the pause after it while its charge runs.
    std::atomic<uint8_t> startTxGivenUp[kSlots] = {};
    // Transaction messages whose attempts were spent are offered again after
    // each login and, on the same connection, once the pause after the give-up
    // is over (ocpp::ReofferSchedule). The writer counts those offers; the
    // pile thread offers the stored ones (samples, charges) at each count.
    uint32_t reofferRound() const { return m_reofferRounds.load(); }
    // A charge's StopTransaction that waits behind its given-up samples (or
    // its given-up StartTransaction): kept for the next offer, whose pause
    // it counts like a message given up itself.
    void holdStopTransaction(const Gun_Data_record &record);
    static QString stopTransactionName(const Gun_Data_record &record);
    // The slot's StopTransaction exchange has ended (any way); set by the writer.
    std::atomic<uint8_t> stopTxEnded[kSlots] = {};
    // ... with every attempt refused.
    std::atomic<uint8_t> stopTxRefused[kSlots] = {};

    // ---- meter values (COcpp16PlatFormWritThread_meter.cpp) ------------------
    // The periodic and clock-aligned samples of the tick of the wall-clock
    // second secondMs (-1: the current second); they carry that second.
    void Timed_meterValue_Send(qint64 secondMs = -1);
    // A clock-aligned sample is due for the connector: an aligned instant was
    // reached by the second secondMs (-1: now) that the connector has not
    // taken yet (taken by this call).
    bool Get_clockAligned(int connector, qint64 secondMs = -1);
    void set_MeterValue_BEGIN_New(int gun);
    void set_MeterValue_End_New(int gun);
    void set_MeterValue_Trigger(int gun)
    {
        if (validSlot(gun))
            mvTriggerFlag[gun] = 1;
    }
    // Context numbers of the sample kinds.
    enum SampleContext : int32_t {
        CtxSampleClock = 4,
        CtxSamplePeriodic = 5,
        CtxTxBegin = 6,
        CtxTxEnd = 7,
        CtxTrigger = 8
    };
    // Takes and stores one sample of the gun with its context, stamped with
    // the given local time ("yyyy-MM-ddThh:mm:ss") or, without one, now.
    bool offLink_MeterValue_Save_New(int gun, int32_t context, const char *localTime = nullptr);
    // Fills a record with a live sample of the gun.
    void offLink_MeterValue_fillData(int gun, _OCPP16_DATA_09_REQ &record, int32_t context,
                                     const char *localTime = nullptr);
    uint8_t encodeSendBuf09(int slot);

    // ---- security events (COcpp16PlatFormWritThread_security.cpp) -------------
    // The type text of an event number into a 50-byte buffer ("" when unknown).
    static void getSecurityEventName(char *out, int id);
    // Logs the event in the security log and sends its SecurityEventNotification
    // once, without waiting; localTime is when it was raised.
    uint8_t encodeSendBuf54(int id, const char *localTime, const char *techInfo);

    // ---- customer reports over DataTransfer (COcpp16PlatFormWritThread_reports.cpp)
    // The reports that follow a standard message of the slot just sent by a
    // send pass, as the customer options (DC pile record) ask for them.
    void sendFollowingReports(int slot, int action);
    // Builds and writes a station report of kind 0..3 without waiting; the
    // result is the write's. Any other kind sends nothing and gives 0.
    uint8_t encodeSendBuf06Ext(int slot, int kind);
    void get06Data_mID00(int slot, _OCPP16_DATA_06Data_mID00 &record);
    void get06Data_mID01(int slot, _OCPP16_DATA_06Data_mID01 &record);
    void get06Data_mID02(int slot, _OCPP16_DATA_06Data_mID02 &record);
    void get06Data_mID03(int slot, _OCPP16_DATA_06Data_mID03 &record);
    static void encodeJson06_ExtData00(QByteArray &text, const _OCPP16_DATA_06Data_mID00 &record);
    static void encodeJson06_ExtData01(QByteArray &text, const _OCPP16_DATA_06Data_mID01 &record);
    static void encodeJson06_ExtData02(QByteArray &text, const _OCPP16_DATA_06Data_mID02 &record);
    static void encodeJson06_ExtData03(QByteArray &text, const _OCPP16_DATA_06Data_mID03 &record);
    // The vehicle report of a charge record: kind 0 after its
    // StartTransaction, 1 after its StopTransaction; any other kind sends
    // nothing and gives 0.
    uint8_t encodeSendBuf06Ext_kyb(int slot, int kind, const Gun_Data_record &record);

    // ---- meter-value replay (COcpp16PlatFormWritThread_replay.cpp) -----------
    void Post_Offlink_meterValue_SendSignal_new();
    bool judgeSendOfflineMeterValue(uint32_t localSerial, uint32_t transactionId, bool &endSent);
    bool judgeSendOfflineMeterValue_Idle(int gun);
    // One record of a finished charge's stored ones (or the head left from
    // before) out, so that several charges' queues can take turns.
    enum class ReplayStep { Sent, Empty, Failed };
    ReplayStep replayChargeStep(uint32_t localSerial, uint32_t transactionId, bool &endSent);
    void meterValue_Send_ExternEnd(int gun, const Gun_Data_record &record);
    int Get_Offlink_meterValue_Cnt() const;
    // The stored records of all guns in rounds: each round sends one record
    // of each gun that has one (of its running charge under its transaction
    // id while charging, else of its finished charges), handed to the writer
    // together, so the guns' queues drain side by side, each in its own
    // order. Ends when a round sent nothing or a record was not answered;
    // true when any went out.
    bool replayStoredRounds();
    static constexpr int kMaxStoredMeterValues = 50000;

    // Answer flags of the transaction and authorisation messages.
    std::atomic<uint8_t> startTxAnswered[kSlots] = {};
    std::atomic<uint8_t> stopTxAnswered[kSlots] = {};
    std::atomic<uint8_t> kybStopSent[kSlots] = {};
    std::atomic<uint8_t> stopTxStatus[kSlots] = {};
    std::atomic<uint8_t> authAnswered[kSlots] = {};
    std::atomic<uint8_t> idTagStatus[kSlots] = {};
    // The StartTransaction answer's own status: a later Authorize of the
    // gun (a card shown to stop the charge) must not change it.
    std::atomic<uint8_t> startTxStatus[kSlots] = {};
    std::atomic<uint16_t> authWaitCount[kSlots] = {};
    std::atomic<uint16_t> stopTxWaitCount[kSlots] = {};
    std::atomic<uint8_t> startTxRepostCount[kSlots] = {};
    std::atomic<Gun_Data_record *> slotChargeRecord[kSlots] = {};
    char authIdTag[kSlots][ID_TOKEN_SIZE] = {}; // under m_authTextLock
    // Each authorisation of a slot has its number. An Authorize still
    // unanswered when its caller gave up may be answered during the next
    // one: only the answer of the call sent for the current number decides.
    uint32_t authRequest[kSlots] = {}; // under OCPP16_SThread_Locket
    uint32_t authRequestSent[kSlots] = {}; // the number of the Authorize on the wire, same lock
    uint32_t authRequestOfTag[kSlots] = {}; // the number authIdTag belongs to, under m_authTextLock
    std::atomic<uint8_t> mvTriggerFlag[kSlots] = {};

    // Tests end the loop with this; the station never stops the thread.
    void requestStop()
    {
        m_stop = true;
        m_wake.post();
        m_replayDone.post();
        for (auto &q : m_statusQueues)
            q.wakeWaiters();
    }
    bool stopRequested() const { return m_stop.load(); }

protected:
    void run() override;

private:
    bool validSlot(int slot) const { return slot >= 0 && slot < kSlots; }
    bool pending(int slot, int action) const { return m_sendSignalMask[slot].GetRecvCpltFlg(unsigned(action)); }
    // Pending and allowed out: until the BootNotification is accepted only it
    // and the triggered messages are; the others stay queued until then.
    bool sendable(int slot, int action) const;
    uint8_t runStationEncoder(int slot, int action);
    bool waitForProtocol();
    void sleepChecked(int ms);

    COcpp16Util m_util;
    int m_pile;
    QMutex OCPP16_SThread_Locket;
    std::unique_ptr<tcu::TickThread> m_ticker;
    My_Signal m_sendSignalMask[kSlots];
    My_Signal m_rcvSignalMask[kSlots];
    My_Signal m_refusedMask[kSlots]; // answered with a CALLERROR (transaction messages)
    // Retry state of the transaction messages per slot (StartTransaction,
    // StopTransaction, MeterValues): refused sends so far on this
    // connection and the station-clock time the next is due (0 none).
    static constexpr int kTxKinds = 3;
    static int txKind(int action);
    std::atomic<int> m_txSent[kSlots][kTxKinds] = {};
    std::atomic<qint64> m_txRetryDue[kSlots][kTxKinds] = {};
    qint64 nextRetryDue() const;
    void clearRetries();
    ocpp::ReofferSchedule m_reoffer;
    std::atomic<uint32_t> m_reofferRounds{0};
    // Writer thread: the pause after a give-up is over; the given-up
    // messages are offered again.
    void reofferIfDue();
    // One CALL in flight (OCPP-J): a CALL written without waiting for its
    // answer holds the writer's next until its answer came or its time-out passed.
    void waitCallInFlight();
    CallInFlight m_inFlight;
    My_Signal m_triggerMask[kSlots]; // pending because of a TriggerMessage
    std::atomic<int8_t> m_lastWorkState[kSlots];
    // The status of the slot's last StatusNotification written since the
    // start, whatever the login (0 none); only the writer writes it.
    std::atomic<uint8_t> m_reportedStatus[kSlots] = {};
    std::atomic<int32_t> m_lastSuspendedEVSE[kSlots];
    std::atomic<int32_t> m_lastSuspendedEV[kSlots];
    std::atomic<uint8_t> m_loginSignal{LOGIN_NONE};
    std::atomic<uint8_t> m_loginStartRecordSend{0};
    COcppArgBlockTable m_argBlocks; // [kSlots][OCPP16_ACTION_SLOTS]
    std::atomic<bool> m_cmd02PeriodFlag{false};
    QByteArray m_sendBuf[OCPP16_ACTION_SLOTS]; // guarded by OCPP16_Send_Locket
    QByteArray m_sentId[OCPP16_ACTION_SLOTS]; // unique id of m_sendBuf's CALL, same lock
    std::atomic<int32_t> m_sendTickCount[kSlots][OCPP16_ACTION_SLOTS];
    // Posts per slot and action (under the pump lock): an exchange clears
    // the pending bit and argument block only when nothing was posted anew
    // while it waited for its answer.
    uint32_t m_postCount[kSlots][OCPP16_ACTION_SLOTS] = {};
    std::atomic<int32_t> m_sendTickPeriod[kSlots][OCPP16_ACTION_SLOTS];
    std::atomic<bool> m_rcvTimeoutFlag{false};
    // Forced StatusNotification status and its time, per slot.
    std::atomic<uint8_t> m_sendBuf14Flag[kSlots];
    char m_sendBuf14Time[kSlots][32] = {};
    std::atomic<bool> m_stop{false};
    // The last status pass found every gun free and not stopping: written by
    // the writer, read by the timer's thread; m_passAtRest is the pass's own.
    std::atomic<bool> m_gunsAtRest{false};
    bool m_passAtRest = false;
    int heartbeatPeriod() const;
    void replanTick();

    // authorisation texts per slot
    mutable QMutex m_authTextLock;
    char m_sentIdTag[kSlots][ID_TOKEN_SIZE] = {};
    char m_authParentIdTag[kSlots][ID_TOKEN_SIZE] = {};
    char m_authExpiryDate[kSlots][40] = {};

    // sampling state per slot, under m_mvLock
    QMutex m_mvLock;
    struct MvState {
        int sampleInterval = 0;
        int sampleCounter = 0;
        uint32_t sampleEnergy[2] = {0, 0}; // previous, last
        uint32_t clockEnergy[2] = {0, 0};
        uint32_t sampleCount = 0;
        uint32_t clockCount = 0;
        int64_t lastAlignedSec = -1; // the aligned instant already taken
        qint64 beginSecondMs = -1; // wall second of the last Transaction.Begin sample
    };
    MvState m_mv[kSlots];

    // replay list: records on their way, head first; a stored one carries its row id
    struct ReplayItem {
        _OCPP16_DATA_09_REQ req;
        qint64 rowId = -1;
    };
    mutable QMutex m_replayLock;
    std::deque<ReplayItem> offlineMeterValueList;
    std::atomic<uint8_t> offlineMeterValueIdle{0};
    // The list is handed over (set by the caller, taken by the writer).
    std::atomic<uint8_t> storedMeterValueSendFlag{0};
    // result of the hand-over: 0 every record answered (or refused to the
    // end, or dropped), 1 one was not; it and the records behind it stay listed
    std::atomic<uint8_t> m_pendingSendResult{0};
    // posted when the writer ended the hand-over
    tcu::WakeEvent m_replayDone;
    // The writer serves a hand-over: one record per send pass, each behind
    // whatever else waits, until the list is through (writer thread only).
    bool m_replayServing = false;
    uint8_t sendReplayHead();
    // The head is done with: off the list; the next record's pass is posted,
    // or the hand-over ends when none is left or it cannot go on.
    uint8_t nextReplayRecord();
    uint8_t endReplayHandOver(uint8_t result);
    // The records a hand-over can send: of a connector of this pile and a
    // known transaction; any other is dropped from the store.
    bool replayRecordSendable(const ReplayItem &item) const;
    // The status report queues of actions 18, 19, 56, 58; a reconnect posts
    // the actions of the non-empty ones again.
    tcu::StatusReportQueue<StatusReport> *statusQueue(int action);
    void rearmStatusQueues();
    std::array<tcu::StatusReportQueue<StatusReport>, 4> m_statusQueues;
    QMutex m_uploadLock; // the pending flags' sets and clears
    uint32_t m_diagnosticsRequests = 0; // answered GetDiagnostics, under m_uploadLock
    uint32_t m_logRequests = 0; // accepted GetLog, under m_uploadLock
    uint32_t m_framesAtHead[4] = {}; // frames written when the head was taken (writer thread)
    // frames written by the send passes; a pass that wrote one is followed
    // by the next at once
    std::atomic<uint32_t> m_framesWritten{0};
    // A consistent copy of the record the slot's next transaction message reports.
    Gun_Data_record slotRecordCopy(int slot) const;
    // The slot's latest parentIdTag and expiry into the gun's live record.
    void copyAuthToGun(int gun);
    // The decision itself; a start check writes its result into the gun.
    enum class AuthUse { Start, StopCheck };
    uint8_t authorizeIdTag(int gun, const QByteArray &idTag, uint8_t source, AuthUse use);
    // Waits out an Authorize of the gun still on its way (at most 20 s).
    void waitPendingAuthorize(int gun);
    // The gun's answer slot gets the result.
    uint8_t decideAuth(int gun, uint8_t result);
    // Local list, cache and the offline rule for unknown idTags, when the
    // keys allow a local decision; false when they decide nothing.
    bool authorizeLocally(int gun, const QByteArray &idTag, bool start, uint8_t &result);
    // An Accepted, unexpired entry of the local list (or of the cache); its
    // texts become the gun's.
    bool storedAuthAccepted(int gun, const QString &tag, bool cache);
    uint8_t acceptStored(int gun, bool start, uint8_t result);
    // An Authorize to the central system, waited for up to 30 s.
    uint8_t authorizeOnline(int gun, const QByteArray &idTag, bool start, uint32_t request);
    // One stop check at a time: they share the gun's answer slot.
    QMutex m_stopCheckLock;
    uint8_t sendMeterValueRecord(int slot, const _OCPP16_DATA_09_REQ &record);
    // replay step over the list: true when the head left it
    bool replayHeadStep();
    // Where a replay takes its records from: a charge's (by its serial, sent
    // with the transaction id) or a gun's with known transaction ids.
    struct ReplaySource {
        int gun;
        uint32_t localSerial;
        uint32_t transactionId;
        bool byCharge;
    };
    // One record of the source (or the head left from before) out; the
    // caller holds m_replayStepLock.
    ReplayStep replayStoredOne(const ReplaySource &source, bool &endSent);
    // The source's oldest stored record to send (records taken offline are
    // dropped when they are not to be sent); false when there is none.
    bool loadStored(const ReplaySource &source, ReplayItem &item, bool &endSent);
    // One round: the oldest record of each gun's source, handed to the
    // writer together (or the head left from before with the records behind
    // it); the caller holds m_replayStepLock. sent: some record went.
    ReplayStep replayRound(bool &sent);
    // The source's records one by one until none is left.
    bool replayStoredDrain(const ReplaySource &source, bool &endSent);
    // Held for one record's exchange: load, send, answer, removal.
    QMutex m_replayStepLock;
};
