// The setting files delivered in defaults/setting (laid out by scripts/run)
// load through the store: local central system, built-in OCPP 1.6 keys and
// the installation's customer key, stored protected after the first read.
#include "CIniRW.h"

#include "ConfigTree.h"
#include "secret/SecretBox.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <cstring>

TEST(DefaultSettings, DeliveredFilesLoad)
{
    const QByteArray source = qgetenv("TCU_SOURCE_DIR");
    if (source.isEmpty())
        GTEST_SKIP() << "TCU_SOURCE_DIR not set";
    ConfigTree tree;
    const QDir defaults(QString::fromLocal8Bit(source) + QStringLiteral("/defaults/setting"));
    const QStringList names{"install_defaults.ini", "sys_param_DC.ini", "sys_param_AC.ini",
                            "ocpp_key_DC.ini", "ocpp_key_AC.ini"};
    for (const QString &name : names) {
        QFile f(defaults.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(name);
        ASSERT_TRUE(tree.writeFile("../setting/" + name, f.readAll()));
    }

    const _OCPP16_KEYS builtIn;
    CIniRW rw;
    for (const char *file : {OCPP_KEY_AC_FILE, OCPP_KEY_DC_FILE, SYS_PARAM_AC_FILE, SYS_PARAM_DC_FILE})
        ASSERT_TRUE(rw.IniFileRead(file, "", "", nullptr));
    for (int pile = 0; pile < PILE_COUNT; ++pile) {
        SCOPED_TRACE(pile);
        EXPECT_EQ(std::memcmp(&ocpp16_keys[pile], &builtIn, sizeof builtIn), 0) << "key files hold the built-in values";
        const _SYS_pile_PARAM &p = g_SYS_pileparam[pile];
        EXPECT_TRUE(QByteArray(p.ocppUrl).startsWith("ws://127.0.0.1:"));
        EXPECT_STREQ(p.serverIP, "127.0.0.1");
        EXPECT_EQ(p.ocppVersion, 1);
        EXPECT_EQ(p.PlatformType, 0);
        EXPECT_STREQ(p.qeb_ocpp_key, TEST_CUSTOMER_KEY);
        EXPECT_TRUE(SecretBox::isProtected(
            tree.raw(pile == 0 ? "../setting/sys_param_DC.ini" : "../setting/sys_param_AC.ini", "SYS/qeb_ocpp_key")
                .toString()));
    }
    EXPECT_EQ(g_SYS_pileparam[0].Qun_Cnt, 2);
    // Every key the settings screens may write one at a time is present.
    EXPECT_TRUE(rw.IniFileWrite(SYS_PARAM_DC_FILE, "SYS", "qrCode", QStringLiteral("https://pay.example/1")));
    EXPECT_TRUE(rw.IniFileWrite(SYS_PARAM_DC_FILE, "SYS", "password", QStringLiteral("pw")));
}
