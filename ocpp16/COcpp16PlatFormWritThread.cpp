#include "COcpp16PlatFormWritThread.h"

#include "CSocketUtil.h"
#include "LogMask.h"
#include "Ocpp16KeyStore.h"
#include "OcppEnvelope.h"
#include "OcppGunState.h"
#include "OcppLog.h"
#include "WebSocketFrameCodec.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"
#include "runtime/SecurityEvents.h"
#include "runtime/TickThread.h"

#include <QMutexLocker>
#include <QThread>

#include <cstdio>
#include <cstring>

std::atomic<int> maxErrCnt{0};
std::atomic<uint8_t> isOCPP_Running{0};
QMutex OCPP16_Send_Locket;

namespace {

QMutex s_encoderLock;
std::array<COcpp16PlatFormWritThread::StationEncoder, OCPP16_ACTION_SLOTS> s_stationEncoders;
std::array<COcpp16PlatFormWritThread::AnswerEncoder, OCPP16_ACTION_SLOTS> s_answerEncoders;

constexpr int kKybVehicleMacBit = 62;
constexpr int kMaxAnswerWaitSecs = 3600;
// Steps of a test clock that cannot block (the polling the waits replace).
constexpr quint32 kLoopStepMs = 10;
constexpr quint32 kAnswerStepMs = 100;
// The longest the writer sleeps with nothing posted while a gun is not at
// rest: a gun state that changes without posting the watchers (the stop
// sequence's start and end) is still reported within a second.
constexpr qint64 kIdleLookMs = 1000;
// The most seconds one tick counts (a stall longer than this is not made up).
constexpr qint64 kMaxTickSeconds = 3600;
constexpr int kDefaultHeartbeatSecs = 10;

} // namespace

COcpp16PlatFormWritThread::COcpp16PlatFormWritThread(const QString &name, int pile, bool withTimer)
    : CThread(name), m_pile(pile), m_argBlocks(kSlots, OCPP16_ACTION_SLOTS)
{
    const int n = slotCount();
    for (int s = 0; s < kSlots; ++s) {
        m_lastWorkState[s] = -1;
        m_lastSuspendedEVSE[s] = 0;
        m_lastSuspendedEV[s] = 0;
        m_sendBuf14Flag[s] = 0;
        startTxRepostCount[s] = 29; // a charge without id is reported at the first tick
        for (int a = 0; a < OCPP16_ACTION_SLOTS; ++a) {
            m_sendTickCount[s][a] = s < n ? 60 : 0;
            m_sendTickPeriod[s][a] = s < n ? 60 : 0;
        }
    }
    // The 1 s timer runs in a thread of its own: its sampling stores meter
    // values, which must not run in the GUI thread, and the writer itself
    // may wait long for an answer.
    if (withTimer) {
        m_ticker = std::make_unique<tcu::TickThread>(
            QStringLiteral("ocpp16-tick-%1").arg(pile),
            [this](qint64 secondMs, int seconds) {
                mythread_time_run(int(qBound<qint64>(1, seconds, kMaxTickSeconds)), secondMs);
            },
            [this] { return nextTickSeconds(); });
        m_ticker->start();
    }
    // events raised anywhere in the station wait in the pile-0 writer's queue
    if (pile == 0)
        tcu::installSecurityEventSender(this, [this](int id, const QString &techInfo) {
            m_util.setSecurityEventIDBuff(id, techInfo);
            wake(); // the queue is served by the send pass
        });
}

COcpp16PlatFormWritThread::~COcpp16PlatFormWritThread()
{
    if (m_ticker)
        m_ticker->stop();
    tcu::removeSecurityEventSender(this);
}

int COcpp16PlatFormWritThread::slotCount() const
{
    if (m_pile < 0 || m_pile >= PILE_COUNT)
        return 1;
    const int guns = g_SYS_pileparam[m_pile].Qun_Cnt;
    return (guns > MAX_GUNS ? MAX_GUNS : guns) + 1;
}

// ---- pump -------------------------------------------------------------------

SignalArgBlock &COcpp16PlatFormWritThread::argBlock(int slot, int action)
{
    const int s = validSlot(slot) ? slot : 0;
    const int a = (action >= 0 && action < OCPP16_ACTION_SLOTS) ? action : 0;
    return m_argBlocks.at(s, a);
}

void COcpp16PlatFormWritThread::OCPP16_SendSignal_Post(uint8_t slot, uint8_t action, const void *block)
{
    if (!validSlot(slot) || action >= OCPP16_ACTION_SLOTS)
        return;
    if (CSocketUtil::gettNetSignal(m_pile) == 0)
        return;
    {
        QMutexLocker lock(&OCPP16_SThread_Locket);
        if (block)
            std::memcpy(argBlock(slot, action).bytes, block, SIGNAL_ARG_BLOCK_SIZE);
        m_sendSignalMask[slot].SemPost(action);
        ++m_postCount[slot][action];
    }
    wake();
}

void COcpp16PlatFormWritThread::OCPP16_TriggerSignal_Post(uint8_t slot, uint8_t action)
{
    if (!validSlot(slot) || action >= OCPP16_ACTION_SLOTS)
        return;
    if (CSocketUtil::gettNetSignal(m_pile) == 0)
        return;
    {
        QMutexLocker lock(&OCPP16_SThread_Locket);
        m_triggerMask[slot].SemPost(action);
        m_sendSignalMask[slot].SemPost(action);
        ++m_postCount[slot][action];
    }
    wake();
}

bool COcpp16PlatFormWritThread::sendable(int slot, int action) const
{
    return pending(slot, action) && !retryPaused(slot, action)
           && (m_loginSignal.load() == LOGIN_ACCEPTED || action == OCPP16_BootNotification
               || m_triggerMask[slot].GetRecvCpltFlg(unsigned(action)));
}

bool COcpp16PlatFormWritThread::OCPP16_SendSignal_Get(uint8_t slot, uint8_t action) const
{
    return validSlot(slot) && m_sendSignalMask[slot].GetRecvCpltFlg(action);
}

void COcpp16PlatFormWritThread::OCPP16_SendSignal_Clear(uint8_t slot, uint8_t action)
{
    if (!validSlot(slot))
        return;
    QMutexLocker lock(&OCPP16_SThread_Locket);
    m_sendSignalMask[slot].SemClear(action);
    m_triggerMask[slot].SemClear(action);
}

void COcpp16PlatFormWritThread::OCPP16_RcvSignal_Post(uint8_t slot, uint8_t action, const uint8_t *result)
{
    if (!validSlot(slot))
        return;
    // an earlier answer of the same slot and action must be taken first (10 s at most)
    if (m_rcvSignalMask[slot].GetRecvCpltFlg(action))
        m_wake.waitUntil([&] { return !m_rcvSignalMask[slot].GetRecvCpltFlg(action) || m_stop.load(); },
                         tcu::monoMs() + 100 * qint64(kAnswerStepMs), kAnswerStepMs);
    {
        QMutexLocker lock(&OCPP16_SThread_Locket);
        m_rcvSignalMask[slot].SemPost(action);
        switch (action) {
        // an answer without a result (a CALLERROR) counts as "no decision"
        case OCPP16_StartTransaction:
            idTagStatus[slot] = result ? *result : 0;
            startTxStatus[slot] = result ? *result : 0;
            startTxAnswered[slot] = 1;
            break;
        case OCPP16_Authorize:
            // the answer of a call its caller gave up decides nothing now
            if (authRequestSent[slot] != authRequest[slot])
                break;
            idTagStatus[slot] = result ? *result : 0;
            authAnswered[slot] = 1;
            break;
        case OCPP16_StopTransaction:
            stopTxStatus[slot] = result ? *result : 0;
            stopTxAnswered[slot] = 1;
            break;
        default:
            break;
        }
    }
    // The waits for answers (the writer's and the blocking requests') wake,
    // once everything of the answer is in place.
    m_wake.post();
}

void COcpp16PlatFormWritThread::OCPP16_RcvError_Post(uint8_t slot, uint8_t action)
{
    if (!validSlot(slot))
        return;
    {
        QMutexLocker lock(&OCPP16_SThread_Locket);
        m_refusedMask[slot].SemPost(action);
    }
    m_wake.post();
}

void COcpp16PlatFormWritThread::OCPP16_RcvSignal_Clear(uint8_t slot, uint8_t action)
{
    if (!validSlot(slot))
        return;
    bool was;
    {
        QMutexLocker lock(&OCPP16_SThread_Locket);
        was = m_rcvSignalMask[slot].GetRecvCpltFlg(action);
        m_rcvSignalMask[slot].SemClear(action);
        m_refusedMask[slot].SemClear(action);
    }
    // a reader waiting to mark the next answer of it goes on
    if (was)
        m_wake.post();
}

bool COcpp16PlatFormWritThread::OCPP16_RcvSignal_Get(uint8_t slot, uint8_t action) const
{
    return validSlot(slot) && m_rcvSignalMask[slot].GetRecvCpltFlg(action);
}

bool COcpp16PlatFormWritThread::OCPP16_RcvSignal_SemPend(uint8_t slot, uint8_t action, int seconds)
{
    if (!validSlot(slot))
        return false;
    // The reader posts each answer; seconds 0 stand for a single look.
    const qint64 due = tcu::monoMs() + (seconds > 0 ? qint64(seconds) * 1000 : qint64(kAnswerStepMs));
    m_wake.waitUntil([&] { return m_rcvSignalMask[slot].GetRecvCpltFlg(action) || m_stop.load(); }, due, kAnswerStepMs);
    return m_rcvSignalMask[slot].GetRecvCpltFlg(action);
}

void COcpp16PlatFormWritThread::callAnswered(const QByteArray &uniqueId)
{
    if (m_inFlight.answered(uniqueId))
        m_wake.post();
}

void COcpp16PlatFormWritThread::waitCallInFlight()
{
    // only the writer waits: a reader that waited would never read the answer
    if (QThread::currentThread() != this)
        return;
    m_inFlight.wait(
        m_wake, [this] { return m_stop.load() || CSocketUtil::gettNetSignal(m_pile) != 1; }, kAnswerStepMs);
}

void COcpp16PlatFormWritThread::OCPP16_Signa_ALLClear()
{
    m_inFlight.clear(); // a new connection: nothing of the old one is awaited
    clearRetries(); // and the transaction messages' attempts count from zero
    {
        QMutexLocker lock(&OCPP16_SThread_Locket);
        for (int s = 0; s < kSlots; ++s) {
            m_sendSignalMask[s].SemALLClear();
            m_rcvSignalMask[s].SemALLClear();
            m_refusedMask[s].SemALLClear();
            m_triggerMask[s].SemALLClear();
        }
        // Reports queued before the link went down go out on the new one.
        rearmStatusQueues();
    }
    m_wake.post();
}

void COcpp16PlatFormWritThread::setStationEncoder(int action, StationEncoder encoder)
{
    if (action <= 0 || action >= OCPP16_ACTION_SLOTS)
        return;
    QMutexLocker lock(&s_encoderLock);
    s_stationEncoders[size_t(action)] = std::move(encoder);
}

void COcpp16PlatFormWritThread::setAnswerEncoder(int action, AnswerEncoder encoder)
{
    if (action <= 0 || action >= OCPP16_ACTION_SLOTS)
        return;
    QMutexLocker lock(&s_encoderLock);
    s_answerEncoders[size_t(action)] = std::move(encoder);
}

bool COcpp16PlatFormWritThread::encodeCall(int slot, int action, const QByteArray &payloadJson)
{
    const char *name = COcpp16Util::getCmdName(action);
    if (!*name)
        return false;
    char id[OCPP16_UNIQUE_ID_LEN + 1] = {};
    m_util.getUniqueId(id, slot);
    const QByteArray text = OcppEnvelope::buildCall(QByteArray(id), name, payloadJson);
    m_util.uniqueIdMapInsert(QByteArray(id), name);
    ocpp::logPlatform(QStringLiteral("EncodeJson/Cmd/%1").arg(action, 2, 10, QLatin1Char('0')), QStringLiteral("REQ"),
                      QStringLiteral("[REQ][%1][ %2 ]").arg(QLatin1String(name), maskSecretsForLog(text)));
    const QByteArray frame = ws::WebSocketFrameCodec::encodeText(text);
    if (frame.isEmpty())
        return false;
    QMutexLocker lock(&OCPP16_Send_Locket);
    m_sendBuf[action] = frame;
    m_sentId[action] = QByteArray(id);
    return true;
}

bool COcpp16PlatFormWritThread::writeCallResult(int action, const QByteArray &rawId, const QByteArray &payloadJson)
{
    const QByteArray text = OcppEnvelope::buildCallResult(rawId, payloadJson);
    ocpp::logPlatform(QStringLiteral("EncodeJson/Cmd/%1").arg(action, 2, 10, QLatin1Char('0')), QStringLiteral("CONF"),
                      QStringLiteral("[CONF][%1][ %2 ]")
                          .arg(QLatin1String(COcpp16Util::getCmdName(action)), maskSecretsForLog(text)));
    const QByteArray frame = ws::WebSocketFrameCodec::encodeText(text);
    QMutexLocker lock(&OCPP16_Send_Locket);
    return !frame.isEmpty() && CSocketUtil::writeSocket(m_pile, frame);
}

bool COcpp16PlatFormWritThread::writeCallError(const QByteArray &rawId, const char *errorCode, const char *description)
{
    const QByteArray text = OcppEnvelope::buildCallError(rawId, errorCode, description);
    ocpp::logPlatform(QStringLiteral("EncodeJson/Error"), QStringLiteral("CONF"),
                      QStringLiteral("[CALLERROR][%1][ %2 ]").arg(QLatin1String(errorCode), maskSecretsForLog(text)));
    const QByteArray frame = ws::WebSocketFrameCodec::encodeText(text);
    QMutexLocker lock(&OCPP16_Send_Locket);
    return !frame.isEmpty() && CSocketUtil::writeSocket(m_pile, frame);
}

int COcpp16PlatFormWritThread::answerWaitSecs() const
{
    const int seconds = ocpp16_keys[m_pile].TransactionMessageRetryInterval;
    if (seconds < 1)
        return 30;
    return seconds > kMaxAnswerWaitSecs ? kMaxAnswerWaitSecs : seconds;
}

int COcpp16PlatFormWritThread::transactionAttempts() const
{
    return qMax(1, int(ocpp16_keys[m_pile].TransactionMessageAttempts));
}

uint8_t COcpp16PlatFormWritThread::Ocpp16SendBuf(uint8_t action, uint8_t slot, bool noWait, SendOutcome *outcome)
{
    SendOutcome ignored;
    SendOutcome &end = outcome ? *outcome : ignored;
    end = SendOutcome::Dropped;
    if (!validSlot(slot) || action >= OCPP16_ACTION_SLOTS)
        return 1;
    OCPP16_RcvSignal_Clear(slot, action);
    if (g_SYS_pileData[m_pile].platformTimeoutFlag.load()) {
        OCPP16_SendSignal_Clear(slot, action);
        return 1;
    }
    uint32_t posts;
    {
        QMutexLocker lock(&OCPP16_SThread_Locket);
        posts = m_postCount[slot][action];
    }
    waitCallInFlight();
    bool written;
    {
        QMutexLocker lock(&OCPP16_Send_Locket);
        // its answer is not awaited here, but the next CALL waits for it
        if (noWait)
            m_inFlight.sent(m_sentId[action], tcu::monoMs() + qint64(answerWaitSecs()) * 1000);
        written = CSocketUtil::writeSocket(m_pile, m_sendBuf[action]);
        if (!written && noWait)
            m_inFlight.clear();
    }
    if (written)
        ++m_framesWritten;
    // An answered CALL goes on at once (one in flight paces the writer); a
    // CALL sent without waiting keeps its pause before the next.
    // A message of the same slot and action posted while this one waited for
    // its answer stays pending with its own argument block.
    QByteArray sentId;
    auto finish = [this, slot, action, posts, &sentId](bool pause) {
        {
            QMutexLocker lock(&OCPP16_Send_Locket);
            m_sendBuf[action].clear();
            sentId = m_sentId[action];
            m_sentId[action].clear();
        }
        {
            QMutexLocker lock(&OCPP16_SThread_Locket);
            if (m_postCount[slot][action] == posts) {
                std::memset(argBlock(slot, action).bytes, 0, SIGNAL_ARG_BLOCK_SIZE);
                m_sendSignalMask[slot].SemClear(action);
                m_triggerMask[slot].SemClear(action);
            }
        }
        if (pause)
            tcu::sleepMs(100);
    };
    if (!written) {
        end = SendOutcome::NotWritten;
        ocpp::log(QStringLiteral("Gun"), QStringLiteral("Ocpp16Send"), QStringLiteral("Cmd"),
                  QStringLiteral("[Platform_Socket_TYPE = %2] [SEND->CMD = %3][OCPP16][*ERROR*][%1][*ERROR*]")
                      .arg(QLatin1String(COcpp16Util::getCmdName(action)), ocpp::pileName(m_pile))
                      .arg(action));
        return 0;
    }
    if (noWait) {
        end = SendOutcome::Sent;
        finish(true);
        return 0;
    }
    // The reader posts each answer, and each CALLERROR of a transaction message.
    m_wake.waitUntil(
        [&] {
            return m_rcvSignalMask[slot].GetRecvCpltFlg(action) || m_refusedMask[slot].GetRecvCpltFlg(action)
                   || m_stop.load();
        },
        tcu::monoMs() + qint64(answerWaitSecs()) * 1000, kAnswerStepMs);
    const bool answered = m_rcvSignalMask[slot].GetRecvCpltFlg(action);
    const bool refused = !answered && m_refusedMask[slot].GetRecvCpltFlg(action);
    finish(false);
    if (answered || refused) {
        // a CALLERROR too shows the link alive
        end = answered ? SendOutcome::Answered : SendOutcome::Refused;
        maxErrCnt = 0;
        m_rcvTimeoutFlag = false;
        return 0;
    }
    end = SendOutcome::Unanswered;
    // Given up: an answer that still comes belongs to no CALL any more. Were
    // it taken, the next CALL of this slot and action would read it as its
    // own, and the reader would stall on the answer nobody takes.
    if (!sentId.isEmpty())
        m_util.removeUniqueId(sentId);
    const int errors = ++maxErrCnt;
    std::printf("!!!---COcpp16PlatFormWritThread::Ocpp16SendBuf --S3 Timeout--%d-<%d>-<%d>-!!!\n", errors,
                int(ocpp16_keys[m_pile].TransactionMessageRetryInterval), int(action));
    if (errors > 2) {
        maxErrCnt = 0;
        if (action != OCPP16_BootNotification)
            Set_Rcv_Timoue_Flag(true);
    }
    return 1;
}

// ---- flags ------------------------------------------------------------------

void COcpp16PlatFormWritThread::Set_Rcv_Timoue_Flag(bool flag)
{
    m_rcvTimeoutFlag = flag;
    if (flag)
        g_SYS_pileData[m_pile].platformTimeoutFlag = 1;
}

void COcpp16PlatFormWritThread::setloginSignal(uint8_t v)
{
    const uint8_t was = m_loginSignal.exchange(v);
    if (was == v)
        return;
    if (v == LOGIN_ACCEPTED) {
        // a new login counts the transaction messages' attempts from zero,
        // and a StartTransaction given up on the last connection goes again
        // with the next repost of its running charge
        clearRetries();
        m_reoffer.clear(); // everything given up goes now
        for (int s = 0; s < kSlots; ++s)
            if (startTxGivenUp[s].exchange(0)) {
                startTxAnswered[s] = 0;
                startTxRepostCount[s] = 29;
            }
    }
    wake();
    replanTick();
    // the pile's resend and replay and the guns' reservations follow the login
    wakeGuns(m_pile);
}

void COcpp16PlatFormWritThread::Set_cmd_02_Period(bool on, int seconds)
{
    m_sendTickPeriod[0][OCPP16_BootNotification] = seconds;
    m_cmd02PeriodFlag = on;
    replanTick();
}

void COcpp16PlatFormWritThread::replanTick()
{
    if (m_ticker)
        m_ticker->replan();
}

void COcpp16PlatFormWritThread::keysChanged() { replanTick(); }

// ---- passes -----------------------------------------------------------------

void COcpp16PlatFormWritThread::mythread_Ack_run()
{
    static const int pileOrder[] = {3, 4, 5, 6, 7, 12, 17, 20, 21, 22, 23, 51, 52, 53, 55, 57};
    static const int gunOrder[] = {10, 11, 16, 24, 25, 26, 27, 28};
    auto answer = [this](int slot, int action) {
        if (!pending(slot, action))
            return;
        AnswerEncoder enc;
        {
            QMutexLocker lock(&s_encoderLock);
            enc = s_answerEncoders[size_t(action)];
        }
        if (enc)
            enc(*this, slot);
        OCPP16_SendSignal_Clear(uint8_t(slot), uint8_t(action));
        tcu::sleepMs(1);
    };
    for (int a : pileOrder)
        answer(0, a);
    const int n = slotCount();
    for (int s = 0; s < n; ++s)
        for (int a : gunOrder)
            answer(s, a);
}

void COcpp16PlatFormWritThread::encodeSendBuf()
{
    if (Pile_handSendBuf() == 0)
        Gun_handSendBuf();
}

uint8_t COcpp16PlatFormWritThread::runStationEncoder(int slot, int action)
{
    StationEncoder enc;
    {
        QMutexLocker lock(&s_encoderLock);
        enc = s_stationEncoders[size_t(action)];
    }
    if (!enc) {
        // nothing of this build sends it: the request is dropped
        OCPP16_SendSignal_Clear(uint8_t(slot), uint8_t(action));
        return 0;
    }
    return enc(*this, slot);
}

uint8_t COcpp16PlatFormWritThread::Pile_handSendBuf()
{
    if (sendable(0, OCPP16_BootNotification)) {
        isOCPP_Running = 0;
        const uint8_t r = encodeSendBuf02();
        if (r != 0) {
            CSocketUtil::setNetSignal(0, 0);
            std::printf("!!!---Pile_handSendBuf 02 error delay 30s ---!!!\n");
            sleepChecked(30000);
            Set_Rcv_Timoue_Flag(true);
        }
        return r;
    }
    if (sendable(0, OCPP16_Heartbeat)) {
        isOCPP_Running = 1;
        encodeSendBuf08();
        sendFollowingReports(0, OCPP16_Heartbeat);
        return 0;
    }
    for (int a : {OCPP16_DiagnosticsStatusNotification, OCPP16_FirmwareStatusNotification, OCPP16_LogStatusNotification,
                  OCPP16_SignedFirmwareStatusNotification}) {
        if (sendable(0, a))
            return runStationEncoder(0, a);
    }
    // The queue itself is tested: events raised while the link was down
    // outlive the reconnect. None goes out before the login and the first
    // Heartbeat after it.
    if (isOCPP_Running.load() == 1 && m_loginSignal.load() == LOGIN_ACCEPTED && m_util.securityEventWaiting())
        return runStationEncoder(0, OCPP16_SecurityEventNotification);
    return 0;
}

uint8_t COcpp16PlatFormWritThread::Gun_handSendBuf()
{
    const int n = slotCount();
    // the customer reports go right after the message they follow
    auto withReports = [this](int slot, int action, uint8_t result) {
        // (a refused message in its retry pause has not gone yet)
        if (!retryPaused(slot, action))
            sendFollowingReports(slot, action);
        return result ? 1 : 0;
    };
    // the connectors whose ended charges a login's resend hands on first
    const Charge_RunStopThread *pile = chargeThread(m_pile, 0);
    const uint32_t resendFirst = pile ? pile->ResendConnectors.load() : 0;
    for (int s = 0; s < n; ++s) {
        // a transaction message in its retry pause holds the slot's others
        const bool txHeld = txPaused(s);
        const bool startHeld = txHeld || (s < 32 && ((resendFirst >> s) & 1u) != 0);
        if (!startHeld && sendable(s, OCPP16_StartTransaction))
            return withReports(s, OCPP16_StartTransaction, encodeSendBuf13(s));
        if (pending(s, kKybVehicleMacBit))
            OCPP16_SendSignal_Clear(uint8_t(s), kKybVehicleMacBit);
        if (!txHeld && sendable(s, OCPP16_StopTransaction))
            return withReports(s, OCPP16_StopTransaction, encodeSendBuf15(s));
        if (sendable(s, OCPP16_Authorize))
            return encodeSendBuf01(s) ? 1 : 0;
        // slot 0's MeterValues are the stored records' replay: below
        if (s > 0 && sendable(s, OCPP16_MeterValues))
            return withReports(s, OCPP16_MeterValues, encodeSendBuf09(s));
        if (sendable(s, OCPP16_StatusNotification))
            return withReports(s, OCPP16_StatusNotification, encodeSendBuf14(s));
    }
    // The replay goes last: status reports and whatever else waits go out
    // between two replayed records, however long the store is.
    if (sendable(0, OCPP16_MeterValues))
        return withReports(0, OCPP16_MeterValues, encodeSendBuf09(0));
    return 0;
}

int COcpp16PlatFormWritThread::nextTickSeconds() const
{
    const bool onlyCounting = m_gunsAtRest.load() && !m_cmd02PeriodFlag.load()
                              && CSocketUtil::gettNetSignal(m_pile) == 1 && m_loginSignal.load() == LOGIN_ACCEPTED;
    if (!onlyCounting)
        return 1;
    const int left = heartbeatPeriod() - m_sendTickCount[0][OCPP16_Heartbeat].load();
    return qMax(1, left);
}

void COcpp16PlatFormWritThread::mythread_time_run(int seconds, qint64 secondMs)
{
    BootNotification_Timeresend(seconds);
    if (CSocketUtil::gettNetSignal(m_pile) == 1 && m_loginSignal.load() == LOGIN_ACCEPTED) {
        Timed_heartbeat_Send(seconds);
        Req_BatchID();
    } else {
        for (int s = 0; s < kSlots; ++s) {
            m_lastWorkState[s] = -1;
            mvTriggerFlag[s] = 0;
        }
    }
    Timed_meterValue_Send(secondMs);
}

void COcpp16PlatFormWritThread::BootNotification_Timeresend(int seconds)
{
    if (CSocketUtil::gettNetSignal(m_pile) != 1 || !m_cmd02PeriodFlag.load())
        return;
    const int count = m_sendTickCount[0][OCPP16_BootNotification] += seconds;
    if (count >= m_sendTickPeriod[0][OCPP16_BootNotification].load()) {
        OCPP16_SendSignal_Post(0, OCPP16_BootNotification);
        m_sendTickCount[0][OCPP16_BootNotification] = 0;
    }
}

int COcpp16PlatFormWritThread::heartbeatPeriod() const
{
    const int period = ocpp16_keys[m_pile].HeartbeatInterval;
    return period < 1 ? kDefaultHeartbeatSecs : period;
}

void COcpp16PlatFormWritThread::Timed_heartbeat_Send(int seconds)
{
    const int period = heartbeatPeriod();
    m_sendTickPeriod[0][OCPP16_Heartbeat] = period;
    const int count = m_sendTickCount[0][OCPP16_Heartbeat] += seconds;
    if (count >= period) {
        OCPP16_SendSignal_Post(0, OCPP16_Heartbeat);
        m_sendTickCount[0][OCPP16_Heartbeat] = 0;
    }
}

void COcpp16PlatFormWritThread::workState_change_Send()
{
    if (m_loginStartRecordSend.load() == 1)
        return;
    const int n = slotCount();
    bool allAtRest = true;
    for (int s = 0; s < n; ++s) {
        const OcppGunState g = ocpp::gunState(m_pile, s);
        // free and not stopping: what changes from here posts the watchers
        if (g.workStatus != WORK_IDLE || g.stopping != 0)
            allAtRest = false;
        const int work = ocpp::reportedWorkStatus(g);
        int v;
        if (g.reserveStatus == 1)
            v = g.ccmChargingStatus == 3 ? 3 : (g.plugged ? 1 : 4);
        else if (g.ccmChargingStatus == 3)
            v = work == WORK_CHARGING ? 2 : 3;
        else if (work == WORK_IDLE || work == WORK_RESERVED || work == WORK_UNAVAILABLE)
            v = g.plugged ? 1 : work;
        else
            v = work;
        const bool changed =
            v != m_lastWorkState[s].load()
            || (v == 2
                && (g.suspendedEVSE != m_lastSuspendedEVSE[s].load() || g.suspendedEV != m_lastSuspendedEV[s].load()));
        if (!changed)
            continue;
        m_lastWorkState[s] = int8_t(v);
        m_lastSuspendedEVSE[s] = g.suspendedEVSE;
        m_lastSuspendedEV[s] = g.suspendedEV;
        OCPP16_SendSignal_Post(uint8_t(s), OCPP16_StatusNotification);
    }
    m_passAtRest = allAtRest;
}

// ---- thread -----------------------------------------------------------------

void COcpp16PlatFormWritThread::sleepChecked(int ms) { tcu::sleepUnlessStopped(ms, m_stop); }

bool COcpp16PlatFormWritThread::waitForProtocol()
{
    while (!m_stop && selectedClient() != CentralSystemClient::Ocpp16)
        sleepChecked(5000);
    return !m_stop && waitForStartBarrier([this] { return m_stop.load(); });
}

void COcpp16PlatFormWritThread::run()
{
    if (!waitForProtocol())
        return;
    std::printf("!!!---COcpp16PlatFormWritThread run ---!!!\n");
    offlineMeterValueIdle = 1; // stored meter values may be replayed from now on
    // Posts (send requests, answers, login, gun status changes) wake the
    // writer; a pass that wrote a frame is followed by the next at once, so
    // queued messages go out back to back, each as soon as the last is answered.
    gunStateWatchers(m_pile).add(&m_wake);
    while (!m_stop) {
        const uint32_t written = m_framesWritten.load();
        m_passAtRest = false;
        if (CSocketUtil::gettNetSignal(m_pile) == 1 && m_loginSignal.load() == LOGIN_ACCEPTED)
            workState_change_Send();
        // a gun leaving its rest wants the 1 s timer back at once
        if (m_gunsAtRest.exchange(m_passAtRest) && !m_passAtRest)
            replanTick();
        reofferIfDue();
        if (CSocketUtil::gettNetSignal(m_pile) == 1)
            encodeSendBuf();
        // A replay hand-over whose next record cannot go (the link or the
        // login went, a new connection cleared the pump) ends: its caller
        // must not wait for it, and the records stay listed for the next.
        // (a record in its retry pause stays the hand-over's head)
        if (m_replayServing
            && (CSocketUtil::gettNetSignal(m_pile) != 1 || m_loginSignal.load() != LOGIN_ACCEPTED
                || !pending(0, OCPP16_MeterValues)))
            endReplayHandOver(1);
        if (m_framesWritten.load() != written)
            continue;
        // With every gun at rest a post, a retry pause's end or the offer of
        // the messages given up is all that can bring work.
        const qint64 due = m_passAtRest ? tcu::NO_DUE : tcu::monoMs() + kIdleLookMs;
        // (logged out, the offer waits for the login, which offers everything)
        const qint64 reoffer = m_loginSignal.load() == LOGIN_ACCEPTED ? m_reoffer.dueMs() : 0;
        m_wake.waitUntil(qMin(qMin(due, nextRetryDue()), reoffer > 0 ? reoffer : tcu::NO_DUE), kLoopStepMs);
    }
    gunStateWatchers(m_pile).remove(&m_wake);
}
