// The network settings form in a temporary working tree with the default
// theme, a real "../setting/sys_param_DC.ini" read and written through the
// configuration store, and the DC pile record; UI globals reset around each
// test.
#pragma once

#include "ScreenCheck.h"
#include "Taps.h"
#include "TempWorkTree.h"
#include "ThemeTree.h"

#include "CIniRW.h"
#include "IniText.h"
#include "NetworkParameterForm.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "records/SysPileParam.h"
#include "runtime/CUtil.h"
#include "widgets/PasswordLineEditSet.h"
#include "widgets/TouchLabel.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

class NetworkFormTest : public ::testing::Test {
protected:
    static constexpr const char *kFile = "../setting/sys_param_DC.ini";

    void SetUp() override
    {
        resetGlobals();
        ASSERT_TRUE(uitest::loadDefaultTheme(tree));
        writeParams(defaultParams());
    }
    void TearDown() override
    {
        form.reset();
        resetGlobals();
    }

    static void resetGlobals()
    {
        SpecSetting::unloadAllSetting();
        m_LanguageMap.clear();
        SYSTEM_UI_LANGUAGE = 0;
        iPrilevel = 2;
        iScreen_size = 0;
        is4GWorking = 0;
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        CUtil::SaveEth0NetMessage(QString(), 0);
        CUtil::SaveEth0NetMessage(QString(), 1);
        CUtil::SaveWiFiNetMessage(QString(), 0);
        CUtil::SaveWiFiNetMessage(QString(), 1);
    }

    static QByteArray defaultParams()
    {
        return "[SYS]\n"
               "serverIP=127.0.0.1\nserverPort=9000\nlocalPort=8000\nssl=0\nocppUrl=/ocpp/\nocppVersion=1\n"
               "handShakeType=0\nPlatformType=0\npileCode=CP0001\n"
               "use_dhcp=0\nuse_eth0=1\nuse_wifi=1\nuse_4g=0\n"
               "localIP=192.168.1.20\nlocalMask=255.255.255.0\nlocalGateway=192.168.1.1\nlocaldns=8.8.8.8\n"
               "localIP_wifi=192.168.8.20\nlocalMask_wifi=255.255.255.0\nlocalGateway_wifi=192.168.8.1\n"
               "wifi_userName=depot\niccid=89860012345678901234\nimsi=460001234567890\n"
               "CheckNetWorkOnlineAddr1=8.8.8.8\nCheckNetWorkOnlineAddr1Port=53\n"
               "CheckNetWorkOnlineAddr2=1.1.1.1\nCheckNetWorkOnlineAddr2Port=53\n"
               "CheckNetWorkOnlineAddr3=cs.example.net\nCheckNetWorkOnlineAddr3Port=443\n"
               "Priority_eth0=1\nPriority_wifi=2\nPriority_4g=3\n"
               "[ModbusTcp]\nuse_ModbusTCP=1\nmodbusTcpServerPort=502\n";
    }

    void writeParams(const QByteArray &content) { ASSERT_TRUE(tree.writeFile(QLatin1String(kFile), content)); }

    // A value as the store reads it back (secrets in clear); empty when missing.
    static QString stored(const char *group, const char *key)
    {
        QVariant value;
        if (!CIniRW().IniFileRead(QLatin1String(kFile), QLatin1String(group), QLatin1String(key), &value))
            return QString();
        return ini::text(value);
    }
    static bool has(const char *group, const char *key)
    {
        QVariant value;
        return CIniRW().IniFileRead(QLatin1String(kFile), QLatin1String(group), QLatin1String(key), &value);
    }
    // The file's bytes, for searches of clear secrets.
    QByteArray fileBytes() const { return tree.readFile(QLatin1String(kFile)); }

    static QString recordText(char (_SYS_pile_PARAM::*field)[32]) { return QString::fromUtf8(pileText(0, field)); }
    static QString recordPassword() { return QString::fromUtf8(pileText(0, &_SYS_pile_PARAM::password)); }

    NetworkParameterForm *build()
    {
        form.reset();
        host = uitest::makeHost();
        form.reset(new NetworkParameterForm(host.get()));
        host->show();
        form->show();
        return form.get();
    }

    TouchLabel *field(const char *name) const { return form->valueField(QLatin1String(name)); }

    // Turns to the page that holds the control with the page arrows.
    void showPageOf(QWidget *control)
    {
        if (!control->isVisible())
            uitest::tap(form->page() == NetworkParameterForm::kPageInterface ? form->nextArrow() : form->lastArrow());
    }

    // An entry as a user makes it: on the field's page, a tap on the field,
    // the keys of the keyboard it opens, OK. A text no key types (a line
    // break, a letter the keyboard lacks) is handed over as the keyboard
    // would hand it, to check the form's own refusal.
    void enter(const char *name, const QString &value)
    {
        TouchLabel *target = field(name);
        ASSERT_TRUE(target) << name;
        showPageOf(target);
        if (uitest::enterOnKeyboard(form.get(), target, value))
            return;
        target->setText(value);
        form->ReceiveValueFromKeyBoard(QLatin1String(name), value);
    }

    // Types a new secret into a masked field through the full keyboard and
    // confirms it with OK.
    void typeSecret(PasswordLineEditSet *secret, const QString &text)
    {
        showPageOf(secret);
        if (!uitest::tap(secret))
            return;
        ASSERT_TRUE(form->fullKeyboard());
        uitest::typeOnFullKeyboard(form->fullKeyboard(), text);
        uitest::tapKey(form->fullKeyboard(), QStringLiteral("pOk"));
    }

    // Every text any label or line edit of the form shows.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (QLabel *l : host->findChildren<QLabel *>())
            texts << l->text();
        for (QLineEdit *e : host->findChildren<QLineEdit *>())
            texts << e->text() << e->displayText();
        return texts;
    }

    testsupport::TempWorkTree tree;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<NetworkParameterForm> form;
};
