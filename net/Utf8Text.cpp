#include "Utf8Text.h"

namespace utf8 {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

} // namespace

int sequenceLength(const unsigned char *bytes, int available)
{
    if (available <= 0)
        return 0;
    const unsigned char b0 = bytes[0];
    if (b0 < 0x80)
        return 1;
    // the lead byte gives the length and the range of the second byte
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0; // overlong below U+0800
        else if (b0 == 0xED)
            high = 0x9F; // surrogates U+D800..U+DFFF
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90; // overlong below U+10000
        else if (b0 == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        return 0; // a continuation byte, an overlong lead (C0, C1) or F5..FF
    }
    if (available < length || bytes[1] < low || bytes[1] > high)
        return 0;
    for (int i = 2; i < length; ++i)
        if (!continuation(bytes[i]))
            return 0;
    return length;
}

bool isValid(const char *data, int size)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
    int pos = 0;
    while (pos < size) {
        // runs of ASCII are the usual case
        if (p[pos] < 0x80) {
            ++pos;
            continue;
        }
        const int n = sequenceLength(p + pos, size - pos);
        if (n == 0)
            return false;
        pos += n;
    }
    return true;
}

QByteArray repaired(const QByteArray &text)
{
    if (isValid(text))
        return text;
    static const char kReplacement[] = "\xEF\xBF\xBD";
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text.constData());
    const int size = text.size();
    QByteArray out;
    out.reserve(size + 16);
    int pos = 0;
    while (pos < size) {
        const int n = sequenceLength(p + pos, size - pos);
        if (n == 0) {
            out.append(kReplacement, 3);
            ++pos;
        } else {
            out.append(text.constData() + pos, n);
            pos += n;
        }
    }
    return out;
}

} // namespace utf8
