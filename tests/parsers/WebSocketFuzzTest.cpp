// Bounded random input for the frame decoder and the handshake answer check:
// whatever arrives, they must not crash, read outside their buffers, or hand
// out a message above the client's limit.
#include "WebSocketFrameCodec.h"
#include "WebSocketHandshake.h"

#include <gtest/gtest.h>

#include <random>

namespace {

QByteArray randomBytes(std::mt19937 &rng, int n)
{
    // The generator is passed by reference, so each call continues the one sequence and a fixed
    // seed fixes the whole run.
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(rng() & 0xFF);
    return b;
}

// A plausible server frame with random damage, so the decoder gets past the
// first byte often.
QByteArray mutatedFrame(std::mt19937 &rng)
{
    static const quint8 firsts[] = {0x81, 0x01, 0x80, 0x00, 0x88, 0x89, 0x8A, 0x82, 0xC1, 0x83};
    QByteArray f;
    f.append(char(firsts[rng() % sizeof firsts]));
    const int len = int(rng() % 300);
    // A quarter of the lengths from 126 up still take the one-byte form, so header and payload
    // disagree: 200 & 0x7F announces 72 bytes, and the other 128 are then read as further frames.
    // One length byte in eight is fully random and may set the mask bit or ask for a longer form.
    if (len < 126 || rng() % 4 == 0) {
        f.append(char(rng() % 8 == 0 ? rng() & 0xFF : len & 0x7F));
    } else {
        f.append(char(126));
        f.append(char((len >> 8) & 0xFF));
        f.append(char(len & 0xFF));
    }
    // Now and then the payload has a random size, which leaves the frame cut short or followed by
    // stray bytes.
    f += randomBytes(rng, rng() % 4 == 0 ? int(rng() % 300) : len);
    if (rng() % 5 == 0 && !f.isEmpty())
        f[int(rng() % f.size())] = char(rng() & 0xFF);
    return f;
}

} // namespace

TEST(WebSocketFuzz, DecoderSurvivesRandomStreams)
{
    // The fixed seed repeats the same streams in every run, so a failure can be reproduced.
    std::mt19937 rng(20240613);
    for (int round = 0; round < 3000; ++round) {
        const int limit = (round % 2) ? 4096 : 65535;
        ws::WebSocketFrameCodec c(limit);
        QByteArray stream;
        const int frames = 1 + int(rng() % 6);
        for (int i = 0; i < frames; ++i)
            stream += (rng() % 6 == 0) ? randomBytes(rng, int(rng() % 64)) : mutatedFrame(rng);
        int pos = 0;
        while (pos < stream.size()) {
            const int n = 1 + int(rng() % 97);
            // Reads of 1 to 97 bytes, the last one clipped to what remains. Feeding goes on after
            // the codec has ended, so that state is exercised too.
            c.feed(stream.constData() + pos, qMin(n, stream.size() - pos));
            pos += n;
            ws::Event ev;
            while (c.next(ev)) {
                if (ev.kind == ws::Event::Message) {
                    ASSERT_LE(ev.payload.size(), limit);
                }
                if (ev.kind == ws::Event::Ping) {
                    ASSERT_LE(ev.payload.size(), 125);
                }
            }
            // The decoder may never hold more than it was given.
            ASSERT_LE(c.buffered(), stream.size());
        }
    }
}

TEST(WebSocketFuzz, AnswerCheckSurvivesRandomText)
{
    std::mt19937 rng(7);
    const QByteArray key = ws::WebSocketHandshake::newKey();
    const QByteArray parts[] = {"HTTP/1.1 101 ",
                                "\r\n",
                                "Upgrade: websocket",
                                "Sec-WebSocket-Accept: ",
                                ws::WebSocketHandshake::acceptFor(key),
                                ":",
                                "\r\n\r\n",
                                "Sec-WebSocket-Protocol: ocpp1.6"};
    for (int i = 0; i < 5000; ++i) {
        QByteArray text;
        const int n = int(rng() % 12);
        // Up to 11 pieces in random order. The accept value is the right one for this key, so some
        // texts come close to a real answer. The 8 must match the number of parts.
        for (int k = 0; k < n; ++k)
            text += (rng() % 3 == 0) ? randomBytes(rng, int(rng() % 20)) : parts[rng() % 8];
        int end = -1;
        const ws::AnswerState st = ws::WebSocketHandshake::checkAnswer(text, key, "ocpp1.6", &end);
        // The end position is checked only once an answer has been judged and a position was set;
        // -1 means that none was.
        if (st != ws::AnswerState::NeedMore && end >= 0) {
            ASSERT_LE(end, text.size());
        }
    }
}
