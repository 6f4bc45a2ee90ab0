// The default theme in a temporary working tree with a parameter file, a
// fake clock, the strict recording runner and the UI globals reset around
// each test; the dialogs are built on a 1280 x 800 host, as their openers'
// windows hold them.
#pragma once

#include "FakeClock.h"
#include "RecordingRunner.h"
#include "ScreenCheck.h"
#include "TempWorkTree.h"
#include "ThemeTree.h"

#include "CIniRW.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "widgets/TimerLabel.h"

#include <QDateTime>
#include <QSettings>
#include <gtest/gtest.h>
#include <memory>

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlobals();
        ASSERT_TRUE(uitest::loadDefaultTheme(tree));
        writeDcFile("[SYS]\npileCode=P1\nlanguage=0\n");
        host = uitest::makeHost();
    }
    void TearDown() override
    {
        host.reset();
        resetGlobals();
    }

    static void resetGlobals()
    {
        SpecSetting::unloadAllSetting();
        m_LanguageMap.clear();
        SYSTEM_UI_LANGUAGE = 0;
        iswichSetCVDEnable = OVERLAY_NONE;
        iPrilevel = 0;
    }

    void writeDcFile(const QByteArray &content)
    {
        ASSERT_TRUE(tree.writeFile(QStringLiteral("../setting/sys_param_DC.ini"), content));
    }
    // A key of sys_param_DC.ini as the file holds it; null when missing.
    QString dcValue(const QString &key) const
    {
        QSettings s(tree.path(QStringLiteral("../setting/sys_param_DC.ini")), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        return s.contains(key) ? s.value(key).toString() : QString();
    }
    void setDcValue(const QString &key, const QString &value)
    {
        CIniRW store;
        ASSERT_TRUE(store.IniFileWriteKey(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"), key, value));
    }

    // Runs a countdown down to its end, as its one-second timer would.
    static void runDown(TimerLabel *label)
    {
        for (int i = label->count(); i > 0; --i)
            label->handleSelfTimeoutEvent();
    }

    testsupport::TempWorkTree tree;
    testsupport::RecordingRunner runner;
    // Tuesday 5 March 2024, 14:07:30 local time.
    testsupport::FakeClock clock{QDateTime(QDate(2024, 3, 5), QTime(14, 7, 30)).toMSecsSinceEpoch()};
    testsupport::ScopedClock scopedClock{clock};
    std::unique_ptr<QWidget> host;
};
