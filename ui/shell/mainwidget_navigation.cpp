// Navigation from the home screen: a tile touch opens the screen that fits
// the gun's work status (or hands a waiting card to the gun), and the home
// labels open the settings, the charge records, the maintenance question,
// the emergency-stop unlock and the shelf page's keypad. Every opening and
// closing keeps the overlay state iswichSetCVDEnable.
#include "mainwidget.h"

#include "AppRes.h"
#include "CIniRW.h"
#include "ShellClock.h"
#include "ShellSecurity.h"
#include "SpecSetting.h"
#include "UHeaderForm.h"
#include "UiGlobals.h"
#include "board/BoardClock.h"
#include "card/Card_ReadThread.h"
#include "dialogs/ConfirmMsgForm.h"
#include "dialogs/DispalyVardNoForm.h"
#include "dialogs/ShowReasonForm.h"
#include "gun/Charge_RunStopThread.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/ScreenKeyboard.h"
#include "records/GunRuntime.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/SecurityEvents.h"
#include "screens/ScreenFactory.h"
#include "secret/PasswordDigest.h"
#include "widgets/DialogBackdrop.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchLabel.h"

#include <QDebug>
#include <QLineEdit>
#include <QTimer>

namespace {

// A touch or a followed gun event is turned into one screen, chosen by the gun's work status, and
// iswichSetCVDEnable records what lies over the home page. Screens are made on first use, kept in
// members and pointed at the current gun each time they open. OVERLAY_PROMPT makes onAppClicked
// ignore tile touches, and OVERLAY_NONE lets followGunEvents open screens by itself. Each path
// that closes a screen or fails to open one must therefore leave the right state behind, or the
// home page stays blocked.
const int kMaintenancePauseMs = 120000;

// Gives -1 for a gun number out of range or a gun without a thread; openGunScreen opens nothing
// for it.
int workStatusOf(int gun)
{
    if (gun < 1 || gun > MAX_GUNS)
        return -1;
    const Charge_RunStopThread *t = Charge_RunStop_Thread[gunIndex(DC_AC_mode, gun)];
    return t ? t->gunDataCopy().Work_Status : -1;
}

// A false result is only logged by the callers: the value already set in the running program stays
// in force.
bool writeParameter(const char *group, const char *key, int value)
{
    CIniRW ini;
    return ini.IniFileWriteKey(QLatin1String(SYS_PARAM_DC_FILE), QLatin1String(group), QLatin1String(key), value);
}

} // namespace

// Undoes both things the opening code does: it enables the settings button again and frees the
// overlay state. Screens that disable the button must close through here, since ReceiveCloseSingal
// resets only the state.
void mainwidget::backHome()
{
    if (pUHeaderForm && pUHeaderForm->settingsButton)
        pUHeaderForm->settingsButton->setEnabled(true);
    iswichSetCVDEnable = OVERLAY_NONE;
}

void mainwidget::onAppClicked(AppRes *entry)
{
    // Nothing opens underneath a prompt.
    if (iswichSetCVDEnable == OVERLAY_PROMPT || !entry)
        return;
    m_currentGun = entry->gunIndex;
    Card_ReadThread *card = Card_RThread[DC_AC_mode];
    QByteArray unused;
    const bool cardWaits = card && card->Card_to_HMI_Signal_Get(unused) != 0;
    m_currentGunStatus = workStatusOf(m_currentGun);

    // A waiting card takes the whole touch: it goes to the gun with 1 when the gun is idle or
    // reserved and with 2 when it is starting or charging. In any other status the touch does
    // nothing, and no screen opens in any of these cases.
    if (cardWaits) {
        switch (m_currentGunStatus) {
        case WORK_IDLE:
        case WORK_RESERVED:
            card->set_Card_Gun_No(m_currentGun, 1);
            break;
        case WORK_STARTING:
        case WORK_CHARGING:
            if (m_cardNoForm)
                m_cardNoForm->close();
            card->set_Card_Gun_No(m_currentGun, 2);
            m_currentGun = 0;
            break;
        default:
            break;
        }
        return;
    }
    // Asked before the status, because a finished gun would otherwise get the reason screen
    // instead of its bill.
    if (homesStacked.billWaiting(m_currentGun)) {
        openBill(m_currentGun);
        return;
    }
    openGunScreen(m_currentGun, m_currentGunStatus);
}

// Serves both the tile touch and followGunEvents, so it sets the current gun and status itself
// instead of relying on onAppClicked having done so.
void mainwidget::openGunScreen(int gun, int status)
{
    m_currentGun = gun;
    m_currentGunStatus = status;
    Card_ReadThread *card = Card_RThread[DC_AC_mode];
    switch (m_currentGunStatus) {
    case WORK_IDLE:
    case WORK_RESERVED:
        // The signal is connected only when the page is created; connecting at each opening would
        // repeat the message once per earlier opening. If the factory gives no page, the overlay
        // state stays as it was.
        if (!m_startPage) {
            m_startPage = ScreenFactory::qrcodeOrSwipeCard.make(m_currentGun, this);
            if (!m_startPage)
                return;
            connect(m_startPage, &IQRcodeOrSwipeCard::passwordError, this, &mainwidget::ReceiveFrompasswordEmpty);
        }
        // Starting a running QTimer again would restart its 500 ms interval, so an active one is
        // left alone.
        if (!m_startPage->workStatusTimer()->isActive())
            m_startPage->workStatusTimer()->start(500);
        m_startPage->setGunNo(m_currentGun);
        m_startPage->initUIText();
        m_startPage->setFormStatus(m_currentGunStatus == WORK_RESERVED ? 1 : 0);
        // The page is reused, so the 30 count must start afresh or it would go on from the
        // previous opening.
        m_startPage->countdownLabel()->resetLimit(30, QString());
        m_startPage->countdownLabel()->restartTimer();
        m_startPage->show();
        iswichSetCVDEnable = OVERLAY_SCREEN;
        // a card swiped while the start page is open goes to this gun
        if (card)
            card->set_Card_Gun_No(m_currentGun, 1);
        break;
    case WORK_STARTING:
        if (!m_startingForm) {
            m_startingForm = ScreenFactory::chargeStartingForm.make(m_currentGun, this);
            if (!m_startingForm)
                return;
            connect(m_startingForm, &IChargeStartingForm::returnClose, this, &mainwidget::backHome);
            connect(m_startingForm, &IChargeStartingForm::pswEndError, this, &mainwidget::ReceiveFromHeaderError);
            // the bill its in-charge screen puts up is the end shown
            connect(m_startingForm, &IChargeStartingForm::billShown, this, &mainwidget::billShownOnScreen);
        }
        m_startingForm->setGunNo(m_currentGun);
        m_startingForm->initUIText();
        m_startingForm->checkTimer()->start(500);
        m_startingForm->show();
        // A prompt, unlike the start page's OVERLAY_SCREEN: other tiles do not react until
        // backHome runs on returnClose.
        iswichSetCVDEnable = OVERLAY_PROMPT;
        if (pUHeaderForm && pUHeaderForm->settingsButton)
            pUHeaderForm->settingsButton->setEnabled(false);
        break;
    case WORK_CHARGING:
        openChargingScreen(m_currentGun, true);
        break;
    case WORK_FINISHED:
    case WORK_START_FAILED:
    case WORK_FAULT:
        // One form serves all three statuses, so its gun, texts and status are set again at each
        // opening.
        if (!m_reasonForm)
            m_reasonForm = new ShowReasonForm(m_currentGun, this);
        m_reasonForm->setGun(m_currentGun);
        m_reasonForm->initUIText();
        // The form's own codes: 4 for a finished charge, 2 for a refused start, 3 for a fault.
        m_reasonForm->setFormStatus(m_currentGunStatus == WORK_FINISHED       ? 4
                                    : m_currentGunStatus == WORK_START_FAILED ? 2
                                                                              : 3);
        m_reasonForm->okLabel()->resetLimit(30, QString());
        m_reasonForm->okLabel()->restartTimer();
        m_reasonForm->show();
        iswichSetCVDEnable = OVERLAY_PROMPT;
        break;
    default:
        // unavailable, out of service: nothing to open
        break;
    }
}

// Creates the shared in-charge screen once, with its connections. On false the callers return
// before touching the overlay state or the settings button.
bool mainwidget::makeChargingScreen(int gun)
{
    if (!m_chargingForm) {
        m_chargingForm = ScreenFactory::zulChagringForm.make(gun, this);
        if (!m_chargingForm)
            return false;
        connect(m_chargingForm, &IZulChagringForm::passwordError, this, &mainwidget::ReceiveFromHeaderError);
        connect(m_chargingForm, &IZulChagringForm::returnHide, this, &mainwidget::backHome);
        connect(m_chargingForm, &IZulChagringForm::billShown, this, &mainwidget::billShownOnScreen);
    }
    return true;
}

void mainwidget::openBill(int gun)
{
    if (!makeChargingScreen(gun))
        return;
    // The screen may still hold the gun of its last opening, so the number is set before the bill
    // is asked for.
    m_chargingForm->setGunNo(gun);
    m_chargingForm->showBill();
    if (pUHeaderForm && pUHeaderForm->settingsButton)
        pUHeaderForm->settingsButton->setEnabled(false);
}

// A charging gun is opened with refresh true, which runs the one-second update. followGunEvents
// passes false for a charge that has just ended, so no update timer is started for it.
void mainwidget::openChargingScreen(int gun, bool refresh)
{
    if (!makeChargingScreen(gun))
        return;
    m_chargingForm->setGunNo(gun);
    // At a finished charge the screen puts up the bill and stops its refresh.
    m_chargingForm->initUIText(false);
    if (refresh && !m_chargingForm->updateTimer()->isActive())
        m_chargingForm->updateTimer()->start(1000);
    m_chargingForm->show();
    iswichSetCVDEnable = OVERLAY_SCREEN;
    if (pUHeaderForm && pUHeaderForm->settingsButton)
        pUHeaderForm->settingsButton->setEnabled(false);
}

// Opens the parameter screen; its returnValue leads to backHome, which frees the overlay state
// again.
void mainwidget::ReceiveFromHeaderRight()
{
    if (!m_paramSetForm) {
        m_paramSetForm = ScreenFactory::parameterSetForm.make(this);
        if (!m_paramSetForm)
            return;
        connect(m_paramSetForm, &IParameterSetForm::returnValue, this, &mainwidget::ReceiveValueFromParameterSetForm);
    }
    m_paramSetForm->initUIText();
    m_paramSetForm->show();
    iswichSetCVDEnable = OVERLAY_SCREEN;
}

void mainwidget::ReceiveValueFromParameterSetForm() { backHome(); }

void mainwidget::ReceiveFrompasswordEmpty()
{
    emit returnMessage(SpecSetting::getMsg(QStringLiteral("mainwidget.vMessage2")));
}

void mainwidget::ReceiveFromHeaderError()
{
    emit returnMessage(SpecSetting::getMsg(QStringLiteral("mainwidget.vMessage1")));
}

// The record and maintenance screens are single instances: one connection
// of their closing to this reset is enough.
void mainwidget::ReceiveCloseSingal() { iswichSetCVDEnable = OVERLAY_NONE; }

void mainwidget::on_vlabChargeRecord_clicked()
{
    // The factory is asked at each tap and may return the same instance, hence the unique
    // connection below: without it ReceiveCloseSingal would be connected once more per tap.
    m_recordForm = ScreenFactory::chargeRecordForm.make(0, this);
    if (!m_recordForm)
        return;
    iIsFromMainUI = 1;
    iswichSetCVDEnable = OVERLAY_SCREEN;
    // the header button and the label go disabled at once
    if (m_overlayStateEdit)
        m_overlayStateEdit->setText(QStringLiteral("1"));
    connect(m_recordForm, &IChargeRecordForm::returnClose, this, &mainwidget::ReceiveCloseSingal, Qt::UniqueConnection);
    m_recordForm->setClearEnable(false);
    m_recordForm->initUIText();
    m_recordForm->GetDataFromDB();
    m_recordForm->move(0, SpecSetting::getMaxNumSize(QStringLiteral("ChargeRecordForm/ChargeRecordForm_MoveNum")));
    m_recordForm->show();
    // Raised from OVERLAY_SCREEN once the list is up, so that tile touches open nothing underneath
    // the records.
    iswichSetCVDEnable = OVERLAY_PROMPT;
}

void mainwidget::on_vlabMainMessage_clicked()
{
    // Both answers are connected once, at creation; later taps only ask the question again with a
    // new limit of 30.
    if (!m_confirmForm) {
        m_confirmForm =
            new ConfirmMsgForm(SpecSetting::getRect(QStringLiteral("QRcodeOrSwipeCard/pConfirmMsgForm")), this);
        connect(m_confirmForm, &ConfirmMsgForm::ReturnConfirm, this, &mainwidget::ReceiveConfirmFromConfirmMsgForm);
        DialogBackdrop::attach(m_confirmForm);
        connect(m_confirmForm, &ConfirmMsgForm::ReturnCancel, this, &mainwidget::ReceiveConfirmFromCancelMsgForm);
    }
    m_confirmForm->ask(30, SpecSetting::getMsg(QStringLiteral("mainwidget.vTextMaintainSet")));
    iswichSetCVDEnable = OVERLAY_PROMPT;
}

// Runs when the maintenance question is confirmed. The state is still OVERLAY_PROMPT from the
// question, so a failed creation has to reset it, or tile touches would stay ignored.
void mainwidget::ReceiveConfirmFromConfirmMsgForm()
{
    // No meter-edit grant from here: no password was asked. The refresh
    // started below is the readings' refresh.
    m_maintainForm = ScreenFactory::maintainSetForm.make(this);
    if (!m_maintainForm) {
        // the notice has closed and nothing opens in its place
        iswichSetCVDEnable = OVERLAY_NONE;
        return;
    }
    connect(m_maintainForm, &IMaintainSetForm::returnClose, this, &mainwidget::ReceiveCloseSingal,
            Qt::UniqueConnection);
    if (!m_maintainForm->refreshTimer()->isActive())
        m_maintainForm->refreshTimer()->start(1000);
    m_maintainForm->initUIText();
    m_maintainForm->move(0, SpecSetting::getMaxNumSize(QStringLiteral("ChargeRecordForm/ChargeRecordForm_MoveNum")));
    m_maintainForm->show();
    iswichSetCVDEnable = OVERLAY_PROMPT;
}

// Frees the home page and hides the message for kMaintenancePauseMs, 120000 ms or two minutes,
// after which the timer shows it again.
void mainwidget::ReceiveConfirmFromCancelMsgForm()
{
    iswichSetCVDEnable = OVERLAY_NONE;
    if (vlabMainMessage)
        vlabMainMessage->hide();
    // The tick holds the maintenance message back while this pause runs.
    if (!m_maintenancePauseTimer) {
        m_maintenancePauseTimer = new QTimer(this);
        m_maintenancePauseTimer->setSingleShot(true);
        connect(m_maintenancePauseTimer, &QTimer::timeout, this, [this] {
            // Deleted later, not at once, because this runs inside the timer's own signal. The
            // pointer is cleared right away, so a null m_maintenancePauseTimer means that no pause
            // is running.
            m_maintenancePauseTimer->deleteLater();
            m_maintenancePauseTimer = nullptr;
            if (vlabMainMessage)
                vlabMainMessage->show();
        });
    }
    // With a pause already running, this starts the two minutes over.
    m_maintenancePauseTimer->start(kMaintenancePauseMs);
}

void mainwidget::on_vlabEmergencyFault_clicked()
{
    if (!m_accountForm) {
        m_accountForm =
            ScreenFactory::accountForm.make(SpecSetting::getRect(QStringLiteral("UHeaderForm/pAccountForm")), this);
        if (!m_accountForm)
            return;
        connect(m_accountForm, &IAccountForm::returnValue, this, &mainwidget::ReceiveValueFromAccountForm);
    }
    m_accountForm->initUIText();
    m_accountForm->countdownLabel()->resetLimit(30,
                                                SpecSetting::getMsg(QStringLiteral("QRcodeOrSwipeCard.vTextAccount")));
    m_accountForm->countdownLabel()->restartTimer();
    // The form is kept between openings, so the last entry has to be removed before it is shown
    // again.
    m_accountForm->clearEntry();
    m_accountForm->show();
    iswichSetCVDEnable = OVERLAY_PROMPT;
}

void mainwidget::ReceiveValueFromAccountForm(QString entry)
{
    // Freed first, so that each return below, refusal or success, leaves the home page usable.
    iswichSetCVDEnable = OVERLAY_NONE;
    // The service code of the current minute; the entry is never logged.
    if (!secret::equalConstantTime(entry.toUtf8(), UHeaderForm::currentTimeCode().toUtf8())) {
        emit returnMessage(SpecSetting::getMsg(QStringLiteral("mainwidget.vMessage1")));
        return;
    }
    const Charge_RunStopThread *gun1 = Charge_RunStop_Thread[gunIndex(DC_AC_mode, 1)];
    // While this bit is set in gun 1's signals the lock stays and only a message is shown, even
    // after a correct code.
    if (gun1 && (gun1->gunDataCopy().R_SignalBits & 0x80) != 0) {
        emit returnMessage(SpecSetting::getMsg(QStringLiteral("mainwidget.vMessage3")));
        return;
    }
    // Cleared before wakeGuns, so that a woken gun finds the lock already gone. The file comes
    // last: if that write fails, the unlock still holds for the running program.
    g_SYS_pileparam[DC_AC_mode].manually_clear_emergency_stop = 0;
    wakeGuns(DC_AC_mode); // the guns are free again
    if (!writeParameter("SYS", "manually_clear_emergency_stop", 0))
        qWarning() << "mainwidget: emergency-stop unlock not stored";
    qDebug() << "!!!---clear Emergency_stop_lock ---!!!";
    if (vlabEmergencyFault)
        vlabEmergencyFault->hide();
}

void mainwidget::ReceiveSetDatetimeFormSingal(QDate date, QTime time)
{
    // An invalid date or time leaves the station clock unchanged.
    if (!date.isValid() || !time.isValid())
        return;
    shell::setStationClock(date, time);
}

// Labels are told apart by object name. For the pile id the name also goes to the keypad, and
// ReceiveValueFromKeyBoard uses the name it receives to find the label again.
void mainwidget::on_TouchLabel_clicked(QString name)
{
    if (name == QLatin1String("vlabNext")) {
        qor_Shelf_WarningShowShift(0);
    } else if (name == QLatin1String("vlabLast")) {
        qor_Shelf_WarningShowShift(1);
    } else if (name == QLatin1String("vlabChargerIDValue")) {
        TouchLabel *label = findChild<TouchLabel *>(name);
        keyboards::made(m_numKeyboard, SpecSetting::getRect(QStringLiteral("FactoryParameterForm/pCNumKeyBoardDialog")),
                        this, &mainwidget::ReceiveValueFromKeyBoard);
        keyboards::edit(m_numKeyboard, name, label, QStringLiteral("mainwidget/vlabMaxPowerValue"));
    }
}

void mainwidget::ReceiveValueFromKeyBoard(QString name, QString value)
{
    TouchLabel *label = findChild<TouchLabel *>(name);
    if (!label)
        return;
    bool number = false;
    const int id = value.toInt(&number);
    _SYS_pile_PARAM &pile = g_SYS_pileparam[DC_AC_mode];
    // Text that is not a number, or an id outside 1 to 65534, is refused and the label goes back
    // to the id in use. The check must come before the cast to 16 bits: 70000 would otherwise
    // become 4464.
    if (!number || id < 1 || id > 65534) {
        label->setText(QString::number(pile.qor_PileID));
        return;
    }
    label->setText(value);
    // The running record changes first, so the new id applies even when it could not be stored.
    pile.qor_PileID = uint16_t(id);
    if (!writeParameter("ModbusTcp", "qor_PileID", id))
        qWarning() << "mainwidget: pile id not stored";
}
