// Certificates are parsed with Qt Network and, for chain checks, with the EVP
// and X509 interfaces that OpenSSL 1.1 and 3 share.
#include "runtime/CertificateServices.h"

#include "runtime/Clock.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace certsvc {

namespace {

// One deleter with an overload per type, so a single Ossl alias serves all the OpenSSL objects
// here.
struct OsslFree {
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(X509_STORE *p) const { X509_STORE_free(p); }
    void operator()(X509_STORE_CTX *p) const { X509_STORE_CTX_free(p); }
    void operator()(SSL_CTX *p) const { SSL_CTX_free(p); }
};
template <class T>
using Ossl = std::unique_ptr<T, OsslFree>;

// Reads only the first certificate; whatever follows it in the text is ignored. Null covers empty
// text, a failed allocation and text without a readable certificate, so callers must test the
// result.
Ossl<X509> readFirstCert(const QByteArray &pem)
{
    if (pem.isEmpty())
        return nullptr;
    Ossl<BIO> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    if (!bio)
        return nullptr;
    return Ossl<X509>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// ok separates a file that cannot be opened from one that is empty, as both give an empty array.
QByteArray readFile(const QString &path, bool *ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? f.readAll() : QByteArray();
}

QCryptographicHash::Algorithm hashOf(int algorithm)
{
    switch (algorithm) {
    case HashSha384:
        return QCryptographicHash::Sha384;
    case HashSha512:
        return QCryptographicHash::Sha512;
    // HashNone and unknown codes also end up here.
    default:
        return QCryptographicHash::Sha256;
    }
}

// A bounded view of DER bytes.
struct DerCursor {
    // The cursor does not own the bytes, so the DER buffer must outlive it and all cursors derived
    // from it.
    const unsigned char *p;
    int left;

    bool atTag(unsigned char tag) const { return left > 0 && p[0] == tag; }

    // The next element must carry the tag: its whole bytes and contents are
    // given and the cursor moves past it.
    bool next(unsigned char tag, DerCursor *whole, DerCursor *contents)
    {
        if (!atTag(tag))
            return false;
        int header = 0;
        // GetDerLength refuses an element longer than left, so moving on by total never passes the
        // end. For 30 03 02 01 05, total is 5, header is 2 and contents covers the last three
        // bytes.
        const int total = GetDerLength(p, left, header, false);
        if (total < 0)
            return false;
        if (whole)
            *whole = DerCursor{p, total};
        if (contents)
            *contents = DerCursor{p + header, total - header};
        // Moved last, because whole and contents are taken from the old position. A failed call
        // leaves the cursor where it was.
        p += total;
        left -= total;
        return true;
    }
};

} // namespace

bool verfyCertificate(const QByteArray &pem)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromData(pem, QSsl::Pem);
    // A bundle counts as invalid here even when each certificate in it is good.
    if (certs.size() != 1 || certs.first().isNull()) {
        std::printf("!!!---certificate: not one PEM certificate---!!!\n");
        return true;
    }
    const QSslCertificate &c = certs.first();
    std::printf("certificate SHA-256 fingerprint: %s\n", c.digest(QCryptographicHash::Sha256).toHex().constData());
    std::printf("certificate public key:\n%s\n", c.publicKey().toPem().constData());
    if (c.isBlacklisted())
        return true;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs(), Qt::UTC);
    // Both ends of the validity period are inclusive: a certificate is still accepted at the exact
    // moment of its expiry.
    return now > c.expiryDate() || now < c.effectiveDate();
}

bool verifyAgainstRoot(const QByteArray &pem, const QString &rootPath)
{
    bool readable = false;
    const QByteArray rootPem = readFile(rootPath, &readable);
    if (!readable)
        return false;
    Ossl<X509> root = readFirstCert(rootPem);
    Ossl<X509> cert = readFirstCert(pem);
    if (!root || !cert)
        return false;
    // The store takes its own reference to the root, so both may be freed separately. ctx is
    // declared last and so released first, while the store and certificate it points to still
    // exist.
    Ossl<X509_STORE> store(X509_STORE_new());
    Ossl<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
    if (!store || !ctx || X509_STORE_add_cert(store.get(), root.get()) != 1
        || X509_STORE_CTX_init(ctx.get(), store.get(), cert.get(), nullptr) != 1)
        return false;
    // Must come after X509_STORE_CTX_init, which sets up the parameters. Without it OpenSSL would
    // check the dates against the system time. No intermediates were handed to the context, so
    // only the root can serve as issuer.
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx.get()), time_t(tcu::nowSecs()));
    const bool ok = X509_verify_cert(ctx.get()) == 1;
    if (!ok)
        std::printf("!!!---certificate not verified: %s---!!!\n",
                    X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get())));
    return ok;
}

bool isIssuedByManufacturerRoot(const QByteArray &pem)
{
    return verifyAgainstRoot(pem, QString::fromLatin1(kManufacturerRoot));
}

bool isCaCertificate(const QByteArray &pem)
{
    Ossl<X509> cert = readFirstCert(pem);
    if (!cert)
        return false;
    // The flags are filled from the extensions on this first call; a
    // malformed extension marks the certificate invalid.
    const uint32_t flags = X509_get_extension_flags(cert.get());
    if ((flags & EXFLAG_INVALID) != 0)
        return false;
    // OpenSSL's own CA check: basic constraints CA true, and a key usage,
    // when there is one, that allows signing certificates (1 is only that
    // case; its other non-zero answers are the legacy forms without basic
    // constraints)
    return X509_check_ca(cert.get()) == 1;
}

// Puts the same certificate in the store and in the place of the one to verify, so OpenSSL's chain
// checks run on the root itself. The first check that fails supplies the returned reason.
QString rootRefusal(const QByteArray &pem, RootUse use)
{
    Ossl<X509> cert = readFirstCert(pem);
    if (!cert)
        return QStringLiteral("not a certificate");
    // Asked separately because chain verification does not demand CA rights of the certificate
    // being verified, only of its issuers.
    if (!isCaCertificate(pem))
        return QStringLiteral("not a CA certificate");
    Ossl<X509_STORE> store(X509_STORE_new());
    Ossl<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
    if (!store || !ctx || X509_STORE_add_cert(store.get(), cert.get()) != 1
        || X509_STORE_CTX_init(ctx.get(), store.get(), cert.get(), nullptr) != 1)
        return QStringLiteral("verifier not available");
    X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx.get());
    X509_VERIFY_PARAM_set_time(param, time_t(tcu::nowSecs()));
    if (use == RootUse::CentralSystemLink) {
        // The link's client context asks this key strength of every
        // certificate of the server's chain, its anchor included.
        Ossl<SSL_CTX> tls(SSL_CTX_new(TLS_client_method()));
        if (!tls)
            return QStringLiteral("TLS not available");
        // The level is read from a short-lived client context, so it follows the library's default
        // instead of a number kept here.
        X509_VERIFY_PARAM_set_auth_level(param, SSL_CTX_get_security_level(tls.get()));
    }
    if (X509_verify_cert(ctx.get()) != 1)
        return QString::fromLatin1(X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get())));
    // The link checks the anchor as the CA of a TLS server (an extended key
    // usage without serverAuth refuses it); 0 is OpenSSL's refusal there.
    if (use == RootUse::CentralSystemLink && X509_check_purpose(cert.get(), X509_PURPOSE_SSL_SERVER, 1) == 0)
        return QString::fromLatin1(X509_verify_cert_error_string(X509_V_ERR_INVALID_PURPOSE));
    // The empty text is the only answer that means the root can be used.
    return QString();
}

QString GetPublicKeyFromCertificateFile(const QString &path)
{
    bool readable = false;
    const QByteArray pem = readFile(path, &readable);
    if (!readable)
        return QString();
    // Qt takes the first certificate it finds, so in a bundle the others do not matter.
    const QSslCertificate cert(pem, QSsl::Pem);
    if (cert.isNull())
        return QString();
    const QSslKey key = cert.publicKey();
    std::printf("KeyLen: %d\n", key.length());
    return QString::fromLatin1(key.toPem());
}

int compareCertificate(const QByteArray &pem, const QString &path)
{
    bool readable = false;
    QByteArray text = readFile(path, &readable);
    if (!readable)
        return 0;
    const int zero = text.indexOf('\0');
    if (zero >= 0)
        text.truncate(zero);
    // The comparison is byte for byte, so other line ends or an extra newline count as a
    // difference. An empty but readable file differs from any non-empty pem.
    return text == pem ? 0 : 1;
}

int GetCertificateHash(int algorithm, const QByteArray &pem, QByteArray &issuerNameHash, QByteArray &issuerKeyHash,
                       QByteArray &serialNumber)
{
    // Cleared before anything can fail. Since the result is 0 either way, empty outputs are how a
    // caller recognises a failure.
    issuerNameHash.clear();
    issuerKeyHash.clear();
    serialNumber.clear();
    const QSslCertificate cert(pem, QSsl::Pem);
    if (cert.isNull())
        return 0;
    QByteArray issuer;
    QByteArray key;
    if (!GetCertIDFiled(cert.toDer(), issuer, key))
        return 0;
    const QCryptographicHash::Algorithm h = hashOf(algorithm);
    // The issuer is hashed with its DER tag and length, while the key is hashed as bare bits
    // without them. Hashing other ranges would give values that do not match those of an OCSP
    // responder.
    issuerNameHash = QCryptographicHash::hash(issuer, h).toHex();
    issuerKeyHash = QCryptographicHash::hash(key, h).toHex();
    serialNumber = cert.serialNumber();
    // Qt writes the serial as hexadecimal bytes with colons, so 01:ab becomes 1:ab. Only one zero
    // goes: 00:9f becomes 0:9f.
    if (serialNumber.startsWith('0'))
        serialNumber.remove(0, 1);
    serialNumber.truncate(kSerialTextMax);
    return 0;
}

// Steps into Certificate and then TBSCertificate with nested cursors, and passes over the fields
// in the fixed order X.509 gives them. The outputs are set only after the whole walk has
// succeeded.
bool GetCertIDFiled(const unsigned char *der, int size, QByteArray &issuer, QByteArray &key)
{
    issuer.clear();
    key.clear();
    if (!der || size <= 0)
        return false;
    constexpr unsigned char kSequence = 0x30;
    constexpr unsigned char kInteger = 0x02;
    constexpr unsigned char kBitString = 0x03;
    constexpr unsigned char kVersion = 0xA0; // [0] EXPLICIT
    DerCursor top{der, size};
    DerCursor certificate{};
    DerCursor tbs{};
    if (!top.next(kSequence, nullptr, &certificate) || !certificate.next(kSequence, nullptr, &tbs))
        return false;
    // The version field is optional: version 1 certificates leave it out, so its absence is fine
    // but a damaged one is refused.
    if (tbs.atTag(kVersion) && !tbs.next(kVersion, nullptr, nullptr))
        return false;
    DerCursor name{};
    DerCursor spki{};
    DerCursor bits{};
    // The order of these calls is the order of the fields, since each one moves the cursor to the
    // next. The first mismatch stops the walk. At least one byte of bits is needed because the
    // copy below skips the unused-bits byte.
    if (!tbs.next(kInteger, nullptr, nullptr) // serialNumber
        || !tbs.next(kSequence, nullptr, nullptr) // signature AlgorithmIdentifier
        || !tbs.next(kSequence, &name, nullptr) // issuer, taken whole
        || !tbs.next(kSequence, nullptr, nullptr) // validity
        || !tbs.next(kSequence, nullptr, nullptr) // subject
        || !tbs.next(kSequence, nullptr, &spki) // SubjectPublicKeyInfo
        || !spki.next(kSequence, nullptr, nullptr) // its AlgorithmIdentifier
        || !spki.next(kBitString, nullptr, &bits) || bits.left < 1)
        return false;
    // Deep copies, so the outputs stay valid after the DER buffer is gone.
    issuer = QByteArray(reinterpret_cast<const char *>(name.p), name.left);
    key = QByteArray(reinterpret_cast<const char *>(bits.p + 1), bits.left - 1);
    return true;
}

bool GetCertIDFiled(const QByteArray &der, QByteArray &issuer, QByteArray &key)
{
    return GetCertIDFiled(reinterpret_cast<const unsigned char *>(der.constData()), der.size(), issuer, key);
}

// headerLen stays 0 on failure. With headerOnly the whole element must still fit into available,
// although only the header size is returned.
int GetDerLength(const unsigned char *der, int available, int &headerLen, bool headerOnly)
{
    headerLen = 0;
    if (!der || available < 2)
        return -1;
    const unsigned char first = der[1];
    int header;
    int length;
    // Below 0x80 the byte is the length itself; 0x81 and 0x82 announce one or two length bytes. 30
    // 81 C8 gives header 3 and length 200, so 203 in all; 30 82 03 10 gives 4 + 784 = 788.
    if (first < 0x80) {
        header = 2;
        length = first;
    } else if (first == 0x81 && available >= 3) {
        header = 3;
        length = der[2];
    } else if (first == 0x82 && available >= 4) {
        header = 4;
        length = (int(der[2]) << 8) | der[3];
    } else {
        return -1; // indefinite, longer than two length bytes, or cut
    }
    // Each branch has made sure that available covers the header, so the difference is not
    // negative.
    if (length > available - header)
        return -1;
    headerLen = header;
    return headerOnly ? header : header + length;
}

} // namespace certsvc
