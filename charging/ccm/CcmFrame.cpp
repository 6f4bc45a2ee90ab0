/*
 * Builds and recognises the link's frames: three magic bytes, a code, a two-byte length, the
 * payload and a checksum. Both frame builders share one routine and differ in magic and trailing
 * byte. In the other direction FrameAssembler buffers received bytes and returns the frames that
 * pass the length and checksum tests, keeping an unfinished tail for the next call.
 */
#include "ccm/CcmFrame.h"

#include <cstring>

namespace ccm {

namespace {

// Holds the CRC of each single byte value, worked out by eight shifts, so crc16 needs one lookup
// per byte. Entry 1, for example, is 0xC0C1.
struct CrcTable {
    uint16_t v[256];
    CrcTable()
    {
        for (int i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? uint16_t((c >> 1) ^ 0xA001) : uint16_t(c >> 1);
            v[i] = c;
        }
    }
};

const CrcTable &crcTable()
{
    // Built on first use; C++ makes this initialisation happen once even if several threads arrive
    // together.
    static const CrcTable table;
    return table;
}

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

QByteArray buildFrame(const uint8_t magic[3], uint8_t code, const QByteArray &payload, bool trailingZero)
{
    const int len = payload.size();
    QByteArray out;
    out.reserve(len + FRAME_OVERHEAD + 1);
    out.append(reinterpret_cast<const char *>(magic), 3);
    out.append(char(code));
    // Low byte first: a payload of 300 bytes (0x012C) gives 2C 01.
    out.append(char(len & 0xFF));
    out.append(char((len >> 8) & 0xFF));
    out.append(payload);
    // Sums all that was appended so far, magic and length included, so it must come after the
    // payload and before the trailing zero.
    out.append(char(checkSum(reinterpret_cast<const uint8_t *>(out.constData()), out.size())));
    if (trailingZero)
        out.append('\0');
    return out;
}

} // namespace

uint8_t checkSum(const uint8_t *bytes, int n)
{
    uint8_t sum = 0;
    for (int i = 0; i < n; ++i)
        sum = uint8_t(sum + bytes[i]);
    return sum;
}

uint16_t crc16(const uint8_t *bytes, int n)
{
    const CrcTable &t = crcTable();
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < n; ++i)
        crc = uint16_t((crc >> 8) ^ t.v[(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

// 512 bytes give 1 page and 513 give 2; zero or a negative size gives 0.
int pageCount(int imageSize) { return imageSize <= 0 ? 0 : (imageSize + PAGE_SIZE - 1) / PAGE_SIZE; }

bool meterAddrToWire(const QString &text, uint8_t out[6])
{
    std::memset(out, 0, 6);
    if (text.size() != 12)
        return false;
    // Digits are collected here first, so a bad digit late in the text still leaves out all zero.
    uint8_t msbFirst[6];
    for (int i = 0; i < 6; ++i) {
        const int hi = hexDigit(text.at(2 * i));
        const int lo = hexDigit(text.at(2 * i + 1));
        if (hi < 0 || lo < 0)
            return false;
        msbFirst[i] = uint8_t((hi << 4) | lo);
    }
    // Reverses the byte order: "010203040506" becomes 06 05 04 03 02 01.
    for (int i = 0; i < 6; ++i)
        out[i] = msbFirst[5 - i];
    return true;
}

QString meterAddrFromWire(const uint8_t in[6])
{
    QString text;
    for (int i = 5; i >= 0; --i)
        text += QString::asprintf("%02X", in[i]);
    return text.rightJustified(12, QLatin1Char('0'));
}

QByteArray buildCommandFrame(uint8_t code, const QByteArray &payload)
{
    return buildFrame(STATION_MAGIC, code, payload, true);
}

QByteArray buildReportFrame(uint8_t code, const QByteArray &payload)
{
    return buildFrame(MODULE_MAGIC, code, payload, false);
}

FrameAssembler::FrameAssembler(const uint8_t magic[3], int maxPayload) : m_maxPayload(maxPayload)
{
    std::memcpy(m_magic, magic, 3);
}

QVector<Frame> FrameAssembler::feed(const uint8_t *data, int len)
{
    QVector<Frame> frames;
    if (data && len > 0)
        m_buf.append(reinterpret_cast<const char *>(data), len);

    int pos = 0;
    // This pointer holds only while m_buf is unchanged, which is why used bytes are removed once,
    // after the loop.
    const auto *b = reinterpret_cast<const uint8_t *>(m_buf.constData());
    const int size = m_buf.size();
    while (size - pos >= 3) {
        if (b[pos] != m_magic[0] || b[pos + 1] != m_magic[1] || b[pos + 2] != m_magic[2]) {
            ++pos;
            continue;
        }
        if (size - pos < HEADER_SIZE)
            break; // header incomplete: wait for more
        const int payloadLen = getU16(b + pos + 4);
        // Tested before waiting for the body; otherwise a damaged length, up to 65535, would hold
        // back the good frames behind it.
        if (payloadLen > m_maxPayload) {
            ++m_badLen;
            ++pos; // refused: look for the next magic
            continue;
        }
        const int frameLen = payloadLen + FRAME_OVERHEAD;
        if (size - pos < frameLen)
            break; // frame incomplete: wait for more
        if (checkSum(b + pos, frameLen - 1) != b[pos + frameLen - 1]) {
            ++m_badSum;
            // Moves on by one byte, not a whole frame, because a damaged length may have swallowed
            // the start of a good frame.
            ++pos;
            continue;
        }
        Frame f;
        f.code = b[pos + 3];
        // Copies the bytes, so the returned frame outlives their removal from the buffer.
        f.payload = QByteArray(reinterpret_cast<const char *>(b + pos + HEADER_SIZE), payloadLen);
        frames.append(f);
        pos += frameLen;
    }
    // Without a magic in sight only the last two bytes can still start one.
    m_buf.remove(0, pos);
    return frames;
}

} // namespace ccm
