// Block-wise RSA with PEM keys (PKCS #1 v1.5 padding) and the check of a
// signed firmware package. Only EVP interfaces that OpenSSL 1.1 and 3 share.
#include "runtime/CUtil.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

namespace {

// These deleters let unique_ptr release OpenSSL objects on every return path, so the early returns
// below need no cleanup code.
struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
struct KeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

const char kSignatureFile[] = "../download/Signature.sig";

// Supplies the pass phrase; with none, an encrypted key simply fails to load
// (OpenSSL's default would prompt on the terminal).
int passPhraseCallback(char *buf, int size, int, void *userData)
{
    const QByteArray *pass = static_cast<const QByteArray *>(userData);
    if (!pass || pass->isEmpty() || size <= 0)
        return 0;
    // A pass phrase longer than OpenSSL's buffer is cut to fit. The returned length, not a
    // terminator, tells OpenSSL how much was written.
    const int n = qMin(size, pass->size());
    std::memcpy(buf, pass->constData(), static_cast<size_t>(n));
    return n;
}

// The BIO reads the bytes in place without copying them, so the array must outlive it. Callers
// therefore keep the UTF-8 text in a named local.
BioPtr memoryBio(const QByteArray &bytes) { return BioPtr(BIO_new_mem_buf(bytes.constData(), bytes.size())); }

// Takes ownership of the key in every case: a key of another type is freed here and comes back as
// null, just like a failed read.
KeyPtr onlyRsa(EVP_PKEY *key)
{
    KeyPtr owned(key);
    if (owned && EVP_PKEY_base_id(owned.get()) != EVP_PKEY_RSA)
        owned.reset();
    return owned;
}

KeyPtr readPrivateKey(const QString &pem, const QString &passPhrase)
{
    const QByteArray bytes = pem.toUtf8();
    const QByteArray pass = passPhrase.toUtf8();
    BioPtr bio = memoryBio(bytes);
    if (!bio)
        return KeyPtr();
    // The const_cast only satisfies OpenSSL's void pointer; the callback does not change the pass
    // phrase.
    return onlyRsa(PEM_read_bio_PrivateKey(bio.get(), nullptr, passPhraseCallback, const_cast<QByteArray *>(&pass)));
}

// "RSA PUBLIC KEY" is the PKCS #1 form; anything else is read as
// SubjectPublicKeyInfo ("PUBLIC KEY").
KeyPtr readPublicKey(const QString &pem)
{
    const QByteArray bytes = pem.toUtf8();
    BioPtr bio = memoryBio(bytes);
    if (!bio)
        return KeyPtr();
    if (!bytes.contains("BEGIN RSA PUBLIC KEY"))
        return onlyRsa(PEM_read_bio_PUBKEY(bio.get(), nullptr, passPhraseCallback, nullptr));

    unsigned char *der = nullptr;
    long derLen = 0;
    char *name = nullptr;
    // On success this allocates both der and name, which are freed below; on failure there is
    // nothing to free.
    if (!PEM_bytes_read_bio(&der, &derLen, &name, "RSA PUBLIC KEY", bio.get(), passPhraseCallback, nullptr))
        return KeyPtr();
    // d2i_PublicKey moves the pointer it is given past the parsed bytes, so a copy is passed and
    // der still marks the start for OPENSSL_free.
    const unsigned char *p = der;
    KeyPtr key = onlyRsa(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, derLen));
    OPENSSL_free(der);
    OPENSSL_free(name);
    return key;
}

// PrivateEncrypt and PublicDecrypt undo each other, as do PublicEncrypt and PrivateDecrypt. The
// first pair runs through the sign and verify-recover calls, because EVP has no private encrypt of
// its own.
enum class RsaOp { PrivateEncrypt, PublicDecrypt, PublicEncrypt, PrivateDecrypt };

// One block through the key; empty on failure.
QByteArray rsaBlock(EVP_PKEY *key, RsaOp op, const QByteArray &in, int k)
{
    CtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr));
    if (!ctx)
        return QByteArray();
    int ok = 0;
    switch (op) {
    case RsaOp::PrivateEncrypt:
        ok = EVP_PKEY_sign_init(ctx.get());
        break;
    case RsaOp::PublicDecrypt:
        ok = EVP_PKEY_verify_recover_init(ctx.get());
        break;
    case RsaOp::PublicEncrypt:
        ok = EVP_PKEY_encrypt_init(ctx.get());
        break;
    case RsaOp::PrivateDecrypt:
        ok = EVP_PKEY_decrypt_init(ctx.get());
        break;
    }
    // The padding can only be set once an operation is initialised. No digest is set, so signing
    // pads the input bytes as they are and verify-recover gives the same bytes back.
    if (ok <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return QByteArray();

    QByteArray out(k, '\0');
    // Goes in as the capacity of out and comes back as the number of bytes written, which is
    // shorter than k when a block is decrypted.
    size_t outLen = static_cast<size_t>(k);
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    const auto *i = reinterpret_cast<const unsigned char *>(in.constData());
    const size_t inLen = static_cast<size_t>(in.size());
    switch (op) {
    case RsaOp::PrivateEncrypt:
        ok = EVP_PKEY_sign(ctx.get(), o, &outLen, i, inLen);
        break;
    case RsaOp::PublicDecrypt:
        ok = EVP_PKEY_verify_recover(ctx.get(), o, &outLen, i, inLen);
        break;
    case RsaOp::PublicEncrypt:
        ok = EVP_PKEY_encrypt(ctx.get(), o, &outLen, i, inLen);
        break;
    case RsaOp::PrivateDecrypt:
        ok = EVP_PKEY_decrypt(ctx.get(), o, &outLen, i, inLen);
        break;
    }
    if (ok <= 0 || outLen > static_cast<size_t>(k))
        return QByteArray();
    out.resize(static_cast<int>(outLen));
    return out;
}

// Cuts the UTF-8 bytes, not the characters, into blocks and joins the Base64 text of each cipher
// block without a separator. With a 2048-bit key k is 256 and a block holds 245 bytes, so 300
// bytes become blocks of 245 and 55 and the result has 2 * 344 characters.
QString encryptBlocks(EVP_PKEY *key, RsaOp op, const QString &text, int minKeyBytes)
{
    const int k = EVP_PKEY_size(key);
    if (k < minKeyBytes)
        return QString();
    const QByteArray plain = text.toUtf8();
    // PKCS #1 v1.5 padding takes at least 11 bytes of each block. minKeyBytes must be 12 or more,
    // or the loop step could be zero or negative.
    const int block = k - 11;
    QByteArray out;
    for (int pos = 0; pos < plain.size(); pos += block) {
        const QByteArray cipher = rsaBlock(key, op, plain.mid(pos, block), k);
        if (cipher.size() == k)
            out.append(cipher.toBase64());
    }
    return QString::fromLatin1(out);
}

QString decryptBlocks(EVP_PKEY *key, RsaOp op, const QString &text)
{
    const int k = EVP_PKEY_size(key);
    if (k < 32)
        return QString();
    // Length of the padded Base64 text of k bytes: for k = 256 it is 4 * (258 / 3) = 344. Each
    // cipher block was encoded on its own, so the text can be cut at this fixed step.
    const int pieceLen = 4 * ((k + 2) / 3);
    const QByteArray bytes = text.toUtf8();
    // Refuses text with line breaks or a trailing line end unless the total length still happens
    // to fit.
    if (bytes.size() % pieceLen != 0)
        return QString();
    // Bytes are joined before decoding: a character cut at a block border
    // must come back whole.
    QByteArray plain;
    for (int pos = 0; pos < bytes.size(); pos += pieceLen) {
        const auto decoded =
            QByteArray::fromBase64Encoding(bytes.mid(pos, pieceLen), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != k)
            continue;
        QByteArray block = rsaBlock(key, op, decoded.decoded, k);
        // A zero byte ends the text of its own block only; later blocks are still appended.
        const int zero = block.indexOf('\0');
        if (zero >= 0)
            block.truncate(zero);
        plain.append(block);
    }
    return QString::fromUtf8(plain);
}

} // namespace

QString CUtil::rsaPriEncrypt(const QString &text, const QString &priKeyPem, const QString &passPhrase)
{
    if (text.isEmpty() || priKeyPem.isEmpty())
        return QString();
    KeyPtr key = readPrivateKey(priKeyPem, passPhrase);
    // The minimum of 32 bytes matches the one decryptBlocks applies, so a smaller key is refused
    // in both directions.
    return key ? encryptBlocks(key.get(), RsaOp::PrivateEncrypt, text, 32) : QString();
}

QString CUtil::rsaPubEncrypt(const QString &text, const QString &pubKeyPem)
{
    if (text.isEmpty() || pubKeyPem.isEmpty())
        return QString();
    KeyPtr key = readPublicKey(pubKeyPem);
    // 12 bytes is the smallest key size that leaves one byte of text beside the 11 of padding.
    return key ? encryptBlocks(key.get(), RsaOp::PublicEncrypt, text, 12) : QString();
}

QString CUtil::rsaPubDecrypt(const QString &text, const QString &pubKeyPem)
{
    if (text.isEmpty() || pubKeyPem.isEmpty())
        return QString();
    KeyPtr key = readPublicKey(pubKeyPem);
    return key ? decryptBlocks(key.get(), RsaOp::PublicDecrypt, text) : QString();
}

QString CUtil::rsaPriDecrypt(const QString &text, const QString &priKeyPem, const QString &passPhrase)
{
    if (text.isEmpty() || priKeyPem.isEmpty())
        return QString();
    KeyPtr key = readPrivateKey(priKeyPem, passPhrase);
    return key ? decryptBlocks(key.get(), RsaOp::PrivateDecrypt, text) : QString();
}

bool CUtil::verifySignedUpdateFirmware(const QString &filePath, const QString &pubKeyPem)
{
    // The default signature path is relative, so it depends on the working directory of the
    // process.
    return verifySignedUpdateFirmware(filePath, pubKeyPem, QString::fromLatin1(kSignatureFile));
}

// The signature file holds the Base64 text that rsaPriEncrypt makes of the digest text. It is
// opened with the public key and must equal the text getFileDigst gives for the package; a missing
// file, an unusable key or an empty result returns false.
bool CUtil::verifySignedUpdateFirmware(const QString &filePath, const QString &pubKeyPem, const QString &sigPath)
{
    if (filePath.isEmpty() || pubKeyPem.isEmpty() || sigPath.isEmpty())
        return false;
    QFile sigFile(sigPath);
    if (!sigFile.open(QIODevice::ReadOnly))
        return false;
    QByteArray sig = sigFile.readAll();
    const int zero = sig.indexOf('\0');
    if (zero >= 0)
        sig.truncate(zero);
    // Taken as it is: a trailing line end makes the length wrong and fails.
    const QString sigText = QString::fromUtf8(sig);
    if (sigText.isEmpty())
        return false;
    const QByteArray plain = rsaPubDecrypt(sigText, pubKeyPem).toUtf8();
    if (plain.isEmpty())
        return false;
    const QByteArray digest = getFileDigst(filePath, false).toUtf8();
    // The sizes must be equal before the compare, which reads digest.size() bytes from both sides.
    // An empty digest is refused, since comparing zero bytes would succeed.
    if (digest.isEmpty() || plain.size() != digest.size())
        return false;
    // CRYPTO_memcmp takes the same time wherever the first difference lies.
    return CRYPTO_memcmp(plain.constData(), digest.constData(), static_cast<size_t>(digest.size())) == 0;
}
