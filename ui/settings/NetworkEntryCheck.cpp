/*
 * Pure text checks without state or side effects, so they can be called in any order, and each
 * judges one property only.
 */
#include "NetworkEntryCheck.h"

#include <QRegularExpression>

namespace netentry {

bool isIPv4(const QString &text)
{
    static const QRegularExpression address(
        QStringLiteral("^((2[0-4]\\d|25[0-5]|[01]?\\d\\d?)\\.){3}(2[0-4]\\d|25[0-5]|[01]?\\d\\d?)$"));
    return address.match(text).hasMatch();
}

int portNumber(const QString &text, int maxPort)
{
    // Five digits at most keep toInt within range; "99999" passes here and fails the range test,
    // while "00080" counts as 80.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch())
        return -1;
    const int port = text.toInt();
    return port >= 1 && port <= maxPort ? port : -1;
}

// Counts UTF-8 bytes, not characters: a width of 32 takes 31 bytes, and an accented letter uses
// two of them.
bool fitsField(const QString &text, int width) { return text.toUtf8().size() <= width - 1; }

bool isLineSafe(const QString &text)
{
    for (const QChar c : text) {
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString filterOcppVersion(const QString &text)
{
    QString kept = text;
    int i = 0;
    while (i < kept.size()) {
        // The length is tested anew after each removal, so in "12" the 1 goes first and the 2, now
        // alone, stays.
        const QChar c = kept.at(i);
        if ((c == QLatin1Char('1') || c == QLatin1Char('2')) && kept.size() <= 1)
            ++i;
        else
            kept.remove(i, 1);
    }
    return kept;
}

} // namespace netentry
