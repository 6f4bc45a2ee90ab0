// The authorisation list screen under the default theme in both languages:
// with entries and empty, one-click start on and off, the keyboard open;
// every key present, everything inside the display, no text cut, texts
// readable and targets touchable; then the screenshots. The screen factory
// gives the real screen once start-up has registered it.
#include "AuthListFixture.h"

#include "Startup.h"
#include "screens/ScreenFactory.h"
#include "widgets/SwitchButton.h"

namespace {

class AuthListLook : public AuthListTest {
protected:
    // The factory settings screen's child in the main window's screen area.
    std::unique_ptr<QWidget> screen(bool oneClick, bool withEntries, bool keyboard = false)
    {
        CDb::clearLocalList(0);
        if (withEntries) {
            const char *const tags[] = {"04A2B9C31F5E80", "OPERATOR-0042", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"};
            for (const char *tag : tags) {
                clock.advanceMs(1000);
                CDb::UpdateAuthorizationRecord(0, QLatin1String(tag), 0);
            }
        }
        g_SYS_pileparam[0].one_click_start = oneClick ? 1 : 0;
        writeDc(oneClick ? "[SYS]\none_click_start=1\none_click_passWord=Oc2-clickSecret\n"
                         : "[SYS]\none_click_start=0\n");
        auto window = uitest::makeHost();
        auto *factory = new QWidget(window.get());
        factory->setGeometry(SpecSetting::getRect(QStringLiteral("FactoryParameterForm/FactoryParameterForm")));
        auto *form = new SetAuthListForm(factory);
        form->initUIText();
        form->GetDataFromDB();
        form->show();
        if (keyboard)
            form->on_TouchLabel_clicked(QStringLiteral("vlabAuthId"));
        window->show();
        return window;
    }
    QList<uitest::ScreenState> states()
    {
        return {
            {QStringLiteral("entries_one_click_on"), [this] { return screen(true, true); }},
            {QStringLiteral("entries_one_click_off"), [this] { return screen(false, true); }},
            {QStringLiteral("empty_one_click_off"), [this] { return screen(false, false); }},
            {QStringLiteral("empty_one_click_on"), [this] { return screen(true, false); }},
            {QStringLiteral("keyboard_open"), [this] { return screen(true, true, true); }},
        };
    }
};

} // namespace

TEST_F(AuthListLook, CompleteInsideUncutReadableInBothLanguages)
{
    setClient(Ocpp201);
    uitest::expectScreensClean(QStringLiteral("SetAuthListForm"), states());
    uitest::expectReadableAndTouchable(QStringLiteral("SetAuthListForm"), states());
    EXPECT_EQ(uitest::shootScreens(QStringLiteral("SetAuthListForm"), states()).size(),
              states().size() * uitest::languageCount());
}

TEST_F(AuthListLook, FactoryGivesTheRealScreenAfterRegistration)
{
    ScreenFactory::clearMakers();
    registerScreens();
    host = uitest::makeHost();
    ISetAuthListForm *made = ScreenFactory::setAuthListForm.make(host.get());
    ScreenFactory::clearMakers();
    ASSERT_TRUE(made);
    EXPECT_TRUE(qobject_cast<SetAuthListForm *>(made));
    EXPECT_EQ(made->windowTitle(), QStringLiteral("SetAuthListForm"));
    EXPECT_EQ(made->parentWidget(), host.get());
}
