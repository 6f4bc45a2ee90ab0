#include "UrlUserInfo.h"

#include <QRegularExpression>

QString replaceUrlUserInfo(const QString &text, const QString &replacement)
{
    static const QRegularExpression slashes(QStringLiteral("(?:\\\\?/){2}"));
    QString out;
    int copied = 0;
    int from = 0;
    for (;;) {
        const QRegularExpressionMatch m = slashes.match(text, from);
        if (!m.hasMatch())
            break;
        const int start = m.capturedEnd();
        int end = start;
        while (end < text.size() && text[end] != QLatin1Char('/') && text[end] != QLatin1Char('?')
               && text[end] != QLatin1Char('#'))
            ++end;
        const int at = text.lastIndexOf(QLatin1Char('@'), end - 1);
        if (at >= start) {
            out += text.midRef(copied, start - copied);
            out += replacement;
            copied = at + 1;
        }
        from = end > start ? end : start;
    }
    if (copied == 0)
        return text;
    out += text.midRef(copied);
    return out;
}
