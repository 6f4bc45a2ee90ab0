/*
 * Turns typed per-gun entries into stored values and stored values into label text. Power and
 * current parsing is left to factoryrules; the hexadecimal address rules are worked out here.
 */
#include "UserEntryRules.h"

#include "FactoryValueRules.h"

namespace userrules {

namespace {

bool isHexDigit(QChar c)
{
    const QChar u = c.toUpper();
    return (u >= QLatin1Char('0') && u <= QLatin1Char('9')) || (u >= QLatin1Char('A') && u <= QLatin1Char('F'));
}

} // namespace

bool parsePower(const QString &text, int *kw) { return factoryrules::parseWholeLimit(text, kw); }

bool parseCurrent(const QString &text, int *tenths) { return factoryrules::parseTenths(text, tenths); }

QString enteredCurrentText(const QString &text) { return QString::number(text.toDouble(), 'f', 1); }

QString currentText(int tenths) { return factoryrules::tenthsText(tenths); }

bool currentsInOrder(int minTenths, int maxTenths) { return minTenths <= maxTenths; }

bool parseMeterAddress(const QString &text, QString *stored)
{
    if (text.isEmpty() || text.size() > kAddressDigits)
        return false;
    // One bad character refuses the whole text before stored is written, so a refused entry leaves
    // the caller's address as it was.
    for (const QChar c : text) {
        if (!isHexDigit(c))
            return false;
    }
    *stored = text.toUpper().rightJustified(kAddressDigits, QLatin1Char('0'));
    return true;
}

// Other characters are skipped rather than refused, so "12:ab" gives "12AB".
QString shownAddress(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (isHexDigit(c))
            digits.append(c.toUpper());
    }
    return digits.left(kAddressDigits);
}

} // namespace userrules
