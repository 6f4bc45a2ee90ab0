// The identity frame (texts held to their record field and to what the
// BootNotification carries, the SOC limit), the version frame, the paging and
// the access levels.
#include "FactoryFixture.h"

#include "FactoryValueRules.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchButton.h"

#include <QFrame>
#include <QTest>

namespace {

// Returns the record's bytes for the field behind an identity label. The last return serves
// vlabQrCodeValue but also catches a label not listed above, so a new identity field needs its own
// branch here, or its rows would be compared with qrCode.
QByteArray recordText(const char *label)
{
    const QString l = QLatin1String(label);
    if (l == QLatin1String("vlabBoxNumValue"))
        return pileText(0, &_SYS_pile_PARAM::chargeBoxSerialNumber);
    if (l == QLatin1String("vlabChagrePModValue"))
        return pileText(0, &_SYS_pile_PARAM::chargePointModel);
    if (l == QLatin1String("vlabChagrePSNumValue"))
        return pileText(0, &_SYS_pile_PARAM::chargePointSerialNumber);
    if (l == QLatin1String("vlabChagrePVValue"))
        return pileText(0, &_SYS_pile_PARAM::chargePointVendor);
    if (l == QLatin1String("vlabMeterSNumValue"))
        return pileText(0, &_SYS_pile_PARAM::meterSerialNumber);
    if (l == QLatin1String("vlabMeterTypeValue"))
        return pileText(0, &_SYS_pile_PARAM::meterType);
    return pileText(0, &_SYS_pile_PARAM::qrCode);
}

} // namespace

// Two limits meet in this table: a count of characters and a count of UTF-8 bytes. Twenty V pass
// as a vendor and 21 do not, yet 17 three-byte characters are refused as well, because they make
// 51 bytes while 16 make 48.
TEST_F(FactoryFormTest, IdentityTextsFitTheirFieldAndTheBootNotification)
{
    // Both characters decode to a single QChar, which is why e[0] and han[0] can be repeated by
    // the QString fill constructor below. A character outside the basic plane would take two units
    // and break that.
    const QString e = QString::fromUtf8("\xC3\xA9"); // é, two bytes
    const QString han = QString::fromUtf8("\xE6\xA1\xA9"); // 桩, three bytes
    struct Case {
        const char *label;
        const char *key;
        QString entry;
        bool accepted;
    };
    // The rows build on each other, since an accepted text stays in file and record for the next
    // row of the same field. The 25-byte box number, for instance, must leave the twelve é of the
    // row before it in place.
    const Case cases[] = {
        {"vlabBoxNumValue", "chargeBoxSerialNumber", QString(30, QLatin1Char('B')), false},
        {"vlabBoxNumValue", "chargeBoxSerialNumber", QString(24, QLatin1Char('B')), true},
        {"vlabBoxNumValue", "chargeBoxSerialNumber", QString(12, e[0]), true}, // 24 bytes
        {"vlabBoxNumValue", "chargeBoxSerialNumber", QString(8, han[0]) + QStringLiteral("x"), false}, // 25 bytes
        {"vlabChagrePVValue", "chargePointVendor", QString(21, QLatin1Char('V')), false},
        {"vlabChagrePVValue", "chargePointVendor", QString(20, QLatin1Char('V')), true},
        {"vlabChagrePVValue", "chargePointVendor", QString(16, han[0]), true}, // 48 bytes
        {"vlabChagrePVValue", "chargePointVendor", QString(17, han[0]), false}, // 51 bytes
        {"vlabChagrePModValue", "chargePointModel", QString(21, QLatin1Char('M')), false},
        {"vlabChagrePModValue", "chargePointModel", QString(8, han[0]), true}, // 24 bytes, 8 characters
        {"vlabChagrePModValue", "chargePointModel", QString(9, han[0]), false}, // 27 bytes
        {"vlabChagrePSNumValue", "chargePointSerialNumber", QString(25, QLatin1Char('S')), false},
        {"vlabChagrePSNumValue", "chargePointSerialNumber", QString(24, QLatin1Char('S')), true},
        {"vlabMeterSNumValue", "meterSerialNumber", QString(25, QLatin1Char('N')), false},
        {"vlabMeterTypeValue", "meterType", QString(24, QLatin1Char('T')), true},
        {"vlabQrCodeValue", "qrCode", QString(600, QLatin1Char('q')), false},
        {"vlabQrCodeValue", "qrCode", QString(511, QLatin1Char('q')), true},
    };
    open();
    // Has to follow open(), because it connects to the form that open() builds. The fixture owns
    // the list, so it is cleared per row and not deleted here.
    QStringList *sent = catchMessages();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.label) + " of " + std::to_string(c.entry.size()) + " characters");
        sent->clear();
        // File and record are read just before the entry, as a refused row is judged against
        // whatever the earlier rows left there. A key the file lacks reads as an empty text, which
        // is then also what the label must show after a refusal.
        const QString fileBefore = stored(QStringLiteral("SYS"), QLatin1String(c.key));
        const QByteArray recordBefore = recordText(c.label);
        enter(QLatin1String(c.label), c.entry);
        if (c.accepted) {
            EXPECT_EQ(stored(QStringLiteral("SYS"), QLatin1String(c.key)), c.entry);
            // Compared as UTF-8 bytes, so a text cut in the middle of a multi-byte character would
            // show up here.
            EXPECT_EQ(recordText(c.label), c.entry.toUtf8()) << "file and record alike, nothing cut";
            EXPECT_EQ(shown(c.label), c.entry);
            EXPECT_TRUE(sent->isEmpty());
        } else {
            EXPECT_EQ(stored(QStringLiteral("SYS"), QLatin1String(c.key)), fileBefore);
            EXPECT_EQ(recordText(c.label), recordBefore);
            // When no key types the text, enter() puts it on the label itself before handing it to
            // the form. This therefore checks that the form puts the stored text back after
            // refusing.
            EXPECT_EQ(shown(c.label), fileBefore);
            EXPECT_EQ(*sent, QStringList{SpecSetting::getMsg(QStringLiteral("AppUserFrame.vMessage"))});
        }
    }
}

// Whole numbers are pulled into range instead of being refused: zero and below become 0, 1 and 79
// rise to 80, and 150 drops to 100. Text that is not a whole number leaves the limit alone.
TEST_F(FactoryFormTest, SocLimitTable)
{
    struct Case {
        const char *entry;
        int limit; // -1: unchanged
    };
    const Case cases[] = {{"0", 0},     {"-5", 0},    {"1", 80},   {"79", 80},  {"85", 85},
                          {"100", 100}, {"150", 100}, {"abc", -1}, {"85.5", -1}};
    open();
    QStringList *sent = catchMessages();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        // Every row starts from a limit of 90, which is not the outcome of any accepted row, so an
        // unchanged value cannot be mistaken for a stored one.
        enter(QStringLiteral("vlabSOCEndValue"), QStringLiteral("90"));
        // The entry of 90 is itself accepted and clears the flag, so the flag is raised again
        // before the entry under test.
        reader->paramAckFlag.store(1);
        enter(QStringLiteral("vlabSOCEndValue"), QLatin1String(c.entry));
        const int expected = c.limit < 0 ? 90 : c.limit;
        EXPECT_EQ(stored(QStringLiteral("SYS"), QStringLiteral("soc_strategy_value")), QString::number(expected));
        EXPECT_EQ(int(g_SYS_pileparam[0].soc_strategy_value.load()), expected);
        EXPECT_EQ(shown("vlabSOCEndValue"), QString::number(expected));
        // An accepted entry drops the flag to 0, which asks for the module's answer to the new
        // parameters; an ignored one must leave it at 1.
        EXPECT_EQ(reader->paramAckFlag.load(), c.limit < 0 ? 1 : 0);
    }
    // The list is not cleared inside the loop, so this covers all rows: even "abc" and "85.5" are
    // ignored without a message, unlike a refused identity text.
    EXPECT_TRUE(sent->isEmpty());
}

TEST_F(FactoryFormTest, MissingSocLimitIsWrittenAsOff)
{
    // Replaces the whole file, including the 90 that SetUp wrote, and must come before open(),
    // where the form reads it.
    writeParams("[SYS]\nQun_Cnt=1\n");
    open();
    // A missing key would read as an empty text, so "0" proves that opening the form wrote the
    // default and did not merely display it.
    EXPECT_EQ(stored(QStringLiteral("SYS"), QStringLiteral("soc_strategy_value")), QStringLiteral("0"));
    EXPECT_EQ(shown("vlabSOCEndValue"), QStringLiteral("0"));
}

TEST_F(FactoryFormTest, VersionTexts)
{
    // Pins the current build number, so raising TCU_BUILD_NUMBER means changing this text and the
    // label text expected below.
    EXPECT_EQ(factoryrules::versionText(TCU_BUILD_NUMBER), QStringLiteral("1.056"));
    struct Case {
        uint16_t version;
        uint8_t sub;
        const char *shown;
    };
    // The last three digits follow the dot with their zeros kept: 1050 with sub-version 1 gives
    // V1.050-1, and 0 gives V0.000-0. 65535 and 255 are the largest values the two types hold.
    const Case cases[] = {{1023, 4, "V1.023-4"}, {1200, 0, "V1.200-0"},       {1000, 0, "V1.000-0"},
                          {0, 0, "V0.000-0"},    {65535, 255, "V65.535-255"}, {1050, 1, "V1.050-1"}};
    open();
    EXPECT_EQ(child<QLabel>("vlabTCUValue")->text(), QStringLiteral("V1.056"));
    for (const Case &c : cases) {
        reader->CCM_Version.store(c.version);
        reader->CCM_SubVersion.store(c.sub);
        // The form stays open across the rows; running initUIText() again is what brings the new
        // module version onto the label.
        form->initUIText();
        EXPECT_EQ(child<QLabel>("vlabCCMValue")->text(), QLatin1String(c.shown));
    }
    for (unsigned n : {1200u, 1000u, 0u})
        EXPECT_EQ(QStringLiteral("V") + factoryrules::versionText(n), n == 1200   ? QStringLiteral("V1.200")
                                                                      : n == 1000 ? QStringLiteral("V1.000")
                                                                                  : QStringLiteral("V0.000"));
}

TEST_F(FactoryFormTest, MemoryAndDiskRefreshOnTapAtEveryLevel)
{
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        // Puts back the old value that the previous level's pass replaced, before open() copies it
        // to the label. The later assignments then change only the globals, which the label must
        // not follow until it is tapped.
        strMemoryUseRate = QStringLiteral("41.20 %");
        open(level);
        strMemoryUseRate = QStringLiteral("77.00 %");
        strHarddiskUseRate = QStringLiteral("13.50 %");
        EXPECT_EQ(shown("vlabMemoryValue"), QStringLiteral("41.20 %")) << "unchanged until tapped";
        QTest::mouseClick(child<TouchLabel>("vlabMemoryValue"), Qt::LeftButton);
        QTest::mouseClick(child<TouchLabel>("vlabHarddiskValue"), Qt::LeftButton);
        EXPECT_EQ(shown("vlabMemoryValue"), QStringLiteral("77.00 %"));
        EXPECT_EQ(shown("vlabHarddiskValue"), QStringLiteral("13.50 %"));
    }
}

TEST_F(FactoryFormTest, PagesShowTheirFramesAndArrows)
{
    open();
    // Collects the visible frames in a fixed order, so one comparison proves both which are shown
    // and which are hidden.
    auto frames = [this] {
        QStringList v;
        for (const char *f : {"pFrameTop", "pFrameBottom", "pFrameThree", "pFrameFourth"})
            if (child<QFrame>(f)->isVisible())
                v << QLatin1String(f);
        return v;
    };
    auto arrows = [this] {
        QStringList v;
        for (const char *a : {"vlabLast", "vlabNext"})
            if (child<TouchLabel>(a)->isVisible())
                v << QLatin1String(a);
        return v;
    };
    EXPECT_EQ(frames(), (QStringList{"pFrameTop", "pFrameBottom", "pFrameThree"}));
    EXPECT_EQ(arrows(), QStringList{"vlabNext"});
    QTest::mouseClick(child<TouchLabel>("vlabNext"), Qt::LeftButton);
    EXPECT_EQ(frames(), QStringList{"pFrameFourth"});
    EXPECT_EQ(arrows(), QStringList{"vlabLast"});
    // the arrow is hidden on the last page, no finger reaches it: its slot's own guard
    form->on_vlabNext_click();
    EXPECT_EQ(form->currentPage(), 1) << "no page after the last";
    form->initUIText();
    EXPECT_EQ(form->currentPage(), 0) << "every showing starts on page 0";
    EXPECT_EQ(arrows(), QStringList{"vlabNext"});
    // hidden on the first page as well
    form->on_vlabLast_click();
    EXPECT_EQ(form->currentPage(), 0);
}

TEST_F(FactoryFormTest, LevelOneSeesTheLimitsGreyedAndKeepsTheEverydaySettings)
{
    open(1);
    for (const char *name : {"vlabMaxPowerValue", "vlabMaxCurValue", "vlabSDCurValue"}) {
        SCOPED_TRACE(name);
        auto *l = child<TouchLabel>(name);
        EXPECT_FALSE(l->isEnabled());
        // The three limits share one greyed style, kept in the theme under the power limit's name,
        // so the same entry is expected for each.
        EXPECT_EQ(l->styleSheet(), SpecSetting::getStyle(QStringLiteral("FactoryParameterForm/vlabMaxPowerValue")));
        // The click goes straight to the widget, and Qt drops mouse input on a disabled one. The
        // missing keypad below confirms it.
        QTest::mouseClick(l, Qt::LeftButton);
    }
    EXPECT_FALSE(form->numKeyboard()) << "a greyed limit opens no keypad";
    for (const char *name : {"vlabHmiPassword", "vlabAuthList", "vlabDebug", "pSwitchDebug", "vlabChargeEnable",
                             "pSwitchButton", "vlabPassEnable", "pSwitchPassword", "vlabUpdateSoft"})
        EXPECT_FALSE(child<QWidget>(name)->isVisible()) << name;
    // Walks whatever touch labels the identity frame holds, so a field added there later is
    // covered without a change here.
    for (TouchLabel *l : child<QFrame>("pFrameBottom")->findChildren<TouchLabel *>()) {
        EXPECT_FALSE(l->isEnabled()) << l->name().toStdString();
        QTest::mouseClick(l, Qt::LeftButton);
    }
    EXPECT_FALSE(form->fullKeyboard());
    EXPECT_FALSE(child<TouchButton>("vlabReset")->isEnabled());
    for (const char *name :
         {"pSwitchVIN", "pSwitchDouble", "pSwitchJapGunCheck", "pSwitchBSM", "pSwitchAuxPowerEnable",
          "pSwitchStrategyConEnable", "vlabClearLog", "vlabCalibration", "vlabLanguageSet", "pSlider", "pSpinBox"}) {
        QWidget *w = child<QWidget>(name);
        EXPECT_TRUE(w->isVisible() && w->isEnabled()) << name;
    }
    QTest::mouseClick(child<TouchLabel>("vlabOfficetimeValue"), Qt::LeftButton);
    // The keypad pointer was null until this tap; stopping here keeps the next line from
    // dereferencing it.
    ASSERT_TRUE(form->numKeyboard());
    EXPECT_TRUE(form->numKeyboard()->isVisible()) << "the time-zone offset is editable at every level";

    // The switch is hidden at level 1, so it is set directly instead of tapped. initUIText() then
    // works out the visibility anew, and the update button appears despite the level.
    form->findChild<SwitchButton *>(QStringLiteral("pSwitchDebug"))->setChecked(true);
    form->initUIText();
    EXPECT_TRUE(child<QWidget>("vlabUpdateSoft")->isVisible()) << "shown while the debug switch is on";
}

// Counterpart of the level 1 test: the same limits, identity fields and reset button must now be
// enabled, and tapping a field must open the keyboard that suits it.
TEST_F(FactoryFormTest, LevelTwoEditsLimitsAndIdentity)
{
    open(2);
    for (const char *name : {"vlabMaxPowerValue", "vlabMaxCurValue", "vlabSDCurValue"})
        EXPECT_TRUE(child<TouchLabel>(name)->isEnabled()) << name;
    for (TouchLabel *l : child<QFrame>("pFrameBottom")->findChildren<TouchLabel *>())
        EXPECT_TRUE(l->isEnabled()) << l->name().toStdString();
    EXPECT_TRUE(child<TouchButton>("vlabReset")->isEnabled());
    QTest::mouseClick(child<TouchLabel>("vlabChagrePVValue"), Qt::LeftButton);
    ASSERT_TRUE(form->fullKeyboard());
    EXPECT_TRUE(form->fullKeyboard()->isVisible());
    // Tapped while the full keyboard is still open, to check that opening the keypad closes the
    // other one.
    QTest::mouseClick(child<TouchLabel>("vlabSOCEndValue"), Qt::LeftButton);
    ASSERT_TRUE(form->numKeyboard());
    EXPECT_TRUE(form->numKeyboard()->isVisible());
    EXPECT_FALSE(form->fullKeyboard()->isVisible()) << "one keyboard at a time";
}

TEST_F(FactoryFormTest, InsulationSwitchFollowsTheRecordAtEveryLevel)
{
    for (int level : {1, 2}) {
        for (int enabled : {0, 1}) {
            // Level and switch state share one number in the trace: 10 is level 1 with the check
            // off, 21 is level 2 with it on.
            SCOPED_TRACE(level * 10 + enabled);
            // Set before open(), since the same form is reused for the four combinations and takes
            // the flag over when its texts are set again.
            g_SYS_pileparam[0].Insulation_selfcheck_en = uint8_t(enabled);
            open(level);
            EXPECT_EQ(child<QWidget>("pSwitchInsulDete")->isVisible(), enabled == 1);
            EXPECT_EQ(child<QWidget>("vlabInsulDete")->isVisible(), enabled == 1);
        }
    }
}
