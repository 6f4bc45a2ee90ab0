/*
 * Lets the driver choose when a charge ends: at full, or after a set time, state of charge or
 * energy. The choice and its limit live in the gun's parameter record, and a change is written
 * there and to the database at once, so closing the dialog neither saves nor undoes anything. A
 * mode button reports through on_vlabMode_clicked, while a touched value goes to the keypad and
 * returns through ReceiveValueFromKeyBoard. The countdown and a touch on its label both end in
 * ReturnCancel, the only way back to the opener.
 */
#include "StrategicModeSelForm.h"

#include "CDb.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "UiGlobals.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/ScreenKeyboard.h"
#include "records/Constants.h"
#include "records/QunParam.h"
#include "widgets/MainBackground.h"
#include "widgets/ScreenFrame.h"
#include "widgets/ThemedTouch.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchLabel.h"

#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QRadioButton>
#include <QRegularExpression>
#include <iterator>
#include <limits>

namespace {

constexpr int kCountdownSeconds = 30;

// In the order of Caption: name, alignment and font; the text is the
// message of the name.
struct CaptionRow {
    const char *name;
    Qt::Alignment alignment;
    const char *font;
};
// Rows are taken by index, so their order must follow Caption; the static_assert in setupUI checks
// only the number.
const CaptionRow kCaptions[] = {
    {"vlabMode", Qt::AlignCenter, "textsize2"},
    {"vlabModeSel", Qt::AlignLeft | Qt::AlignVCenter, "textsize1"},
    {"vlabModeValue", Qt::AlignLeft | Qt::AlignVCenter, "textsize1"},
};

struct ModeWidgets {
    const char *radio;
    const char *radioText;
    const char *value; // value label, empty for full charge
    const char *unit;
    // Database column that receives the limit of this mode.
    const char *column;
};

// The index is the mode number that is stored and that serves as button id. Full charge has no
// limit, so its empty names must never be looked up, and the loops over values start at kModeTime.
const ModeWidgets kModes[4] = {
    {"vlabMode0", "StrategicModeSelForm.vlabMode0", "", "", ""},
    {"vlabModeByTime1", "StrategicModeSelForm.vlabModeByTime1", "vlabModeByTimeValue", "vlabModeByTime1Unit",
     "strategyValue1"},
    {"vlabModeBySOC2", "StrategicModeSelForm.vlabModeBySOC2", "vlabModeBySOCValue", "vlabModeBySOC2Unit",
     "strategyValue2"},
    {"vlabModeByEle3", "StrategicModeSelForm.vlabModeByEle3", "vlabModeByEleValue", "vlabModeByEle3Unit",
     "strategyValue3"},
};

const ThemeKey key("StrategicModeSelForm");

_SYS_Qun_PARAM &gunParam(int gun) { return g_SYS_QunPARAM[gunIndex(DC_AC_mode, gun)]; }

// Returns a reference into the shared record, so an assignment to it changes the live setting.
// Every mode other than time and state of charge ends at strategyValue3, so callers pass only the
// three modes with a value.
AtomicValue<int32_t> &storedValue(int gun, int mode)
{
    _SYS_Qun_PARAM &p = gunParam(gun);
    return mode == StrategicModeSelForm::kModeTime  ? p.strategyValue1
           : mode == StrategicModeSelForm::kModeSoc ? p.strategyValue2
                                                    : p.strategyValue3;
}

// A whole decimal number of 0 or more within the 32-bit range; -1 otherwise.
qint64 wholeNumber(const QString &text)
{
    // Ten digits always fit in 64 bits, so the conversion cannot overflow and the range can be
    // tested afterwards: 2147483647 passes and 2147483648 gives -1. Signs, dots and blanks fail
    // the pattern.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    if (!digits.match(text).hasMatch())
        return -1;
    const qint64 v = text.toLongLong();
    return v <= std::numeric_limits<int32_t>::max() ? v : -1;
}

} // namespace

StrategicModeSelForm::StrategicModeSelForm(int gun, QRect rect, QWidget *parent) : QDialog(parent), m_gun(gun)
{
    setWindowTitle(QStringLiteral("StrategicModeSelForm"));
    // A frameless panel inside the start page, as the keyboards are.
    setWindowFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    screenlook::fillMainBackground(this);
    // Set before setupUI, which takes the size of its frame from the dialog.
    setGeometry(rect);
    setupUI();
}

StrategicModeSelForm::~StrategicModeSelForm() = default;

void StrategicModeSelForm::setupUI()
{
    pFrame = new QFrame(this);
    pFrame->setObjectName(QStringLiteral("pFrame"));
    pFrame->setGeometry(0, 0, width(), height());
    pFrame->setStyleSheet(SpecSetting::getStyle(key("pFrame")));

    const QString captionStyle = QStringLiteral("NetworkParameterForm/vlabEth0");
    const QString valueStyle = QStringLiteral("NetworkParameterForm/vlabLoGateWay0Value");

    pTimerBtn = screenlook::addTouchLabel<TimerLabel>(pFrame, QStringLiteral("pTimerBtn"), key("pTimerBtn"),
                                                      QStringLiteral("LanguageSetForm/pOKBtn"));
    // The box behind the mode buttons.
    auto *radioBox = new QLabel(pFrame);
    radioBox->setObjectName(QStringLiteral("vlabRadio"));
    radioBox->setAlignment(Qt::AlignLeft);
    radioBox->setGeometry(SpecSetting::getRect(key("vlabRadio")));
    radioBox->setStyleSheet(SpecSetting::getStyle(valueStyle));

    auto caption = [&](const char *name, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
        return screenlook::addLabel(pFrame, QLatin1String(name), key(name), captionStyle, alignment);
    };
    static_assert(std::size(kCaptions) == kCaptionCount, "a row a caption");
    for (int c = 0; c < kCaptionCount; ++c)
        m_captions[c] = caption(kCaptions[c].name, kCaptions[c].alignment);

    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    const QString radioStyle = SpecSetting::getStyle(key("vlabMode0"));
    for (int mode = kModeFull; mode <= kModeEnergy; ++mode) {
        auto *radio = new QRadioButton(pFrame);
        radio->setObjectName(QLatin1String(kModes[mode].radio));
        radio->setAttribute(Qt::WA_TranslucentBackground);
        radio->setGeometry(SpecSetting::getRect(key(kModes[mode].radio)));
        radio->setStyleSheet(radioStyle);
        radio->setFocusPolicy(Qt::NoFocus);
        // With the mode as id, the toggle handler can turn the sending button straight into the
        // value to store.
        m_group->addButton(radio, mode);
        m_modes[mode] = radio;
        if (mode == kModeFull)
            continue;
        // The object name given here is also how a touch finds the label again and how the
        // keypad's answer is matched to its mode.
        auto *value =
            screenlook::addTouchLabel(pFrame, QLatin1String(kModes[mode].value), key(kModes[mode].value), valueStyle);
        value->setAlignment(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter);
        m_values[mode] = value;
        m_units[mode] = caption(kModes[mode].unit);
    }
    m_units[kModeSoc]->setText(QStringLiteral("%"));
    m_units[kModeEnergy]->setText(QStringLiteral("kWh"));

    // The stored state first, the handlers after, so that building stores nothing.
    checkStoredMode();
    showStoredValues();
    setValueLabelVisible(gunParam(m_gun).strategyMode);

    // Only the time value is watched for a decimal point.
    connect(m_values[kModeTime], &TouchLabel::textChanged, this, &StrategicModeSelForm::slot_textChanged);
    for (QRadioButton *radio : m_modes)
        connect(radio, &QRadioButton::toggled, this, &StrategicModeSelForm::on_vlabMode_clicked);
    for (int mode = kModeTime; mode <= kModeEnergy; ++mode)
        connect(m_values[mode], &TouchLabel::clicked, this, &StrategicModeSelForm::on_TouchLabel_clicked);
    connect(pTimerBtn, &TouchLabel::clicked, this, &StrategicModeSelForm::on_pTimerBtn_clicked);
    connect(pTimerBtn, &TimerLabel::signalTimeout, this, &StrategicModeSelForm::on_pTimerBtn_clicked);

    pTimerBtn->setLimitText(kCountdownSeconds, SpecSetting::getMsg(QStringLiteral("ShowReasonForm.pOKBtn")));
    // Held until the opener calls restartTimer, so a dialog that was built but not shown does not
    // time out.
    pTimerBtn->pauseTimer();
    applyFonts();
}

void StrategicModeSelForm::applyFonts()
{
    for (int c = 0; c < kCaptionCount; ++c)
        m_captions[c]->setFont(SpecSetting::getFont(key(kCaptions[c].font)));
    const QFont body = SpecSetting::getFont(key("textsize1"));
    pTimerBtn->setFont(body);
    for (int mode = kModeFull; mode <= kModeEnergy; ++mode) {
        m_modes[mode]->setFont(body);
        if (mode == kModeFull)
            continue;
        m_values[mode]->setFont(body);
        m_units[mode]->setFont(body);
    }
}

void StrategicModeSelForm::initUIText(int gun)
{
    // The gun must change before the stored mode is checked: the toggle handler saves under m_gun,
    // and with the old number it would write this gun's mode to the other one.
    m_gun = gun;
    pTimerBtn->resetLimit(kCountdownSeconds, SpecSetting::getMsg(QStringLiteral("ShowReasonForm.pOKBtn")));
    applyFonts();
    for (int c = 0; c < kCaptionCount; ++c)
        m_captions[c]->setText(key.text(kCaptions[c].name));
    for (int mode = kModeFull; mode <= kModeEnergy; ++mode)
        m_modes[mode]->setText(SpecSetting::getMsg(QLatin1String(kModes[mode].radioText)));
    m_units[kModeTime]->setText(SpecSetting::getMsg(QStringLiteral("StrategicModeSelForm.vlabModeByTime1Unit")));
    // The stored mode passes through the toggle handler, which stores what
    // was just read: another gun's opening changes no stored value.
    checkStoredMode();
    showStoredValues();
    setValueLabelVisible(gunParam(m_gun).strategyMode);
}

void StrategicModeSelForm::checkStoredMode()
{
    const int stored = gunParam(m_gun).strategyMode;
    if (stored >= kModeFull && stored <= kModeEnergy) {
        m_modes[stored]->setChecked(true);
    } else {
        // An unknown stored mode checks nothing.
        m_group->setExclusive(false);
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted
        // around this loop and restored after it.
        for (QRadioButton *radio : m_modes)
            radio->setChecked(false);
        m_group->setExclusive(true);
    }
}

void StrategicModeSelForm::showStoredValues()
{
    for (int mode = kModeTime; mode <= kModeEnergy; ++mode)
        m_values[mode]->setText(QString::number(storedValue(m_gun, mode)));
}

CNumKeyBoardDialog *StrategicModeSelForm::keypad() const { return pCNumKeyBoardDialog.data(); }

QRadioButton *StrategicModeSelForm::modeButton(int mode) const
{
    // Null for a number outside the modes, so callers have to test it.
    return mode >= kModeFull && mode <= kModeEnergy ? m_modes[mode] : nullptr;
}

TouchLabel *StrategicModeSelForm::valueLabel(int mode) const
{
    return mode >= kModeTime && mode <= kModeEnergy ? m_values[mode] : nullptr;
}

// Shows the value and unit of one mode at a time. Mode 2 leaves only the state of charge pair
// visible; full charge or an unknown mode hides all three pairs and the caption.
void StrategicModeSelForm::setValueLabelVisible(const int &mode)
{
    m_captions[kValueCaption]->setVisible(mode >= kModeTime && mode <= kModeEnergy);
    for (int m = kModeTime; m <= kModeEnergy; ++m) {
        m_values[m]->setVisible(m == mode);
        m_units[m]->setVisible(m == mode);
    }
}

void StrategicModeSelForm::on_vlabMode_clicked(bool on)
{
    _SYS_Qun_PARAM &p = gunParam(m_gun);
    // Changing the mode calls this twice, for the button that goes off and for the one that goes
    // on. Only the second stores; the first just refreshes the display and the countdown.
    if (on) {
        // sender() names the button only while the slot runs from its signal, so this cannot be
        // called directly to set a mode.
        const int mode = m_group->id(qobject_cast<QAbstractButton *>(sender()));
        if (mode >= kModeFull && mode <= kModeEnergy) {
            p.strategyMode = uint8_t(mode);
            CDb::saveGun_SYS_PARAM(m_gun, DC_AC_mode, QStringLiteral("strategyMode"), p.strategyMode);
        }
    }
    setValueLabelVisible(p.strategyMode);
    pTimerBtn->resetLimit(kCountdownSeconds, QString());
    pTimerBtn->restartTimer();
}

void StrategicModeSelForm::on_TouchLabel_clicked(QString name)
{
    auto *label = pFrame->findChild<TouchLabel *>(name);
    if (!label)
        return;
    // The keypad gets the slot that takes its result, and the label's name goes with it so that
    // the answer can be told apart.
    keyboards::made(pCNumKeyBoardDialog, SpecSetting::getRect(key("pCNumKeyBoardDialog")), this,
                    &StrategicModeSelForm::ReceiveValueFromKeyBoard);
    keyboards::edit(pCNumKeyBoardDialog, name, label, QStringLiteral("FactoryParameterForm/vlabBoxNumValue"));
    pCNumKeyBoardDialog->raise();
}

void StrategicModeSelForm::ReceiveValueFromKeyBoard(QString name, QString value)
{
    int mode = -1;
    for (int m = kModeTime; m <= kModeEnergy; ++m) {
        if (name == QLatin1String(kModes[m].value))
            mode = m;
    }
    // A name that belongs to no value label or an empty entry changes nothing.
    if (mode < 0 || value.isEmpty())
        return;
    TouchLabel *label = m_values[mode];
    qint64 number = wholeNumber(value);
    if (number < 0) {
        // Not a whole number of the field's range: the stored value stays.
        label->setText(QString::number(storedValue(m_gun, mode)));
        return;
    }
    // Time and state of charge are cut to their limits instead of being refused. Energy is bounded
    // only by the 32-bit range that wholeNumber has checked.
    if (mode == kModeTime && number > kMaxTimeMinutes)
        number = kMaxTimeMinutes;
    if (mode == kModeSoc && number > kMaxSocPercent)
        number = kMaxSocPercent;
    // The label, the live record and the database all receive the number after the cut, so the
    // screen shows what is really in force.
    label->setText(QString::number(number));
    storedValue(m_gun, mode) = int32_t(number);
    CDb::saveGun_SYS_PARAM(m_gun, DC_AC_mode, QLatin1String(kModes[mode].column), int(number));
}

void StrategicModeSelForm::slot_textChanged(const QString &text)
{
    if (text.contains(QLatin1Char('.'))) {
        QString whole = text;
        // Removes the point and keeps the digits, so "12.5" becomes "125". The new text has no
        // point, so a further call caused by setting it ends at the test above.
        whole.remove(QLatin1Char('.'));
        m_values[kModeTime]->setText(whole);
    }
}

void StrategicModeSelForm::on_pTimerBtn_clicked()
{
    // The keypad goes first, so it does not outlive the dialog it writes to. The signal comes
    // last, when the dialog is already closed and the start page can take over its countdown
    // again.
    keyboards::close(pCNumKeyBoardDialog);
    pTimerBtn->pauseTimer();
    close();
    emit ReturnCancel();
}
