// The default theme in a temporary working tree, the station clock fixed at
// noon on 1 March 2024, and the module records and UI globals reset around
// each test. Screens are opened as their openers do it, over a host window
// that stands for the opener.
#pragma once

#include "FakeClock.h"
#include "ScreenCheck.h"
#include "TempWorkTree.h"
#include "ThemeTree.h"

#include "ACEleMeterDataForm.h"
#include "MaintainSetForm.h"
#include "SpecSetting.h"
#include "TransmitSignals.h"
#include "UiGlobals.h"
#include "records/ModuleInfo.h"
#include "records/TextField.h"
#include "widgets/TouchLabel.h"

#include <QDateTime>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

class MaintenanceTest : public ::testing::Test {
protected:
    static qint64 noonMs() { return QDateTime(QDate(2024, 3, 1), QTime(12, 0)).toMSecsSinceEpoch(); }
    static QString daysAgo(int days) { return QDate(2024, 3, 1).addDays(-days).toString(QStringLiteral("yyyyMMdd")); }

    void SetUp() override
    {
        resetGlobals();
        ASSERT_TRUE(uitest::loadDefaultTheme(tree));
        resetRecords();
    }
    void TearDown() override
    {
        host.reset();
        resetRecords();
        resetGlobals();
    }

    static void resetGlobals()
    {
        SpecSetting::unloadAllSetting();
        m_LanguageMap.clear();
        SYSTEM_UI_LANGUAGE = 0;
        iswichSetCVDEnable = OVERLAY_NONE;
    }
    static void resetRecords()
    {
        acMeterInfoUpdate([](_SYS_ACMeter_info &m) { m = _SYS_ACMeter_info(); });
        acMeterCtrlUpdate([](_SYS_ACMeter_ctrlInfo &c) { c = _SYS_ACMeter_ctrlInfo(); });
        moduleInfoUpdate([](_SYS_ModuleInfo &i) { i = _SYS_ModuleInfo(); });
    }
    // The configuration the module reported last.
    static void reportSettings(uint8_t enable, uint8_t resolution, uint16_t ratio, const char *address)
    {
        acMeterInfoUpdate([&](_SYS_ACMeter_info &m) {
            m.ctrlInfo.Ctrl_ACMeterEnable = enable;
            m.ctrlInfo.Ctrl_ACMeterResoluRatio = resolution;
            m.ctrlInfo.Ctrl_ACMeterCurrentTransRate = ratio;
            copyText(m.ctrlInfo.Ctrl_ACMeterComAddr, address);
        });
    }

    void writeDc(const QByteArray &content) { ASSERT_TRUE(tree.writeFile("../setting/sys_param_DC.ini", content)); }
    // Read from the file's text: a QSettings reader in this process would
    // answer from its cache when a rewrite keeps the size and the second.
    QString dcKey(const QString &key) const
    {
        const QString text = QString::fromUtf8(tree.readFile(QStringLiteral("../setting/sys_param_DC.ini")));
        for (const QString &line : text.split(QLatin1Char('\n')))
            if (line.startsWith(key + QLatin1Char('=')))
                return line.mid(key.size() + 1).trimmed().remove(QLatin1Char('"'));
        return QString();
    }

    // The opener's steps; the settings menu gives the grant.
    MaintainSetForm *openMaintenance(bool grant)
    {
        if (!host)
            host = uitest::makeHost();
        MaintainSetForm *form = MaintainSetForm::Instance(host.get());
        if (grant)
            form->setMeterEditGrant(true);
        if (!form->refreshTimer()->isActive())
            form->refreshTimer()->start(1000);
        form->move(0, 0);
        form->initUIText();
        form->show();
        host->show();
        return form;
    }
    // The in-charge screen's steps.
    static void openMeterData(ACEleMeterDataForm *form)
    {
        if (!form->refreshTimer()->isActive())
            form->refreshTimer()->start(1000);
        form->initUIText();
        form->show();
    }
    // What a keyboard hands back for a field after a tap on it.
    static void type(MaintainSetForm *form, const char *field, const QString &value)
    {
        form->ReceiveValueFromKeyBoard(QLatin1String(field), value);
    }

    testsupport::TempWorkTree tree;
    testsupport::FakeClock clock{noonMs()};
    testsupport::ScopedClock scopedClock{clock};
    std::unique_ptr<QWidget> host;
};
