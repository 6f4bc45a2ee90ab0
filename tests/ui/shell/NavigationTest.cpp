// Navigation from the home screen: tile touches by work status, with and
// without a waiting card, the overlay state they leave, the header's
// settings button, the settings and record screens, and the shelf page's
// pile id entered on the real keypad.
#include "HomeFixture.h"

#include "AppRes.h"
#include "ChargeRecordForm.h"
#include "ChargeStartingForm.h"
#include "QRcodeOrSwipeCard.h"
#include "dialogs/ShowReasonForm.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "widgets/TimerLabel.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

// Just the gun number is filled in. onAppClicked() takes a pointer, so callers keep the result in
// a local variable for the duration of the call.
AppRes tile(int gunNo)
{
    AppRes r;
    r.gunIndex = gunNo;
    return r;
}

} // namespace

class Navigation : public HomeTest {};

TEST_F(Navigation, TileTouchFollowsTheGunsWorkStatus)
{
    // One row describes the complete outcome of touching gun 2 in one work status: the screen, the
    // overlay state, what the card thread was told, and whether the home buttons stay usable. In
    // both tables the buttons are enabled exactly where the overlay is OVERLAY_NONE.
    struct Expect {
        const char *screen; // window title of the screen opened, null for none
        int reasonPanel; // panel of the reason screen
        int overlay;
        int cardGun; // the card thread's chosen gun and mode afterwards
        int cardMode;
        bool buttonEnabled;
    };
    // by work status 0 .. 9
    const Expect noCard[] = {
        {"QRcodeOrSwipeCard", 0, OVERLAY_SCREEN, 2, 1, false},
        {"ChargeStartingForm", 0, OVERLAY_PROMPT, 0, 0, false},
        {"ZulChagringForm", 0, OVERLAY_SCREEN, 0, 0, false},
        {"ShowReasonForm", 4, OVERLAY_PROMPT, 0, 0, false},
        {"QRcodeOrSwipeCard", 0, OVERLAY_SCREEN, 2, 1, false},
        {"ShowReasonForm", 2, OVERLAY_PROMPT, 0, 0, false},
        {"ShowReasonForm", 3, OVERLAY_PROMPT, 0, 0, false},
        {nullptr, 0, OVERLAY_NONE, 0, 0, true},
        {nullptr, 0, OVERLAY_NONE, 0, 0, true},
        {nullptr, 0, OVERLAY_NONE, 0, 0, true},
    };
    // While a card waits, no touch opens a screen; the gun is handed to the card thread instead.
    // Statuses 0 and 4 pass gun 2 with mode 1, statuses 1 and 2 pass it with mode 2, the mode for
    // stopping. In the remaining statuses gun and mode stay 0.
    const Expect cardWaits[] = {
        {nullptr, 0, OVERLAY_NONE, 2, 1, true}, {nullptr, 0, OVERLAY_NONE, 2, 2, true},
        {nullptr, 0, OVERLAY_NONE, 2, 2, true}, {nullptr, 0, OVERLAY_NONE, 0, 0, true},
        {nullptr, 0, OVERLAY_NONE, 2, 1, true}, {nullptr, 0, OVERLAY_NONE, 0, 0, true},
        {nullptr, 0, OVERLAY_NONE, 0, 0, true}, {nullptr, 0, OVERLAY_NONE, 0, 0, true},
        {nullptr, 0, OVERLAY_NONE, 0, 0, true}, {nullptr, 0, OVERLAY_NONE, 0, 0, true},
    };
    for (int waiting = 0; waiting <= 1; ++waiting) {
        for (int status = 0; status <= 9; ++status) {
            const Expect &e = waiting ? cardWaits[status] : noCard[status];
            SCOPED_TRACE(QStringLiteral("card waits %1, status %2").arg(waiting).arg(status).toStdString());
            // The overlay state and the card object outlive the window, so they are reset in each
            // pass. Otherwise the overlay left by one status would block the touch in the next.
            iswichSetCVDEnable = OVERLAY_NONE;
            card->clear_Kestro_Card_flag();
            card->HMI_Signal.store(uint8_t(waiting));
            setGun(2, 1, status);
            auto w = build();
            // the overlay and button part of the tick only: the card step would show the pop-up
            w->CheckGunStatus();
            ASSERT_TRUE(settingsButtonEnabled(*w));

            AppRes touched = tile(2);
            w->onAppClicked(&touched);
            EXPECT_EQ(iswichSetCVDEnable, e.overlay);
            EXPECT_EQ(w->m_currentGunStatus, status);
            EXPECT_EQ(card->GetCardGun(), e.cardGun);
            EXPECT_EQ(card->Card_Gun_Mode.load(), e.cardMode);
            const std::string titles = shownTitles(*w);
            if (e.screen) {
                EXPECT_EQ(titles, e.screen);
            } else {
                EXPECT_EQ(titles, "");
            }
            // A reason panel of 0 in the table means that no reason screen is expected, so these
            // checks are skipped for such rows.
            if (e.reasonPanel) {
                ASSERT_NE(w->m_reasonForm, nullptr);
                EXPECT_EQ(w->m_reasonForm->gun(), 2);
                EXPECT_EQ(w->m_reasonForm->formStatus(), e.reasonPanel);
                EXPECT_FALSE(w->m_reasonForm->panel(e.reasonPanel)->isHidden());
                EXPECT_EQ(w->m_reasonForm->okLabel()->count(), 30);
            }
            if (status == WORK_IDLE || status == WORK_RESERVED) {
                if (!waiting) {
                    auto *start = dynamic_cast<QRcodeOrSwipeCard *>(w->m_startPage);
                    ASSERT_NE(start, nullptr);
                    EXPECT_EQ(start->gunNo(), 2);
                    EXPECT_EQ(start->formStatus(), status == WORK_RESERVED ? 1 : 0);
                    EXPECT_TRUE(start->workStatusTimer()->isActive());
                    EXPECT_EQ(start->countdownLabel()->count(), 30);
                }
            }
            if ((status == WORK_STARTING || status == WORK_CHARGING) && waiting) {
                EXPECT_EQ(w->m_currentGun, 0) << "the card is offered for stopping";
            }
            // The touch sets the overlay state, and this step then carries it over to the buttons.
            // It is called directly, as above, to keep the card step of the tick out.
            w->CheckGunStatus();
            EXPECT_EQ(settingsButtonEnabled(*w), e.buttonEnabled);
            EXPECT_EQ(w->vlabChargeRecord->isEnabled(), e.buttonEnabled);
        }
    }
}

TEST_F(Navigation, TouchesUnderAPromptAreIgnored)
{
    // These are the statuses in which a touch opens a screen when no overlay is up, so an empty
    // result here is due to the prompt. The overlay is set after the build and just before the
    // touch.
    for (int status : {0, 1, 2, 3, 4, 5, 6}) {
        SCOPED_TRACE(status);
        setGun(1, 1, status);
        auto w = build();
        iswichSetCVDEnable = OVERLAY_PROMPT;
        AppRes touched = tile(1);
        w->onAppClicked(&touched);
        EXPECT_EQ(shownTitles(*w), "");
        EXPECT_EQ(iswichSetCVDEnable, OVERLAY_PROMPT);
        EXPECT_EQ(card->GetCardGun(), 0);
    }
}

// The starting screen's close and the in-charge screen's hiding bring the
// home screen back: overlay 0 and the settings button enabled.
TEST_F(Navigation, StartingAndInChargeScreensGiveTheHomeScreenBack)
{
    auto w = build();
    setGun(1, 1, 1);
    AppRes first = tile(1);
    w->onAppClicked(&first);
    ASSERT_NE(w->m_startingForm, nullptr);
    EXPECT_TRUE(w->m_startingForm->checkTimer()->isActive());
    EXPECT_EQ(w->m_startingForm->checkTimer()->interval(), 500);
    EXPECT_FALSE(settingsButtonEnabled(*w));
    // Gun 2 is touched while the starting screen of gun 1 is open. The title list must not grow,
    // and the starting form must still be the one that was opened.
    AppRes second = tile(2);
    w->onAppClicked(&second);
    EXPECT_EQ(shownTitles(*w), "ChargeStartingForm") << "nothing opens under the starting screen";
    ASSERT_NE(dynamic_cast<ChargeStartingForm *>(w->m_startingForm), nullptr);
    QTest::mouseClick(w->m_startingForm->findChild<TouchLabel *>(QStringLiteral("cancelLabel")), Qt::LeftButton);
    EXPECT_FALSE(w->m_startingForm->isVisible());
    EXPECT_FALSE(w->m_startingForm->checkTimer()->isActive());
    // No tick runs between closing the screen and these checks, so the close itself has to reset
    // the overlay state and enable the button again.
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    EXPECT_TRUE(settingsButtonEnabled(*w));

    setGun(2, 1, 2);
    w->onAppClicked(&second);
    ASSERT_NE(w->m_chargingForm, nullptr);
    EXPECT_EQ(w->m_chargingForm->gunNo(), 2);
    EXPECT_EQ(w->m_chargingForm->updateTimer()->interval(), 1000);
    EXPECT_FALSE(settingsButtonEnabled(*w));
    emit w->m_chargingForm->returnHide();
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    EXPECT_TRUE(settingsButtonEnabled(*w));

    // the start page tells of a refused password start in the header
    setGun(1, 1, 0);
    // Opens the start page for gun 1. The charging form from the step before is merely hidden and
    // still exists, so both can report a refused password below; each has its own message,
    // vMessage2 for the start page and vMessage1 for the charging form.
    w->onAppClicked(&first);
    QSignalSpy messages(w.get(), SIGNAL(returnMessage(QString)));
    emit w->m_startPage->passwordError();
    emit w->m_chargingForm->passwordError();
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages.at(0).at(0).toString(), SpecSetting::getMsg(QStringLiteral("mainwidget.vMessage2")));
    EXPECT_EQ(messages.at(1).at(0).toString(), SpecSetting::getMsg(QStringLiteral("mainwidget.vMessage1")));
}

TEST_F(Navigation, SettingsMenuOpensAfterThePasswordAndClosesHome)
{
    auto w = build();
    // The header's signal stands for a correctly entered password, so the test needs no password
    // input.
    emit w->pUHeaderForm->passwordRight();
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_SCREEN);
    QWidget *menu = shown(*w, "ParameterSetForm");
    ASSERT_NE(menu, nullptr);
    EXPECT_STREQ(menu->metaObject()->className(), "ParameterSetForm") << "the real menu, not a stand-in";
    tick(*w);
    EXPECT_FALSE(settingsButtonEnabled(*w));
    QTest::mouseClick(menu->findChild<TouchLabel *>(QStringLiteral("cancelLabel")), Qt::LeftButton);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    EXPECT_TRUE(settingsButtonEnabled(*w));
    // Opening a second time must reuse the closed menu; one IParameterSetForm among the children
    // proves that no further one was made.
    emit w->pUHeaderForm->passwordRight();
    EXPECT_EQ(w->findChildren<IParameterSetForm *>().size(), 1) << "the menu is made once";
}

TEST_F(Navigation, RecordScreenDisablesTheHomeControlsAtOnce)
{
    // The OCPP addition is switched on because the record button is hidden without it and could
    // not be tapped.
    auto w = build(QStringLiteral("[OCPP16]\nkyb_ocpp16_addition=1\n"));
    w->show();
    tick(*w);
    ASSERT_TRUE(uitest::tap(w->vlabChargeRecord));
    // These checks come before any further tick, so the tap itself must have disabled both
    // controls. The edit still reads 1 while the overlay variable has already moved on to
    // OVERLAY_PROMPT.
    EXPECT_EQ(w->m_overlayStateEdit->text(), QStringLiteral("1")) << "1 while it opens";
    EXPECT_FALSE(settingsButtonEnabled(*w));
    EXPECT_FALSE(w->vlabChargeRecord->isEnabled());
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_PROMPT) << "a prompt once shown";
    EXPECT_EQ(iIsFromMainUI, 1);
    auto *records = dynamic_cast<ChargeRecordForm *>(w->m_recordForm);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->findChild<QComboBox *>(QStringLiteral("vComGunNo"))->currentIndex(), 0) << "all guns";
    EXPECT_FALSE(records->clearEnabled());
    EXPECT_FALSE(records->isHidden());
    EXPECT_EQ(records->pos().y(),
              SpecSetting::getMaxNumSize(QStringLiteral("ChargeRecordForm/ChargeRecordForm_MoveNum")));
    auto closeRecords = [records] {
        QTest::mouseClick(records->findChild<TouchLabel *>(QStringLiteral("cancelLabel")), Qt::LeftButton);
    };
    closeRecords();
    EXPECT_TRUE(records->isHidden());
    EXPECT_EQ(iIsFromMainUI, 0);
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    // Closing resets the overlay state at once; the controls are checked after a tick has carried
    // that state over to them.
    tick(*w);
    EXPECT_TRUE(settingsButtonEnabled(*w));
    EXPECT_TRUE(w->vlabChargeRecord->isEnabled());

    // opened again: one reset, still back to 0
    ASSERT_TRUE(uitest::tap(w->vlabChargeRecord));
    // The same form is opened again, which is also why the pointer captured by closeRecords
    // remains valid.
    EXPECT_EQ(w->m_recordForm, records);
    closeRecords();
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
}

// The shelf page's pile id, typed on the keypad: 1 .. 65534 are stored in
// the record and the file, anything else puts the stored id back.
TEST_F(Navigation, ShelfPileIdIsCheckedBeforeItIsStored)
{
    struct Case {
        QString typed;
        bool stored;
    };
    // The rejected numbers lie directly outside the range: 0 below 1, and 65535 above 65534,
    // although it would fit the 16-bit field. The order matters because the id carries over: it
    // starts at 7, stays 7 for the first two cases, becomes 1, then 65534, and the empty input
    // leaves 65534.
    const QList<Case> cases = {{"0", false}, {"65535", false}, {"1", true}, {"65534", true}, {"", false}};
    auto w = build();
    // The test supplies the label under the object name the click handler is given; the window
    // owns it as a child.
    auto *field = new TouchLabel(QStringLiteral("vlabChargerIDValue"), w.get());
    g_SYS_pileparam[0].qor_PileID = 7;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const uint16_t before = g_SYS_pileparam[0].qor_PileID;
        field->setText(QString::number(before));
        w->on_TouchLabel_clicked(QStringLiteral("vlabChargerIDValue"));
        ASSERT_NE(w->m_numKeyboard, nullptr);
        EXPECT_EQ(w->m_numKeyboard->valueName, QStringLiteral("vlabChargerIDValue"));
        // Clears the keypad before typing, so digits from an earlier input cannot join the new
        // ones. A digit key is then sent by name and character code, for example "n6" with the
        // code of '6'.
        w->m_numKeyboard->handleChildPressedEvent(QStringLiteral("clear"), -1);
        for (QChar digit : c.typed)
            w->m_numKeyboard->handleChildPressedEvent(QStringLiteral("n") + digit, digit.toLatin1());
        w->m_numKeyboard->handleChildPressedEvent(QStringLiteral("ok"), -1);
        if (c.stored) {
            EXPECT_EQ(field->text(), c.typed);
            EXPECT_EQ(QString::number(g_SYS_pileparam[0].qor_PileID), c.typed);
            EXPECT_EQ(dcValue(QStringLiteral("ModbusTcp/qor_PileID")), c.typed);
        } else {
            EXPECT_EQ(field->text(), QString::number(before));
            EXPECT_EQ(g_SYS_pileparam[0].qor_PileID, before);
        }
    }
    // The last case was rejected, so the file must still hold the id accepted before it.
    EXPECT_EQ(dcValue(QStringLiteral("ModbusTcp/qor_PileID")), QStringLiteral("65534"));
}
