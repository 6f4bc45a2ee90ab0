#include "ParameterSetForm.h"

#include "BlindChargeSetForm.h"
#include "FactoryParameterForm.h"
#include "NetworkParameterForm.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "TransmitSignals.h"
#include "UiGlobals.h"
#include "UserParameterForm.h"
#include "records/SysPileParam.h"
#include "screens/ScreenFactory.h"
#include "widgets/ScreenFrame.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QTimer>

namespace {


const ThemeKey key("ParameterSetForm");

// At the user level the record entries close up into the places of the
// hidden factory and user entries.
struct MovedEntry {
    const char *entry;
    const char *userLevelKey;
};
constexpr MovedEntry kMovedAtUserLevel[] = {
    {"vlabFostory", "factoryLabel"},
    {"vlabPower", "vlabFostory"},
    {"vlaAlarm", "userLabel"},
    {"vlabMaintain", "vlaAlarm"},
};

template <class Timer>
void startIdle(Timer *timer, int periodMs)
{
    if (timer && !timer->isActive())
        timer->start(periodMs);
}

} // namespace

ParameterSetForm::ParameterSetForm(QWidget *parent) : IParameterSetForm(parent)
{
    screenlook::frameScreen(this, QStringLiteral("ParameterSetForm"),
                            SpecSetting::getRect(key(QStringLiteral("ParameterSetForm"))));
    setObjectName(QStringLiteral("ParameterSetForm"));

    setupUI();
    initUIText();
    connect(TransmitSignals::GetInstance(), &TransmitSignals::sigReForLanguageChange, this,
            &ParameterSetForm::ReceiveLanguageSetFormSingal);
}

ParameterSetForm::~ParameterSetForm()
{
    // The screens made here live under the main window; the single-instance
    // screens belong to their Instance holders.
    delete pFactoryParameterForm.data();
    delete pNetworkParameterForm.data();
    delete pUserParameterForm.data();
    delete pAccumulatedPowerForm.data();
    delete pInsulationDetectionForm.data();
    delete pAlarmRecordForm.data();
    delete pModuleInformationForm.data();
}

bool ParameterSetForm::customizedKeyboard()
{
    return g_SYS_pileparam[DC_AC_mode].kyb_customized.load() != 0;
}

TouchLabel *ParameterSetForm::makeEntry(const char *name, void (ParameterSetForm::*slot)())
{
    auto *label = new TouchLabel(QLatin1String(name), this);
    label->setGeometry(SpecSetting::getRect(key(QLatin1String(name))));
    label->setStyleSheet(SpecSetting::getStyle(key(QStringLiteral("networkLabel"))));
    label->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.") + QLatin1String(name)));
    if (slot)
        connect(label, &TouchLabel::clicked, this, slot);
    return label;
}

void ParameterSetForm::setupUI()
{
    networkLabel = makeEntry("networkLabel", &ParameterSetForm::on_networkLabel_clicked);
    factoryLabel = makeEntry("factoryLabel", nullptr);
    connect(factoryLabel, &TouchLabel::clicked, this, [this] { openFactoryForm(); });
    userLabel = makeEntry("userLabel", &ParameterSetForm::on_userLabel_clicked);
    blindchargeLabel = makeEntry("blindchargeLabel", &ParameterSetForm::on_blindchargeLabel_clicked);
    vlabFostory = makeEntry("vlabFostory", &ParameterSetForm::on_vlabFostory_clicked);
    vlabPower = makeEntry("vlabPower", &ParameterSetForm::on_vlabPower_clicked);
    vlabInsulDete = makeEntry("vlabInsulDete", &ParameterSetForm::on_vlabInsulDete_clicked);
    vlabMaintain = makeEntry("vlabMaintain", &ParameterSetForm::on_vlabMaintain_clicked);
    vlabModuleInfo = makeEntry("vlabModuleInfo", &ParameterSetForm::on_vlabModuleInfo_clicked);
    vlaAlarm = makeEntry("vlaAlarm", &ParameterSetForm::on_vlaAlarm_clicked);

    cancelLabel = screenlook::addCancelLabel(this, key("cancelLabel"), key("cancelLabel"));
    connect(cancelLabel, &TouchLabel::clicked, this, &ParameterSetForm::on_cancelLabel_clicked);

    blindchargeLabel->setVisible(customizedKeyboard());
    vlabPower->show();
    vlabMaintain->show();
    vlabModuleInfo->show();
    vlabInsulDete->hide();
    if (iPrilevel == kUserLevel)
        for (const MovedEntry &m : kMovedAtUserLevel)
            entry(QLatin1String(m.entry))->setGeometry(SpecSetting::getRect(key(QLatin1String(m.userLevelKey))));
    cancelLabel->show();
}

void ParameterSetForm::initUIText()
{
    const bool userLevel = iPrilevel == kUserLevel;
    if (userLevel) {
        factoryLabel->hide();
        userLabel->hide();
        vlabInsulDete->hide();
        blindchargeLabel->hide();
    } else {
        // Manual charging and insulation keep what their switches made them.
        factoryLabel->show();
        userLabel->show();
    }
    for (const MovedEntry &m : kMovedAtUserLevel) {
        const QLatin1String name(m.entry);
        entry(name)->setGeometry(SpecSetting::getRect(key(userLevel ? QLatin1String(m.userLevelKey) : name)));
    }

    const QFont entryFont = SpecSetting::getFont(key(QStringLiteral("textsize2")));
    for (TouchLabel *label : {networkLabel, factoryLabel, userLabel, blindchargeLabel, vlabFostory, vlabPower,
                              vlabInsulDete, vlabMaintain, vlabModuleInfo, vlaAlarm})
        label->setFont(entryFont);
    cancelLabel->setFont(SpecSetting::getFont(key(QStringLiteral("textsize1"))));

    for (TouchLabel *label : {networkLabel, factoryLabel, userLabel, blindchargeLabel, vlabFostory, vlabPower,
                              vlabInsulDete, vlabMaintain, vlabModuleInfo, vlaAlarm, cancelLabel})
        label->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.") + label->objectName()));

    vlabModuleInfo->setVisible(iModuleInfoFlag == 1);
}

TouchLabel *ParameterSetForm::entry(const QString &name) const
{
    for (TouchLabel *label : {networkLabel, factoryLabel, userLabel, blindchargeLabel, vlabFostory, vlabPower,
                              vlabInsulDete, vlabMaintain, vlabModuleInfo, vlaAlarm, cancelLabel})
        if (label && label->objectName() == name)
            return label;
    return nullptr;
}

FactoryParameterForm *ParameterSetForm::factoryForm() const
{
    return pFactoryParameterForm;
}

QWidget *ParameterSetForm::openedScreen(const QString &entryName) const
{
    if (entryName == QLatin1String("networkLabel"))
        return pNetworkParameterForm;
    if (entryName == QLatin1String("factoryLabel"))
        return pFactoryParameterForm;
    if (entryName == QLatin1String("userLabel"))
        return pUserParameterForm;
    if (entryName == QLatin1String("blindchargeLabel"))
        return pBlindChargeSetForm;
    if (entryName == QLatin1String("vlabFostory"))
        return pChargeRecordForm;
    if (entryName == QLatin1String("vlabPower"))
        return pAccumulatedPowerForm;
    if (entryName == QLatin1String("vlabInsulDete"))
        return pInsulationDetectionForm;
    if (entryName == QLatin1String("vlabMaintain"))
        return pMaintainSetForm;
    if (entryName == QLatin1String("vlabModuleInfo"))
        return pModuleInformationForm;
    if (entryName == QLatin1String("vlaAlarm"))
        return pAlarmRecordForm;
    return nullptr;
}

void ParameterSetForm::ReceiveLanguageSetFormSingal()
{
    initUIText();
}

// ---- entries --------------------------------------------------------------

void ParameterSetForm::on_networkLabel_clicked()
{
    if (!pNetworkParameterForm)
        pNetworkParameterForm = new NetworkParameterForm(parentWidget());
    pNetworkParameterForm->initUIText();
    pNetworkParameterForm->show();
}

void ParameterSetForm::openFactoryForm()
{
    if (!pFactoryParameterForm) {
        pFactoryParameterForm = new FactoryParameterForm(QString(), parentWidget());
        blindchargeLabel->setVisible(customizedKeyboard());
        vlabPower->show();
        vlabInsulDete->hide();
        connect(pFactoryParameterForm->manualChargeSwitch(), &SwitchButton::statusChanged, this,
                &ParameterSetForm::manualChargeSwitchChanged);
        connect(pFactoryParameterForm->insulationSwitch(), &SwitchButton::statusChanged, this,
                &ParameterSetForm::insulationSwitchChanged);
        connect(pFactoryParameterForm->debugSwitch(), &SwitchButton::statusChanged, this,
                &ParameterSetForm::debugSwitchChanged);
    }
    pFactoryParameterForm->initUIText();
    pFactoryParameterForm->show();
}

void ParameterSetForm::on_userLabel_clicked()
{
    if (!pUserParameterForm)
        pUserParameterForm = new UserParameterForm(parentWidget());
    pUserParameterForm->initUIText();
    pUserParameterForm->show();
}

void ParameterSetForm::on_blindchargeLabel_clicked()
{
    pBlindChargeSetForm = BlindChargeSetForm::Instance(this);
    startIdle(pBlindChargeSetForm->pUpdateTimer, kManualChargeRefreshMs);
    pBlindChargeSetForm->iGunNo = kManualChargeGun;
    // Its rect is laid out for the main window; inside the menu it covers
    // the menu's own area, as the maintenance screen does.
    pBlindChargeSetForm->move(0, 0);
    pBlindChargeSetForm->initUIText();
    pBlindChargeSetForm->show();
}

void ParameterSetForm::on_vlabFostory_clicked()
{
    pChargeRecordForm = ScreenFactory::chargeRecordForm.make(kAllGuns, this);
    if (!pChargeRecordForm)
        return;
    pChargeRecordForm->setClearEnable(bDebugEnable);
    pChargeRecordForm->initUIText();
    pChargeRecordForm->GetDataFromDB();
    pChargeRecordForm->show();
}

void ParameterSetForm::on_vlabPower_clicked()
{
    if (!pAccumulatedPowerForm)
        pAccumulatedPowerForm = ScreenFactory::accumulatedPowerForm.make(parentWidget());
    if (!pAccumulatedPowerForm)
        return;
    pAccumulatedPowerForm->setDebugEnable(bDebugEnable);
    pAccumulatedPowerForm->initUIText();
    pAccumulatedPowerForm->show();
}

void ParameterSetForm::on_vlabInsulDete_clicked()
{
    if (!pInsulationDetectionForm)
        pInsulationDetectionForm = ScreenFactory::insulationDetectionForm.make(parentWidget());
    if (!pInsulationDetectionForm)
        return;
    startIdle(pInsulationDetectionForm->refreshTimer(), kScreenRefreshMs);
    pInsulationDetectionForm->initUIText();
    pInsulationDetectionForm->show();
}

void ParameterSetForm::on_vlabMaintain_clicked()
{
    pMaintainSetForm = ScreenFactory::maintainSetForm.make(this);
    if (!pMaintainSetForm)
        return;
    startIdle(pMaintainSetForm->refreshTimer(), kScreenRefreshMs);
    // The menu is reached only through the settings login.
    pMaintainSetForm->setMeterEditGrant(true);
    pMaintainSetForm->move(0, 0);
    pMaintainSetForm->initUIText();
    pMaintainSetForm->show();
}

void ParameterSetForm::on_vlabModuleInfo_clicked()
{
    if (!pModuleInformationForm)
        pModuleInformationForm = ScreenFactory::moduleInformationForm.make(parentWidget());
    if (!pModuleInformationForm)
        return;
    startIdle(pModuleInformationForm->refreshTimer(), kScreenRefreshMs);
    pModuleInformationForm->initUIText();
    pModuleInformationForm->show();
}

void ParameterSetForm::on_vlaAlarm_clicked()
{
    if (!pAlarmRecordForm)
        pAlarmRecordForm = ScreenFactory::alarmRecordForm.make(parentWidget());
    if (!pAlarmRecordForm)
        return;
    startIdle(pAlarmRecordForm->refreshTimer(), kScreenRefreshMs);
    pAlarmRecordForm->setClearEnable(bDebugEnable);
    pAlarmRecordForm->initUIText();
    pAlarmRecordForm->GetDataFromDB();
    pAlarmRecordForm->show();
}

void ParameterSetForm::on_cancelLabel_clicked()
{
    // Each switch that was on runs its off rule, so nothing revealed in
    // this opening outlives it.
    if (pFactoryParameterForm) {
        pFactoryParameterForm->manualChargeSwitch()->setChecked(false);
        pFactoryParameterForm->insulationSwitch()->setChecked(false);
        pFactoryParameterForm->debugSwitch()->setChecked(false);
    }
    close();
    emit returnValue();
}

// ---- reveal switches ------------------------------------------------------

void ParameterSetForm::manualChargeSwitchChanged(bool on)
{
    blindchargeLabel->setVisible(on || customizedKeyboard());
}

void ParameterSetForm::insulationSwitchChanged(bool on)
{
    vlabInsulDete->setVisible(on);
}

void ParameterSetForm::debugSwitchChanged(bool on)
{
    bDebugEnable = on;
    pFactoryParameterForm->updateSoftButton()->setVisible(on);
    vlabModuleInfo->setVisible(on);
    iModuleInfoFlag = on ? 1 : 0;
}
