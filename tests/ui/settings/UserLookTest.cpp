// The per-gun settings under the default theme, in both languages, twelve
// guns: every key is in the theme, everything lies inside the 1280 x 800
// panel, no text is cut, touch targets are large enough; then the
// screenshots of pages 1 and 3 at levels 1 and 2.
#include "UserSettingsFixture.h"

class UserLook : public UserSettingsTest {
protected:
    void SetUp() override
    {
        UserSettingsTest::SetUp();
        iAuxPowerEnable = 1;
        tree.writeFile(QStringLiteral("../setting/sys_standard.ini"),
                       "[SYS]\ngun_cn1=0\ngun_cn2=1\ngun_cn3=2\ngun_cn4=4\ngun_cn9=0\ngun_cn10=3\n"
                       "[EMeterFactory]\ngun_cn1=1\ngun_cn9=2\n"
                       "[EMeterComAddr]\ngun_cn1=0A1B2C3D4E5F\ngun_cn9=000000000123\n[AuxVoltage]\ngun_cn1=1\n");
        usertest::loadGunRecords(12);
        for (int g = 1; g <= 12; ++g) {
            record(g).Gun_Max_PW.store(g * 30);
            record(g).Gun_Max_Cur.store(2500);
            record(g).Qun_Link_Charging_enable = uint8_t(g % 2);
        }
    }

    static std::unique_ptr<QWidget> page(int level, int pageNo)
    {
        auto host = uitest::makeHost();
        iPrilevel = level;
        auto *f = new UserParameterForm(host.get());
        f->initUIText();
        f->show();
        host->show();
        // the down arrow turns a page
        for (int p = 1; p < pageNo; ++p)
            uitest::tap(f->findChild<TouchLabel *>(QStringLiteral("DownLabel")));
        return host;
    }
    static QList<uitest::ScreenState> states()
    {
        return {
            {QStringLiteral("level2_page1"), [] { return page(2, 1); }},
            {QStringLiteral("level2_page3"), [] { return page(2, 3); }},
            {QStringLiteral("level1_page1"), [] { return page(1, 1); }},
            {QStringLiteral("level1_page3"), [] { return page(1, 3); }},
        };
    }
};

TEST_F(UserLook, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("UserParameterForm"), states());
    uitest::expectReadableAndTouchable(QStringLiteral("UserParameterForm"), states());
}

TEST_F(UserLook, Screenshots)
{
    const QStringList files = uitest::shootScreens(QStringLiteral("UserParameterForm"), states());
    EXPECT_EQ(files.size(), states().size() * uitest::languageCount());
}
