/*
 * Moves single files to or from an FTP server through libcurl's easy interface, with one blocking
 * call for each transfer. ftpGet and ftpPut take the same path: prepare checks the URL and takes
 * the credentials out of it, curlLibrary supplies the functions, setCommon applies the options
 * both share, and callbacks move the data and can end the transfer. Time and size limits live in
 * process-wide atomics that are read as a transfer is set up, so a change made during a transfer
 * applies to the next one. Handles and files are held by owners that release them on every early
 * return.
 */
#include "FtpTransfer.h"

#include "CurlLibrary.h"

#include "records/PileData.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

// 400 KiB per second. The largest default upload, 256 MiB, takes about 655 seconds at this rate,
// against a default total limit of 1800.
constexpr curl_off_t kUploadBytesPerSecond = 409600;
constexpr const char *kSchemes = "ftp,ftps";

std::atomic<long> s_connectSeconds{FtpTimeouts().connectSeconds};
std::atomic<long> s_stallSeconds{FtpTimeouts().stallSeconds};
std::atomic<long> s_totalSeconds{FtpTimeouts().totalSeconds};
std::atomic<qint64> s_downloadMaxBytes{FTP_DOWNLOAD_MAX_BYTES};
std::atomic<qint64> s_uploadMaxBytes{FTP_UPLOAD_MAX_BYTES};

// Drops the result of fclose, which is fine for a file that was read or is about to be deleted.
// ftpGet closes a finished download by hand, because there the result counts.
struct FileCloser {
    void operator()(std::FILE *f) const
    {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The cleanup function is a member because it comes from the CurlLibrary table at run time and
// can't be named as a fixed deleter.
struct CurlCleanup {
    void (*cleanup)(CURL *);
    void operator()(CURL *c) const { cleanup(c); }
};
using CurlPtr = std::unique_ptr<CURL, CurlCleanup>;

// Owns the bytes whose pointers setCommon hands to libcurl. ftpGet and ftpPut keep it alive until
// the transfer is over.
struct Prepared {
    QByteArray url;
    QByteArray user;
    QByteArray password;
    QByteArray caFile;
};

// Checks the URL and splits the credentials off. False refuses the transfer.
bool prepare(const QUrl &url, const QString &caFile, Prepared &p)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("ftp") && scheme != QLatin1String("ftps"))
        return false;
    if (url.host().isEmpty() || url.fileName().isEmpty())
        return false;
    // ftps needs a CA file, since setCommon turns encryption on only when there is one.
    if (scheme == QLatin1String("ftps") && caFile.isEmpty())
        return false;
    QString host = url.host(QUrl::FullyEncoded);
    // QUrl returns an IPv6 host without its brackets. They are put back so that the port can be
    // told from the address: "::1" becomes "[::1]".
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    QString rebuilt = scheme + QLatin1String("://") + host;
    // port() is -1 when the URL names none; libcurl then takes the default of the scheme.
    if (url.port() > 0)
        rebuilt += QLatin1Char(':') + QString::number(url.port());
    rebuilt += url.path(QUrl::FullyEncoded);
    p.url = rebuilt.toUtf8();
    // Decoded, because libcurl takes these options literally: "%40" in the URL has to arrive as
    // "@".
    p.user = url.userName(QUrl::FullyDecoded).toUtf8();
    p.password = url.password(QUrl::FullyDecoded).toUtf8();
    p.caFile = QFile::encodeName(caFile);
    return true;
}

void setCommon(const CurlLibrary &curl, CURL *c, const Prepared &p)
{
    curl.easy_setopt(c, CURLOPT_URL, p.url.constData());
    curl.easy_setopt(c, CURLOPT_PROTOCOLS_STR, kSchemes);
    curl.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, kSchemes);
    if (!p.user.isEmpty() || !p.password.isEmpty()) {
        curl.easy_setopt(c, CURLOPT_USERNAME, p.user.constData());
        curl.easy_setopt(c, CURLOPT_PASSWORD, p.password.constData());
    }
    curl.easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!p.caFile.isEmpty()) {
        // With a trust store the whole session is encrypted or it fails:
        // never a fall-back to clear text.
        curl.easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl.easy_setopt(c, CURLOPT_CAINFO, p.caFile.constData());
        curl.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    } else {
        curl.easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
        curl.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    }
    const long stall = s_stallSeconds.load();
    curl.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, s_connectSeconds.load());
    curl.easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, stall);
    // Together with the next option this ends a transfer that averages less than one byte per
    // second for the stall time, whereas the total limit also ends one that still moves.
    curl.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, stall);
    curl.easy_setopt(c, CURLOPT_TIMEOUT, s_totalSeconds.load());
    curl.easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // Turns the progress callback on. Each caller has to set one, or libcurl prints its own
    // progress meter.
    curl.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(c, CURLOPT_VERBOSE, 0L);
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a process with
    // several threads.
    curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
}

// State shared between ftpGet and writeBlock. An open file marks an unfinished download, so
// whoever completes it must release file first, or the destructor deletes the result.
struct Download {
    QByteArray path;
    FilePtr file;
    bool failed = false;
    bool tooLarge = false;
    qint64 written = 0;
    qint64 maxBytes = 0;
    // Whatever ended the download short, the partial file goes.
    ~Download()
    {
        if (file) {
            file.reset();
            std::remove(path.constData());
        }
    }
};

// Returning fewer bytes than were offered makes libcurl end the transfer with a write error, which
// is how the refusals here work. The bound itself is allowed: with 90 of 100 bytes written, a
// block of 10 passes and one of 11 is cut. The local file is created at the first accepted block.
size_t writeBlock(char *data, size_t size, size_t count, void *user)
{
    auto *d = static_cast<Download *>(user);
    const size_t bytes = size * count;
    // A server that sends more than the bound is cut there (the announced
    // size is checked before, by the library, when the server gives one).
    if (d->written + qint64(bytes) > d->maxBytes) {
        d->tooLarge = true;
        return 0;
    }
    d->written += qint64(bytes);
    if (!d->file) {
        d->file.reset(std::fopen(d->path.constData(), "wb"));
        if (!d->file) {
            d->failed = true;
            return 0;
        }
    }
    return std::fwrite(data, 1, bytes, d->file.get());
}

size_t readBlock(char *buffer, size_t size, size_t count, void *user)
{
    return std::fread(buffer, size, count, static_cast<std::FILE *>(user));
}

// Lets the download run on; it is there to take the place of libcurl's progress meter.
int keepGoing(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return 0; }

// A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK. The word must be a
// std::atomic<int32_t>, since the void pointer is cast back unchecked.
int abortProgress(void *word, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<int32_t> *>(word)->load() != 0 ? 1 : 0;
}

} // namespace

FtpTimeouts ftpTimeouts()
{
    FtpTimeouts t;
    t.connectSeconds = s_connectSeconds.load();
    t.stallSeconds = s_stallSeconds.load();
    t.totalSeconds = s_totalSeconds.load();
    return t;
}

// Zero or negative values select the default. Passed on, a total of 0 would mean no time limit to
// libcurl. The three values are stored one after another, not as one unit.
void setFtpTimeouts(const FtpTimeouts &timeouts)
{
    s_connectSeconds = timeouts.connectSeconds > 0 ? timeouts.connectSeconds : FtpTimeouts().connectSeconds;
    s_stallSeconds = timeouts.stallSeconds > 0 ? timeouts.stallSeconds : FtpTimeouts().stallSeconds;
    s_totalSeconds = timeouts.totalSeconds > 0 ? timeouts.totalSeconds : FtpTimeouts().totalSeconds;
}

FtpSizeLimits ftpSizeLimits()
{
    FtpSizeLimits l;
    l.downloadBytes = s_downloadMaxBytes.load();
    l.uploadBytes = s_uploadMaxBytes.load();
    return l;
}

// Zero or negative bounds fall back to the default, so a bound can't be switched off this way.
void setFtpSizeLimits(const FtpSizeLimits &limits)
{
    s_downloadMaxBytes = limits.downloadBytes > 0 ? limits.downloadBytes : FTP_DOWNLOAD_MAX_BYTES;
    s_uploadMaxBytes = limits.uploadBytes > 0 ? limits.uploadBytes : FTP_UPLOAD_MAX_BYTES;
}

QString ftpUrlForLog(const QUrl &url) { return url.toString(QUrl::RemoveUserInfo); }

int ftpGet(const QString &url, const QString &localPath, const QString &caFile)
{
    Prepared p;
    if (!prepare(QUrl(url, QUrl::TolerantMode), caFile, p) || localPath.isEmpty())
        return 0;
    const CurlLibrary *lib = curlLibrary();
    if (!lib)
        return 0;
    const CurlLibrary &curl = *lib;
    CurlPtr c(curl.easy_init(), CurlCleanup{curl.easy_cleanup});
    if (!c)
        return 0;
    Download d;
    d.path = QFile::encodeName(localPath);
    d.maxBytes = s_downloadMaxBytes.load();
    // A file left by an earlier attempt is not taken for this one's.
    std::remove(d.path.constData());
    setCommon(curl, c.get(), p);
    // Refuses early when the server announces the size. writeBlock keeps the same bound for
    // servers that don't.
    curl.easy_setopt(c.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(d.maxBytes));
    curl.easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, writeBlock);
    curl.easy_setopt(c.get(), CURLOPT_WRITEDATA, &d);
    curl.easy_setopt(c.get(), CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    curl.easy_setopt(c.get(), CURLOPT_XFERINFOFUNCTION, keepGoing);
    const CURLcode rc = curl.easy_perform(c.get());
    // Tested before the general error, because a cut by writeBlock reaches us as a plain write
    // error and would hide the real reason.
    if (d.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        std::fprintf(stderr, "download refused: larger than %lld bytes\n", static_cast<long long>(d.maxBytes));
        return 0;
    }
    if (rc != CURLE_OK) {
        std::fprintf(stderr, "curl told us %d\n", static_cast<int>(rc));
        return 0;
    }
    // libcurl can report success without having delivered a block; no file was opened then, and
    // there is nothing to hand over.
    if (!d.file || d.failed)
        return 0;
    // A write error shows at close (a full disk).
    if (std::fclose(d.file.release()) != 0) {
        std::remove(d.path.constData());
        return 0;
    }
    return 1;
}

// The size is checked before libcurl is touched, so a missing or oversized file is refused without
// a connection.
int ftpPut(const QUrl &url, const QString &localPath, const QString &caFile)
{
    Prepared p;
    if (!prepare(url, caFile, p))
        return 0;
    const QByteArray path = QFile::encodeName(localPath);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        std::fprintf(stderr, "Couldn't open '%s': %s\n", path.constData(), std::strerror(errno));
        return 0;
    }
    const qint64 maxBytes = s_uploadMaxBytes.load();
    if (qint64(st.st_size) > maxBytes) {
        std::fprintf(stderr, "upload refused: '%s' is larger than %lld bytes\n", path.constData(),
                     static_cast<long long>(maxBytes));
        return 0;
    }
    FilePtr file(std::fopen(path.constData(), "rb"));
    if (!file) {
        std::fprintf(stderr, "Couldn't open '%s': %s\n", path.constData(), std::strerror(errno));
        return 0;
    }
    const CurlLibrary *lib = curlLibrary();
    if (!lib)
        return 0;
    const CurlLibrary &curl = *lib;
    CurlPtr c(curl.easy_init(), CurlCleanup{curl.easy_cleanup});
    if (!c)
        return 0;
    // The abort word lives in the first pile's shared data. It is only read here: a word left set
    // also stops the next upload, so whoever sets it has to clear it.
    _SYS_pile_Data *pile = &g_SYS_pileData[0];
    setCommon(curl, c.get(), p);
    curl.easy_setopt(c.get(), CURLOPT_UPLOAD, 1L);
    curl.easy_setopt(c.get(), CURLOPT_READFUNCTION, readBlock);
    curl.easy_setopt(c.get(), CURLOPT_READDATA, file.get());
    curl.easy_setopt(c.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    curl.easy_setopt(c.get(), CURLOPT_MAX_SEND_SPEED_LARGE, kUploadBytesPerSecond);
    curl.easy_setopt(c.get(), CURLOPT_XFERINFOFUNCTION, abortProgress);
    curl.easy_setopt(c.get(), CURLOPT_XFERINFODATA, &pile->ftpUploadAbort);
    const CURLcode rc = curl.easy_perform(c.get());
    // Told apart from a failure so that the caller can see a wanted stop: 2 here, 0 for the errors
    // below.
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        std::printf("fput is abort by user!!!\n");
        std::fflush(stdout);
        return 2;
    }
    if (rc != CURLE_OK) {
        std::fprintf(stderr, "curl.easy_perform() failed: %s\n", curl.easy_strerror(rc));
        return 0;
    }
    return 1;
}
