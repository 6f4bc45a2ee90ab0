// The OCPP 1.6 reader of a pile: owns the connection to the central system,
// reads and unwraps the frames and dispatches every message. Requests of the
// central system are answered before the next frame is taken.
#pragma once

#include "COcppLinkRead.h"
#include "CSocketUtil.h"
#include "OcppEnvelope.h"
#include "runtime/CThread.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <memory>

class COcpp16PlatFormWritThread;

// idTagInfo of an answer; absent members are empty.
struct Ocpp16IdTagInfo {
    QByteArray expiryDate;
    QByteArray parentIdTag;
    QByteArray status;
    static Ocpp16IdTagInfo from(const ocpp::CJsonObject &payload);
};

class COcpp16PlatFormReadThread : public CThread {
    Q_OBJECT
public:
    // Handles one request of the central system: it answers with
    // writeCallResult/writeCallError (or posts the answer to the pump).
    using RequestHandler = std::function<void(COcpp16PlatFormReadThread &, const OcppMessage &)>;
    // Handles the answer to one of the station's CALLs.
    using AnswerHandler = std::function<void(COcpp16PlatFormReadThread &, const OcppMessage &)>;

    COcpp16PlatFormReadThread(const QString &name, int pile);
    ~COcpp16PlatFormReadThread() override;

    int pileIndex() const { return m_pile; }
    COcpp16PlatFormWritThread *writer() const;

    static void setRequestHandler(int action, RequestHandler handler);
    static void setAnswerHandler(int action, AnswerHandler handler);

    // Dispatches one received message text.
    void handleRecvBuf(const QByteArray &text);
    // A message above the link's limit, by its first bytes: a CALL with an id
    // is answered (FormationViolation) and nothing of it is acted on.
    void handleTooLarge(const QByteArray &start);
    void handleRecvBuf02(const OcppMessage &m);
    void handleRecvBuf08(const OcppMessage &m);
    void handleRecvBuf14(const OcppMessage &m);
    void handleRecvBuf01(const OcppMessage &m);
    void handleRecvBuf09(const OcppMessage &m);
    void handleRecvBuf13(const OcppMessage &m);
    void handleRecvBuf15(const OcppMessage &m);
    // The idTag an answer of the slot is for (the slot's sent idTag), taken
    // before the answer is posted: its waiter may send the next one at once.
    QString answeredIdTag(int slot);
    // Writes an answer's idTagInfo into the cache under that idTag. It runs
    // after the answer is posted: a cache at its limit takes a while to
    // write, and the decision never waits for it.
    void updateCache(const QString &idTag, const Ocpp16IdTagInfo &info);

    bool writeCallResult(int action, const QByteArray &rawId, const QByteArray &payloadJson);
    bool writeCallError(const QByteArray &rawId, const char *errorCode, const char *description);

    // Forwarders to the pile's writer; slots above the gun count are ignored.
    void setloginSignal(uint8_t v);
    void setlogin_Start_Record_Send(uint8_t v);
    bool OCPP16_Get_Rcv_Timoue_Flag() const;
    void Set_Rcv_Timoue_Flag(bool flag);
    void OCPP16_Signa_ALLClear();
    void mythread_Ack_run();
    void Set_cmd_02_Period(bool on, int seconds);
    void OCPP16_RcvSignal_Post(uint8_t slot, uint8_t action, const uint8_t *result = nullptr);
    // Posts an answer and sends the pending answers at once.
    void OCPP16_SendSignal_Post(uint8_t slot, uint8_t action, const void *block = nullptr);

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
    // Waits ms, or until a stop is requested.
    void pause(int ms);
    void firstConnect();
    void reconnect(bool notEstablished, bool closeRequested, bool timedOut);
    void afterConnect();
    bool validSlot(int slot) const;
    // A CALLERROR, or a CALLRESULT that breaks its schema, to the station's CALL
    // of the action: logged with the reason, and its wait ends without a
    // result; a CALLERROR to a transaction message ends it refused.
    void answerRefused(int action, const OcppMessage &m, const QString &reason, bool callError = false);
    // Slot of an answer's unique id; -1 (logged) when it names no slot of the pile.
    int answerSlot(const OcppMessage &m, int action);

    int m_pile;
    std::atomic<uint8_t> m_firstConnect{1};
    COcppLinkRead m_read;
    int m_ccmChecks = 0;
    std::atomic<bool> m_stop{false};
};
