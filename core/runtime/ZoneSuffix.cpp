/*
 * Turns a signed hour-and-minute suffix into seconds, dropping colons first so that both spellings
 * parse alike. A result of 0 is ambiguous by itself: only the flag tells an excessive offset from
 * UTC or an unrecognised suffix.
 */
#include "runtime/ZoneSuffix.h"

int zoneSuffixSeconds(const QString &suffix, bool *inRange)
{
    if (inRange)
        *inRange = true;
    if (suffix.isEmpty())
        return 0;
    const QChar sign = suffix.at(0);
    if (sign != QLatin1Char('+') && sign != QLatin1Char('-'))
        return 0;
    QString digits = suffix.mid(1);
    digits.remove(QLatin1Char(':'));
    int run = 0;
    while (run < digits.size() && digits.at(run) >= QLatin1Char('0') && digits.at(run) <= QLatin1Char('9'))
        ++run;
    if (run > 4) {
        // hours and minutes have four digits; more is a very large offset
        if (inRange)
            *inRange = false;
        return 0;
    }
    if (digits.size() < 2)
        return 0;
    bool okH = false, okM = true;
    const int hours = digits.left(2).toInt(&okH);
    const int minutes = digits.size() >= 4 ? digits.mid(2, 2).toInt(&okM) : 0;
    if (!okH || !okM)
        return 0;
    // "+14:00" makes 840 minutes and passes; "+14:01" makes 841 and is refused, as is "+05:75" for
    // its minutes.
    if (minutes > 59 || hours * 60 + minutes > kMaxZoneOffsetMinutes) {
        if (inRange)
            *inRange = false;
        return 0;
    }
    const int secs = hours * 3600 + minutes * 60;
    return sign == QLatin1Char('-') ? -secs : secs;
}
