// The screensaver and the firmware-update overlay, driven tick by tick: the
// idle time and picture changes of the slide show from a temporary
// "../UIsaver/", what keeps it off, and the overlay over plain and signed
// updates set on the updater.
#include "HomeFixture.h"

#include "AppRes.h"
#include "CUpdateFirmware.h"
#include "ChangeWatch.h"
#include "ScrollHome.h"

#include <QDir>
#include <QFrame>
#include <QImage>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// The card thread's one-second waits call the hook, so that the tick runs
// while the thread waits for a gun choice.
class HookClock : public testsupport::FakeClock {
public:
    explicit HookClock(qint64 startMs) : FakeClock(startMs, 0) {}
    void sleepMs(quint32 ms) override
    {
        FakeClock::sleepMs(ms);
        if (hook)
            hook(++sleeps);
    }
    std::function<void(int)> hook;
    int sleeps = 0;
};

const QColor kSlideColours[] = {Qt::red, Qt::green, Qt::blue};

} // namespace

class Overlays : public HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        resetUpdate();
    }
    void TearDown() override
    {
        resetUpdate();
        HomeTest::TearDown();
    }
    static void resetUpdate()
    {
        updateFirmware.SetUpdateFirmwareStatus(CUpdateFirmware::FW_Idle);
        updateFirmware.SetSignedUpdateFirmwareStatus(CUpdateFirmware::SFW_Idle);
        upgrade_cnt = 0;
        UpdateStat_old = 0;
        isecond_upgrade = 0;
        setUpdateFirmwareVisible_mir = 0;
    }
    // "../UIsaver/" holding ZUL_VA1 .. ZUL_VAn in the colours above.
    void slides(int n)
    {
        QDir saver(tree.path(QStringLiteral("../UIsaver")));
        saver.removeRecursively();
        QDir().mkpath(saver.path());
        for (int i = 0; i < n; ++i) {
            QImage image(64, 40, QImage::Format_RGB32);
            image.fill(kSlideColours[i]);
            ASSERT_TRUE(image.save(saver.filePath(QStringLiteral("ZUL_VA%1.png").arg(i + 1))));
        }
    }
    // Number of the slide the saver shows (1-based), 0 for none (black).
    static int slideShown(mainwidget &w)
    {
        const QPixmap p = w.vlabSaver->pixmap(Qt::ReturnByValue);
        if (p.isNull())
            return 0;
        const QImage image = p.toImage();
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        for (int i = 0; i < 3; ++i)
            if (centre == kSlideColours[i])
                return i + 1;
        return -1;
    }
    static bool saverShown(mainwidget &w) { return !w.pFrameSaver->isHidden(); }
    static bool overlayShown(mainwidget &w) { return !w.pFrameUpgrade->isHidden(); }
};

TEST_F(Overlays, SaverStartsAfterTheIdleTimeAndCyclesThePictures)
{
    slides(3);
    auto w = build(QStringLiteral("[SYS]\nScreensaver_second=10\n"));
    EXPECT_EQ(dcValue(QStringLiteral("SYS/Screensaver_second")), QStringLiteral("10"));

    // 10 counts as 30: 60 idle ticks, then the frame with picture 1.
    tick(*w, 60);
    EXPECT_FALSE(saverShown(*w));
    EXPECT_EQ(w->m_saverSeconds, 30);
    tick(*w);
    ASSERT_TRUE(saverShown(*w));
    EXPECT_EQ(slideShown(*w), 1);

    // A change every 9 ticks, back to 1 after the last picture.
    std::vector<int> seen;
    for (int round = 0; round < 3; ++round) {
        tick(*w, 8);
        EXPECT_EQ(slideShown(*w), seen.empty() ? 1 : seen.back()) << "not before the ninth tick";
        tick(*w);
        seen.push_back(slideShown(*w));
    }
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 1}));

    // A touch on the picture ends the show; it returns after the idle time,
    // again from picture 1.
    QTest::mouseClick(w->vlabSaver, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_FALSE(saverShown(*w));
    EXPECT_EQ(slideShown(*w), 0) << "the hidden show keeps no picture";
    EXPECT_EQ(w->m_idleTicks, 0) << "the press reaches the main window";
    tick(*w, 60);
    EXPECT_FALSE(saverShown(*w));
    tick(*w);
    EXPECT_TRUE(saverShown(*w));
    EXPECT_EQ(slideShown(*w), 1);
}

TEST_F(Overlays, SaverWithoutPicturesIsABlackFrame)
{
    slides(0);
    auto w = build(QStringLiteral("[SYS]\nScreensaver_second=30\n"));
    tick(*w, 61);
    EXPECT_TRUE(saverShown(*w));
    EXPECT_EQ(slideShown(*w), 0);
    tick(*w, 20);
    EXPECT_TRUE(saverShown(*w));
    EXPECT_EQ(slideShown(*w), 0);
    EXPECT_EQ(w->pFrameSaver->styleSheet(), QStringLiteral("background:black"));
}

TEST_F(Overlays, MissingSaverKeyIsWrittenAsOffAndStaysOff)
{
    slides(3);
    auto w = build(QStringLiteral("[SYS]\nlanguage=0\n"));
    EXPECT_EQ(dcValue(QStringLiteral("SYS/Screensaver_second")), QStringLiteral("0"));
    EXPECT_EQ(dcValue(QStringLiteral("SYS/Screenchange_second")), QStringLiteral("4"));
    tick(*w, 200);
    EXPECT_FALSE(saverShown(*w));
    EXPECT_FALSE(w->m_saverArmed);
    EXPECT_EQ(w->m_idleTicks, 0);
}

// The tick reads the saver settings only after the parameter file or the
// picture folder changed; a change is taken up, also after the file was
// replaced and after the folder was made anew.
TEST_F(Overlays, SaverSettingsAndPicturesChangedOnDiskAreTakenUp)
{
    slides(0);
    auto w = build(QStringLiteral("[SYS]\nScreensaver_second=0\n"));
    QSignalSpy changed(w->m_saverWatch, &shell::ChangeWatch::changed);
    tick(*w, 70);
    EXPECT_FALSE(saverShown(*w));

    setDcValue(QStringLiteral("SYS"), QStringLiteral("Screensaver_second"), 30);
    ASSERT_TRUE(changed.wait(5000));
    tick(*w, 61);
    EXPECT_TRUE(saverShown(*w));
    EXPECT_EQ(slideShown(*w), 0) << "no pictures yet";

    slides(3);
    ASSERT_TRUE(changed.wait(5000));
    tick(*w, 9);
    EXPECT_GT(slideShown(*w), 0) << "the next change shows a picture";

    setDcValue(QStringLiteral("SYS"), QStringLiteral("Screensaver_second"), 0);
    ASSERT_TRUE(changed.wait(5000));
    tick(*w);
    EXPECT_FALSE(saverShown(*w));
    EXPECT_FALSE(w->m_saverArmed);
}

TEST_F(Overlays, OpenScreensCardPopUpAndUpdatesKeepTheSaverOff)
{
    slides(3);
    auto w = build(QStringLiteral("[SYS]\nScreensaver_second=30\n"));
    const auto showSaver = [&] {
        w->m_idleTicks = 0;
        tick(*w, 61);
        ASSERT_TRUE(saverShown(*w));
    };

    // An open screen takes it off and holds the count at 0.
    showSaver();
    iswichSetCVDEnable = OVERLAY_SCREEN;
    tick(*w);
    EXPECT_FALSE(saverShown(*w));
    tick(*w, 100);
    EXPECT_FALSE(saverShown(*w));
    EXPECT_EQ(w->m_idleTicks, 0);
    iswichSetCVDEnable = OVERLAY_NONE;

    // The card pop-up, while the card thread waits for a gun choice.
    showSaver();
    {
        HookClock waits(clock.nowMs());
        testsupport::ScopedClock scoped(waits);
        swipeAtPile("CARD-1");
        card->Kestro_Card_LC();
        ASSERT_EQ(card->Card_LC.load(), 1);
        waits.hook = [&](int second) {
            if (second == 1) {
                tick(*w);
                EXPECT_FALSE(saverShown(*w));
                EXPECT_EQ(iswichSetCVDEnable, OVERLAY_CARD);
            } else if (second == 2) {
                tick(*w, 100);
                EXPECT_FALSE(saverShown(*w));
            }
        };
        card->Kestro_Card_LC();
    }
    tick(*w);
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE) << "the card thread gave up";

    // A running update.
    showSaver();
    updateFirmware.SetUpdateFirmwareStatus(CUpdateFirmware::FW_Downloading);
    tick(*w);
    EXPECT_FALSE(saverShown(*w));
    EXPECT_TRUE(overlayShown(*w));
    tick(*w, 100);
    EXPECT_FALSE(saverShown(*w));
    EXPECT_EQ(w->m_idleTicks, 1);
}

TEST_F(Overlays, PlainUpdateCoversTheStationUntilItsEndStateWasHeld)
{
    auto w = build();
    const QString label = SpecSetting::getMsg(QStringLiteral("mainwidget.vUpgradeLabel"));
    tick(*w);
    EXPECT_FALSE(overlayShown(*w));
    EXPECT_EQ(w->vTextLabel->text(), label);

    // A screen is open when the update starts: every tick closes it.
    w->ReceiveFromHeaderRight();
    ASSERT_EQ(shownTitles(*w), "ParameterSetForm");
    updateFirmware.SetUpdateFirmwareStatus(CUpdateFirmware::FW_Downloading);
    tick(*w);
    EXPECT_TRUE(overlayShown(*w));
    EXPECT_EQ(shownTitles(*w), "");
    EXPECT_EQ(w->pFrameUpgrade->geometry(), QRect(0, 0, 1280, 800));
    EXPECT_EQ(w->pUpgradeProgBar->value(), 1);
    w->ReceiveFromHeaderRight();
    tick(*w);
    EXPECT_EQ(shownTitles(*w), "");
    EXPECT_EQ(w->pUpgradeProgBar->value(), 2);

    // Downloading creeps up to 50 and stays.
    tick(*w, 60);
    EXPECT_EQ(w->pUpgradeProgBar->value(), 50);
    EXPECT_EQ(updateFirmware.GetUpdateFirmwareStatus(false), CUpdateFirmware::FW_Downloading);

    updateFirmware.SetUpdateFirmwareStatus(CUpdateFirmware::FW_Installing);
    tick(*w);
    EXPECT_EQ(w->pUpgradeProgBar->value(), 51);
    updateFirmware.SetUpdateFirmwareStatus(CUpdateFirmware::FW_Installed);
    tick(*w);
    EXPECT_EQ(w->pUpgradeProgBar->value(), 100);
    const QString lines = label + QStringLiteral("\nDownloading\nInstalling\nInstalled");
    EXPECT_EQ(w->vTextLabel->text(), lines) << "one line per status change";

    // Installed is held 7 ticks in all, then returned to Idle by the tick.
    tick(*w, 5);
    EXPECT_EQ(updateFirmware.GetUpdateFirmwareStatus(false), CUpdateFirmware::FW_Installed);
    tick(*w);
    EXPECT_EQ(updateFirmware.GetUpdateFirmwareStatus(false), CUpdateFirmware::FW_Idle);
    EXPECT_TRUE(overlayShown(*w));
    EXPECT_EQ(w->vTextLabel->text(), lines);
    tick(*w);
    EXPECT_FALSE(overlayShown(*w));
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    EXPECT_EQ(w->vTextLabel->text(), label);
    EXPECT_EQ(upgrade_cnt, 0);

    // The next update starts a fresh text, whatever its first status.
    updateFirmware.SetUpdateFirmwareStatus(CUpdateFirmware::FW_Installed);
    tick(*w);
    EXPECT_EQ(w->vTextLabel->text(), label + QStringLiteral("\nInstalled"));
}

TEST_F(Overlays, SignedEndStateIsHeldThenLeavesTheStationUsable)
{
    auto w = build();
    updateFirmware.SetSignedUpdateFirmwareStatus(CUpdateFirmware::SFW_Downloading);
    tick(*w, 40);
    EXPECT_TRUE(overlayShown(*w)) << "a running signed update keeps the overlay";
    EXPECT_EQ(w->pUpgradeProgBar->value(), 40);

    updateFirmware.SetSignedUpdateFirmwareStatus(CUpdateFirmware::SFW_InvalidSignature);
    tick(*w, 7);
    EXPECT_TRUE(overlayShown(*w));
    EXPECT_TRUE(w->vTextLabel->text().endsWith(QStringLiteral("\nInvalid signature")));
    tick(*w);
    EXPECT_FALSE(overlayShown(*w));
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    EXPECT_EQ(updateFirmware.GetSignedUpdateFirmwareStatus(false), CUpdateFirmware::SFW_InvalidSignature)
        << "left for the status notification";

    // The home screen is usable: a tile touch opens the start page and stays.
    setGun(1, 1, 0);
    AppRes entry;
    entry.gunIndex = 1;
    w->onAppClicked(&entry);
    tick(*w, 20);
    EXPECT_EQ(shownTitles(*w), "QRcodeOrSwipeCard");
    EXPECT_FALSE(overlayShown(*w));

    // A new signed update covers the station again.
    updateFirmware.SetSignedUpdateFirmwareStatus(CUpdateFirmware::SFW_Downloading);
    tick(*w);
    EXPECT_TRUE(overlayShown(*w));
    EXPECT_EQ(shownTitles(*w), "");
}

TEST_F(Overlays, ProgressTextsAndValuesFollowTheTables)
{
    auto w = build();
    EXPECT_EQ(w->GetUpgradeMessage(3, 0), QStringLiteral("Downloading"));
    EXPECT_EQ(w->GetUpgradeMessage(12, 1), QStringLiteral("Invalid signature"));
    EXPECT_EQ(w->GetUpgradeMessage(8, 0), QString()) << "beyond the list";
    EXPECT_EQ(w->GetUpgradeMessage(-1, 1), QString());

    struct Case {
        bool signedUpdate;
        int status;
        int before;
        int after;
    };
    const Case cases[] = {
        {false, 1, 7, 50},  {false, 2, 80, 50}, {false, 3, 49, 50}, {false, 3, 50, 50}, {false, 4, 3, 100},
        {false, 5, 3, 100}, {false, 7, 3, 100}, {false, 6, 10, 50}, {false, 6, 50, 51}, {false, 9, 33, 33},
        {true, 0, 3, 100},  {true, 8, 3, 100},  {true, 9, 3, 100},  {true, 1, 49, 50},  {true, 7, 60, 61},
        {true, 2, 90, 50},  {true, 3, 10, 11},  {true, 12, 42, 42}, {true, 13, 42, 42},
    };
    for (const Case &c : cases) {
        int counter = c.before;
        w->refreshUpdateCnt(c.signedUpdate, c.status, counter);
        EXPECT_EQ(counter, c.after) << (c.signedUpdate ? "signed " : "plain ") << c.status << " from " << c.before;
    }
}

// The tiles under the saver: a gun plugged and unplugged while the saver is
// down and the other plugged while it is up. When the saver ends, each tile's
// plug line, picture and coloured status say the same, from the guns as
// they are now; a plug itself ends the saver.
class SaverTiles : public Overlays {
protected:
    QString status(mainwidget &w, int g) { return w.findChild<QLabel *>(QStringLiteral("Gun1Label%1").arg(g))->text(); }
    QString plugLine(mainwidget &w, int g)
    {
        return w.findChild<QLabel *>(QStringLiteral("labelTop%1").arg(g))->text();
    }
    // Both tiles as the guns are: the plug line, the status line and the picture.
    void expectTilesAgree(mainwidget &w, const char *step)
    {
        const QStringList connected =
            SpecSetting::getMsg(QStringLiteral("BlindChargeSetForm.connectedLabel")).split(QLatin1Char(','));
        const QString touchToStart = SpecSetting::getMsgList(QStringLiteral("ScrollHome.Gun1Label")).value(0);
        const int side = SpecSetting::getMaxNumSize(QStringLiteral("SYSTEM/iconSize"));
        for (int g = 1; g <= 2; ++g) {
            const bool plugged = gun(g)->gunDataCopy().R_GunLink != 0;
            EXPECT_TRUE(plugLine(w, g).endsWith(connected.value(plugged ? 0 : 1)))
                << step << ", gun " << g << ": " << qPrintable(plugLine(w, g));
            EXPECT_EQ(status(w, g), plugged ? touchToStart : SpecSetting::GetWorkStatus(g)) << step << ", gun " << g;
            auto *b = w.findChild<QPushButton *>(QStringLiteral("btn%1").arg(g));
            const QImage want = tileIcon(SpecSetting::getPicture(plugged ? QStringLiteral("mainwidget/gb_connect")
                                                                         : QStringLiteral("mainwidget/gb_unconnect")),
                                         side)
                                    .pixmap(side, side)
                                    .toImage()
                                    .convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(b->icon().pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32), want)
                << step << ", gun " << g << " picture";
        }
    }
    // The steps a driver took, ending with a touch on the saver.
    std::unique_ptr<mainwidget> walk()
    {
        slides(3);
        tree.writeFile(QStringLiteral("../setting/sys_param_DC.ini"),
                       QStringLiteral("[SYS]\nlanguage=%1\nScreensaver_second=15\n").arg(SYSTEM_UI_LANGUAGE).toUtf8());
        tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), QByteArray("[SYS]\ngun_cn1=0\ngun_cn2=0\n"));
        setGun(1, 0, WORK_IDLE);
        setGun(2, 0, WORK_IDLE);
        auto w = build(QString());
        w->show();
        tick(*w, 2);
        setGun(1, 1, WORK_IDLE);
        tick(*w, 2);
        expectTilesAgree(*w, "gun 1 plugged");
        setGun(1, 0, WORK_IDLE);
        tick(*w, 2);
        expectTilesAgree(*w, "gun 1 unplugged");
        tick(*w, 61);
        EXPECT_TRUE(saverShown(*w)) << "the saver after its idle time";
        setGun(2, 1, WORK_IDLE);
        tick(*w);
        EXPECT_FALSE(saverShown(*w)) << "a plug ends the saver";
        if (saverShown(*w))
            uitest::tap(w->vlabSaver);
        expectTilesAgree(*w, "after the saver");
        return w;
    }
};

TEST_F(SaverTiles, TilesTellTheGunsAsTheyAreWhenTheSaverEndsInBothLanguages)
{
    const QList<uitest::ScreenState> states = {
        {QStringLiteral("after_saver"), [this]() -> std::unique_ptr<QWidget> { return walk(); }},
    };
    EXPECT_EQ(uitest::shootScreens(QStringLiteral("saver_tiles"), states).size(), uitest::languageCount());
}

TEST_F(SaverTiles, APlugEndsTheSaverAndUnpluggingDoesNot)
{
    slides(3);
    auto w = build(QStringLiteral("[SYS]\nScreensaver_second=30\n"));
    w->show();
    tick(*w, 61);
    ASSERT_TRUE(saverShown(*w));
    setGun(2, 1, WORK_IDLE);
    tick(*w);
    EXPECT_FALSE(saverShown(*w));
    EXPECT_LE(w->m_idleTicks, 1) << "the idle time starts again";
    tick(*w, 61);
    ASSERT_TRUE(saverShown(*w));
    setGun(2, 0, WORK_IDLE);
    tick(*w);
    EXPECT_TRUE(saverShown(*w)) << "an unplug leaves it up";
}
