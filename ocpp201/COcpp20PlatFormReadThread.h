// The OCPP 2.0.1 receive thread of a pile: owns the connection to the
// central system, reads the frames (pings answered by the link reader) and
// dispatches every message.
//
// Dispatch of a CALL: before the login (state 0) every request is answered
// with the CALLERROR SecurityError; otherwise an unknown action gets
// NotImplemented, a payload that is not an object FormatViolation, a payload
// its OCPP 2.0.1 schema refuses the schema's code, and a request without a
// registered handler NotSupported. The handler of action a, registered with
// setRequestHandler(a, f), runs with a valid payload and answers by posting
// its answer block (OCPP20_SendSignal_Post: the reply pass then writes it
// with the writer's answer encoder of a) or with writeCallResult.
//
// Dispatch of an answer: a CALLRESULT to one of the station's CALLs goes to
// the answer handler of its action (setAnswerHandler), which reports it
// with OCPP20_RcvSignal_Post; without one the answer flag of the slot in the
// CALL's unique id is set. A CALLERROR, or a CALLRESULT its schema refuses,
// ends the CALL's wait without a result. Either way the CALL's map entry goes.
#pragma once

#include "COcppLinkRead.h"
#include "CSocketUtil.h"
#include "OcppEnvelope.h"
#include "runtime/CThread.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>

class COcpp20PlatFormWriteThread;
struct _OCPP201_IdTokenInfoType;

class COcpp20PlatFormReadThread : public CThread {
    Q_OBJECT
public:
    using RequestHandler = std::function<void(COcpp20PlatFormReadThread &, const OcppMessage &)>;
    using AnswerHandler = std::function<void(COcpp20PlatFormReadThread &, const OcppMessage &)>;

    COcpp20PlatFormReadThread(int pile, const QString &name, QObject *parent = nullptr);
    ~COcpp20PlatFormReadThread() override;

    int pileIndex() const { return m_pile; }
    COcpp20PlatFormWriteThread *writer() const;

    static void setRequestHandler(int action, RequestHandler handler);
    static void setAnswerHandler(int action, AnswerHandler handler);
    // What asks the network manager to re-rank its uplinks now (called when
    // the link is rebuilt after a time-out); nothing until one is set.
    static void setUplinkRefresh(std::function<void()> refresh);

    // Dispatches one received message text.
    void handleRecvBuf(const QByteArray &text);
    // A message above the link's limit, by its first bytes: a CALL with an id
    // is answered (FormationViolation) and nothing of it is acted on.
    void handleTooLarge(const QByteArray &start);

    // 1 once a BootNotification was accepted on the current connection.
    int getBootNotifyStatus() const { return m_bootStatus.load(); }
    void setBootNotifyStatus(int status);

    // Answers written at once (id as received, quotes included).
    bool writeCallResult(int action, const QByteArray &rawId, const QByteArray &payloadJson);
    bool writeCallError(const QByteArray &rawId, const char *errorCode, const char *description);

    // ---- forwarders to the pile's send thread (nothing without one) ----------
    void OCPP20_Signa_ALLClear();
    void setloginSignal(int state);
    int GetloginSignal() const;
    void Set_cmd_02_Period(bool on, uint16_t period); // 0 is passed on as 1
    bool OCPP20_Get_Rcv_Timoue_Flag() const;
    void Set_Rcv_Timoue_Flag(bool flag);
    void setlogin_Start_OFFlink_METERVALUE_Send(int value);
    void mythread_Ack_run();
    // A handler's answer: posted (slots above the gun count are ignored) and
    // sent at once by the reply pass.
    void OCPP20_SendSignal_Post(uint8_t slot, uint8_t action, const uint8_t *block);
    // The answer to one of the station's CALLs; slots above the gun count are ignored.
    void OCPP20_RcvSignal_Post(uint8_t slot, uint8_t action, const uint8_t *data = nullptr);

    // The BootNotification answer: login state, clock, heartbeat interval,
    // resending and the security event of the boot (COcpp20PlatFormReadThread_boot.cpp).
    void handleRecvBuf02(const OcppMessage &m);

    // ---- authorisation (COcpp20PlatFormReadThread_auth.cpp) ----------------------
    // The Authorize answer: applied to the gun and request it was sent for,
    // written into the cache; any other answer is logged and dropped.
    void handleRecvBuf01(const OcppMessage &m);
    // Writes an answer's idTokenInfo for the idToken the gun last sent
    // (Send_USER_ID_Get) into the authorisation cache, as the device model allows.
    void updateCache(uint8_t gun, const _OCPP201_IdTokenInfoType &info);
    // SendLocalList, GetLocalListVersion and ClearCache.
    void handleRecvBuf50(const OcppMessage &m);
    void handleRecvBuf23(const OcppMessage &m);
    void handleRecvBuf06(const OcppMessage &m);

    void requestStop()
    {
        m_stop = true;
        m_wake.post();
        CSocketUtil::stopConnecting(m_pile);
    }

protected:
    void run() override;

private:
    bool waitForProtocol();
    void sleepChecked(int ms);
    void pause(int ms);
    void firstConnect();
    void afterConnect();
    void reconnect(bool notEstablished, bool closeRequested, bool timedOut);
    bool validSlot(int slot) const;
    void dispatchCall(COcpp20PlatFormWriteThread &w, int action, const OcppMessage &m);
    void dispatchAnswer(int action, const OcppMessage &m);
    // A CALLERROR or a refused CALLRESULT: logged, and the CALL's wait ends.
    void answerRefused(int action, const OcppMessage &m, const QString &reason);

    int m_pile;
    std::atomic<uint8_t> m_firstConnect{1};
    std::atomic<int> m_bootStatus{0};
    COcppLinkRead m_read;
    std::atomic<bool> m_stop{false};
};
