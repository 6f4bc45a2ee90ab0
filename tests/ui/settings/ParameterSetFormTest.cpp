// The settings menu: entries by access level, the factory screen's reveal
// switches and the permissions the menu hands on, the real screen behind
// every entry made once and reused, the language change, and the close.
#include "MenuFixture.h"

#include "BlindChargeSetForm.h"
#include "MaintainSetForm.h"

#include <QSignalSpy>
#include <QTimer>

#include <algorithm>

namespace {

// Opens the menu at an access level, flips the factory screen's switches and checks which entries
// show, where they sit and what a tap on them opens. openMenu() works on the same menu again until
// host.reset() drops it, so switch states and hidden entries carry over from one opening to the
// next, and several tests depend on that. The factory screen is reached through its own entry,
// which shows at level 2 but not at level 1. Level, language and the customized-keyboard flag are
// globals, set before the opening or signal that should pick them up.
const QStringList kUserLevelEntries = {"networkLabel", "vlabFostory", "vlabPower",
                                       "vlabMaintain", "vlaAlarm",    "cancelLabel"};
// Adds factoryLabel and userLabel to the user-level set. The order is free, as both sides are
// sorted before they are compared.
const QStringList kFactoryLevelEntries = {"networkLabel", "factoryLabel", "userLabel", "vlabFostory",
                                          "vlabPower",    "vlabMaintain", "vlaAlarm",  "cancelLabel"};

// A screen's visible child of that name (the clear controls of the record screens).
bool childShown(QWidget *screen, const char *name)
{
    // A missing screen or child counts as not shown, so a false result alone does not prove that
    // the control exists.
    auto *w = screen ? screen->findChild<QWidget *>(QLatin1String(name)) : nullptr;
    // Asks about the child relative to the screen, so the answer holds even while the screen
    // itself is hidden.
    return w && w->isVisibleTo(screen);
}

} // namespace

TEST_F(MenuTest, EntriesAndPlacesByLevel)
{
    struct Case {
        int level;
        uint8_t customized;
        QStringList shown;
    };
    // The customized flag adds manual charging at level 2 and changes nothing at level 1.
    const Case cases[] = {
        {1, 0, kUserLevelEntries},
        {1, 1, kUserLevelEntries},
        {2, 0, kFactoryLevelEntries},
        {2, 1, QStringList(kFactoryLevelEntries) << "blindchargeLabel"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " customized " << int(c.customized));
        // Dropped before the flag is stored, so that a new menu starts with the new value; a
        // reused one would carry over what the previous case left.
        host.reset();
        g_SYS_pileparam[0].kyb_customized.store(c.customized);
        openMenu(c.level);
        QStringList expected = c.shown;
        QStringList got = shownEntries();
        expected.sort();
        got.sort();
        EXPECT_EQ(got, expected);
        EXPECT_EQ(menu->geometry(), QRect(0, 80, 1280, 720));
        // At the user level the record entries take the places of the hidden ones.
        const bool user = c.level == 1;
        EXPECT_EQ(entry("vlabFostory")->geometry(), themeRect(user ? "factoryLabel" : "vlabFostory"));
        // The shift runs on as a chain: this entry takes the place vlabFostory has left, and
        // vlabMaintain takes that of vlaAlarm. networkLabel stays where it is.
        EXPECT_EQ(entry("vlabPower")->geometry(), themeRect(user ? "vlabFostory" : "vlabPower"));
        EXPECT_EQ(entry("vlaAlarm")->geometry(), themeRect(user ? "userLabel" : "vlaAlarm"));
        EXPECT_EQ(entry("vlabMaintain")->geometry(), themeRect(user ? "vlaAlarm" : "vlabMaintain"));
        EXPECT_EQ(entry("networkLabel")->geometry(), themeRect("networkLabel"));
    }
    // Every shown place is a distinct one at both levels.
    for (int level : {1, 2}) {
        // No reset here: the menu of the last case goes from level 2 to 1 and back, so the level 2
        // places must also be restored after the user layout.
        openMenu(level);
        QList<QRect> places;
        for (const QString &name : shownEntries())
            places << menu->entry(name)->geometry();
        // Starting at i + 1 compares each pair once and no place with itself.
        for (int i = 0; i < places.size(); ++i)
            for (int j = i + 1; j < places.size(); ++j)
                EXPECT_FALSE(places[i].intersects(places[j])) << "level " << level << ": " << i << " and " << j;
    }
}

// Whatever the switches reveal, the shown entries fill the grid from its
// first place without a gap: no entry stands alone below an empty place.
TEST_F(MenuTest, RevealedEntriesCloseUpWithTheOthers)
{
    // The ten theme places in reading order, row by row and from left to right within a row. They
    // are the yardstick for the shown entries below.
    QList<QRect> grid;
    for (const char *name : {"networkLabel", "factoryLabel", "vlabFostory", "userLabel", "vlaAlarm", "vlabPower",
                             "vlabMaintain", "blindchargeLabel", "vlabInsulDete", "vlabModuleInfo"})
        grid << themeRect(name);
    std::sort(grid.begin(), grid.end(), [](const QRect &a, const QRect &b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    // At level 1 with debug on, five entries and vlabModuleInfo fill the first six places. At
    // level 2 with all three switches on, seven entries and three revealed ones fill all ten.
    const struct {
        int level;
        bool manual, insulation, debug;
    } cases[] = {
        {1, false, false, true}, {2, false, false, true}, {2, false, true, true},
        {2, true, true, true},   {2, true, false, false}, {2, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " manual " << c.manual << " insulation "
                                        << c.insulation << " debug " << c.debug);
        host.reset();
        // Level 2 first whatever the case, because the factory entry is not shown at level 1. The
        // case's own level is applied by the second opening, after the switches are set.
        openMenu(2);
        FactoryParameterForm *f = factory();
        f->manualChargeSwitch()->setChecked(c.manual);
        f->insulationSwitch()->setChecked(c.insulation);
        f->debugSwitch()->setChecked(c.debug);
        f->hide();
        openMenu(c.level);
        QList<QRect> places;
        // The close entry has a place outside the grid and would upset the comparison.
        for (const QString &name : shownEntries())
            if (name != QLatin1String("cancelLabel"))
                places << menu->entry(name)->geometry();
        std::sort(places.begin(), places.end(), [](const QRect &a, const QRect &b) {
            return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
        });
        // Comparing with the first n grid places finds a gap and also two entries on one place,
        // since the grid holds no place twice.
        EXPECT_EQ(places, grid.mid(0, places.size()));
        EXPECT_EQ(entry("vlabModuleInfo")->isVisibleTo(menu), c.debug);
    }
}

// Whether manual charging shows is remembered by the menu across openings and not worked out from
// the level alone. A user-level opening clears it, and going back to level 2 does not restore it.
TEST_F(MenuTest, ManualChargingStaysHiddenAfterAUserLevelOpeningUntilItsSwitchOrTheFirstFactoryTap)
{
    // Customized keyboard: shown at level 2 from the start.
    g_SYS_pileparam[0].kyb_customized.store(1);
    openMenu(2);
    EXPECT_TRUE(entry("blindchargeLabel")->isVisibleTo(menu));
    openMenu(1);
    openMenu(2);
    EXPECT_FALSE(entry("blindchargeLabel")->isVisibleTo(menu)) << "a user-level opening hid it";
    // The first factory tap on this menu, which reads the customized flag again.
    factory();
    EXPECT_TRUE(entry("blindchargeLabel")->isVisibleTo(menu)) << "the first factory tap decides again";
    // A new menu is needed, because this one has already used up its first factory tap.
    host.reset();

    // Without it, only the switch shows it, also after a user-level opening.
    g_SYS_pileparam[0].kyb_customized.store(0);
    openMenu(2);
    // Uses up the first tap, so that the call after the two openings counts as a later one.
    FactoryParameterForm *f = factory();
    openMenu(1);
    openMenu(2);
    factory();
    EXPECT_FALSE(entry("blindchargeLabel")->isVisibleTo(menu)) << "a later factory tap changes nothing";
    f->manualChargeSwitch()->setChecked(true);
    EXPECT_TRUE(entry("blindchargeLabel")->isVisibleTo(menu));
    f->manualChargeSwitch()->setChecked(false);
    EXPECT_FALSE(entry("blindchargeLabel")->isVisibleTo(menu));
}

TEST_F(MenuTest, SwitchesRevealForOneOpeningAndCloseTurnsThemOffBeforeReturnValue)
{
    openMenu(2);
    // Looked at before the switches are touched, so the later checks prove a change and not a
    // state that was there from the start.
    EXPECT_FALSE(entry("vlabModuleInfo")->isVisibleTo(menu));
    EXPECT_FALSE(entry("vlabInsulDete")->isVisibleTo(menu));
    FactoryParameterForm *f = factory();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->parentWidget(), host.get()) << "opens beside the menu, under the main window";
    EXPECT_FALSE(f->updateSoftButton()->isVisibleTo(f));

    f->manualChargeSwitch()->setChecked(true);
    f->insulationSwitch()->setChecked(true);
    f->debugSwitch()->setChecked(true);
    EXPECT_TRUE(entry("blindchargeLabel")->isVisibleTo(menu));
    EXPECT_TRUE(entry("vlabInsulDete")->isVisibleTo(menu));
    EXPECT_TRUE(entry("vlabModuleInfo")->isVisibleTo(menu));
    EXPECT_TRUE(f->updateSoftButton()->isVisibleTo(f));
    EXPECT_TRUE(menu->debugEnabled());
    EXPECT_EQ(menu->moduleInfoFlag(), 1);
    // Opening again without a close must leave the switches alone; it is the close that turns them
    // off.
    openMenu(2);
    EXPECT_TRUE(entry("vlabModuleInfo")->isVisibleTo(menu)) << "shown while the debug switch is on";

    // What the main window sees when the close arrives.
    QSignalSpy closes(menu, &IParameterSetForm::returnValue);
    // All start as true, so the checks below fail if the slot never runs.
    struct AtReturn {
        bool updateShown = true;
        bool debug = true;
        bool anySwitchOn = true;
        bool menuShown = true;
    } at;
    // The slot runs inside the emit and so records the state at that very moment. Checks made
    // after the tap would also pass if the menu tidied up only after telling the main window.
    QObject::connect(menu, &IParameterSetForm::returnValue, menu, [&] {
        at.updateShown = f->updateSoftButton()->isVisibleTo(f);
        at.debug = menu->debugEnabled();
        at.anySwitchOn =
            f->manualChargeSwitch()->checked() || f->insulationSwitch()->checked() || f->debugSwitch()->checked();
        at.menuShown = menu->isVisible();
    });
    tap("cancelLabel");
    // One signal for one close, even though three switches are turned off on the way.
    EXPECT_EQ(closes.count(), 1);
    EXPECT_FALSE(at.updateShown);
    EXPECT_FALSE(at.debug);
    EXPECT_FALSE(at.anySwitchOn);
    EXPECT_FALSE(at.menuShown);
    EXPECT_EQ(menu->moduleInfoFlag(), 0);

    // The next opening shows none of it, and a close without the factory
    // screen touched is one returnValue again.
    openMenu(2);
    EXPECT_FALSE(entry("vlabModuleInfo")->isVisibleTo(menu));
    EXPECT_FALSE(entry("vlabInsulDete")->isVisibleTo(menu));
    EXPECT_FALSE(entry("blindchargeLabel")->isVisibleTo(menu));
    tap("cancelLabel");
    // The spy has counted since the first close, so two in all means one for this close.
    EXPECT_EQ(closes.count(), 2);
}

TEST_F(MenuTest, LanguageChangeWhileOpenReappliesTextsAndLayoutKeepingTheSwitches)
{
    openMenu(2);
    FactoryParameterForm *f = factory();
    f->manualChargeSwitch()->setChecked(true);
    f->debugSwitch()->setChecked(true);
    // Kept to prove that the text really changes; comparing with getMsg() alone would also pass if
    // both languages gave the same words.
    const QString englishRecords = entry("vlabFostory")->text();

    // The level changes without a new opening, so the language signal by itself has to bring about
    // the level 1 layout checked below.
    iPrilevel = 1;
    SYSTEM_UI_LANGUAGE = 1;
    emit TransmitSignals::GetInstance()->sigReForLanguageChange();
    EXPECT_NE(entry("vlabFostory")->text(), englishRecords);
    EXPECT_EQ(entry("vlabFostory")->text(), SpecSetting::getMsg(QStringLiteral("ParameterSetForm.vlabFostory")));
    EXPECT_EQ(entry("cancelLabel")->text(), SpecSetting::getMsg(QStringLiteral("ParameterSetForm.cancelLabel")));
    const QFont entryFont = SpecSetting::getFont(QStringLiteral("ParameterSetForm/textsize2"));
    EXPECT_EQ(entry("vlabFostory")->font().family(), entryFont.family());
    EXPECT_EQ(entry("vlabFostory")->font().pointSize(), entryFont.pointSize());
    // At level 1 the place of the hidden factory entry belongs to vlabFostory.
    EXPECT_EQ(entry("vlabFostory")->geometry(), themeRect("factoryLabel")) << "the level layout again";
    EXPECT_TRUE(f->manualChargeSwitch()->checked());
    EXPECT_TRUE(f->debugSwitch()->checked());
    EXPECT_TRUE(menu->debugEnabled());
    EXPECT_TRUE(entry("vlabModuleInfo")->isVisibleTo(menu)) << "the debug switch is still on";

    // The opposite case: with the switch off, applying the texts again must not bring the entry
    // back.
    f->debugSwitch()->setChecked(false);
    emit TransmitSignals::GetInstance()->sigReForLanguageChange();
    EXPECT_FALSE(entry("vlabModuleInfo")->isVisibleTo(menu));
}

// The record screens' clear controls follow the debug switch of the
// opening in which they are opened.
struct ClearCase {
    // The menu entry to tap; it also names the test, so it must be unique among the cases and use
    // only letters, digits and underscores.
    const char *entry;
    const char *clearControl;
};

// Without this, GoogleTest prints the raw bytes of the struct, which are pointers and tell the
// reader nothing. It has to stay in the struct's namespace to be found.
void PrintTo(const ClearCase &c, std::ostream *os) { *os << c.entry; }

class MenuClearPermission : public MenuTest, public testing::WithParamInterface<ClearCase> {};

TEST_P(MenuClearPermission, FollowsTheDebugSwitch)
{
    const ClearCase c = GetParam();
    openMenu(2);
    FactoryParameterForm *f = factory();
    // The second false matters: the screen exists by then and was opened with permission, so the
    // menu must take that back and not merely leave it out.
    for (bool debug : {false, true, false}) {
        // Set before the tap, since the screen gets its permission when it is opened.
        f->debugSwitch()->setChecked(debug);
        tap(c.entry);
        EXPECT_EQ(childShown(menu->openedScreen(QLatin1String(c.entry)), c.clearControl), debug) << "debug " << debug;
    }
    // Closed with the switch on: the next opening hands no permission.
    f->debugSwitch()->setChecked(true);
    // The close turns the debug switch off, so the screen, though already made, must lose its
    // clear control at the next tap.
    tap("cancelLabel");
    openMenu(2);
    tap(c.entry);
    EXPECT_FALSE(childShown(menu->openedScreen(QLatin1String(c.entry)), c.clearControl));
}

// The empty first argument leaves the suite without a prefix, and the lambda names each test after
// its entry. vlabPower is the one row with a different clear control.
INSTANTIATE_TEST_SUITE_P(, MenuClearPermission,
                         testing::Values(ClearCase{"vlabFostory", "vlabClearData"},
                                         ClearCase{"vlaAlarm", "vlabClearData"}, ClearCase{"vlabPower", "vBtnClear"}),
                         [](const testing::TestParamInfo<ClearCase> &info) { return std::string(info.param.entry); });

TEST_F(MenuTest, MaintenanceOpenedFromTheMenuGetsTheMeterGrant)
{
    // Opened elsewhere through its instance alone: no grant.
    auto other = uitest::makeHost();
    // Makes the single instance under a foreign host before the menu asks for it, so the tap below
    // has to take over an existing form.
    MaintainSetForm *form = MaintainSetForm::Instance(other.get());
    EXPECT_FALSE(form->meterEditGrant());

    // The user level is enough, as vlabMaintain is among its entries.
    openMenu(1);
    tap("vlabMaintain");
    EXPECT_EQ(menu->openedScreen(QStringLiteral("vlabMaintain")), form) << "the one instance";
    // The tap moves the form from the other host to the menu, so it no longer goes when that host
    // is destroyed at the end of the test.
    EXPECT_EQ(form->parentWidget(), menu);
    EXPECT_EQ(form->pos(), QPoint(0, 0));
    EXPECT_TRUE(form->meterEditGrant());
    EXPECT_TRUE(form->isVisible());
}

// ---- every entry opens its real screen, once --------------------------------

struct EntryCase {
    const char *entry;
    // Compared with the object's own class name, so a class derived from the expected one does not
    // pass.
    const char *screenClass;
    // Refresh period the menu starts, 0 for a screen without one.
    int refreshMs;
    // Made by the menu under the main window, or a single instance under the menu.
    bool underMainWindow;
};

void PrintTo(const EntryCase &c, std::ostream *os) { *os << c.entry; }

class MenuEntry : public MenuTest, public testing::WithParamInterface<EntryCase> {
protected:
    // Tries the five kinds of screen that refresh themselves, matching the five rows with a period
    // above 0. Any other screen, or a null one, gives null. A new refreshing screen needs a branch
    // here, or its row fails at the timer check.
    QTimer *refreshTimerOf(QWidget *screen) const
    {
        if (auto *s = qobject_cast<IAlarmRecordForm *>(screen))
            return s->refreshTimer();
        if (auto *s = qobject_cast<IMaintainSetForm *>(screen))
            return s->refreshTimer();
        if (auto *s = qobject_cast<IModuleInformationForm *>(screen))
            return s->refreshTimer();
        if (auto *s = qobject_cast<IInsulationDetectionForm *>(screen))
            return s->refreshTimer();
        if (auto *s = qobject_cast<BlindChargeSetForm *>(screen))
            return s->pUpdateTimer;
        return nullptr;
    }
};

TEST_P(MenuEntry, OpensItsRealScreenAndReusesIt)
{
    const EntryCase c = GetParam();
    openMenu(2);
    // Every entry reachable in one opening.
    FactoryParameterForm *f = factory();
    // All three are switched on for every row, so that one test body can reach entries that are
    // hidden by default.
    f->manualChargeSwitch()->setChecked(true);
    f->insulationSwitch()->setChecked(true);
    f->debugSwitch()->setChecked(true);
    f->hide();

    tap(c.entry);
    QWidget *screen = menu->openedScreen(QLatin1String(c.entry));
    ASSERT_TRUE(screen);
    EXPECT_STREQ(screen->metaObject()->className(), c.screenClass);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->parentWidget(), c.underMainWindow ? host.get() : static_cast<QWidget *>(menu));
    // Mapped to the host because some screens sit under the menu and others under the main window.
    // The whole rectangle must fit, not just its corner.
    const QRect onDisplay(screen->mapTo(host.get(), QPoint(0, 0)), screen->size());
    EXPECT_TRUE(host->rect().contains(onDisplay)) << "on the display: " << onDisplay.x() << "," << onDisplay.y();
    QTimer *timer = refreshTimerOf(screen);
    if (c.refreshMs) {
        ASSERT_TRUE(timer);
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), c.refreshMs);
        // A running timer with another period shows whether the next tap restarts it.
        timer->start(c.refreshMs * 60);
    }
    // The 3 is a marker: the second tap must set gun 1 again, and without the change a tap that
    // sets nothing would pass as well.
    if (auto *manual = qobject_cast<BlindChargeSetForm *>(screen)) {
        EXPECT_EQ(manual->iGunNo, 1);
        manual->iGunNo = 3;
    }

    // Hidden so that the second tap has to show it again.
    screen->hide();
    tap(c.entry);
    EXPECT_EQ(menu->openedScreen(QLatin1String(c.entry)), screen) << "the same object";
    EXPECT_TRUE(screen->isVisible());
    if (c.refreshMs) {
        EXPECT_EQ(refreshTimerOf(screen), timer);
        EXPECT_TRUE(timer->isActive());
        // A 500 ms screen reads 30000 here; a restart by the menu would have brought back 500.
        EXPECT_EQ(timer->interval(), c.refreshMs * 60) << "not restarted";
    }
    if (auto *manual = qobject_cast<BlindChargeSetForm *>(screen)) {
        EXPECT_EQ(manual->iGunNo, 1) << "the menu opens manual charging on gun 1";
    }
    // Counts exact class names in the whole tree under the host, which includes the menu's
    // children. A second copy is found even if openedScreen() still returns the first.
    int made = 0;
    for (QWidget *w : host->findChildren<QWidget *>())
        made += qstrcmp(w->metaObject()->className(), c.screenClass) == 0;
    EXPECT_EQ(made, 1);
}

// A period of 0 skips the timer checks. The three rows ending in false are the screens expected to
// have the menu as their parent.
INSTANTIATE_TEST_SUITE_P(, MenuEntry,
                         testing::Values(EntryCase{"networkLabel", "NetworkParameterForm", 0, true},
                                         EntryCase{"factoryLabel", "FactoryParameterForm", 0, true},
                                         EntryCase{"userLabel", "UserParameterForm", 0, true},
                                         EntryCase{"blindchargeLabel", "BlindChargeSetForm", 500, false},
                                         EntryCase{"vlabFostory", "ChargeRecordForm", 0, false},
                                         EntryCase{"vlabPower", "AccumulatedPowerForm", 0, true},
                                         EntryCase{"vlabInsulDete", "InsulationDetectionForm", 1000, true},
                                         EntryCase{"vlabMaintain", "MaintainSetForm", 1000, false},
                                         EntryCase{"vlabModuleInfo", "ModuleInformationForm", 1000, true},
                                         EntryCase{"vlaAlarm", "AlarmRecordForm", 1000, true}),
                         [](const testing::TestParamInfo<EntryCase> &info) { return std::string(info.param.entry); });
