// AuthorizationKey: which values are taken, and that the decoded bytes are the
// password exactly, sealed in the parameter file and sent as they are.
#include "CIniRW.h"
#include "CSocketUtil.h"
#include "Ocpp16AuthorizationKey.h"
#include "PeerProcess.h"
#include "TempWorkTree.h"
#include "WebSocketHandshake.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <gtest/gtest.h>

TEST(AuthorizationKey, OnlySixteenToTwentyBytesOfHexAreTaken)
{
    struct Case {
        const char *hex;
        bool ok;
    } cases[] = {
        {"00112233445566778899aabbccddeeff", false}, // a zero byte cannot be a password byte
        {"11223344556677889900aabbccddeeff", false},
        {"112233445566778899aabbccddeeff11", true}, // 16 bytes
        {"112233445566778899AABBCCDDEEFF1122334455", true}, // 20 bytes
        {"112233445566778899aabbccddeeff1", false}, // odd
        {"112233445566778899aabbccddeeff112233445566", false}, // 21 bytes
        {"1122334455667788", false}, // 8 bytes
        {"112233445566778899aabbccddeeff1g", false},
        {"11 2233445566778899aabbccddeeff11", false},
        {"", false},
    };
    for (const Case &c : cases) {
        QByteArray bytes;
        EXPECT_EQ(ocpp16::decodeAuthorizationKey(c.hex, bytes), c.ok) << c.hex;
        if (c.ok) {
            EXPECT_EQ(bytes, QByteArray::fromHex(c.hex));
        }
    }
}

TEST(AuthorizationKey, RawBytesAreSealedAtRestAndSentAsTheyAre)
{
    testsupport::TempWorkTree tree;
    const QString file = tree.path(QStringLiteral("../setting/sys_param_DC.ini"));
    _SYS_pile_PARAM &p = g_SYS_pileparam[0];
    copyText(p.password, "old-pass");

    // no parameter file: refused, the old password stays
    EXPECT_FALSE(ocpp16::changeAuthorizationKey(0, "ff80c3282233445566778899aabbccdd"));
    EXPECT_STREQ(p.password, "old-pass");

    ASSERT_TRUE(QFile::copy(testsupport::peerScript(QStringLiteral("../../defaults/setting/sys_param_DC.ini")), file));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray hex = "ff80c3282233445566778899aabbccdd"; // not UTF-8
    const QByteArray raw = QByteArray::fromHex(hex);
    ASSERT_TRUE(ocpp16::changeAuthorizationKey(0, hex));
    EXPECT_EQ(textOf(p.password), raw);

    // neither the hex nor the bytes appear in any file of the working tree
    QDirIterator it(tree.path(QStringLiteral("..")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        EXPECT_FALSE(all.contains(raw) || all.toLower().contains(hex)) << it.filePath().toStdString();
    }

    // read back from the file at the next start: the same bytes
    copyText(p.password, "");
    CIniRW().IniFileRead(QStringLiteral(SYS_PARAM_DC_FILE), QString(), QString(), nullptr);
    EXPECT_EQ(textOf(p.password), raw);

    ws::HandshakeConfig cfg;
    cfg.ssl = true;
    cfg.serverIP = "127.0.0.1";
    cfg.serverPort = 443;
    cfg.ocppUrl = "/ocpp/";
    cfg.pileCode = "CP001";
    cfg.password = textOf(p.password);
    cfg.ocppVersion = 1;
    const QByteArray request = ws::WebSocketHandshake::buildRequest(cfg, "key");
    EXPECT_TRUE(request.contains("Authorization: Basic " + ("CP001:" + raw).toBase64() + "\r\n"));
    EXPECT_FALSE(ws::WebSocketHandshake::buildRequest(cfg, "key", true).contains(("CP001:" + raw).toBase64()));
    copyText(p.password, "");
}
