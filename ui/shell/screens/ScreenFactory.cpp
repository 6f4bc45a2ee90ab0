#include "screens/ScreenFactory.h"

#include "screens/StandIns.h"

#include <QPointer>

namespace {

// The stand-ins of the two singletons follow Instance: made on the first
// call, re-parented (and so hidden) on every later one. A stand-in deleted
// with its parent is made again.
QPointer<ChargeRecordFormStandIn> g_recordStandIn;
QPointer<MaintainSetFormStandIn> g_maintainStandIn;

template <class Screen>
void reparent(Screen *screen, QWidget *parent)
{
    screen->setParent(parent);
    screen->setGeometry(standInRect(parent));
}

} // namespace

// Registered by app/ at start-up; no stand-in.
ScreenMaker<IAccountForm, const QRect &, QWidget *> ScreenFactory::accountForm{nullptr};
ScreenMaker<IQRcodeOrSwipeCard, int, QWidget *> ScreenFactory::qrcodeOrSwipeCard{nullptr};

ScreenMaker<IChargeStartingForm, int, QWidget *> ScreenFactory::chargeStartingForm{
    [](int gun, QWidget *parent) -> IChargeStartingForm * { return new ChargeStartingFormStandIn(gun, parent); }};

ScreenMaker<IZulChagringForm, int, QWidget *> ScreenFactory::zulChagringForm{
    [](int gun, QWidget *parent) -> IZulChagringForm * { return new ZulChagringFormStandIn(gun, parent); }};

ScreenMaker<IParameterSetForm, QWidget *> ScreenFactory::parameterSetForm{
    [](QWidget *parent) -> IParameterSetForm * { return new ParameterSetFormStandIn(parent); }};

ScreenMaker<ISetDatetimeForm, const QRect &, QWidget *> ScreenFactory::setDatetimeForm{
    [](const QRect &rect, QWidget *parent) -> ISetDatetimeForm * { return new SetDatetimeFormStandIn(rect, parent); }};

ScreenMaker<IChargeRecordForm, int, QWidget *> ScreenFactory::chargeRecordForm{
    [](int gunFilter, QWidget *parent) -> IChargeRecordForm * {
        if (!g_recordStandIn) {
            g_recordStandIn = new ChargeRecordFormStandIn(gunFilter, parent);
        } else {
            reparent(g_recordStandIn.data(), parent);
            g_recordStandIn->setGunFilter(gunFilter);
        }
        return g_recordStandIn.data();
    }};

ScreenMaker<IMaintainSetForm, QWidget *> ScreenFactory::maintainSetForm{
    [](QWidget *parent) -> IMaintainSetForm * {
        if (!g_maintainStandIn)
            g_maintainStandIn = new MaintainSetFormStandIn(parent);
        else
            reparent(g_maintainStandIn.data(), parent);
        return g_maintainStandIn.data();
    }};

ScreenMaker<IACEleMeterDataForm, QWidget *> ScreenFactory::acEleMeterDataForm{
    [](QWidget *parent) -> IACEleMeterDataForm * { return new ACEleMeterDataFormStandIn(parent); }};

ScreenMaker<IAlarmRecordForm, QWidget *> ScreenFactory::alarmRecordForm{
    [](QWidget *parent) -> IAlarmRecordForm * { return new AlarmRecordFormStandIn(parent); }};

ScreenMaker<IAccumulatedPowerForm, QWidget *> ScreenFactory::accumulatedPowerForm{
    [](QWidget *parent) -> IAccumulatedPowerForm * { return new AccumulatedPowerFormStandIn(parent); }};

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
