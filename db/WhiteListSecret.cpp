/*
 * Turns a clear white-list password into a salted, iterated digest text and checks clear passwords
 * against it. protectPassword draws a new salt for each value it converts; passwordMatches cuts
 * that salt out of the stored text and repeats the derivation. Both rely on isProtectedPassword,
 * which judges by shape alone.
 */
#include "WhiteListSecret.h"

#include "secret/PasswordDigest.h"

namespace whitelist {

namespace {

const char kPrefix[] = "$w1$";
constexpr int kPrefixLen = 4;
// Salt and digest lengths are multiples of 3, so their Base64 carries no '=' padding, which
// isProtectedPassword would refuse: 6 bytes give 8 characters, 15 give 20.
constexpr int kSaltLen = 6;
constexpr int kSaltText = 8;
constexpr int kDigestLen = 15;
constexpr int kDigestText = 20;
// Not kept in the stored text: with another count, passwords already stored would no longer match.
constexpr int kIterations = 20000;
constexpr int kFormLen = kPrefixLen + kSaltText + kDigestText;

QByteArray digest(const QByteArray &clear, const QByteArray &salt)
{
    return secret::pbkdf2Sha256(clear, salt, kIterations, kDigestLen);
}

} // namespace

bool isProtectedPassword(const QByteArray &stored)
{
    if (stored.size() != kFormLen || !stored.startsWith(kPrefix))
        return false;
    for (int i = kPrefixLen; i < kFormLen; ++i) {
        const char c = stored.at(i);
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok)
            return false;
    }
    return true;
}

QByteArray protectPassword(const QByteArray &clear)
{
    if (clear.isEmpty() || isProtectedPassword(clear))
        return clear;
    const QByteArray s = secret::randomBytes(kSaltLen);
    if (s.isEmpty())
        return QByteArray();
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
    return !got.isEmpty() && secret::equalConstantTime(got, want);
}

} // namespace whitelist
