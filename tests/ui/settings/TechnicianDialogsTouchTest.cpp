// The date and time dialog and the settings passwords dialog driven by
// taps: what the settings opener shows, Cancel, the time handed on as it is
// shown, and countdowns that stand still while a keyboard is open.
#include "SettingsDialogFixture.h"

#include "PasswordSetForm.h"
#include "SetDatetimeForm.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "widgets/DialogBackdrop.h"
#include "widgets/PasswordLineEditSet.h"
#include "widgets/TouchLabel.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Plays a technician's taps on two dialogs and watches what leaves them: the returnClose signal,
// the countdown state and the parameter file. The open helpers build a dialog on the first call
// and reuse it later, renewing its texts and countdown, so a test can close and reopen the same
// object. tapKey finds a key by its object name among the keyboard's direct children, which means
// a keyboard must have been opened by a click on a field first. Time moves only through the
// fixture's fake clock, so the expected times are exact.
void tapKey(QWidget *keyboard, const QString &key)
{
    auto *k = keyboard->findChild<TouchLabel *>(key, Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(k) << qPrintable(key);
    QTest::mouseClick(k, Qt::LeftButton);
}

class TechnicianDialogs : public SettingsDialogTest {
protected:
    // As the factory form opens it.
    SetDatetimeForm *openDatetime()
    {
        if (!datetime) {
            datetime = new SetDatetimeForm(
                SpecSetting::getRect(QStringLiteral("FactoryParameterForm/pSetDatetimeForm")), host.get());
            // Set once when the dialog is built and before initUIText, so the texts are filled in
            // with the dialog already knowing who opened it.
            datetime->setOpenedFromSettings(true);
        }
        datetime->initUIText();
        datetime->countdownLabel()->resetLimit(60, QString());
        // Without the restart the checks on isCounting would have no running countdown to start
        // from.
        datetime->countdownLabel()->restartTimer();
        host->show();
        datetime->show();
        return datetime;
    }
    PasswordSetForm *openPasswords()
    {
        if (!passwords)
            passwords = new PasswordSetForm(
                SpecSetting::getRect(QStringLiteral("FactoryParameterForm/pPasswordSetForm")), host.get());
        passwords->initUIText();
        passwords->countdownLabel()->resetLimit(60, QString());
        passwords->countdownLabel()->restartTimer();
        host->show();
        passwords->show();
        return passwords;
    }
    // Typed on the keypad of the dialog, then its ok.
    void typeField(SetDatetimeForm::Field field, const QString &digits)
    {
        // The dialog must be open already: this click brings up the keypad that the following taps
        // need.
        QTest::mouseClick(datetime->valueLabel(field), Qt::LeftButton);
        ASSERT_TRUE(datetime->keyboard());
        // The keypad is cleared first so that the digits replace the value instead of adding to
        // it. "15" then becomes the taps n1 and n5.
        tapKey(datetime->keyboard(), QStringLiteral("clear"));
        for (QChar d : digits)
            tapKey(datetime->keyboard(), QStringLiteral("n") + d);
        tapKey(datetime->keyboard(), QStringLiteral("ok"));
    }

    // Both pointers stay null until the first opening. The dialogs are children of the host, which
    // TearDown destroys, so they must not be deleted here.
    SetDatetimeForm *datetime = nullptr;
    PasswordSetForm *passwords = nullptr;
};

} // namespace

TEST_F(TechnicianDialogs, DatetimeFromTheSettingsAsksToSetTheClockAndCancelSetsNothing)
{
    auto *form = openDatetime();
    QSignalSpy handedOn(form, SIGNAL(returnClose(QDate, QTime)));
    auto *text = form->findChild<QLabel *>(QStringLiteral("vTextLabel"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), SpecSetting::getMsg(QStringLiteral("SetDatetimeForm.vTextLabel1")));
    // Guards the check above: if the theme held the same text under both keys, that check could
    // not tell the two openers apart.
    EXPECT_NE(text->text(), SpecSetting::getMsg(QStringLiteral("SetDatetimeForm.vTextLabel")))
        << "the home screen's 'clock is wrong'";
    ASSERT_TRUE(form->cancelButton());
    ASSERT_TRUE(form->cancelButton()->isVisible());
    // Leaves a changed hour in the dialog, so Cancel has something it must drop.
    typeField(SetDatetimeForm::Hour, QStringLiteral("9"));
    QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(handedOn.count(), 0);
    EXPECT_FALSE(form->countdownLabel()->isCounting());

    // The home screen's own opener: the clock is wrong, no way around it.
    auto *home = new SetDatetimeForm(SpecSetting::getRect(QStringLiteral("mainwidget/pSetDatetimeForm")), host.get());
    home->initUIText();
    home->show();
    // The host is already on screen from openDatetime, so the button is invisible because it is
    // hidden itself and not because a parent is.
    EXPECT_FALSE(home->cancelButton()->isVisible());
    EXPECT_EQ(home->findChild<QLabel *>(QStringLiteral("vTextLabel"))->text(),
              SpecSetting::getMsg(QStringLiteral("SetDatetimeForm.vTextLabel")));
}

// Opened at 14:07:30, the hour typed as 15, OK 50 s later: the clock is
// set to what the dialog shows then, 15:08:20, and every opening starts
// from the station clock as it is.
TEST_F(TechnicianDialogs, DatetimeOkSetsTheTimeAsShownWhenItIsPressed)
{
    auto *form = openDatetime();
    QSignalSpy handedOn(form, SIGNAL(returnClose(QDate, QTime)));
    typeField(SetDatetimeForm::Hour, QStringLiteral("15"));
    clock.advanceMs(50 * 1000);
    // The countdown label is also the OK button of this dialog.
    QTest::mouseClick(form->countdownLabel(), Qt::LeftButton);
    ASSERT_EQ(handedOn.count(), 1);
    EXPECT_EQ(handedOn.at(0).at(0).toDate(), QDate(2024, 3, 5));
    // The typed hour moves the shown time to 15:07:30, and it keeps running from there: 50 s later
    // the seconds pass 60 and carry into the minute, giving 15:08:20.
    EXPECT_EQ(handedOn.at(0).at(1).toTime(), QTime(15, 8, 20));

    // This fixture's clock is not set by the dialog: 14:08:20 two hours on.
    clock.advanceMs(2 * 3600 * 1000);
    // Reopens the same object, so form stays valid. 14:07:30 plus 50 s plus two hours is 16:08:20;
    // had the typed hour still counted, the label would show 17.
    openDatetime();
    EXPECT_EQ(form->valueLabel(SetDatetimeForm::Hour)->text(), QStringLiteral("16"));
    EXPECT_EQ(form->valueLabel(SetDatetimeForm::Minute)->text(), QStringLiteral("8"));
    EXPECT_EQ(form->valueLabel(SetDatetimeForm::Second)->text(), QStringLiteral("20"));
}

TEST_F(TechnicianDialogs, CountdownsStandStillWhileAKeyboardIsOpen)
{
    auto *form = openDatetime();
    ASSERT_TRUE(form->countdownLabel()->isCounting());
    QTest::mouseClick(form->valueLabel(SetDatetimeForm::Minute), Qt::LeftButton);
    ASSERT_TRUE(form->keyboard()->isVisible());
    EXPECT_FALSE(form->countdownLabel()->isCounting());
    tapKey(form->keyboard(), QStringLiteral("n5"));
    tapKey(form->keyboard(), QStringLiteral("ok"));
    // Here the keypad is closed by ok, in the password dialog below by Esc: both ways must start
    // the countdown again.
    EXPECT_TRUE(form->countdownLabel()->isCounting());

    auto *dialog = openPasswords();
    ASSERT_TRUE(dialog->countdownLabel()->isCounting());
    PasswordLineEditSet *field = dialog->field(QStringLiteral("pPassword1"));
    ASSERT_TRUE(field);
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(dialog->keyboard() && dialog->keyboard()->isVisible());
    EXPECT_FALSE(dialog->countdownLabel()->isCounting());
    // Read while the countdown stands still. The same number after Esc shows that an open keyboard
    // costs no seconds.
    const int before = dialog->countdownLabel()->count();
    tapKey(dialog->keyboard(), QStringLiteral("pEsc"));
    EXPECT_TRUE(dialog->countdownLabel()->isCounting());
    EXPECT_EQ(dialog->countdownLabel()->count(), before);
}

TEST_F(TechnicianDialogs, PasswordsCancelStoresNothing)
{
    auto *dialog = openPasswords();
    // Both fields get the same four letters, so a mismatch between them cannot be the reason that
    // nothing is stored.
    for (const char *name : {"pPassword1", "pPassword1Con"}) {
        QTest::mouseClick(dialog->field(QLatin1String(name)), Qt::LeftButton);
        for (const char *key : {"pBtnA", "pBtnB", "pBtnC", "pBtnD"})
            tapKey(dialog->keyboard(), QLatin1String(key));
        tapKey(dialog->keyboard(), QStringLiteral("pOk"));
    }
    ASSERT_TRUE(dialog->cancelButton());
    ASSERT_TRUE(dialog->cancelButton()->isVisible());
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    // The file written in SetUp has no password key, so a value found here could only have come
    // from this dialog.
    EXPECT_TRUE(dcValue(QStringLiteral("SYS/hmi_password1")).isEmpty());
}
