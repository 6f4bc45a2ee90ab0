// The screens of ui/charging, ui/settings and ui/maintenance are opened by
// lower libraries through the screen factory; each one is registered here,
// before the main window is built. A screen not registered does not open:
// its maker gives null and the opener leaves everything as it was.
#include "Startup.h"

#include "AccountForm.h"
#include "QRcodeOrSwipeCard.h"
#include "screens/ScreenFactory.h"
// Charge record screen.
#include "ChargeRecordForm.h"
// Maintenance screen and AC meter data screen.
#include "ACEleMeterDataForm.h"
#include "MaintainSetForm.h"
// The date and time dialog.
#include "SetDatetimeForm.h"
// Power module information and insulation detection.
#include "InsulationDetectionForm.h"
#include "ModuleInformationForm.h"
// The settings menu.
#include "ParameterSetForm.h"
// Alarm record screen.
#include "AlarmRecordForm.h"
// The starting screen.
#include "ChargeStartingForm.h"
// The in-charge screen.
#include "ZulChagringForm.h"
// The authorisation list screen.
#include "SetAuthListForm.h"
// Energy totals.
#include "AccumulatedPowerForm.h"

void registerScreens()
{
    ScreenFactory::accountForm.set(
        [](const QRect &rect, QWidget *parent) -> IAccountForm * { return new AccountForm(rect, parent); });
    ScreenFactory::qrcodeOrSwipeCard.set(
        [](int gun, QWidget *parent) -> IQRcodeOrSwipeCard * { return new QRcodeOrSwipeCard(gun, parent); });
    // Charge record screen.
    ScreenFactory::chargeRecordForm.set(
        [](int gun, QWidget *parent) -> IChargeRecordForm * { return ChargeRecordForm::Instance(gun, parent); });
    // Maintenance screen and AC meter data screen.
    ScreenFactory::maintainSetForm.set(
        [](QWidget *parent) -> IMaintainSetForm * { return MaintainSetForm::Instance(parent); });
    ScreenFactory::acEleMeterDataForm.set(
        [](QWidget *parent) -> IACEleMeterDataForm * { return new ACEleMeterDataForm(parent); });
    // The date and time dialog.
    ScreenFactory::setDatetimeForm.set(
        [](const QRect &rect, QWidget *parent) -> ISetDatetimeForm * { return new SetDatetimeForm(rect, parent); });
    // Power module information and insulation detection.
    ScreenFactory::moduleInformationForm.set(
        [](QWidget *parent) -> IModuleInformationForm * { return new ModuleInformationForm(parent); });
    ScreenFactory::insulationDetectionForm.set(
        [](QWidget *parent) -> IInsulationDetectionForm * { return new InsulationDetectionForm(parent); });
    // The settings menu.
    ScreenFactory::parameterSetForm.set(
        [](QWidget *parent) -> IParameterSetForm * { return new ParameterSetForm(parent); });
    // Alarm record screen.
    ScreenFactory::alarmRecordForm.set(
        [](QWidget *parent) -> IAlarmRecordForm * { return new AlarmRecordForm(parent); });
    // The starting screen.
    ScreenFactory::chargeStartingForm.set(
        [](int gun, QWidget *parent) -> IChargeStartingForm * { return new ChargeStartingForm(gun, parent); });
    // The in-charge screen.
    ScreenFactory::zulChagringForm.set(
        [](int gun, QWidget *parent) -> IZulChagringForm * { return new ZulChagringForm(gun, parent); });
    // The authorisation list screen.
    ScreenFactory::setAuthListForm.set(
        [](QWidget *parent) -> ISetAuthListForm * { return new SetAuthListForm(parent); });
    // Energy totals.
    ScreenFactory::accumulatedPowerForm.set(
        [](QWidget *parent) -> IAccumulatedPowerForm * { return new AccumulatedPowerForm(parent); });
}
