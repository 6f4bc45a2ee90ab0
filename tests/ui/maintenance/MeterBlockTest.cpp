// The AC meter block: the reported settings at every opening, the pending
// record's edits and the meter-edit grant.
#include "MaintenanceFixture.h"

#include "widgets/SwitchButton.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchButton.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Covers the path of a meter setting through the screen: the module's report fills the fields and
// a pending record at opening, edits change the pending record, and a confirmed write request
// raises its write flag. The tests read that record back after each action, with no module link
// running. The grant given after Instance decides whether the controls react, and the next
// Instance call takes it away.
class MeterBlock : public MaintenanceTest {
protected:
    void SetUp() override
    {
        MaintenanceTest::SetUp();
        // A period that starts today leaves 90 days, so the due message plays no part in these
        // tests.
        writeDc("[SYS]\nmaintenance_date=20240301\nmaintenance_days=90\n");
    }
    // The record copy is a temporary that lives to the end of the expression, and fromLatin1 has
    // made its own text by then.
    static QString pendingAddress() { return QString::fromLatin1(textOf(acMeterCtrlCopy().Ctrl_ACMeterComAddr)); }
};

TEST_F(MeterBlock, EveryOpeningShowsTheReportedSettingsAndResetsThePendingRecord)
{
    // The reported values differ from the pending ones set next, 200 against 5 for the ratio, so a
    // match after the opening proves the pending record was overwritten.
    reportSettings(1, 1, 200, "00000000ABCD");
    acMeterCtrlUpdate([](_SYS_ACMeter_ctrlInfo &c) {
        c.Ctrl_ACMeterCurrentTransRate = 5; // an earlier edit never written
        copyText(c.Ctrl_ACMeterComAddr, "000000000009");
    });
    // The signal comes during the opening, so the spy has to be in place before it.
    QSignalSpy switched(TransmitSignals::GetInstance(), SIGNAL(sigReForSwitchChange(bool)));
    MaintainSetForm *form = openMaintenance(true);
    EXPECT_TRUE(form->meterSwitch()->checked());
    ASSERT_EQ(switched.count(), 1);
    EXPECT_TRUE(switched.at(0).at(0).toBool());
    EXPECT_EQ(form->field(QStringLiteral("vlabCurrent_RatioValue"))->text(), QStringLiteral("200"));
    EXPECT_EQ(form->field(QStringLiteral("vlabMeter_AddrValue"))->text(), QStringLiteral("00000000ABCD"));
    // The choice between the two options shows in their style sheets alone, so these are compared
    // with the theme's selected and unselected styles.
    EXPECT_EQ(form->field(QStringLiteral("vlabMeter_DigitValue1"))->styleSheet(),
              SpecSetting::getStyle(QStringLiteral("MaintainSetForm/vlabMeter_DigitValue_sel")));
    EXPECT_EQ(form->field(QStringLiteral("vlabMeter_DigitValue0"))->styleSheet(),
              SpecSetting::getStyle(QStringLiteral("MaintainSetForm/vlabMeter_DigitValue_nosel")));

    // The write flag is part of the check because an opening copies the settings without asking
    // the module to take them.
    auto expectPendingIsReported = [&](const char *when) {
        const _SYS_ACMeter_ctrlInfo p = acMeterCtrlCopy();
        EXPECT_EQ(p.Ctrl_ACMeterEnable, 1) << when;
        EXPECT_EQ(p.Ctrl_ACMeterResoluRatio, 1) << when;
        EXPECT_EQ(int(p.Ctrl_ACMeterCurrentTransRate), 200) << when;
        EXPECT_EQ(pendingAddress(), QStringLiteral("00000000ABCD")) << when;
        EXPECT_EQ(p.Ctrl_ACMeterWrite, 0) << when;
    };
    expectPendingIsReported("first opening");

    // edited, closed without a write request, opened again: the edit is gone
    type(form, "vlabCurrent_RatioValue", QStringLiteral("300"));
    QTest::mouseClick(form->field(QStringLiteral("vlabMeter_DigitValue0")), Qt::LeftButton);
    QTest::mouseClick(form->meterSwitch(), Qt::LeftButton);
    // Edits reach the pending record at once, before a write is requested. This makes the second
    // opening a real test, as there is now something to discard.
    EXPECT_EQ(int(acMeterCtrlCopy().Ctrl_ACMeterCurrentTransRate), 300);
    EXPECT_EQ(acMeterCtrlCopy().Ctrl_ACMeterEnable, 0);
    QTest::mouseClick(form->closeLabel(), Qt::LeftButton);
    form = openMaintenance(true);
    expectPendingIsReported("second opening");
    EXPECT_EQ(form->field(QStringLiteral("vlabCurrent_RatioValue"))->text(), QStringLiteral("200"));
    EXPECT_TRUE(form->meterSwitch()->checked());
}

TEST_F(MeterBlock, RatioAndAddressEntriesAreCheckedBeforeTheyReachThePendingRecord)
{
    reportSettings(0, 0, 100, "000000000001");
    // An address of up to 12 hex digits is put in upper case and filled with zeros on the left, so
    // abc becomes 000000000ABC. A ratio must be a whole number from 0 to 65535; 65536 would wrap
    // to 0 in the 16-bit field. Refused entries bring back the reported 100 or 000000000001.
    struct Case {
        const char *field;
        const char *typed;
        const char *shown; // the field afterwards; also the pending value
    } cases[] = {
        {"vlabMeter_AddrValue", "123", "000000000123"},
        {"vlabMeter_AddrValue", "abc", "000000000ABC"},
        {"vlabMeter_AddrValue", "0123456789ab", "0123456789AB"},
        {"vlabMeter_AddrValue", "1234567890123", "000000000001"}, // 13 digits: refused
        {"vlabMeter_AddrValue", "12G", "000000000001"},
        {"vlabMeter_AddrValue", "", "000000000001"},
        {"vlabCurrent_RatioValue", "65535", "65535"},
        {"vlabCurrent_RatioValue", "0", "0"},
        {"vlabCurrent_RatioValue", "65536", "100"},
        {"vlabCurrent_RatioValue", "-1", "100"},
        {"vlabCurrent_RatioValue", "1.5", "100"},
        {"vlabCurrent_RatioValue", "", "100"},
    };
    for (const Case &c : cases) {
        // Opening anew in each round resets the pending record, so a refused entry falls back to
        // the reported value and not to the previous round's.
        MaintainSetForm *form = openMaintenance(true);
        TouchLabel *field = form->field(QLatin1String(c.field));
        QTest::mouseClick(field, Qt::LeftButton);
        const bool address = QByteArray(c.field) == "vlabMeter_AddrValue";
        QDialog *keyboard =
            address ? static_cast<QDialog *>(form->fullKeyboard()) : static_cast<QDialog *>(form->numericKeyboard());
        ASSERT_TRUE(keyboard && keyboard->isVisible()) << c.field;
        // The typed text is put into the field before it is handed back, as with a real keyboard.
        // Without this step a refused entry would leave the old text untouched, and the check that
        // the field is restored would prove nothing.
        field->setText(QLatin1String(c.typed));
        type(form, c.field, QLatin1String(c.typed));
        EXPECT_EQ(field->text(), QLatin1String(c.shown)) << c.field << " " << c.typed;
        const QString pending =
            address ? pendingAddress() : QString::number(acMeterCtrlCopy().Ctrl_ACMeterCurrentTransRate);
        EXPECT_EQ(pending, QLatin1String(c.shown)) << c.field << " " << c.typed;
        QTest::mouseClick(form->closeLabel(), Qt::LeftButton);
    }
}

TEST_F(MeterBlock, TheSecondResolutionOptionSetsOne)
{
    // The report selects the first option (0), so the click has to change the value to 1.
    reportSettings(1, 0, 100, "000000000001");
    MaintainSetForm *form = openMaintenance(true);
    QTest::mouseClick(form->field(QStringLiteral("vlabMeter_DigitValue1")), Qt::LeftButton);
    EXPECT_EQ(acMeterCtrlCopy().Ctrl_ACMeterResoluRatio, MaintainSetForm::kResolutionSecond);
    EXPECT_EQ(form->field(QStringLiteral("vlabMeter_DigitValue1"))->styleSheet(),
              SpecSetting::getStyle(QStringLiteral("MaintainSetForm/vlabMeter_DigitValue_sel")));
    EXPECT_EQ(form->field(QStringLiteral("vlabMeter_DigitValue0"))->styleSheet(),
              SpecSetting::getStyle(QStringLiteral("MaintainSetForm/vlabMeter_DigitValue_nosel")));
    EXPECT_FALSE(form->numericKeyboard()) << "the options take no keyboard";
}

// Opened through Instance alone (the home screen's road) no configuration
// control reacts; with the settings menu's grant each one does.
TEST_F(MeterBlock, ConfigurationControlsReactOnlyWithTheGrant)
{
    for (bool grant : {false, true}) {
        resetRecords();
        // The switch and the resolution are reported as 0, so a control that reacts leaves a 1
        // behind and one that ignores the click leaves the 0.
        reportSettings(0, 0, 100, "000000000001");
        MaintainSetForm *form = openMaintenance(grant);
        EXPECT_EQ(form->meterEditGrant(), grant);

        QTest::mouseClick(form->field(QStringLiteral("vlabMeter_DigitValue1")), Qt::LeftButton);
        EXPECT_EQ(acMeterCtrlCopy().Ctrl_ACMeterResoluRatio, grant ? 1 : 0) << grant;

        // Created after the opening, so that it counts the click alone.
        QSignalSpy switched(form, SIGNAL(returnSwitchState(bool)));
        QTest::mouseClick(form->meterSwitch(), Qt::LeftButton);
        EXPECT_EQ(form->meterSwitch()->checked(), grant) << grant;
        EXPECT_EQ(switched.count(), grant ? 1 : 0) << grant;
        EXPECT_EQ(acMeterCtrlCopy().Ctrl_ACMeterEnable, grant ? 1 : 0) << grant;

        for (const char *entry : {"vlabCurrent_RatioValue", "vlabMeter_AddrValue"}) {
            QTest::mouseClick(form->field(QLatin1String(entry)), Qt::LeftButton);
            // Without the grant no keyboard may have been made yet, so each pointer is tested
            // before it is used.
            const bool opened = (form->numericKeyboard() && form->numericKeyboard()->isVisible())
                                || (form->fullKeyboard() && form->fullKeyboard()->isVisible());
            EXPECT_EQ(opened, grant) << entry;
        }

        QTest::mouseClick(form->writeButton(), Qt::LeftButton);
        const bool asked = form->writeConfirmation() && form->writeConfirmation()->isVisible();
        EXPECT_EQ(asked, grant) << grant;
        if (asked) {
            QTest::mouseClick(form->writeConfirmation()->confirmButton(), Qt::LeftButton);
            EXPECT_EQ(acMeterCtrlCopy().Ctrl_ACMeterWrite, 1);
        } else {
            // Calling the slot directly skips the disabled button, so this shows that the slot
            // checks the grant for itself.
            form->ReceiveConfirmFromConfirmMsgForm(); // a confirmation left over from a granted opening
            EXPECT_EQ(acMeterCtrlCopy().Ctrl_ACMeterWrite, 0);
        }
        QTest::mouseClick(form->closeLabel(), Qt::LeftButton);
    }

    // the next Instance call withdraws the grant again
    MaintainSetForm *form = MaintainSetForm::Instance(host.get());
    EXPECT_FALSE(form->meterEditGrant());
    EXPECT_FALSE(form->writeButton()->isEnabled());
}

} // namespace
