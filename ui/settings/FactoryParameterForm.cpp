/*
 * Builds the factory settings screen, fills it from the parameter file and the pile record, and
 * handles page turns and presses on editable values. The constructor makes the widgets frame by
 * frame and ends with initUIText, which refreshes fonts, texts, limits, switches and whatever
 * depends on the access level, and resets the screen to its first page. The last page shows
 * pFrameFourth alone, the pages before it the other three frames. Pressing a value label opens the
 * keypad or the full keyboard, and the entry returns through ReceiveValueFromKeyBoard.
 */
#include "FactoryParameterForm.h"

#include "CIniRW.h"
#include "FactoryParamFile.h"
#include "FactoryValueRules.h"
#include "LocalPackageCopy.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "TransmitSignals.h"
#include "UiGlobals.h"
#include "WholeStore.h"
#include "gun/Charge_RunStopThread.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "keyboards/ScreenKeyboard.h"
#include "records/SysPileParam.h"
#include "widgets/ScreenFrame.h"
#include "widgets/SwitchButton.h"
#include "widgets/ThemedTouch.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QFrame>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <initializer_list>
#include <iterator>

namespace {

constexpr int kDefaultGunCount = 1;
constexpr int kDefaultStopCurrent = 5; // 0.1 A
// These numbers end the full keyboard's rect key: 1 leads to pCfullKeyBoardDialog1, 2 to
// pCfullKeyBoardDialog2.
constexpr int kKeyboardNumeric = 1;
constexpr int kKeyboardFull = 2;
// Items of the list "FactoryParameterForm.vlabSessionNote".
constexpr int kNoteTwo = 0;
constexpr int kNoteThree = 1;

const ThemeKey key("FactoryParameterForm");

QString msg(const QString &name) { return SpecSetting::getMsg(QStringLiteral("FactoryParameterForm.") + name); }

// Names whose entry is a number: they get the keypad.
bool numericName(const QString &name)
{
    static const char *const names[] = {"vlabMaxPowerValue",   "vlabSDCurValue",  "vlabMaxCurValue",
                                        "vlabOfficetimeValue", "vlabSOCEndValue", "vlabAdvertisingtimeValue",
                                        "vlabChangetimeValue", "vlabAudioValue"};
    for (const char *n : names) {
        if (name == QLatin1String(n))
            return true;
    }
    return false;
}

// Chooses the place of the full keyboard, not the kind of keyboard; numericName decides that. Of
// the names listed here, only vlabPasswordValue is absent from the other list, so it gets the full
// keyboard at variant 1. For the rest the keypad opens and the variant has no effect on it.
int keyboardVariant(const QString &name)
{
    static const char *const names[] = {"vlabOfficetimeValue", "vlabPasswordValue", "vlabAdvertisingtimeValue",
                                        "vlabChangetimeValue", "vlabMaxPowerValue", "vlabMaxCurValue",
                                        "vlabSDCurValue"};
    for (const char *n : names) {
        if (name == QLatin1String(n))
            return kKeyboardNumeric;
    }
    return kKeyboardFull;
}

// In the order of TopCaption.
const char *const kTopCaptionNames[] = {
    "vlabMaxPower",          "vlabMaxCur",     "vlabSDCur",          "vlabGunNum",
    "vlabChargeEnable",      "vlabInsulDete",  "vlabDebug",          "vlabOfficetime",
    "vlaBacklight",          "vlabPassEnable", "vlabVINEnable",      "vlabDoubleEnable",
    "vlabJapGunCheckEnable", "vlabBSMSwitch",  "vlabAuxPowerEnable", "vlabStrategyConEnable"};

} // namespace

// initUIText has to come last: it sets fonts, texts and visibility on widgets from each of the
// frames built before it.
FactoryParameterForm::FactoryParameterForm(QString name, QWidget *parent)
    : QWidget(parent), m_paramFile(QStringLiteral(SYS_PARAM_DC_FILE))
{
    Q_UNUSED(name);
    screenlook::frameScreen(this, QStringLiteral("FactoryParameterForm"),
                            SpecSetting::getRect(key("FactoryParameterForm")));

    connect(this, &FactoryParameterForm::returnMessage, TransmitSignals::GetInstance(),
            &TransmitSignals::sigReForErrorMessage);
    connect(this, &FactoryParameterForm::returnJapPicChange, TransmitSignals::GetInstance(),
            &TransmitSignals::sigReForJapPicChange);

    setupUI();
    setupUIValue();
    setupFrameBottomUI();
    setupFrameBottomUIValue();
    setupFrameThreeUI();
    setupFrameFourthUI();
    initUIText();
}

FactoryParameterForm::~FactoryParameterForm()
{
    // Waits for a running package copy before the form's members go.
    delete m_packageCopy;
    m_packageCopy = nullptr;
}

// The name serves as object name, rect key and, later in applyTexts, text key. Renaming a caption
// therefore also needs new theme and text entries. All captions share the style of vlabSupPara.
QLabel *FactoryParameterForm::caption(const char *name, QWidget *parent)
{
    return screenlook::addLabel(parent, QLatin1String(name), key(name), key("vlabSupPara"));
}

// Leaves the button without text; applyTexts supplies it under the object name.
TouchButton *FactoryParameterForm::button(const char *name, QWidget *parent)
{
    auto *b = new TouchButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(SpecSetting::getRect(key(name)));
    return b;
}

// The state is set before the caller can connect a handler, so building the screen does not act as
// if the user had pressed the switch.
SwitchButton *FactoryParameterForm::switchButton(const char *name, bool on)
{
    auto *s = new SwitchButton(SpecSetting::getRect(key(name)), pFrameTop);
    s->setObjectName(QLatin1String(name));
    s->setChecked(on);
    return s;
}

void FactoryParameterForm::setupUI()
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);

    pFrameTop = screenlook::addPanel(this, QStringLiteral("pFrameTop"), key("pFrameTop"), key("pFrameTop"));

    vlabSupPara = screenlook::addLabel(pFrameTop, QStringLiteral("vlabSupPara"), key("vlabSupPara"), key("vlabSupPara"),
                                       Qt::AlignCenter);
    vlabSupPara->setText(msg(QStringLiteral("vlabSupPara")));
    // Manual charging, the insulation check and debug mode are off again at
    // the next opening: said above their switches, not left to surprise.
    vlabSessionNote = screenlook::addLabel(pFrameTop, QStringLiteral("vlabSessionNote"), key("vlabSessionNote"),
                                           key("vlabSessionNote"), Qt::AlignRight | Qt::AlignVCenter);

    screenlook::addLine(pFrameTop, key("FrameLineTop1"));

    pSwitchButton = switchButton("pSwitchButton", false);

    vlabClearLog = button("vlabClearLog", pFrameTop);
    connect(vlabClearLog, &QPushButton::clicked, this, &FactoryParameterForm::on_vlabClearLog_clicked);

    cancelLabel = screenlook::addCancelLabel(this, QStringLiteral("ChargeRecordForm/cancelLabel"));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    connect(cancelLabel, &TouchLabel::clicked, this, &FactoryParameterForm::on_cancelLabel_clicked);

    m_notedJapCheck = g_SYS_pileparam[DC_AC_mode].jap_check_en;

    vlabLast = screenlook::addPageTurn(this, QStringLiteral("vlabLast"), key("vlabLast"),
                                       &FactoryParameterForm::on_vlabLast_click);
    vlabNext = screenlook::addPageTurn(this, QStringLiteral("vlabNext"), key("vlabNext"),
                                       &FactoryParameterForm::on_vlabNext_click);

    // Only the count is checked. m_topCaptions is indexed by TopCaption, so a name in the wrong
    // place would compile and then hide or restyle another caption.
    static_assert(std::size(kTopCaptionNames) == kTopCaptionCount, "a name a caption");
    for (int c = 0; c < kTopCaptionCount; ++c)
        m_topCaptions[c] = caption(kTopCaptionNames[c], pFrameTop);
    for (TopCaption c : {kCaptionBsmSwitch, kCaptionAuxPower, kCaptionStrategyCon})
        m_topCaptions[c]->setWordWrap(true);
    vlabCalibration = button("vlabCalibration", pFrameTop);
    vlabHmiPassword = button("vlabHmiPassword", pFrameTop);
    vlabAuthList = button("vlabAuthList", pFrameTop);
    connect(vlabCalibration, &QPushButton::clicked, this, &FactoryParameterForm::on_vlabCalibration_clicked,
            Qt::UniqueConnection);
    connect(vlabHmiPassword, &QPushButton::clicked, this, &FactoryParameterForm::on_vlabHmiPassword_clicked,
            Qt::UniqueConnection);
    connect(vlabAuthList, &QPushButton::clicked, this, &FactoryParameterForm::on_vlabAuthList_clicked,
            Qt::UniqueConnection);

    // A missing or unreadable level counts as full brightness. It is read once and given to both
    // controls, so they start equal.
    const int level =
        factoryfile::number(m_paramFile, QStringLiteral("SYS"), QStringLiteral("backlightVol"), kBacklightMax);
    pSpinBox = new QSpinBox(pFrameTop);
    pSpinBox->setObjectName(QStringLiteral("pSpinBox"));
    pSpinBox->setGeometry(SpecSetting::getRect(key("pSpinBox")));
    pSpinBox->setStyleSheet(SpecSetting::getStyle(key("pSpinBox")));
    pSpinBox->setAlignment(Qt::AlignCenter);
    pSpinBox->setAttribute(Qt::WA_TranslucentBackground);
    pSpinBox->setWrapping(true);
    // The range goes before the value: setValue clamps to the range in force, and a new spin box
    // ends at 99. A stored level outside the limits is thereby pulled to the nearer one.
    pSpinBox->setRange(kBacklightMin, kBacklightMax);
    pSpinBox->setSingleStep(1);
    pSpinBox->setValue(level);
    pSlider = new QSlider(Qt::Horizontal, pFrameTop);
    pSlider->setObjectName(QStringLiteral("pSlider"));
    pSlider->setGeometry(SpecSetting::getRect(key("pSlider")));
    pSlider->setStyleSheet(SpecSetting::getStyle(key("pSlider")));
    pSlider->setRange(kBacklightMin, kBacklightMax);
    pSlider->setSingleStep(1);
    pSlider->setValue(level);
    // The two controls follow each other without looping, because setValue signals only a real
    // change. Setting the spin box to 40 moves the slider to 40, which sets the spin box to 40
    // again, and there it ends.
    connect(pSpinBox, QOverload<int>::of(&QSpinBox::valueChanged), pSlider, &QSlider::setValue);
    connect(pSlider, &QSlider::valueChanged, pSpinBox, &QSpinBox::setValue);
    // Dragging moves both controls continuously, but this handler runs once, when the slider is
    // let go.
    connect(pSlider, &QSlider::sliderReleased, this, &FactoryParameterForm::on_pSlider_released);

    vlabUpdateSoft = button("vlabUpdateSoft", pFrameTop);
    connect(vlabUpdateSoft, &QPushButton::clicked, this, &FactoryParameterForm::on_vlabUpdateSoft_clicked,
            Qt::UniqueConnection);
    vlabLanguageSet = button("vlabLanguageSet", pFrameTop);
    connect(vlabLanguageSet, &QPushButton::clicked, this, &FactoryParameterForm::on_vlabLanguageSet_clicked);
}

// Makes the value labels and switches of the top frame with their stored states. It needs
// pFrameTop and the captions from setupUI. Each switch gets its state first and its handler
// afterwards.
void FactoryParameterForm::setupUIValue()
{
    const QString sys = QStringLiteral("SYS");
    // The object name matters beyond the rect: a click reports it, and valueLabel finds the label
    // by it.
    auto value = [this](const char *name) {
        auto *l = new TouchLabel(QLatin1String(name), pFrameTop);
        l->setGeometry(SpecSetting::getRect(key(name)));
        l->setAlignment(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
        return l;
    };
    vlabMaxPowerValue = value("vlabMaxPowerValue");
    vlabMaxCurValue = value("vlabMaxCurValue");
    vlabSDCurValue = value("vlabSDCurValue");
    vlabGunNumValue = value("vlabGunNumValue");
    vlabOfficetimeValue = value("vlabOfficetimeValue");
    refreshLimits();
    // refreshLimits has just written the default if the key was missing or unreadable, so file,
    // label and record agree from here on.
    const int stopCurrent =
        factoryfile::number(m_paramFile, sys, QStringLiteral("pile_StopCharging_lowCurrent"), kDefaultStopCurrent);
    // Copied as stored, in tenths of an ampere: the default 5 stands for 0.5 A.
    tcu::storeWhole(g_SYS_pileparam[DC_AC_mode].pile_StopCharging_lowCurrent, uint16_t(stopCurrent));

    const bool factory = iPrilevel == ACCESS_FACTORY;
    for (TouchLabel *l : {vlabMaxPowerValue, vlabMaxCurValue, vlabSDCurValue}) {
        l->setStyleSheet(SpecSetting::getStyle(factory ? key("vlabBoxNumValue") : key("vlabMaxPowerValue")));
        l->setEnabled(factory);
        // Connected once, at building. updateEditableOfPassLevel repeats the style and the
        // enabling on each refresh but not this, since a second connection would run the handler
        // twice for one press.
        connect(l, &TouchLabel::clicked, this, &FactoryParameterForm::on_TouchLabel_clicked);
    }
    m_topCaptions[kCaptionDebug]->setVisible(factory);

    vlabGunNumValue->setStyleSheet(SpecSetting::getStyle(key("vlabMaxPowerValue")));
    vlabGunNumValue->setFocusPolicy(Qt::NoFocus);

    const _SYS_pile_PARAM &pile = g_SYS_pileparam[DC_AC_mode];
    // This switch and the debug switch start off whatever was in force before; no stored value is
    // read for them.
    pSwitchInsulDete = switchButton("pSwitchInsulDete", false);
    pSwitchDebug = switchButton("pSwitchDebug", false);
    pSwitchDebug->setVisible(factory);
    // The update button follows the debug switch, which has just been made unchecked, so it starts
    // hidden.
    vlabUpdateSoft->setVisible(pSwitchDebug->checked());
    pSwitchPassword = switchButton("pSwitchPassword", iPassEnable == 1);
    pSwitchPassword->setVisible(factory);
    pSwitchVIN = switchButton("pSwitchVIN", iVINEnable == 1);
    pSwitchDouble = switchButton("pSwitchDouble", iDoubleEnable == 1);
    pSwitchJapGunCheck = switchButton("pSwitchJapGunCheck", pile.jap_check_en == 1);
    // Here and for the auxiliary supply any value but 0 shows as on, while the other stored
    // switches need exactly 1. A stored 2 would show pSwitchVIN off and pSwitchBSM on.
    pSwitchBSM = switchButton("pSwitchBSM", iBMSSelEnable != 0);
    pSwitchAuxPowerEnable = switchButton("pSwitchAuxPowerEnable", iAuxPowerEnable != 0);
    pSwitchStrategyConEnable = switchButton("pSwitchStrategyConEnable", pile.strategy_Con_Enable == 1);
    connect(pSwitchPassword, &SwitchButton::statusChanged, this, &FactoryParameterForm::on_pSwitchPassword_clicked);
    connect(pSwitchVIN, &SwitchButton::statusChanged, this, &FactoryParameterForm::on_pSwitchVIN_clicked);
    connect(pSwitchDouble, &SwitchButton::statusChanged, this, &FactoryParameterForm::on_pSwitchDouble_clicked);
    connect(pSwitchJapGunCheck, &SwitchButton::statusChanged, this,
            &FactoryParameterForm::on_pSwitchJapGunCheck_clicked);
    connect(pSwitchBSM, &SwitchButton::statusChanged, this, &FactoryParameterForm::on_pSwitchBSM_clicked);
    connect(pSwitchAuxPowerEnable, &SwitchButton::statusChanged, this,
            &FactoryParameterForm::on_pSwitchAuxPowerEnable_clicked);
    connect(pSwitchStrategyConEnable, &SwitchButton::statusChanged, this,
            &FactoryParameterForm::on_pSwitchStrategyConEnable_clicked);

    vlabOfficetimeValue->setStyleSheet(SpecSetting::getStyle(key("vlabBoxNumValue")));
    vlabOfficetimeValue->setFocusPolicy(Qt::NoFocus);
    vlabOfficetimeValue->setText(factoryfile::text(m_paramFile, sys, QStringLiteral("SYS_officetime")));
    // Office time is not bound to the access level: it is connected and styled as editable
    // whatever iPrilevel holds.
    connect(vlabOfficetimeValue, &TouchLabel::clicked, this, &FactoryParameterForm::on_TouchLabel_clicked);
}

// The four limit labels from the file; a missing stop-charging current is
// written back as its default.
void FactoryParameterForm::refreshLimits()
{
    const QString sys = QStringLiteral("SYS");
    // One flag serves the three conversions, as toInt sets it anew each time; it has to be tested
    // before the next call.
    bool ok = false;
    const int power = factoryfile::text(m_paramFile, sys, QStringLiteral("pile_Max_PW")).toInt(&ok);
    // A missing or unreadable limit is shown as an empty label, so that it is not mistaken for a
    // real 0.
    vlabMaxPowerValue->setText(ok ? QString::number(power) : QString());
    const int current = factoryfile::text(m_paramFile, sys, QStringLiteral("Pile_Max_Cur")).toInt(&ok);
    vlabMaxCurValue->setText(ok ? factoryrules::tenthsText(current) : QString());
    int stop = factoryfile::text(m_paramFile, sys, QStringLiteral("pile_StopCharging_lowCurrent")).toInt(&ok);
    // Text that is not a whole number counts as missing too and is replaced in the file by the
    // default.
    if (!ok) {
        stop = kDefaultStopCurrent;
        factoryfile::write(m_paramFile, sys, QStringLiteral("pile_StopCharging_lowCurrent"), stop);
    }
    vlabSDCurValue->setText(factoryrules::tenthsText(stop));
    // A missing gun count is only shown as 1; unlike the stop current, it is not written back.
    const int guns = factoryfile::number(m_paramFile, sys, QStringLiteral("Qun_Cnt"), kDefaultGunCount);
    vlabGunNumValue->setText(QString::number(guns));
}

// Titles, captions and values each have their own font. The labels in the lower frames are found
// by searching the frames, so these have to exist before the first call.
void FactoryParameterForm::applyFonts()
{
    cancelLabel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    const QFont title = SpecSetting::getFont(key("textsize2"));
    for (QWidget *w : std::initializer_list<QWidget *>{vlabSupPara, vlabClearLog, vlabCalibration, vlabHmiPassword,
                                                       vlabAuthList, vlabUpdateSoft, vlabLanguageSet})
        w->setFont(title);
    const QFont names = SpecSetting::getFont(key("textsize3"));
    vlabSessionNote->setFont(names);
    const QFont values = SpecSetting::getFont(key("textsize4"));
    // The insulation caption alone takes the value font; the other captions share one.
    for (int c = 0; c < kTopCaptionCount; ++c)
        m_topCaptions[c]->setFont(c == kCaptionInsulation ? values : names);
    for (QWidget *w : std::initializer_list<QWidget *>{vlabMaxPowerValue, vlabMaxCurValue, vlabSDCurValue,
                                                       vlabGunNumValue, vlabOfficetimeValue, pSpinBox})
        w->setFont(values);

    // Identity and version frames.
    vlabConPara->setFont(title);
    vlabVerText->setFont(title);
    // The search also returns the TouchLabels, which are labels too; the class name then separates
    // values from captions. vlabConPara is left out because it already has the title font.
    for (QLabel *l : pFrameBottom->findChildren<QLabel *>()) {
        if (l != vlabConPara)
            l->setFont(l->inherits("TouchLabel") ? values : names);
    }
    for (QLabel *l : pFrameThree->findChildren<QLabel *>()) {
        // The two version values are plain labels, so the class test would treat them as captions;
        // they have to be named here.
        if (l != vlabVerText)
            l->setFont(l == vlabTCUValue || l == vlabCCMValue || l->inherits("TouchLabel") ? values : names);
    }
    vlabReset->setFont(title);
}

void FactoryParameterForm::applyTexts()
{
    // The object name is the text key, so a widget renamed in the code loses its text unless the
    // list of texts is changed with it.
    for (QLabel *l : m_topCaptions)
        l->setText(msg(l->objectName()));
    for (QLabel *l : {vlabSupPara, vlabConPara, vlabVerText})
        l->setText(msg(l->objectName()));
    for (TouchButton *b :
         {vlabClearLog, vlabCalibration, vlabHmiPassword, vlabAuthList, vlabUpdateSoft, vlabLanguageSet, vlabReset})
        b->setText(msg(b->objectName()));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    // These captions are looked up by name, and one that is not found is skipped. A misspelt name
    // thus shows up as a caption without text, not as an error.
    for (const char *name :
         {"vlabBoxNum", "vlabChagrePMod", "vlabChagrePSNum", "vlabChagrePV", "vlabMeterSNum", "vlabMeterType",
          "vlabQrCode", "vlabSOCEnd", "vlabTCU", "vlabCCM", "vlabMemory", "vlabHarddisk"}) {
        if (auto *l = findChild<QLabel *>(QLatin1String(name)))
            l->setText(msg(QLatin1String(name)));
    }
}

// Refreshes the whole screen and goes back to its first page. Entries in the limit labels are
// replaced by what the file holds. The access level is read anew, so a screen built at one level
// shows correctly at another.
void FactoryParameterForm::initUIText()
{
    const bool factory = iPrilevel == ACCESS_FACTORY;
    pSwitchDebug->setVisible(factory);
    m_topCaptions[kCaptionChargeEnable]->setVisible(factory);
    pSwitchButton->setVisible(factory);
    vlabSessionNote->setVisible(factory);

    applyFonts();
    applyTexts();
    refreshLimits();
    // The SOC limit is re-read; the identity texts keep what was loaded or entered.
    if (TouchLabel *soc = valueLabel(QStringLiteral("vlabSOCEndValue")))
        soc->setText(QString::number(
            factoryfile::number(m_paramFile, QStringLiteral("SYS"), QStringLiteral("soc_strategy_value"), 0)));

    const _SYS_pile_PARAM &pile = g_SYS_pileparam[DC_AC_mode];
    pSwitchBSM->setChecked(iBMSSelEnable != 0);
    pSwitchAuxPowerEnable->setChecked(iAuxPowerEnable != 0);
    pSwitchStrategyConEnable->setChecked(pile.strategy_Con_Enable == 1);

    m_topCaptions[kCaptionPassEnable]->setVisible(factory);
    pSwitchPassword->setVisible(factory);
    // Debug mode may still be on when the screen is refreshed, so the button follows the switch
    // instead of being hidden outright.
    vlabUpdateSoft->setVisible(pSwitchDebug->checked());

    // The constructor has already called this once, so anything added to that method has to bear
    // being run again.
    setupFrameThreeUI();
    refreshMedia();

    // Both page numbers have to be set before updateButtons, which derives the arrows and the
    // visible frames from them.
    m_lastPage = kLastPage;
    m_page = 0;
    updateButtons();

    const bool insulation = g_SYS_pileparam[0].Insulation_selfcheck_en != 0;
    pSwitchInsulDete->setVisible(insulation);
    m_topCaptions[kCaptionInsulation]->setVisible(insulation);
    // The note counts the switches that reset beside it: the insulation
    // check's only where the pile offers it.
    vlabSessionNote->setText(SpecSetting::getMsgItem(QStringLiteral("FactoryParameterForm.vlabSessionNote"),
                                                     insulation ? kNoteThree : kNoteTwo));

    updateEditableOfPassLevel();
}

// Applies the access level to what can be edited or pressed. Below factory level the limits and
// identity values remain visible but disabled, while the password and authorisation list buttons
// disappear.
void FactoryParameterForm::updateEditableOfPassLevel()
{
    const bool factory = iPrilevel == ACCESS_FACTORY;
    for (TouchLabel *l : {vlabMaxPowerValue, vlabMaxCurValue, vlabSDCurValue}) {
        l->setStyleSheet(SpecSetting::getStyle(factory ? key("vlabBoxNumValue") : key("vlabMaxPowerValue")));
        l->setEnabled(factory);
    }
    vlabHmiPassword->setVisible(factory);
    vlabAuthList->setVisible(factory);
    m_topCaptions[kCaptionDebug]->setVisible(factory);
    const QString identityStyle =
        SpecSetting::getStyle(factory ? QStringLiteral("NetworkParameterForm/vlabLoGateWay0Value")
                                      : QStringLiteral("AppUserFrame/vlabBoxNumValue"));
    // Every value label in the bottom frame falls under this rule, including one added later; a
    // value meant for all levels would have to live in another frame.
    for (TouchLabel *l : pFrameBottom->findChildren<TouchLabel *>()) {
        l->setEnabled(factory);
        l->setStyleSheet(identityStyle);
    }
    // A button keeps the style it was made with; a disabled one must look it.
    const QString buttonStyle =
        SpecSetting::getStyle(factory ? QStringLiteral("SetAuthListForm/vlabSave_MouseButtonRelease")
                                      : QStringLiteral("SetAuthListForm/vlabSave_MouseButtonNoEnabled"));
    for (TouchButton *b : pFrameBottom->findChildren<TouchButton *>()) {
        b->setEnabled(factory);
        b->setStyleSheet(buttonStyle);
    }
}

// Brings arrows and frames in line with m_page, so it has to be called after each change of it.
void FactoryParameterForm::updateButtons()
{
    // A page turn hides the label being edited, so a keyboard left open would write into something
    // the user no longer sees.
    CloseKeyBoardDialog();
    if (vlabLast && vlabNext) {
        // The arrows vanish at the ends: no way back on page 0, no way on at m_lastPage.
        vlabLast->setVisible(m_page != 0);
        vlabNext->setVisible(m_page != m_lastPage);
    }
    const bool media = m_page == kLastPage;
    // The media frame and the other three are never shown together.
    pFrameFourth->setVisible(media);
    pFrameTop->setVisible(!media);
    pFrameBottom->setVisible(!media);
    pFrameThree->setVisible(!media);
}

void FactoryParameterForm::on_vlabLast_click()
{
    // Keeps the page from going below 0 even if the click arrives while the arrow should be
    // hidden.
    if (m_page >= 1) {
        --m_page;
        updateButtons();
    }
}

void FactoryParameterForm::on_vlabNext_click()
{
    if (m_page < m_lastPage) {
        ++m_page;
        updateButtons();
    }
}

// Searches all descendants, as the value labels sit inside the frames and not directly on the
// form. Gives null when no label has the name.
TouchLabel *FactoryParameterForm::valueLabel(const QString &name) const { return findChild<TouchLabel *>(name); }

// Opens the right keyboard for the pressed value. The other one is closed first, so two keyboards
// never edit at the same time.
void FactoryParameterForm::on_TouchLabel_clicked(QString name)
{
    TouchLabel *label = valueLabel(name);
    m_keyboardVariant = keyboardVariant(name);
    // Handed to the keyboard as the style of an editable value, the one the limit labels have at
    // factory level.
    const QString restoreStyle = key("vlabBoxNumValue");
    if (numericName(name)) {
        keyboards::close(pCfullKeyBoardDialog);
        keyboards::made(pCNumKeyBoardDialog, SpecSetting::getRect(key("pCNumKeyBoardDialog")), this,
                        &FactoryParameterForm::ReceiveValueFromKeyBoard);
        keyboards::edit(pCNumKeyBoardDialog, name, label, restoreStyle);
        pCNumKeyBoardDialog->raise();
        return;
    }
    keyboards::close(pCNumKeyBoardDialog);
    const QString rectKey = key("pCfullKeyBoardDialog") + QString::number(m_keyboardVariant);
    keyboards::made(pCfullKeyBoardDialog, SpecSetting::getRect(rectKey), this,
                    &FactoryParameterForm::ReceiveValueFromKeyBoard)
        ->initUIText();
    // One dialog serves both variants, so its place is set at each opening; the rect given when it
    // was made may belong to the other variant.
    pCfullKeyBoardDialog->setGeometry(SpecSetting::getRect(rectKey));
    keyboards::edit(pCfullKeyBoardDialog, name, label, restoreStyle);
    pCfullKeyBoardDialog->raise();
}

void FactoryParameterForm::CloseKeyBoardDialog()
{
    keyboards::close(pCNumKeyBoardDialog);
    keyboards::close(pCfullKeyBoardDialog);
}

// True for a whole decimal number that fits an int, with or without a sign. Empty text, 12.5 and
// 2147483648 are all refused, the last because it overflows.
bool FactoryParameterForm::isInt(const QString &text)
{
    bool ok = false;
    text.toInt(&ok, 10);
    return ok;
}

// Accepts unaccented letters, '-' and '_' only, so A-b_c passes while A1, "a b" and é do not.
// Empty text passes, since the loop finds nothing to refuse; a caller that needs content has to
// check for it.
bool FactoryParameterForm::isEnglish(const QString &text)
{
    for (const char c : text.toLatin1()) {
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letter && c != '-' && c != '_')
            return false;
    }
    return true;
}
