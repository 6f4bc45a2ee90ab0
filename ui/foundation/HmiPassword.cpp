/*
 * Makes and checks the stored form of a password. makeStored derives a digest from the password
 * and a new random salt and joins prefix, count, salt and digest into one text. parse takes that
 * text apart for isStoredForm and verify, and verify derives the digest again from the entry with
 * the stored salt and count.
 */
#include "HmiPassword.h"

#include "secret/PasswordDigest.h"

#include <QByteArray>
#include <QList>

namespace {

const char kPrefix[] = "pbkdf2-sha256$";
constexpr int kSaltLen = 16;
constexpr int kDigestLen = 32;

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray digest;
};

bool decode(const QByteArray &text, QByteArray *out)
{
    // Strict decoding: a stray character makes the whole value invalid instead of being skipped.
    const auto r = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return false;
    *out = r.decoded;
    return true;
}

bool parse(const QString &stored, Parsed *p)
{
    const QByteArray text = stored.toUtf8();
    if (!text.startsWith(kPrefix))
        return false;
    // sizeof counts the closing NUL, hence the minus one. Base64 has no "$", so a well-formed rest
    // splits into exactly three parts.
    const QList<QByteArray> parts = text.mid(int(sizeof kPrefix) - 1).split('$');
    if (parts.size() != 3)
        return false;
    bool ok = false;
    p->iterations = parts.at(0).toInt(&ok);
    // The count is checked here, before a derivation can run with it.
    if (!ok || p->iterations < HmiPassword::kMinIterations || p->iterations > HmiPassword::kMaxIterations)
        return false;
    // A salt from 8 bytes up is accepted, although makeStored writes 16; the digest must have its
    // exact length, the one verify derives for its compare.
    return decode(parts.at(1), &p->salt) && p->salt.size() >= 8 && decode(parts.at(2), &p->digest)
           && p->digest.size() == kDigestLen;
}

} // namespace

QString HmiPassword::makeStored(const QString &password, int iterations)
{
    if (password.isEmpty() || iterations < kMinIterations || iterations > kMaxIterations)
        return QString();
    const QByteArray salt = secret::randomBytes(kSaltLen);
    if (salt.isEmpty())
        return QString();
    const QByteArray digest = secret::pbkdf2Sha256(password.toUtf8(), salt, iterations, kDigestLen);
    if (digest.isEmpty())
        return QString();
    return QString::fromLatin1(QByteArray(kPrefix) + QByteArray::number(iterations) + '$' + salt.toBase64() + '$'
                               + digest.toBase64());
}

bool HmiPassword::isStoredForm(const QString &stored)
{
    Parsed p;
    return parse(stored, &p);
}

bool HmiPassword::verify(const QString &entry, const QString &stored)
{
    if (entry.isEmpty() || stored.isEmpty())
        return false;
    // The prefix alone decides the path, so a damaged stored form ends in false and does not reach
    // the clear compare below.
    if (stored.startsWith(QLatin1String(kPrefix))) {
        Parsed p;
        if (!parse(stored, &p))
            return false; // damaged: never a clear value
        const QByteArray got = secret::pbkdf2Sha256(entry.toUtf8(), p.salt, p.iterations, kDigestLen);
        return !got.isEmpty() && secret::equalConstantTime(got, p.digest);
    }
    return secret::equalConstantTime(entry.toUtf8(), stored.toUtf8());
}
