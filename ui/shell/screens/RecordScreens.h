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

#include <QWidget>

class QTimer;

// Charge record list, the one instance of ChargeRecordForm::Instance(int
// gunFilter, QWidget *parent): created on the first call, afterwards
// re-parented (which hides it) with the gun filter stored (0 = all guns).
class IChargeRecordForm : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // bClearEnable: the opener allows the clear button; initUIText shows it.
    virtual void setClearEnable(bool allowed) = 0;
    virtual void initUIText() = 0;
    // Loads the records of the current filter.
    virtual void GetDataFromDB() = 0;
    // The in-charge screen's opening: iGunIndex and the gun selector's index
    // set to the gun (the selector's change runs the query).
    virtual void selectGun(int gun) = 0;

signals:
    void returnClose();
};

// Maintenance screen, the one instance of MaintainSetForm::Instance(QWidget
// *parent), re-parented on every later call.
class IMaintainSetForm : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // 1000 ms meter-data refresh.
    virtual QTimer *refreshTimer() = 0;
    // The meter-edit grant (meter settings and their write request). Every
    // Instance call withdraws it; only the settings menu gives it, after its
    // login. The home screen's opening gives none.
    virtual void setMeterEditGrant(bool granted) = 0;
    virtual void initUIText() = 0;

signals:
    void returnClose();
};

// AC meter data, ACEleMeterDataForm(QWidget *parent), opened by the in-charge screen.
class IACEleMeterDataForm : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual QTimer *refreshTimer() = 0;
    // Texts, and the values refreshed at once.
    virtual void initUIText() = 0;
};

// Alarm records, AlarmRecordForm(QWidget *parent), opened by the settings menu.
class IAlarmRecordForm : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual QTimer *refreshTimer() = 0;
    // isClearEnable: the clear button is shown.
    virtual void setClearEnable(bool allowed) = 0;
    virtual void initUIText() = 0;
    virtual void GetDataFromDB() = 0;
};

// Energy totals, AccumulatedPowerForm(QWidget *parent), opened by the settings menu.
class IAccumulatedPowerForm : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // bDebugEnable: the clear controls and the meter-replacement entry are shown.
    virtual void setDebugEnable(bool enabled) = 0;
    virtual void initUIText() = 0;
};

// Power module information, ModuleInformationForm(QWidget *parent), opened by the settings menu.
class IModuleInformationForm : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual QTimer *refreshTimer() = 0;
    // Texts; back to page 1.
    virtual void initUIText() = 0;
};

// Insulation detection, InsulationDetectionForm(QWidget *parent), opened by the settings menu.
class IInsulationDetectionForm : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual QTimer *refreshTimer() = 0;
    // Texts; back to page 1.
    virtual void initUIText() = 0;
};

// Authorisation list editor, SetAuthListForm(QWidget *parent), opened by the
// factory settings screen.
class ISetAuthListForm : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    virtual void initUIText() = 0;
    // Loads the list of the UI pile and shows its first page.
    virtual void GetDataFromDB() = 0;
};
