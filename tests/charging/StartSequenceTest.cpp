// The start sequence against the scripted module peer: a card start walks
// every step to charging with its opening record stored, and each failure
// ends with its fail code. The test thread plays the gun thread.
#include "CcmLinkFixture.h"
#include "RecordingClients.h"

#include "CDb.h"
#include "clients/ChargingClients.h"
#include "gun/ChargingPileSettings.h"
#include "records/GunRecords.h"
#include "records/SmartChargeData.h"
#include "records/SysPileParam.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <thread>

namespace {

using testsupport::CcmModulePeer;

class StartSequence : public ccmtest::CcmLinkTest {
protected:
    void SetUp() override
    {
        CcmLinkTest::SetUp();
        for (auto &q : g_SYS_QunPARAM)
            q = _SYS_Qun_PARAM();
        CDb::initAllDb();
        ChargingPileSettings s;
        s.gunCount = 2;
        setChargingPileSettings(0, s);
        ocpp16_keys[0] = _OCPP16_KEYS();
        ocpp16_keys[0].TransactionMessageAttempts = 0;
        g_SYS_pileparam[0].ocppVersion = 1;
        ChargingClients::setOcpp16(0, &client);
        CCMheartBeat_LossCnt.store(0);
        startLink(2);
    }
    void TearDown() override
    {
        peer.setCommandHandler(nullptr);
        if (helper.joinable())
            helper.join();
        ChargingClients::setOcpp16(0, nullptr);
        setChargingPileSettings(0, ChargingPileSettings());
        ocpp16_keys[0] = _OCPP16_KEYS();
        CcmLinkTest::TearDown();
    }

    void report(uint8_t status, bool plugged, int16_t code = 0)
    {
        CcmModulePeer::RealData d;
        d.gun = 1;
        d.status = status;
        d.plugged = plugged;
        d.code = code;
        d.soc = 40;
        peer.sendReport(0x12, CcmModulePeer::realDataPayload(d));
    }
    bool reported(uint8_t status)
    {
        return ccmtest::eventually([&] { return gun(1)->CCM_Charging_Stus.load() == status; });
    }
    void swipeCard(const QByteArray &card)
    {
        _SYS_pile_Data &pd = g_SYS_pileData[0];
        copyText(pd.Received_cardNumber[1], card);
        pd.Received_cardMode[1].store(1);
        pd.Received_cardStartup[1].store(1);
    }
    // A module that accepts the start, reports starting, the vehicle and
    // charging, each step when the station asks for it. The vehicle comes
    // once the gun waits for it, so the gun walks each step in its order.
    void scriptModule(bool sendVin, bool sendCharging)
    {
        peer.setCommandHandler([=](const CcmModulePeer::Command &c) {
            if (c.code == 0x09 && c.payload.size() > 1 && uint8_t(c.payload.at(1)) != 0) {
                report(1, true);
                if (!sendVin && sendCharging)
                    report(2, true);
            }
            if (c.code == 0x17 && sendCharging)
                report(2, true);
        });
        ccm::setLogSink([this, sendVin](const QString &, int, const QString &, const QString &, const QString &value) {
            if (sendVin && value.endsWith(QLatin1String("[Gun_no = 1] = Wait---VIN")))
                peer.sendReport(0x18, CcmModulePeer::vehicleIdPayload(1, "LSVAB4187E2123456"));
        });
    }
    // Runs the gun step until the gun charges (1) or its start failed (0).
    int runGun(int maxPasses = 200)
    {
        for (int i = 0; i < maxPasses; ++i) {
            gun(1)->Kestro_charger_LC();
            const uint8_t lc = gun(1)->Charge_LC.load();
            if (lc == Charge_RunStopThread::LC_CHARGING)
                return 1;
            if (lc == Charge_RunStopThread::LC_START_FAILED) {
                // Only the start's result counts here; the failed-start
                // sequence (which waits for the module to go idle) has
                // tests of its own.
                gun(1)->Charge_LC.store(Charge_RunStopThread::LC_FREE);
                return 0;
            }
            tcu::sleepMs(10);
        }
        return -1;
    }

    // Notes when the gun logs the row ending in `tail`, the row it writes as
    // it goes into one of its waits.
    void watchGunRow(const QString &tail)
    {
        gunRowSeen.store(false);
        ccm::setLogSink([this, tail](const QString &, int, const QString &, const QString &, const QString &value) {
            if (value.endsWith(tail))
                gunRowSeen.store(true);
        });
    }

    testsupport::RecordingOcpp16Client client;
    std::thread helper;
    std::atomic<bool> gunRowSeen{false};
};

TEST_F(StartSequence, CardStartWalksEveryStepToCharging)
{
    report(0, true);
    ASSERT_TRUE(ccmtest::eventually([&] { return gun(1)->gunDataCopy().R_GunLink == 1; }));
    scriptModule(true, true);
    swipeCard("CARD-0001");

    ASSERT_EQ(runGun(), 1);
    EXPECT_EQ(client.count("OCPP16_Post_AuthorizationModify(1,CARD-0001,0)"), 1);
    CcmModulePeer::Command start;
    ASSERT_TRUE(peer.waitForCommand(0x09, 1000, &start));
    EXPECT_EQ(uint8_t(start.payload.at(1)), 1) << "start command carries the card mode";

    const Gun_Data_struct d = gun(1)->gunDataCopy();
    EXPECT_EQ(d.Work_Status, WORK_STARTING);
    EXPECT_EQ(d.AuthOK, 1);
    EXPECT_EQ(d.W_Start_CMD, 0) << "command block cleared after the exchange";
    EXPECT_NE(d.TxStartTime, 0u);

    const Gun_Data_record r = gun(1)->chargeRecordCopy();
    ASSERT_NE(r.id, 0u);
    // The running charge's row, as the history file holds it.
    QVariantList row;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("starttest"));
        db.setDatabaseName(tree.path(QStringLiteral("../db/chargingHistory.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT USER_ID, Startup, charging_flag, VIN FROM charging_history WHERE id = ?"));
        q.addBindValue(int(r.id));
        ASSERT_TRUE(q.exec() && q.next());
        for (int i = 0; i < 4; ++i)
            row << q.value(i);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("starttest"));
    EXPECT_EQ(row.at(0).toString(), QStringLiteral("CARD-0001"));
    EXPECT_EQ(row.at(1).toInt(), 1);
    EXPECT_EQ(row.at(2).toInt(), 1) << "the opening record is marked running";
    EXPECT_TRUE(row.at(3).toString().startsWith(QStringLiteral("LSVAB4187E2123456")));
}

TEST_F(StartSequence, FailuresGiveTheirCodes)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        uint16_t failCode;
    };
    const Case cases[] = {
        {"no plug",
         [this] {
             report(0, false);
             scriptModule(true, true);
         },
         30},
        {"0x09 unanswered three times",
         [this] {
             report(0, true);
             peer.setAutoAnswer(0x09, false);
         },
         238},
        {"no vehicle identification",
         [this] {
             report(0, true);
             scriptModule(false, false);
         },
         242},
        {"module never charges",
         [this] {
             report(0, true);
             scriptModule(true, false);
         },
         241},
        {"module start-failure code",
         [this] {
             report(0, true);
             peer.setCommandHandler([this](const CcmModulePeer::Command &c) {
                 if (c.code == 0x09 && uint8_t(c.payload.at(1)) != 0) {
                     report(1, true);
                     peer.sendReport(0x18, CcmModulePeer::vehicleIdPayload(1, "LSVAB4187E2123456"));
                 }
                 if (c.code == 0x17)
                     report(5, true, 512);
             });
         },
         512},
        {"module start-failure code, its starting report never seen",
         [this] {
             report(0, true);
             peer.setCommandHandler([this](const CcmModulePeer::Command &c) {
                 if (c.code == 0x09 && uint8_t(c.payload.at(1)) != 0)
                     report(5, true, 512);
             });
         },
         512},
        {"stop from the screen during a wait",
         [this] {
             report(0, true);
             peer.setCommandHandler([this](const CcmModulePeer::Command &c) {
                 if (c.code == 0x09 && uint8_t(c.payload.at(1)) != 0) {
                     report(1, true);
                     peer.sendReport(0x18, CcmModulePeer::vehicleIdPayload(1, "LSVAB4187E2123456"));
                 }
             });
             // The stop comes once the gun waits for the module to charge.
             watchGunRow(QStringLiteral("[Gun_no = 1] = Wait---CCM_Work_Charger"));
             helper = std::thread([this] {
                 if (ccmtest::eventually([this] { return gunRowSeen.load(); }, 10000))
                     gun(1)->setStopCmd(1);
             });
         },
         230},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer.setAutoAnswer(0x09, true);
        peer.setCommandHandler(nullptr);
        c.arrange();
        ASSERT_TRUE(ccmtest::eventually([&] { return gun(1)->CCM_Charging_Stus.load() == 0; }));
        gun(1)->updateGunData([](Gun_Data_struct &d) {
            d.Fail_Code = 0;
            d.Fault_Code = 0;
            d.W_Stop_CMD = 0;
        });
        swipeCard("CARD-0002");
        const int result = runGun(20000);
        if (helper.joinable())
            helper.join();
        ASSERT_EQ(result, 0);
        EXPECT_EQ(gun(1)->gunDataCopy().Fail_Code, c.failCode);
        EXPECT_EQ(gun(1)->Charge_LC.load(), Charge_RunStopThread::LC_FREE);
        peer.setCommandHandler(nullptr);
        ccm::setLogSink([](const QString &, int, const QString &, const QString &, const QString &) {});
        report(0, true);
    }
}

// A module reports every 200 ms and charges as soon as the vehicle is
// acknowledged, so its starting status may be gone before the gun looks (a
// busy board is slow to look). Here the module never shows it: the start
// goes on to charging.
TEST_F(StartSequence, ModuleAlreadyChargingWhenTheGunLooksHasStarted)
{
    report(0, true);
    ASSERT_TRUE(ccmtest::eventually([&] { return gun(1)->gunDataCopy().R_GunLink == 1; }));
    peer.setCommandHandler([this](const CcmModulePeer::Command &c) {
        if (c.code == 0x09 && uint8_t(c.payload.at(1)) != 0)
            peer.sendReport(0x18, CcmModulePeer::vehicleIdPayload(1, "LSVAB4187E2123456"));
        if (c.code == 0x17)
            report(2, true);
    });
    swipeCard("CARD-0004");
    ASSERT_EQ(runGun(20000), 1) << "fail code " << gun(1)->gunDataCopy().Fail_Code;
    EXPECT_EQ(peer.countCommands(0x09), 1) << "one start command, no stop";
    EXPECT_NE(gun(1)->gunDataCopy().TxStartTime, 0u);
}

TEST_F(StartSequence, LostModuleLinkEndsTheStartWithCode103)
{
    report(0, true);
    ASSERT_TRUE(ccmtest::eventually([&] { return gun(1)->gunDataCopy().R_GunLink == 1; }));
    peer.setCommandHandler([this](const CcmModulePeer::Command &c) {
        if (c.code == 0x09 && uint8_t(c.payload.at(1)) != 0)
            report(1, true);
    });
    // The link goes once the module has taken the start and the gun waits
    // for the vehicle.
    watchGunRow(QStringLiteral("[Gun_no = 1] = Wait---VIN"));
    helper = std::thread([this] {
        if (ccmtest::eventually([this] { return gunRowSeen.load(); }, 10000)) {
            stopKeepAlive();
            peer.close();
        }
    });
    swipeCard("CARD-0003");
    ASSERT_EQ(runGun(20000), 0);
    const Gun_Data_struct d = gun(1)->gunDataCopy();
    EXPECT_EQ(d.Fail_Code, 103);
    EXPECT_EQ(d.Fault_Code, 5);
}

TEST_F(StartSequence, AuthorizeRemoteTxRequestsDecidesWhetherARemoteStartIsAuthorised)
{
    gun(1)->updateChargeRecord([](Gun_Data_record &r) {
        r.Startup = 2;
        copyText(r.USER_ID, "REMOTE-1");
    });
    ocpp16_keys[0].AuthorizeRemoteTxRequests = false;
    EXPECT_EQ(gun(1)->plat_AuthorizationModify_OCPP16(), 1);
    EXPECT_EQ(client.count("OCPP16_Post_AuthorizationModify"), 0);

    ocpp16_keys[0].AuthorizeRemoteTxRequests = true;
    client.authResult = 4; // Invalid
    EXPECT_EQ(gun(1)->plat_AuthorizationModify_OCPP16(), 4);
    EXPECT_EQ(client.count("OCPP16_Post_AuthorizationModify(1,REMOTE-1,1)"), 1);
    gun(1)->updateChargeRecord([](Gun_Data_record &r) { r.Startup = 2; });
    EXPECT_EQ(gun(1)->plat_AuthorizationModify(), 1) << "rejected";
}

TEST_F(StartSequence, ReservationForAnotherIdRejectsUnlessTheParentMatches)
{
    struct Case {
        const char *name;
        const char *reservedTag;
        const char *reservedParent;
        const char *gunParent;
        int result;
    } cases[] = {
        {"same id tag", "CARD-1", "", "", 0},
        {"another id, same parent", "CARD-X", "GROUP-1", "GROUP-1", 0},
        {"another id, parent 0", "CARD-X", "0", "0", 1},
        {"another id, parent -1", "CARD-X", "-1", "-1", 1},
        {"another id, empty parents", "CARD-X", "", "", 1},
        {"another id, other parent", "CARD-X", "GROUP-1", "GROUP-2", 1},
    };
    for (const Case &c : cases) {
        gun(1)->updateGunData([&](Gun_Data_struct &d) {
            d.Reserve.status = 1;
            d.Reserve.connectorId = 1;
            copyText(d.Reserve.idTag, c.reservedTag);
            copyText(d.Reserve.parentIdTag, c.reservedParent);
            copyText(d.parentIdTag, c.gunParent);
            d.ReservationStarted = 0;
        });
        const Gun_Data_struct own = gun(1)->gunDataCopy();
        EXPECT_EQ(gun(1)->reserve_Chick(own, "CARD-1"), c.result) << c.name;
        const Gun_Data_struct after = gun(1)->gunDataCopy();
        EXPECT_EQ(after.Reserve.status, c.result == 0 ? 0 : 1) << c.name;
        EXPECT_EQ(after.ReservationStarted, c.result == 0 ? 1 : 0) << c.name;
    }
}

} // namespace

TEST_F(StartSequence, AcceptedProfileReachesTheModuleInTheNextStatusFrame)
{
    report(0, true);
    ASSERT_TRUE(ccmtest::eventually([&] { return gun(1)->gunDataCopy().R_GunLink == 1; }));
    scriptModule(true, true);
    swipeCard("CARD-0002");
    ASSERT_EQ(runGun(), 1);

    _SYS_pile_PARAM &pile = g_SYS_pileparam[0];
    const _SYS_pile_PARAM savedPile = pile;
    pile.Pile_Max_Cur = 2500;
    pile.pile_Max_PW = 120;
    pile.Phase = 3;
    g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_Cur = 2000;
    g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_PW = 100;
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_CHARGING; });

    // A 16 A default profile for connector 1, starting now.
    const uint32_t now = uint32_t(tcu::nowSecs());
    _OCPP16_CHARGINGPROFILE p;
    p.chargingProfileId = 7;
    p.stackLevel = 1;
    p.chargingProfilePurpose = 2;
    p.chargingProfileKind = 1;
    p.duration = 3600;
    p.chargingRateUnit = RATE_UNIT_A;
    p.chargingSchedulePeriod.append({0, 16.0f, 3});
    std::snprintf(p.startSchedule, sizeof p.startSchedule, "%s",
                  QDateTime::fromSecsSinceEpoch(now, Qt::UTC).toString("yyyy-MM-ddThh:mm:ssZ").toUtf8().constData());
    ASSERT_GT(CDb::saveProfile(p, 1, 0), 0);

    const int framesBefore = peer.countCommands(0x11);
    gun(1)->Smat_charege_add_Table(now, 0);
    gun(1)->Smart_Limit_Step(now);
    EXPECT_EQ(g_SYS_smart_Charge_Data[0].currentLimit[1].load(), 160);

    // The first status frame built after the step carries it. Frames already
    // on their way (however many a busy peer has not read yet) carry the
    // second they were built in, which is not later than the step's.
    const uint32_t stepSecs = uint32_t(tcu::nowSecs());
    uint16_t sentCurrent = 0;
    for (int nth = framesBefore + 1;; ++nth) {
        CcmModulePeer::Command status;
        ASSERT_TRUE(peer.waitForCommand(0x11, 5000, &status, nth));
        ASSERT_GE(status.payload.size(), 29);
        const uint8_t *frame = reinterpret_cast<const uint8_t *>(status.payload.constData());
        sentCurrent = ccm::getU16(frame + 22 + 5);
        if (ccm::getU32(frame + 1) > stepSecs)
            break;
    }
    EXPECT_EQ(sentCurrent, 160) << "0.1 A units, gun 1's slot";
    pile = savedPile;
}

// The module reads back the pile parameters it was given (0x03 → 0x04) and
// the station takes the pile maxima over from that read-back: a charge
// without any profile then runs at the gun's own maxima and is not
// suspended by the station.
TEST_F(StartSequence, ChargeWithoutProfilesRunsAtTheGunMaximaAfterTheParameterReadBack)
{
    // The exchange of the connection is over once a later report is in.
    ASSERT_TRUE(peer.waitForCommand(0x03, 5000));
    report(0, true);
    ASSERT_TRUE(ccmtest::eventually([&] { return gun(1)->gunDataCopy().R_GunLink == 1; }));

    _SYS_pile_PARAM &pile = g_SYS_pileparam[0];
    pile.Pile_Max_Cur = 2500;
    pile.pile_Max_PW = 120;
    pile.Phase = 3;
    g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_Cur = 2000;
    g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_PW = 100;
    writer->ccm_cmd_Post(0, 0x01);
    // The module got the new parameters and was then asked to read them back.
    ASSERT_TRUE(ccmtest::eventually([&] {
        bool sent = false;
        for (const CcmModulePeer::Command &c : peer.commands()) {
            if (c.code == 0x01 && c.payload.size() > 36)
                sent = ccm::getU16(reinterpret_cast<const uint8_t *>(c.payload.constData()) + 33) == 2500;
            else if (c.code == 0x03 && sent)
                return true;
        }
        return false;
    }));
    // The reader takes frames in order: a report after the read-back shows
    // that the read-back was handled.
    report(0, false);
    ASSERT_TRUE(ccmtest::eventually([&] { return gun(1)->gunDataCopy().R_GunLink == 0; }));
    EXPECT_EQ(pile.Pile_Max_Cur, 2500);
    EXPECT_EQ(pile.pile_Max_PW, 120);

    report(0, true);
    ASSERT_TRUE(ccmtest::eventually([&] { return gun(1)->gunDataCopy().R_GunLink == 1; }));
    scriptModule(true, true);
    swipeCard("CARD-0003");
    ASSERT_EQ(runGun(), 1);
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_CHARGING; });
    gun(1)->setBatchId("1001");
    gun(1)->ChargeInfoPostCount = 20;
    gun(1)->Smart_Limit_Step(uint32_t(tcu::nowSecs()));
    EXPECT_EQ(g_SYS_smart_Charge_Data[0].currentLimit[1].load(), 2000) << "the gun's maximum, below the pile's";
    EXPECT_EQ(g_SYS_smart_Charge_Data[0].powerLimit[1].load(), 100);
    EXPECT_EQ(gun(1)->Work_Charging_Pass(), 0);
    EXPECT_EQ(gun(1)->gunDataCopy().SuspendedEVSE, 0);
}

// A gun free again after a charge keeps what the module last reported, but a
// start takes its register and temperatures only from a report made since:
// it waits for the module's next report, and without one within the bound
// it fails with the lost-module reason, having opened no record and sent the
// module nothing.
TEST_F(StartSequence, StartTakesTheRegisterOfAReportMadeSinceTheGunBecameFree)
{
    // The pile's module data are there (gun 2 reports).
    CcmModulePeer::RealData other;
    other.gun = 2;
    peer.sendReport(0x12, CcmModulePeer::realDataPayload(other));
    ASSERT_TRUE(ccmtest::eventually([&] { return gun(2)->gunDataCopy().R_DataFresh != 0; }));

    struct Case {
        const char *name;
        bool reports;
    };
    for (const Case &c :
         {Case{"the module stays silent", false}, Case{"the module reports while the start waits", true}}) {
        SCOPED_TRACE(c.name);
        // What the module reported before the last charge ended, kept with
        // the gun; nothing reported since.
        gun(1)->updateGunData([](Gun_Data_struct &d) {
            d.R_Energy = 100000;
            d.R_MeterEnergy = 100000;
            d.positiveTemp = 200;
            d.negativeTemp = 190;
            d.R_GunLink = 1;
            d.R_DataFresh = 0;
            d.Fail_Code = 0;
            d.Fault_Code = 0;
        });
        scriptModule(true, true);
        // The report comes once the gun waits for it; the vehicle once the
        // gun waits for the vehicle.
        ccm::setLogSink([this, c](const QString &, int, const QString &, const QString &, const QString &value) {
            if (c.reports && value.endsWith(QLatin1String("[Gun_no = 1] = Wait---ModuleReport"))) {
                CcmModulePeer::RealData d;
                d.gun = 1;
                d.plugged = true;
                d.meterWh = 100060;
                d.block = QByteArray::fromHex("2838012a01"); // 40 %, 31.2 and 29.8 degrees
                peer.sendReport(0x12, CcmModulePeer::realDataPayload(d));
            }
            if (value.endsWith(QLatin1String("[Gun_no = 1] = Wait---VIN")))
                peer.sendReport(0x18, CcmModulePeer::vehicleIdPayload(1, "LSVAB4187E2123456"));
        });
        const int startCommands = peer.countCommands(0x09);
        const qint64 from = tcu::monoMs();
        swipeCard("CARD-0005");
        const int result = runGun(20000);
        const Gun_Data_struct d = gun(1)->gunDataCopy();
        const Gun_Data_record r = gun(1)->chargeRecordCopy();
        if (c.reports) {
            ASSERT_EQ(result, 1) << "fail code " << d.Fail_Code;
            EXPECT_EQ(r.start_Energe, 100060u);
            EXPECT_EQ(r.MaxGunTemp, 312);
            EXPECT_EQ(r.MinGunTemp, 298);
        } else {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(d.Fail_Code, 103);
            EXPECT_EQ(d.Fault_Code, 5);
            EXPECT_EQ(r.id, 0u) << "a record opened with values the module did not report";
            EXPECT_EQ(peer.countCommands(0x09), startCommands) << "the module was told to start";
            EXPECT_GE(tcu::monoMs() - from, Charge_RunStopThread::MODULE_REPORT_WAIT_MS);
        }
    }
}
