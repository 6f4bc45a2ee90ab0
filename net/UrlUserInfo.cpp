/*
 * Copies the text to out piece by piece, leaving out each user information and putting the
 * replacement there. The scan moves from one authority to the next: slashes or a scheme's colon
 * give its start, endsAuthority its end, and the last "@" between them what is cut. For a single
 * value, a first step treats the text's very start as an authority too.
 */
#include "UrlUserInfo.h"

namespace {

bool isSlash(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

bool isLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isSchemeChar(QChar c)
{
    const ushort u = c.unicode();
    return isLetter(c) || (u >= '0' && u <= '9') || u == '+' || u == '-' || u == '.';
}

bool endsAuthority(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'); }

int slashRunEnd(const QString &text, int from)
{
    while (from < text.size() && isSlash(text[from]))
        ++from;
    return from;
}

} // namespace

QString replaceUrlUserInfo(const QString &text, const QString &replacement, UrlText kind)
{
    const int n = text.size();
    QString out;
    int copied = 0; // text before this is in out
    int scanned = 0; // text before this belongs to an authority already read
    int i = 0;
    if (kind == UrlText::OneValue) {
        int end = 0;
        while (end < n && !endsAuthority(text[end]))
            ++end;
        const int at = end > 0 ? text.lastIndexOf(QLatin1Char('@'), end - 1) : -1;
        const int colon = text.indexOf(QLatin1Char(':'));
        if (at > 0 && colon >= 0 && colon < at) {
            out += replacement;
            copied = at + 1;
        }
        // a scheme reader's authorities follow as in running text
    }
    while (i < n) {
        int authority = -1; // where the authority begins
        int userInfo = -1; // where its user information begins
        if (isSlash(text[i])) {
            const int run = slashRunEnd(text, i);
            if (run - i < 2) {
                i = run;
                continue;
            }
            authority = userInfo = run;
        } else if (text[i] == QLatin1Char(':')) {
            int scheme = i;
            // The walk back stops at scanned, so a scheme never reaches into an authority already
            // read.
            while (scheme > scanned && isSchemeChar(text[scheme - 1]))
                --scheme;
            if (scheme < i && isLetter(text[scheme]) && (scheme == 0 || !isSchemeChar(text[scheme - 1]))) {
                const int run = slashRunEnd(text, i + 1);
                authority = run;
                // In "ftp:user:pw@host/" run is 4, right after the colon, so the cut starts at 0
                // and takes "ftp:" too; in "ftp:/user:pw@host/" run is 5 and "ftp:/" stays.
                userInfo = run == i + 1 ? scheme : run;
            }
        }
        if (authority < 0) {
            ++i;
            continue;
        }
        int end = authority;
        while (end < n && !endsAuthority(text[end]))
            ++end;
        const int at = end > authority ? text.lastIndexOf(QLatin1Char('@'), end - 1) : -1;
        if (at >= authority && at >= copied) {
            // (a part already taken out runs on to this "@")
            if (userInfo >= copied) {
                out += text.midRef(copied, userInfo - copied);
                out += replacement;
            }
            copied = at + 1;
        }
        scanned = end;
        i = end > i ? end : i + 1;
    }
    // A cut sets copied to at least 1, so 0 means nothing was replaced.
    if (copied == 0)
        return text;
    out += text.midRef(copied);
    return out;
}
