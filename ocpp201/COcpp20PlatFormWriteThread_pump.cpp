// The send pump of the OCPP 2.0.1 send thread: frames built per action, the
// answers written at once, and the CALLs written and awaited with retries.
#include "COcpp20PlatFormWriteThread.h"

#include "CSocketUtil.h"
#include "Ocpp201Components.h"
#include "Ocpp201Log.h"
#include "OcppEnvelope.h"
#include "WebSocketFrameCodec.h"
#include "records/PileData.h"
#include "runtime/Clock.h"

#include <QMutexLocker>
#include <QThread>

#include <cstdint>
#include <limits>

namespace {

constexpr int kFailuresToRebuild = 3;
constexpr quint32 kPumpPauseMs = 100;

QString actionField(int action) { return QString::number(action).rightJustified(2, QLatin1Char('0')); }

struct RetryPolicy {
    int attempts;
    int64_t baseSecs;
};

// Read from the pile's device model at every message.
RetryPolicy retryPolicy(int pile, int action)
{
    const _OCPP201_OCPPCommCtrlr &c = ocpp20_Components[pile].OCPPCommCtrlr;
    RetryPolicy p;
    if (action == OCPP_201_CMD_TransactionEvent) {
        p.attempts = qMax(1, int(c.MessageAttemptsTransactionEvent.intValue));
        p.baseSecs = qMax<int64_t>(30, c.MessageAttemptIntervalTransactionEvent.intValue);
    } else {
        p.attempts = qBound(1, int(c.RetryBackOffRepeatTimes.intValue), 10);
        p.baseSecs = qMax<int64_t>(30, c.RetryBackOffWaitMinimum.intValue);
    }
    return p;
}

} // namespace

qint64 COcpp20PlatFormWriteThread::transactionEventAttemptsMs() const
{
    // the k-th attempt waits k times the base wait; a year at the most
    constexpr qint64 kYearMs = 366LL * 24 * 3600 * 1000;
    const RetryPolicy p = retryPolicy(m_pile, OCPP_201_CMD_TransactionEvent);
    const qint64 waits = qint64(p.attempts) * (p.attempts + 1) / 2;
    return waits > kYearMs / 1000 / p.baseSecs ? kYearMs : waits * p.baseSecs * 1000;
}

bool COcpp20PlatFormWriteThread::encodeCall(int slot, int action, const QByteArray &payloadJson,
                                            const QByteArray *logPayload)
{
    if (!validSlot(slot) || action <= 0 || action >= OCPP201_ACTION_SLOTS)
        return false;
    const char *name = COcpp201Util::getCmdName(action);
    if (!*name)
        return false;
    char id[OCPP201_UNIQUE_ID_SIZE] = {};
    util.getUniqueId(id, uint8_t(slot));
    const QByteArray uniqueId(id);
    const QByteArray text = OcppEnvelope::buildCall(uniqueId, name, payloadJson);
    // entered before the frame can be written, so that no answer finds it missing
    util.uniqueIdMapInsert(uniqueId, action);
    ocpp201::logFrame(QStringLiteral("EncodeJson/Cmd/%1").arg(actionField(action)), QStringLiteral("REQ"),
                      QLatin1String(name), logPayload ? OcppEnvelope::buildCall(uniqueId, name, *logPayload) : text);
    const QByteArray frame = ws::WebSocketFrameCodec::encodeMessage(text);
    if (frame.isEmpty()) {
        util.removeUniqueId(uniqueId);
        return false;
    }
    QMutexLocker lock(&m_sendLock);
    m_sendBuf[action] = frame;
    m_sendBufId[action] = uniqueId;
    return true;
}

bool COcpp20PlatFormWriteThread::writeCallResult(int action, const QByteArray &rawId, const QByteArray &payloadJson)
{
    const QByteArray text = OcppEnvelope::buildCallResult(rawId, payloadJson);
    ocpp201::logFrame(QStringLiteral("EncodeJson/Cmd/%1").arg(actionField(action)), QStringLiteral("CONF"),
                      QLatin1String(COcpp201Util::getCmdName(action)), text);
    const QByteArray frame = ws::WebSocketFrameCodec::encodeMessage(text);
    QMutexLocker lock(&m_sendLock);
    const bool ok = !frame.isEmpty() && CSocketUtil::writeSocket(m_pile, frame);
    if (ok)
        ++m_framesWritten;
    return ok;
}

bool COcpp20PlatFormWriteThread::writeCallError(const QByteArray &rawId, const char *errorCode, const char *description)
{
    const QByteArray text = OcppEnvelope::buildCallError(rawId, errorCode, description);
    ocpp201::logFrame(QStringLiteral("EncodeJson/Cmd/66"), QStringLiteral("CALLERROR"), QLatin1String(errorCode), text);
    const QByteArray frame = ws::WebSocketFrameCodec::encodeMessage(text);
    QMutexLocker lock(&m_sendLock);
    const bool ok = !frame.isEmpty() && CSocketUtil::writeSocket(m_pile, frame);
    if (ok)
        ++m_framesWritten;
    return ok;
}

// m_sendLock (lock order in the header) is held across a whole frame write
// so that frames never interleave on the link: the socket's lock is held for
// the same span anyway, the write is bounded by the socket's send time-out,
// and the receive thread takes neither lock while it waits for bytes.
bool COcpp20PlatFormWriteThread::writeFrame(uint8_t action)
{
    QMutexLocker lock(&m_sendLock);
    return CSocketUtil::writeSocket(m_pile, m_sendBuf[action]);
}

void COcpp20PlatFormWriteThread::callAnswered(const QByteArray &uniqueId)
{
    if (m_inFlight.answered(uniqueId))
        m_wake.post();
}

void COcpp20PlatFormWriteThread::waitCallInFlight()
{
    // only the send thread waits: the receive thread reads the answers
    if (QThread::currentThread() != this)
        return;
    m_inFlight.wait(
        m_wake, [this] { return m_stop.load() || CSocketUtil::gettNetSignal(m_pile) != 1; }, kPumpPauseMs);
}

bool COcpp20PlatFormWriteThread::pumpHeld(uint8_t action, uint8_t slot, bool noWait)
{
    if (!g_SYS_pileData[m_pile].platformTimeoutFlag.load() || action == OCPP_201_CMD_BootNotification)
        return false;
    // held: flag, block and frame stay until the link is accepted again
    m_lastOutcome = PumpOutcome::NotSent;
    ocpp201::console(
        QStringLiteral("!!!---NoSend iIndex=%1,Gun_cn=%2,ACK_send=%3---!!!").arg(action).arg(slot).arg(noWait ? 1 : 0));
    return true;
}

bool COcpp20PlatFormWriteThread::pumpLinkGone(uint8_t action) const
{
    // a link marked broken or logged out meanwhile gets no further attempt
    const bool linkLost = action != OCPP_201_CMD_BootNotification
                          && (g_SYS_pileData[m_pile].platformTimeoutFlag.load() || m_loginSignal.load() == LOGIN_NONE);
    return m_stop.load() || !CSocketUtil::get_Socket_flag(m_pile) || m_rcvTimeoutFlag.load()
           || CSocketUtil::Get_close_setNet(m_pile) || linkLost;
}

COcpp20PlatFormWriteThread::CallEnd COcpp20PlatFormWriteThread::pumpAttempts(uint8_t action, uint8_t slot, bool noWait,
                                                                             int firstAttempt, int attempts,
                                                                             int64_t baseSecs)
{
    // (one attempt at least, should the attempts have been lowered meanwhile)
    for (int k = qBound(1, firstAttempt, attempts); k <= attempts; ++k) {
        m_lastAttempt = k;
        const bool call = COcpp201Util::isStationCall(action);
        if (call)
            waitCallInFlight();
        m_sending = true;
        // the answer wait runs from the write, however late this thread
        // gets to start it
        const qint64 writtenAt = tcu::monoMs();
        if (call && noWait) {
            // its answer is not awaited here, but the next CALL waits for it
            QMutexLocker lock(&m_sendLock);
            m_inFlight.sent(m_sendBufId[action], writtenAt + baseSecs * 1000);
        }
        if (!writeFrame(action)) {
            if (call && noWait)
                m_inFlight.clear();
            ocpp201::console(QStringLiteral("!!!---SendError iIndex=%1,Gun_cn=%2,ACK_send=%3---!!!")
                                 .arg(action)
                                 .arg(slot)
                                 .arg(noWait ? 1 : 0));
            return CallEnd::Failed;
        }
        ++m_framesWritten;
        if (noWait)
            return CallEnd::Sent;
        // nothing is written while the answer is awaited: the receive thread may rebuild the link
        m_sending = false;
        // the k-th attempt waits k times the base wait (held in 32 bits)
        const uint32_t wait = uint32_t(qMin<int64_t>(int64_t(k) * baseSecs, std::numeric_limits<uint32_t>::max()));
        if (OCPP20_RcvSignal_SemPend(slot, action, wait, writtenAt)) {
            if (OCPP20_RcvError_Get(slot, action))
                return CallEnd::Refused;
            if (action == OCPP_201_CMD_NotifyMonitoringReport)
                ocpp201::console(QStringLiteral("!!!---Ocpp20SendBuf OCPP_201_CMD_39-(ACK OK)--!!!"));
            return CallEnd::Answered;
        }
        if (m_withdrawn[slot][action].load())
            return CallEnd::Withdrawn;
        if (pumpLinkGone(action))
            return CallEnd::Failed;
    }
    // every attempt written on a live link and none answered
    return CallEnd::Unanswered;
}

COcpp20PlatFormWriteThread::PumpOutcome COcpp20PlatFormWriteThread::reportedOutcome(CallEnd end)
{
    switch (end) {
    case CallEnd::Sent:
        return PumpOutcome::Sent;
    case CallEnd::Answered:
        return PumpOutcome::Answered;
    case CallEnd::Refused:
        return PumpOutcome::Refused;
    case CallEnd::Unanswered:
        return PumpOutcome::Unanswered;
    case CallEnd::Failed:
    case CallEnd::Withdrawn:
        break;
    }
    return PumpOutcome::NotSent;
}

uint8_t COcpp20PlatFormWriteThread::pumpSettle(uint8_t action, uint8_t slot, CallEnd end, uint32_t posts,
                                               const QByteArray &uniqueId, int64_t baseSecs)
{
    m_lastOutcome = reportedOutcome(end);
    // clean-up in every case
    {
        QMutexLocker lock(&m_sendLock);
        m_sendBuf[action].clear();
        m_sendBufId[action].clear();
    }
    clearSent(slot, action, posts);
    // a CALL given up on can no longer be answered
    const bool givenUp = end == CallEnd::Failed || end == CallEnd::Unanswered || end == CallEnd::Withdrawn;
    if (givenUp && !uniqueId.isEmpty())
        util.removeUniqueId(uniqueId);
    tcu::sleepMs(kPumpPauseMs);

    switch (end) {
    case CallEnd::Sent:
        return 0;
    case CallEnd::Withdrawn:
        // says nothing about the link
        return 1;
    case CallEnd::Refused:
        // A CALLERROR answers the CALL: the link is alive and the message is
        // not sent again. For BootNotification it is a failed login all the same.
        if (action == OCPP_201_CMD_BootNotification)
            break;
        [[fallthrough]];
    case CallEnd::Answered:
        m_failures = 0;
        Set_Rcv_Timoue_Flag(false);
        return end == CallEnd::Answered ? 0 : 1;
    case CallEnd::Unanswered:
    case CallEnd::Failed:
        break;
    }
    const int failures = ++m_failures;
    ocpp201::console(QStringLiteral("!!!---COcpp20PlatFormWritThread::Ocpp20SendBuf --S3 Timeout--%1-<%2>-<%3>-!!!")
                         .arg(failures)
                         .arg(baseSecs)
                         .arg(action));
    if (failures >= kFailuresToRebuild) {
        m_failures = 0;
        if (action != OCPP_201_CMD_BootNotification)
            Set_Rcv_Timoue_Flag(true);
    }
    return 1;
}

uint8_t COcpp20PlatFormWriteThread::Ocpp20SendBuf(uint8_t action, uint8_t slot, bool noWait, int firstAttempt)
{
    m_lastAttempt = 0;
    if (!validSlot(slot) || action == 0 || action >= OCPP201_ACTION_COUNT)
        return 1;
    // m_sending is set for the whole call but the answer waits, cleared on every way out
    struct SendingMark {
        std::atomic<bool> &flag;
        explicit SendingMark(std::atomic<bool> &f) : flag(f) { flag = true; }
        ~SendingMark() { flag = false; }
        SendingMark(const SendingMark &) = delete;
        SendingMark &operator=(const SendingMark &) = delete;
    } mark(m_sending);

    const RetryPolicy policy = retryPolicy(m_pile, action);
    if (action == OCPP_201_CMD_TransactionEvent)
        ocpp201::console(QStringLiteral("!!!---_transactionMsgWaitMinimum=%1---!!!").arg(policy.baseSecs));
    OCPP20_RcvSignal_Clear(slot, action);
    m_withdrawn[slot][action] = 0;
    if (pumpHeld(action, slot, noWait))
        return 1;

    uint32_t posts;
    {
        QMutexLocker lock(&OCPP20_SThread_Locket);
        const uint32_t atEncoder = m_encoderPosts[slot][action];
        posts = atEncoder ? atEncoder - 1 : m_postCount[slot][action];
    }
    QByteArray uniqueId;
    bool haveFrame;
    {
        QMutexLocker lock(&m_sendLock);
        uniqueId = m_sendBufId[action];
        haveFrame = !m_sendBuf[action].isEmpty();
    }
    if (!haveFrame) {
        // nothing was built for it: the post is dropped, nothing is counted
        m_lastOutcome = PumpOutcome::NotSent;
        clearSent(slot, action, posts);
        return 1;
    }
    const CallEnd end = pumpAttempts(action, slot, noWait, firstAttempt, policy.attempts, policy.baseSecs);
    return pumpSettle(action, slot, end, posts, uniqueId, policy.baseSecs);
}
