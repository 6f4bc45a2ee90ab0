// The header, the home pages and the screens the factory makes, under the
// default theme in both languages: every key present, everything inside the
// 1280 x 800 display, no text cut; then their screenshots. The registered
// screens carry their titles and keep what their openers give them.
#include "ShellFixture.h"

#include "UHeaderForm.h"
#include "widgets/DialogBackdrop.h"
#include "widgets/TimerLabel.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// The home screen with its header; gun states set by the caller.
std::unique_ptr<QWidget> homeWithHeader(bool prompt = false, int page = 0)
{
    // The home window owns the header through its parent pointer, so the caller frees both by
    // dropping the returned pointer. Gun records have to be set before this call, because the
    // pages are built inside makeHome().
    std::unique_ptr<mainwidget> home = ShellTest::makeHome();
    auto *header =
        new UHeaderForm(QString(), SpecSetting::getRect(QStringLiteral("mainwidget/pUHeaderForm")), home.get());
    // The page number is only compared with 0: any positive value gives a single scroll step, so
    // passing 2 would land on the same page as passing 1.
    if (page > 0)
        home->ReceiveScrollHomeSingal(1);
    if (prompt) {
        // The overlay flag is a global shared with the other screens. It is put to OVERLAY_NONE
        // before the click so the handler starts from a known state, and again afterwards so an
        // open prompt does not carry over into the next window built.
        iswichSetCVDEnable = OVERLAY_NONE;
        header->on_MBtnSetCVD_clicked();
        iswichSetCVDEnable = OVERLAY_NONE;
    }
    return home;
}

// Builds a header on a bare host, without the home pages. The message argument is a key for
// SpecSetting::getMsg, not the text itself; null leaves the header without a message.
std::unique_ptr<QWidget> headerAlone(int netType, bool up, const char *message)
{
    // Both values are stored before the header is constructed, so it can take them up from the
    // start. They stay in the pile record after the return; the fixture resets them around each
    // test, not between two states of one test.
    g_SYS_pileData[0].netType.store(uint8_t(netType));
    g_SYS_pileData[0].netLinkUp.store(up ? 1 : 0);
    auto host = uitest::makeHost();
    auto *header =
        new UHeaderForm(QString(), SpecSetting::getRect(QStringLiteral("mainwidget/pUHeaderForm")), host.get());
    if (message)
        header->ReceiveErrorMessageSingal(SpecSetting::getMsg(QLatin1String(message)));
    return host;
}

// Wraps a maker that takes a parent and returns a screen. The host is returned rather than the
// screen, since it is the parent and must outlive it. The explicit show() clears the screen's own
// hidden flag, so it appears whenever the host does.
template <class Make>
std::unique_ptr<QWidget> shownOnHost(Make make)
{
    auto host = uitest::makeHost();
    QWidget *screen = make(host.get());
    screen->show();
    return host;
}

class ShellScreens : public ShellTest {
protected:
    // setGun leaves Fault_Code alone, so the code is written in a second update. Gun records live
    // on from one state to the next within a test; passing 0 is therefore meaningful, as it wipes
    // a code such as 12 left by an earlier state.
    static void setGunWithFault(int g, int link, int status, int faultCode)
    {
        setGun(g, link, status);
        gun(g)->updateGunData([=](Gun_Data_struct &d) { d.Fault_Code = uint16_t(faultCode); });
    }
    // Lists each state as a name and a function that builds its window. Nothing is built here: the
    // globals are set inside the functions, just before the window that needs them, so a state
    // does not depend on the one run before it for its gun link and status. The list holds 18
    // entries: 3 headers, 10 homes and 5 registered screens.
    QList<uitest::ScreenState> states()
    {
        QList<uitest::ScreenState> list = {
            {QStringLiteral("header_ethernet_up"), [] { return headerAlone(0, true, nullptr); }},
            {QStringLiteral("header_4g_down_message"), [] { return headerAlone(1, false, "mainwidget.vMessage1"); }},
            {QStringLiteral("header_other_down_long_message"),
             [] { return headerAlone(5, false, "mainwidget.vMessage3"); }},
            {QStringLiteral("home_idle"),
             [] {
                 setGun(1, 0, 0);
                 setGun(2, 0, 0);
                 return homeWithHeader();
             }},
            {QStringLiteral("home_charging"),
             [] {
                 // Arguments are gun, link and work status: gun 1 is connected with status 2, the
                 // charging one, while gun 2 is connected with status 0 and so merely plugged in.
                 setGun(1, 1, 2);
                 setGun(2, 1, 0);
                 return homeWithHeader();
             }},
            {QStringLiteral("home_fault_and_finished"),
             [] {
                 // Status 3 on gun 1 is the finished charge and status 6 on gun 2 the fault, the
                 // reverse of the order in the state's name.
                 setGun(1, 1, 3);
                 setGun(2, 0, 6);
                 return homeWithHeader();
             }},
            // Every look of a tile, two per picture.
            {QStringLiteral("home_free_and_plugged"),
             [] {
                 // Both guns have status 0; the link value alone separates the free tile from the
                 // plugged one.
                 setGunWithFault(1, 0, 0, 0);
                 setGunWithFault(2, 1, 0, 0);
                 return homeWithHeader();
             }},
            {QStringLiteral("home_starting_and_charging"),
             [] {
                 setGunWithFault(1, 1, 1, 0);
                 setGunWithFault(2, 1, 2, 0);
                 return homeWithHeader();
             }},
            {QStringLiteral("home_finished_and_reserved"),
             [] {
                 setGunWithFault(1, 1, 3, 0);
                 setGunWithFault(2, 0, 4, 0);
                 return homeWithHeader();
             }},
            {QStringLiteral("home_fault_and_out_of_service"),
             [] {
                 setGunWithFault(1, 0, 6, 12);
                 setGunWithFault(2, 0, 8, 0);
                 return homeWithHeader();
             }},
            // A charge whose end waits for the lost module link, and the
            // longest fault words of an idle gun.
            {QStringLiteral("home_module_away_and_fault_words"),
             [] {
                 setGunWithFault(1, 1, 2, 0);
                 // This has to follow setGunWithFault, because setGun stores false in the same
                 // flag. For the same reason the next state that calls setGun for gun 1 clears it
                 // again.
                 gun(1)->AwaitingModuleLink.store(true);
                 setGunWithFault(2, 0, 6, 252);
                 return homeWithHeader();
             }},
            {QStringLiteral("home_pair"),
             [] {
                 // Pairing is marked on both guns' parameter records, which setGun does not touch,
                 // so it needs its own clean-up below.
                 g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = 1;
                 g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod = 1;
                 setGun(1, 1, 1);
                 setGun(2, 1, 1);
                 // The window is held in a local so the pair flags can go back to 0 before it is
                 // returned. Only what the window reads while it is being built can therefore show
                 // the pair; a later read finds two separate guns.
                 auto w = homeWithHeader();
                 g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = 0;
                 g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod = 0;
                 return w;
             }},
            {QStringLiteral("home_password_prompt"),
             [] {
                 setGun(1, 0, 0);
                 setGun(2, 1, 0);
                 return homeWithHeader(true);
             }},
        };
        // The screens opened with a parent only, one each.
        const QList<QPair<const char *, std::function<QWidget *(QWidget *)>>> parentOnly = {
            {"AlarmRecordForm", [](QWidget *p) { return ScreenFactory::alarmRecordForm.make(p); }},
            {"AccumulatedPowerForm", [](QWidget *p) { return ScreenFactory::accumulatedPowerForm.make(p); }},
            {"ModuleInformationForm", [](QWidget *p) { return ScreenFactory::moduleInformationForm.make(p); }},
            {"InsulationDetectionForm", [](QWidget *p) { return ScreenFactory::insulationDetectionForm.make(p); }},
        };
        for (const auto &screen : parentOnly) {
            // Copied by value because the list it comes from is local to states(), while the
            // function stored below runs after states() has returned. Capturing the loop's
            // reference instead would leave it dangling.
            const auto make = screen.second;
            list.append(
                {QStringLiteral("registered_") + QLatin1String(screen.first), [make] { return shownOnHost(make); }});
        }
        // The in-charge screen registered at start-up, as the factory gives it.
        list.append({QStringLiteral("registered_ZulChagringForm"),
                     [] { return shownOnHost([](QWidget *p) { return ScreenFactory::zulChagringForm.make(1, p); }); }});
        return list;
    }
};

} // namespace

TEST_F(ShellScreens, CompleteInsideAndUncutInBothLanguages)
{
    uitest::expectScreensClean(QStringLiteral("Shell"), states());
}

TEST_F(ShellScreens, HeaderTextsAreReadableAndItsButtonTouchable)
{
    // Just the three states whose names start with "header_" are checked here, so a new header
    // state joins this test by its prefix.
    QList<uitest::ScreenState> headers;
    for (const uitest::ScreenState &s : states())
        if (s.name.startsWith(QLatin1String("header_")))
            headers << s;
    // Without this, renaming the prefix would leave an empty list and the check would pass having
    // looked at nothing.
    ASSERT_FALSE(headers.isEmpty());
    uitest::expectReadableAndTouchable(QStringLiteral("Shell"), headers);
}

TEST_F(ShellScreens, ThreeGunsSecondPageIsClean)
{
    // setGuns deletes the existing gun records and creates new ones, so it must run before a
    // window is built on them. With two tiles to a page, the third gun stands alone on the second.
    setGuns(3);
    uitest::expectScreensClean(QStringLiteral("Shell"), {{QStringLiteral("home_single_tile_page"), [] {
                                                              setGun(3, 1, 2);
                                                              return homeWithHeader(false, 1);
                                                          }}});
    // This maker does not call setGun: gun 3 still has the link and status given by the check
    // above. Swapping the two calls would photograph a gun with a fresh record.
    uitest::shootScreens(QStringLiteral("Shell"),
                         {{QStringLiteral("home_single_tile_page"), [] { return homeWithHeader(false, 1); }}});
}

TEST_F(ShellScreens, ScreensOpenedWithAParentCarryTheirTitleAndClose)
{
    auto host = uitest::makeHost();
    QWidget *p = host.get();
    const QList<QPair<QWidget *, const char *>> made = {
        {ScreenFactory::alarmRecordForm.make(p), "AlarmRecordForm"},
        {ScreenFactory::accumulatedPowerForm.make(p), "AccumulatedPowerForm"},
        {ScreenFactory::moduleInformationForm.make(p), "ModuleInformationForm"},
        {ScreenFactory::insulationDetectionForm.make(p), "InsulationDetectionForm"},
    };
    for (const auto &m : made) {
        // Fatal, since the lines below dereference the pointer; the title is added to the message
        // to tell which of the screens failed.
        ASSERT_TRUE(m.first) << m.second;
        EXPECT_EQ(m.first->windowTitle(), QLatin1String(m.second));
        EXPECT_EQ(m.first->parentWidget(), p) << m.second;
        // The screens leave the top 80 pixels of the display uncovered and fill the rest: 80 + 720
        // = 800.
        EXPECT_EQ(m.first->geometry(), QRect(0, 80, 1280, 720)) << m.second;
        auto *close = m.first->findChild<TouchLabel *>(QStringLiteral("cancelLabel"));
        ASSERT_TRUE(close) << m.second;
        // isVisible() is also false for a widget that was never shown, so the screen has to be
        // shown before the click for the check after it to say anything about closing.
        m.first->show();
        QTest::mouseClick(close, Qt::LeftButton);
        EXPECT_FALSE(m.first->isVisible()) << m.second;
    }
}

TEST_F(ShellScreens, ScreensEmitTheirClosingSignals)
{
    auto host = uitest::makeHost();
    struct Case {
        QWidget *screen;
        // Kept as the string made by SIGNAL(), so one table can hold signals of unrelated classes.
        // A misspelt signal gives a spy that counts nothing, and the expected count of 1 then
        // fails.
        const char *signal;
        int overlayAfter; // iswichSetCVDEnable after the close; -1 unchanged
    } cases[] = {
        {ScreenFactory::chargeStartingForm.make(1, host.get()), SIGNAL(returnClose()), -1},
        {ScreenFactory::parameterSetForm.make(host.get()), SIGNAL(returnValue()), -1},
        {ScreenFactory::maintainSetForm.make(host.get()), SIGNAL(returnClose()), -1},
    };
    for (const Case &c : cases) {
        // Set anew for each case to a value other than OVERLAY_NONE, so a screen that resets the
        // flag on closing is noticed. With overlayAfter at -1 the flag must still be
        // OVERLAY_PROMPT after the click.
        iswichSetCVDEnable = OVERLAY_PROMPT;
        // The spy must exist before the click, because it records only what is emitted after its
        // creation. A case with a null signal gets no spy and skips the count.
        std::unique_ptr<QSignalSpy> spy(c.signal ? new QSignalSpy(c.screen, c.signal) : nullptr);
        QTest::mouseClick(c.screen->findChild<TouchLabel *>(QStringLiteral("cancelLabel")), Qt::LeftButton);
        if (spy) {
            EXPECT_EQ(spy->count(), 1) << qPrintable(c.screen->windowTitle());
        }
        EXPECT_EQ(iswichSetCVDEnable, c.overlayAfter < 0 ? OVERLAY_PROMPT : c.overlayAfter)
            << qPrintable(c.screen->windowTitle());
    }
}

// The in-charge screen is the registered one: its title, its parent, and its
// home area closing it with returnHide.
TEST_F(ShellScreens, RegisteredInChargeScreenCarriesItsTitleAndGoesHome)
{
    auto host = uitest::makeHost();
    // Gun 2 is asked for so that the gunNo() check below shows the number being passed through,
    // which a screen fixed to gun 1 would fail.
    IZulChagringForm *screen = ScreenFactory::zulChagringForm.make(2, host.get());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->windowTitle(), QLatin1String("ZulChagringForm"));
    EXPECT_EQ(screen->parentWidget(), host.get());
    EXPECT_EQ(screen->gunNo(), 2);
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("pFrameBMS"))) << "the real screen with its battery panel";
    // The home area has no name to search for, so it is found as the unnamed TouchLabel sitting
    // directly on the screen. findChildren also returns labels nested deeper, hence the parent
    // test; if several match, the last one is taken.
    TouchLabel *home = nullptr;
    for (TouchLabel *t : screen->findChildren<TouchLabel *>())
        if (t->name().isEmpty() && t->parentWidget() == screen)
            home = t;
    ASSERT_TRUE(home);
    screen->show();
    QSignalSpy hidden(screen, SIGNAL(returnHide()));
    QTest::mouseClick(home, Qt::LeftButton);
    EXPECT_EQ(hidden.count(), 1);
    EXPECT_FALSE(screen->isVisible());
}

TEST_F(ShellScreens, RegisteredScreensKeepPermissionsAndTimers)
{
    auto host = uitest::makeHost();
    // A second parent for the maintenance screen further down, to show what a repeated opening
    // does to a screen that already exists.
    auto other = uitest::makeHost();

    // The alarm screen registered at start-up shows its clear button only when granted.
    IAlarmRecordForm *alarm = ScreenFactory::alarmRecordForm.make(host.get());
    auto *clear = alarm->findChild<QWidget *>(QStringLiteral("vlabClearData"));
    ASSERT_TRUE(clear);
    // The permission takes effect through initUIText(), so each change of it is followed by that
    // call before the button is looked at. isHidden() reads the button's own flag and works
    // although the screen itself is not shown.
    alarm->initUIText();
    EXPECT_TRUE(clear->isHidden()) << "no grant before the settings menu gives one";
    alarm->setClearEnable(true);
    alarm->initUIText();
    EXPECT_FALSE(clear->isHidden());
    // The factory hands the timer over stopped; the opener chooses the interval and starts it, as
    // the next line does with 1000 ms.
    ASSERT_FALSE(alarm->refreshTimer()->isActive());
    alarm->refreshTimer()->start(1000);
    EXPECT_EQ(alarm->refreshTimer()->interval(), 1000);

    // The energy totals screen registered at start-up shows its debug
    // controls only once an opener grants them.
    IAccumulatedPowerForm *energy = ScreenFactory::accumulatedPowerForm.make(host.get());
    ASSERT_TRUE(energy);
    auto *energyClear = energy->findChild<QWidget *>(QStringLiteral("vBtnClear"));
    ASSERT_TRUE(energyClear);
    energy->initUIText();
    // isVisibleTo(energy) answers whether the button would appear if the screen were shown. Unlike
    // isHidden(), it also counts a hidden panel between the two.
    EXPECT_FALSE(energyClear->isVisibleTo(energy));
    energy->setDebugEnable(true);
    energy->initUIText();
    EXPECT_TRUE(energyClear->isVisibleTo(energy));

    // The maintenance screen registered at start-up keeps Instance's rule too.
    IMaintainSetForm *maintain = ScreenFactory::maintainSetForm.make(host.get());
    ASSERT_TRUE(maintain);
    ASSERT_FALSE(maintain->refreshTimer()->isActive());
    maintain->refreshTimer()->start(1000);
    // A second make with another parent returns the same object, moved to that parent. Its refresh
    // timer keeps running at the old interval, so an opener must look at isActive() before
    // starting it.
    EXPECT_EQ(ScreenFactory::maintainSetForm.make(other.get()), maintain);
    EXPECT_EQ(maintain->parentWidget(), other.get());
    EXPECT_TRUE(maintain->refreshTimer()->isActive()) << "a running refresh is not restarted by the next opening";
    EXPECT_EQ(maintain->refreshTimer()->interval(), 1000);
    QTest::mouseClick(maintain->findChild<TouchLabel *>(QStringLiteral("cancelLabel")), Qt::LeftButton);
    EXPECT_FALSE(maintain->refreshTimer()->isActive()) << "closing stops it";

    // All five screens are made before the first check runs, because the list is complete before
    // the loop starts. Each timer must already exist yet be idle, leaving the start to whoever
    // opens the screen.
    for (QTimer *t : {ScreenFactory::acEleMeterDataForm.make(host.get())->refreshTimer(),
                      ScreenFactory::moduleInformationForm.make(host.get())->refreshTimer(),
                      ScreenFactory::insulationDetectionForm.make(host.get())->refreshTimer(),
                      ScreenFactory::chargeStartingForm.make(1, host.get())->checkTimer(),
                      ScreenFactory::zulChagringForm.make(1, host.get())->updateTimer()}) {
        ASSERT_TRUE(t);
        EXPECT_FALSE(t->isActive()) << "created, not started";
    }
}

TEST_F(ShellScreens, ThePasswordPromptDimsAndShieldsThePageBehindIt)
{
    setGun(1, 1, 0);
    setGun(2, 0, 0);
    const QPoint onTile(200, 330); // gun 1's picture, left of the prompt
    // Taken from a separate window without the prompt, which is gone by the end of this statement.
    // It is the reference brightness for the dimming check below.
    const QImage plain = homeWithHeader()->grab().toImage();
    std::unique_ptr<QWidget> home = homeWithHeader(true);
    QWidget *prompt = nullptr;
    // The window can hold hidden widgets too, so the title alone is not enough: the prompt is the
    // AccountForm that is not hidden.
    for (QWidget *w : home->findChildren<QWidget *>())
        if (w->windowTitle() == QLatin1String("AccountForm") && !w->isHidden())
            prompt = w;
    ASSERT_TRUE(prompt);
    // Guards the test's own coordinates: if the prompt grew over this point, the touch and
    // brightness checks below would examine the prompt instead of the tile.
    ASSERT_FALSE(prompt->geometry().contains(onTile));
    DialogBackdrop *backdrop = DialogBackdrop::of(prompt);
    ASSERT_TRUE(backdrop);
    EXPECT_FALSE(backdrop->isHidden());
    EXPECT_EQ(backdrop->parentWidget(), prompt->parentWidget());
    EXPECT_EQ(backdrop->geometry(), prompt->parentWidget()->rect());
    // Right under the prompt, over everything else.
    const QObjectList &order = prompt->parentWidget()->children();
    const int at = order.indexOf(backdrop);
    EXPECT_EQ(at + 1, order.indexOf(prompt));
    EXPECT_EQ(home->childAt(onTile), backdrop) << "a touch beside the prompt does not reach the tile";

    const QImage dimmed = home->grab().toImage();
    // At least about a quarter of the brightness must go: a grey of 200 gives a limit of 200 * 3 /
    // 4 + 1 = 151, so 150 is the brightest that passes. The + 1 lets a black pixel through, as 0 <
    // 1.
    EXPECT_LT(qGray(dimmed.pixel(onTile)), qGray(plain.pixel(onTile)) * 3 / 4 + 1);

    // The backdrop follows the prompt both ways. If it stayed after the close it would block the
    // page, and if it did not return with show() a reused prompt would open without its shield.
    prompt->close();
    EXPECT_TRUE(backdrop->isHidden());
    prompt->show();
    EXPECT_FALSE(backdrop->isHidden());
}

TEST_F(ShellScreens, Screenshots)
{
    const QStringList files = uitest::shootScreens(QStringLiteral("Shell"), states());
    // Two pictures per state, so 18 states give 36 files. Calling states() again merely counts the
    // entries; no window is built for it.
    EXPECT_EQ(files.size(), 2 * states().size());
}
