// The factory form under the default theme in a temporary working tree: a
// real parameter file and gun-standard file through the configuration store,
// the gun parameter database, a pile of three guns with their thread objects
// (not started), the module reader object, and the UI globals reset around
// each test. The form is built the way the settings menu builds it.
#pragma once

#include "ChargeThreadsTeardown.h"
#include "RecordingRunner.h"
#include "ScreenCheck.h"
#include "Taps.h"
#include "TempWorkTree.h"
#include "ThemeTree.h"

#include "CDb.h"
#include "FactoryParameterForm.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "ccm/CCM_ReadThread.h"
#include "gun/Charge_RunStopThread.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "records/QunParam.h"
#include "records/SharedStatics.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "widgets/TouchLabel.h"

#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <memory>

class FactoryFormTest : public ::testing::Test {
protected:
    static constexpr int kGuns = 3;
    static constexpr const char *kParams =
        "[SYS]\nQun_Cnt=3\npile_Max_PW=120\nPile_Max_Cur=2000\npile_StopCharging_lowCurrent=10\n"
        "SYS_officetime=480\nbacklightVol=100\nsoc_strategy_value=90\nchargePointVendor=Acme\n"
        "chargeBoxSerialNumber=BOX-1\njap_check_en=0\n[Enable]\nstrategy_Con_Enable=0\n";

    void SetUp() override
    {
        resetGlobals();
        ASSERT_TRUE(uitest::loadDefaultTheme(tree));
        writeParams(kParams);
        tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[SYS]\ngun_cn1=0\ngun_cn2=3\ngun_cn3=3\n");
        g_SYS_pileparam[0].Qun_Cnt = kGuns;
        CDb::initAllDb();
        for (int g = 1; g <= kGuns; ++g) {
            CDb::loadGun_SYS_PARAM(g, 0, g_SYS_QunPARAM[gunIndex(0, g)]);
            CDb::saveGun_SYS_PARAM(g, 0, QStringLiteral("Check_Qun_Mod"), 0);
        }
        for (int g = 0; g <= kGuns; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
        reader = new CCM_ReadThread(0, QStringLiteral("ccm"));
        reader->paramAckFlag.store(1);
        CCM_RThread[0] = reader;
    }
    void TearDown() override
    {
        form.reset();
        CCM_RThread[0] = nullptr;
        delete reader;
        testsupport::deleteChargeThreads(0);
        resetGlobals();
    }

    static void resetGlobals()
    {
        SpecSetting::unloadAllSetting();
        m_LanguageMap.clear();
        SYSTEM_UI_LANGUAGE = 0;
        iPrilevel = 2;
        iPassEnable = iVINEnable = iDoubleEnable = 0;
        iBMSSelEnable = iAuxPowerEnable = 0;
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        for (auto &q : g_SYS_QunPARAM)
            q = _SYS_Qun_PARAM();
        strMemoryUseRate = QStringLiteral("41.20 %");
        strHarddiskUseRate = QStringLiteral("12.05 %");
    }

    // The limits as SetUp writes them, 7 in the record's limit fields, the
    // module's parameter answer pending no more.
    void resetFileAndRecord()
    {
        writeParams(kParams);
        g_SYS_pileparam[0].pile_Max_PW = 7;
        g_SYS_pileparam[0].Pile_Max_Cur = 7;
        g_SYS_pileparam[0].pile_StopCharging_lowCurrent = 7;
        reader->paramAckFlag.store(1);
    }
    void writeParams(const QByteArray &content)
    {
        tree.writeFile(QStringLiteral("../setting/sys_param_DC.ini"), content);
    }
    // One key of the parameter file as the file holds it (empty when missing).
    QString stored(const QString &group, const QString &key) const
    {
        QSettings s(tree.path(QStringLiteral("../setting/sys_param_DC.ini")), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        const QVariant v = s.value(group + QLatin1Char('/') + key);
        return v.type() == QVariant::StringList ? v.toStringList().join(QLatin1Char(',')) : v.toString();
    }
    bool hasKey(const QString &group, const QString &key) const
    {
        QSettings s(tree.path(QStringLiteral("../setting/sys_param_DC.ini")), QSettings::IniFormat);
        return s.contains(group + QLatin1Char('/') + key);
    }
    // One column of a gun's stored row, read from the database file itself.
    int storedColumn(int g, const char *column) const
    {
        int value = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("factory_test_read"));
            db.setDatabaseName(tree.path(QStringLiteral("../db/Gun_SYS_PARAM.db")));
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT %1 FROM Gun_PARAM WHERE Gun_cn = ? AND dc_ac_type = 0")
                              .arg(QLatin1String(column)));
                q.addBindValue(g);
                if (q.exec() && q.next())
                    value = q.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("factory_test_read"));
        return value;
    }

    // The form as the settings menu opens it: built, texts set, shown.
    FactoryParameterForm *open(int level = 2)
    {
        iPrilevel = level;
        if (!form)
            form = std::make_unique<FactoryParameterForm>(QStringLiteral("FactoryParameterForm"), nullptr);
        form->initUIText();
        form->show();
        return form.get();
    }
    template <typename W>
    W *child(const char *name) const
    {
        W *w = form->findChild<W *>(QLatin1String(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    QString shown(const char *name) const { return child<TouchLabel>(name)->text(); }
    // Turns the pages with the arrows until the control is on the screen.
    void showPageOf(QWidget *control)
    {
        for (int turn = 0; control && !control->isVisible() && turn < FactoryParameterForm::kLastPage; ++turn)
            uitest::tap(
                child<TouchLabel>(form->currentPage() < FactoryParameterForm::kLastPage ? "vlabNext" : "vlabLast"));
    }
    // An entry as a user makes it: on the field's page, a tap on the field,
    // the keys of the keyboard it opens, OK. A text no key types is handed
    // over as the keyboard would hand it, to check the form's own refusal.
    void enter(const QString &name, const QString &entry)
    {
        TouchLabel *target = form->findChild<TouchLabel *>(name);
        ASSERT_TRUE(target) << qPrintable(name);
        showPageOf(target);
        if (uitest::enterOnKeyboard(form.get(), target, entry))
            return;
        target->setText(entry);
        form->ReceiveValueFromKeyBoard(name, entry);
    }
    // Catches what the form sends to the header.
    QStringList *catchMessages()
    {
        auto *list = new QStringList;
        messages.reset(list);
        QObject::connect(form.get(), &FactoryParameterForm::returnMessage, form.get(),
                         [list](const QString &m) { list->append(m); });
        return list;
    }

    testsupport::TempWorkTree tree;
    CCM_ReadThread *reader = nullptr;
    std::unique_ptr<FactoryParameterForm> form;
    std::unique_ptr<QStringList> messages;
};
