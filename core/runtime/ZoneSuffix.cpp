#include "runtime/ZoneSuffix.h"

int zoneSuffixSeconds(const QString &suffix)
{
    if (suffix.isEmpty())
        return 0;
    const QChar sign = suffix.at(0);
    if (sign != QLatin1Char('+') && sign != QLatin1Char('-'))
        return 0;
    QString digits = suffix.mid(1);
    digits.remove(QLatin1Char(':'));
    if (digits.size() < 2)
        return 0;
    bool okH = false, okM = true;
    const int hours = digits.left(2).toInt(&okH);
    const int minutes = digits.size() >= 4 ? digits.mid(2, 2).toInt(&okM) : 0;
    if (!okH || !okM || hours > 23 || minutes > 59)
        return 0;
    const int secs = hours * 3600 + minutes * 60;
    return sign == QLatin1Char('-') ? -secs : secs;
}
