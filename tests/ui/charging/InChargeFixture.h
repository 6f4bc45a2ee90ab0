// The in-charge screen on the charging screens' fixture: the screen opened
// for a gun as its openers open it, and its labels read by name.
#pragma once

#include "ChargingFixture.h"

#include "ChargingValueText.h"
#include "StopPasswordGuard.h"
#include "ZulChagringForm.h"

#include <QLabel>
#include <QTimer>
#include <functional>

class InChargeTest : public ChargingScreenTest {
protected:
    void SetUp() override
    {
        ChargingScreenTest::SetUp();
        stopguard::resetAll();
        ZulChagringForm::resetCounters();
        setStandards(0, 0);
        tree.writeFile(QStringLiteral("../setting/sys_param_DC.ini"), "[SYS]\ninsulation_warning_en=1\n");
    }
    void TearDown() override
    {
        stopguard::resetAll();
        ZulChagringForm::resetCounters();
        ChargingScreenTest::TearDown();
    }

    void setStandards(int gun1, int gun2)
    {
        tree.writeFile(QStringLiteral("../setting/sys_standard.ini"),
                       QStringLiteral("[SYS]\ngun_cn1=%1\ngun_cn2=%2\n").arg(gun1).arg(gun2).toUtf8());
    }

    // A charging gun; `change` fills in the rest.
    static void charging(int g, const std::function<void(Gun_Data_struct &)> &change = nullptr)
    {
        gun(g)->updateGunData([&](Gun_Data_struct &d) {
            d.Work_Status = WORK_CHARGING;
            if (change)
                change(d);
        });
    }

    // Opened as the home screen opens it: gun, texts, timer, shown, overlay 1.
    static ZulChagringForm *open(QWidget *host, int g, ZulChagringForm *form = nullptr)
    {
        if (!form)
            form = new ZulChagringForm(g, host);
        form->setGunNo(g);
        form->initUIText(false);
        if (!form->updateTimer()->isActive())
            form->updateTimer()->start(1000);
        form->show();
        if (host && !host->isVisible())
            host->show();
        iswichSetCVDEnable = OVERLAY_SCREEN;
        return form;
    }

    static QLabel *label(QWidget *form, const char *name)
    {
        auto *l = form->findChild<QLabel *>(QLatin1String(name));
        EXPECT_NE(l, nullptr) << name;
        return l;
    }
    static QString text(QWidget *form, const char *name)
    {
        QLabel *l = label(form, name);
        return l ? l->text() : QStringLiteral("<none>");
    }
    static bool shown(QWidget *form, const char *name)
    {
        QLabel *l = label(form, name);
        return l && !l->isHidden();
    }
};
