// Byte/text codecs and file digests.
#include "runtime/CUtil.h"

#include "TempWorkTree.h"

#include <QByteArray>
#include <openssl/evp.h>

#include <gtest/gtest.h>

namespace {

// Computes the digest with OpenSSL directly, as lowercase hex, so the expected value does not
// depend on CUtil.
QByteArray referenceSha256Hex(const QByteArray &bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), md, &len, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(md), static_cast<int>(len)).toHex();
}

} // namespace

TEST(Codec, HexDumpOfFrameBytes)
{
    const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
    // Uppercase pairs with single spaces between them and none at the end.
    EXPECT_EQ(CUtil::getLogData(bytes, 3), QStringLiteral("00 AB FF"));
    EXPECT_EQ(CUtil::getLogData(bytes, 1), QStringLiteral("00"));
    EXPECT_EQ(CUtil::getLogData(bytes, 0), QString());
    // A negative count gives empty text, just as zero does.
    EXPECT_EQ(CUtil::getLogData(bytes, -4), QString());
}

TEST(Codec, PackedBcdBothWays)
{
    struct Case {
        quint8 dec;
        quint8 bcd;
    };
    // Tens go in the high four bits and units in the low four: 59 becomes 0x59, which is 89 as a
    // plain number. The cases include both ends of the two-digit range, 0 and 99.
    for (const Case c : {Case{0, 0x00}, Case{9, 0x09}, Case{10, 0x10}, Case{59, 0x59}, Case{99, 0x99}}) {
        EXPECT_EQ(CUtil::dec2Bcd(c.dec), c.bcd) << int(c.dec);
        EXPECT_EQ(CUtil::bcd2Dec(c.bcd), c.dec) << int(c.bcd);
    }
}

TEST(Codec, HexDigitsToBytesAndBack)
{
    // The 0xEE filling shows which bytes the call wrote and which it left alone.
    unsigned char out[3] = {0xEE, 0xEE, 0xEE};
    CUtil::ascii2Bcd(3, "0a1BfF", out);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0x1B);
    EXPECT_EQ(out[2], 0xFF);

    // A pair with a non-hex digit leaves its byte; a short text stops at its end.
    unsigned char partial[3] = {0xEE, 0xEE, 0xEE};
    // The bad pair still uses up its place: "zz" skips the first byte, "12" lands in the second,
    // and the third has no text left.
    CUtil::ascii2Bcd(3, "zz12", partial);
    EXPECT_EQ(partial[0], 0xEE);
    EXPECT_EQ(partial[1], 0x12);
    EXPECT_EQ(partial[2], 0xEE);

    // Six digits and a terminator. The zero filling ends the string even if the call writes digits
    // only.
    char text[7] = {0};
    const unsigned char bytes[] = {0x0A, 0x1B, 0xFF};
    CUtil::bcd2Ascii(bytes, text, 3);
    EXPECT_STREQ(text, "0A1BFF");
}

TEST(Codec, SetBitTakesTheBitModulo32)
{
    int w = 0;
    // 33 modulo 32 is bit 1, which gives the value 2.
    CUtil::setBit(w, 33, 1);
    EXPECT_EQ(w, 2);
    // Bit 31 is the sign bit and makes w negative, so the checks from here on compare it as
    // unsigned.
    CUtil::setBit(w, 31, 1);
    EXPECT_EQ(static_cast<unsigned>(w), 0x80000002u);
    CUtil::setBit(w, 1, 0);
    EXPECT_EQ(static_cast<unsigned>(w), 0x80000000u);
    CUtil::setBit(w, 5, 2); // neither 0 nor 1: unchanged
    EXPECT_EQ(static_cast<unsigned>(w), 0x80000000u);
}

TEST(Codec, Base64AndWebSocketKey)
{
    EXPECT_EQ(CUtil::toBase64(QStringLiteral("user:pass")), QStringLiteral("dXNlcjpwYXNz"));
    EXPECT_EQ(CUtil::toBase64(QString()), QString());

    const QString a = CUtil::createUuid();
    const QString b = CUtil::createUuid();
    for (const QString &key : {a, b}) {
        // 16 bytes make five full groups of three and one byte over: 5 * 4 + 4 = 24 characters,
        // the last two of them padding.
        EXPECT_EQ(key.size(), 24) << key.toStdString();
        EXPECT_TRUE(key.endsWith(QLatin1String("=="))) << key.toStdString();
        const QByteArray raw = QByteArray::fromBase64(key.toLatin1());
        EXPECT_EQ(raw.size(), 16);
        // The decoded bytes begin like the braced text form of a UUID, so the key carries
        // characters and not the binary value.
        EXPECT_TRUE(raw.startsWith('{'));
    }
    EXPECT_NE(a, b);
}

TEST(Codec, Md5TextAndRawDigest)
{
    // The well-known MD5 test value for "abc". The raw variant below must give the same 16 bytes.
    EXPECT_EQ(CUtil::md5Encod(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    unsigned char raw[16] = {0};
    CUtil::encrptMd5("abc", raw);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(raw), 16).toHex(),
              QByteArray("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(Codec, FileDigestEqualsReferenceSha256)
{
    testsupport::TempWorkTree tree;
    QByteArray content;
    // 131 is odd, so the low byte runs through all 256 values before it repeats.
    for (int i = 0; i < 200000; ++i)
        content.append(static_cast<char>((i * 131) & 0xFF)); // zero bytes included
    ASSERT_TRUE(tree.writeFile(QStringLiteral("../download/package.tar"), content));
    ASSERT_TRUE(tree.writeFile(QStringLiteral("../download/empty"), QByteArray()));

    const QString digest = CUtil::getFileDigst(QStringLiteral("../download/package.tar"), false);
    EXPECT_EQ(digest.size(), 64);
    EXPECT_EQ(digest.toLatin1(), referenceSha256Hex(content));
    // An empty file still has a digest, that of no bytes. A missing file gives empty text, so the
    // two can be told apart.
    EXPECT_EQ(CUtil::getFileDigst(QStringLiteral("../download/empty"), false).toLatin1(),
              referenceSha256Hex(QByteArray()));
    EXPECT_EQ(CUtil::getFileDigst(QStringLiteral("../download/empty"), true), QString());
    EXPECT_EQ(CUtil::getFileDigst(QStringLiteral("../download/missing"), false), QString());

    ASSERT_TRUE(tree.writeFile(QStringLiteral("../download/small"), QByteArray("\x01\xab", 2)));
    // With true the result is the file's own bytes in hex, not a digest, which is why the empty
    // file gave empty text above.
    EXPECT_EQ(CUtil::getFileDigst(QStringLiteral("../download/small"), true), QStringLiteral("01ab"));
}

TEST(Codec, FileKeyStopsAtTheFirstZeroByte)
{
    testsupport::TempWorkTree tree;
    // The size is passed explicitly because the literal contains a zero byte. The 8 bytes take in
    // "res" behind the zero, which must not show up in the key.
    ASSERT_TRUE(tree.writeFile(QStringLiteral("../cert/key.txt"), QByteArray("k\xc3\xa9y\0rest", 8)));
    // C3 A9 is one character in UTF-8, so the four bytes before the zero become three characters.
    EXPECT_EQ(CUtil::getFileKey(QStringLiteral("../cert/key.txt")), QString::fromUtf8("k\xc3\xa9y"));
    EXPECT_EQ(CUtil::getFileKey(QStringLiteral("../cert/none.txt")), QString());
}
