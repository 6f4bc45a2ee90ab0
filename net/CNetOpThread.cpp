/*
 * Keeps the pile's uplinks (Ethernet, Wi-Fi, 4G) running and chooses the one that carries the
 * platform connection. The thread first brings the links up in startSequence, then makes about one
 * pass a second: a lone 4G link is watched by singleNetCardMode, while two or more links are
 * ranked, checked through their status files and switched by SecTimerProcess. Each pass also
 * counts down to the Ethernet cable check and, once the lock is released, starts requested
 * upgrades and diagnostics. The working state sits in m_s under m_lock, which nested calls take
 * again on the same thread, so that lock has to be recursive. Link steps run commands and sleep
 * while holding it, so state() and netResetRefresh can wait for minutes.
 */
#include "CNetOpThread.h"

#include "CIniRW.h"
#include "CSocketUtil.h"
#include "CUpdateFirmware.h"
#include "NetAddressText.h"
#include "NetLog.h"
#include "ResolverFile.h"
#include "board/BoardPaths.h"
#include "board/CommandRunner.h"
#include "board/NetInterfaces.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QFile>
#include <QReadLocker>
#include <QSettings>
#include <QTextCodec>
#include <cstdio>

namespace {

const QString kEth0 = QStringLiteral("eth0");
const QString kWlan0 = QStringLiteral("wlan0");

_SYS_pile_PARAM &param() { return g_SYS_pileparam[0]; }

QString paramText(char (_SYS_pile_PARAM::*field)[128]) { return QString::fromUtf8(pileText(0, field)); }

// True means that the program could be started. Its exit status is dropped, so callers cannot tell
// from this whether ifconfig, route or wifi.sh did its work.
bool launched(const QString &program, const QStringList &args, int timeoutMs = 30000)
{
    return board::run(program, args, timeoutMs).started;
}

bool ifconfigEth0(const char *how) { return launched(QStringLiteral("ifconfig"), {kEth0, QString::fromLatin1(how)}); }

void logNetOp(const QString &key, const QString &value) { netlog::platform(QStringLiteral("NetOp"), key, value); }

} // namespace

CNetOpThread::CNetOpThread(const QString &name, const QByteArray &environment, QObject *parent)
    : CThread(name, parent), m_environment(environment)
{
    // The kernel's thread list shows this name (cut to 15 bytes).
    setObjectName(name);
}

// Reads the environment once, at construction, and delegates; the other constructor takes the
// value directly, so a caller can choose it without changing the process environment.
CNetOpThread::CNetOpThread(const QString &name, QObject *parent)
    : CNetOpThread(name, qgetenv("OPERATING_ENVIRONMENT"), parent)
{
}

CNetOpThread::State CNetOpThread::state() const
{
    QMutexLocker lock(&m_lock);
    return m_s;
}

// Replaces the whole state in one step under the lock, counters and pending flags included, so a
// pass never sees half of it.
void CNetOpThread::setState(const State &state)
{
    QMutexLocker lock(&m_lock);
    m_s = state;
}

// The interruption is set before the posts, so a wait that they end finds the request. Both waits
// need a post, since the thread may be between passes or still waiting for the SIM information.
// m_lock is not taken here, so the caller does not wait for a running link step.
void CNetOpThread::requestStop()
{
    requestInterruption();
    m_wake.post();
    simInfoWake().post();
}

void CNetOpThread::logInvalid(const char *key)
{
    // The value itself stays out of the row: it may be anything.
    logNetOp(QString::fromLatin1(key), QStringLiteral("not a valid address, not used"));
}

// The gateway text has its own lock, apart from m_lock. onePass takes this one while it holds
// m_lock; code that takes both must keep that order, or two threads can block each other.
QString CNetOpThread::eth0GatewayText() const
{
    QMutexLocker lock(&g_SYS_pileTextLocker);
    return param().eth0Gateway;
}

void CNetOpThread::setEth0Gateway(const QString &gateway)
{
    QMutexLocker lock(&g_SYS_pileTextLocker);
    param().eth0Gateway = gateway;
}

// ---- thread -----------------------------------------------------------------

void CNetOpThread::run()
{
    startSequence();
    m_pass.start();
    while (!isInterruptionRequested()) {
        onePass();
        // One pass a second; a post ends the wait only to look at the stop request.
        while (!isInterruptionRequested() && !m_pass.fire())
            m_wake.waitUntil(m_pass.due(), PASS_MS);
    }
}

// Returns false when a stop was requested, true once simInfoRead has left 0. Each wait is limited
// to a second, so the flag and the stop request are looked at again even without a post.
bool CNetOpThread::waitForSimInfo()
{
    while (param().simInfoRead == 0) {
        if (isInterruptionRequested())
            return false;
        simInfoWake().waitUntil([] { return param().simInfoRead != 0; }, tcu::monoMs() + 1000, 1000);
    }
    tcu::sleepMs(1000);
    return !isInterruptionRequested();
}

bool CNetOpThread::waitForBarrier() { return waitForStartBarrier(); }

// Brings the links up once, before the first pass. m_lock is released around the two waits for
// other parts of the program, so that state() is not blocked for as long as they last. Both early
// returns happen while it is released.
void CNetOpThread::startSequence()
{
    QMutexLocker lock(&m_lock);
    // Only a DHCP port that has no address yet is cycled and asked for a lease; one that is
    // already configured keeps its address.
    if (!onPc() && param().use_eth0 == 1 && param().use_dhcp != 0) {
        QString address;
        if (checkIpConfig(kEth0, address) != 0) {
            cycleEth0(true);
            // The timeout tool kills udhcpc after 30 s. The runner's own limit of 35 s lies above
            // that, so the tool normally ends the client first.
            launched(QStringLiteral("timeout"),
                     {QStringLiteral("-s"), QStringLiteral("9"), QStringLiteral("30s"), QStringLiteral("udhcpc"),
                      QStringLiteral("-q"), QStringLiteral("-i"), kEth0, QStringLiteral("-t"), QStringLiteral("3")},
                     35000);
        }
    }
    lock.unlock();
    if (!waitForSimInfo())
        return;
    // Only the value 2 leads to the modem's data context being closed and opened again. The second
    // command may take up to 150 s, which is why this runs with m_lock released.
    if (param().simInfoRead == 2) {
        QString response;
        CUtil::GetTtyUSB2Value(QStringLiteral("AT+QIDEACT=1\r\n"), response, 40000);
        tcu::sleepMs(2000);
        CUtil::GetTtyUSB2Value(QStringLiteral("AT+QIACT=1\r\n"), response, 150000);
    }
    lock.relock();
    initNetMode(m_environment);
    lock.unlock();
    if (!waitForBarrier())
        return;
    lock.relock();
    // Nothing of the uplinks is tested on a PC.
    if (!onPc())
        m_s.eth0LinkState = CSocketUtil::CheckNetDevice(1) ? 1 : 0;
    bool dhcp = false;
    QString gateway;
    {
        // Other threads write the parameter file under this lock.
        QReadLocker fileLock(&CIniRW::p_fileLocker);
        QSettings ini(QStringLiteral("../setting/sys_param_DC.ini"), QSettings::IniFormat);
        ini.setIniCodec(QTextCodec::codecForName("UTF-8"));
        dhcp = ini.value(QStringLiteral("SYS/use_dhcp")).toInt() != 0;
        gateway = ini.value(QStringLiteral("SYS/localGateway")).toString();
    }
    // With DHCP the gateway comes from slot 1 of the saved Ethernet message, the slot that RstEth0
    // fills from the routing table. initNetMode has run RstEth0 by now, so this read has to stay
    // behind it.
    setEth0Gateway(dhcp ? CUtil::ReadEth0NetMessage(1) : gateway);
    m_s.cableCountdown = 5;
}

void CNetOpThread::onePass()
{
    {
        // The lock covers the link work only. It ends before platformDataRefresh, so an upgrade or
        // a diagnostics run does not keep other threads from the state.
        QMutexLocker lock(&m_lock);
        if (!onPc()) {
            if (m_s.linkCount == 1 && param().use_4g == 1) {
                singleNetCardMode(m_s.secCnt);
            } else if (m_s.linkCount >= 2) {
                // secCnt runs from 0 to 60 and then starts again, so with two or more links the
                // ranking and the failover check come once in 61 passes, at 30. Other methods set
                // the counter to bring that check forward or put it off.
                if (m_s.secCnt == 30) {
                    getNetPriority(m_s.linkCount);
                    SecTimerProcess();
                }
                m_s.secCnt = m_s.secCnt >= 60 ? 0 : m_s.secCnt + 1;
            }
            if (eth0GatewayText().size() <= 6) {
                const QString gateway = checkRouteConfig(kEth0);
                if (gateway.size() > 6)
                    setEth0Gateway(gateway);
            }
            if (--m_s.cableCountdown <= 0)
                cableWatch();
        }
    }
    platformDataRefresh();
}

void CNetOpThread::platformDataRefresh()
{
    // exchange(0) reads and clears a request in one step, so it is served once even if it is set
    // again meanwhile. At most one upgrade starts per call: a flag further down the chain stays
    // set and is taken on a later pass.
    if (Charge_RunStopThread *pile = chargeThread(0, 0)) {
        if (pile->UpdateTimeoutFlag.exchange(0))
            updateFirmware.upgrade(0);
        else if (pile->SignedUpdateTimeoutFlag.exchange(0))
            updateFirmware.signedUpgrade(0);
        else if (pile->LocalUpgradeFlag.exchange(0))
            updateFirmware.upgrade(1);
    }
    if (IOcpp16ChargingClient *c16 = ChargingClients::ocpp16(0))
        c16->mythread_DiagnosticsFlag_run();
    else if (IOcpp201ChargingClient *c201 = ChargingClients::ocpp201(0))
        c201->mythread_DiagnosticsFlag_run();
}

// Runs the failover check at once instead of at the next 30. With fewer than two links there is
// nothing to choose from.
void CNetOpThread::netResetRefresh()
{
    QMutexLocker lock(&m_lock);
    if (m_s.linkCount < 2)
        return;
    getNetPriority(m_s.linkCount);
    SecTimerProcess();
    // One past the value that triggers the check, so the next pass does not repeat it; the next
    // regular one comes 60 passes later.
    m_s.secCnt = 31;
}

// ---- modes and ranking -------------------------------------------------------

int CNetOpThread::Link_Count()
{
    const _SYS_pile_PARAM &p = param();
    return (p.use_eth0 == 1) + (p.use_wifi == 1) + (p.use_4g == 1);
}

// Chooses the first uplink from the use flags and ranks, then restarts the links. On a PC it
// returns before counting them, so no network command is run from here. With no link in use
// RstAllNet is still called, but each of its steps returns at its own use flag.
void CNetOpThread::initNetMode(const QByteArray &environment)
{
    QMutexLocker lock(&m_lock);
    if (environment == "PC") {
        g_SYS_pileData[0].netType = 0;
        return;
    }
    m_s.linkCount = Link_Count();
    const _SYS_pile_PARAM &p = param();
    auto use = [](int port, int type, const char *text) {
        CSocketUtil::setNetPort(port);
        g_SYS_pileData[0].netType = uint8_t(type);
        logNetOp(QStringLiteral("Net Port"), QString::fromLatin1(text));
    };
    if (m_s.linkCount == 0) {
        CSocketUtil::setNetPort(0);
        g_SYS_pileData[0].netType = 0;
    } else if (m_s.linkCount == 1) {
        if (p.use_eth0 == 1)
            use(1, NET_ETH0, "Use Eth0");
        else if (p.use_wifi == 1)
            use(2, NET_WIFI, "Use Wifi");
        else
            use(3, NET_4G, "Use 4G");
    } else {
        getNetPriority(m_s.linkCount);
        if (m_s.uplinkOrder[0] == NET_4G) {
            use(3, NET_4G, "Use 4G");
        } else if (m_s.uplinkOrder[0] == NET_WIFI) {
            use(2, NET_WIFI, "Use Wifi");
        } else {
            m_s.uplinkOrder[0] = NET_ETH0;
            use(1, NET_ETH0, "Use Eth0");
        }
    }
    RstAllNet();
}

// Fills uplinkOrder with the links in use, best first: rank 1 goes to slot 0 and rank 3 to slot 2.
// Ranks outside 1 to 3 leave the link out. With a count of one or less all slots stay empty.
void CNetOpThread::getNetPriority(int count)
{
    QMutexLocker lock(&m_lock);
    uint8_t *order = m_s.uplinkOrder;
    order[0] = order[1] = order[2] = EMPTY_SLOT;
    if (count <= 1)
        return;
    const _SYS_pile_PARAM &p = param();
    for (int rank = 3; rank >= 1; --rank) {
        // On equal ranks the later test wins: 4G over Wi-Fi over Ethernet.
        if (p.use_eth0 == 1 && p.Priority_eth0 == rank)
            order[rank - 1] = NET_ETH0;
        if (p.use_wifi == 1 && p.Priority_wifi == rank)
            order[rank - 1] = NET_WIFI;
        if (p.use_4g == 1 && p.Priority_4g == rank)
            order[rank - 1] = NET_4G;
    }
    // Two links may have ranks with a gap, so they are moved to the front. Ranks 1 and 3 give A,
    // empty, B and become A, B; ranks 2 and 3 give empty, A, B and become A, B as well. The rules
    // for two links look at slots 0 and 1 only.
    if (count == 2) {
        if (order[0] == EMPTY_SLOT) {
            order[0] = order[1];
            order[1] = order[2];
        } else if (order[1] == EMPTY_SLOT) {
            order[1] = order[2];
        }
        order[2] = EMPTY_SLOT;
    }
}

// Reading a slot can also change it: a value above 2 is replaced in uplinkOrder by NET_ETH0. The
// result is therefore always 0 to 2 and can index uplinkOnline.
uint8_t CNetOpThread::slotAt(int index)
{
    uint8_t &slot = m_s.uplinkOrder[index];
    if (slot > 2)
        slot = NET_ETH0;
    return slot;
}

// Limits the count to the three slots of uplinkOrder, since m_s can be replaced from outside
// through setState.
int CNetOpThread::orderCount() const { return qBound(0, m_s.linkCount, 3); }

// One failover check. It refreshes the online flags, lets one of two rule sets choose the next
// uplink, depending on whether the platform is connected, and carries out the switch if one is
// pending. getNetPriority has to run before it, because the rules walk through uplinkOrder.
void CNetOpThread::SecTimerProcess()
{
    QMutexLocker lock(&m_lock);
    // Ethernet also needs its cable: the status file may still say success from before the plug
    // was pulled.
    m_s.uplinkOnline[NET_ETH0] = CheckInternetStus(NET_ETH0) == 0 && m_s.eth0LinkState != 0;
    m_s.uplinkOnline[NET_WIFI] = CheckInternetStus(NET_WIFI) == 0;
    m_s.uplinkOnline[NET_4G] = CheckInternetStus(NET_4G) == 0;
    uint8_t next = EMPTY_SLOT;
    bool reopen = false;
    if (g_SYS_pileData[0].netType > 2)
        g_SYS_pileData[0].netType = 0;
    if (CSocketUtil::gettNetSignal(0) == 1)
        connectedRules(next);
    else
        notConnectedRules(next, reopen);
    if (!m_s.resetPlatformPending)
        return;
    m_s.resetPlatformPending = 0;
    logNetOp(QStringLiteral("NetOp"),
             QStringLiteral("****************************Reset Platform Connect****************************"));
    // A connection that still stands on the old uplink is marked as lost and asked to close, so
    // that it does not stay there after the port has changed.
    if (CSocketUtil::gettNetSignal(0) == 1) {
        CSocketUtil::setNetSignal(0, 0);
        CSocketUtil::Set_close_setNet(0, true);
    }
    switch (next) {
    case NET_ETH0:
        g_SYS_pileData[0].netType = NET_ETH0;
        // reopen is set by rotate alone, which may pick a link that is not online. When a rule
        // picked a link because it is online, restarting it would only interrupt it, so just the
        // port changes.
        if (reopen)
            RstEth0();
        CSocketUtil::setNetPort(1);
        break;
    case NET_4G:
        g_SYS_pileData[0].netType = NET_4G;
        if (reopen)
            NetOpen(NET_4G);
        CSocketUtil::setNetPort(3);
        break;
    case NET_WIFI:
        g_SYS_pileData[0].netType = NET_WIFI;
        if (reopen)
            RstWifi();
        CSocketUtil::setNetPort(2);
        break;
    default:
        break;
    }
    tcu::sleepMs(2000);
}

// Rules while the platform is connected. Nothing happens when the current uplink is already the
// best one or is not in the order. Otherwise the links ranked above it are looked at, first for a
// switch and then for a restart.
void CNetOpThread::connectedRules(uint8_t &next)
{
    m_s.noNet_lastNet4G_RetryCnt = 0;
    m_s.noNet_lastNet4G_fakeSuccessRetryCnt = 0;
    const int current = g_SYS_pileData[0].netType;
    int position = -1;
    for (int i = 0; i < orderCount(); ++i) {
        if (slotAt(i) == current) {
            position = i;
            break;
        }
    }
    if (position <= 0)
        return;
    // Back to a better uplink as soon as it has internet access again.
    for (int j = 0; j < position; ++j) {
        if (m_s.uplinkOnline[slotAt(j)]) {
            m_s.resetPlatformPending = 1;
            next = slotAt(j);
            break;
        }
    }
    // Each better link that stays offline is restarted on its third check in a row, and its count
    // then begins again; one online check clears it. position is at most 2 here, so j is 0 or 1
    // and stays within the two counters.
    for (int j = 0; j < position; ++j) {
        const uint8_t link = slotAt(j);
        if (m_s.uplinkOnline[link]) {
            m_s.hasConnect_Relink_RetryCnt[j] = 0;
            continue;
        }
        if (++m_s.hasConnect_Relink_RetryCnt[j] <= 2)
            continue;
        m_s.hasConnect_Relink_RetryCnt[j] = 0;
        restartLink(link, j == position - 1);
    }
}

void CNetOpThread::restartLink(uint8_t link, bool directlyAbove)
{
    switch (link) {
    case NET_ETH0:
        RstEth0();
        break;
    case NET_WIFI:
        RstWifi();
        break;
    case NET_4G:
        if (directlyAbove)
            RstWifi();
        else
            NetOpen(NET_4G);
        break;
    default:
        break;
    }
}

// Rules while the platform is not connected. The best online link is chosen; with none online the
// next one in the order is tried. 4G is given more time than the other links before it is left.
void CNetOpThread::notConnectedRules(uint8_t &next, bool &reopen)
{
    m_s.hasConnect_Relink_RetryCnt[0] = m_s.hasConnect_Relink_RetryCnt[1] = 0;
    const bool on4G = g_SYS_pileData[0].netType == NET_4G;
    for (int i = 0; i < orderCount(); ++i) {
        const uint8_t link = slotAt(i);
        if (!m_s.uplinkOnline[link])
            continue;
        m_s.resetPlatformPending = 1;
        next = link;
        // On 4G an online link was found although the platform is not reached. Two such checks
        // accept that link, the third rotates instead. Off 4G the test ends at its first half, so
        // the counter is not touched.
        if (!on4G || ++m_s.noNet_lastNet4G_fakeSuccessRetryCnt <= 2)
            return;
        m_s.noNet_lastNet4G_fakeSuccessRetryCnt = 0;
        rotate(next, reopen);
        return;
    }
    // With no link online, 4G is kept for three checks and left on the fourth; Ethernet and Wi-Fi
    // are left at once.
    if (on4G) {
        if (++m_s.noNet_lastNet4G_RetryCnt <= 3)
            return;
        m_s.noNet_lastNet4G_RetryCnt = 0;
    }
    rotate(next, reopen);
}

// Moves on to the uplink after the current one and asks for it to be reopened. With three links
// the order wraps, so position 2 leads to 0; with two it swaps 0 and 1. A current type that is not
// in the order counts as position 0.
void CNetOpThread::rotate(uint8_t &next, bool &reopen)
{
    const int current = g_SYS_pileData[0].netType;
    const int count = orderCount();
    int position = 0;
    for (int i = 0; i < count; ++i) {
        if (slotAt(i) == current) {
            position = i;
            break;
        }
    }
    if (count == 2)
        next = slotAt(1 - position);
    else if (count == 3)
        next = slotAt((position + 1) % 3);
    else
        return;
    m_s.resetPlatformPending = 1;
    reopen = true;
}

// Watches a pile whose only link is 4G. While connected it holds the counter at 58 and the flag at
// 2. After a loss three passes bring the counter past 60 to 0 and the flag to 3, 35 more bring it
// to 35, and the next one reopens 4G.
void CNetOpThread::singleNetCardMode(int &counter)
{
    QMutexLocker lock(&m_lock);
    if (CSocketUtil::gettNetSignal(0) == 1) {
        counter = 58;
        m_s.ret4G_flag = 2;
        return;
    }
    if (counter == 35) {
        // Until the flag has passed 2 the counter steps over 35 without a reset. After a reset the
        // flag starts from 0, so three full rounds of 61 passes go by before 35 triggers the next
        // one, which gives the modem time to connect.
        if (m_s.ret4G_flag <= 2) {
            counter = 36;
            return;
        }
        NetOpen(NET_4G);
        m_s.ret4G_flag = 0;
        counter = 0;
        std::printf("!!!---Only 4G connect,then connect discont, RESET 4G modual ---!!!\n");
        return;
    }
    if (++counter > 60) {
        counter = 0;
        ++m_s.ret4G_flag;
    }
}

// ---- cable watch ----------------------------------------------------------------

void CNetOpThread::cycleEth0(bool pauseAfterUp)
{
    ifconfigEth0("down");
    tcu::sleepMs(500);
    ifconfigEth0("up");
    if (pauseAfterUp)
        tcu::sleepMs(500);
}

// Acts on changes of the Ethernet cable. eth0IsLinkOK_Mir holds the state last dealt with, so a
// cable that stays in or out costs only the check, every fifth pass.
void CNetOpThread::cableWatch()
{
    const uint8_t linked = CSocketUtil::CheckNetDevice(1) ? 1 : 0;
    if (linked == m_s.eth0IsLinkOK_Mir) {
        m_s.cableCountdown = 5;
    } else if (linked) {
        const int rc = Eth0_ReWork();
        m_s.cableCountdown = 30;
        // -1 means that the command could not be started. The mirror then stays 0, so the plugged
        // cable still looks like a change and is tried again 30 passes later.
        if (rc != -1)
            m_s.eth0IsLinkOK_Mir = 1;
    } else {
        m_s.eth0IsLinkOK_Mir = 0;
        cycleEth0(false);
        const int type = g_SYS_pileData[0].netType;
        // The platform connection is dropped only if it ran over Ethernet. onePass has already
        // stepped secCnt when it calls this method, so the 30 set here is still there on the next
        // pass.
        if (type == NET_ETH0) {
            CSocketUtil::setNetSignal(0, 0);
            CSocketUtil::Set_close_setNet(0, true);
            m_s.secCnt = 30; // the failover check runs on the next pass
        }
        std::printf("!!!---eth0 wire connect is break = %d---!!!\n", type);
        m_s.cableCountdown = 5;
    }
    m_s.eth0LinkState = linked;
}

// Sets Ethernet up again after the cable is back: with a known gateway only the default route is
// added, without one a DHCP lease is requested. Any result but -1 counts as done for cableWatch, a
// failed lease included.
int CNetOpThread::Eth0_ReWork()
{
    QMutexLocker lock(&m_lock);
    cycleEth0(true);
    const QString gateway = eth0GatewayText();
    if (gateway.size() < 7) {
        const board::CommandResult r =
            board::run(QStringLiteral("timeout"),
                       {QStringLiteral("-s"), QStringLiteral("9"), QStringLiteral("60s"), QStringLiteral("udhcpc"),
                        QStringLiteral("-q"), QStringLiteral("-i"), kEth0, QStringLiteral("-t"), QStringLiteral("3")},
                       65000);
        std::printf("!!!--------Eth0_ReWork ------!!!\n");
        return r.started ? r.exitCode : -1;
    }
    if (!isIpv4Text(gateway)) {
        logInvalid("eth0Gateway");
        // A gateway text that is no address will not get better by trying again, so this counts as
        // done.
        return 0;
    }
    return launched(QStringLiteral("route"), {QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("gw"),
                                              gateway, QStringLiteral("dev"), kEth0})
               ? 0
               : -1;
}

// ---- link operations ----------------------------------------------------------

void CNetOpThread::dnsStep()
{
    const QString dns = paramText(&_SYS_pile_PARAM::localdns);
    if (!isIpv4Text(dns)) {
        if (!dns.isEmpty())
            logInvalid("localdns");
        return;
    }
    if (!GetDnsIPSet(dns))
        writeResolverLine(dns);
}

// False means that Ethernet is not in use; true does not say that the port has an address.
bool CNetOpThread::RstEth0()
{
    QMutexLocker lock(&m_lock);
    if (param().use_eth0 != 1)
        return false;
    dnsStep();
    QString address;
    const bool hasAddress = checkIpConfig(kEth0, address) == 0;
    if (param().use_dhcp != 0) {
        m_s.RstEth0_DelayCnt = 0;
        // When DHCP has given no address, the static settings serve as a fallback, and the static
        // address is the one saved in slot 0.
        if (!hasAddress) {
            ManualSetEth0();
            CUtil::SaveEth0NetMessage(paramText(&_SYS_pile_PARAM::localIP), 0);
        } else {
            CUtil::SaveEth0NetMessage(address, 0);
        }
        CUtil::SaveEth0NetMessage(checkRouteConfig(kEth0), 1);
    } else if (!hasAddress) {
        ManualSetEth0();
        // Back to 0, so the next call that finds an address applies the static settings once more.
        m_s.RstEth0_DelayCnt = 0;
    } else {
        // The static settings are re-applied on every fourth call.
        if (m_s.RstEth0_DelayCnt == 0)
            ManualSetEth0();
        m_s.RstEth0_DelayCnt = m_s.RstEth0_DelayCnt >= 3 ? 0 : m_s.RstEth0_DelayCnt + 1;
    }
    return true;
}

// Each setting is checked on its own: a bad address or mask skips ifconfig, but route and DNS are
// still tried. The address goes first because the kernel refuses a default route through a gateway
// it cannot reach yet.
void CNetOpThread::ManualSetEth0()
{
    QMutexLocker lock(&m_lock);
    const QString ip = paramText(&_SYS_pile_PARAM::localIP);
    const QString mask = paramText(&_SYS_pile_PARAM::localMask);
    const QString gateway = paramText(&_SYS_pile_PARAM::localGateway);
    if (!isIpv4Text(ip))
        logInvalid("localIP");
    else if (!isNetmaskText(mask))
        logInvalid("localMask");
    else
        launched(QStringLiteral("ifconfig"), {kEth0, ip, QStringLiteral("netmask"), mask});
    if (!isIpv4Text(gateway))
        logInvalid("localGateway");
    else
        launched(QStringLiteral("route"), {QStringLiteral("add"), QStringLiteral("default"), QStringLiteral("gw"),
                                           gateway, QStringLiteral("dev"), kEth0});
    dnsStep();
}

bool CNetOpThread::startWifiScript()
{
    // SSID and pass phrase are single arguments; the runner's log hides the pass phrase.
    return launched(QStringLiteral("wifi.sh"), {QStringLiteral("-i"), QStringLiteral("8821"), QStringLiteral("-s"),
                                                paramText(&_SYS_pile_PARAM::wifi_userName), QStringLiteral("-p"),
                                                paramText(&_SYS_pile_PARAM::wifi_pass)});
}

// Restarts Wi-Fi only when wlan0 has no address; otherwise it just saves what is there and checks
// DNS. As with RstEth0, true says that the link is in use, not that it is up.
bool CNetOpThread::RstWifi()
{
    QMutexLocker lock(&m_lock);
    if (param().use_wifi != 1)
        return false;
    QString address;
    if (checkIpConfig(kWlan0, address) != 0) {
        // The driver module is unloaded first and given a second, so the script starts from a
        // fresh driver.
        NetClose(NET_WIFI);
        tcu::sleepMs(1000);
        if (!NetOpen(NET_WIFI)) {
            dnsStep();
            return true;
        }
        checkIpConfig(kWlan0, address);
        CUtil::SaveWiFiNetMessage(address, 0);
        if (!CSocketUtil::CheckNetDevice(1))
            cycleEth0(false);
    } else {
        CUtil::SaveWiFiNetMessage(address, 0);
    }
    CUtil::SaveWiFiNetMessage(checkRouteConfig(kWlan0), 1);
    dnsStep();
    return true;
}

bool CNetOpThread::Rst4G()
{
    QMutexLocker lock(&m_lock);
    if (param().use_4g != 1)
        return false;
    std::printf("!!!---Rst4G will be reset 4g ---!!!\n");
    tcu::sleepMs(40000);
    if (NetOpen(NET_4G))
        tcu::sleepMs(30000);
    return true;
}

void CNetOpThread::RstAllNet()
{
    QMutexLocker lock(&m_lock);
    RstEth0();
    RstWifi();
    Rst4G();
}

bool CNetOpThread::NetOpen(int net)
{
    QMutexLocker lock(&m_lock);
    switch (net) {
    case NET_ETH0:
        return ifconfigEth0("up");
    case NET_WIFI:
        return startWifiScript();
    case NET_4G:
        break;
    default:
        return false;
    }
    tcu::sleepMs(1000);
    // A Modbus client on the 4G link would lose its connection.
    if (param().use_ModbusTCP == 1 && g_SYS_pileData[0].modbusLinkFlag != 0)
        return true;
    // The modem is powered down before ec20.sh runs, with a minute to go off. The first open skips
    // both; the flag is cleared below, so later ones go through them.
    if (!m_s.isFirstRun4G) {
        QString response;
        CUtil::GetTtyUSB2Value(QStringLiteral("AT+QPOWD=0\r\n"), response, 5000);
        std::printf("!!!---before run ec20.sh ,will run power down ec20  ---!!!\n");
        tcu::sleepMs(60000);
    }
    m_s.isFirstRun4G = 0;
    if (board::startDetached(QStringLiteral("ec20.sh")))
        return false;
    restartAfter4GFailure();
    return true;
}

// Refreshes the Wi-Fi online flag outside the regular check and, if Wi-Fi is in use but not
// online, runs its script. Ethernet is cycled only while its cable is out, so a working port is
// not interrupted.
void CNetOpThread::restartAfter4GFailure()
{
    if (CheckInternetStus(NET_WIFI) == 0) {
        m_s.uplinkOnline[NET_WIFI] = 1;
        return;
    }
    m_s.uplinkOnline[NET_WIFI] = 0;
    if (param().use_wifi == 1) {
        startWifiScript();
        if (!CSocketUtil::CheckNetDevice(1))
            cycleEth0(false);
    }
}

// Only Wi-Fi can be closed, by unloading its driver; for the other links nothing is done and the
// result is false.
bool CNetOpThread::NetClose(int net)
{
    if (net == NET_WIFI)
        return launched(QStringLiteral("rmmod"), {QStringLiteral("8821cs.ko")});
    return false;
}

bool CNetOpThread::Eth0_WorkOption(bool on) { return ifconfigEth0(on ? "up" : "down"); }

// ---- checks ---------------------------------------------------------------------

int CNetOpThread::CheckInternetStus(int net)
{
    const char *file = nullptr;
    const char *success = nullptr;
    switch (net) {
    case NET_ETH0:
        file = "../log/eth0_status.txt";
        success = "eth0_status: success";
        break;
    case NET_WIFI:
        file = "../log/wifi_status.txt";
        success = "wifi_status: success";
        break;
    case NET_4G:
        file = "../log/4g_status.txt";
        success = "4g_status: success";
        break;
    default:
        return -1;
    }
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // Only the first line counts, and it has to match exactly after one line end, LF or CRLF, is
    // cut off. A missing file, an empty one or any other text means offline.
    QByteArray line = f.readLine(256);
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line == success ? 0 : -1;
}

int CNetOpThread::checkIpConfig(const QString &iface, QString &address)
{
    address = board::upInterfaceIpv4(iface);
    return address.isEmpty() ? -1 : 0;
}

// Takes the gateway of the interface's default route from the routing table. An empty text means
// that there is no such route, that the command did not start or that the gateway was no address.
QString CNetOpThread::checkRouteConfig(const QString &iface)
{
    const board::CommandResult r = board::run(QStringLiteral("route"), {QStringLiteral("-n")}, 30000);
    if (!r.started)
        return QString();
    const QList<QByteArray> lines = r.output.split('\n');
    // The first two lines of route -n are headings. In the rows after them field 0 is the
    // destination, 1 the gateway and 7 the interface, hence the need for eight fields.
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList fields =
            QString::fromLatin1(lines.at(i)).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 8)
            continue;
        if (fields.at(0) != QLatin1String("default") && fields.at(0) != QLatin1String("0.0.0.0"))
            continue;
        if (fields.at(7) != iface)
            continue;
        if (!isIpv4Text(fields.at(1))) {
            logInvalid("route -n gateway");
            return QString();
        }
        return fields.at(1);
    }
    return QString();
}

bool CNetOpThread::GetDnsIPSet(const QString &dns)
{
    QFile f(board::path(QStringLiteral("/etc/resolv.conf")));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QStringList words = QString::fromUtf8(f.readAll()).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Whole words are compared, so an address that is only the beginning of a longer one does not
    // match. The keyword is not checked: the address counts wherever it stands, even in a comment
    // of that file.
    return words.size() >= 2 && words.contains(dns);
}

// ---- creation -------------------------------------------------------------------

void NetOp_Thread_create()
{
    createWorkerOnce(NetOp_Thread, [] { return new CNetOpThread(QStringLiteral("NetOp_Thread_Name")); });
}
