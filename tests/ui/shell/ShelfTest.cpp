// The shelf page of gun 1, driven tick by tick: off without "use_shelf",
// the value formats, the stored maximum voltage, the two indicator pages,
// the end button, and the Modbus indicator with the real server and
// Debian's pymodbus client connected.
#include "HomeFixture.h"

#include "CcmLinkFixture.h"
#include "ModuleLinkUp.h"
#include "PeerProcess.h"

#include "ccm/CcmCommands.h"
#include "modbus/CModbusTCPPlatFormThread.h"
#include "modbus/ModbusTcpTiming.h"
#include "modbus/ModbusTcp_Socket.h"
#include "records/GunRecords.h"
#include "runtime/CUtil.h"
#include "runtime/ListenPorts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

// Drives the page for gun 1 through a real main window: a test puts values into the gun's shared
// data or the settings files, lets the window tick, then reads the labels back. Nothing on the
// page is expected to follow a data change until a tick has run, so changes and checks are
// separated by ticks throughout. The page turn and the blinking are counted in ticks too, which
// makes the exact number of ticks part of what is tested. The last two tests add a live peer, a
// module on the CCM link and a Modbus client process, and wait for the other side before they
// tick.
class Shelf : public HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        // Cleared before a test builds its window, so that neither the page count nor the blink
        // phase depends on the tests run before.
        CheckShelfGun_Cnt = 0;
        leftOrRight_flag = 0;
        shouModbusTCPFlash = 0;
        g_SYS_pileData[0].modbusLinkFlag.store(0);
    }
    void TearDown() override
    {
        g_SYS_pileData[0].modbusLinkFlag.store(0);
        HomeTest::TearDown();
    }
    // The window reads its settings while it is built, so files and parameters that it must find
    // there are written before this call.
    std::unique_ptr<mainwidget> buildShelf() { return build(QStringLiteral("[SYS]\nuse_shelf=1\n")); }
    static QString text(mainwidget &w, const char *name)
    {
        QLabel *label = w.pQWidgetShelf->findChild<QLabel *>(QLatin1String(name));
        return label ? label->text() : QStringLiteral("<none>");
    }
    // True only when all three widgets agree; any other mix counts as not the second page.
    // isHidden() asks for the widget's own hidden state, so a hidden parent does not change the
    // answer.
    static bool secondPage(mainwidget &w)
    {
        return !w.pQWidgetShelfChild->isHidden() && w.vlabNext->isHidden() && !w.vlabLast->isHidden();
    }
    // Replaces both words whole, so a 0 clears that page's alarms. In the tests below the signal
    // bits mark labels of the first page and the alarm word those of the second.
    static void words(uint16_t signalBits, uint16_t alarmWord)
    {
        gun(1)->updateGunData([=](Gun_Data_struct &d) { d.R_SignalBits = signalBits; });
        gun(1)->ModbusAlarmWord.store(alarmWord);
    }
    // Opens the file anew on each call, so the answer is what is stored now and not what an
    // earlier read returned.
    QString standardValue(const QString &key) const
    {
        QSettings s(tree.path(QStringLiteral("../setting/sys_standard.ini")), QSettings::IniFormat);
        return s.value(key, QStringLiteral("<missing>")).toString();
    }
};

TEST_F(Shelf, OffWithoutTheSwitch)
{
    auto w = build();
    EXPECT_EQ(dcValue(QStringLiteral("SYS/use_shelf")), QStringLiteral("0"));
    ASSERT_NE(w->pQWidgetShelf, nullptr) << "built always";
    EXPECT_TRUE(w->pQWidgetShelf->isHidden());
    // Gun 2 is the probe: a refresh of the page would set the current gun back to 1, as the next
    // test shows.
    w->m_currentGun = 2;
    w->CheckShelfGunStatus();
    EXPECT_EQ(w->m_currentGun, 2);
    EXPECT_EQ(text(*w, "vlabOutputVolValue"), QString()) << "not refreshed";
}

TEST_F(Shelf, ValuesOfGunOneInThePageFormats)
{
    tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[SYS]\ngun_cn1=1\n");
    g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_PW = 120;
    g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_Cur = 2505;
    g_SYS_pileparam[0].qor_PileID = 17;
    auto w = buildShelf();
    EXPECT_FALSE(w->pQWidgetShelf->isHidden());
    EXPECT_EQ(text(*w, "vlabChargerIDValue"), QStringLiteral("17"));
    EXPECT_EQ(text(*w, "vlabChargeTimeValue"), QStringLiteral("00:00:00"));
    EXPECT_EQ(text(*w, "vlabMaxVolValue"), QStringLiteral("1000.0")) << "from the stored maximum";

    // Voltage and current are in tenths: 4000 shows as 400.0 and -125 as -12.5. The power is their
    // product in kilowatts, 400.0 x -12.5 = -5000 W, shown as -5.0 with its sign kept. The
    // energies are in thousandths, so 123456 shows as 123.456.
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.R_Voltage = 4000;
        d.R_Current = -125;
        d.R_Energy = 123456;
        d.used_charging_Energe = 7890;
        d.R_SOC = 64;
        d.Charging_Time[0] = 1;
        d.Charging_Time[1] = 2;
        d.Charging_Time[2] = 3;
        d.R_GunLink = 1;
        d.Work_Status = WORK_IDLE;
    });
    w->m_currentGun = 2;
    tick(*w);
    EXPECT_EQ(w->m_currentGun, 1);
    const std::map<std::string, QString> expected = {{"vlabChargePowerValue", "-5.0"},
                                                     {"vlabOutputCurrValue", "-12.5"},
                                                     {"vlabOutputVolValue", "400.0"},
                                                     {"vlabTotalElecValue", "123.456"},
                                                     {"vlabChargeEnergyValue", "7.890"},
                                                     {"vlabSOCValue", "64"},
                                                     {"vlabChargeTimeValue", "01:02:03"},
                                                     {"vlabMaxPowerValue", "120"},
                                                     {"vlabMaxCurrValue", "250.5"},
                                                     {"vlabGunStandardValue", "ANSI"},
                                                     {"vlabIsConnect", "A# Connected"},
                                                     {"vlabGunStatus", SpecSetting::GetWorkStatus(1)},
                                                     {"vlabSOCUnit", "%"},
                                                     {"vlabMaxCurrUnit", "A"},
                                                     {"vlabSOC", "SOC:"},
                                                     {"vlabSECC", "SECC:"}};
    for (const auto &e : expected)
        EXPECT_EQ(text(*w, e.first.c_str()), e.second) << e.first;

    // A plug state of 2 leaves the text; 0 says not connected.
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.R_GunLink = 2; });
    tick(*w);
    EXPECT_EQ(text(*w, "vlabIsConnect"), QStringLiteral("A# Connected"));
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.R_GunLink = 0; });
    tick(*w);
    EXPECT_EQ(text(*w, "vlabIsConnect"), QStringLiteral("A# Not connected"));
}

TEST_F(Shelf, MaximumVoltageChangeIsStoredOnce)
{
    tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[DATA]\ngun1_max_voltage=10000\n");
    auto w = buildShelf();
    // a copy: the field sits unaligned in the module's packed block
    const int seeded = gun(1)->gunDataCopy().R_MaxVoltage;
    EXPECT_EQ(seeded, 10000) << "seeded at set-up";
    tick(*w);
    EXPECT_EQ(standardValue(QStringLiteral("DATA/gun1_max_voltage")), QStringLiteral("10000"));

    // One changed value has to arrive in four places within a single tick: the settings file, the
    // pile parameters, the global and the label, where 7500 tenths read 750.0.
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.R_MaxVoltage = 7500; });
    tick(*w);
    EXPECT_EQ(standardValue(QStringLiteral("DATA/gun1_max_voltage")), QStringLiteral("7500"));
    EXPECT_EQ(g_SYS_pileparam[0].gun1_max_voltage, 7500);
    EXPECT_EQ(gun1_MaxVoltage, 7500);
    EXPECT_EQ(text(*w, "vlabMaxVolValue"), QStringLiteral("750.0"));

    // Not written again while the value stays.
    CIniRW ini;
    // Changes the file behind the window's back while the gun still reports 7500. A tick that
    // stored the value regardless of change would put 7500 back over the 1234.
    ASSERT_TRUE(ini.IniFileWriteKey(QStringLiteral("../setting/sys_standard.ini"), QStringLiteral("DATA"),
                                    QStringLiteral("gun1_max_voltage"), 1234));
    tick(*w, 5);
    EXPECT_EQ(standardValue(QStringLiteral("DATA/gun1_max_voltage")), QStringLiteral("1234"));
}

TEST_F(Shelf, IndicatorPagesFollowTheAlarmWords)
{
    auto w = buildShelf();
    const QString fault = SpecSetting::getMsg(QStringLiteral("mainwidget.vlabFault"));
    const QString work = SpecSetting::getMsg(QStringLiteral("mainwidget.vlabWork"));
    EXPECT_FALSE(secondPage(*w));
    EXPECT_TRUE(w->pQWidgetShelfChild->isHidden());

    // Only the second page's word: shown within 10 ticks, and it stays.
    words(0, 1u << 4);
    // Bit 4 of the alarm word turns just its own label to the fault text; the other label checked
    // on that page keeps the normal one.
    tick(*w, 10);
    EXPECT_TRUE(secondPage(*w));
    EXPECT_EQ(text(*w, "vlabPVAboveStanValue"), fault);
    EXPECT_EQ(text(*w, "vlabNoPowVolValue"), work);
    tick(*w, 35);
    EXPECT_TRUE(secondPage(*w));

    // Both words: the pages alternate every 10 ticks.
    words(1u << 5, 1u << 4);
    // The 10 and 35 ticks above leave the count at 5, since 45 is four full periods and a half.
    // Four more ticks bring it to 9, and the fifth completes the period and turns the page.
    tick(*w, 4);
    EXPECT_TRUE(secondPage(*w)) << "the count runs on";
    tick(*w);
    EXPECT_FALSE(secondPage(*w)) << "the tenth tick since the last check";
    for (int round = 0; round < 4; ++round) {
        const bool before = secondPage(*w);
        tick(*w, 9);
        EXPECT_EQ(secondPage(*w), before) << round;
        tick(*w);
        EXPECT_NE(secondPage(*w), before) << round;
    }
    EXPECT_EQ(text(*w, "vlabDCMeterValue"), fault);

    // An arrow touch switches at once and restarts the count.
    const bool before = secondPage(*w);
    // Six ticks into a period, so a touch that did not restart the count would let the page turn
    // after four more ticks, inside the nine that must stay quiet below.
    tick(*w, 6);
    // Only the arrow leading away from the current page is shown, so the click goes to that one.
    // The cast gives both branches a common pointer type.
    QTest::mouseClick(before ? static_cast<QWidget *>(w->vlabLast) : w->vlabNext, Qt::LeftButton);
    EXPECT_NE(secondPage(*w), before);
    tick(*w, 9);
    EXPECT_NE(secondPage(*w), before) << "a full period from the touch";
    tick(*w);
    EXPECT_EQ(secondPage(*w), before);

    // No alarms: back to the first page at the next period, and it stays.
    words(0, 0);
    // The last check fell on a page turn, so these ten ticks are exactly one period; the 30 after
    // them add three more without a turn.
    tick(*w, 10);
    EXPECT_FALSE(secondPage(*w));
    tick(*w, 30);
    EXPECT_FALSE(secondPage(*w));
    EXPECT_EQ(text(*w, "vlabDCMeterValue"), work);
}

// The end button's stop request reaches the module: the test plays the gun
// thread, which posts the start/stop command when it takes the request.
TEST_F(Shelf, EndButtonOnlyWhileGunOneChargesAndTheModuleGetsTheScreenStop)
{
    // Declared before the link because the link's stop callback refers to it: locals are destroyed
    // in reverse order, so the peer outlives the link.
    testsupport::CcmModulePeer peer;
    testsupport::ModuleLinkUp link;
    link.onStop([&] { peer.close(); });

    auto w = buildShelf();
    for (int status : {0, 1, 3, 5, 6}) {
        setGun(1, 1, status);
        tick(*w);
        EXPECT_TRUE(w->vlabEnd->isHidden()) << status;
    }
    setGun(1, 1, 2);
    tick(*w);
    ASSERT_FALSE(w->vlabEnd->isHidden());
    EXPECT_EQ(w->vlabEnd->text(), SpecSetting::getMsg(QStringLiteral("ZulChagringForm.vlabEnd")));

    // The order matters: the listener must be open before the peer can connect, and the writer
    // starts once the connection has been taken.
    ASSERT_EQ(CCM_Socket::CCM_Server_Open_Socket(0), 1);
    ASSERT_TRUE(peer.connectTo(link.port()));
    ASSERT_EQ(CCM_Socket::waitCCM_Connect(0), 1);
    link.startWriter();

    QTest::mouseClick(w->vlabEnd, Qt::LeftButton);
    // The click by itself only leaves a request on gun 1; the command goes out with the post
    // below.
    EXPECT_EQ(gun(1)->stopCmd(), 1) << "the screen stop request";
    EXPECT_EQ(gun(2)->stopCmd(), 0);
    link.writer()->ccm_cmd_Post(1, ccm::CMD_START_STOP);
    testsupport::CcmModulePeer::Command stop;
    ASSERT_TRUE(peer.waitForCommand(ccm::CMD_START_STOP, 10000, &stop));
    // A fatal check, because reading byte 11 of a shorter payload would run past its end.
    ASSERT_GE(stop.payload.size(), 12);
    EXPECT_EQ(uint8_t(stop.payload.at(0)), 1) << "gun 1";
    EXPECT_EQ(uint8_t(stop.payload.at(11)), 1) << "stop by the screen";
}

TEST_F(Shelf, ModbusIndicatorBlinksWhileAClientIsConnected)
{
    CUtil::setThreadSync(true);
    const quint16 port = ccmtest::freePort();
    tcu::setListenPort(tcu::ListenPort::Modbus, port);
    modbus::Timing timing;
    timing.warmUpRounds = 1;
    timing.pauseMs = 20;
    modbus::setTiming(timing);
    // Drops sockets left from before, so that a bound port seen below belongs to this server.
    ModbusTcp_Socket::closeAll(0);
    auto server = std::make_unique<CModbusTCPPlatFormThread>(0, QStringLiteral("modbus"));
    testsupport::PeerProcess client;
    // A failed ASSERT returns from the test at once, so the undoing sits in a destructor. It is
    // declared after the server and the client and so runs while both still exist; the client
    // stops first, then the server thread, and only then are the sockets closed and the global
    // settings put back.
    struct CleanUp {
        std::function<void()> run;
        ~CleanUp() { run(); }
    } cleanUp{[&] {
        client.stop();
        server->stopAndWait();
        ModbusTcp_Socket::closeAll(0);
        modbus::setTiming(modbus::Timing());
        tcu::setListenPort(tcu::ListenPort::Modbus, 0);
        CUtil::setThreadSync(false);
    }};

    auto w = buildShelf();
    server->start();
    ASSERT_TRUE(ccmtest::eventually([] { return ModbusTcp_Socket::boundPort(0) != 0; }, 20000));
    tick(*w);
    EXPECT_TRUE(w->vlabModBus->isHidden());

    ASSERT_TRUE(
        client.start(QStringLiteral("/usr/bin/python3"), {testsupport::peerScript(QStringLiteral("modbus_client.py")),
                                                          QStringLiteral("127.0.0.1"), QString::number(port)}))
        << client.error().toStdString();
    ASSERT_GE(client.waitForLine([](const QByteArray &l) { return l.contains("\"ready\""); }, 20000), 0);
    // The client's own "ready" does not prove that the server has noted it. The indicator is
    // checked only once the flag is set, or the first tick could come too early.
    ASSERT_TRUE(ccmtest::eventually([] { return g_SYS_pileData[0].modbusLinkFlag.load() == 1; }, 20000));

    const QImage first = w->m_modbusPictures[0].toImage();
    const QImage second = w->m_modbusPictures[1].toImage();
    // With equal pictures the loop below could not tell a blink from a still image.
    ASSERT_NE(first, second);
    std::vector<int> shown;
    for (int i = 0; i < 4; ++i) {
        tick(*w);
        EXPECT_FALSE(w->vlabModBus->isHidden());
        const QImage now = w->vlabModBus->pixmap(Qt::ReturnByValue).toImage();
        // Records 1 or 2 for the picture shown and 0 for neither, so a failure prints the whole
        // sequence.
        shown.push_back(now == first ? 1 : now == second ? 2 : 0);
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 1, 2}));

    // The client goes: hidden on the tick after the server saw it.
    client.sendLine(QJsonDocument(QJsonObject{{"op", "close"}}).toJson(QJsonDocument::Compact));
    // The server notices the closed connection in its own time, so the test waits for the flag
    // before the one tick that must hide the label.
    ASSERT_TRUE(ccmtest::eventually([] { return g_SYS_pileData[0].modbusLinkFlag.load() == 0; }, 20000));
    tick(*w);
    EXPECT_TRUE(w->vlabModBus->isHidden());
}
