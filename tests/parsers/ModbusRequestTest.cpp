// Modbus TCP request framing and checks: the stream cut by the MBAP length
// field, refused headers, the quantity and address checks, and bounded
// random input.
#include "modbus/ModbusTcpFrame.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace modbus;

namespace {

QByteArray request(uint16_t tid, uint8_t fc, const QByteArray &data, uint16_t protocol = 0)
{
    QByteArray out;
    const int length = data.size() + 2;
    out.append(char(tid >> 8)).append(char(tid & 0xFF));
    out.append(char(protocol >> 8)).append(char(protocol & 0xFF));
    out.append(char(length >> 8)).append(char(length & 0xFF));
    out.append(char(1)).append(char(fc)).append(data);
    return out;
}

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

} // namespace

TEST(ModbusAssembler, CutsRequestsByTheirLengthWhateverTheSplit)
{
    const QByteArray a = request(1, 3, hex("203A0003"));
    const QByteArray b = request(2, 16, hex("6019000204003C0064"));
    const QByteArray c = request(3, 2, hex("00080010"));
    const QByteArray stream = a + b + c;
    for (int cut1 = 0; cut1 <= stream.size(); ++cut1) {
        for (int cut2 = cut1; cut2 <= stream.size(); cut2 += 3) {
            RequestAssembler asm_;
            QList<QByteArray> frames;
            ASSERT_EQ(asm_.feed(stream.left(cut1), frames), RequestAssembler::Result::Ok);
            ASSERT_EQ(asm_.feed(stream.mid(cut1, cut2 - cut1), frames), RequestAssembler::Result::Ok);
            ASSERT_EQ(asm_.feed(stream.mid(cut2), frames), RequestAssembler::Result::Ok);
            ASSERT_EQ(frames, (QList<QByteArray>{a, b, c})) << cut1 << " " << cut2;
            EXPECT_EQ(asm_.pending(), 0);
        }
    }
}

TEST(ModbusAssembler, RefusedHeadersBreakTheStreamForGood)
{
    struct Case {
        const char *name;
        QByteArray header;
    };
    const Case cases[] = {
        {"length 0", hex("000100000000")},
        {"length 255", hex("0001000000FF01")},
        {"length 300", hex("00010000012C01")},
        {"protocol 1", hex("0001000100060103")},
    };
    for (const Case &c : cases) {
        RequestAssembler asm_;
        QList<QByteArray> frames;
        const QByteArray good = request(9, 3, hex("00000001"));
        EXPECT_EQ(asm_.feed(good + c.header, frames), RequestAssembler::Result::Broken) << c.name;
        EXPECT_EQ(frames, QList<QByteArray>{good}) << c.name << ": requests before it are kept";
        EXPECT_EQ(asm_.feed(good, frames), RequestAssembler::Result::Broken) << c.name;
        EXPECT_EQ(frames.size(), 1) << c.name;
        EXPECT_EQ(asm_.pending(), 0) << c.name;
    }
    // The largest allowed length is framed.
    RequestAssembler asm_;
    QList<QByteArray> frames;
    const QByteArray largest = request(1, 16, QByteArray(252, '\0'));
    EXPECT_EQ(asm_.feed(largest, frames), RequestAssembler::Result::Ok);
    EXPECT_EQ(frames, QList<QByteArray>{largest});
}

TEST(ModbusRequest, ChecksBeforeServing)
{
    struct Case {
        uint8_t fc;
        const char *data;
        uint8_t exception;
        uint16_t start;
        uint16_t quantity;
    };
    const Case cases[] = {
        {3, "203A0003", 0, 8250, 3},
        {4, "FF8300", EX_ILLEGAL_FUNCTION, 0, 0}, // 3 bytes of data: too short
        {3, "0000", EX_ILLEGAL_FUNCTION, 0, 0},
        {6, "601800", EX_ILLEGAL_FUNCTION, 0, 0},
        {5, "00010000", EX_ILLEGAL_FUNCTION, 0, 0},
        {3, "00000000", EX_ILLEGAL_VALUE, 0, 0},
        {3, "0000007E", EX_ILLEGAL_VALUE, 0, 0},
        {4, "0000007D", 0, 0, 125},
        {3, "FFFF0002", EX_ILLEGAL_ADDRESS, 0, 0},
        {3, "FF83007D", 0, 0xFF83, 125}, // ends exactly at the last register
        {3, "FF84007D", EX_ILLEGAL_ADDRESS, 0, 0},
        {2, "000807D0", 0, 8, 2000},
        {2, "000807D1", EX_ILLEGAL_VALUE, 0, 0},
        {2, "FFF80009", EX_ILLEGAL_ADDRESS, 0, 0},
        {6, "FFFF1234", 0, 0xFFFF, 1},
        {16, "6019000204003C0064", 0, 24601, 2},
        {16, "601900020300", EX_ILLEGAL_VALUE, 0, 0}, // byte count not 2 x quantity
        {16, "601900020400", EX_ILLEGAL_VALUE, 0, 0}, // values missing
        {16, "60190002", EX_ILLEGAL_VALUE, 0, 0}, // no byte count
        {16, "6019007CF8", EX_ILLEGAL_VALUE, 0, 0}, // 124 registers
        {16, "FFFF00020400010002", EX_ILLEGAL_ADDRESS, 0, 0},
    };
    for (const Case &c : cases) {
        const Operation op = checkRequest(c.fc, hex(c.data));
        EXPECT_EQ(op.exception, c.exception) << int(c.fc) << " " << c.data;
        if (op.exception == 0) {
            EXPECT_EQ(op.start, c.start) << c.data;
            EXPECT_EQ(op.quantity, c.quantity) << c.data;
        }
    }
    const Operation write = checkRequest(16, hex("6019000204003C0064"));
    EXPECT_EQ(write.values, (QVector<uint16_t>{60, 100}));
}

TEST(ModbusRequest, UnpackAndPack)
{
    Request r;
    ASSERT_TRUE(unpack(request(0x1234, 3, hex("203A0003")), r));
    EXPECT_EQ(r.transactionId, 0x1234);
    EXPECT_EQ(r.unitId, 1);
    EXPECT_EQ(r.functionCode, 3);
    EXPECT_EQ(r.data, hex("203A0003"));
    EXPECT_FALSE(unpack(hex("000100000002"), r)); // no function code
    EXPECT_FALSE(unpack(request(1, 3, hex("0000")) + "x", r)); // longer than its length
    EXPECT_EQ(pack(7, 0, 1, 3, hex("020001")), hex("0007000000050103020001"));
    EXPECT_EQ(packError(7, 0, 1, 5, EX_ILLEGAL_FUNCTION), hex("000700000003018501"));
}

TEST(ModbusRequest, RandomStreamsStayBounded)
{
    QRandomGenerator rng(47);
    for (int round = 0; round < 3000; ++round) {
        QByteArray stream;
        const int chunks = int(rng.bounded(1, 6));
        for (int i = 0; i < chunks; ++i) {
            if (rng.bounded(3) == 0) {
                QByteArray noise(int(rng.bounded(0, 40)), '\0');
                for (char &ch : noise)
                    ch = char(rng.bounded(256));
                stream += noise;
            } else {
                QByteArray data(int(rng.bounded(0, 12)), '\0');
                for (char &ch : data)
                    ch = char(rng.bounded(256));
                stream += request(uint16_t(round), uint8_t(rng.bounded(1, 20)), data);
            }
        }
        RequestAssembler asm_;
        QList<QByteArray> frames;
        int pos = 0;
        while (pos < stream.size()) {
            const int n = int(rng.bounded(1, 17));
            asm_.feed(stream.mid(pos, n), frames);
            ASSERT_LT(asm_.pending(), MAX_FRAME);
            pos += n;
        }
        for (const QByteArray &f : frames) {
            ASSERT_LE(f.size(), MAX_FRAME);
            Request r;
            if (!unpack(f, r))
                continue;
            const Operation op = checkRequest(r.functionCode, r.data);
            if (op.exception == 0) {
                ASSERT_LE(int(op.start) + int(op.quantity), ADDRESS_SPACE);
            }
        }
    }
}
