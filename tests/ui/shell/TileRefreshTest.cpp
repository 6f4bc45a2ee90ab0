// What a gun tile shows for its gun's plug state, gun standard, shelf
// layout, double-gun pair and work status.
#include "ShellFixture.h"

#include "RecordingClients.h"
#include "ScrollHome.h"
#include "clients/ChargingClients.h"
#include "records/Ocpp16Keys.h"
#include "widgets/AnimationLabel.h"

#include <QPushButton>
#include <QSet>
#include <QSettings>

namespace {

// Holds one home window per test and the helpers that feed and read it. A test first changes the
// inputs (ini files, the g_SYS_ globals, the state of a gun), then calls CheckGunStatus or
// UpdateWorkStatus, and after that reads the widgets. Skipping the refresh call would leave the
// checks looking at the picture and text of the step before.
class TileRefresh : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        home = makeHome();
    }
    // Replaces the whole content of one ini file. The clear() drops keys that an earlier table row
    // wrote, so an empty list is how a row gets a missing key. The QSettings object is local, and
    // its destructor writes the values to disk before the caller refreshes a tile.
    void writeIni(const char *file, const QList<QPair<QString, QVariant>> &values)
    {
        QSettings s(tree.path(QStringLiteral("../setting/") + QLatin1String(file)), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        s.clear();
        for (const auto &v : values)
            s.setValue(v.first, v.second);
    }
    // Guns count from 1 here, as they do in the object names: text(1) reads the label "labelTop1".
    QString text(int g) { return home->findChild<QLabel *>(QStringLiteral("labelTop%1").arg(g))->text(); }
    // The picture the button shows, compared with the one a key names.
    bool shows(int g, const QString &key)
    {
        const int side = SpecSetting::getMaxNumSize(QStringLiteral("SYSTEM/iconSize"));
        auto *b = home->findChild<QPushButton *>(QStringLiteral("btn%1").arg(g));
        // Both pictures are brought to ARGB32 first, because QImage compares unequal when the same
        // pixels are stored in different formats with and without alpha.
        const QImage got = b->icon().pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage want = tileIcon(SpecSetting::getPicture(key), side)
                                .pixmap(side, side)
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32);
        // Two null images would compare equal, so a picture key that leads to no image must fail
        // by itself. The icon size is checked apart from the pixels, since pixmap(side, side) asks
        // for a size of its own and would not reveal a button set to another one.
        return b->iconSize() == QSize(side, side) && !want.isNull() && got == want;
    }

    std::unique_ptr<mainwidget> home;
};

} // namespace

// Walks through the inputs that pick the picture and the words while the gun stays idle. The shelf
// switch wins over the gun standard: with standard 3, the check left out and use_shelf "1", the
// picture is the shelf one, yet the text is still cut to "A# ". A missing or unknown standard,
// such as 9, falls back to the gb pictures.
TEST_F(TileRefresh, ConnectionTextAndPictureTable)
{
    struct Case {
        const char *name;
        int gunCn; // sys_standard.ini [SYS] gun_cn1; -1 missing
        // 1 means the check is left out. It matters together with standard 3, where the words
        // after the prefix disappear; with standard 1 the tile still reads "A# Not connected".
        int japCheck;
        const char *shelf; // sys_param_DC.ini [SYS] use_shelf; null missing
        int link;
        const char *text;
        const char *key;
    } cases[] = {
        {"unplugged", -1, 0, nullptr, 0, "A# Not connected", "mainwidget/gb_unconnect"},
        {"plugged", -1, 0, nullptr, 1, "A# Connected", "mainwidget/gb_connect"},
        {"ANSI plugged", 1, 0, nullptr, 1, "A# Connected", "mainwidget/ansi_connect"},
        {"EN unplugged", 2, 0, nullptr, 0, "A# Not connected", "mainwidget/en_unconnect"},
        {"JIS with the check", 3, 0, nullptr, 0, "A# Not connected", "mainwidget/jis_unconnect"},
        {"JIS without the check", 3, 1, nullptr, 0, "A# ", "mainwidget/jis_nocheck_unconnect"},
        {"JIS without the check, plugged", 3, 1, nullptr, 1, "A# ", "mainwidget/jis_nocheck_connect"},
        {"check switch alone changes nothing", 1, 1, nullptr, 0, "A# Not connected", "mainwidget/ansi_unconnect"},
        {"no BMS", 4, 0, nullptr, 1, "A# Connected", "mainwidget/nobms_connect"},
        {"unknown standard", 9, 0, nullptr, 1, "A# Connected", "mainwidget/gb_connect"},
        {"shelf layout", 3, 1, "1", 1, "A# ", "mainwidget/shelf_connect"},
        {"shelf switch 0", 2, 0, "0", 1, "A# Connected", "mainwidget/en_connect"},
        {"shelf switch empty", 2, 0, "", 0, "A# Not connected", "mainwidget/en_unconnect"},
    };
    for (const Case &c : cases) {
        // A negative number writes no key at all, which is a different input from a stored value
        // that matches no standard. Both end at the gb picture, so each has its own row.
        writeIni("sys_standard.ini", c.gunCn < 0 ? QList<QPair<QString, QVariant>>{}
                                                 : QList<QPair<QString, QVariant>>{{"SYS/gun_cn1", c.gunCn}});
        writeIni("sys_param_DC.ini",
                 c.shelf ? QList<QPair<QString, QVariant>>{{"SYS/use_shelf", QString::fromLatin1(c.shelf)}}
                         : QList<QPair<QString, QVariant>>{});
        g_SYS_pileparam[0].jap_check_en = uint8_t(c.japCheck);
        // The third argument is the work status. It stays at 0, idle, because an unavailable or
        // out-of-service gun would show another connector picture whatever the plug state is.
        setGun(1, c.link, 0);
        home->homesStacked.CheckGunStatus(1);
        EXPECT_EQ(text(1), QString::fromUtf8(c.text)) << c.name;
        EXPECT_TRUE(shows(1, QLatin1String(c.key))) << c.name;
    }
}

// The table pins down one rule: the first gun must be plugged, and the second must be plugged too
// unless BMS mode 2 is set and a start was taken. With links 1 and 0, BMS_index0 at 1 and
// startTaken 1 the pair reads "A#+B# Connected"; changing either of the last two inputs makes it
// "Not connected".
TEST_F(TileRefresh, PairShowsConnectedWithTheSecondGunUnpluggedOnlyInBmsMode2AfterAStart)
{
    g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = 1;
    g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod = 1;
    struct Case {
        const char *name;
        int link1, link2;
        int bmsIndex; // [BMSDOUBLMOD] BMS_index0: 1 gives BMS mode 2 (with a gun standard set)
        int startTaken;
        bool connected;
    } cases[] = {
        {"both plugged", 1, 1, 2, 0, true},
        {"first unplugged", 0, 1, 1, 1, false},
        {"second unplugged, mode 2, start taken", 1, 0, 1, 1, true},
        {"second unplugged, mode 2, no start", 1, 0, 1, 0, false},
        {"second unplugged, start taken, mode not 2", 1, 0, 2, 1, false},
    };
    for (const Case &c : cases) {
        // The standard is written again with the BMS index because writeIni empties the file
        // first. Without gun_cn1 the row would lose its BMS mode, and the ansi pictures expected
        // below would not appear.
        writeIni("sys_standard.ini", {{"SYS/gun_cn1", 1}, {"BMSDOUBLMOD/BMS_index0", c.bmsIndex}});
        // The start is recorded on the first gun, the one whose tile speaks for the pair. The
        // second gun gets just its plug state.
        setGun(1, c.link1, 0, c.startTaken);
        setGun(2, c.link2, 0);
        home->homesStacked.CheckGunStatus(1);
        EXPECT_EQ(text(1), c.connected ? QStringLiteral("A#+B# Connected") : QStringLiteral("A#+B# Not connected"))
            << c.name;
        EXPECT_TRUE(shows(1, c.connected ? QStringLiteral("mainwidget/ansi_connect")
                                         : QStringLiteral("mainwidget/ansi_unconnect")))
            << c.name;
    }

    // The page refresh: the second gun keeps its own prefix and plug state.
    setGun(2, 1, 0);
    // Gun 2 still has two_gun_mod at 1 here, so this shows that the combined "A#+B#" prefix
    // belongs to the first tile and does not spread to the second.
    home->homesStacked.CheckGunStatus();
    EXPECT_EQ(text(2), QStringLiteral("B# Connected"));
    // Single again: the first gun's own prefix comes back.
    g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = 0;
    // Gun 1 is still plugged from the last table row. Clearing its own flag is enough to make it
    // single again, although gun 2 keeps its flag.
    home->homesStacked.CheckGunStatus(1);
    EXPECT_EQ(text(1), QStringLiteral("A# Connected"));
}

// Follows one gun through a chain of states, where each step starts from what the step before left
// on the tile. The glow is expected to run under three conditions together: the gun is plugged,
// its work status is 2, and the end of the charge is not waiting for the module link. The steps
// take these away in turn.
TEST_F(TileRefresh, StatusTextAndGlowFollowTheWork)
{
    auto *status = home->findChild<QLabel *>(QStringLiteral("Gun1Label1"));
    auto *glow = home->findChild<AnimationLabel *>(QStringLiteral("MBtn1Below1"));
    ASSERT_TRUE(status && glow);

    setGun(1, 0, 0);
    home->homesStacked.UpdateWorkStatus(1);
    EXPECT_EQ(status->text(), QStringLiteral("Idle"));
    EXPECT_EQ(glow->status, 0);

    setGun(1, 1, 2);
    home->homesStacked.UpdateWorkStatus(1);
    EXPECT_EQ(status->text(), QStringLiteral("Charging 57 %"));
    // These two are ASSERTs because the lines after them use the animation pointer, which must not
    // be null.
    ASSERT_EQ(glow->status, 1);
    ASSERT_TRUE(glow->animation());
    // The pointer is kept to recognise the animation later. A refresh that built a new one would
    // also report Running, but the pulse on screen would jump back to its start, so the test
    // compares the object as well as its state.
    QPropertyAnimation *pulse = glow->animation();
    EXPECT_EQ(pulse->state(), QAbstractAnimation::Running);
    // A second refresh while charging leaves the running pulse alone.
    home->homesStacked.CheckGunStatus();
    EXPECT_EQ(glow->animation(), pulse);
    EXPECT_EQ(pulse->state(), QAbstractAnimation::Running);

    // Charging but unplugged (or anything but charging) stops it.
    setGun(1, 0, 2);
    home->homesStacked.UpdateWorkStatus(1);
    EXPECT_EQ(glow->status, 0);
    // Brings the glow back first, so that the waiting flag set next is the one thing that can turn
    // it off.
    setGun(1, 1, 2);
    home->homesStacked.UpdateWorkStatus(1);
    EXPECT_EQ(glow->status, 1);
    // Nor does a charge whose end waits for the module link glow.
    gun(1)->AwaitingModuleLink.store(true);
    home->homesStacked.UpdateWorkStatus(1);
    EXPECT_EQ(glow->status, 0);
    gun(1)->AwaitingModuleLink.store(false);
    // The flag is cleared without touching the gun's plug or work state, so the glow has to return
    // from this refresh alone.
    home->homesStacked.UpdateWorkStatus(1);
    EXPECT_EQ(glow->status, 1);
    setGun(1, 1, 3);
    home->homesStacked.UpdateWorkStatus(1);
    EXPECT_EQ(glow->status, 0);
    EXPECT_EQ(status->text(), QString::fromUtf8("Finished – unplug"));
}

// Checks the words and the style sheet of the status label for the work statuses 0 to 8. The plug
// state changes the look when idle (free or plugged), but when finished it changes just the words.
// A charge waiting for the module link takes the fault look although its work status is still 2.
TEST_F(TileRefresh, EachWorkStatusHasItsOwnLookAndText)
{
    auto *status = home->findChild<QLabel *>(QStringLiteral("Gun1Label1"));
    ASSERT_TRUE(status);
    struct Case {
        int link;
        int work;
        // Has an effect in the rows with work status 6. Code 5 has words and gives them with the
        // number in brackets, code 12 has none and gives "Fault 12", and 0 gives plain "Fault"
        // without a number.
        int faultCode;
        bool moduleAway; // the end of the charge waits for the module link
        const char *look;
        const char *text;
    } cases[] = {
        {0, 0, 0, false, "free", "Idle"},
        {1, 0, 0, false, "plugged", "Connected – touch to start"},
        {1, 1, 0, false, "starting", "Starting"},
        {1, 2, 0, false, "charging", "Charging 57 %"},
        {1, 2, 0, true, "fault", "Module not reachable – waiting"},
        {1, 3, 0, false, "finished", "Finished – unplug"},
        {0, 3, 0, false, "finished", "Finished"},
        {0, 4, 0, false, "reserved", "Reserved"},
        {1, 5, 0, false, "fault", "Start failed"},
        {0, 6, 12, false, "fault", "Fault 12"}, // a code the language has no words for
        {0, 6, 5, false, "fault", "Charger module link lost (5)"},
        {0, 6, 0, false, "fault", "Fault"},
        {0, 7, 0, false, "out", "Unavailable"},
        {0, 8, 0, false, "out", "Out of service"},
    };
    // Gathers the distinct style sheets. The 14 rows use 8 looks, since several rows share fault,
    // finished or out; if two looks had the same style sheet, the set would end up smaller than 8.
    QSet<QString> styles;
    for (const Case &c : cases) {
        setGun(1, c.link, c.work);
        gun(1)->AwaitingModuleLink.store(c.moduleAway);
        // Written in every row, with 0 where no fault is meant, so that a code from an earlier row
        // cannot slip into a later text.
        gun(1)->updateGunData([&](Gun_Data_struct &d) { d.Fault_Code = uint16_t(c.faultCode); });
        home->homesStacked.UpdateWorkStatus(1);
        EXPECT_EQ(status->text(), QString::fromUtf8(c.text)) << c.look << " " << c.work;
        const QString style = SpecSetting::getStyle(QStringLiteral("ScrollHome/Gun1Label_") + QLatin1String(c.look));
        // A look without a stored style would yield an empty string on both sides of the next
        // comparison and pass it, so emptiness is ruled out first.
        EXPECT_FALSE(style.isEmpty()) << c.look;
        EXPECT_EQ(status->styleSheet(), style) << c.look << " " << c.work;
        styles.insert(style);
    }
    gun(1)->AwaitingModuleLink.store(false);
    EXPECT_EQ(styles.size(), 8) << "free, plugged, starting, charging, finished, reserved, fault, out of service";
}

// Without an accepted login a station that may not authorise offline takes
// no start: its idle tiles show out of service instead of inviting one.
TEST_F(TileRefresh, IdleTilesShowOutOfServiceWhileNoStartCanBeTaken)
{
    auto *status = home->findChild<QLabel *>(QStringLiteral("Gun1Label1"));
    ASSERT_TRUE(status);
    testsupport::RecordingOcpp16Client v16;
    testsupport::RecordingOcpp201Client v201;
    struct Case {
        int protocol; // 1 OCPP 1.6, 2 OCPP 2.0.1
        int login;
        bool offlineAllowed;
        int link;
        int work;
        const char *look;
        const char *text;
    } cases[] = {
        {1, 0, false, 0, 0, "out", "Out of service"},
        {1, 0, false, 1, 0, "out", "Out of service"},
        {1, 0, true, 1, 0, "plugged", "Connected – touch to start"},
        {1, 1, false, 1, 0, "plugged", "Connected – touch to start"},
        {1, 1, false, 0, 0, "free", "Idle"},
        {1, 0, false, 1, 2, "charging", "Charging 57 %"}, // a running charge goes on
        {1, 0, false, 1, 3, "finished", "Finished – unplug"},
        {2, 0, false, 1, 0, "out", "Out of service"},
        {2, 0, true, 1, 0, "plugged", "Connected – touch to start"},
        {2, 1, false, 0, 0, "free", "Idle"},
    };
    const bool savedOffline = ocpp16_keys[0].LocalAuthorizeOffline;
    for (const Case &c : cases) {
        // One protocol's client is registered and the other is taken away, so the tile can learn
        // the login just from the protocol the row names.
        ChargingClients::setOcpp16(0, c.protocol == 1 ? &v16 : nullptr);
        ChargingClients::setOcpp201(0, c.protocol == 2 ? &v201 : nullptr);
        v16.login = c.login;
        v201.login = c.login;
        // The offline permission lives in two places: a global key table for OCPP 1.6 and the
        // client itself for OCPP 2.0.1. Both are set, which lets a row state one value without
        // regard to its protocol.
        ocpp16_keys[0].LocalAuthorizeOffline = c.offlineAllowed;
        v201.localAuthorizeOffline = c.offlineAllowed;
        setGun(1, c.link, c.work);
        home->homesStacked.UpdateWorkStatus(1);
        const std::string name = "protocol " + std::to_string(c.protocol) + ", login " + std::to_string(c.login)
                                 + ", offline " + std::to_string(c.offlineAllowed) + ", work " + std::to_string(c.work)
                                 + ", link " + std::to_string(c.link);
        EXPECT_EQ(status->text(), QString::fromUtf8(c.text)) << name;
        EXPECT_EQ(status->styleSheet(),
                  SpecSetting::getStyle(QStringLiteral("ScrollHome/Gun1Label_") + QLatin1String(c.look)))
            << name;
    }
    // The clients are local to this test and were registered by pointer. They must be taken out
    // before the function returns, or the registry would keep pointers to destroyed objects.
    ChargingClients::setOcpp16(0, nullptr);
    ChargingClients::setOcpp201(0, nullptr);
    ocpp16_keys[0].LocalAuthorizeOffline = savedOffline;
}

// The login is accepted (or lost) while the idle tiles stand still: no gun
// status moves, yet the window's tick redraws both tiles of the page.
TEST_F(TileRefresh, IdleTilesFollowALoginChangeWithoutAGunStatusChange)
{
    auto *status1 = home->findChild<QLabel *>(QStringLiteral("Gun1Label1"));
    auto *status2 = home->findChild<QLabel *>(QStringLiteral("Gun1Label2"));
    ASSERT_TRUE(status1 && status2);
    testsupport::RecordingOcpp16Client v16;
    testsupport::RecordingOcpp201Client v201;
    auto style = [](const char *look) {
        return SpecSetting::getStyle(QStringLiteral("ScrollHome/Gun1Label_") + QLatin1String(look));
    };
    struct Case {
        const char *name;
        int protocol; // 1 OCPP 1.6, 2 OCPP 2.0.1
        int loginBefore, loginAfter;
        bool offlineBefore, offlineAfter;
        const char *before1, *before2; // looks of gun 1 (unplugged) and gun 2 (plugged)
        const char *after1, *after2;
        const char *text1; // gun 1's text afterwards
    } cases[] = {
        {"1.6 login accepted", 1, 0, 1, false, false, "out", "out", "free", "plugged", "Idle"},
        {"2.0.1 login accepted", 2, 0, 1, false, false, "out", "out", "free", "plugged", "Idle"},
        {"1.6 login lost", 1, 1, 0, false, false, "free", "plugged", "out", "out", "Out of service"},
        {"1.6 offline starts allowed", 1, 0, 0, false, true, "out", "out", "free", "plugged", "Idle"},
        {"2.0.1 offline starts barred", 2, 0, 0, true, false, "free", "plugged", "out", "out", "Out of service"},
    };
    const bool savedOffline = ocpp16_keys[0].LocalAuthorizeOffline;
    for (const Case &c : cases) {
        ChargingClients::setOcpp16(0, c.protocol == 1 ? &v16 : nullptr);
        ChargingClients::setOcpp201(0, c.protocol == 2 ? &v201 : nullptr);
        v16.login = v201.login = c.loginBefore;
        ocpp16_keys[0].LocalAuthorizeOffline = v201.localAuthorizeOffline = c.offlineBefore;
        setGun(1, 0, 0);
        setGun(2, 1, 0);
        // Refreshes the page directly to put the "before" looks on screen. Without these checks, a
        // tile that had shown the final look all along would pass.
        home->homesStacked.CheckGunStatus();
        EXPECT_EQ(status1->styleSheet(), style(c.before1)) << c.name;
        EXPECT_EQ(status2->styleSheet(), style(c.before2)) << c.name;

        v16.login = v201.login = c.loginAfter;
        ocpp16_keys[0].LocalAuthorizeOffline = v201.localAuthorizeOffline = c.offlineAfter;
        // This is the window's own CheckGunStatus, not the page's. No setGun call comes between
        // the two refreshes, so a window that redraws only after a gun status change would fail
        // here.
        home->CheckGunStatus();
        EXPECT_EQ(status1->styleSheet(), style(c.after1)) << c.name;
        EXPECT_EQ(status2->styleSheet(), style(c.after2)) << c.name;
        EXPECT_EQ(status1->text(), QString::fromUtf8(c.text1)) << c.name;
    }
    ChargingClients::setOcpp16(0, nullptr);
    ChargingClients::setOcpp201(0, nullptr);
    ocpp16_keys[0].LocalAuthorizeOffline = savedOffline;
}

TEST_F(TileRefresh, LanguageOfTheTexts)
{
    setGun(1, 1, 0);
    // The language changes after the window was built, so the refresh has to look the words up
    // again. The prefix "A# " stays the same in both languages.
    SYSTEM_UI_LANGUAGE = 1;
    home->homesStacked.CheckGunStatus();
    EXPECT_EQ(text(1), QStringLiteral("A# 已连接"));
    EXPECT_EQ(home->findChild<QLabel *>(QStringLiteral("Gun1Label1"))->text(),
              QString::fromUtf8("已连接 – 点击开始充电"));
    setGun(1, 0, 0);
    home->homesStacked.CheckGunStatus();
    EXPECT_EQ(home->findChild<QLabel *>(QStringLiteral("Gun1Label1"))->text(), QStringLiteral("空闲"));
}

// Tiles showing the same picture share one square, and a square no tile shows
// any more (the plug state left, the first picture replaced) is let go: after
// every gun was plugged, only the squares on screen stay, however often the
// plug state went back and forth.
TEST_F(TileRefresh, SquaresNoTileShowsAreLetGo)
{
    // The number of guns comes from the station's settings. At least two are needed, because the
    // test compares the squares of two tiles.
    const int guns = g_SYS_pileparam[0].Qun_Cnt;
    ASSERT_GE(guns, 2);
    auto *first = home->findChild<QPushButton *>(QStringLiteral("btn1"));
    auto *second = home->findChild<QPushButton *>(QStringLiteral("btn2"));
    ASSERT_TRUE(first && second);
    for (int round = 0; round < 3; ++round) {
        // Unplugged comes first and plugged second, so every round ends with all guns plugged and
        // a single picture in use. Three rounds would let squares pile up if old ones were kept.
        for (int link : {0, 1}) {
            for (int g = 1; g <= guns; ++g) {
                setGun(g, link, 0);
                home->homesStacked.CheckGunStatus(g);
            }
        }
    }
    EXPECT_TRUE(shows(1, QStringLiteral("mainwidget/gb_connect")));
    const int side = SpecSetting::getMaxNumSize(QStringLiteral("SYSTEM/iconSize"));
    // Equal pixels would not prove sharing, as two copies look the same. The cache key is equal
    // only when both pixmaps refer to the same data.
    EXPECT_EQ(first->icon().pixmap(side, side).cacheKey(), second->icon().pixmap(side, side).cacheKey())
        << "two tiles with one picture hold two squares";
    // shows() asked for the square once more; setting a tile's icon again
    // leaves the one square every plugged tile shows.
    setGun(1, 1, 0);
    home->homesStacked.CheckGunStatus(1);
    EXPECT_EQ(tileSquaresHeld(), 1) << "squares of the unplugged look and of the first picture are still held";
}

// A gun out of service takes no start: its tile shows the unavailable
// connector whether a vehicle is plugged or not, and the plugged picture
// comes back with the service.
TEST_F(TileRefresh, OutOfServiceShowsTheUnavailableConnector)
{
    for (const int status : {int(WORK_OUT_OF_SERVICE), int(WORK_UNAVAILABLE)}) {
        setGun(1, 1, status);
        home->homesStacked.UpdateWorkStatus(1);
        home->homesStacked.CheckGunStatus(1);
        EXPECT_TRUE(shows(1, QStringLiteral("mainwidget/MBtn1NoCon"))) << status;
        // The opposite check catches the case where both keys name the same image, which would let
        // the check before it pass with the plugged picture on screen.
        EXPECT_FALSE(shows(1, QStringLiteral("mainwidget/gb_connect"))) << status;
        setGun(1, 1, WORK_IDLE);
        // No CheckGunStatus follows this time: UpdateWorkStatus has to bring the connector picture
        // back by itself when the service returns.
        home->homesStacked.UpdateWorkStatus(1);
        EXPECT_TRUE(shows(1, QStringLiteral("mainwidget/gb_connect"))) << status << ": back in service";
    }
}
