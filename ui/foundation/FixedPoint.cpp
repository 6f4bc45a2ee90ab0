/*
 * Formats integers as decimals and cuts entered decimals apart, using integer and text operations
 * only. text derives the number of decimals from the divisor.
 */
#include "FixedPoint.h"

namespace fixedpoint {

QString text(qint64 value, quint32 divisor)
{
    constexpr quint32 kTen = 10;
    int decimals = 0;
    // One decimal for each division by ten: 1000, 100, 10 make three.
    for (quint32 d = divisor; d >= kTen; d /= kTen)
        ++decimals;
    // Through the unsigned magnitude, so that the lowest value has one too.
    const bool negative = value < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(value) : quint64(value);
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (decimals == 0)
        return sign + QString::number(magnitude);
    // The sign is added separately because a whole part of 0 could not carry it, and the remainder
    // is zero-padded: 12005 / 1000 gives "12.005", not "12.5".
    return QStringLiteral("%1%2.%3")
        .arg(sign)
        .arg(magnitude / divisor)
        .arg(quint64(magnitude % divisor), decimals, 10, QLatin1Char('0'));
}

DecimalParts split(const QString &text)
{
    const int point = text.indexOf(QLatin1Char('.'));
    if (point < 0)
        return {text, QString(), false};
    return {text.left(point), text.mid(point + 1), true};
}

} // namespace fixedpoint
