// The central-system password on the link: Basic authorisation goes only over
// TLS, and an AuthorizationKey change makes the station log in again with the
// new password while no clear copy of it is left in the working tree.
#include "RemoteFixture.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "TestCa.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace {

struct Pki {
    testsupport::KeyAndCert ca = testsupport::makeCa("Central System Test CA");
    testsupport::KeyAndCert server = testsupport::issueServer(ca, "localhost");
};

const Pki &pki()
{
    static const Pki p;
    return p;
}

const char kOldPassword[] = "old-pass-1234";

class PasswordLinkFixture : public RemoteFixture {
protected:
    void SetUp() override
    {
        RemoteFixture::SetUp();
        savedPile = g_SYS_pileparam[0];
        CDb::initLogDb();
        // the station reaches the central system through its own pile parameters
        CSocketUtil::setConfigSource(nullptr);
        _SYS_pile_PARAM &p = g_SYS_pileparam[0];
        copyText(p.serverIP, "127.0.0.1");
        p.serverPort = port;
        copyText(p.ocppUrl, "/ocpp/");
        p.handShakeType = 0;
        p.qeb_customized = 0;
        copyText(p.password, kOldPassword);
        ASSERT_TRUE(QFile::copy(testsupport::peerScript(QStringLiteral("../../defaults/setting/sys_param_DC.ini")),
                                tree->path(QStringLiteral("../setting/sys_param_DC.ini"))));
    }
    void TearDown() override
    {
        RemoteFixture::TearDown();
        g_SYS_pileparam[0] = savedPile;
    }

    // The central system listens with TLS; the station trusts its CA.
    void useTls()
    {
        ASSERT_TRUE(certDir.isValid());
        const QString cert = certDir.filePath(QStringLiteral("server.pem"));
        const QString key = certDir.filePath(QStringLiteral("server.key"));
        ASSERT_TRUE(writeTo(cert, pki().server.certPem));
        ASSERT_TRUE(writeTo(key, pki().server.keyPem));
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert/RootCA_CS.pem"), pki().ca.certPem));
        peerArgs << QStringLiteral("--tls-cert=") + cert << QStringLiteral("--tls-key=") + key;
        g_SYS_pileparam[0].ssl = 1;
    }

    static bool writeTo(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    // The handshake line at or after from.
    QJsonObject handshakeFrom(int from)
    {
        const int at = waitEvent(QStringLiteral("handshake"), QString(), from);
        EXPECT_GE(at, 0) << "no handshake";
        return line(at);
    }

    // The user:password bytes of a Basic Authorization header; empty for anything else.
    static QByteArray basicCredentials(const QJsonObject &handshake)
    {
        const QByteArray header = handshake.value(QStringLiteral("authorization")).toString().toLatin1();
        if (!header.startsWith("Basic "))
            return QByteArray();
        return QByteArray::fromBase64(header.mid(6));
    }

    _SYS_pile_PARAM savedPile;
    QTemporaryDir certDir;
};

} // namespace

TEST_F(PasswordLinkFixture, PlainLinkCarriesNoCredentials)
{
    ASSERT_NO_FATAL_FAILURE(startAll());
    bootAndLogin();
    const QJsonObject hs = handshakeFrom(0);
    EXPECT_FALSE(hs.value(QStringLiteral("tls")).toBool());
    EXPECT_TRUE(hs.value(QStringLiteral("authorization")).isNull())
        << hs.value("authorization").toString().toStdString();
}

TEST_F(PasswordLinkFixture, AuthorizationKeyOverTlsReconnectsWithTheNewPasswordAndKeepsNoClearCopy)
{
    useTls();
    ASSERT_NO_FATAL_FAILURE(startAll());
    bootAndLogin();
    const QJsonObject first = handshakeFrom(0);
    EXPECT_TRUE(first.value(QStringLiteral("tls")).toBool());
    EXPECT_EQ(basicCredentials(first), QByteArray("CP001:") + kOldPassword);

    // 20 bytes, not all of them printable text
    const QByteArray hex = "a1b2c3d4e5f60718293a4b5c6d7e8f90fe12ab34";
    const QByteArray raw = QByteArray::fromHex(hex);
    const int from = peer.lineCount();
    EXPECT_EQ(status(call(QStringLiteral("ChangeConfiguration"),
                          QJsonObject{{"key", "AuthorizationKey"}, {"value", QString::fromLatin1(hex)}})),
              QStringLiteral("Accepted"));
    ASSERT_GE(waitEvent(QStringLiteral("disconnect"), QString(), from), 0) << "the link was not dropped";
    ASSERT_TRUE(reconnected(from));
    const QJsonObject second = handshakeFrom(from);
    EXPECT_TRUE(second.value(QStringLiteral("tls")).toBool());
    EXPECT_EQ(basicCredentials(second), QByteArray("CP001:") + raw);
    bootAndLogin(); // and it boots again on the new connection

    // every log row written so far reaches the log database
    for (int i = 0; i < 5; ++i)
        CDb::DequeueLogDataAndInsertLogDb();
    const QByteArray forms[] = {raw, hex, hex.toUpper(), (QByteArray("CP001:") + raw).toBase64()};
    bool sawLogRow = false;
    QDirIterator it(tree->path(QStringLiteral("..")), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << it.filePath().toStdString();
        const QByteArray all = f.readAll();
        sawLogRow = sawLogRow || all.contains("ChangeConfiguration");
        for (const QByteArray &form : forms)
            EXPECT_FALSE(all.contains(form)) << it.filePath().toStdString();
    }
    EXPECT_TRUE(sawLogRow) << "the received request was not logged: the search proves nothing";
    expectAllValid();
}
