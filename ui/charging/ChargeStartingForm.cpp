/*
 * Shows the progress of a charge start and passes the display on once the start has succeeded or
 * failed. Each timer tick copies the gun's data from its charging thread, updates the step text
 * and, depending on the work status, opens the in-charge or the reason screen, then stops polling
 * and closes this one. m_handedTo remembers which screen took over; when that screen closes,
 * returnClose() goes out once. Both screens are built at first need and kept for later starts.
 */
#include "ChargeStartingForm.h"

#include "SpecSetting.h"
#include "ThemeKey.h"
#include "UiGlobals.h"
#include "ZulChagringForm.h"
#include "dialogs/ShowReasonForm.h"
#include "gun/Charge_RunStopThread.h"
#include "records/Constants.h"
#include "records/GunRecords.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "widgets/ScreenFrame.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchLabel.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QTimer>

namespace {

// Steps 0 and 1 both show the first item of the step list.
constexpr int kFirstStep = 1;
// The reason screen's start-failure view.
constexpr int kReasonStartFailure = 2;
// two_gun_mod of a gun that charges together with the next one.
constexpr int kPairOn = 1;

const ThemeKey key("ChargeStartingForm");

// Gun numbers count from 1. Checked before a number is used to find a thread or a parameter entry.
bool validGun(int gun) { return gun >= 1 && gun <= MAX_GUNS; }

// The gun's name and "#"; an odd gun charging together with an existing
// next gun reads "1# + 2#".
QString title(int gun)
{
    QString text = SpecSetting::GunIndexToCharacter(gun) + QStringLiteral("#");
    if (!validGun(gun) || gun % 2 != 1)
        return text;
    // Pairs are an odd gun and the one after it. With a Qun_Cnt of 3, gun 1 may read as a pair
    // with gun 2, but gun 3 keeps its single name because partner 4 is above the count.
    const int partner = gun + 1;
    if (partner > int(g_SYS_pileparam[DC_AC_mode].Qun_Cnt) || partner > MAX_GUNS)
        return text;
    if (g_SYS_QunPARAM[gunIndex(DC_AC_mode, gun)].two_gun_mod.load() != kPairOn)
        return text;
    return text + QStringLiteral(" + ") + SpecSetting::GunIndexToCharacter(partner) + QStringLiteral("#");
}

} // namespace

ChargeStartingForm::ChargeStartingForm(int gun, QWidget *parent) : IChargeStartingForm(parent), m_gun(gun)
{
    screenlook::frameScreen(this, QStringLiteral("ChargeStartingForm"),
                            SpecSetting::getRect(key("ChargeStartingForm")));

    // Only created here; no tick comes until start() is called on it.
    m_pollTimer = new QTimer(this);
    connect(m_pollTimer, &QTimer::timeout, this, &ChargeStartingForm::CheckWorkStatus);
    setupUI();
    initUIText();
}

// The in-charge and reason screens are children of the parent, not of this
// screen: they go with it.
ChargeStartingForm::~ChargeStartingForm()
{
    // Deleting a visible screen can still hide it and send signals. Clearing m_handedTo, the
    // filter and the connections first keeps those from reaching this half-destroyed object and
    // emitting returnClose().
    m_handedTo = nullptr;
    if (m_reasonForm)
        m_reasonForm->removeEventFilter(this);
    if (m_chargingForm)
        m_chargingForm->disconnect(this);
    delete m_chargingForm.data();
    delete m_reasonForm.data();
}

ZulChagringForm *ChargeStartingForm::chargingForm() const { return m_chargingForm.data(); }

ShowReasonForm *ChargeStartingForm::reasonForm() const { return m_reasonForm.data(); }

void ChargeStartingForm::setupUI()
{
    pFrame = screenlook::addPanel(this, QStringLiteral("pFrame"), key("pFrame"), key("pFrame"));

    cancelLabel = screenlook::addCancelLabel(this, key("cancelLabel"), QStringLiteral("LanguageSetForm/pOKBtn"));
    connect(cancelLabel, &TouchLabel::clicked, this, &ChargeStartingForm::on_cancelLabel_clicked);

    // The name doubles as the theme's layout key; all three labels share one style entry.
    auto label = [&](const char *name) {
        return screenlook::addLabel(pFrame, QLatin1String(name), key(name), key("vTextLabel"), Qt::AlignCenter);
    };
    vlabGunNo = label("vlabGunNo");
    vlabStatus = label("vlabStatus");
    vTextLabel = label("vTextLabel");
    vTextLabel->setWordWrap(true);
    vlabGunNo->setText(SpecSetting::GunIndexToCharacter(m_gun) + QStringLiteral("#"));
}

void ChargeStartingForm::initUIText()
{
    const QFont text = SpecSetting::getFont(key("textsize1"));
    vlabGunNo->setFont(SpecSetting::getFont(key("textsize2")));
    vlabStatus->setFont(text);
    vTextLabel->setFont(text);
    cancelLabel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    vlabStatus->setText(SpecSetting::getMsg(QStringLiteral("ChargeStartingForm.vlabStatus")));
    // Replaces the plain name from setupUI() and looks at the pairing again, so a changed pair
    // setting shows after the next call.
    vlabGunNo->setText(title(m_gun));
}

QString ChargeStartingForm::GetStartupMessage(int step)
{
    // Steps count from 1, list items from 0: step 4 shows item 3, while step 0 or a negative step
    // shows item 0.
    const int item = step >= kFirstStep ? step - kFirstStep : 0;
    QString text = SpecSetting::getMsgItem(QStringLiteral("ChargeStartingForm.vTextLabel"), item);
    // Fixed line breaks are dropped so that the label's word wrap alone decides where the text
    // breaks.
    text.remove(QLatin1Char('\n'));
    return text;
}

void ChargeStartingForm::CheckWorkStatus()
{
    // Without a thread the tick changes nothing and polling goes on.
    Charge_RunStopThread *t = validGun(m_gun) ? chargeThread(DC_AC_mode, m_gun) : nullptr;
    if (!t)
        return;
    // One copy serves the whole tick, so text and hand-over are decided on the same values while
    // the charging thread keeps running.
    const Gun_Data_struct data = t->gunDataCopy();
    vTextLabel->setText(data.R_GunLink != 0
                            ? GetStartupMessage(data.R_StartStep)
                            : SpecSetting::getMsg(QStringLiteral("ChargeStartingForm.vTextLabelUnconnect")));
    if (data.Work_Status == WORK_CHARGING)
        handOverToCharging();
    else if (data.Work_Status == WORK_START_FAILED)
        handOverToReason();
}

void ChargeStartingForm::handOverToCharging()
{
    // The connections are made only together with the screen. Making them at every hand-over would
    // deliver each signal several times.
    if (!m_chargingForm) {
        m_chargingForm = new ZulChagringForm(m_gun, parentWidget());
        connect(m_chargingForm.data(), &IZulChagringForm::returnHide, this, &ChargeStartingForm::onHandedScreenClosed);
        connect(m_chargingForm.data(), &IZulChagringForm::returnClose, this, &ChargeStartingForm::onHandedScreenClosed);
        connect(m_chargingForm.data(), &IZulChagringForm::passwordError, this, &IChargeStartingForm::pswEndError);
        connect(m_chargingForm.data(), &IZulChagringForm::billShown, this, &IChargeStartingForm::billShown);
    }
    m_handedTo = m_chargingForm.data();
    m_chargingForm->setGunNo(m_gun);
    m_chargingForm->initUIText(false);
    // start() on a running timer would begin its interval anew, so a timer already active is left
    // alone.
    if (!m_chargingForm->updateTimer()->isActive())
        m_chargingForm->updateTimer()->start(kChargingPollMs);
    m_chargingForm->show();
    m_chargingForm->raise();
    iswichSetCVDEnable = OVERLAY_SCREEN;
    // The work status stays at charging, so another tick would hand over again.
    m_pollTimer->stop();
    close();
}

void ChargeStartingForm::handOverToReason()
{
    if (!m_reasonForm) {
        m_reasonForm = new ShowReasonForm(m_gun, parentWidget());
        // It has no closing signal: its hiding is its closing.
        m_reasonForm->installEventFilter(this);
    }
    m_handedTo = m_reasonForm.data();
    m_reasonForm->setGun(m_gun);
    m_reasonForm->initUIText();
    m_reasonForm->setFormStatus(kReasonStartFailure);
    // The countdown is set and restarted at each showing, since a reused screen would otherwise
    // carry on from its last one.
    m_reasonForm->okLabel()->resetLimit(kReasonSeconds, QString());
    m_reasonForm->okLabel()->restartTimer();
    m_reasonForm->show();
    m_reasonForm->raise();
    iswichSetCVDEnable = OVERLAY_PROMPT;
    m_pollTimer->stop();
    close();
}

void ChargeStartingForm::onHandedScreenClosed()
{
    iswichSetCVDEnable = OVERLAY_NONE;
    // sender() names the emitting screen only while a signal is being delivered, so this slot must
    // not be called directly.
    handBack(sender());
}

// The home screen is given back once per hand-over, whichever way the
// screen closes (an in-charge screen may both hide and close).
void ChargeStartingForm::handBack(QObject *screen)
{
    // If a screen sends returnHide and then returnClose, the first clears m_handedTo and emits;
    // the second finds null and stops here. A screen that is not the current one is ignored too.
    if (!screen || m_handedTo.data() != screen)
        return;
    m_handedTo = nullptr;
    emit returnClose();
}

bool ChargeStartingForm::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed; whether it travels on is left to the base class.
    if (watched == m_reasonForm.data() && event->type() == QEvent::Hide)
        handBack(watched);
    return IChargeStartingForm::eventFilter(watched, event);
}

void ChargeStartingForm::on_cancelLabel_clicked()
{
    // No stop request: the start goes on and the home tile shows it.
    m_pollTimer->stop();
    // No screen has taken over at this point, so handBack() would do nothing and returnClose() is
    // emitted directly.
    close();
    emit returnClose();
}

void ChargeStartingForm::closeEvent(QCloseEvent *event)
{
    // Covers every way of closing, so a closed screen does not go on polling and open another one;
    // showing it again needs the timer started anew.
    m_pollTimer->stop();
    IChargeStartingForm::closeEvent(event);
}
