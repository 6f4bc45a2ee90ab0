// The password prompt under the default theme, opened as its openers do.
// Countdowns are driven by calling the label's tick.
#include "ChargingFixture.h"

#include "AccountForm.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "widgets/PasswdLineEdit.h"
#include "widgets/TouchButton.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Records the overlay state at the moment returnClose arrives.
class CloseWatcher : public QObject {
    Q_OBJECT
public:
    // Starts at -1, a value the tests do not expect, so a signal that never came cannot pass for
    // an overlay state of 0.
    int stateSeen = -1;
    int calls = 0;
public slots:
    void onClose()
    {
        // The slot runs inside the emit, so this is the state the openers would see. Read after
        // the click, it would not tell whether the form cleared it before or after the signal.
        stateSeen = iswichSetCVDEnable;
        ++calls;
    }
};

} // namespace

class AccountFormTest : public ChargingScreenTest {
protected:
    void SetUp() override
    {
        // The base must run first: it loads the theme from which getRect takes the prompt's
        // rectangle.
        ChargingScreenTest::SetUp();
        host = uitest::makeHost();
        host->show();
        // The host owns the form as its child, so no test has to delete it.
        form = new AccountForm(SpecSetting::getRect(QStringLiteral("UHeaderForm/pAccountForm")), host.get());
    }
    void open()
    {
        // The entry is cleared before the prompt shows, because the tests open the same form
        // repeatedly and a time-out leaves the old text in the field.
        form->initUIText();
        // The tests count on this 30: after 20 ticks they expect 10 left.
        form->countdownLabel()->resetLimit(30, SpecSetting::getMsg(QStringLiteral("QRcodeOrSwipeCard.vTextAccount")));
        form->countdownLabel()->restartTimer();
        form->clearEntry();
        form->show();
        QApplication::processEvents();
    }
    // Types on the keyboard the way a finger does.
    void type(const QStringList &keys)
    {
        for (const QString &k : keys) {
            // Keys are found by object name among the keyboard's own children. A missing key ends
            // only this helper, not the test that called it.
            auto *key = form->keyboard()->findChild<TouchLabel *>(k, Qt::FindDirectChildrenOnly);
            ASSERT_TRUE(key) << qPrintable(k);
            QTest::mouseClick(key, Qt::LeftButton);
        }
    }
    std::unique_ptr<QWidget> host;
    AccountForm *form = nullptr;
};

TEST_F(AccountFormTest, ConfirmHandsBackExactlyTheFieldTextAndHidesTheKeyboard)
{
    struct Case {
        const char *name;
        QStringList keys; // typed on the keyboard, then OK
        QString expected;
    };
    const QList<Case> cases = {
        {"typed", {"pBtnQ", "pBtnW", "pBtnE"}, QStringLiteral("QWE")},
        {"empty", {}, QString()},
    };
    for (const Case &c : cases) {
        open();
        // New spies in each pass start from zero, while the form is the same one, so the second
        // case also covers opening again after a confirm.
        QSignalSpy values(form, SIGNAL(returnValue(QString)));
        QSignalSpy closes(form, SIGNAL(returnClose()));
        QTest::mouseClick(form->passwordField(), Qt::LeftButton);
        ASSERT_TRUE(form->keyboard()) << c.name;
        type(c.keys);
        type({"pOk"});
        EXPECT_EQ(form->passwordField()->text(), c.expected) << c.name;
        // The keyboard is open again for a last look, then confirm.
        QTest::mouseClick(form->passwordField(), Qt::LeftButton);
        QTest::mouseClick(form->confirmButton(), Qt::LeftButton);
        // An ASSERT, since at(0) below needs an entry in the list.
        ASSERT_EQ(values.count(), 1) << c.name;
        EXPECT_EQ(values.at(0).at(0).toString(), c.expected) << c.name;
        // A null QString compares equal to an empty one, so the comparison above would not notice
        // a null value. The empty case has to hand back an empty but non-null string.
        EXPECT_EQ(values.at(0).at(0).toString().isNull(), false) << c.name;
        EXPECT_EQ(closes.count(), 0) << c.name;
        EXPECT_FALSE(form->isVisible()) << c.name;
        // The keyboard is a child of the host, not of the form, so hiding the form does not hide
        // it by itself.
        EXPECT_FALSE(form->keyboard()->isVisible()) << c.name;
        EXPECT_FALSE(form->countdownLabel()->isCounting()) << c.name;
    }
}

// Both ways out send returnClose once and no value. They differ in the field: cancel empties it,
// the time-out leaves "AB" there until the next opening.
TEST_F(AccountFormTest, CancelAndTimeOutSetTheOverlayStateBeforeReturnClose)
{
    struct Case {
        const char *name;
        bool byTimeout;
        bool fieldKept;
    };
    for (const Case &c : {Case{"cancel", false, false}, Case{"time-out", true, true}}) {
        open();
        // Lives for one pass only. Its destruction drops the connection, so the second pass counts
        // just its own signal.
        CloseWatcher watcher;
        QObject::connect(form, SIGNAL(returnClose()), &watcher, SLOT(onClose()));
        QSignalSpy values(form, SIGNAL(returnValue(QString)));
        QTest::mouseClick(form->passwordField(), Qt::LeftButton);
        type({"pBtnA", "pBtnB", "pOk"});
        ASSERT_EQ(form->passwordField()->text(), QStringLiteral("AB"));
        // Set right before the close, so the state the watcher sees is the form's doing.
        iswichSetCVDEnable = OVERLAY_PROMPT;
        if (c.byTimeout)
            tick(form->countdownLabel(), 30);
        else
            QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
        EXPECT_EQ(watcher.calls, 1) << c.name;
        EXPECT_EQ(watcher.stateSeen, 0) << c.name;
        EXPECT_EQ(values.count(), 0) << c.name;
        EXPECT_FALSE(form->isVisible()) << c.name;
        EXPECT_FALSE(form->countdownLabel()->isCounting()) << c.name;
        EXPECT_EQ(form->passwordField()->text(), c.fieldKept ? QStringLiteral("AB") : QString()) << c.name;
        // The next opening starts from an empty field.
        open();
        // After the time-out this depends on clearEntry in open(), as the form itself kept "AB".
        EXPECT_TRUE(form->passwordField()->text().isEmpty()) << c.name;
        form->close();
    }
}

TEST_F(AccountFormTest, KeyboardPausesTheCountdownAndIsReused)
{
    open();
    QSignalSpy closes(form, SIGNAL(returnClose()));
    tick(form->countdownLabel(), 20);
    ASSERT_EQ(form->countdownLabel()->count(), 10);

    QTest::mouseClick(form->passwordField(), Qt::LeftButton);
    CfullKeyBoardDialog *keyboard = form->keyboard();
    ASSERT_TRUE(keyboard);
    EXPECT_TRUE(keyboard->isVisible());
    // A child of the prompt would be clipped to the prompt's rectangle; under the host it can lie
    // anywhere on the screen.
    EXPECT_EQ(keyboard->parentWidget(), host.get());
    EXPECT_EQ(keyboard->geometry(), SpecSetting::getRect(QStringLiteral("AccountForm/pCfullKeyBoardDialog")));
    EXPECT_FALSE(form->countdownLabel()->isCounting()) << "no time-out while typing";

    // Closing the keyboard without OK gives a fresh 30 that runs.
    type({"pBtnZ", "pEsc"});
    // The count stood at 10 when the keyboard opened, so 30 shows a new start and not a resumed
    // countdown.
    EXPECT_EQ(form->countdownLabel()->count(), 30);
    EXPECT_TRUE(form->countdownLabel()->isCounting());
    EXPECT_EQ(closes.count(), 0);

    // OK gives a fresh 30 as well; the second touch reuses the keyboard.
    tick(form->countdownLabel(), 5);
    // Five ticks have brought the count to 25, so the 30 expected after OK cannot be left over
    // from the Esc.
    QTest::mouseClick(form->passwordField(), Qt::LeftButton);
    EXPECT_EQ(form->keyboard(), keyboard);
    // Counts the host's children, which would also reveal a second keyboard that the form no
    // longer points to.
    EXPECT_EQ(host->findChildren<CfullKeyBoardDialog *>().size(), 1);
    type({"pBtnX", "pOk"});
    // Only "X": the "Z" typed before Esc must not come back with the reused keyboard.
    EXPECT_EQ(form->passwordField()->text(), QStringLiteral("X"));
    EXPECT_EQ(form->countdownLabel()->count(), 30);
    EXPECT_TRUE(form->countdownLabel()->isCounting());
    EXPECT_EQ(closes.count(), 0);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(AccountFormTest, TypedPasswordIsMaskedAndGoesWithThePrompt)
{
    open();
    QTest::mouseClick(form->passwordField(), Qt::LeftButton);
    type({"pBtnS", "pBtnE", "pOk"});
    EXPECT_EQ(form->passwordField()->echoMode(), QLineEdit::Password);
    // QPointer turns null when its object is deleted, which a plain pointer could not show.
    QPointer<CfullKeyBoardDialog> keyboard = form->keyboard();
    // The host lives on, so the keyboard goes only if the form deletes it. Deleting the form also
    // takes it off the host's child list, so the host does not delete it again.
    delete form;
    EXPECT_TRUE(keyboard.isNull()) << "the keyboard lives as long as its prompt";
}

#include "AccountFormTest.moc"
