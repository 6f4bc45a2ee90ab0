// Building one gun's panel, its texts and its access level.
#include "AppUserFrame.h"

#include "CIniRW.h"
#include "FactoryParamFile.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "UiGlobals.h"
#include "UserEntryRules.h"
#include "dialogs/ConfirmMsgForm.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "keyboards/ScreenKeyboard.h"
#include "records/Constants.h"
#include "records/QunParam.h"
#include "widgets/ScreenFrame.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <initializer_list>
#include <iterator>

namespace {

// Only the first five entries of the theme's list are offered, so a stored gun standard is valid
// from 0 to 4.
constexpr int kGunStandardItems = 5;
constexpr int kMeterMakerItems = 3;
constexpr int kAuxNone = 0;

const ThemeKey key("AppUserFrame");

// The row captions, each also the key of its text.
constexpr const char *kCaptionNames[] = {"MaxPowerLabel",       "MaxCurrLabel",    "MinCurrLabel",
                                         "GunlinkEnaLabel",     "GunlinkModLabel", "vlabGunStandard",
                                         "vElelabManufacturer", "vlabEleAddress",  "vlabAuxVol"};

// Text keys join screen and name with a dot, while theme keys use a slash; the two are not
// interchangeable.
QString msg(const char *name) { return SpecSetting::getMsg(QStringLiteral("AppUserFrame.") + QLatin1String(name)); }

const QString kCaptionStyle = QStringLiteral("BlindChargeSetForm/vVDCLabel");

// The first `count` items of a comma list text; fewer when it has fewer.
QStringList firstItems(const QString &textKey, int count) { return SpecSetting::getMsgList(textKey).mid(0, count); }

// Const on purpose of use: this half of the class only shows the record. Changes go through the
// writable record() beside the receive methods.
const _SYS_Qun_PARAM &record(int gun) { return g_SYS_QunPARAM[gunIndex(DC_AC_mode, gun)]; }

} // namespace

// Widgets come first, since setupUIValue fills and connects what setupUI made. Captions, fonts and
// the stored choices are still absent afterwards: initUIText loads them and has to run before
// storeChoices, because the three indexes start at 0 and would otherwise be written over the
// stored ones.
AppUserFrame::AppUserFrame(QRect rect, int gun, QWidget *parent) : QFrame(parent), m_gun(gun)
{
    setGeometry(rect);
    setStyleSheet(SpecSetting::getStyle(key("pFrame")));
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    setupUI();
    setupUIValue();
}

AppUserFrame::~AppUserFrame() = default;

QLabel *AppUserFrame::caption(const char *name, Qt::Alignment align)
{
    return screenlook::addLabel(this, QLatin1String(name), key(name), kCaptionStyle, align | Qt::AlignVCenter);
}

// The object name is the label's identity: a click hands it to on_TouchLabel_clicked, which finds
// the label again through labelNamed, and the keyboard returns its value under the same name. The
// lambda only drops the signal's second argument.
TouchLabel *AppUserFrame::valueLabel(const char *name)
{
    auto *l = new TouchLabel(QLatin1String(name), this);
    l->setGeometry(SpecSetting::getRect(key(name)));
    l->setFocusPolicy(Qt::NoFocus);
    connect(l, &TouchLabel::clicked, this, [this](QString n, int) { on_TouchLabel_clicked(n); });
    return l;
}

QComboBox *AppUserFrame::choiceList(const char *name)
{
    auto *box = new QComboBox(this);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(SpecSetting::getRect(key(name)));
    box->setStyleSheet(SpecSetting::getStyle(QStringLiteral("NetworkParameterForm/vComPlatformSel")));
    auto *view = new QListView(box);
    view->setFont(SpecSetting::getFont(QStringLiteral("NetworkParameterForm/textsize2")));
    box->setView(view);
    // The window is that of the popup holding the list, so this has to follow setView, which puts
    // the new view in there.
    box->view()->window()->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    return box;
}

// Returned unchecked and unconnected, so that setupUIValue can set the stored state before a
// handler listens.
SwitchButton *AppUserFrame::switchButton(const char *name)
{
    auto *s = new SwitchButton(SpecSetting::getRect(key(name)), this);
    s->setObjectName(QLatin1String(name));
    return s;
}

void AppUserFrame::setupUI()
{
    GunNameLabel =
        screenlook::addLabel(this, QStringLiteral("GunNameLabel"), key("GunNameLabel"), kCaptionStyle, Qt::AlignCenter);
    GunNameLabel->setText(SpecSetting::GunIndexToCharacter(m_gun) + QLatin1Char('#'));

    screenlook::addLine(this, key("FrameLine1"));

    // Checks the number of names, not their order. The order matters too: kAuxVoltageCaption is 8,
    // so "vlabAuxVol" has to stay the ninth name or initUIText would hide another row's caption.
    static_assert(std::size(kCaptionNames) == kCaptionCount, "one label a caption");
    for (int i = 0; i < kCaptionCount; ++i)
        m_captions[i] = caption(kCaptionNames[i], Qt::AlignLeft);
    PowerUnitLabel = caption("PowerUnitLabel", Qt::AlignRight);
    // Units are fixed texts; a change of language gives them a font in applyTexts but no new text.
    PowerUnitLabel->setText(QStringLiteral("KW"));
    MaxCurrUnitLabel = caption("MaxCurrUnitLabel", Qt::AlignRight);
    MaxCurrUnitLabel->setText(QStringLiteral("A"));
    MinCurrUnitLabel = caption("MinCurrUnitLabel", Qt::AlignRight);
    MinCurrUnitLabel->setText(QStringLiteral("A"));

    MaxPowerValueLabel = valueLabel("MaxPowerValueLabel");
    MaxCurrValueLabel = valueLabel("MaxCurrValueLabel");
    MinCurrValueLabel = valueLabel("MinCurrValueLabel");
    vlabEleAddressValue = valueLabel("vlabEleAddressValue");
    // Connected before the first address is set, so that one passes through on_TouchLabel_changed
    // as well.
    connect(vlabEleAddressValue, &TouchLabel::textChanged, this, &AppUserFrame::on_TouchLabel_changed);

    pSwitchButtonlinkEna = switchButton("pSwitchButtonlinkEna");
    pSwitchButtonlinkMod = switchButton("pSwitchButtonlinkMod");

    vComGunStandard = choiceList("vComGunStandard");
    vComAuxVol = choiceList("vComAuxVol");
    vComEleManufacturer = choiceList("vComEleManufacturer");

    vlabEleDataWrite = new TouchButton(this);
    vlabEleDataWrite->setObjectName(QStringLiteral("vlabEleDataWrite"));
    vlabEleDataWrite->setGeometry(SpecSetting::getRect(key("vlabEleDataWrite")));
    vlabEleDataWrite->setStyleSheet(SpecSetting::getStyle(key("vlabEleDataWrite")));
}

void AppUserFrame::setupUIValue()
{
    refreshLimits();
    vlabEleAddressValue->setText(m_meterAddress);

    // Set before they are connected: building stores nothing.
    pSwitchButtonlinkEna->setChecked(record(m_gun).Qun_Link_Charging_enable != 0);
    pSwitchButtonlinkMod->setChecked(record(m_gun).Check_Qun_Mod != 0);
    connect(pSwitchButtonlinkEna, &SwitchButton::statusChanged, this, &AppUserFrame::on_pSwitchButtonlinkEna_changed);
    connect(pSwitchButtonlinkMod, &SwitchButton::statusChanged, this, &AppUserFrame::on_pSwitchButtonlinkMod_changed);

    // Filling an empty list selects its first item and reports the change; with the handlers
    // connected further down, nothing hears it at this stage.
    vComGunStandard->addItems(firstItems(QStringLiteral("AppUserFrame.vComGunStandard"), kGunStandardItems));
    vComEleManufacturer->addItems(firstItems(QStringLiteral("AppUserFrame.vComEleManufacturer"), kMeterMakerItems));
    vComAuxVol->addItems({QStringLiteral("12 V"), QStringLiteral("24 V")});
    // The three list handlers only note the index in a member. Nothing reaches the file until
    // storeChoices, or for the meter maker also a confirmed meter write.
    connect(vComGunStandard, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int i) { m_gunStandard = i; });
    connect(vComAuxVol, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) { m_auxVoltage = i; });
    connect(vComEleManufacturer, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int i) { m_meterMaker = i; });

    connect(vlabEleDataWrite, &QPushButton::clicked, this, &AppUserFrame::on_vlabEleDataWrite_clicked);
    applyAccessLevel();
}

// Brings the panel up to date with language, file, record and access level. The steps depend on
// each other: the lists are refilled before readChoices checks stored indexes against their
// length, and the auxiliary row and the address are shown from what readChoices loaded. vComAuxVol
// is not refilled, as its two items are the same in each language.
void AppUserFrame::initUIText()
{
    applyTexts();

    // Each selection below sets its index through the list's change handler.
    vComGunStandard->clear();
    vComGunStandard->addItems(firstItems(QStringLiteral("AppUserFrame.vComGunStandard"), kGunStandardItems));
    vComEleManufacturer->clear();
    vComEleManufacturer->addItems(firstItems(QStringLiteral("AppUserFrame.vComEleManufacturer"), kMeterMakerItems));
    readChoices();

    // The row needs both the first gun standard in the list and an enabled auxiliary supply. A
    // hidden list keeps its index, which storeChoices still writes.
    const bool auxRow = m_gunStandard == 0 && iAuxPowerEnable != kAuxNone;
    m_captions[kAuxVoltageCaption]->setVisible(auxRow);
    vComAuxVol->setVisible(auxRow);

    vlabEleAddressValue->setText(m_meterAddress);
    pSwitchButtonlinkMod->setChecked(record(m_gun).Check_Qun_Mod != 0);
    applyAccessLevel();
    // The Modbus server may have changed them meanwhile.
    refreshLimits();
}

void AppUserFrame::applyTexts()
{
    const QFont title = SpecSetting::getFont(key("textsize1"));
    const QFont text = SpecSetting::getFont(key("textsize2"));
    const QFont value = SpecSetting::getFont(key("textsize3"));
    GunNameLabel->setFont(title);
    for (int i = 0; i < kCaptionCount; ++i) {
        m_captions[i]->setFont(text);
        m_captions[i]->setText(msg(kCaptionNames[i]));
    }
    MaxCurrUnitLabel->setFont(text);
    MinCurrUnitLabel->setFont(text);
    PowerUnitLabel->setFont(value);
    // The element type is spelled out because the pointers are of different widget classes, from
    // which a plain braced list could not deduce one.
    for (QWidget *w :
         std::initializer_list<QWidget *>{MaxPowerValueLabel, MaxCurrValueLabel, MinCurrValueLabel, vlabEleAddressValue,
                                          vComGunStandard, vComAuxVol, vComEleManufacturer})
        w->setFont(value);
    vlabEleDataWrite->setFont(text);
    vlabEleDataWrite->setText(msg("vlabEleDataWrite"));
}

// Loads this gun's choices from sys_standard.ini. One key name, such as gun_cn1 for gun 1, is used
// in four groups, so the group alone tells the values apart.
void AppUserFrame::readChoices()
{
    const QString file = QStringLiteral(SYS_STANDARD_FILE);
    const QString gunKey = QStringLiteral("gun_cn%1").arg(m_gun);
    // A stored index outside its list selects nothing (index -1), and
    // closing then leaves that key alone.
    auto select = [&](QComboBox *box, const char *group, int *index) {
        // A missing or unreadable key counts as 0, the first item. With five items, a stored 4 is
        // selected, while 5 or -2 becomes kNoChoice.
        const int stored = factoryfile::number(file, QLatin1String(group), gunKey, 0);
        const int i = stored >= 0 && stored < box->count() ? stored : kNoChoice;
        // The list reports only a change of index. Refilled lists already stand at 0, so a stored
        // 0 raises no signal; the member is therefore also set directly.
        box->setCurrentIndex(i);
        *index = i;
    };
    select(vComGunStandard, "SYS", &m_gunStandard);
    select(vComEleManufacturer, "EMeterFactory", &m_meterMaker);
    m_meterAddress = factoryfile::text(file, QStringLiteral("EMeterComAddr"), gunKey);
    select(vComAuxVol, "AuxVoltage", &m_auxVoltage);
}

// Only the limits, the meter address, the maker and the write button depend on the level. The
// switches, gun standard and auxiliary voltage are left alone here and stay usable below factory
// level. A disabled label gets no mouse events, so it cannot open a keyboard.
void AppUserFrame::applyAccessLevel()
{
    const bool factory = iPrilevel == ACCESS_FACTORY;
    const QString valueStyle = SpecSetting::getStyle(factory ? key("MaxPowerValueLabel") : key("vlabBoxNumValue"));
    for (TouchLabel *l : {MaxPowerValueLabel, MaxCurrValueLabel, MinCurrValueLabel, vlabEleAddressValue}) {
        l->setEnabled(factory);
        l->setStyleSheet(valueStyle);
    }
    vComEleManufacturer->setEnabled(factory);
    vComEleManufacturer->setStyleSheet(SpecSetting::getStyle(
        factory ? QStringLiteral("NetworkParameterForm/vComPlatformSel") : key("vComEleManufacturer")));
    vlabEleDataWrite->setVisible(factory);
}

// Power is held in whole kW, the currents in tenths of an ampere, hence the conversion through
// currentText for the latter two.
void AppUserFrame::refreshLimits()
{
    MaxPowerValueLabel->setText(QString::number(record(m_gun).Gun_Max_PW.load()));
    MaxCurrValueLabel->setText(userrules::currentText(record(m_gun).Gun_Max_Cur.load()));
    MinCurrValueLabel->setText(userrules::currentText(record(m_gun).Gun_Min_Cur));
}

// Looks at direct children only and returns the first match, or null for a name that is no value
// label of this panel; callers have to check.
TouchLabel *AppUserFrame::labelNamed(const QString &name) const
{
    for (TouchLabel *l : findChildren<TouchLabel *>(name, Qt::FindDirectChildrenOnly))
        return l;
    return nullptr;
}

// The dialogs are children of the surrounding screen, not of this panel, so hiding the panel would
// leave them open. Any of the three may still be null, as each is made at its first use.
void AppUserFrame::closeDialogs()
{
    keyboards::close(pNumKeyBoard);
    keyboards::close(pFullKeyBoard);
    if (pConfirmMsgForm)
        pConfirmMsgForm->close();
}
