// The start page of a gun, opened the way the main window opens it, with
// the gun records, the card thread object and the parameter files of a
// temporary working tree. The poll and the countdown are driven by calling
// their slots.
#include "ChargingFixture.h"

#include "AccountForm.h"
#include "CIniRW.h"
#include "FakeClock.h"
#include "QRcodeOrSwipeCard.h"
#include "StrategicModeSelForm.h"
#include "dialogs/ConfirmMsgForm.h"
#include "widgets/PasswdLineEdit.h"
#include "widgets/TouchButton.h"
#include "widgets/TouchLabel.h"

#include <QDateTime>
#include <QDirIterator>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <qrencode.h>

// Opens a gun's start page, acts on it through its buttons and slots, and checks what is left
// behind: the start requests, the overlay variable, the card's gun choice, the poll timer and the
// countdown. open() makes the page on its first call and reuses that object for the rest of the
// test, so reopening it for another gun or setting also shows whether old state is carried over.
// Tests prepare gun records, parameter files and global switches before open(). Requests and
// switches live outside the page, so tests that loop over cases put them back themselves.
class StartMethodTest : public ChargingScreenTest {
protected:
    void SetUp() override
    {
        ChargingScreenTest::SetUp();
        tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[SYS]\ngun_cn1=0\ngun_cn2=0\n");
        tree.writeFile(QStringLiteral("../setting/sys_param_DC.ini"), "[SYS]\none_click_passWord=\n");
        host = uitest::makeHost();
        // A child widget counts as visible in Qt only while its parents are shown, so the
        // isVisible() checks on the page need the host shown first.
        host->show();
    }
    // The main window's opening steps.
    QRcodeOrSwipeCard *open(int g)
    {
        const int status = gun(g)->gunDataCopy().Work_Status;
        if (!page)
            page = new QRcodeOrSwipeCard(g, host.get());
        // Calling start() on a running QTimer would begin its interval anew, so the poll is
        // started only when an earlier close has stopped it.
        if (!page->workStatusTimer()->isActive())
            page->workStatusTimer()->start(500);
        page->setGunNo(g);
        page->initUIText();
        // Status 4 is the reserved one: a gun set to WORK_RESERVED is expected to come out with
        // form status 1.
        page->setFormStatus(status == 4 ? 1 : 0);
        page->countdownLabel()->resetLimit(30, QString());
        page->countdownLabel()->restartTimer();
        page->show();
        // Set from outside the page. The tests expect 1 while the page stays up and 0 once it has
        // closed itself after a start, a taken gun or a run-out countdown.
        iswichSetCVDEnable = OVERLAY_SCREEN;
        card->set_Card_Gun_No(g, 1);
        // Handles the events that show() has queued before a test looks at the page.
        QApplication::processEvents();
        return page;
    }
    static void setStatus(int g, int status)
    {
        gun(g)->updateGunData([=](Gun_Data_struct &d) { d.Work_Status = uint8_t(status); });
    }
    // Needs open() to have run, since page is null before that. An unknown name or a wrong type
    // gives null, as findChild does.
    template <class W>
    W *child(const char *name)
    {
        return page->findChild<W *>(QLatin1String(name));
    }
    TouchButton *passButton() { return child<TouchButton>("vLabPassStart"); }
    static bool passwordPending(int g)
    {
        QString password;
        return CUtil::GetPSWStartFlag(g, password);
    }
    // Gives an empty string both for no request and for a request with an empty password, so ask
    // passwordPending() first. The tests call the two in a row and therefore rely on a read
    // leaving the request in place.
    static QString pendingPassword(int g)
    {
        QString password;
        return CUtil::GetPSWStartFlag(g, password) ? password : QString();
    }

    std::unique_ptr<QWidget> host;
    QRcodeOrSwipeCard *page = nullptr;
};

TEST_F(StartMethodTest, ReservationPanelFollowsTheGunAndShowsTheTokenByItsEnd)
{
    // The expiry as a driver reads a clock: local "HH:mm" today, with the date another day.
    const QDateTime expiry(QDate(2026, 12, 16), QTime(9, 30, 12));
    // The calendar day decides the format, not the time left: at 23:50 the evening before, the
    // expiry is under ten hours away and still gets its date. The 12 seconds of the expiry are
    // dropped in both cases.
    const struct {
        QDateTime now;
        const char *shown;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 16), QTime(8, 0)), "09:30"},
        {QDateTime(QDate(2026, 12, 15), QTime(23, 50)), "2026-12-16 09:30"},
    };
    for (const auto &c : cases) {
        testsupport::FakeClock clock(c.now.toMSecsSinceEpoch());
        // Declared after the clock it uses, so it is destroyed first at the end of each round.
        testsupport::ScopedClock useClock(clock);
        gun(2)->updateGunData([&](Gun_Data_struct &d) {
            d.Work_Status = WORK_RESERVED;
            std::strncpy(d.Reserve.idTag, "TAG-0012345678", sizeof d.Reserve.idTag - 1);
            d.Reserve.expiryDate = uint32_t(expiry.toSecsSinceEpoch());
        });
        open(2);
        EXPECT_EQ(child<QLabel>("vLabelOrderTimeShow")->text(), QLatin1String(c.shown));
        page->close();
    }
    open(2);
    EXPECT_EQ(page->formStatus(), 1);
    auto *panel = child<QFrame>("pFrameOrder");
    EXPECT_TRUE(panel->isVisible());
    // The mask has a fixed length: the 14 characters of the token become four asterisks and the
    // last four digits, not ten asterisks.
    EXPECT_EQ(child<QLabel>("vLabelOrderIdShow")->text(), QStringLiteral("****5678"));
    EXPECT_EQ(page->countdownLabel()->text(), QStringLiteral("Back (30)"));
    EXPECT_EQ(child<QLabel>("vGunLabel")->text(), SpecSetting::GunIndexToCharacter(2) + "#");
    EXPECT_EQ(card->GetCardGun(), 2);
    EXPECT_EQ(card->Card_Gun_Mode.load(), 1);

    // Reopened for a free gun: the panel goes, the title and the card choice follow.
    page->close();
    open(1);
    // panel was looked up before the page was closed and is still good here, because open() reuses
    // the same page object.
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(child<QLabel>("vGunLabel")->text(), SpecSetting::GunIndexToCharacter(1) + "#");
    EXPECT_EQ(card->GetCardGun(), 1);
    EXPECT_EQ(card->Card_Gun_Mode.load(), 1);
}

TEST_F(StartMethodTest, QrImageIsExactlyTheEncodedMatrix)
{
    // The Ä makes the encoding matter: it takes two bytes in UTF-8, so a page encoding the text in
    // another way would give a different matrix, which plain ASCII would not reveal.
    const QString text = QStringLiteral("https://pay.example/PILE-7-01?x=Ä");
    QPixmap pixmap;
    QRcodeOrSwipeCard::GernerateQRCode(text, pixmap, 2);
    ASSERT_FALSE(pixmap.isNull());
    // The 2 here is the smallest QR version allowed, not the pixel scale. The text has 34 UTF-8
    // bytes, too many for versions 2 and 3 at level Q, so the library moves up to version 4: 33
    // modules a side and an image of 66 by 66 pixels with no margin.
    QRcode *code = QRcode_encodeString(text.toUtf8().constData(), 2, QR_ECLEVEL_Q, QR_MODE_8, 1);
    ASSERT_TRUE(code);
    const int w = code->width;
    const QImage image = pixmap.toImage();
    ASSERT_EQ(image.width(), 2 * w);
    ASSERT_EQ(image.height(), 2 * w);
    int wrong = 0;
    for (int y = 0; y < 2 * w; ++y) {
        for (int x = 0; x < 2 * w; ++x) {
            // Bit 0 of a module's byte is its colour; the other bits describe its role in the
            // symbol and must be masked off. Each module covers two by two pixels: the pixel at x
            // 3, y 5 belongs to column 1 of row 2, index 2 * w + 1.
            const bool dark = code->data[(y / 2) * w + (x / 2)] & 1;
            if (image.pixelColor(x, y) != (dark ? QColor(Qt::black) : QColor(Qt::white)))
                ++wrong;
        }
    }
    QRcode_free(code);
    EXPECT_EQ(wrong, 0);

    // Starts as a real pixmap, so a null result proves that empty text clears it and does not just
    // leave it alone.
    QPixmap empty(5, 5);
    QRcodeOrSwipeCard::GernerateQRCode(QString(), empty, 2);
    EXPECT_TRUE(empty.isNull());

    // The page shows the gun's own text, and nothing for an empty one.
    gun(1)->setQrCode("PILE-7-01");
    open(1);
    EXPECT_FALSE(child<QLabel>("vQRCodeLabel")->pixmap(Qt::ReturnByValue).isNull());
    page->close();
    // Gun 2 is opened after gun 1 has put a code in the same label, so the old picture must be
    // removed, not merely left undrawn.
    gun(2)->setQrCode(QByteArray());
    open(2);
    EXPECT_TRUE(child<QLabel>("vQRCodeLabel")->pixmap(Qt::ReturnByValue).isNull());
}

TEST_F(StartMethodTest, PasswordStartCases)
{
    struct Case {
        const char *name;
        int oneClick;
        QString stored; // one_click_passWord
        QString typed; // confirmed in the prompt (one-click 0)
        bool started;
        bool errorShown;
    };
    // Mode 0 asks in the prompt, and an empty entry there is an error. Mode 1 starts with the
    // stored password and without one does nothing, showing no error either. Mode 2 does not start
    // even though a password is stored.
    const QList<Case> cases = {
        {"typed", 0, QString(), QStringLiteral("4711"), true, false},
        {"empty", 0, QString(), QString(), false, true},
        {"one-click with a stored password", 1, QStringLiteral("8642"), QString(), true, false},
        {"one-click without one", 1, QString(), QString(), false, false},
        {"one-click mode 2", 2, QStringLiteral("8642"), QString(), false, false},
    };
    iPassEnable = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The request outlives the page, so one left by a started case would make the next case
        // look started too.
        CUtil::SetPSWStartFlag(1, false, QString());
        tree.writeFile(QStringLiteral("../setting/sys_param_DC.ini"),
                       QStringLiteral("[SYS]\none_click_passWord=%1\n").arg(c.stored).toUtf8());
        g_SYS_pileparam[0].one_click_start = uint8_t(c.oneClick);
        open(1);
        ASSERT_TRUE(passButton()->isVisible());
        // Made anew for each case, so its count starts at zero although the page object is shared.
        QSignalSpy errors(page, SIGNAL(passwordError()));
        // Moves the limit away from the usual 30, so that finding 30 after a wrong entry proves
        // the page has reset its countdown.
        page->countdownLabel()->resetLimit(12, QString());
        QTest::mouseClick(passButton(), Qt::LeftButton);
        if (c.oneClick == 0) {
            ASSERT_TRUE(page->accountForm());
            EXPECT_TRUE(page->accountForm()->isVisible());
            EXPECT_FALSE(page->workStatusTimer()->isActive()) << "no poll under the prompt";
            EXPECT_FALSE(page->countdownLabel()->isCounting());
            EXPECT_FALSE(passButton()->isEnabled());
            page->accountForm()->passwordField()->setText(c.typed);
            QTest::mouseClick(page->accountForm()->confirmButton(), Qt::LeftButton);
        } else {
            EXPECT_TRUE(!page->accountForm() || !page->accountForm()->isVisible()) << "no prompt";
        }
        EXPECT_EQ(passwordPending(1), c.started);
        if (c.started) {
            // The password handed on must come from the right source: 4711 as typed in the prompt,
            // 8642 as read from the parameter file.
            EXPECT_EQ(pendingPassword(1), c.oneClick == 0 ? c.typed : c.stored);
        }
        EXPECT_EQ(errors.count(), c.errorShown ? 1 : 0);
        // Only a start closes the page; after an error or a click without effect it stays open
        // with the overlay variable at 1.
        EXPECT_EQ(page->isVisible(), !c.started);
        EXPECT_EQ(iswichSetCVDEnable, c.started ? 0 : 1);
        if (c.errorShown) {
            EXPECT_EQ(page->countdownLabel()->count(), 30);
            EXPECT_TRUE(page->countdownLabel()->isCounting());
            EXPECT_TRUE(page->workStatusTimer()->isActive());
            for (const char *entry : {"vLabPassStart", "vLabVINStart", "vLabStrategicMode"})
                EXPECT_TRUE(child<QWidget>(entry)->isEnabled()) << entry;
            EXPECT_TRUE(page->countdownLabel()->isEnabled());
        }
        page->close();
    }
    // No file of the tree holds a start password.
    QDirIterator files(tree.root(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.endsWith(QLatin1String("sys_param_DC.ini")))
            continue; // the one-click password written by this test
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        EXPECT_FALSE(content.contains("4711")) << qPrintable(path);
        EXPECT_FALSE(content.contains("9073")) << qPrintable(path);
    }
    // The scan above skips this file because the test itself writes a password into it, so it is
    // checked on its own for the key of a typed password.
    const QByteArray dc = tree.readFile(QStringLiteral("../setting/sys_param_DC.ini"));
    EXPECT_FALSE(dc.contains("hmi_password_start")) << dc.constData();
}

TEST_F(StartMethodTest, PromptCancelResumesThePageAndItsOverlayState)
{
    iPassEnable = 1;
    open(1);
    QTest::mouseClick(passButton(), Qt::LeftButton);
    ASSERT_TRUE(page->accountForm()->isVisible());
    // One countdown on the screen: the prompt's; the page's waits unseen.
    EXPECT_FALSE(page->countdownLabel()->isVisible());
    EXPECT_TRUE(page->accountForm()->countdownLabel()->isVisible());
    // Cancelling has to undo what opening the prompt did: the poll runs again, the countdown is
    // back at its full 30 and counting, the button can be pressed, and no start request is left.
    QTest::mouseClick(page->accountForm()->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(page->countdownLabel()->isVisible());
    EXPECT_EQ(iswichSetCVDEnable, 1);
    EXPECT_TRUE(page->workStatusTimer()->isActive());
    EXPECT_EQ(page->countdownLabel()->count(), 30);
    EXPECT_TRUE(page->countdownLabel()->isCounting());
    EXPECT_TRUE(passButton()->isEnabled());
    EXPECT_FALSE(passwordPending(1));
}

TEST_F(StartMethodTest, VinConfirmStartsAndCancelsKeepThePasswordLock)
{
    iPassEnable = iVINEnable = iPassDelayEnable = 1;
    g_SYS_pileparam[0].strategy_Con_Enable = 1;
    makeGunRows();

    // Confirmed: the VIN request is set and the page closes.
    open(1);
    QTest::mouseClick(child<QPushButton>("vLabVINStart"), Qt::LeftButton);
    ASSERT_TRUE(page->confirmForm());
    EXPECT_TRUE(page->confirmForm()->isVisible());
    EXPECT_FALSE(page->workStatusTimer()->isActive());
    QTest::mouseClick(page->confirmForm()->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(CUtil::GetVINStartFlag(1));
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(iswichSetCVDEnable, 0);
    // Takes back the request that the confirmation has just set, since closing the page does not.
    CUtil::SetVINStartFlag(1, false);

    // A locked gun: cancelling either dialog resumes with the password entry still off.
    iPassForbidden[2] = 1;
    struct Case {
        const char *name;
        std::function<void()> openDialog;
        std::function<void()> cancel;
    };
    // The lambdas look up the page and its forms when they are called, so a cancel reaches a
    // dialog that exists only after its openDialog has run. The VIN dialog is left by its cancel
    // button, the strategy dialog by a click on its countdown.
    const QList<Case> cases = {
        {"VIN", [&] { QTest::mouseClick(child<QPushButton>("vLabVINStart"), Qt::LeftButton); },
         [&] { QTest::mouseClick(page->confirmForm()->cancelButton(), Qt::LeftButton); }},
        {"strategy", [&] { QTest::mouseClick(child<QPushButton>("vLabStrategicMode"), Qt::LeftButton); },
         [&] { QTest::mouseClick(page->strategyForm()->countdownLabel(), Qt::LeftButton); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(2);
        EXPECT_FALSE(passButton()->isEnabled());
        c.openDialog();
        EXPECT_FALSE(child<QWidget>("vLabVINStart")->isEnabled());
        EXPECT_FALSE(page->workStatusTimer()->isActive());
        // Set once more before the cancel, so the check after it shows that cancelling does not
        // clear the variable to 0 as a confirmed start does.
        iswichSetCVDEnable = OVERLAY_SCREEN;
        c.cancel();
        EXPECT_TRUE(page->isVisible());
        EXPECT_EQ(iswichSetCVDEnable, 1);
        EXPECT_TRUE(page->workStatusTimer()->isActive());
        EXPECT_EQ(page->countdownLabel()->count(), 30);
        EXPECT_TRUE(page->countdownLabel()->isCounting());
        EXPECT_TRUE(child<QWidget>("vLabVINStart")->isEnabled());
        EXPECT_TRUE(child<QWidget>("vLabStrategicMode")->isEnabled());
        // Resuming turns the other two entries back on, so this catches a resume that enables
        // everything without asking about the lock.
        EXPECT_FALSE(passButton()->isEnabled()) << "the lock holds";
        EXPECT_FALSE(CUtil::GetVINStartFlag(2));
    }
    // The page was first made for gun 1, so this shows that the dialog follows the gun of the
    // latest open().
    EXPECT_EQ(page->strategyForm()->gunNo(), 2);
}

TEST_F(StartMethodTest, PollClosesWhenTheGunIsTakenAndTheCountdownWithdrawsTheCard)
{
    for (int status : {1, 2, 5, 6, 7, 8}) {
        SCOPED_TRACE(status);
        // The round before left the gun taken, so it is freed before the page is opened again.
        setStatus(1, 0);
        open(1);
        page->ReadWorkStatusSignal();
        EXPECT_TRUE(page->isVisible()) << "a free gun keeps the page";
        setStatus(1, status);
        page->ReadWorkStatusSignal();
        EXPECT_FALSE(page->isVisible());
        EXPECT_EQ(iswichSetCVDEnable, 0);
        EXPECT_FALSE(page->workStatusTimer()->isActive());
        EXPECT_FALSE(page->countdownLabel()->isCounting());
        // Closing on a taken gun keeps the card assigned to it, whereas the run-out countdown at
        // the end of this test resets both the card's gun and its mode to 0.
        EXPECT_EQ(card->GetCardGun(), 1) << "the card choice stays";
    }
    setStatus(1, 4);
    open(1);
    page->ReadWorkStatusSignal();
    EXPECT_TRUE(page->isVisible()) << "a reserved gun keeps the page";

    // Thirty ticks use up exactly the limit of 30 that open() has set.
    tick(page->countdownLabel(), 30);
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(iswichSetCVDEnable, 0);
    EXPECT_EQ(card->GetCardGun(), 0);
    EXPECT_EQ(card->Card_Gun_Mode.load(), 0);
}

TEST_F(StartMethodTest, AuxiliarySupplyChoiceHoldsTenPollsThenFollowsTheModule)
{
    // The selected look of the theme serves as the mark of the current choice: the label whose
    // style sheet equals it is the one chosen.
    const QString sel = SpecSetting::getStyle(QStringLiteral("MaintainSetForm/vlabMeter_DigitValue_sel"));
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.CCM_GunInfo = 1; });
    open(1);
    auto *v12 = child<TouchLabel>("vlabboostVol12");
    auto *v24 = child<TouchLabel>("vlabboostVol24");
    ASSERT_TRUE(v24->isVisible());
    EXPECT_EQ(v12->styleSheet(), sel);

    QTest::mouseClick(v24, Qt::LeftButton);
    EXPECT_EQ(gun(1)->AuxVoltage.load(), 2);
    // The choice is stored with gun 1, but the flag to send the configuration is raised on the
    // record at index 0.
    EXPECT_EQ(gun(0)->PileConfigSendFlag.load(), 1);
    EXPECT_EQ(gun(2)->AuxVoltage.load(), 1) << "only the page's gun";
    // CCM_GunInfo still says 1, which stands for 12 V, so without a holding time the first poll
    // would undo the click. Ten polls leave 24 V selected, and the eleventh goes back to what the
    // module reports.
    for (int poll = 1; poll <= 10; ++poll) {
        page->ReadWorkStatusSignal();
        EXPECT_EQ(v24->styleSheet(), sel) << "poll " << poll;
    }
    page->ReadWorkStatusSignal();
    EXPECT_EQ(v12->styleSheet(), sel) << "the module still reports 12 V";
    EXPECT_NE(v24->styleSheet(), sel);

    // Hidden, and never restyled, off GB/T or with the choice switched off.
    struct Case {
        const char *name;
        QByteArray standard;
        int enable;
    };
    for (const Case &c : {Case{"CCS gun", "[SYS]\ngun_cn1=1\n", 1}, Case{"switched off", "[SYS]\ngun_cn1=0\n", 0}}) {
        SCOPED_TRACE(c.name);
        tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), c.standard);
        iAuxPowerEnable = c.enable;
        page->close();
        // The standard and the switch were changed after the last opening, so the page is closed
        // and opened again to take them up.
        open(1);
        EXPECT_FALSE(v12->isVisible());
        EXPECT_FALSE(v24->isVisible());
        // No theme style equals this text, so any restyling by the poll would show. The record is
        // then set to 2, which would call for moving the selection if the choice were on offer.
        v12->setStyleSheet(QStringLiteral("marker"));
        gun(1)->updateGunData([](Gun_Data_struct &d) { d.CCM_GunInfo = 2; });
        page->ReadWorkStatusSignal();
        EXPECT_EQ(v12->styleSheet(), QStringLiteral("marker"));
    }
}
