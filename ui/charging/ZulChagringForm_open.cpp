// The in-charge screen's ways out: home, the screens it opens, the pair
// buttons, and its closing.
#include "ZulChagringForm.h"

#include "BlindChargeSetForm.h"
#include "ChargeOrderForm.h"
#include "FeeRateChartsForm.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "screens/ScreenFactory.h"
#include "widgets/ChargeBattery.h"
#include "widgets/TouchLabel.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimer>

namespace {

constexpr int BLIND_REFRESH_MS = 500;
constexpr int AC_METER_REFRESH_MS = 1000;

} // namespace

void ZulChagringForm::onReturnHome()
{
    // The signal goes out before close(), so returnHide is emitted while this screen is still
    // open.
    emit returnHide();
    close();
}

// Runs on the bill's returnClose signal, connected in showBill. The in-charge screen has nothing
// left to show once its bill is gone, so it resets the overlay state and closes as well.
void ZulChagringForm::onBillClosed()
{
    iswichSetCVDEnable = OVERLAY_NONE;
    close();
}

void ZulChagringForm::on_MChargeRecord_clicked(QString)
{
    // Opened from a charge: the records without the clear permission.
    m_recordForm = ScreenFactory::chargeRecordForm.make(m_gun, this);
    if (!m_recordForm)
        return;
    m_recordForm->setClearEnable(false);
    m_recordForm->initUIText();
    m_recordForm->selectGun(m_gun);
    m_recordForm->show();
    m_recordForm->raise();
}

void ZulChagringForm::on_vlabChart_clicked()
{
    m_chartForm = FeeRateChartsForm::Instance(this);
    m_chartForm->initUIText();
    // Opening passes true; the periodic redraw in refreshTariffChart passes false for the same
    // gun.
    m_chartForm->setupChagring(m_gun, true);
    m_chartForm->show();
    m_chartForm->raise();
}

void ZulChagringForm::on_vlabBlindCharge_clicked()
{
    m_blindForm = BlindChargeSetForm::Instance(this);
    // The form is a single instance whose timer may already be running, and starting an active
    // QTimer again would restart its interval.
    if (!m_blindForm->pUpdateTimer->isActive())
        m_blindForm->pUpdateTimer->start(BLIND_REFRESH_MS);
    m_blindForm->setGeometry(SpecSetting::getRect(QStringLiteral("ZulChagringForm/pBlindChargeSetForm")));
    m_blindForm->iGunNo = m_gun;
    m_blindForm->initUIText();
    m_blindForm->show();
    m_blindForm->raise();
}

void ZulChagringForm::on_vlabACMeterData_clicked()
{
    // Made on the first click and reused afterwards. The second check covers a factory that
    // returns nothing, in which case the click has no effect.
    if (!m_acMeterForm)
        m_acMeterForm = ScreenFactory::acEleMeterDataForm.make(this);
    if (!m_acMeterForm)
        return;
    if (!m_acMeterForm->refreshTimer()->isActive())
        m_acMeterForm->refreshTimer()->start(AC_METER_REFRESH_MS);
    m_acMeterForm->initUIText();
    m_acMeterForm->show();
    m_acMeterForm->raise();
}

// Steps between guns without wrapping: with two guns, "labNext" on gun 2 and "labLast" on gun 1
// leave m_gun as it is. Any other name changes nothing either, but the texts are set up again in
// every case. countPairSwitch calls this too, to move from an even gun to its odd partner.
void ZulChagringForm::on_TouchLabel_click(QString name)
{
    const int guns = g_SYS_pileparam[DC_AC_mode].Qun_Cnt;
    if (name == QLatin1String("labLast") && m_gun > 1)
        --m_gun;
    else if (name == QLatin1String("labNext") && m_gun < guns)
        ++m_gun;
    initUIText(true);
}

void ZulChagringForm::ReceiveSwitchChangeSingal(bool)
{
    // The AC meter button follows the polled enable flag.
}

// Puts the screen back to a resting state: battery animation off, refresh timer stopped, charging
// time at zero. Without the timer stop, updateDispalyText would go on running behind a closed
// screen.
void ZulChagringForm::closeEvent(QCloseEvent *e)
{
    if (m_battery->animating())
        m_battery->SetTimerStatus(false);
    m_battery->setBandStep(1);
    if (m_updateTimer->isActive())
        m_updateTimer->stop();
    findChild<QLabel *>(QStringLiteral("MLabelValue13"))->setText(QStringLiteral("00:00:00"));
    // The single-instance screens only while they still hang on this screen.
    for (QWidget *borrowed : {static_cast<QWidget *>(m_chartForm.data()), static_cast<QWidget *>(m_blindForm.data())})
        if (borrowed && borrowed->parentWidget() == this)
            borrowed->close();
    if (m_acMeterForm)
        m_acMeterForm->close();
    e->accept();
}
