// The default theme in a temporary working tree, a pile of guns with their
// thread objects (not started), clean module records, and the module link
// (writer, reader and the module peer on 127.0.0.1) on demand.
#pragma once

#include "CcmModulePeer.h"
#include "Eventually.h"
#include "ModuleLinkUp.h"
#include "ScreenCheck.h"
#include "TempWorkTree.h"
#include "ThemeTree.h"

#include "SpecSetting.h"
#include "UiGlobals.h"
#include "ccm/CCM_ReadThread.h"
#include "ccm/CCM_WriteThread.h"
#include "gun/Charge_RunStopThread.h"
#include "records/ModuleInfo.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"

#include <QApplication>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

// Gives each test a fresh theme tree, two guns and cleared records, and takes them down in the
// reverse order. The module link is not part of SetUp(): a test that needs it calls startLink(),
// and TearDown() stops it in either case.
class MaintenanceScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the theme is loaded, because it unloads all settings.
        resetGlobals();
        ASSERT_TRUE(uitest::loadDefaultTheme(tree));
        setGuns(2);
    }
    void TearDown() override
    {
        // The link goes first, so that its threads are stopped before the guns and records are
        // cleared.
        stopLink();
        setGuns(0);
        resetGlobals();
    }

    static void resetGlobals()
    {
        SpecSetting::unloadAllSetting();
        m_LanguageMap.clear();
        SYSTEM_UI_LANGUAGE = 0;
        iScreen_size = 0;
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        for (auto &q : g_SYS_QunPARAM)
            q = _SYS_Qun_PARAM();
        moduleInfoUpdate([](_SYS_ModuleInfo &m) { m = _SYS_ModuleInfo(); });
        CUtil::clearAlarm43Cnt();
    }

    static void setGuns(int n)
    {
        // Deletes the objects of the previous call in every slot, so setGuns() can be called again
        // with a higher or lower number.
        for (int g = 0; g <= MAX_GUNS; ++g) {
            delete Charge_RunStop_Thread[gunIndex(0, g)];
            Charge_RunStop_Thread[gunIndex(0, g)] = nullptr;
        }
        g_SYS_pileparam[0].Qun_Cnt = uint8_t(n);
        // Slot 0 gets an object too: n = 2 fills slots 0, 1 and 2. For n = 0 the loop starts at 1
        // and creates none.
        for (int g = n > 0 ? 0 : 1; g <= n; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
    }
    // Null for a number above the last setGuns().
    static Charge_RunStopThread *gun(int g) { return Charge_RunStop_Thread[gunIndex(0, g)]; }

    // The theme file with some values replaced, loaded again.
    void loadThemeWith(const QList<QPair<QString, QString>> &replacements)
    {
        const QString path = tree.path(QStringLiteral("../setting/config_system.ini"));
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(in.readAll());
        in.close();
        for (const auto &r : replacements) {
            // A text that is not found would leave the theme unchanged, and the test would run
            // under the wrong layout unnoticed.
            ASSERT_TRUE(text.contains(r.first)) << qPrintable(r.first);
            text.replace(r.first, r.second);
        }
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
        // Closing writes out the buffered text before loadAllSetting() reads the file.
        out.close();
        SpecSetting::unloadAllSetting();
        m_LanguageMap.clear();
        ASSERT_TRUE(SpecSetting::loadAllSetting());
    }

    // The module link up against the peer.
    void startLink()
    {
        m_link = std::make_unique<testsupport::ModuleLinkUp>();
        m_link->onStop([this] { peer.close(); });
        const ::testing::AssertionResult up =
            m_link->start([this](quint16 port) { return peer.connectTo(port, 5000); });
        writer = m_link->writer();
        reader = m_link->reader();
        // Checked last, so writer and reader are set even when the link did not come up.
        ASSERT_TRUE(up);
    }
    void stopLink()
    {
        // Does nothing when no link was started. The two pointers are not owned here, so they are
        // cleared along with it.
        m_link.reset();
        writer = nullptr;
        reader = nullptr;
    }

    testsupport::TempWorkTree tree;
    testsupport::CcmModulePeer peer;
    CCM_WriteThread *writer = nullptr;
    CCM_ReadThread *reader = nullptr;

private:
    // Declared after peer and so destroyed before it, which the stop function needs because it
    // uses peer.
    std::unique_ptr<testsupport::ModuleLinkUp> m_link;
};
