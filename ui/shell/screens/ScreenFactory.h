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
// Any other maker not registered gives the screen's stand-in (StandIns.h): window
// title the screen's class name, the geometry its opener passes, the name on
// the theme background, a close area that emits the screen's closing signal,
// permission setters and timers that only record what they were given.
// GUI thread only.
#pragma once

#include "screens/ChargingScreens.h"
#include "screens/RecordScreens.h"
#include "screens/SettingsScreens.h"

#include <QRect>
#include <functional>
#include <utility>

class QWidget;

// One screen's maker: the registered one, or the stand-in when it has one.
template <class Screen, class... Args>
class ScreenMaker {
public:
    using Function = std::function<Screen *(Args...)>;

    explicit ScreenMaker(Function standIn) : m_standIn(std::move(standIn)) {}

    // Registers the real screen's maker; an empty function brings the stand-in back.
    void set(Function maker) { m_maker = std::move(maker); }
    bool registered() const { return bool(m_maker); }
    Screen *make(Args... args) const
    {
        if (m_maker)
            return m_maker(args...);
        return m_standIn ? m_standIn(args...) : nullptr;
    }

private:
    Function m_standIn;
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

    // Every maker back to its stand-in (tests).
    static void clearMakers();
};
