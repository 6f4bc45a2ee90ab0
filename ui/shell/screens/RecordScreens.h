// What the shell, the in-charge screen (ui/charging) and the settings
// screens (ui/settings) open of the maintenance and records screens
// (ui/maintenance). Each screen of that library derives from its interface
// here and registers its maker with the ScreenFactory from app/ at start-up.
//
// The refresh timers are created, not started, by the screens; an opener
// starts one with its period only when it is not running:
//
//   if (!form->refreshTimer()->isActive())
//       form->refreshTimer()->start(1000);
#pragma once

#include "screens/LocalizedScreen.h"

class QTimer;

// Charge record list, the one instance of ChargeRecordForm::Instance(int
// gunFilter, QWidget *parent): created on the first call, afterwards
// re-parented (which hides it) with the gun filter stored (0 = all guns).
class IChargeRecordForm : public ILocalizedScreen {
    Q_OBJECT
public:
    using ILocalizedScreen::ILocalizedScreen;

    // bClearEnable: the opener allows the clear button; initUIText shows it.
    virtual void setClearEnable(bool allowed) = 0;
    // Loads the records of the current filter.
    virtual void GetDataFromDB() = 0;
    // The in-charge screen's opening: iGunIndex and the gun selector's index
    // set to the gun (the selector's change runs the query).
    virtual void selectGun(int gun) = 0;

signals:
    void returnClose();
};

// A screen with a refresh timer and the texts of the current language.
class IRefreshedScreen : public ILocalizedScreen {
    Q_OBJECT
public:
    using ILocalizedScreen::ILocalizedScreen;

    virtual QTimer *refreshTimer() = 0;
};

// Maintenance screen, the one instance of MaintainSetForm::Instance(QWidget
// *parent), re-parented on every later call. Its refresh timer: 1000 ms
// meter data.
class IMaintainSetForm : public IRefreshedScreen {
    Q_OBJECT
public:
    using IRefreshedScreen::IRefreshedScreen;

    // The meter-edit grant (meter settings and their write request). Every
    // Instance call withdraws it; only the settings menu gives it, after its
    // login. The home screen's opening gives none.
    virtual void setMeterEditGrant(bool granted) = 0;

signals:
    void returnClose();
};

// AC meter data, ACEleMeterDataForm(QWidget *parent), opened by the in-charge
// screen; its texts come with the values refreshed at once.
class IACEleMeterDataForm : public IRefreshedScreen {
    Q_OBJECT
public:
    using IRefreshedScreen::IRefreshedScreen;
};

// Alarm records, AlarmRecordForm(QWidget *parent), opened by the settings menu.
class IAlarmRecordForm : public IRefreshedScreen {
    Q_OBJECT
public:
    using IRefreshedScreen::IRefreshedScreen;

    // isClearEnable: the clear button is shown.
    virtual void setClearEnable(bool allowed) = 0;
    virtual void GetDataFromDB() = 0;
};

// Energy totals, AccumulatedPowerForm(QWidget *parent), opened by the settings menu.
class IAccumulatedPowerForm : public ILocalizedScreen {
    Q_OBJECT
public:
    using ILocalizedScreen::ILocalizedScreen;

    // bDebugEnable: the clear controls and the meter-replacement entry are shown.
    virtual void setDebugEnable(bool enabled) = 0;
};

// Power module information, ModuleInformationForm(QWidget *parent), opened by
// the settings menu; its texts go back to page 1.
class IModuleInformationForm : public IRefreshedScreen {
    Q_OBJECT
public:
    using IRefreshedScreen::IRefreshedScreen;
};

// Insulation detection, InsulationDetectionForm(QWidget *parent), opened by
// the settings menu; its texts go back to page 1.
class IInsulationDetectionForm : public IRefreshedScreen {
    Q_OBJECT
public:
    using IRefreshedScreen::IRefreshedScreen;
};

// Authorisation list editor, SetAuthListForm(QWidget *parent), opened by the
// factory settings screen.
class ISetAuthListForm : public ILocalizedScreen {
    Q_OBJECT
public:
    using ILocalizedScreen::ILocalizedScreen;

    // Loads the list of the UI pile and shows its first page.
    virtual void GetDataFromDB() = 0;
};
