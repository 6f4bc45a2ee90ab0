// The default theme in a temporary working tree, a fake clock, a pile of
// guns with their run-time records (threads not started) and the UI globals
// reset around each test.
#pragma once

#include "FakeClock.h"
#include "RecordingRunner.h"
#include "ScreenCheck.h"
#include "TempWorkTree.h"
#include "ThemeTree.h"

#include "SpecSetting.h"
#include "UiGlobals.h"
#include "gun/Charge_RunStopThread.h"
#include "mainwidget.h"
#include "records/Constants.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "screens/ScreenFactory.h"
#include "startup/Startup.h"

#include <QDateTime>
#include <QLabel>
#include <QPixmap>
#include <gtest/gtest.h>
#include <memory>

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlobals();
        runner.expectAny(QStringLiteral("fltest_backlight")).expectAny(QStringLiteral("amixer"));
        // memory and disk use, looked at by the window's set-up and its tick
        runner.expectAny(QStringLiteral("free")).expectAny(QStringLiteral("df"));
        ASSERT_TRUE(uitest::loadDefaultTheme(tree));
        setGuns(2);
    }
    void TearDown() override
    {
        setGuns(0);
        resetGlobals();
    }

    static void resetGlobals()
    {
        SpecSetting::unloadAllSetting();
        m_LanguageMap.clear();
        SYSTEM_UI_LANGUAGE = 0;
        iswichSetCVDEnable = OVERLAY_NONE;
        iPrilevel = 0;
        ScreenFactory::clearMakers();
        registerScreens(); // the real prompt and start page, as start-up registers them
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        for (auto &q : g_SYS_QunPARAM)
            q = _SYS_Qun_PARAM();
        g_SYS_pileData[0].netType.store(0);
        g_SYS_pileData[0].netLinkUp.store(0);
        // the shelf page's tick counters and Modbus blink outlive a window
        CheckShelfGun_Cnt = 0;
        leftOrRight_flag = 0;
        shouModbusTCPFlash = 0;
        g_SYS_pileData[0].modbusLinkFlag.store(0);
    }

    // A pile of n guns, each with its run-time record.
    void setGuns(int n)
    {
        for (int g = 0; g <= MAX_GUNS; ++g) {
            delete Charge_RunStop_Thread[gunIndex(0, g)];
            Charge_RunStop_Thread[gunIndex(0, g)] = nullptr;
        }
        g_SYS_pileparam[0].Qun_Cnt = uint8_t(n);
        // gun 0 is the pile object
        for (int g = n > 0 ? 0 : 1; g <= n; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
    }

public:
    static Charge_RunStopThread *gun(int g) { return Charge_RunStop_Thread[gunIndex(0, g)]; }
    static void setGun(int g, int link, int status, int startTaken = 0)
    {
        gun(g)->AwaitingModuleLink.store(false);
        gun(g)->updateGunData([=](Gun_Data_struct &d) {
            d.R_GunLink = uint8_t(link);
            d.Work_Status = uint8_t(status);
            d.StartTaken = uint8_t(startTaken);
            d.R_SOC = 57;
        });
    }

    // The home screen as the main window shows it: background, header
    // area and the pages in the home body.
    static std::unique_ptr<mainwidget> makeHome()
    {
        auto home = std::make_unique<mainwidget>(QString(), nullptr);
        home->setWindowFlags(Qt::FramelessWindowHint);
        home->setGeometry(0, 0, uitest::kScreenWidth, uitest::kScreenHeight);
        home->setAutoFillBackground(true);
        QPalette pal = home->palette();
        pal.setBrush(QPalette::All, QPalette::Window, QBrush(QColor(SpecSetting::getMainBackground())));
        home->setPalette(pal);
        auto *background = new QLabel(home.get());
        background->setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/MLabel1")));
        background->setPixmap(QPixmap(SpecSetting::getPicture(QStringLiteral("mainwidget/MLabel1"))));
        background->setScaledContents(true);
        background->lower();
        home->m_body.setGeometry(SpecSetting::getRect(QStringLiteral("mainwidget/m_body")));
        home->InitHomesStacked();
        return home;
    }

    testsupport::TempWorkTree tree;
    // The main window sets the backlight and the loudspeaker level when built.
    testsupport::RecordingRunner runner;
    // Tuesday 5 March 2024, 14:07:30 local time.
    testsupport::FakeClock clock{QDateTime(QDate(2024, 3, 5), QTime(14, 7, 30)).toMSecsSinceEpoch()};
    testsupport::ScopedClock scopedClock{clock};
};
