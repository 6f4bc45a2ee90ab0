// The free state: which condition decides the gun's status, and the start
// triggers with the start fields each one leaves.
#include "ConsoleLines.h"
#include "Eventually.h"
#include "FakeClock.h"
#include "TempWorkTree.h"

#include "CDb.h"
#include "ccm/CcmCardDecision.h"
#include "ccm/CcmLog.h"
#include "gun/Charge_RunStopThread.h"
#include "gun/ChargingPileSettings.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"

#include <QThread>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// Checks what one pass of a free gun decides: which blocking condition sets the pending status and
// fault code, and which waiting trigger starts a charge and with what start fields. The tests
// write to the global pile tables, slots and flags, move a fake clock, and call the gun's methods
// directly on the test thread. Because those globals outlive a test, SetUp puts them into a known
// idle state and TearDown puts them back. Work_Free_LC returns 1 when a start fired and 0
// otherwise; Kestro_charger_LC, the full gun step, is tested last.
class FreeState : public ::testing::Test {
protected:
    void SetUp() override
    {
        CDb::initAllDb();
        ccm::setLogSink([](const QString &, int, const QString &, const QString &, const QString &) {});
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        g_SYS_pileparam[0].Qun_Cnt = 2;
        ChargingPileSettings s;
        s.gunCount = 2;
        setChargingPileSettings(0, s);
        for (auto &q : g_SYS_QunPARAM)
            q = _SYS_Qun_PARAM();
        clearSlots();
        CUtil::clearAlarm43Cnt();
        CCMheartBeat_LossCnt.store(0);
        // Index 0 is created along with the two real guns because the pile-wide reset requests are
        // kept on that object; the station reset test sets them there.
        for (int g = 0; g <= 2; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
        // A live link and fresh data are the baseline for idle. Without them a pass would end in
        // status 6 with fault 5, and no start test could fire.
        g_SYS_pileData[0].CCM_Network_Status.store(1);
        gun()->updateGunData([](Gun_Data_struct &d) { d.R_DataFresh = 1; });
    }
    void TearDown() override
    {
        for (int g = 0; g <= 2; ++g) {
            delete Charge_RunStop_Thread[gunIndex(0, g)];
            Charge_RunStop_Thread[gunIndex(0, g)] = nullptr;
        }
        clearSlots();
        g_SYS_pileData[0].CCM_Network_Status.store(0);
        for (int g = 1; g <= 2; ++g) {
            // These start flags are kept per gun outside the gun objects, so deleting the guns
            // does not drop them. One left set could start a charge in a later test.
            CUtil::SetVINStartFlag(g, false);
            CUtil::SetPSWStartFlag(g, false, QString());
        }
        setChargingPileSettings(0, ChargingPileSettings());
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        ccm::setLogSink(nullptr);
        for (auto &q : g_SYS_QunPARAM)
            q = _SYS_Qun_PARAM();
    }
    // Empties the card and remote start slots over the whole slot range, not just the guns in use.
    // It is also called inside a test, to drop triggers that were held back on purpose.
    static void clearSlots()
    {
        _SYS_pile_Data &pd = g_SYS_pileData[0];
        for (int s = 0; s < PILE_SLOTS; ++s) {
            pd.Received_cardStartup[s].store(0);
            pd.Received_cardMode[s].store(0);
            pd.Remote_boot[s].store(0);
            std::memset(pd.Received_cardNumber[s], 0, ID_TOKEN_SIZE);
            std::memset(pd.Remote_idTag[s], 0, ID_TOKEN_SIZE);
        }
    }
    // Looks the gun up in the global table, so the pointer is valid only between SetUp and
    // TearDown.
    Charge_RunStopThread *gun(int g = 1) { return Charge_RunStop_Thread[gunIndex(0, g)]; }

    testsupport::TempWorkTree tree;
    // Time stands still unless a test advances it, which makes the period limits exact. The clock
    // is declared before the object that refers to it, so it is destroyed after it.
    testsupport::FakeClock clock{1700000000000LL};
    testsupport::ScopedClock scoped{clock};
};

// The rows overlap on purpose to pin the order: out of service, lost link, emergency stop, module
// fault, then the plain unavailable cases. In the third row the link is down, the stop is latched
// and the module is in state 6, yet the disabled gun still gives status 8 with fault 19.
TEST_F(FreeState, PrecedenceOfTheConditions)
{
    struct Case {
        const char *name;
        uint8_t disable;
        uint8_t link;
        uint8_t emergency;
        uint8_t module; // module charging status
        uint8_t pairSecond; // gun 2 of a double-gun pair
        uint8_t status;
        uint16_t fault;
    } cases[] = {
        {"idle", 0, 1, 0, 0, 0, 0, 0},
        {"out of service", 0 + 1, 1, 0, 0, 0, 8, 19},
        {"out of service wins over a lost link", 1, 0, 1, 6, 0, 8, 19},
        {"lost link", 0, 0, 0, 0, 0, 6, 5},
        {"lost link wins over a module fault", 0, 0, 1, 6, 0, 6, 5},
        {"latched emergency stop", 0, 1, 1, 6, 0, 6, 1},
        {"module fault", 0, 1, 0, 6, 0, 6, 77},
        {"second gun of a pair", 0, 1, 0, 0, 1, 7, 0},
        {"module in another state", 0, 1, 0, 4, 0, 7, 0},
    };
    for (const Case &c : cases) {
        const int g = c.pairSecond ? 2 : 1;
        g_SYS_QunPARAM[gunIndex(0, g)].Gun_Disable = c.disable;
        g_SYS_QunPARAM[gunIndex(0, g)].two_gun_mod = c.pairSecond;
        g_SYS_pileData[0].CCM_Network_Status.store(c.link);
        // One column drives both settings, so the rows cover the latched stop with both set or
        // both clear, not one without the other.
        g_SYS_pileparam[0].emergency_stop_Lock_Enable = c.emergency;
        g_SYS_pileparam[0].manually_clear_emergency_stop = c.emergency;
        gun(g)->CCM_Charging_Stus.store(c.module);
        // Present in every row, though only the module fault row expects it back. The row with
        // module state 4 expects fault 0, which shows that the code is passed on for state 6 and
        // not for that state.
        gun(g)->CCM_Fault_Code.store(77);
        gun(g)->updateGunData([](Gun_Data_struct &d) {
            d.R_DataFresh = 1;
            d.W_Start_CMD = 1; // a pending start is dropped by every blocking case
        });
        CCMheartBeat_LossCnt.store(0);
        EXPECT_EQ(gun(g)->Work_Free_LC(), 0) << c.name;
        EXPECT_EQ(gun(g)->PendingWorkStatus, c.status) << c.name;
        EXPECT_EQ(gun(g)->PendingFaultCode, c.fault) << c.name;
        // The idle row is left out because nothing blocks there, so the planted start command has
        // no reason to be dropped.
        if (c.status != 0) {
            EXPECT_EQ(gun(g)->startCmd(), 0) << c.name;
        }
        // The other rows are checked through the pending fields alone. A disabled gun must also
        // show its status right after this pass, without waiting for the full gun step.
        if (c.disable) {
            EXPECT_EQ(gun(g)->workStatus(), WORK_OUT_OF_SERVICE) << c.name << ": published at once";
        }
        g_SYS_QunPARAM[gunIndex(0, g)] = _SYS_Qun_PARAM();
        gun(g)->CCM_Charging_Stus.store(0);
    }
}

TEST_F(FreeState, StationResetWaitingForItsRebootHoldsEveryGunUnavailable)
{
    struct Case {
        const char *name;
        uint8_t hard; // the pile's reset request: 1 hard, 2 soft
        uint8_t onIdle;
    } cases[] = {{"hard reset", 1, 0}, {"soft reset", 2, 0}, {"reset when idle", 0, 2}};
    _SYS_pile_Data &pd = g_SYS_pileData[0];
    for (const Case &c : cases) {
        gun(0)->Set_sys_Rstboot(c.hard);
        gun(0)->Set_sys_Rstboot_OnIdle(c.onIdle);
        // Both guns are tried although the request sits on gun 0, which proves that it holds the
        // whole pile.
        for (int g = 1; g <= 2; ++g) {
            // a remote start and a card start wait in their slots
            gun(g)->updateGunData([](Gun_Data_struct &d) { d.R_DataFresh = 1; });
            copyText(pd.Remote_idTag[g], "REMOTE-TAG");
            pd.Remote_boot[g].store(1);
            copyText(pd.Received_cardNumber[g], "CARD-77");
            pd.Received_cardStartup[g].store(1);
            EXPECT_EQ(gun(g)->Work_Free_LC(), 0) << c.name << ", gun " << g;
            EXPECT_EQ(gun(g)->workStatus(), WORK_OUT_OF_SERVICE) << c.name << ": unavailable at once, gun " << g;
            EXPECT_EQ(gun(g)->startup(), 0) << c.name;
            EXPECT_EQ(gun(g)->startCmd(), 0) << c.name;
        }
        // After the last row the idle request would still be 2 and would block gun 1 in the final
        // check, which needs gun 0 free of requests.
        gun(0)->Set_sys_Rstboot(0);
        gun(0)->Set_sys_Rstboot_OnIdle(0);
        clearSlots();
    }
    // A reset request left on a gun alone (its own charge's) holds nothing.
    gun(1)->Set_sys_Rstboot(1);
    // The slots were cleared after the loop, so this remote start is the one trigger left, and
    // startup 2 is its mark.
    pd.Remote_boot[1].store(1);
    copyText(pd.Remote_idTag[1], "REMOTE-TAG");
    EXPECT_EQ(gun(1)->Work_Free_LC(), 1);
    EXPECT_EQ(gun(1)->startup(), 2);
}

TEST_F(FreeState, DataCountsAsLostAfterTwentyPassesOfTimeWithoutAReport)
{
    // The 20 passes are 200 ms on the clock: passes without time going by
    // (a thread woken often) do not count.
    gun()->updateGunData([](Gun_Data_struct &d) { d.R_DataFresh = 0; });
    // This pass at time zero counts as the first. The 18 steps of the loop bring the count to 19,
    // and the step after it, at 190 ms, makes 20 and raises the fault.
    gun()->Work_Free_LC();
    for (int i = 1; i < 19; ++i) {
        clock.advanceMs(10);
        gun()->Work_Free_LC();
        // A second pass at the same instant must add nothing. If it counted, the total would be 21
        // at i = 10 and the loop would fail there.
        gun()->Work_Free_LC();
        ASSERT_EQ(gun()->PendingWorkStatus, WORK_IDLE) << i;
    }
    clock.advanceMs(10);
    gun()->Work_Free_LC();
    EXPECT_EQ(gun()->PendingWorkStatus, WORK_FAULT);
    EXPECT_EQ(gun()->PendingFaultCode, 5);
    // One fresh report is enough to go back to idle; there is no matching recovery period.
    gun()->updateGunData([](Gun_Data_struct &d) { d.R_DataFresh = 1; });
    gun()->Work_Free_LC();
    EXPECT_EQ(gun()->PendingWorkStatus, WORK_IDLE);
}

TEST_F(FreeState, PlugInStartsAfterTheConnectionTimeOfContinuousPlug)
{
    g_SYS_QunPARAM[gunIndex(0, 1)].Qun_Link_Charging_enable = 1;
    g_SYS_pileparam[0].gun_connection_time = 5;
    auto plug = [&](bool on) { gun()->updateGunData([on](Gun_Data_struct &d) { d.R_GunLink = on; }); };

    plug(true);
    // The period runs from the pass that first sees the plug, so a pass follows each plug change
    // before the clock moves.
    EXPECT_EQ(gun()->Work_Free_LC(), 0);
    clock.advanceMs(3000);
    EXPECT_EQ(gun()->Work_Free_LC(), 0);
    plug(false); // unplugging restarts the period
    EXPECT_EQ(gun()->Work_Free_LC(), 0);
    plug(true);
    EXPECT_EQ(gun()->Work_Free_LC(), 0);
    // The gun has now been plugged for 7 s in total but only 4 s without a break, so it must not
    // start. The next second completes the 5 s.
    clock.advanceMs(4000);
    EXPECT_EQ(gun()->Work_Free_LC(), 0);
    clock.advanceMs(1000);
    EXPECT_EQ(gun()->Work_Free_LC(), 1);
    const Gun_Data_struct d = gun()->gunDataCopy();
    EXPECT_EQ(d.W_Start_CMD, 3);
    EXPECT_EQ(d.R_Startup, 3);
    EXPECT_STREQ(d.USER_ID, "");
}

// The setting is held between 1 and 60 s. With 90, the pass at 59 s returns 0 and the one at 60 s
// returns 1. With 0, the first advance is 0 ms, and the start comes after one second.
TEST_F(FreeState, PlugInPeriodLimits)
{
    g_SYS_QunPARAM[gunIndex(0, 1)].Qun_Link_Charging_enable = 1;
    gun()->updateGunData([](Gun_Data_struct &d) { d.R_GunLink = 1; });
    for (auto [setting, seconds] : {std::pair<int, int>{0, 1}, {90, 60}}) {
        g_SYS_pileparam[0].gun_connection_time = uint8_t(setting);
        // Drops the timer state left by the previous setting, so the second period is measured
        // from its own first pass.
        gun()->LinkTimer = Second_timer_struct();
        EXPECT_EQ(gun()->Work_Free_LC(), 0) << setting;
        clock.advanceMs(qint64(seconds) * 1000 - 1000);
        EXPECT_EQ(gun()->Work_Free_LC(), 0) << setting;
        clock.advanceMs(1000);
        EXPECT_EQ(gun()->Work_Free_LC(), 1) << setting;
    }
}

// With one-click on, a plug-in start needs an ID from the settings file. Without one, the elapsed
// time starts nothing. Once the file holds an ID, the same gun object picks it up and starts with
// startup 4 instead of the plain plug-in value 3.
TEST_F(FreeState, OneClickStartWithoutAnIdNeverFires)
{
    g_SYS_QunPARAM[gunIndex(0, 1)].Qun_Link_Charging_enable = 1;
    g_SYS_pileparam[0].one_click_start = 1;
    tree.writeFile("../setting/sys_param_DC.ini", "[SYS]\none_click_passWord=\n");
    gun()->updateGunData([](Gun_Data_struct &d) { d.R_GunLink = 1; });
    gun()->Work_Free_LC();
    clock.advanceMs(5000);
    EXPECT_EQ(gun()->Work_Free_LC(), 0);

    tree.writeFile("../setting/sys_param_DC.ini", "[SYS]\none_click_passWord=ONE-CLICK-1\n");
    gun()->Work_Free_LC();
    clock.advanceMs(5000);
    EXPECT_EQ(gun()->Work_Free_LC(), 1);
    EXPECT_EQ(gun()->startup(), 4);
    EXPECT_EQ(gun()->userId(), QByteArray("ONE-CLICK-1"));
}

TEST_F(FreeState, RemoteStartCopiesTheIdTag)
{
    gun()->setBatchId("OLD-TX");
    copyText(g_SYS_pileData[0].Remote_idTag[1], "REMOTE-TAG-1");
    g_SYS_pileData[0].Remote_boot[1].store(1);
    {
        testsupport::ConsoleLines console;
        EXPECT_EQ(gun()->Work_Free_LC(), 1);
        // The log line keeps two characters at either end of the tag and masks the rest: 12
        // characters become 2 shown, 8 stars and 2 shown.
        EXPECT_TRUE(console.anyContains(QStringLiteral("Remote_boot_Get-(1)-(RE********-1)")))
            << console.lines().join('\n').toStdString();
        EXPECT_FALSE(console.anyContains(QStringLiteral("REMOTE-TAG-1"))) << "the token went to the console whole";
    }
    EXPECT_EQ(gun()->startup(), 2);
    EXPECT_EQ(gun()->startCmd(), 2);
    EXPECT_EQ(gun()->userId(), QByteArray("REMOTE-TAG-1"));
    // The batch ID of the previous charge must not carry over into the new one.
    EXPECT_EQ(gun()->batchId(), QByteArray());
    // Taking the start empties the slot, flag and tag alike, so a later pass cannot start again
    // from the same request.
    EXPECT_EQ(g_SYS_pileData[0].Remote_boot[1].load(), 0);
    EXPECT_STREQ(g_SYS_pileData[0].Remote_idTag[1], "");
}

// Modes 0 and 1 both give startup 1, while 3 and 5 keep their own number. Mode 6 is not accepted:
// nothing fires and the slot is left as it was.
TEST_F(FreeState, CardStartTakesItsMode)
{
    struct Case {
        uint8_t mode;
        int fired;
        uint8_t startup;
    } cases[] = {{0, 1, 1}, {1, 1, 1}, {3, 1, 3}, {5, 1, 5}, {6, 0, 0}};
    for (const Case &c : cases) {
        _SYS_pile_Data &pd = g_SYS_pileData[0];
        // The row before leaves startup at 5, so without this the unknown mode's expected 0 would
        // fail.
        gun()->setStartup(0);
        copyText(pd.Received_cardNumber[1], "CARD-77");
        copyText(pd.Received_cardNumberPHY[1], "PHY-77");
        pd.Received_cardMode[1].store(c.mode);
        pd.Received_cardStartup[1].store(1);
        EXPECT_EQ(gun()->Work_Free_LC(), c.fired) << int(c.mode);
        EXPECT_EQ(gun()->startup(), c.startup) << int(c.mode);
        if (c.fired) {
            EXPECT_EQ(gun()->userId(), QByteArray("CARD-77"));
            EXPECT_STREQ(gun()->gunDataCopy().CardNumberPHY, "PHY-77");
            EXPECT_EQ(pd.Received_cardStartup[1].load(), 0);
        } else {
            EXPECT_EQ(pd.Received_cardStartup[1].load(), 1) << "an unknown mode stays in its slot";
        }
        pd.Received_cardStartup[1].store(0);
    }
}

// The card decision sets the stop request itself; the gun only takes the
// slot, and not while a posted decision may still read it.
TEST_F(FreeState, CardStopSwipeOnlyTakesTheSlot)
{
    _SYS_pile_Data &pd = g_SYS_pileData[0];
    gun()->setUserId("CARD-9");
    copyText(pd.Received_cardNumber[1], "CARD-9");
    pd.Received_cardMode[1].store(4);
    pd.Received_cardStartup[1].store(2);

    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // Blocks until released, which keeps the decision pending for as long as the test needs. It
    // must run on another thread, or posting would never return. It refers to locals of this test,
    // so it has to finish before they go out of scope.
    ccm::setCardDecision([&](int, int, int) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return release; });
    });
    ccm::postCardDecision(0, 1, 2);
    EXPECT_EQ(gun()->Card_boot_Get(2), 0) << "a decision is still pending";
    EXPECT_EQ(pd.Received_cardStartup[1].load(), 2);
    {
        std::lock_guard<std::mutex> lock(m);
        // Set under the lock and tested by the wait's predicate, so the release is not missed even
        // if the handler has not begun to wait yet.
        release = true;
    }
    cv.notify_all();
    testsupport::eventually([] { return ccm::pendingCardDecisions() == 0; }, 10000);
    ccm::setCardDecision(nullptr);

    EXPECT_EQ(gun()->Card_boot_Get(2), 1);
    // Taking the slot sets no stop command and writes no end user, although the card matches the
    // user of the charge.
    EXPECT_EQ(gun()->stopCmd(), 0);
    EXPECT_STREQ(gun()->chargeRecordCopy().End_USER_ID, "");
    EXPECT_EQ(pd.Received_cardStartup[1].load(), 0);
    EXPECT_STREQ(pd.Received_cardNumber[1], "");
    // Maps a start kind to a stop code: 2 and 5 keep their number, 1 becomes 3, and a value such
    // as 9 also falls back to 3.
    EXPECT_EQ(Charge_RunStopThread::Card_GetStopCodeFromStart(1), 3);
    EXPECT_EQ(Charge_RunStopThread::Card_GetStopCodeFromStart(2), 2);
    EXPECT_EQ(Charge_RunStopThread::Card_GetStopCodeFromStart(5), 5);
    EXPECT_EQ(Charge_RunStopThread::Card_GetStopCodeFromStart(9), 3);
}

TEST_F(FreeState, VinAndPasswordStartsConsumeTheirFlags)
{
    CUtil::SetVINStartFlag(1, true);
    EXPECT_EQ(gun()->Work_Free_LC(), 1);
    EXPECT_EQ(gun()->startup(), 3);
    EXPECT_FALSE(CUtil::GetVINStartFlag(1));
    // A second pass without a new trigger must return 0; a flag that stayed set would start
    // another charge.
    EXPECT_EQ(gun()->Work_Free_LC(), 0);

    CUtil::SetPSWStartFlag(1, true, QStringLiteral("pass-1234"));
    EXPECT_EQ(gun()->Work_Free_LC(), 1);
    EXPECT_EQ(gun()->startup(), 4);
    EXPECT_EQ(gun()->userId(), QByteArray("pass-1234"));
    QString left;
    EXPECT_FALSE(CUtil::GetPSWStartFlag(1, left));
    EXPECT_EQ(gun()->Work_Free_LC(), 0);
}

// The option filters triggers and does not block the gun: the VIN flag alone gives 0, then a
// remote start on the same gun fires with startup 2.
TEST_F(FreeState, BlindChargeOptionTakesOnlyRemoteAndCardStarts)
{
    g_SYS_pileparam[0].kyb_customized = 1;
    CUtil::SetVINStartFlag(1, true);
    EXPECT_EQ(gun()->Work_Free_LC(), 0);
    copyText(g_SYS_pileData[0].Remote_idTag[1], "R-1");
    g_SYS_pileData[0].Remote_boot[1].store(1);
    EXPECT_EQ(gun()->Work_Free_LC(), 1);
    EXPECT_EQ(gun()->startup(), 2);
}

TEST_F(FreeState, GunStepEntersStartingAndPublishesTheStatus)
{
    g_SYS_pileData[0].Remote_boot[1].store(1);
    // The full step runs the free pass and acts on its result. A fired start moves the gun to the
    // starting state and prepares its fields, among them the blind time of 120.
    gun()->Kestro_charger_LC();
    EXPECT_EQ(gun()->Charge_LC.load(), Charge_RunStopThread::LC_STARTING);
    const Gun_Data_struct d = gun()->gunDataCopy();
    EXPECT_EQ(d.StartingFlag, 1);
    EXPECT_EQ(d.W_BlindCurrent, 0);
    EXPECT_EQ(gun()->BlindTime[0].load(), 120);

    // Put back by hand, because the next step would otherwise handle the starting state and not
    // look at the free conditions.
    gun()->Charge_LC.store(Charge_RunStopThread::LC_FREE);
    g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Disable = 1;
    gun()->Kestro_charger_LC();
    EXPECT_EQ(gun()->workStatus(), WORK_OUT_OF_SERVICE);
    EXPECT_EQ(gun()->gunDataCopy().Fault_Code, 19);
}

} // namespace
