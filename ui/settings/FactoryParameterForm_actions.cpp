// The service actions of the factory form: clear logs, reset, the local
// software upgrade from removable storage, date and time, passwords,
// language and the authorisation list.
#include "FactoryParameterForm.h"

#include "CDb.h"
#include "CIniRW.h"
#include "LanguageSetForm.h"
#include "LocalPackageCopy.h"
#include "PasswordSetForm.h"
#include "SetDatetimeForm.h"
#include "ShellClock.h"
#include "ShellSecurity.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "UiGlobals.h"
#include "board/BoardClock.h"
#include "board/BoardPaths.h"
#include "dialogs/ConfirmMsgForm.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRecords.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/SecurityEvents.h"
#include "screens/ScreenFactory.h"
#include "widgets/DialogBackdrop.h"
#include "widgets/TimerLabel.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kResetSeconds = 30;

// The values are positions in the message's item list, so they must keep step with the order of
// the texts.
constexpr int kLogsCleared = 0;
constexpr int kLogsNotCleared = 1;
constexpr int kChargingStatusText = 2; // item of "BlindChargeSetForm.workInfoLabel"

// Items of "FactoryParameterForm.vUpdateMessage".
constexpr int kUpdateNoStorage = 0;
constexpr int kUpdateNoPackage = 1;
constexpr int kUpdateCopyFailed = 2;
constexpr int kUpdateGunBusy = 3;

const ThemeKey key("FactoryParameterForm");

// A gun without a thread counts as idle, so an unstarted slot blocks neither the reset nor the
// upgrade.
uint8_t workStatusOf(int gun)
{
    Charge_RunStopThread *t = chargeThread(DC_AC_mode, gun);
    return t ? t->workStatus() : WORK_IDLE;
}

// Highest gun number, not an array size: callers loop with g <= gunCount(). The clamp keeps that
// last index inside the slots whatever count is configured; with 5 slots, a configured 9 gives 4
// and a negative count gives 0.
int gunCount() { return qBound(0, int(g_SYS_pileparam[DC_AC_mode].Qun_Cnt), GUN_SLOTS - 1); }

// Shows a dialog of the form above it, with the current texts and its OK
// countdown started afresh.
template <class Dialog>
void openCounting(const Dialog &dialog, int seconds)
{
    // Runs on every opening because the dialogs are kept between uses: texts may have changed
    // language and the countdown is left over from last time. The limit is set before the timer
    // restarts, so the new run counts from the full number of seconds.
    dialog->initUIText();
    dialog->countdownLabel()->resetLimit(seconds, QString());
    dialog->countdownLabel()->restartTimer();
    dialog->show();
    dialog->raise();
}

} // namespace

void FactoryParameterForm::on_vlabClearLog_clicked()
{
    const bool cleared = CDb::DeleAllLogDb();
    emit returnMessage(SpecSetting::getMsgItem(QStringLiteral("FactoryParameterForm.vMessage"),
                                               cleared ? kLogsCleared : kLogsNotCleared));
}

// Starting, charging, finished or failed to start: a reboot would cut the
// session or its record.
bool FactoryParameterForm::anyGunBusyForReset() const
{
    // Starts at 1, which leaves out the pile's own record at 0. With a gun count of 0 the loop
    // does not run and the reset is allowed. A gun in fault does not block it either.
    for (int g = 1; g <= gunCount(); ++g) {
        const uint8_t w = workStatusOf(g);
        if (w == WORK_STARTING || w == WORK_CHARGING || w == WORK_FINISHED || w == WORK_START_FAILED)
            return true;
    }
    return false;
}

// Anything but idle or fault, the pile's own record included: the hand-over
// puts every gun out of service.
bool FactoryParameterForm::anyRecordBusyForUpgrade() const
{
    // Starts at 0, so the pile's own record is tested even when the gun count is 0.
    for (int g = 0; g <= gunCount(); ++g) {
        const uint8_t w = workStatusOf(g);
        if (w != WORK_IDLE && w != WORK_FAULT)
            return true;
    }
    return false;
}

// Only asks the question; the reset itself happens in resetConfirmed once the dialog reports the
// confirmation.
void FactoryParameterForm::on_vlabReset_clicked()
{
    if (anyGunBusyForReset()) {
        emit returnMessage(
            SpecSetting::getMsgItem(QStringLiteral("BlindChargeSetForm.workInfoLabel"), kChargingStatusText)
            + QLatin1Char('!'));
        return;
    }
    // Made and connected once, then reused. Connecting on each click would run resetConfirmed
    // several times for one confirmation.
    if (!pConfirmMsgForm) {
        pConfirmMsgForm =
            new ConfirmMsgForm(SpecSetting::getRect(QStringLiteral("QRcodeOrSwipeCard/pConfirmMsgForm")), this);
        connect(pConfirmMsgForm, &ConfirmMsgForm::ReturnConfirm, this, &FactoryParameterForm::resetConfirmed);
        DialogBackdrop::attach(pConfirmMsgForm);
    }
    pConfirmMsgForm->ask(kResetSeconds, SpecSetting::getMsg(QStringLiteral("FactoryParameterForm.vMessage7")));
}

void FactoryParameterForm::resetConfirmed()
{
    // A charge may have started while the question was open.
    if (anyGunBusyForReset()) {
        emit returnMessage(
            SpecSetting::getMsgItem(QStringLiteral("BlindChargeSetForm.workInfoLabel"), kChargingStatusText)
            + QLatin1Char('!'));
        return;
    }
    const _SYS_pile_PARAM &pile = g_SYS_pileparam[DC_AC_mode];
    // The boot reason has to be stored before the reset, so that it can be read after the restart.
    // It is written only when the selected client is OCPP 2.0.1.
    if (selectedClient(pile) == CentralSystemClient::Ocpp201)
        CIniRW().set_OCPP201_BootReason(DC_AC_mode, BOOT_LOCAL_RESET);
    CUtil::SafeModeReset();
}

void FactoryParameterForm::showLocalUpdateMessage(int index)
{
    emit returnMessage(SpecSetting::getMsgItem(QStringLiteral("FactoryParameterForm.vUpdateMessage"), index));
}

// Each test returns on its own, from cheapest answer to actual work: copy running, package already
// there, storage, package on the storage, busy guns. Only when all pass does the copy start, and
// packageCopied continues from there.
void FactoryParameterForm::on_vlabUpdateSoft_clicked()
{
    CloseKeyBoardDialog();
    // While a copy runs its target is a partial file: nothing to hand over yet.
    if (m_packageCopy && m_packageCopy->running())
        return;
    // A package copied earlier is handed over as it lies (busy test included).
    if (QFileInfo(QLatin1String(localupgrade::kPackage)).isFile()) {
        handOverPackage();
        return;
    }
    // The root is tested before the folder and file, so the operator can tell missing storage from
    // storage without a package.
    if (!QDir(board::path(QLatin1String(localupgrade::kStorageRoot))).exists()) {
        showLocalUpdateMessage(kUpdateNoStorage);
        return;
    }
    if (!QDir(board::path(QLatin1String(localupgrade::kStorageFolder))).exists()
        || !QFileInfo(board::path(QLatin1String(localupgrade::kStoragePackage))).isFile()) {
        showLocalUpdateMessage(kUpdateNoPackage);
        return;
    }
    // Tested before copying to spare a pointless copy; handOverPackage tests again because the
    // state can change meanwhile.
    if (anyRecordBusyForUpgrade()) {
        showLocalUpdateMessage(kUpdateGunBusy);
        return;
    }
    if (!m_packageCopy) {
        m_packageCopy = new CLocalPackageCopy(this);
        // Queued, so packageCopied runs from the event loop after the emitting code has returned,
        // not inside it.
        connect(m_packageCopy, &CLocalPackageCopy::finished, this, &FactoryParameterForm::packageCopied,
                Qt::QueuedConnection);
    }
    m_packageCopy->start();
}

void FactoryParameterForm::packageCopied(bool started, int exitCode)
{
    // Both conditions are needed: a copy that never started has no meaningful exit code, and one
    // that started counts as good only with exit code 0.
    if (!started || exitCode != 0) {
        showLocalUpdateMessage(kUpdateCopyFailed);
        return;
    }
    handOverPackage();
}

// Reached from a finished copy and directly from the button when a package is already in place, so
// the busy test here covers both ways.
void FactoryParameterForm::handOverPackage()
{
    // The copy may have taken long enough for a charge to start.
    if (anyRecordBusyForUpgrade()) {
        showLocalUpdateMessage(kUpdateGunBusy);
        return;
    }
    // The hand-over comes before the flag, so the pile thread does not see the flag while the
    // package is still being handed over.
    localupgrade::handOver();
    if (Charge_RunStopThread *pile = chargeThread(0, 0))
        pile->LocalUpgradeFlag.store(1);
}

void FactoryParameterForm::on_vlabCalibration_clicked()
{
    CloseKeyBoardDialog();
    if (!pSetDatetimeForm) {
        pSetDatetimeForm = new SetDatetimeForm(SpecSetting::getRect(key("pSetDatetimeForm")), this);
        connect(pSetDatetimeForm, &ISetDatetimeForm::returnClose, this,
                &FactoryParameterForm::ReceiveSetDatetimeFormSingal, Qt::UniqueConnection);
        pSetDatetimeForm->setOpenedFromSettings(true);
    }
    openCounting(pSetDatetimeForm, SetDatetimeForm::kCountdownSeconds);
}

void FactoryParameterForm::ReceiveSetDatetimeFormSingal(QDate date, QTime time)
{
    // An invalid entry, such as 30 February, leaves the clock alone and shows no message.
    if (!date.isValid() || !time.isValid())
        return;
    // Only a failure is reported; a clock that was set gives no message.
    if (!shell::setStationClock(date, time))
        emit returnMessage(SpecSetting::getMsg(QStringLiteral("FactoryParameterForm.vMessage9")));
}

void FactoryParameterForm::on_vlabHmiPassword_clicked()
{
    CloseKeyBoardDialog();
    if (!pPasswordSetForm)
        pPasswordSetForm = new PasswordSetForm(SpecSetting::getRect(key("pPasswordSetForm")), this);
    openCounting(pPasswordSetForm, PasswordSetForm::kCountdownSeconds);
}

void FactoryParameterForm::on_vlabLanguageSet_clicked()
{
    CloseKeyBoardDialog();
    if (!pLanguageSetForm) {
        pLanguageSetForm = new LanguageSetForm(this);
        // The form's own texts are reloaded when the dialog closes, since the language may have
        // changed. With this as context, the connection ends with the form.
        connect(pLanguageSetForm, &LanguageSetForm::returnClose, this, [this] { initUIText(); });
        DialogBackdrop::attach(pLanguageSetForm);
    }
    openCounting(pLanguageSetForm, LanguageSetForm::kChoiceSeconds);
}

void FactoryParameterForm::on_vlabAuthList_clicked()
{
    CloseKeyBoardDialog();
    // The factory may supply no form; then nothing opens, and the next click tries again.
    if (!pSetAuthListForm)
        pSetAuthListForm = ScreenFactory::setAuthListForm.make(this);
    if (!pSetAuthListForm)
        return;
    pSetAuthListForm->initUIText();
    // Read from the database on every opening, as the kept form would otherwise show the entries
    // of its last use.
    pSetAuthListForm->GetDataFromDB();
    pSetAuthListForm->show();
    pSetAuthListForm->raise();
}
