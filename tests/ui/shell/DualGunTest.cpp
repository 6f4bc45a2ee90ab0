// The double-gun and dual-BMS buttons on a real gun-parameter database and
// real sys_standard.ini: pairing and unpairing, the busy guard over both
// guns of the pair, the BMS mode cycle, changes marked by the module side
// and the one-gun pile.
#include "HomeFixture.h"

#include "CDb.h"
#include "ScrollHome.h"
#include "runtime/CUtil.h"

#include <QTest>
#include <thread>

// Presses the home window's pair and BMS mode buttons and compares the database rows, the
// in-memory g_SYS_QunPARAM, the ini file and what the window shows. State flows both ways: a press
// writes from the window outwards, while a tick brings changes made in memory or in the ini file
// back into the window. SetUp resets globals that outlive a test, then prepares the gun rows and
// the ini file. Tests that start from a pair set both guns' modes in memory before buildDual,
// whose single tick lets the window take them over.
class DualGun : public HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        for (int &shown : Show_tow_gun_mod)
            shown = 0;
        CDb::initAllDb();
        for (int g = 1; g <= 2; ++g)
            CDb::loadGun_SYS_PARAM(g, 0, g_SYS_QunPARAM[gunIndex(0, g)]); // the rows start-up creates
        for (int g = 0; g <= MAX_GUNS; ++g) {
            CUtil::SetDoubleModeFlag(g, false);
            CUtil::SetDoubleMode(g, 0);
        }
        // Both guns get a nonzero standard, since the BMS button is expected only for such a pair.
        tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[SYS]\ngun_cn1=1\ngun_cn2=1\n");
    }
    void TearDown() override
    {
        // The marks are process-wide, so one left set here would reach the first tick of a later
        // test.
        for (int g = 0; g <= MAX_GUNS; ++g)
            CUtil::SetDoubleModeFlag(g, false);
        HomeTest::TearDown();
    }
    std::unique_ptr<mainwidget> buildDual()
    {
        auto w = build(QStringLiteral("[SYS]\ndouble_start_en=1\nbms_sel_enable=1\n"));
        tick(*w);
        return w;
    }
    // Reads the row afresh from the database instead of g_SYS_QunPARAM, so a press that changed
    // only memory is told apart from one that was stored.
    static int storedMode(int g)
    {
        _SYS_Qun_PARAM row;
        CDb::loadGun_SYS_PARAM(g, 0, row);
        return row.two_gun_mod;
    }
    QString standardValue(const QString &key) const
    {
        QSettings s(tree.path(QStringLiteral("../setting/sys_standard.ini")), QSettings::IniFormat);
        // The fallback text keeps a key that was never written distinct from one stored empty.
        return s.value(key, QStringLiteral("<missing>")).toString();
    }
    static ScrollHome *page(mainwidget &w, int k)
    {
        return w.homesStacked.findChild<ScrollHome *>(QStringLiteral("ScrollHome%1").arg(k));
    }
    static QString firstTileText(mainwidget &w) { return w.findChild<QLabel *>(QStringLiteral("labelTop1"))->text(); }
    static bool showsPicture(mainwidget &w, const char *key)
    {
        // QImage equality takes in size and format as well as pixels, so the expected picture is
        // scaled to the label and both sides are converted to ARGB32 before comparing.
        const QImage expected = QImage(SpecSetting::getPicture(QLatin1String(key)))
                                    .scaled(w.vlabDualImg->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_ARGB32);
        return w.vlabDualImg->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32) == expected;
    }
};

TEST_F(DualGun, PairingWritesBothGunsAndShowsThePairAndPressingAgainReversesIt)
{
    auto w = buildDual();
    EXPECT_FALSE(w->vlabDualImg->isHidden());
    EXPECT_TRUE(w->vlabDualBMS->isHidden()) << "only for a pair";
    EXPECT_TRUE(showsPicture(*w, "mainwidget/vlabDualImg0"));

    QTest::mouseClick(w->vlabDualImg, Qt::LeftButton);
    EXPECT_EQ(storedMode(1), 1);
    EXPECT_EQ(storedMode(2), 1);
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod, 1);
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod, 1);
    EXPECT_EQ(w->m_doubleGunPair[0], 1);
    EXPECT_TRUE(page(*w, 1)->isColumnHidden(1));
    EXPECT_TRUE(firstTileText(*w).startsWith(QStringLiteral("A#+B#")));
    EXPECT_TRUE(showsPicture(*w, "mainwidget/vlabDualImg1"));
    EXPECT_FALSE(w->vlabDualBMS->isHidden()) << "a pair of a gun standard other than 0";
    // Ticks compare the shown pair with g_SYS_QunPARAM; had the press changed only the window,
    // they could undo it.
    tick(*w, 3);
    EXPECT_EQ(w->m_doubleGunPair[0], 1) << "the tick agrees";
    EXPECT_TRUE(page(*w, 1)->isColumnHidden(1));

    QTest::mouseClick(w->vlabDualImg, Qt::LeftButton);
    EXPECT_EQ(storedMode(1), 0);
    EXPECT_EQ(storedMode(2), 0);
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod, 0);
    EXPECT_FALSE(page(*w, 1)->isColumnHidden(1));
    // The trailing space matters: "A#" alone would also match the paired title "A#+B#".
    EXPECT_TRUE(firstTileText(*w).startsWith(QStringLiteral("A# ")));
    EXPECT_TRUE(showsPicture(*w, "mainwidget/vlabDualImg0"));
    EXPECT_TRUE(w->vlabDualBMS->isHidden());
}

TEST_F(DualGun, ButtonsDoNothingWhileEitherGunOfThePairIsBusy)
{
    for (int busyGun : {1, 2}) {
        for (int status : {1, 2, 3, 5}) {
            SCOPED_TRACE(testing::Message() << "gun " << busyGun << " status " << status);
            // The previous round left one gun busy, so both go back to idle before the next window
            // is built.
            setGun(1, 1, 0);
            setGun(2, 1, 0);
            // The pair is set in memory only; the database rows keep 0. A press that got through
            // would unpair and turn gun 2's in-memory mode to 0, which the check below would
            // catch.
            g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = 1;
            g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod = 1;
            auto w = buildDual();
            ASSERT_EQ(w->m_doubleGunPair[0], 1);
            const int mode = w->m_dualBmsMode[0];
            setGun(busyGun, 1, status);
            QTest::mouseClick(w->vlabDualImg, Qt::LeftButton);
            QTest::mouseClick(w->vlabDualBMS, Qt::LeftButton);
            EXPECT_EQ(w->m_doubleGunPair[0], 1);
            EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod, 1);
            EXPECT_EQ(storedMode(1), 0) << "nothing written";
            EXPECT_EQ(w->m_dualBmsMode[0], mode);
        }
    }
    // Free (fault and idle): the press works.
    setGun(1, 1, 6);
    setGun(2, 1, 0);
    // Starting unpaired makes the press a pairing one, so success shows as 1 in both the window
    // and gun 2's row.
    g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = 0;
    g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod = 0;
    auto w = buildDual();
    QTest::mouseClick(w->vlabDualImg, Qt::LeftButton);
    EXPECT_EQ(w->m_doubleGunPair[0], 1);
    EXPECT_EQ(storedMode(2), 1);
}

TEST_F(DualGun, BmsButtonCyclesTheModeAndStoresItUnderThePageIndex)
{
    g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = 1;
    g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod = 1;
    auto w = buildDual();
    w->show();
    EXPECT_EQ(w->m_dualBmsMode[0], 2) << "the default written at construction";
    const QString mode1 = SpecSetting::getMsg(QStringLiteral("mainwidget.vlabDualBMS1"));
    const QString mode2 = SpecSetting::getMsg(QStringLiteral("mainwidget.vlabDualBMS2"));
    EXPECT_EQ(w->vlabDualBMS->text(), mode2);

    QTest::mouseClick(w->vlabDualBMS, Qt::LeftButton);
    EXPECT_EQ(w->m_dualBmsMode[0], 1);
    EXPECT_EQ(standardValue(QStringLiteral("BMSDOUBLMOD/BMS_index0")), QStringLiteral("1"));
    EXPECT_EQ(w->vlabDualBMS->text(), mode1);
    // The expected 2 stands against a stored 1: this call's result is not numbered like the ini
    // value, so the two must not be compared directly.
    EXPECT_EQ(CUtil::getDoubleGunBMSMode(0, 1), 2) << "the module side reads the same key";
    QTest::mouseClick(w->vlabDualBMS, Qt::LeftButton);
    EXPECT_EQ(w->m_dualBmsMode[0], 2);
    EXPECT_EQ(standardValue(QStringLiteral("BMSDOUBLMOD/BMS_index0")), QStringLiteral("2"));
    EXPECT_EQ(w->vlabDualBMS->text(), mode2);

    // The cycle goes 2 to 1 and 1 to 2; 7 is neither, and the press must bring it back into range.
    w->m_dualBmsMode[0] = 7;
    ASSERT_TRUE(uitest::tap(w->vlabDualBMS));
    EXPECT_EQ(w->m_dualBmsMode[0], 2) << "another value becomes 2";
}

TEST_F(DualGun, ModuleSideChangesAreAppliedByTheNextTick)
{
    auto w = buildDual();
    ASSERT_EQ(w->m_dualBmsMode[0], 2);

    // The module side saves mode 1 for the pair of gun 1 from its thread.
    std::thread module([] { CUtil::saveDoubleGunMode(1, 1); });
    // Joining first guarantees that the save and its mark are complete before the checks and the
    // tick, so the outcome doesn't depend on thread timing.
    module.join();
    EXPECT_TRUE(CUtil::GetDoubleModeFlag(1));
    tick(*w);
    EXPECT_EQ(w->m_dualBmsMode[0], 1);
    EXPECT_FALSE(CUtil::GetDoubleModeFlag(1)) << "the mark is cleared";

    // A stored mode out of range is corrected to 2 in the file.
    tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[SYS]\ngun_cn1=1\n[BMSDOUBLMOD]\nBMS_index0=9\n");
    // Writing the file directly sets no mark and the last tick cleared the old one, so it is set
    // by hand to have the next tick read the file.
    CUtil::SetDoubleModeFlag(1, true);
    tick(*w);
    EXPECT_EQ(w->m_dualBmsMode[0], 2);
    EXPECT_EQ(standardValue(QStringLiteral("BMSDOUBLMOD/BMS_index0")), QStringLiteral("2"));

    // A pair with mixed values waits until both guns differ from what is shown.
    g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = 1;
    tick(*w, 2);
    EXPECT_EQ(w->m_doubleGunPair[0], 0);
    EXPECT_FALSE(page(*w, 1)->isColumnHidden(1));
    // Gun 1 alone held 1 against gun 2's 0, and the window stayed unpaired; now both hold 1
    // against the shown 0, so a single tick applies the pair.
    g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod = 1;
    tick(*w);
    EXPECT_EQ(w->m_doubleGunPair[0], 1);
    EXPECT_TRUE(page(*w, 1)->isColumnHidden(1));
    // This array is indexed by gun number from 1, unlike m_doubleGunPair, where the same pair is
    // entry 0.
    EXPECT_EQ(Show_tow_gun_mod[1], 1);
    EXPECT_EQ(Show_tow_gun_mod[2], 1);
}

TEST_F(DualGun, OneGunPileNeverShowsTheButtons)
{
    setGuns(1);
    // The mode claims a pair and buildDual enables both buttons in the settings, which leaves the
    // gun count as the reason they stay hidden.
    g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = 1;
    auto w = buildDual();
    tick(*w, 3);
    EXPECT_TRUE(w->vlabDualImg->isHidden());
    EXPECT_TRUE(w->vlabDualBMS->isHidden());
}
