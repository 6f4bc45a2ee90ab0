/*
 * Converts between decimal text and integer tenths by handling the digits directly, so no value
 * passes through a binary fraction.
 */
#include "DecimalTenths.h"

#include <QRegularExpression>

namespace tenths {

int64_t fromText(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?$"));
    const QRegularExpressionMatch m = number.match(text.trimmed());
    if (!m.hasMatch() || m.captured(1) == QLatin1String("-"))
        return 0;
    const QString whole = m.captured(2);
    const QString fraction = m.captured(3);
    if (whole.isEmpty() && fraction.isEmpty())
        return 0;
    int64_t v = 0;
    for (const QChar c : whole) {
        v = v * 10 + (c.unicode() - '0');
        // Checked after each digit, so a long entry returns early and v cannot overflow.
        if (v * 10 >= kSaturated)
            return kSaturated;
    }
    v *= 10;
    // Only the first decimal counts: "60.39" gives 603.
    if (!fraction.isEmpty())
        v += fraction.at(0).unicode() - '0';
    return v;
}

int64_t wholeNumber(const QString &text, int64_t max)
{
    // Twelve digits at most always fit toLongLong.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,12}$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch())
        return -1;
    const int64_t v = t.toLongLong();
    return v <= max ? v : -1;
}

QString toText(int64_t tenths)
{
    const bool negative = tenths < 0;
    // Negating in unsigned arithmetic also gives the right magnitude for the lowest int64_t, whose
    // signed negation would overflow.
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(tenths) : uint64_t(tenths);
    return (negative ? QStringLiteral("-") : QString()) + QString::number(magnitude / 10) + QLatin1Char('.')
           + QString::number(magnitude % 10);
}

} // namespace tenths
