// The main window with its timer stopped, so that tests drive the tick; the
// card thread object (not started), the security events raised, and the
// screens the window opened.
#pragma once

#include "ShellFixture.h"

#include "Eventually.h"
#include "Taps.h"

#include "CIniRW.h"
#include "UHeaderForm.h"
#include "card/Card_ReadThread.h"
#include "ccm/CcmLog.h"
#include "records/PileData.h"
#include "runtime/SecurityEvents.h"
#include "widgets/TouchLabel.h"

#include <QMutex>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <cstring>

class HomeTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        ccm::setLogSink([](const QString &, int, const QString &, const QString &, const QString &) {});
        clearCardSlots();
        card = new Card_ReadThread(0, QStringLiteral("card"));
        Card_RThread[0] = card;
        resetTickGlobals();
        tcu::installSecurityEventSender(this, [this](int id) {
            QMutexLocker lock(&eventLock);
            events << id;
        });
    }
    void TearDown() override
    {
        tcu::removeSecurityEventSender(this);
        Card_RThread[0] = nullptr;
        delete card;
        clearCardSlots();
        resetTickGlobals();
        ccm::setLogSink(nullptr);
        ShellTest::TearDown();
    }

    static void resetTickGlobals()
    {
        isCardActive = 0;
        isMemExhaustion = 0;
        iIsFromMainUI = 0;
        for (int g = 0; g < kPassLockSlots; ++g)
            iPassForbidden[g] = iPassForbidden_mir[g] = iPassForbidden_delay[g] = iPassWordLockCnt_mir[g] = 0;
    }
    static void clearCardSlots()
    {
        _SYS_pile_Data &pd = g_SYS_pileData[0];
        for (int s = 0; s < PILE_SLOTS; ++s) {
            pd.Received_cardStartup[s].store(0);
            pd.Received_cardMode[s].store(0);
            pd.Received_cardType[s].store(0);
            std::memset(pd.Received_cardNumber[s], 0, ID_TOKEN_SIZE);
            std::memset(pd.Received_cardNumberPHY[s], 0, ID_TOKEN_SIZE);
        }
    }
    // A card swiped with no gun named, as the module reader stores it.
    static void swipeAtPile(const char *number)
    {
        _SYS_pile_Data &pd = g_SYS_pileData[0];
        std::memset(pd.Received_cardNumber[0], 0, ID_TOKEN_SIZE);
        std::strncpy(pd.Received_cardNumber[0], number, ID_TOKEN_SIZE - 1);
        pd.Received_cardType[0].store(4);
        pd.Received_cardMode[0].store(1);
        pd.Received_cardStartup[0].store(1);
    }

    std::unique_ptr<mainwidget> build(const QString &dcIni = QString())
    {
        if (!dcIni.isNull())
            tree.writeFile(QStringLiteral("../setting/sys_param_DC.ini"), dcIni.toUtf8());
        auto w = std::make_unique<mainwidget>(QStringLiteral("main.widget"), nullptr);
        w->setupUI();
        w->m_tickTimer->stop();
        return w;
    }
    // One timeout of the window's own timer: its four steps in order.
    static void tick(mainwidget &w, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QMetaObject::invokeMethod(w.m_tickTimer, "timeout");
    }
    // The shown screen of that window title, or null.
    static QWidget *shown(mainwidget &w, const char *title)
    {
        for (QWidget *child : w.findChildren<QWidget *>())
            if (child->windowTitle() == QLatin1String(title) && !child->isHidden())
                return child;
        return nullptr;
    }
    // The screens shown over the home screen (the header bar is part of it).
    static std::string shownTitles(mainwidget &w)
    {
        QStringList titles;
        for (QWidget *child : w.findChildren<QWidget *>())
            if (!child->windowTitle().isEmpty() && !child->isHidden() && child != w.pUHeaderForm)
                titles << child->windowTitle();
        return titles.join(QLatin1Char(',')).toStdString();
    }
    // A finger on the gun's tile of the home page.
    static void tapTile(mainwidget &w, int g)
    {
        auto *tile = w.findChild<QPushButton *>(QStringLiteral("btn%1").arg(g));
        ASSERT_NE(tile, nullptr) << "tile " << g;
        uitest::tap(tile);
    }
    static bool settingsButtonEnabled(mainwidget &w) { return w.pUHeaderForm->settingsButton->isEnabled(); }

    // Once the module link is up and the module reports: the card thread and
    // the gun threads of two guns run as at a station. A starting gun takes
    // the last stored meter value until the module's next report: here, as
    // at a station, the module's own.
    ::testing::AssertionResult startStationThreads()
    {
        CCMheartBeat_LossCnt.store(0);
        if (!testsupport::eventually([] { return gun(1)->gunDataCopy().R_DataFresh != 0; }))
            return ::testing::AssertionFailure() << "no report of the module";
        for (int g = 1; g <= 2; ++g)
            g_SYS_QunPARAM[gunIndex(0, g)].lastDBValue = 250000;
        card->start();
        for (int g = 0; g <= 2; ++g)
            gun(g)->start();
        return ::testing::AssertionSuccess();
    }

    QString dcValue(const QString &key) const
    {
        QSettings s(tree.path(QStringLiteral("../setting/sys_param_DC.ini")), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        return s.value(key, QStringLiteral("<missing>")).toString();
    }
    void setDcValue(const QString &group, const QString &key, const QVariant &value)
    {
        CIniRW ini;
        ASSERT_TRUE(ini.IniFileWriteKey(QStringLiteral("../setting/sys_param_DC.ini"), group, key, value));
    }
    QList<int> raised()
    {
        QMutexLocker lock(&eventLock);
        return events;
    }
    void clearRaised()
    {
        QMutexLocker lock(&eventLock);
        events.clear();
    }

    Card_ReadThread *card = nullptr;
    QMutex eventLock;
    QList<int> events;
};
