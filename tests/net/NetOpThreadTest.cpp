// The network thread on a station board: uplink ranking and failover, the
// single-4G restarts, the cable watch, the start sequence, values that must
// not reach a command line, and the once-a-second firmware and upload turn.
// Passes are driven one by one on a fake clock; every command goes to the
// strict recording runner, the modem is the fake modem.
#include "CNetOpThread.h"

#include "CSocketUtil.h"
#include "Eventually.h"
#include "FakeClock.h"
#include "FakeModem.h"
#include "ManualClock.h"
#include "NetLog.h"
#include "RecordingClients.h"
#include "RecordingRunner.h"
#include "TempWorkTree.h"
#include "board/BoardPaths.h"
#include "board/NetInterfaces.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

using testsupport::RecordedCommand;
using testsupport::RecordingRunner;

namespace {

const QStringList kEthtool = {QStringLiteral("eth0")};
// Only the local subnet is listed. There is no default route, so no gateway can be found in this
// table.
const QByteArray kRouteNoDefault = "Kernel IP routing table\n"
                                   "Destination     Gateway         Genmask         Flags Metric Ref    Use Iface\n"
                                   "192.168.1.0     0.0.0.0         255.255.255.0   U     0      0        0 eth0\n";

// Log messages of the process (the PC runner's log lines).
QMutex g_msgLock;
QStringList g_messages;
// Qt may call a message handler from any thread that logs, hence the lock around the list.
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    QMutexLocker lock(&g_msgLock);
    g_messages << text;
}

// The thread object is created but normally not started: tests set its state, call its methods on
// the test thread and read the state back. Only the SIM start test runs it as a real thread. Much
// of what it works on is global, so SetUp gives those globals known values.
class NetOpThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree = std::make_unique<testsupport::TempWorkTree>();
        scopedClock = std::make_unique<testsupport::ScopedClock>(clock);
        _SYS_pile_PARAM &p = g_SYS_pileparam[0];
        p.use_eth0 = p.use_wifi = p.use_4g = 0;
        p.use_dhcp = 0;
        p.Priority_eth0 = 1;
        p.Priority_4g = 2;
        p.Priority_wifi = 3;
        p.use_ModbusTCP = 0;
        // Non-zero means the SIM data has been read. With 0 the start sequence would wait, which
        // one test below uses deliberately.
        p.simInfoRead = 1;
        setText(&_SYS_pile_PARAM::localIP, "192.168.1.50");
        setText(&_SYS_pile_PARAM::localMask, "255.255.255.0");
        setText(&_SYS_pile_PARAM::localGateway, "192.168.1.1");
        setText(&_SYS_pile_PARAM::localdns, "8.8.8.8");
        setText(&_SYS_pile_PARAM::wifi_userName, "station");
        setText(&_SYS_pile_PARAM::wifi_pass, "secret");
        {
            // The gateway is a QString that the network thread also uses, so it is written under
            // the text lock. The block releases the lock before the rest of the set-up goes on.
            QMutexLocker lock(&g_SYS_pileTextLocker);
            p.eth0Gateway = QStringLiteral("192.168.1.1");
        }
        g_SYS_pileData[0].netType = 0;
        g_SYS_pileData[0].modbusLinkFlag = 0;
        useNetPort = 0;
        CSocketUtil::setNetSignal(0, 0);
        CSocketUtil::Set_close_setNet(0, false);
        CUtil::setThreadSync(true);
        // By default both uplinks have an address. Tests replace the list to make an uplink look
        // as if it had none, which changes which commands are due.
        interfaces = {{QStringLiteral("lo"), true, true, {QStringLiteral("127.0.0.1")}},
                      {QStringLiteral("eth0"), true, false, {QStringLiteral("192.168.1.50")}},
                      {QStringLiteral("wlan0"), true, false, {QStringLiteral("10.0.0.7")}}};
        // Returns a copy under the lock, because a running network thread may ask while a test is
        // replacing the list.
        board::setInterfaceLister([this] {
            QMutexLocker lock(&m_ifLock);
            return interfaces;
        });
        netlog::setSink([this](const QString &, int, const QString &section, const QString &key, const QString &value) {
            QMutexLocker lock(&m_rowLock);
            m_rows << section + '|' + key + '|' + value;
        });
        thread = std::make_unique<CNetOpThread>(QStringLiteral("NetOp_Thread_Name"), QByteArray());
    }

    void TearDown() override
    {
        // A test that leaves early through an assertion can still have its thread running. It is
        // stopped first, since the hooks removed below and the fixture's members are in use until
        // it ends.
        if (thread && thread->isRunning()) {
            thread->requestStop();
            thread->wait();
        }
        thread.reset();
        netlog::setSink(nullptr);
        board::setInterfaceLister(nullptr);
        ChargingClients::setOcpp16(0, nullptr);
        ChargingClients::setOcpp201(0, nullptr);
        g_SYS_pileparam[0].simInfoRead = 0;
    }

    // N is deduced from the member pointer, so one helper serves text fields of different lengths.
    template <std::size_t N>
    static void setText(char (_SYS_pile_PARAM::*field)[N], const QByteArray &text)
    {
        setPileText(0, field, text);
    }

    void setInterfaces(const QList<board::NetInterface> &list)
    {
        QMutexLocker lock(&m_ifLock);
        interfaces = list;
    }

    QStringList rows() const
    {
        QMutexLocker lock(&m_rowLock);
        return m_rows;
    }
    // Counts over the rows of the whole test, not since the last step, so loops over cases must
    // allow for what earlier cases logged.
    int rowCount(const QString &part) const
    {
        int n = 0;
        for (const QString &r : rows())
            n += r.contains(part);
        return n;
    }

    // Writes the status file that the failover check reads. "eth0" gives ../log/eth0_status.txt
    // with the line "eth0_status: success"; the other content stands for an uplink that is
    // offline.
    void writeStatus(const char *link, bool success)
    {
        const QString name = QStringLiteral("../log/%1_status.txt").arg(QLatin1String(link));
        ASSERT_TRUE(tree->writeFile(name, success ? QByteArray(link) + "_status: success\n" : QByteArray("fail\n")));
    }

    // Enables the uplinks and ranks them as the thread does at its start.
    void enable(bool eth0, bool wifi, bool g4)
    {
        _SYS_pile_PARAM &p = g_SYS_pileparam[0];
        p.use_eth0 = eth0;
        p.use_wifi = wifi;
        p.use_4g = g4;
        // The state is read, changed and written back as a whole, so fields not named here keep
        // their values. The flags have to be set before this point because Link_Count() works from
        // them, and the ranking in turn needs the count.
        CNetOpThread::State s = thread->state();
        s.linkCount = thread->Link_Count();
        s.eth0LinkState = 1;
        thread->setState(s);
        thread->getNetPriority(s.linkCount);
    }

    // Gives the printable form of the calls, in which a Wi-Fi pass phrase appears as ***. A check
    // of the real value has to look at the argument list instead.
    QStringList commandLines(const QString &program) const
    {
        QStringList out;
        for (const RecordedCommand &c : rec.calls())
            if (c.program == program)
                out << c.line();
        return out;
    }
    // Counts programs started without waiting for them to end. An attempt that fails to start is
    // counted too, as the last test relies on.
    int detachedStarts(const QString &program) const
    {
        int n = 0;
        for (const RecordedCommand &c : rec.calls())
            n += c.detached && c.program == program;
        return n;
    }

    std::unique_ptr<testsupport::TempWorkTree> tree;
    testsupport::FakeClock clock;
    std::unique_ptr<testsupport::ScopedClock> scopedClock;
    // Keeps clocks alive for the whole test, so a thread that is still waiting on one after its
    // scope has ended does not hold a dangling reference.
    testsupport::HeldClocks heldClocks;
    RecordingRunner rec;
    QList<board::NetInterface> interfaces;
    std::unique_ptr<CNetOpThread> thread;

private:
    mutable QMutex m_ifLock;
    mutable QMutex m_rowLock;
    QStringList m_rows;
};

// What applying the fixture's static settings comes to: the address with its mask, then the
// default route. Several tests compare against these two lines in this order.
const QStringList kStaticEth0 = {QStringLiteral("ifconfig eth0 192.168.1.50 netmask 255.255.255.0"),
                                 QStringLiteral("route add default gw 192.168.1.1 dev eth0")};

} // namespace

// Calls the failover check directly, one step per call, with Ethernet ranked first and 4G second.
// Each step lists the uplink expected afterwards, whether a reconnect was asked for, and the exact
// commands.
TEST_F(NetOpThreadTest, FailoverChecks)
{
    struct Step {
        // The two fields number the uplinks differently: netType has 0 for Ethernet, 1 for 4G and
        // 2 for Wi-Fi, while useNetPort has 1, 3 and 2.
        int netType, useNetPort;
        bool closeRequested;
        QStringList commands; // every command line of this check
    };
    struct Case {
        const char *name;
        bool linkUp;
        bool eth0File, g4File;
        QList<Step> steps;
    };
    const Case cases[] = {
        // Back to Ethernet as soon as its status file succeeds: no set-up command.
        {"connected over 4G, Ethernet back", true, true, false, {{0, 1, true, {}}}},
        // Down on 4G with nothing online: three checks wait, the fourth rotates.
        {"down on 4G, nothing online",
         false,
         false,
         false,
         {{1, 3, false, {}}, {1, 3, false, {}}, {1, 3, false, {}}, {0, 1, false, kStaticEth0}}},
        // Only 4G reports success: kept twice, the third check rotates.
        {"down on 4G, only 4G online",
         false,
         false,
         true,
         {{1, 3, false, {}}, {1, 3, false, {}}, {0, 1, false, kStaticEth0}}},
        // Ethernet ranked first and online: switch at once, no set-up.
        {"down on 4G, Ethernet online", false, true, false, {{0, 1, false, {}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new object per case starts the count of waiting checks afresh. A count carried over
        // would move the rotation to an earlier step.
        thread = std::make_unique<CNetOpThread>(QStringLiteral("NetOp_Thread_Name"), QByteArray());
        enable(true, false, true);
        writeStatus("eth0", c.eth0File);
        writeStatus("4g", c.g4File);
        g_SYS_pileData[0].netType = CNetOpThread::NET_4G;
        useNetPort = 3;
        CSocketUtil::setNetSignal(0, c.linkUp ? 1 : 0);
        CSocketUtil::Set_close_setNet(0, false);
        rec.expectAny(QStringLiteral("ifconfig"));
        rec.expectAny(QStringLiteral("route"));
        int check = 0;
        for (const Step &s : c.steps) {
            SCOPED_TRACE(++check);
            // Removes the recorded calls but leaves the expected programs in place, so each step
            // is compared with its own commands only.
            rec.clearCalls();
            thread->netResetRefresh();
            EXPECT_EQ(g_SYS_pileData[0].netType.load(), s.netType);
            EXPECT_EQ(useNetPort.load(), s.useNetPort);
            // Only the first case has a live connection to give up. With the link already down
            // there is nothing to close, so no request is made.
            EXPECT_EQ(CSocketUtil::Get_close_setNet(0), s.closeRequested);
            EXPECT_EQ(rec.lines(), s.commands);
            // The counter stands at 31 after each check, whether the check waited, switched or
            // rotated.
            EXPECT_EQ(thread->state().secCnt, 31);
        }
        if (c.linkUp) {
            // Leaving a working 4G link also drops the connected signal, so the station has to
            // connect again over Ethernet.
            EXPECT_EQ(CSocketUtil::gettNetSignal(0), 0);
        }
    }
}

// The order holds netType numbers, best rank first, with unused slots marked empty. In the first
// row Ethernet has rank 1 and Wi-Fi rank 3 while 4G is off, so the order is 0, 2, empty and no gap
// stays for rank 2.
TEST_F(NetOpThreadTest, Ranking)
{
    const uint8_t E = CNetOpThread::EMPTY_SLOT;
    struct Case {
        bool eth0, wifi, g4;
        uint8_t rEth0, rWifi, r4g;
        uint8_t order[3];
    } cases[] = {
        {true, true, false, 1, 3, 2, {0, 2, E}}, // ranks 1 and 3 compacted
        {false, true, true, 3, 1, 2, {2, 1, E}},
        {false, true, true, 3, 2, 2, {1, E, E}}, // equal ranks: 4G takes the slot
        {true, true, true, 2, 3, 1, {1, 0, 2}},
        {true, false, false, 1, 2, 3, {E, E, E}}, // one uplink: no order
    };
    for (const Case &c : cases) {
        _SYS_pile_PARAM &p = g_SYS_pileparam[0];
        p.Priority_eth0 = c.rEth0;
        p.Priority_wifi = c.rWifi;
        p.Priority_4g = c.r4g;
        enable(c.eth0, c.wifi, c.g4);
        const CNetOpThread::State s = thread->state();
        // Compares the three slots as one value, so a wrong order and a slot that should be empty
        // both count as a difference.
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(s.uplinkOrder), 3),
                  QByteArray(reinterpret_cast<const char *>(c.order), 3))
            << int(c.eth0) << int(c.wifi) << int(c.g4) << " ranks " << int(c.rEth0) << int(c.rWifi) << int(c.r4g);
    }
    // A single uplink never runs the check.
    enable(true, false, false);
    // With one uplink there is nothing to switch to: the counter stays at 0 and no reset row is
    // logged.
    thread->netResetRefresh();
    EXPECT_EQ(thread->state().secCnt, 0);
    EXPECT_EQ(rowCount(QStringLiteral("Reset Platform Connect")), 0);
}

// Follows the seconds counter pass by pass to fix when the modem is power-cycled. The exact
// numbers matter, because a restart that comes too often would keep the modem from ever finishing
// its registration.
TEST_F(NetOpThreadTest, Single4GRestartsThePacedModem)
{
    testsupport::FakeModem modem;
    ASSERT_TRUE(modem.isOpen());
    modem.setAnswer("AT+QPOWD=0", QByteArray("\r\nOK\r\n"));
    const QString previousPort = board::modemPort();
    board::setModemPort(modem.slavePath());
    enable(false, false, true);
    CNetOpThread::State s = thread->state();
    // The first start skips the power-down command, so the flag is cleared to test a restart of a
    // modem that is already running.
    s.isFirstRun4G = 0; // the modem was started at the thread's start
    thread->setState(s);
    rec.expectAny(QStringLiteral("ethtool"), "\tLink detected: yes\n");
    rec.expectDetached(QStringLiteral("ec20.sh"));

    CSocketUtil::setNetSignal(0, 1);
    thread->onePass();
    // A pass with the link up puts the counter at 58, which is the starting point for the sequence
    // below.
    EXPECT_EQ(thread->state().secCnt, 58);
    CSocketUtil::setNetSignal(0, 0);

    QList<int> counters;
    // The counter runs from 0 to 60 and wraps: passes 1 and 2 give 59 and 60, pass 3 gives 0, and
    // from there pass n gives n - 3. Pass 38 therefore ends at 35, one short of the restart.
    for (int pass = 1; pass <= 38; ++pass) {
        thread->onePass();
        counters << thread->state().secCnt;
    }
    EXPECT_EQ(counters.mid(0, 4), (QList<int>{59, 60, 0, 1}));
    EXPECT_EQ(counters.last(), 35);
    EXPECT_EQ(detachedStarts(QStringLiteral("ec20.sh")), 0);
    EXPECT_TRUE(modem.commands().isEmpty());

    thread->onePass(); // the 39th pass with the link down
    EXPECT_EQ(detachedStarts(QStringLiteral("ec20.sh")), 1);
    EXPECT_EQ(modem.commands(), QList<QByteArray>{"AT+QPOWD=0"});

    // The next restart only after three 61-pass cycles.
    int passes = 0;
    // The limit of 400 passes ends the loop when no restart comes, so the test fails on the count
    // and does not run forever.
    while (detachedStarts(QStringLiteral("ec20.sh")) == 1 && passes < 400) {
        thread->onePass();
        ++passes;
    }
    // That is 219 passes: three full cycles of 61 counter values, plus the 36 at which the first
    // restart also fell.
    EXPECT_EQ(passes, 3 * 61 + 36);

    // A link that comes back stops the restarts.
    CSocketUtil::setNetSignal(0, 1);
    // 300 passes are more than the 219 between two restarts, so a restart that was still pending
    // would be seen here.
    for (int pass = 0; pass < 300; ++pass)
        thread->onePass();
    EXPECT_EQ(detachedStarts(QStringLiteral("ec20.sh")), 2);
    // One power-down command belongs to each of the two restarts.
    EXPECT_EQ(modem.commands().size(), 2);
    board::setModemPort(previousPort);
}

// Each case gives the cable state remembered from the last watch and the state ethtool reports
// now, and runs one pass. Only a cable that is pulled while Ethernet carries the connection asks
// for a reconnect; a restored cable leads to eth0 being set up again.
TEST_F(NetOpThreadTest, CableWatch)
{
    struct Case {
        const char *name;
        uint8_t seenBefore; // cable state of the last watch
        bool linkNow;
        QString gateway; // eth0Gateway
        QStringList commands; // besides "ethtool eth0"
        bool reconnect;
    } cases[] = {
        {"pulled on Ethernet",
         1,
         false,
         QStringLiteral("192.168.1.1"),
         {QStringLiteral("ifconfig eth0 down"), QStringLiteral("ifconfig eth0 up")},
         true},
        {"pulled and restored between watches", 1, true, QStringLiteral("192.168.1.1"), {}, false},
        {"restored, DHCP gateway unknown",
         0,
         true,
         QString(),
         {QStringLiteral("route -n"), QStringLiteral("ifconfig eth0 down"), QStringLiteral("ifconfig eth0 up"),
          QStringLiteral("timeout -s 9 60s udhcpc -q -i eth0 -t 3")},
         false},
        {"restored, stored gateway",
         0,
         true,
         QStringLiteral("192.168.1.1"),
         {QStringLiteral("ifconfig eth0 down"), QStringLiteral("ifconfig eth0 up"),
          QStringLiteral("route add default gw 192.168.1.1 dev eth0")},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        thread = std::make_unique<CNetOpThread>(QStringLiteral("NetOp_Thread_Name"), QByteArray());
        enable(true, false, true);
        {
            QMutexLocker lock(&g_SYS_pileTextLocker);
            g_SYS_pileparam[0].eth0Gateway = c.gateway;
        }
        CNetOpThread::State s = thread->state();
        s.eth0IsLinkOK_Mir = c.seenBefore;
        // A countdown of 1 makes the cable watch due in the very next pass, so one call of
        // onePass() is enough.
        s.cableCountdown = 1;
        s.secCnt = 10;
        thread->setState(s);
        g_SYS_pileData[0].netType = CNetOpThread::NET_ETH0;
        CSocketUtil::setNetSignal(0, 1);
        CSocketUtil::Set_close_setNet(0, false);
        rec.clearCalls();
        rec.expect(QStringLiteral("ethtool"), kEthtool, c.linkNow ? "\tLink detected: yes\n" : "\tLink detected: no\n");
        rec.expectAny(QStringLiteral("ifconfig"));
        rec.expectAny(QStringLiteral("route"));
        // Used by the case with an empty gateway. The table has no default route, so no gateway is
        // found there and the pass goes on to cycle eth0 and ask for a lease.
        rec.expect(QStringLiteral("route"), {QStringLiteral("-n")}, kRouteNoDefault);
        rec.expectAny(QStringLiteral("timeout"));
        thread->onePass();
        QStringList lines = rec.lines();
        // removeAll() returns how many entries it took out. This checks that the cable was looked
        // at exactly once and leaves the remaining commands in order for the next comparison.
        EXPECT_EQ(lines.removeAll(QStringLiteral("ethtool eth0")), 1);
        EXPECT_EQ(lines, c.commands);
        EXPECT_EQ(CSocketUtil::Get_close_setNet(0), c.reconnect);
        EXPECT_EQ(CSocketUtil::gettNetSignal(0), c.reconnect ? 0 : 1);
        // The remembered state follows what was just seen, so the same change is not handled again
        // at the next watch.
        EXPECT_EQ(thread->state().eth0IsLinkOK_Mir, c.linkNow ? 1 : 0);
        if (c.reconnect) {
            // The failover check runs on the next pass: nothing online, so it
            // rotates to the 4G modem and starts it.
            rec.expectDetached(QStringLiteral("ec20.sh"));
            thread->onePass();
            EXPECT_EQ(rowCount(QStringLiteral("Reset Platform Connect")), 1);
            EXPECT_EQ(g_SYS_pileData[0].netType.load(), CNetOpThread::NET_4G);
            EXPECT_EQ(detachedStarts(QStringLiteral("ec20.sh")), 1);
        }
    }
}

// Runs the real thread. It must send nothing, neither to the modem nor to the uplinks, until the
// SIM data is published, and the modem's data context must be closed and reopened before the first
// uplink command.
TEST_F(NetOpThreadTest, StartWaitsForSimDataAndReactivatesTheModemFirst)
{
    testsupport::FakeModem modem;
    ASSERT_TRUE(modem.isOpen());
    modem.setAnswer("AT+QIDEACT=1", QByteArray("\r\nOK\r\n"));
    modem.setAnswer("AT+QIACT=1", QByteArray("\r\nOK\r\n"));
    const QString previousPort = board::modemPort();
    board::setModemPort(modem.slavePath());
    g_SYS_pileparam[0].simInfoRead = 0;
    g_SYS_pileparam[0].use_eth0 = 1;

    // Each command with the number of modem commands sent before it.
    struct OrderRunner : RecordingRunner {
        testsupport::FakeModem *modem = nullptr;
        QMutex lock;
        QList<int> modemBefore;
        board::CommandResult run(const QString &program, const QStringList &args, int timeoutMs) override
        {
            {
                QMutexLocker l(&lock);
                modemBefore << modem->commands().size();
            }
            return RecordingRunner::run(program, args, timeoutMs);
        }
    } order;
    order.modem = &modem;
    order.expectAny(QStringLiteral("ifconfig"));
    order.expectAny(QStringLiteral("route"));
    order.expectAny(QStringLiteral("ethtool"), "\tLink detected: yes\n");

    {
        // nothing may start before the SIM is read: the thread waits for it
        // on a clock that counts its looks, and has looked again
        auto &looks = heldClocks.make<testsupport::ManualClock>(clock.nowMs());
        testsupport::ScopedClock counted(looks);
        thread->start();
        ASSERT_TRUE(testsupport::eventually([&] { return looks.waitsOf(thread.get()) > 0; }, 10000, 1));
        ASSERT_TRUE(looks.awaitLook(thread.get()));
    }
    EXPECT_TRUE(order.calls().isEmpty());
    EXPECT_TRUE(modem.commands().isEmpty());
    EXPECT_TRUE(thread->isRunning());

    // Releases the waiting thread.
    publishSimInfoRead(2);
    testsupport::eventually([&] { return order.calls().size() >= 3; }, 10000, 10);
    // The thread is ended before anything is compared, so no further command can arrive while the
    // lists are read. If the wait above ran out, the size check below reports it.
    thread->requestStop();
    thread->wait();
    EXPECT_EQ(modem.commands(), (QList<QByteArray>{"AT+QIDEACT=1", "AT+QIACT=1"}));
    ASSERT_GE(order.calls().size(), 3);
    EXPECT_EQ(order.lines().mid(0, 2), kStaticEth0);
    QMutexLocker l(&order.lock);
    // A count of 2 for each command means that deactivation and activation were both sent before
    // the first uplink command, not just at some time during the start.
    for (int before : order.modemBefore)
        EXPECT_EQ(before, 2);
    l.unlock();
    EXPECT_EQ(rowCount(QStringLiteral("NetOp|Net Port|Use Eth0")), 1);
    board::setModemPort(previousPort);
}

// An Ethernet port that exists but has no address is taken down and up, and then a lease is
// requested. "timeout -s 9 30s" kills a DHCP client that gets no answer, so the start cannot hang
// on a missing server.
TEST_F(NetOpThreadTest, DhcpEthernetWithoutAddressIsCycledAndAsked)
{
    g_SYS_pileparam[0].use_eth0 = 1;
    g_SYS_pileparam[0].use_dhcp = 1;
    setInterfaces({{QStringLiteral("eth0"), true, false, {}}});
    rec.expectAny(QStringLiteral("ifconfig"));
    rec.expectAny(QStringLiteral("route"));
    rec.expectAny(QStringLiteral("timeout"));
    rec.expectAny(QStringLiteral("ethtool"), "\tLink detected: yes\n");
    thread->startSequence();
    // Only the first three commands are fixed here; the start sequence may run more after them.
    EXPECT_EQ(rec.lines().mid(0, 3),
              (QStringList{QStringLiteral("ifconfig eth0 down"), QStringLiteral("ifconfig eth0 up"),
                           QStringLiteral("timeout -s 9 30s udhcpc -q -i eth0 -t 3")}));
}

// RstEth0() returns true on each of these calls but runs commands only on the first of every four.
// Calls 1, 5 and 9 apply the address and route, and the calls between them run nothing.
TEST_F(NetOpThreadTest, StaticAddressIsReappliedOnEveryFourthReset)
{
    g_SYS_pileparam[0].use_eth0 = 1;
    rec.expectAny(QStringLiteral("ifconfig"));
    rec.expectAny(QStringLiteral("route"));
    QList<int> applied;
    for (int call = 1; call <= 9; ++call) {
        rec.clearCalls();
        ASSERT_TRUE(thread->RstEth0());
        if (!rec.calls().isEmpty()) {
            EXPECT_EQ(rec.lines(), kStaticEth0);
            applied << call;
        }
    }
    EXPECT_EQ(applied, (QList<int>{1, 5, 9}));
    // Without an address the settings go on at once.
    setInterfaces({});
    rec.clearCalls();
    thread->RstEth0();
    EXPECT_EQ(rec.lines(), kStaticEth0);
    // Disabled Ethernet is left alone.
    g_SYS_pileparam[0].use_eth0 = 0;
    rec.clearCalls();
    EXPECT_FALSE(thread->RstEth0());
    EXPECT_TRUE(rec.calls().isEmpty());
}

// With one uplink enabled, the start selects it in both numberings and logs one row for it. Wi-Fi
// is 2 in both, while Ethernet is 1 and 0 and 4G is 3 and 1.
TEST_F(NetOpThreadTest, OneUplinkIsLogged)
{
    struct Case {
        bool eth0, wifi, g4;
        int useNetPort, netType;
        const char *row;
    } cases[] = {
        {true, false, false, 1, 0, "Use Eth0"},
        {false, true, false, 2, 2, "Use Wifi"},
        {false, false, true, 3, 1, "Use 4G"},
    };
    rec.expectAny(QStringLiteral("ifconfig"));
    rec.expectAny(QStringLiteral("route"), kRouteNoDefault);
    rec.expectDetached(QStringLiteral("ec20.sh"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        thread = std::make_unique<CNetOpThread>(QStringLiteral("NetOp_Thread_Name"), QByteArray());
        _SYS_pile_PARAM &p = g_SYS_pileparam[0];
        p.use_eth0 = c.eth0;
        p.use_wifi = c.wifi;
        p.use_4g = c.g4;
        thread->initNetMode(QByteArray());
        EXPECT_EQ(useNetPort.load(), c.useNetPort);
        EXPECT_EQ(g_SYS_pileData[0].netType.load(), c.netType);
        EXPECT_EQ(rowCount(QStringLiteral("NetOp|Net Port|") + QLatin1String(c.row)), 1);
    }
    // The first 4G start does not power the modem down; it starts "ec20.sh".
    EXPECT_EQ(detachedStarts(QStringLiteral("ec20.sh")), 1);
}

// The values contain quotes, separators, a command substitution and a line break, which a shell
// would act on. They must reach the script unchanged as single arguments, and the pass phrase must
// not show up in printed commands or log rows.
TEST_F(NetOpThreadTest, HostileValuesNeverReachACommandLine)
{
    const QByteArray hostile[] = {"\"x\" -a", "a;reboot", "$(reboot)", "line\nbreak", "'quoted'"};
    g_SYS_pileparam[0].use_wifi = 1;
    setInterfaces({});
    rec.expectAny(QStringLiteral("rmmod"));
    rec.expectAny(QStringLiteral("wifi.sh"));
    rec.expectAny(QStringLiteral("ifconfig"));
    rec.expectAny(QStringLiteral("route"), kRouteNoDefault);
    rec.expectAny(QStringLiteral("ethtool"), "\tLink detected: yes\n");
    for (const QByteArray &value : hostile) {
        SCOPED_TRACE(value.constData());
        setText(&_SYS_pile_PARAM::wifi_userName, value);
        // The suffix marks the pass phrase, so it can be searched for in the logs apart from the
        // network name, which may appear there.
        setText(&_SYS_pile_PARAM::wifi_pass, value + "-pw");
        rec.clearCalls();
        EXPECT_TRUE(thread->RstWifi());
        const QList<RecordedCommand> calls = rec.calls();
        int wifi = 0;
        for (const RecordedCommand &c : calls) {
            if (c.program != QLatin1String("wifi.sh"))
                continue;
            ++wifi;
            // Compared as a list: the name and the pass phrase are one element each, whatever
            // spaces, quotes or line breaks they contain.
            EXPECT_EQ(c.args,
                      (QStringList{QStringLiteral("-i"), QStringLiteral("8821"), QStringLiteral("-s"),
                                   QString::fromUtf8(value), QStringLiteral("-p"), QString::fromUtf8(value + "-pw")}));
            EXPECT_FALSE(c.line().contains(QString::fromUtf8(value + "-pw")));
            EXPECT_TRUE(c.line().endsWith(QStringLiteral("-p ***")));
        }
        // Without this count the loop above would also pass if the script had not been called at
        // all.
        EXPECT_EQ(wifi, 1);
    }
    for (const QString &row : rows())
        EXPECT_FALSE(row.contains(QStringLiteral("-pw"))) << row.toStdString();

    // The PC runner's log shows the pass phrase hidden too.
    board::CommandRunner *mine = board::setRunner(nullptr);
    QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    thread->NetOpen(CNetOpThread::NET_WIFI);
    qInstallMessageHandler(previous);
    board::setRunner(mine);
    QMutexLocker lock(&g_msgLock);
    ASSERT_FALSE(g_messages.isEmpty());
    for (const QString &m : g_messages)
        EXPECT_FALSE(m.contains(QStringLiteral("-pw"))) << m.toStdString();
    EXPECT_TRUE(g_messages.last().contains(QStringLiteral("-p ***")));
}

// A bad value drops only the command that needs it. A wrong address or mask leaves out ifconfig
// and keeps the route, a wrong gateway leaves out the route, and a wrong DNS server leaves both
// commands and the resolver file as they were.
TEST_F(NetOpThreadTest, InvalidAddressesAreNeverPassed)
{
    struct Case {
        const char *key;
        // A pointer to the field lets one loop change, test and restore different settings.
        char (_SYS_pile_PARAM::*field)[128];
        QByteArray value;
        QStringList commands; // what is still run
    } cases[] = {
        {"localIP", &_SYS_pile_PARAM::localIP, "-a", {kStaticEth0.at(1)}},
        {"localIP", &_SYS_pile_PARAM::localIP, "192.168.1.50 up", {kStaticEth0.at(1)}},
        {"localMask", &_SYS_pile_PARAM::localMask, "255.0.255.0", {kStaticEth0.at(1)}},
        {"localGateway", &_SYS_pile_PARAM::localGateway, "-net", {kStaticEth0.at(0)}},
        {"localGateway", &_SYS_pile_PARAM::localGateway, "1.2.3.4\nnameserver 6.6.6.6", {kStaticEth0.at(0)}},
        {"localdns", &_SYS_pile_PARAM::localdns, "1.2.3.4\nnameserver 6.6.6.6", kStaticEth0},
        {"localdns", &_SYS_pile_PARAM::localdns, "-a", kStaticEth0},
        {"localdns", &_SYS_pile_PARAM::localdns, "256.1.1.1", kStaticEth0},
    };
    // The file already names the valid server of the fixture, so no case has a reason to change
    // it, and any difference means that a rejected value was written.
    const QByteArray resolver = "search lan\n# tcu: station DNS server\nnameserver 8.8.8.8\n";
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../board/etc/resolv.conf"), resolver));
    g_SYS_pileparam[0].use_eth0 = 1;
    // With no interface listed the settings are applied on each call. Otherwise only every fourth
    // call would run commands and most cases would see none.
    setInterfaces({});
    rec.expectAny(QStringLiteral("ifconfig"));
    rec.expectAny(QStringLiteral("route"));
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.toStdString());
        const QByteArray good = pileText(0, c.field);
        setText(c.field, c.value);
        rec.clearCalls();
        thread->RstEth0();
        EXPECT_EQ(rec.lines(), c.commands);
        // The row names the rejected setting, so the log tells which value has to be corrected.
        EXPECT_GE(rowCount(QStringLiteral("NetOp|") + QLatin1String(c.key) + QLatin1Char('|')), 1);
        EXPECT_EQ(tree->readFile(QStringLiteral("../board/etc/resolv.conf")), resolver);
        setText(c.field, good);
    }
    // A valid server missing from the file gets the station's one line, across restarts.
    setText(&_SYS_pile_PARAM::localdns, "9.9.9.9");
    for (int restart = 0; restart < 3; ++restart)
        thread->RstEth0();
    EXPECT_EQ(tree->readFile(QStringLiteral("../board/etc/resolv.conf")),
              QByteArray("search lan\n# tcu: station DNS server\nnameserver 9.9.9.9\n"));
    // A gateway from "route -n" that is not an address is not kept.
    {
        QMutexLocker lock(&g_SYS_pileTextLocker);
        g_SYS_pileparam[0].eth0Gateway.clear();
    }
    // The second column holds a word that starts with a dash, which the route command could take
    // for an option.
    rec.expect(QStringLiteral("route"), {QStringLiteral("-n")},
               QByteArray("Kernel IP routing table\nDestination Gateway Genmask Flags Metric Ref Use Iface\n"
                          "0.0.0.0 -host-x 0.0.0.0 UG 0 0 0 eth0\n"));
    rec.expectAny(QStringLiteral("ethtool"), "\tLink detected: yes\n");
    thread->onePass();
    QMutexLocker lock(&g_SYS_pileTextLocker);
    EXPECT_TRUE(g_SYS_pileparam[0].eth0Gateway.isEmpty());
}

// Checks the two readers behind the failover decisions: the gateway taken from the route table and
// the uplink state taken from the status files.
TEST_F(NetOpThreadTest, RouteAndStatusChecks)
{
    const QByteArray table = "Kernel IP routing table\n"
                             "Destination     Gateway         Genmask         Flags Metric Ref    Use Iface\n"
                             "0.0.0.0         10.0.0.1        0.0.0.0         UG    0      0        0 wlan0\n"
                             "default         192.168.1.1     0.0.0.0         UG    0      0        0 eth0\n";
    rec.expect(QStringLiteral("route"), {QStringLiteral("-n")}, table);
    EXPECT_EQ(thread->checkRouteConfig(QStringLiteral("eth0")), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(thread->checkRouteConfig(QStringLiteral("wlan0")), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(thread->checkRouteConfig(QStringLiteral("wwan0")), QString());

    // Only the first line counts, and it must match from its first character: a leading space or
    // an earlier line makes it a failure. A carriage return or a missing line end does no harm.
    struct Case {
        QByteArray content;
        int result;
    } cases[] = {
        {"eth0_status: success\n", 0}, {"eth0_status: success\r\nmore\n", 0}, {"eth0_status: success", 0},
        {"eth0_status: fail\n", -1},   {"other\neth0_status: success\n", -1}, {" eth0_status: success\n", -1},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../log/eth0_status.txt"), c.content));
        EXPECT_EQ(thread->CheckInternetStus(CNetOpThread::NET_ETH0), c.result) << c.content.constData();
    }
    EXPECT_EQ(thread->CheckInternetStus(CNetOpThread::NET_WIFI), -1); // no file
    EXPECT_EQ(thread->CheckInternetStus(CNetOpThread::NET_ETH1), -1);
}

// The three firmware flags are set together, and each pass takes one of them. The upload turn runs
// in each pass as well, whether or not a flag was taken.
TEST_F(NetOpThreadTest, PassTakesOneFirmwareFlagAndRunsTheUploads)
{
    // "PC" as second argument turns the uplink handling off, so the passes do only the firmware
    // and upload work.
    thread = std::make_unique<CNetOpThread>(QStringLiteral("NetOp_Thread_Name"), QByteArray("PC"));
    auto *pile = new Charge_RunStopThread(0, 0, QStringLiteral("pile"));
    // The network thread finds the gun thread through this global slot. The slot is cleared before
    // the object is deleted below, so it never points at freed memory.
    Charge_RunStop_Thread[gunIndex(0, 0)] = pile;
    testsupport::RecordingOcpp201Client ocpp201;
    ChargingClients::setOcpp201(0, &ocpp201);
    pile->UpdateTimeoutFlag = 1;
    pile->SignedUpdateTimeoutFlag = 1;
    pile->LocalUpgradeFlag = 1;
    // The digits stand for the update, the signed update and the local upgrade flag. "011" after
    // the first pass means that the plain update was taken first and the other two still wait.
    auto flags = [pile] {
        return QString::number(pile->UpdateTimeoutFlag) + QString::number(pile->SignedUpdateTimeoutFlag)
               + QString::number(pile->LocalUpgradeFlag);
    };
    QStringList seen;
    for (int pass = 0; pass < 4; ++pass) {
        thread->onePass();
        seen << flags();
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("011"), QStringLiteral("001"), QStringLiteral("000"),
                                 QStringLiteral("000")}));
    EXPECT_EQ(ocpp201.count(QStringLiteral("mythread_DiagnosticsFlag_run()")), 4);
    // An OCPP 1.6 client takes the turn instead.
    testsupport::RecordingOcpp16Client ocpp16;
    // The OCPP 2.0.1 client stays registered. Its count remaining at 4 shows that the 1.6 client
    // has precedence and that the two are not both called.
    ChargingClients::setOcpp16(0, &ocpp16);
    thread->onePass();
    EXPECT_EQ(ocpp16.count(QStringLiteral("mythread_DiagnosticsFlag_run()")), 1);
    EXPECT_EQ(ocpp201.count(QStringLiteral("mythread_DiagnosticsFlag_run()")), 4);
    // On a PC no uplink command was run and netType stays Ethernet.
    EXPECT_TRUE(rec.calls().isEmpty());
    Charge_RunStop_Thread[gunIndex(0, 0)] = nullptr;
    delete pile;
}

// Opens 4G with and without a script that can start. If the start fails, Wi-Fi takes over: it is
// used as it is when its status file reports success, and restarted otherwise.
TEST_F(NetOpThreadTest, FourGStartWhenTheScriptCannotStart)
{
    struct Case {
        const char *name;
        bool modbusClient;
        bool startFails;
        bool wifiFile;
        bool result;
        QStringList commands; // blocking commands besides the detached start
        int wifiOnline;
    } cases[] = {
        {"script started", false, false, false, false, {}, 0},
        {"a Modbus client holds the link", true, false, false, true, {}, 0},
        {"fails, Wi-Fi online", false, true, true, true, {}, 1},
        {"fails, Wi-Fi restarted",
         false,
         true,
         false,
         true,
         {QStringLiteral("wifi.sh -i 8821 -s station -p ***"), QStringLiteral("ethtool eth0"),
          QStringLiteral("ifconfig eth0 down"), QStringLiteral("ifconfig eth0 up")},
         0},
    };
    g_SYS_pileparam[0].use_wifi = 1;
    rec.expectAny(QStringLiteral("wifi.sh"));
    rec.expectAny(QStringLiteral("ifconfig"));
    rec.expect(QStringLiteral("ethtool"), kEthtool, "\tLink detected: no\n");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        thread = std::make_unique<CNetOpThread>(QStringLiteral("NetOp_Thread_Name"), QByteArray());
        g_SYS_pileparam[0].use_ModbusTCP = c.modbusClient;
        // The Modbus case needs both the setting and the link flag. The modem is then left alone,
        // and the call returns true without any command.
        g_SYS_pileData[0].modbusLinkFlag = c.modbusClient;
        writeStatus("wifi", c.wifiFile);
        if (c.startFails)
            rec.failToStart(QStringLiteral("ec20.sh"));
        else
            rec.expectDetached(QStringLiteral("ec20.sh"));
        rec.clearCalls();
        EXPECT_EQ(thread->NetOpen(CNetOpThread::NET_4G), c.result);
        QStringList blocking;
        // Detached starts are left out here and counted below, so the list shows only what the
        // fallback to Wi-Fi ran.
        for (const RecordedCommand &cmd : rec.calls())
            if (!cmd.detached)
                blocking << cmd.line();
        EXPECT_EQ(blocking, c.commands);
        // A failed start still counts as one attempt. Zero is expected only where the Modbus
        // client holds the link.
        EXPECT_EQ(detachedStarts(QStringLiteral("ec20.sh")), c.modbusClient ? 0 : 1);
        // Wi-Fi is marked online only in the case where the fallback found a success line in its
        // status file; restarting it does not set the mark.
        EXPECT_EQ(thread->state().uplinkOnline[CNetOpThread::NET_WIFI], c.wifiOnline);
    }
}
