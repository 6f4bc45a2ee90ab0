/*
 * Turns typed texts into bounded numbers and formats stored numbers for display, without touching
 * files, records or widgets. The two parsers share the digit and length checks and write their
 * result only on success, so a caller's variable keeps its value after a refusal.
 */
#include "FactoryValueRules.h"

#include "FixedPoint.h"

#include <QByteArray>
#include <QVector>

namespace factoryrules {

namespace {

constexpr int kMaxDigits = 5; // enough for kLimitMax; longer texts are out of range

// True for an empty text, so callers test for emptiness themselves. Only ASCII digits pass.
bool allDigits(const QString &text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Digits without leading zeros beyond kMaxDigits are out of range at once.
bool smallNumber(const QString &digits, int *out)
{
    QString trimmed = digits;
    // Keeps the last digit, so 000 becomes 0 and 00042 becomes 42.
    while (trimmed.size() > 1 && trimmed.at(0) == QLatin1Char('0'))
        trimmed.remove(0, 1);
    if (trimmed.size() > kMaxDigits)
        return false;
    *out = trimmed.isEmpty() ? 0 : trimmed.toInt();
    return true;
}

} // namespace

bool parseWholeLimit(const QString &text, int *out)
{
    int value = 0;
    if (text.isEmpty() || !allDigits(text) || !smallNumber(text, &value) || value > kLimitMax)
        return false;
    *out = value;
    return true;
}

bool parseTenths(const QString &text, int *out)
{
    const fixedpoint::DecimalParts parts = fixedpoint::split(text);
    if (parts.whole.isEmpty() && parts.fraction.isEmpty())
        return false;
    if (!allDigits(parts.whole) || !allDigits(parts.fraction))
        return false;
    int units = 0;
    if (!smallNumber(parts.whole, &units))
        return false;
    // Further decimals are cut, not rounded: 12.59 gives 125.
    const int tenth = parts.fraction.isEmpty() ? 0 : parts.fraction.at(0).digitValue();
    const int value = units * 10 + tenth;
    if (value > kLimitMax)
        return false;
    *out = value;
    return true;
}

QString tenthsText(int tenths) { return QString::number(tenths / 10.0, 'f', 1); }

int socLimit(int entered)
{
    constexpr int kOff = 0;
    constexpr int kLowest = 80;
    constexpr int kHighest = 100;
    if (entered <= kOff)
        return kOff;
    // 1 to 79 become 80, 120 becomes 100, and 0 or less means off.
    const int capped = entered > kHighest ? kHighest : entered;
    return capped < kLowest ? kLowest : capped;
}

QString versionText(unsigned number)
{
    constexpr unsigned kThousand = 1000;
    // Padding keeps 1005 as 1.005, not 1.5.
    return QStringLiteral("%1.%2").arg(number / kThousand).arg(number % kThousand, 3, 10, QLatin1Char('0'));
}

bool fitsIdentity(const QString &text, int fieldBytes, int maxChars)
{
    // One byte is reserved for the terminator.
    if (text.toUtf8().size() > fieldBytes - 1)
        return false;
    // UCS-4 counts a surrogate pair as one character.
    return maxChars <= 0 || text.toUcs4().size() <= maxChars;
}

} // namespace factoryrules
