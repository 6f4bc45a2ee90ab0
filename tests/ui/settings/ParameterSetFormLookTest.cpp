// The settings menu under the default theme, in both languages: every key in
// the theme, inside the 1280 x 800 panel, no text cut, entries readable and
// touchable; then the screenshots at levels 1 and 2 with the debug switch on.
#include "MenuFixture.h"

class MenuLook : public MenuTest {
protected:
    // The menu over its host after the factory screen's switches were set
    // (the factory screen hidden again, as after its return).
    static std::unique_ptr<QWidget> menuWith(int level, bool allSwitches)
    {
        auto h = uitest::makeHost();
        iPrilevel = 2;
        auto *m = new ParameterSetForm(h.get());
        QTest::mouseClick(m->entry(QStringLiteral("factoryLabel")), Qt::LeftButton);
        FactoryParameterForm *f = m->factoryForm();
        f->debugSwitch()->setChecked(true);
        if (allSwitches) {
            f->manualChargeSwitch()->setChecked(true);
            f->insulationSwitch()->setChecked(true);
        }
        f->hide();
        iPrilevel = level;
        m->initUIText();
        m->show();
        return h;
    }
    static QList<uitest::ScreenState> states()
    {
        return {
            {QStringLiteral("level1_debug"), [] { return menuWith(1, false); }},
            {QStringLiteral("level2_debug"), [] { return menuWith(2, false); }},
            {QStringLiteral("level2_every_entry"), [] { return menuWith(2, true); }},
        };
    }
};

TEST_F(MenuLook, CompleteInsideUncutReadableAndTouchableInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("ParameterSetForm"), states());
    uitest::expectReadableAndTouchable(QStringLiteral("ParameterSetForm"), states());
}

TEST_F(MenuLook, Screenshots)
{
    const QStringList files = uitest::shootScreens(QStringLiteral("ParameterSetForm"), states());
    EXPECT_EQ(files.size(), states().size() * uitest::languageCount());
}
