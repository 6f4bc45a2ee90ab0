// WebSocket link of the central-system clients: the frame decoder over any
// byte stream (the same events for any split of it, messages within the
// client's limit and in UTF-8, control payloads within 125 bytes), the link
// reader over the same stream on a link without a socket, the client's own
// frames read back (text always in UTF-8), and the handshake answer check
// over the input as an answer.
#include "FuzzTarget.h"

#include "Utf8Text.h"
#include "WebSocketFrameCodec.h"
#include "WebSocketHandshake.h"
#include "WebSocketLinkReader.h"

#include <QVector>

namespace {

using namespace ws;

struct Seen {
    Event::Kind kind;
    QByteArray payload;
    quint16 code;
    bool operator==(const Seen &o) const { return kind == o.kind && payload == o.payload && code == o.code; }
};

// Events of the stream fed in pieces of the given size (0: whole).
QVector<Seen> decode(const QByteArray &stream, int limit, bool skipBinary, int piece)
{
    WebSocketFrameCodec codec(limit, skipBinary);
    QVector<Seen> seen;
    int pos = 0;
    do {
        const int n = piece > 0 ? qMin(piece, stream.size() - pos) : stream.size();
        codec.feed(stream.constData() + pos, n);
        pos += n;
        Event ev;
        while (codec.next(ev)) {
            if (ev.kind == Event::Message) {
                fuzz::require(ev.payload.size() <= limit, "message within the client's limit");
                fuzz::require(utf8::isValid(ev.payload), "message in UTF-8");
            }
            if (ev.kind == Event::Dropped)
                fuzz::require(ev.length <= WebSocketFrameCodec::kMaxDroppedMessage, "dropped within the bound");
            if (ev.kind == Event::Ping)
                fuzz::require(ev.payload.size() <= WebSocketFrameCodec::kMaxControlPayload, "ping payload size");
            seen.append({ev.kind, ev.payload, ev.code});
        }
        fuzz::require(codec.buffered() >= 0 && codec.buffered() <= stream.size(), "buffer within the stream");
    } while (pos < stream.size());
    return seen;
}

} // namespace

TCU_FUZZ_TARGET(websocket)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    const QByteArray stream(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const int limit = (mode & 1) ? 4096 : 65535;
    const bool skipBinary = (mode & 1) != 0;

    const QVector<Seen> whole = decode(stream, limit, skipBinary, 0);
    const int piece = 1 + (mode >> 1) % 64;
    fuzz::require(decode(stream, limit, skipBinary, piece) == whole, "same events for a split stream");

    // The link reader on a link that has no socket: what it would send goes
    // nowhere, what it hands on stays within the limit.
    const ClientOptions options = (mode & 2) ? ClientOptions::platform(3) : ClientOptions::ocpp201();
    WebSocketLinkReader reader(-1, options);
    reader.process(
        stream.constData(), stream.size(),
        [&](const QByteArray &text) {
            fuzz::require(text.size() <= options.messageLimit, "reader message within the limit");
            fuzz::require(utf8::isValid(text), "reader message in UTF-8");
        },
        [](const QByteArray &ping) {
            fuzz::require(ping.size() <= WebSocketFrameCodec::kMaxControlPayload, "reader ping size");
        });

    // The client's own frames of the input read back whole.
    const QByteArray payload = stream.left(WebSocketFrameCodec::kMaxFrame);
    const quint8 opcodes[] = {OpText, OpBinary, OpPing, OpPong, OpClose};
    const quint8 opcode = opcodes[mode % 5];
    const QByteArray sent =
        opcode == OpPong ? WebSocketFrameCodec::encodePong(payload) : WebSocketFrameCodec::encode(opcode, payload);
    // a text goes out in UTF-8: as it is when it was, with U+FFFD in place of
    // each stray byte otherwise
    const QByteArray expected = opcode == OpText ? utf8::repaired(payload) : payload;
    fuzz::require(utf8::isValid(utf8::repaired(payload)), "repaired text in UTF-8");
    fuzz::require(utf8::isValid(payload) == (utf8::repaired(payload) == payload), "valid text left as it is");
    if (!sent.isEmpty()) {
        quint8 gotCode = 0;
        QByteArray got;
        int length = 0;
        fuzz::require(WebSocketFrameCodec::unmaskClientFrame(sent, &gotCode, &got, &length), "own frame reads back");
        fuzz::require(length == sent.size() && got == expected, "own frame carries the payload");
    }
    const QByteArray message = WebSocketFrameCodec::encodeMessage(payload);
    if (!message.isEmpty()) {
        QByteArray got;
        fuzz::require(WebSocketFrameCodec::unmaskClientFrame(message, nullptr, &got, nullptr)
                          && got == utf8::repaired(payload),
                      "own message in UTF-8");
    }

    // The input as the server's handshake answer.
    static const QByteArray key = WebSocketHandshake::newKey();
    int end = -1;
    const AnswerState st = WebSocketHandshake::checkAnswer(stream, key, (mode & 4) ? "ocpp1.6" : "", &end);
    if (st != AnswerState::NeedMore && end >= 0)
        fuzz::require(end <= stream.size(), "answer headers within the answer");
    return 0;
}
