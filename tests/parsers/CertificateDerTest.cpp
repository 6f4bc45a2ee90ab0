// The DER walk behind the OCPP certificate hash data: the issuer Name and the
// key bits of real certificates (checked against OpenSSL), and truncated or
// malformed input, which must yield nothing and never be read past its end.
// Every input is copied into a buffer of its exact size so that the
// sanitizer build sees any read beyond it.
#include "runtime/CertificateServices.h"

#include "TestCa.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

using testsupport::CertSpec;

namespace {

// A QByteArray keeps a zero byte behind its contents, so a read one past the end would go
// unnoticed there. The vector's storage ends with the last byte and leaves no such slack.
std::vector<unsigned char> exact(const QByteArray &b) { return std::vector<unsigned char>(b.begin(), b.end()); }

// Hands back the function's own verdict and lets it fill both outputs. The empty input goes in as
// a null pointer with length 0, so that case is covered too.
bool walk(const QByteArray &der, QByteArray &issuer, QByteArray &key)
{
    const std::vector<unsigned char> buf = exact(der);
    return certsvc::GetCertIDFiled(buf.empty() ? nullptr : buf.data(), int(buf.size()), issuer, key);
}

// Builds one DER element: tag, shortest length form, contents. Two length bytes are the most it
// writes, so the contents must stay below 65536 bytes.
QByteArray tlv(unsigned char tag, const QByteArray &content)
{
    QByteArray out(1, char(tag));
    const int n = content.size();
    // Up to 127 the length is its own single byte. From 128 on, a first byte of 0x81 or 0x82 tells
    // how many length bytes follow.
    if (n < 0x80) {
        out.append(char(n));
    } else if (n < 0x100) {
        // 200 content bytes give the length bytes 81 C8.
        out.append(char(0x81)).append(char(n));
    } else {
        // 256 content bytes give 82 01 00, high byte first.
        out.append(char(0x82)).append(char(n >> 8)).append(char(n & 0xFF));
    }
    return out + content;
}

// The issuer Name and key bits as OpenSSL sees them.
struct Reference {
    // The whole element, tag and length included, since the walk returns the issuer in that form
    // too.
    QByteArray issuer;
    // Only the bits themselves: OpenSSL does not count the leading unused-bits octet of a BIT
    // STRING as data.
    QByteArray key;
};

// Both fields stay empty when the PEM cannot be parsed, so a caller must check for that before
// comparing against them.
Reference reference(const QByteArray &pem)
{
    Reference r;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), pem.size()), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                     X509_free);
    if (!cert)
        return r;
    unsigned char *der = nullptr;
    // With a null output pointer OpenSSL allocates the buffer itself. The bytes are copied out
    // first and the buffer then goes back through OPENSSL_free.
    const int n = i2d_X509_NAME(X509_get_issuer_name(cert.get()), &der);
    r.issuer = QByteArray(reinterpret_cast<const char *>(der), n);
    OPENSSL_free(der);
    // This pointer belongs to the certificate and must not be freed. The copy below has to be made
    // while cert still exists.
    const ASN1_BIT_STRING *bits = X509_get0_pubkey_bitstr(cert.get());
    r.key = QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(bits)), ASN1_STRING_length(bits));
    return r;
}

// The order of the members matters: they are initialised from top to bottom, and signer is issued
// by ecRoot, which must exist by then.
struct Certs {
    testsupport::KeyAndCert ecRoot = testsupport::makeCa("Walk Root");
    // The key kind has to be changed on the spec before the certificate is made, hence a lambda as
    // the initialiser.
    testsupport::KeyAndCert longRoot = [] {
        CertSpec s = CertSpec::longNamed();
        s.key = testsupport::KeyKind::Rsa;
        return testsupport::makeCa(s);
    }();
    testsupport::KeyAndCert signer = testsupport::issueSigning(ecRoot, CertSpec::named("Walk Signing"));
};

// The certificates are made on the first call and then shared, so the keys are generated once for
// the tests that use them.
const Certs &certs()
{
    static const Certs c;
    return c;
}

// A minimal certificate: only the elements the walk reads, with the given
// version, issuer and key parts, followed by a signature element.
QByteArray synthetic(const QByteArray &version, const QByteArray &issuer, const QByteArray &spki)
{
    // Order as in a TBSCertificate: version, serial number, signature algorithm, issuer, validity,
    // subject, key info. Validity and subject are empty SEQUENCEs (30 00), which is enough for
    // elements that are only stepped over.
    const QByteArray tbs = tlv(0x30, version + tlv(0x02, "\x05") + tlv(0x30, tlv(0x06, "\x2a\x03")) + issuer
                                         + tlv(0x30, QByteArray()) + tlv(0x30, QByteArray()) + spki);
    // The zero byte is the unused-bits octet of the BIT STRING. It is built separately because a
    // plain string literal would end at it.
    return tlv(0x30, tbs + tlv(0x30, tlv(0x06, "\x2a\x03")) + tlv(0x03, QByteArray(1, '\0') + "sig"));
}

// Comes out as A0 03 02 01 02: the explicit [0] tag around the INTEGER 2, which stands for version
// 3.
const QByteArray kVersion3 = tlv(0xA0, tlv(0x02, "\x02"));
// One common name "CA" in its SET and SEQUENCE layers. The bytes are 15 in all, 30 0D and 13 of
// contents, a size the overlong case below counts on.
const QByteArray kIssuer = tlv(0x30, tlv(0x31, tlv(0x30, tlv(0x06, "\x55\x04\x03") + tlv(0x0C, "CA"))));
// The BIT STRING holds 00 AA BB. The walk must drop the 00 and return AA BB as the key.
const QByteArray kSpki = tlv(0x30, tlv(0x30, tlv(0x06, "\x2a\x03")) + tlv(0x03, QByteArray(1, '\0') + "\xAA\xBB"));

} // namespace

// Checks both results of GetDerLength: the size of the whole element when the last argument is
// false, the size of tag and length bytes alone when it is true.
TEST(CertificateDer, ReadsDefiniteLengthsWithinTheBytesGiven)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        // Header plus contents: 30 81 80 with 128 bytes after it gives 3 + 128 = 131. Bytes behind
        // the element do not count.
        int total; // -1: refused
        // Refused input must report a header of 0.
        int header;
    } cases[] = {
        {"short form", QByteArray::fromHex("3003010203"), 5, 2},
        {"empty contents", QByteArray::fromHex("3000"), 2, 2},
        {"one length byte", QByteArray::fromHex("308180") + QByteArray(128, 'a'), 131, 3},
        {"two length bytes", QByteArray::fromHex("30820100") + QByteArray(256, 'a'), 260, 4},
        {"longer bytes than the element", QByteArray::fromHex("300101ffff"), 3, 2},
        {"tag only", QByteArray::fromHex("30"), -1, 0},
        {"nothing", QByteArray(), -1, 0},
        {"contents cut", QByteArray::fromHex("30050102"), -1, 0},
        {"length byte cut", QByteArray::fromHex("3081"), -1, 0},
        {"second length byte cut", QByteArray::fromHex("308201"), -1, 0},
        {"long length past the end", QByteArray::fromHex("3082ffff00"), -1, 0},
        {"one-byte length past the end", QByteArray::fromHex("3081ff") + QByteArray(200, 'a'), -1, 0},
        {"indefinite length", QByteArray::fromHex("30800000"), -1, 0},
        {"three length bytes", QByteArray::fromHex("3083000001") + QByteArray(1, 'a'), -1, 0},
    };
    for (const Case &c : cases) {
        const std::vector<unsigned char> buf = exact(c.bytes);
        const unsigned char *p = buf.empty() ? nullptr : buf.data();
        // A value no case expects, so a call that leaves the output unwritten fails the check.
        int header = -7;
        EXPECT_EQ(certsvc::GetDerLength(p, int(buf.size()), header, false), c.total) << c.name;
        EXPECT_EQ(header, c.header) << c.name;
        // A refusal is -1 in this mode as well, not a header size of 0.
        EXPECT_EQ(certsvc::GetDerLength(p, int(buf.size()), header, true), c.total < 0 ? -1 : c.header) << c.name;
    }
}

TEST(CertificateDer, FindsTheIssuerNameAndKeyBitsOfRealCertificates)
{
    struct Case {
        const char *name;
        QByteArray pem;
    } cases[] = {
        {"P-256 root", certs().ecRoot.certPem},
        {"RSA root with a long issuer Name", certs().longRoot.certPem},
        {"RSA signing certificate of the P-256 root", certs().signer.certPem},
    };
    for (const Case &c : cases) {
        const Reference ref = reference(c.pem);
        // An unparsable PEM leaves the reference empty. Stopping here keeps the comparison below
        // from running against nothing.
        ASSERT_FALSE(ref.issuer.isEmpty()) << c.name;
        QByteArray issuer;
        QByteArray key;
        ASSERT_TRUE(walk(testsupport::certDer(c.pem), issuer, key)) << c.name;
        EXPECT_EQ(issuer.toHex(), ref.issuer.toHex()) << c.name;
        EXPECT_EQ(key.toHex(), ref.key.toHex()) << c.name;
    }
    // the long Name takes the 0x81 length form, the RSA key bits the 0x82 form
    const Reference longRef = reference(certs().longRoot.certPem);
    // The 0x81 form covers contents of 128 to 255 bytes, and its header (30 81 and one length
    // byte) adds 3.
    EXPECT_GE(longRef.issuer.size(), 128 + 3);
    EXPECT_LE(longRef.issuer.size(), 255 + 3);
    // Where char is signed, 0x81 reads as -127, so the byte is cast before it is compared.
    EXPECT_EQ(quint8(longRef.issuer.at(1)), 0x81);
    // With the unused-bits octet added, the BIT STRING contents pass 255 bytes and need two length
    // bytes.
    EXPECT_GT(longRef.key.size(), 255);
}

// The outer SEQUENCE states the full length, so each proper prefix, the empty one included, is too
// short for it.
TEST(CertificateDer, EveryCutOfACertificateYieldsNothing)
{
    for (const QByteArray &pem : {certs().ecRoot.certPem, certs().longRoot.certPem}) {
        const QByteArray der = testsupport::certDer(pem);
        // Guards the loop below: with an empty der it would run zero times and prove nothing.
        ASSERT_GT(der.size(), 300);
        for (int n = 0; n < der.size(); ++n) {
            // Both outputs start out filled, so the check also shows that a failed walk clears
            // them and leaves no stale data.
            QByteArray issuer = "x";
            QByteArray key = "x";
            EXPECT_FALSE(walk(der.left(n), issuer, key)) << n;
            EXPECT_TRUE(issuer.isEmpty() && key.isEmpty()) << n;
        }
    }
    QByteArray issuer;
    QByteArray key;
    // A null pointer must be refused even when the length claims there are bytes.
    EXPECT_FALSE(certsvc::GetCertIDFiled(nullptr, 10, issuer, key));
}

TEST(CertificateDer, MalformedElementsYieldNothing)
{
    QByteArray issuer;
    QByteArray key;
    // The intact certificate has to pass first. Otherwise the refusals below could come from a
    // fault in synthetic() and not from the damage.
    ASSERT_TRUE(walk(synthetic(kVersion3, kIssuer, kSpki), issuer, key));
    EXPECT_EQ(issuer, kIssuer);
    EXPECT_EQ(key, QByteArray("\xAA\xBB"));
    // version 1 certificates carry no version element
    ASSERT_TRUE(walk(synthetic(QByteArray(), kIssuer, kSpki), issuer, key));
    EXPECT_EQ(issuer, kIssuer);

    // the issuer claims more bytes than its TBSCertificate holds, though the
    // whole buffer would have them
    QByteArray overlong = kIssuer;
    // The length byte goes from 13 to 53. Behind it the TBSCertificate holds only 30 bytes: 13 of
    // the Name, 4 of the two empty SEQUENCEs and 13 of key info. The 60 zero bytes added below
    // keep the buffer itself long enough, so only a check against the parent can refuse it.
    overlong[1] = char(overlong.at(1) + 40);
    const QByteArray spilling = synthetic(kVersion3, overlong, kSpki) + QByteArray(60, '\0');

    struct Case {
        const char *name;
        QByteArray der;
    } cases[] = {
        {"issuer longer than its parent", spilling},
        {"issuer not a SEQUENCE", synthetic(kVersion3, tlv(0x31, kIssuer.mid(2)), kSpki)},
        {"empty BIT STRING",
         synthetic(kVersion3, kIssuer, tlv(0x30, tlv(0x30, QByteArray()) + tlv(0x03, QByteArray())))},
        {"key not a BIT STRING",
         synthetic(kVersion3, kIssuer, tlv(0x30, tlv(0x30, QByteArray()) + tlv(0x04, QByteArray::fromHex("00aa"))))},
        {"no key info", synthetic(kVersion3, kIssuer, QByteArray())},
        {"key info without key", synthetic(kVersion3, kIssuer, tlv(0x30, tlv(0x30, QByteArray())))},
        {"indefinite issuer length",
         synthetic(kVersion3, QByteArray::fromHex("3080") + kIssuer.mid(2) + QByteArray(2, '\0'), kSpki)},
        {"outer element not a SEQUENCE", QByteArray(1, '\x31') + synthetic(kVersion3, kIssuer, kSpki).mid(1)},
        {"no TBSCertificate", tlv(0x30, tlv(0x02, "\x01"))},
        {"empty outer SEQUENCE", tlv(0x30, QByteArray())},
    };
    // The outputs are filled again for each case, since the one before has just cleared them.
    for (const Case &c : cases) {
        issuer = "x";
        key = "x";
        EXPECT_FALSE(walk(c.der, issuer, key)) << c.name;
        EXPECT_TRUE(issuer.isEmpty() && key.isEmpty()) << c.name;
    }
}

TEST(CertificateDer, RandomDamageIsNeverReadPastTheBuffer)
{
    // A fixed seed gives the same sequence of numbers on each run, so a failure can be repeated.
    std::mt19937 rng(20240305);
    const QByteArray base = testsupport::certDer(certs().longRoot.certPem);
    const Reference ref = reference(certs().longRoot.certPem);
    for (int i = 0; i < 4000; ++i) {
        QByteArray der = base;
        // One to four bytes are overwritten, and about one input in three is then also cut at a
        // random place.
        const int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f)
            der[int(rng() % der.size())] = char(rng() & 0xFF);
        if (rng() % 3 == 0)
            der.truncate(int(rng() % der.size()));
        QByteArray issuer;
        QByteArray key;
        // Damage may hit bytes the walk does not judge, such as the signature, so success is
        // allowed here. Issuer and key are separate parts of the input, and together they cannot
        // be larger than it.
        if (walk(der, issuer, key)) {
            EXPECT_LE(issuer.size() + key.size(), der.size());
            EXPECT_FALSE(issuer.isEmpty());
        }
    }
    // and the undamaged one still gives OpenSSL's answer
    QByteArray issuer;
    QByteArray key;
    ASSERT_TRUE(walk(base, issuer, key));
    EXPECT_EQ(issuer, ref.issuer);
}
