// File transfers to and from an FTP server (plain, or TLS with a CA file).
// Only called from the network thread, one transfer at a time.
#pragma once

#include <QString>
#include <QUrl>

// Downloads url to localPath. 1 when the file was fetched and written, 0
// otherwise (an empty remote file is a failure and leaves no local file).
int ftpGet(const QString &url, const QString &localPath, const QString &caFile);

// Uploads localPath to url, throttled, stopping when the pile's upload abort
// word is set. 1 uploaded, 2 stopped by the abort word, 0 failed or refused.
int ftpPut(const QUrl &url, const QString &localPath, const QString &caFile);

// A server that does not answer, or a transfer that stops moving, ends the
// call with 0 instead of holding the network thread: connectSeconds for the
// connection and login, stallSeconds without a reply or without a byte moved.
struct FtpTimeouts {
    long connectSeconds = 30;
    long stallSeconds = 60;
};
FtpTimeouts ftpTimeouts();
// Tests shorten them.
void setFtpTimeouts(const FtpTimeouts &timeouts);

// The URL as it may be shown: without user name and password.
QString ftpUrlForLog(const QUrl &url);
