/*
 * Converts tariff times between "hhmm" text and a word that holds the hours in BCD in its high
 * byte and the minutes in its low byte.
 */
#include "CvoskUtil.h"

#include "runtime/CUtil.h"

#include <cstdio>
#include <cstring>

namespace {

// Two characters as a decimal number; anything that is not a number reads as 0.
int twoDigits(const char *p)
{
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9')
        return 0;
    return (p[0] - '0') * 10 + (p[1] - '0');
}

} // namespace

int CvoskUtil::convertTemplateTimeToTimeInterval(const char *text)
{
    if (!text || !text[0])
        return 0;
    char padded[5] = {'0', '0', '0', '0', 0};
    const std::size_t n = strnlen(text, 4);
    // Aligns the text to the right: "930" becomes "0930" and gives 0x0930.
    std::memcpy(padded + (4 - n), text, n);
    const int hours = twoDigits(padded);
    const int minutes = twoDigits(padded + 2);
    return (CUtil::dec2Bcd(quint8(hours)) << 8) | CUtil::dec2Bcd(quint8(minutes));
}

int CvoskUtil::convertTimeIntervalToTemplateTime(int word, char *buffer)
{
    const int hours = CUtil::bcd2Dec(quint8((word >> 8) & 0xFF));
    const int minutes = CUtil::bcd2Dec(quint8(word & 0xFF));
    // The remainders keep two digits each, so a value like 165 cannot push the minutes out of the
    // buffer.
    std::snprintf(buffer, TEMPLATE_TIME_SIZE, "%.2d%.2d", hours % 100, minutes % 100);
    return 1;
}
