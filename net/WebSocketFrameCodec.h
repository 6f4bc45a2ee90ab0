// Client side of the WebSocket framing on the central-system link, shared by
// the OCPP 1.6, OCPP 2.0.1 and operator-platform clients.
//
// Encoding: text, pong and close frames, always final, each masked with a
// fresh random key from the cryptographic generator. A text frame always
// holds UTF-8: a byte of the text that starts no well-formed sequence goes
// out as U+FFFD.
// Decoding: bytes of a link are kept in a receive buffer and frames are taken
// only from frame boundaries, so frames split across reads are joined.
// Fragmented text messages are reassembled up to the client's message limit;
// a message above the limit is skipped whole (its bytes read and dropped as
// they come) and reported once with its first bytes (so that a CALL among
// them can still be answered), and the link stays. A message announced
// beyond kMaxDroppedMessage is not waited for: the decoder ends with 1009.
// A text message that is not UTF-8 ends the decoder with 1007. A binary
// message ends it with 1003, or, for a client that skips them, is skipped
// whole and reported once.
// Anything else the client cannot accept ends the decoder with the close
// status to send back.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace ws {

enum Opcode : quint8 {
    OpContinuation = 0x0,
    OpText = 0x1,
    OpBinary = 0x2,
    OpClose = 0x8,
    OpPing = 0x9,
    OpPong = 0xA,
};

// Close status codes the client sends.
enum CloseCode : quint16 {
    CloseNormal = 1000,
    CloseProtocolError = 1002,
    CloseUnsupportedData = 1003,
    CloseNoStatus = 1005, // received close without a status (never sent)
    CloseInvalidPayload = 1007, // a text message that is not UTF-8
    CloseMessageTooBig = 1009,
};

struct Event {
    enum Kind { Message, Ping, Close, Fail, Dropped, Skipped };
    Kind kind = Message;
    QByteArray payload; // Message: the text; Ping: the ping payload;
        // Dropped: the message's first bytes (up to kDroppedStartBytes)
    quint16 code = 0; // Close: the server's status (CloseNoStatus without one);
        // Fail: the status to close the link with;
        // Dropped: CloseMessageTooBig
    qint64 length = 0; // Dropped: the announced length of the frame that went over the limit;
        // Skipped: the length of the binary message's first frame
};

class WebSocketFrameCodec {
public:
    static constexpr int kMaxFrame = 65535; // largest frame the clients build
    static constexpr int kMaxControlPayload = 125;
    // The longest message skipped with the link kept. A longer announced
    // length (a header no peer means, such as 2^62 bytes) would keep the
    // link deaf while its bytes are awaited: the link is closed with 1009.
    static constexpr qint64 kMaxDroppedMessage = 16 * 1024 * 1024;
    // The first bytes of a dropped message that its report carries: enough
    // for the start of a CALL with its id. The report comes once they are
    // at hand, or with the message's end when it is shorter.
    static constexpr int kDroppedStartBytes = 512;

    // messageLimit: the largest text message accepted (bytes); skipBinary:
    // binary messages are skipped rather than refused.
    explicit WebSocketFrameCodec(int messageLimit = 65535, bool skipBinary = false);

    // ---- encoding ---------------------------------------------------------
    // Header length for a payload of the given size (6 or 8 bytes); -1 when the
    // payload does not fit one frame of at most kMaxFrame bytes.
    static int headerLength(int payloadLength);
    // Writes one final frame with the opcode into out (outSize bytes). Returns
    // the frame length, or -1 when it does not fit or no random key could be had.
    static int encodeFrame(quint8 opcode, const char *payload, int length, char *out, int outSize);
    // The same into a new array; empty on failure.
    static QByteArray encode(quint8 opcode, const QByteArray &payload);
    static QByteArray encodeText(const QByteArray &text) { return encode(OpText, text); }
    // A text message of any length as one final masked frame: the 64-bit
    // length form for texts beyond the 16-bit one (the station's own
    // messages are never cut). Empty when no random key could be had.
    static QByteArray encodeMessage(const QByteArray &text);
    // Pong answering a ping: the same payload (at most 125 bytes).
    static QByteArray encodePong(const QByteArray &pingPayload);
    // Close frame with the status (CloseNoStatus gives an empty body).
    static QByteArray encodeClose(quint16 code);
    // Reads one whole masked client frame at the start of frame (test peers),
    // in any of the three length forms: false when the bytes do not start
    // with a complete masked frame.
    static bool unmaskClientFrame(const QByteArray &frame, quint8 *opcode, QByteArray *payload, int *frameLength);

    // ---- decoding ---------------------------------------------------------
    // Appends bytes of one read to the receive buffer.
    void feed(const char *data, int length);
    void feed(const QByteArray &bytes) { feed(bytes.constData(), bytes.size()); }
    // Takes the next event from the buffer; false when a complete frame is not
    // yet at hand. After a Close or Fail event the decoder stays ended.
    bool next(Event &event);
    // Starts afresh for a new connection.
    void reset();

    bool ended() const { return m_ended; }
    int buffered() const { return m_buffer.size() - m_pos; }
    int messageLimit() const { return m_limit; }

private:
    // What a decoding step left: go on to the next step, an event is set, a
    // complete frame is not yet at hand, or the frame is consumed with no event.
    enum class Step { Go, Done, Wait, Again };
    struct Header {
        bool fin = false;
        quint8 op = 0;
        qint64 length = 0; // payload bytes
        int size = 2; // header bytes
        bool control() const { return (op & 0x08) != 0; }
    };

    Step readHeader(Event &event, Header &h);
    Step readLength(Event &event, Header &h);
    Step admitDataFrame(Event &event, const Header &h);
    Step skipBinary(Event &event, const Header &h);
    Step continueDrop(Event &event, const Header &h);
    Step takePayload(Event &event, const Header &h);
    Step textFrame(Event &event, const Header &h, const QByteArray &payload);
    Step controlFrame(Event &event, const Header &h, const QByteArray &payload);
    // Consumes what is left of a skipped frame; false while bytes of it are awaited.
    bool skipPending();
    // The report of a dropped message, once its first bytes are at hand.
    bool reportDrop(Event &event, bool skipped);
    void end();
    Step failStep(Event &event, quint16 code);
    bool fail(Event &event, quint16 code);
    void drop(qint64 frameLength, bool fin);
    bool message(Event &event, const QByteArray &text);

    int m_limit;
    bool m_skipBinary;
    QByteArray m_buffer;
    int m_pos = 0; // start of the next frame in m_buffer
    QByteArray m_fragments; // text message being reassembled
    bool m_inFragments = false;
    bool m_dropping = false; // the rest of an over-limit or binary message is skipped
    qint64 m_skip = 0; // payload bytes of the current frame still to skip
    qint64 m_dropped = 0; // announced bytes of the message being skipped
    bool m_dropReport = false; // a dropped message not yet reported
    QByteArray m_dropStart; // its first bytes
    qint64 m_dropFrameLength = 0; // the length of its frame that went over the limit
    bool m_ended = false;
};

} // namespace ws
