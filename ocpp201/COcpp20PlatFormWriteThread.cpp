// Construction, registration, posting and flags of the OCPP 2.0.1 send
// thread, and its run loop.
#include "COcpp20PlatFormWriteThread.h"

#include "CSocketUtil.h"
#include "Ocpp201Components.h"
#include "Ocpp201Log.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"
#include "runtime/SecurityEvents.h"
#include "runtime/TickThread.h"

#include <QMutexLocker>

#include <array>
#include <cstring>

namespace {

QMutex s_tableLock;
std::array<COcpp20PlatFormWriteThread::StationEncoder, OCPP201_ACTION_COUNT> s_stationEncoders;
std::array<COcpp20PlatFormWriteThread::AnswerEncoder, OCPP201_ACTION_COUNT> s_answerEncoders;
std::array<COcpp20PlatFormWriteThread::QueueSender, OCPP201_ACTION_COUNT> s_queueSenders;
std::array<COcpp20PlatFormWriteThread::Step, 6> s_steps;

// Steps of a test clock that cannot block (the polling the waits replace).
constexpr quint32 kLoopStepMs = 10;
constexpr quint32 kAnswerStepMs = 100;
// How often a message held back (link time-out flag, login) is looked at:
// what releases it is a shared record the thread is not posted for.
constexpr qint64 kHeldLookMs = 1000;
constexpr qint64 kAnswerFlagWaitMs = 10000;

template <typename T>
T tableEntry(const std::array<T, OCPP201_ACTION_COUNT> &table, int action)
{
    if (action <= 0 || action >= OCPP201_ACTION_COUNT)
        return T();
    QMutexLocker lock(&s_tableLock);
    return table[size_t(action)];
}

} // namespace

COcpp20PlatFormWriteThread::COcpp20PlatFormWriteThread(int pile, const QString &name, QObject *parent, bool withTimer)
    : CThread(name, parent), m_pile(pile), m_argBlocks(kSlots, OCPP201_ACTION_SLOTS)
{
    // the kernel keeps the first 15 bytes of the name for the thread
    setObjectName(name);
    for (int s = 0; s < kSlots; ++s) {
        lastPlugState[s] = 0xFF;
        lastConnectorStatus[s] = 0xFF;
        lastSuspendedEVSE[s] = 0;
        lastSuspendedEV[s] = 0;
        m_flag59[s] = 0;
        for (int a = 0; a < OCPP201_ACTION_COUNT; ++a) {
            m_sendFlags[s][a] = 0;
            m_rcvFlags[s][a] = 0;
            m_rcvErrors[s][a] = 0;
            m_withdrawn[s][a] = 0;
            m_requested[s][a] = 0;
        }
        for (int i = 0; i < OCPP201_ACTION_SLOTS; ++i) {
            m_tickCount[s][i] = 60;
            m_tickPeriod[s][i] = 60;
        }
    }
    // The 1 s timer runs in a thread of its own, never in the GUI thread:
    // its sampling stores transaction events.
    if (withTimer) {
        m_ticker = std::make_unique<tcu::TickThread>(
            QStringLiteral("ocpp201-tick-%1").arg(pile),
            [this](qint64 secondMs, int) {
                // the tick's samples carry its second, however late it runs
                m_tickSecondMs.store(secondMs);
                mythread_time_run();
                m_tickSecondMs.store(-1);
            },
            [] { return 1; });
        m_ticker->start();
    }
    // events raised anywhere in the station wait in the pile-0 writer's queue
    if (pile == 0)
        tcu::installSecurityEventSender(this, [this](int id, const QString &techInfo) {
            const QByteArray type = COcpp201Util::securityEventType(id);
            if (type.isEmpty())
                return;
            util.createSecurityEventNotificationMessage(type.constData(), g_SYS_pileparam[0].SYS_officetime, techInfo);
            wake(); // the queue is served by the send pass
        });
}

COcpp20PlatFormWriteThread::~COcpp20PlatFormWriteThread()
{
    if (m_ticker)
        m_ticker->stop();
    tcu::removeSecurityEventSender(this);
}

int COcpp20PlatFormWriteThread::slotCount() const
{
    if (m_pile < 0 || m_pile >= PILE_COUNT)
        return 1;
    const int guns = g_SYS_pileparam[m_pile].Qun_Cnt;
    return (guns > MAX_GUNS ? MAX_GUNS : guns < 0 ? 0 : guns) + 1;
}

// ---- registration ------------------------------------------------------------

void COcpp20PlatFormWriteThread::setStationEncoder(int action, StationEncoder encoder)
{
    if (action <= 0 || action >= OCPP201_ACTION_COUNT)
        return;
    QMutexLocker lock(&s_tableLock);
    s_stationEncoders[size_t(action)] = std::move(encoder);
}

void COcpp20PlatFormWriteThread::setAnswerEncoder(int action, AnswerEncoder encoder)
{
    if (action <= 0 || action >= OCPP201_ACTION_COUNT)
        return;
    QMutexLocker lock(&s_tableLock);
    s_answerEncoders[size_t(action)] = std::move(encoder);
}

void COcpp20PlatFormWriteThread::setQueueSender(int action, QueueSender sender)
{
    if (action <= 0 || action >= OCPP201_ACTION_COUNT)
        return;
    QMutexLocker lock(&s_tableLock);
    s_queueSenders[size_t(action)] = std::move(sender);
}

void COcpp20PlatFormWriteThread::setStep(RunStep step, Step work)
{
    QMutexLocker lock(&s_tableLock);
    s_steps[size_t(step)] = std::move(work);
}

uint8_t COcpp20PlatFormWriteThread::runStationEncoder(int slot, int action)
{
    const StationEncoder enc = tableEntry(s_stationEncoders, action);
    if (!enc) {
        // nothing of this build sends it: the post is dropped
        OCPP20_SendSignal_Clear(uint8_t(slot), uint8_t(action));
        return 0;
    }
    {
        QMutexLocker lock(&OCPP20_SThread_Locket);
        m_encoderPosts[slot][action] = m_postCount[slot][action] + 1;
    }
    const uint8_t r = enc(*this, slot);
    QMutexLocker lock(&OCPP20_SThread_Locket);
    m_encoderPosts[slot][action] = 0;
    return r;
}

bool COcpp20PlatFormWriteThread::runAnswerEncoder(int slot, int action)
{
    uint32_t posts;
    {
        QMutexLocker lock(&OCPP20_SThread_Locket);
        posts = m_postCount[slot][action];
    }
    const AnswerEncoder enc = tableEntry(s_answerEncoders, action);
    if (enc)
        enc(*this, slot);
    clearSent(slot, action, posts);
    return bool(enc);
}

bool COcpp20PlatFormWriteThread::answerIfPending(int slot, int action)
{
    QMutexLocker lock(&m_answerLock);
    if (!pending(slot, action))
        return false;
    runAnswerEncoder(slot, action);
    return true;
}

void COcpp20PlatFormWriteThread::answerWaiting(uint8_t action)
{
    if (!validAction(action) || action == 0 || COcpp201Util::isStationCall(action) || action == OCPP_201_CMD_CallError)
        return;
    const int n = slotCount();
    for (int s = 0; s < n; ++s)
        answerIfPending(s, action);
}

int COcpp20PlatFormWriteThread::runQueueSender(int action)
{
    const QueueSender sender = tableEntry(s_queueSenders, action);
    return sender ? sender(*this) : -1;
}

void COcpp20PlatFormWriteThread::runStep(RunStep step)
{
    Step work;
    {
        QMutexLocker lock(&s_tableLock);
        work = s_steps[size_t(step)];
    }
    if (work)
        work(*this);
}

// ---- posting and flags -------------------------------------------------------------

SignalArgBlock &COcpp20PlatFormWriteThread::argBlock(int slot, int action)
{
    const int s = validSlot(slot) ? slot : 0;
    const int a = (action >= 0 && action < OCPP201_ACTION_SLOTS) ? action : 0;
    return m_argBlocks.at(s, a);
}

SignalArgBlock COcpp20PlatFormWriteThread::argBlockCopy(int slot, int action)
{
    QMutexLocker lock(&OCPP20_SThread_Locket);
    return argBlock(slot, action);
}

uint8_t COcpp20PlatFormWriteThread::getSendGunNumber(uint8_t action)
{
    QMutexLocker lock(&OCPP20_SThread_Locket);
    return argBlock(0, action).bytes[0];
}

void COcpp20PlatFormWriteThread::post(uint8_t slot, uint8_t action, const uint8_t *block, bool requested)
{
    if (!validSlot(slot) || !validAction(action) || action == 0)
        return;
    bool queued = true;
    {
        QMutexLocker lock(&OCPP20_SThread_Locket);
        const bool answer = !COcpp201Util::isStationCall(action) && action != OCPP_201_CMD_CallError;
        if (answer && m_loginSignal.load() == LOGIN_NONE) {
            // Not logged in: the request is answered with SecurityError, and
            // only when its id is known.
            if (!block)
                return;
            queued = setSecurityError(block);
        } else {
            if (block)
                std::memcpy(argBlock(slot, action).bytes, block, SIGNAL_ARG_BLOCK_SIZE);
            if (requested)
                m_requested[slot][action] = 1;
            m_sendFlags[slot][action] = 1;
            ++m_postCount[slot][action];
        }
    }
    if (!queued)
        logSecurityErrorDropped();
    wake();
}

bool COcpp20PlatFormWriteThread::setSecurityError(const uint8_t *block)
{
    if (m_securityErrorCount >= kSecurityErrorQueue)
        return false;
    char *id = m_securityErrorIds[m_securityErrorCount];
    COcpp201Util::parseJson_ProcessString(id, reinterpret_cast<const char *>(block) + OCPP201_BLOCK_UNIQUE_ID,
                                          kSecurityErrorIdSize);
    ++m_securityErrorCount;
    m_sendFlags[0][OCPP_201_CMD_CallError] = 1;
    return true;
}

void COcpp20PlatFormWriteThread::OCPP20_SecurityError_Post(const uint8_t *block)
{
    if (!block)
        return;
    bool queued;
    {
        QMutexLocker lock(&OCPP20_SThread_Locket);
        queued = setSecurityError(block);
    }
    if (!queued)
        logSecurityErrorDropped();
    wake();
}

void COcpp20PlatFormWriteThread::logSecurityErrorDropped() const
{
    ocpp201::console(QStringLiteral("OCPP201: SecurityError queue full (%1), a refused request gets no CALLERROR")
                         .arg(kSecurityErrorQueue));
}

void COcpp20PlatFormWriteThread::OCPP20_SendSignal_Post(uint8_t slot, uint8_t action, const uint8_t *block)
{
    post(slot, action, block, false);
}

void COcpp20PlatFormWriteThread::OCPP20_TriggerSignal_Post(uint8_t slot, uint8_t action, const uint8_t *block)
{
    post(slot, action, block, true);
}

void COcpp20PlatFormWriteThread::OCPP20_SendSignalDirect_Post(uint8_t slot, uint8_t action)
{
    if (!validSlot(slot) || !validAction(action) || action == 0)
        return;
    {
        QMutexLocker lock(&OCPP20_SThread_Locket);
        m_sendFlags[slot][action] = 1;
        ++m_postCount[slot][action];
    }
    wake();
}

bool COcpp20PlatFormWriteThread::OCPP20_SendSignal_Get(uint8_t slot, uint8_t action) const
{
    return validSlot(slot) && validAction(action) && pending(slot, action);
}

void COcpp20PlatFormWriteThread::OCPP20_SendSignal_Clear(uint8_t slot, uint8_t action)
{
    if (!validSlot(slot) || !validAction(action))
        return;
    QMutexLocker lock(&OCPP20_SThread_Locket);
    m_sendFlags[slot][action] = 0;
    m_requested[slot][action] = 0;
}

void COcpp20PlatFormWriteThread::clearSent(int slot, int action, uint32_t postsSeen)
{
    QMutexLocker lock(&OCPP20_SThread_Locket);
    // a message posted anew while this one was on its way stays pending with its block
    if (m_postCount[slot][action] != postsSeen)
        return;
    std::memset(argBlock(slot, action).bytes, 0, SIGNAL_ARG_BLOCK_SIZE);
    m_sendFlags[slot][action] = 0;
    m_requested[slot][action] = 0;
}

void COcpp20PlatFormWriteThread::OCPP20_RcvSignal_Post(uint8_t slot, uint8_t action, const uint8_t *)
{
    postAnswer(slot, action, false);
}

void COcpp20PlatFormWriteThread::OCPP20_RcvError_Post(uint8_t slot, uint8_t action) { postAnswer(slot, action, true); }

void COcpp20PlatFormWriteThread::postAnswer(uint8_t slot, uint8_t action, bool refused)
{
    if (!validSlot(slot) || !validAction(action))
        return;
    // an earlier answer of the same slot and action must be taken first (10 s at most)
    if (m_rcvFlags[slot][action].load())
        m_wake.waitUntil([&] { return !m_rcvFlags[slot][action].load() || m_stop.load(); },
                         tcu::monoMs() + kAnswerFlagWaitMs, kAnswerStepMs);
    {
        QMutexLocker lock(&OCPP20_SThread_Locket);
        m_rcvErrors[slot][action] = refused ? 1 : 0;
        m_rcvFlags[slot][action] = 1;
    }
    // every wait for an answer wakes, once everything of it is in place
    m_wake.post();
}

void COcpp20PlatFormWriteThread::OCPP20_RcvSignal_Clear(uint8_t slot, uint8_t action)
{
    if (!validSlot(slot) || !validAction(action))
        return;
    bool was;
    {
        QMutexLocker lock(&OCPP20_SThread_Locket);
        was = m_rcvFlags[slot][action].exchange(0) != 0;
        m_rcvErrors[slot][action] = 0;
    }
    // a receive thread waiting to mark the next answer goes on
    if (was)
        m_wake.post();
}

bool COcpp20PlatFormWriteThread::OCPP20_RcvSignal_Get(uint8_t slot, uint8_t action) const
{
    return validSlot(slot) && validAction(action) && m_rcvFlags[slot][action].load() != 0;
}

bool COcpp20PlatFormWriteThread::OCPP20_RcvError_Get(uint8_t slot, uint8_t action) const
{
    return validSlot(slot) && validAction(action) && m_rcvErrors[slot][action].load() != 0;
}

bool COcpp20PlatFormWriteThread::OCPP20_RcvSignal_SemPend(uint8_t slot, uint8_t action, uint32_t seconds,
                                                          qint64 sentAtMs)
{
    if (!validSlot(slot) || !validAction(action))
        return false;
    const qint64 from = sentAtMs >= 0 ? sentAtMs : tcu::monoMs();
    const qint64 due = from + (seconds > 0 ? qint64(seconds) * 1000 : qint64(kAnswerStepMs));
    m_wake.waitUntil(
        [&] { return m_rcvFlags[slot][action].load() != 0 || m_withdrawn[slot][action].load() != 0 || m_stop.load(); },
        due, kAnswerStepMs);
    return m_rcvFlags[slot][action].load() != 0;
}

void COcpp20PlatFormWriteThread::withdrawCall(uint8_t slot, uint8_t action)
{
    if (!validSlot(slot) || !validAction(action))
        return;
    m_withdrawn[slot][action] = 1;
    m_wake.post();
}

void COcpp20PlatFormWriteThread::OCPP20_Signa_ALLClear()
{
    m_inFlight.clear(); // a new connection: nothing of the old one is awaited
    {
        QMutexLocker lock(&OCPP20_SThread_Locket);
        const int n = slotCount();
        for (int s = 0; s < n; ++s) {
            for (int a = 0; a < OCPP201_ACTION_COUNT; ++a) {
                m_sendFlags[s][a] = 0;
                m_rcvFlags[s][a] = 0;
                m_rcvErrors[s][a] = 0;
                m_requested[s][a] = 0;
                // an exchange under way must not clear a post made after this
                ++m_postCount[s][a];
            }
        }
        m_securityErrorCount = 0; // refusals of the old connection's requests
    }
    m_wake.post();
}

void COcpp20PlatFormWriteThread::setloginSignal(int state)
{
    const int was = m_loginSignal.exchange(state);
    if (was != state && state == LOGIN_ACCEPTED)
        ++m_logins; // the events given up on the last connection go again
    if (m_pile >= 0 && m_pile < PILE_COUNT)
        g_SYS_pileData[m_pile].netLinkUp = state != LOGIN_NONE ? 1 : 0;
    if (was != state) {
        wake();
        m_authWake.post(); // a waiting authorisation gives up when the login is lost
        wakeGuns(m_pile); // the pile's steps and the guns' reservations follow the login
    }
}

void COcpp20PlatFormWriteThread::Set_Rcv_Timoue_Flag(bool flag)
{
    m_rcvTimeoutFlag = flag;
    if (flag && m_pile >= 0 && m_pile < PILE_COUNT)
        g_SYS_pileData[m_pile].platformTimeoutFlag = 1;
}

void COcpp20PlatFormWriteThread::Set_cmd_02_Period(bool on, uint16_t period)
{
    m_tickPeriod[0][OCPP_201_CMD_BootNotification] = period;
    m_cmd02PeriodFlag = on;
}

std::atomic<int32_t> &COcpp20PlatFormWriteThread::tickCount(int slot, int index)
{
    return m_tickCount[validSlot(slot) ? slot : 0][index >= 0 && index < OCPP201_ACTION_SLOTS ? index : 0];
}

std::atomic<int32_t> &COcpp20PlatFormWriteThread::tickPeriod(int slot, int index)
{
    return m_tickPeriod[validSlot(slot) ? slot : 0][index >= 0 && index < OCPP201_ACTION_SLOTS ? index : 0];
}

// ---- thread --------------------------------------------------------------------------

void COcpp20PlatFormWriteThread::sleepChecked(int ms) { tcu::sleepUnlessStopped(ms, m_stop); }

bool COcpp20PlatFormWriteThread::waitForProtocol()
{
    while (!m_stop && selectedClient() != CentralSystemClient::Ocpp201)
        sleepChecked(5000);
    return !m_stop && waitForStartBarrier([this] { return m_stop.load(); });
}

bool COcpp20PlatFormWriteThread::somethingHeld() const
{
    const int n = slotCount();
    for (int s = 0; s < n; ++s)
        for (int a = 1; a < OCPP201_ACTION_COUNT; ++a)
            if (pending(s, a) && COcpp201Util::isStationCall(a))
                return true;
    return false;
}

void COcpp20PlatFormWriteThread::run()
{
    if (!waitForProtocol())
        return;
    runStep(RunStep::RunStart);
    // every EVSE starts Available, or Unavailable when it is out of service
    if (m_pile >= 0 && m_pile < PILE_COUNT) {
        const int n = slotCount();
        for (int s = 0; s < n; ++s) {
            const Charge_RunStopThread *t = chargeThread(m_pile, s);
            const int status = (t && t->workStatus() == WORK_OUT_OF_SERVICE) ? 3 : 0;
            ocpp20_Components[m_pile].EVSE[s].AvailabilityStateLive.intValue = status;
        }
    }
    ocpp201::console(QStringLiteral("!!!!---COcpp20PlatFormWritThread run ---!!!!"));
    // Posts, answers, login changes and gun changes wake the thread; a pass
    // that wrote a frame is followed by the next at once, so queued messages
    // go out back to back. A message held back is looked at once a second.
    gunStateWatchers(m_pile).add(&m_wake);
    while (!m_stop) {
        const uint32_t written = m_framesWritten.load();
        // the pause after a give-up is over: the next event pass offers the events again
        if (m_loginSignal.load() == LOGIN_ACCEPTED && tx.reoffer.takeDue(tcu::monoMs()))
            ++m_reoffers;
        if (CSocketUtil::gettNetSignal(m_pile) == 1 && m_loginSignal.load() == LOGIN_ACCEPTED)
            runStep(RunStep::StatusCheck);
        if (CSocketUtil::gettNetSignal(m_pile) == 1)
            encodeSendBuf();
        if (m_framesWritten.load() != written)
            continue;
        // a queued NotifyEvent goes on a later pass (its pacing counts passes)
        const qint64 due = (util.notifyEventQueueSize() > 0 && queueMayGo(OCPP_201_CMD_NotifyEvent))
                               ? tcu::monoMs() + kLoopStepMs
                           : somethingHeld() ? tcu::monoMs() + kHeldLookMs
                                             : tcu::NO_DUE;
        // a refused transaction event goes again when its pause is over, and
        // the events given up when the pause after the give-up is
        // (logged out, the offer waits for the login, which offers everything)
        qint64 wakeAt = due;
        const qint64 reoffer = m_loginSignal.load() == LOGIN_ACCEPTED ? tx.reoffer.dueMs() : 0;
        for (const qint64 at : {tx.retryDueMs.load(), reoffer})
            if (at > 0)
                wakeAt = qMin(wakeAt, at);
        m_wake.waitUntil(wakeAt, kLoopStepMs);
    }
    gunStateWatchers(m_pile).remove(&m_wake);
}
