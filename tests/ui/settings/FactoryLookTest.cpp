// The factory form under the default theme, in both languages: every key is
// in the theme, everything lies inside the 1280 x 800 panel and no text is
// cut; then the screenshots of page 0 at both levels with the debug switch
// on, and of page 1.
#include "FactoryFixture.h"

#include "widgets/SwitchButton.h"

class FactoryLook : public FactoryFormTest {
protected:
    void SetUp() override
    {
        FactoryFormTest::SetUp();
        writeParams("[SYS]\nQun_Cnt=3\npile_Max_PW=360\nPile_Max_Cur=2500\npile_StopCharging_lowCurrent=10\n"
                    "SYS_officetime=480\nbacklightVol=180\nsoc_strategy_value=95\nchargeBoxSerialNumber=TCU-BOX-0042\n"
                    "chargePointModel=DC-360\nchargePointSerialNumber=SN-2026-0042\nchargePointVendor=Volta\n"
                    "meterSerialNumber=M-55871\nmeterType=DC-EM\nqrCode=pay.example/p7\n");
        g_SYS_pileparam[0].Insulation_selfcheck_en = 1;
        iPassEnable = iVINEnable = 1;
        reader->CCM_Version.store(1023);
        reader->CCM_SubVersion.store(4);
    }

    // The form inside the 1280 x 800 host, as the settings menu shows it.
    static std::unique_ptr<QWidget> page(int level, int pageNo)
    {
        auto host = uitest::makeHost();
        iPrilevel = level;
        auto *f = new FactoryParameterForm(QStringLiteral("FactoryParameterForm"), host.get());
        f->findChild<SwitchButton *>(QStringLiteral("pSwitchDebug"))->setChecked(true);
        f->initUIText();
        f->show();
        host->show();
        if (pageNo == 1)
            uitest::tap(f->findChild<TouchLabel *>(QStringLiteral("vlabNext")));
        return host;
    }
    static QList<uitest::ScreenState> states()
    {
        return {
            {QStringLiteral("page0_level2_debug"), [] { return page(2, 0); }},
            {QStringLiteral("page0_level1_debug"), [] { return page(1, 0); }},
            {QStringLiteral("page1_media"), [] { return page(2, 1); }},
        };
    }
};

TEST_F(FactoryLook, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("FactoryParameterForm"), states());
}

TEST_F(FactoryLook, TouchTargets)
{
    auto host = page(2, 0);
    for (QWidget *w : host->findChildren<QWidget *>()) {
        const bool touched = w->inherits("TouchLabel") || w->inherits("SwitchButton") || w->inherits("QPushButton");
        if (!touched || !w->isVisible())
            continue;
        const QString name = w->objectName();
        // The memory and disk values refresh on a tap but are read, not operated.
        if (name == QLatin1String("vlabMemoryValue") || name == QLatin1String("vlabHarddiskValue"))
            continue;
        EXPECT_GE(w->width(), 48) << name.toStdString();
        EXPECT_GE(w->height(), 48) << name.toStdString();
    }
}

TEST_F(FactoryLook, Screenshots)
{
    const QStringList files = uitest::shootScreens(QStringLiteral("FactoryParameterForm"), states());
    EXPECT_EQ(files.size(), states().size() * uitest::languageCount());
}
