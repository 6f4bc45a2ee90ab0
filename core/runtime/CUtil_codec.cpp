// Byte/text codecs and digests. None of these functions keeps state.
#include "runtime/CUtil.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUuid>

namespace {

int hexNibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

const char kHexUpper[] = "0123456789ABCDEF";

// Text up to the first zero byte, as UTF-8.
QString utf8UpToZero(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

} // namespace

// Each full ten adds 6, the gap between a decimal and a hexadecimal place: 45 gives 45 + 4 * 6 =
// 69, which is 0x45. From 100 on the high digit leaves the decimal range: 100 gives 160, or 0xA0.
quint8 CUtil::dec2Bcd(quint8 v) { return static_cast<quint8>(v + (v / 10) * 6); }

// Takes the 6 per ten out again: 0x45 is 69, and 69 - 4 * 6 = 45.
quint8 CUtil::bcd2Dec(quint8 b) { return static_cast<quint8>(b - (b / 16) * 6); }

void CUtil::ascii2Bcd(int n, const char *hex, unsigned char *out)
{
    if (!hex || !out)
        return;
    for (int i = 0; i < n; ++i) {
        // A text shorter than 2n digits ends the conversion at its terminator.
        if (hex[2 * i] == '\0' || hex[2 * i + 1] == '\0')
            break;
        const int hi = hexNibble(hex[2 * i]);
        const int lo = hexNibble(hex[2 * i + 1]);
        // The index moves on past a bad pair, so later pairs still land in their own bytes.
        if (hi < 0 || lo < 0)
            continue;
        out[i] = static_cast<unsigned char>((hi << 4) | lo);
    }
}

void CUtil::bcd2Ascii(const unsigned char *in, char *out, int n)
{
    if (!in || !out)
        return;
    for (int i = 0; i < n; ++i) {
        out[2 * i] = kHexUpper[in[i] >> 4];
        out[2 * i + 1] = kHexUpper[in[i] & 0x0F];
    }
}

void CUtil::setBit(int &word, int bit, int value)
{
    // Folds any bit number into 0..31, since a shift outside that range is undefined: 33 gives 1,
    // and -1 gives (-1 + 32) % 32 = 31.
    const unsigned mask = 1u << (((bit % 32) + 32) % 32);
    // Works on an unsigned copy so that bit 31 is handled like the others. A value other than 0 or
    // 1 returns with word unchanged.
    unsigned w = static_cast<unsigned>(word);
    if (value == 1)
        w |= mask;
    else if (value == 0)
        w &= ~mask;
    else
        return;
    word = static_cast<int>(w);
}

QString CUtil::getLogData(const unsigned char *data, int n)
{
    if (!data || n <= 0)
        return QString();
    QByteArray out;
    out.reserve(n * 3);
    for (int i = 0; i < n; ++i) {
        if (i)
            out.append(' ');
        out.append(kHexUpper[data[i] >> 4]);
        out.append(kHexUpper[data[i] & 0x0F]);
    }
    return QString::fromLatin1(out);
}

QString CUtil::toBase64(const QString &text) { return QString::fromLatin1(text.toLatin1().toBase64()); }

QString CUtil::createUuid()
{
    // "{" and the 15 characters after it: 16 bytes give 24 Base64 characters.
    const QString braced = QUuid::createUuid().toString(QUuid::WithBraces);
    return toBase64(braced.left(16));
}

QString CUtil::md5Encod(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex());
}

void CUtil::encrptMd5(const char *in, unsigned char out[16])
{
    if (!in || !out)
        return;
    // The digest goes through its 32 hex digits, which ascii2Bcd turns back into 16 bytes. The
    // input is hashed up to its terminator.
    const QByteArray hex = QCryptographicHash::hash(QByteArray(in), QCryptographicHash::Md5).toHex();
    ascii2Bcd(16, hex.constData(), out);
}

QString CUtil::getFileKey(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return QString();
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return utf8UpToZero(file.readAll());
}

// With raw set nothing is hashed: the whole content comes back as hex, two digits a byte.
// Otherwise the result is the SHA-256 as 64 lower-case hex digits. A file that does not exist
// gives empty text in both cases.
QString CUtil::getFileDigst(const QString &path, bool raw)
{
    QFile file(path);
    if (!file.exists())
        return QString();
    const bool readable = file.open(QIODevice::ReadOnly); // unreadable: digest of empty content
    if (raw)
        return QString::fromLatin1(readable ? file.readAll().toHex() : QByteArray());
    // Firmware packages can be large: hash them in pieces rather than in one buffer.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (readable)
        hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}
