#include "screens/ScreenFactory.h"

#include "screens/StandIns.h"

// Registered by app/ at start-up; no stand-in.
ScreenMaker<IAccountForm, const QRect &, QWidget *> ScreenFactory::accountForm{nullptr};
ScreenMaker<IQRcodeOrSwipeCard, int, QWidget *> ScreenFactory::qrcodeOrSwipeCard{nullptr};
ScreenMaker<ISetDatetimeForm, const QRect &, QWidget *> ScreenFactory::setDatetimeForm{nullptr};
ScreenMaker<IChargeRecordForm, int, QWidget *> ScreenFactory::chargeRecordForm{nullptr};
ScreenMaker<IMaintainSetForm, QWidget *> ScreenFactory::maintainSetForm{nullptr};
ScreenMaker<IACEleMeterDataForm, QWidget *> ScreenFactory::acEleMeterDataForm{nullptr};
ScreenMaker<IParameterSetForm, QWidget *> ScreenFactory::parameterSetForm{nullptr};
ScreenMaker<IAlarmRecordForm, QWidget *> ScreenFactory::alarmRecordForm{nullptr};

// Registered by app/ at start-up; no stand-in.
ScreenMaker<IChargeStartingForm, int, QWidget *> ScreenFactory::chargeStartingForm{nullptr};

// Registered by app/ at start-up; no stand-in.
ScreenMaker<IZulChagringForm, int, QWidget *> ScreenFactory::zulChagringForm{nullptr};

ScreenMaker<IAccumulatedPowerForm, QWidget *> ScreenFactory::accumulatedPowerForm{
    [](QWidget *parent) -> IAccumulatedPowerForm * { return new AccumulatedPowerFormStandIn(parent); }};

// Registered by app/ at start-up; no stand-in.
ScreenMaker<IModuleInformationForm, QWidget *> ScreenFactory::moduleInformationForm{nullptr};
ScreenMaker<IInsulationDetectionForm, QWidget *> ScreenFactory::insulationDetectionForm{nullptr};

// Registered by app/ at start-up; no stand-in.
ScreenMaker<ISetAuthListForm, QWidget *> ScreenFactory::setAuthListForm{nullptr};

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
