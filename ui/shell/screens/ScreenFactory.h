// The screen factory: how the shell, and a lower screen library, open a
// screen that a higher library builds. The screens of ui/charging,
// ui/settings and ui/maintenance are reached only through the interfaces of
// ChargingScreens.h, SettingsScreens.h and RecordScreens.h and the makers
// below.
//
// app/ registers the real screens at start-up, before the main window is
// built (one line per screen):
//
//   ScreenFactory::accountForm.set([](const QRect &rect, QWidget *parent) -> IAccountForm * {
//       return new AccountForm(rect, parent);
//   });
//   ScreenFactory::chargeRecordForm.set([](int gun, QWidget *parent) -> IChargeRecordForm * {
//       return ChargeRecordForm::Instance(gun, parent);
//   });
//
// and an opener asks for one where it constructs it or calls Instance:
//
//   accountForm = ScreenFactory::accountForm.make(SpecSetting::getRect("UHeaderForm/pAccountForm"), parentWidget());
//
// A maker not registered gives null. GUI thread only.
#pragma once

#include "screens/ChargingScreens.h"
#include "screens/RecordScreens.h"
#include "screens/SettingsScreens.h"

#include <QRect>
#include <QStringList>
#include <functional>
#include <utility>

class QWidget;

// One screen's maker, as app/ registered it.
template <class Screen, class... Args>
class ScreenMaker {
public:
    using Function = std::function<Screen *(Args...)>;

    // Registers the screen's maker; an empty function withdraws it.
    void set(Function maker) { m_maker = std::move(maker); }
    bool registered() const { return bool(m_maker); }
    Screen *make(Args... args) const { return m_maker ? m_maker(args...) : nullptr; }

private:
    Function m_maker;
};

class ScreenFactory {
public:
    // Opened by the shell.
    static ScreenMaker<IAccountForm, const QRect &, QWidget *> accountForm;
    static ScreenMaker<IQRcodeOrSwipeCard, int, QWidget *> qrcodeOrSwipeCard;
    static ScreenMaker<IChargeStartingForm, int, QWidget *> chargeStartingForm;
    static ScreenMaker<IZulChagringForm, int, QWidget *> zulChagringForm;
    static ScreenMaker<IParameterSetForm, QWidget *> parameterSetForm;
    static ScreenMaker<ISetDatetimeForm, const QRect &, QWidget *> setDatetimeForm;
    // Instance semantics: (gun filter, parent) and (parent).
    static ScreenMaker<IChargeRecordForm, int, QWidget *> chargeRecordForm;
    static ScreenMaker<IMaintainSetForm, QWidget *> maintainSetForm;

    // Opened by the in-charge screen.
    static ScreenMaker<IACEleMeterDataForm, QWidget *> acEleMeterDataForm;
    // Opened by the settings menu.
    static ScreenMaker<IAlarmRecordForm, QWidget *> alarmRecordForm;
    static ScreenMaker<IAccumulatedPowerForm, QWidget *> accumulatedPowerForm;
    static ScreenMaker<IModuleInformationForm, QWidget *> moduleInformationForm;
    static ScreenMaker<IInsulationDetectionForm, QWidget *> insulationDetectionForm;
    // Opened by the factory settings actions.
    static ScreenMaker<ISetAuthListForm, QWidget *> setAuthListForm;

    // A new maker is also listed in eachMaker of ScreenFactory.cpp.
    // Every maker withdrawn (tests).
    static void clearMakers();
    // The names of the makers not registered (tests).
    static QStringList unregisteredMakers();
};
