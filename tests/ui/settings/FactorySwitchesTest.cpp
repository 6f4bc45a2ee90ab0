// The feature switches: each changes its global or record field at once, the
// return saves them all, the strategy switch waits for idle guns, and a
// changed gun-type check reaches the guns of gun standard 3 only.
#include "FactoryFixture.h"

#include "widgets/SwitchButton.h"
#include "widgets/TouchLabel.h"

#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>
#include <iterator>

// Flips the factory form's switches with setChecked() and follows each value through two places:
// the global or record field, which changes at once, and the parameter file, which for most
// switches is written when cancelLabel is clicked. A test therefore opens the form, flips, checks
// memory, clicks the return and then checks the file, often opening the same form again for a
// second round. The gun tests also watch the reader's paramAckFlag, which stays 1 when no gun
// parameters were saved and drops to 0 when they were.
TEST_F(FactoryFormTest, EachSwitchChangesItsValueAtOnceAndTheReturnSavesThem)
{
    struct Case {
        const char *sw;
        // A callable and not a plain int, so that each check reads the global afresh; an int would
        // keep the value it had when the table was built.
        std::function<int()> value;
        const char *group;
        const char *key;
    };
    const Case cases[] = {
        {"pSwitchPassword", [] { return iPassEnable; }, "SYS", "password_start_en"},
        {"pSwitchVIN", [] { return iVINEnable; }, "SYS", "vin_start_en"},
        {"pSwitchDouble", [] { return iDoubleEnable; }, "SYS", "double_start_en"},
        {"pSwitchJapGunCheck", [] { return int(g_SYS_pileparam[0].jap_check_en); }, "SYS", "jap_check_en"},
        {"pSwitchBSM", [] { return iBMSSelEnable; }, "SYS", "bms_sel_enable"},
        {"pSwitchAuxPowerEnable", [] { return iAuxPowerEnable; }, "Enable", "AuxPower_show"},
        {"pSwitchStrategyConEnable", [] { return int(g_SYS_pileparam[0].strategy_Con_Enable); }, "Enable",
         "strategy_Con_Enable"},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sw);
        // The switch must start from 0, or turning it on would be no change and the next check
        // would prove nothing.
        ASSERT_EQ(c.value(), 0);
        child<SwitchButton>(c.sw)->setChecked(true);
        EXPECT_EQ(c.value(), 1) << "taken at once";
        // Only rules out "1", so it does not matter what else the file holds for the key before
        // the return.
        EXPECT_NE(stored(QLatin1String(c.group), QLatin1String(c.key)), QStringLiteral("1"))
            << "the file waits for the return";
    }
    // Despite its name, this label saves: it hides the form and writes the switch values to the
    // file.
    QTest::mouseClick(child<TouchLabel>("cancelLabel"), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sw);
        EXPECT_EQ(stored(QLatin1String(c.group), QLatin1String(c.key)), QStringLiteral("1"));
    }
    // Second round from the saved state: every value is 1 now, so turning a switch off is a real
    // change and the opposite direction is covered too.
    open();
    for (const Case &c : cases) {
        child<SwitchButton>(c.sw)->setChecked(false);
        EXPECT_EQ(c.value(), 0) << c.sw;
    }
    QTest::mouseClick(child<TouchLabel>("cancelLabel"), Qt::LeftButton);
    for (const Case &c : cases)
        EXPECT_EQ(stored(QLatin1String(c.group), QLatin1String(c.key)), QStringLiteral("0")) << c.sw;
}

TEST_F(FactoryFormTest, StrategySwitchWaitsForIdleGuns)
{
    open();
    // Set after open(), so the refusal below shows that the guns are looked at when the switch is
    // flipped and not only at opening.
    Charge_RunStop_Thread[gunIndex(0, 2)]->Charge_LC.store(Charge_RunStopThread::LC_CHARGING); // gun 2 charges
    auto *sw = child<SwitchButton>("pSwitchStrategyConEnable");
    sw->setChecked(true);
    EXPECT_EQ(g_SYS_pileparam[0].strategy_Con_Enable, 0);
    QTest::mouseClick(child<TouchLabel>("cancelLabel"), Qt::LeftButton);
    EXPECT_EQ(stored(QStringLiteral("Enable"), QStringLiteral("strategy_Con_Enable")), QStringLiteral("0"));
    open();
    EXPECT_FALSE(sw->checked()) << "the next opening shows the stored state";

    // The gun becomes idle while the form stays open, and the same switch is then accepted without
    // another opening. The check above made sure it stands at off, so turning it on is again a
    // change.
    Charge_RunStop_Thread[gunIndex(0, 2)]->Charge_LC.store(Charge_RunStopThread::LC_FREE);
    sw->setChecked(true);
    EXPECT_EQ(g_SYS_pileparam[0].strategy_Con_Enable, 1);
}

TEST_F(FactoryFormTest, ChangedGunTypeCheckReachesTheJisGunsOnce)
{
    open();
    // Attached after open(), so that only signals caused by the switch are counted.
    QSignalSpy pictures(form.get(), &FactoryParameterForm::returnJapPicChange);
    child<SwitchButton>("pSwitchJapGunCheck")->setChecked(true);
    EXPECT_EQ(pictures.count(), 1);
    QTest::mouseClick(child<TouchLabel>("cancelLabel"), Qt::LeftButton);

    EXPECT_EQ(reader->paramAckFlag.load(), 0);
    // Guns count from 1, so entry 0 is a filler. Gun 1 keeps 0, while guns 2 and 3 take the new
    // check.
    const int expected[kGuns + 1] = {0, 0, 1, 1};
    for (int g = 1; g <= kGuns; ++g) {
        SCOPED_TRACE(g);
        // The record in memory and the gun's database column are written separately, so both are
        // checked.
        EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, g)].Check_Qun_Mod, expected[g]);
        EXPECT_EQ(storedColumn(g, "Check_Qun_Mod"), expected[g]);
    }

    // Saved once: the next return with no change leaves the flag alone.
    reader->paramAckFlag.store(1);
    open();
    QTest::mouseClick(child<TouchLabel>("cancelLabel"), Qt::LeftButton);
    EXPECT_EQ(reader->paramAckFlag.load(), 1);
}

TEST_F(FactoryFormTest, GunTypeCheckTurnedOnAndOffWritesNothing)
{
    open();
    QSignalSpy pictures(form.get(), &FactoryParameterForm::returnJapPicChange);
    auto *sw = child<SwitchButton>("pSwitchJapGunCheck");
    sw->setChecked(true);
    // Back to the value the form was opened with. The pictures signal fires for each flip, but the
    // return compares only the end state, so no gun is written and the flag keeps its 1.
    sw->setChecked(false);
    QTest::mouseClick(child<TouchLabel>("cancelLabel"), Qt::LeftButton);
    EXPECT_EQ(pictures.count(), 2) << "the home pictures follow each change";
    EXPECT_EQ(reader->paramAckFlag.load(), 1);
    for (int g = 1; g <= kGuns; ++g) {
        EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, g)].Check_Qun_Mod, 0) << g;
        EXPECT_EQ(storedColumn(g, "Check_Qun_Mod"), 0) << g;
    }
}

TEST_F(FactoryFormTest, RevealSwitchesOnlyChangeTheirOwnState)
{
    open();
    // A snapshot of the five feature globals, to show that these three switches reach none of
    // them. Both arrays must list the globals in the same order, as they are compared position by
    // position.
    const int before[] = {iPassEnable, iVINEnable, iDoubleEnable, iBMSSelEnable, iAuxPowerEnable};
    for (const char *name : {"pSwitchButton", "pSwitchInsulDete", "pSwitchDebug"}) {
        auto *sw = child<SwitchButton>(name);
        sw->setChecked(true);
        EXPECT_TRUE(sw->checked()) << name;
    }
    const int after[] = {iPassEnable, iVINEnable, iDoubleEnable, iBMSSelEnable, iAuxPowerEnable};
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(after)));
    QTest::mouseClick(child<TouchLabel>("cancelLabel"), Qt::LeftButton);
    for (const char *key : {"pSwitchButton", "pSwitchInsulDete", "pSwitchDebug"})
        EXPECT_FALSE(hasKey(QStringLiteral("SYS"), QLatin1String(key))) << key;
}

TEST_F(FactoryFormTest, UnconnectedReservationSlotStoresFileAndRecord)
{
    open();
    // Called directly, since no signal leads to this slot. It writes file and record at once,
    // without waiting for the return as the switches above do.
    form->on_pSwitchSurReser_clicked(true);
    EXPECT_EQ(stored(QStringLiteral("SYS"), QStringLiteral("CanAcceptReservations")), QStringLiteral("1"));
    EXPECT_EQ(g_SYS_pileparam[0].CanAcceptReservations, 1);
    form->on_pSwitchSurReser_clicked(false);
    EXPECT_EQ(stored(QStringLiteral("SYS"), QStringLiteral("CanAcceptReservations")), QStringLiteral("0"));
    EXPECT_EQ(g_SYS_pileparam[0].CanAcceptReservations, 0);
}

// Manual charging, the insulation check and debug mode do not last beyond
// the settings: the form says so right above their switches, in both
// languages, where the technician who may turn them on sees them, counting
// the ones shown (the insulation check only where the pile offers it).
TEST_F(FactoryFormTest, TheSwitchesThatDoNotLastSaySo)
{
    // "shown" must agree with the number word in the text: without the insulation check two
    // switches are visible and the note says two, with it three. "said" is indexed by the language
    // number, English at 0 and Chinese at 1.
    const struct {
        uint8_t insulationCheck;
        int shown;
        const char *said[2];
    } cases[] = {
        {0, 2, {"These two reset at exit", "以下两项退出设置后自动关闭"}},
        {1, 3, {"These three reset at exit", "以下三项退出设置后自动关闭"}},
    };
    const uint8_t saved = g_SYS_pileparam[0].Insulation_selfcheck_en;
    for (const auto &c : cases) {
        // The field and the language have to be set before open(), which fits the note and the
        // visible switches to them.
        g_SYS_pileparam[0].Insulation_selfcheck_en = c.insulationCheck;
        for (int lang = 0; lang < 2; ++lang) {
            SCOPED_TRACE(std::to_string(c.insulationCheck) + " / " + std::to_string(lang));
            SYSTEM_UI_LANGUAGE = lang;
            FactoryParameterForm *form = open();
            auto *note = form->findChild<QLabel *>(QStringLiteral("vlabSessionNote"));
            ASSERT_NE(note, nullptr);
            EXPECT_TRUE(note->isVisible());
            EXPECT_EQ(note->text(), QString::fromUtf8(c.said[lang]));
            int shown = 0;
            // isVisible() is true only if the parents are shown as well, so this counts what is
            // really on screen.
            for (const char *name : {"pSwitchButton", "pSwitchInsulDete", "pSwitchDebug"})
                shown += child<SwitchButton>(name)->isVisible() ? 1 : 0;
            EXPECT_EQ(shown, c.shown) << "the note counts the switches beside it";
            const QRect first = child<SwitchButton>("pSwitchButton")->geometry();
            // geometry() is relative to the parent widget, so the comparison relies on the note
            // and the switch having the same parent.
            EXPECT_LE(note->geometry().bottom(), first.top()) << "above the switches";
            EXPECT_GE(note->geometry().right(), first.left()) << "over their column";
        }
    }
    // Both globals outlive the form, so they are put back for later tests.
    g_SYS_pileparam[0].Insulation_selfcheck_en = saved;
    SYSTEM_UI_LANGUAGE = 0;
}
