// Operator-platform message layer: names and numbers, dispatch by the name of
// the envelope, connector ids, unique ids, envelope texts and client frames.
#include "CvoskUtil.h"
#include "FakeClock.h"
#include "VoskRecords.h"

#include "WebSocketFrameCodec.h"
#include "json/CJsonObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using testsupport::FakeClock;
using testsupport::ScopedClock;

namespace {

// One decoded client frame: opcode byte, length form, key and unmasked payload.
struct ClientFrame {
    // Final bit and opcode: 0x81 is a whole text frame, 0x8A a pong.
    unsigned char first = 0;
    // The mask bit 0x80 together with the length, or with 126 when two length bytes follow.
    unsigned char second = 0;
    // Counts the key as well: 6 bytes in the short form, 8 in the 16-bit form.
    int headerLength = 0;
    unsigned char key[4] = {};
    std::string payload;
};

// Undoes the framing by hand, so the encoder is checked against the wire format and not against
// its own helpers. It knows the 7-bit and 16-bit length forms only, so messages passed through it
// must stay below 65536 bytes.
ClientFrame decodeClientFrame(const char *frame, int length)
{
    ClientFrame f;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(frame);
    f.first = b[0];
    f.second = b[1];
    int len = b[1] & 0x7F;
    int pos = 2;
    if (len == 126) {
        // The high byte comes first: 0x01 0x2C gives 256 + 44 = 300.
        len = (b[2] << 8) | b[3];
        pos = 4;
    }
    std::memcpy(f.key, b + pos, 4);
    pos += 4;
    f.headerLength = pos;
    // A mismatch is reported but does not stop the function, so the loop below also checks against
    // length before it reads.
    EXPECT_EQ(pos + len, length);
    for (int i = 0; i < len && pos + i < length; ++i)
        f.payload += char(b[pos + i] ^ f.key[i % 4]);
    return f;
}

// A payload whose compact text makes a BootSign message text of `total` bytes
// with the given id.
ocpp::CJsonObject payloadForMessage(std::size_t total, const std::string &id)
{
    const std::string fixed = "[2,\"" + id + "\",\"BootSign\",{\"pileCode\":\"\"}]";
    ocpp::CJsonObject payload;
    // With a 13-character id the fixed part is 46 bytes, so a total of 100 takes 54 filler
    // characters. total must not be below the fixed size, or the unsigned subtraction wraps.
    payload.add("pileCode", std::string(total - fixed.size(), 'p'));
    return payload;
}

} // namespace

TEST(VoskNames, NumbersAndNamesBothWays)
{
    struct Row {
        int sent;
        const char *sentName;
        int received;
        const char *receivedName;
    };
    // The received number is one below the sent one, except for RealInfo, which has 18 both ways.
    // Rows 28 and 36 go by different names in the two directions.
    const Row rows[] = {
        {2, "BootSign", 1, "BootSign"},
        {4, "WorkInfo", 3, "WorkInfo"},
        {6, "RunInfo", 5, "RunInfo"},
        {8, "FeeTemplate", 7, "FeeTemplate"},
        {10, "Heartbeats", 9, "Heartbeats"},
        {12, "RemoteUpdate", 11, "RemoteUpdate"},
        {14, "RemoteForbide", 13, "RemoteForbide"},
        {16, "WhiteList", 15, "WhiteList"},
        {18, "RealInfo", 18, "RealInfo"},
        {22, "Authorization", 21, "Authorization"},
        {24, "RemoteStartStop", 23, "RemoteStartStop"},
        {26, "StartFail", 25, "StartFail"},
        {28, "Charging", 27, "ChargeStart"},
        {30, "ChargeEnd", 29, "ChargeEnd"},
        {32, "ChargeBill", 31, "ChargeBill"},
        {34, "WarnInfo", 33, "WarnInfo"},
        {36, "Starting", 35, "UpdateBalance"},
        {38, "RemoteCurrentLimiting", 37, "RemoteCurrentLimiting"},
        {40, "PileCheck", 39, "PileCheck"},
    };
    for (const Row &r : rows) {
        EXPECT_STREQ(CvoskUtil::getCmdName(r.sent), r.sentName) << r.sent;
        const std::string name = r.receivedName;
        std::string lower, upper;
        for (char c : name) {
            // The cast matters because std::tolower is undefined for negative values other than
            // EOF, which a plain char can hold.
            lower += char(std::tolower(static_cast<unsigned char>(c)));
            upper += char(std::toupper(static_cast<unsigned char>(c)));
        }
        // Received names match in any letter case, so each one is tried as written, in lower and
        // in upper case.
        for (const std::string &n : {name, lower, upper}) {
            const std::string text = "[3,\"77\",\"" + n + "\",{\"pileCode\":\"P001\"}]";
            EXPECT_EQ(CvoskUtil::getCmdIndex(text.c_str()), r.received) << text;
        }
    }
    // An unknown number gives an empty text, not a null pointer. Numbers used only for receiving,
    // such as 1, 3 and 39, have no sent name either.
    for (int number : {-1, 0, 1, 3, 20, 39, 41, 42, 101})
        EXPECT_STREQ(CvoskUtil::getCmdName(number), "") << number;
    // the station's own name for a started charge is no received name
    EXPECT_EQ(CvoskUtil::getCmdIndex("[3,\"1\",\"Charging\",{\"pileCode\":\"P001\"}]"), 0);
}

TEST(VoskNames, DispatchReadsOnlyTheNameElement)
{
    // number is the expected result, with 0 meaning that no message was recognised.
    struct Case {
        const char *text;
        int number;
    };
    const Case cases[] = {
        // a payload mentioning another message decides nothing
        {R"([2,"9","WhiteList",{"details":[{"account":"WorkInfo BootSign"}]}])", 15},
        {R"([2,"9","remotestartstop",{"operation":1}])", 23},
        {R"([3,"9","ChargeStart",{}])", 27},
        {R"([2, "9" , "WorkInfo" , {"qrCode":"x"} ])", 3},
        {R"({"cmd":"WorkInfo"})", 0}, // not an array
        {R"([2,"9","WorkInfo"])", 0}, // three elements
        {R"([2,"9","WorkInfo",{},{}])", 0}, // five elements
        {R"([2,"9",3,{"name":"WorkInfo"}])", 0}, // name is no text
        {R"([2,"9","WorkInfoX",{}])", 0}, // compared whole
        {R"([2,"9","Work",{}])", 0},
        {R"(WorkInfo)", 0},
        {R"([2,"9","WorkInfo",{)", 0}, // cut text
        {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CvoskUtil::getCmdIndex(c.text), c.number) << c.text;
    // A null text is answered like an unknown one.
    EXPECT_EQ(CvoskUtil::getCmdIndex(nullptr), 0);
}

TEST(VoskNames, ConnectorIdOnTheWire)
{
    char out[4];
    CvoskUtil::getConnectorIdText(255, out);
    EXPECT_STREQ(out, "FF");
    CvoskUtil::getConnectorIdText(1, out);
    EXPECT_STREQ(out, "1");
    CvoskUtil::getConnectorIdText(9, out);
    EXPECT_STREQ(out, "9");

    struct Case {
        const char *text;
        int value;
    };
    // Reading is not the reverse of writing. "FF" in any letter case and at any position gives
    // 255; otherwise the result is the code of the first character, so "1" gives 49 and not 1. An
    // empty text gives 0.
    const Case cases[] = {{"FF", 255}, {"ff", 255}, {"0fF1", 255}, {"1", '1'}, {"2x", '2'}, {"F", 'F'}, {"", 0}};
    for (const Case &c : cases)
        EXPECT_EQ(CvoskUtil::getConnectorIdValue(c.text), c.value) << c.text;
    EXPECT_EQ(CvoskUtil::getConnectorIdValue(nullptr), 0);
}

TEST(VoskEnvelope, UniqueIdsAreTwoUnpaddedNumbers)
{
    // The id is the milliseconds divided by 10000000, followed directly by the remainder. Here
    // that is 170912345 and 12; with padding the second part would be 0000012.
    FakeClock clock(170912345LL * 10000000LL + 12);
    ScopedClock installed(clock);
    char id[CvoskUtil::UNIQUE_ID_SIZE];
    CvoskUtil::getUniqueId(id, 3);
    EXPECT_STREQ(id, "17091234512");
    clock.setNowMs(170912345LL * 10000000LL + 9876543);
    // A remainder of seven digits makes the id 16 characters long, against 11 above, so code must
    // not count on a fixed length. The second argument, 3 and then 0, leaves no trace in the id.
    CvoskUtil::getUniqueId(id, 0);
    EXPECT_STREQ(id, "1709123459876543");
}

TEST(VoskEnvelope, FramesCarryTheEnvelopeUnderAFreshKey)
{
    FakeClock clock(170912345LL * 10000000LL + 4321);
    ScopedClock installed(clock);
    // The fixed clock makes the id known beforehand, 170912345 followed by 4321, and
    // payloadForMessage needs its length to hit the wanted total.
    const std::string id = "1709123454321";
    _VOSK_DATA_0002 boot{};
    boot.kind = VOSK_KIND_REQUEST;
    // the lengths of the message text, around the two length forms
    for (std::size_t total : {100u, 125u, 126u, 300u}) {
        const ocpp::CJsonObject payload = payloadForMessage(total, id);
        char out[VOSK_FRAME_BUF_LEN];
        int len = 0;
        ASSERT_TRUE(CvoskUtil::encodeJsonProtocol(&boot, 2, payload, out, &len, sizeof out)) << total;
        const ClientFrame f = decodeClientFrame(out, len);
        EXPECT_EQ(f.first, 0x81) << total;
        if (total <= 125) {
            // For 100 bytes this is 0x80 | 0x64 = 0xE4.
            EXPECT_EQ(f.second, 0x80 | total) << total;
            EXPECT_EQ(f.headerLength, 6) << total;
        } else {
            // 0xFE is the mask bit plus 126, the mark for a length in the next two bytes. From 126
            // bytes on the header is therefore two bytes longer.
            EXPECT_EQ(f.second, 0xFE) << total;
            EXPECT_EQ((static_cast<unsigned char>(out[2]) << 8) | static_cast<unsigned char>(out[3]), int(total));
            EXPECT_EQ(f.headerLength, 8) << total;
        }
        EXPECT_EQ(f.payload.size(), total);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(f.payload.rfind("[2,\"" + id + "\",\"BootSign\",{\"pileCode\":\"ppp", 0), 0u) << f.payload;
        // The size arithmetic of payloadForMessage holds only for compact JSON without blanks.
        EXPECT_EQ(f.payload.find(' '), std::string::npos);
        EXPECT_EQ(f.payload.back(), ']');
    }

    // two frames of the same message differ in their keys
    const ocpp::CJsonObject payload = payloadForMessage(100, id);
    char a[256], b[256];
    int la = 0, lb = 0;
    ASSERT_TRUE(CvoskUtil::encodeJsonProtocol(&boot, 2, payload, a, &la, sizeof a));
    ASSERT_TRUE(CvoskUtil::encodeJsonProtocol(&boot, 2, payload, b, &lb, sizeof b));
    // At 100 bytes the short form applies, so the key starts right after the two header bytes. The
    // masked bytes differ with it, while the decoded texts must be equal.
    EXPECT_NE(std::memcmp(a + 2, b + 2, 4), 0);
    EXPECT_EQ(decodeClientFrame(a, la).payload, decodeClientFrame(b, lb).payload);
}

TEST(VoskEnvelope, KindsIdsAndRefusals)
{
    FakeClock clock(170912345LL * 10000000LL + 7);
    ScopedClock installed(clock);
    ocpp::CJsonObject payload;
    payload.add("pileCode", std::string("P001"));
    payload.add("connectorId", std::string("FF"));
    char out[VOSK_FRAME_BUF_LEN];
    int len = -1;

    // an answer echoes the platform's id whole
    const std::string platformId = "0123456789abcdefghijABCDEFGHIJ0123456789"; // 40 characters
    _VOSK_DATA_0004 answer{};
    answer.kind = VOSK_KIND_ANSWER;
    // No terminator is copied; the record was zeroed by its initialiser, so a zero follows the 40
    // characters.
    std::memcpy(answer.uniqueId, platformId.data(), platformId.size());
    ASSERT_TRUE(CvoskUtil::encodeJsonProtocol(&answer, 4, payload, out, &len, sizeof out));
    EXPECT_EQ(decodeClientFrame(out, len).payload,
              "[3,\"" + platformId + "\",\"WorkInfo\",{\"pileCode\":\"P001\",\"connectorId\":\"FF\"}]");

    // the longest id the record holds, and one that would break the text
    _VOSK_DATA_0108 startStop{};
    startStop.kind = VOSK_KIND_ANSWER;
    // The whole field is filled, so the encoder must bound its read by the field size. It takes 63
    // characters, and the 70 compared below are 4 + 63 + 3.
    std::memset(startStop.uniqueId, 'i', sizeof startStop.uniqueId); // no terminator
    ASSERT_TRUE(CvoskUtil::encodeJsonProtocol(&startStop, 24, payload, out, &len, sizeof out));
    EXPECT_EQ(decodeClientFrame(out, len).payload.substr(0, 70), "[3,\"" + std::string(63, 'i') + "\",\"");
    // The quote and the backslash must come out escaped, or the platform could not parse the
    // envelope. The five characters become seven.
    std::strcpy(startStop.uniqueId, "a\"b\\c");
    ASSERT_TRUE(CvoskUtil::encodeJsonProtocol(&startStop, 24, payload, out, &len, sizeof out));
    EXPECT_EQ(decodeClientFrame(out, len).payload.substr(0, 26), "[3,\"a\\\"b\\\\c\",\"RemoteStartS");

    // a request takes a new id whatever the record holds
    _VOSK_DATA_0010 heartbeat{};
    heartbeat.kind = VOSK_KIND_REQUEST;
    std::strcpy(heartbeat.uniqueId, "stale");
    ASSERT_TRUE(CvoskUtil::encodeJsonProtocol(&heartbeat, 10, payload, out, &len, sizeof out));
    // The stale id is replaced by one from the clock, 170912345 followed by 7.
    EXPECT_EQ(decodeClientFrame(out, len).payload.substr(0, 30), "[2,\"1709123457\",\"Heartbeats\",{");

    char kindText[CvoskUtil::KIND_TEXT_SIZE], idText[CvoskUtil::ID_TEXT_SIZE];
    EXPECT_TRUE(CvoskUtil::getCmdTypeAndUniqueId(4, &answer, kindText, idText));
    EXPECT_STREQ(kindText, "3");
    EXPECT_EQ(std::string(idText), platformId);

    // nothing is built: an empty payload, a number without envelope, no room
    len = -1;
    out[0] = 0;
    const ocpp::CJsonObject empty;
    EXPECT_FALSE(CvoskUtil::encodeJsonProtocol(&heartbeat, 10, empty, out, &len, sizeof out));
    // Number 6 has the name RunInfo and is refused all the same, so having a name is not enough to
    // get an envelope.
    for (int number : {0, 6, 20, 101})
        EXPECT_FALSE(CvoskUtil::encodeJsonProtocol(&heartbeat, number, payload, out, &len, sizeof out)) << number;
    // On refusal both texts are emptied, so the values of the answer above do not linger.
    EXPECT_FALSE(CvoskUtil::getCmdTypeAndUniqueId(20, &heartbeat, kindText, idText));
    EXPECT_STREQ(kindText, "");
    EXPECT_STREQ(idText, "");
    // A frame that does not fit into the 20 bytes is refused as a whole, not cut.
    EXPECT_FALSE(CvoskUtil::encodeJsonProtocol(&heartbeat, 10, payload, out, &len, 20));
    EXPECT_EQ(len, -1);
    EXPECT_EQ(out[0], 0);
}

TEST(VoskEnvelope, HeaderAndMaskingInTwoSteps)
{
    struct Case {
        unsigned int length;
        std::string header; // without the key
    };
    // Headers with zero bytes need the explicit length, because a plain literal would end at the
    // first zero. The length forms change after 125 and again for 70000, which is 0x11170 and
    // takes eight bytes, high byte first.
    const Case cases[] = {
        {0, std::string("\x81\x80", 2)},
        {100, "\x81\xE4"},
        {125, "\x81\xFD"},
        {126, std::string("\x81\xFE\x00\x7E", 4)},
        {300, "\x81\xFE\x01\x2C"},
        {70000, std::string("\x81\xFF\x00\x00\x00\x00\x00\x01\x11\x70", 10)},
    };
    for (const Case &c : cases) {
        char out[32];
        std::memset(out, 0x55, sizeof out);
        // Starting at 3 shows that the header is written at pos and that pos is moved past the
        // key: 3 + 2 + 4 = 9 for length 100.
        unsigned int pos = 3;
        ASSERT_TRUE(CvoskUtil::encodePayloadHeader(out, pos, c.length));
        EXPECT_EQ(pos, 3 + c.header.size() + 4) << c.length;
        EXPECT_EQ(std::string(out + 3, c.header.size()), c.header) << c.length;
        // The key put into the header stays in the static ucMask, where masked() finds it. A new
        // key between the two steps would make the payload unreadable.
        EXPECT_EQ(std::memcmp(out + 3 + c.header.size(), CvoskUtil::ucMask, 4), 0) << c.length;
    }
    // An array and not a pointer to the literal, because masked() changes the text in place.
    char text[] = "[2,\"1\",\"Heartbeats\",{\"pileCode\":\"P001\"}]";
    const std::string plain = text;
    unsigned char key[4];
    std::memcpy(key, CvoskUtil::ucMask, 4);
    // The returned length has to be kept: a character equal to its key byte becomes zero, so
    // strlen no longer works on the result.
    EXPECT_EQ(CvoskUtil::masked(text), int(plain.size()));
    for (std::size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(static_cast<unsigned char>(text[i]), static_cast<unsigned char>(plain[i]) ^ key[i % 4]) << i;
}

TEST(VoskEnvelope, PongOfAHandedOverPing)
{
    // the ping frame as the reader hands it to slot 101: 0x89, 12, payload
    const std::string ping = std::string("\x89\x0C", 2) + "hello-ping12";
    char out[CvoskUtil::PONG_FRAME_MAX];
    int len = 0;
    CvoskUtil::encodeJsonPong(ping.data(), out, &len, sizeof out);
    // 2 header bytes, 4 key bytes and the 12 of the payload.
    ASSERT_EQ(len, 18);
    const ClientFrame f = decodeClientFrame(out, len);
    EXPECT_EQ(f.first, 0x8A);
    EXPECT_EQ(f.second, 0x8C);
    EXPECT_EQ(f.payload, "hello-ping12");
    quint8 op = 0;
    QByteArray payload;
    // The shared codec must accept the pong too, as a second judge beside the decoder above.
    EXPECT_TRUE(ws::WebSocketFrameCodec::unmaskClientFrame(QByteArray(out, len), &op, &payload, nullptr));
    EXPECT_EQ(op, ws::OpPong);

    // two pongs of the same ping have different keys
    char again[CvoskUtil::PONG_FRAME_MAX];
    int len2 = 0;
    CvoskUtil::encodeJsonPong(ping.data(), again, &len2, sizeof again);
    EXPECT_NE(std::memcmp(out + 2, again + 2, 4), 0);

    // the largest control payload fits the documented buffer; above it nothing
    std::string big = std::string("\x89\x7D", 2) + std::string(125, 'x');
    len = 0;
    CvoskUtil::encodeJsonPong(big.data(), out, &len, sizeof out);
    EXPECT_EQ(len, 131);
    // encodeJsonPong gets no input length and goes by the ping's second byte, so the caller must
    // hold that many payload bytes. The extra character keeps this true for 126, which is refused.
    big[1] = char(126);
    big += 'x';
    // Any value the encoder would not produce serves here: if len is still 7 afterwards, nothing
    // was built.
    len = 7;
    CvoskUtil::encodeJsonPong(big.data(), out, &len, sizeof out);
    EXPECT_EQ(len, 7);
    // an out buffer that is too small gets nothing
    CvoskUtil::encodeJsonPong(ping.data(), out, &len, 10);
    EXPECT_EQ(len, 7);
}
