// The first frame's entries: pile limits and the time-zone offset are stored
// alike in file and record or refused with nothing changed; the backlight
// applies only on the slider's release.
#include "FactoryFixture.h"

#include "keyboards/CNumKeyBoardDialog.h"

#include <QSlider>
#include <QSpinBox>
#include <QTest>

namespace {

// One entry and its outcome. For a refused entry, stored holds the value that must remain in the
// file, not the record's, which resetFileAndRecord() sets apart at 7.
struct LimitCase {
    const char *label;
    const char *entry;
    bool accepted;
    int stored; // file and record when accepted
    const char *shown; // the label afterwards
};

// Reads the record field behind a limit label. Labels other than the two named fall through to the
// stop current, and keyOf() must keep the same mapping, or file and record would be checked for
// different limits.
uint16_t recordOf(const QString &label)
{
    const _SYS_pile_PARAM &p = g_SYS_pileparam[0];
    if (label == QLatin1String("vlabMaxPowerValue"))
        return p.pile_Max_PW;
    if (label == QLatin1String("vlabMaxCurValue"))
        return p.Pile_Max_Cur;
    return p.pile_StopCharging_lowCurrent;
}

QString keyOf(const QString &label)
{
    if (label == QLatin1String("vlabMaxPowerValue"))
        return QStringLiteral("pile_Max_PW");
    if (label == QLatin1String("vlabMaxCurValue"))
        return QStringLiteral("Pile_Max_Cur");
    return QStringLiteral("pile_StopCharging_lowCurrent");
}

} // namespace

// Power is stored as entered, while the two currents are stored in tenths and cut, not rounded:
// 63.27 becomes 632 and shows as 63.2. The highest current is 3276.7, stored as 32767; 3276.8 is
// refused.
TEST_F(FactoryFormTest, PileLimitsAreStoredAlikeOrRefused)
{
    const LimitCase cases[] = {
        {"vlabMaxPowerValue", "150", true, 150, "150"},
        {"vlabMaxPowerValue", "0", true, 0, "0"},
        {"vlabMaxPowerValue", "32767", true, 32767, "32767"},
        {"vlabMaxPowerValue", "12.5", false, 120, "120"},
        {"vlabMaxPowerValue", "abc", false, 120, "120"},
        {"vlabMaxPowerValue", "40000", false, 120, "120"},
        {"vlabMaxPowerValue", "-5", false, 120, "120"},
        {"vlabSDCurValue", "0.55", true, 5, "0.5"},
        {"vlabSDCurValue", "3", true, 30, "3.0"},
        {"vlabSDCurValue", "1.2.3", false, 10, "1.0"},
        {"vlabMaxCurValue", "63.27", true, 632, "63.2"},
        {"vlabMaxCurValue", "2.3", true, 23, "2.3"},
        {"vlabMaxCurValue", "3276.7", true, 32767, "3276.7"},
        {"vlabMaxCurValue", "3276.8", false, 2000, "200.0"},
        {"vlabMaxCurValue", "-1", false, 2000, "200.0"},
        {"vlabMaxCurValue", "x1", false, 2000, "200.0"},
    };
    for (const LimitCase &c : cases) {
        SCOPED_TRACE(std::string(c.label) + " <- " + c.entry);
        // Gives the record 7 where the file has 120, 2000 and 10, so a refused entry that still
        // wrote to the record, or copied the file into it, would be noticed.
        resetFileAndRecord();
        open();
        QStringList *sent = catchMessages();
        const QString label = QLatin1String(c.label);
        // Read after open(), so that anything opening the form does to the record is not blamed on
        // the entry.
        const uint16_t before = recordOf(label);
        enter(label, QLatin1String(c.entry));

        // Holds for both outcomes, as the refused rows carry the file's starting value.
        EXPECT_EQ(stored(QStringLiteral("SYS"), keyOf(label)), QString::number(c.stored));
        EXPECT_EQ(shown(c.label), QLatin1String(c.shown));
        if (c.accepted) {
            EXPECT_EQ(recordOf(label), c.stored);
            EXPECT_EQ(reader->paramAckFlag.load(), 0);
            EXPECT_TRUE(sent->isEmpty());
        } else {
            EXPECT_EQ(recordOf(label), before) << "the record keeps its value";
            EXPECT_EQ(reader->paramAckFlag.load(), 1);
            EXPECT_EQ(*sent, QStringList{SpecSetting::getMsg(QStringLiteral("AppUserFrame.vMessage"))});
        }
        // The next row needs a form built from the reset file. Destroying it also ends its
        // connection to the message list, which the next catchMessages() call deletes.
        form.reset();
    }
}

// An empty entry is neither stored nor refused: file, record and flag stay as they were and no
// message is sent. The time-zone field differs, as it answers an empty entry with a message.
TEST_F(FactoryFormTest, EmptyLimitEntryChangesNothing)
{
    resetFileAndRecord();
    open();
    QStringList *sent = catchMessages();
    enter(QStringLiteral("vlabMaxPowerValue"), QString());
    EXPECT_EQ(stored(QStringLiteral("SYS"), QStringLiteral("pile_Max_PW")), QStringLiteral("120"));
    EXPECT_EQ(g_SYS_pileparam[0].pile_Max_PW, 7);
    EXPECT_EQ(reader->paramAckFlag.load(), 1);
    EXPECT_TRUE(sent->isEmpty());
}

TEST_F(FactoryFormTest, TimeZoneOffsetRefusesWhatIsNotAWholeNumber)
{
    open();
    QStringList *sent = catchMessages();
    for (const char *entry : {"abc", "", "1.5"}) {
        SCOPED_TRACE(entry);
        sent->clear();
        enter(QStringLiteral("vlabOfficetimeValue"), QLatin1String(entry));
        EXPECT_EQ(shown("vlabOfficetimeValue"), QStringLiteral("480"));
        EXPECT_EQ(stored(QStringLiteral("SYS"), QStringLiteral("SYS_officetime")), QStringLiteral("480"));
        EXPECT_EQ(*sent, QStringList{SpecSetting::getMsg(QStringLiteral("FactoryParameterForm.vMessage1"))});
    }
    // Negative offsets are valid, in contrast to the pile limits, where a minus sign leads to
    // refusal.
    enter(QStringLiteral("vlabOfficetimeValue"), QStringLiteral("-300"));
    EXPECT_EQ(stored(QStringLiteral("SYS"), QStringLiteral("SYS_officetime")), QStringLiteral("-300"));
    EXPECT_EQ(g_SYS_pileparam[0].SYS_officetime, -300);
    EXPECT_EQ(shown("vlabOfficetimeValue"), QStringLiteral("-300"));
}

TEST_F(FactoryFormTest, MissingStopCurrentIsWrittenAsItsDefault)
{
    writeParams("[SYS]\nQun_Cnt=2\n");
    open();
    EXPECT_EQ(stored(QStringLiteral("SYS"), QStringLiteral("pile_StopCharging_lowCurrent")), QStringLiteral("5"));
    // The default is in tenths like any stop current, so 5 appears on the label as 0.5.
    EXPECT_EQ(g_SYS_pileparam[0].pile_StopCharging_lowCurrent, 5);
    EXPECT_EQ(shown("vlabSDCurValue"), QStringLiteral("0.5"));
    // The power limit gets no such default; its label stays empty when the key is missing.
    EXPECT_EQ(shown("vlabMaxPowerValue"), QString());
    EXPECT_EQ(shown("vlabGunNumValue"), QStringLiteral("2"));
}

TEST_F(FactoryFormTest, GunCountIsShownAndNeverEdited)
{
    open();
    // Opens and closes the keypad through an editable field first, so that it exists and its
    // visibility can be checked after the tap on the gun count.
    ASSERT_TRUE(uitest::tap(child<TouchLabel>("vlabMaxPowerValue")));
    ASSERT_TRUE(form->numKeyboard());
    form->numKeyboard()->close();
    QTest::mouseClick(child<TouchLabel>("vlabGunNumValue"), Qt::LeftButton);
    EXPECT_FALSE(form->numKeyboard()->isVisible());
    EXPECT_FALSE(form->fullKeyboard());
    EXPECT_EQ(shown("vlabGunNumValue"), QStringLiteral("3"));
}

TEST_F(FactoryFormTest, BacklightAppliesOnlyWhenTheSliderIsReleased)
{
    struct Case {
        const char *file;
        int level;
        int applied;
    };
    // A released level of 10 is applied and stored as 15, so the lowest row checks the floor that
    // keeps the backlight from going darker.
    const Case cases[] = {
        {"[SYS]\nbacklightVol=100\n", 200, 200},
        {"[SYS]\nQun_Cnt=1\n", 200, 200}, // key missing: created
        {"[SYS]\nbacklightVol=100\n", 10, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        writeParams(c.file);
        testsupport::RecordingRunner runner;
        runner.expectAny(QStringLiteral("fltest_backlight"));
        open();
        auto *spin = child<QSpinBox>("pSpinBox");
        auto *slider = child<QSlider>("pSlider");
        spin->setValue(180);
        EXPECT_EQ(slider->value(), 180);
        EXPECT_TRUE(runner.calls().isEmpty()) << "moving the spin box applies nothing";

        slider->setValue(c.level);
        // Setting the value from code does not make Qt emit the release signal, so it is emitted
        // by hand.
        emit slider->sliderReleased();
        // Exactly one command may have run, and the check stops the test before first() is called
        // on an empty list.
        ASSERT_EQ(runner.lines().size(), 1);
        EXPECT_EQ(runner.calls().first().args, (QStringList{QStringLiteral("set"), QString::number(c.applied)}));
        EXPECT_EQ(stored(QStringLiteral("SYS"), QStringLiteral("backlightVol")), QString::number(c.applied));
        // Destroys the form while this row's runner still exists, and lets the next row build one
        // from its own file.
        form.reset();
    }
}
