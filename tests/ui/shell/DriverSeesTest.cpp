// What a driver sees without looking for it: a charge begun at the station
// opens its starting screen, a refused start says why, a charge that ended
// shows its bill whatever stopped it, and a card that may not stop the charge
// is told at the stop prompt. The main window's tick is driven by the test;
// the journeys at the end run the gun threads against the module model on
// 127.0.0.1 and are driven by taps, keys and cards.
#include "HomeFixture.h"

#include "ChargeThreadsTeardown.h"
#include "Eventually.h"
#include "ModuleLinkUp.h"
#include "ModuleModel.h"
#include "PromptTyping.h"
#include "RecordingClients.h"

#include "AccountForm.h"
#include "CDb.h"
#include "ChargeOrderForm.h"
#include "ChargeStartingForm.h"
#include "QRcodeOrSwipeCard.h"
#include "ZulChagringForm.h"
#include "ccm/CcmCardDecision.h"
#include "clients/ChargingClients.h"
#include "dialogs/ShowReasonForm.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "records/Ocpp16Keys.h"
#include "records/TextField.h"
#include "widgets/PasswdLineEdit.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchButton.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

namespace {

QString plain(const QLabel *label)
{
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

QString textOf(QWidget *screen, const char *name)
{
    auto *label = screen->findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<none>");
}

} // namespace

class DriverSees : public HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        ASSERT_EQ(CDb::initAllDb(), 1);
        tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[SYS]\ngun_cn1=0\ngun_cn2=0\n");
    }

    // Lets the window's and its screens' timers run until `done`.
    static bool runUntil(const std::function<bool()> &done, int ms = 20000)
    {
        return testsupport::eventually(
            [&] {
                QCoreApplication::processEvents();
                return done();
            },
            ms, 20);
    }
    static QWidget *shownScreen(mainwidget &w, const char *title)
    {
        QCoreApplication::processEvents();
        return shown(w, title);
    }
    // What the gun thread leaves when a charge has ended: its record closed
    // in the history.
    static void storeEndedCharge(int g, uint8_t startup, const char *userId, uint16_t stopCode)
    {
        auto r = std::make_unique<Gun_Data_record>();
        r->Gun_cn = uint8_t(g);
        r->charging_flag = 1;
        r->upload = 2;
        ASSERT_NE(CDb::saveCharge_record(*r, 0), 0u);
        copyText(r->USER_ID, userId);
        r->Startup = startup;
        r->Stop_Code = stopCode;
        r->charging_flag = 0;
        ASSERT_NE(CDb::updataCharge_record_onlyUpload(*r, 0), 0u);
    }
};

TEST_F(DriverSees, AGunsChangeOpensItsScreenOverTheFreeHomeScreen)
{
    const struct {
        const char *name;
        uint8_t startup;
        int from, to;
        uint16_t failCode, stopCode;
        const char *title; // the screen that opens; "" none
        const char *label; // a label of it and its text
        const char *text;
    } cases[] = {
        {"card start", 1, WORK_IDLE, WORK_STARTING, 0, 0, "ChargeStartingForm", "vlabStatus",
         "Starting the charge, please wait"},
        {"password start, charging at once", 4, WORK_IDLE, WORK_CHARGING, 0, 0, "ZulChagringForm", nullptr, nullptr},
        {"vehicle start on the reserved gun", 3, WORK_RESERVED, WORK_STARTING, 0, 0, "ChargeStartingForm", nullptr,
         nullptr},
        {"remote start: nobody may be at the station", 2, WORK_IDLE, WORK_STARTING, 0, 0, "", nullptr, nullptr},
        {"refused start", 1, WORK_STARTING, WORK_START_FAILED, 21, 0, "ShowReasonForm", "vTextLabel2",
         "Authorisation rejected\nTouch Back and start again. If it is refused again, please call the operator.\nCode "
         "21"},
        {"remote stop", 2, WORK_CHARGING, WORK_FINISHED, 0, 32, "ChargeOrderForm", "vlabEndReasonValue",
         "Stopped remotely"},
        {"the vehicle left", 1, WORK_CHARGING, WORK_FINISHED, 0, 35, "ChargeOrderForm", "vlabUserIdValue", "****ARD1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        iswichSetCVDEnable = OVERLAY_NONE;
        setGun(1, 1, c.from);
        gun(1)->updateGunData([&](Gun_Data_struct &d) {
            d.R_Startup = c.startup;
            d.Fail_Code = 0;
            d.Stop_Code = 0;
            copyText(d.USER_ID, "CARD1");
        });
        auto w = build();
        w->show();
        tick(*w);
        ASSERT_EQ(shownTitles(*w), "") << "the home screen is free";

        if (c.to == WORK_FINISHED)
            storeEndedCharge(1, c.startup, "CARD1", c.stopCode);
        gun(1)->updateGunData([&](Gun_Data_struct &d) {
            d.Work_Status = uint8_t(c.to);
            d.Fail_Code = c.failCode;
            d.Stop_Code = c.stopCode;
        });
        tick(*w);
        QCoreApplication::processEvents();
        if (!*c.title) {
            tick(*w, 3);
            EXPECT_EQ(shownTitles(*w), "");
            continue;
        }
        QWidget *screen = shownScreen(*w, c.title);
        ASSERT_NE(screen, nullptr) << shownTitles(*w);
        EXPECT_NE(iswichSetCVDEnable, OVERLAY_NONE);
        if (c.label) {
            auto *label = screen->findChild<QLabel *>(QLatin1String(c.label));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(plain(label), QString::fromUtf8(c.text));
        }
    }
}

// The in-charge screen's own refresh can see the end before the window's
// tick does (a busy board runs the two timers in either order): the bill it
// puts up is the end shown, and the driver's close of it is final, whether
// the driver opened the screen from the tile or the starting screen handed
// over to it.
TEST_F(DriverSees, ABillClosedBeforeTheTickSawTheEndStaysClosed)
{
    for (const bool fromStartingScreen : {false, true}) {
        SCOPED_TRACE(fromStartingScreen ? "handed over by the starting screen" : "opened from the tile");
        setGun(1, 1, fromStartingScreen ? WORK_IDLE : WORK_CHARGING);
        gun(1)->updateGunData([](Gun_Data_struct &d) { d.R_Startup = 1; });
        auto w = build();
        w->show();
        tick(*w);
        ZulChagringForm *form = nullptr;
        if (fromStartingScreen) {
            gun(1)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_STARTING; });
            tick(*w);
            auto *starting = dynamic_cast<ChargeStartingForm *>(w->m_startingForm);
            ASSERT_TRUE(starting && starting->isVisible()) << shownTitles(*w);
            gun(1)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_CHARGING; });
            QMetaObject::invokeMethod(starting->checkTimer(), "timeout");
            form = starting->chargingForm();
            tick(*w); // the window sees the charge, under the screen
        } else {
            tapTile(*w, 1);
            form = dynamic_cast<ZulChagringForm *>(w->m_chargingForm);
        }
        ASSERT_TRUE(form && form->isVisible()) << shownTitles(*w);

        storeEndedCharge(1, 1, "CARD1", 35);
        gun(1)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_FINISHED; });
        QMetaObject::invokeMethod(form->updateTimer(), "timeout");
        auto *bill = dynamic_cast<ChargeOrderForm *>(shownScreen(*w, "ChargeOrderForm"));
        ASSERT_NE(bill, nullptr) << shownTitles(*w);

        QTest::mouseClick(bill->findChild<TouchLabel *>(QStringLiteral("cancelLabel")), Qt::LeftButton);
        tick(*w, 3);
        EXPECT_EQ(shownTitles(*w), "") << "the bill comes once";
        EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    }
}

// A screen up when the gun changes (the gun's own in-charge screen puts up
// the bill itself) keeps the change; it does not come later over the
// driver's next steps. The gun's own start page gives way at once.
TEST_F(DriverSees, AChangeOpensOnlyOverAFreeHomeScreenAndNeverLater)
{
    setGun(1, 1, WORK_CHARGING);
    setGun(2, 1, WORK_IDLE);
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.R_Startup = 2; });
    auto w = build();
    w->show();
    tick(*w);
    tapTile(*w, 2);
    auto *startPage = dynamic_cast<QRcodeOrSwipeCard *>(w->m_startPage);
    ASSERT_TRUE(startPage && startPage->isVisible());

    storeEndedCharge(1, 2, "DEMO1", 32);
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_FINISHED; });
    tick(*w);
    EXPECT_EQ(shownTitles(*w), "QRcodeOrSwipeCard");
    QTest::mouseClick(startPage->countdownLabel(), Qt::LeftButton);
    ASSERT_FALSE(startPage->isVisible());
    tick(*w, 3);
    EXPECT_EQ(shownTitles(*w), "") << "the tile still leads to the stop reason";

    // A card at the start page starts gun 2: the page gives way to the
    // starting screen in the same tick.
    tapTile(*w, 2);
    ASSERT_TRUE(startPage->isVisible());
    gun(2)->updateGunData([](Gun_Data_struct &d) {
        d.R_Startup = 1;
        d.Work_Status = WORK_STARTING;
    });
    tick(*w);
    EXPECT_FALSE(startPage->isVisible());
    EXPECT_EQ(shownTitles(*w), "ChargeStartingForm");
}

// Gun 1 is stopped remotely while the driver of gun 2 watches gun 2's
// in-charge screen: gun 1's bill cannot come up then, so gun 1's tile offers
// it ("Finished – touch for your bill") also after the gun went back to
// idle, until the bill was seen or the vehicle left.
TEST_F(DriverSees, ABillThatCouldNotComeUpIsOfferedOnItsTileUntilTheVehicleLeaves)
{
    setGun(1, 1, WORK_CHARGING);
    setGun(2, 1, WORK_CHARGING);
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.R_Startup = 2; });
    auto w = build();
    w->show();
    tick(*w);
    tapTile(*w, 2);
    ASSERT_EQ(shownTitles(*w), "ZulChagringForm");

    storeEndedCharge(1, 2, "DEMO1", 32);
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_FINISHED; });
    tick(*w);
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_IDLE; });
    tick(*w);
    EXPECT_EQ(shownTitles(*w), "ZulChagringForm") << "gun 2's driver is not interrupted";
    auto *status1 = w->findChild<QLabel *>(QStringLiteral("Gun1Label1"));
    const QString offer = SpecSetting::getMsgList(QStringLiteral("ScrollHome.Gun1Label")).value(2);
    EXPECT_EQ(status1->text(), offer);

    // Back home: the tile still offers it, and a touch puts it up.
    uitest::tap(w->findChild<QWidget *>(QStringLiteral("MReturnHome")));
    tick(*w, 2);
    EXPECT_EQ(status1->text(), offer);
    tapTile(*w, 1);
    QWidget *bill = shownScreen(*w, "ChargeOrderForm");
    ASSERT_NE(bill, nullptr) << shownTitles(*w);
    EXPECT_EQ(textOf(bill, "vlabEndReasonValue"), QStringLiteral("Stopped remotely"));
    uitest::tap(bill->findChild<TouchLabel *>(QStringLiteral("cancelLabel")));
    tick(*w);
    EXPECT_EQ(shownTitles(*w), "");
    // The bill seen, the vehicle still plugged: it is asked to leave.
    EXPECT_EQ(status1->text(), SpecSetting::getMsgList(QStringLiteral("ScrollHome.Gun1Label")).value(1));

    // Not seen, the offer lasts until the vehicle is unplugged.
    setGun(1, 1, WORK_CHARGING);
    tick(*w);
    tapTile(*w, 2);
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_FINISHED; });
    tick(*w);
    EXPECT_EQ(status1->text(), offer);
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.Work_Status = WORK_IDLE;
        d.R_GunLink = 0;
    });
    tick(*w);
    EXPECT_EQ(status1->text(), SpecSetting::GetWorkStatus(1));
}

// A charge that ended with the vehicle still plugged reads the same on its
// tile whatever ended it: a card stop (the module goes idle at once) or a
// lost module link (the gun stays finished until the module is back). While
// the end waits for the link, the tile says so although the gun's status
// has not moved. Unplugged, the tile is free again.
TEST_F(DriverSees, AnEndedChargeAsksToUnplugHoweverItEnded)
{
    const QStringList hints = SpecSetting::getMsgList(QStringLiteral("ScrollHome.Gun1Label"));
    const QString unplug = hints.value(1);
    struct Case {
        const char *name;
        uint16_t stopCode;
        bool linkLost;
    } cases[] = {{"card stop", 34, false}, {"lost module link", 103, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setGun(1, 1, WORK_CHARGING);
        gun(1)->updateGunData([](Gun_Data_struct &d) { d.R_Startup = 1; });
        auto w = build();
        w->show();
        tick(*w);
        auto *status1 = w->findChild<QLabel *>(QStringLiteral("Gun1Label1"));
        ASSERT_NE(status1, nullptr);
        EXPECT_TRUE(status1->text().startsWith(QStringLiteral("Charging")));

        if (c.linkLost) {
            gun(1)->AwaitingModuleLink.store(true);
            tick(*w);
            EXPECT_EQ(status1->text(), hints.value(3)) << "the wait is told with the status unchanged";
            EXPECT_EQ(status1->styleSheet(), SpecSetting::getStyle(QStringLiteral("ScrollHome/Gun1Label_fault")));
            gun(1)->AwaitingModuleLink.store(false);
        }
        storeEndedCharge(1, 1, "DEMO1", c.stopCode);
        gun(1)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_FINISHED; });
        tick(*w);
        EXPECT_EQ(status1->text(), unplug);
        // The bill the end put up is closed by the driver.
        if (QWidget *bill = shownScreen(*w, "ChargeOrderForm"))
            uitest::tap(bill->findChild<TouchLabel *>(QStringLiteral("cancelLabel")));
        tick(*w);
        EXPECT_EQ(status1->text(), unplug);
        // After a card stop the module goes idle with the vehicle plugged.
        if (!c.linkLost) {
            gun(1)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_IDLE; });
            tick(*w, 2);
            EXPECT_EQ(status1->text(), unplug);
            EXPECT_EQ(status1->styleSheet(), SpecSetting::getStyle(QStringLiteral("ScrollHome/Gun1Label_finished")));
        }
        gun(1)->updateGunData([](Gun_Data_struct &d) {
            d.Work_Status = WORK_IDLE;
            d.R_GunLink = 0;
        });
        tick(*w);
        EXPECT_EQ(status1->text(), SpecSetting::GetWorkStatus(1));
        // Plugged again, a new vehicle is invited to start.
        gun(1)->updateGunData([](Gun_Data_struct &d) { d.R_GunLink = 1; });
        tick(*w);
        EXPECT_EQ(status1->text(), hints.value(0));
    }
}

// The words a driver meets on the way to a start: OK on an empty password
// asks for the password (nothing was wrong yet), and a refused start says
// what to do next.
TEST_F(DriverSees, AnEmptyPasswordIsAskedForAndARefusedStartSaysWhatNext)
{
    iPassEnable = 1;
    const struct PassOff {
        ~PassOff() { iPassEnable = 0; }
    } passOff;
    setGun(1, 1, WORK_IDLE);
    auto w = build();
    w->show();
    tick(*w);
    QSignalSpy messages(w.get(), SIGNAL(returnMessage(QString)));
    tapTile(*w, 1);
    auto *startPage = dynamic_cast<QRcodeOrSwipeCard *>(w->m_startPage);
    ASSERT_TRUE(startPage && startPage->isVisible());
    uitest::tap(startPage->findChild<TouchButton *>(QStringLiteral("vLabPassStart")));
    ASSERT_TRUE(startPage->accountForm() && startPage->accountForm()->isVisible());
    uitest::tap(startPage->accountForm()->confirmButton());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).toString(), QStringLiteral("Enter the start password first"));
    uitest::tap(startPage->countdownLabel());

    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.Work_Status = WORK_START_FAILED;
        d.Fail_Code = 21;
    });
    tick(*w);
    auto *reason = dynamic_cast<ShowReasonForm *>(shownScreen(*w, "ShowReasonForm"));
    ASSERT_NE(reason, nullptr) << shownTitles(*w);
    const QString said = plain(reason->panelText(2));
    EXPECT_TRUE(said.contains(QStringLiteral("Touch Back and start again."))) << qPrintable(said);
}

// The journeys with the gun threads running against the module model.
class DriverJourney : public DriverSees {
protected:
    void SetUp() override
    {
        DriverSees::SetUp();
        g_SYS_pileparam[0].ocppVersion = 1;
        ocpp16_keys[0] = _OCPP16_KEYS();
        ChargingClients::setOcpp16(0, &client);
        Card_ReadThread::installCardDecision();
        link = std::make_unique<testsupport::ModuleLinkUp>();
        link->onStop([this] { module.stop(); });
    }
    void TearDown() override
    {
        card->requestInterruption();
        card->wait();
        // the gun threads end before the link (they send to the module), the
        // link before the guns go (its reader writes into their records)
        testsupport::stopChargeThreads(0);
        link.reset();
        testsupport::deleteChargeThreads(0);
        ccm::setCardDecision(nullptr);
        ChargingClients::setOcpp16(0, nullptr);
        ocpp16_keys[0] = _OCPP16_KEYS();
        DriverSees::TearDown();
    }
    // The window's own 500 ms tick runs as at the station.
    void runStation(mainwidget &w)
    {
        w.m_tickTimer->start(500);
        ASSERT_TRUE(link->start([this](quint16 port) { return module.connectTo(port, 5000); }));
        ASSERT_TRUE(startStationThreads());
        // The module holds a stopped gun stopped: the gun stays at the end of
        // its charge, where the screens show the bill, as long as a driver
        // reads it at a station; on this clock the end would pass in a
        // fraction of a second, between two refreshes of a busy machine.
        module.holdStopped(1, true);
        module.plug(1, true);
        ASSERT_TRUE(testsupport::eventually([] { return gun(1)->gunDataCopy().R_GunLink == 1; }));
        tick(w); // the window has seen the guns free, as it has at a station
    }
    // The gun's in-charge screen, whichever screen opened it.
    static ZulChagringForm *inCharge(mainwidget &w)
    {
        for (ZulChagringForm *f : w.findChildren<ZulChagringForm *>())
            if (f->isVisible())
                return f;
        return nullptr;
    }
    static ChargeOrderForm *bill(mainwidget &w)
    {
        for (ChargeOrderForm *f : w.findChildren<ChargeOrderForm *>())
            if (f->isVisible())
                return f;
        return nullptr;
    }

    // The gun threads' waits pass on this clock, the module's reports in real
    // time: each sleep of a thread takes 50 ms of real time, so that even
    // with every thread sleeping the start's two-minute waits last seconds.
    testsupport::FakeClock journeyClock{QDateTime(QDate(2024, 3, 5), QTime(14, 7, 30)).toMSecsSinceEpoch(), 50};
    testsupport::ScopedClock useJourneyClock{journeyClock};
    testsupport::RecordingOcpp16Client client;
    testsupport::ModuleModel module{2};
    std::unique_ptr<testsupport::ModuleLinkUp> link;
};

TEST_F(DriverJourney, APasswordStopShowsTheBillOfTheChargeThatEnded)
{
    auto w = build(QStringLiteral("[SYS]\npassword_start_en=1\n"));
    w->show();
    runStation(*w);

    // Start by password on the start page.
    tapTile(*w, 1);
    auto *start = dynamic_cast<QRcodeOrSwipeCard *>(w->m_startPage);
    ASSERT_TRUE(start && start->isVisible());
    QTest::mouseClick(start->findChild<QPushButton *>(QStringLiteral("vLabPassStart")), Qt::LeftButton);
    ASSERT_TRUE(start->accountForm() && start->accountForm()->isVisible());
    const QString password = uitest::typeAndConfirm(start->accountForm(), {"pBtnQ", "pBtnW", "pBtnE", "pBtnR"});
    ASSERT_EQ(password.size(), 4);

    // The charge begins: its screen opens by itself.
    ZulChagringForm *form = nullptr;
    ASSERT_TRUE(runUntil([&] { return (form = inCharge(*w)) != nullptr; }))
        << "work status " << int(gun(1)->workStatus()) << " shown: " << shownTitles(*w);

    // Stop with the start password.
    QTest::mouseClick(form->findChild<TouchLabel *>(QStringLiteral("vlabEnd")), Qt::LeftButton);
    ASSERT_TRUE(form->passwordPrompt() && form->passwordPrompt()->isVisible());
    uitest::typeAndConfirm(form->passwordPrompt(), {"pBtnQ", "pBtnW", "pBtnE", "pBtnR"});
    EXPECT_TRUE(form->isVisible()) << "the screen stays until the bill";
    EXPECT_EQ(form->findChild<TouchLabel *>(QStringLiteral("vlabEnd"))->text(),
              SpecSetting::getMsg(QStringLiteral("ZulChagringForm.vlabEndStopping")));

    ChargeOrderForm *shownBill = nullptr;
    ASSERT_TRUE(runUntil([&] { return (shownBill = bill(*w)) != nullptr; }))
        << "work status " << int(gun(1)->workStatus()) << " shown: " << shownTitles(*w);
    int id = 0;
    CDb::GetCharge_Maxid(0, 1, id);
    auto stored = std::make_unique<Gun_Data_record>();
    QList<Data_record_LIST> unused;
    CDb::GetCharge_record(unused, 0, CDb::CHARGE_MODE_ONE_OF_GUN, id, 1, stored.get());
    EXPECT_EQ(stored->Startup, 4);
    EXPECT_EQ(QByteArray(stored->USER_ID), password.toUtf8());
    EXPECT_EQ(textOf(shownBill, "vlabUserIdValue"), QStringLiteral("****")) << "none of the password";
    EXPECT_EQ(textOf(shownBill, "vlabEndReasonValue"), SpecSetting::ShutdownWords(stored->Stop_Code));
    EXPECT_FALSE(textOf(shownBill, "vlabEndReasonValue").contains(QString::number(stored->Stop_Code)));

    QTest::mouseClick(shownBill->findChild<TouchLabel *>(QStringLiteral("cancelLabel")), Qt::LeftButton);
    EXPECT_EQ(inCharge(*w), nullptr);
    tick(*w, 3);
    EXPECT_EQ(bill(*w), nullptr) << "the bill comes once";
}

TEST_F(DriverJourney, ACardStartIsAnnouncedAWrongCardToldAndTheRightOneGivesTheBill)
{
    auto w = build();
    w->show();
    runStation(*w);

    tapTile(*w, 1);
    ASSERT_TRUE(w->m_startPage && w->m_startPage->isVisible());
    ASSERT_TRUE(module.presentCard(1, "CARD1"));
    // The charge begins: its screen opens by itself.
    ZulChagringForm *form = nullptr;
    ASSERT_TRUE(runUntil([&] { return (form = inCharge(*w)) != nullptr; }))
        << "work status " << int(gun(1)->workStatus()) << " shown: " << shownTitles(*w);

    // The stop prompt; a card that did not start the charge is told.
    QTest::mouseClick(form->findChild<TouchLabel *>(QStringLiteral("vlabEnd")), Qt::LeftButton);
    ShowReasonForm *prompt = form->cardPrompt();
    ASSERT_TRUE(prompt && prompt->isVisible());
    ASSERT_TRUE(module.presentCard(1, "OTHER42"));
    const QString mismatch = SpecSetting::getMsg(QStringLiteral("ShowReasonForm.vTextLabelMismatch"));
    EXPECT_TRUE(runUntil([&] { return prompt->panelText(1)->text() == mismatch; }, 10000))
        << qPrintable(prompt->panelText(1)->text());
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(card->GetCardGun(), 1) << "the right card still stops the charge";
    EXPECT_EQ(gun(1)->gunDataCopy().W_Stop_CMD, 0);

    ASSERT_TRUE(module.presentCard(1, "CARD1"));
    ChargeOrderForm *shownBill = nullptr;
    ASSERT_TRUE(runUntil([&] { return (shownBill = bill(*w)) != nullptr; }))
        << "work status " << int(gun(1)->workStatus()) << " shown: " << shownTitles(*w);
    EXPECT_EQ(textOf(shownBill, "vlabUserIdValue"), QStringLiteral("****ARD1"));
    EXPECT_EQ(textOf(shownBill, "vlabEndReasonValue"), QStringLiteral("Stopped by card"));
}
