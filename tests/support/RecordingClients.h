// Recording stand-ins for the central-system clients as the charging control
// sees them: every call is kept as a line "name(args)", and the results are
// set by the test.
#pragma once

#include "charging/clients/ChargingClients.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <atomic>

namespace testsupport {

// The log shared by the recording clients below. record() appends and the readers copy or count
// under one mutex, so a test can look at the calls while other threads still make them. Lines stay
// in the order in which record() got the lock, and nothing here removes them.
class CallLog {
public:
    QStringList calls() const
    {
        QMutexLocker lock(&m_lock);
        return m_calls;
    }
    // Counts by the start of the line, so the prefix decides how exact the match is:
    // "set_MeterValue_End_New(1" also counts guns 10 to 12, while "set_MeterValue_End_New(1)"
    // counts gun 1 alone.
    int count(const QString &prefix) const
    {
        QMutexLocker lock(&m_lock);
        int n = 0;
        for (const QString &c : m_calls)
            n += c.startsWith(prefix);
        return n;
    }

protected:
    void record(const QString &line)
    {
        QMutexLocker lock(&m_lock);
        m_calls << line;
    }

private:
    mutable QMutex m_lock;
    QStringList m_calls;
};

// The atomic members are answers a test may change while another thread is calling in; the
// QByteArray ones have no such protection and must be set before calls can run at the same time.
// startTransactionAnswer() leaves no line in the log, so count() cannot show whether it was
// called.
class RecordingOcpp16Client : public IOcpp16ChargingClient, public CallLog {
public:
    std::atomic<int> login{1};
    std::atomic<int> authResult{1};
    std::atomic<int> stopResult{1};
    QByteArray batchIdToGive = "1001"; // filled into the record by OCPP16_Post_BatchID

    int GetloginSignal() override
    {
        record("GetloginSignal()");
        return login;
    }
    int OCPP16_Post_AuthorizationModify(int gun, const QByteArray &idTag, int source) override
    {
        record(QString("OCPP16_Post_AuthorizationModify(%1,%2,%3)").arg(gun).arg(QString(idTag)).arg(source));
        return authResult;
    }
    // Stop-card check: result and the parentIdTag the card's answer carries.
    std::atomic<int> stopCardResult{1};
    // Copied to the caller's parentIdTag on each stop-card check, whatever stopCardResult says, so
    // a refused card can carry a parent too.
    QByteArray stopCardParent;
    int OCPP16_Authorize_StopCard(int gun, const QByteArray &idTag, QByteArray &parentIdTag) override
    {
        record(QString("OCPP16_Authorize_StopCard(%1,%2)").arg(gun).arg(QString(idTag)));
        parentIdTag = stopCardParent;
        return stopCardResult;
    }
    // The id reaches the caller through the record alone; the log line has just the slot.
    void OCPP16_Post_BatchID(int slot, Gun_Data_record &r) override
    {
        record(QString("OCPP16_Post_BatchID(%1)").arg(slot));
        copyText(r.BatchID, batchIdToGive);
    }
    void clearStartTransactionAnswered(int slot) override
    {
        record(QString("clearStartTransactionAnswered(%1)").arg(slot));
    }
    // The record is not looked at: the log shows the gun, and the answer is stopResult whatever
    // the bill holds.
    int OCPP16_Post_StopTransaction(int gun, Gun_Data_record &) override
    {
        record(QString("OCPP16_Post_StopTransaction(%1)").arg(gun));
        return stopResult;
    }
    void Post_SendBuf14_Flag(int slot, int status, const QByteArray &t) override
    {
        record(QString("Post_SendBuf14_Flag(%1,%2,%3)").arg(slot).arg(status).arg(QString(t)));
    }
    void set_MeterValue_BEGIN_New(int gun) override { record(QString("set_MeterValue_BEGIN_New(%1)").arg(gun)); }
    void set_MeterValue_End_New(int gun) override { record(QString("set_MeterValue_End_New(%1)").arg(gun)); }
    void meterValue_Send_ExternEnd(int gun, const Gun_Data_record &) override
    {
        record(QString("meterValue_Send_ExternEnd(%1)").arg(gun));
    }
    // Setter and getter share this value, so what the charging control writes is what it reads
    // back later; a test can also preset it or check it directly.
    std::atomic<int> startRecordSend{0}; // the writer's login_Start_Record_Send
    int Getlogin_Start_Record_Send() override
    {
        record("Getlogin_Start_Record_Send()");
        return startRecordSend;
    }
    void setlogin_Start_Record_Send(int v) override
    {
        record(QString("setlogin_Start_Record_Send(%1)").arg(v));
        startRecordSend = v;
    }
    void Post_Offlink_meterValue_SendSignal_new() override { record("Post_Offlink_meterValue_SendSignal_new()"); }
    // Answers that nothing was found: found is set to 0 on each call, so the caller never reads a
    // value left from before.
    int judgeSendOfflineMeterValue(uint32_t serial, uint32_t tx, int &found) override
    {
        record(QString("judgeSendOfflineMeterValue(%1,%2)").arg(serial).arg(tx));
        found = 0;
        return 0;
    }
    int judgeSendOfflineMeterValue_Idle(int gun) override
    {
        record(QString("judgeSendOfflineMeterValue_Idle(%1)").arg(gun));
        return 0;
    }
    int replayStoredRounds() override
    {
        record("replayStoredRounds()");
        return 0;
    }
    int Get_Offlink_meterValue_Cnt() override
    {
        record("Get_Offlink_meterValue_Cnt()");
        return 0;
    }
    std::atomic<bool> startTxAnswered{false};
    std::atomic<int> startTxIdStatus{1};
    // status is filled in even while startTxAnswered is false; the return value alone tells
    // whether there is an answer. As built there is none until the test sets startTxAnswered.
    bool startTransactionAnswer(int, int &status) override
    {
        status = startTxIdStatus;
        return startTxAnswered;
    }
    void mythread_DiagnosticsFlag_run() override { record("mythread_DiagnosticsFlag_run()"); }
    void OCPP16_SendSignal_Post(int slot, int action, int status) override
    {
        record(QString("OCPP16_SendSignal_Post(%1,%2,%3)").arg(slot).arg(action).arg(status));
    }
};

// Works like the OCPP 1.6 recorder, with per-slot state and device-model switches added.
// masterPassMark() and deviceModelBool() answer without leaving a line in the log.
class RecordingOcpp201Client : public IOcpp201ChargingClient, public CallLog {
public:
    std::atomic<int> login{1};
    std::atomic<int> authResult{1};
    std::atomic<int> startStopPoint{4};

    int GetloginSignal() override
    {
        record("GetloginSignal()");
        return login;
    }
    int OCPP20_Post_AuthorizationModify(int gun, const QByteArray &token, int source) override
    {
        record(QString("OCPP20_Post_AuthorizationModify(%1,%2,%3)").arg(gun).arg(QString(token)).arg(source));
        return authResult;
    }
    std::atomic<int> stopCardResult{1};
    QByteArray stopCardGroup;
    int OCPP20_Authorize_StopCard(int gun, const QByteArray &token, QByteArray &groupIdToken) override
    {
        record(QString("OCPP20_Authorize_StopCard(%1,%2)").arg(gun).arg(QString(token)));
        groupIdToken = stopCardGroup;
        return stopCardResult;
    }
    // Master-pass marks per slot (0 the pile) and the outcomes written.
    std::atomic<int> marks[13] = {};
    // Slots 0 to 12 exist; one outside them reads as 0, the same as a slot with no mark. Reading
    // leaves the mark in place until clearMasterPassMark().
    int masterPassMark(int slot) override { return slot >= 0 && slot < 13 ? marks[slot].load() : 0; }
    // The call is logged before the range check, so a slot outside 0 to 12 still shows in the log
    // although no mark changes.
    void clearMasterPassMark(int slot) override
    {
        record(QString("clearMasterPassMark(%1)").arg(slot));
        if (slot >= 0 && slot < 13)
            marks[slot] = 0;
    }
    void setAuthorizationOutcome(int gun, int outcome) override
    {
        record(QString("setAuthorizationOutcome(%1,%2)").arg(gun).arg(outcome));
    }
    // The payload behind the pointer is neither read nor logged, so a test sees just the slot and
    // the action.
    void OCPP20_SendSignal_Post(int slot, int action, const void *) override
    {
        record(QString("OCPP20_SendSignal_Post(%1,%2)").arg(slot).arg(action));
    }
    void Post_SendBuf59_Flag(int gun, int status, const QByteArray &t) override
    {
        record(QString("Post_SendBuf59_Flag(%1,%2,%3)").arg(gun).arg(status).arg(QString(t)));
    }
    int connector_PlugOrUnplug(int gun) override
    {
        record(QString("connector_PlugOrUnplug(%1)").arg(gun));
        return 0;
    }
    void ocpp201_setOldLinkState(int gun, int state) override
    {
        record(QString("ocpp201_setOldLinkState(%1,%2)").arg(gun).arg(state));
    }
    // Master-pass results per gun (18 or 19), read and cleared by the event step.
    std::atomic<int> masterPassResult[13] = {};
    // exchange(0) reads and clears in one step, so a result is handed out once: with 18 stored for
    // gun 2, the first call returns 18 and the next 0. A gun outside 0 to 12 gets 0.
    int takeMasterPassResult(int gun) override
    {
        record(QString("takeMasterPassResult(%1)").arg(gun));
        return gun >= 0 && gun < 13 ? masterPassResult[gun].exchange(0) : 0;
    }
    // The argument is logged but does not affect the answer, which is startStopPoint for any
    // start.
    int createTransactionEvent_judgeStartStopPoint(int start) override
    {
        record(QString("createTransactionEvent_judgeStartStopPoint(%1)").arg(start));
        return startStopPoint;
    }
    // The six numbers are logged in parameter order, so a test can match a whole event: gun 1,
    // type 2, trigger 3, state 4, reason 5, offline 0 gives
    // "createTransactionEvent_allData_new(1,2,3,4,5,0)".
    void createTransactionEvent_allData_new(int gun, int type, int trigger, int state, int reason, int offline) override
    {
        record(QString("createTransactionEvent_allData_new(%1,%2,%3,%4,%5,%6)")
                   .arg(gun)
                   .arg(type)
                   .arg(trigger)
                   .arg(state)
                   .arg(reason)
                   .arg(offline));
    }
    void set_MeterValue_BEGIN_New(int gun) override { record(QString("set_MeterValue_BEGIN_New(%1)").arg(gun)); }
    void set_MeterValue_End_New(int gun) override { record(QString("set_MeterValue_End_New(%1)").arg(gun)); }
    int Get_Offlink_meterValue_Cnt() override
    {
        record("Get_Offlink_meterValue_Cnt()");
        return 0;
    }

    // The switches deviceModelBool() answers from. As built all are on except
    // localAuthorizeOffline.
    std::atomic<bool> stopTxOnInvalidId{true};
    std::atomic<bool> stopTxOnEVSideDisconnect{true};
    std::atomic<bool> authEnabled{true};
    std::atomic<bool> authorizeRemoteStart{true};
    std::atomic<bool> localAuthorizeOffline{false};
    // Component and variable are joined with a dot and compared exactly, case included. A name not
    // listed here reads as false, so a variable the charging control newly asks for needs its own
    // switch and branch to be true.
    bool deviceModelBool(const char *component, const char *variable) override
    {
        const QString name = QString("%1.%2").arg(component, variable);
        if (name == "TxCtrlr.StopTxOnInvalidId")
            return stopTxOnInvalidId;
        if (name == "TxCtrlr.StopTxOnEVSideDisconnect")
            return stopTxOnEVSideDisconnect;
        if (name == "AuthCtrlr.Enabled")
            return authEnabled;
        if (name == "AuthCtrlr.AuthorizeRemoteStart")
            return authorizeRemoteStart;
        if (name == "AuthCtrlr.LocalAuthorizeOffline")
            return localAuthorizeOffline;
        return false;
    }
    void mythread_DiagnosticsFlag_run() override { record("mythread_DiagnosticsFlag_run()"); }
};

// The signal setters log the gun and flag and ignore the data pointer. authResult is the one
// answer a test can set; getCardType() works its answer out from its arguments.
class RecordingVoskClient : public IVoskChargingClient, public CallLog {
public:
    std::atomic<int> authResult{1};

    void setStartingSignal(int gun, int flag, const void *) override
    {
        record(QString("setStartingSignal(%1,%2)").arg(gun).arg(flag));
    }
    void setStartOkSignal(int gun, int flag, const void *) override
    {
        record(QString("setStartOkSignal(%1,%2)").arg(gun).arg(flag));
    }
    void setStartFailSignal(int gun, int flag, const void *) override
    {
        record(QString("setStartFailSignal(%1,%2)").arg(gun).arg(flag));
    }
    void setChargedSignal(int gun, int flag, const void *) override
    {
        record(QString("setChargedSignal(%1,%2)").arg(gun).arg(flag));
    }
    void setBillSignal(int gun, int flag, const void *) override
    {
        record(QString("setBillSignal(%1,%2)").arg(gun).arg(flag));
    }
    void initAllChgSignal(int gun) override { record(QString("initAllChgSignal(%1)").arg(gun)); }
    int getCardType(int startMode, int flag, int cardType) override
    {
        record(QString("getCardType(%1,%2,%3)").arg(startMode).arg(flag).arg(cardType));
        // Start mode 1 passes the card type through; other modes go by the flag alone. So (1,0,7)
        // gives 7, (2,1,7) gives 2 and (2,0,7) gives 1.
        return startMode == 1 ? cardType : (flag == 1 ? 2 : 1);
    }
    void CreateRafuBatchID(int gun) override { record(QString("CreateRafuBatchID(%1)").arg(gun)); }
    int Rafu_Post_AuthorizationModify(int gun) override
    {
        record(QString("Rafu_Post_AuthorizationModify(%1)").arg(gun));
        return authResult;
    }
};

} // namespace testsupport
