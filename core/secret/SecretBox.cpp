/*
 * Encrypts settings into marked text and back with one key file per station. Protecting fetches
 * the key, making it if the file is absent, then encrypts under a fresh nonce and encodes nonce,
 * body and tag together; revealing takes the same layout apart and hands out the clear value only
 * after the tag has been checked. The text functions are UTF-8 wrappers around the byte functions.
 * A mutex orders threads around the key file, and an exclusive link orders processes.
 */
#include "secret/SecretBox.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char SecretBox::kMarker[] = "enc:v1:";
const char SecretBox::kKeyFile[] = "../setting/.station.key";

namespace {

constexpr int kKeyLen = 32;
constexpr int kNonceLen = 12;
constexpr int kTagLen = 16;

QMutex g_keyLock; // one maker of the key file at a time within the process

// Key bytes wiped when they go out of scope.
struct KeyBytes {
    unsigned char b[kKeyLen];
    ~KeyBytes() { OPENSSL_cleanse(b, sizeof b); }
};

bool readAll(int fd, unsigned char *buf, int len)
{
    int got = 0;
    while (got < len) {
        // A read may return fewer bytes than asked, so the loop asks for the rest; end of file
        // before the full length counts as failure.
        const ssize_t n = ::read(fd, buf + got, size_t(len - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += int(n);
    }
    unsigned char extra;
    return ::read(fd, &extra, 1) == 0; // exactly the key, nothing more
}

bool readKey(const char *path, KeyBytes *key)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = readAll(fd, key->b, kKeyLen);
    ::close(fd);
    return ok;
}

bool writeAll(int fd, const unsigned char *buf, int len)
{
    int put = 0;
    while (put < len) {
        const ssize_t n = ::write(fd, buf + put, size_t(len - put));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        put += int(n);
    }
    return true;
}

// Makes the key in a private temporary file and links it into place, so the
// key file is either absent or complete; an existing key is never replaced.
bool makeKey(const char *path, KeyBytes *key)
{
    if (RAND_bytes(key->b, kKeyLen) != 1)
        return false;
    // The name differs between processes but not between threads, so g_keyLock must be held here.
    // The unlink clears a leftover from an earlier process with the same id, which would make
    // O_EXCL fail.
    const QByteArray tmp = QByteArray(path) + ".new." + QByteArray::number(qint64(::getpid()));
    ::unlink(tmp.constData());
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // fchmod sets the exact mode whatever the umask took away, and fsync puts the bytes on disk
    // before the final name can point to them.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, key->b, kKeyLen) && ::fsync(fd) == 0;
    // close stands first so that it runs even when an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    // link fails when the target exists, where rename would replace it and make values stored
    // under the other key unreadable.
    if (ok && ::link(tmp.constData(), path) != 0) {
        ok = false;
        if (errno == EEXIST) // made meanwhile by another process: use that one
            ok = readKey(path, key);
    }
    ::unlink(tmp.constData());
    return ok;
}

bool stationKey(bool mayCreate, KeyBytes *key)
{
    QMutexLocker lock(&g_keyLock);
    if (readKey(SecretBox::kKeyFile, key))
        return true;
    if (!mayCreate || ::access(SecretBox::kKeyFile, F_OK) == 0)
        return false; // a damaged key file is kept for the operator, never replaced
    return makeKey(SecretBox::kKeyFile, key);
}

struct CipherCtx {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

bool SecretBox::isProtected(const QString &stored) { return stored.startsWith(QLatin1String(kMarker)); }

bool SecretBox::protect(const QString &clear, QString *stored) { return protectBytes(clear.toUtf8(), stored); }

bool SecretBox::protectBytes(const QByteArray &plain, QString *stored)
{
    if (plain.isEmpty()) {
        *stored = QString();
        return true;
    }
    KeyBytes key;
    if (!stationKey(true, &key))
        return false;
    // Five clear bytes need 12 + 5 + 16 = 33 bytes here, which become 44 base64 characters after
    // the marker.
    QByteArray out(kNonceLen + plain.size() + kTagLen, Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    auto *body = nonce + kNonceLen;
    // GCM must not see the same nonce twice under one key, so each call draws a new one;
    // protecting the same text twice therefore gives different results.
    if (RAND_bytes(nonce, kNonceLen) != 1)
        return false;
    CipherCtx c;
    int len = 0, fin = 0;
    // The order matters: cipher, nonce length, then key and nonce, since the length must be known
    // when the nonce is read. The tag exists only after the final step.
    const bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
                    && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1
                    && EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.b, nonce) == 1
                    && EVP_EncryptUpdate(c.ctx, body, &len, reinterpret_cast<const unsigned char *>(plain.constData()),
                                         plain.size())
                           == 1
                    && EVP_EncryptFinal_ex(c.ctx, body + len, &fin) == 1 && len + fin == plain.size()
                    && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, body + plain.size()) == 1;
    if (!ok)
        return false;
    *stored = QLatin1String(kMarker) + QString::fromLatin1(out.toBase64());
    return true;
}

bool SecretBox::reveal(const QString &stored, QString *clear)
{
    if (!isProtected(stored)) {
        *clear = stored;
        return true;
    }
    QByteArray plain;
    if (!revealBytes(stored, &plain))
        return false;
    *clear = QString::fromUtf8(plain);
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    return true;
}

bool SecretBox::revealBytes(const QString &stored, QByteArray *clear)
{
    if (!isProtected(stored)) {
        *clear = stored.toUtf8();
        return true;
    }
    // sizeof counts the terminating zero of the marker, so 8 - 1 = 7 characters are skipped.
    const QByteArray b64 = stored.mid(int(sizeof(kMarker)) - 1).toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
    // At least 28 bytes are required, otherwise the body length below would be negative.
    if (!decoded || decoded.decoded.size() < kNonceLen + kTagLen)
        return false;
    const QByteArray &raw = decoded.decoded;
    const int bodyLen = raw.size() - kNonceLen - kTagLen;
    const auto *nonce = reinterpret_cast<const unsigned char *>(raw.constData());
    const auto *body = nonce + kNonceLen;
    QByteArray tag = raw.right(kTagLen);
    KeyBytes key;
    // Revealing never makes a key: a new one could not open a value stored under another.
    if (!stationKey(false, &key))
        return false;
    QByteArray plain(bodyLen, Qt::Uninitialized);
    CipherCtx c;
    int len = 0, fin = 0;
    // The tag has to be set before the final step, which verifies it. Until that succeeds the
    // bytes in plain are unauthenticated, so a failure wipes them instead of returning them.
    const bool ok =
        c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1
        && EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.b, nonce) == 1
        && EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char *>(plain.data()), &len, body, bodyLen) == 1
        && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) == 1
        && EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char *>(plain.data()) + len, &fin) == 1
        && len + fin == bodyLen;
    if (!ok) {
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        return false;
    }
    *clear = QByteArray(plain.constData(), plain.size());
    // The result was built as a deep copy, so wiping this buffer leaves it intact.
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    return true;
}
