// The date, password and language dialogs under the default theme, in both
// languages: every key is in the theme, everything lies inside the 1280 x
// 800 panel and no text is cut; then the screenshots.
#include "SettingsDialogFixture.h"

#include "LanguageSetForm.h"
#include "PasswordSetForm.h"
#include "SetDatetimeForm.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "widgets/PasswordLineEditSet.h"

#include <QTest>

namespace {

// Each builder sets one dialog up on a new host widget and returns that host, so a state lives as
// long as its caller keeps the pointer. states() wraps the builders in lambdas, which lets the
// shared checks build a screen afresh whenever they need it, first for the layout checks and then
// for the pictures.
class SettingsDialogsLook : public SettingsDialogTest {
protected:
    static std::unique_ptr<QWidget> datetime(bool keypad, bool wrongMonth = false)
    {
        auto screen = uitest::makeHost();
        auto *form =
            new SetDatetimeForm(SpecSetting::getRect(QStringLiteral("mainwidget/pSetDatetimeForm")), screen.get());
        form->initUIText();
        form->show();
        if (keypad)
            QTest::mouseClick(form->valueLabel(SetDatetimeForm::Month), Qt::LeftButton);
        // Hands the text straight to the slot that takes keypad values, under the month label's
        // name, so this state needs no open keypad. 13 is one past the last month.
        if (wrongMonth) { // shown as typed, outlined
            screen->show();
            form->ReceiveValueFromKeyBoard(QStringLiteral("vlabMonthValue"), QStringLiteral("13"));
        }
        return screen;
    }
    static std::unique_ptr<QWidget> password(bool keyboard)
    {
        auto screen = uitest::makeHost();
        auto *form = new PasswordSetForm(QRect(0, 80, 1280, 720), screen.get());
        form->initUIText();
        form->show();
        if (keyboard) {
            // typed a while ago: shown masked
            form->field(QStringLiteral("pPassword1"))->setText(QStringLiteral("1234"));
            // Masks the text at once instead of waiting for the field to do it, so the picture
            // does not depend on timing.
            form->field(QStringLiteral("pPassword1"))->slotDisplayMaskPassword();
            QTest::mouseClick(form->field(QStringLiteral("pPassword1Con")), Qt::LeftButton);
        }
        return screen;
    }
    static std::unique_ptr<QWidget> language()
    {
        auto screen = uitest::makeHost();
        auto *form = new LanguageSetForm(screen.get());
        form->initUIText();
        // Gives the countdown label its starting number before the form is shown.
        form->countdownLabel()->resetLimit(LanguageSetForm::kChoiceSeconds, QString());
        form->show();
        return screen;
    }
    static QList<uitest::ScreenState> states()
    {
        return {
            {QStringLiteral("datetime"), [] { return datetime(false); }},
            {QStringLiteral("datetime_keypad"), [] { return datetime(true); }},
            {QStringLiteral("datetime_wrong_month"), [] { return datetime(false, true); }},
            {QStringLiteral("password"), [] { return password(false); }},
            {QStringLiteral("password_keyboard"), [] { return password(true); }},
            {QStringLiteral("language"), [] { return language(); }},
        };
    }
};

} // namespace

TEST_F(SettingsDialogsLook, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("SettingsDialogs"), states());
    // One picture for each state in each of the two languages: 6 states give 12 files.
    EXPECT_EQ(uitest::shootScreens(QStringLiteral("SettingsDialogs"), states()).size(), 2 * states().size());
}
