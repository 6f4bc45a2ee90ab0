#include "WebSocketFrameCodec.h"

#include "Utf8Text.h"

#include <openssl/rand.h>

#include <cstring>
#include <limits>
#include <utility>

namespace ws {

namespace {

inline quint8 byteAt(const QByteArray &b, int i) { return static_cast<quint8>(b.at(i)); }

} // namespace

WebSocketFrameCodec::WebSocketFrameCodec(int messageLimit, bool skipBinary)
    : m_limit(messageLimit > 0 ? messageLimit : 0), m_skipBinary(skipBinary)
{
}

int WebSocketFrameCodec::headerLength(int payloadLength)
{
    if (payloadLength < 0)
        return -1;
    if (payloadLength <= 125)
        return 6;
    if (payloadLength + 8 <= kMaxFrame)
        return 8;
    return -1;
}

int WebSocketFrameCodec::encodeFrame(quint8 opcode, const char *payload, int length, char *out, int outSize)
{
    if (opcode == OpText && length > 0 && payload && !utf8::isValid(payload, length)) {
        const QByteArray text = utf8::repaired(QByteArray(payload, length));
        return encodeFrame(opcode, text.constData(), text.size(), out, outSize);
    }
    const int header = headerLength(length);
    if (header < 0 || out == nullptr || (length > 0 && payload == nullptr) || header + length > outSize)
        return -1;
    unsigned char key[4];
    if (RAND_bytes(key, sizeof key) != 1)
        return -1;
    unsigned char *o = reinterpret_cast<unsigned char *>(out);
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
    m_ended = false;
}

bool WebSocketFrameCodec::drop(Event &event, qint64 frameLength, bool fin)
{
    m_fragments.clear();
    m_inFragments = !fin;
    m_dropping = !fin;
    m_skip = frameLength;
    m_dropped = frameLength;
    event = Event();
    event.kind = Event::Dropped;
    event.code = CloseMessageTooBig;
    event.length = frameLength;
    return true;
}

bool WebSocketFrameCodec::message(Event &event, const QByteArray &text)
{
    if (!utf8::isValid(text))
        return fail(event, CloseInvalidPayload);
    event = Event();
    event.kind = Event::Message;
    event.payload = text;
    return true;
}

bool WebSocketFrameCodec::fail(Event &event, quint16 code)
{
    m_ended = true;
    m_buffer.clear();
    m_pos = 0;
    m_fragments.clear();
    m_inFragments = false;
    m_dropping = false;
    m_skip = 0;
    m_dropped = 0;
    event = Event();
    event.kind = Event::Fail;
    event.code = code;
    return true;
}

bool WebSocketFrameCodec::next(Event &event)
{
    for (;;) {
        if (m_ended)
            return false;
        if (m_skip > 0) {
            const int n = int(qMin<qint64>(m_skip, m_buffer.size() - m_pos));
            m_pos += n;
            m_skip -= n;
            if (m_skip > 0)
                return false;
        }
        const int avail = m_buffer.size() - m_pos;
        if (avail < 2)
            return false;
        const quint8 b0 = byteAt(m_buffer, m_pos);
        const quint8 b1 = byteAt(m_buffer, m_pos + 1);
        const bool fin = (b0 & 0x80) != 0;
        const quint8 op = b0 & 0x0F;

        if (b0 & 0x70)
            return fail(event, CloseProtocolError);       // no extension was negotiated
        if (b1 & 0x80)
            return fail(event, CloseProtocolError);       // servers never mask
        const bool control = (op & 0x08) != 0;
        if (op == OpBinary && !m_skipBinary)
            return fail(event, CloseUnsupportedData);
        if (op != OpContinuation && op != OpText && op != OpBinary && op != OpClose && op != OpPing && op != OpPong)
            return fail(event, CloseProtocolError);

        qint64 len = b1 & 0x7F;
        int header = 2;
        if (control && (!fin || len > kMaxControlPayload))
            return fail(event, CloseProtocolError);
        if (len == 126) {
            if (avail < 4)
                return false;
            len = (byteAt(m_buffer, m_pos + 2) << 8) | byteAt(m_buffer, m_pos + 3);
            header = 4;
        } else if (len == 127) {
            if (avail < 10)
                return false;
            quint64 wide = 0;
            for (int i = 0; i < 8; ++i)
                wide = wide << 8 | byteAt(m_buffer, m_pos + 2 + i);
            // the top bit of the 64-bit form is 0, and shorter lengths take a shorter form
            if (wide >> 63 || wide <= 0xFFFF)
                return fail(event, CloseProtocolError);
            len = qint64(wide);
            header = 10;
        }
        if (!control) {
            if (op == OpContinuation && !m_inFragments)
                return fail(event, CloseProtocolError);
            if ((op == OpText || op == OpBinary) && m_inFragments)
                return fail(event, CloseProtocolError);
            if (op == OpBinary) {
                // skipped whole, its continuation frames too, and reported once
                if (len > kMaxDroppedMessage)
                    return fail(event, CloseMessageTooBig);
                m_pos += header;
                m_skip = len;
                m_dropped = len;
                m_dropping = !fin;
                m_inFragments = !fin;
                event = Event();
                event.kind = Event::Skipped;
                event.length = len;
                return true;
            }
            if (m_dropping) {
                // the rest of a message already over the limit
                if (len > kMaxDroppedMessage - m_dropped)
                    return fail(event, CloseMessageTooBig);
                m_dropped += len;
                m_pos += header;
                m_skip = len;
                m_dropping = !fin;
                m_inFragments = !fin;
                continue;
            }
            // a 64-bit length field can be near the type's top: compare without adding to it
            const qint64 held = op == OpContinuation ? m_fragments.size() : 0;
            if (len > m_limit - held) {
                if (len > kMaxDroppedMessage - held)
                    return fail(event, CloseMessageTooBig);
                m_pos += header;
                drop(event, len, fin);
                m_dropped = held + len;
                return true;
            }
        }
        if (avail < header + len)
            return false;

        const char *payload = m_buffer.constData() + m_pos + header;
        m_pos += header + int(len);

        switch (op) {
        case OpText:
            if (fin)
                return message(event, QByteArray(payload, int(len)));
            m_fragments = QByteArray(payload, int(len));
            m_inFragments = true;
            continue;
        case OpContinuation:
            m_fragments.append(payload, int(len));
            if (!fin)
                continue;
            m_inFragments = false;
            return message(event, std::exchange(m_fragments, QByteArray()));
        case OpPing:
            event = Event();
            event.kind = Event::Ping;
            event.payload = QByteArray(payload, int(len));
            return true;
        case OpPong:
            continue;       // we send no pings; an unsolicited pong is ignored
        case OpClose: {
            if (len == 1)
                return fail(event, CloseProtocolError);
            const quint16 code = len >= 2
                ? static_cast<quint16>((static_cast<quint8>(payload[0]) << 8) | static_cast<quint8>(payload[1]))
                : quint16(CloseNoStatus);
            m_ended = true;
            m_buffer.clear();
            m_pos = 0;
            m_fragments.clear();
            m_inFragments = false;
            m_dropping = false;
            m_skip = 0;
            event = Event();
            event.kind = Event::Close;
            event.code = code;
            return true;
        }
        default:
            return fail(event, CloseProtocolError);
        }
    }
}

} // namespace ws
