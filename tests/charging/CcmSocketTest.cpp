// The module socket server against the module peer on 127.0.0.1, with the
// station clock replaced so that accept, receive and answer waits run fast.
#include "CcmModulePeer.h"
#include "Eventually.h"
#include "FakeClock.h"
#include "FreePort.h"

#include "ccm/CCM_Socket.h"
#include "ccm/CcmCommands.h"
#include "ccm/CcmFrame.h"
#include "ccm/CcmLog.h"
#include "ccm/CcmReports.h"
#include "records/PileData.h"
#include "runtime/ListenPorts.h"

#include <QMutex>
#include <QStringList>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using testsupport::CcmModulePeer;

namespace {

using testsupport::freePort;

// Drives the server's static calls at index 0 against a peer on a free local port. Each log row is
// kept as one string "table|section|key|value", so a test checks what was logged by counting the
// rows that contain a given piece.
class CcmSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("OPERATING_ENVIRONMENT", "PC");
        // The sockets are static and outlive a test. A listener left open by an earlier one would
        // make the next open return -1.
        CCM_Socket::closeAll(0);
        port = freePort();
        // Has to come before the open, which binds to the port registered here.
        tcu::setListenPort(tcu::ListenPort::CcmDc, port);
        ccm::setLogSink(
            [this](const QString &table, int, const QString &section, const QString &key, const QString &value) {
                // Rows can be added from the reader thread of the answer-wait test while the test
                // thread counts them.
                QMutexLocker lock(&logLock);
                rows << table + "|" + section + "|" + key + "|" + value;
            });
    }
    void TearDown() override
    {
        // The connections go down while the sink is still set, and the sink is removed last. It
        // captures this fixture, so it must not stay registered once the rows and their lock are
        // gone.
        peer.close();
        CCM_Socket::closeAll(0);
        tcu::setListenPort(tcu::ListenPort::CcmDc, 0);
        ccm::setLogSink(nullptr);
    }
    // Counts rows, not occurrences, since contains() adds 0 or 1 for each row. A part may reach
    // over the separator: "socket_Sever_bind|Error" ties the value to the end of its key.
    int rowsWith(const QString &part)
    {
        QMutexLocker lock(&logLock);
        int n = 0;
        for (const QString &r : rows)
            n += r.contains(part);
        return n;
    }
    // The peer can connect before the accept is called, because the kernel completes the
    // connection on the listening socket. The wait afterwards only picks it up, so no second
    // thread is needed.
    void connectPeer()
    {
        ASSERT_EQ(CCM_Socket::CCM_Server_Open_Socket(0), 1);
        ASSERT_TRUE(peer.connectTo(port));
        ASSERT_EQ(CCM_Socket::waitCCM_Connect(0), 1);
    }

    quint16 port = 0;
    CcmModulePeer peer;
    QMutex logLock;
    QStringList rows;
};

} // namespace

TEST_F(CcmSocketTest, OpenRefusesUnknownKindAndSecondOpen)
{
    EXPECT_EQ(CCM_Socket::CCM_Server_Open_Socket(2), -1);
    EXPECT_EQ(rowsWith("Pile|CCM|CCM_TYPE|Error"), 1);
    // A kind that has not been opened reports port 0.
    EXPECT_EQ(CCM_Socket::boundPort(1), 0);
    EXPECT_EQ(CCM_Socket::CCM_Server_Open_Socket(0), 1);
    EXPECT_EQ(rowsWith("CCM_DC_Sever_Prot|Open"), 1);
    EXPECT_EQ(CCM_Socket::boundPort(0), port);
    EXPECT_EQ(CCM_Socket::CCM_Server_Open_Socket(0), -1);
}

TEST_F(CcmSocketTest, BindFailureClosesAndLogs)
{
    // The zeroed address means every local interface, so this listener clashes with the server's
    // bind whichever local address that uses.
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);
    // The failed open must not be remembered as an open listener, or the retry after the blocker
    // is closed would get the -1 of a second open.
    EXPECT_EQ(CCM_Socket::CCM_Server_Open_Socket(0), -1);
    EXPECT_EQ(rowsWith("socket_Sever_bind|Error"), 1);
    ::close(blocker);
    EXPECT_EQ(CCM_Socket::CCM_Server_Open_Socket(0), 1); // the next attempt starts afresh
}

TEST_F(CcmSocketTest, ConnectingSetsTheLinkFlag)
{
    g_SYS_pileData[0].CCM_Network_Status = 1;
    testsupport::FakeClock clock;
    testsupport::ScopedClock scoped(clock);
    connectPeer();
    EXPECT_EQ(g_SYS_pileData[0].CCM_Network_Status.load(), 1);
    EXPECT_EQ(CCM_Socket::relinkSeconds(), 30);
    EXPECT_EQ(rowsWith("DC_CCM_client_sock_eth1|Ok"), 1);
    // The leading bar ties the match to the start of the key, so a longer key ending in the same
    // name would not count.
    EXPECT_EQ(rowsWith("|DC_CCM_client_sock|Ok"), 1);
}

TEST_F(CcmSocketTest, AcceptWaitsRotate)
{
    testsupport::FakeClock clock;
    testsupport::ScopedClock scoped(clock);
    ASSERT_EQ(CCM_Socket::CCM_Server_Open_Socket(0), 1);
    // Each failed wait moves on to the next length and the third wraps round. Four failures use
    // 30, 40, 50 and 30 s, which leaves 40 s as the next one, as checked after the loop.
    for (int expected : {30, 40, 50, 30}) {
        const qint64 start = clock.nowMs();
        EXPECT_EQ(CCM_Socket::waitCCM_Connect(0), -1);
        const qint64 waited = clock.nowMs() - start;
        EXPECT_GE(waited, expected * 1000) << expected;
        // The wait may overshoot its length by less than one second of station time.
        EXPECT_LT(waited, expected * 1000 + 1000) << expected;
        EXPECT_EQ(g_SYS_pileData[0].CCM_Network_Status.load(), 0);
    }
    EXPECT_EQ(CCM_Socket::relinkSeconds(), 40);
    ASSERT_TRUE(peer.connectTo(port));
    EXPECT_EQ(CCM_Socket::waitCCM_Connect(0), 1);
    EXPECT_EQ(CCM_Socket::relinkSeconds(), 30); // the next wait after a connection is 30 s
}

TEST_F(CcmSocketTest, ReceivesReportsAndClosesAfterThreeFailedReceives)
{
    testsupport::FakeClock clock;
    testsupport::ScopedClock scoped(clock);
    connectPeer();
    ASSERT_TRUE(peer.sendReport(0x10, QByteArray(1, 1)));
    uint8_t buf[4096];
    ccm::FrameAssembler assembler;
    QVector<ccm::Frame> frames;
    // One receive may return only part of a frame. The assembler keeps the bytes between calls, so
    // it is fed until a whole frame comes out.
    while (frames.isEmpty()) {
        const int n = CCM_Socket::CCM_Server_Recv(0, buf, sizeof buf);
        ASSERT_GT(n, 0);
        frames += assembler.feed(buf, n);
    }
    EXPECT_EQ(frames[0].code, 0x10);

    // A silent module: three receives of 10 s, then the connection is closed.
    const qint64 start = clock.nowMs();
    EXPECT_LT(CCM_Socket::CCM_Server_Recv(0, buf, sizeof buf), 0);
    EXPECT_GE(clock.nowMs() - start, 30000);
    EXPECT_EQ(rowsWith("recv_DC_CCM|Timout"), 1);
    // The counter stands at 1 after the whole silent call, not at 3 for its time-outs.
    EXPECT_EQ(CCM_Socket::CCM_Server_Recv_timeOut_Cnt.load(), 1);
    // A receive on the closed connection fails at once, without a second row.
    const qint64 again = clock.nowMs();
    EXPECT_LT(CCM_Socket::CCM_Server_Recv(0, buf, sizeof buf), 0);
    // An unchanged clock shows that the call returned without waiting.
    EXPECT_EQ(clock.nowMs(), again);
    EXPECT_EQ(rowsWith("recv_DC_CCM|Timout"), 1);
    EXPECT_TRUE(testsupport::eventually([&] { return peer.peerClosed(); }, 2000));
}

TEST_F(CcmSocketTest, PeerClosingGivesZero)
{
    connectPeer();
    peer.close();
    uint8_t buf[64];
    // Zero means that the module closed the connection. Time-outs and a closed socket on this side
    // give a negative result, so callers can tell them apart.
    EXPECT_EQ(CCM_Socket::CCM_Server_Recv(0, buf, sizeof buf), 0);
}

TEST_F(CcmSocketTest, SendWritesTheWholeFrameWithTrailingZero)
{
    connectPeer();
    const QByteArray frame = ccm::buildCommandFrame(ccm::CMD_CARD_ACK, ccm::buildCmd15(3));
    EXPECT_EQ(CCM_Socket::CCM_ServerSend(0, reinterpret_cast<const uint8_t *>(frame.constData()), frame.size()), 1);
    CcmModulePeer::Command c;
    ASSERT_TRUE(peer.waitForCommand(0x15, 2000, &c));
    EXPECT_EQ(c.payload, QByteArray(1, 3));
    EXPECT_EQ(peer.badFrames(), 0);
}

TEST_F(CcmSocketTest, AnswerWaitAnsweredTimedOutOrLinkDown)
{
    testsupport::FakeClock clock;
    testsupport::ScopedClock scoped(clock);
    connectPeer();
    std::atomic<bool> stop{false};
    // Stands in for the module reader: it turns each received report into its answer bit, which
    // SemPend on the test thread polls. Codes without an answer bit give 0 and are skipped.
    std::thread reader([&] {
        ccm::FrameAssembler assembler;
        uint8_t buf[4096];
        while (!stop.load()) {
            const int n = CCM_Socket::CCM_Server_Recv(0, buf, sizeof buf);
            if (n <= 0)
                break;
            for (const ccm::Frame &f : assembler.feed(buf, n))
                if (const int bit = ccm::reportAnswerBit(f.code))
                    CCM_Socket::SemPost(0, unsigned(bit));
        }
    });

    Gun_Data_struct gun;
    gun.W_Start_CMD = 1;
    const QByteArray start = ccm::buildCommandFrame(ccm::CMD_START_STOP, ccm::buildCmd09(1, gun, 0));
    // Cleared before the send. A bit left from earlier would count as the answer, and clearing
    // after the send could wipe out a quick reply.
    CCM_Socket::SemClear(0, 16);
    ASSERT_EQ(CCM_Socket::CCM_ServerSend(0, reinterpret_cast<const uint8_t *>(start.constData()), start.size()), 1);
    int timedOut = -1;
    EXPECT_EQ(CCM_Socket::SemPend(0, 16, timedOut), CCM_Socket::AnswerWait::Answered);
    EXPECT_EQ(timedOut, 0);
    EXPECT_TRUE(CCM_Socket::GetRecvCpltFlg(0, 16)); // the wait does not clear the bit
    stop = true;
    // The stop flag is looked at only between receives, so the blocked receive needs a report to
    // return. Left silent, it would run into its time-outs and close the connection the later
    // steps use.
    peer.sendReport(0x06, QByteArray()); // wake the reader
    reader.join();

    // No answer: 3 s of polls, then timed out.
    CCM_Socket::SemClear(0, 16);
    const qint64 begin = clock.nowMs();
    EXPECT_EQ(CCM_Socket::SemPend(0, 16, timedOut), CCM_Socket::AnswerWait::TimedOut);
    EXPECT_EQ(timedOut, 1);
    EXPECT_GE(clock.nowMs() - begin, 3000);
    EXPECT_LT(clock.nowMs() - begin, 3500);

    // Link down: the wait ends at once with one row; sends are refused.
    g_SYS_pileData[0].CCM_Network_Status = 0;
    const qint64 down = clock.nowMs();
    EXPECT_EQ(CCM_Socket::SemPend(0, 16, timedOut), CCM_Socket::AnswerWait::LinkDown);
    // The flag is 1 only for a time-out. An answer and a lost link both give 0, so only the return
    // value tells those two apart.
    EXPECT_EQ(timedOut, 0);
    EXPECT_EQ(clock.nowMs(), down);
    EXPECT_EQ(rowsWith("CCM_Network_Status=false  exit SemPend"), 1);
    const int before = peer.countCommands(0x09);
    EXPECT_EQ(CCM_Socket::CCM_ServerSend(0, reinterpret_cast<const uint8_t *>(start.constData()), start.size()), 0);
    EXPECT_EQ(rowsWith("CCM_Network_Status=false exit Send"), 1);
    // real time in which the frame would arrive
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(peer.countCommands(0x09), before);
}

TEST_F(CcmSocketTest, FailedSendIsRetriedAndLogged)
{
    testsupport::FakeClock clock;
    testsupport::ScopedClock scoped(clock);
    connectPeer();
    CCM_Socket::closeClient(0); // link flag still up, connection gone
    const QByteArray frame = ccm::buildCommandFrame(ccm::CMD_RECORD_ACK, ccm::buildCmd23());
    EXPECT_EQ(CCM_Socket::CCM_ServerSend(0, reinterpret_cast<const uint8_t *>(frame.constData()), frame.size()), 0);
    // One failing send leaves ten rows with the same dump before it gives up and returns 0. The
    // command in the row is in hex, the same 23 as the fourth byte of the frame.
    EXPECT_EQ(rowsWith("[CMD = 23][FULL][DATA = EA 5A A5 23 01 00 00 0D]"), 10);
}

// 66 modulo 64 is 2, so setting bit 66 gives 1 << 2 = 4. Without the modulo, shifting a 64-bit
// value by 66 would be undefined.
TEST(CcmSocketBits, BitOperationsTakeTheBitModulo64)
{
    uint64_t w = 0;
    CCM_Socket::Set_bit(w, 66);
    EXPECT_EQ(w, 4u);
    EXPECT_TRUE(CCM_Socket::Get_bit(w, 2));
    CCM_Socket::Clear_bit(w, 2);
    EXPECT_EQ(w, 0u);
}
