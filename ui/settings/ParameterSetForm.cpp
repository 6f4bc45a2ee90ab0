/*
 * Lays out the settings menu's entries for the access level and opens the screen behind a tapped
 * entry. setupUI makes the labels once in the order of Entry, which also indexes the tables here;
 * initUIText then renews texts, fonts, visibility and places. The factory screen's switches feed
 * back into the menu: their handlers change which entries are shown and end in
 * placeRevealedEntries, which packs the revealed ones into free places. bDebugEnable and
 * iModuleInfoFlag carry the debug switch's state to later taps and later initUIText runs.
 */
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

#include <algorithm>
#include <iterator>

namespace {

const ThemeKey key("ParameterSetForm");

// At the user level the record entries close up into the places of the
// hidden factory and user entries.
struct MovedEntry {
    // Object name of the entry that moves, and the theme key whose rect it takes at the user
    // level.
    const char *entry;
    const char *userLevelKey;
};
// Each name must also stand in kRows of setupUI, because the result of entry() is used there
// without a null check. The moves form chains: vlabFostory goes to the factory place, which leaves
// its own place for vlabPower.
constexpr MovedEntry kMovedAtUserLevel[] = {
    {"vlabFostory", "factoryLabel"},
    {"vlabPower", "vlabFostory"},
    {"vlaAlarm", "userLabel"},
    {"vlabMaintain", "vlaAlarm"},
};

template <class Timer>
void startIdle(Timer *timer, int periodMs)
{
    // Starting an active QTimer restarts its period, so without this check repeated taps would
    // keep pushing the next refresh back.
    if (timer && !timer->isActive())
        timer->start(periodMs);
}

// Shows the screen of an entry with the current texts; make makes it on the
// first tap.
template <class Screen, class Make>
void openWithTexts(QPointer<Screen> &screen, const Make &make)
{
    // The QPointer turns null when the screen is destroyed elsewhere, so the next tap builds a new
    // one instead of using a dangling pointer.
    if (!screen)
        screen = make();
    screen->initUIText();
    screen->show();
}

// The screen of an entry, made by its maker on the first tap (null while
// none is registered), with its refresh timer running.
template <class Screen, class Maker>
Screen *madeRefreshing(QPointer<Screen> &screen, const Maker &maker, QWidget *parent)
{
    if (!screen)
        screen = maker.make(parent);
    // A maker that gave null leaves the pointer null. The caller then opens nothing, and the next
    // tap asks the maker again.
    if (screen)
        startIdle(screen->refreshTimer(), ParameterSetForm::kScreenRefreshMs);
    return screen;
}

// A record screen (charge or alarm records) read afresh from its database;
// clearing allowed in the debug state only.
template <class Records>
void showRecords(Records *screen, bool clearEnable)
{
    if (!screen)
        return;
    // The permission is handed over on every opening, since the debug switch may have changed
    // since the last one.
    screen->setClearEnable(clearEnable);
    screen->initUIText();
    screen->GetDataFromDB();
    screen->show();
}

} // namespace

ParameterSetForm::ParameterSetForm(QWidget *parent) : IParameterSetForm(parent)
{
    screenlook::frameScreen(this, QStringLiteral("ParameterSetForm"),
                            SpecSetting::getRect(key(QStringLiteral("ParameterSetForm"))));
    setObjectName(QStringLiteral("ParameterSetForm"));

    // The labels must exist first: initUIText uses m_entries without null checks. It also runs on
    // every language change, so it has to stay repeatable.
    setupUI();
    initUIText();
    connect(TransmitSignals::GetInstance(), &TransmitSignals::sigReForLanguageChange, this,
            &ParameterSetForm::ReceiveLanguageSetFormSingal);
}

// Qt would not delete these screens with the menu, as they are children of its parent. If the
// parent has already destroyed one, its QPointer is null and the delete does nothing.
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

bool ParameterSetForm::customizedKeyboard() { return g_SYS_pileparam[DC_AC_mode].kyb_customized.load() != 0; }

// The one name serves as object name, rect key and text key, so renaming an entry means changing
// the theme, the texts and kMovedAtUserLevel with it. The style comes from networkLabel for all of
// them.
TouchLabel *ParameterSetForm::makeEntry(const char *name, void (ParameterSetForm::*open)())
{
    auto *label = new TouchLabel(QLatin1String(name), this);
    label->setGeometry(SpecSetting::getRect(key(QLatin1String(name))));
    label->setStyleSheet(SpecSetting::getStyle(key(QStringLiteral("networkLabel"))));
    label->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.") + QLatin1String(name)));
    connect(label, &TouchLabel::clicked, this, open);
    return label;
}

void ParameterSetForm::setupUI()
{
    // Name and opener of each entry but cancel, in the order of Entry.
    static const struct {
        // The row index is the Entry value: a row out of step with the enum would put a label
        // under the wrong index, and the show and hide rules would then hit the wrong entry.
        const char *name;
        void (ParameterSetForm::*open)();
    } kRows[kCancel] = {
        {"networkLabel", &ParameterSetForm::on_networkLabel_clicked},
        {"factoryLabel", &ParameterSetForm::openFactoryForm},
        {"userLabel", &ParameterSetForm::on_userLabel_clicked},
        {"blindchargeLabel", &ParameterSetForm::on_blindchargeLabel_clicked},
        {"vlabFostory", &ParameterSetForm::on_vlabFostory_clicked},
        {"vlabPower", &ParameterSetForm::on_vlabPower_clicked},
        {"vlabInsulDete", &ParameterSetForm::on_vlabInsulDete_clicked},
        {"vlabMaintain", &ParameterSetForm::on_vlabMaintain_clicked},
        {"vlabModuleInfo", &ParameterSetForm::on_vlabModuleInfo_clicked},
        {"vlaAlarm", &ParameterSetForm::on_vlaAlarm_clicked},
    };
    for (int e = 0; e < kCancel; ++e)
        m_entries[e] = makeEntry(kRows[e].name, kRows[e].open);

    m_entries[kCancel] = screenlook::addCancelLabel(this, key("cancelLabel"), key("cancelLabel"));
    connect(m_entries[kCancel], &TouchLabel::clicked, this, &ParameterSetForm::on_cancelLabel_clicked);

    m_entries[kManualCharge]->setVisible(customizedKeyboard());
    m_entries[kInsulation]->hide();
    if (iPrilevel == ACCESS_USER)
        for (const MovedEntry &m : kMovedAtUserLevel)
            entry(QLatin1String(m.entry))->setGeometry(SpecSetting::getRect(key(QLatin1String(m.userLevelKey))));
}

void ParameterSetForm::initUIText()
{
    // Both levels are handled in full, because the same menu object may be shown at the user level
    // once and at another level the next time.
    const bool userLevel = iPrilevel == ACCESS_USER;
    if (userLevel) {
        for (Entry e : {kFactory, kUser, kInsulation, kManualCharge})
            m_entries[e]->hide();
    } else {
        // Manual charging and insulation keep what their switches made them.
        m_entries[kFactory]->show();
        m_entries[kUser]->show();
    }
    // Places are set in both directions: at the user level vlabPower gets the rect of vlabFostory,
    // at any other level it gets its own rect back.
    for (const MovedEntry &m : kMovedAtUserLevel) {
        const QLatin1String name(m.entry);
        entry(name)->setGeometry(SpecSetting::getRect(key(userLevel ? QLatin1String(m.userLevelKey) : name)));
    }

    const QFont entryFont = SpecSetting::getFont(key(QStringLiteral("textsize2")));
    const QFont cancelFont = SpecSetting::getFont(key(QStringLiteral("textsize1")));
    for (int e = 0; e < kEntryCount; ++e) {
        TouchLabel *label = m_entries[e];
        label->setFont(e == kCancel ? cancelFont : entryFont);
        label->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.") + label->objectName()));
    }

    // This follows the flag alone, so the entry appears at the user level too while the flag is 1.
    // Placing comes last because it reads the visibility and the geometry settled above.
    m_entries[kModuleInfo]->setVisible(iModuleInfoFlag == 1);
    placeRevealedEntries();
}

void ParameterSetForm::placeRevealedEntries()
{
    // The order here is the order of priority. With manual charging and module information shown,
    // module information has the second free place; turning insulation on gives that place to
    // insulation and moves module information to the third.
    constexpr Entry kRevealed[] = {kManualCharge, kInsulation, kModuleInfo};
    const auto revealed = [&](int e) {
        return std::find(std::begin(kRevealed), std::end(kRevealed), e) != std::end(kRevealed);
    };
    // The grid: the places the theme gives the entries, row by row.
    QList<QRect> free;
    // All ten theme places are collected, including those of hidden entries, and sorted by top
    // edge and then by left edge. Entries count as one row only if their top values are equal.
    for (int e = 0; e < kCancel; ++e)
        free << SpecSetting::getRect(key(m_entries[e]->objectName()));
    std::sort(free.begin(), free.end(), [](const QRect &a, const QRect &b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    // Places held by the shown fixed entries drop out by exact rect match. isHidden is used rather
    // than isVisible because isVisible is false for every child while the menu itself is not
    // shown. At the user level the places of networkLabel, factoryLabel, userLabel, vlabFostory
    // and vlaAlarm are taken, so a shown module information entry gets the first of the other
    // five.
    for (int e = 0; e < kCancel; ++e)
        if (!revealed(e) && !m_entries[e]->isHidden())
            free.removeAll(m_entries[e]->geometry());
    for (Entry e : kRevealed)
        if (!m_entries[e]->isHidden() && !free.isEmpty())
            m_entries[e]->setGeometry(free.takeFirst());
}

TouchLabel *ParameterSetForm::entry(const QString &name) const
{
    // The null check lets the lookup run while only part of the labels has been built.
    for (TouchLabel *label : m_entries)
        if (label && label->objectName() == name)
            return label;
    return nullptr;
}

FactoryParameterForm *ParameterSetForm::factoryForm() const { return pFactoryParameterForm; }

// Cancel opens no screen, so its name gives null just like an unknown one. The pointers are read
// at the time of the call, so a screen destroyed meanwhile also gives null.
QWidget *ParameterSetForm::openedScreen(const QString &entryName) const
{
    // In the order of Entry.
    QWidget *const screens[kCancel] = {
        pNetworkParameterForm, pFactoryParameterForm,    pUserParameterForm, pBlindChargeSetForm,    pChargeRecordForm,
        pAccumulatedPowerForm, pInsulationDetectionForm, pMaintainSetForm,   pModuleInformationForm, pAlarmRecordForm};
    for (int e = 0; e < kCancel; ++e)
        if (m_entries[e]->objectName() == entryName)
            return screens[e];
    return nullptr;
}

void ParameterSetForm::ReceiveLanguageSetFormSingal() { initUIText(); }

// ---- entries --------------------------------------------------------------

void ParameterSetForm::on_networkLabel_clicked()
{
    openWithTexts(pNetworkParameterForm, [this] { return new NetworkParameterForm(parentWidget()); });
}

void ParameterSetForm::openFactoryForm()
{
    // The switches are connected only when the screen is made, which gives one connection per
    // switch; connecting on every tap would run the handlers several times for one change.
    if (!pFactoryParameterForm) {
        pFactoryParameterForm = new FactoryParameterForm(QString(), parentWidget());
        // The entries start from the state without any switch on: manual charging follows the
        // keyboard setting and insulation is hidden. Status changes during the screen's
        // construction do not reach the menu, since the connections follow below.
        m_entries[kManualCharge]->setVisible(customizedKeyboard());
        m_entries[kPower]->show();
        m_entries[kInsulation]->hide();
        placeRevealedEntries();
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
    openWithTexts(pUserParameterForm, [this] { return new UserParameterForm(parentWidget()); });
}

void ParameterSetForm::on_blindchargeLabel_clicked()
{
    // The instance is asked for on every tap, so the pointer follows its holder. The gun number is
    // set before the texts are renewed and the screen is shown.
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
    // Despite the entry's name this opens the charge records, for all guns. A null result is
    // dropped inside showRecords.
    pChargeRecordForm = ScreenFactory::chargeRecordForm.make(kAllGuns, this);
    showRecords(pChargeRecordForm.data(), bDebugEnable);
}

void ParameterSetForm::on_vlabPower_clicked()
{
    if (!pAccumulatedPowerForm)
        pAccumulatedPowerForm = ScreenFactory::accumulatedPowerForm.make(parentWidget());
    if (!pAccumulatedPowerForm)
        return;
    // The screen is kept between taps, so the current debug state has to be passed each time.
    pAccumulatedPowerForm->setDebugEnable(bDebugEnable);
    pAccumulatedPowerForm->initUIText();
    pAccumulatedPowerForm->show();
}

void ParameterSetForm::on_vlabInsulDete_clicked()
{
    if (auto *screen =
            madeRefreshing(pInsulationDetectionForm, ScreenFactory::insulationDetectionForm, parentWidget())) {
        screen->initUIText();
        screen->show();
    }
}

void ParameterSetForm::on_vlabMaintain_clicked()
{
    // The holder is asked again on each tap, and with no screen to show the tap does nothing.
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
    if (auto *screen = madeRefreshing(pModuleInformationForm, ScreenFactory::moduleInformationForm, parentWidget())) {
        screen->initUIText();
        screen->show();
    }
}

void ParameterSetForm::on_vlaAlarm_clicked()
{
    // The refresh timer is started before the records are read, and a null screen passes through
    // to showRecords, which returns at once.
    showRecords(madeRefreshing(pAlarmRecordForm, ScreenFactory::alarmRecordForm, parentWidget()), bDebugEnable);
}

void ParameterSetForm::on_cancelLabel_clicked()
{
    // Each switch that was on runs its off rule, so nothing revealed in
    // this opening outlives it.
    if (pFactoryParameterForm) {
        // This has to come before close and returnValue, so that the listener finds the debug
        // state and the reveals already reset. Without a factory screen there are no switches to
        // reset.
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
    // The keyboard setting keeps the entry shown even with the switch off; the switch can only add
    // it.
    m_entries[kManualCharge]->setVisible(on || customizedKeyboard());
    placeRevealedEntries();
}

void ParameterSetForm::insulationSwitchChanged(bool on)
{
    // Placing runs after hiding as well, so the revealed entries that remain move up into the
    // place set free.
    m_entries[kInsulation]->setVisible(on);
    placeRevealedEntries();
}

void ParameterSetForm::debugSwitchChanged(bool on)
{
    // Only the member changes here; record, alarm and energy screens get the new state when their
    // entry is tapped next. The factory screen exists whenever this runs, since its own switch
    // sends the signal.
    bDebugEnable = on;
    pFactoryParameterForm->updateSoftButton()->setVisible(on);
    m_entries[kModuleInfo]->setVisible(on);
    // The flag repeats the entry's visibility for initUIText, which would otherwise hide the entry
    // again on a language change.
    iModuleInfoFlag = on ? 1 : 0;
    placeRevealedEntries();
}
