// The AC meter block of the maintenance screen.
#include "MaintainSetForm.h"

#include "SpecSetting.h"
#include "ThemeKey.h"
#include "dialogs/ConfirmMsgForm.h"
#include "records/ModuleInfo.h"
#include "records/TextField.h"
#include "widgets/DialogBackdrop.h"
#include "widgets/ScreenFrame.h"
#include "widgets/SwitchButton.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QFrame>
#include <QLabel>
#include <cstring>
#include <iterator>

namespace {

constexpr int kMeterLines = 11;
constexpr int kFirstVerticalLine = 3;
constexpr int kLastVerticalLine = 7;

const ThemeKey key("MaintainSetForm");

// Taking the array by reference keeps its size, so the length is bounded by the field even when no
// terminator is present.
QString addressText(const char (&field)[AC_METER_ADDR_DIGITS + 1])
{
    return QString::fromLatin1(field, int(::strnlen(field, sizeof field)));
}

// The four tables share one index, the phase, so each needs at least acmeter::kPhases names.
const char *const kVoltage[] = {"vlabVoltage1Value", "vlabVoltage2Value", "vlabVoltage3Value"};
const char *const kCurrent[] = {"vlabCurrent1Value", "vlabCurrent2Value", "vlabCurrent3Value"};
const char *const kPowerFactor[] = {"vlabPF1Value", "vlabPF2Value", "vlabPF3Value"};
const char *const kPower[] = {"vlabP1Value", "vlabP2Value", "vlabP3Value"};

// The captions of the meter block: object name, centred (a phase column's
// head) or left (a row's), text key.
constexpr struct {
    const char *name;
    bool centred;
    // Given in full because the last two captions take their text from another screen's section.
    const char *textKey;
} kCaptions[] = {
    {"vlabMeterStatus", false, "MaintainSetForm.vlabMeterStatus"},
    {"vlabEnergy", false, "MaintainSetForm.vlabEnergy"},
    {"vlabMeter_Active", false, "MaintainSetForm.vlabMeter_Active"},
    {"vlabMeter_Digit", false, "MaintainSetForm.vlabMeter_Digit"},
    {"vlabCurrent_Ratio", false, "MaintainSetForm.vlabCurrent_Ratio"},
    {"vlabMeter_Addr", false, "MaintainSetForm.vlabMeter_Addr"},
    {"vlabVoltage1", true, "MaintainSetForm.vlabVoltage1"},
    {"vlabCurrent1", true, "MaintainSetForm.vlabCurrent1"},
    {"vlabPowerFactory", true, "ACEleMeterDataForm.vlabPowerFactory"},
    {"vlabPower", true, "ACEleMeterDataForm.vlabPower"},
};

} // namespace

// The value labels start empty; showReportedMeterSettings and updateMeterData fill them later. The
// constructor must run this before setMeterEditGrant, which uses the controls made here.
void MaintainSetForm::setupMeterUI()
{
    pFrameMeter = screenlook::addPanel(this, QStringLiteral("pFrameMeter"), key("pFrameMeter"), key("pFrame"));

    vlabMeter = valueLabel(pFrameMeter, "vlabMeter", "MaintainSetForm/vlabMaintain", Qt::AlignCenter);

    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    static_assert(std::size(kCaptions) == kMeterCaptions, "one label a caption");
    for (int i = 0; i < kMeterCaptions; ++i)
        m_meterCaptions[i] =
            caption(pFrameMeter, kCaptions[i].name, kCaptions[i].centred ? Qt::AlignCenter : left, true);

    // The labels are gathered in m_readings so that updateMeterData can pass them on as one set.
    m_readings.status = valueLabel(pFrameMeter, "vlabMeterStatusValues", "mainwidget/vlabWork", Qt::AlignCenter);
    m_readings.energy =
        valueLabel(pFrameMeter, "vlabEnergyValue", "AppUserFrame/vlabBoxNumValue", Qt::AlignRight | Qt::AlignVCenter);
    const char *cellStyle = "MaintainSetForm/vlabCurrent1Value";
    for (int i = 0; i < acmeter::kPhases; ++i) {
        m_readings.voltage[i] = valueLabel(pFrameMeter, kVoltage[i], cellStyle, Qt::AlignCenter);
        m_readings.current[i] = valueLabel(pFrameMeter, kCurrent[i], cellStyle, Qt::AlignCenter);
        m_readings.powerFactor[i] = valueLabel(pFrameMeter, kPowerFactor[i], cellStyle, Qt::AlignCenter);
        m_readings.power[i] = valueLabel(pFrameMeter, kPower[i], cellStyle, Qt::AlignCenter);
    }

    for (int i = 0; i < kMeterLines; ++i)
        line(pFrameMeter, key("FrameLine4_11") + QString::number(i), i >= kFirstVerticalLine && i <= kLastVerticalLine);

    vlabMeter_ActiveValue = new SwitchButton(SpecSetting::getRect(key("vlabMeter_ActiveValue")), pFrameMeter);
    vlabMeter_ActiveValue->setObjectName(QStringLiteral("vlabMeter_ActiveValue"));
    // Connected before showReportedMeterSettings first sets a state, so a change made there runs
    // the handler as a touch does.
    connect(vlabMeter_ActiveValue, &SwitchButton::statusChanged, this,
            &MaintainSetForm::on_vlabMeter_ActiveValue_changed);

    // The options and the entry fields report to the same slot, which tells them apart by name.
    auto option = [this](const char *name) {
        auto *label = new TouchLabel(QLatin1String(name), pFrameMeter);
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(SpecSetting::getRect(key(name)));
        label->setStyleSheet(SpecSetting::getStyle(key("vlabMeter_DigitValue_nosel")));
        connect(label, &TouchLabel::clicked, this, &MaintainSetForm::on_TouchLabel_clicked);
        return label;
    };
    vlabMeter_DigitValue0 = option("vlabMeter_DigitValue0");
    vlabMeter_DigitValue1 = option("vlabMeter_DigitValue1");
    vlabCurrent_RatioValue = option("vlabCurrent_RatioValue");
    vlabMeter_AddrValue = option("vlabMeter_AddrValue");
    // The ratio and the address hold typed values, so they drop the centred option look the lambda
    // gave them.
    for (TouchLabel *entry : {vlabCurrent_RatioValue, vlabMeter_AddrValue}) {
        entry->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        entry->setStyleSheet(SpecSetting::getStyle(key("vlabMaintainTimeValue")));
    }

    vlabEleDataWrite = new TouchButton(pFrameMeter);
    vlabEleDataWrite->setObjectName(QStringLiteral("vlabEleDataWrite"));
    vlabEleDataWrite->setGeometry(SpecSetting::getRect(key("vlabEleDataWrite")));
    connect(vlabEleDataWrite, &TouchButton::clicked, this, &MaintainSetForm::on_vlabEleDataWrite_clicked);

    // Gives the pending record the reported values before a control can change it or ask for it to
    // be sent.
    syncACMeterCtrlMessage();
}

void MaintainSetForm::applyMeterTexts()
{
    const QFont body = SpecSetting::getFont(key("textsize1"));
    vlabMeter->setFont(SpecSetting::getFont(key("textsize2")));
    vlabMeter->setText(SpecSetting::getMsg(QStringLiteral("MaintainSetForm.vlabMeter")));
    acmeter::showCaptionTable(m_meterCaptions, kCaptions, body);
    acmeter::showCaptions({{vlabMeter_DigitValue0, "MaintainSetForm.vlabMeter_DigitValue0"},
                           {vlabMeter_DigitValue1, "MaintainSetForm.vlabMeter_DigitValue1"}},
                          body);
    acmeter::setReadingFonts(m_readings, body);
    // The entry fields get a font but no text here; their text comes from the meter records.
    vlabCurrent_RatioValue->setFont(body);
    vlabMeter_AddrValue->setFont(body);
    vlabEleDataWrite->setFont(body);
    vlabEleDataWrite->setText(SpecSetting::getMsg(QStringLiteral("AppUserFrame.vlabEleDataWrite")));
}

void MaintainSetForm::showReportedMeterSettings()
{
    const _SYS_ACMeter_ctrlInfo reported = acMeterInfoCopy().ctrlInfo;
    // A changed state runs the switch handler, which tells the other screens.
    vlabMeter_ActiveValue->setChecked(reported.Ctrl_ACMeterEnable == 1);
    showResolution(reported.Ctrl_ACMeterResoluRatio);
    vlabCurrent_RatioValue->setText(QString::number(reported.Ctrl_ACMeterCurrentTransRate));
    vlabMeter_AddrValue->setText(addressText(reported.Ctrl_ACMeterComAddr));
}

void MaintainSetForm::showResolution(uint8_t option)
{
    // A value other than 0 or 1 leaves both styles as they were. Only the look changes in this
    // method; on_TouchLabel_clicked writes the record itself before calling it.
    if (option != kResolutionFirst && option != kResolutionSecond)
        return;
    const QString sel = SpecSetting::getStyle(key("vlabMeter_DigitValue_sel"));
    const QString nosel = SpecSetting::getStyle(key("vlabMeter_DigitValue_nosel"));
    vlabMeter_DigitValue0->setStyleSheet(option == kResolutionFirst ? sel : nosel);
    vlabMeter_DigitValue1->setStyleSheet(option == kResolutionSecond ? sel : nosel);
}

// Runs on every timer tick and refreshes the readings alone, so that a setting being edited is not
// overwritten by the last report.
void MaintainSetForm::updateMeterData() { acmeter::showReadings(acMeterInfoCopy(), m_readings); }

// Brings the pending settings back to the report, discarding unsent edits. The fields are copied
// one by one so that Ctrl_ACMeterWrite is left as it is; a whole-struct copy would carry over the
// reported write flag too.
void MaintainSetForm::syncACMeterCtrlMessage()
{
    const _SYS_ACMeter_ctrlInfo reported = acMeterInfoCopy().ctrlInfo;
    acMeterCtrlUpdate([&reported](_SYS_ACMeter_ctrlInfo &c) {
        c.Ctrl_ACMeterEnable = reported.Ctrl_ACMeterEnable;
        c.Ctrl_ACMeterResoluRatio = reported.Ctrl_ACMeterResoluRatio;
        c.Ctrl_ACMeterCurrentTransRate = reported.Ctrl_ACMeterCurrentTransRate;
        copyText(c.Ctrl_ACMeterComAddr, reported.Ctrl_ACMeterComAddr);
    });
}

// Switches the six controls together and keeps their look in step. Instance withdraws the grant on
// each call, so an opener that may edit must give it afterwards. Withdrawing also closes the
// keyboards and the write question, which could otherwise still deliver an entry or an answer.
void MaintainSetForm::setMeterEditGrant(bool granted)
{
    m_grant = granted;
    for (QWidget *control :
         std::initializer_list<QWidget *>{vlabMeter_ActiveValue, vlabMeter_DigitValue0, vlabMeter_DigitValue1,
                                          vlabCurrent_RatioValue, vlabMeter_AddrValue, vlabEleDataWrite})
        control->setEnabled(granted);
    // The entry fields look like read-only values while they take no touch.
    const QString entryStyle = SpecSetting::getStyle(
        granted ? key("vlabMaintainTimeValue") : QStringLiteral("FactoryParameterForm/vlabMaxPowerValue"));
    vlabCurrent_RatioValue->setStyleSheet(entryStyle);
    vlabMeter_AddrValue->setStyleSheet(entryStyle);
    vlabEleDataWrite->setStyleSheet(
        SpecSetting::getStyle(granted ? QStringLiteral("SetAuthListForm/vlabSave_MouseButtonRelease")
                                      : QStringLiteral("SetAuthListForm/vlabSave_MouseButtonNoEnabled")));
    if (!granted) {
        closeKeyboards();
        if (m_confirm)
            m_confirm->close();
    }
}

// Runs for a touch and also for a state change made by showReportedMeterSettings. It only records
// the choice and announces it; raising the write flag is left to the confirmation.
void MaintainSetForm::on_vlabMeter_ActiveValue_changed(bool on)
{
    acMeterCtrlUpdate([on](_SYS_ACMeter_ctrlInfo &c) { c.Ctrl_ACMeterEnable = on ? 1 : 0; });
    emit returnSwitchState(on);
}

// The field is rewritten from the pending record whatever the outcome, so one path serves both
// cases: with 40 pending, "80" is stored and shown, while "70000" is refused and 40 appears again.
void MaintainSetForm::enterRatio(TouchLabel *target, const QString &value)
{
    uint16_t ratio = 0;
    if (acmeter::parseRatio(value, &ratio))
        acMeterCtrlUpdate([ratio](_SYS_ACMeter_ctrlInfo &c) { c.Ctrl_ACMeterCurrentTransRate = ratio; });
    target->setText(QString::number(acMeterCtrlCopy().Ctrl_ACMeterCurrentTransRate));
}

void MaintainSetForm::enterAddress(TouchLabel *target, const QString &value)
{
    QString address;
    // parseAddress hands back the padded, upper-case form, so "1a2b" is stored and shown as
    // "000000001A2B".
    if (acmeter::parseAddress(value, &address)) {
        const QByteArray bytes = address.toLatin1();
        // The bytes are captured by reference, so the update has to run the callback before it
        // returns.
        acMeterCtrlUpdate([&bytes](_SYS_ACMeter_ctrlInfo &c) { copyText(c.Ctrl_ACMeterComAddr, bytes); });
    }
    target->setText(addressText(acMeterCtrlCopy().Ctrl_ACMeterComAddr));
}

void MaintainSetForm::on_vlabEleDataWrite_clicked()
{
    // The keyboards go first, so that no open entry can alter the pending values while the
    // question is up.
    closeKeyboards();
    // Built on first use and then kept; the connection sits inside this branch so that one answer
    // runs the slot once. The dialog belongs to the form's parent, and if that parent deletes it
    // the QPointer turns null and the next click builds another.
    if (!m_confirm) {
        m_confirm =
            new ConfirmMsgForm(SpecSetting::getRect(QStringLiteral("AppUserFrame/pConfirmMsgForm2")), parentWidget());
        connect(m_confirm.data(), &ConfirmMsgForm::ReturnConfirm, this,
                &MaintainSetForm::ReceiveConfirmFromConfirmMsgForm);
        DialogBackdrop::attach(m_confirm.data());
    }
    m_confirm->ask(kConfirmSeconds, SpecSetting::getMsg(QStringLiteral("AppUserFrame.vTextEleDataWrite")));
}

// Only raises the request flag: the values to send were already put into the pending record by the
// sync and by the switch, option and entry handlers.
void MaintainSetForm::ReceiveConfirmFromConfirmMsgForm()
{
    // A confirmation left open when the grant was withdrawn sends nothing.
    if (!m_grant)
        return;
    // Set after the fields, in its own hold: the writer copies the record
    // with the flag under the same lock.
    acMeterCtrlUpdate([](_SYS_ACMeter_ctrlInfo &c) { c.Ctrl_ACMeterWrite = 1; });
}
