// InstallCertificate, GetInstalledCertificateIds and DeleteCertificate
// against the strict central system, with roots made by the test: the
// install states of both roots with their security events, hash data checked
// against OpenSSL, the deletion rules, and a new central-system root trusted
// by the next TLS connect.
#include "SecurityFixture.h"

#include "CSocketUtil.h"
#include "TestCa.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

using testsupport::CertSpec;
using testsupport::KeyAndCert;

namespace {

CertSpec spec(const char *name, const QByteArray &serialHex, testsupport::KeyKind key = testsupport::KeyKind::Ec)
{
    CertSpec s = CertSpec::named(name);
    s.serialHex = serialHex;
    s.key = key;
    return s;
}

CertSpec dated(const char *name, qint64 from, qint64 until)
{
    CertSpec s = CertSpec::named(name);
    s.notBefore = from;
    s.notAfter = until;
    return s;
}

struct Pki {
    KeyAndCert first = testsupport::makeCa(spec("First Root", "0A1B2C3D4E"));
    KeyAndCert second = testsupport::makeCa(spec("Second Root", "02"));
    KeyAndCert third = testsupport::makeCa(spec("Third Root", "03"));
    KeyAndCert longNamed = [] {
        CertSpec s = CertSpec::longNamed();
        s.serialHex = "7F0102030405060708090A0B0C0D0E0F10111213"; // 20 bytes
        s.key = testsupport::KeyKind::Rsa;
        return testsupport::makeCa(s);
    }();
    KeyAndCert expired = testsupport::makeCa(dated("Expired Root", 946684800, 978307200));
    KeyAndCert notYetValid = testsupport::makeCa(dated("Future Root", 3786912000, 3944678400));
    KeyAndCert server = testsupport::issueServer(first, "localhost");
    KeyAndCert secondServer = testsupport::issueServer(second, "localhost");
};

const Pki &pki()
{
    static const Pki p;
    return p;
}

const char kCs[] = "CentralSystemRootCertificate";
const char kMf[] = "ManufacturerRootCertificate";

// Hash data computed apart from the station: OpenSSL's issuer Name and key
// bits, and the serial's bytes as colon-joined pairs without one leading "0".
QJsonObject hashData(const QByteArray &pem, QCryptographicHash::Algorithm alg, const char *algName)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), pem.size()), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                     X509_free);
    unsigned char *der = nullptr;
    const int n = i2d_X509_NAME(X509_get_issuer_name(cert.get()), &der);
    const QByteArray issuer(reinterpret_cast<const char *>(der), n);
    OPENSSL_free(der);
    const ASN1_BIT_STRING *bits = X509_get0_pubkey_bitstr(cert.get());
    const QByteArray key(reinterpret_cast<const char *>(ASN1_STRING_get0_data(bits)), ASN1_STRING_length(bits));
    const ASN1_INTEGER *serial = X509_get_serialNumber(cert.get());
    QString serialText = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(serial)), ASN1_STRING_length(serial))
            .toHex(':'));
    if (serialText.startsWith(QLatin1Char('0')))
        serialText.remove(0, 1);
    return QJsonObject{{"hashAlgorithm", algName},
                       {"issuerNameHash", QString::fromLatin1(QCryptographicHash::hash(issuer, alg).toHex())},
                       {"issuerKeyHash", QString::fromLatin1(QCryptographicHash::hash(key, alg).toHex())},
                       {"serialNumber", serialText.left(40)}};
}

QJsonObject sha256(const QByteArray &pem) { return hashData(pem, QCryptographicHash::Sha256, "SHA256"); }

class Certificates : public SecurityFixture {
protected:
    QString install(const char *type, const QByteArray &pem)
    {
        return status(call(QStringLiteral("InstallCertificate"),
                           QJsonObject{{"certificateType", type}, {"certificate", QString::fromUtf8(pem)}}));
    }
    QJsonObject installedIds(const char *type)
    {
        return call(QStringLiteral("GetInstalledCertificateIds"), QJsonObject{{"certificateType", type}})
            .value(QStringLiteral("result"))
            .toObject();
    }
    QString remove(const QJsonObject &hashData)
    {
        return status(call(QStringLiteral("DeleteCertificate"), QJsonObject{{"certificateHashData", hashData}}));
    }
    // File content, or "-" when there is none.
    QByteArray file(const char *name) const
    {
        const QString p = tree->path(QStringLiteral("../cert/") + QLatin1String(name));
        return QFileInfo::exists(p) ? tree->readFile(QStringLiteral("../cert/") + QLatin1String(name))
                                    : QByteArray("-");
    }
    void startRunning()
    {
        startLoggedIn45();
        ASSERT_GE(heartbeat(), 0);
    }
    // Sends a raw CALL and returns the station's answer frame.
    QJsonArray rawCall(const QJsonArray &message)
    {
        const QString id = message.at(1).toString();
        const int from = peer.lineCount();
        script(QJsonDocument(
                   QJsonObject{{"cmd", "raw"},
                               {"text", QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact))}})
                   .toJson(QJsonDocument::Compact));
        QJsonArray answer;
        waitUntil([&] {
            const QList<QByteArray> all = peer.lines();
            for (int i = from; i < all.size(); ++i) {
                const QJsonObject o = QJsonDocument::fromJson(all.at(i)).object();
                if (o.value("event").toString() != QLatin1String("in"))
                    continue;
                const QJsonArray a = QJsonDocument::fromJson(o.value("data").toString().toUtf8()).array();
                if (a.at(1).toString() == id && a.at(0).toInt() != 2) {
                    answer = a;
                    return true;
                }
            }
            return false;
        });
        return answer;
    }
};

} // namespace

TEST_F(Certificates, InstallMovesEachRootThroughItsStates)
{
    startRunning();
    const int from = peer.lineCount();
    struct Root {
        const char *type;
        const char *file;
        const char *backup;
    } roots[] = {{kCs, "RootCA_CS.pem", "RootCA_CS_BK.pem"}, {kMf, "RootCA_MF.pem", "RootCA_MF_BK.pem"}};
    for (const Root &r : roots) {
        SCOPED_TRACE(r.type);
        const QByteArray first = pki().first.certPem;
        const QByteArray second = pki().second.certPem;
        EXPECT_EQ(install(r.type, first), QStringLiteral("Accepted")); // none -> installed
        EXPECT_EQ(file(r.file), first);
        EXPECT_EQ(file(r.backup), QByteArray("-"));
        EXPECT_EQ(install(r.type, first), QStringLiteral("Failed")); // the same text
        EXPECT_EQ(install(r.type, second), QStringLiteral("Accepted")); // installed -> with backup
        EXPECT_EQ(file(r.file), second);
        EXPECT_EQ(file(r.backup), first);
        EXPECT_EQ(install(r.type, second), QStringLiteral("Failed"));
        EXPECT_EQ(install(r.type, pki().third.certPem), QStringLiteral("Rejected")); // a second replacement
        EXPECT_EQ(file(r.file), second);
        EXPECT_EQ(file(r.backup), first);
    }
    // one event 15 per refused replacement, none for the same text
    EXPECT_EQ(waitEventTypes(2, from),
              (QStringList{"InvalidCentralSystemCertificate", "InvalidCentralSystemCertificate"}));
    EXPECT_EQ(file("RootCA_CS.pem"), pki().second.certPem);
    expectAllValid();
}

TEST_F(Certificates, InvalidCertificatesAreRejectedWithEvents16Then15)
{
    startRunning();
    const int from = peer.lineCount();
    struct Case {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"expired", pki().expired.certPem},
        {"not yet valid", pki().notYetValid.certPem},
        {"not PEM", "MIIBszCCAVmgAwIBAgIBATAKBggqhkjOPQQDAjAVMRMwEQYDVQQDDApGaXJzdCBSb290"},
    };
    QStringList expected;
    for (const Case &c : cases) {
        EXPECT_EQ(install(kCs, c.text), QStringLiteral("Rejected")) << c.name;
        expected << "InvalidChargePointCertificate"
                 << "InvalidCentralSystemCertificate";
    }
    EXPECT_EQ(file("RootCA_CS.pem"), QByteArray("-"));
    EXPECT_EQ(waitEventTypes(6, from), expected);

    // a root folder that cannot hold the file: Rejected with event 15
    ASSERT_TRUE(QDir(tree->path(QStringLiteral("../cert"))).removeRecursively());
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert"), "a file where the folder belongs"));
    const int later = peer.lineCount();
    EXPECT_EQ(install(kMf, pki().first.certPem), QStringLiteral("Rejected"));
    EXPECT_EQ(waitEventTypes(1, later), QStringList{"InvalidCentralSystemCertificate"});
    expectAllValid();
}

TEST_F(Certificates, OnlyCaCertificatesAreInstalledAsRoots)
{
    startRunning();
    // an installed root stays as it is
    ASSERT_EQ(install(kMf, pki().first.certPem), QStringLiteral("Accepted"));
    const int from = peer.lineCount();
    struct Case {
        const char *name;
        QByteArray text;
    } cases[] = {
        {"server certificate", pki().server.certPem},
        {"self-signed, CA false", testsupport::makeSelfSigned(spec("Leaf", "05"), "critical,CA:FALSE").certPem},
        {"self-signed, no basic constraints", testsupport::makeSelfSigned(spec("Bare", "06"), nullptr).certPem},
        {"CA true, key usage without keyCertSign",
         testsupport::makeSelfSigned(spec("Sign CA", "07"), "critical,CA:TRUE", "critical,digitalSignature").certPem},
    };
    QStringList expected;
    for (const Case &c : cases) {
        EXPECT_EQ(install(kCs, c.text), QStringLiteral("Rejected")) << c.name;
        EXPECT_EQ(install(kMf, c.text), QStringLiteral("Rejected")) << c.name;
        expected << "InvalidCentralSystemCertificate"
                 << "InvalidCentralSystemCertificate";
    }
    EXPECT_EQ(file("RootCA_CS.pem"), QByteArray("-"));
    EXPECT_EQ(file("RootCA_MF.pem"), pki().first.certPem);
    EXPECT_EQ(file("RootCA_MF_BK.pem"), QByteArray("-"));
    EXPECT_EQ(waitEventTypes(int(expected.size()), from), expected);
    expectAllValid();
}

// A root the station's own verifier would refuse for its use is never
// written: a central-system root the TLS link cannot use would keep the
// station off its central system after the next disconnection, a
// manufacturer root the firmware check cannot use would refuse every package.
TEST_F(Certificates, RootsTheStationsVerifierCannotUseAreRejectedAndNothingIsWritten)
{
    startRunning();
    CertSpec unknown = spec("Unknown Critical Root", "21");
    unknown.unknownCriticalExtension = true;
    CertSpec codeSigning = spec("Code Signing Root", "22");
    codeSigning.extendedKeyUsage = "codeSigning";
    const CertSpec weak = spec("Weak Key Root", "23", testsupport::KeyKind::WeakRsa);
    struct Case {
        const char *name;
        QByteArray pem;
        const char *linkAnswer; // as the central system's root
        const char *firmwareAnswer; // as the manufacturer's root
    } cases[] = {
        {"an unknown critical extension", testsupport::makeCa(unknown).certPem, "Rejected", "Rejected"},
        {"an extended key usage without serverAuth", testsupport::makeCa(codeSigning).certPem, "Rejected", "Accepted"},
        {"a key below the link's security level", testsupport::makeCa(weak).certPem, "Rejected", "Accepted"},
    };
    int rejected = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int from = peer.lineCount();
        ASSERT_TRUE(QDir(tree->path(QStringLiteral("../cert"))).removeRecursively());
        EXPECT_EQ(install(kCs, c.pem), QLatin1String(c.linkAnswer));
        EXPECT_EQ(install(kMf, c.pem), QLatin1String(c.firmwareAnswer));
        EXPECT_EQ(file("RootCA_CS.pem"), QByteArray("-"));
        EXPECT_EQ(file("RootCA_MF.pem"), QByteArray(c.firmwareAnswer) == "Accepted" ? c.pem : QByteArray("-"));
        const int events = (QByteArray(c.linkAnswer) == "Rejected") + (QByteArray(c.firmwareAnswer) == "Rejected");
        QStringList expected;
        for (int i = 0; i < events; ++i)
            expected << QStringLiteral("InvalidCentralSystemCertificate");
        EXPECT_EQ(waitEventTypes(events, from), expected);
        rejected += events;
    }
    EXPECT_EQ(rejected, 4);
    // an installed root stays when a refused one comes to replace it
    ASSERT_EQ(install(kCs, pki().first.certPem), QStringLiteral("Accepted"));
    EXPECT_EQ(install(kCs, cases[0].pem), QStringLiteral("Rejected"));
    EXPECT_EQ(file("RootCA_CS.pem"), pki().first.certPem);
    EXPECT_EQ(file("RootCA_CS_BK.pem"), QByteArray("-"));
    expectAllValid();
}

TEST_F(Certificates, ACertificateTypeOutsideTheSchemaIsAPropertyConstraintViolation)
{
    startRunning();
    const int from = peer.lineCount();
    const QString pem = QString::fromLatin1(pki().first.certPem);
    const QJsonArray bad =
        rawCall(QJsonArray{2, "c1", "InstallCertificate",
                           QJsonObject{{"certificateType", "CentralSystemRootCertificateX"}, {"certificate", pem}}});
    ASSERT_EQ(bad.size(), 5);
    EXPECT_EQ(bad.at(0).toInt(), 4);
    EXPECT_EQ(bad.at(2).toString(), QStringLiteral("PropertyConstraintViolation"));
    EXPECT_EQ(file("RootCA_CS.pem"), QByteArray("-"));
    // the schema's values are exact: another letter case is outside them too
    const QJsonArray lower =
        rawCall(QJsonArray{2, "c3", "InstallCertificate",
                           QJsonObject{{"certificateType", "manufacturerrootcertificate"}, {"certificate", pem}}});
    ASSERT_EQ(lower.size(), 5);
    EXPECT_EQ(lower.at(2).toString(), QStringLiteral("PropertyConstraintViolation"));
    EXPECT_EQ(file("RootCA_MF.pem"), QByteArray("-"));

    const QJsonArray good =
        rawCall(QJsonArray{2, "c2", "InstallCertificate",
                           QJsonObject{{"certificateType", "ManufacturerRootCertificate"}, {"certificate", pem}}});
    ASSERT_EQ(good.size(), 3);
    EXPECT_EQ(good.at(2).toObject().value("status").toString(), QStringLiteral("Accepted"));
    EXPECT_EQ(file("RootCA_MF.pem"), pki().first.certPem);
    // real time in which an unwanted security event would go out
    QThread::msleep(300);
    EXPECT_TRUE(events(from).isEmpty());
}

TEST_F(Certificates, InstalledIdsCarryTheHashDataOfTheInstalledRoot)
{
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert/RootCA_CS.pem"), pki().first.certPem));
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert/RootCA_MF.pem"), pki().longNamed.certPem));
    startLoggedIn45();

    struct Case {
        const char *type;
        QByteArray pem;
        const char *serial;
    } cases[] = {
        {kCs, pki().first.certPem, "a:1b:2c:3d:4e"},
        {kMf, pki().longNamed.certPem, "7f:01:02:03:04:05:06:07:08:09:0a:0b:0c:0"},
    };
    for (const Case &c : cases) {
        const QJsonObject answer = installedIds(c.type);
        EXPECT_EQ(answer.value("status").toString(), QStringLiteral("Accepted")) << c.type;
        const QJsonArray list = answer.value("certificateHashData").toArray();
        ASSERT_EQ(list.size(), 1) << c.type;
        const QJsonObject data = list.first().toObject();
        EXPECT_EQ(data, sha256(c.pem)) << c.type;
        EXPECT_EQ(data.value("serialNumber").toString(), QLatin1String(c.serial)) << c.type;
        EXPECT_EQ(data.value("issuerNameHash").toString().size(), 64);
        EXPECT_EQ(data.value("issuerKeyHash").toString(), data.value("issuerKeyHash").toString().toLower());
    }

    // only the backup present, or a file without a certificate: NotFound
    ASSERT_TRUE(QFile::rename(tree->path(QStringLiteral("../cert/RootCA_MF.pem")),
                              tree->path(QStringLiteral("../cert/RootCA_MF_BK.pem"))));
    EXPECT_EQ(installedIds(kMf), (QJsonObject{{"status", "NotFound"}}));
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert/RootCA_CS.pem"), "not a certificate"));
    EXPECT_EQ(installedIds(kCs), (QJsonObject{{"status", "NotFound"}}));
    expectAllValid();
}

TEST_F(Certificates, DeleteRestoresTheBackupAndNeverLeavesTheLinkWithoutARoot)
{
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert/RootCA_CS.pem"), pki().first.certPem));
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert/RootCA_CS_BK.pem"), pki().second.certPem));
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert/RootCA_MF.pem"), pki().longNamed.certPem));
    startLoggedIn45();

    QJsonObject upper = sha256(pki().first.certPem);
    upper["issuerNameHash"] = upper.value("issuerNameHash").toString().toUpper();
    upper["issuerKeyHash"] = upper.value("issuerKeyHash").toString().toUpper();
    EXPECT_EQ(remove(upper), QStringLiteral("NotFound"));
    EXPECT_EQ(file("RootCA_CS.pem"), pki().first.certPem);

    // the backup takes the deleted root's place
    EXPECT_EQ(remove(sha256(pki().first.certPem)), QStringLiteral("Accepted"));
    EXPECT_EQ(file("RootCA_CS.pem"), pki().second.certPem);
    EXPECT_EQ(file("RootCA_CS_BK.pem"), QByteArray("-"));

    // the link's only root stays
    EXPECT_EQ(remove(sha256(pki().second.certPem)), QStringLiteral("Failed"));
    EXPECT_EQ(file("RootCA_CS.pem"), pki().second.certPem);

    // SHA-512 hash data fit and match; the manufacturer root may go
    const QJsonObject sha512 = hashData(pki().longNamed.certPem, QCryptographicHash::Sha512, "SHA512");
    ASSERT_EQ(sha512.value("issuerNameHash").toString().size(), 128);
    EXPECT_EQ(remove(sha512), QStringLiteral("Accepted"));
    EXPECT_EQ(file("RootCA_MF.pem"), QByteArray("-"));
    EXPECT_EQ(remove(sha512), QStringLiteral("NotFound"));

    // a file without a certificate has no hash data: empty texts match nothing
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert/RootCA_MF.pem"), "not a certificate"));
    EXPECT_EQ(remove(QJsonObject{
                  {"hashAlgorithm", "SHA256"}, {"issuerNameHash", ""}, {"issuerKeyHash", ""}, {"serialNumber", ""}}),
              QStringLiteral("NotFound"));
    EXPECT_EQ(file("RootCA_MF.pem"), QByteArray("not a certificate"));
    expectAllValid();
}

TEST_F(Certificates, ANewCentralSystemRootIsTrustedFromTheNextConnect)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write("first.pem", pki().server.certPem) && write("first.key", pki().server.keyPem));
    ASSERT_TRUE(write("second.pem", pki().secondServer.certPem) && write("second.key", pki().secondServer.keyPem));
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert/RootCA_CS.pem"), pki().first.certPem));
    linkTls = true;
    peerArgs << "--tls-cert=" + dir.filePath("first.pem") << "--tls-key=" + dir.filePath("first.key");
    startLoggedIn45();

    EXPECT_EQ(install(kCs, pki().second.certPem), QStringLiteral("Accepted"));

    // a central system whose server certificate comes from the new root
    testsupport::requireCentralSystemPeer();
    testsupport::PeerProcess second;
    const int secondPort = closedPort();
    ASSERT_TRUE(second.start(QStringLiteral("node"),
                             {testsupport::peerScript(QStringLiteral("cs16.js")), QString::number(secondPort),
                              "--tls-cert=" + dir.filePath("second.pem"), "--tls-key=" + dir.filePath("second.key")}));
    auto has = [](const char *event) {
        return [event](const QByteArray &l) {
            return QJsonDocument::fromJson(l).object().value("event").toString() == QLatin1String(event);
        };
    };
    ASSERT_GE(second.waitForLine(has("listening"), 15000), 0);
    linkPort = secondPort;
    script(R"({"cmd":"close"})");
    ASSERT_TRUE(advanceUntil([&] { return second.waitForLine(has("connect"), 0) >= 0; }, kLinkLossSecs, reader))
        << "the new root was not trusted";
    ASSERT_TRUE(waitUntil([&] {
        tick();
        return writer->GetloginSignal() == 1;
    })) << "no login with the new central system";
    for (const QJsonObject &l : second.jsonLines())
        EXPECT_TRUE(l.value("event").toString() != QLatin1String("invalid")) << QJsonDocument(l).toJson().constData();
    // stop the station before its peer goes
    reader->requestStop();
    writer->requestStop();
    CSocketUtil::shutdownSocket(0, SHUT_RDWR);
    reader->wait();
    writer->wait();
}
