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

// Every maker of the factory: name, screen interface, make() arguments. The
// declarations, the definitions and the walk of clearMakers and
// unregisteredMakers all come from this one list, so a new screen is one line
// here.
#define TCU_SCREEN_MAKERS(X)                                                                                           \
    /* Opened by the shell. */                                                                                         \
    X(accountForm, IAccountForm, const QRect &, QWidget *)                                                             \
    X(qrcodeOrSwipeCard, IQRcodeOrSwipeCard, int, QWidget *)                                                           \
    X(chargeStartingForm, IChargeStartingForm, int, QWidget *)                                                         \
    X(zulChagringForm, IZulChagringForm, int, QWidget *)                                                               \
    X(parameterSetForm, IParameterSetForm, QWidget *)                                                                  \
    X(setDatetimeForm, ISetDatetimeForm, const QRect &, QWidget *)                                                     \
    /* Instance semantics: (gun filter, parent) and (parent). */                                                       \
    X(chargeRecordForm, IChargeRecordForm, int, QWidget *)                                                             \
    X(maintainSetForm, IMaintainSetForm, QWidget *)                                                                    \
    /* Opened by the in-charge screen. */                                                                              \
    X(acEleMeterDataForm, IACEleMeterDataForm, QWidget *)                                                              \
    /* Opened by the settings menu. */                                                                                 \
    X(alarmRecordForm, IAlarmRecordForm, QWidget *)                                                                    \
    X(accumulatedPowerForm, IAccumulatedPowerForm, QWidget *)                                                          \
    X(moduleInformationForm, IModuleInformationForm, QWidget *)                                                        \
    X(insulationDetectionForm, IInsulationDetectionForm, QWidget *)                                                    \
    /* Opened by the factory settings actions. */                                                                      \
    X(setAuthListForm, ISetAuthListForm, QWidget *)

class ScreenFactory {
public:
#define TCU_DECLARE_SCREEN_MAKER(name, Screen, ...) static ScreenMaker<Screen, __VA_ARGS__> name;
    TCU_SCREEN_MAKERS(TCU_DECLARE_SCREEN_MAKER)
#undef TCU_DECLARE_SCREEN_MAKER

    // Every maker withdrawn (tests).
    static void clearMakers();
    // The names of the makers not registered (tests).
    static QStringList unregisteredMakers();
};
