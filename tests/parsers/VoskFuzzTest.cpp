// Bounded random input for everything of the platform client that reads
// received bytes or texts: dispatch, the payload reader, the frame reader and
// the time texts. Nothing may crash, read past its input or overrun a field.
#include "CSocketUtil.h"
#include "CvoskUtil.h"
#include "FakeClock.h"
#include "FuzzTarget.h"
#include "TempWorkTree.h"
#include "VoskFrameReader.h"
#include "VoskPayloadReader.h"
#include "VoskRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// Texts that look like platform messages, mutated at random.
std::string randomMessage(std::mt19937 &rng)
{
    static const char *const seeds[] = {
        R"([2,"1709","WorkInfo",{"pileCode":"P001","connectorId":"FF","qrCode":"q{1}{2}{3}","keepLiveNum":3}])",
        R"([3,"17","Authorization",{"connectorNo":1,"authResult":1,"balance":500,"details":[{"a":1},2]}])",
        R"([2,"9","WhiteList",{"listNum":2,"details":[{"operation":1,"uniqueId":"u","password":"p"}]}])",
        R"({"not":"an array"})",
        R"([3,"1","BootSign",{"result":1,"currentTime":"2024-02-29T23:30:00+05:30"}])",
    };
    std::string s = seeds[rng() % (sizeof seeds / sizeof seeds[0])];
    // Zero to five edits: with zero the seed stays whole, so the accepting paths are reached too.
    // An erase or a cut can empty the text, which ends the loop before the next modulo by its
    // size.
    const int edits = int(rng() % 6);
    for (int i = 0; i < edits && !s.empty(); ++i) {
        const std::size_t at = rng() % s.size();
        switch (rng() % 4) {
        case 0:
            // The new byte may be zero, which ends the text early for readers that take it through
            // c_str().
            s[at] = char(rng() % 256);
            break;
        case 1:
            s.erase(at, 1 + rng() % 8);
            break;
        case 2:
            // The literal holds exactly 11 characters, so the modulo must change with it; a larger
            // one would reach the terminator or read beyond it.
            s.insert(at, 1, "[]{}\",:0aF\\"[rng() % 11]);
            break;
        default:
            s = s.substr(0, at);
            break;
        }
    }
    return s;
}

// The length runs from 0 to maxLength inclusive. maxLength must not be negative, since -1 would
// make the modulo zero.
std::string randomBytes(std::mt19937 &rng, int maxLength)
{
    std::string s(rng() % (maxLength + 1), '\0');
    for (char &c : s)
        c = char(rng() % 256);
    return s;
}

} // namespace

TEST(VoskFuzz, ReceivedTextsNeverBreakTheParsers)
{
    testsupport::TempWorkTree tree;
    std::mt19937 rng(44);
    for (int i = 0; i < 3000; ++i) {
        // One text in three is plain noise, the others are mutated seeds that get further into the
        // parsers.
        const std::string text = (i % 3 == 2) ? randomBytes(rng, 80) : randomMessage(rng);
        const int number = CvoskUtil::getCmdIndex(text.c_str());
        // 0 stands for no known message and 39 is the highest number a received name has.
        EXPECT_GE(number, 0);
        EXPECT_LE(number, 39);
        _VOSK_DATA_0015 r;
        // The filler holds no zero byte, so a text field that the reader leaves without a
        // terminator shows up in the length checks below.
        std::memset(&r, 0x5A, sizeof r);
        VoskPayloadReader p;
        if (!p.open(text.c_str(), 15, r.uniqueId, sizeof r.uniqueId))
            continue;
        p.head(r);
        p.integer("listNum", r.listNum);
        // The cap keeps k within the first five records however long the received array is; a
        // count of zero or less skips the loop.
        const int n = std::min(p.arraySize("details"), 5);
        for (int k = 0; k < n; ++k) {
            VoskPayloadReader e;
            // An element need not be an object: the Authorization seed has the number 2 in its
            // details. The reads below run all the same and must still leave terminated texts.
            p.element("details", k, e);
            e.integer("operation", r.details[k].operation);
            e.text("uniqueId", r.details[k].uniqueId);
            e.text("password", r.details[k].password);
            EXPECT_LT(std::strlen(r.details[k].uniqueId), sizeof r.details[k].uniqueId);
        }
        EXPECT_LT(std::strlen(r.uniqueId), sizeof r.uniqueId);
        EXPECT_LT(std::strlen(r.pileCode), sizeof r.pileCode);
    }
}

TEST(VoskFuzz, RandomReadsNeverBreakTheFrameReader)
{
    testsupport::TempWorkTree tree;
    std::mt19937 rng(4044);
    int messages = 0, pings = 0;
    // The reader calls this from within unsealRecvBuff. A server ping is unmasked, so its second
    // byte is the plain payload length and the frame is two bytes longer.
    VoskFrameReader reader(0, 3, [&](const char *frame, int length) {
        ++pings;
        EXPECT_EQ(static_cast<unsigned char>(frame[0]), 0x89);
        EXPECT_EQ(length, 2 + static_cast<unsigned char>(frame[1]));
        char pong[CvoskUtil::PONG_FRAME_MAX];
        int len = 0;
        CvoskUtil::encodeJsonPong(frame, pong, &len, sizeof pong);
        // The pong is the ping plus a four-byte key: 14 bytes in give 18 out.
        EXPECT_EQ(len, length + 4);
    });
    for (int connection = 0; connection < 400; ++connection) {
        reader.reset();
        // Noise can close the link, after which the reader hands out nothing more, so the next
        // connection starts early with a reset.
        for (int r = 0; r < 20 && !reader.closed(); ++r) {
            std::string bytes;
            // mostly well-formed frames, cut and mixed with noise
            const int frames = int(rng() % 4);
            for (int f = 0; f < frames; ++f) {
                const std::string body = randomMessage(rng);
                const unsigned char first = (rng() % 5 == 0) ? 0x89 : 0x81;
                // A ping is cut to 0 to 125 bytes, the most a control frame may carry; a longer
                // one would close the link.
                const std::string p = first == 0x89 ? body.substr(0, rng() % 126) : body;
                std::string frame(1, char(first));
                // Two length forms are enough, as the mutated seeds stay far below 65536 bytes.
                if (p.size() <= 125) {
                    frame += char(p.size());
                } else {
                    frame += char(126);
                    frame += char(p.size() >> 8);
                    frame += char(p.size() & 0xFF);
                }
                bytes += frame + p;
            }
            if (rng() % 3 == 0)
                bytes += randomBytes(rng, 40);
            // Half of the non-empty reads are cut, often inside a frame, so the next read's bytes
            // are taken as the rest of that frame.
            if (!bytes.empty() && rng() % 2)
                bytes = bytes.substr(0, rng() % bytes.size());
            char payload[VOSK_MSG_TEXT_LEN + 1];
            int len = 0;
            unsigned int consumed = 0;
            int rc =
                reader.unsealRecvBuff(bytes.data(), unsigned(bytes.size()), payload, &len, &consumed, sizeof payload);
            // Only the first call passes bytes. The calls with a null buffer and length 0 take the
            // further messages that the same read completed.
            while (rc == VoskFrameReader::Message) {
                ++messages;
                ASSERT_LE(len, VOSK_MSG_TEXT_LEN);
                ASSERT_EQ(payload[len], '\0');
                (void)CvoskUtil::getCmdIndex(payload);
                rc = reader.unsealRecvBuff(nullptr, 0, payload, &len, &consumed, sizeof payload);
            }
        }
    }
    // These floors show that the input really reached the message and ping paths; a run in which
    // everything was refused would otherwise pass.
    EXPECT_GT(messages, 100);
    EXPECT_GT(pings, 10);
    // The fail counter and net signal are static state that a closing link changes, so they are
    // put back for the tests that follow.
    CSocketUtil::resetFailCounter(0);
    CSocketUtil::setNetSignal(0, 0);
}

TEST(VoskFuzz, RandomTimeTextsNeverBreakTheConversions)
{
    testsupport::FakeClock clock(1709625600000LL);
    testsupport::ScopedClock scoped(clock);
    std::mt19937 rng(9105);
    const std::string alphabet = "0123456789-:T +Z.";
    for (int i = 0; i < 5000; ++i) {
        std::string s;
        const int len = int(rng() % 32);
        // The random byte is never zero, so c_str() passes on the full length.
        for (int k = 0; k < len; ++k)
            s += (rng() % 5 == 0) ? char(1 + rng() % 255) : alphabet[rng() % alphabet.size()];
        const int offset = int(rng() % 3000) - 1500;
        char out[CvoskUtil::TIME_TEXT_SIZE];
        std::memset(out, 0x5A, sizeof out);
        CvoskUtil::transUTCtimeToLocaltime(s.c_str(), out, offset);
        // This holds for every input, even one that is no time at all; the two calls below are
        // checked only when they report success.
        EXPECT_LT(strnlen(out, sizeof out), sizeof out);
        if (CvoskUtil::transTimeStringToUTCtime(s.c_str(), out, offset)) {
            EXPECT_LT(strnlen(out, sizeof out), sizeof out);
        }
        // Random bytes often have a nibble above 9, such as 0xAB, which is no BCD digit.
        unsigned char bcd[7];
        for (unsigned char &b : bcd)
            b = static_cast<unsigned char>(rng());
        if (CvoskUtil::transLocalTimeToUTCtime(bcd, out, offset)) {
            EXPECT_LT(strnlen(out, sizeof out), sizeof out);
        }
        (void)CvoskUtil::CalculateTimeDifference(s.c_str(), "2024-03-05 10:00:00");
        (void)CvoskUtil::convertWhiteListTimeToTimestamp(s.c_str(), offset);
        (void)CvoskUtil::convertTemplateTimeToTimeInterval(s.c_str());
    }
}

TEST(VoskFuzz, PileMessagesAndFrameStreamsHoldTheirTargetsInvariants)
{
    testsupport::TempWorkTree tree;
    std::mt19937 rng(45);
    int ran = 0;
    for (const fuzz::Target &t : fuzz::targets()) {
        const bool frames = std::strcmp(t.name, "vosk_frames") == 0;
        if (!frames && std::strcmp(t.name, "vosk_pile_json") != 0)
            continue;
        for (int i = 0; i < 2000; ++i) {
            std::string input = (i % 4 == 3) ? randomBytes(rng, 120) : randomMessage(rng);
            // Even rounds are never the noise rounds, where i % 4 is 3, so the frame wraps a
            // mutated message. Odd rounds pass the input unframed.
            if (frames && i % 2 == 0) {
                // a text frame around it, at times cut or followed by a ping
                const std::size_t n = std::min<std::size_t>(input.size(), 125);
                std::string f = std::string("\x81") + char(n) + input.substr(0, n);
                if (rng() % 2)
                    f += std::string("\x89\x02hi");
                // Cutting 0 to 2 bytes cannot underflow, because f holds at least its two header
                // bytes.
                input = f.substr(0, f.size() - rng() % 3);
            }
            t.entry(reinterpret_cast<const uint8_t *>(input.data()), input.size());
        }
        ++ran;
    }
    // Targets are picked by name, so a renamed or missing one would be skipped silently without
    // this count.
    EXPECT_EQ(ran, 2);
    CSocketUtil::resetFailCounter(0);
    CSocketUtil::setNetSignal(0, 0);
}
