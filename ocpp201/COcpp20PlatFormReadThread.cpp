// The OCPP 2.0.1 receive thread: start waits, first connection, link check
// and reconnection, reading, and the forwarders to the send thread.
#include "COcpp20PlatFormReadThread.h"

#include "COcpp20PlatFormWriteThread.h"
#include "CSocketUtil.h"
#include "Ocpp201Log.h"
#include "ReconnectBackOff.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// Runs the receive side of one pile's OCPP 2.0.1 link. run waits until this protocol is selected
// and the send thread exists, makes the first connection and then hands control to the link
// reader, which calls back for time-out checks, reconnection, pauses and received texts. Login
// state, signal slots and sending periods belong to the send thread; the forwarders pass calls on
// to it and do nothing, or return 0 or false, while there is none. A stop is seen through m_stop,
// and m_wake cuts short the waits made on it.
constexpr int kCcmCycles = 36;
constexpr int kCycleMs = 5000;
// With the 5 s pause of the cycle this makes the 15 s between two failed first tries.
constexpr int kConnectDelayMs = 10000;

// Guards s_uplinkRefresh, which is static and so shared by the receive threads of all piles.
QMutex s_refreshLock;
std::function<void()> s_uplinkRefresh;

} // namespace

COcpp20PlatFormReadThread::COcpp20PlatFormReadThread(int pile, const QString &name, QObject *parent)
    : CThread(name, parent), m_pile(pile), m_read(pile, ws::ClientOptions::ocpp201())
{
    // the kernel keeps the first 15 bytes of the name for the thread
    setObjectName(name);
    m_read.onTooLarge([this](const QByteArray &start) { handleTooLarge(start); });
}

COcpp20PlatFormReadThread::~COcpp20PlatFormReadThread() = default;

// Looked up on each call and not kept, because the send thread may appear after this one has
// started; waitForProtocol polls for it.
COcpp20PlatFormWriteThread *COcpp20PlatFormReadThread::writer() const
{
    return (m_pile >= 0 && m_pile < PILE_COUNT) ? OCPP20_WThread[m_pile] : nullptr;
}

void COcpp20PlatFormReadThread::setUplinkRefresh(std::function<void()> refresh)
{
    QMutexLocker lock(&s_refreshLock);
    s_uplinkRefresh = std::move(refresh);
}

// True also implies that there is a send thread, which is why the callers use writer() without
// testing it again.
bool COcpp20PlatFormReadThread::validSlot(int slot) const
{
    COcpp20PlatFormWriteThread *w = writer();
    return w && slot >= 0 && slot < w->slotCount();
}

void COcpp20PlatFormReadThread::setBootNotifyStatus(int status)
{
    // Stored before the wake, so the send thread finds the new status when it runs.
    m_bootStatus = status;
    if (COcpp20PlatFormWriteThread *w = writer())
        w->wake();
}

// ---- forwarders -------------------------------------------------------------------

void COcpp20PlatFormReadThread::OCPP20_Signa_ALLClear()
{
    if (COcpp20PlatFormWriteThread *w = writer())
        w->OCPP20_Signa_ALLClear();
}

void COcpp20PlatFormReadThread::setloginSignal(int state)
{
    if (COcpp20PlatFormWriteThread *w = writer())
        w->setloginSignal(state);
}

int COcpp20PlatFormReadThread::GetloginSignal() const
{
    COcpp20PlatFormWriteThread *w = writer();
    return w ? w->GetloginSignal() : 0;
}

void COcpp20PlatFormReadThread::Set_cmd_02_Period(bool on, uint16_t period)
{
    if (COcpp20PlatFormWriteThread *w = writer())
        w->Set_cmd_02_Period(on, period == 0 ? 1 : period);
}

bool COcpp20PlatFormReadThread::OCPP20_Get_Rcv_Timoue_Flag() const
{
    COcpp20PlatFormWriteThread *w = writer();
    return w && w->OCPP20_Get_Rcv_Timoue_Flag();
}

void COcpp20PlatFormReadThread::Set_Rcv_Timoue_Flag(bool flag)
{
    if (COcpp20PlatFormWriteThread *w = writer())
        w->Set_Rcv_Timoue_Flag(flag);
}

void COcpp20PlatFormReadThread::setlogin_Start_OFFlink_METERVALUE_Send(int value)
{
    if (COcpp20PlatFormWriteThread *w = writer())
        w->setlogin_Start_OFFlink_METERVALUE_Send(value);
}

void COcpp20PlatFormReadThread::mythread_Ack_run()
{
    if (COcpp20PlatFormWriteThread *w = writer())
        w->mythread_Ack_run();
}

// The post must come before the reply pass, since the pass sends what has been posted.
void COcpp20PlatFormReadThread::OCPP20_SendSignal_Post(uint8_t slot, uint8_t action, const uint8_t *block)
{
    if (!validSlot(slot))
        return;
    writer()->OCPP20_SendSignal_Post(slot, action, block);
    writer()->mythread_Ack_run();
}

// Starts no reply pass: this reports an answer to one of the station's own CALLs, and nothing has
// to be written back.
void COcpp20PlatFormReadThread::OCPP20_RcvSignal_Post(uint8_t slot, uint8_t action, const uint8_t *data)
{
    if (validSlot(slot))
        writer()->OCPP20_RcvSignal_Post(slot, action, data);
}

bool COcpp20PlatFormReadThread::writeCallResult(int action, const QByteArray &rawId, const QByteArray &payloadJson)
{
    COcpp20PlatFormWriteThread *w = writer();
    return w && w->writeCallResult(action, rawId, payloadJson);
}

bool COcpp20PlatFormReadThread::writeCallError(const QByteArray &rawId, const char *errorCode, const char *description)
{
    COcpp20PlatFormWriteThread *w = writer();
    return w && w->writeCallError(rawId, errorCode, description);
}

// ---- thread -------------------------------------------------------------------------

void COcpp20PlatFormReadThread::sleepChecked(int ms) { tcu::sleepUnlessStopped(ms, m_stop); }

// requestStop sets m_stop before it posts m_wake, so the condition already holds when the wait is
// woken and the pause ends early.
void COcpp20PlatFormReadThread::pause(int ms)
{
    m_wake.waitUntil([this] { return m_stop.load(); }, tcu::monoMs() + ms, quint32(ms));
}

// The order matters: the protocol choice is polled every 5 s, then the send thread every 200 ms,
// and only then is the start barrier waited for. Returns false when a stop was requested.
bool COcpp20PlatFormReadThread::waitForProtocol()
{
    while (!m_stop && selectedClient() != CentralSystemClient::Ocpp201)
        sleepChecked(5000);
    while (!m_stop && !writer())
        tcu::sleepMs(200);
    g_SYS_pileData[m_pile].platformTimeoutFlag = 0;
    return !m_stop && waitForStartBarrier([this] { return m_stop.load(); });
}

// Common end of both ways to connect. The ping flag and the reader's state belong to the old link
// and must be reset before the first read on the new one.
void COcpp20PlatFormReadThread::afterConnect()
{
    CSocketUtil::setPingFlag(m_pile, false);
    m_read.reset();
}

void COcpp20PlatFormReadThread::firstConnect()
{
    // Up to 36 cycles of 5 s for the charger modules, then a try every 15 s.
    for (int cycle = 0; !m_stop; ++cycle) {
        // The cycle count keeps growing, so after 36 cycles of 5 s (180 s) the module status no
        // longer holds the connection back. A status of 1 lets the first try begin earlier.
        if (cycle >= kCcmCycles || g_SYS_pileData[m_pile].CCM_Network_Status.load() == 1) {
            sleepChecked(kConnectDelayMs);
            if (m_stop)
                return;
            OCPP20_Signa_ALLClear();
            setloginSignal(LOGIN_NONE);
            m_firstConnect = 0;
            if (CSocketUtil::connectPlatform(m_pile, CSocketUtil::isAuth(m_pile)) == 0)
                break;
        }
        sleepChecked(kCycleMs);
    }
    // The loop also ends on a stop, and then there may be no link to set up.
    if (m_stop)
        return;
    afterConnect();
    Set_cmd_02_Period(true, 5);
}

// Resets the shared state once, then repeats closing, waiting and connecting until a try succeeds
// or a stop is requested. The first two flags are only logged; timedOut also asks for an uplink
// refresh.
void COcpp20PlatFormReadThread::reconnect(bool notEstablished, bool closeRequested, bool timedOut)
{
    g_SYS_pileData[m_pile].platformTimeoutFlag = 1;
    setBootNotifyStatus(0);
    if (notEstablished)
        ocpp201::logPlatform(QStringLiteral("CSocketUtil"), QStringLiteral("get_Socket_flag"), QStringLiteral("false"));
    if (closeRequested)
        ocpp201::logPlatform(QStringLiteral("CSocketUtil"), QStringLiteral("Get_close_setNet"), QStringLiteral("true"));
    CSocketUtil::setPingFlag(m_pile, false);
    setloginSignal(LOGIN_NONE);
    setlogin_Start_OFFlink_METERVALUE_Send(0);
    CSocketUtil::Set_close_setNet(m_pile, false);
    CSocketUtil::setNetSignal(m_pile, 0);
    if (timedOut) {
        ocpp201::logPlatform(QStringLiteral("CSocketUtil"), QStringLiteral("OCPP20_Get_Rcv_Timoue_Flag"),
                             QStringLiteral("true"));
        // Copied under the lock and called outside it. A slow callback then does not block
        // setUplinkRefresh, and one that calls it does not deadlock on the non-recursive mutex.
        std::function<void()> refresh;
        {
            QMutexLocker lock(&s_refreshLock);
            refresh = s_uplinkRefresh;
        }
        if (refresh)
            refresh();
    }
    // Lives outside the loop, so it carries its state from one try to the next, and each new
    // outage starts with a fresh one.
    ReconnectBackOff backOff;
    for (;;) {
        if (m_stop)
            return;
        Set_Rcv_Timoue_Flag(false);
        // the socket is not closed under a frame the send thread is writing
        for (int waited = 1; !m_stop && writer() && writer()->getSendStatus(); ++waited) {
            ocpp201::console(QStringLiteral("!!!---OCPP2.0 Send not end,need wait (%1) s---!!!").arg(waited));
            sleepChecked(1000);
        }
        // the broken link is closed at once, the new one made after the back-off
        CSocketUtil::dropLink(m_pile);
        // Waits on m_wake, so a stop request does not have to sit out the back-off.
        if (!backOff.wait(m_wake, [this] { return m_stop.load(); }))
            return;
        if (CSocketUtil::reconnectPlatform(m_pile, CSocketUtil::isAuth(m_pile)) == 0)
            break;
    }
    afterConnect();
    OCPP20_Signa_ALLClear();
    setloginSignal(LOGIN_NONE);
    Set_cmd_02_Period(true, 1);
    if (g_SYS_pileparam[0].offlineMetervaluesSendEnable)
        setlogin_Start_OFFlink_METERVALUE_Send(1);
}

void COcpp20PlatFormReadThread::run()
{
    if (!waitForProtocol())
        return;
    ocpp201::console(QStringLiteral("!!!!---COcpp20PlatFormReadThread run ---!!!!"));
    // May return without a link when stopping; the reader is given m_stop and can see that.
    firstConnect();
    COcppLinkRead::Loop loop;
    loop.timedOut = [this] { return OCPP20_Get_Rcv_Timoue_Flag(); };
    loop.reconnect = [this](bool notEstablished, bool closeRequested, bool timedOut) {
        reconnect(notEstablished, closeRequested, timedOut);
    };
    // Raises the same flag that loop.timedOut reads, so a loss noticed by the reader shows up as a
    // receive time-out too.
    loop.lost = [this] {
        Set_Rcv_Timoue_Flag(true);
        ocpp201::console(QStringLiteral("!!!---COcpp20PlatFormReadThread::run --Timeout---!!!"));
    };
    loop.pause = [this](int ms) { pause(ms); };
    m_read.run(m_stop, loop, [this](const QByteArray &text) { handleRecvBuf(text); });
}
