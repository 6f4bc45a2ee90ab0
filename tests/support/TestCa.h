// A certificate authority made at test set-up: self-signed roots, server
// certificates for the TLS peers, firmware signing certificates and the
// signature of a firmware package. Keys are made anew in every run; none is
// kept in the tree.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace testsupport {

struct KeyAndCert {
    QByteArray keyPem;
    QByteArray certPem;
};

enum class KeyKind { Ec, Rsa, WeakRsa }; // P-256, RSA-2048, or RSA-1024 (below TLS security level 2)

// 2020-01-01T00:00:00Z .. 2049-12-31T23:59:59Z: valid at the real time and
// at every test clock.
constexpr qint64 kValidFrom = 1577836800;
constexpr qint64 kValidUntil = 2524607999;

// What a made certificate looks like; times in epoch seconds.
struct CertSpec {
    QList<QPair<QByteArray, QByteArray>> subject; // name entries in order, e.g. {"O", "Maker"}, {"CN", "Root"}
    QByteArray serialHex = "01"; // hexadecimal digits
    qint64 notBefore = kValidFrom;
    qint64 notAfter = kValidUntil;
    KeyKind key = KeyKind::Ec;
    // makeCa only: a critical extension of an OID no verifier knows, and an
    // extended key usage (OpenSSL's text form, e.g. "codeSigning").
    bool unknownCriticalExtension = false;
    const char *extendedKeyUsage = nullptr;

    static CertSpec named(const char *commonName)
    {
        CertSpec s;
        s.subject.append({QByteArray("CN"), QByteArray(commonName)});
        return s;
    }
    // A name whose DER encoding is 128 to 255 bytes long (length form 0x81).
    static CertSpec longNamed()
    {
        CertSpec s;
        s.subject = {{"C", "DE"},
                     {"O", "Example Charging Equipment Manufacturing Company"},
                     {"OU", "Firmware and Central System Certificate Authority"},
                     {"CN", "Long Issuer Name Root Certificate Authority"}};
        return s;
    }
};

// A self-signed CA.
KeyAndCert makeCa(const char *commonName);
KeyAndCert makeCa(const CertSpec &spec);
// A self-signed certificate whose basic constraints extension has the value
// (OpenSSL's text form, e.g. "critical,CA:FALSE"), or has none with nullptr;
// likewise its key usage extension (e.g. "critical,digitalSignature").
KeyAndCert makeSelfSigned(const CertSpec &spec, const char *basicConstraints, const char *keyUsage = nullptr);
// A server certificate for dnsName (also 127.0.0.1 as an address), signed by ca.
KeyAndCert issueServer(const KeyAndCert &ca, const char *dnsName);
// A server certificate whose subject alternative names are exactly san
// (OpenSSL's text form, e.g. "IP:127.0.0.2"), signed by ca.
KeyAndCert issueServerNamed(const KeyAndCert &ca, const char *commonName, const char *san);
// A code signing certificate with an RSA key (whatever spec.key says: the
// station checks firmware signatures with RSA), signed by ca.
KeyAndCert issueSigning(const KeyAndCert &ca, const CertSpec &spec);

// The DER form of the first certificate of a PEM text; empty when none.
QByteArray certDer(const QByteArray &certPem);

// A firmware signature as the station checks it: the text (the package's
// SHA-256 in hexadecimal) through the RSA private key with PKCS #1 v1.5
// padding, in Base64.
QByteArray rsaSignText(const QByteArray &keyPem, const QByteArray &text);

} // namespace testsupport
