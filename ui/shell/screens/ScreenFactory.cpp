#include "screens/ScreenFactory.h"

#include "screens/StandIns.h"

// Registered by app/ at start-up; no stand-in.
ScreenMaker<IAccountForm, const QRect &, QWidget *> ScreenFactory::accountForm{nullptr};
ScreenMaker<IQRcodeOrSwipeCard, int, QWidget *> ScreenFactory::qrcodeOrSwipeCard{nullptr};
ScreenMaker<ISetDatetimeForm, const QRect &, QWidget *> ScreenFactory::setDatetimeForm{nullptr};
ScreenMaker<IChargeRecordForm, int, QWidget *> ScreenFactory::chargeRecordForm{nullptr};
ScreenMaker<IMaintainSetForm, QWidget *> ScreenFactory::maintainSetForm{nullptr};
ScreenMaker<IACEleMeterDataForm, QWidget *> ScreenFactory::acEleMeterDataForm{nullptr};

ScreenMaker<IChargeStartingForm, int, QWidget *> ScreenFactory::chargeStartingForm{
    [](int gun, QWidget *parent) -> IChargeStartingForm * { return new ChargeStartingFormStandIn(gun, parent); }};

ScreenMaker<IZulChagringForm, int, QWidget *> ScreenFactory::zulChagringForm{
    [](int gun, QWidget *parent) -> IZulChagringForm * { return new ZulChagringFormStandIn(gun, parent); }};

ScreenMaker<IParameterSetForm, QWidget *> ScreenFactory::parameterSetForm{
    [](QWidget *parent) -> IParameterSetForm * { return new ParameterSetFormStandIn(parent); }};


ScreenMaker<IAlarmRecordForm, QWidget *> ScreenFactory::alarmRecordForm{
    [](QWidget *parent) -> IAlarmRecordForm * { return new AlarmRecordFormStandIn(parent); }};

// Registered by app/ at start-up; no stand-in.
ScreenMaker<IAccumulatedPowerForm, QWidget *> ScreenFactory::accumulatedPowerForm{nullptr};

// Registered by app/ at start-up; no stand-in.
ScreenMaker<IModuleInformationForm, QWidget *> ScreenFactory::moduleInformationForm{nullptr};
ScreenMaker<IInsulationDetectionForm, QWidget *> ScreenFactory::insulationDetectionForm{nullptr};

ScreenMaker<ISetAuthListForm, QWidget *> ScreenFactory::setAuthListForm{
    [](QWidget *parent) -> ISetAuthListForm * { return new SetAuthListFormStandIn(parent); }};

void ScreenFactory::clearMakers()
{
    accountForm.set(nullptr);
    qrcodeOrSwipeCard.set(nullptr);
    chargeStartingForm.set(nullptr);
    zulChagringForm.set(nullptr);
    parameterSetForm.set(nullptr);
    setDatetimeForm.set(nullptr);
    chargeRecordForm.set(nullptr);
    maintainSetForm.set(nullptr);
    acEleMeterDataForm.set(nullptr);
    alarmRecordForm.set(nullptr);
    accumulatedPowerForm.set(nullptr);
    moduleInformationForm.set(nullptr);
    insulationDetectionForm.set(nullptr);
    setAuthListForm.set(nullptr);
}
