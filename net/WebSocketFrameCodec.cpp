/*
 * Builds masked client frames and turns the received byte stream back into events. The encoders
 * are static and share no state with the decoder. For decoding, the owner calls feed() with what
 * it read and then next() until it returns false; each round of next() first finishes a pending
 * skip, then reads a header, decides whether the frame is admitted and takes its payload. m_pos
 * moves only over bytes that are dealt with, so a frame that is still incomplete is read again
 * from its header. Once the decoder has ended, only reset() makes it usable again.
 */
#include "WebSocketFrameCodec.h"

#include "Utf8Text.h"

#include <openssl/rand.h>

#include <cstring>
#include <limits>
#include <utility>

namespace ws {

namespace {

// The cast keeps bytes of 0x80 and above from being sign-extended where char is signed.
inline quint8 byteAt(const QByteArray &b, int i) { return static_cast<quint8>(b.at(i)); }

} // namespace

// A limit of zero or below becomes 0, and then every text message that is not empty is over the
// limit.
WebSocketFrameCodec::WebSocketFrameCodec(int messageLimit, bool skipBinary)
    : m_limit(messageLimit > 0 ? messageLimit : 0), m_skipBinary(skipBinary)
{
}

int WebSocketFrameCodec::headerLength(int payloadLength)
{
    if (payloadLength < 0)
        return -1;
    // Two fixed bytes and the four-byte mask key make 6; the 16-bit length form adds two more. The
    // largest payload that fits is 65527 bytes, since 65527 + 8 is exactly kMaxFrame.
    if (payloadLength <= 125)
        return 6;
    if (payloadLength + 8 <= kMaxFrame)
        return 8;
    return -1;
}

int WebSocketFrameCodec::encodeFrame(quint8 opcode, const char *payload, int length, char *out, int outSize)
{
    // The repair runs before any size is checked because it can lengthen the text: one bad byte
    // becomes three. The repaired text is valid, so the call goes only one level deep.
    if (opcode == OpText && length > 0 && payload && !utf8::isValid(payload, length)) {
        const QByteArray text = utf8::repaired(QByteArray(payload, length));
        return encodeFrame(opcode, text.constData(), text.size(), out, outSize);
    }
    const int header = headerLength(length);
    if (header < 0 || out == nullptr || (length > 0 && payload == nullptr) || header + length > outSize)
        return -1;
    unsigned char key[4];
    // Without a random key no frame is built, and out is still untouched at this point.
    if (RAND_bytes(key, sizeof key) != 1)
        return -1;
    unsigned char *o = reinterpret_cast<unsigned char *>(out);
    // The top bit marks the frame as final.
    o[0] = static_cast<unsigned char>(0x80 | (opcode & 0x0F));
    int pos = 2;
    if (length <= 125) {
        o[1] = static_cast<unsigned char>(0x80 | length);
    } else {
        o[1] = 0x80 | 126;
        o[2] = static_cast<unsigned char>((length >> 8) & 0xFF);
        o[3] = static_cast<unsigned char>(length & 0xFF);
        pos = 4;
    }
    std::memcpy(o + pos, key, 4);
    pos += 4;
    // payload may alias nothing in out; copy then mask in place
    for (int i = 0; i < length; ++i)
        o[pos + i] = static_cast<unsigned char>(payload[i]) ^ key[i % 4];
    return pos + length;
}

QByteArray WebSocketFrameCodec::encode(quint8 opcode, const QByteArray &data)
{
    // The text is repaired here already, because the array is sized from the payload and
    // encodeFrame() must not find it longer.
    const QByteArray payload = opcode == OpText ? utf8::repaired(data) : data;
    const int header = headerLength(payload.size());
    if (header < 0)
        return QByteArray();
    QByteArray frame(header + payload.size(), '\0');
    const int n = encodeFrame(opcode, payload.constData(), payload.size(), frame.data(), frame.size());
    if (n < 0)
        return QByteArray();
    frame.truncate(n);
    return frame;
}

QByteArray WebSocketFrameCodec::encodeMessage(const QByteArray &message)
{
    const QByteArray text = utf8::repaired(message);
    unsigned char key[4];
    if (RAND_bytes(key, sizeof key) != 1)
        return QByteArray();
    // the shortest length form that holds the length (RFC 6455 5.2)
    const int length = text.size();
    // A text of 70000 bytes (0x11170) takes the 64-bit form, and the loop below writes 00 00 00 00
    // 00 01 11 70, the highest byte first.
    const int lengthBytes = length <= 125 ? 0 : length <= 0xFFFF ? 2 : 8;
    const int header = 2 + lengthBytes + 4;
    QByteArray frame(header + length, '\0');
    unsigned char *o = reinterpret_cast<unsigned char *>(frame.data());
    o[0] = 0x80 | OpText;
    if (lengthBytes == 0) {
        o[1] = static_cast<unsigned char>(0x80 | length);
    } else {
        o[1] = lengthBytes == 2 ? (0x80 | 126) : (0x80 | 127);
        const quint64 n = quint64(length);
        for (int i = 0; i < lengthBytes; ++i)
            o[2 + i] = static_cast<unsigned char>((n >> (8 * (lengthBytes - 1 - i))) & 0xFF);
    }
    std::memcpy(o + 2 + lengthBytes, key, 4);
    const unsigned char *in = reinterpret_cast<const unsigned char *>(text.constData());
    for (int i = 0; i < length; ++i)
        o[header + i] = in[i] ^ key[i % 4];
    return frame;
}

QByteArray WebSocketFrameCodec::encodePong(const QByteArray &pingPayload)
{
    if (pingPayload.size() > kMaxControlPayload)
        return QByteArray();
    return encode(OpPong, pingPayload);
}

QByteArray WebSocketFrameCodec::encodeClose(quint16 code)
{
    // The status goes out high byte first: 1000 is 0x03E8 and becomes the bytes 03 E8.
    QByteArray body;
    if (code != CloseNoStatus) {
        body.append(static_cast<char>((code >> 8) & 0xFF));
        body.append(static_cast<char>(code & 0xFF));
    }
    return encode(OpClose, body);
}

bool WebSocketFrameCodec::unmaskClientFrame(const QByteArray &frame, quint8 *opcode, QByteArray *payload,
                                            int *frameLength)
{
    if (frame.size() < 2 || !(byteAt(frame, 1) & 0x80))
        return false;
    int len = byteAt(frame, 1) & 0x7F;
    int pos = 2;
    if (len == 127) {
        if (frame.size() < 10)
            return false;
        quint64 n = 0;
        for (int i = 0; i < 8; ++i)
            n = n << 8 | byteAt(frame, 2 + i);
        // The 14 bytes held back are the longest header (2 + 8 + 4), so the sum pos + 4 + len
        // below cannot overflow an int.
        if (n > quint64(std::numeric_limits<int>::max() - 14))
            return false;
        len = int(n);
        pos = 10;
    } else if (len == 126) {
        if (frame.size() < 4)
            return false;
        len = (byteAt(frame, 2) << 8) | byteAt(frame, 3);
        pos = 4;
    }
    if (frame.size() < pos + 4 + len)
        return false;
    const int keyPos = pos;
    pos += 4;
    QByteArray out(len, '\0');
    for (int i = 0; i < len; ++i)
        out[i] = static_cast<char>(byteAt(frame, pos + i) ^ byteAt(frame, keyPos + (i % 4)));
    // The three results are optional, and they are written only after the whole frame has been
    // found present.
    if (opcode)
        *opcode = byteAt(frame, 0) & 0x0F;
    if (payload)
        *payload = out;
    if (frameLength)
        *frameLength = pos + len;
    return true;
}

void WebSocketFrameCodec::feed(const char *data, int length)
{
    // Bytes that arrive after the end are ignored, so the buffer stays empty until reset().
    if (m_ended || data == nullptr || length <= 0)
        return;
    // drop what was consumed before growing the buffer
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(data, length);
}

void WebSocketFrameCodec::reset()
{
    m_buffer.clear();
    m_pos = 0;
    m_fragments.clear();
    m_inFragments = false;
    m_dropping = false;
    m_skip = 0;
    m_dropped = 0;
    m_dropReport = false;
    m_dropStart.clear();
    m_dropFrameLength = 0;
    m_ended = false;
}

// Skipping starts; the report waits for the message's first bytes.
void WebSocketFrameCodec::drop(qint64 frameLength, bool fin)
{
    // The fragments gathered so far are the message's first bytes, so they are saved before being
    // cleared; skipPending() adds bytes of the dropped frame up to kDroppedStartBytes.
    m_dropStart = m_fragments.left(kDroppedStartBytes);
    m_dropReport = true;
    m_dropFrameLength = frameLength;
    m_fragments.clear();
    // The message still counts as open when more frames follow, so that its continuation frames
    // are accepted and skipped.
    m_inFragments = !fin;
    m_dropping = !fin;
    m_skip = frameLength;
    m_dropped = frameLength;
}

bool WebSocketFrameCodec::reportDrop(Event &event, bool skipped)
{
    // The report goes out when 512 bytes are gathered, or earlier when the last frame of a shorter
    // message has been skipped to its end. Clearing m_dropReport below keeps it to one report per
    // message.
    if (!m_dropReport || (m_dropStart.size() < kDroppedStartBytes && !(skipped && !m_dropping)))
        return false;
    m_dropReport = false;
    event = Event();
    event.kind = Event::Dropped;
    event.code = CloseMessageTooBig;
    event.length = m_dropFrameLength;
    event.payload = std::exchange(m_dropStart, QByteArray());
    return true;
}

// Gives either the Message event or, for bytes that are not UTF-8, the Fail event. Both return
// true, so callers need not tell them apart: an event is set in either case.
bool WebSocketFrameCodec::message(Event &event, const QByteArray &text)
{
    if (!utf8::isValid(text))
        return fail(event, CloseInvalidPayload);
    event = Event();
    event.kind = Event::Message;
    event.payload = text;
    return true;
}

// Ends the decoder and lets go of all buffered and half-read data. From here next() returns false
// and feed() takes nothing.
void WebSocketFrameCodec::end()
{
    m_ended = true;
    m_buffer.clear();
    m_pos = 0;
    m_fragments.clear();
    m_inFragments = false;
    m_dropping = false;
    m_skip = 0;
    m_dropped = 0;
    m_dropReport = false;
    m_dropStart.clear();
    m_dropFrameLength = 0;
}

bool WebSocketFrameCodec::fail(Event &event, quint16 code)
{
    end();
    event = Event();
    event.kind = Event::Fail;
    event.code = code;
    return true;
}

WebSocketFrameCodec::Step WebSocketFrameCodec::failStep(Event &event, quint16 code)
{
    fail(event, code);
    return Step::Done;
}

bool WebSocketFrameCodec::skipPending()
{
    // Nothing left to skip counts as done, so next() goes straight on to a header.
    if (m_skip <= 0)
        return true;
    // With 1000 bytes to skip and 300 buffered, 300 are consumed, 700 stay in m_skip and the
    // result is false; the next call carries on from there. A long message is thus never held in
    // memory whole.
    const int n = int(qMin<qint64>(m_skip, m_buffer.size() - m_pos));
    if (m_dropReport && m_dropStart.size() < kDroppedStartBytes)
        m_dropStart.append(m_buffer.constData() + m_pos, qMin(n, kDroppedStartBytes - m_dropStart.size()));
    m_pos += n;
    m_skip -= n;
    return m_skip == 0;
}

// The first two bytes: no extension was negotiated, servers never mask, and
// only the known opcodes come (binary only for a client that skips it).
WebSocketFrameCodec::Step WebSocketFrameCodec::readHeader(Event &event, Header &h)
{
    if (buffered() < 2)
        return Step::Wait;
    const quint8 b0 = byteAt(m_buffer, m_pos);
    const quint8 b1 = byteAt(m_buffer, m_pos + 1);
    h.fin = (b0 & 0x80) != 0;
    h.op = b0 & 0x0F;
    h.length = b1 & 0x7F;
    h.size = 2;
    // These are the three reserved bits, which only a negotiated extension may set.
    if (b0 & 0x70)
        return failStep(event, CloseProtocolError);
    if (b1 & 0x80)
        return failStep(event, CloseProtocolError);
    if (h.op == OpBinary && !m_skipBinary)
        return failStep(event, CloseUnsupportedData);
    if (h.op != OpContinuation && h.op != OpText && h.op != OpBinary && h.op != OpClose && h.op != OpPing
        && h.op != OpPong)
        return failStep(event, CloseProtocolError);
    // h.length is still the raw 7-bit value here, so 126 and 127, which announce a longer form,
    // are refused for control frames before that form is read.
    if (h.control() && (!h.fin || h.length > kMaxControlPayload))
        return failStep(event, CloseProtocolError);
    return readLength(event, h);
}

// The 16- or 64-bit length forms that follow a length of 126 or 127.
WebSocketFrameCodec::Step WebSocketFrameCodec::readLength(Event &event, Header &h)
{
    const int avail = buffered();
    if (h.length == 126) {
        if (avail < 4)
            return Step::Wait;
        h.length = (byteAt(m_buffer, m_pos + 2) << 8) | byteAt(m_buffer, m_pos + 3);
        h.size = 4;
    } else if (h.length == 127) {
        if (avail < 10)
            return Step::Wait;
        quint64 wide = 0;
        for (int i = 0; i < 8; ++i)
            wide = wide << 8 | byteAt(m_buffer, m_pos + 2 + i);
        // the top bit of the 64-bit form is 0, and shorter lengths take a shorter form
        if (wide >> 63 || wide <= 0xFFFF)
            return failStep(event, CloseProtocolError);
        // The top bit was checked above, so the value fits a signed 64-bit integer.
        h.length = qint64(wide);
        h.size = 10;
    }
    return Step::Go;
}

// A data frame in its place in the message, and what is skipped of it:
// binary messages, the rest of an over-limit one, a frame that goes over.
WebSocketFrameCodec::Step WebSocketFrameCodec::admitDataFrame(Event &event, const Header &h)
{
    // A continuation needs an open message, and a new text or binary frame must not start while
    // one is open.
    if (h.op == OpContinuation && !m_inFragments)
        return failStep(event, CloseProtocolError);
    if ((h.op == OpText || h.op == OpBinary) && m_inFragments)
        return failStep(event, CloseProtocolError);
    if (h.op == OpBinary)
        return skipBinary(event, h);
    if (m_dropping)
        return continueDrop(event, h);
    // a 64-bit length field can be near the type's top: compare without adding to it
    const qint64 held = h.op == OpContinuation ? m_fragments.size() : 0;
    // Every frame added to m_fragments passed this check, so held never exceeds m_limit and the
    // difference is not negative. With a limit of 65535 and 60000 bytes held, a continuation of
    // 6000 exceeds the remaining 5535 and the message is dropped.
    if (h.length <= m_limit - held)
        return Step::Go;
    if (h.length > kMaxDroppedMessage - held)
        return failStep(event, CloseMessageTooBig);
    // Only the header is consumed here; the payload is left to skipPending() in the next round of
    // next().
    m_pos += h.size;
    drop(h.length, h.fin);
    // drop() counted only this frame; the total must include the fragments held before it, because
    // continueDrop() measures the rest of the message against it.
    m_dropped = held + h.length;
    return Step::Again;
}

// Skipped whole, its continuation frames too, and reported once.
WebSocketFrameCodec::Step WebSocketFrameCodec::skipBinary(Event &event, const Header &h)
{
    if (h.length > kMaxDroppedMessage)
        return failStep(event, CloseMessageTooBig);
    // The event is given as soon as the header is read, before the payload has arrived. The
    // payload is skipped by later calls of next(), and continuation frames go through
    // continueDrop() without another event.
    m_pos += h.size;
    m_skip = h.length;
    m_dropped = h.length;
    m_dropping = !h.fin;
    m_inFragments = !h.fin;
    event = Event();
    event.kind = Event::Skipped;
    event.length = h.length;
    return Step::Done;
}

// The rest of a message already over the limit.
WebSocketFrameCodec::Step WebSocketFrameCodec::continueDrop(Event &event, const Header &h)
{
    // m_dropped never exceeds kMaxDroppedMessage, so the subtraction stays at zero or above and a
    // huge announced length cannot overflow a sum.
    if (h.length > kMaxDroppedMessage - m_dropped)
        return failStep(event, CloseMessageTooBig);
    m_dropped += h.length;
    m_pos += h.size;
    m_skip = h.length;
    m_dropping = !h.fin;
    m_inFragments = !h.fin;
    return Step::Again;
}

// The whole frame is at hand: its payload is taken and the frame consumed.
WebSocketFrameCodec::Step WebSocketFrameCodec::takePayload(Event &event, const Header &h)
{
    // Nothing has been consumed or changed for this frame yet, so on Wait the next call can read
    // the same header again.
    if (buffered() < h.size + h.length)
        return Step::Wait;
    // The length fits an int: a control frame has at most 125 bytes, and a text frame was held to
    // m_limit.
    const QByteArray payload(m_buffer.constData() + m_pos + h.size, int(h.length));
    m_pos += h.size + int(h.length);
    return h.control() ? controlFrame(event, h, payload) : textFrame(event, h, payload);
}

WebSocketFrameCodec::Step WebSocketFrameCodec::textFrame(Event &event, const Header &h, const QByteArray &payload)
{
    if (h.op == OpText) {
        if (h.fin) {
            message(event, payload);
            return Step::Done;
        }
        // The first frame of a fragmented message is not checked as UTF-8 here, since a character
        // may be split between two frames; message() checks the joined text.
        m_fragments = payload;
        m_inFragments = true;
        return Step::Again;
    }
    m_fragments.append(payload);
    if (!h.fin)
        return Step::Again;
    m_inFragments = false;
    // The exchange empties m_fragments, so the next message starts with nothing held.
    message(event, std::exchange(m_fragments, QByteArray()));
    return Step::Done;
}

WebSocketFrameCodec::Step WebSocketFrameCodec::controlFrame(Event &event, const Header &h, const QByteArray &payload)
{
    if (h.op == OpPong)
        return Step::Again; // we send no pings; an unsolicited pong is ignored
    if (h.op == OpPing) {
        event = Event();
        event.kind = Event::Ping;
        event.payload = payload;
        return Step::Done;
    }
    // A close body is either empty or starts with a two-byte status, so a single byte is a
    // protocol error.
    if (payload.size() == 1)
        return failStep(event, CloseProtocolError);
    const quint16 code = payload.size() >= 2 ? static_cast<quint16>((byteAt(payload, 0) << 8) | byteAt(payload, 1))
                                             : quint16(CloseNoStatus);
    // A received close ends the decoder, so frames buffered behind it are discarded.
    end();
    event = Event();
    event.kind = Event::Close;
    event.code = code;
    return Step::Done;
}

bool WebSocketFrameCodec::next(Event &event)
{
    for (;;) {
        if (m_ended)
            return false;
        const bool skipped = skipPending();
        // The report is tried before the return below because its first bytes can be complete
        // while the rest of the frame is still awaited.
        if (reportDrop(event, skipped))
            return true;
        if (!skipped)
            return false;
        Header h;
        Step step = readHeader(event, h);
        // Control frames pass by the admission step: a ping between two fragments leaves the
        // message being reassembled or skipped as it is.
        if (step == Step::Go && !h.control())
            step = admitDataFrame(event, h);
        if (step == Step::Go)
            step = takePayload(event, h);
        // Done returns the event and Wait returns false; Again goes round once more, as after a
        // pong or a fragment that does not finish its message.
        if (step != Step::Again)
            return step == Step::Done;
    }
}

} // namespace ws
