// Framing of the charger-module link: checksums, the firmware CRC, meter
// addresses, frame building and the assembler that cuts received bytes into
// report frames.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <cstdint>

namespace ccm {

constexpr int HEADER_SIZE = 6; // magic, code, length
constexpr int FRAME_OVERHEAD = 7; // header and checksum
constexpr int MAX_REPORT_PAYLOAD = 1011; // longest accepted report payload
constexpr int BUFFER_SIZE = 4096; // send and receive buffers
constexpr int PAGE_SIZE = 512; // firmware page

// Magic of frames from the station to the module, and from the module.
constexpr uint8_t STATION_MAGIC[3] = {0xEA, 0x5A, 0xA5};
constexpr uint8_t MODULE_MAGIC[3] = {0xEB, 0xA5, 0x5A};

// Sum of the bytes modulo 256; 0 for n <= 0.
uint8_t checkSum(const uint8_t *bytes, int n);
// CRC-16 of the Modbus standard (reflected 0xA001, initial 0xFFFF).
uint16_t crc16(const uint8_t *bytes, int n);
// Pages of an image: size / 512 rounded up.
int pageCount(int imageSize);

// Meter address: 12 hexadecimal digits, most significant byte first, on the
// wire as 6 bytes least significant first. False when the text is not exactly
// 12 hexadecimal digits (out is left zero).
bool meterAddrToWire(const QString &text, uint8_t out[6]);
QString meterAddrFromWire(const uint8_t in[6]);

// Little-endian access to payload bytes.
inline void putU16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void putU32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline uint16_t getU16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t getU32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A station command on the wire: magic, code, length, payload, checksum and
// the one 0x00 byte the station writes after every frame.
QByteArray buildCommandFrame(uint8_t code, const QByteArray &payload);
// A module report frame (no trailing byte); used by module stand-ins.
QByteArray buildReportFrame(uint8_t code, const QByteArray &payload);

struct Frame {
    uint8_t code = 0;
    QByteArray payload;
};

// Cuts a byte stream into frames with the given magic. Bytes split across
// reads are kept until the frame is complete; bytes before a magic are
// skipped; a frame whose length field exceeds the limit is refused before
// anything is copied, and one with a wrong checksum is dropped; in both cases
// the scan resumes after the magic's first byte.
class FrameAssembler {
public:
    explicit FrameAssembler(const uint8_t magic[3] = MODULE_MAGIC, int maxPayload = MAX_REPORT_PAYLOAD);

    // Appends received bytes and returns every frame completed by them.
    QVector<Frame> feed(const uint8_t *data, int len);
    QVector<Frame> feed(const QByteArray &data)
    {
        return feed(reinterpret_cast<const uint8_t *>(data.constData()), data.size());
    }
    void clear() { m_buf.clear(); }
    int pending() const { return m_buf.size(); }

    // Frames dropped for a wrong checksum or a refused length since creation.
    int droppedChecksum() const { return m_badSum; }
    int refusedLength() const { return m_badLen; }

private:
    uint8_t m_magic[3];
    int m_maxPayload;
    QByteArray m_buf;
    int m_badSum = 0;
    int m_badLen = 0;
};

} // namespace ccm
