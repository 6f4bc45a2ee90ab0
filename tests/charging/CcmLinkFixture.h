// Fixture of the module link tests: a temporary working tree, the fake clock
// paced by both ends of the link,
// the station's module port on a free loopback port, a two-gun pile with its
// gun objects (not started: their records are what the link writes), and
// the writer and reader threads started on demand against the module peer.
#pragma once

#include "CcmModulePeer.h"
#include "ChargeThreadsTeardown.h"
#include "Eventually.h"
#include "FakeClock.h"
#include "FreePort.h"
#include "TempWorkTree.h"

#include "ccm/CCM_ReadThread.h"
#include "ccm/CCM_Socket.h"
#include "ccm/CCM_WriteThread.h"
#include "ccm/CcmLog.h"
#include "gun/Charge_RunStopThread.h"
#include "record/ChargeBatchWriter.h"
#include "records/ModuleInfo.h"
#include "records/Ocpp16Keys.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/ListenPorts.h"

#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ccmtest {

using testsupport::freePort;

using testsupport::eventually;

// The fake clock standing still while either end of the module link has bytes
// to read: the peer sees each command at the time the station sent it, and
// the station takes each answer and report before its waits run out, however
// late a busy machine lets either side read. A receiver's own step (it looks
// only when its socket is empty) waits for the peer alone. The pace gives up
// after a while, so a side that never reads slows a test and never hangs it.
class PeerPacedClock : public testsupport::FakeClock {
public:
    PeerPacedClock(qint64 startMs, unsigned yieldMs, const testsupport::CcmModulePeer &peer)
        : FakeClock(startMs, yieldMs), m_peer(peer)
    {
    }

    // The writer pauses after each frame it sends with its frame lock held,
    // and the receiver takes that lock to handle a report: a pause there
    // waits for the peer alone, as waiting for the receiver would only stall
    // both ends. The writer's waits for an answer are condition waits and
    // wait for both.
    void setFrameLockHolder(const QThread *writer) { m_frameHolder.store(writer); }

    void sleepMs(quint32 ms) override
    {
        pace(QThread::currentThread() != m_frameHolder.load());
        FakeClock::sleepMs(ms);
    }

    void waitOn(std::condition_variable &, std::unique_lock<std::mutex> &lock, qint64 dueMs, quint32 stepMs) override
    {
        qint64 step = stepMs > 0 ? qint64(stepMs) : 1;
        if (dueMs != tcu::NO_DUE) {
            const qint64 left = dueMs - monoMs();
            if (left <= 0)
                return;
            step = qMin(step, left);
        }
        lock.unlock();
        pace(true);
        FakeClock::sleepMs(quint32(step));
        lock.lock();
    }

    bool waitReadable(int fd, qint64 dueMs, quint32 stepMs) override
    {
        m_receiverFd.store(fd);
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            return true;
        qint64 step = stepMs > 0 ? qint64(stepMs) : 1;
        if (dueMs != tcu::NO_DUE) {
            const qint64 left = dueMs - monoMs();
            if (left <= 0)
                return false;
            step = qMin(step, left);
        }
        eventually([this] { return m_peer.caughtUp(); }, PACE_LIMIT_MS, 1);
        FakeClock::sleepMs(quint32(step));
        return false;
    }

private:
    static constexpr int PACE_LIMIT_MS = 2000;

    void pace(bool withReceiver)
    {
        eventually([this, withReceiver] { return m_peer.caughtUp() && (!withReceiver || receiverCaughtUp()); },
                   PACE_LIMIT_MS, 1);
    }

    // Nothing unread on the socket the station last received from (a socket
    // that was closed and its number reused for a file counts as read).
    bool receiverCaughtUp() const
    {
        const int fd = m_receiverFd.load();
        int type = 0;
        socklen_t len = sizeof type;
        int unread = 0;
        if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0)
            return true;
        return ::ioctl(fd, FIONREAD, &unread) != 0 || unread == 0;
    }

    const testsupport::CcmModulePeer &m_peer;
    std::atomic<int> m_receiverFd{-1};
    std::atomic<const QThread *> m_frameHolder{nullptr};
};

class CcmLinkTest : public ::testing::Test {
protected:
    explicit CcmLinkTest(unsigned yieldMs = 1) : clock(1700000000000LL, yieldMs, peer) {}

    void SetUp() override
    {
        qputenv("OPERATING_ENVIRONMENT", "PC");
        CCM_Socket::closeAll(0);
        port = freePort();
        tcu::setListenPort(tcu::ListenPort::CcmDc, port);
        ccm::setLogSink([](const QString &, int, const QString &, const QString &, const QString &) {});
        tree.writeFile("../setting/sys_standard.ini", "");
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        g_SYS_pileparam[0].Qun_Cnt = 2;
        // The pile's maxima as the DC parameter file and the module's report give
        // them: at 0 the limit step would hold a running charge at 0 A (suspended).
        g_SYS_pileparam[0].Pile_Max_Cur = 2500; // 250 A
        g_SYS_pileparam[0].pile_Max_PW = 120; // kW
        copyText(g_SYS_pileparam[0].pileCode, "PILE-7");
        ocpp16_keys[0].TransactionMessageAttempts = 0;
        for (auto &q : g_SYS_QunPARAM)
            q.two_gun_mod = 0;
        resetPileData();
        for (int g = 0; g <= 2; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
        CUtil::setThreadSync(true);
    }

    void TearDown() override
    {
        stopKeepAlive();
        if (reader)
            reader->requestInterruption();
        if (writer)
            writer->requestInterruption();
        peer.close();
        g_SYS_pileData[0].CCM_Network_Status.store(0);
        clock.setFrameLockHolder(nullptr);
        delete reader;
        delete writer;
        reader = nullptr;
        writer = nullptr;
        CCM_RThread[0] = nullptr;
        CCM_WThread[0] = nullptr;
        testsupport::deleteChargeThreads(0);
        // The record writer is the process's: a running record a gun of this
        // case handed it would be written into the next case's files (over
        // the record of the same number there). Nothing handed outlives the case.
        ChargeBatchWriter::powerCut();
        CCM_Socket::closeAll(0);
        tcu::setListenPort(tcu::ListenPort::CcmDc, 0);
        ccm::setLogSink(nullptr);
        CUtil::setThreadSync(false);
        resetPileData();
    }

    static void resetPileData()
    {
        _SYS_pile_Data &pd = g_SYS_pileData[0];
        pd.CCM_Network_Status.store(0);
        pd.CCM_RealDataFlag.store(0);
        for (int s = 0; s < PILE_SLOTS; ++s) {
            pd.Received_cardStartup[s].store(0);
            std::memset(pd.Received_cardNumber[s], 0, ID_TOKEN_SIZE);
        }
    }

    Charge_RunStopThread *gun(int g) { return Charge_RunStop_Thread[gunIndex(0, g)]; }

    void startWriter()
    {
        writer = new CCM_WriteThread(0, QStringLiteral("writer"));
        CCM_WThread[0] = writer;
        clock.setFrameLockHolder(writer);
        writer->start();
    }
    void startReader()
    {
        reader = new CCM_ReadThread(0, QStringLiteral("reader"));
        CCM_RThread[0] = reader;
        reader->start();
    }
    // Link up without a reader: the test plays the reader's part.
    void linkWithoutReader()
    {
        ASSERT_EQ(CCM_Socket::CCM_Server_Open_Socket(0), 1);
        ASSERT_TRUE(peer.connectTo(port));
        ASSERT_EQ(CCM_Socket::waitCCM_Connect(0), 1);
    }
    // Both threads against the peer; the peer keeps the link busy so that the
    // reader's receive time-outs (fast on the fake clock) do not drop it. The
    // suites whose long waits run the clock faster keep it busier.
    void startLink(unsigned keepAliveMs = 10)
    {
        startWriter();
        startReader();
        ASSERT_TRUE(peer.connectTo(port, 5000));
        ASSERT_TRUE(eventually([] { return g_SYS_pileData[0].CCM_Network_Status.load() == 1; }));
        startKeepAlive(keepAliveMs);
    }
    void startKeepAlive(unsigned intervalMs = 10)
    {
        m_keepAlive.store(true);
        m_keepThread = std::thread([this, intervalMs] {
            while (m_keepAlive.load()) {
                peer.sendReport(0x06, QByteArray(1, '\0'));
                QThread::msleep(intervalMs); // the peer's pace
            }
        });
    }
    void stopKeepAlive()
    {
        m_keepAlive.store(false);
        if (m_keepThread.joinable())
            m_keepThread.join();
    }

    testsupport::TempWorkTree tree;
    testsupport::CcmModulePeer peer;
    PeerPacedClock clock;
    testsupport::ScopedClock scoped{clock};
    quint16 port = 0;
    CCM_WriteThread *writer = nullptr;
    CCM_ReadThread *reader = nullptr;

private:
    std::atomic<bool> m_keepAlive{false};
    std::thread m_keepThread;
};

} // namespace ccmtest
