/*
 * Makes short-lived P-256 keys and X.509 certificates in memory, giving a TLS test its own root
 * and a server certificate signed by it. makeCa returns a self-signed root as PEM text;
 * issueServer parses that text back, makes a fresh key and signs a certificate for it with the
 * root's key. Both fill in the certificate first and sign last, since the signature covers the
 * names and extensions.
 */
#include "TestCa.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

namespace nettest {

namespace {

// One deleter serves the four OpenSSL types: overload resolution on the pointer type picks the
// matching free call.
struct Free {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
template <class T> using Ptr = std::unique_ptr<T, Free>;

Ptr<EVP_PKEY> newKey()
{
    Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr));
    EVP_PKEY *key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1
        || EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx.get(), NID_X9_62_prime256v1) != 1
        || EVP_PKEY_keygen(ctx.get(), &key) != 1)
        return nullptr;
    return Ptr<EVP_PKEY>(key);
}

QByteArray bioText(BIO *bio)
{
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    // Copies the bytes, because data points into the BIO's own buffer, which is gone once the
    // caller's Ptr frees the BIO.
    return QByteArray(data, int(n));
}

QByteArray keyPem(EVP_PKEY *key)
{
    Ptr<BIO> bio(BIO_new(BIO_s_mem()));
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
    // The BIO reads straight from pem without copying it, so pem has to outlive the BIO.
    Ptr<BIO> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    return Ptr<EVP_PKEY>(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

Ptr<X509> readCert(const QByteArray &pem)
{
    Ptr<BIO> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
    return Ptr<X509>(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

void addExt(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        X509_add_ext(cert, ext, -1);
        // X509_add_ext stored a copy, so this one still has to be freed here.
        X509_EXTENSION_free(ext);
    }
}

Ptr<X509> newCert(EVP_PKEY *key, const char *cn, long serial)
{
    Ptr<X509> cert(X509_new());
    // Versions count from zero: 2 means v3, which extensions need.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago until a day ahead, so a clock slightly behind does not see a
    // certificate from the future.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    return cert;
}

} // namespace

KeyAndCert makeCa(const char *commonName)
{
    Ptr<EVP_PKEY> key = newKey();
    Ptr<X509> cert = newCert(key.get(), commonName, 1);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    addExt(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExt(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The hash is taken from the subject's public key, which newCert has already set.
    addExt(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
    X509_sign(cert.get(), key.get(), EVP_sha256());
    return {keyPem(key.get()), certPem(cert.get())};
}

KeyAndCert issueServer(const KeyAndCert &ca, const char *dnsName)
{
    Ptr<EVP_PKEY> caKey = readKey(ca.keyPem);
    Ptr<X509> caCert = readCert(ca.certPem);
    Ptr<EVP_PKEY> key = newKey();
    Ptr<X509> cert = newCert(key.get(), dnsName, 2);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    const std::string san = std::string("DNS:") + dnsName + ",IP:127.0.0.1";
    addExt(cert.get(), caCert.get(), NID_subject_alt_name, san.c_str());
    addExt(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExt(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
    X509_sign(cert.get(), caKey.get(), EVP_sha256());
    return {keyPem(key.get()), certPem(cert.get())};
}

} // namespace nettest
