// The package tool (tcu-make-firmware) against the station's own checks: a
// package it builds from a folder unpacks and verifies as the updater does,
// its whole-package signature is the one a signed request carries, and it
// refuses what would give a package the station cannot take.
#include "FirmwareMaker.h"
#include "FirmwarePackage.h"

#include "FirmwarePackageBuilder.h"
#include "TempWorkTree.h"
#include "TestCa.h"
#include "runtime/CUtil.h"
#include "runtime/CertificateServices.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

using namespace testsupport;

namespace {

// The key pairs are made once for the suite and only read by the tests. The work tree is new for
// each test, so files written by one test can't reach the next.
class FirmwarePackageToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The root comes first because both signers are issued from it. They share that issuer, so
        // pairing one's key with the other's certificate fails on the key alone.
        root = new KeyAndCert(makeCa("Maker Root"));
        signer = new KeyAndCert(issueSigning(*root, CertSpec::named("Maker Firmware Signing")));
        otherSigner = new KeyAndCert(issueSigning(*root, CertSpec::named("Other Signing")));
    }
    static void TearDownTestSuite()
    {
        delete root;
        delete signer;
        delete otherSigner;
    }
    void SetUp() override
    {
        tree = std::make_unique<TempWorkTree>();
        // This root is what verifyManifest is given below. The key and certificate under ../keys
        // are the defaults make() falls back on.
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert/RootCA_MF.pem"), root->certPem));
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../keys/signing.key"), signer->keyPem));
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../keys/signing.pem"), signer->certPem));
    }
    void TearDown() override { tree.reset(); }

    QString p(const char *relative) const { return tree->path(QString::fromLatin1(relative)); }
    // Runs the tool in-process with all four options and returns its exit code; err receives its
    // message. An empty key or cert selects the default signing pair, so a case names only what it
    // wants to differ. Both outputs go to fixed paths under ../out, which the tests create
    // beforehand.
    int make(const QString &folder, QString &err, const QString &key = QString(), const QString &cert = QString())
    {
        return fwmaker::run({QStringLiteral("--key"), key.isEmpty() ? p("../keys/signing.key") : key,
                             QStringLiteral("--cert"), cert.isEmpty() ? p("../keys/signing.pem") : cert,
                             QStringLiteral("--out"), p("../out/upgrade.tar"), QStringLiteral("--signature"),
                             p("../out/upgrade.sig"), folder},
                            err);
    }

    static KeyAndCert *root, *signer, *otherSigner;
    std::unique_ptr<TempWorkTree> tree;
};

KeyAndCert *FirmwarePackageToolTest::root = nullptr;
KeyAndCert *FirmwarePackageToolTest::signer = nullptr;
KeyAndCert *FirmwarePackageToolTest::otherSigner = nullptr;

} // namespace

TEST_F(FirmwarePackageToolTest, PackageOfAFolderPassesTheStationsChecks)
{
    // a path longer than an ustar name field goes through the prefix field
    const QByteArray deep = "lib/" + QByteArray(60, 'd') + "/" + QByteArray(60, 'e') + "/plugin.so";
    // The deep path has 135 characters, over the 100 of the name field; cut after the d part it
    // gives a prefix of 64 and a name of 70. The 70000-byte library fills 136 blocks of 512 bytes
    // plus 368 bytes, so its last block needs 144 bytes of padding.
    const QMap<QByteArray, QByteArray> files = {{"Pylonix", "new program"},
                                                {"update.catalog", "Pylonix\nlib/a.so\n"},
                                                {"lib/a.so", QByteArray(70000, 'a')},
                                                {"etc/autorun.sh", "#!/bin/sh\n"},
                                                {deep, "deep"}};
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../src/") + QString::fromLatin1(it.key()), it.value()));
    QDir().mkpath(p("../out"));
    QString err;
    ASSERT_EQ(make(p("../src"), err), 0) << err.toStdString();

    QString error;
    // Unpacking has to come first, as verifyManifest works on the unpacked folder and not on the
    // archive.
    ASSERT_TRUE(firmware::unpackTar(p("../out/upgrade.tar"), p("../download/staging"), error)) << error.toStdString();
    EXPECT_TRUE(firmware::verifyManifest(p("../download/staging"), p("../cert/RootCA_MF.pem"), error))
        << error.toStdString();
    // Members are expected under upgrade/, a folder the source tree doesn't have: the tool has to
    // add that prefix to each name.
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        EXPECT_EQ(tree->readFile(QStringLiteral("../download/staging/upgrade/") + QString::fromLatin1(it.key())),
                  it.value())
            << it.key().constData();
    EXPECT_EQ(tree->readFile(QStringLiteral("../download/staging/upgrade/signer.pem")), signer->certPem);

    // the whole-package signature: the test CA's own signing gives the same
    // bytes, and the station's check takes it with the signer's key
    const QByteArray tar = tree->readFile(QStringLiteral("../out/upgrade.tar"));
    // Comparing bytes works only while the signature scheme is deterministic; one that mixes in
    // random data would give a different result on each run.
    EXPECT_EQ(tree->readFile(QStringLiteral("../out/upgrade.sig")), signFile(*signer, tar));
    const QString key = certsvc::GetPublicKeyFromCertificateFile(p("../keys/signing.pem"));
    EXPECT_TRUE(CUtil::verifySignedUpdateFirmware(p("../out/upgrade.tar"), key, p("../out/upgrade.sig")));
}

TEST_F(FirmwarePackageToolTest, RefusesWhatTheStationCannotTake)
{
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../keys/other.key"), otherSigner->keyPem));
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../keys/ec.key"), root->keyPem));
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../keys/ec.pem"), root->certPem));
    // A null key or cert means the default pair from make(). The EC case passes the root's key
    // together with the root's own certificate, so the two match and the refusal has to come from
    // something other than a mismatch.
    struct Case {
        const char *name;
        QMap<QByteArray, QByteArray> files;
        const char *link; // a symbolic link put into the folder
        const char *key;
        const char *cert;
        int code;
    } cases[] = {
        {"key of another certificate", {{"Pylonix", "p"}}, nullptr, "../keys/other.key", nullptr, 1},
        {"EC key", {{"Pylonix", "p"}}, nullptr, "../keys/ec.key", "../keys/ec.pem", 1},
        {"symbolic link", {{"Pylonix", "p"}}, "lib/passwd", nullptr, nullptr, 1},
        {"manifest name taken", {{"Pylonix", "p"}, {"update.sig", "x"}}, nullptr, nullptr, nullptr, 1},
        {"name with a space", {{"Pylonix", "p"}, {"a b", "x"}}, nullptr, nullptr, nullptr, 1},
        {"name with a semicolon", {{"Pylonix", "p"}, {"lib/a;reboot", "x"}}, nullptr, nullptr, nullptr, 1},
        {"empty folder", {}, nullptr, nullptr, nullptr, 1},
        {"missing key file", {{"Pylonix", "p"}}, nullptr, "../keys/none.key", nullptr, 1},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each case gets its own numbered folder, src1 to src8, so no file or link of an earlier
        // case is packed by a later one.
        const QString folder = p("../src") + QString::number(++n);
        // Needed for the empty-folder case, where no file is written that could bring the folder
        // into being.
        QDir().mkpath(folder);
        for (auto it = c.files.constBegin(); it != c.files.constEnd(); ++it)
            ASSERT_TRUE(
                tree->writeFile(QStringLiteral("../src%1/").arg(n) + QString::fromLatin1(it.key()), it.value()));
        if (c.link) {
            // QFile::link doesn't create parent folders, so lib has to exist before lib/passwd can
            // be made.
            QDir().mkpath(QFileInfo(folder + QLatin1Char('/') + QLatin1String(c.link)).absolutePath());
            ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), folder + QLatin1Char('/') + QLatin1String(c.link)));
        }
        // Starting from an empty output folder makes the two checks for absent files below speak
        // about this run alone.
        QDir(p("../out")).removeRecursively();
        QDir().mkpath(p("../out"));
        QString err;
        EXPECT_EQ(make(folder, err, c.key ? p(c.key) : QString(), c.cert ? p(c.cert) : QString()), c.code) << c.name;
        EXPECT_FALSE(err.isEmpty()) << c.name;
        EXPECT_FALSE(QFileInfo::exists(p("../out/upgrade.tar"))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(p("../out/upgrade.sig"))) << c.name;
    }

    // usage errors
    QString err;
    // Code 2 stands for a wrong command line, against 1 for refused input. The folder src1 is left
    // from the first case and holds a file, so the missing options are at fault here and the
    // option without a value in the next call.
    EXPECT_EQ(fwmaker::run({QStringLiteral("--key"), p("../keys/signing.key"), p("../src1")}, err), 2);
    EXPECT_EQ(fwmaker::run({p("../src1"), QStringLiteral("--out")}, err), 2);
}
