/*
 * Runs the maintenance reminder and the shared parts of the screen: building, texts, keyboards and
 * closing. Instance hands out a single form without the grant, and the opener then calls
 * initUIText, which fills in missing stored values, works out the days left and resets the pending
 * meter record to the reported one. A touched field goes by name through on_TouchLabel_clicked to
 * a keyboard, and the typed text returns with that name to ReceiveValueFromKeyBoard, which picks
 * the enter method. A restart stores the new date at once, while the period is stored when the
 * screen closes.
 */
#include "MaintainSetForm.h"

#include "CIniRW.h"
#include "ShellParamFile.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "TransmitSignals.h"
#include "dialogs/ConfirmMsgForm.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "keyboards/ScreenKeyboard.h"
#include "records/ModuleInfo.h"
#include "runtime/Clock.h"
#include "widgets/NamedTexts.h"
#include "widgets/ScreenFrame.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QTimer>

#include <iterator>

namespace {

const char kGroup[] = "SYS";
const QString kPeriodKey = QStringLiteral("maintenance_days");
const QString kDateKey = QStringLiteral("maintenance_date");
const QString kDateFormat = QStringLiteral("yyyyMMdd");
// Cabinet temperatures arrive raised by this amount, so a raw 75 is shown as 25 and a raw 0 as
// -50.
constexpr int kTempOffset = 50;

// The rows of the temperature and fan block.
enum TemperRow { kCabinetTemp1, kCabinetTemp2, kFanNum, kFanAlarmPos };
// Indexed by TemperRow, so the order here must follow the enum; updateTemperData would otherwise
// write a reading beside another row's caption.
constexpr struct {
    const char *caption;
    const char *value;
} kTemperNames[] = {
    {"vlabCabinetTemp1", "vlabCabinetTempValue1"},
    {"vlabCabinetTemp2", "vlabCabinetTempValue2"},
    {"vlabFanNum", "vlabFanNumValue"},
    {"vlabFanAlarmPos", "vlabFanAlarmPosValue"},
};

shell::ParamFile paramFile() { return shell::ParamFile(SYS_PARAM_DC_FILE); }

// Uses the program's clock and converts to local time, so the date changes at local midnight.
QString today() { return QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs()).date().toString(kDateFormat); }

const ThemeKey key("MaintainSetForm");

QFont bodyFont() { return SpecSetting::getFont(QStringLiteral("MaintainSetForm/textsize1")); }

} // namespace

// Goes null by itself when a parent deletes the form, so the next Instance call builds a new one
// instead of using a dangling pointer.
QPointer<MaintainSetForm> MaintainSetForm::self;

MaintainSetForm *MaintainSetForm::Instance(QWidget *parent)
{
    // Moving to a new parent puts the widget back at (0, 0), so the opener has to position it
    // after this call.
    if (self)
        self->setParent(parent);
    else
        self = new MaintainSetForm(parent);
    // Hidden until the opener shows it, also when the opener itself is
    // shown later.
    self->hide();
    // Meter settings need the settings login: only the settings menu grants
    // them again after this call.
    self->setMeterEditGrant(false);
    return self;
}

// The three setup methods come first because setMeterEditGrant at the end dereferences the meter
// controls they create. The timer is only made here; it stays idle until an opener starts it.
MaintainSetForm::MaintainSetForm(QWidget *parent) : IMaintainSetForm(parent)
{
    screenlook::frameScreen(this, QStringLiteral("MaintainSetForm"), SpecSetting::getRect(key("MaintainSetForm")));
    setObjectName(QStringLiteral("MaintainSetForm"));

    setupUI();
    setupSecUI();
    setupMeterUI();

    m_refreshTimer = new QTimer(this);
    connect(m_refreshTimer, &QTimer::timeout, this, &MaintainSetForm::updateMeterData);
    connect(this, &MaintainSetForm::returnRetime, TransmitSignals::GetInstance(),
            &TransmitSignals::sigReForMaintenanceRetime);
    connect(this, &MaintainSetForm::returnSwitchState, TransmitSignals::GetInstance(),
            &TransmitSignals::sigReForSwitchChange);
    setMeterEditGrant(false);
}

MaintainSetForm::~MaintainSetForm() = default;

QLabel *MaintainSetForm::caption(QWidget *panel, const char *name, Qt::Alignment align, bool wrap)
{
    QLabel *label = screenlook::addLabel(panel, QLatin1String(name), key(name), key("vlabMaintainTime"), align);
    label->setWordWrap(wrap);
    return label;
}

// Unlike the name, styleKey is a full "section/entry" path, so that a label can borrow a style
// from another screen's section.
QLabel *MaintainSetForm::valueLabel(QWidget *panel, const char *name, const char *styleKey, Qt::Alignment align)
{
    auto *label = new QLabel(panel);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(align);
    label->setGeometry(SpecSetting::getRect(key(name)));
    label->setStyleSheet(SpecSetting::getStyle(QLatin1String(styleKey)));
    return label;
}

QFrame *MaintainSetForm::line(QWidget *panel, const QString &rectKey, bool vertical)
{
    return screenlook::addLine(panel, rectKey, vertical ? Qt::Vertical : Qt::Horizontal);
}

void MaintainSetForm::setupUI()
{
    cancelLabel = screenlook::addCancelLabel(this, QStringLiteral("ParameterSetForm/cancelLabel"));
    connect(cancelLabel, &TouchLabel::clicked, this, [this] { on_cancelLabel_clicked(); });

    pFrame = screenlook::addPanel(this, QStringLiteral("pFrame"), key("pFrame"), key("pFrame"));

    vlabMaintain = valueLabel(pFrame, "vlabMaintain", "MaintainSetForm/vlabMaintain", Qt::AlignCenter);
    vlabBatteryInfo = valueLabel(pFrame, "vlabBatteryInfo", "MaintainSetForm/vlabMaintain", Qt::AlignCenter);

    vlabMaintainTime = caption(pFrame, "vlabMaintainTime", Qt::AlignCenter, false);
    vlabMaintainDay = caption(pFrame, "vlabMaintainDay", Qt::AlignCenter, false);
    vlabSurplus = caption(pFrame, "vlabSurplus", Qt::AlignCenter, false);
    vlabSurplusDay = caption(pFrame, "vlabSurplusDay", Qt::AlignCenter, false);

    auto touchValue = [this](const char *name, const QString &styleKey) {
        auto *value = new TouchLabel(QLatin1String(name), pFrame);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setGeometry(SpecSetting::getRect(key(name)));
        value->setStyleSheet(SpecSetting::getStyle(styleKey));
        return value;
    };
    // Of the two values, only the period takes a touch; the days left are computed, so their label
    // gets no handler.
    vlabMaintainTimeValue = touchValue("vlabMaintainTimeValue", key("vlabMaintainTimeValue"));
    connect(vlabMaintainTimeValue, &TouchLabel::clicked, this, &MaintainSetForm::on_TouchLabel_clicked);
    vlabSurplusValue = touchValue("vlabSurplusValue", QStringLiteral("AppUserFrame/vlabBoxNumValue"));

    const char *messageStyle = "MaintainSetForm/vlabMaintainTime";
    vlabMainMessage = valueLabel(pFrame, "vlabMainMessage", messageStyle, Qt::AlignCenter);
    vlabMainMessage->setWordWrap(true);
    vlabMainMessage->hide();
    vlabBatteryMessage = valueLabel(pFrame, "vlabBatteryMessage", messageStyle, Qt::AlignCenter);
    vlabBatteryMessage->hide();
    // The battery block has no value to show: its title goes with it.
    vlabBatteryInfo->hide();

    vlabRetime = new TouchButton(pFrame);
    vlabRetime->setObjectName(QStringLiteral("vlabRetime"));
    vlabRetime->setGeometry(SpecSetting::getRect(key("vlabRetime")));
    connect(vlabRetime, &TouchButton::clicked, this, &MaintainSetForm::on_vlabRetime_clicked);

    line(pFrame, key("FrameLine"), false);
    line(pFrame, key("FrameLine1"), false);
    line(pFrame, key("FrameLine2"), true);
    line(pFrame, key("FrameLine3"), true);
}

void MaintainSetForm::setupSecUI()
{
    pFrameSec = screenlook::addPanel(this, QStringLiteral("pFrameSec"), key("pFrameSec"), key("pFrame"));

    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const char *valueStyle = "MaintainSetForm/vlabMaintainTimeValue";
    static_assert(std::size(kTemperNames) == kTemperRows, "one caption and one value a row");
    for (int i = 0; i < kTemperRows; ++i)
        m_temperCaptions[i] = caption(pFrameSec, kTemperNames[i].caption, left, true);
    for (int i = 0; i < kTemperRows; ++i)
        m_temperValues[i] = valueLabel(pFrameSec, kTemperNames[i].value, valueStyle, right);
    updateTemperData();
    pFrameSec->hide();
}

void MaintainSetForm::updateTemperData()
{
    // One copy serves all four rows, so they belong to the same moment.
    const _SYS_ModuleInfo info = moduleInfoCopy();
    m_temperValues[kCabinetTemp1]->setText(QString::number(int(info.CabinetTemp1) - kTempOffset));
    m_temperValues[kCabinetTemp2]->setText(QString::number(int(info.CabinetTemp2) - kTempOffset));
    m_temperValues[kFanNum]->setText(QString::number(info.FanNum));
    // Shown in upper-case hexadecimal: 26 becomes "1A".
    m_temperValues[kFanAlarmPos]->setText(QString::number(info.FanAlarmPos, 16).toUpper());
}

void MaintainSetForm::applyTexts()
{
    const QFont body = bodyFont();
    cancelLabel->setFont(SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize1")));
    cancelLabel->setText(SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    // Titles get the larger font, so that they read from a step away.
    const QFont title = SpecSetting::getFont(key("textsize2"));
    vlabMaintain->setFont(title);
    vlabBatteryInfo->setFont(title);
    // The list type is spelled out because the members are pointers to different classes, from
    // which no common type would be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{vlabMaintainTime, vlabMaintainDay, vlabSurplus, vlabSurplusDay,
                                                       vlabMainMessage, vlabBatteryMessage, vlabMaintainTimeValue,
                                                       vlabSurplusValue, vlabRetime})
        w->setFont(body);
    screenlook::nameTexts(key, {vlabMaintain, vlabBatteryInfo, vlabMaintainTime, vlabMaintainDay, vlabSurplus,
                                vlabSurplusDay, vlabMainMessage, vlabBatteryMessage, vlabRetime});
    for (int i = 0; i < kTemperRows; ++i) {
        m_temperCaptions[i]->setFont(body);
        m_temperValues[i]->setFont(body);
        screenlook::nameTexts(key, {m_temperCaptions[i]});
    }
}

void MaintainSetForm::initUIText()
{
    applyTexts();
    applyMeterTexts();

    const shell::ParamFile dc = paramFile();
    // Without a stored date the counting starts today; the date is written before the days left
    // are worked out below.
    if (!dc.present(kGroup, kDateKey))
        dc.write(kGroup, kDateKey, today());
    const QString period = dc.text(kGroup, kPeriodKey);
    if (!period.isEmpty())
        vlabMaintainTimeValue->setText(period);
    else
        dc.write(kGroup, kPeriodKey, kDefaultPeriodDays);
    // Both values are read back from the store, so defaults written just above take part in the
    // count. Zero or fewer days left brings up the due message.
    const int left = SpecSetting::GetMaintenanceDays(dc.text(kGroup, kDateKey), dc.number(kGroup, kPeriodKey));
    vlabSurplusValue->setText(QString::number(left));
    vlabMainMessage->setVisible(left <= 0);

    // The order matters: showing the reported settings can run the switch handler, which writes 0
    // or 1 into the pending record. The sync comes last and restores the exact reported byte. A
    // reported 2, for example, shows as off, may put 0 in the record and is then set to 2 again.
    showReportedMeterSettings();
    updateMeterData();
    syncACMeterCtrlMessage();
}

// Searches the child widgets at any depth, so the panel a field sits in does not matter; null when
// no TouchLabel has the name.
TouchLabel *MaintainSetForm::field(const QString &name) const { return findChild<TouchLabel *>(name); }

CNumKeyBoardDialog *MaintainSetForm::numericKeyboard() const { return pCNumKeyBoardDialog.data(); }

CfullKeyBoardDialog *MaintainSetForm::fullKeyboard() const { return pCfullKeyBoardDialog.data(); }

// Accepts a sign but rejects empty text, trailing letters and numbers beyond int: "-5" passes,
// "12a" and "99999999999" do not.
bool MaintainSetForm::isInt(const QString &text)
{
    bool ok = false;
    text.toInt(&ok, 10);
    return ok;
}

void MaintainSetForm::closeKeyboards()
{
    keyboards::close(pCNumKeyBoardDialog);
    keyboards::close(pCfullKeyBoardDialog);
}

// The other keyboard is closed first, so that one entry is open at a time. The target's name goes
// along and comes back with the typed text, which is how the answer finds its field.
void MaintainSetForm::openNumericKeyboard(TouchLabel *target)
{
    keyboards::close(pCfullKeyBoardDialog);
    keyboards::made(pCNumKeyBoardDialog, SpecSetting::getRect(key("pCNumKeyBoardDialog")), this,
                    &MaintainSetForm::ReceiveValueFromKeyBoard);
    keyboards::edit(pCNumKeyBoardDialog, target->name(), target,
                    QStringLiteral("FactoryParameterForm/vlabBoxNumValue"));
    pCNumKeyBoardDialog->raise();
}

void MaintainSetForm::openFullKeyboard(TouchLabel *target)
{
    keyboards::close(pCNumKeyBoardDialog);
    keyboards::made(pCfullKeyBoardDialog,
                    SpecSetting::getRect(QStringLiteral("FactoryParameterForm/pCfullKeyBoardDialog")), this,
                    &MaintainSetForm::ReceiveValueFromKeyBoard)
        ->initUIText();
    // Replaces the rect the keyboard was made with by this screen's own, so it has to come after
    // that step.
    pCfullKeyBoardDialog->setGeometry(SpecSetting::getRect(key("pCfullKeyBoardDialog")));
    keyboards::edit(pCfullKeyBoardDialog, target->name(), target,
                    QStringLiteral("FactoryParameterForm/vlabBoxNumValue"));
    pCfullKeyBoardDialog->raise();
}

// The two resolution options need no keyboard: the last character of the name picks the value, so
// "vlabMeter_DigitValue1" gives 1. The choice goes into the pending record only, and the write
// flag is raised later, once the operator confirms.
void MaintainSetForm::on_TouchLabel_clicked(QString name)
{
    if (name == QLatin1String("vlabMeter_DigitValue0") || name == QLatin1String("vlabMeter_DigitValue1")) {
        const uint8_t option = name.endsWith(QLatin1Char('0')) ? kResolutionFirst : kResolutionSecond;
        acMeterCtrlUpdate([option](_SYS_ACMeter_ctrlInfo &c) { c.Ctrl_ACMeterResoluRatio = option; });
        showResolution(option);
        return;
    }
    TouchLabel *target = field(name);
    if (!target)
        return;
    if (name == QLatin1String("vlabMeter_AddrValue"))
        openFullKeyboard(target);
    else
        openNumericKeyboard(target);
}

void MaintainSetForm::ReceiveValueFromKeyBoard(QString name, QString value)
{
    TouchLabel *target = field(name);
    if (!target)
        return;
    if (name == QLatin1String("vlabMaintainTimeValue"))
        enterPeriod(target, value);
    else if (name == QLatin1String("vlabCurrent_RatioValue"))
        enterRatio(target, value);
    else if (name == QLatin1String("vlabMeter_AddrValue"))
        enterAddress(target, value);
}

// Changes only what is shown. The number is formatted again, so "007" appears as "7", and the days
// left are counted from the stored date with the new period. Text that is no int puts the stored
// period back.
void MaintainSetForm::enterPeriod(TouchLabel *target, const QString &value)
{
    const shell::ParamFile dc = paramFile();
    if (!value.isEmpty() && isInt(value)) {
        const int period = value.toInt();
        target->setText(QString::number(period));
        vlabSurplusValue->setText(QString::number(SpecSetting::GetMaintenanceDays(dc.text(kGroup, kDateKey), period)));
    } else {
        target->setText(dc.text(kGroup, kPeriodKey));
    }
}

// The period on screen takes precedence over the stored one, because an edit is not stored until
// closing: with 30 typed and 90 in the file, the count uses 30.
void MaintainSetForm::on_vlabRetime_clicked()
{
    const shell::ParamFile dc = paramFile();
    const QString date = today();
    dc.write(kGroup, kDateKey, date);
    const QString typed = vlabMaintainTimeValue->text();
    const int period = !typed.isEmpty() ? typed.toInt() : dc.number(kGroup, kPeriodKey);
    vlabSurplusValue->setText(QString::number(SpecSetting::GetMaintenanceDays(date, period)));
    vlabMainMessage->hide();
    emit returnRetime();
}

void MaintainSetForm::on_cancelLabel_clicked()
{
    closeKeyboards();
    // The form outlives its closing, so the readings would go on refreshing unseen; openers start
    // the timer again.
    m_refreshTimer->stop();
    const QString typed = vlabMaintainTimeValue->text();
    const int days = typed.toInt();
    const shell::ParamFile dc = paramFile();
    // toInt gives 0 for empty, non-numeric or overflowing text, so this one test covers those as
    // well as zero and negative periods. The period is stored before returnClose, so a receiver
    // that reads it finds the new value.
    if (days <= 0)
        dc.write(kGroup, kPeriodKey, kDefaultPeriodDays);
    else
        dc.write(kGroup, kPeriodKey, typed);
    emit returnClose();
    close();
}
