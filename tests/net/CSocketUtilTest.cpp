// Central-system socket against a WebSocket server on 127.0.0.1.
#include "NetFixture.h"

#include "Eventually.h"
#include "ManualClock.h"
#include "RecordingRunner.h"
#include "WebSocketFrameCodec.h"
#include "WebSocketHandshake.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

using nettest::PeerConnection;
using nettest::WsTestPeer;

namespace {

// Serves the good answer and keeps the connection until the client leaves.
void acceptAndHold(PeerConnection &c, QByteArray *request)
{
    // Blocks until the station's upgrade request has arrived. An empty result means that no
    // request came, so there is no key to answer.
    const QByteArray req = c.readRequest();
    // The copy is made while the test body is still inside connectPlatform(), so a test may read
    // it only after peer.join(). Tests that do not look at the request pass nullptr.
    if (request)
        *request = req;
    if (!req.isEmpty()) {
        c.send(PeerConnection::goodAnswer(req));
        // Holding the connection keeps the link up while the test checks its state. The hold ends
        // when the client shuts its socket down, or at the limit of 5000.
        c.waitClosed(5000);
    }
}

} // namespace

TEST_F(NetFixture, PlainConnectSendsTheRequestAndBringsTheLinkUp)
{
    WsTestPeer peer;
    // The socket goes to the address given here, not to cfg.handshake.serverPort: other tests
    // connect without ever setting that port.
    resolveTo({peer.port()});
    cfg.handshake.serverPort = peer.port();
    QByteArray request;
    peer.serve([&](PeerConnection &c) { acceptAndHold(c, &request); });

    ASSERT_EQ(CSocketUtil::connectPlatform(0, false), 0);
    EXPECT_EQ(CSocketUtil::gettNetSignal(0), 1);
    EXPECT_EQ(g_SYS_pileData[0].platformLinkUp.load(), 1);
    EXPECT_TRUE(CSocketUtil::get_Socket_flag(0));
    // The peer sits in waitClosed() until this shutdown, so it has to come before join(), or the
    // join would last until the hold runs out.
    CSocketUtil::shutdownSocket(0, 2);
    peer.join();

    // The key differs from one connect to the next, so it is taken from the received request and
    // put back into buildRequest(). That allows a comparison of the whole request byte for byte.
    const QByteArray key = PeerConnection::keyOf(request);
    // RFC 6455 asks for a nonce of 16 bytes, sent as Base64, so the length is checked after
    // decoding.
    EXPECT_EQ(QByteArray::fromBase64(key).size(), 16);
    EXPECT_EQ(request, ws::WebSocketHandshake::buildRequest(cfg.handshake, key));
    EXPECT_FALSE(request.contains("Authorization"));
    EXPECT_TRUE(rowsContain("ConnectPlatform|Connect socket|Success"));
    EXPECT_TRUE(rowsContain("ConnectPlatform|connect with ocpp-platform|Success"));
    EXPECT_TRUE(rowsContain("HANDSHAKE|_sRequest|send handshake ok!"));
}

TEST_F(NetFixture, RefusedFirstAddressFallsThroughToTheNext)
{
    WsTestPeer peer;
    // The order matters: the closed port comes first, so a link can only come up if
    // connectPlatform() goes on to the second address after the refusal.
    resolveTo({nettest::closedPort(), peer.port()});
    peer.serve([&](PeerConnection &c) { acceptAndHold(c, nullptr); });
    ASSERT_EQ(CSocketUtil::connectPlatform(0, false), 0);
    CSocketUtil::shutdownSocket(0, 2);
    EXPECT_TRUE(peer.join());
    // 111 is ECONNREFUSED on Linux. The row for the refused address stays in the log beside the
    // later success.
    EXPECT_TRUE(rowsContain("ConnectPlatform|Connect socket|[Failed (111)"));
    EXPECT_TRUE(rowsContain("ConnectPlatform|Connect socket|Success"));
}

TEST_F(NetFixture, RefusedServerReportsFailureAndLinkDown)
{
    resolveTo({nettest::closedPort()});
    CSocketUtil::setNetSignal(0, 1);
    EXPECT_EQ(CSocketUtil::connectPlatform(0, false), -1);
    EXPECT_TRUE(rowsContain("ConnectPlatform|Connect socket|Failed"));
    EXPECT_FALSE(CSocketUtil::get_Socket_flag(0));
    // a link that is not established sends nothing and says so
    EXPECT_FALSE(CSocketUtil::writeSocket(0, QByteArray("x")));
    // A write of no bytes counts as done even with the link down, since there is nothing that
    // could fail to be sent. The null pointer goes with length 0.
    EXPECT_TRUE(CSocketUtil::writeSocket(0, nullptr, 0));
}

TEST_F(NetFixture, ParameterWithControlCharactersNeverReachesTheServer)
{
    WsTestPeer peer;
    resolveTo({peer.port()});
    // The pile code becomes part of the request path. Its CR LF would end that line early and turn
    // the rest into a header of its own, so the whole connect is refused instead.
    cfg.handshake.pileCode = "CP01\r\nX-Injected: 1";
    EXPECT_EQ(CSocketUtil::connectPlatform(0, false), -1);
    EXPECT_TRUE(rowsContain("Refused: control character in pileCode"));
}

TEST_F(NetFixture, AnswersOfTheServer)
{
    struct Case {
        const char *name;
        // A function rather than fixed bytes, because a valid accept value depends on the key in
        // the request just received.
        std::function<QByteArray(const QByteArray &)> answer;
        int result;
    };
    // The bad answers all expect -1. The good one is the control: it takes the same route through
    // the loop and must give 0, which shows that the others fail because of their answers.
    const Case cases[] = {
        {"status 200", [](const QByteArray &) { return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); },
         -1},
        {"wrong accept",
         [](const QByteArray &r) {
             // The replacement is a well-formed accept value computed from another key, so a check
             // of the header's presence or length would not be enough to refuse it.
             return PeerConnection::goodAnswer(r).replace(ws::WebSocketHandshake::acceptFor(PeerConnection::keyOf(r)),
                                                          ws::WebSocketHandshake::acceptFor("other"));
         },
         -1},
        {"missing accept",
         [](const QByteArray &r) {
             // The requested sub-protocol is echoed back, so a wrong sub-protocol cannot be what
             // gets this answer refused.
             return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nSec-WebSocket-Protocol: "
                    + PeerConnection::header(r, "Sec-WebSocket-Protocol") + "\r\n\r\n";
         },
         -1},
        {"other sub-protocol",
         [](const QByteArray &r) { return PeerConnection::goodAnswer(r).replace("ocpp1.6", "ocpp2.0.1"); }, -1},
        {"good answer", [](const QByteArray &r) { return PeerConnection::goodAnswer(r); }, 0},
    };
    for (const Case &tc : cases) {
        // Every case has a server of its own on a new port, so the address has to be set again
        // before each connect.
        WsTestPeer peer;
        resolveTo({peer.port()});
        peer.serve([&](PeerConnection &c) {
            const QByteArray req = c.readRequest();
            c.send(tc.answer(req));
            c.waitClosed(5000);
        });
        EXPECT_EQ(CSocketUtil::connectPlatform(0, false), tc.result) << tc.name;
        EXPECT_EQ(CSocketUtil::gettNetSignal(0), tc.result == 0 ? 1 : 0) << tc.name;
        if (tc.result != 0) {
            // -1 marks a slot without a socket. After a failed handshake the descriptor must
            // already be gone, before the clean-up below runs.
            EXPECT_EQ(CSocketUtil::g_platformSocket[0].load(), -1) << tc.name;
            EXPECT_TRUE(rowsContain("ConnectPlatform|handshake with ocpp-platform|Failed")) << tc.name;
        }
        // This runs after failures too. It lets the peer's waitClosed() return in the good case
        // and leaves slot 0 free for the next connect.
        CSocketUtil::shutdownSocket(0, 2);
        CSocketUtil::closeSocket(0);
        peer.join();
    }
}

TEST_F(NetFixture, AnswerSplitOverTwoReadsKeepsTheFollowingFrame)
{
    WsTestPeer peer;
    resolveTo({peer.port()});
    peer.serve([&](PeerConnection &c) {
        const QByteArray answer = PeerConnection::goodAnswer(c.readRequest());
        // Twenty bytes cannot hold the complete answer, whose accept value alone is 28 characters
        // long, so the station has to keep this piece and read on.
        c.send(answer.left(20));
        // read before the rest is sent, so the station reads the answer in two pieces
        EXPECT_TRUE(c.readByStation());
        // The frame leaves in the same send as the end of the answer, so one read can return both.
        // Bytes after the blank line already belong to the WebSocket stream and would be lost if
        // the handshake dropped them. 0x81 is a final text frame: 0x80 for the last fragment plus
        // opcode 1.
        c.send(answer.mid(20) + PeerConnection::frame(0x81, "[2,\"1\",\"Reset\",{}]"));
        c.waitClosed(5000);
    });
    ASSERT_EQ(CSocketUtil::connectPlatform(0, false), 0);
    EXPECT_EQ(CSocketUtil::takeHandshakeRest(0), PeerConnection::frame(0x81, "[2,\"1\",\"Reset\",{}]"));
    // Taking the rest also empties it, so the same frame cannot be handed to the reader twice.
    EXPECT_TRUE(CSocketUtil::takeHandshakeRest(0).isEmpty());
    CSocketUtil::shutdownSocket(0, 2);
    peer.join();
}

TEST_F(NetFixture, PlatformAnswerNeedsNoSubProtocol)
{
    WsTestPeer peer;
    resolveTo({peer.port()});
    // With this type an answer without Sec-WebSocket-Protocol is accepted, and the path ends in
    // the pile code followed by FF: CP01 becomes /ocpp/CP01FF.
    cfg.handshake.platformType = 1;
    QByteArray request;
    peer.serve([&](PeerConnection &c) {
        request = c.readRequest();
        c.send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: "
               + ws::WebSocketHandshake::acceptFor(PeerConnection::keyOf(request)) + "\r\n\r\n");
        c.waitClosed(5000);
    });
    EXPECT_EQ(CSocketUtil::connectPlatform(0, false), 0);
    CSocketUtil::shutdownSocket(0, 2);
    peer.join();
    EXPECT_TRUE(request.startsWith("GET /ocpp/CP01FF HTTP/1.1\r\n"));
    EXPECT_TRUE(rowsContain("ConnectPlatform|connect with not-ocpp-platform|Success"));
}

TEST_F(NetFixture, SilentServerGivesUpAfterElevenReads)
{
    WsTestPeer peer;
    resolveTo({peer.port()});
    std::atomic<bool> done{false};
    peer.serve([&](PeerConnection &c) {
        c.readRequest();
        // The peer stays connected without answering until connectPlatform() has returned. If it
        // closed earlier, the reads would end on the close and not on their time-outs.
        testsupport::eventually([&] { return done.load(); }, 60000, 10);
    });
    // a short real time-out stands in for the 60 s of the board
    CSocketUtil::setConnectTimeoutMs(20);
    // The result is stored and checked later, so that the time-out is restored and the peer
    // released whatever it is.
    const int rc = CSocketUtil::connectPlatform(0, false);
    // The time-out is set through a static call and would otherwise stay at 20 for the tests that
    // run after this one.
    CSocketUtil::setConnectTimeoutMs(60000);
    done = true;
    peer.join();
    EXPECT_EQ(rc, -1);
    // One row per read: with 20 ms each, eleven reads take about 220 ms of real time. The pauses
    // between them pass on the fake clock, where ten gaps of 1 s would make the 10000 ms checked
    // next.
    EXPECT_EQ(rows().filter("HANDSHAKE|recvsoket|[recvsoket][").size(), 11);
    EXPECT_GE(fakeClock.totalSleptMs(), 10000u);
}

TEST_F(NetFixture, UplinkBindingOutsideThePc)
{
    // With this variable unset, connectPlatform() goes by useNetPort, so each value below takes
    // its own way to failure although a server is listening.
    qunsetenv("OPERATING_ENVIRONMENT");
    WsTestPeer peer;
    resolveTo({peer.port(), peer.port()});
    const int before = useNetPort;

    useNetPort = 0; // no uplink: waits 1 s and fails without contacting the server
    EXPECT_EQ(CSocketUtil::connectPlatform(0, false), -1);
    EXPECT_GE(fakeClock.totalSleptMs(), 1000u);

    {
        testsupport::RecordingRunner runner;
        runner.expect("ethtool", {"wwan0"}, "Settings for wwan0:\n\tLink detected: no\n");
        useNetPort = 3; // modem without link: fails, the second address is not tried
        EXPECT_EQ(CSocketUtil::connectPlatform(0, false), -1);
        // Two addresses were resolved, yet ethtool ran once: the missing link ended the connect at
        // the first of them.
        EXPECT_EQ(runner.lines().size(), 1);
    }
    // 9 stands for no uplink, which is logged as a port error and not waited for as 0 is.
    useNetPort = 9;
    EXPECT_EQ(CSocketUtil::connectPlatform(0, false), -1);
    EXPECT_TRUE(rowsContain("ConnectPlatform|Connect socket|Port Err"));
    useNetPort = before;
    EXPECT_FALSE(rowsContain("Connect socket|Success"));
}

// A connect waiting for an uplink to be chosen stops waiting at once when one
// is chosen (and binds to it) or when its link is stopped; the clock stands
// still, so neither sat the wait out.
TEST_F(NetFixture, UplinkWaitEndsAtOnceOnChoiceOrStop)
{
    qunsetenv("OPERATING_ENVIRONMENT");
    WsTestPeer peer;
    resolveTo({peer.port()});
    const int before = useNetPort;
    // The manual clock starts at the fixture's current time, so time does not jump when it takes
    // over. The scope is declared after the clock and therefore ends before it.
    testsupport::ManualClock manual(fakeClock.nowMs());
    testsupport::ScopedClock scope(manual);

    struct Case {
        const char *what;
        std::function<void()> end;
        int modemLooks; // the chosen modem's link looked at
    };
    // The choice goes through setNetPort() because it has to wake a waiting connect. The direct
    // assignments to useNetPort in this test are made while no connect is running.
    const Case cases[] = {
        {"uplink chosen", [] { CSocketUtil::setNetPort(3); }, 1},
        {"link stopped", [] { CSocketUtil::stopConnecting(0); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::RecordingRunner runner;
        runner.expect("ethtool", {"wwan0"}, "Settings for wwan0:\n\tLink detected: no\n");
        useNetPort = 0;
        const qint64 start = manual.nowMs();
        std::atomic<int> rc{0};
        // The connect blocks on a clock that nobody advances, so it needs its own thread. The
        // result is atomic because two threads use it.
        std::unique_ptr<QThread> connecting(QThread::create([&] { rc = CSocketUtil::connectPlatform(0, false); }));
        connecting->start();
        // Ending the wait before it has begun would prove nothing, so the test first sees the
        // thread waiting on the clock. A connect that returns without waiting also stops this
        // poll, and the checks below then judge it.
        ASSERT_TRUE(testsupport::eventually(
            [&] { return manual.waitsOf(connecting.get()) > 0 || connecting->isFinished(); }, 10000, 1));
        c.end();
        ASSERT_TRUE(connecting->wait(10000)) << "still waiting";
        // Both cases fail: the chosen modem reports no link, and the stopped connect gives up. The
        // number of ethtool calls tells them apart, one against none.
        EXPECT_EQ(rc.load(), -1);
        EXPECT_EQ(manual.nowMs(), start) << "the wait was sat out";
        EXPECT_EQ(runner.lines().size(), c.modemLooks);
    }
    useNetPort = before;
    EXPECT_FALSE(rowsContain("Connect socket|Success"));
}

TEST_F(NetFixture, CheckNetDeviceReadsEthtool)
{
    testsupport::RecordingRunner runner;
    runner.expect("ethtool", {"eth0"}, "\tLink detected: yes\n");
    runner.expect("ethtool", {"wlan0"}, "\tLink detected: no\n");
    // 1 asks about eth0 and 2 about wlan0. 7 has no device, so it is false without running a
    // command, which is why two command lines are expected for three calls.
    EXPECT_TRUE(CSocketUtil::CheckNetDevice(1));
    EXPECT_FALSE(CSocketUtil::CheckNetDevice(2));
    EXPECT_FALSE(CSocketUtil::CheckNetDevice(7));
    EXPECT_EQ(runner.lines().size(), 2);
}

// The old connection is closed and the new one made without a wait of its
// own: the reader's back-off paces the attempts.
TEST_F(NetFixture, ReconnectClosesThenConnectsAgainAtOnce)
{
    WsTestPeer peer;
    resolveTo({peer.port()});
    peer.serve([&](PeerConnection &c) { acceptAndHold(c, nullptr); });
    ASSERT_EQ(CSocketUtil::connectPlatform(0, false), 0);
    // A second server on its own port tells the two connections apart: joining the first shows
    // that the old one ended, joining the second that the new one was served.
    WsTestPeer second;
    resolveTo({second.port()});
    second.serve([&](PeerConnection &c) { acceptAndHold(c, nullptr); });
    // The fake clock may already have counted sleeps during the first connect, so only the
    // difference is checked.
    const quint64 before = fakeClock.totalSleptMs();
    EXPECT_EQ(CSocketUtil::reconnectPlatform(0, false), 0);
    EXPECT_EQ(fakeClock.totalSleptMs() - before, 0u);
    EXPECT_TRUE(rowsContain("ReconnectPlatform|Status|Reconnect with platform which has broken"));
    EXPECT_TRUE(peer.join()); // the first connection was closed
    CSocketUtil::shutdownSocket(0, 2);
    EXPECT_TRUE(second.join());
}

TEST_F(NetFixture, WritesCompleteAndFailOnceThePeerIsGone)
{
    WsTestPeer peer;
    resolveTo({peer.port()});
    QByteArray received;
    peer.serve([&](PeerConnection &c) {
        // After one frame the function returns and the peer is finished, which gives the second
        // half of the test its lost connection.
        c.send(PeerConnection::goodAnswer(c.readRequest()));
        quint8 op = 0;
        QByteArray payload;
        if (c.readFrame(&op, &payload))
            received = payload;
    });
    ASSERT_EQ(CSocketUtil::connectPlatform(0, false), 0);
    // 60000 bytes need the 16-bit length form of a frame (126 to 65535), and writeSocket() must
    // not report success until the whole frame is written.
    const QByteArray big(60000, 'm');
    EXPECT_TRUE(CSocketUtil::writeSocket(0, ws::WebSocketFrameCodec::encodeText(big)));
    peer.join();
    EXPECT_EQ(received, big);
    // a write fails once the kernel has noticed the peer is gone
    EXPECT_TRUE(testsupport::eventually([] { return !CSocketUtil::writeSocket(0, QByteArray(1000, 'x')); }, 10000, 10));
}

TEST(CSocketUtilConfig, LinkSettingsComeFromThePileParameters)
{
    // The parameters are global, so the whole record is copied first and put back at the end.
    // Without that, later tests would see these settings.
    _SYS_pile_PARAM saved = g_SYS_pileparam[0];
    _SYS_pile_PARAM &p = g_SYS_pileparam[0];
    copyText(p.serverIP, QByteArray("cs.example.test"));
    p.serverPort = 8443;
    p.ssl = 1;
    p.handShakeType = 1;
    copyText(p.ocppUrl, QByteArray("/ocpp/"));
    copyText(p.pileCode, QByteArray("TCU0001"));
    copyText(p.password, QByteArray("s3cret"));
    p.PlatformType = 0;
    p.ocppVersion = 2;
    p.qeb_customized = 1;
    copyText(p.qeb_ocpp_key, QByteArray("customer-key"));

    const ws::HandshakeConfig h = CSocketUtil::pileParamLinkConfig(0).handshake;
    EXPECT_EQ(h.serverIP, QByteArray("cs.example.test"));
    EXPECT_EQ(h.serverPort, 8443);
    EXPECT_TRUE(h.ssl);
    EXPECT_EQ(h.handShakeType, 1);
    EXPECT_EQ(h.ocppUrl, QByteArray("/ocpp/"));
    EXPECT_EQ(h.pileCode, QByteArray("TCU0001"));
    EXPECT_EQ(h.password, QByteArray("s3cret"));
    EXPECT_EQ(h.ocppVersion, 2);
    EXPECT_TRUE(h.qebCustomized);
    EXPECT_EQ(h.qebKey, QByteArray("customer-key"));
    // An index without settings gives an empty server name and not the values of link 0, which are
    // still in place here.
    EXPECT_TRUE(CSocketUtil::pileParamLinkConfig(5).handshake.serverIP.isEmpty());
    g_SYS_pileparam[0] = saved;
}
