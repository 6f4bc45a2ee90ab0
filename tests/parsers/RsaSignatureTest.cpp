// Block-wise RSA and the signed firmware check, with key pairs and a signing
// certificate made at run time.
#include "runtime/CUtil.h"

#include "TempWorkTree.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>
#include <random>

namespace {

// Copies the text out, because the pointer from BIO_get_mem_data still belongs to the BIO; the
// copy has to be taken before BIO_free. PEM is plain ASCII, so Latin-1 loses nothing.
QString bioText(BIO *bio)
{
    char *data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    return QString::fromLatin1(data, static_cast<int>(len));
}

// One RSA key with its PEM forms, all written by the constructor so that the tests only read them.
// The object owns the key through a raw pointer, so it is passed by pointer and not copied.
struct KeyPair {
    // Has to start as null: EVP_PKEY_keygen allocates a new key only when the pointer it is given
    // is null.
    EVP_PKEY *key = nullptr;
    QString privatePem; // PKCS #8
    QString encryptedPem; // PKCS #8, pass phrase "station"
    QString publicPkcs1Pem; // "RSA PUBLIC KEY"
    QString publicSpkiPem; // "PUBLIC KEY"
    QString certPem; // self-signed certificate of the key
    QString certPublicPem; // the public key read back from the certificate

    explicit KeyPair(int bits)
    {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);

        BIO *b = BIO_new(BIO_s_mem());
        // No cipher and no pass phrase, so this form can be read without one.
        PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
        privatePem = bioText(b);
        BIO_free(b);

        b = BIO_new(BIO_s_mem());
        // With no callback given, OpenSSL takes the last argument as a null-terminated pass
        // phrase. That parameter is a non-const pointer, hence the array and not a literal.
        char pass[] = "station";
        PEM_write_bio_PrivateKey(b, key, EVP_aes_256_cbc(), nullptr, 0, nullptr, pass);
        encryptedPem = bioText(b);
        BIO_free(b);

        // A null pointer makes i2d_PublicKey allocate the buffer itself, which is why it is
        // released with OPENSSL_free below. For an RSA key the bytes are the bare PKCS #1
        // structure, and PEM_write_bio only adds the label lines and Base64.
        unsigned char *der = nullptr;
        const int derLen = i2d_PublicKey(key, &der);
        b = BIO_new(BIO_s_mem());
        PEM_write_bio(b, "RSA PUBLIC KEY", "", der, derLen);
        publicPkcs1Pem = bioText(b);
        BIO_free(b);
        OPENSSL_free(der);

        b = BIO_new(BIO_s_mem());
        // Unlike the PKCS #1 form, this one wraps the key together with an algorithm identifier.
        PEM_write_bio_PUBKEY(b, key);
        publicSpkiPem = bioText(b);
        BIO_free(b);

        X509 *cert = X509_new();
        // The version field counts from zero, so 2 means X.509 v3.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from now for one hour, both offsets being seconds from the current time.
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        // Points into the certificate, so it is not freed on its own.
        X509_NAME *name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Signing test"),
                                   -1, -1, 0);
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, key);
        // Signing comes last because the signature covers the names, dates and public key set
        // above; a later change would invalidate it.
        X509_sign(cert, key, EVP_sha256());
        b = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(b, cert);
        certPem = bioText(b);
        BIO_free(b);
        X509_free(cert);

        // What the firmware installer does: the certificate's public key as PEM.
        const QByteArray certBytes = certPem.toLatin1();
        // The BIO reads certBytes in place without copying, so the array has to outlive it.
        BIO *in = BIO_new_mem_buf(certBytes.constData(), certBytes.size());
        X509 *readBack = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
        BIO_free(in);
        // Gives a reference of its own, so pub and readBack are each freed.
        EVP_PKEY *pub = X509_get_pubkey(readBack);
        b = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(b, pub);
        certPublicPem = bioText(b);
        BIO_free(b);
        EVP_PKEY_free(pub);
        X509_free(readBack);
    }
    ~KeyPair() { EVP_PKEY_free(key); }

    // The signing side, written independently of the station's code: the
    // hex digest, PKCS #1 v1.5 block type 1, Base64.
    QByteArray sign(const QByteArray &digestHex) const
    {
        // No digest is set on this context, so the padding goes straight around the given hex
        // characters, without a DigestInfo in front of them.
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
        EVP_PKEY_sign_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        size_t len = 0;
        // The call without an output buffer only reports the largest signature size: 256 bytes for
        // a 2048-bit key, which become 344 Base64 characters.
        EVP_PKEY_sign(ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(digestHex.constData()),
                      static_cast<size_t>(digestHex.size()));
        QByteArray sig(static_cast<int>(len), '\0');
        EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char *>(sig.data()), &len,
                      reinterpret_cast<const unsigned char *>(digestHex.constData()),
                      static_cast<size_t>(digestHex.size()));
        EVP_PKEY_CTX_free(ctx);
        // The second call sets len to the bytes really written, so the array is cut to that before
        // encoding.
        sig.resize(static_cast<int>(len));
        return sig.toBase64();
    }
};

// Shares two key pairs among the tests, since generating 2048-bit keys for each one would be slow.
// keys is the expected signer, other a stranger for the cases that have to fail.
class Rsa : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        keys = new KeyPair(2048);
        other = new KeyPair(2048);
    }
    static void TearDownTestSuite()
    {
        delete keys;
        delete other;
        keys = other = nullptr;
    }
    static KeyPair *keys;
    static KeyPair *other;
};
KeyPair *Rsa::keys = nullptr;
KeyPair *Rsa::other = nullptr;

// 300 ASCII characters, so also 300 bytes: more than one 2048-bit block can carry.
QString text300()
{
    QString t;
    for (int i = 0; i < 300; ++i)
        t.append(QLatin1Char(char('a' + i % 26)));
    return t;
}

} // namespace

TEST_F(Rsa, PrivateEncryptGivesBase64BlocksThatPublicDecryptReads)
{
    const QString text = text300();
    const QString cipher = CUtil::rsaPriEncrypt(text, keys->privatePem, QString());
    // A 2048-bit block has 256 bytes, 11 of them taken by PKCS #1 v1.5 padding, which leaves 245
    // for text. Each block becomes 344 Base64 characters, and 2 * 344 = 688.
    ASSERT_EQ(cipher.size(), 688); // 245 + 55 bytes: two blocks of 344
    EXPECT_EQ(CUtil::rsaPubDecrypt(cipher, keys->publicSpkiPem), text);
    EXPECT_EQ(CUtil::rsaPubDecrypt(cipher, keys->publicPkcs1Pem), text);
    EXPECT_EQ(CUtil::rsaPubDecrypt(cipher, keys->certPublicPem), text);

    // 687 and, below, 689 characters are not multiples of 344. The whole text is refused; the
    // intact first block is not returned alone.
    EXPECT_EQ(CUtil::rsaPubDecrypt(cipher.left(687), keys->publicSpkiPem), QString());
    EXPECT_EQ(CUtil::rsaPubDecrypt(cipher + QLatin1Char('\n'), keys->publicSpkiPem), QString());
    // Another key's block decrypts to nothing.
    EXPECT_EQ(CUtil::rsaPubDecrypt(cipher, other->publicSpkiPem), QString());
}

TEST_F(Rsa, PublicEncryptRoundTripsThroughThePrivateKey)
{
    const QString text = text300();
    // The two cipher texts are not compared with each other, because public-key padding contains
    // random bytes; only size and round trip are fixed.
    const QString spki = CUtil::rsaPubEncrypt(text, keys->publicSpkiPem);
    const QString pkcs1 = CUtil::rsaPubEncrypt(text, keys->publicPkcs1Pem);
    EXPECT_EQ(spki.size(), 688);
    EXPECT_EQ(pkcs1.size(), 688);
    EXPECT_EQ(CUtil::rsaPriDecrypt(spki, keys->privatePem, QString()), text);
    EXPECT_EQ(CUtil::rsaPriDecrypt(pkcs1, keys->encryptedPem, QStringLiteral("station")), text);
    // An encrypted key needs its pass phrase; without one it is unreadable.
    EXPECT_EQ(CUtil::rsaPriDecrypt(spki, keys->encryptedPem, QStringLiteral("wrong")), QString());
    EXPECT_EQ(CUtil::rsaPriDecrypt(spki, keys->encryptedPem, QString()), QString());
    EXPECT_EQ(CUtil::rsaPriEncrypt(text, keys->encryptedPem, QString()), QString());
}

TEST_F(Rsa, CharacterCutAtABlockBorderComesBackWhole)
{
    // 244 ASCII bytes, then two-byte characters: the first block ends inside one.
    QString text(244, QLatin1Char('x'));
    // 244 + 6 + 12 = 262 bytes. Byte 245 is the first half of an é and its second half opens the
    // next block, so the decrypted blocks have to be joined as bytes before they are decoded as
    // UTF-8.
    text += QString::fromUtf8("\xc3\xa9\xc3\xa9\xc3\xa9 Ladestation");
    const QString cipher = CUtil::rsaPriEncrypt(text, keys->privatePem, QString());
    ASSERT_EQ(cipher.size(), 688);
    EXPECT_EQ(CUtil::rsaPubDecrypt(cipher, keys->publicSpkiPem), text);
}

TEST_F(Rsa, EmptyOrUnreadableInputGivesEmptyText)
{
    const QString cipher = CUtil::rsaPriEncrypt(QStringLiteral("abc"), keys->privatePem, QString());
    // Three bytes still fill one whole block.
    ASSERT_EQ(cipher.size(), 344);
    // Proper PEM label lines around content that is not a key, so parsing fails after the armour
    // has been accepted.
    const QString garbageKey = QStringLiteral("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    EXPECT_EQ(CUtil::rsaPriEncrypt(QString(), keys->privatePem, QString()), QString());
    EXPECT_EQ(CUtil::rsaPriEncrypt(QStringLiteral("abc"), QString(), QString()), QString());
    EXPECT_EQ(CUtil::rsaPubEncrypt(QStringLiteral("abc"), garbageKey), QString());
    EXPECT_EQ(CUtil::rsaPubDecrypt(cipher, QString()), QString());
    EXPECT_EQ(CUtil::rsaPubDecrypt(QString(), keys->publicSpkiPem), QString());
    EXPECT_EQ(CUtil::rsaPubDecrypt(cipher, garbageKey), QString());
    // A private key where a public one is expected is not read as one.
    EXPECT_EQ(CUtil::rsaPubDecrypt(cipher, keys->privatePem), QString());
    // Right length, not Base64 of a block.
    EXPECT_EQ(CUtil::rsaPubDecrypt(QString(344, QLatin1Char('*')), keys->publicSpkiPem), QString());
}

TEST_F(Rsa, SignedFirmwareCheck)
{
    testsupport::TempWorkTree tree;
    QByteArray package;
    // 7 is odd, so i * 7 runs through all 256 byte values, zero bytes and line breaks included.
    for (int i = 0; i < 5000; ++i)
        package.append(static_cast<char>(i * 7));
    const QString packagePath = QStringLiteral("../download/upgrade/upgrade.tar");
    const QString sigPath = QStringLiteral("../download/Signature.sig");
    ASSERT_TRUE(tree.writeFile(packagePath, package));
    // Taken after the package is written, since the digest is read from the file. Its hex text,
    // not the raw digest, is what gets signed.
    const QByteArray digestHex = CUtil::getFileDigst(packagePath, false).toLatin1();
    const QByteArray signature = keys->sign(digestHex);
    ASSERT_EQ(signature.size(), 344);

    // One row of the table. The signature is not an argument of the check, so each row puts it on
    // disk at sigPath.
    struct Case {
        const char *name;
        QByteArray pkg;
        QByteArray sig; // empty and !writeSig: no signature file
        bool writeSig;
        QString key;
        bool expected;
    };
    QByteArray changed = package;
    // Flips one bit and keeps the size, so only the digest can reveal the change.
    changed[1234] = static_cast<char>(changed[1234] ^ 0x01);
    // The last row carries a genuine signature by the right key, so decryption succeeds and only
    // the comparison with the package digest can refuse it.
    const Case cases[] = {
        {"good package, certificate key", package, signature, true, keys->certPublicPem, true},
        {"good package, PKCS#1 key", package, signature, true, keys->publicPkcs1Pem, true},
        {"one byte changed", changed, signature, true, keys->certPublicPem, false},
        {"trailing line break", package, signature + "\n", true, keys->certPublicPem, false},
        {"missing signature file", package, QByteArray(), false, keys->certPublicPem, false},
        {"empty signature file", package, QByteArray(), true, keys->certPublicPem, false},
        {"empty key", package, signature, true, QString(), false},
        {"other signer's key", package, signature, true, other->certPublicPem, false},
        {"signature of another text", package, keys->sign(QByteArray(64, 'a')), true, keys->certPublicPem, false},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(tree.writeFile(packagePath, c.pkg));
        // Clears the signature of the previous row; otherwise the row without a signature file
        // would still find one.
        QFile::remove(tree.path(sigPath));
        if (c.writeSig) {
            ASSERT_TRUE(tree.writeFile(sigPath, c.sig));
        }
        EXPECT_EQ(CUtil::verifySignedUpdateFirmware(packagePath, c.key), c.expected) << c.name;
    }
    // The last row left a signature of another text. A good one is put back so that the two
    // refusals below come from the package path alone.
    ASSERT_TRUE(tree.writeFile(sigPath, signature));
    EXPECT_FALSE(CUtil::verifySignedUpdateFirmware(QString(), keys->certPublicPem));
    EXPECT_FALSE(CUtil::verifySignedUpdateFirmware(QStringLiteral("../download/none.tar"), keys->certPublicPem));
}

// Bounded random input for the block decoder: never a crash, never text from
// pieces that are not whole blocks.
TEST_F(Rsa, RandomCipherTextsNeverCrash)
{
    // A fixed seed repeats the same inputs on each run, so a crash can be reproduced.
    std::mt19937 rng(4711);
    const QByteArray alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\n");
    for (int i = 0; i < 300; ++i) {
        // Half of the lengths are 344 or 688, to get past a length check and into the decoding;
        // the others are anything from 0 to 799.
        const int len = (rng() % 2) ? 344 * int(1 + rng() % 2) : int(rng() % 800);
        QByteArray s;
        // About one character in eight is an arbitrary byte, the rest come from the Base64
        // alphabet with padding and line break.
        for (int k = 0; k < len; ++k)
            s.append((rng() % 8 == 0) ? char(rng() % 256) : alphabet.at(int(rng() % alphabet.size())));
        const QString text = QString::fromLatin1(s);
        (void)CUtil::rsaPubDecrypt(text, keys->publicSpkiPem);
        (void)CUtil::rsaPriDecrypt(text, keys->privatePem, QString());
        (void)CUtil::rsaPubDecrypt(keys->publicSpkiPem, text); // text as a key
    }
    // No result is compared; getting here without a crash is what the test asks for.
    SUCCEED();
}
