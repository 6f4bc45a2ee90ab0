// Frame codec of the central-system link: client frames out, server frames in.
#include "WebSocketFrameCodec.h"
#include "Utf8Text.h"

#include <gtest/gtest.h>

#include <vector>

using ws::Event;
using ws::WebSocketFrameCodec;

namespace {

// A server frame (never masked).
QByteArray serverFrame(quint8 first, const QByteArray &payload)
{
    // The caller's first byte carries the final-frame bit and the opcode together: 0x81 is a whole
    // text message, 0x01 opens a fragmented one, 0x00 continues it and 0x80 ends it. The length
    // always takes its shortest form, so tests that need a malformed length or a mask bit spell
    // out the bytes themselves.
    QByteArray f;
    f.append(char(first));
    if (payload.size() <= 125) {
        f.append(char(payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        // 126 in the length byte announces a 16-bit length, high byte first: 300 bytes become 7E
        // 01 2C.
        f.append(char(126));
        f.append(char((payload.size() >> 8) & 0xFF));
        f.append(char(payload.size() & 0xFF));
    } else {
        f.append(char(127));
        // Eight length bytes, highest first: 70,000 is 0x11170 and goes out as 00 00 00 00 00 01
        // 11 70. The size is widened before the shift because shifting a 32-bit int by 32 or more
        // is undefined.
        for (int shift = 56; shift >= 0; shift -= 8)
            f.append(char((qint64(payload.size()) >> shift) & 0xFF));
    }
    return f + payload;
}

// Collects events in the order the codec yields them until it has none left. A complete frame
// waits in the codec until next() is called, so tests feed first and then drain.
std::vector<Event> drain(WebSocketFrameCodec &c)
{
    std::vector<Event> out;
    Event ev;
    while (c.next(ev))
        out.push_back(ev);
    return out;
}

} // namespace

TEST(WebSocketFrameEncode, HeaderFormsAndMasking)
{
    struct Case {
        int length;
        int header;
        quint8 lengthByte;
    };
    // A client header is two bytes plus the four-byte key, and two more for the 16-bit length. The
    // mask bit adds 0x80 to the length byte: 125 gives 0xFD, while 126 and above give the marker
    // 0xFE. The largest case fills the frame limit exactly: 65,527 + 8 = 65,535.
    const Case cases[] = {{0, 6, 0x80}, {125, 6, 0xFD}, {126, 8, 0xFE}, {65527, 8, 0xFE}};
    for (const Case &c : cases) {
        const QByteArray text(c.length, 'x');
        const QByteArray frame = WebSocketFrameCodec::encodeText(text);
        ASSERT_EQ(frame.size(), c.header + c.length) << c.length;
        EXPECT_EQ(quint8(frame[0]), 0x81);
        EXPECT_EQ(quint8(frame[1]), c.lengthByte);
        if (c.header == 8) {
            EXPECT_EQ(quint8(frame[2]), (c.length >> 8) & 0xFF);
            EXPECT_EQ(quint8(frame[3]), c.length & 0xFF);
        }
        quint8 op = 0;
        QByteArray payload;
        int used = 0;
        // Unmasking with the key found in the frame must give back the text, so a wrong key
        // position or a wrong XOR order shows here even when the header bytes are right.
        ASSERT_TRUE(WebSocketFrameCodec::unmaskClientFrame(frame, &op, &payload, &used));
        EXPECT_EQ(op, ws::OpText);
        EXPECT_EQ(payload, text);
        EXPECT_EQ(used, frame.size());
    }
    // a frame never exceeds 65,535 bytes
    EXPECT_TRUE(WebSocketFrameCodec::encodeText(QByteArray(65528, 'x')).isEmpty());
    char small[16];
    // Five payload bytes need 6 + 5 = 11 bytes of output. A capacity of 10 is refused with -1 and
    // 11 is just enough, although the array itself is larger, so it is the passed capacity that
    // counts.
    EXPECT_EQ(WebSocketFrameCodec::encodeFrame(ws::OpText, "hello", 5, small, 10), -1);
    EXPECT_EQ(WebSocketFrameCodec::encodeFrame(ws::OpText, "hello", 5, small, 11), 11);
}

TEST(WebSocketFrameEncode, EveryFrameHasAFreshKey)
{
    const QByteArray text = "[2,\"1\",\"Heartbeat\",{}]";
    QByteArray previousKey;
    int same = 0;
    for (int i = 0; i < 50; ++i) {
        const QByteArray frame = WebSocketFrameCodec::encodeText(text);
        // The text has 22 bytes, so the length fits the second byte and the key occupies bytes 2
        // to 5. A longer text with the 16-bit length would move the key to byte 4.
        const QByteArray key = frame.mid(2, 4);
        if (key == previousKey)
            ++same;
        previousKey = key;
        // the masked payload must not be the clear text
        EXPECT_NE(frame.mid(6), text);
    }
    // One repeat is tolerated, since two random 32-bit keys in a row may be equal by chance. A
    // constant key would give 49 repeats over the 50 frames.
    EXPECT_LT(same, 2);
}

TEST(WebSocketFrameEncode, PongAndClose)
{
    const QByteArray pong = WebSocketFrameCodec::encodePong("abcd");
    // Two header bytes, four key bytes and four payload bytes. 0x8A is the final bit with opcode
    // 10, and 0x84 is the mask bit with length 4.
    ASSERT_EQ(pong.size(), 10);
    EXPECT_EQ(quint8(pong[0]), 0x8A);
    EXPECT_EQ(quint8(pong[1]), 0x84);
    QByteArray payload;
    // The opcode and the used length are optional outputs: null is passed for those the caller
    // doesn't want.
    ASSERT_TRUE(WebSocketFrameCodec::unmaskClientFrame(pong, nullptr, &payload, nullptr));
    EXPECT_EQ(payload, QByteArray("abcd"));

    const QByteArray empty = WebSocketFrameCodec::encodePong(QByteArray());
    ASSERT_EQ(empty.size(), 6);
    EXPECT_EQ(quint8(empty[1]), 0x80);
    // A control frame may carry at most 125 bytes, so a pong of 126 gives an empty result instead
    // of a frame with the 16-bit length.
    EXPECT_TRUE(WebSocketFrameCodec::encodePong(QByteArray(126, 'p')).isEmpty());

    quint8 op = 0;
    ASSERT_TRUE(WebSocketFrameCodec::unmaskClientFrame(WebSocketFrameCodec::encodeClose(1002), &op, &payload, nullptr));
    EXPECT_EQ(op, ws::OpClose);
    // The status travels as two bytes, high byte first: 1002 is 0x03EA.
    EXPECT_EQ(payload, QByteArray("\x03\xEA", 2));
    ASSERT_TRUE(WebSocketFrameCodec::unmaskClientFrame(WebSocketFrameCodec::encodeClose(ws::CloseNoStatus), &op,
                                                       &payload, nullptr));
    // CloseNoStatus is never sent as a number; it yields a close frame without payload. The
    // variable still held the two bytes of the previous close, so this also shows that unmasking
    // replaces the old content.
    EXPECT_TRUE(payload.isEmpty());
}

TEST(WebSocketFrameDecode, LengthFormsAtTheLimits)
{
    // Both ends of the 7-bit form and both ends of the 16-bit form. The last length equals the
    // codec's limit, which therefore still lets a message through.
    for (int len : {0, 125, 126, 65535}) {
        WebSocketFrameCodec c(65535);
        const QByteArray text(len, 'a');
        c.feed(serverFrame(0x81, text));
        const auto evs = drain(c);
        ASSERT_EQ(evs.size(), 1u) << len;
        EXPECT_EQ(evs[0].kind, Event::Message);
        EXPECT_EQ(evs[0].payload, text);
        // Nothing of the frame may stay behind, or the next header would be read from the wrong
        // byte.
        EXPECT_EQ(c.buffered(), 0);
    }
}

TEST(WebSocketFrameDecode, TwoFramesInOneReadGiveTwoMessages)
{
    WebSocketFrameCodec c;
    c.feed(serverFrame(0x81, "[2,\"a\"]") + serverFrame(0x81, "[3,\"b\"]"));
    const auto evs = drain(c);
    ASSERT_EQ(evs.size(), 2u);
    EXPECT_EQ(evs[0].payload, QByteArray("[2,\"a\"]"));
    EXPECT_EQ(evs[1].payload, QByteArray("[3,\"b\"]"));
}

TEST(WebSocketFrameDecode, FrameSplitAtEveryPositionGivesOneMessage)
{
    for (int len : {5, 300}) {
        const QByteArray text(len, 'z');
        const QByteArray frame = serverFrame(0x81, text);
        // The cuts also fall inside the header. The 300-byte text has a four-byte header, so cuts
        // 1 to 3 leave the length incomplete and the codec must wait rather than act on half of
        // it. A new codec for each cut keeps one failure from spreading to the next.
        for (int cut = 1; cut < frame.size(); ++cut) {
            WebSocketFrameCodec c;
            c.feed(frame.left(cut));
            EXPECT_TRUE(drain(c).empty()) << cut;
            c.feed(frame.mid(cut));
            const auto evs = drain(c);
            ASSERT_EQ(evs.size(), 1u) << cut;
            EXPECT_EQ(evs[0].payload, text);
        }
    }
}

TEST(WebSocketFrameDecode, FragmentedMessageReassembledAroundAPing)
{
    WebSocketFrameCodec c;
    // Control frames may stand between the fragments of a message without ending it. The ping is
    // handed out at once and so comes before the message, which is complete only with the 0x80
    // frame. The unsolicited pong gives no event and adds nothing to the text.
    c.feed(serverFrame(0x01, "[2,\"1\",") + serverFrame(0x89, "hb") + serverFrame(0x00, "\"Reset\",")
           + serverFrame(0x8A, "unsolicited") + serverFrame(0x80, "{}]"));
    const auto evs = drain(c);
    ASSERT_EQ(evs.size(), 2u);
    EXPECT_EQ(evs[0].kind, Event::Ping);
    EXPECT_EQ(evs[0].payload, QByteArray("hb"));
    EXPECT_EQ(evs[1].kind, Event::Message);
    EXPECT_EQ(evs[1].payload, QByteArray("[2,\"1\",\"Reset\",{}]"));
}

TEST(WebSocketFrameDecode, ServerClose)
{
    WebSocketFrameCodec c;
    // 0x03E9 is 1001. The text frame behind the close has arrived in full, yet it gives no event,
    // because the codec stops decoding at the close.
    c.feed(serverFrame(0x88, QByteArray("\x03\xE9", 2)) + serverFrame(0x81, "after"));
    auto evs = drain(c);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].kind, Event::Close);
    EXPECT_EQ(evs[0].code, 1001);
    EXPECT_TRUE(c.ended());

    WebSocketFrameCodec bare;
    bare.feed(serverFrame(0x88, QByteArray()));
    evs = drain(bare);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].code, ws::CloseNoStatus);
}

// A message above the client's limit is skipped whole, reported once with
// its first bytes, and the frames after it decode as before, however the
// bytes arrive.
TEST(WebSocketFrameDecode, MessagesAboveTheLimitAreDroppedAndTheLinkStays)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        int limit;
        // The length reported is that of the frame which crosses the limit, not of the whole
        // message. With fragments of 3000 and 1097 bytes the sum of 4097 passes 4096 at the second
        // one, so 1097 is reported; the 70,000 bytes that follow are skipped without a further
        // report.
        qint64 dropped;
        QByteArray start;
    };
    QByteArray top64("\x81\x7F\x80\x00\x00\x00\x00\x00\x00\x00", 10);
    const QByteArray after = serverFrame(0x81, "[2,\"n\",\"Heartbeat\",{}]");
    // The reported start is filled from the beginning of the message, across fragments if needed:
    // after a first fragment of 100 bytes, the remaining kDroppedStartBytes - 100 come from the
    // frame that crossed the limit.
    const QByteArray first512(WebSocketFrameCodec::kDroppedStartBytes, 'a');
    const Case cases[] = {
        {"70,000 bytes in the 64-bit form", serverFrame(0x81, QByteArray(70000, 'a')), 65535, 70000, first512},
        {"platform limit exceeded", serverFrame(0x81, QByteArray(4097, 'a')), 4096, 4097, first512},
        {"fragments above the limit, a ping between",
         serverFrame(0x01, QByteArray(3000, 'a')) + serverFrame(0x00, QByteArray(1097, 'b')) + serverFrame(0x89, "hb")
             + serverFrame(0x80, QByteArray(70000, 'c')),
         4096, 1097, first512},
        {"a short first fragment, its start taken from the next",
         serverFrame(0x01, QByteArray(100, 'a')) + serverFrame(0x80, QByteArray(5000, 'b')), 4096, 5000,
         QByteArray(100, 'a') + QByteArray(WebSocketFrameCodec::kDroppedStartBytes - 100, 'b')},
    };
    for (const Case &tc : cases) {
        for (const int piece : {0, 1, 7, 4096}) {
            SCOPED_TRACE(std::string(tc.name) + " in pieces of " + std::to_string(piece));
            WebSocketFrameCodec c(tc.limit);
            const QByteArray stream = tc.bytes + after;
            std::vector<Event> evs;
            for (int pos = 0; pos < stream.size();) {
                // A piece of 0 stands for the whole stream in one read; the other sizes split
                // headers and payloads at changing places.
                const int n = piece > 0 ? qMin(piece, stream.size() - pos) : stream.size();
                c.feed(stream.constData() + pos, n);
                pos += n;
                const auto more = drain(c);
                evs.insert(evs.end(), more.begin(), more.end());
                // at most a kept frame being completed: dropped bytes are not kept
                EXPECT_LE(c.buffered(), qMax(3100, piece));
            }
            ASSERT_GE(evs.size(), 2u);
            // The drop comes first even when a ping follows inside the same message, since it is
            // reported at the frame that crosses the limit and not at the message's end.
            EXPECT_EQ(evs.front().kind, Event::Dropped);
            // 1009 is the WebSocket status for a message that is too big. Here it only labels the
            // event: the link isn't closed, as the check of ended() below shows.
            EXPECT_EQ(evs.front().code, 1009);
            EXPECT_EQ(evs.front().length, tc.dropped);
            EXPECT_EQ(evs.front().payload, tc.start);
            EXPECT_EQ(evs.back().kind, Event::Message);
            EXPECT_EQ(evs.back().payload, QByteArray("[2,\"n\",\"Heartbeat\",{}]"));
            int dropped = 0;
            for (const Event &e : evs) {
                EXPECT_NE(e.kind, Event::Fail);
                dropped += e.kind == Event::Dropped ? 1 : 0;
            }
            EXPECT_EQ(dropped, 1);
            EXPECT_FALSE(c.ended());
        }
    }
    // a text frame inside a dropped fragmented message is still refused
    WebSocketFrameCodec c(4096);
    // Dropping the content doesn't close the message: its final fragment is still due, so a new
    // text frame breaks the protocol. The first event is the drop, the second the failure.
    c.feed(serverFrame(0x01, QByteArray(5000, 'a')) + serverFrame(0x81, "x"));
    const auto evs = drain(c);
    ASSERT_EQ(evs.size(), 2u);
    EXPECT_EQ(evs[1].kind, Event::Fail);
    EXPECT_EQ(evs[1].code, 1002);
    // the 64-bit form with its top bit set
    WebSocketFrameCodec top;
    // These ten bytes are a header only. The refusal must come from the announced length, without
    // waiting for a payload.
    top.feed(top64);
    const auto topEvs = drain(top);
    ASSERT_EQ(topEvs.size(), 1u);
    EXPECT_EQ(topEvs[0].code, 1002);
}

TEST(WebSocketFrameDecode, RefusedFramesCloseWithTheirStatus)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        int limit;
        quint16 code;
    };
    QByteArray len127("\x81\x7F", 2);
    // The eight zero bytes announce length 0 in the 64-bit form, which is refused because a length
    // must use the shortest form that holds it.
    len127.append(QByteArray(8, '\0'));
    // Each row breaks one rule. 0xC1 is 0x81 with a reserved bit added, 0x09 is a ping without the
    // final bit, and the second 0x81 of the masked frame is the mask bit with length 1. Protocol
    // errors give 1002, a data type not accepted 1003, and text that is not UTF-8 1007.
    const Case cases[] = {
        {"reserved bit", serverFrame(0xC1, "x"), 65535, 1002},
        {"masked server frame", QByteArray("\x81\x81\x01\x02\x03\x04x", 7), 65535, 1002},
        {"unknown opcode", serverFrame(0x83, "x"), 65535, 1002},
        {"unknown control opcode", serverFrame(0x8B, "x"), 65535, 1002},
        {"binary data", serverFrame(0x82, "x"), 65535, 1003},
        {"64-bit form of a short length", len127, 65535, 1002},
        {"continuation without start", serverFrame(0x80, "x"), 65535, 1002},
        {"text inside a fragmented message", serverFrame(0x01, "a") + serverFrame(0x81, "b"), 65535, 1002},
        {"fragmented ping", serverFrame(0x09, "x"), 65535, 1002},
        {"close with one byte", serverFrame(0x88, "x"), 65535, 1002},
        // a text message must be UTF-8 (RFC 6455 8.1)
        {"text not UTF-8", serverFrame(0x81, "[2,\"\xC0\xAF\",\"Reset\",{}]"), 65535, 1007},
        {"text not UTF-8 at the platform's limit", serverFrame(0x81, "\xFF"), 4096, 1007},
        {"fragments not UTF-8 once joined", serverFrame(0x01, "ok") + serverFrame(0x80, "\xED\xA0\x80"), 65535, 1007},
    };
    for (const Case &tc : cases) {
        WebSocketFrameCodec c(tc.limit);
        c.feed(tc.bytes);
        const auto evs = drain(c);
        ASSERT_FALSE(evs.empty()) << tc.name;
        // The failure must be the last event, as nothing is decoded after it. The loop below makes
        // sure that no part of a refused message was handed out before it.
        EXPECT_EQ(evs.back().kind, Event::Fail) << tc.name;
        EXPECT_EQ(evs.back().code, tc.code) << tc.name;
        EXPECT_TRUE(c.ended()) << tc.name;
        for (const Event &e : evs)
            EXPECT_NE(e.kind, Event::Message) << tc.name;
    }
    // a ping payload above 125 bytes, announced in the 16-bit form
    WebSocketFrameCodec c;
    c.feed(serverFrame(0x89, QByteArray(126, 'p')));
    const auto evs = drain(c);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].code, 1002);
}

TEST(WebSocketFrameDecode, PlatformLimitAcceptsExactly4096Bytes)
{
    WebSocketFrameCodec c(4096);
    // The limit counts the joined message, not the single fragment: 4000 + 96 = 4096 is accepted,
    // and one byte more would be dropped.
    c.feed(serverFrame(0x01, QByteArray(4000, 'a')) + serverFrame(0x80, QByteArray(96, 'b')));
    const auto evs = drain(c);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].payload.size(), 4096);
}

TEST(WebSocketFrameDecode, ResetStartsAfresh)
{
    WebSocketFrameCodec c;
    c.feed(serverFrame(0x82, "x"));
    // The refusal of the binary frame takes effect while events are drawn, so the codec is drained
    // before ended() is checked. Without reset() an ended codec would give no more messages.
    drain(c);
    ASSERT_TRUE(c.ended());
    c.reset();
    c.feed(serverFrame(0x81, "ok"));
    const auto evs = drain(c);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].payload, QByteArray("ok"));
}

// RFC 3629 at its edges: the shortest form only, no surrogates, nothing
// above U+10FFFF, no sequence cut short.
TEST(Utf8Text, WellFormedSequencesOnly)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        bool valid;
        const char *repaired;
    };
    // Every byte that belongs to no well-formed sequence is replaced by its own U+FFFD (EF BF BD),
    // not one for the whole sequence: E2 82 z becomes two replacements and the z. Some literals
    // are split before a letter b because a hex escape would otherwise take it in as a further
    // digit.
    const Case cases[] = {
        {"ASCII", "[2,\"1\"]", true, "[2,\"1\"]"},
        {"empty", "", true, ""},
        {"two bytes, lowest", "\xC2\x80", true, "\xC2\x80"},
        {"three bytes, lowest", "\xE0\xA0\x80", true, "\xE0\xA0\x80"},
        {"last before the surrogates", "\xED\x9F\xBF", true, "\xED\x9F\xBF"},
        {"first after the surrogates", "\xEE\x80\x80", true, "\xEE\x80\x80"},
        {"four bytes, lowest", "\xF0\x90\x80\x80", true, "\xF0\x90\x80\x80"},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
        {"overlong two bytes",
         "a\xC0\xAF"
         "b",
         false,
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
        {"overlong three bytes", "\xE0\x9F\xBF", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate", "\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"lead byte F5", "\xF5\x80\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"lone continuation", "x\x80", false, "x\xEF\xBF\xBD"},
        {"cut short at the end", "\xE2\x82", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"cut short before ASCII", "\xE2\x82z", false, "\xEF\xBF\xBD\xEF\xBF\xBDz"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(utf8::isValid(c.bytes), c.valid) << c.name;
        EXPECT_EQ(utf8::repaired(c.bytes).toHex(' '), QByteArray(c.repaired).toHex(' ')) << c.name;
    }
}

TEST(WebSocketFrameDecode, TextSplitInsideACharacterIsOneMessage)
{
    WebSocketFrameCodec c;
    // The euro sign E2 82 AC is cut after its second byte. Neither fragment is valid UTF-8 alone,
    // so the text may be judged only across the fragments.
    c.feed(serverFrame(0x01, "\"\xE2\x82") + serverFrame(0x80, "\xAC\""));
    const auto evs = drain(c);
    ASSERT_EQ(evs.size(), 1u);
    EXPECT_EQ(evs[0].kind, Event::Message);
    EXPECT_EQ(evs[0].payload, QByteArray("\"\xE2\x82\xAC\""));
}

// The platform's link skips a binary message whole, continuation frames
// included, reports it once and goes on; the OCPP links refuse it (1003).
TEST(WebSocketFrameDecode, PlatformSkipsBinaryMessagesWhole)
{
    // A whole binary message, then a fragmented one with a ping inside, then a text. The explicit
    // size 5 is needed because the payload starts with a zero byte, at which a plain string would
    // end.
    const QByteArray stream = serverFrame(0x82, QByteArray("\x00\xFFone", 5)) + serverFrame(0x02, "tw")
                              + serverFrame(0x89, "p") + serverFrame(0x80, "o") + serverFrame(0x81, "{\"cmd\":1}");
    for (int piece : {0, 1, 3}) {
        WebSocketFrameCodec c(4096, true);
        std::vector<Event> evs;
        for (int pos = 0; pos < stream.size();) {
            const int n = piece > 0 ? qMin(piece, stream.size() - pos) : stream.size();
            c.feed(stream.mid(pos, n));
            pos += n;
            for (const Event &e : drain(c))
                evs.push_back(e);
        }
        ASSERT_EQ(evs.size(), 4u) << piece;
        EXPECT_EQ(evs[0].kind, Event::Skipped);
        EXPECT_EQ(evs[0].length, 5);
        // The fragmented binary message is reported at its first frame, before the ping, and its
        // last frame adds no second report.
        EXPECT_EQ(evs[1].kind, Event::Skipped);
        EXPECT_EQ(evs[2].kind, Event::Ping);
        EXPECT_EQ(evs[3].kind, Event::Message);
        EXPECT_EQ(evs[3].payload, QByteArray("{\"cmd\":1}"));
        EXPECT_FALSE(c.ended());
    }
    // what ends the link instead: a binary frame inside a fragmented text
    // message, and a binary message announced beyond what is ever skipped
    // (2^40 bytes, in its first frame or in a later one)
    const QByteArray hugeLength("\x00\x00\x01\x00\x00\x00\x00\x00", 8);
    struct Refused {
        const char *name;
        QByteArray bytes;
        quint16 code;
    };
    const Refused refused[] = {
        {"binary inside text", serverFrame(0x01, "a") + serverFrame(0x82, "b"), 1002},
        {"huge binary", QByteArray("\x82\x7F", 2) + hugeLength, 1009},
        {"huge rest of a binary", serverFrame(0x02, "a") + QByteArray("\x80\x7F", 2) + hugeLength, 1009},
    };
    for (const Refused &r : refused) {
        WebSocketFrameCodec c(4096, true);
        c.feed(r.bytes);
        const auto evs = drain(c);
        ASSERT_FALSE(evs.empty()) << r.name;
        EXPECT_EQ(evs.back().kind, Event::Fail) << r.name;
        EXPECT_EQ(evs.back().code, r.code) << r.name;
        EXPECT_TRUE(c.ended()) << r.name;
    }
}

// Whatever the station puts in a text frame goes out as UTF-8.
TEST(WebSocketFrameEncode, TextFramesAreAlwaysUtf8)
{
    const QByteArray bad("[4,\"\xC0\xAF\",\"FormationViolation\",\"\",{}]");
    // Each of the two bad bytes grows to three, so the repaired payload is four bytes longer than
    // the original. A buffer sized for the original text is therefore too small, which the last
    // check relies on.
    const QByteArray fixed("[4,\"\xEF\xBF\xBD\xEF\xBF\xBD\",\"FormationViolation\",\"\",{}]");
    const QByteArray good("[3,\"1\",{\"text\":\"\xE2\x82\xAC\"}]");
    struct Case {
        const char *name;
        QByteArray frame;
        QByteArray payload;
    };
    char buf[256];
    const int n = WebSocketFrameCodec::encodeFrame(ws::OpText, bad.constData(), bad.size(), buf, sizeof buf);
    const Case cases[] = {
        {"encodeText", WebSocketFrameCodec::encodeText(bad), fixed},
        {"encodeMessage", WebSocketFrameCodec::encodeMessage(bad), fixed},
        {"encodeFrame", QByteArray(buf, qMax(n, 0)), fixed},
        {"valid text as it is", WebSocketFrameCodec::encodeMessage(good), good},
    };
    for (const Case &c : cases) {
        quint8 op = 0;
        QByteArray payload;
        ASSERT_TRUE(WebSocketFrameCodec::unmaskClientFrame(c.frame, &op, &payload, nullptr)) << c.name;
        EXPECT_EQ(op, ws::OpText) << c.name;
        // Comparing as hex makes a failure show the differing bytes, which would be hard to read
        // as raw text.
        EXPECT_EQ(payload.toHex(' '), c.payload.toHex(' ')) << c.name;
    }
    // a frame that cannot hold the repaired text is not built
    EXPECT_EQ(WebSocketFrameCodec::encodeFrame(ws::OpText, bad.constData(), bad.size(), buf, 6 + bad.size()), -1);
}
