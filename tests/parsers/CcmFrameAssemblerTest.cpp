// The report assembler: examples of accepted and dropped frames, the same
// reports for any split of the stream, and bounded random input.
#include "ccm/CcmFrame.h"

#include <QRandomGenerator>
#include <QStringList>
#include <gtest/gtest.h>

using namespace ccm;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

QString describe(const QVector<Frame> &frames)
{
    QStringList out;
    for (const Frame &f : frames)
        out << QString::number(f.code, 16) + ":" + QString(f.payload.toHex());
    return out.join(' ');
}

// A stream with noise, a station command's trailing zero, a bad frame, an
// over-long length and several good reports.
QByteArray mixedStream()
{
    QByteArray s;
    s += hex("0011EB"); // noise and a lone magic byte
    s += buildReportFrame(0x10, hex("01"));
    s += QByteArray(1, '\0'); // trailing byte a sender may add
    s += hex("EBA55A10010001FD"); // wrong checksum
    s += buildReportFrame(0x12, QByteArray(107, '\x33'));
    s += hex("EBA55AF4F403"); // announced length 1012
    s += buildReportFrame(0x50, QByteArray(1011, '\x5A'));
    s += buildReportFrame(0x02, QByteArray());
    return s;
}

} // namespace

TEST(CcmFrameAssembler, SpecExamples)
{
    FrameAssembler a;
    QVector<Frame> f = a.feed(hex("EBA55A10010001FC"));
    ASSERT_EQ(f.size(), 1);
    EXPECT_EQ(f[0].code, 0x10);
    EXPECT_EQ(f[0].payload, hex("01"));

    EXPECT_TRUE(a.feed(hex("EBA55A10010001FD")).isEmpty());
    EXPECT_EQ(a.droppedChecksum(), 1);

    // L = 1012 with a right checksum is refused; L = 1011 is accepted.
    QByteArray tooLong = buildReportFrame(0x50, QByteArray(1012, '\x01'));
    EXPECT_TRUE(a.feed(tooLong).isEmpty());
    EXPECT_GE(a.refusedLength(), 1);
    a.clear();
    f = a.feed(buildReportFrame(0x50, QByteArray(1011, '\x01')));
    ASSERT_EQ(f.size(), 1);
    EXPECT_EQ(f[0].payload.size(), 1011);
}

TEST(CcmFrameAssembler, TwoFramesInOneChunkAndStationMagicIgnored)
{
    FrameAssembler a;
    const QByteArray two = buildReportFrame(0x14, hex("02")) + buildReportFrame(0x22, hex("03"));
    const QVector<Frame> f = a.feed(buildCommandFrame(0x15, hex("01")) + two);
    ASSERT_EQ(f.size(), 2);
    EXPECT_EQ(f[0].code, 0x14);
    EXPECT_EQ(f[1].code, 0x22);
    EXPECT_EQ(a.pending(), 0);
}

TEST(CcmFrameAssembler, SameReportsForEverySplit)
{
    const QByteArray stream = mixedStream();
    FrameAssembler whole;
    const QString expected = describe(whole.feed(stream));
    ASSERT_EQ(expected.count(' ') + 1, 4) << expected.toStdString();

    for (int cut = 0; cut <= stream.size(); ++cut) {
        FrameAssembler a;
        QVector<Frame> got = a.feed(stream.left(cut));
        got += a.feed(stream.mid(cut));
        EXPECT_EQ(describe(got), expected) << "split at " << cut;
    }
    // Byte by byte.
    FrameAssembler a;
    QVector<Frame> got;
    for (char c : stream)
        got += a.feed(QByteArray(1, c));
    EXPECT_EQ(describe(got), expected);
}

TEST(CcmFrameAssembler, RandomInputStaysBounded)
{
    QRandomGenerator rng(20240611);
    FrameAssembler a;
    int frames = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray chunk(int(rng.bounded(1, 600)), '\0');
        for (char &c : chunk)
            c = char(rng.bounded(256));
        // Plant magics and lengths often so the frame paths are taken.
        if (rng.bounded(3) == 0 && chunk.size() > 6)
            chunk.replace(int(rng.bounded(chunk.size() - 6)), 3, hex("EBA55A"));
        if (rng.bounded(5) == 0)
            chunk += buildReportFrame(uint8_t(rng.bounded(256)), chunk.left(int(rng.bounded(chunk.size()))));
        for (const Frame &f : a.feed(chunk)) {
            EXPECT_LE(f.payload.size(), MAX_REPORT_PAYLOAD);
            ++frames;
        }
        EXPECT_LE(a.pending(), MAX_REPORT_PAYLOAD + FRAME_OVERHEAD);
    }
    EXPECT_GT(frames, 0);
}
