// The user information a log mask takes out of a URL: up to the last "@" of
// the authority, and never less than what QUrl (the transfers' reader) takes.
#include "UrlUserInfo.h"

#include <QUrl>
#include <gtest/gtest.h>

TEST(UrlUserInfo, TakesOutWhatTheReaderUsesAsCredentials)
{
    struct Case {
        const char *url;
        const char *masked;
    };
    const Case cases[] = {
        {"ftp://loguser:TopSecret@AtPart77@127.0.0.1/logs/", "ftp://127.0.0.1/logs/"},
        {"ftps://u:p@h:2121/fw.bin", "ftps://h:2121/fw.bin"},
        {"ftp://u:p@ss@h?x=a@b", "ftp://h?x=a@b"},
        {"ftp://u:p@h#frag@x", "ftp://h#frag@x"},
        {"ftp://h/path@x", "ftp://h/path@x"},
        {"ftp://user@h", "ftp://h"},
        // forms without "//" after the scheme, which lenient readers still
        // take as an authority (WHATWG for ftp and http, libcurl's guess of a
        // scheme-less URL: "ftp" the user, "user:pw" the password)
        {"ftp:user:pw@host/fw.tar", "host/fw.tar"},
        {"ftp:///user:pw@host/fw.tar", "ftp:///host/fw.tar"},
        {"ftp:\\\\user:pw@host/fw.tar", "ftp:\\\\host/fw.tar"},
        {"ftp:\\user:pw@host/fw.tar", "ftp:\\host/fw.tar"},
        {"ftp:/user:pw@host/fw.tar", "ftp:/host/fw.tar"},
        {"ftp:\\user:pw@host/fw.tar", "ftp:\\host/fw.tar"},
        {"user:pw@host/fw.tar", "host/fw.tar"},
        {"ftp:/\\/user:pw@host", "ftp:/\\/host"},
        // nothing to take
        {"ftp:/host/path@x", "ftp:/host/path@x"},
        {"2024-03-01T08:05:03Z", "2024-03-01T08:05:03Z"},
        {"1ftp:user@host", "1ftp:user@host"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const QString masked = replaceUrlUserInfo(QString::fromLatin1(c.url), QString());
        EXPECT_EQ(masked, QString::fromLatin1(c.masked));
        const QUrl read(QString::fromLatin1(c.url), QUrl::TolerantMode);
        if (read.isValid()) {
            EXPECT_EQ(read.host(), QUrl(masked, QUrl::TolerantMode).host());
        }
    }
    // in running text, with the slashes JSON-escaped, several at once
    EXPECT_EQ(replaceUrlUserInfo(QStringLiteral("a ftp:\\/\\/u:p@q@h\\/x and ftp://v:w@g/y"), QStringLiteral("***@")),
              QStringLiteral("a ftp:\\/\\/***@h\\/x and ftp://***@g/y"));
}
