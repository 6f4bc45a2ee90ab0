#include "screens/ScreenFactory.h"

// Every maker is registered by app/ at start-up; until then make() gives null.
ScreenMaker<IAccountForm, const QRect &, QWidget *> ScreenFactory::accountForm;
ScreenMaker<IQRcodeOrSwipeCard, int, QWidget *> ScreenFactory::qrcodeOrSwipeCard;
ScreenMaker<IChargeStartingForm, int, QWidget *> ScreenFactory::chargeStartingForm;
ScreenMaker<IZulChagringForm, int, QWidget *> ScreenFactory::zulChagringForm;
ScreenMaker<IParameterSetForm, QWidget *> ScreenFactory::parameterSetForm;
ScreenMaker<ISetDatetimeForm, const QRect &, QWidget *> ScreenFactory::setDatetimeForm;
ScreenMaker<IChargeRecordForm, int, QWidget *> ScreenFactory::chargeRecordForm;
ScreenMaker<IMaintainSetForm, QWidget *> ScreenFactory::maintainSetForm;
ScreenMaker<IACEleMeterDataForm, QWidget *> ScreenFactory::acEleMeterDataForm;
ScreenMaker<IAlarmRecordForm, QWidget *> ScreenFactory::alarmRecordForm;
ScreenMaker<IAccumulatedPowerForm, QWidget *> ScreenFactory::accumulatedPowerForm;
ScreenMaker<IModuleInformationForm, QWidget *> ScreenFactory::moduleInformationForm;
ScreenMaker<IInsulationDetectionForm, QWidget *> ScreenFactory::insulationDetectionForm;
ScreenMaker<ISetAuthListForm, QWidget *> ScreenFactory::setAuthListForm;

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
