// The charging state: every stop condition of a running charge gives its stop
// code, the conditions that keep the charge keep it, the customer SOC slots,
// the charge information and blind-charge commands to the module, and a reset
// that waits for the charge to end. The test thread plays the gun thread.
#include "CcmLinkFixture.h"
#include "RecordingClients.h"
#include "RecordingRunner.h"

#include "CDb.h"
#include "ccm/CcmCommands.h"
#include "clients/ChargingClients.h"
#include "gun/ChargeCodes.h"
#include "gun/ChargingPileSettings.h"
#include "records/GunRecords.h"
#include "records/SmartChargeData.h"
#include "records/SysPileParam.h"

#include <QThread>
#include <QVector>
#include <algorithm>
#include <functional>
#include <thread>

namespace {

// 2023-11-14 00:00:00 UTC: the second of the day is the epoch modulo 86400.
constexpr qint64 DAY = 1699920000;
constexpr qint64 HOUR = 3600;
constexpr uint32_t START_ENERGY = 10000;

// The fake clock with a look at the gun thread's sleeps: a 10 ms poll means
// the station waits for the module to stop, so the module stops; a 50 ms
// pause ends a pass of the charging loop.
class GunClock : public testsupport::FakeClock {
public:
    // The fake clock counts in milliseconds, so the start second is multiplied by 1000. It starts
    // at 08:00:00 of the chosen day.
    GunClock() : FakeClock((DAY + 8 * HOUR) * 1000) {}
    std::function<void(quint32)> onGunSleep;
    // Initialised while the fixture is built, so it holds the id of the thread that runs the test,
    // which is the one playing the gun.
    std::thread::id gunThread = std::this_thread::get_id();

    void sleepMs(quint32 ms) override
    {
        // The module link's threads and the pile step sleep on this same clock. Without the thread
        // check their sleeps would run the hook too and end the charge or count passes that the
        // gun never made.
        if (onGunSleep && std::this_thread::get_id() == gunThread)
            onGunSleep(ms);
        // The hook runs before the time moves, so it still sees the moment at which the sleep
        // began.
        FakeClock::sleepMs(ms);
    }
};

// Puts gun 1 in a running charge on a fake clock, then lets a test either make single passes with
// Work_Charging_Pass or run the whole loop with Work_Charging_LC. Settings changed directly in the
// global records last until the next beginCharge; a pile setting that has to outlive it goes into
// basePile.
class ChargingState : public ccmtest::CcmLinkTest {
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
        g_SYS_pileparam[0].ocppVersion = 1;
        // Taken after the base fixture and the OCPP version have set the pile up, because
        // beginCharge copies it back before each charge.
        basePile = g_SYS_pileparam[0];
        ocpp16_keys[0] = _OCPP16_KEYS();
        ChargingClients::setOcpp16(0, &client);
        // Plays the module and limits the loop. Without the second rule a stop condition that
        // never fires would keep Work_Charging_LC running for ever.
        gunClock.onGunSleep = [this](quint32 ms) {
            if (ms == 10)
                gun(1)->CCM_Charging_Stus.store(3);
            // The sleep length is tested first, so other sleeps leave the count alone. The 20th
            // pause of 50 ms makes passes equal to maxPasses and requests a screen stop. Only
            // Work_Charging_LC makes this pause; passes a test calls directly are not counted.
            if (ms == 50 && ++passes >= maxPasses)
                gun(1)->setStopCmd(1);
        };
        beginCharge();
    }
    void TearDown() override
    {
        // The hook captures this fixture and reaches for gun 1, so it is dropped before anything
        // it uses is taken down.
        gunClock.onGunSleep = nullptr;
        ChargingClients::setOcpp16(0, nullptr);
        // A test may leave its own local 2.0.1 client registered, and that object no longer exists
        // here.
        ChargingClients::setOcpp201(0, nullptr);
        setChargingPileSettings(0, ChargingPileSettings());
        ocpp16_keys[0] = _OCPP16_KEYS();
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        CcmLinkTest::TearDown();
    }

    // Gun 1 charging since now, module charging, link up, limits in force,
    // transaction id known.
    void beginCharge()
    {
        // Undoes the pile settings of the case before, among them the OCPP version, the strategy
        // switch and the platform type.
        g_SYS_pileparam[0] = basePile;
        for (auto &q : g_SYS_QunPARAM)
            q = _SYS_Qun_PARAM();
        ocpp16_keys[0] = _OCPP16_KEYS();
        client.startTxAnswered = false;
        client.startTxIdStatus = 1;
        // The clock goes back to 08:00:00 before the record is opened, since an earlier case may
        // have moved it by up to 12 hours and the record takes its start time from it.
        gunClock.setNowSecs(DAY + 8 * HOUR);
        passes = 0;
        Charge_RunStopThread *g = gun(1);
        g->updateGunData([](Gun_Data_struct &d) {
            // Has to come first, as it would wipe the values set below it.
            d.clear();
            d.R_Startup = 1;
            copyText(d.USER_ID, "CARD-1");
            d.R_Energy = START_ENERGY;
            d.R_SOC = 50;
            d.R_Voltage = 4000;
            d.R_Current = 1000;
            d.Work_Status = WORK_CHARGING;
        });
        // Opens the record from the live data just filled in, so the start register is 10000 and
        // the start time 08:00:00. Used energy and elapsed time are measured from these two.
        g->Write_Data_Befor_record();
        // With an id known, a pass posts the charge information once and does not pause for it.
        g->setBatchId("1001");
        g->Set_sys_Rstboot(0);
        g->Set_sys_Rstboot_EVSE(0);
        g->BlindActive.store(0);
        for (auto &minutes : g->BlindTime)
            minutes.store(0);
        g->ChargeInfoPostCount = 0;
        g->LastStopKind.store(0);
        g->CCM_Charging_Stus.store(2);
        g->CCM_Stop_Code.store(0);
        g->Charge_LC.store(Charge_RunStopThread::LC_CHARGING);
        g_SYS_pileData[0].CCM_Network_Status.store(1);
        // Both limits are above zero, because limits of zero would suspend the charge.
        g_SYS_smart_Charge_Data[0].powerLimit[1].store(100);
        g_SYS_smart_Charge_Data[0].currentLimit[1].store(1000);
        // The charge is one minute old when a test takes over, so its start lies clearly in the
        // past.
        gunClock.advanceMs(60 * 1000);
    }
    qint64 startSecs() const { return DAY + 8 * HOUR; }
    void setEnergyUsed(uint32_t wh)
    {
        // Sets the meter register, not the used energy: 4999 Wh gives a register of 14999.
        gun(1)->updateGunData([wh](Gun_Data_struct &d) { d.R_Energy = START_ENERGY + wh; });
    }
    // Starts the module link for the tests that look at the module's commands.
    void withModule()
    {
        startLink(2);
        // Set again once the link is up, so that the first pass finds the module charging whatever
        // the start of the link did to the status.
        gun(1)->CCM_Charging_Stus.store(2);
    }

    testsupport::RecordingOcpp16Client client;
    GunClock gunClock;
    // Declared after gunClock and therefore destroyed before it, so the installed clock outlives
    // its use.
    testsupport::ScopedClock useGunClock{gunClock};
    _SYS_pile_PARAM basePile;
    int passes = 0;
    // Twenty passes are far more than a condition needs to fire, so reaching this number means
    // that it did not.
    int maxPasses = 20;
};

// Runs each stop condition on a fresh charge. Where a case has a before step, it brings the charge
// to the last moment at which it must go on, and one pass proves that; fire then crosses the limit
// and the loop has to end with the code and kind of the case.
TEST_F(ChargingState, EachStopConditionEndsTheChargeWithItsCode)
{
    using K = Charge_RunStopThread;
    testsupport::RecordingOcpp201Client client201;
    struct Case {
        const char *name;
        std::function<void()> before; // the moment just before it fires (a pass must go on)
        std::function<void()> fire;
        uint16_t code;
        int kind;
    };
    auto g = [this] { return gun(1); };
    // Counts from the start of the charge at 08:00:00, not from the minute that beginCharge adds,
    // so at(59) moves the clock back by one second.
    auto at = [this](qint64 secsAfterStart) { gunClock.setNowSecs(startSecs() + secsAfterStart); };
    // Status 3 is the module's ended state and the code gives its reason. A code such as 61 is
    // passed on as the stop code, while 0 becomes 103.
    auto moduleEnds = [g](int16_t code) {
        g()->CCM_Stop_Code.store(code);
        g()->CCM_Charging_Stus.store(3);
    };
    // Needs no undoing in the case itself: beginCharge restores the version and the loop removes
    // the client before the next case.
    auto useOcpp201 = [&] {
        g_SYS_pileparam[0].ocppVersion = 2;
        ChargingClients::setOcpp201(0, &client201);
    };
    const Case cases[] = {
        {"soft reset", nullptr, [g] { g()->Set_sys_Rstboot(2); }, 238, K::STOP_KIND_REQUEST},
        {"hard reset", nullptr, [g] { g()->Set_sys_Rstboot(1); }, chargecodes::STOP_HARD_RESET, K::STOP_KIND_REQUEST},
        {"immediate EVSE reset", nullptr, [g] { g()->Set_sys_Rstboot_EVSE(1); }, chargecodes::STOP_HARD_RESET,
         K::STOP_KIND_REQUEST},
        {"remote stop", nullptr, [g] { g()->setStopCmd(2); }, 32, K::STOP_KIND_REQUEST},
        {"card stop", nullptr, [g] { g()->setStopCmd(3); }, 34, K::STOP_KIND_REQUEST},
        {"screen stop", nullptr, [g] { g()->setStopCmd(1); }, 25, K::STOP_KIND_REQUEST},
        // The card decision sets the stop request and hands the card to the
        // gun's slot as a stop swipe, which the loop only takes.
        {"stop swipe handed on by the card decision", nullptr,
         [g] {
             _SYS_pile_Data &pd = g_SYS_pileData[0];
             g()->setStopCmd(3);
             pd.Received_cardMode[1].store(1);
             pd.Received_cardStartup[1].store(2);
         },
         34, K::STOP_KIND_REQUEST},
        {"module stop code while charging", nullptr, [g] { g()->CCM_Stop_Code.store(77); }, 77,
         K::STOP_KIND_MODULE_CODE},
        {"module link lost", nullptr, [] { g_SYS_pileData[0].CCM_Network_Status.store(0); }, 103,
         K::STOP_KIND_LINK_LOST},
        {"module ended without a code", nullptr, [&] { moduleEnds(0); }, 103, K::STOP_KIND_MODULE_ENDED},
        {"module ended with its code", nullptr, [&] { moduleEnds(61); }, 61, K::STOP_KIND_MODULE_ENDED},
        {"EV side, StopTransactionOnEVSideDisconnect true", nullptr,
         [&] {
             // The setting decides what code 35 does. When it is false the charge is only
             // suspended, which EvSideDisconnectKeptByTheConfigurationSuspendsOnce covers.
             ocpp16_keys[0].StopTransactionOnEVSideDisconnect = true;
             moduleEnds(35);
         },
         35, K::STOP_KIND_MODULE_ENDED},
        {"invalid id, StopTransactionOnInvalidId true", [this] { client.startTxIdStatus = 4; }, // no answer yet
         [this] {
             // The rejected status 4 is already there from the before step and stopped nothing; it
             // counts only once the answered flag is set.
             ocpp16_keys[0].StopTransactionOnInvalidId = true;
             client.startTxAnswered = true;
         },
         233, K::STOP_KIND_INVALID_ID},
        {"pile SOC limit 120 read as 100",
         [g] {
             // The limit is corrected by the pass that runs between before and fire. That pass
             // must go on at 99, and fire then finds 100 stored in place of 120.
             g_SYS_pileparam[0].soc_strategy_value = 120;
             g()->updateGunData([](Gun_Data_struct &d) { d.R_SOC = 99; });
         },
         [g] {
             EXPECT_EQ(g_SYS_pileparam[0].soc_strategy_value, 100) << "stored back as 100";
             g()->updateGunData([](Gun_Data_struct &d) { d.R_SOC = 100; });
         },
         26, K::STOP_KIND_STRATEGY},
        {"user strategy: 30 minutes",
         [&] {
             g_SYS_pileparam[0].strategy_Con_Enable = 1;
             g_SYS_QunPARAM[gunIndex(0, 1)].strategyMode = 1;
             g_SYS_QunPARAM[gunIndex(0, 1)].strategyValue1 = 30;
             // At 1799 s the charge goes on and at 1800 s it ends, so the limit itself already
             // stops it.
             at(30 * 60 - 1);
         },
         [&] { at(30 * 60); }, 142, K::STOP_KIND_STRATEGY},
        {"user strategy: SOC 80",
         [g] {
             g_SYS_pileparam[0].strategy_Con_Enable = 1;
             g_SYS_QunPARAM[gunIndex(0, 1)].strategyMode = 2;
             g_SYS_QunPARAM[gunIndex(0, 1)].strategyValue2 = 80;
             g()->updateGunData([](Gun_Data_struct &d) { d.R_SOC = 79; });
         },
         [g] { g()->updateGunData([](Gun_Data_struct &d) { d.R_SOC = 80; }); }, 140, K::STOP_KIND_STRATEGY},
        {"user strategy: 5 kWh",
         [&] {
             g_SYS_pileparam[0].strategy_Con_Enable = 1;
             g_SYS_QunPARAM[gunIndex(0, 1)].strategyMode = 3;
             g_SYS_QunPARAM[gunIndex(0, 1)].strategyValue3 = 5;
             // The strategy value is in kWh and the register in Wh: 5 means 5000 Wh, reached when
             // the register goes from 14999 to 15000.
             setEnergyUsed(4999);
         },
         [&] { setEnergyUsed(5000); }, 141, K::STOP_KIND_STRATEGY},
        {"start time in the future", nullptr, [&] { at(-10); }, 236, K::STOP_KIND_LIVE_VALUES},
        {"longer than 12 hours", [&] { at(43199); }, [&] { at(43200); }, 235, K::STOP_KIND_LIVE_VALUES},
        {"meter went backwards", nullptr,
         [g] { g()->updateGunData([](Gun_Data_struct &d) { d.R_Energy = START_ENERGY - 1; }); }, 234,
         K::STOP_KIND_LIVE_VALUES},
        {"id expired while charging",
         [&] {
             // The id expires 120 s after the start. The pass at 119 s goes on and the one at 120
             // s stops, so the expiry second already counts as expired.
             g_SYS_pileparam[0].ExpiryDataID_StopOnCharging = 1;
             char expiry[32] = {};
             My_Timestamp().MY_timestamp_to_time(uint32_t(startSecs() + 120), expiry);
             g()->updateGunData([&](Gun_Data_struct &d) {
                 copyText(d.IdTagExpiry, expiry);
                 d.IdTagExpiryKnown = 1;
             });
             at(119);
         },
         [&] { at(120); }, 232, K::STOP_KIND_LIVE_VALUES},
        {"blind charge switched off on the screen", nullptr, [g] { g()->BlindActive.store(1); }, 25,
         K::STOP_KIND_BLIND_OFF},
        {"blind-charge segments ended",
         [&] {
             // Segment lengths are in minutes, and beginCharge has set the others to 0. The whole
             // blind charge therefore lasts 60 s: it goes on at 59 and ends at 60.
             g()->BlindTime[0] = 1;
             g()->updateGunData([&](Gun_Data_struct &d) {
                 d.BlindCharge_Start = 1;
                 d.BlindStartTime = uint32_t(startSecs());
             });
             at(59);
         },
         [&] { at(60); }, 26, K::STOP_KIND_REQUEST},
        {"blind-charge option: module signal bits", nullptr,
         [g] {
             g_SYS_pileparam[0].kyb_customized = 1;
             // Two bits are set to show which one wins: 0x20 gives 102, although 0x80 alone would
             // give 100.
             g()->updateGunData([](Gun_Data_struct &d) { d.R_SignalBits = 0x80 | 0x20; });
         },
         102, K::STOP_KIND_REQUEST},
        {"operator platform: module ended without a code", nullptr,
         [&] {
             g_SYS_pileparam[0].PlatformType = 1;
             moduleEnds(0);
         },
         103, K::STOP_KIND_MODULE_ENDED},
        {"operator platform: module ended with its code", nullptr,
         [&] {
             g_SYS_pileparam[0].PlatformType = 1;
             moduleEnds(88);
         },
         88, K::STOP_KIND_MODULE_ENDED},
        {"OCPP 2.0.1: module ended without a code", nullptr,
         [&] {
             useOcpp201();
             moduleEnds(0);
         },
         103, K::STOP_KIND_MODULE_ENDED},
        {"OCPP 2.0.1: EV side, StopTxOnEVSideDisconnect true", nullptr,
         [&] {
             useOcpp201();
             client201.stopTxOnEVSideDisconnect = true;
             moduleEnds(35);
         },
         35, K::STOP_KIND_MODULE_ENDED},
        {"OCPP 2.0.1: invalid id, StopTxOnInvalidId true", nullptr,
         [&] {
             useOcpp201();
             client201.stopTxOnInvalidId = true;
             // For 2.0.1 the id status is read from the gun's live data, not from the client's
             // answer as in the 1.6 case.
             g()->updateGunData([](Gun_Data_struct &d) { d.Ocpp201IdStatus = 4; });
         },
         233, K::STOP_KIND_INVALID_ID},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        beginCharge();
        // A 2.0.1 client left by the previous case must not be seen by this one.
        ChargingClients::setOcpp201(0, nullptr);
        if (c.before) {
            c.before();
            EXPECT_EQ(gun(1)->Work_Charging_Pass(), 0) << "not before its moment";
        }
        c.fire();
        ASSERT_EQ(gun(1)->Work_Charging_LC(), 1);
        // The pass limit ends a charge with code 25, the same code as a screen stop, so the code
        // alone could not show that the condition itself worked.
        EXPECT_LT(passes, maxPasses) << "the condition itself ended the charge";
        EXPECT_EQ(gun(1)->gunDataCopy().Stop_Code, c.code);
        EXPECT_EQ(gun(1)->LastStopKind.load(), c.kind);
        // beginCharge does not reset the card slot, so the stop swipe of one case would otherwise
        // reach the next.
        g_SYS_pileData[0].Received_cardStartup[1].store(0);
    }
}

// A request is cleared by the pass that acts on it. With a pile reset and an EVSE reset both
// pending, one pass takes one of them and leaves the other for the next pass.
TEST_F(ChargingState, ResetRequestIsTakenOnce)
{
    gun(1)->Set_sys_Rstboot(2);
    ASSERT_EQ(gun(1)->Work_Charging_LC(), 1);
    EXPECT_EQ(gun(1)->sys_Rstboot.load(), 0);
    gun(1)->Set_sys_Rstboot_EVSE(2);
    gun(1)->Set_sys_Rstboot(1);
    gun(1)->Work_Charging_Pass();
    EXPECT_EQ(gun(1)->gunDataCopy().Stop_Code, 237) << "the pile reset comes first";
    EXPECT_EQ(gun(1)->sys_Rstboot_EVSE.load(), 2);
    gun(1)->Work_Charging_Pass();
    EXPECT_EQ(gun(1)->gunDataCopy().Stop_Code, 238);
    EXPECT_EQ(gun(1)->sys_Rstboot_EVSE.load(), 0);
}

TEST_F(ChargingState, EvSideDisconnectKeptByTheConfigurationSuspendsOnce)
{
    ocpp16_keys[0].StopTransactionOnEVSideDisconnect = false;
    // The module reports an end with code 35, but the pass returns 0 and leaves the stop code at
    // 0, because the configuration keeps the charge.
    gun(1)->CCM_Stop_Code.store(35);
    gun(1)->CCM_Charging_Stus.store(3);
    EXPECT_EQ(gun(1)->Work_Charging_Pass(), 0);
    Gun_Data_struct d = gun(1)->gunDataCopy();
    EXPECT_EQ(d.SuspendedEV, 1);
    EXPECT_EQ(d.EvSuspendLatch, 1);
    EXPECT_EQ(d.Stop_Code, 0);

    // Once latched, the status reader's clearing is not undone.
    gun(1)->updateGunData([](Gun_Data_struct &g) { g.SuspendedEV = 0; });
    // The module still reports code 35 here. Without the latch this pass would set SuspendedEV
    // again.
    EXPECT_EQ(gun(1)->Work_Charging_Pass(), 0);
    EXPECT_EQ(gun(1)->gunDataCopy().SuspendedEV, 0);

    // A later stop from the module with another code still ends it.
    gun(1)->CCM_Stop_Code.store(61);
    EXPECT_EQ(gun(1)->Work_Charging_Pass(), Charge_RunStopThread::STOP_KIND_MODULE_ENDED);
    EXPECT_EQ(gun(1)->gunDataCopy().Stop_Code, 61);
}

TEST_F(ChargingState, InvalidIdKeptByTheConfigurationForcesTheLimitsToZero)
{
    ocpp16_keys[0].StopTransactionOnInvalidId = false;
    client.startTxIdStatus = 4;
    client.startTxAnswered = true;

    // An answered flag without a transaction id belongs to an earlier charge.
    gun(1)->setBatchId("");
    // A count of 20 marks the series of charge information posts as finished; otherwise the empty
    // id would make this pass post and pause ten times.
    gun(1)->ChargeInfoPostCount = 20;
    EXPECT_EQ(gun(1)->Work_Charging_Pass(), 0);
    EXPECT_EQ(gun(1)->gunDataCopy().InvalidIdSuspend, 0);

    gun(1)->setBatchId("1001");
    EXPECT_EQ(gun(1)->Work_Charging_Pass(), 0);
    EXPECT_EQ(gun(1)->gunDataCopy().InvalidIdSuspend, 1);
    EXPECT_EQ(gun(1)->gunDataCopy().SuspendedEVSE, 0);

    // The pass before only set InvalidIdSuspend. This step turns the flag into limits of zero, and
    // the next pass reports them as SuspendedEVSE.
    gun(1)->mythread_time_run();
    EXPECT_EQ(gun(1)->Work_Charging_Pass(), 0);
    EXPECT_EQ(gun(1)->gunDataCopy().SuspendedEVSE, 1) << "limits 0 suspend the charge";

    // A blind charge is never stopped for its id.
    beginCharge();
    ocpp16_keys[0].StopTransactionOnInvalidId = true;
    client.startTxIdStatus = 4;
    client.startTxAnswered = true;
    gun(1)->BlindActive.store(1);
    const uint32_t now = uint32_t(gunClock.nowMs() / 1000);
    gun(1)->updateGunData([now](Gun_Data_struct &g) {
        // BlindActive without a started blind charge would count as switched off on the screen and
        // stop with code 25.
        g.BlindCharge_Start = 1;
        g.BlindStartTime = now;
    });
    // Two hours, so that the end of the segments cannot stop the charge in this pass.
    gun(1)->BlindTime[0] = 120;
    EXPECT_EQ(gun(1)->Work_Charging_Pass(), 0);
}

TEST_F(ChargingState, CustomerSocSlotHoldsOverThePileLimitWhileItCovers)
{
    _OCPP16_DATA_06Data_mID04 slot;
    slot.chargingProfileId = 1;
    std::snprintf(slot.startDateTime, sizeof slot.startDateTime, "08:00:00");
    // The slot covers 08:00:00 up to, but not including, 10:00:00.
    slot.duration = 2 * 3600;
    slot.maxBattery = 80;
    ASSERT_TRUE(CDb::replace_OCPPProfileQOR_Data({slot}));
    gun(1)->getQor_SOC_Stratgy();
    // Written to basePile because beginCharge copies it over the live pile parameters in every
    // case. The loaded slot needs no such care, as beginCharge leaves it alone.
    basePile.use_shelf = 1;
    basePile.soc_strategy_value = 90;

    // A slot replaces the pile limit even when it is the lower one: 80 stops at 09:59:59, while 85
    // goes on one second later under the limit of 90.
    struct Case {
        qint64 secondOfDay;
        uint8_t soc;
        int kind;
    } cases[] = {
        {9 * HOUR, 79, 0},
        {9 * HOUR, 80, Charge_RunStopThread::STOP_KIND_QOR_SOC},
        {10 * HOUR - 1, 80, Charge_RunStopThread::STOP_KIND_QOR_SOC},
        {10 * HOUR, 85, 0}, // no slot: pile limit 90
        {11 * HOUR, 89, 0},
        {11 * HOUR, 90, Charge_RunStopThread::STOP_KIND_QOR_SOC},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.secondOfDay);
        SCOPED_TRACE(int(c.soc));
        beginCharge();
        gunClock.setNowSecs(DAY + c.secondOfDay);
        gun(1)->updateGunData([&](Gun_Data_struct &d) { d.R_SOC = c.soc; });
        EXPECT_EQ(gun(1)->Work_Charging_Pass(), c.kind);
        EXPECT_EQ(gun(1)->gunDataCopy().Stop_Code, c.kind ? 26 : 0);
    }
}

TEST_F(ChargingState, ReloadedSlotsAreExactlyTheStoredOnes)
{
    // The hour also serves as the profile id, which keeps the ids distinct. Each slot lasts half
    // an hour.
    auto slot = [](int hour, int soc) {
        _OCPP16_DATA_06Data_mID04 e;
        e.chargingProfileId = hour;
        std::snprintf(e.startDateTime, sizeof e.startDateTime, "%02d:00:00", hour);
        e.duration = 1800;
        e.maxBattery = soc;
        return e;
    };
    auto filled = [this] {
        int n = 0;
        // An entry counts as filled if any of its three values is set, so a slot that was only
        // partly cleared is found too.
        for (const auto &s : gun(1)->Qor_SOC_Strategy)
            n += (s.socLimit || s.startSec || s.endSec) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(CDb::replace_OCPPProfileQOR_Data({slot(1, 61), slot(3, 63), slot(5, 65), slot(7, 67), slot(9, 69)}));
    gun(1)->getQor_SOC_Stratgy();
    EXPECT_EQ(filled(), 5);
    EXPECT_EQ(gun(1)->get_Qor_SOC_JudgeValue(9 * 3600 + 60), 69);

    // Fewer slots than before, so entries left over from the first load would show in the count.
    ASSERT_TRUE(CDb::replace_OCPPProfileQOR_Data({slot(2, 72), slot(4, 74)}));
    gun(1)->getQor_SOC_Stratgy();
    EXPECT_EQ(filled(), 2);
    EXPECT_EQ(gun(1)->get_Qor_SOC_JudgeValue(4 * 3600), 74);
    EXPECT_EQ(gun(1)->get_Qor_SOC_JudgeValue(4 * 3600 + 1800), 0) << "end is outside the slot";
    EXPECT_EQ(gun(1)->get_Qor_SOC_JudgeValue(9 * 3600 + 60), 0) << "old slot gone";

    ASSERT_TRUE(CDb::replace_OCPPProfileQOR_Data({}));
    gun(1)->getQor_SOC_Stratgy();
    EXPECT_EQ(filled(), 0);
    EXPECT_EQ(gun(1)->get_Qor_SOC_JudgeValue(2 * 3600), 0);
}

TEST_F(ChargingState, SignalBitsGiveTheBlindChargeStopCode)
{
    // Where two known bits are set, the lower one gives the code: 0x06 gives 110 like 0x02, and
    // 0xC0 gives 101 like 0x40. Bits without a code, and no bits at all, give 255.
    const struct {
        uint16_t bits;
        int code;
    } cases[] = {
        {0x02, 110}, {0x06, 110}, {0x04, 107}, {0x14, 107}, {0x10, 106},   {0x20, 102},
        {0x40, 101}, {0x80, 100}, {0xC0, 101}, {0x01, 255}, {0x8000, 255}, {0, 255},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Charge_RunStopThread::transFaultCodeToStopCode(c.bits), c.code) << c.bits;
}

TEST_F(ChargingState, OfflineAccountBalanceIsKeptInTheWhiteListAndEndsTheCharge)
{
    _WHITE_LIST card;
    copyText(card.identifier, "W1");
    card.type = 1;
    card.chargeType = 1;
    copyText(card.physicalCard, "PHY-1");
    copyText(card.logicalCard, "CARD-1");
    card.balance = 1000;
    ASSERT_EQ(CDb::saveWhiteList(card), 1);

    g_SYS_pileparam[0].PlatformType = 1;
    // Static and so shared by all guns and tests; a value left by an earlier charge could change
    // which balances are written.
    Charge_RunStopThread::old_cur_balance.store(-1);
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        copyText(d.CardNumberPHY, "PHY-1");
        d.VoskAccount.balance = 1000; // opening
        d.VoskAccount.authBalance = 1000; // current
        d.VoskAccount.balanceThreshold = 100; // minimum
        d.VoskAccount.chargeType = 1; // verified offline
    });
    auto storedBalance = [] {
        QList<_WHITE_LIST> list;
        CDb::getRafuWhiteList(list);
        return list.isEmpty() ? -1 : int64_t(list.first().balance);
    };
    // The record's fee is the sum of its tariff periods.
    auto fee = [this](uint32_t f) {
        gun(1)->updateChargeRecord([f](Gun_Data_record &r) { r.periods[0].total_cost = f; });
    };

    // The current balance is the opening 1000 less the fee, so a fee of 400 leaves 600. The last
    // two steps have the same fee: the pass that brings the balance down to 50 still goes on, and
    // the next one finds it below the minimum of 100 and stops.
    struct Step {
        uint32_t fee;
        int32_t current;
        int64_t stored;
        int kind;
    } steps[] = {
        {400, 600, 600, 0}, // 600 / 50 = 12, even: written
        {450, 550, 600, 0}, // 11, odd: not written
        {950, 50, 600, 0}, // 1, odd
        {950, 50, 600, Charge_RunStopThread::STOP_KIND_BALANCE}, // below the minimum
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.fee);
        fee(s.fee);
        EXPECT_EQ(gun(1)->Work_Charging_Pass(), s.kind);
        EXPECT_EQ(gun(1)->gunDataCopy().VoskAccount.authBalance, s.current);
        EXPECT_EQ(storedBalance(), s.stored);
    }
    EXPECT_EQ(gun(1)->gunDataCopy().Stop_Code, 27);
}

TEST_F(ChargingState, ChargeInformationIsPostedTenTimesUntilTheTransactionIdArrives)
{
    withModule();
    gun(1)->setBatchId("");
    // Every pause of the gun thread, in order; at each 500 ms pause the
    // writer is let finish the exchange of the post just made (a post made
    // during an exchange is taken by it). The pause runs to a deadline on the
    // shared fake clock, which the link threads move too: a few ms may have
    // gone before the gun thread sleeps the rest.
    QList<quint32> pauses;
    auto infoPause = [](quint32 ms) { return ms > 400 && ms <= 500; };
    // Replaces the fixture's hook, so in this test no sleep stops the module or counts passes.
    gunClock.onGunSleep = [&](quint32 ms) {
        pauses << ms;
        // The current pause is already in the list, so at the n-th pause n commands must have
        // reached the peer.
        const int n = int(std::count_if(pauses.begin(), pauses.end(), infoPause));
        if (infoPause(ms))
            ccmtest::eventually(
                [&] {
                    // The cleared signal shows that the exchange is over. If the gun went on
                    // earlier, its next post could be merged into the running exchange and fewer
                    // than ten commands would be counted.
                    return peer.countCommands(0x21) >= n && writer->Get_ccm_cmd_Signal(1, ccm::CMD_CHARGE_END) == 0;
                },
                3000);
    };
    EXPECT_EQ(gun(1)->Work_Charging_Pass(), 0);
    EXPECT_EQ(pauses.size(), 10) << "one post, then 500 ms, ten times";
    EXPECT_TRUE(std::all_of(pauses.begin(), pauses.end(), infoPause)) << "one post, then 500 ms, ten times";
    EXPECT_EQ(peer.countCommands(0x21), 10);
    // Kept to show that the later passes add no pause.
    const QList<quint32> postPauses = pauses;

    EXPECT_EQ(gun(1)->Work_Charging_Pass(), 0);
    // real time in which a further post would go out
    QThread::msleep(100);
    EXPECT_EQ(peer.countCommands(0x21), 10) << "no more posts in this charge";

    // With the id known a single post ends the series.
    gun(1)->ChargeInfoPostCount = 0;
    gun(1)->setBatchId("1001");
    EXPECT_EQ(gun(1)->Work_Charging_Pass(), 0);
    // The eleventh command is the single post after the first ten.
    EXPECT_TRUE(peer.waitForCommand(0x21, 3000, nullptr, 11));
    EXPECT_EQ(gun(1)->ChargeInfoPostCount, 20);
    EXPECT_EQ(pauses, postPauses) << "no pause once the id is known";
}

TEST_F(ChargingState, BlindChargeSendsEachSegmentAndRepeatsItEvery101Passes)
{
    withModule();
    Charge_RunStopThread *g = gun(1);
    const uint16_t volts[] = {5000, 6000};
    const uint16_t amps[] = {100, 200};
    // Long segments: the link threads move the shared fake clock too.
    for (int i = 0; i < 2; ++i) {
        g->BlindTime[i] = 30;
        g->BlindVoltage[i] = volts[i];
        g->BlindCurrent[i] = amps[i];
    }
    g->BlindActive.store(1);
    g->updateGunData([&](Gun_Data_struct &d) {
        d.BlindCharge_Start = 1;
        d.BlindStartTime = uint32_t(gunClock.nowMs() / 1000);
        d.BlindSegment = 0;
    });
    // Also static, so it is set here and not taken from an earlier test.
    Charge_RunStopThread::repeatSendBlindCmd.store(1);

    EXPECT_EQ(g->Work_Charging_Pass(), 0);
    // real time in which a resend would go out
    QThread::msleep(50);
    EXPECT_EQ(peer.countCommands(0x13), 0) << "segment 0 was sent by the start";

    // Exactly the length of segment 0, so the next pass moves to segment 1 and sends its 6000 and
    // 200.
    gunClock.advanceMs(30 * 60 * 1000);
    EXPECT_EQ(g->Work_Charging_Pass(), 0);
    ASSERT_TRUE(peer.waitForCommand(0x13, 3000));
    Gun_Data_struct d = g->gunDataCopy();
    EXPECT_EQ(d.BlindSegment, 1);
    EXPECT_EQ(d.W_BlindVoltage, 6000);
    EXPECT_EQ(d.W_BlindCurrent, 200);

    // These 100 passes stay within segment 1 and send nothing more; the pass after them is the one
    // that repeats the command.
    for (int i = 0; i < 100; ++i)
        g->Work_Charging_Pass();
    // real time in which a resend would go out
    QThread::msleep(50);
    EXPECT_EQ(peer.countCommands(0x13), 1);
    g->Work_Charging_Pass();
    EXPECT_TRUE(peer.waitForCommand(0x13, 3000, nullptr, 2)) << "repeated on the 101st pass";

    // With this the 60 minutes of both segments are over, and no further segment has a length.
    gunClock.advanceMs(30 * 60 * 1000);
    EXPECT_EQ(g->Work_Charging_Pass(), Charge_RunStopThread::STOP_KIND_REQUEST);
    EXPECT_EQ(g->gunDataCopy().Stop_Code, 26) << "segments ended";
}

TEST_F(ChargingState, SoftResetEndsTheChargeThenThePileRebootsOnce)
{
    testsupport::RecordingRunner runner;
    runner.expect(QStringLiteral("sync"), {});
    runner.expectAny(QStringLiteral("rmmod"));
    runner.expect(QStringLiteral("reboot"), {});
    gun(0)->Set_sys_Rstboot(2);
    gun(1)->Set_sys_Rstboot(2);

    // The pile step blocks until gun 1 is free, so it needs a thread of its own while the test
    // thread plays the gun. Its sleeps move the clock but do not reach the gun's hook.
    std::thread pileStep([this] { gun(0)->Kestro_Pile_charger_LC(); });
    // real time in which an early reboot would run
    QThread::msleep(100);
    EXPECT_TRUE(runner.calls().isEmpty()) << "the pile waits while gun 1 charges";

    gun(1)->Kestro_charger_LC();
    EXPECT_EQ(gun(1)->gunDataCopy().Stop_Code, 238);
    EXPECT_EQ(gun(1)->Charge_LC.load(), Charge_RunStopThread::LC_STOPPING);
    // Nothing in this test runs the stop sequence, so its result is set by hand; the pile step
    // waits for it before it reboots.
    gun(1)->Charge_LC.store(Charge_RunStopThread::LC_FREE); // the stop sequence has run
    pileStep.join();

    const QStringList lines = runner.lines();
    EXPECT_EQ(lines.count(QStringLiteral("sync")), 1);
    EXPECT_EQ(lines.count(QStringLiteral("reboot")), 1);
    EXPECT_EQ(lines.last(), QStringLiteral("reboot"));
    EXPECT_EQ(gun(0)->sys_Rstboot.load(), 0);
}

} // namespace
