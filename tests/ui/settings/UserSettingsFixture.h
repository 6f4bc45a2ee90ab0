// The per-gun user settings under the default theme in a temporary working
// tree: sys_standard.ini through the configuration store, the gun parameter
// database with each gun's row loaded into its record, the module reader
// object (not started) for the parameter answer flag, and the UI globals
// reset around each test. The screen is built the way the settings menu
// builds it, for the gun count the test asks for.
#pragma once

#include "ScreenCheck.h"
#include "Taps.h"
#include "TempWorkTree.h"
#include "ThemeTree.h"

#include "AppUserFrame.h"
#include "CDb.h"
#include "SpecSetting.h"
#include "UiGlobals.h"
#include "UserParameterForm.h"
#include "ccm/CCM_ReadThread.h"
#include "dialogs/ConfirmMsgForm.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QComboBox>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace usertest {

inline void resetUiGlobals()
{
    SpecSetting::unloadAllSetting();
    m_LanguageMap.clear();
    SYSTEM_UI_LANGUAGE = 0;
    iPrilevel = 2;
    iAuxPowerEnable = 0;
    g_SYS_pileparam[0] = _SYS_pile_PARAM();
    for (auto &q : g_SYS_QunPARAM)
        q = _SYS_Qun_PARAM();
}

// Gives guns 1..guns their stored rows (created with the defaults) in the
// database and in their records.
inline void loadGunRecords(int guns)
{
    g_SYS_pileparam[0].Qun_Cnt = uint8_t(guns);
    CDb::initAllDb();
    for (int g = 1; g <= guns; ++g)
        CDb::loadGun_SYS_PARAM(g, 0, g_SYS_QunPARAM[gunIndex(0, g)]);
}

// One key of sys_standard.ini as the file holds it; empty when missing.
inline QString standardKey(const testsupport::TempWorkTree &tree, const QString &groupAndKey)
{
    QSettings s(tree.path(QStringLiteral("../setting/sys_standard.ini")), QSettings::IniFormat);
    s.setIniCodec("UTF-8");
    return s.value(groupAndKey).toString();
}

// One column of a gun's stored row, read from the database file itself.
inline int storedColumn(const testsupport::TempWorkTree &tree, int g, const char *column)
{
    int value = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("user_test_read"));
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
    QSqlDatabase::removeDatabase(QStringLiteral("user_test_read"));
    return value;
}

template <typename W>
W *part(QWidget *owner, const QString &name)
{
    W *w = owner->findChild<W *>(name);
    EXPECT_TRUE(w) << name.toStdString();
    return w;
}

} // namespace usertest

class UserSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        usertest::resetUiGlobals();
        ASSERT_TRUE(uitest::loadDefaultTheme(tree));
        tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[SYS]\ngun_cn1=0\n");
        reader = new CCM_ReadThread(0, QStringLiteral("ccm"));
        reader->paramAckFlag.store(1);
        CCM_RThread[0] = reader;
    }
    void TearDown() override
    {
        form.reset();
        CCM_RThread[0] = nullptr;
        delete reader;
        usertest::resetUiGlobals();
    }

    // The screen as the settings menu opens it, for `guns` guns.
    UserParameterForm *open(int guns, int level = 2)
    {
        iPrilevel = level;
        if (!form) {
            usertest::loadGunRecords(guns);
            form = std::make_unique<UserParameterForm>(nullptr);
        }
        form->initUIText();
        form->show();
        return form.get();
    }
    AppUserFrame *frame(int gun) const { return form->frame(gun); }
    TouchLabel *value(int gun, const char *name) const
    {
        return usertest::part<TouchLabel>(frame(gun), QLatin1String(name));
    }
    QComboBox *list(int gun, const char *name) const
    {
        return usertest::part<QComboBox>(frame(gun), QLatin1String(name));
    }
    _SYS_Qun_PARAM &record(int gun) { return g_SYS_QunPARAM[gunIndex(0, gun)]; }
    QString stored(const char *groupAndKey) const { return usertest::standardKey(tree, QLatin1String(groupAndKey)); }
    int column(int gun, const char *name) const { return usertest::storedColumn(tree, gun, name); }
    void tap(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton); }
    TouchLabel *cancelButton() const { return form->findChild<TouchLabel *>(QStringLiteral("cancelLabel")); }
    // An entry in a gun's panel as a user makes it: a tap on the field, the
    // keys of the keyboard it opens, OK. A text no key types is handed over
    // as the keyboard would hand it, to check the panel's own refusal.
    void enter(int gun, const char *name, const QString &entry)
    {
        TouchLabel *target = value(gun, name);
        ASSERT_TRUE(target) << name;
        if (!uitest::enterOnKeyboard(frame(gun), target, entry))
            handOver(gun, name, entry);
    }
    // An entry as the keyboard hands it over, for texts the field itself
    // lets no finger make: the panel's own check.
    void handOver(int gun, const char *name, const QString &entry)
    {
        value(gun, name)->setText(entry);
        frame(gun)->ReceiveValueFromKeyBoard(QLatin1String(name), entry);
    }
    // Catches what the screen sends to the header.
    QStringList *catchMessages()
    {
        messages = std::make_unique<QStringList>();
        QStringList *list = messages.get();
        QObject::connect(form.get(), &UserParameterForm::returnMessage, form.get(),
                         [list](const QString &m) { list->append(m); });
        return list;
    }

    testsupport::TempWorkTree tree;
    CCM_ReadThread *reader = nullptr;
    std::unique_ptr<UserParameterForm> form;
    std::unique_ptr<QStringList> messages;
};
