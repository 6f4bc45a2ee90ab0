/*
 * Runs Data_Init_pileparam() against small INI files and a template database in a temporary work
 * tree, then checks two results: the values that reached the global records, and the keys written
 * back to the files. Each test writes its files first, loads, and compares; several then change
 * the input and load again to show what a second load keeps or replaces. The global records
 * outlive a test, so the fixture saves the pile and meter records on construction and restores
 * them afterwards.
 */
#include "startup/Startup.h"

#include "CDb.h"
#include "FakeClock.h"
#include "TempWorkTree.h"
#include "records/ModuleInfo.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"

#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

class ParamLoad : public ::testing::Test {
protected:
    testsupport::TempWorkTree tree;
    _SYS_pile_PARAM savedPile[2] = {g_SYS_pileparam[0], g_SYS_pileparam[1]};
    _SYS_ACMeter_ctrlInfo savedMeter = g_SYS_ACMeterInfo.ctrlInfo;

    // Runs after the member initialisers, so the saved copies hold the values from before this
    // reset. The databases are set up here because the work tree already exists as a member by
    // then.
    void SetUp() override
    {
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        g_SYS_pileparam[1] = _SYS_pile_PARAM();
        CDb::initAllDb();
    }
    void TearDown() override
    {
        g_SYS_pileparam[0] = savedPile[0];
        g_SYS_pileparam[1] = savedPile[1];
        g_SYS_ACMeterInfo.ctrlInfo = savedMeter;
    }
    // Has to return void, because ASSERT_TRUE leaves the function with a plain return when it
    // fails.
    void writeSysParam(const char *file, const QByteArray &body)
    {
        ASSERT_TRUE(tree.writeFile(QStringLiteral("../setting/") + QLatin1String(file), body));
    }
    // Gives an invalid QVariant when the key is absent, which lets a test tell "not written" from
    // "written as 0".
    QVariant fileValue(const char *file, const QString &key)
    {
        QSettings s(tree.path(QStringLiteral("../setting/") + QLatin1String(file)), QSettings::IniFormat);
        return s.value(key);
    }
};

} // namespace

TEST_F(ParamLoad, GunCountsAreClamped)
{
    // The first pile is held to 1..12 guns and the second gets at most what is left of 12: 8+6
    // becomes 8+4, 12+3 becomes 12+0, and 0+0 becomes 1+0.
    struct Case {
        int dc, ac, dcAfter, acAfter;
    } cases[] = {{0, 0, 1, 0}, {15, 0, 12, 0}, {8, 6, 8, 4}, {12, 3, 12, 0}, {2, 2, 2, 2}};
    for (const Case &c : cases) {
        writeSysParam("sys_param_DC.ini", QByteArray("[SYS]\nQun_Cnt=") + QByteArray::number(c.dc) + "\n");
        writeSysParam("sys_param_AC.ini", QByteArray("[SYS]\nQun_Cnt=") + QByteArray::number(c.ac) + "\n");
        // The records are not reset between rows, so each load must also replace the counts left
        // by the row before.
        Data_Init_pileparam();
        EXPECT_EQ(g_SYS_pileparam[0].Qun_Cnt, c.dcAfter) << c.dc << "+" << c.ac;
        EXPECT_EQ(g_SYS_pileparam[1].Qun_Cnt, c.acAfter) << c.dc << "+" << c.ac;
        // Per-gun parameters were loaded (and defaulted) for every gun, gun 0 included.
        EXPECT_EQ(g_SYS_QunPARAM[gunIndex(1, 0)].Gun_Max_PW, GUN_DEFAULT_MAX_PW);
    }
}

TEST_F(ParamLoad, StartupKeysAndTheirDefaults)
{
    // Three kinds of input in one file: a value out of range (5 is taken as 1), a key with an
    // empty value (taken as 0 and written back), and absent keys such as the priorities, which get
    // defaults.
    writeSysParam("sys_param_DC.ini", "[SYS]\nQun_Cnt=2\njap_check_en=5\n[QRCode]\nQRCodeMode=\n");
    Data_Init_pileparam();
    const _SYS_pile_PARAM &p = g_SYS_pileparam[0];
    EXPECT_EQ(p.jap_check_en, 1);
    EXPECT_EQ(fileValue("sys_param_DC.ini", QStringLiteral("SYS/jap_check_en")).toInt(), 5)
        << "the file keeps its value";
    EXPECT_EQ(p.QRCodeMode, 0);
    EXPECT_EQ(fileValue("sys_param_DC.ini", QStringLiteral("QRCode/QRCodeMode")).toString(), QStringLiteral("0"));
    EXPECT_EQ(p.Priority_eth0, 1);
    EXPECT_EQ(p.Priority_wifi, 2);
    EXPECT_EQ(p.Priority_4g, 3);
    EXPECT_EQ(fileValue("sys_param_DC.ini", QStringLiteral("SYS/Priority_4g")).toInt(), 3);
    EXPECT_EQ(p.modbusTcpServerPort, 502);
    EXPECT_EQ(p.qor_PileID, 1);
    EXPECT_EQ(fileValue("sys_param_DC.ini", QStringLiteral("ModbusTcp/modbusTcpServerPort")).toInt(), 502);

    // Priority_eth0 present: the others are read only when present, nothing written.
    writeSysParam("sys_param_DC.ini", "[SYS]\nQun_Cnt=2\nPriority_eth0=2\n");
    // Without this reset Priority_wifi would still be 2 from the first load, since an absent key
    // is now left alone.
    g_SYS_pileparam[0] = _SYS_pile_PARAM();
    Data_Init_pileparam();
    EXPECT_EQ(g_SYS_pileparam[0].Priority_eth0, 2);
    EXPECT_EQ(g_SYS_pileparam[0].Priority_wifi, 0);
    EXPECT_FALSE(fileValue("sys_param_DC.ini", QStringLiteral("SYS/Priority_wifi")).isValid());
}

TEST_F(ParamLoad, MeterSettingsFromTheStandardFile)
{
    writeSysParam("sys_param_DC.ini", "[SYS]\nQun_Cnt=2\n");
    ASSERT_TRUE(tree.writeFile(QStringLiteral("../setting/sys_standard.ini"),
                               "[ACMeterConfig]\nCtrl_ACMeterComAddr=123\nCtrl_ACMeterEnable=1\n"
                               "[EMeterComAddr]\ngun_cn1=000000000042\n[Energy_Replace_Before]\ngun_cn2=777\n"));
    Data_Init_pileparam();
    // The file's 123 is padded with leading zeros to twelve digits.
    EXPECT_STREQ(g_SYS_ACMeterInfo.ctrlInfo.Ctrl_ACMeterComAddr, "000000000123");
    EXPECT_EQ(g_SYS_ACMeterInfo.ctrlInfo.Ctrl_ACMeterEnable, 1);
    EXPECT_STREQ(g_SYS_ACMeter_ctrlInfo.Ctrl_ACMeterComAddr, "000000000001") << "the pending command is untouched";
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 1)].EMeterComAddr, QStringLiteral("000000000042"));
    // Settings are per gun: gun_cn2=777 reaches gun 2, while gun 1, which has no entry, gets 0.
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 2)].Energy_Replace_Before, 777u);
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 1)].Energy_Replace_Before, 0u);
    QSettings s(tree.path(QStringLiteral("../setting/sys_standard.ini")), QSettings::IniFormat);
    EXPECT_EQ(s.value(QStringLiteral("EMeterFactory/gun_cn2")).toString(), QStringLiteral("0"))
        << "defaults written back";
    // Defaults are filled in key by key: this section was in the file, but with gun_cn1 alone.
    EXPECT_TRUE(s.contains(QStringLiteral("EMeterComAddr/gun_cn2")));

    // Replaces the whole file, so the meter section is gone; the address must fall to twelve
    // zeros, not stay at 123 from the first load.
    ASSERT_TRUE(tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[EMeterFactory]\ngun_cn1=0\n"));
    Data_Init_pileparam();
    EXPECT_STREQ(g_SYS_ACMeterInfo.ctrlInfo.Ctrl_ACMeterComAddr, "000000000000");
}

TEST_F(ParamLoad, TariffTemplateWithAndWithoutAStoredOne)
{
    writeSysParam("sys_param_DC.ini", "[SYS]\nQun_Cnt=1\n");
    {
        // No stored template at all (the set-up stores a default one).
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("paramload"));
        db.setDatabaseName(tree.path(QStringLiteral("../db/NetTemplate.db")));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("DELETE FROM net_template")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("paramload"));
    Data_Init_pileparam();
    for (int k = 0; k < 48; ++k) {
        const uint32_t price = g_SYS_pileparam[0].rateTemplate.stages[k].electric_price;
        EXPECT_EQ(price, 0u);
    }

    _RATE_TEMPLATE t;
    t.nums = 1;
    // Times carry the hour in the high byte as decimal digits: 0x1200 is 12:00, not hour 18. With
    // 48 half-hour stages, 08:00 to 12:00 covers stages 16 to 23, the end being exclusive.
    t.stages[0].start_time = 0x0800;
    t.stages[0].end_time = 0x1200;
    t.stages[0].electric_price = 150;
    ASSERT_TRUE(CDb::insertNetTemplate(t));
    // Clears the loaded tariff, so the prices checked below can come from the stored template
    // alone.
    g_SYS_pileparam[0] = _SYS_pile_PARAM();
    Data_Init_pileparam();
    const _RATE_TEMPLATE &local = g_SYS_pileparam[0].rateTemplate;
    for (int k = 0; k < 48; ++k) {
        const uint32_t price = local.stages[k].electric_price;
        EXPECT_EQ(price, (k >= 16 && k < 24) ? 150u : 0u) << "stage " << k;
    }
}
