// The settings menu over a 1280 x 800 host that stands for the main window,
// in the factory form's working tree (parameter and gun-standard files, gun
// parameter database, three guns with their thread objects, the module
// reader object), with every screen registered as start-up registers it.
#pragma once

#include "FactoryFixture.h"

#include "ParameterSetForm.h"
#include "Startup.h"
#include "TransmitSignals.h"
#include "screens/ScreenFactory.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchButton.h"

#include <QTest>

class MenuTest : public FactoryFormTest {
protected:
    void SetUp() override
    {
        FactoryFormTest::SetUp();
        ScreenFactory::clearMakers();
        registerScreens();
        iswichSetCVDEnable = OVERLAY_NONE;
    }
    void TearDown() override
    {
        // The menu takes its screens and the single instances it holds with it.
        host.reset();
        ScreenFactory::clearMakers();
        FactoryFormTest::TearDown();
    }

    // Built once, then opened as the main window opens it after the password.
    ParameterSetForm *openMenu(int level)
    {
        iPrilevel = level;
        if (!host) {
            host = uitest::makeHost();
            menu = new ParameterSetForm(host.get());
            host->show();
        }
        menu->initUIText();
        menu->show();
        return menu;
    }
    TouchLabel *entry(const char *name) const
    {
        TouchLabel *label = menu->entry(QLatin1String(name));
        EXPECT_TRUE(label) << name;
        return label;
    }
    void tap(const char *name) const { QTest::mouseClick(entry(name), Qt::LeftButton); }
    // The entries shown in the open menu, in construction order.
    QStringList shownEntries() const
    {
        QStringList names;
        for (const char *name :
             {"networkLabel", "factoryLabel", "userLabel", "blindchargeLabel", "vlabFostory", "vlabPower",
              "vlabInsulDete", "vlabMaintain", "vlabModuleInfo", "vlaAlarm", "cancelLabel"})
            if (entry(name)->isVisibleTo(menu))
                names << QLatin1String(name);
        return names;
    }
    // The factory screen opened from the menu, with its switches.
    FactoryParameterForm *factory()
    {
        tap("factoryLabel");
        FactoryParameterForm *f = menu->factoryForm();
        EXPECT_TRUE(f);
        return f;
    }
    static QRect themeRect(const char *name)
    {
        return SpecSetting::getRect(QStringLiteral("ParameterSetForm/") + QLatin1String(name));
    }

    std::unique_ptr<QWidget> host;
    ParameterSetForm *menu = nullptr;
};
