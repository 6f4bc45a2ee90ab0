// The feature switches of the factory form, the return that saves them and
// the backlight.
#include "FactoryParameterForm.h"

#include "CDb.h"
#include "CIniRW.h"
#include "FactoryParamFile.h"
#include "UiGlobals.h"
#include "WholeStore.h"
#include "ccm/CCM_ReadThread.h"
#include "gun/Charge_RunStopThread.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"

#include <QSlider>
#include <cstdio>

namespace {

constexpr int kGunStandardJis = 3; // the standard whose guns the gun-type check concerns
constexpr int kNoGunBusy = 1; // Get_ALL_NO_Charging_Stus: no gun starting or charging

int onOff(bool on) { return on ? 1 : 0; }

} // namespace

// Changes only the member; the file is written by updateParamSetting when the form is left. The
// VIN, double, BMS and auxiliary power switches work the same way.
void FactoryParameterForm::on_pSwitchPassword_clicked(bool on) { iPassEnable = onOff(on); }

void FactoryParameterForm::on_pSwitchVIN_clicked(bool on) { iVINEnable = onOff(on); }

void FactoryParameterForm::on_pSwitchDouble_clicked(bool on) { iDoubleEnable = onOff(on); }

void FactoryParameterForm::on_pSwitchJapGunCheck_clicked(bool on)
{
    // Goes into the live record at once, while the file follows in updateParamSetting, which also
    // compares this field with m_notedJapCheck to see whether the guns need updating.
    tcu::storeWhole(g_SYS_pileparam[DC_AC_mode].jap_check_en, uint8_t(onOff(on)));
    emit returnJapPicChange();
}

void FactoryParameterForm::on_pSwitchBSM_clicked(bool on) { iBMSSelEnable = onOff(on); }

void FactoryParameterForm::on_pSwitchAuxPowerEnable_clicked(bool on) { iAuxPowerEnable = onOff(on); }

void FactoryParameterForm::on_pSwitchStrategyConEnable_clicked(bool on)
{
    // Not while a gun starts or charges: that charge keeps the choice it was
    // offered, and the next initUIText shows the stored state again.
    Charge_RunStopThread *pile = chargeThread(DC_AC_mode, 0);
    // Without a run/stop thread the choice is dropped as well, because there is nothing to ask
    // whether a gun is busy.
    if (pile && pile->Get_ALL_NO_Charging_Stus() == kNoGunBusy)
        tcu::storeWhole(g_SYS_pileparam[DC_AC_mode].strategy_Con_Enable, uint8_t(onOff(on)));
}

// Despite its name this saves: leaving through the label writes the switches and discards nothing.
void FactoryParameterForm::on_cancelLabel_clicked()
{
    close();
    CloseKeyBoardDialog();
    updateParamSetting();
}

void FactoryParameterForm::updateParamSetting()
{
    const QString sys = QStringLiteral("SYS");
    const QString enable = QStringLiteral("Enable");
    _SYS_pile_PARAM &pile = g_SYS_pileparam[DC_AC_mode];
    factoryfile::write(m_paramFile, sys, QStringLiteral("password_start_en"), iPassEnable);
    factoryfile::write(m_paramFile, sys, QStringLiteral("vin_start_en"), iVINEnable);
    factoryfile::write(m_paramFile, sys, QStringLiteral("double_start_en"), iDoubleEnable);
    // Read from the record, as is strategy_Con_Enable below, since their slots store there and
    // keep no member. A strategy change rejected during a charge is therefore not saved either.
    factoryfile::write(m_paramFile, sys, QStringLiteral("jap_check_en"), int(pile.jap_check_en));
    factoryfile::write(m_paramFile, sys, QStringLiteral("bms_sel_enable"), iBMSSelEnable);
    factoryfile::write(m_paramFile, enable, QStringLiteral("AuxPower_show"), iAuxPowerEnable);
    factoryfile::write(m_paramFile, enable, QStringLiteral("strategy_Con_Enable"), int(pile.strategy_Con_Enable));

    // The gun records and the module frame depend on this switch alone, so they are left untouched
    // unless it differs from the value handled last.
    if (pile.jap_check_en == m_notedJapCheck)
        return;
    m_notedJapCheck = pile.jap_check_en;
    if (CCM_ReadThread *reader = CCM_RThread[DC_AC_mode])
        reader->paramAckFlag.store(0);
    const uint8_t mode = m_notedJapCheck != 0 ? 1 : 0;
    // Guns count from 1. The second bound keeps the index inside the arrays should the configured
    // count exceed MAX_GUNS.
    for (int gun = 1; gun <= pile.Qun_Cnt && gun <= MAX_GUNS; ++gun) {
        _SYS_Qun_PARAM &param = g_SYS_QunPARAM[gunIndex(DC_AC_mode, gun)];
        // The keys are gun_cn1, gun_cn2 and so on. A missing one reads as 0, which is not the JIS
        // value, so that gun keeps its present check mode.
        const int standard =
            factoryfile::number(QStringLiteral(SYS_STANDARD_FILE), sys, QStringLiteral("gun_cn%1").arg(gun), 0);
        if (standard == kGunStandardJis) {
            // Database and live record are changed together, so the running value and the saved
            // one agree.
            CDb::saveGun_SYS_PARAM(gun, DC_AC_mode, QStringLiteral("Check_Qun_Mod"), mode);
            tcu::storeWhole(param.Check_Qun_Mod, mode);
        }
        std::printf("!!!---TouchLabel::clicked -> Check_Qun_Mod=%d,gunIndex=%d ---!!!\n", int(param.Check_Qun_Mod),
                    gun);
    }
    // Pushes the lines out now, as stdout may be block buffered when it is not a terminal.
    std::fflush(stdout);
}

void FactoryParameterForm::on_pSlider_released()
{
    int level = pSlider->value();
    // Raised before use, so neither the backlight nor the file receives a level below the minimum
    // from here.
    if (level < kBacklightMin)
        level = kBacklightMin;
    CUtil::setBacklightVal(level);
    factoryfile::write(m_paramFile, QStringLiteral("SYS"), QStringLiteral("backlightVol"), level);
}

void FactoryParameterForm::on_pSwitchSurReser_clicked(bool on)
{
    // Stored in file and record at once, without waiting for the form to be left.
    factoryfile::write(m_paramFile, QStringLiteral("SYS"), QStringLiteral("CanAcceptReservations"), onOff(on));
    tcu::storeWhole(g_SYS_pileparam[DC_AC_mode].CanAcceptReservations, uint8_t(onOff(on)));
}
