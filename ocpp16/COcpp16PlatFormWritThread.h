// The OCPP 1.6 writer of a pile: the send pump (pending and answered bits per
// slot and action, argument blocks), the send passes that turn pending bits
// into CALLs one at a time and wait for each answer, the 1 s timer for
// BootNotification and Heartbeat, and the StatusNotification tracking.
#pragma once

#include "COcpp16Util.h"
#include "Ocpp16Records.h"
#include "records/Constants.h"
#include "records/TextField.h"
#include "runtime/CThread.h"
#include "runtime/My_Signal.h"

#include <QByteArray>
#include <QMutex>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class QTimer;
struct Gun_Data_record;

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

    // withTimer: create the 1 s timer (it fires in the creating thread's event loop).
    COcpp16PlatFormWritThread(const QString &name, int pile, bool withTimer = true);
    ~COcpp16PlatFormWritThread() override;

    COcpp16Util &util() { return m_util; }
    int pileIndex() const { return m_pile; }
    // Valid slots: 0 .. the pile's gun count.
    int slotCount() const;

    // ---- pump ---------------------------------------------------------------
    void OCPP16_SendSignal_Post(uint8_t slot, uint8_t action, const void *block = nullptr);
    bool OCPP16_SendSignal_Get(uint8_t slot, uint8_t action) const;
    void OCPP16_SendSignal_Clear(uint8_t slot, uint8_t action);
    void OCPP16_RcvSignal_Post(uint8_t slot, uint8_t action, const uint8_t *result = nullptr);
    void OCPP16_RcvSignal_Clear(uint8_t slot, uint8_t action);
    bool OCPP16_RcvSignal_Get(uint8_t slot, uint8_t action) const;
    bool OCPP16_RcvSignal_SemPend(uint8_t slot, uint8_t action, int seconds);
    void OCPP16_Signa_ALLClear();
    // Writes the action's frame and, unless noWait, waits for its answer:
    // 0 answered (or written without wait, or the write failed and stays
    // pending), 1 dropped or not answered in time.
    uint8_t Ocpp16SendBuf(uint8_t action, uint8_t slot, bool noWait);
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
    void setloginSignal(uint8_t v) { m_loginSignal = v; }
    uint8_t Getlogin_Start_Record_Send() const { return m_loginStartRecordSend.load(); }
    void setlogin_Start_Record_Send(uint8_t v) { m_loginStartRecordSend = v; }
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
    void mythread_time_run();   // the 1 s timer's work
    void BootNotification_Timeresend();
    void Timed_heartbeat_Send();
    void workState_change_Send();

    // ---- messages of this client ------------------------------------------------
    uint8_t encodeSendBuf02();
    uint8_t encodeSendBuf08();
    uint8_t encodeSendBuf14(int slot);
    // Forces the status of the slot's next StatusNotification; for 6
    // (Finishing) it is sent at once and the call waits up to about 30 s.
    int Post_SendBuf14_Flag(int slot, uint8_t status, const char *localTime);
    uint8_t forcedStatus(int slot) const { return m_sendBuf14Flag[slot].load(); }
    int lastWorkState(int slot) const { return m_lastWorkState[slot].load(); }

    // Answer flags of the transaction and authorisation messages.
    std::atomic<uint8_t> startTxAnswered[kSlots] = {};
    std::atomic<uint8_t> stopTxAnswered[kSlots] = {};
    std::atomic<uint8_t> kybStopSent[kSlots] = {};
    std::atomic<uint8_t> stopTxStatus[kSlots] = {};
    std::atomic<uint8_t> authAnswered[kSlots] = {};
    std::atomic<uint8_t> idTagStatus[kSlots] = {};
    Gun_Data_record *slotChargeRecord[kSlots] = {};
    char authIdTag[kSlots][ID_TOKEN_SIZE] = {};

    // Tests end the loop with this; the station never stops the thread.
    void requestStop() { m_stop = true; }
    bool stopRequested() const { return m_stop.load(); }

protected:
    void run() override;

private:
    bool validSlot(int slot) const { return slot >= 0 && slot < kSlots; }
    bool pending(int slot, int action) const { return m_sendSignalMask[slot].GetRecvCpltFlg(unsigned(action)); }
    uint8_t runStationEncoder(int slot, int action);
    bool waitForProtocol();
    void sleepChecked(int ms);

    COcpp16Util m_util;
    int m_pile;
    QMutex OCPP16_SThread_Locket;
    QTimer *m_timer = nullptr;
    My_Signal m_sendSignalMask[kSlots];
    My_Signal m_rcvSignalMask[kSlots];
    std::atomic<int8_t> m_lastWorkState[kSlots];
    std::atomic<int32_t> m_lastSuspendedEVSE[kSlots];
    std::atomic<int32_t> m_lastSuspendedEV[kSlots];
    std::atomic<uint8_t> m_loginSignal{0};
    std::atomic<uint8_t> m_loginStartRecordSend{0};
    std::unique_ptr<SignalArgBlock[]> m_argBlocks;   // [kSlots][OCPP16_ACTION_SLOTS]
    std::atomic<bool> m_cmd02PeriodFlag{false};
    QByteArray m_sendBuf[OCPP16_ACTION_SLOTS];       // guarded by OCPP16_Send_Locket
    std::atomic<int32_t> m_sendTickCount[kSlots][OCPP16_ACTION_SLOTS];
    std::atomic<int32_t> m_sendTickPeriod[kSlots][OCPP16_ACTION_SLOTS];
    std::atomic<bool> m_rcvTimeoutFlag{false};
    // Forced StatusNotification status and its time, per slot.
    std::atomic<uint8_t> m_sendBuf14Flag[kSlots];
    char m_sendBuf14Time[kSlots][32] = {};
    std::atomic<bool> m_stop{false};
};
