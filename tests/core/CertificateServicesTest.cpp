// The certificate services: validity at the station clock, verification
// against the manufacturer root, which certificates may be roots, the public key of a signing certificate as
// the signed firmware check uses it, and the comparison of installed texts.
#include "runtime/CertificateServices.h"
#include "runtime/CUtil.h"

#include "FakeClock.h"
#include "TempWorkTree.h"
#include "TestCa.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

using testsupport::CertSpec;
using testsupport::KeyAndCert;

namespace {

// In seconds, like the validity limits below; the fake clock takes milliseconds, hence the factor
// 1000 in the fixture.
constexpr qint64 kNow = 1709647629; // 2024-03-05T14:07:09Z, the test clock

// A named certificate description whose validity runs from one epoch second to another; the other
// settings stay as CertSpec::named leaves them.
CertSpec validity(const char *name, qint64 from, qint64 until)
{
    CertSpec s = CertSpec::named(name);
    s.notBefore = from;
    s.notAfter = until;
    return s;
}

// Made once per run: key generation is the slow part.
struct Pki {
    // Members are initialised in the order they are declared, so the two CAs must stay above the
    // certificates they issue.
    KeyAndCert root = testsupport::makeCa("Maker Root");
    KeyAndCert otherCa = testsupport::makeCa("Other CA");
    KeyAndCert signer = testsupport::issueSigning(root, CertSpec::named("Maker Firmware Signing"));
    // Carries the same name as signer but comes from the other CA, so a check that merely compared
    // names would take one for the other.
    KeyAndCert foreignSigner = testsupport::issueSigning(otherCa, CertSpec::named("Maker Firmware Signing"));
    // Issued by the right root and outside its validity by one second, so that a refusal can only
    // come from the dates. The next one fails at the other end, starting an hour after the test
    // clock.
    KeyAndCert expiredSigner = testsupport::issueSigning(root, validity("Old Signing", 1577836800, kNow - 1));
    KeyAndCert futureSigner = testsupport::issueSigning(root, validity("Next Signing", kNow + 3600, 2524607999));
    KeyAndCert expired = testsupport::makeCa(validity("Expired", 946684800, 978307200));
    KeyAndCert notYetValid = testsupport::makeCa(validity("Not Yet", 3786912000, 3944678400));
    KeyAndCert endsSoon = testsupport::makeCa(validity("Ends Soon", 1577836800, kNow + 60));
    KeyAndCert endedJustNow = testsupport::makeCa(validity("Ended", 1577836800, kNow - 1));
};

const Pki &pki()
{
    // Built on the first call and then shared by the tests of this run. It is const because a
    // change made by one test would reach the others.
    static const Pki p;
    return p;
}

// Gives each test its own work tree and a clock standing at kNow. The clock guard is declared
// after the fake clock it refers to, so it is destroyed first, while that clock still exists.
class CertificateServices : public ::testing::Test {
protected:
    testsupport::TempWorkTree tree;
    testsupport::FakeClock fake{kNow * 1000};
    testsupport::ScopedClock clock{fake};
};

} // namespace

TEST_F(CertificateServices, ValidityIsJudgedAtTheStationClock)
{
    struct Case {
        const char *name;
        QByteArray text;
        // Matches the function's result, which is true when the certificate must not be used.
        // Input that is not exactly one readable certificate counts as not valid: two certificates
        // in one text give true although both are valid alone.
        bool notValid;
    } cases[] = {
        {"valid root", pki().root.certPem, false},
        {"valid signing certificate", pki().signer.certPem, false},
        {"valid for another minute", pki().endsSoon.certPem, false},
        {"ended a second ago", pki().endedJustNow.certPem, true},
        {"expired", pki().expired.certPem, true},
        {"not yet valid", pki().notYetValid.certPem, true},
        {"not PEM", "MIIBszCCAVmgAwIBAgIBATAKBggqhkjOPQQDAjAVMRMwEQYDVQQDDApNYWtlciBSb290", true},
        {"empty", QByteArray(), true},
        {"a private key", pki().root.keyPem, true},
        {"two certificates", pki().root.certPem + pki().signer.certPem, true},
        {"cut short", pki().root.certPem.left(pki().root.certPem.size() / 2), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(certsvc::verfyCertificate(c.text), c.notValid) << c.name;
}

TEST_F(CertificateServices, ManufacturerRootVerifiesOnlyWhatItIssued)
{
    // The function under test receives just the certificate text and finds the root at this path
    // in the work tree, so the file must be in place before the first call.
    ASSERT_TRUE(tree.writeFile(QStringLiteral("../cert/RootCA_MF.pem"), pki().root.certPem));
    struct Case {
        const char *name;
        QByteArray text;
        // The rows separate the reasons for a refusal: wrong issuer, right issuer but wrong time,
        // and text that holds no certificate.
        bool verifies;
    } cases[] = {
        {"issued by the root", pki().signer.certPem, true},
        {"issued by another CA", pki().foreignSigner.certPem, false},
        {"the other CA itself", pki().otherCa.certPem, false},
        {"issued by the root, expired", pki().expiredSigner.certPem, false},
        {"issued by the root, not yet valid", pki().futureSigner.certPem, false},
        {"not PEM", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", false},
        {"empty", QByteArray(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(certsvc::isIssuedByManufacturerRoot(c.text), c.verifies) << c.name;

    // a root file without a certificate, then none at all: nothing verifies
    ASSERT_TRUE(tree.writeFile(QStringLiteral("../cert/RootCA_MF.pem"), "not a certificate\n"));
    // The same signer verified a moment ago. A root remembered from the earlier calls would still
    // accept it, so this also shows that a change of the file takes effect at once.
    EXPECT_FALSE(certsvc::isIssuedByManufacturerRoot(pki().signer.certPem));
    ASSERT_TRUE(QFile::remove(tree.path(QStringLiteral("../cert/RootCA_MF.pem"))));
    EXPECT_FALSE(certsvc::isIssuedByManufacturerRoot(pki().signer.certPem));
    // the root's backup is no trust anchor
    ASSERT_TRUE(tree.writeFile(QStringLiteral("../cert/RootCA_MF_BK.pem"), pki().root.certPem));
    // The main root file was removed above, so the backup is the one place where a matching root
    // could be found.
    EXPECT_FALSE(certsvc::isIssuedByManufacturerRoot(pki().signer.certPem));
}

TEST_F(CertificateServices, OnlyCaCertificatesMayBecomeRoots)
{
    // Two conditions meet here. Basic constraints must say CA:TRUE, critical or not, and a key
    // usage, if there is one, must include keyCertSign. Who issued the certificate plays no part:
    // a self-signed one without the CA flag is still refused. Passing nullptr for the constraints
    // leaves the extension out.
    struct Case {
        const char *name;
        QByteArray text;
        bool ca;
    } cases[] = {
        {"root, CA true (critical)", pki().root.certPem, true},
        {"CA true, not critical", testsupport::makeSelfSigned(CertSpec::named("Plain CA"), "CA:TRUE").certPem, true},
        {"CA true with a path length",
         testsupport::makeSelfSigned(CertSpec::named("Path CA"), "critical,CA:TRUE,pathlen:0").certPem, true},
        {"CA true, key usage with keyCertSign",
         testsupport::makeSelfSigned(CertSpec::named("Usage CA"), "critical,CA:TRUE", "critical,keyCertSign").certPem,
         true},
        // OpenSSL refuses such a certificate as the issuer of any other
        {"CA true, key usage without keyCertSign",
         testsupport::makeSelfSigned(CertSpec::named("Sign CA"), "critical,CA:TRUE",
                                     "critical,digitalSignature,cRLSign")
             .certPem,
         false},
        {"signing certificate, CA false", pki().signer.certPem, false},
        {"server certificate, CA false", testsupport::issueServer(pki().root, "localhost").certPem, false},
        {"self-signed, CA false", testsupport::makeSelfSigned(CertSpec::named("Leaf"), "critical,CA:FALSE").certPem,
         false},
        {"self-signed, no basic constraints", testsupport::makeSelfSigned(CertSpec::named("Bare"), nullptr).certPem,
         false},
        {"not PEM", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", false},
        {"empty", QByteArray(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(certsvc::isCaCertificate(c.text), c.ca) << c.name;
}

// Runs the whole firmware check: package, signature and certificate are put in the download
// folder, the key is taken out of the certificate, and the package is verified with it. The
// signature file is not passed to the check, which has to find it under its fixed name.
TEST_F(CertificateServices, SigningCertificateKeyChecksASignedPackage)
{
    const QString package = QStringLiteral("../download/upgrade/upgrade.tar");
    const QByteArray content = QByteArray("package bytes ").repeated(5000);
    ASSERT_TRUE(tree.writeFile(package, content));
    // The signature covers the digest written as hex text, not the 32 raw bytes; signing the raw
    // digest would make the check below fail.
    const QByteArray digestHex = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
    ASSERT_TRUE(tree.writeFile(QStringLiteral("../download/Signature.sig"),
                               testsupport::rsaSignText(pki().signer.keyPem, digestHex)));
    ASSERT_TRUE(tree.writeFile(QStringLiteral("../download/SigningCert.pem"), pki().signer.certPem));

    const QString key = certsvc::GetPublicKeyFromCertificateFile(QStringLiteral("../download/SigningCert.pem"));
    ASSERT_TRUE(key.startsWith(QLatin1String("-----BEGIN PUBLIC KEY-----"))) << key.toStdString();
    EXPECT_TRUE(CUtil::verifySignedUpdateFirmware(package, key));

    // another signer's key, or one changed byte of the package, is refused
    ASSERT_TRUE(tree.writeFile(QStringLiteral("../download/Other.pem"), pki().foreignSigner.certPem));
    // The certificate is well formed and names the same subject, so the refusal comes from the key
    // not matching the signature.
    EXPECT_FALSE(CUtil::verifySignedUpdateFirmware(
        package, certsvc::GetPublicKeyFromCertificateFile(QStringLiteral("../download/Other.pem"))));
    QByteArray changed = content;
    // The text repeats every 14 bytes, and 100 % 14 is 2, so this turns the 'c' of one \"package\"
    // into an X. The length stays the same; the digest does not.
    changed[100] = 'X';
    ASSERT_TRUE(tree.writeFile(package, changed));
    EXPECT_FALSE(CUtil::verifySignedUpdateFirmware(package, key));

    // A missing file and a file without a certificate both give an empty key, so callers have to
    // test for empty rather than expect an error.
    EXPECT_TRUE(certsvc::GetPublicKeyFromCertificateFile(QStringLiteral("../download/none.pem")).isEmpty());
    ASSERT_TRUE(tree.writeFile(QStringLiteral("../download/junk.pem"), "junk"));
    EXPECT_TRUE(certsvc::GetPublicKeyFromCertificateFile(QStringLiteral("../download/junk.pem")).isEmpty());
}

TEST_F(CertificateServices, ComparesTheInstalledText)
{
    const QByteArray pem = pki().root.certPem;
    const QString path = QStringLiteral("../cert/RootCA_CS.pem");
    struct Case {
        const char *name;
        // Null and empty differ here: a null array means that no file is written, while an empty
        // one would create an empty file.
        QByteArray file; // null: no file
        // 0 means nothing differs, which includes the case of no installed file, and 1 means the
        // texts differ. The comparison is by exact text up to a zero byte: letter case and an
        // extra line end count, the bytes behind the zero do not.
        int result;
    } cases[] = {
        {"same text", pem, 0},
        {"same text up to a zero byte", pem + QByteArray(8, '\0') + "tail", 0},
        {"another certificate", pki().otherCa.certPem, 1},
        {"same text in lower case", pem.toLower(), 1},
        {"one line end more", pem + "\n", 1},
        {"no file", QByteArray(), 0},
    };
    for (const Case &c : cases) {
        // Clears what the previous case left. Without this the last row would meet the file with
        // the additional line end and get 1 instead of 0.
        QFile::remove(tree.path(path));
        if (!c.file.isNull()) {
            ASSERT_TRUE(tree.writeFile(path, c.file));
        }
        EXPECT_EQ(certsvc::compareCertificate(pem, path), c.result) << c.name;
    }
}
