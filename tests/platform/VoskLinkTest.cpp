// The platform's receive side on a live link to a WebSocket server on
// 127.0.0.1: pings reach the writer's slot and the codec itself answers none;
// the server's close is answered, clears the link and sets the fail counter.
#include "NetFixture.h"

#include "CvoskUtil.h"
#include "VoskFrameReader.h"
#include "VoskRecords.h"

#include <QDateTime>

#include <atomic>
#include <future>
#include <string>
#include <vector>

using nettest::PeerConnection;
using nettest::WsTestPeer;

namespace {

class VoskLinkTest : public NetFixture {
protected:
    // Reads the link into the frame reader until the condition holds.
    template <class Cond>
    bool pump(VoskFrameReader &reader, std::vector<std::string> &messages, Cond done)
    {
        char buf[VOSK_MSG_TEXT_LEN];
        char payload[VOSK_MSG_TEXT_LEN + 1];
        int len = 0;
        unsigned int consumed = 0;
        // what came with the handshake answer is buffered already: take it before reading
        int n = 0;
        for (int i = 0; i < 200 && !done(); ++i) {
            int rc = reader.unsealRecvBuff(buf, unsigned(n > 0 ? n : 0), payload, &len, &consumed, sizeof payload);
            while (rc == VoskFrameReader::Message) {
                messages.emplace_back(payload, size_t(len));
                rc = reader.unsealRecvBuff(nullptr, 0, payload, &len, &consumed, sizeof payload);
            }
            if (reader.closed() || done())
                break;
            n = CSocketUtil::recvSocket(0, buf, sizeof buf);
        }
        return done();
    }
};

} // namespace

TEST_F(VoskLinkTest, PingsGoToTheWriterAndTheCloseIsAnsweredByTheCodec)
{
    WsTestPeer peer;
    resolveTo({peer.port()});
    cfg.handshake.platformType = 1;
    const std::string message = R"([2,"88","RemoteForbide",{"pileCode":"CP01","operation":1}])";
    std::promise<void> pingTaken;
    quint8 firstOp = 0;
    QByteArray firstPayload;
    bool closedAfter = false;
    peer.serve([&](PeerConnection &c) {
        // the ping comes with the handshake answer, the message right after it
        c.send(PeerConnection::goodAnswer(c.readRequest()) + PeerConnection::frame(0x89, "ping-payload")
               + PeerConnection::frame(0x81, QByteArray::fromStdString(message)));
        pingTaken.get_future().wait_for(std::chrono::seconds(10));
        c.send(PeerConnection::frame(0x88, QByteArray("\x03\xE8", 2)));
        // the first frame the station sends is its close answer: no pong before it
        if (c.readFrame(&firstOp, &firstPayload))
            closedAfter = c.waitClosed(5000);
    });
    ASSERT_EQ(CSocketUtil::connectPlatform(0, false), 0);
    EXPECT_EQ(CSocketUtil::gettNetSignal(0), 1);

    std::vector<std::string> slot101;
    VoskFrameReader reader(0, 6, [&](const char *frame, int length) { slot101.emplace_back(frame, length); });
    reader.reset();
    std::vector<std::string> messages;
    ASSERT_TRUE(pump(reader, messages, [&]() { return !messages.empty(); }));
    EXPECT_EQ(messages, std::vector<std::string>{message});
    ASSERT_EQ(slot101.size(), 1u);
    EXPECT_EQ(slot101[0], std::string("\x89\x0C", 2) + "ping-payload");
    pingTaken.set_value();

    pump(reader, messages, [&]() { return reader.closed(); });
    ASSERT_TRUE(peer.join());
    EXPECT_TRUE(reader.closed());
    EXPECT_EQ(firstOp, ws::OpClose);
    EXPECT_EQ(firstPayload, QByteArray("\x03\xE8", 2));
    EXPECT_TRUE(closedAfter);
    EXPECT_EQ(CSocketUtil::getFailCounter(0), 6);
    EXPECT_EQ(CSocketUtil::gettNetSignal(0), 0);
    EXPECT_FALSE(rowsContain("PONG"));
    const QByteArray log = tree->readFile(
        QStringLiteral("../log/%1.platform.log")
            .arg(QDateTime::fromMSecsSinceEpoch(fakeClock.nowMs()).toString(QStringLiteral("yyyyMMdd"))));
    EXPECT_EQ(log.count("[RECV][Receive a ping command:0x89]"), 1);
    EXPECT_EQ(log.count("[RECV][Receive a close command:0x88]"), 1);
    CSocketUtil::resetFailCounter(0);
}
