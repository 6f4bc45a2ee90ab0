// One-click start: the keyboard of both fields, the switch, the password
// field, import, save and the way out. The password is read and written as
// the clear text behind the field's mask and goes into no message or log.
#include "SetAuthListForm.h"

#include "AuthListRules.h"
#include "CIniRW.h"
#include "SpecSetting.h"
#include "ThemeKey.h"
#include "UiGlobals.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "keyboards/ScreenKeyboard.h"
#include "records/SysPileParam.h"
#include "widgets/PasswordLineEditSet.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QVariant>

namespace {

const ThemeKey key("SetAuthListForm");

QString group() { return QStringLiteral("SYS"); }
QString switchKey() { return QStringLiteral("one_click_start"); }
QString passwordKey() { return QStringLiteral("one_click_passWord"); }
QString paramFile() { return QStringLiteral(SYS_PARAM_DC_FILE); }

// The switch as stored: the pile record's value as an integer text.
bool storeSwitch()
{
    return CIniRW().IniFileWriteKey(paramFile(), group(), switchKey(),
                                    QString::number(g_SYS_pileparam[DC_AC_mode].one_click_start.load()));
}

} // namespace

QString SetAuthListForm::storedOneClickPassword()
{
    QVariant v;
    if (!CIniRW().IniFileRead(paramFile(), group(), passwordKey(), &v))
        return QString();
    return v.toString();
}

void SetAuthListForm::setPasswordField(const QString &clear)
{
    vlabClickStartPass->restorePassword(clear, QString(clear.size(), QLatin1Char('*')));
}

void SetAuthListForm::on_TouchLabel_clicked(QString name)
{
    TouchLabel *field = name == vlabAuthId->name() ? vlabAuthId : nullptr;
    PasswordLineEditSet *password = name == vlabClickStartPass->name() ? vlabClickStartPass : nullptr;
    if (!field && !password)
        return;
    if (password && !password->isEnabled())
        return;
    keyboards::made(pCfullKeyBoardDialog, SpecSetting::getRect(key("pCfullKeyBoardDialog")), this,
                    &SetAuthListForm::ReceiveValueFromKeyBoard);
    if (field)
        pCfullKeyBoardDialog->setEditPair(field, key("vlabAuthId"));
    else
        pCfullKeyBoardDialog->setPassEditPair(password, key("vlabAuthId"));
    pCfullKeyBoardDialog->initUIText();
    pCfullKeyBoardDialog->setGeometry(SpecSetting::getRect(key("pCfullKeyBoardDialog")));
    pCfullKeyBoardDialog->valueName = name;
    pCfullKeyBoardDialog->show();
    pCfullKeyBoardDialog->raise();
}

void SetAuthListForm::ReceiveValueFromKeyBoard(QString name, QString value)
{
    // The password field holds its own clear text; the value handed back
    // for it is the mask.
    if (name == vlabAuthId->name() && !value.isEmpty())
        vlabAuthId->setText(value);
}

void SetAuthListForm::on_pSwitchClickStart_changed(bool on)
{
    g_SYS_pileparam[DC_AC_mode].one_click_start = on ? kOneClickOn : kOneClickOff;
    SetTouchLabelStatus(on);
}

void SetAuthListForm::SetTouchLabelStatus(bool on)
{
    if (!on && pCfullKeyBoardDialog && pCfullKeyBoardDialog->isVisible())
        pCfullKeyBoardDialog->close(); // no typing into a disabled field
    vlabClickStartPass->setEnabled(on);
    vlabImport->setEnabled(on);
    vlabSave->setEnabled(on);
    if (on) {
        vlabClickStartPass->setStyleSheet(SpecSetting::getStyle(key("vlabAuthId")));
    } else {
        vlabClickStartPass->setStyleSheet(
            SpecSetting::getStyle(QStringLiteral("FactoryParameterForm/vlabMaxPowerValue")));
        vlabClickStartPass->setText(QString());
    }
    // A TouchButton keeps the look it was made with; the state shows here.
    const QString buttonStyle =
        SpecSetting::getStyle(on ? QStringLiteral("SetAuthListForm/vlabSave_MouseButtonRelease")
                                 : QStringLiteral("SetAuthListForm/vlabSave_MouseButtonNoEnabled"));
    vlabImport->setStyleSheet(buttonStyle);
    vlabSave->setStyleSheet(buttonStyle);
}

void SetAuthListForm::on_vlabImport_clicked()
{
    if (m_currentIdTag.isEmpty() || !vlabImport->isEnabled())
        return;
    setPasswordField(m_currentIdTag);
}

void SetAuthListForm::on_vlabSave_clicked()
{
    if (!vlabSave->isEnabled())
        return;
    const QString password = vlabClickStartPass->getPassword();
    // A password a start would cut, or the client would not carry, would
    // start charges under another identity.
    if (!authlist::oneClickPasswordFits(password, authlist::ocpp16Selected())) {
        say("SetAuthListForm.vMessage5");
        return;
    }
    CIniRW ini;
    const bool stored = storeSwitch() && ini.IniFileWriteKey(paramFile(), group(), passwordKey(), password);
    say(stored ? "SetAuthListForm.vMessage4" : "SetAuthListForm.vMessage5");
}

void SetAuthListForm::on_cancelLabel_clicked()
{
    vlabAuthId->setText(QString());
    keyboards::close(pCfullKeyBoardDialog);
    storeSwitch();
    close();
}
