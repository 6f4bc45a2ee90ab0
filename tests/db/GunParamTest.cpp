// Gun parameter rows and blind-charge presets.
#include "DbTestSupport.h"

#include "records/SysPileParam.h"

using dbtest::Direct;

namespace {

// Gives both piles two guns, so that gun 3 is out of range for the preset functions. The counts
// are global and are put back after each test.
class GunParam : public dbtest::DbTest {
protected:
    uint8_t savedCount[PILE_COUNT] = {};
    void SetUp() override
    {
        DbTest::SetUp();
        for (int p = 0; p < PILE_COUNT; ++p) {
            savedCount[p] = g_SYS_pileparam[p].Qun_Cnt;
            g_SYS_pileparam[p].Qun_Cnt = 2;
        }
    }
    void TearDown() override
    {
        for (int p = 0; p < PILE_COUNT; ++p)
            g_SYS_pileparam[p].Qun_Cnt = savedCount[p];
    }
};

} // namespace

TEST_F(GunParam, MissingRowGetsDefaultsAndIsInserted)
{
    _SYS_Qun_PARAM r;
    // Values that differ from the defaults, so the checks below show which fields a load without a
    // row overwrites and which it leaves alone.
    r.Gun_Disable = 1;
    r.two_gun_mod = 2;
    r.strategyMode = 2;
    r.strategyValue1 = 77;
    CDb::loadGun_SYS_PARAM(1, 1, r);
    EXPECT_EQ(r.Gun_Max_PW, 120);
    EXPECT_EQ(r.Gun_Max_Cur, 2000);
    EXPECT_EQ(r.Gun_Min_Cur, 10);
    EXPECT_EQ(r.Gun_Disable, 0);
    EXPECT_EQ(r.two_gun_mod, 0);
    EXPECT_EQ(r.strategyMode, 2); // strategy fields keep their values
    EXPECT_EQ(r.strategyValue1, 77);

    Direct d("Gun_SYS_PARAM.db");
    const auto rows = d.rows("SELECT Gun_cn, dc_ac_type, Gun_Max_PW, Gun_Max_Cur, Gun_Min_Cur, Gun_Disable, "
                             "strategyMode FROM Gun_PARAM");
    ASSERT_EQ(rows.size(), 1);
    // The new row has strategyMode 0 while the record in memory keeps its 2: the insert does not
    // carry the caller's strategy into the database.
    EXPECT_EQ(rows[0], (QVariantList{1, 1, 120, 2000, 10, 0, 0}));
    CDb::loadGun_SYS_PARAM(1, 1, r);
    // The second load finds the row made by the first and must not insert another.
    EXPECT_EQ(d.scalar("SELECT count(*) FROM Gun_PARAM").toInt(), 1);
}

TEST_F(GunParam, StrategyFieldsAreClampedOnLoad)
{
    struct Case {
        int mode, v1, v2, v3;
        int wantMode, want1, want2;
    };
    // A mode above 3 becomes 0, value 1 is capped at 5000 and value 2 at 100; value 3 passes
    // unchanged, even when negative. -1 read as unsigned is a huge number and so ends at the cap.
    // 259 is 256 + 3: cut to a byte before the check, it would pass as mode 3.
    const Case cases[] = {
        {7, 6000, 150, 9, 0, 5000, 100},
        {3, 5000, 100, 9, 3, 5000, 100},
        {1, -1, -2, -3, 1, 5000, 100}, // negative read as unsigned
        {259, 10, 20, 0, 0, 10, 20}, // no valid mode from the low byte of a bad one
    };
    Direct d("Gun_SYS_PARAM.db");
    for (const Case &c : cases) {
        // The cases share one gun and pile, so the row of the case before has to go or the load
        // could return it.
        d.exec("DELETE FROM Gun_PARAM");
        ASSERT_TRUE(d.exec("INSERT INTO Gun_PARAM (Gun_cn, dc_ac_type, strategyMode, strategyValue1, strategyValue2, "
                           "strategyValue3) VALUES (2, 0, ?, ?, ?, ?)",
                           {c.mode, c.v1, c.v2, c.v3}));
        _SYS_Qun_PARAM r;
        CDb::loadGun_SYS_PARAM(2, 0, r);
        EXPECT_EQ(r.strategyMode, c.wantMode) << c.mode;
        EXPECT_EQ(r.strategyValue1, c.want1) << c.v1;
        EXPECT_EQ(r.strategyValue2, c.want2) << c.v2;
        EXPECT_EQ(r.strategyValue3, c.v3);
    }
}

TEST_F(GunParam, OneColumnSaveAcceptsOnlyParameterColumns)
{
    _SYS_Qun_PARAM r;
    // The load creates the row. The one-column saves below only change an existing row, as the
    // call for gun 5 shows.
    CDb::loadGun_SYS_PARAM(1, 0, r);
    CDb::saveGun_SYS_PARAM(1, 0, QString("Gun_Disable"), 1);
    CDb::saveGun_SYS_PARAM(1, 0, QString("strategyValue3"), -4);
    // A column name cannot be bound as an SQL parameter, so it has to match a known name exactly.
    // SQLite itself ignores case in column names; gun_disable is refused by that check, not by the
    // database.
    for (const char *bad :
         {"Gun_cn", "dc_ac_type", "gun_disable", "Gun_Max_PW = 1, Gun_cn", "Gun_Max_PW; DROP TABLE Gun_PARAM", ""})
        CDb::saveGun_SYS_PARAM(1, 0, QString(bad), 99);
    CDb::saveGun_SYS_PARAM(5, 0, QString("Gun_Max_PW"), 60); // no row: nothing made

    Direct d("Gun_SYS_PARAM.db");
    const auto rows = d.rows("SELECT Gun_cn, dc_ac_type, Gun_Max_PW, Gun_Disable, strategyValue3 FROM Gun_PARAM");
    ASSERT_EQ(rows.size(), 1);
    // The refused saves all carried 99, which would show in one of these columns.
    EXPECT_EQ(rows[0], (QVariantList{1, 0, 120, 1, -4}));
    EXPECT_FALSE(CDb::isGunParamColumn("Gun_cn"));
    EXPECT_TRUE(CDb::isGunParamColumn("two_gun_mod"));
}

TEST_F(GunParam, RecordSaveWritesSevenColumnsNotTheStrategy)
{
    _SYS_Qun_PARAM r;
    CDb::loadGun_SYS_PARAM(2, 1, r);
    // Stored through the one-column save, while the record saved below holds strategyMode 0.
    // Reading back 2 proves that the record save leaves the strategy column alone.
    CDb::saveGun_SYS_PARAM(2, 1, QString("strategyMode"), 2);
    r.Gun_Max_PW = 60;
    r.Gun_Max_Cur = 1500;
    r.Gun_Min_Cur = 20;
    r.Qun_Link_Charging_enable = 1;
    r.Check_Qun_Mod = 1;
    r.Gun_Disable = 1;
    r.two_gun_mod = 3;
    r.strategyMode = 0;
    CDb::saveGun_SYS_PARAM(2, 1, r);

    _SYS_Qun_PARAM back;
    CDb::loadGun_SYS_PARAM(2, 1, back);
    EXPECT_EQ(back.Gun_Max_PW, 60);
    EXPECT_EQ(back.Gun_Max_Cur, 1500);
    EXPECT_EQ(back.Gun_Min_Cur, 20);
    EXPECT_EQ(back.Qun_Link_Charging_enable, 1);
    EXPECT_EQ(back.Check_Qun_Mod, 1);
    EXPECT_EQ(back.Gun_Disable, 1);
    EXPECT_EQ(back.two_gun_mod, 3);
    EXPECT_EQ(back.strategyMode, 2);
}

TEST_F(GunParam, BlindPresetsAtMostFivePerGun)
{
    // Preset numbers run from 0 to 4, so 5 is the first one refused.
    EXPECT_FALSE(CDb::saveGunBlind_SYS_PARAM(0, 1, 5, 1, 1, 1));
    EXPECT_TRUE(CDb::saveGunBlind_SYS_PARAM(0, 1, 4, 500, 100, 30));
    // Saving the same number again replaces the preset instead of adding a row.
    EXPECT_TRUE(CDb::saveGunBlind_SYS_PARAM(0, 1, 4, 600, 120, 40));
    EXPECT_TRUE(CDb::saveGunBlind_SYS_PARAM(0, 1, 0, 400, 80, 10));
    Direct d("Gun_SYS_PARAM.db");
    EXPECT_EQ(d.scalar("SELECT count(*) FROM GunBlind_Param WHERE paramNo = 4").toInt(), 1);

    uint16_t v[5] = {9, 9, 9, 9, 9}, c[5] = {9, 9, 9, 9, 9}, p[5] = {9, 9, 9, 9, 9};
    // Presets come back in order of number and without gaps: number 0, saved last, is at index 0,
    // and number 4 follows at index 1. The return value says how many entries were filled.
    ASSERT_EQ(CDb::loadGunBlind_SYS_PARAM(0, 1, v, c, p), 2);
    EXPECT_EQ(v[0], 400);
    EXPECT_EQ(v[1], 600);
    EXPECT_EQ(c[1], 120);
    EXPECT_EQ(p[1], 40);
    EXPECT_EQ(v[2], 9); // beyond the count: the caller's values

    // Seven rows edited in by hand: five are loaded.
    for (int i = 0; i < 7; ++i)
        d.exec("INSERT INTO GunBlind_Param (connectID, paramNo, setVoltage, setCurrent, setPeriod) "
               "VALUES (2, ?, ?, 1, 1)",
               {i, 100 + i});
    // The caller's arrays have five places, so a sixth row would be written past their end. The
    // lowest numbers win, hence 104 in the last place.
    EXPECT_EQ(CDb::loadGunBlind_SYS_PARAM(1, 2, v, c, p), 5); // shared by both piles
    EXPECT_EQ(v[4], 104);

    // Out-of-range guns are refused (gun count 2 here).
    EXPECT_FALSE(CDb::saveGunBlind_SYS_PARAM(0, 3, 0, 1, 1, 1));
    EXPECT_FALSE(CDb::saveGunBlind_SYS_PARAM(0, 0, 0, 1, 1, 1));
    EXPECT_FALSE(CDb::saveGunBlind_SYS_PARAM(2, 1, 0, 1, 1, 1));
    EXPECT_EQ(CDb::loadGunBlind_SYS_PARAM(0, 3, v, c, p), 0);
    EXPECT_FALSE(CDb::deleteGunBlind_SYS_PARAM(0, 3, 0));

    EXPECT_TRUE(CDb::deleteGunBlind_SYS_PARAM(0, 1, 4));
    EXPECT_EQ(CDb::loadGunBlind_SYS_PARAM(0, 1, v, c, p), 1);
    // Number 6 is beyond what a save accepts, and here it clears the gun: all seven rows go, not
    // just the one numbered 6.
    EXPECT_TRUE(CDb::deleteGunBlind_SYS_PARAM(0, 2, 6));
    EXPECT_EQ(d.scalar("SELECT count(*) FROM GunBlind_Param WHERE connectID = 2").toInt(), 0);
}
