// The bill and the tariff chart under the default theme in a temporary
// working tree with a real charge history, two guns with their run-time
// records (threads not started), and the UI globals reset around each test.
// Charges are stored through the charge-history functions.
#pragma once

#include "ChargeThreadsTeardown.h"
#include "ScreenCheck.h"
#include "TempWorkTree.h"
#include "ThemeTree.h"

#include "CDb.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "gun/Charge_RunStopThread.h"
#include "records/Constants.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"

#include <QLabel>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class BillFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetGlobals();
        ASSERT_TRUE(uitest::loadDefaultTheme(tree));
        ASSERT_EQ(CDb::initAllDb(), 1);
        g_SYS_pileparam[0].Qun_Cnt = 2;
        for (int g = 0; g <= 2; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
    }
    void TearDown() override
    {
        testsupport::deleteChargeThreads(0);
        resetGlobals();
    }

    static void resetGlobals()
    {
        SpecSetting::unloadAllSetting();
        m_LanguageMap.clear();
        SYSTEM_UI_LANGUAGE = 0;
        iswichSetCVDEnable = OVERLAY_NONE;
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
    }

public:
    // A charge stored as running and then closed with the fields `fill`
    // sets; returns its id. `finish` false leaves it running.
    static uint32_t storeCharge(int gun, const std::function<void(Gun_Data_record &)> &fill, bool finish = true,
                                int pile = 0)
    {
        auto r = std::make_unique<Gun_Data_record>();
        r->Gun_cn = uint8_t(gun);
        r->charging_flag = 1;
        r->upload = 2;
        const uint32_t id = CDb::saveCharge_record(*r, pile);
        EXPECT_NE(id, 0u);
        if (fill)
            fill(*r);
        r->charging_flag = finish ? 0 : 1;
        EXPECT_EQ(CDb::updataCharge_record_onlyUpload(*r, pile), id);
        return id;
    }

    // A tariff period "hhmm" .. "hhmm" with its energy and costs.
    static _Gun_48_Period_time_record period(int startHour, int startMinute, int endHour, int endMinute,
                                             uint32_t energyWh, uint32_t electricCost, uint32_t serviceCost)
    {
        _Gun_48_Period_time_record p{};
        std::snprintf(p.start_time, sizeof p.start_time, "%02d%02d", startHour, startMinute);
        std::snprintf(p.end_time, sizeof p.end_time, "%02d%02d", endHour, endMinute);
        p.charge_energy = energyWh;
        p.electric_cost = electricCost;
        p.service_cost = serviceCost;
        return p;
    }

    // Half-hour slot n of the day as a period, energy n + 1 Wh x 100.
    static _Gun_48_Period_time_record slot(int n)
    {
        return period(n / 2, n % 2 * 30, (n + 1) / 2 % 24, (n + 1) % 2 * 30, uint32_t(n + 1) * 100, 1000, 1000);
    }

    // The gun's running charge in its thread object.
    static void setRunning(int gun, const std::function<void(Gun_Data_record &)> &change)
    {
        Charge_RunStop_Thread[gunIndex(0, gun)]->updateChargeRecord(change);
    }

    static QString text(QWidget *form, const char *name)
    {
        auto *label = form->findChild<QLabel *>(QLatin1String(name));
        EXPECT_NE(label, nullptr) << name;
        return label ? label->text() : QStringLiteral("<none>");
    }

    testsupport::TempWorkTree tree;
};
