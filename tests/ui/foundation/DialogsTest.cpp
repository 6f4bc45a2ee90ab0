// The confirmation, reason and card-number dialogs under the default theme.
// Countdowns are driven by calling the label's tick.
#include "ThemedFixture.h"

#include "ScreenCheck.h"

#include "UiGlobals.h"
#include "card/Card_ReadThread.h"
#include "dialogs/ConfirmMsgForm.h"
#include "dialogs/DispalyVardNoForm.h"
#include "dialogs/ShowReasonForm.h"
#include "gun/Charge_RunStopThread.h"
#include "records/Constants.h"
#include "records/ThreadSlots.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchButton.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

namespace {

// Calls the label's timeout handler directly, so a countdown of 30 seconds runs at once: after 29
// calls the label shows 1, and the next one ends it.
void tick(TimerLabel *label, int times)
{
    for (int i = 0; i < times; ++i)
        label->handleSelfTimeoutEvent();
}

} // namespace

// The form is created with the host as its parent and is deleted with it, so the fixture keeps
// only a plain pointer to it. Each test gets a fresh form that has not been shown yet.
class ConfirmMsgFormTest : public ThemedTest {
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        host = uitest::makeHost();
        host->show();
        form =
            new ConfirmMsgForm(SpecSetting::getRect(QStringLiteral("QRcodeOrSwipeCard/pConfirmMsgForm")), host.get());
        // Read while the interface is in the language the fixture starts with; the tests build the
        // expected label text from it.
        question = SpecSetting::getMsg(QStringLiteral("mainwidget.vTextMaintainSet"));
    }
    // The owner's steps for each showing.
    void ask()
    {
        form->initUIText();
        // The label shows its text followed by the seconds left, so a limit of 30 gives the
        // question and " (30)". Resetting before the restart makes each showing begin with the
        // full time, whatever the last one left.
        form->messageLabel()->resetLimit(30, question);
        form->messageLabel()->restartTimer();
        form->show();
        // Lets Qt deliver the events of the showing before the test looks at or clicks on the
        // form.
        QApplication::processEvents();
    }
    std::unique_ptr<QWidget> host;
    ConfirmMsgForm *form = nullptr;
    QString question;
};

// Although it has a parent, the dialog is a window of its own without a frame. It counts as soon
// as it is built, before any question is set, which is why the label holds only the seconds.
TEST_F(ConfirmMsgFormTest, IsAWindowAtTheOwnersRectangleWithACountdownFromConstruction)
{
    EXPECT_TRUE(form->isWindow());
    EXPECT_EQ(form->geometry(), QRect(290, 200, 700, 400));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ConfirmMsgForm"));
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form->messageLabel()->objectName(), QStringLiteral("OK"));
    EXPECT_EQ(form->messageLabel()->text(), QStringLiteral(" (30)"));
    EXPECT_TRUE(form->messageLabel()->isCounting());
    EXPECT_EQ(form->confirmButton()->text(), QStringLiteral("Confirm"));
    EXPECT_EQ(form->cancelButton()->text(), QStringLiteral("Cancel"));
    SYSTEM_UI_LANGUAGE = 1;
    // Setting the global language alone does not touch texts already on the buttons; the form has
    // to be filled again.
    form->initUIText();
    EXPECT_EQ(form->confirmButton()->text(), QString::fromUtf8("确认"));
    EXPECT_EQ(form->cancelButton()->text(), QString::fromUtf8("取消"));
}

// A countdown that runs out answers as a cancel. One form is shown four times, so the test also
// finds an answer left over from an earlier showing.
TEST_F(ConfirmMsgFormTest, EachShowingEndsWithExactlyOneAnswer)
{
    QSignalSpy confirmed(form, &ConfirmMsgForm::ReturnConfirm);
    QSignalSpy cancelled(form, &ConfirmMsgForm::ReturnCancel);
    // The spies live through all rows, so the numbers are running totals: the countdown row
    // expects 2 cancels because the cancel row before it already made one. A new row has to carry
    // the totals on.
    const struct {
        const char *how;
        int confirms;
        int cancels;
    } endings[] = {{"confirm", 1, 0}, {"cancel", 1, 1}, {"countdown", 1, 2}, {"confirm", 2, 2}};
    for (const auto &e : endings) {
        SCOPED_TRACE(e.how);
        ask();
        ASSERT_TRUE(form->isVisible());
        EXPECT_EQ(form->messageLabel()->text(), question + QStringLiteral(" (30)"));
        EXPECT_TRUE(form->messageLabel()->isCounting());
        if (qstrcmp(e.how, "confirm") == 0) {
            QTest::mouseClick(form->confirmButton(), Qt::LeftButton);
        } else if (qstrcmp(e.how, "cancel") == 0) {
            QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
        } else {
            tick(form->messageLabel(), 29);
            EXPECT_EQ(form->messageLabel()->text(), question + QStringLiteral(" (1)"));
            // After 29 of 30 ticks the total must still be that of the row before, here 2 - 1 = 1;
            // only the last tick may add the cancel.
            EXPECT_EQ(cancelled.count(), e.cancels - 1);
            tick(form->messageLabel(), 1);
        }
        EXPECT_EQ(confirmed.count(), e.confirms);
        EXPECT_EQ(cancelled.count(), e.cancels);
        EXPECT_FALSE(form->isVisible());
        // No later tick can answer again.
        EXPECT_FALSE(form->messageLabel()->isCounting());
    }
}

// Closing from outside must stop the countdown without sending either signal; otherwise an owner
// that had moved on would still get a cancel up to 30 seconds later.
TEST_F(ConfirmMsgFormTest, ADialogClosedByItsOwnerNeverAnswersLater)
{
    QSignalSpy confirmed(form, &ConfirmMsgForm::ReturnConfirm);
    QSignalSpy cancelled(form, &ConfirmMsgForm::ReturnCancel);
    ask();
    form->close(); // the main window clears the display for an overlay
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->messageLabel()->isCounting());
    EXPECT_EQ(confirmed.count() + cancelled.count(), 0);
    // Shown again, it counts from 30.
    ask();
    EXPECT_EQ(form->messageLabel()->text(), question + QStringLiteral(" (30)"));
    EXPECT_TRUE(form->messageLabel()->isCounting());
}

// The form takes its data from global tables of gun and card threads, so the fixture fills those
// tables before it builds the form. The thread objects serve as data holders: nothing here starts
// them.
class ShowReasonFormTest : public ThemedTest {
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        for (int g = 1; g <= 2; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
        card = new Card_ReadThread(0, QStringLiteral("card"));
        Card_RThread[0] = card;
        // The arguments after the gun are the start failure, fault and stop codes. All six values
        // differ, so a wrong gun or a wrong kind of code shows up in the text.
        setCodes(1, 21, 1, 25);
        setCodes(2, 30, 5, 34);
        iswichSetCVDEnable = OVERLAY_NONE;
        host = uitest::makeHost();
        host->show();
        form = new ShowReasonForm(1, host.get());
    }
    void TearDown() override
    {
        // The host goes first and takes the form with it, while the objects the form reads still
        // exist. The table entries are then cleared because the globals outlive the test and would
        // point at deleted threads.
        host.reset();
        Card_RThread[0] = nullptr;
        delete card;
        for (int g = 1; g <= 2; ++g) {
            delete Charge_RunStop_Thread[gunIndex(0, g)];
            Charge_RunStop_Thread[gunIndex(0, g)] = nullptr;
        }
        iswichSetCVDEnable = OVERLAY_NONE;
        ThemedTest::TearDown();
    }
    static void setCodes(int gun, int fail, int fault, int stop)
    {
        // The struct is changed inside a function handed to the thread object, not through a
        // pointer kept outside. The codes are stored as 16-bit values.
        Charge_RunStop_Thread[gunIndex(0, gun)]->updateGunData([=](Gun_Data_struct &d) {
            d.Fail_Code = uint16_t(fail);
            d.Fault_Code = uint16_t(fault);
            d.Stop_Code = uint16_t(stop);
        });
    }
    // The owner's steps for each showing.
    void open(int gun, int status)
    {
        // The gun is set before the texts are filled because they depend on it. Changing the gun
        // or its codes later needs another pass through these steps.
        form->setGun(gun);
        form->initUIText();
        form->setFormStatus(status);
        form->show();
        QApplication::processEvents();
        // The countdown starts once the screen is up: on a slow machine its
        // first second could pass inside the showing and count one already.
        form->okLabel()->resetLimit(30, QString());
        form->okLabel()->restartTimer();
    }
    // A panel's text as the driver reads it.
    QString shownText(int status) const
    {
        // The panel's label holds rich text. Turning it into plain text leaves the words and the
        // line breaks, so the tests do not depend on the markup.
        QTextDocument doc;
        doc.setHtml(form->panelText(status)->text());
        return doc.toPlainText();
    }
    // Returns the number of the one visible panel, 0 if there is none and -1 if there are several:
    // with panels 2 and 3 visible, shown goes from 2 to -1 and stays there. isVisible() is also
    // false while the form itself is hidden.
    int shownPanel() const
    {
        int shown = 0;
        for (int s = 1; s <= 4; ++s)
            if (form->panel(s)->isVisible())
                shown = shown ? -1 : s;
        return shown;
    }

    std::unique_ptr<QWidget> host;
    ShowReasonForm *form = nullptr;
    Card_ReadThread *card = nullptr;
};

// One form is reused for both guns and all statuses, so a panel or text left from the previous row
// would fail the next.
TEST_F(ShowReasonFormTest, EachStatusShowsItsPanelWithTheGunsCurrentText)
{
    EXPECT_FALSE(form->isWindow());
    EXPECT_EQ(form->geometry(), SpecSetting::getRect(QStringLiteral("ShowReasonForm/ShowReasonForm")));
    EXPECT_EQ(shownPanel(), 0);
    const struct {
        int gun;
        int status;
        const char *text;
        const char *label;
    } cases[] = {
        // Words for the driver (a refused start also says what to do next);
        // the code under them in small print.
        {1, 1, "Swipe the card that started the charge to stop it", "A#"},
        {1, 2,
         "Authorisation rejected\n"
         "Touch Back and start again. If it is refused again, please call the operator.\n"
         "Code 21",
         "A#"},
        {1, 3, "Emergency stop\nCode 1", "A#"},
        {1, 4, "Stopped on the screen\nCode 25", "A#"},
        {2, 2,
         "Plug not connected in time\n"
         "Touch Back and start again. If it is refused again, please call the operator.\n"
         "Code 30",
         "B#"},
        {2, 3, "Charger module link lost\nCode 5", "B#"},
        {2, 4, "Stopped by card\nCode 34", "B#"},
    };
    for (const auto &c : cases) {
        open(c.gun, c.status);
        EXPECT_EQ(shownPanel(), c.status) << c.gun << "/" << c.status;
        EXPECT_EQ(shownText(c.status), QString::fromUtf8(c.text));
        EXPECT_EQ(form->gunLabel()->text(), QLatin1String(c.label));
        EXPECT_TRUE(form->gunLabel()->isVisible());
        // The label was reset with an empty text and still reads "Back", so that call changes the
        // seconds without wiping the caption.
        EXPECT_EQ(form->okLabel()->text(), QStringLiteral("Back (30)"));
        // The gun label lies over the shown panel, not under it.
        EXPECT_EQ(form->childAt(form->gunLabel()->geometry().center()), form->gunLabel());
    }

    // The codes are read when the screen is filled, not later.
    setCodes(1, 241, 19, 103);
    open(1, 4);
    EXPECT_EQ(shownText(4), QStringLiteral("Module link lost or module ended the charge\nCode 103"));
    // Status 4 was opened, yet the fault panel has its new text as well: one filling writes the
    // hidden panels too.
    EXPECT_EQ(shownText(3), QStringLiteral("Out of service\nCode 19"));
    // The stop code changes from 103 to 25 while the screen stays open, and the text must keep the
    // code it was filled with.
    setCodes(1, 241, 19, 25);
    EXPECT_EQ(shownText(4), QStringLiteral("Module link lost or module ended the charge\nCode 103"));

    // Values on either side of 1 to 4 are kept as the status but match no panel.
    for (int status : {0, 5}) {
        open(1, status);
        EXPECT_EQ(shownPanel(), 0) << status;
        EXPECT_EQ(form->formStatus(), status);
    }
}

// Status 1 waits for a card, so ending it clears the gun and mode held by the card thread and
// leaves the overlay state alone. The other statuses do the opposite. Touch and countdown have to
// end the same way, which status 1 checks with both.
TEST_F(ShowReasonFormTest, ClosingWithdrawsTheCardChoiceOrResetsTheOverlayState)
{
    const struct {
        int status;
        bool byTouch;
    } cases[] = {{1, true}, {1, false}, {4, true}, {2, false}, {0, true}, {5, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(
            QStringLiteral("status %1 by %2").arg(c.status).arg(c.byTouch ? "touch" : "countdown").toStdString());
        // Both sides start with values that differ from their cleared state, gun and mode 2 and a
        // prompt overlay, so each row can tell a reset from a value left alone.
        card->set_Card_Gun_No(2, 2);
        iswichSetCVDEnable = OVERLAY_PROMPT;
        open(1, c.status);
        ASSERT_TRUE(form->isVisible());
        if (c.byTouch) {
            QTest::mouseClick(form->okLabel(), Qt::LeftButton);
        } else {
            tick(form->okLabel(), 29);
            // One second is left after 29 ticks; only the thirtieth closes the form.
            EXPECT_TRUE(form->isVisible());
            tick(form->okLabel(), 1);
        }
        EXPECT_FALSE(form->isVisible());
        EXPECT_FALSE(form->okLabel()->isCounting());
        if (c.status == 1) {
            EXPECT_EQ(card->GetCardGun(), 0);
            EXPECT_EQ(card->Card_Gun_Mode.load(), 0);
            EXPECT_EQ(iswichSetCVDEnable, OVERLAY_PROMPT);
        } else {
            EXPECT_EQ(card->GetCardGun(), 2);
            EXPECT_EQ(card->Card_Gun_Mode.load(), 2);
            EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
        }
    }
}

// The same status 4 resets the overlay state when touched or timed out, but not when its owner
// closes it. The owner may already have set that state for the next overlay, so the reset must not
// move into the closing itself.
TEST_F(ShowReasonFormTest, AScreenClosedByItsOwnerStopsCounting)
{
    iswichSetCVDEnable = OVERLAY_PROMPT;
    open(1, 4);
    form->close(); // the main window clears the display for the card pop-up
    EXPECT_FALSE(form->okLabel()->isCounting());
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_PROMPT);
    // A gun thread missing for the gun reads as code 0.
    open(5, 3);
    // Gun letters count from A for gun 1, so gun 5 is E. The fixture creates threads for guns 1
    // and 2 only.
    EXPECT_EQ(form->gunLabel()->text(), QStringLiteral("E#"));
    QTextDocument shown;
    shown.setHtml(form->panelText(3)->text());
    EXPECT_EQ(shown.toPlainText(), QString()) << "no fault, no words";
}

// Adds nothing to the themed fixture; it gives these tests a suite name of their own.
class DispalyVardNoFormTest : public ThemedTest {};

// The forms are locals declared after the host, so they are destroyed before it. In the other
// order the host would delete its children, which are not on the heap.
TEST_F(DispalyVardNoFormTest, ShowsTheLabelFollowedByTheCardNumber)
{
    auto host = uitest::makeHost();
    const QString caption = SpecSetting::getMsg(QStringLiteral("DispalyVardNoForm.vCarNoLabel"));
    // A null number is accepted and leaves the caption alone, like the empty string in the table
    // below.
    DispalyVardNoForm none(nullptr, host.get());
    EXPECT_FALSE(none.isWindow());
    EXPECT_EQ(none.geometry(), SpecSetting::getRect(QStringLiteral("DispalyVardNoForm/DispalyVardNoForm")));
    EXPECT_EQ(none.windowTitle(), QStringLiteral("DispalyVardNoForm"));
    EXPECT_EQ(none.cardNumberLabel()->text(), caption);
    EXPECT_EQ(none.promptLabel()->text(), SpecSetting::getMsg(QStringLiteral("DispalyVardNoForm.vTextLabel")));

    // Only the last four characters show (IdMask.h).
    DispalyVardNoForm form("E2004712345678AB", host.get());
    EXPECT_EQ(form.cardNumberLabel()->text(), caption + QStringLiteral("****78AB"));
    EXPECT_EQ(form.cardNumber(), QStringLiteral("E2004712345678AB")) << "kept whole for the owner";
    // More than four characters give four stars and the last four. With four or fewer only the
    // stars appear, since the last four would be the whole number. The stars do not grow with the
    // length, and an empty number gets none.
    const struct {
        const char *number;
        QString shown;
    } cases[] = {
        {"0A1B2C3D", QStringLiteral("****2C3D")},
        {"12345", QStringLiteral("****2345")},
        {"1234", QStringLiteral("****")},
        {"7", QStringLiteral("****")},
        {"", QString()},
    };
    for (const auto &c : cases) {
        // The setter is followed by a refill in each use here; the label is read only after
        // initUIText.
        form.setCardNumber(QString::fromLatin1(c.number));
        form.initUIText();
        EXPECT_EQ(form.cardNumberLabel()->text(), caption + c.shown) << c.number;
    }
    form.setCardNumber(QStringLiteral("0A1B2C3D"));
    SYSTEM_UI_LANGUAGE = 1;
    // Refilling in the other language changes the caption and keeps the stored number, still
    // masked.
    form.initUIText();
    EXPECT_EQ(form.cardNumberLabel()->text(), QString::fromUtf8("卡号：") + QStringLiteral("****2C3D"));
}
