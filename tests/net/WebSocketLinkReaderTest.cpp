// The receive side of a client on a live link: pongs, closes and messages.
#include "NetFixture.h"

#include "WebSocketLinkReader.h"

#include <QThread>

#include <atomic>

using nettest::PeerConnection;
using nettest::WsTestPeer;

namespace {

// Reads from the link until the condition holds or the reads run out.
template <class Cond>
bool pump(ws::WebSocketLinkReader &reader, std::vector<QByteArray> &messages, Cond done, int reads = 200)
{
    char buf[65536];
    reader.process(nullptr, 0, [&](const QByteArray &m) { messages.push_back(m); });
    for (int i = 0; i < reads && !done(); ++i) {
        const int n = CSocketUtil::recvSocket(0, buf, sizeof buf);
        if (n <= 0 && reader.closed())
            break;
        if (n > 0 && !reader.process(buf, n, [&](const QByteArray &m) { messages.push_back(m); }))
            break;
    }
    return done();
}

} // namespace

TEST_F(NetFixture, PingIsAnsweredAndNeverInterleavedWithTheWriter)
{
    WsTestPeer peer;
    resolveTo({peer.port()});
    constexpr int kWrites = 60;
    const QByteArray big(20000, 'w');
    std::atomic<int> texts{0}, pongsOk{0}, bad{0};
    peer.serve([&](PeerConnection &c) {
        // the first frame follows the answer in the same write
        c.send(PeerConnection::goodAnswer(c.readRequest()) + PeerConnection::frame(0x81, "[2,\"1\",\"Hi\",{}]"));
        for (int i = 0; i < 20; ++i)
            c.send(PeerConnection::frame(0x89, "p" + QByteArray::number(i)));
        int pongs = 0;
        while (texts < kWrites || pongs < 20) {
            quint8 op = 0;
            QByteArray payload;
            if (!c.readFrame(&op, &payload)) {
                ++bad;
                break;
            }
            if (op == ws::OpText && payload == big)
                ++texts;
            else if (op == ws::OpPong && payload == "p" + QByteArray::number(pongs))
                ++pongs;
            else
                ++bad;
        }
        pongsOk = pongs;
        c.send(PeerConnection::frame(0x88, QByteArray("\x03\xE8", 2)));
        quint8 op = 0;
        QByteArray payload;
        if (!c.readFrame(&op, &payload) || op != ws::OpClose || payload != QByteArray("\x03\xE8", 2))
            ++bad;
    });
    ASSERT_EQ(CSocketUtil::connectPlatform(0, false), 0);

    std::thread writer([&]() {
        for (int i = 0; i < kWrites; ++i)
            CSocketUtil::writeSocket(0, ws::WebSocketFrameCodec::encodeText(big));
    });
    ws::WebSocketLinkReader reader(0, ws::ClientOptions::ocpp16());
    reader.reset();
    std::vector<QByteArray> messages;
    pump(
        reader, messages, [&]() { return reader.closed(); }, 400);
    writer.join();
    peer.join();

    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(texts.load(), kWrites);
    EXPECT_EQ(pongsOk.load(), 20);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QByteArray("[2,\"1\",\"Hi\",{}]"));
    EXPECT_TRUE(CSocketUtil::getPingFlag(0));
    EXPECT_EQ(reader.closeCode(), 1000);
    EXPECT_EQ(CSocketUtil::getFailCounter(0), 5);
    EXPECT_EQ(CSocketUtil::gettNetSignal(0), 0);
    EXPECT_TRUE(rowsContain("unsealRecvBuff|RECV|[RECV][Receive sever ping]"));
    EXPECT_TRUE(rowsContain("SEND/00|PONG|[OK][8A 82"));
    EXPECT_TRUE(rowsContain("unsealRecvBuff|RECV|[RECV][Receive sever close]"));
}

TEST_F(NetFixture, RefusedFramesCloseTheLinkWithTheirStatus)
{
    struct Case {
        const char *name;
        ws::ClientOptions options;
        QByteArray frame;
        quint16 code;
        int failCount;
    };
    QByteArray masked("\x81\x82\x01\x02\x03\x04hi", 8);
    // a length no peer means (2^62 bytes): nothing of it is waited for
    const QByteArray huge = QByteArray("\x81\x7F\x40\x00\x00\x00\x00\x00\x00\x00", 10) + "[2,";
    // a message skipped for its size whose next fragment announces 2^40 bytes more
    const QByteArray hugeRest = PeerConnection::frame(0x01, QByteArray(70000, 'v'))
                                + QByteArray("\x80\x7F\x00\x00\x01\x00\x00\x00\x00\x00", 10);
    const Case cases[] = {
        {"binary data", ws::ClientOptions::ocpp201(), PeerConnection::frame(0x82, "bin"), 1003, 5},
        {"masked server frame", ws::ClientOptions::ocpp16(), masked, 1002, 5},
        // a CALL whose id is not UTF-8 never gets as far as an answer echoing it
        {"OCPP 1.6 text not UTF-8", ws::ClientOptions::ocpp16(),
         PeerConnection::frame(0x81, "[2,\"\xC3\x28\",\"Reset\",{\"type\":\"Hard\"}]"), 1007, 5},
        {"platform text not UTF-8", ws::ClientOptions::platform(3), PeerConnection::frame(0x81, "{\"a\":\"\xF8\"}"),
         1007, 3},
        {"OCPP 1.6 huge length", ws::ClientOptions::ocpp16(), huge, 1009, 5},
        {"OCPP 2.0.1 huge length", ws::ClientOptions::ocpp201(), huge, 1009, 5},
        {"platform huge length", ws::ClientOptions::platform(3), huge, 1009, 3},
        {"huge rest of a dropped message", ws::ClientOptions::ocpp16(), hugeRest, 1009, 5},
    };
    for (const Case &tc : cases) {
        WsTestPeer peer;
        resolveTo({peer.port()});
        QByteArray closePayload;
        bool closedAfter = false;
        peer.serve([&](PeerConnection &c) {
            c.send(PeerConnection::goodAnswer(c.readRequest()));
            c.send(tc.frame);
            quint8 op = 0;
            if (c.readFrame(&op, &closePayload) && op == ws::OpClose)
                closedAfter = c.waitClosed(5000);
        });
        ASSERT_EQ(CSocketUtil::connectPlatform(0, false), 0) << tc.name;
        ws::WebSocketLinkReader reader(0, tc.options);
        reader.reset();
        std::vector<QByteArray> messages;
        pump(reader, messages, [&]() { return reader.closed(); });
        peer.join();
        EXPECT_TRUE(messages.empty()) << tc.name;
        EXPECT_EQ(reader.closeCode(), tc.code) << tc.name;
        EXPECT_EQ(closePayload, QByteArray(1, char(tc.code >> 8)) + char(tc.code & 0xFF)) << tc.name;
        EXPECT_TRUE(closedAfter) << tc.name;
        EXPECT_EQ(CSocketUtil::getFailCounter(0), tc.failCount) << tc.name;
        CSocketUtil::closeSocket(0);
    }
}

// The operator platform's binary frame costs one log line, not the link:
// the text after it arrives and nothing is closed.
TEST_F(NetFixture, PlatformBinaryMessageIsSkippedAndTheLinkStays)
{
    WsTestPeer peer;
    resolveTo({peer.port()});
    peer.serve([&](PeerConnection &c) {
        c.send(PeerConnection::goodAnswer(c.readRequest()));
        c.send(PeerConnection::frame(0x82, QByteArray("\x00\x01\xFF", 3)) + PeerConnection::frame(0x81, "{\"cmd\":2}"));
    });
    ASSERT_EQ(CSocketUtil::connectPlatform(0, false), 0);
    CSocketUtil::resetFailCounter(0);
    ws::WebSocketLinkReader reader(0, ws::ClientOptions::platform(3));
    reader.reset();
    std::vector<QByteArray> messages;
    EXPECT_TRUE(pump(reader, messages, [&]() { return !messages.empty(); }));
    peer.join();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QByteArray("{\"cmd\":2}"));
    EXPECT_FALSE(reader.closed());
    EXPECT_EQ(CSocketUtil::getFailCounter(0), 0);
    CSocketUtil::closeSocket(0);
}

TEST_F(NetFixture, PlatformPingGoesToItsWriter)
{
    WsTestPeer peer;
    resolveTo({peer.port()});
    cfg.handshake.platformType = 1;
    QByteArray pong;
    peer.serve([&](PeerConnection &c) {
        c.send(PeerConnection::goodAnswer(c.readRequest()) + PeerConnection::frame(0x89, "abcd")
               + PeerConnection::frame(0x81, "{\"cmd\":1}"));
        quint8 op = 0;
        if (c.readFrame(&op, &pong) && op != ws::OpPong)
            pong.clear();
    });
    ASSERT_EQ(CSocketUtil::connectPlatform(0, false), 0);
    ws::WebSocketLinkReader reader(0, ws::ClientOptions::platform(3));
    reader.reset();
    std::vector<QByteArray> messages;
    QByteArray pinged;
    reader.process(
        nullptr, 0, [&](const QByteArray &m) { messages.push_back(m); },
        [&](const QByteArray &p) {
            pinged = p;
            // the platform's writer answers
            CSocketUtil::writeSocket(0, ws::WebSocketFrameCodec::encodePong(p));
        });
    peer.join();
    EXPECT_EQ(pinged, QByteArray("abcd"));
    EXPECT_EQ(pong, QByteArray("abcd"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], QByteArray("{\"cmd\":1}"));
    EXPECT_FALSE(rowsContain("PONG"));
}

// A message above the client's limit costs that message, not the link: the
// next message on the same connection arrives.
TEST_F(NetFixture, MessageAboveTheLimitIsDroppedAndTheLinkStays)
{
    struct Case {
        const char *name;
        ws::ClientOptions options;
        int size;
    };
    const Case cases[] = {
        {"OCPP 1.6", ws::ClientOptions::ocpp16(), 70000},
        {"OCPP 2.0.1", ws::ClientOptions::ocpp201(), 70000},
        {"platform", ws::ClientOptions::platform(3), 4097},
    };
    for (const Case &tc : cases) {
        WsTestPeer peer;
        resolveTo({peer.port()});
        peer.serve([&](PeerConnection &c) {
            c.send(PeerConnection::goodAnswer(c.readRequest()));
            c.send(PeerConnection::frame(0x81, QByteArray(tc.size, 'v'))
                   + PeerConnection::frame(0x81, "[2,\"1\",\"Hi\",{}]"));
        });
        ASSERT_EQ(CSocketUtil::connectPlatform(0, false), 0) << tc.name;
        CSocketUtil::resetFailCounter(0);
        ws::WebSocketLinkReader reader(0, tc.options);
        reader.reset();
        std::vector<QByteArray> messages;
        EXPECT_TRUE(pump(reader, messages, [&]() { return !messages.empty(); })) << tc.name;
        peer.join();
        ASSERT_EQ(messages.size(), 1u) << tc.name;
        EXPECT_EQ(messages[0], QByteArray("[2,\"1\",\"Hi\",{}]")) << tc.name;
        EXPECT_FALSE(reader.closed()) << tc.name;
        EXPECT_EQ(CSocketUtil::getFailCounter(0), 0) << tc.name;
        CSocketUtil::closeSocket(0);
    }
}
