// Reset against the strict OCPP 2.0.1 central system: the answer, what
// charging control is handed, the boot reason stored for the next start,
// and the pile thread's reboot through the recording runner once the guns
// are idle and the stopped charges' transaction events have gone. The gun
// threads are played by the test (one charging pass, the states their stop
// sequence leaves); the pile thread runs, on the test's clock.
#include "StrictLinkFixture.h"

#include "CDb.h"
#include "CIniRW.h"
#include "ChargeThreadsTeardown.h"
#include "Ocpp201ChargingClient.h"
#include "Ocpp201Components.h"
#include "Ocpp201RemoteControl.h"
#include "Ocpp201Reset.h"
#include "Ocpp201ResetRecords.h"
#include "OcppChargingGunState.h"
#include "clients/ChargingClients.h"
#include "gun/ChargeCodes.h"
#include "gun/ChargingPileSettings.h"
#include "records/GunRecords.h"
#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "json/CJsonObject.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace {

constexpr int kGuns = 2;

} // namespace

class ResetTest : public StrictLinkFixture {
protected:
    void SetUp() override
    {
        StrictLinkFixture::SetUp();
        CDb::initAllDb();
        ChargingPileSettings settings;
        settings.gunCount = kGuns;
        setChargingPileSettings(0, settings);
        g_SYS_pileData[0].CCM_RealDataFlag.store(1);
        for (int g = 0; g <= kGuns; ++g) {
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("reset%1").arg(g));
            Charge_RunStopThread *t = gun(g);
            registerGunRuntime(0, g, GunRuntime{&t->str_Gun_Data, &t->Charge_DATA, t->TransactionId201});
        }
        previousSource = ocpp::setGunStateSource(&gunStates);
        runner->expect(QStringLiteral("sync"), {})
            .expectAny(QStringLiteral("rmmod"))
            .expect(QStringLiteral("reboot"), {});
        ocpp201SetText(ocpp20_Components[0].TxCtrlr.TxStartPoint, "EnergyTransfer");
        ocpp201SetText(ocpp20_Components[0].TxCtrlr.TxStopPoint, "EnergyTransfer");
        ocpp20_Components[0].OCPPCommCtrlr.MessageAttemptsTransactionEvent.intValue = 2;
        ocpp20_Components[0].OCPPCommCtrlr.MessageAttemptIntervalTransactionEvent.intValue = 30;
        startStrict();
        requestHandler(OCPP_201_CMD_Reset, ocpp201reset::handleRecvBuf48);
        answerEncoder(OCPP_201_CMD_Reset, ocpp201reset::encodeSendBuf48);
        queueSender(OCPP_201_CMD_TransactionEvent, [](COcpp20PlatFormWriteThread &w) { return w.encodeSendBuf60(); });
        client = std::make_unique<Ocpp201ChargingClient>(*writer);
        ChargingClients::setOcpp201(0, client.get());
    }
    void TearDown() override
    {
        // the pile thread reaches the send thread through the client, and the
        // send thread the charging objects: the objects go last
        gun(0)->requestInterruption();
        gun(0)->wait();
        ChargingClients::setOcpp201(0, nullptr);
        ocpp::setGunStateSource(previousSource);
        StrictLinkFixture::TearDown();
        testsupport::deleteChargeThreads(0);
        g_SYS_pileData[0].CCM_RealDataFlag.store(0);
        setChargingPileSettings(0, ChargingPileSettings());
    }

    Charge_RunStopThread *gun(int g) { return chargeThread(0, g); }
    QString reset(const QJsonObject &request)
    {
        QString why;
        const QJsonObject a = strict.call(QStringLiteral("Reset"), request, e2e::kCallWaitMs, &why);
        return a.isEmpty() ? why : a.value(QStringLiteral("status")).toString();
    }
    int reboots() const { return runner->lines().count(QStringLiteral("reboot")); }
    // Moves the station clock on in half-second steps, giving the threads
    // real time to react to each: a test clock's yield, nothing waited for.
    void passTime(qint64 ms)
    {
        for (qint64 done = 0; done < ms; done += 500) {
            jumpClock.advanceMs(500);
            QThread::msleep(3);
        }
    }
    // Passes time until the reboot is recorded; false when it is not within ms.
    bool rebootWithin(qint64 ms)
    {
        for (qint64 done = 0; done < ms && reboots() == 0; done += 500)
            passTime(500);
        // the real-time bound only stops a hung test: a busy machine may hold
        // the pile thread back well past the station time passed
        return waitUntil([&] { return reboots() > 0; }, 30000);
    }
    // Gun 1 charging with its transaction started (the Started event sent);
    // the pile thread runs.
    void chargingGun1()
    {
        gun(1)->updateGunData([](Gun_Data_struct &d) {
            d.R_Startup = 1;
            copyText(d.USER_ID, "CARD-0001");
            d.R_GunLink = 1;
            d.R_Voltage = 4000;
            d.R_Current = 1000;
            d.R_SOC = 50;
            d.Work_Status = WORK_CHARGING;
        });
        gun(1)->CCM_Charging_Stus.store(2);
        gun(1)->Charge_LC.store(Charge_RunStopThread::LC_CHARGING);
        gun(1)->setTriggerReason(chargecodes::TRIGGER_CHARGING_STATE); // the energy flows
        gun(0)->start();
        // the pile thread looks at the event step once a second of station time
        ASSERT_TRUE(waitUntil(
            [&] {
                jumpClock.advanceMs(100);
                return !events(QStringLiteral("Started")).isEmpty();
            },
            15000))
            << strict.transcript();
    }
    // Gun 1's stop sequence has ended the charge as the module reported it stopped.
    void gun1Stopped()
    {
        gun(1)->CCM_Charging_Stus.store(0);
        gun(1)->Charge_LC.store(Charge_RunStopThread::LC_FREE);
        gun(1)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_FINISHED; });
    }
    QList<QJsonObject> events(const QString &type) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &e : strict.calls(QStringLiteral("TransactionEvent")))
            if (e.value(QStringLiteral("eventType")).toString() == type)
                out << e;
        return out;
    }

    OcppChargingGunState gunStates;
    OcppGunStateSource *previousSource = nullptr;
    std::unique_ptr<Ocpp201ChargingClient> client;
};

// Immediate reset of the station with gun 1 charging; the central system
// answers the events, or (param true) leaves them unanswered.
class ResetImmediate : public ResetTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ResetImmediate, EveryGunStopsAndTheStationRebootsOnceAfterTheEndedEvent)
{
    const bool withheld = GetParam();
    ASSERT_NO_FATAL_FAILURE(chargingGun1());
    EXPECT_EQ(reset(QJsonObject{{"type", "Immediate"}}), QStringLiteral("Accepted"));
    for (int g = 0; g <= kGuns; ++g)
        EXPECT_EQ(gun(g)->sys_Rstboot.load(), 1) << "hard request on " << g;
    EXPECT_EQ(CIniRW().get_OCPP201_BootReason(0), int(BOOT_REMOTE_RESET));

    passTime(60000);
    EXPECT_EQ(reboots(), 0) << "gun 1 still charges";

    if (withheld) {
        ASSERT_TRUE(strict.noReply(QStringLiteral("TransactionEvent")));
    }
    // the gun thread's charging pass takes the request
    EXPECT_EQ(gun(1)->Work_Charging_Pass(), int(Charge_RunStopThread::STOP_KIND_REQUEST));
    EXPECT_EQ(gun(1)->gunDataCopy().Stop_Code, chargecodes::STOP_HARD_RESET);
    gun1Stopped();
    ASSERT_TRUE(waitUntil(
        [&] {
            // time passes only until the event is built: its attempts count from its sending
            if (writer->transactionEventQueueSize() == 0)
                jumpClock.advanceMs(100);
            return !events(QStringLiteral("Ended")).isEmpty();
        },
        15000))
        << strict.transcript();
    const QJsonObject ended = events(QStringLiteral("Ended")).first();
    EXPECT_EQ(ended.value(QStringLiteral("triggerReason")).toString(), QStringLiteral("ResetCommand"));
    EXPECT_EQ(
        ended.value(QStringLiteral("transactionInfo")).toObject().value(QStringLiteral("stoppedReason")).toString(),
        QStringLiteral("ImmediateReset"));

    if (withheld) {
        // 30 s for the first attempt's answer, 60 s for the second's: the
        // pile's 15 s pause is long over, the event still waits
        passTime(85000);
        EXPECT_EQ(reboots(), 0) << "the Ended event is still being sent";
        EXPECT_EQ(writer->transactionEventQueueSize(), 1);
    }
    // (a busy machine may write the second attempt late: its wait runs from then)
    ASSERT_TRUE(rebootWithin(150000)) << strict.transcript();
    EXPECT_EQ(writer->transactionEventQueueSize(), 0);
    passTime(60000);
    EXPECT_EQ(reboots(), 1);
    EXPECT_EQ(runner->lines().last(), QStringLiteral("reboot"));
    for (const QJsonObject &e : strict.calls(QStringLiteral("TransactionEvent")))
        EXPECT_NE(e.value(QStringLiteral("triggerReason")).toString(), QStringLiteral("EnergyLimitReached"));
    expectNoComplaints();
}

INSTANTIATE_TEST_SUITE_P(Answer, ResetImmediate, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "Withheld" : "Answered"; });

TEST_F(ResetTest, OnIdleWaitsForTheRunningChargeToEnd)
{
    ASSERT_NO_FATAL_FAILURE(chargingGun1());
    EXPECT_EQ(reset(QJsonObject{{"type", "OnIdle"}}), QStringLiteral("Scheduled"));
    EXPECT_EQ(CIniRW().get_OCPP201_BootReason(0), int(BOOT_SCHEDULED_RESET));
    for (int g = 0; g <= kGuns; ++g) {
        EXPECT_EQ(gun(g)->sys_Rstboot_OnIdle.load(), 2) << g;
        EXPECT_EQ(gun(g)->sys_Rstboot.load(), 0) << "nothing stops the charge " << g;
    }
    passTime(120000);
    EXPECT_EQ(reboots(), 0);

    // the driver ends the charge
    gun(1)->setTriggerReason(chargecodes::TRIGGER_STOP_AUTHORIZED);
    gun1Stopped();
    ASSERT_TRUE(waitUntil(
        [&] {
            // time passes only until the event is built: its attempts count from its sending
            if (writer->transactionEventQueueSize() == 0)
                jumpClock.advanceMs(100);
            return !events(QStringLiteral("Ended")).isEmpty();
        },
        15000))
        << strict.transcript();
    // and stands still until its answer is in, however slow the central system
    ASSERT_TRUE(waitUntil([&] { return writer->transactionEventQueueSize() == 0; }, 10000)) << strict.transcript();
    ASSERT_TRUE(rebootWithin(60000)) << strict.transcript();
    ASSERT_EQ(events(QStringLiteral("Ended")).size(), 1);
    EXPECT_EQ(events(QStringLiteral("Ended")).first().value(QStringLiteral("triggerReason")).toString(),
              QStringLiteral("StopAuthorized"));
    passTime(30000);
    EXPECT_EQ(reboots(), 1);
    expectNoComplaints();
}

TEST_F(ResetTest, OnIdleOfAnIdleStationRebootsAfterItsPause)
{
    gun(0)->start();
    EXPECT_EQ(reset(QJsonObject{{"type", "OnIdle"}}), QStringLiteral("Accepted"));
    EXPECT_EQ(CIniRW().get_OCPP201_BootReason(0), int(BOOT_REMOTE_RESET));
    passTime(4000);
    EXPECT_EQ(reboots(), 0) << "5 s after the guns were seen idle";
    ASSERT_TRUE(rebootWithin(10000));
    passTime(10000);
    EXPECT_EQ(reboots(), 1);
}

// Resets of one EVSE and requests refused: nothing reboots.
TEST_F(ResetTest, EvseResetsAndRefusals)
{
    struct Case {
        const char *name;
        int supportRebootEvse;
        bool gun1Charging;
        QJsonObject request;
        const char *want;
        int evseRequest1, evseRequest2; // what the guns are handed
    } cases[] = {
        {"EVSE reset not supported", 0, true, {{"type", "Immediate"}, {"evseId", 1}}, "Rejected", 0, 0},
        {"immediate, charging gun", 1, true, {{"type", "Immediate"}, {"evseId", 1}}, "Accepted", 1, 0},
        // a request left on an idle gun would end its next charge
        {"immediate, idle gun", 1, true, {{"type", "Immediate"}, {"evseId", 2}}, "Accepted", 0, 0},
        {"on idle, charging gun", 1, true, {{"type", "OnIdle"}, {"evseId", 1}}, "Scheduled", 0, 0},
        {"on idle, idle gun", 1, false, {{"type", "OnIdle"}, {"evseId", 1}}, "Accepted", 0, 0},
        {"evse above the guns", 1, false, {{"type", "Immediate"}, {"evseId", kGuns + 1}}, "Rejected", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ocpp20_Components[0].SupportRebootEVSE = c.supportRebootEvse;
        gun(1)->updateGunData([&](Gun_Data_struct &d) { d.Work_Status = c.gun1Charging ? 2 : 0; });
        for (int g = 1; g <= kGuns; ++g)
            gun(g)->Set_sys_Rstboot_EVSE(0);
        EXPECT_EQ(reset(c.request), QLatin1String(c.want));
        EXPECT_EQ(gun(1)->sys_Rstboot_EVSE.load(), c.evseRequest1);
        EXPECT_EQ(gun(2)->sys_Rstboot_EVSE.load(), c.evseRequest2);
        for (int g = 0; g <= kGuns; ++g)
            EXPECT_EQ(gun(g)->sys_Rstboot.load() + gun(g)->sys_Rstboot_OnIdle.load(), 0) << g;
    }
    EXPECT_EQ(CIniRW().get_OCPP201_BootReason(0), int(BOOT_POWER_UP)) << "the station does not restart";

    // the EVSE reset ends gun 1's charge as a reset, and only that
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_CHARGING; });
    EXPECT_EQ(reset(QJsonObject{{"type", "Immediate"}, {"evseId", 1}}), QStringLiteral("Accepted"));
    gun(1)->CCM_Charging_Stus.store(2);
    EXPECT_EQ(gun(1)->Work_Charging_Pass(), int(Charge_RunStopThread::STOP_KIND_REQUEST));
    EXPECT_EQ(gun(1)->gunDataCopy().Stop_Code, chargecodes::STOP_HARD_RESET);
    EXPECT_TRUE(gun(1)->takeTriggerReason(chargecodes::TRIGGER_RESET));
    for (int i = 0; i < 3; ++i)
        gun(0)->Kestro_Pile_charger_LC();
    passTime(60000);
    EXPECT_EQ(reboots(), 0);

    // a start that fails after an EVSE reset leaves nothing for the gun's next charge
    gun(2)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_STARTING; });
    EXPECT_EQ(reset(QJsonObject{{"type", "Immediate"}, {"evseId", 2}}), QStringLiteral("Accepted"));
    ASSERT_EQ(gun(2)->sys_Rstboot_EVSE.load(), 1);
    gun(2)->Work_Stop_FailCharger_LC();
    EXPECT_EQ(gun(2)->sys_Rstboot_EVSE.load(), 0);
    expectNoComplaints();
}

// A charge begun while a station reset waits for its reboot would be cut by
// it: remote starts are refused until then. A reset of one EVSE reboots nothing.
TEST_F(ResetTest, NoRemoteStartWhileAStationResetWaitsForItsReboot)
{
    requestHandler(OCPP_201_CMD_RequestStartTransaction, ocpp201remote::handleRecvBuf44);
    answerEncoder(OCPP_201_CMD_RequestStartTransaction, ocpp201remote::encodeSendBuf44);
    ocpp20_Components[0].SupportRebootEVSE = 1;
    const auto remoteStart = [&] {
        QString why;
        const QJsonObject a =
            strict.call(QStringLiteral("RequestStartTransaction"),
                        QJsonObject{{"evseId", 1},
                                    {"remoteStartId", 7},
                                    {"idToken", QJsonObject{{"idToken", "TAG-0001"}, {"type", "Central"}}}},
                        10000, &why);
        return a.isEmpty() ? why : a.value(QStringLiteral("status")).toString();
    };
    struct Case {
        const char *name;
        QJsonObject request; // empty: no reset
        const char *start;
    } cases[] = {
        {"no reset", {}, "Accepted"},
        {"immediate reset of the station", {{"type", "Immediate"}}, "Rejected"},
        {"reset of the idle station", {{"type", "OnIdle"}}, "Rejected"},
        {"reset of another EVSE", {{"type", "Immediate"}, {"evseId", 2}}, "Accepted"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int g = 0; g <= kGuns; ++g) {
            gun(g)->Set_sys_Rstboot(0);
            gun(g)->Set_sys_Rstboot_OnIdle(0);
            gun(g)->Set_sys_Rstboot_EVSE(0);
        }
        g_SYS_pileData[0].Remote_boot[1].store(0);
        if (!c.request.isEmpty()) {
            EXPECT_EQ(reset(c.request), QStringLiteral("Accepted"));
        }
        EXPECT_EQ(remoteStart(), QLatin1String(c.start));
        EXPECT_EQ(g_SYS_pileData[0].Remote_boot[1].load(), QLatin1String(c.start) == QLatin1String("Accepted") ? 1 : 0);
    }
    g_SYS_pileData[0].Remote_boot[1].store(0);
    EXPECT_EQ(reboots(), 0);
    expectNoComplaints();
}

TEST_F(ResetTest, AResetWithoutTypeIsImmediateButTheSchemaRefusesItFirst)
{
    _OCPP201_CMD48_ResetRequest request;
    COcpp201Util::parseJson48(ocpp::CJsonObject(std::string("{\"evseId\":1}")), request);
    EXPECT_EQ(request.type, OCPP201_RESET_IMMEDIATE);
    EXPECT_EQ(request.evseId, 1);
    _OCPP201_CMD48_ResetRequest other;
    COcpp201Util::parseJson48(ocpp::CJsonObject(std::string("{\"type\":\"onIdle\"}")), other);
    EXPECT_EQ(other.type, -1) << "texts are compared exactly";

    const int from = strict.lineCount();
    ASSERT_TRUE(strict.raw(QStringLiteral("[2,\"no-type\",\"Reset\",{}]")));
    ASSERT_TRUE(waitUntil([&] {
        for (const QJsonObject &e : strict.events(from))
            if (e.value(QStringLiteral("event")).toString() == QLatin1String("in")
                && e.value(QStringLiteral("data")).toString().startsWith(QLatin1String("[4,\"no-type\"")))
                return true;
        return false;
    })) << strict.transcript();
    for (int g = 0; g <= kGuns; ++g)
        EXPECT_EQ(gun(g)->sys_Rstboot.load(), 0);
}

// Not a reset: a trigger bit set from another thread wakes the pile step, so
// its event goes out without the station clock moving on.
TEST_F(ResetTest, ATriggerBitWakesThePileStep)
{
    ASSERT_NO_FATAL_FAILURE(chargingGun1());
    // the Started event's answer wakes the pile too: let that pass end first
    ASSERT_TRUE(waitUntil([&] { return writer->transactionEventQueueSize() == 0; }, 10000));
    // the pile thread back in its wait: that pass has ended
    ASSERT_TRUE(jumpClock.awaitLook(gun(0)));
    const int before = events(QStringLiteral("Updated")).size();
    gun(1)->setTriggerReason(chargecodes::TRIGGER_TRIGGER_MESSAGE); // as TriggerMessage sets it
    ASSERT_TRUE(waitUntil([&] { return events(QStringLiteral("Updated")).size() > before; }, 10000))
        << strict.transcript();
    EXPECT_EQ(events(QStringLiteral("Updated")).last().value(QStringLiteral("triggerReason")).toString(),
              QStringLiteral("Trigger"));
    expectNoComplaints();
}
