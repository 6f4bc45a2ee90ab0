// Whether any URL reader finds a user name or password in a text: the text as
// QUrl reads it, with a scheme followed by any slashes or backslashes read as
// "scheme://" (WHATWG's reading of ftp and http, libcurl's one to three
// slashes), and, for a password, as an authority without a scheme (libcurl's
// guess of a scheme-less URL). The log-mask targets require this of every
// location a handler reads from the log.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QUrl>

namespace fuzz {

inline bool readingHasNoCredentials(const QString &candidate, bool passwordOnly)
{
    const QUrl url(candidate, QUrl::TolerantMode);
    return !url.isValid() || (url.password().isEmpty() && (passwordOnly || url.userName().isEmpty()));
}

inline bool urlHasNoCredentials(const QString &text)
{
    if (!readingHasNoCredentials(text, false))
        return false;
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):[/\\\\]*"));
    const QRegularExpressionMatch m = scheme.match(text);
    if (m.hasMatch()
        && !readingHasNoCredentials(m.captured(1) + QStringLiteral("://") + text.mid(m.capturedEnd()), false))
        return false;
    return readingHasNoCredentials(QStringLiteral("//") + text, true);
}

} // namespace fuzz
