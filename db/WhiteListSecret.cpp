#include "WhiteListSecret.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace whitelist {

namespace {

const char kPrefix[] = "$w1$";
constexpr int kPrefixLen = 4;
constexpr int kSaltLen = 6;
constexpr int kSaltText = 8;
constexpr int kDigestLen = 15;
constexpr int kDigestText = 20;
constexpr int kIterations = 20000;
constexpr int kFormLen = kPrefixLen + kSaltText + kDigestText;

QByteArray digest(const QByteArray &clear, const QByteArray &salt)
{
    unsigned char out[kDigestLen];
    if (PKCS5_PBKDF2_HMAC(clear.constData(), clear.size(), reinterpret_cast<const unsigned char *>(salt.constData()),
                          salt.size(), kIterations, EVP_sha256(), kDigestLen, out) != 1)
        return QByteArray();
    QByteArray d(reinterpret_cast<const char *>(out), kDigestLen);
    OPENSSL_cleanse(out, sizeof out);
    return d;
}

} // namespace

bool isProtectedPassword(const QByteArray &stored)
{
    if (stored.size() != kFormLen || !stored.startsWith(kPrefix))
        return false;
    for (int i = kPrefixLen; i < kFormLen; ++i) {
        const char c = stored.at(i);
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/';
        if (!ok)
            return false;
    }
    return true;
}

QByteArray protectPassword(const QByteArray &clear)
{
    if (clear.isEmpty() || isProtectedPassword(clear))
        return clear;
    unsigned char salt[kSaltLen];
    if (RAND_bytes(salt, kSaltLen) != 1)
        return QByteArray();
    const QByteArray s(reinterpret_cast<const char *>(salt), kSaltLen);
    const QByteArray d = digest(clear, s);
    if (d.isEmpty())
        return QByteArray();
    return QByteArray(kPrefix) + s.toBase64() + d.toBase64();
}

bool passwordMatches(const QByteArray &clear, const QByteArray &stored)
{
    if (clear.isEmpty() || !isProtectedPassword(stored))
        return false;
    const QByteArray salt = QByteArray::fromBase64(stored.mid(kPrefixLen, kSaltText));
    const QByteArray want = QByteArray::fromBase64(stored.mid(kPrefixLen + kSaltText));
    const QByteArray got = digest(clear, salt);
    return got.size() == want.size() && !got.isEmpty() &&
           CRYPTO_memcmp(got.constData(), want.constData(), size_t(got.size())) == 0;
}

} // namespace whitelist
