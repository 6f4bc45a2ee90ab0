// The stop of the charge from the in-charge screen, by how it was started.
#include "ZulChagringForm.h"

#include "AccountForm.h"
#include "ChargingValueText.h"
#include "ClockText.h"
#include "SpecSetting.h"
#include "StopPasswordGuard.h"
#include "UiGlobals.h"
#include "card/Card_ReadThread.h"
#include "dialogs/ShowReasonForm.h"
#include "gun/Charge_RunStopThread.h"
#include "gun/StartPassword.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/Clock.h"
#include "widgets/DialogBackdrop.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchLabel.h"

#include <QLabel>

#include <memory>

namespace {

constexpr uint8_t STOP_FROM_SCREEN = 1;
constexpr int PROMPT_SECONDS = 30;
constexpr int CARD_STOP_CHOICE = 2;
constexpr uint8_t ONE_CLICK_STOP = 1;
constexpr uint8_t PROMPTED_STOP = 0;

} // namespace

uint32_t ZulChagringForm::runningChargeId() const
{
    // Without a charge thread the id is 0. The password guard takes this id with the gun number,
    // so its lock belongs to one charge and not to the gun alone.
    const Charge_RunStopThread *t = chargeThread(DC_AC_mode, m_gun);
    return t ? std::make_unique<Gun_Data_record>(t->chargeRecordCopy())->id : 0;
}

// Only hands the stop command to the charge thread and returns; the charge ends later, and
// followWorkStatus reacts when the status changes. The look set here is provisional, because the
// next refresh derives it again from Work_Status and W_Stop_CMD.
void ZulChagringForm::stopNow()
{
    Charge_RunStopThread *t = chargeThread(DC_AC_mode, m_gun);
    if (!t)
        return;
    t->setStopCmd(STOP_FROM_SCREEN);
    // The screen stays, as after a card stop, and puts up the bill once the
    // charge has ended.
    showStopping(StopLook::Stopping);
}

void ZulChagringForm::showStopping(StopLook look)
{
    // The refresh calls this on every tick, so an unchanged look returns before any text lookup or
    // label update.
    if (look == m_stopLook)
        return;
    m_stopLook = look;
    const char *text = "ZulChagringForm.vlabEnd";
    if (look == StopLook::Stopping)
        text = "ZulChagringForm.vlabEndStopping";
    else if (look == StopLook::WaitingForModule)
        text = "ZulChagringForm.vlabEndWaiting";
    vlabEnd->setText(SpecSetting::getMsg(QLatin1String(text)));
    // Both stop labels take clicks only while the stop is offered; during Stopping and
    // WaitingForModule a second press does nothing.
    for (TouchLabel *stop : {MLabel11, vlabEnd})
        stop->setEnabled(look == StopLook::Offered);
}

// The way a charge was started decides how it may be stopped here: a VIN start stops at once, a
// card start asks for the card, and a password start depends on one_click_start. For other start
// types the press has no effect.
void ZulChagringForm::receiveFromTouchLabel()
{
    const Charge_RunStopThread *t = chargeThread(DC_AC_mode, m_gun);
    if (!t)
        return;
    switch (t->gunDataCopy().R_Startup) {
    case START_VIN:
        stopNow();
        break;
    case START_PASSWORD: {
        // With 1 the charge stops without a password, with 0 the prompt opens; any other value
        // leaves the press without effect.
        const uint8_t oneClick = g_SYS_pileparam[DC_AC_mode].one_click_start;
        if (oneClick == ONE_CLICK_STOP)
            stopNow();
        else if (oneClick == PROMPTED_STOP)
            openPasswordPrompt();
        break;
    }
    case START_CARD:
        openCardPrompt();
        break;
    default:
        break;
    }
}

void ZulChagringForm::openPasswordPrompt()
{
    // Checked before the prompt is built, so during a pause the driver gets the card prompt with
    // the end time instead of a password field.
    if (stopguard::locked(m_gun, runningChargeId())) {
        showStopPaused();
        return;
    }
    // Created and connected once, then reused. Connecting on each opening would run the handlers
    // several times for one entry.
    if (!m_accountForm) {
        m_accountForm = new AccountForm(SpecSetting::getRect(QStringLiteral("UHeaderForm/pAccountForm")), this);
        connect(m_accountForm, &IAccountForm::returnValue, this, &ZulChagringForm::ReceiveValueFromAccountForm);
        connect(m_accountForm, &IAccountForm::returnClose, this, &ZulChagringForm::onPasswordPromptClosed);
        DialogBackdrop::attach(m_accountForm);
    }
    m_accountForm->initUIText();
    m_accountForm->countdownLabel()->resetLimit(PROMPT_SECONDS,
                                                SpecSetting::getMsg(QStringLiteral("QRcodeOrSwipeCard.vTextAccount")));
    m_accountForm->countdownLabel()->restartTimer();
    // The form is reused, so what was typed last time has to be cleared before it is shown again.
    m_accountForm->clearEntry();
    m_accountForm->show();
    m_accountForm->raise();
}

void ZulChagringForm::onPasswordPromptClosed() { iswichSetCVDEnable = OVERLAY_SCREEN; }

// Handles one entered password: a running pause refuses it unread, a match hides the prompt and
// stops the charge, and a mismatch is counted for this charge. After a mismatch the prompt stays
// open for another try, unless that entry started a pause.
void ZulChagringForm::ReceiveValueFromAccountForm(QString password)
{
    Charge_RunStopThread *t = chargeThread(DC_AC_mode, m_gun);
    if (!t)
        return;
    const uint32_t charge = runningChargeId();
    // Asked again although openPasswordPrompt already did, because a pause can begin while the
    // prompt is open.
    if (stopguard::locked(m_gun, charge)) {
        stopguard::noteRefused(m_gun);
        showStopPaused();
        return;
    }
    const auto d = std::make_unique<Gun_Data_struct>(t->gunDataCopy());
    if (startpassword::matches(password, d->USER_ID, sizeof d->USER_ID)) {
        if (m_accountForm)
            m_accountForm->hide();
        stopNow();
        return;
    }
    const bool paused = stopguard::noteWrong(m_gun, charge);
    emit passwordError();
    if (paused)
        showStopPaused();
}

// Swaps the password prompt for the card prompt and tells the driver until when the password is
// paused. The card remains usable as a way to stop.
void ZulChagringForm::showStopPaused()
{
    if (m_accountForm)
        m_accountForm->hide();
    openCardPrompt();
    // Flag and text must follow openCardPrompt, which clears the flag and sets the standard texts.
    // Set earlier, both would be lost, and followCardPrompt would later replace the pause text
    // with the mismatch text.
    m_stopPausedShown = true;
    const QString until = clocktext::pauseEnd(stopguard::pausedUntilMs(m_gun, runningChargeId()), tcu::clock().nowMs());
    m_cardPrompt->panelText(1)->setText(
        SpecSetting::getMsg(QStringLiteral("ZulChagringForm.vTextStopPaused")).arg(until));
}

void ZulChagringForm::openCardPrompt()
{
    if (Card_ReadThread *card = Card_RThread[DC_AC_mode]) {
        // The count is noted before the card thread is given the stop choice, so a refusal that
        // follows shows up as a difference in followCardPrompt.
        m_refusedCardsSeen = card->refusedStopCards(m_gun);
        card->set_Card_Gun_No(m_gun, CARD_STOP_CHOICE);
    }
    m_stopPausedShown = false;
    if (!m_cardPrompt) {
        m_cardPrompt = new ShowReasonForm(m_gun, this);
        // its place on the display, from within this screen
        m_cardPrompt->setGeometry(
            SpecSetting::getRect(QStringLiteral("ShowReasonForm/ShowReasonForm")).translated(-pos()));
    }
    // The prompt is reused and m_gun can change with the gun buttons, so the gun is set on each
    // opening and not only in the constructor.
    m_cardPrompt->setGun(m_gun);
    m_cardPrompt->initUIText();
    m_cardPrompt->setFormStatus(1);
    m_cardPrompt->okLabel()->resetLimit(PROMPT_SECONDS, QString());
    m_cardPrompt->okLabel()->restartTimer();
    m_cardPrompt->show();
    m_cardPrompt->raise();
}

// Called on each refresh while the charge thread exists. A changed refusal count keeps the prompt
// open with a new countdown; a choice given up with no new refusal closes it. For example, with 2
// refusals seen and 3 now counted, the prompt waits for another card.
void ZulChagringForm::followCardPrompt()
{
    Card_ReadThread *card = Card_RThread[DC_AC_mode];
    if (!m_cardPrompt || !card || !m_cardPrompt->isVisible())
        return;
    // The choice first: the card thread counts a refused card before it
    // gives the choice up, so a choice seen given up comes with its count.
    const bool choiceGivenUp = card->GetCardGun() == 0;
    const uint32_t refused = card->refusedStopCards(m_gun);
    if (refused != m_refusedCardsSeen) {
        // A card that may not stop this charge: say so and wait for the right
        // one (a paused password stop keeps its words, which say which card).
        m_refusedCardsSeen = refused;
        // The card thread gives the choice up after a refusal, so it has to be set again for the
        // next card to count as a stop. The return below then matters: choiceGivenUp was read
        // before this and would close the prompt.
        card->set_Card_Gun_No(m_gun, CARD_STOP_CHOICE);
        if (!m_stopPausedShown)
            m_cardPrompt->panelText(1)->setText(
                SpecSetting::getMsg(QStringLiteral("ShowReasonForm.vTextLabelMismatch")));
        m_cardPrompt->okLabel()->resetLimit(PROMPT_SECONDS, QString());
        m_cardPrompt->okLabel()->restartTimer();
        return;
    }
    if (choiceGivenUp)
        m_cardPrompt->close();
}
