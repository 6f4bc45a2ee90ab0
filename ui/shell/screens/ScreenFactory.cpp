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

namespace {

// Every maker of the factory, by name.
template <class Visit>
void eachMaker(Visit &&visit)
{
    visit("accountForm", ScreenFactory::accountForm);
    visit("qrcodeOrSwipeCard", ScreenFactory::qrcodeOrSwipeCard);
    visit("chargeStartingForm", ScreenFactory::chargeStartingForm);
    visit("zulChagringForm", ScreenFactory::zulChagringForm);
    visit("parameterSetForm", ScreenFactory::parameterSetForm);
    visit("setDatetimeForm", ScreenFactory::setDatetimeForm);
    visit("chargeRecordForm", ScreenFactory::chargeRecordForm);
    visit("maintainSetForm", ScreenFactory::maintainSetForm);
    visit("acEleMeterDataForm", ScreenFactory::acEleMeterDataForm);
    visit("alarmRecordForm", ScreenFactory::alarmRecordForm);
    visit("accumulatedPowerForm", ScreenFactory::accumulatedPowerForm);
    visit("moduleInformationForm", ScreenFactory::moduleInformationForm);
    visit("insulationDetectionForm", ScreenFactory::insulationDetectionForm);
    visit("setAuthListForm", ScreenFactory::setAuthListForm);
}

} // namespace

void ScreenFactory::clearMakers()
{
    eachMaker([](const char *, auto &maker) { maker.set(nullptr); });
}

QStringList ScreenFactory::unregisteredMakers()
{
    QStringList names;
    eachMaker([&names](const char *name, const auto &maker) {
        if (!maker.registered())
            names << QLatin1String(name);
    });
    return names;
}
