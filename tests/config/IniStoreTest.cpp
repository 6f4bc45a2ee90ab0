// Whole-file and single-key access, path dispatch and file handling of the
// INI parameter store.
#include "CIniRW.h"

#include "ConfigTree.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The store compares the path text itself, so tests use the macros' exact spelling; another
// spelling of the same file is not dispatched.
const QString kDc = QStringLiteral(SYS_PARAM_DC_FILE);
const QString kKeyDc = QStringLiteral(OCPP_KEY_DC_FILE);

} // namespace

// Single-key access works on the file and reports a missing key by returning false. Refused calls
// must leave both the caller's variant and the file as they were.
TEST(IniStore, SingleKeyReadAndWriteExistingKeysOnly)
{
    ConfigTree tree;
    const QByteArray original = "[SYS]\npileCode=P1\nserverPort=8080\n";
    tree.writeFile("../setting/sys_param_DC.ini", original);
    CIniRW rw;

    // The marker text shows whether a read assigned the variant: a hit replaces it, a miss must
    // not.
    QVariant v(QStringLiteral("untouched"));
    ASSERT_TRUE(rw.IniFileRead(kDc, "SYS", "serverPort", &v));
    EXPECT_EQ(v.toInt(), 8080);

    v = QStringLiteral("untouched");
    EXPECT_FALSE(rw.IniFileRead(kDc, "SYS", "qrCode", &v));
    EXPECT_FALSE(rw.IniFileRead(kDc, "Other", "serverPort", &v));
    EXPECT_EQ(v.toString(), QStringLiteral("untouched"));

    // A missing key is never created, in any group.
    EXPECT_FALSE(rw.IniFileWrite(kDc, "SYS", "qrCode", QStringLiteral("https://x")));
    // pileCode exists, but in SYS. Group and key are matched together, so the same name in another
    // group counts as missing.
    EXPECT_FALSE(rw.IniFileWrite(kDc, "QRCode", "pileCode", QStringLiteral("P9")));
    // The comparison is byte for byte, so a refused write may not even reformat the file.
    EXPECT_EQ(tree.readFile("../setting/sys_param_DC.ini"), original);

    ASSERT_TRUE(rw.IniFileWrite(kDc, "SYS", "serverPort", 9090));
    ASSERT_TRUE(rw.IniFileWrite(kDc, "SYS", "pileCode", QStringLiteral("站点-7")));
    EXPECT_EQ(tree.raw("../setting/sys_param_DC.ini", "SYS/serverPort").toInt(), 9090);
    ASSERT_TRUE(rw.IniFileRead(kDc, "SYS", "pileCode", &v));
    EXPECT_EQ(v.toString(), QStringLiteral("站点-7"));
    // Checked on the raw bytes because QSettings without a UTF-8 codec would store these
    // characters as escapes, which still read back correctly.
    EXPECT_TRUE(tree.readFile("../setting/sys_param_DC.ini").contains("站点-7")) << "UTF-8 on disk";
}

// Writes with and without a group fail on a missing file and leave no empty file behind, which a
// plain QSettings write would create.
TEST(IniStore, MissingFileIsNeverCreatedByWrites)
{
    ConfigTree tree;
    CIniRW rw;
    struct Case {
        const char *file;
        const char *group;
    } cases[] = {
        {SYS_PARAM_DC_FILE, ""},   {SYS_PARAM_DC_FILE, "SYS"},  {OCPP_KEY_DC_FILE, ""},
        {OCPP_KEY_AC_FILE, "KEY"}, {SYS_STANDARD_FILE, "DATA"},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(rw.IniFileWrite(c.file, c.group, "pileCode", 1)) << c.file << " " << c.group;
        EXPECT_FALSE(QFile::exists(c.file)) << c.file;
    }
    QVariant v;
    EXPECT_FALSE(rw.IniFileRead(kDc, "SYS", "pileCode", &v));
    EXPECT_FALSE(QFile::exists(kDc));
    // A whole read of a missing key file behaves as an empty file and makes none.
    EXPECT_TRUE(rw.IniFileRead(kKeyDc, "", "", nullptr));
    // This differs from the system parameter files, which a whole read creates with a few
    // defaults.
    EXPECT_FALSE(QFile::exists(kKeyDc));
    EXPECT_EQ(ocpp16_keys[0].HeartbeatInterval, 30);
}

// A path that is not dispatched is accepted and ignored: whole reads and writes return true but
// touch neither record nor file. A true result is therefore no proof that anything was loaded.
TEST(IniStore, OnlyTheExactPathIsDispatched)
{
    ConfigTree tree;
    const QByteArray content = "[SYS]\npileCode=FROMFILE\nserverPort=1\n";
    // Some spellings resolve to the real file and others name separate files where case matters,
    // so a store that normalised paths or ignored case would fail here.
    const char *variants[] = {
        "./../setting/sys_param_DC.ini",      "../setting/./sys_param_DC.ini", "../setting//sys_param_DC.ini",
        "../setting/SYS_PARAM_DC.ini",        "../setting/sys_param_dc.ini",   "sys_param_DC.ini",
        "../bin/../setting/sys_param_DC.ini",
    };
    tree.writeFile("../setting/sys_param_DC.ini", content);
    tree.writeFile("../setting/SYS_PARAM_DC.ini", content);
    tree.writeFile("../setting/sys_param_dc.ini", content);
    tree.writeFile("sys_param_DC.ini", content);
    // The record and the files hold different codes, so a wrong load shows as FROMFILE and a wrong
    // save changes the file bytes.
    std::strcpy(g_SYS_pileparam[0].pileCode, "MEMORY");
    CIniRW rw;
    for (const char *file : variants) {
        EXPECT_TRUE(rw.IniFileRead(file, "", "", nullptr)) << file;
        EXPECT_STREQ(g_SYS_pileparam[0].pileCode, "MEMORY") << file;
        EXPECT_TRUE(rw.IniFileWrite(file, "", "", QVariant())) << file;
    }
    EXPECT_EQ(tree.readFile("../setting/sys_param_DC.ini"), content);
    EXPECT_EQ(tree.readFile("../setting/SYS_PARAM_DC.ini"), content);
    EXPECT_EQ(tree.readFile("sys_param_DC.ini"), content);

    // sys_standard.ini is not a whole-file file of the store.
    tree.writeFile("../setting/sys_standard.ini", "[SYS]\npileCode=STD\n");
    EXPECT_TRUE(rw.IniFileRead(SYS_STANDARD_FILE, "", "", nullptr));
    EXPECT_STREQ(g_SYS_pileparam[0].pileCode, "MEMORY");
    EXPECT_TRUE(rw.IniFileWrite(SYS_STANDARD_FILE, "", "", QVariant()));
    EXPECT_EQ(tree.readFile("../setting/sys_standard.ini"), QByteArray("[SYS]\npileCode=STD\n"));

    // The exact path is read.
    EXPECT_TRUE(rw.IniFileRead(kDc, "", "", nullptr));
    // This proves the content was loadable all along, so the MEMORY results above came from the
    // path spelling alone.
    EXPECT_STREQ(g_SYS_pileparam[0].pileCode, "FROMFILE");
}

// IniFileWriteKey is the creating counterpart of IniFileWrite: it adds a missing key or file, but
// still needs a group and an existing folder.
TEST(IniStore, WriteKeyCreatesTheKeyAndTheFileAndSealsSecrets)
{
    ConfigTree tree;
    CIniRW rw;
    const QString standard = QStringLiteral(SYS_STANDARD_FILE);
    // Guards the precondition; with a file already there the first write would not test creation.
    ASSERT_FALSE(QFile::exists(standard));

    // A missing file is made with its key; a second key joins it.
    ASSERT_TRUE(rw.IniFileWriteKey(standard, "BMSDOUBLMOD", "BMS_index0", 2));
    ASSERT_TRUE(rw.IniFileWriteKey(standard, "SYS", "gun_cn1", 3));
    EXPECT_EQ(tree.raw("../setting/sys_standard.ini", "BMSDOUBLMOD/BMS_index0").toInt(), 2);
    EXPECT_EQ(tree.raw("../setting/sys_standard.ini", "SYS/gun_cn1").toInt(), 3);

    // A missing key of an existing file is created, the others are kept.
    tree.writeFile("../setting/sys_param_DC.ini", "[SYS]\npileCode=P1\n");
    ASSERT_TRUE(rw.IniFileWriteKey(kDc, "SYS", "hmi_password_type", 0));
    EXPECT_EQ(tree.raw("../setting/sys_param_DC.ini", "SYS/hmi_password_type").toString(), QStringLiteral("0"));
    EXPECT_EQ(tree.raw("../setting/sys_param_DC.ini", "SYS/pileCode").toString(), QStringLiteral("P1"));

    // A secret key is sealed on disk and read back clear.
    ASSERT_TRUE(rw.IniFileWriteKey(kDc, "SYS", "wifi_pass", QStringLiteral("Wifi-Secret-9")));
    EXPECT_FALSE(tree.readFile("../setting/sys_param_DC.ini").contains("Wifi-Secret-9"));
    // The prefix marks a sealed value, which lets a reader tell it from clear text.
    EXPECT_TRUE(
        tree.raw("../setting/sys_param_DC.ini", "SYS/wifi_pass").toString().startsWith(QStringLiteral("enc:v1:")));
    QVariant v;
    ASSERT_TRUE(rw.IniFileRead(kDc, "SYS", "wifi_pass", &v));
    EXPECT_EQ(v.toString(), QStringLiteral("Wifi-Secret-9"));

    // Nothing to write into: no group, or a folder where the file should be.
    EXPECT_FALSE(rw.IniFileWriteKey(kDc, "", "pileCode", 1));
    ASSERT_TRUE(QDir().mkpath(tree.path("../setting/folder.ini")));
    EXPECT_FALSE(rw.IniFileWriteKey(QStringLiteral("../setting/folder.ini"), "SYS", "x", 1));
    // Only the file is created, not its parent folder, so a path into a missing folder fails.
    EXPECT_FALSE(rw.IniFileWriteKey(QStringLiteral("../nofolder/x.ini"), "SYS", "x", 1));
}
