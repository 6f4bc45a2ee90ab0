/*
 * Makes keys and X.509 certificates with OpenSSL and passes them around as PEM text. makeCa() and
 * makeSelfSigned() sign a certificate with its own key, while the issue functions share issue(),
 * which reads the CA's PEM back and signs with that key. The order is the same throughout: key,
 * newCert(), issuer name, extensions and last the signature, because it covers everything set
 * before it. certDer() and rsaSignText() work on the resulting PEM.
 */
#include "TestCa.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <memory>
#include <string>

namespace testsupport {

namespace {

// One overload per OpenSSL type, so that Ptr<T> picks the matching free function; a new type used
// with Ptr needs its own overload here.
struct Free {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
    void operator()(BIGNUM *p) const { BN_free(p); }
};
template <class T>
using Ptr = std::unique_ptr<T, Free>;

Ptr<EVP_PKEY> newKey(KeyKind kind)
{
    // Every kind but Ec is RSA: 1024 bits for WeakRsa, 2048 for the rest.
    const bool rsa = kind != KeyKind::Ec;
    Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_id(rsa ? EVP_PKEY_RSA : EVP_PKEY_EC, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1)
        return nullptr;
    // The size or curve belongs to the keygen operation, so it is set after the init and before
    // the key is generated.
    const int set = rsa ? EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kind == KeyKind::WeakRsa ? 1024 : 2048)
                        : EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx.get(), NID_X9_62_prime256v1);
    EVP_PKEY *key = nullptr;
    if (set != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1)
        return nullptr;
    return Ptr<EVP_PKEY>(key);
}

QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // The data pointer leads into the BIO's own buffer, so the bytes are copied before the caller
    // frees the BIO.
    return QByteArray(data, int(n));
}

QByteArray keyPem(EVP_PKEY *key)
{
    Ptr<BIO> bio(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key is written unencrypted and readKey() needs no passphrase.
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioText(bio.get());
}

QByteArray certPem(X509 *cert)
{
    Ptr<BIO> bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    return bioText(bio.get());
}

Ptr<EVP_PKEY> readKey(const QByteArray &pem)
{
    // The BIO reads the array in place without copying it, so pem must outlive it.
    Ptr<BIO> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    return Ptr<EVP_PKEY>(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Ptr<X509> readCert(const QByteArray &pem)
{
    Ptr<BIO> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    return Ptr<X509>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// An extension of an OID no verifier knows (a private enterprise arc),
// marked critical, holding an ASN.1 NULL.
void addUnknownCriticalExt(X509 *cert)
{
    static const unsigned char kNull[] = {0x05, 0x00};
    // The 1 accepts only the dotted number form, not a name.
    ASN1_OBJECT *oid = OBJ_txt2obj("1.3.6.1.4.1.55555.1.1", 1);
    ASN1_OCTET_STRING *value = ASN1_OCTET_STRING_new();
    if (oid && value && ASN1_OCTET_STRING_set(value, kNull, sizeof kNull) == 1) {
        if (X509_EXTENSION *ext = X509_EXTENSION_create_by_OBJ(nullptr, oid, 1, value)) {
            // The certificate stores a copy, so ext is still ours to free; -1 appends it at the
            // end.
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
    }
    // The extension holds its own copies of both, and the free functions accept null when an
    // allocation above failed.
    ASN1_OCTET_STRING_free(value);
    ASN1_OBJECT_free(oid);
}

void addExt(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    // The value is in OpenSSL's configuration syntax, such as "critical,CA:TRUE". One it cannot
    // parse gives null, and the certificate is left without that extension.
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

Ptr<X509> newCert(EVP_PKEY *key, const CertSpec &spec)
{
    Ptr<X509> cert(X509_new());
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    BIGNUM *bn = nullptr;
    // BN_hex2bn allocates the number because bn is null; Ptr then takes ownership. "02" gives
    // serial 2.
    BN_hex2bn(&bn, spec.serialHex.constData());
    Ptr<BIGNUM> serial(bn);
    BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get()));
    // Both limits are absolute, in seconds since the Unix epoch, not offsets from now.
    ASN1_TIME_set(X509_getm_notBefore(cert.get()), time_t(spec.notBefore));
    ASN1_TIME_set(X509_getm_notAfter(cert.get()), time_t(spec.notAfter));
    X509_set_pubkey(cert.get(), key);
    // Points into the certificate: entries are added in place, and it must not be freed here.
    X509_NAME *name = X509_get_subject_name(cert.get());
    // The -1 and 0 append each entry as a separate part of the name, so the order of spec.subject
    // is kept.
    for (const auto &entry : spec.subject)
        X509_NAME_add_entry_by_txt(name, entry.first.constData(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char *>(entry.second.constData()),
                                   entry.second.size(), -1, 0);
    return cert;
}

// The key pair is new and its kind comes from the argument, so spec.key is not used here. The
// callback adds the extensions that set one sort of certificate apart from another.
KeyAndCert issue(const KeyAndCert &ca, const CertSpec &spec, KeyKind kind,
                 const std::function<void(X509 *cert, X509 *caCert)> &extensions)
{
    Ptr<EVP_PKEY> caKey = readKey(ca.keyPem);
    Ptr<X509> caCert = readCert(ca.certPem);
    Ptr<EVP_PKEY> key = newKey(kind);
    Ptr<X509> cert = newCert(key.get(), spec);
    // Verifiers find the issuer by matching this name with the CA's subject, so it is copied from
    // the CA certificate.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    extensions(cert.get(), caCert.get());
    // Signed with the CA's key, while the key returned below is the new certificate's own.
    X509_sign(cert.get(), caKey.get(), EVP_sha256());
    return {keyPem(key.get()), certPem(cert.get())};
}

} // namespace

KeyAndCert makeCa(const char *commonName) { return makeCa(CertSpec::named(commonName)); }

KeyAndCert makeCa(const CertSpec &spec)
{
    Ptr<EVP_PKEY> key = newKey(spec.key);
    Ptr<X509> cert = newCert(key.get(), spec);
    // The same name as subject and issuer makes it self-issued. newCert() must have filled in the
    // subject first.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    addExt(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExt(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // "hash" is computed from the subject's public key, which newCert() has already set.
    addExt(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    if (spec.extendedKeyUsage)
        addExt(cert.get(), cert.get(), NID_ext_key_usage, spec.extendedKeyUsage);
    if (spec.unknownCriticalExtension)
        addUnknownCriticalExt(cert.get());
    X509_sign(cert.get(), key.get(), EVP_sha256());
    return {keyPem(key.get()), certPem(cert.get())};
}

// A null basicConstraints or keyUsage leaves that extension out altogether, which differs from
// including it with a value such as "CA:FALSE".
KeyAndCert makeSelfSigned(const CertSpec &spec, const char *basicConstraints, const char *keyUsage)
{
    Ptr<EVP_PKEY> key = newKey(spec.key);
    Ptr<X509> cert = newCert(key.get(), spec);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    if (basicConstraints)
        addExt(cert.get(), cert.get(), NID_basic_constraints, basicConstraints);
    if (keyUsage)
        addExt(cert.get(), cert.get(), NID_key_usage, keyUsage);
    X509_sign(cert.get(), key.get(), EVP_sha256());
    return {keyPem(key.get()), certPem(cert.get())};
}

KeyAndCert issueServer(const KeyAndCert &ca, const char *dnsName)
{
    CertSpec spec = CertSpec::named(dnsName);
    // Fixed, so certificates from this function under one CA share serial 2; issueServerNamed()
    // uses 3.
    spec.serialHex = "02";
    return issue(ca, spec, KeyKind::Ec, [dnsName](X509 *cert, X509 *caCert) {
        const std::string san = std::string("DNS:") + dnsName + ",IP:127.0.0.1";
        addExt(cert, caCert, NID_subject_alt_name, san.c_str());
        addExt(cert, caCert, NID_basic_constraints, "critical,CA:FALSE");
        addExt(cert, caCert, NID_ext_key_usage, "serverAuth");
    });
}

KeyAndCert issueServerNamed(const KeyAndCert &ca, const char *commonName, const char *san)
{
    CertSpec spec = CertSpec::named(commonName);
    spec.serialHex = "03";
    // san is passed on as given, so it needs its own "DNS:" or "IP:" prefixes, and no loopback
    // address is added.
    return issue(ca, spec, KeyKind::Ec, [san](X509 *cert, X509 *caCert) {
        addExt(cert, caCert, NID_subject_alt_name, san);
        addExt(cert, caCert, NID_basic_constraints, "critical,CA:FALSE");
        addExt(cert, caCert, NID_ext_key_usage, "serverAuth");
    });
}

KeyAndCert issueSigning(const KeyAndCert &ca, const CertSpec &spec)
{
    // The key is RSA whatever spec.key says, so rsaSignText() can sign with it.
    return issue(ca, spec, KeyKind::Rsa, [](X509 *cert, X509 *caCert) {
        addExt(cert, caCert, NID_basic_constraints, "critical,CA:FALSE");
        addExt(cert, caCert, NID_key_usage, "critical,digitalSignature");
        addExt(cert, caCert, NID_ext_key_usage, "codeSigning");
    });
}

QByteArray certDer(const QByteArray &pem)
{
    Ptr<X509> cert = readCert(pem);
    if (!cert)
        return QByteArray();
    unsigned char *der = nullptr;
    // With der null, i2d_X509 allocates the buffer itself, so it is copied and then released with
    // OPENSSL_free.
    const int n = i2d_X509(cert.get(), &der);
    QByteArray out = n > 0 ? QByteArray(reinterpret_cast<const char *>(der), n) : QByteArray();
    OPENSSL_free(der);
    return out;
}

// Signs the text itself: no digest is set, so PKCS #1 v1.5 padding goes straight around the bytes.
// The padding takes at least 11 bytes, so a 2048-bit key (256 bytes) takes at most 245 bytes of
// text. Longer text, an unreadable key or one that is not RSA gives an empty array; otherwise the
// signature comes back as Base64.
QByteArray rsaSignText(const QByteArray &keyPem, const QByteArray &text)
{
    Ptr<EVP_PKEY> key = readKey(keyPem);
    if (!key)
        return QByteArray();
    Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    size_t len = 0;
    const auto *in = reinterpret_cast<const unsigned char *>(text.constData());
    // With no output buffer, EVP_PKEY_sign only reports the room needed: 256 bytes for a 2048-bit
    // key.
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1
        || EVP_PKEY_sign(ctx.get(), nullptr, &len, in, size_t(text.size())) != 1)
        return QByteArray();
    QByteArray sig(int(len), '\0');
    if (EVP_PKEY_sign(ctx.get(), reinterpret_cast<unsigned char *>(sig.data()), &len, in, size_t(text.size())) != 1)
        return QByteArray();
    // The second call sets len to the bytes really written, which may be fewer than the room
    // reported.
    sig.resize(int(len));
    return sig.toBase64();
}

} // namespace testsupport
