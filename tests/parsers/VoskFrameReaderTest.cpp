// Unsealing received platform frames through the shared codec with the
// platform options: messages across and within reads, pings handed to the
// writer's slot, refused frames and the server's close.
#include "VoskFrameReader.h"

#include "CSocketUtil.h"
#include "CvoskUtil.h"
#include "FakeClock.h"
#include "TempWorkTree.h"
#include "VoskRecords.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A server frame: unmasked, short or 16-bit length form.
std::string serverFrame(unsigned char first, const std::string &payload)
{
    std::string f(1, char(first));
    if (payload.size() <= 125) {
        f += char(payload.size());
    } else {
        f += char(126);
        f += char((payload.size() >> 8) & 0xFF);
        f += char(payload.size() & 0xFF);
    }
    return f + payload;
}

class VoskFrameReaderTest : public ::testing::Test {
protected:
    static constexpr int kLimit = 4;

    testsupport::FakeClock clock{QDateTime(QDate(2024, 3, 5), QTime(8, 0, 0), Qt::LocalTime).toMSecsSinceEpoch()};
    testsupport::ScopedClock scoped{clock};
    testsupport::TempWorkTree tree;
    std::vector<std::string> slot101; // what the writer's pong slot received
    VoskFrameReader reader{0, kLimit, [this](const char *frame, int length) { slot101.emplace_back(frame, length); }};

    void SetUp() override
    {
        CSocketUtil::resetFailCounter(0);
        CSocketUtil::setNetSignal(0, 1);
        reader.reset();
    }
    void TearDown() override
    {
        CSocketUtil::resetFailCounter(0);
        CSocketUtil::setNetSignal(0, 0);
    }

    // Feeds one read and takes every message it completes, as the reader does.
    std::vector<std::string> read(const std::string &bytes)
    {
        std::vector<std::string> out;
        char payload[VOSK_MSG_TEXT_LEN + 1];
        int len = 0;
        unsigned int consumed = 0;
        int rc = reader.unsealRecvBuff(bytes.data(), unsigned(bytes.size()), payload, &len, &consumed, sizeof payload);
        EXPECT_EQ(consumed, bytes.size());
        while (rc == VoskFrameReader::Message) {
            EXPECT_EQ(std::string(payload).size(), size_t(len));
            out.emplace_back(payload, size_t(len));
            rc = reader.unsealRecvBuff(nullptr, 0, payload, &len, &consumed, sizeof payload);
        }
        EXPECT_EQ(rc, VoskFrameReader::Nothing);
        return out;
    }

    QByteArray platformLog() const { return tree.readFile("../log/20240305.platform.log"); }
};

const std::string kBootAnswer = R"([3,"1709","BootSign",{"pileCode":"P001","result":1}])";
const std::string kWorkInfo = R"([2,"abc","WorkInfo",{"pileCode":"P001","keepLiveInterval":30}])";

} // namespace

TEST_F(VoskFrameReaderTest, MessagesArriveWhateverTheReadsAre)
{
    // two messages in one read, and a third split over the next two reads
    const std::string third = R"([2,"x","RemoteForbide",{"operation":1}])";
    const std::string f3 = serverFrame(0x81, third);
    EXPECT_EQ(read(serverFrame(0x81, kBootAnswer) + serverFrame(0x81, kWorkInfo) + f3.substr(0, 5)),
              (std::vector<std::string>{kBootAnswer, kWorkInfo}));
    EXPECT_EQ(read(f3.substr(5)), std::vector<std::string>{third});

    // one message split at every byte position
    const std::string frame = serverFrame(0x81, kWorkInfo);
    for (std::size_t cut = 1; cut < frame.size(); ++cut) {
        EXPECT_TRUE(read(frame.substr(0, cut)).empty()) << cut;
        EXPECT_EQ(read(frame.substr(cut)), std::vector<std::string>{kWorkInfo}) << cut;
    }
    // byte by byte: reads of 11 bytes or fewer are no longer dropped
    std::vector<std::string> got;
    for (char c : frame)
        for (const std::string &m : read(std::string(1, c)))
            got.push_back(m);
    EXPECT_EQ(got, std::vector<std::string>{kWorkInfo});

    // a message longer than 125 bytes in the 16-bit form, and the largest one
    const std::string big = "[2,\"1\",\"WhiteList\",{\"x\":\"" + std::string(4096 - 28, 'w') + "\"}]";
    ASSERT_EQ(big.size(), 4096u);
    EXPECT_EQ(read(serverFrame(0x81, big)), std::vector<std::string>{big});
    EXPECT_TRUE(slot101.empty());
    EXPECT_FALSE(reader.closed());
}

TEST_F(VoskFrameReaderTest, PingsGoToTheWriterSlotAndMessagesAfterThemArrive)
{
    const std::string ping(12, 'p');
    EXPECT_EQ(read(serverFrame(0x89, ping) + serverFrame(0x81, kBootAnswer) + serverFrame(0x89, "two")
                   + serverFrame(0x81, kWorkInfo)),
              (std::vector<std::string>{kBootAnswer, kWorkInfo}));
    ASSERT_EQ(slot101.size(), 2u);
    EXPECT_EQ(slot101[0], std::string("\x89\x0C", 2) + ping); // the 14 frame bytes
    EXPECT_EQ(slot101[1], std::string("\x89\x03", 2) + "two");
    EXPECT_EQ(platformLog().count("[RECV][Receive a ping command:0x89]"), 2);

    // the writer's pong of the slot: 0x8A 0x8C, a key and the masked payload
    char pong[CvoskUtil::PONG_FRAME_MAX];
    int len = 0;
    CvoskUtil::encodeJsonPong(slot101[0].data(), pong, &len, sizeof pong);
    ASSERT_EQ(len, 18);
    EXPECT_EQ(static_cast<unsigned char>(pong[0]), 0x8A);
    EXPECT_EQ(static_cast<unsigned char>(pong[1]), 0x8C);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(char(pong[6 + i] ^ pong[2 + i % 4]), 'p') << i;
    EXPECT_FALSE(reader.closed());
}

TEST_F(VoskFrameReaderTest, MessageAboveTheLimitOrBinaryIsDroppedAndTheLinkStays)
{
    const std::pair<const char *, std::string> dropped[] = {
        {"above the limit", serverFrame(0x81, std::string(4097, 'm'))},
        {"binary", serverFrame(0x82, std::string("\x00\xFF\x81", 3))},
        {"binary in two frames", serverFrame(0x02, "bi") + serverFrame(0x80, "n")},
    };
    for (const auto &d : dropped) {
        reader.reset();
        CSocketUtil::resetFailCounter(0);
        CSocketUtil::setNetSignal(0, 1);
        EXPECT_EQ(read(serverFrame(0x81, kBootAnswer) + d.second + serverFrame(0x81, kWorkInfo)),
                  (std::vector<std::string>{kBootAnswer, kWorkInfo}))
            << d.first;
        EXPECT_FALSE(reader.closed()) << d.first;
        EXPECT_EQ(CSocketUtil::gettNetSignal(0), 1) << d.first;
        EXPECT_EQ(CSocketUtil::getFailCounter(0), 0) << d.first;
    }
}

TEST_F(VoskFrameReaderTest, RefusedFramesAndTheServerCloseEndTheLink)
{
    struct Case {
        const char *name;
        std::string bytes;
        quint16 code;
        const char *logged;
    };
    std::string bigPing = std::string("\x89\x7E\x00\x7E", 4) + std::string(126, 'p');
    const Case cases[] = {
        {"ping above 125 bytes", bigPing, 1002, "[RECV][Refused frame, link closed with 1002]"},
        {"text not UTF-8", serverFrame(0x81, "{\"a\":\"\xC0\xAF\"}"), 1007,
         "[RECV][Refused frame, link closed with 1007]"},
        {"server close", serverFrame(0x88, std::string("\x03\xE8", 2)), 1000, "[RECV][Receive a close command:0x88]"},
    };
    for (const Case &c : cases) {
        slot101.clear();
        reader.reset();
        CSocketUtil::resetFailCounter(0);
        CSocketUtil::setNetSignal(0, 1);
        const QByteArray before = platformLog();
        // a message before the frame is still handed out; one after it is not
        EXPECT_EQ(read(serverFrame(0x81, kBootAnswer) + c.bytes + serverFrame(0x81, kWorkInfo)),
                  std::vector<std::string>{kBootAnswer})
            << c.name;
        EXPECT_TRUE(slot101.empty()) << c.name;
        EXPECT_TRUE(reader.closed()) << c.name;
        EXPECT_EQ(reader.closeCode(), c.code) << c.name;
        EXPECT_EQ(CSocketUtil::getFailCounter(0), kLimit) << c.name;
        EXPECT_EQ(CSocketUtil::gettNetSignal(0), 0) << c.name;
        EXPECT_EQ(platformLog().mid(before.size()).count(c.logged), 1) << c.name;
        // later reads give nothing until the next connection
        EXPECT_TRUE(read(serverFrame(0x81, kWorkInfo)).empty()) << c.name;
    }

    // the fail limit follows the platform's WorkInfo
    reader.reset();
    reader.setFailLimit(7);
    CSocketUtil::resetFailCounter(0);
    read(serverFrame(0x88, ""));
    EXPECT_EQ(CSocketUtil::getFailCounter(0), 7);
    EXPECT_EQ(reader.closeCode(), 1005);

    // a new connection reads again
    reader.reset();
    EXPECT_EQ(read(serverFrame(0x81, kWorkInfo)), std::vector<std::string>{kWorkInfo});
}
