/*
 * Runs the receiving side of one pile's OCPP 1.6 connection. The thread waits until this protocol
 * is selected, connects, then leaves the loop to the link reader, which calls back with received
 * texts and when the link must be made again. handleRecvBuf answers the central system's CALLs and
 * matches results to the station's own CALLs by the ids the write thread keeps. Sending and the
 * waits for answers belong to that write thread, so many methods only forward to it and do nothing
 * without one. Each new connection starts logged out; an accepted BootNotification logs it in.
 */
#include "COcpp16PlatFormReadThread.h"

#include "CNetOpThread.h"
#include "COcpp16PlatFormWritThread.h"
#include "CSocketUtil.h"
#include "LogMask.h"
#include "Ocpp16KeyStore.h"
#include "OcppFrameChecks.h"
#include "OcppHandlerTable.h"
#include "OcppLog.h"
#include "ReconnectBackOff.h"
#include "board/BoardClock.h"
#include "board/CommandRunner.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QDateTime>

#include <cstdio>
#include <sys/socket.h>

namespace {

// Bounds the wait for the network in firstConnect: 36 checks with 5 s after each are 180 s.
constexpr int kCcmChecks = 36;

// One table for all piles: a handler gets the receiving thread as its first argument and must use
// that to tell the piles apart.
COcppHandlerTable<COcpp16PlatFormReadThread::RequestHandler, OCPP16_ACTION_SLOTS> s_requestHandlers;
COcppHandlerTable<COcpp16PlatFormReadThread::AnswerHandler, OCPP16_ACTION_SLOTS> s_answerHandlers;

} // namespace

COcpp16PlatFormReadThread::COcpp16PlatFormReadThread(const QString &name, int pile)
    : CThread(name), m_pile(pile), m_read(pile, ws::ClientOptions::ocpp16())
{
    m_read.onTooLarge([this](const QByteArray &start) { handleTooLarge(start); });
}

COcpp16PlatFormReadThread::~COcpp16PlatFormReadThread() = default;

COcpp16PlatFormWritThread *COcpp16PlatFormReadThread::writer() const
{
    // The range check guards the array index. The result can be null, so callers check it or go
    // through validSlot first.
    return (m_pile >= 0 && m_pile < PILE_COUNT) ? OCPP16_WThread[m_pile] : nullptr;
}

void COcpp16PlatFormReadThread::setRequestHandler(int action, RequestHandler handler)
{
    s_requestHandlers.set(action, std::move(handler));
}

void COcpp16PlatFormReadThread::setAnswerHandler(int action, AnswerHandler handler)
{
    s_answerHandlers.set(action, std::move(handler));
}

// Also false without a writer, so code that passed this check uses writer() without a null check
// of its own.
bool COcpp16PlatFormReadThread::validSlot(int slot) const
{
    COcpp16PlatFormWritThread *w = writer();
    return w && slot >= 0 && slot < w->slotCount();
}

// ---- forwarders ---------------------------------------------------------------

void COcpp16PlatFormReadThread::setloginSignal(uint8_t v)
{
    if (COcpp16PlatFormWritThread *w = writer())
        w->setloginSignal(v);
    // Any login value other than 0 becomes 1, and this is set even when the pile has no writer.
    g_SYS_pileData[m_pile].netLinkUp = v != 0 ? 1 : 0;
}

void COcpp16PlatFormReadThread::setlogin_Start_Record_Send(uint8_t v)
{
    if (COcpp16PlatFormWritThread *w = writer())
        w->setlogin_Start_Record_Send(v);
}

bool COcpp16PlatFormReadThread::OCPP16_Get_Rcv_Timoue_Flag() const
{
    COcpp16PlatFormWritThread *w = writer();
    return w && w->OCPP16_Get_Rcv_Timoue_Flag();
}

void COcpp16PlatFormReadThread::Set_Rcv_Timoue_Flag(bool flag)
{
    if (COcpp16PlatFormWritThread *w = writer())
        w->Set_Rcv_Timoue_Flag(flag);
}

void COcpp16PlatFormReadThread::OCPP16_Signa_ALLClear()
{
    if (COcpp16PlatFormWritThread *w = writer())
        w->OCPP16_Signa_ALLClear();
}

void COcpp16PlatFormReadThread::mythread_Ack_run()
{
    if (COcpp16PlatFormWritThread *w = writer())
        w->mythread_Ack_run();
}

void COcpp16PlatFormReadThread::Set_cmd_02_Period(bool on, int seconds)
{
    // A period of 0 is raised to 1 even when switching off: the (false, 0) of an accepted login
    // reaches the writer as (false, 1).
    if (COcpp16PlatFormWritThread *w = writer())
        w->Set_cmd_02_Period(on, seconds == 0 ? 1 : seconds);
}

void COcpp16PlatFormReadThread::OCPP16_RcvSignal_Post(uint8_t slot, uint8_t action, const uint8_t *result)
{
    if (validSlot(slot))
        writer()->OCPP16_RcvSignal_Post(slot, action, result);
}

void COcpp16PlatFormReadThread::OCPP16_SendSignal_Post(uint8_t slot, uint8_t action, const void *block)
{
    if (!validSlot(slot))
        return;
    writer()->OCPP16_SendSignal_Post(slot, action, block);
    writer()->mythread_Ack_run();
}

bool COcpp16PlatFormReadThread::writeCallResult(int action, const QByteArray &rawId, const QByteArray &payloadJson)
{
    COcpp16PlatFormWritThread *w = writer();
    return w && w->writeCallResult(action, rawId, payloadJson);
}

bool COcpp16PlatFormReadThread::writeCallError(const QByteArray &rawId, const char *errorCode, const char *description)
{
    COcpp16PlatFormWritThread *w = writer();
    return w && w->writeCallError(rawId, errorCode, description);
}

// ---- dispatch -------------------------------------------------------------------

void COcpp16PlatFormReadThread::handleTooLarge(const QByteArray &start)
{
    // Only the beginning of the message is at hand, so the id is read from there. Without a
    // readable CALL start there is no id to answer to, and the message is dropped without a reply.
    const OcppEnvelope::CallStart call = OcppEnvelope::readCallStart(start);
    if (call.readable)
        writeCallError(call.rawId, ocpp::rpcErrorCode(ocpp::RpcError::FormationViolation, ocpp::OcppVersion::V16),
                       OcppEnvelope::kTooLargeDescription);
}

void COcpp16PlatFormReadThread::handleRecvBuf(const QByteArray &text)
{
    // A CALL names its action, while an answer carries only the id of the station's CALL, so its
    // action is looked up there. This must come before removeUniqueId below; 0 means the action is
    // not known.
    COcpp16PlatFormWritThread *w = writer();
    const OcppMessage m = OcppEnvelope::parse(text);
    int action = 0;
    if (m.kind == OcppMessage::Call)
        action = COcpp16Util::getCmdIndex(m.action.constData());
    else if (w && (m.kind == OcppMessage::CallResult || m.kind == OcppMessage::CallError))
        action = w->util().getCmdIndexFromUniqueId(m.uniqueId);
    // Logged before the writer is checked, so a text that cannot be handled still shows up. A
    // CALLERROR is logged as command 0, whatever action it belongs to.
    ocpp::logPlatform(QStringLiteral("Recv"), QStringLiteral("Raw data"),
                      QStringLiteral("[RCV->CMD==%1]%2")
                          .arg(m.kind == OcppMessage::CallError ? 0 : action)
                          .arg(maskSecretsForLog(text)));
    if (!w)
        return;

    switch (m.kind) {
    case OcppMessage::Invalid:
        // Only a malformed CALL is answered, with the parser's own refusal if it gave one and a
        // general text otherwise. Anything else invalid is dropped, because a CALLERROR may only
        // answer a CALL.
        if (m.malformedCall && m.refusal != ocpp::RpcError::None)
            writeCallError(m.rawId, ocpp::rpcErrorCode(m.refusal, ocpp::OcppVersion::V16), m.refusalText);
        else if (m.malformedCall)
            writeCallError(m.rawId, "FormationViolation", "Malformed message");
        return;
    case OcppMessage::Call: {
        // The payload is checked before any handler sees it. An action of 0 is passed as a null
        // name, as there is no catalogue name to look up.
        const ocpp::SchemaVerdict v =
            ocpp::checkCall(ocpp::OcppVersion::V16, action == 0 ? nullptr : COcpp16Util::getCmdName(action), m);
        if (!v.valid()) {
            writeCallError(m.rawId, v.code(), v.description.c_str());
            return;
        }
        // An action that passed the schema check but has no handler registered is refused with
        // NotSupported, so the central system still gets its reply.
        if (const RequestHandler h = s_requestHandlers.get(action))
            h(*this, m);
        else
            writeCallError(m.rawId, "NotSupported", "Action not supported");
        return;
    }
    case OcppMessage::CallResult: {
        // The id is released before the answer is judged, so that a refused answer ends the CALL
        // just as a good one does.
        w->util().removeUniqueId(m.uniqueId);
        w->callAnswered(m.uniqueId);
        if (action == 0)
            return;
        const QString refusal = ocpp::checkAnswer(ocpp::OcppVersion::V16, COcpp16Util::getCmdName(action), m);
        if (!refusal.isEmpty()) {
            answerRefused(action, m, refusal);
            return;
        }
        // These seven actions return from the switch, so an answer handler registered for one of
        // them is not called.
        switch (action) {
        case OCPP16_BootNotification:
            handleRecvBuf02(m);
            return;
        case OCPP16_Heartbeat:
            handleRecvBuf08(m);
            return;
        case OCPP16_StatusNotification:
            handleRecvBuf14(m);
            return;
        case OCPP16_Authorize:
            handleRecvBuf01(m);
            return;
        case OCPP16_MeterValues:
            handleRecvBuf09(m);
            return;
        case OCPP16_StartTransaction:
            handleRecvBuf13(m);
            return;
        case OCPP16_StopTransaction:
            handleRecvBuf15(m);
            return;
        default:
            break;
        }
        // Without a handler the answer just ends the wait of its slot. A negative connector number
        // is posted to slot 0, unlike in answerRefused, which posts nothing for it.
        if (const AnswerHandler h = s_answerHandlers.get(action))
            h(*this, m);
        else
            OCPP16_RcvSignal_Post(uint8_t(qMax(0, COcpp16Util::getConnectorNum(m.uniqueId))), uint8_t(action));
        return;
    }
    case OcppMessage::CallError:
        w->util().removeUniqueId(m.uniqueId);
        w->callAnswered(m.uniqueId);
        // The last argument tells a CALLERROR from a CALLRESULT that failed its check;
        // answerRefused has transaction messages sent again only for the former.
        if (action != 0)
            answerRefused(action, m, QStringLiteral("CALLERROR %1").arg(QString::fromUtf8(m.errorCode)), true);
        return;
    }
}

void COcpp16PlatFormReadThread::answerRefused(int action, const OcppMessage &m, const QString &reason, bool callError)
{
    const int slot = COcpp16Util::getConnectorNum(m.uniqueId);
    ocpp::logPlatform(QStringLiteral("Recv/Error"), QString::fromLatin1(COcpp16Util::getCmdName(action)), reason);
    // Comes before the slot check, so that the login is tried again after 30 s even if the id
    // yields no slot. A refused answer has no interval that could be used instead.
    if (action == OCPP16_BootNotification)
        Set_cmd_02_Period(true, 30);
    if (slot < 0)
        return;
    // A transaction message the central system failed to process is not
    // delivered: the writer sends it again.
    const bool transaction =
        action == OCPP16_StartTransaction || action == OCPP16_StopTransaction || action == OCPP16_MeterValues;
    // A CALLRESULT that failed its check does not come in here, even for a transaction message: it
    // ends the wait below.
    if (callError && transaction && validSlot(slot)) {
        writer()->OCPP16_RcvError_Post(uint8_t(slot), uint8_t(action));
        return;
    }
    // the wait for the CALL ends without a result
    OCPP16_RcvSignal_Post(uint8_t(slot), uint8_t(action));
}

void COcpp16PlatFormReadThread::handleRecvBuf02(const OcppMessage &m)
{
    std::string currentTime;
    std::string status;
    int interval = 0;
    m.payload.get("currentTime", currentTime);
    m.payload.get("status", status);
    m.payload.get("interval", interval);

    // The interval has two uses: the heartbeat setting once accepted, otherwise the seconds until
    // the next BootNotification, where 0 or a negative value becomes 1.
    if (status == "Accepted") {
        int64_t utc = 0;
        // A time that cannot be read leaves the clock as it is but does not hold up the login.
        if (COcppTime::parseReceivedTime(currentTime.c_str(), utc)) {
            // SYS_officetime is an offset in minutes: 480 adds 28800 s, so 04:00 UTC gives the
            // text 12:00. The value stays labelled UTC so that Qt does not add the system's own
            // zone on top.
            const QDateTime local =
                QDateTime::fromSecsSinceEpoch(utc + int64_t(g_SYS_pileparam[m_pile].SYS_officetime) * 60, Qt::UTC);
            const QString text = local.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            if (!board::setSystemClock(text))
                ocpp::logPlatform(QStringLiteral("Recv"), QStringLiteral("BootNotification"),
                                  QStringLiteral("clock not set to %1").arg(text));
        }
        const QByteArray value = QByteArray::number(interval);
        Ocpp16KeyStore::changeKeysTypeValue(m_pile, "HeartbeatInterval", value.constData());
        setlogin_Start_Record_Send(1);
        setloginSignal(LOGIN_ACCEPTED);
        // Ends the repeated BootNotification that firstConnect, reconnect or an earlier refusal
        // switched on.
        Set_cmd_02_Period(false, 0);
    } else {
        // Pending, Rejected and anything else: ask again after the interval
        Set_cmd_02_Period(true, interval > 0 ? interval : 1);
    }
    // Posted whatever the status, since even a Pending or Rejected answer ends the wait for this
    // CALL.
    OCPP16_RcvSignal_Post(0, OCPP16_BootNotification);
}

// The payload is not read; the answer only ends the wait on slot 0.
void COcpp16PlatFormReadThread::handleRecvBuf08(const OcppMessage &) { OCPP16_RcvSignal_Post(0, OCPP16_Heartbeat); }

void COcpp16PlatFormReadThread::handleRecvBuf14(const OcppMessage &m)
{
    // The answer to a StatusNotification has no members, so the connector comes from the id of the
    // CALL.
    const int slot = COcpp16Util::getConnectorNum(m.uniqueId);
    // Checked as an int before the cast below, which would turn 256 into slot 0.
    if (!validSlot(slot)) {
        ocpp::logPlatform(QStringLiteral("Recv/Cmd/14"), QStringLiteral("Gun_Num Error"),
                          QStringLiteral("Err_Gun_Num = %1").arg(slot));
        return;
    }
    OCPP16_RcvSignal_Post(uint8_t(slot), OCPP16_StatusNotification);
}

// ---- thread ---------------------------------------------------------------------------

void COcpp16PlatFormReadThread::sleepChecked(int ms) { tcu::sleepUnlessStopped(ms, m_stop); }

void COcpp16PlatFormReadThread::pause(int ms)
{
    // The deadline is on the monotonic clock, so setting the system clock in handleRecvBuf02
    // neither stretches nor cuts the pause.
    m_wake.waitUntil([this] { return m_stop.load(); }, tcu::monoMs() + ms, quint32(ms));
}

bool COcpp16PlatFormReadThread::waitForProtocol()
{
    // While another client is selected the thread idles here and looks again every 5 s.
    while (!m_stop && selectedClient() != CentralSystemClient::Ocpp16)
        sleepChecked(5000);
    return !m_stop && waitForStartBarrier([this] { return m_stop.load(); });
}

// Common to the first and every later connection: pending signals and the login of the previous
// link must not carry over to the new one.
void COcpp16PlatFormReadThread::afterConnect()
{
    CSocketUtil::setPingFlag(m_pile, false);
    OCPP16_Signa_ALLClear();
    setloginSignal(LOGIN_NONE);
    m_read.reset();
}

void COcpp16PlatFormReadThread::firstConnect()
{
    while (m_firstConnect.load() && !m_stop) {
        // The count is a member and is not reset here, so once it is used up, further connection
        // attempts no longer wait for the network status.
        while (m_ccmChecks < kCcmChecks && g_SYS_pileData[m_pile].CCM_Network_Status.load() != 1 && !m_stop) {
            ++m_ccmChecks;
            sleepChecked(5000);
        }
        // Precedes every attempt; with the 5 s after a failure, attempts are at least 15 s apart.
        sleepChecked(10000);
        if (m_stop)
            return;
        if (CSocketUtil::connectPlatform(m_pile, CSocketUtil::isAuth(m_pile)) != 0) {
            sleepChecked(5000);
            continue;
        }
        afterConnect();
        m_firstConnect = 0;
        Set_cmd_02_Period(true, 5);
    }
}

void COcpp16PlatFormReadThread::reconnect(bool notEstablished, bool closeRequested, bool timedOut)
{
    if (notEstablished)
        ocpp::logPlatform(QStringLiteral("CSocketUtil"), QStringLiteral("get_Socket_flag"), QStringLiteral("false"));
    if (closeRequested)
        ocpp::logPlatform(QStringLiteral("CSocketUtil"), QStringLiteral("Get_close_setNet"), QStringLiteral("true"));
    CSocketUtil::setPingFlag(m_pile, false);
    // Login and record sending are withdrawn before the link is dropped, and stay so until a
    // BootNotification is accepted on the new one.
    setloginSignal(LOGIN_NONE);
    setlogin_Start_Record_Send(0);
    // Takes back the close request, which could otherwise end the new link as well.
    CSocketUtil::Set_close_setNet(m_pile, false);
    CSocketUtil::setNetSignal(m_pile, 0);
    if (timedOut) {
        ocpp::logPlatform(QStringLiteral("CSocketUtil"), QStringLiteral("OCPP16_Get_Rcv_Timoue_Flag"),
                          QStringLiteral("true"));
        // Unanswered calls: the uplink may be the fault, let the network thread re-rank.
        if (NetOp_Thread)
            NetOp_Thread->netResetRefresh();
    }
    // Created anew for each lost link: the back-off runs on over failed attempts but starts afresh
    // the next time.
    ReconnectBackOff backOff;
    for (;;) {
        // the broken link is closed at once, the new one made after the back-off
        CSocketUtil::dropLink(m_pile);
        // False means the thread is to stop; the link is then left dropped and the pile logged
        // out.
        if (!backOff.wait(m_wake, [this] { return m_stop.load(); }))
            return;
        // Cleared after the wait and right before the attempt, so that a timeout noted on the old
        // link does not count against the new one.
        if (COcpp16PlatFormWritThread *w = writer())
            w->Set_Rcv_Timoue_Flag(false);
        if (CSocketUtil::reconnectPlatform(m_pile, CSocketUtil::isAuth(m_pile)) == 0)
            break;
    }
    afterConnect();
    setlogin_Start_Record_Send(0);
    CSocketUtil::setNetSignal(m_pile, 1);
    // The login starts over after 1 s here, against 5 s after the first connection.
    Set_cmd_02_Period(true, 1);
}

void COcpp16PlatFormReadThread::run()
{
    g_SYS_pileData[m_pile].platformTimeoutFlag = 0;
    if (!waitForProtocol())
        return;
    std::printf("!!!---COcpp16PlatFormReadThread run ---!!!\n");
    firstConnect();
    COcppLinkRead::Loop loop;
    loop.timedOut = [this] { return OCPP16_Get_Rcv_Timoue_Flag(); };
    loop.reconnect = [this](bool notEstablished, bool closeRequested, bool timedOut) {
        reconnect(notEstablished, closeRequested, timedOut);
    };
    loop.lost = [this] {
        // Sets the same flag that loop.timedOut reads, so a lost link is treated like calls left
        // unanswered.
        Set_Rcv_Timoue_Flag(true);
        std::printf("!!!---COcpp16PlatFormReadThread::run --Timeout---!!!\n");
    };
    loop.pause = [this](int ms) { pause(ms); };
    m_read.run(m_stop, loop, [this](const QByteArray &text) { handleRecvBuf(text); });
}
