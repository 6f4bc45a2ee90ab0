// File transfers to and from an FTP server (plain, or TLS with a CA file).
// Only called from the network thread, one transfer at a time.
#pragma once

#include <QString>
#include <QUrl>

// Downloads url to localPath. 1 when the file was fetched and written, 0
// otherwise; a failed download (an empty remote file, one larger than the
// download bound, a cut or timed-out transfer) leaves no local file.
int ftpGet(const QString &url, const QString &localPath, const QString &caFile);

// Uploads localPath to url, throttled, stopping when the pile's upload abort
// word is set. 1 uploaded, 2 stopped by the abort word, 0 failed or refused
// (a file larger than the upload bound is refused before connecting).
int ftpPut(const QUrl &url, const QString &localPath, const QString &caFile);

// A server that does not answer, or a transfer that stops moving, ends the
// call with 0 instead of holding the network thread: connectSeconds for the
// connection and login, stallSeconds without a reply or without a byte moved.
// totalSeconds bounds the whole transfer, however slowly it keeps moving:
// the guns are out of service during a firmware download. An upload of the
// largest file at the upload throttle fits well within it.
struct FtpTimeouts {
    long connectSeconds = 30;
    long stallSeconds = 60;
    long totalSeconds = 1800;
};

// The largest file a transfer moves: a firmware package, a log export.
constexpr qint64 FTP_DOWNLOAD_MAX_BYTES = qint64(256) * 1024 * 1024;
constexpr qint64 FTP_UPLOAD_MAX_BYTES = qint64(256) * 1024 * 1024;
struct FtpSizeLimits {
    qint64 downloadBytes = FTP_DOWNLOAD_MAX_BYTES;
    qint64 uploadBytes = FTP_UPLOAD_MAX_BYTES;
};
FtpSizeLimits ftpSizeLimits();
// Tests set small ones; FtpSizeLimits() restores the bounds.
void setFtpSizeLimits(const FtpSizeLimits &limits);
FtpTimeouts ftpTimeouts();
// Tests shorten them.
void setFtpTimeouts(const FtpTimeouts &timeouts);

// The URL as it may be shown: without user name and password.
QString ftpUrlForLog(const QUrl &url);
