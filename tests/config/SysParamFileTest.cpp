// Group SYS of the system parameter files: round trip of the written keys,
// cuts, clamps, defaults written back, secrets and the Modbus serial number.
#include "CIniRW.h"

#include "ConfigTree.h"
#include "secret/SecretBox.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using P = _SYS_pile_PARAM;

namespace {

// The DC file belongs to g_SYS_pileparam[0] and the AC file to g_SYS_pileparam[1].
const QString kDc = QStringLiteral(SYS_PARAM_DC_FILE);
const QString kAc = QStringLiteral(SYS_PARAM_AC_FILE);

// One key of the round trip: how to put its value into a record, how to read it back, and the
// expected result. Numbers are compared as text too, so that one list can hold members of
// different types.
struct FieldCase {
    const char *key;
    std::function<void(P &)> set;
    std::function<QString(const P &)> get;
    QString expected;
};

// The member name serves as the key name through #f, so both must be spelled alike. The member
// must be a char array for sizeof to give its size, and the value a string literal for
// QStringLiteral. A value too long for the field is cut by snprintf and then fails the comparison
// with the full text.
#define TEXT_CASE(f, v)                                                                                                   \
    FieldCase                                                                                                             \
    {                                                                                                                     \
#f, [](P                                                                                                          \
               & p) { std::snprintf(p.f, sizeof p.f, "%s", v); },                                                         \
                                                               [](const P &                                               \
                                                                      p) { return QString::fromUtf8(p.f); },              \
                                                                                                          QStringLiteral( \
                                                                                                              v)          \
    }
// The expected text comes from the literal and the actual text from the member, so a value outside
// the member's range is narrowed and shows up as a mismatch.
#define INT_CASE(f, v)                                                                                                 \
    FieldCase                                                                                                          \
    {                                                                                                                  \
#f, [](P & p) { p.f = v; }, [](const P &p) { return QString::number(p.f); }, QString::number(v)                \
    }

// The 53 keys the whole-file write stores, with values that differ per key.
std::vector<FieldCase> writtenKeys()
{
    // Several values probe the format or a limit: commas, equals sign, semicolon and hash in
    // texts, a non-ASCII letter in the password, a negative SYS_officetime, 255 in use_wifi, and a
    // chargeBoxSerialNumber of exactly 24 characters. A key added to the whole-file write belongs
    // here as well, and the counts in the test below change with it.
    return {
        TEXT_CASE(pileCode, "PILE-0001"),
        INT_CASE(Qun_Cnt, 2),
        INT_CASE(Pile_Max_Cur, 65000),
        INT_CASE(Pile_Min_Cur, 60),
        INT_CASE(pile_Max_PW, 360),
        INT_CASE(SYS_officetime, -300),
        TEXT_CASE(password, "Sëcret,pass=word"),
        TEXT_CASE(ocppUrl, "ws://127.0.0.1:9000/ocpp/"),
        TEXT_CASE(serverIP, "10.1.2.3"),
        INT_CASE(serverPort, 9000),
        INT_CASE(use_dhcp, 1),
        INT_CASE(use_eth0, 1),
        INT_CASE(use_wifi, 255),
        INT_CASE(use_4g, 3),
        TEXT_CASE(CheckNetWorkOnlineAddr1, "a1.example"),
        INT_CASE(CheckNetWorkOnlineAddr1Port, 81),
        TEXT_CASE(CheckNetWorkOnlineAddr2, "a2.example"),
        INT_CASE(CheckNetWorkOnlineAddr2Port, 82),
        TEXT_CASE(CheckNetWorkOnlineAddr3, "a3.example"),
        INT_CASE(CheckNetWorkOnlineAddr3Port, 83),
        TEXT_CASE(localIP_wifi, "192.168.4.2"),
        TEXT_CASE(localMask_wifi, "255.255.255.0"),
        TEXT_CASE(localGateway_wifi, "192.168.4.1"),
        TEXT_CASE(localBroadcast_wifi, "192.168.4.255"),
        TEXT_CASE(wifi_userName, "Station WLAN"),
        TEXT_CASE(wifi_pass, "wifi pass; #1"),
        TEXT_CASE(localIP, "192.168.1.20"),
        TEXT_CASE(localdns, "8.8.4.4"),
        TEXT_CASE(localMask, "255.255.0.0"),
        TEXT_CASE(localGateway, "192.168.1.1"),
        TEXT_CASE(localBroadcast, "192.168.255.255"),
        INT_CASE(localPort, 4567),
        INT_CASE(ssl, 1),
        TEXT_CASE(localIP_ccm, "172.16.0.1"),
        TEXT_CASE(localMask_ccm, "255.255.255.240"),
        TEXT_CASE(localGateway_ccm, "172.16.0.14"),
        TEXT_CASE(localBroadcast_ccm, "172.16.0.15"),
        INT_CASE(PlatformType, 1),
        INT_CASE(handShakeType, 1),
        INT_CASE(ocppVersion, 2),
        TEXT_CASE(chargeBoxSerialNumber, "CBSN-24-CHARS-0123456789"),
        TEXT_CASE(chargePointSerialNumber, "CPSN-1"),
        TEXT_CASE(chargePointModel, "DC-120"),
        TEXT_CASE(chargePointVendor, "Vendor, Ltd."),
        TEXT_CASE(iccid, "89860000000000000001"),
        TEXT_CASE(imsi, "460001234567890"),
        TEXT_CASE(meterSerialNumber, "M-77"),
        TEXT_CASE(meterType, "DCM-3"),
        INT_CASE(Phase, 3),
        INT_CASE(CanAcceptReservations, 1),
        TEXT_CASE(qrCode, "https://pay.example/q?pile=1&gun=2"),
        INT_CASE(gun_connection_time, 9),
        TEXT_CASE(ftpsCert, "../cert/ftps.pem"),
    };
}

// Keys only read: the whole-file write must leave them as they are.
const char kReadOnlyKeys[] = "pile_StopCharging_lowCurrent=55\nvin_start_en=1\npassword_start_en=1\ndouble_start_en=1\n"
                             "soc_strategy_value=90\nbillFEEShow=1\nuse_shelf=1\nqeb_customized=1\n";

} // namespace

// Starts with a file that holds only keys the whole write does not store. The write has to add the
// 53 others, unlike a single-key write, which refuses a missing key. The record is then reset and
// loaded, so the values compared come from the file.
TEST(SysParamFile, EveryWrittenKeyRoundTripsAndReadOnlyKeysStay)
{
    ConfigTree tree;
    tree.layOutInstallDefaults();
    tree.writeFile("../setting/sys_param_AC.ini", QByteArray("[SYS]\n") + kReadOnlyKeys + "qeb_ocpp_key=K\n");
    const auto cases = writtenKeys();
    // Guards the list itself; the key count below relies on it.
    ASSERT_EQ(cases.size(), 53u);
    for (const auto &c : cases)
        c.set(g_SYS_pileparam[1]);
    // These two differ from the file's 55 and 90, so a write that stored read-only members would
    // be seen.
    g_SYS_pileparam[1].pile_StopCharging_lowCurrent = 999; // memory only
    g_SYS_pileparam[1].soc_strategy_value = 100;

    CIniRW rw;
    ASSERT_TRUE(rw.IniFileWrite(kAc, "", "", QVariant()));

    // Opened with plain QSettings, so the stored form is checked without the store's own
    // conversions.
    QSettings file(tree.path("../setting/sys_param_AC.ini"), QSettings::IniFormat);
    file.setIniCodec("UTF-8");
    file.beginGroup("SYS");
    // The nine are the eight keys of kReadOnlyKeys and qeb_ocpp_key, 62 keys in all.
    EXPECT_EQ(file.childKeys().size(), 53 + 9) << "written keys plus the untouched read-only ones";
    EXPECT_EQ(file.value("pile_StopCharging_lowCurrent").toInt(), 55);
    EXPECT_EQ(file.value("soc_strategy_value").toInt(), 90);
    EXPECT_EQ(file.value("pileCode").toString(), QStringLiteral("PILE-0001"));
    EXPECT_EQ(file.value("use_wifi").toString(), QStringLiteral("255"));
    EXPECT_EQ(file.value("SYS_officetime").toString(), QStringLiteral("-300"));
    file.endGroup();

    // Clears the values set above; without it the comparison would pass even if the read did
    // nothing.
    ConfigTree::resetRecords();
    ASSERT_TRUE(rw.IniFileRead(kAc, "", "", nullptr));
    const P &p = g_SYS_pileparam[1];
    for (const auto &c : cases)
        EXPECT_EQ(c.get(p), c.expected) << c.key;
    EXPECT_EQ(p.pile_StopCharging_lowCurrent, 55);
    EXPECT_EQ(p.vin_start_en, 1);
    EXPECT_EQ(p.soc_strategy_value, 90);
    EXPECT_EQ(p.billFEEShow, 1);
    // The file's own customer key wins over the one in the installation defaults.
    EXPECT_STREQ(p.qeb_ocpp_key, "K");
    EXPECT_EQ(p.ocppVersion, 2) << "a stored 2 stays in force";
    EXPECT_EQ(tree.raw("../setting/sys_param_AC.ini", "SYS/ocppVersion").toInt(), 2);
    EXPECT_STREQ(g_SYS_pileparam[0].pileCode, "") << "the AC file fills only the AC record";
}

// Text is cut to its field and integers keep the low bits of their member's width. Oversized input
// does not make the read fail.
TEST(SysParamFile, TextAndIntegerWidths)
{
    ConfigTree tree;
    tree.layOutInstallDefaults();
    const QByteArray url(300, 'u');
    // U+00E9 takes two bytes in UTF-8, so the 24 bytes kept are 12 whole characters.
    const QByteArray e12 = QString(20, QChar(0xE9)).toUtf8(); // 40 bytes of two-byte characters
    tree.writeFile("../setting/sys_param_DC.ini",
                   "[SYS]\nocppUrl=" + url + "\npileCode=" + QByteArray(40, 'p') + "\nimsi=" + e12
                       + "\nQun_Cnt=300\nPile_Max_Cur=70000\nserverPort=abc\nSYS_officetime=-480\n"
                         "chargePointVendor=\"Vendor, Ltd.\"\nqrCode=a, b,c\n");
    CIniRW rw;
    ASSERT_TRUE(rw.IniFileRead(kDc, "", "", nullptr));
    const P &p = g_SYS_pileparam[0];
    // 300 bytes are cut to 255, which leaves room for the terminating zero; likewise pileCode
    // keeps 31 of 40.
    EXPECT_EQ(QByteArray(p.ocppUrl), url.left(255));
    EXPECT_EQ(QByteArray(p.pileCode), QByteArray(31, 'p'));
    EXPECT_EQ(QByteArray(p.imsi), e12.left(24)) << "cut at 24 bytes, on a character boundary";
    EXPECT_EQ(p.Qun_Cnt, 44) << "low 8 bits of 300";
    // 70000 - 65536 = 4464 is what remains in 16 bits.
    EXPECT_EQ(p.Pile_Max_Cur, 70000 & 0xFFFF);
    EXPECT_EQ(p.serverPort, 0);
    // The member is signed: an unsigned one would turn -480 into a large positive number.
    EXPECT_EQ(p.SYS_officetime, -480);
    EXPECT_STREQ(p.chargePointVendor, "Vendor, Ltd.");
    // QSettings splits the unquoted text into a list and the store joins it with bare commas, so
    // the blank after the first comma is gone. The quoted vendor name above keeps its blank.
    EXPECT_STREQ(p.qrCode, "a,b,c") << "an unquoted list is kept as text";
}

// Zero stays zero, 1 to 79 rise to 80, and values above 100 drop to 100. The value is narrowed to
// 8 bits before it is clamped: 300 becomes 44 and then 80, where clamping first would give 100.
TEST(SysParamFile, SocStrategyClamp)
{
    struct {
        const char *stored;
        int expected;
    } cases[] = {
        {"0", 0}, {"1", 80}, {"79", 80}, {"80", 80}, {"100", 100}, {"101", 100}, {"300", 80}, {"", 0},
    };
    for (const auto &c : cases) {
        ConfigTree tree;
        tree.layOutInstallDefaults();
        tree.writeFile("../setting/sys_param_DC.ini", QByteArray("[SYS]\nsoc_strategy_value=") + c.stored + "\n");
        CIniRW rw;
        ASSERT_TRUE(rw.IniFileRead(kDc, "", "", nullptr));
        EXPECT_EQ(g_SYS_pileparam[0].soc_strategy_value, c.expected) << c.stored;
    }
}

// Covers the three states of a switch on a whole read: empty (billFEEShow), present (use_shelf)
// and missing (qeb_customized). Empty and missing ones become 0 in the record and in the file,
// while a present one is kept.
TEST(SysParamFile, DefaultsWrittenBackForSwitchesAndCustomerKey)
{
    ConfigTree tree;
    tree.layOutInstallDefaults();
    tree.writeFile("../setting/sys_param_DC.ini", "[SYS]\nbillFEEShow=\nuse_shelf=1\npileCode=P\n");
    // The 7s show that the default replaces what the record held before, and that the old value is
    // not written to the file.
    g_SYS_pileparam[0].billFEEShow = 7;
    g_SYS_pileparam[0].qeb_customized = 7;
    CIniRW rw;
    ASSERT_TRUE(rw.IniFileRead(kDc, "", "", nullptr));
    const P &p = g_SYS_pileparam[0];
    EXPECT_EQ(p.billFEEShow, 0);
    EXPECT_EQ(p.use_shelf, 1);
    EXPECT_EQ(p.qeb_customized, 0);
    const QString f = QStringLiteral("../setting/sys_param_DC.ini");
    EXPECT_EQ(tree.raw(f, "SYS/billFEEShow").toString(), QStringLiteral("0"));
    EXPECT_EQ(tree.raw(f, "SYS/use_shelf").toString(), QStringLiteral("1"));
    EXPECT_EQ(tree.raw(f, "SYS/qeb_customized").toString(), QStringLiteral("0"));

    // The parameter file has no customer key, so the read takes it from install_defaults.ini and
    // stores it sealed in the parameter file.
    EXPECT_STREQ(p.qeb_ocpp_key, TEST_CUSTOMER_KEY);
    const QString stored = tree.raw(f, "SYS/qeb_ocpp_key").toString();
    EXPECT_TRUE(SecretBox::isProtected(stored));
    QString clear;
    // Opening the stored value shows that it holds the right key, which the protected form alone
    // does not prove.
    ASSERT_TRUE(SecretBox::reveal(stored, &clear));
    EXPECT_EQ(clear, QStringLiteral(TEST_CUSTOMER_KEY));
    EXPECT_FALSE(tree.readFile(f).contains(TEST_CUSTOMER_KEY));
}

// A whole read of a missing system parameter file succeeds and creates it, unlike a key file. Only
// the three switches and the customer key are stored; the other members take their defaults in
// memory without being written.
TEST(SysParamFile, MissingFileIsCreatedWithDefaultsOnly)
{
    ConfigTree tree;
    tree.layOutInstallDefaults();
    // Stands for a value loaded earlier; reading the missing file must clear it.
    std::strcpy(g_SYS_pileparam[1].ocppUrl, "old");
    CIniRW rw;
    ASSERT_TRUE(rw.IniFileRead(kAc, "", "", nullptr));
    EXPECT_STREQ(g_SYS_pileparam[1].ocppUrl, "");
    QSettings s(tree.path("../setting/sys_param_AC.ini"), QSettings::IniFormat);
    QStringList keys = s.allKeys();
    // The lists are compared in order, so the expected names are given sorted too.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"SYS/billFEEShow", "SYS/qeb_customized", "SYS/qeb_ocpp_key", "SYS/use_shelf"}));
}

// Without install_defaults.ini there is no customer key to take over, so none is stored. The read
// then holds qeb_customized at 0 in the record although the file says 1, and leaves the file's
// value alone.
TEST(SysParamFile, NoInstallDefaultsLeavesCustomerKeyEmptyAndHeaderOff)
{
    ConfigTree tree;
    tree.writeFile("../setting/sys_param_DC.ini", "[SYS]\nqeb_customized=1\n");
    CIniRW rw;
    ASSERT_TRUE(rw.IniFileRead(kDc, "", "", nullptr));
    EXPECT_STREQ(g_SYS_pileparam[0].qeb_ocpp_key, "");
    EXPECT_EQ(g_SYS_pileparam[0].qeb_customized, 0);
    EXPECT_FALSE(tree.rawContains("../setting/sys_param_DC.ini", "SYS/qeb_ocpp_key"));
    EXPECT_EQ(tree.raw("../setting/sys_param_DC.ini", "SYS/qeb_customized").toInt(), 1) << "file kept";
}

// Follows the three secrets through a first read, a whole write, a single-key write and a reload.
// On disk they stay sealed from the first read on, while the record and the single-key read give
// clear text.
TEST(SysParamFile, SecretsNeverInClearAndReadBackClear)
{
    ConfigTree tree;
    tree.layOutInstallDefaults();
    // Legacy file (by hand or an older release): all three secrets in clear,
    // the basic-auth password with a comma and a non-ASCII letter.
    tree.writeFile("../setting/sys_param_DC.ini",
                   "[SYS]\npassword=l\xc3\xa9gacy,PW\nwifi_pass=legacyWIFI\nqeb_ocpp_key=legacyQEB\n");
    const QString f = QStringLiteral("../setting/sys_param_DC.ini");
    CIniRW rw;
    ASSERT_TRUE(rw.IniFileRead(kDc, "", "", nullptr));
    // A reference, so the checks after the reset and reload at the end see the new contents of the
    // record.
    P &p = g_SYS_pileparam[0];
    EXPECT_STREQ(p.password, "l\xc3\xa9gacy,PW");
    EXPECT_STREQ(p.wifi_pass, "legacyWIFI");
    EXPECT_STREQ(p.qeb_ocpp_key, "legacyQEB");
    // The first read protects them all, without waiting for a write.
    QByteArray content = tree.readFile(f);
    // "gacy" is the plain ASCII tail of the password, so it would be found however the accented
    // letter before it were stored.
    for (const char *clear : {"gacy", "legacyWIFI", "legacyQEB"})
        EXPECT_FALSE(content.contains(clear)) << clear;
    for (const char *k : {"SYS/password", "SYS/wifi_pass", "SYS/qeb_ocpp_key"})
        EXPECT_TRUE(SecretBox::isProtected(tree.raw(f, k).toString())) << k;
    QByteArray revealed;
    // Compares bytes rather than text, so a change of encoding on the way into the sealed value
    // would show.
    ASSERT_TRUE(SecretBox::revealBytes(tree.raw(f, "SYS/password").toString(), &revealed));
    EXPECT_EQ(revealed, QByteArray("l\xc3\xa9gacy,PW"));

    // A whole write keeps them protected.
    ASSERT_TRUE(rw.IniFileWrite(kDc, "", "", QVariant()));
    content = tree.readFile(f);
    EXPECT_FALSE(content.contains("gacy"));
    EXPECT_FALSE(content.contains("legacyWIFI"));
    for (const char *k : {"SYS/password", "SYS/wifi_pass", "SYS/qeb_ocpp_key"})
        EXPECT_TRUE(SecretBox::isProtected(tree.raw(f, k).toString())) << k;

    // Single-key write and read.
    ASSERT_TRUE(rw.IniFileWrite(kDc, "SYS", "password", QStringLiteral("NewAuthKey-123")));
    EXPECT_FALSE(tree.readFile(f).contains("NewAuthKey-123"));
    QVariant v;
    // The single-key read opens the value itself; the caller does not deal with the sealed form.
    ASSERT_TRUE(rw.IniFileRead(kDc, "SYS", "password", &v));
    EXPECT_EQ(v.toString(), QStringLiteral("NewAuthKey-123"));

    // Emptied first, so the reload has to open all three secrets from the file. The two that the
    // single-key write did not touch must still hold their legacy values.
    ConfigTree::resetRecords();
    ASSERT_TRUE(rw.IniFileRead(kDc, "", "", nullptr));
    EXPECT_STREQ(p.password, "NewAuthKey-123");
    EXPECT_STREQ(p.wifi_pass, "legacyWIFI");
    EXPECT_STREQ(p.qeb_ocpp_key, "legacyQEB");
}

// When sealing fails, the clear text must not reach the file as a fallback.
TEST(SysParamFile, SecretIsNotWrittenWhenItCannotBeProtected)
{
    ConfigTree tree;
    tree.layOutInstallDefaults();
    tree.writeFile("../setting/sys_param_DC.ini", "[SYS]\npassword=old\npileCode=A\n");
    // A folder in place of the key file means that no key can be read from it or written to it.
    ASSERT_TRUE(QDir().mkpath(tree.path("../setting/.station.key"))); // no usable key
    std::strcpy(g_SYS_pileparam[0].password, "NewClear");
    std::strcpy(g_SYS_pileparam[0].pileCode, "B");
    CIniRW rw;
    // False here means that not everything was stored, not that the file is unchanged: pileCode is
    // B afterwards. A caller must not take a failed whole write for one without effect.
    EXPECT_FALSE(rw.IniFileWrite(kDc, "", "", QVariant()));
    EXPECT_FALSE(rw.IniFileWrite(kDc, "SYS", "password", QStringLiteral("NewClear")));
    const QByteArray content = tree.readFile("../setting/sys_param_DC.ini");
    EXPECT_FALSE(content.contains("NewClear"));
    EXPECT_EQ(tree.raw("../setting/sys_param_DC.ini", "SYS/pileCode").toString(), QStringLiteral("B"))
        << "the other keys are still written";
}

// A value marked as sealed that cannot be opened must not reach the caller as it stands. The whole
// read goes on with an empty password, while the single-key read reports failure.
TEST(SysParamFile, UndecryptableSecretReadsEmpty)
{
    ConfigTree tree;
    tree.layOutInstallDefaults();
    tree.writeFile("../setting/sys_param_DC.ini", "[SYS]\npassword=enc:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==\n");
    // An old password in memory must not outlive the failed opening.
    std::strcpy(g_SYS_pileparam[0].password, "stale");
    CIniRW rw;
    // One unreadable secret does not fail the whole read, so the result alone does not tell the
    // caller about it.
    ASSERT_TRUE(rw.IniFileRead(kDc, "", "", nullptr));
    EXPECT_STREQ(g_SYS_pileparam[0].password, "");
    QVariant v(QStringLiteral("untouched"));
    // False as for a missing key, and the caller's variant is left as it was.
    EXPECT_FALSE(rw.IniFileRead(kDc, "SYS", "password", &v));
    EXPECT_EQ(v.toString(), QStringLiteral("untouched"));
}

// The serial number lives in the DC file for both piles and is loaded and saved apart from the
// whole-file access. A missing number starts at 1, and the load writes that back at once.
TEST(SysParamFile, ModbusSerialNumber)
{
    ConfigTree tree;
    // ModbusTcp and ModbusTCP differ only in case and are separate groups; the serial number goes
    // into the second, and the first must stay intact.
    tree.writeFile("../setting/sys_param_DC.ini", "[ModbusTcp]\nuse_ModbusTCP=1\n");
    CIniRW rw;
    ASSERT_TRUE(rw.IniFileLoad_modbus_TransactionSerialNo(1)); // pile 1 reads the DC file too
    EXPECT_EQ(g_SYS_pileparam[1].modbus_TransactionSerialNo, 1u);
    const QString f = QStringLiteral("../setting/sys_param_DC.ini");
    EXPECT_EQ(tree.raw(f, "ModbusTCP/TransactionSerialNo").toString(), QStringLiteral("1"));
    EXPECT_EQ(tree.raw(f, "ModbusTcp/use_ModbusTCP").toString(), QStringLiteral("1"));
    // Loading for pile 1 must not create the AC file as a side effect.
    EXPECT_FALSE(QFile::exists(kAc));

    // The largest unsigned 64-bit value: a conversion through a signed type would store it as -1,
    // and one through a double would lose digits.
    g_SYS_pileparam[0].modbus_TransactionSerialNo = 18446744073709551615ull;
    ASSERT_TRUE(rw.IniFileSave_modbus_TransactionSerialNo(0));
    EXPECT_EQ(tree.raw(f, "ModbusTCP/TransactionSerialNo").toString(), QStringLiteral("18446744073709551615"));
    // Zeroed so that the value checked below can only come from the file.
    g_SYS_pileparam[0].modbus_TransactionSerialNo = 0;
    ASSERT_TRUE(rw.IniFileLoad_modbus_TransactionSerialNo(0));
    EXPECT_EQ(g_SYS_pileparam[0].modbus_TransactionSerialNo, 18446744073709551615ull);
}
