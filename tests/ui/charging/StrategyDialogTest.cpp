// The charging strategy dialog on a real gun parameter database: every
// choice reaches the gun's record and its row at once.
#include "ChargingFixture.h"

#include "StrategicModeSelForm.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "widgets/TouchLabel.h"

#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

// Drives the dialog as a user would, by taps on mode buttons, value labels and keypad keys, then
// compares three places: what the dialog shows, the gun's record in g_SYS_QunPARAM and the gun's
// row in the database. Modes and value rows share one numbering, 1 for time, 2 for SOC and 3 for
// energy, which the tests use to index their arrays. A test seeds the record before open(),
// because opening loads the dialog from it, and make() has to come before open() or enter(), which
// use the dialog pointer unchecked.
class StrategyDialogTest : public ChargingScreenTest {
protected:
    void SetUp() override
    {
        ChargingScreenTest::SetUp();
        makeGunRows();
        host = uitest::makeHost();
        // A child widget counts as visible only while its ancestors are shown, so the isVisible()
        // checks on rows and keypad depend on this.
        host->show();
    }
    StrategicModeSelForm *make(int g)
    {
        dialog = new StrategicModeSelForm(
            g, SpecSetting::getRect(QStringLiteral("QRcodeOrSwipeCard/pStrategicModeSelForm")), host.get());
        return dialog;
    }
    // Loads the gun's values before showing, and restarts the countdown so that each opening
    // begins with the full time. The same dialog can be opened again for another gun.
    void open(int g)
    {
        dialog->initUIText(g);
        dialog->countdownLabel()->restartTimer();
        dialog->show();
        QApplication::processEvents();
    }
    // Taps the value label, then the keys.
    void enter(int mode, const QStringList &keys)
    {
        QTest::mouseClick(dialog->valueLabel(mode), Qt::LeftButton);
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on to its
        // own checks.
        ASSERT_TRUE(dialog->keypad());
        for (const QString &k : keys) {
            auto *key = dialog->keypad()->findChild<QWidget *>(k);
            ASSERT_TRUE(key) << qPrintable(k);
            QTest::mouseClick(key, Qt::LeftButton);
        }
    }
    // Returns a reference into the global array, so assigning through it changes the very record
    // the dialog works on.
    static _SYS_Qun_PARAM &param(int g) { return g_SYS_QunPARAM[gunIndex(0, g)]; }

    std::unique_ptr<QWidget> host;
    StrategicModeSelForm *dialog = nullptr;
};

TEST_F(StrategyDialogTest, EachModeIsStoredAtOnceAndShowsItsRows)
{
    make(1);
    open(1);
    struct Case {
        int mode;
        bool time, soc, energy;
    };
    const Case cases[] = {
        {StrategicModeSelForm::kModeSoc, false, true, false},
        {StrategicModeSelForm::kModeTime, true, false, false},
        {StrategicModeSelForm::kModeEnergy, false, false, true},
        {StrategicModeSelForm::kModeFull, false, false, false},
    };
    for (const Case &c : cases) {
        QTest::mouseClick(dialog->modeButton(c.mode), Qt::LeftButton);
        EXPECT_EQ(param(1).strategyMode, c.mode);
        EXPECT_EQ(storedColumn(1, "strategyMode"), c.mode) << "stored in the file at once";
        EXPECT_EQ(storedColumn(2, "strategyMode"), 0) << "the other gun's row stays";
        auto *caption = dialog->findChild<QLabel *>(QStringLiteral("vlabModeValue"));
        EXPECT_EQ(caption->isVisible(), c.mode != StrategicModeSelForm::kModeFull) << c.mode;
        // Index 0 is a filler that lets the row number index the array directly. For kModeSoc this
        // gives false, false, true, false, so only row 2 and its unit may be visible; for
        // kModeFull no row is.
        const bool shown[] = {false, c.time, c.soc, c.energy};
        for (int m = 1; m <= 3; ++m) {
            EXPECT_EQ(dialog->valueLabel(m)->isVisible(), shown[m]) << c.mode << " row " << m;
            const char *unit[] = {"", "vlabModeByTime1Unit", "vlabModeBySOC2Unit", "vlabModeByEle3Unit"};
            EXPECT_EQ(dialog->findChild<QLabel *>(QLatin1String(unit[m]))->isVisible(), shown[m])
                << c.mode << " unit " << m;
        }
    }
}

TEST_F(StrategyDialogTest, EntriesAreLimitedOrRefused)
{
    struct Case {
        const char *name;
        int mode;
        QStringList keys; // after the field was cleared, then ok
        QString shown;
        int stored; // in the record and the row
    };
    // Three outcomes are told apart. Too large a time or SOC is cut to its limit, 6000 to 5000 and
    // 150 to 100. The time drops a point, so 12.5 becomes 125. The rest is refused and leaves 77:
    // had SOC merely dropped the point, 125 would have been cut to 100. For energy the border is
    // 2147483647, which is stored, while eleven nines are refused.
    const QList<Case> cases = {
        {"time above 5000", 1, {"n6", "n0", "n0", "n0"}, QStringLiteral("5000"), 5000},
        {"SOC above 100", 2, {"n1", "n5", "n0"}, QStringLiteral("100"), 100},
        {"energy has no limit", 3, {"n1", "n5", "n0"}, QStringLiteral("150"), 150},
        {"zero sets no limit", 3, {"n0"}, QStringLiteral("0"), 0},
        {"point typed into the time", 1, {"n1", "n2", "point", "n5"}, QStringLiteral("125"), 125},
        {"SOC with a point", 2, {"n1", "n2", "point", "n5"}, QStringLiteral("77"), 77},
        {"negative SOC", 2, {"n5", "-"}, QStringLiteral("77"), 77},
        {"energy beyond 32 bits",
         3,
         {"n9", "n9", "n9", "n9", "n9", "n9", "n9", "n9", "n9", "n9", "n9"},
         QStringLiteral("77"),
         77},
        {"energy at the 32-bit top",
         3,
         {"n2", "n1", "n4", "n7", "n4", "n8", "n3", "n6", "n4", "n7"},
         QStringLiteral("2147483647"),
         2147483647},
    };
    const char *column[] = {"", "strategyValue1", "strategyValue2", "strategyValue3"};
    for (const Case &c : cases) {
        // A known stored value before each entry.
        for (int m = 1; m <= 3; ++m)
            CDb::saveGun_SYS_PARAM(1, 0, QLatin1String(column[m]), 77);
        // Record and row both start at 77, which no accepted entry here produces. A refused entry
        // is thereby recognisable, and nothing carries over from the case before.
        param(1).strategyValue1 = param(1).strategyValue2 = param(1).strategyValue3 = 77;
        // The mode must be set before opening, since only the row of the current mode is visible
        // and can be tapped.
        param(1).strategyMode = uint8_t(c.mode);
        if (!dialog)
            make(1);
        open(1);
        enter(c.mode, QStringList{"clear"} + c.keys + QStringList{"ok"});
        EXPECT_EQ(dialog->valueLabel(c.mode)->text(), c.shown) << c.name;
        // Indexed by mode like the column names, with a filler at 0. The type is wide enough for
        // the largest case, 2147483647.
        const int32_t stored[] = {0, param(1).strategyValue1, param(1).strategyValue2, param(1).strategyValue3};
        EXPECT_EQ(stored[c.mode], c.stored) << c.name;
        EXPECT_EQ(storedColumn(1, column[c.mode]), c.stored) << c.name;
    }
}

TEST_F(StrategyDialogTest, EmptyEntryStoresNothing)
{
    param(1).strategyMode = 2;
    param(1).strategyValue2 = 80;
    CDb::saveGun_SYS_PARAM(1, 0, QStringLiteral("strategyValue2"), 80);
    make(1);
    open(1);
    enter(2, {"clear", "ok"});
    // The label does go blank here, although record and row both keep 80; the display alone does
    // not tell what is stored.
    EXPECT_TRUE(dialog->valueLabel(2)->text().isEmpty());
    EXPECT_EQ(param(1).strategyValue2, 80);
    EXPECT_EQ(storedColumn(1, "strategyValue2"), 80);
}

TEST_F(StrategyDialogTest, OpeningForAnotherGunChangesNoStoredValue)
{
    param(1).strategyMode = 1;
    param(1).strategyValue1 = 90;
    param(2).strategyMode = 3;
    param(2).strategyValue3 = 40;
    // The rows get the same modes as the records, so a write caused merely by opening would show
    // up in either place.
    CDb::saveGun_SYS_PARAM(1, 0, QStringLiteral("strategyMode"), 1);
    CDb::saveGun_SYS_PARAM(2, 0, QStringLiteral("strategyMode"), 3);
    make(1);
    open(1);
    EXPECT_TRUE(dialog->modeButton(1)->isChecked());
    dialog->close();
    // Loading gun 2 moves the checked button from 1 to 3 by program. That must not be taken for a
    // user's choice and stored for either gun.
    open(2);
    EXPECT_TRUE(dialog->modeButton(3)->isChecked());
    EXPECT_FALSE(dialog->modeButton(1)->isChecked());
    EXPECT_EQ(dialog->valueLabel(3)->text(), QStringLiteral("40"));
    EXPECT_TRUE(dialog->valueLabel(3)->isVisible());
    EXPECT_FALSE(dialog->valueLabel(1)->isVisible());
    EXPECT_EQ(param(1).strategyMode, 1);
    EXPECT_EQ(param(2).strategyMode, 3);
    EXPECT_EQ(storedColumn(1, "strategyMode"), 1);
    EXPECT_EQ(storedColumn(2, "strategyMode"), 3);
}

TEST_F(StrategyDialogTest, ModeChangeRestartsTheCountdownAndEntryDoesNot)
{
    make(1);
    open(1);
    QSignalSpy closed(dialog, SIGNAL(ReturnCancel()));
    tick(dialog->countdownLabel(), 20);
    enter(3, {"clear", "n5", "ok"});
    // 30 less the 20 ticks leaves 10; a restart by the keypad entry would show 30 here.
    EXPECT_EQ(dialog->countdownLabel()->count(), 10) << "a value entry keeps the countdown";
    QTest::mouseClick(dialog->modeButton(2), Qt::LeftButton);
    EXPECT_EQ(dialog->countdownLabel()->count(), 30);
    EXPECT_TRUE(dialog->countdownLabel()->isCounting());

    // The time-out closes an open keypad first and answers once.
    QTest::mouseClick(dialog->valueLabel(2), Qt::LeftButton);
    ASSERT_TRUE(dialog->keypad()->isVisible());
    tick(dialog->countdownLabel(), 30);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(dialog->keypad()->isVisible());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->countdownLabel()->isCounting());
    // The time-out closes the dialog but is no cancel of the choice: the mode tapped before it
    // stays in the record.
    EXPECT_EQ(param(1).strategyMode, 2) << "nothing is undone";
}
