// One gun's entries: the limits, the meter address, the two switches, the
// meter write and the choices stored when the screen closes.
#include "AppUserFrame.h"

#include "CDb.h"
#include "CIniRW.h"
#include "FactoryParamFile.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "UserEntryRules.h"
#include "WholeStore.h"
#include "ccm/CCM_ReadThread.h"
#include "dialogs/ConfirmMsgForm.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "keyboards/ScreenKeyboard.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "widgets/DialogBackdrop.h"
#include "widgets/SwitchButton.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchLabel.h"

#include <QComboBox>

namespace {

constexpr int kConfirmSeconds = 30;
constexpr uint8_t kMeterChanged = 1;

// Writable access to the record that other threads also use, so fields are changed with an atomic
// store or storeWhole rather than a plain assignment.
_SYS_Qun_PARAM &record(int gun) { return g_SYS_QunPARAM[gunIndex(DC_AC_mode, gun)]; }

// Has to build the same name as readChoices, otherwise values would be written under one key and
// read from another.
QString gunKey(int gun) { return QStringLiteral("gun_cn%1").arg(gun); }

bool writeStandardKey(const char *group, int gun, const QVariant &value)
{
    return factoryfile::write(QStringLiteral(SYS_STANDARD_FILE), QLatin1String(group), gunKey(gun), value);
}

// The look of an editable value, the same style applyAccessLevel gives the labels at factory
// level.
QString editStyle() { return QStringLiteral("AppUserFrame/MaxPowerValueLabel"); }

} // namespace

// Opens the keyboard that suits the pressed label: the full one for the meter address, the keypad
// for the three limits. The other keyboard and the confirmation are closed first, so one dialog at
// a time works on this panel. An unknown name leaves everything as it is.
void AppUserFrame::on_TouchLabel_clicked(QString name)
{
    TouchLabel *label = labelNamed(name);
    if (!label)
        return;
    if (pConfirmMsgForm)
        pConfirmMsgForm->close();
    // The screen becomes the parent of the keyboards, while the entered value comes back to this
    // panel.
    QWidget *screen = parentWidget();
    if (name == QLatin1String("vlabEleAddressValue")) {
        keyboards::close(pNumKeyBoard);
        keyboards::made(pFullKeyBoard,
                        SpecSetting::getRect(QStringLiteral("AppUserFrame/pCfullKeyBoardDialog%1").arg(m_gun)), screen,
                        this, &AppUserFrame::ReceiveValueFromKeyBoard)
            ->initUIText();
        keyboards::edit(pFullKeyBoard, name, label, editStyle());
        pFullKeyBoard->raise();
    } else {
        keyboards::close(pFullKeyBoard);
        keyboards::made(pNumKeyBoard,
                        SpecSetting::getRect(QStringLiteral("AppUserFrame/MyNumKeyBoardDialog%1").arg(m_gun)), screen,
                        this, &AppUserFrame::ReceiveValueFromKeyBoard);
        keyboards::edit(pNumKeyBoard, name, label, editStyle());
        pNumKeyBoard->raise();
    }
    emit sendAppObj(m_gun);
}

// Passes the entry to the receiver for its label. Each receiver sets the label's text on every
// path, to the accepted value or back to the one in force, so a refused entry does not stay on
// screen.
void AppUserFrame::ReceiveValueFromKeyBoard(QString name, QString value)
{
    TouchLabel *label = labelNamed(name);
    if (!label)
        return;
    if (name == QLatin1String("MaxPowerValueLabel"))
        receivePower(label, value);
    else if (name == QLatin1String("MaxCurrValueLabel"))
        receiveCurrent(label, value, true);
    else if (name == QLatin1String("MinCurrValueLabel"))
        receiveCurrent(label, value, false);
    else if (name == QLatin1String("vlabEleAddressValue"))
        receiveAddress(label, value);
}

void AppUserFrame::receivePower(TouchLabel *label, const QString &value)
{
    _SYS_Qun_PARAM &q = record(m_gun);
    int kw = 0;
    if (!userrules::parsePower(value, &kw)) {
        label->setText(QString::number(q.Gun_Max_PW.load()));
        emit messageError();
        return;
    }
    // The running value changes first, then the gun's database row, and the label last.
    q.Gun_Max_PW.store(kw);
    CDb::saveGun_SYS_PARAM(m_gun, DC_AC_mode, QStringLiteral("Gun_Max_PW"), kw);
    label->setText(QString::number(kw));
}

// Takes a new maximum or minimum current, compared as integers in tenths of an ampere. The other
// limit comes from the record, so the pair is judged as it would stand after the change.
void AppUserFrame::receiveCurrent(TouchLabel *label, const QString &value, bool maximum)
{
    _SYS_Qun_PARAM &q = record(m_gun);
    const int maxNow = q.Gun_Max_Cur.load();
    const int minNow = q.Gun_Min_Cur; // written by this screen only
    const int old = maximum ? maxNow : minNow;
    // An empty entry changes nothing.
    if (value.isEmpty()) {
        label->setText(userrules::currentText(old));
        return;
    }
    int tenths = 0;
    // The minimum is the first argument in both cases. With limits of 60 and 2000 tenths, entering
    // a maximum of 50 asks for the order of 60 and 50, entering a minimum of 70 for that of 70 and
    // 2000. Text that does not parse never gets this far.
    const bool ordered =
        userrules::parseCurrent(value, &tenths)
        && (maximum ? userrules::currentsInOrder(minNow, tenths) : userrules::currentsInOrder(tenths, maxNow));
    if (!ordered) {
        label->setText(userrules::currentText(old));
        emit messageError();
        return;
    }
    if (maximum) {
        q.Gun_Max_Cur.store(tenths);
        CDb::saveGun_SYS_PARAM(m_gun, DC_AC_mode, QStringLiteral("Gun_Max_Cur"), tenths);
    } else {
        tcu::storeWhole(q.Gun_Min_Cur, int32_t(tenths));
        CDb::saveGun_SYS_PARAM(m_gun, DC_AC_mode, QStringLiteral("Gun_Min_Cur"), tenths);
    }
    label->setText(userrules::enteredCurrentText(value));
}

void AppUserFrame::receiveAddress(TouchLabel *label, const QString &value)
{
    if (value.isEmpty()) {
        label->setText(m_meterAddress);
        return;
    }
    QString address;
    // The order matters: only an address that parsed is written, and m_meterAddress changes only
    // after the write succeeded. The member therefore keeps the last address known to be stored,
    // which is what the label falls back to.
    if (!userrules::parseMeterAddress(value, &address) || !writeStandardKey("EMeterComAddr", m_gun, address)) {
        label->setText(m_meterAddress);
        emit messageError();
        return;
    }
    m_meterAddress = address;
    label->setText(address);
}

void AppUserFrame::on_TouchLabel_changed()
{
    const QString shown = userrules::shownAddress(vlabEleAddressValue->text());
    // Setting the text raises textChanged and enters this method again. The comparison ends that,
    // provided shownAddress leaves its own result unchanged.
    if (shown != vlabEleAddressValue->text())
        vlabEleAddressValue->setText(shown);
}

void AppUserFrame::on_pSwitchButtonlinkEna_changed(bool on)
{
    const uint8_t v = on ? 1 : 0;
    // Record and database row are both written at once; storeChoices has no part in the switches.
    tcu::storeWhole(record(m_gun).Qun_Link_Charging_enable, v);
    CDb::saveGun_SYS_PARAM(m_gun, DC_AC_mode, QStringLiteral("Qun_Link_Charging_enable"), v);
}

void AppUserFrame::on_pSwitchButtonlinkMod_changed(bool on)
{
    const uint8_t v = on ? 1 : 0;
    tcu::storeWhole(record(m_gun).Check_Qun_Mod, v);
    CDb::saveGun_SYS_PARAM(m_gun, DC_AC_mode, QStringLiteral("Check_Qun_Mod"), v);
}

void AppUserFrame::on_vlabEleDataWrite_clicked()
{
    emit sendAppObj(m_gun);
    keyboards::close(pNumKeyBoard);
    keyboards::close(pFullKeyBoard);
    // Made and connected once, then reused. Connecting at each press would run the confirmed write
    // several times for one answer.
    if (!pConfirmMsgForm) {
        pConfirmMsgForm = new ConfirmMsgForm(
            SpecSetting::getRect(QStringLiteral("AppUserFrame/pConfirmMsgForm%1").arg(m_gun)), parentWidget());
        connect(pConfirmMsgForm, &ConfirmMsgForm::ReturnConfirm, this, &AppUserFrame::ReceiveConfirmFromConfirmMsgForm);
        DialogBackdrop::attach(pConfirmMsgForm);
    }
    pConfirmMsgForm->ask(kConfirmSeconds, SpecSetting::getMsg(QStringLiteral("AppUserFrame.vTextEleDataWrite")));
}

// Runs after the user confirmed: stores the maker, marks this gun's meter as changed, then clears
// the reader's answer flag. The first step decides whether the other two happen.
void AppUserFrame::ReceiveConfirmFromConfirmMsgForm()
{
    // Without a maker from the list, or without its key stored, the module
    // would be sent whatever the file held before.
    if (m_meterMaker == kNoChoice || !writeStandardKey("EMeterFactory", m_gun, m_meterMaker)) {
        emit messageError();
        return;
    }
    // The mark goes first, so the parameter frame the cleared answer flag
    // brings about already carries this gun's meter.
    tcu::storeWhole(g_SYS_pileparam[DC_AC_mode].EMeterFactoryChanged[m_gun], kMeterChanged);
    // There may be no reader for this mode; the mark is then set without a flag to clear.
    if (CCM_ReadThread *reader = CCM_RThread[DC_AC_mode])
        reader->paramAckFlag.store(0);
}

// Writes the choices held in the members since readChoices or the user's last selection. A key
// that was missing was read as 0 and is created here with 0.
void AppUserFrame::storeChoices()
{
    if (m_gunStandard != kNoChoice)
        writeStandardKey("SYS", m_gun, m_gunStandard);
    if (m_meterMaker != kNoChoice)
        writeStandardKey("EMeterFactory", m_gun, m_meterMaker);
    if (m_auxVoltage != kNoChoice)
        writeStandardKey("AuxVoltage", m_gun, m_auxVoltage);
}
