// The once-a-second refresh of the in-charge screen: live values, the AC
// meter button, the card prompt, the work status, the insulation warning,
// the double-gun switch and the tariff chart.
#include "ZulChagringForm.h"

#include "ChargeOrderForm.h"
#include "ChargingValueText.h"
#include "FeeRateChartsForm.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "card/Card_ReadThread.h"
#include "dialogs/ShowReasonForm.h"
#include "gun/Charge_RunStopThread.h"
#include "records/ModuleInfo.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "widgets/ChargeBattery.h"
#include "widgets/TouchLabel.h"

#include <QLabel>
#include <QTimer>
#include <cstring>
#include <memory>

namespace {

// Seconds until an even gun of a pair shows its odd partner, and until the
// tariff chart is redrawn; shared by every in-charge screen (GUI thread).
int g_pairCount = 0;
int g_chartCount = 0;
constexpr int PAIR_SWITCH_AFTER = 20;
// The counters are compared with ">" after being incremented, so the chart is redrawn on the 6th
// counted refresh and the pair switches on the 21st.
constexpr int CHART_REDRAW_AFTER = 5;
constexpr size_t VIN_SHOWN_MAX = 22;
constexpr qint64 kMsPerMinute = 60000;

// strnlen stops at the field width or at 22 bytes, whichever is less, so a VIN that fills its
// field without a closing NUL is not read past its end.
QString vinText(const char *vin, size_t width)
{
    return QString::fromUtf8(vin, int(::strnlen(vin, qMin(width, VIN_SHOWN_MAX))));
}

// The range test comes first because gunIndex is used to index the parameter array; a gun number
// outside 1 to MAX_GUNS counts as not paired.
bool twoGunMode(int gun)
{
    return gun >= 1 && gun <= MAX_GUNS && g_SYS_QunPARAM[gunIndex(DC_AC_mode, gun)].two_gun_mod == 1;
}

} // namespace

int ZulChagringForm::pairSwitchCount() { return g_pairCount; }

// The counters belong to all in-charge screens together, so a reset here restarts the count for
// each of them.
void ZulChagringForm::resetCounters()
{
    g_pairCount = 0;
    g_chartCount = 0;
}

// One refresh: it copies the gun data once and passes that copy to the value, status and chart
// steps, so they agree with each other even while the charge thread keeps writing. With no gun
// chosen or no charge thread the screen keeps what it last showed.
void ZulChagringForm::updateDispalyText()
{
    if (m_gun == 0)
        return;
    Charge_RunStopThread *t = chargeThread(DC_AC_mode, m_gun);
    if (!t)
        return;

    const uint8_t acMeter = acMeterCtrlCopy().Ctrl_ACMeterEnable;
    // The button is touched only when the polled flag changes, not on every tick.
    if (acMeter != m_lastAcMeterEnable) {
        m_lastAcMeterEnable = acMeter;
        vlabACMeterData->setVisible(acMeter != 0);
    }

    const auto d = std::make_unique<Gun_Data_struct>(t->gunDataCopy());
    showValues(*d);
    showBmsValues(*d);

    followCardPrompt();
    // A stop asked for here, by card or by the central system: the stop
    // button says so until the charge has ended. A lost module link ends the
    // charge too, but its end waits for the module: the screen says that.
    const bool moduleAway = d->Work_Status == WORK_CHARGING && t->AwaitingModuleLink.load();
    if (moduleAway)
        showStopping(StopLook::WaitingForModule);
    else
        showStopping(d->Work_Status == WORK_CHARGING && d->W_Stop_CMD != 0 ? StopLook::Stopping : StopLook::Offered);
    // This may stop the timer or close the screen, but the current pass still runs to its end;
    // only later ticks are dropped.
    followWorkStatus(d->Work_Status);

    // The module text takes the place of the insulation warning while the link is away. Its %1 is
    // the waiting time in whole minutes, so 300000 ms would read 5.
    if (moduleAway)
        vlabAlarmText->setText(SpecSetting::getMsg(QStringLiteral("ZulChagringForm.ModuleAwayText"))
                                   .arg(Charge_RunStopThread::MODULE_LINK_RETURN_MS / kMsPerMinute));
    else
        vlabAlarmText->setText(chargingtext::insulationLow(d->R_Voltage, d->InsulationLimit[0], d->InsulationLimit[1])
                                   ? SpecSetting::getMsg(QStringLiteral("ZulChagringForm.AlarmText"))
                                   : QString());
    // The module text shows even where the alarm line is not offered; the insulation text needs
    // m_alarmLineOffered.
    vlabAlarmText->setVisible(moduleAway || m_alarmLineOffered);
    countPairSwitch();
    refreshTariffChart(d->Work_Status);
}

void ZulChagringForm::showValues(const Gun_Data_struct &d)
{
    QString energy = chargingtext::energyText(d.used_charging_Energe);
    // Copied out: the record is packed, so its fields may sit unaligned.
    uint16_t time[3];
    std::memcpy(time, d.Charging_Time, sizeof time);
    std::unique_ptr<Gun_Data_struct> partner;
    // All three must hold: no double-gun state on this gun, pair mode set, and an even number. Gun
    // 2 then shows the time of gun 1, and its energy reads "---" even when gun 1 has no thread to
    // read from.
    if (d.R_DoubleGunState == 0 && twoGunMode(m_gun) && m_gun % 2 == 0) {
        // The even gun lends itself to the odd one: show the odd gun's time.
        if (const Charge_RunStopThread *odd = chargeThread(DC_AC_mode, m_gun - 1)) {
            partner = std::make_unique<Gun_Data_struct>(odd->gunDataCopy());
            std::memcpy(time, partner->Charging_Time, sizeof time);
        }
        energy = QStringLiteral("---");
    }
    findChild<QLabel *>(QStringLiteral("MLabelValue13"))->setText(chargingtext::timeText(time[0], time[1], time[2]));

    m_battery->set_power(d.R_SOC);
    // Kept in a member as well as shown; like voltage and current it is displayed in tenths, so
    // 1234 reads as 123.4.
    m_chargingPower = chargingtext::chargingPower(d.R_Voltage, d.R_Current);

    const QString tempA = chargingtext::tenthsText(d.positiveTemp);
    const QString tempB = chargingtext::tenthsText(d.negativeTemp);
    vlabVIN->setText(vinText(d.R_VIN, sizeof d.R_VIN));
    findChild<QLabel *>(QStringLiteral("MLabelValue17"))->setText(chargingtext::tenthsText(d.R_Voltage));
    findChild<QLabel *>(QStringLiteral("MLabelValue18"))->setText(chargingtext::tenthsText(d.R_Current));
    MLabelSOC->setText(QString::number(d.R_SOC) + QStringLiteral(" %"));
    findChild<QLabel *>(QStringLiteral("MLabelValue14"))->setText(energy);
    findChild<QLabel *>(QStringLiteral("MLabelValue16"))->setText(chargingtext::tenthsText(m_chargingPower));
    findChild<QLabel *>(QStringLiteral("vlabPosResistanceValue"))->setText(QString::number(d.InsulationLimit[0]));

    QLabel *negative = findChild<QLabel *>(QStringLiteral("vlabNegResistanceValue"));
    QLabel *temperatureA = findChild<QLabel *>(QStringLiteral("vlabTemp_AValue"));
    // With this option on, two fields change their meaning: the negative resistance label carries
    // the start time, and the first temperature label carries the higher of the two temperatures.
    if (g_SYS_pileparam[DC_AC_mode].kyb_ocpp16_addition != 0) {
        const Charge_RunStopThread *t = chargeThread(DC_AC_mode, m_gun);
        const auto record = std::make_unique<Gun_Data_record>(t->chargeRecordCopy());
        const QString lines = chargingtext::startTimeLines(
            QString::fromUtf8(record->start_time, int(::strnlen(record->start_time, sizeof record->start_time))));
        // A null result means there is no start time to show, and the label keeps its former text.
        if (!lines.isNull())
            negative->setText(lines);
        temperatureA->setText(chargingtext::higherTemperatureText(d.positiveTemp, d.negativeTemp));
    } else {
        negative->setText(QString::number(d.InsulationLimit[1]));
        temperatureA->setText(tempA);
    }
    findChild<QLabel *>(QStringLiteral("vlabTemp_BValue"))->setText(tempB);
}

// Acts on the two end states only. Finished puts the bill up and stops the refresh, so this screen
// no longer follows the status by itself; idle takes down the bill and leaves the screen. Other
// states change nothing here.
void ZulChagringForm::followWorkStatus(int status)
{
    if (status == WORK_FINISHED) {
        // Once per finish: the refresh stops below and the bill stays up.
        if (!m_billForm || !m_billForm->isVisible())
            showBill();
        iswichSetCVDEnable = OVERLAY_SCREEN;
        if (m_updateTimer->isActive())
            m_updateTimer->stop();
    } else if (status == WORK_IDLE) {
        if (m_billForm)
            m_billForm->close();
        iswichSetCVDEnable = OVERLAY_NONE;
        emit returnHide();
        close();
    }
}

void ZulChagringForm::showBill()
{
    if (!m_billForm) {
        // The bill's parent is this screen's parent, so it is a sibling and not a child. It is
        // made and connected once; setGun below points a reused bill at the current gun.
        m_billForm = new ChargeOrderForm(m_gun, parentWidget());
        connect(m_billForm.data(), &ChargeOrderForm::returnClose, this, &ZulChagringForm::onBillClosed);
    }
    m_billForm->setGun(m_gun);
    m_billForm->initUIText();
    m_billForm->show();
    m_billForm->raise();
    iswichSetCVDEnable = OVERLAY_SCREEN;
    emit billShown(m_gun);
}

// Runs only on the even gun of a pair. When the count passes its limit it starts again from zero,
// whether or not the odd gun has a thread to switch to; with one, the "labLast" step takes gun 4
// to gun 3.
void ZulChagringForm::countPairSwitch()
{
    if (m_gun % 2 != 0 || !twoGunMode(m_gun))
        return;
    if (++g_pairCount > PAIR_SWITCH_AFTER) {
        g_pairCount = 0;
        if (chargeThread(DC_AC_mode, m_gun - 1))
            on_TouchLabel_click(QStringLiteral("labLast"));
    }
}

void ZulChagringForm::refreshTariffChart(int status)
{
    if (!m_chartForm) {
        g_chartCount = 0;
        return;
    }
    // The chart is a single instance that another screen may have taken over as parent. It is
    // redrawn only while its parent carries this screen's window title; otherwise the shared count
    // stays as it is.
    const QWidget *owner = m_chartForm->parentWidget();
    if (!owner || owner->windowTitle() != QLatin1String("ZulChagringForm"))
        return;
    if (status == WORK_CHARGING || status == WORK_FINISHED) {
        if (++g_chartCount > CHART_REDRAW_AFTER) {
            m_chartForm->setupChagring(m_gun, false);
            g_chartCount = 0;
        }
    } else {
        g_chartCount = 0;
    }
}
