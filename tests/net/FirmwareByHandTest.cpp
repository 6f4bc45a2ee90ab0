// The README's "A package by hand" commands, run as written (sh, coreutils,
// tar, openssl) in a temporary folder, give a package the station's own
// verifier takes; the signature forms the README warns against are refused.
#include "FirmwarePackage.h"

#include "PeerProcess.h"
#include "TempWorkTree.h"
#include "TestCa.h"
#include "runtime/CUtil.h"
#include "runtime/CertificateServices.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace testsupport;

namespace {

// The first "```sh" block after the heading, or empty.
QString readmeBlock(const QString &heading)
{
    QFile f(peerScript(QStringLiteral("../../README.md")));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Headings and fences must match a whole line. A trailing space or a changed heading level
    // gives an empty result, which SetUp() reports.
    int i = lines.indexOf(heading);
    if (i < 0)
        return QString();
    while (++i < lines.size() && lines.at(i) != QLatin1String("```sh")) {
    }
    QStringList block;
    // With the heading at index 10, the opening fence at 12 and the closing one at 15, this
    // collects 13 and 14 and stops with i at 15.
    while (++i < lines.size() && lines.at(i) != QLatin1String("```"))
        block << lines.at(i);
    // If the closing fence is missing, i has run past the last line and the result is empty, so
    // half a block is never run.
    return i < lines.size() ? block.join(QLatin1Char('\n')) : QString();
}

// The root and the signing certificate are made once for the suite, while every test gets a fresh
// tree with the files the README's commands start from.
class FirmwareByHandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root = new KeyAndCert(makeCa("Maker Root"));
        signer = new KeyAndCert(issueSigning(*root, CertSpec::named("Maker Firmware Signing")));
    }
    static void TearDownTestSuite()
    {
        delete root;
        delete signer;
    }
    void SetUp() override
    {
        tree = std::make_unique<TempWorkTree>();
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert/RootCA_MF.pem"), root->certPem));
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../pkg/signing.key"), signer->keyPem));
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../pkg/signing.pem"), signer->certPem));
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../pkg/upgrade/Pylonix"), "new program"));
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../pkg/upgrade/update.catalog"), "Pylonix\nlib/a.so\n"));
        // 70000 bytes do not fill whole 512-byte tar blocks: 137 blocks hold 70144. Unpacking has
        // to join many blocks and drop the last 144 bytes of padding.
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../pkg/upgrade/lib/a.so"), QByteArray(70000, 'a')));
        block = readmeBlock(QStringLiteral("### A package by hand"));
        ASSERT_FALSE(block.isEmpty()) << "README has no sh block under \"### A package by hand\"";
    }
    void TearDown() override { tree.reset(); }

    QString p(const char *relative) const { return tree->path(QString::fromLatin1(relative)); }

    // Runs the commands in ../pkg with sh -e; the output when they fail.
    QString run(const QString &commands)
    {
        PeerProcess sh;
        // -e stops at the first failing command, though in a pipeline only the last command's
        // status counts. The second "sh" becomes $0 and the folder $1, so the path is never parsed
        // as shell text. The exec line sends error messages into the output that is returned on
        // failure.
        if (!sh.start(QStringLiteral("sh"), {QStringLiteral("-ec"), QStringLiteral("exec 2>&1\ncd \"$1\"\n") + commands,
                                             QStringLiteral("sh"), p("../pkg")}))
            return sh.error();
        const int status = sh.waitExit(60000);
        if (status == 0)
            return QString();
        QString out = QStringLiteral("exit status %1\n").arg(status);
        for (const QByteArray &l : sh.lines())
            out += QString::fromUtf8(l) + QLatin1Char('\n');
        return out;
    }

    bool verify(QString &error)
    {
        // The manifest is looked at only after the archive was unpacked, so error holds the
        // message of the step that failed.
        return firmware::unpackTar(p("../pkg/upgrade.tar"), p("../download/staging"), error)
               && firmware::verifyManifest(p("../download/staging"), p("../cert/RootCA_MF.pem"), error);
    }

    static KeyAndCert *root, *signer;
    std::unique_ptr<TempWorkTree> tree;
    QString block;
};

KeyAndCert *FirmwareByHandTest::root = nullptr;
KeyAndCert *FirmwareByHandTest::signer = nullptr;

} // namespace

TEST_F(FirmwareByHandTest, ReadmeCommandsMakeAPackageTheStationTakes)
{
    const QString failed = run(block);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();

    QString error;
    EXPECT_TRUE(verify(error)) << error.toStdString();
    // the commands list the signer's certificate too; the verifier takes that
    EXPECT_TRUE(tree->readFile(QStringLiteral("../pkg/upgrade/update.sha256")).contains("  upgrade/signer.pem\n"));
    EXPECT_EQ(tree->readFile(QStringLiteral("../download/staging/upgrade/lib/a.so")), QByteArray(70000, 'a'));

    // the whole archive's signature is the one a signed update request carries
    const QString key = certsvc::GetPublicKeyFromCertificateFile(p("../pkg/signing.pem"));
    ASSERT_FALSE(key.isEmpty());
    // This signature covers the whole tar and is checked with the signer's public key. The one
    // inside the package covers only the manifest, and verify() checks that against the maker's
    // root.
    EXPECT_TRUE(CUtil::verifySignedUpdateFirmware(p("../pkg/upgrade.tar"), key, p("../pkg/upgrade.sig")));
}

TEST_F(FirmwareByHandTest, OtherSignatureFormsAreRefused)
{
    // pkeyutl signs the bytes it is given without hashing them first, so what the pipe delivers
    // decides what is signed.
    const QString sign = QStringLiteral(" | openssl pkeyutl -sign -inkey signing.key");
    // Each form is one step away from the accepted one, the 64 hex characters of the hash signed
    // and written as one Base64 line. The first signs the binary digest. In the second, cut adds a
    // line end, so 65 bytes are signed. In the third, base64 breaks its output after 76
    // characters, which is 57 bytes of signature.
    const struct {
        const char *name;
        QString signature; // writes upgrade/update.sig
    } cases[] = {
        {"signature over the raw digest (dgst -sign)",
         QStringLiteral("openssl dgst -sha256 -sign signing.key upgrade/update.sha256 | base64 -w0")},
        {"hash text with its line end",
         QStringLiteral("sha256sum upgrade/update.sha256 | cut -c1-64") + sign + QStringLiteral(" | base64 -w0")},
        {"Base64 with line ends",
         QStringLiteral("sha256sum upgrade/update.sha256 | head -c 64") + sign + QStringLiteral(" | base64")},
    };
    // The good package is built first, so each case replaces only update.sig and packs the same
    // files again. The outer upgrade.sig then no longer fits the archive, but verify() does not
    // look at it.
    const QString failed = run(block);
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    for (const auto &c : cases) {
        // the README's package with only the manifest's signature made otherwise
        const QString resigned = run(c.signature
                                     + QStringLiteral(" > upgrade/update.sig\n"
                                                      "rm upgrade.tar\n"
                                                      "tar --format=ustar -cf upgrade.tar upgrade\n"));
        ASSERT_TRUE(resigned.isEmpty()) << c.name << '\n' << resigned.toStdString();
        QString error;
        EXPECT_FALSE(verify(error)) << c.name;
        // The exact text matters: a package that failed to unpack would be refused too, without
        // saying anything about the signature.
        EXPECT_EQ(error, QStringLiteral("manifest signature invalid")) << c.name;
    }
}
