/*
 * Wraps three OpenSSL steps, key derivation, comparison and random bytes, in byte arrays. Failure
 * of the derivation or the random source shows only as an empty result, so callers must test for
 * it before using the bytes.
 */
#include "secret/PasswordDigest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

namespace secret {

QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length)
{
    if (iterations < 1 || length < 1)
        return QByteArray();
    QByteArray out(length, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), password.size(),
                          reinterpret_cast<const unsigned char *>(salt.constData()), salt.size(), iterations,
                          EVP_sha256(), length, reinterpret_cast<unsigned char *>(out.data()))
        != 1) {
        OPENSSL_cleanse(out.data(), size_t(out.size()));
        return QByteArray();
    }
    return out;
}

bool equalConstantTime(const QByteArray &a, const QByteArray &b)
{
    // Comparing digests of the two makes the time independent of the contents
    // also when the lengths differ.
    unsigned char da[SHA256_DIGEST_LENGTH];
    unsigned char db[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(a.constData()), size_t(a.size()), da);
    SHA256(reinterpret_cast<const unsigned char *>(b.constData()), size_t(b.size()), db);
    // CRYPTO_memcmp goes through all 32 digest bytes, whereas memcmp may stop at the first
    // difference and show its position through the time taken.
    const bool same = CRYPTO_memcmp(da, db, sizeof da) == 0;
    // OPENSSL_cleanse is used because a plain memset on a buffer about to go out of scope may be
    // optimised away.
    OPENSSL_cleanse(da, sizeof da);
    OPENSSL_cleanse(db, sizeof db);
    return same && a.size() == b.size();
}

QByteArray randomBytes(int n)
{
    if (n < 1)
        return QByteArray();
    QByteArray out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), n) != 1)
        return QByteArray();
    return out;
}

} // namespace secret
