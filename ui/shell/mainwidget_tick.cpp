// The main window's supervision tick: it follows the worker threads by
// polling the shared records every 500 ms and feeds the change latches, so
// that the screen is redrawn only where a value changed. Also the memory and
// disk check and the shelf page's fault indicators.
#include "mainwidget.h"

#include "CIniRW.h"
#include "ClockText.h"
#include "ShellGuns.h"
#include "ShellSecurity.h"
#include "SpecSetting.h"
#include "UHeaderForm.h"
#include "UiGlobals.h"
#include "card/Card_ReadThread.h"
#include "dialogs/DispalyVardNoForm.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRuntime.h"
#include "records/QunParam.h"
#include "records/SharedStatics.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"
#include "runtime/SecurityEvents.h"
#include "screens/ScreenFactory.h"
#include "widgets/SwitchButton.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchLabel.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>

namespace {

const int kLockAfterFailures = 4; // a fifth failure locks the password start
// At the 500 ms tick this is about 300 s. It serves both the lock itself and the forgetting of
// failures below the limit.
const int kCountdownTicks = 600;
// The counter is compared with "greater than" before it is raised, so it climbs from 0 to 601 and
// the check runs on the call after that.
const int kMemoryCheckTicks = 600;
// Bit 7 of R_SignalBits, the same bit that drives vlabStopSignalValue in kSignalLabels.
const uint16_t kEmergencyStopBit = 0x80;
// A clock before this day has not been set since the board started.
const QDate kFirstValidDay(2023, 2, 25);

using shell::gunRecord;
using shell::gunThread;

// The date is in local time, so a new day begins at local midnight.
QDate today() { return QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs()).date(); }

// Applying a style sheet makes Qt restyle the widget even if the text is the same, which is too
// costly on a tick. The widget must not be null.
void setStyleOnce(QWidget *w, const QString &style)
{
    if (w->styleSheet() != style)
        w->setStyleSheet(style);
}

// Accepts a null latch. An equal value leaves the latch untouched, so nothing that follows its
// changes is triggered.
void setTextOnce(QLineEdit *latch, const QString &text)
{
    if (latch && latch->text() != text)
        latch->setText(text);
}

} // namespace

// followCard comes before the module message because its false result, given while the card thread
// names a gun, skips that message for this tick.
void mainwidget::ReadCardSignal()
{
    followEmergencyStop();
    showReservation();
    checkClock();
    if (!followCard())
        return;
    showModuleMessage();
}

// Takes the button state from gun 1's record. Without the lock option the label follows the
// button; with it, the latch keeps the label shown after the button is released.
void mainwidget::followEmergencyStop()
{
    _SYS_pile_PARAM &pile = g_SYS_pileparam[DC_AC_mode];
    const bool pressed = (gunRecord(1).R_SignalBits & kEmergencyStopBit) != 0;
    bool show = pressed;
    if (pile.emergency_stop_Lock_Enable == 1) {
        // The test for 0 makes this run once per latching: a button held down over many ticks
        // stores the key and wakes the guns one time. If the write fails, the latch in memory is
        // still set.
        if (pressed && pile.manually_clear_emergency_stop == 0) {
            CIniRW ini;
            if (!ini.IniFileWriteKey(QLatin1String(SYS_PARAM_DC_FILE), QStringLiteral("SYS"),
                                     QStringLiteral("manually_clear_emergency_stop"), 1))
                qWarning() << "mainwidget: emergency-stop latch not stored";
            qDebug() << "!!!---set Emergency_stop_lock ---!!!";
            pile.manually_clear_emergency_stop = 1;
            wakeGuns(DC_AC_mode); // the latch holds the guns
        }
        // The latch holds after the release until it is unlocked.
        show = pressed || pile.manually_clear_emergency_stop != 0;
    }
    // isHidden equal to show means the label is in the wrong state, either hidden though wanted or
    // shown though not. Otherwise it is left alone.
    if (vlabEmergencyFault && vlabEmergencyFault->isHidden() == show)
        vlabEmergencyFault->setVisible(show);
}

void mainwidget::showReservation()
{
    if (!MPileLabel)
        return;
    // One copy supplies both the status and the expiry time used below.
    const Gun_Data_struct pile = gunRecord(0);
    if (pile.Work_Status != WORK_RESERVED) {
        MPileLabel->setText(QString());
        return;
    }
    // Reserved but without an expiry time: the label keeps what it shows.
    if (pile.Reserve.expiryDate == 0)
        return;
    MPileLabel->setText(SpecSetting::getMsg(QStringLiteral("mainwidget.MPileLabel"))
                        + clocktext::forDriver(qint64(pile.Reserve.expiryDate), tcu::clock().nowMs()));
}

void mainwidget::checkClock()
{
    if (today() >= kFirstValidDay)
        return;
    // Once shown it stays as the operator leaves it: opening it again every
    // tick would wipe the entries and restart the countdown.
    if (m_datetimeForm && !m_datetimeForm->isHidden())
        return;
    // The form is made on first need and then reused. If the factory returns nothing, the next
    // tick tries again.
    if (!m_datetimeForm) {
        m_datetimeForm = ScreenFactory::setDatetimeForm.make(
            SpecSetting::getRect(QStringLiteral("mainwidget/pSetDatetimeForm")), this);
        if (!m_datetimeForm)
            return;
        connect(m_datetimeForm, &ISetDatetimeForm::returnClose, this, &mainwidget::ReceiveSetDatetimeFormSingal,
                Qt::UniqueConnection);
    }
    // A reused form may hold old texts and a spent countdown, so both are renewed before it is
    // shown.
    m_datetimeForm->initUIText();
    m_datetimeForm->countdownLabel()->resetLimit(60, QString());
    m_datetimeForm->countdownLabel()->restartTimer();
    m_datetimeForm->show();
}

// Follows the card thread through three states: a gun is chosen, no card is signalled, or a card
// is signalled. isCardActive tells the first tick of a signal from later ones, so the dialog is
// opened once and then just has its number refreshed. Returns false while a gun is chosen.
bool mainwidget::followCard()
{
    Card_ReadThread *card = Card_RThread[DC_AC_mode];
    QByteArray number;
    // Without a card thread the number stays empty, the signal is off and the gun is 0, which
    // leads to the closing branch below.
    m_cardScreenActive = card ? card->Card_to_HMI_Signal_Get(number) != 0 : false;
    m_currentGun = card ? card->GetCardGun() : 0;

    if (m_currentGun != 0) {
        if (m_cardNoForm && !m_cardNoForm->isHidden())
            m_cardNoForm->close();
        if (m_currentGun <= m_gunCount) {
            if (Charge_RunStopThread *t = gunThread(m_currentGun))
                t->setUserType(2); // an ISO 14443 card
        }
        return false;
    }

    // Created even when no card is signalled, so the branches below can use the pointer without a
    // check.
    if (!m_cardNoForm)
        m_cardNoForm = new DispalyVardNoForm(number.constData(), this);
    if (!m_cardScreenActive) {
        isCardActive = 0;
        // Gives up the overlay state only if the card holds it; a screen or prompt that holds it
        // keeps it.
        if (iswichSetCVDEnable == OVERLAY_CARD)
            iswichSetCVDEnable = OVERLAY_NONE;
        if (!m_cardNoForm->isHidden())
            m_cardNoForm->close();
    } else if (isCardActive == 1) {
        m_cardNoForm->setCardNumber(QString::fromUtf8(number));
    } else {
        isCardActive = 1;
        // The screensaver is ended and its idle count cleared before the dialog opens, so that it
        // neither covers the dialog nor starts from an old count.
        if (pFrameSaver && !pFrameSaver->isHidden())
            endScreensaver();
        m_idleTicks = 0;
        m_saverArmed = false;
        // An overlay state set by something else is not overwritten, which matches the release
        // above.
        if (iswichSetCVDEnable == OVERLAY_NONE)
            iswichSetCVDEnable = OVERLAY_CARD;
        // Open screens are closed before the dialog is shown.
        HideAllWidget();
        m_cardNoForm->setCardNumber(QString::fromUtf8(number));
        m_cardNoForm->initUIText();
        m_cardNoForm->show();
    }
    return true;
}

// The module message outranks the maintenance message: both use one label, and the second is
// considered only when CCM_PileByte is 0.
void mainwidget::showModuleMessage()
{
    if (!vlabMainMessage)
        return;
    if (gunRecord(0).CCM_PileByte != 0) {
        m_moduleMessage = true;
        vlabMainMessage->setText(SpecSetting::getMsg(QStringLiteral("mainwidget.vlabMainMessage")));
        vlabMainMessage->setVisible(true);
        return;
    }
    m_moduleMessage = false;
    // A cancelled question holds the maintenance message back for its pause.
    const bool show = m_maintenanceDue && !m_maintenancePauseTimer;
    if (show)
        vlabMainMessage->setText(SpecSetting::getMsg(QStringLiteral("MaintainSetForm.vlabMainMessage")));
    if (vlabMainMessage->isHidden() == show)
        vlabMainMessage->setVisible(show);
}

// Brings the displayed state in line with the shared records. Most steps compare before they
// write, because this runs on the tick.
void mainwidget::CheckGunStatus()
{
    followPasswordLock();
    if (vlabPileCode) {
        const char *field = g_SYS_pileparam[DC_AC_mode].pileCode;
        // pileCode is a fixed-size field. qstrnlen stops at its end, so a code that fills it
        // without a closing zero is still read within bounds.
        const QString code = QString::fromUtf8(field, int(qstrnlen(field, sizeof g_SYS_pileparam[0].pileCode)));
        if (vlabPileCode->text() != code)
            vlabPileCode->setText(code);
    }
    feedPageLatches();
    feedGunStandardLatches();
    setTextOnce(m_overlayStateEdit, QString::number(iswichSetCVDEnable));

    if (getMemoryAndDiskMessage_Cnt > kMemoryCheckTicks) {
        getMemoryAndDiskMessage_Cnt = 0;
        getMemoryAndDiskMessage();
    } else {
        ++getMemoryAndDiskMessage_Cnt;
    }

    // A one-gun pile never offers the pair (UpdateHomesStackedIndexPic).
    const bool offerPair = iDoubleEnable == 1 && g_SYS_pileparam[DC_AC_mode].Qun_Cnt >= 2;
    // Touches the picture only when its visibility differs from offerPair.
    if (vlabDualImg && vlabDualImg->isHidden() == offerPair)
        vlabDualImg->setVisible(offerPair);
    if (vlabDualBMS) {
        vlabDualBMS->setEnabled(iBMSSelEnable != 0);
        setStyleOnce(vlabDualBMS,
                     SpecSetting::getStyle(iBMSSelEnable != 0 ? QStringLiteral("mainwidget/vlabDualBMSEnable")
                                                              : QStringLiteral("mainwidget/vlabDualBMS")));
    }
    homesStacked.followStartRefusal();
    UpdateHomesStackedIndexPic();
    checkMaintenance();
    followGunEvents();
}

// Keeps a lock and a countdown per gun, in slots counted from 1. The fifth failure sets
// iPassForbidden; the lock ends after the countdown, and smaller counts are forgotten after the
// same time without a change. A gun without a thread keeps its slot as it is.
void mainwidget::followPasswordLock()
{
    for (int g = 1; g <= m_gunCount && g < kPassLockSlots; ++g) {
        Charge_RunStopThread *t = gunThread(g);
        if (!t)
            continue;
        const uint32_t failures = t->PswFailCount.load();
        if (failures > kLockAfterFailures) {
            iPassForbidden[g] = 1;
            // iPassForbidden_mir marks that the countdown has begun. The first locked tick sets
            // the delay to 0, and the 601st tick after it unlocks and clears the slot. Further
            // failures during the lock do not restart the countdown.
            if (iPassForbidden_mir[g] != 1) {
                iPassForbidden_delay[g] = 0;
                iPassForbidden_mir[g] = 1;
            } else if (++iPassForbidden_delay[g] > kCountdownTicks) {
                t->PswFailCount.store(0);
                iPassForbidden[g] = 0;
                iPassForbidden_delay[g] = 0;
                iPassForbidden_mir[g] = 0;
                iPassWordLockCnt_mir[g] = 0;
            }
            // Skips the part below, which would clear the lock flag again.
            continue;
        }
        iPassForbidden[g] = 0;
        iPassForbidden_mir[g] = 0;
        // With two failures and no third, 601 unchanged ticks set the thread's count to 0. The
        // next tick sees 0 against the remembered 2, takes the other branch and restarts the
        // delay.
        if (int(failures) == iPassWordLockCnt_mir[g]) {
            // failures are forgotten when no new one came for the countdown
            if (++iPassForbidden_delay[g] > kCountdownTicks)
                t->PswFailCount.store(0);
        } else {
            iPassWordLockCnt_mir[g] = int(failures);
            iPassForbidden_delay[g] = 0;
        }
    }
}

// The second slot shows the gun after the first one. If a slot has no gun, its latches keep their
// last values.
void mainwidget::feedPageLatches()
{
    const int a = pageGun(0);
    // Called before the range check, so it also receives a gun number outside the range.
    refresh_vlabDualImg_Status(a);
    if (a < 1 || a > m_gunCount)
        return;
    const Gun_Data_struct first = gunRecord(a);
    bool link = first.R_GunLink != 0;
    // In two-gun mode the first slot counts as linked only when both guns are: gun 1 needs gun 2
    // as well. The test against MAX_GUNS comes first so that no record past the last gun is asked
    // for.
    if (g_SYS_QunPARAM[gunIndex(DC_AC_mode, a)].two_gun_mod == 1)
        link = link && a + 1 <= MAX_GUNS && gunRecord(a + 1).R_GunLink != 0;
    feedSlotLatches(m_latches[kFirstSlot], first, link);

    const int b = a + 1;
    if (b > m_gunCount)
        return;
    const Gun_Data_struct second = gunRecord(b);
    feedSlotLatches(m_latches[kSecondSlot], second, second.R_GunLink != 0);
}

// The link switch needs its own null check; setTextOnce does that for the other two.
void mainwidget::feedSlotLatches(const SlotLatches &latches, const Gun_Data_struct &gun, bool link)
{
    if (latches.link)
        latches.link->setChecked(link);
    setTextOnce(latches.status, QString::number(gun.Work_Status));
    setTextOnce(latches.soc, QString::number(gun.R_SOC));
}

void mainwidget::refreshGunStandards()
{
    // Parsed again only after the file changed: the tick must stay cheap.
    const QFileInfo file(QLatin1String(SYS_STANDARD_FILE));
    // A missing file has the stamp 0 and size -1, so its removal also counts as a change and the
    // numbers are read again. Comparing the size as well catches a rewrite that leaves the time
    // unchanged.
    const qint64 stamp = file.exists() ? file.lastModified().toMSecsSinceEpoch() : 0;
    const qint64 size = file.exists() ? file.size() : -1;
    if (stamp == m_standardStamp && size == m_standardSize)
        return;
    // The stamp was taken before reading, so a change made during the read differs from it and is
    // picked up next time.
    m_standardStamp = stamp;
    m_standardSize = size;
    CIniRW ini;
    for (int n = 1; n <= MAX_GUNS; ++n) {
        QVariant value;
        // Guns count from 1 and the array from 0: gun 1 is stored at index 0. A key that cannot be
        // read gives 0.
        m_gunStandard[n - 1] = ini.IniFileRead(QLatin1String(SYS_STANDARD_FILE), QStringLiteral("SYS"),
                                               QStringLiteral("gun_cn%1").arg(n), &value)
                                   ? value.toInt()
                                   : 0;
    }
}

// Refreshes first, so callers need not wait for a tick. The result 0 stands for a gun out of range
// as well as for a missing setting.
int mainwidget::gunStandard(int gun)
{
    if (gun < 1 || gun > MAX_GUNS)
        return 0;
    refreshGunStandards();
    return m_gunStandard[gun - 1];
}

// Also refills the latches that a language change has set to -1, since they then differ from the
// stored numbers.
void mainwidget::feedGunStandardLatches()
{
    refreshGunStandards();
    for (int n = 1; n <= MAX_GUNS; ++n)
        setTextOnce(m_gunStandardEdit[n - 1], QString::number(m_gunStandard[n - 1]));
}

void mainwidget::checkMaintenance()
{
    const QDate now = today();
    // The files are read once per date. Any difference counts, so setting the clock back also
    // causes a new check.
    if (now == m_maintenanceCheckDate)
        return;
    CIniRW ini;
    QVariant date;
    QVariant days;
    ini.IniFileRead(QLatin1String(SYS_PARAM_DC_FILE), QStringLiteral("SYS"), QStringLiteral("maintenance_date"), &date);
    ini.IniFileRead(QLatin1String(SYS_PARAM_DC_FILE), QStringLiteral("SYS"), QStringLiteral("maintenance_days"), &days);
    // Zero days left already counts as due. showModuleMessage reads this flag.
    m_maintenanceDue = SpecSetting::GetMaintenanceDays(date.toString(), days.toInt()) <= 0;
    m_maintenanceCheckDate = now;
}

// Settings and charge record can be used only when no overlay is up. A state not listed here
// leaves both buttons as they are.
void mainwidget::UpdateUIEnabledStatus()
{
    bool enabled = false;
    switch (iswichSetCVDEnable) {
    case OVERLAY_NONE:
        enabled = true;
        break;
    case OVERLAY_SCREEN:
    case OVERLAY_PROMPT:
    case OVERLAY_CARD:
        enabled = false;
        break;
    default:
        return;
    }
    if (pUHeaderForm && pUHeaderForm->settingsButton)
        pUHeaderForm->settingsButton->setEnabled(enabled);
    if (vlabChargeRecord)
        vlabChargeRecord->setEnabled(enabled);
}

void mainwidget::getMemoryAndDiskMessage()
{
    // A figure that could not be read shows as unknown, never as 0 %.
    const QString unknown = QStringLiteral("-");
    double memTotal = 0;
    double memUsed = 0;
    // Testing the total keeps the division below from dividing by zero. A failed reading counts as
    // 0 in the limit checks, so it cannot raise the event.
    const bool memRead = CUtil::GetMemUsage(memTotal, memUsed) && memTotal > 0;
    const double memory = memRead && memUsed > 0 ? memUsed / memTotal * 100.0 : 0.0;
    strMemoryUseRate = memRead ? QString::number(memory, 'f', 2) + QStringLiteral(" %") : unknown;
    qDebug().noquote() << "!!!---Memory used rate = " << strMemoryUseRate;

    std::uint64_t diskTotal = 0;
    std::uint64_t diskUsed = 0;
    const bool diskRead = CUtil::GetdiskSpace(diskTotal, diskUsed) && diskTotal > 0;
    // The conversion comes before the division: 3 of 4 gives 75, where whole numbers would give 0.
    const float disk = diskRead && diskUsed > 0 ? float(diskUsed) / float(diskTotal) * 100.0f : 0.0f;
    strHarddiskUseRate = diskRead ? QString::number(double(disk), 'f', 2) + QStringLiteral(" %") : unknown;
    qDebug().noquote() << "!!!---Disk used rate = " << strHarddiskUseRate;

    // One figure above 95 is enough, and isMemExhaustion keeps it to one event. Memory at 96
    // reports, 80 changes nothing, and 40 allows a new report if the disk is below 50 too.
    if ((memory > 95.0 || disk > 95.0f) && isMemExhaustion == 0) {
        isMemExhaustion = 1;
        shell::raiseSecurityEvent(OCPP16_SE_MemoryExhaustion);
    }
    // Reported again only after both fell well below the limit.
    if (memory < 50.0 && disk < 50.0f)
        isMemExhaustion = 0;
}

namespace {

struct FaultLabel {
    // A position counted from 0, not a mask.
    int bit;
    const char *name;
};

// Positions refer to gun 1's R_SignalBits. The order differs from kSignalNames, so the two tables
// cannot be matched by index.
const FaultLabel kSignalLabels[] = {
    {0, "vlabF0Value"},           {1, "vlabADValue"},      {2, "vlabFZValue"},         {3, "vlabSECCValue"},
    {4, "vlabSPDSignalValue"},    {5, "vlabDCMeterValue"}, {6, "vlabOpenSignalValue"}, {7, "vlabStopSignalValue"},
    {8, "vlabairconditionValue"}, {9, "vlabEleOperValue"}};

// Positions refer to the thread's ModbusAlarmWord; bits 0 and 1 have no label here.
const FaultLabel kAlarmLabels[] = {{2, "vlabNoPowVolValue"},    {3, "vlabPVBelowStanValue"},
                                   {4, "vlabPVAboveStanValue"}, {5, "vlabACProtectionValue"},
                                   {6, "vlabPowerOffValue"},    {7, "vlabHeatFaultValue"},
                                   {8, "vlabOpenDoorValue"},    {9, "vlabOverCurProtectionValue"},
                                   {10, "vlabInsAlarmValue"},   {11, "vlabFireAlarmValue"}};

// The table's length is taken from its type, so entries can be added without passing a count.
template <size_t N>
void showFaults(QWidget *page, const FaultLabel (&labels)[N], uint32_t bits)
{
    if (!page)
        return;
    const QString faultStyle = SpecSetting::getStyle(QStringLiteral("mainwidget/vlabFault"));
    const QString workStyle = SpecSetting::getStyle(QStringLiteral("mainwidget/vlabWork"));
    const QString faultText = SpecSetting::getMsg(QStringLiteral("mainwidget.vlabFault"));
    const QString workText = SpecSetting::getMsg(QStringLiteral("mainwidget.vlabWork"));
    for (const FaultLabel &l : labels) {
        QLabel *label = page->findChild<QLabel *>(QLatin1String(l.name));
        if (!label)
            continue;
        // With bits 0x84, positions 2 and 7 are set, so vlabFZValue and vlabStopSignalValue show
        // the fault and the other signal labels show normal work.
        const bool fault = (bits >> l.bit) & 1u;
        setStyleOnce(label, fault ? faultStyle : workStyle);
        label->setText(fault ? faultText : workText);
    }
}

} // namespace

// Shows gun 1 only. The status WORK_FAULT sets bit 0 in the local copy, so vlabF0Value reports a
// fault even when no signal bit is set.
void mainwidget::refreshFaultMessage()
{
    const Gun_Data_struct gun1 = gunRecord(1);
    uint32_t bits = gun1.R_SignalBits;
    if (gun1.Work_Status == WORK_FAULT)
        bits |= 1u; // shown as a fault only; the record is not touched
    showFaults(pQWidgetShelf, kSignalLabels, bits);
}

void mainwidget::refreshFaultMessage_newAdd()
{
    const Charge_RunStopThread *t = gunThread(1);
    // Without a thread the word counts as 0, which puts these labels in the work state.
    showFaults(pQWidgetShelf, kAlarmLabels, t ? uint32_t(t->ModbusAlarmWord.load()) : 0u);
}
