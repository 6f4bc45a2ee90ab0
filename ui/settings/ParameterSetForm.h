// The settings menu: eleven touch entries over the home screen, laid out by
// the access level iPrilevel (1 user, 2 factory). The main window builds it
// once on the first accepted header password and runs initUIText before each
// show; cancel closes it and emits returnValue().
//
// Each entry opens its screen, made on the first tap and kept: network, user
// and factory settings directly; manual charging through its own instance
// (gun 1); the record and maintenance screens of the higher library only
// through the ScreenFactory. Screens the menu makes get the menu's parent
// (the main window) as parent so they are not hidden with the menu; the
// single-instance screens get the menu itself. A screen's refresh timer is
// started only when it is not running.
//
// The factory screen's three switches reveal entries for one opening: manual
// charging, insulation detection, and the debug state, which shows the module
// information entry and the factory screen's local update button and is
// handed to the record, alarm and energy screens as their clear permission.
// Closing turns the switches off before returnValue().
//
// Theme: "ParameterSetForm/ParameterSetForm" and "ParameterSetForm/<entry>"
// rects, style "ParameterSetForm/networkLabel" for every entry but cancel,
// "ParameterSetForm/cancelLabel" rect and style, fonts "textsize1" (cancel)
// and "textsize2"; texts "ParameterSetForm.<entry>".
#pragma once

#include "screens/SettingsScreens.h"

#include <QPointer>
#include <QString>

class BlindChargeSetForm;
class FactoryParameterForm;
class IAccumulatedPowerForm;
class IAlarmRecordForm;
class IChargeRecordForm;
class IInsulationDetectionForm;
class IMaintainSetForm;
class IModuleInformationForm;
class NetworkParameterForm;
class TouchLabel;
class UserParameterForm;

class ParameterSetForm : public IParameterSetForm {
    Q_OBJECT
public:
    // Periods of the opened screens' refresh timers.
    static constexpr int kManualChargeRefreshMs = 500;
    static constexpr int kScreenRefreshMs = 1000;
    // Manual charging opens from the menu on this gun.
    static constexpr int kManualChargeGun = 1;
    // Gun filter of the charge record list: all guns.
    static constexpr int kAllGuns = 0;

    explicit ParameterSetForm(QWidget *parent);
    ~ParameterSetForm() override;

    void initUIText() override;

    // The entry of that object name (null for an unknown name).
    TouchLabel *entry(const QString &name) const;
    bool debugEnabled() const { return bDebugEnable; }
    int moduleInfoFlag() const { return iModuleInfoFlag; }
    // The screens opened so far; null before their entry's first tap.
    FactoryParameterForm *factoryForm() const;
    QWidget *openedScreen(const QString &entryName) const;

public slots:
    void ReceiveLanguageSetFormSingal();
    void on_networkLabel_clicked();
    void on_userLabel_clicked();
    void on_blindchargeLabel_clicked();
    void on_vlabFostory_clicked();
    void on_vlabPower_clicked();
    void on_vlabInsulDete_clicked();
    void on_vlabMaintain_clicked();
    void on_vlabModuleInfo_clicked();
    void on_vlaAlarm_clicked();
    void on_cancelLabel_clicked();

private:
    // The menu's entries in building order, cancel last.
    enum Entry {
        kNetwork,
        kFactory,
        kUser,
        kManualCharge,
        kChargeRecords,
        kPower,
        kInsulation,
        kMaintain,
        kModuleInfo,
        kAlarm,
        kCancel,
        kEntryCount
    };

    void setupUI();
    TouchLabel *makeEntry(const char *name, void (ParameterSetForm::*open)());
    void openFactoryForm();
    // The reveal rules of the factory screen's switches.
    void manualChargeSwitchChanged(bool on);
    void insulationSwitchChanged(bool on);
    void debugSwitchChanged(bool on);
    // The entries a switch or a setting reveals (manual charging, insulation
    // detection, module information) take the first free places of the
    // grid, in that order, so that none stands alone below a gap.
    void placeRevealedEntries();
    static bool customizedKeyboard();

    bool bDebugEnable = false;
    int iModuleInfoFlag = 0;

    TouchLabel *m_entries[kEntryCount] = {};

    // Made by the menu (parent: the main window), deleted with it.
    QPointer<FactoryParameterForm> pFactoryParameterForm;
    QPointer<NetworkParameterForm> pNetworkParameterForm;
    QPointer<UserParameterForm> pUserParameterForm;
    QPointer<IAccumulatedPowerForm> pAccumulatedPowerForm;
    QPointer<IInsulationDetectionForm> pInsulationDetectionForm;
    QPointer<IAlarmRecordForm> pAlarmRecordForm;
    QPointer<IModuleInformationForm> pModuleInformationForm;
    // Single instances owned by their Instance holders.
    QPointer<BlindChargeSetForm> pBlindChargeSetForm;
    QPointer<IChargeRecordForm> pChargeRecordForm;
    QPointer<IMaintainSetForm> pMaintainSetForm;
};
