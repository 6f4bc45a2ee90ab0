// The default theme in a temporary working tree, a pile of two guns with
// their thread objects (not started), the card thread object, the gun
// parameter database, and the UI globals reset around each test.
#pragma once

#include "ScreenCheck.h"
#include "TempWorkTree.h"
#include "ThemeTree.h"

#include "CDb.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "card/Card_ReadThread.h"
#include "gun/Charge_RunStopThread.h"
#include "records/Constants.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "widgets/TimerLabel.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>

// SetUp clears the globals, loads the theme and then creates the gun and card objects; TearDown
// goes the other way round. A derived fixture must call this SetUp before it builds a form.
class ChargingScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because it unloads settings and language texts; after loadDefaultTheme it
        // would throw the new theme away.
        resetGlobals();
        ASSERT_TRUE(uitest::loadDefaultTheme(tree));
        setGuns(2);
        card = new Card_ReadThread(0, QStringLiteral("card"));
        Card_RThread[0] = card;
    }
    void TearDown() override
    {
        // The slot is emptied before the delete, so it never points to a deleted object.
        Card_RThread[0] = nullptr;
        delete card;
        setGuns(0);
        resetGlobals();
    }

    static void resetGlobals()
    {
        SpecSetting::unloadAllSetting();
        m_LanguageMap.clear();
        SYSTEM_UI_LANGUAGE = 0;
        iswichSetCVDEnable = OVERLAY_NONE;
        iPassEnable = iVINEnable = iPassDelayEnable = 0;
        // The one switch here that is on by default.
        iAuxPowerEnable = 1;
        for (int g = 0; g < kPassLockSlots; ++g)
            iPassForbidden[g] = 0;
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        for (auto &q : g_SYS_QunPARAM)
            q = _SYS_Qun_PARAM();
        for (int g = 1; g <= 12; ++g) {
            CUtil::SetPSWStartFlag(g, false, QString());
            CUtil::SetVINStartFlag(g, false);
        }
    }

    void setGuns(int n)
    {
        // Goes through all slots, not just those of the last count, and nulls them, so calling it
        // again is harmless.
        for (int g = 0; g <= MAX_GUNS; ++g) {
            delete Charge_RunStop_Thread[gunIndex(0, g)];
            Charge_RunStop_Thread[gunIndex(0, g)] = nullptr;
        }
        g_SYS_pileparam[0].Qun_Cnt = uint8_t(n);
        // Slot 0 gets an object too: n = 2 creates 0, 1 and 2. For n = 0 the loop starts at 1 and
        // creates nothing, which is how TearDown uses it.
        for (int g = n > 0 ? 0 : 1; g <= n; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
    }
    static Charge_RunStopThread *gun(int g) { return Charge_RunStop_Thread[gunIndex(0, g)]; }

    // The gun parameter rows as start-up makes them.
    void makeGunRows()
    {
        CDb::initAllDb();
        for (int g = 1; g <= 2; ++g)
            CDb::loadGun_SYS_PARAM(g, 0, g_SYS_QunPARAM[gunIndex(0, g)]);
    }
    // One column of a gun's stored row, read from the file itself.
    int storedColumn(int g, const char *column)
    {
        // Stays -1 when the file, the column or the row cannot be read.
        int value = -1;
        {
            // The inner block destroys the query and the connection object before removeDatabase,
            // which Qt requires; otherwise it warns that the connection is still in use.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("charging_test_read"));
            db.setDatabaseName(tree.path(QStringLiteral("../db/Gun_SYS_PARAM.db")));
            if (db.open()) {
                QSqlQuery q(db);
                // A column name cannot be a bound value in SQL, so it is put into the text, while
                // the gun number is bound.
                q.prepare(QStringLiteral("SELECT %1 FROM Gun_PARAM WHERE Gun_cn = ? AND dc_ac_type = 0")
                              .arg(QLatin1String(column)));
                q.addBindValue(g);
                if (q.exec() && q.next())
                    value = q.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("charging_test_read"));
        return value;
    }

    static void tick(TimerLabel *label, int times)
    {
        // Calls the label's time-out handler directly, so 30 ticks take no real seconds.
        for (int i = 0; i < times; ++i)
            label->handleSelfTimeoutEvent();
    }

    testsupport::TempWorkTree tree;
    Card_ReadThread *card = nullptr;
};
