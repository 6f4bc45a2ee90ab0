// Station threads on a clock that stands still until the test moves it: a
// post reaches the thread at once, without any pass or time going by, a
// timer counted in passes fires on its time however often the thread is
// woken meanwhile, an idle gun does not look in without a post, and a
// charging gun looks in once a second unless posted.
#include "CcmLinkFixture.h"
#include "FullDiskVfs.h"
#include "ManualClock.h"

#include "CDb.h"
#include "Profile16Sample.h"
#include "RecordingClients.h"
#include "ccm/CCM_ReadThread.h"
#include "ccm/CCM_Socket.h"
#include "clients/ChargingClients.h"
#include "records/GunRecords.h"
#include "records/GunRuntime.h"
#include "records/QunParam.h"
#include "records/SmartChargeData.h"
#include "records/SysPileParam.h"
#include "runtime/CUtil.h"
#include "runtime/My_Timestamp.h"

#include <QDateTime>
#include <cctype>
#include <functional>

using namespace ccmtest;
using Peer = testsupport::CcmModulePeer;

namespace {

class WakeUp : public CcmLinkTest {
protected:
    void SetUp() override
    {
        CcmLinkTest::SetUp();
        manualScope = std::make_unique<testsupport::ScopedClock>(manual);
    }
    void TearDown() override
    {
        CcmLinkTest::TearDown();
        manualScope.reset();
    }
    // Writer and module on the link, the test in the reader's place.
    void writerOnLink()
    {
        linkWithoutReader();
        startWriter();
        // The first second is due a second after the writer starts: it has
        // started it once it waits on the clock.
        ASSERT_TRUE(eventually([&] { return manual.waitsOf(writer) > 0; })) << "the writer never waited";
    }
    // True once `thread` has gone back into its wait after this call.
    bool backInItsWait(const QThread *thread)
    {
        const int seen = manual.waitsOf(thread);
        return eventually([&] { return manual.waitsOf(thread) > seen; });
    }

    testsupport::ManualClock manual;
    std::unique_ptr<testsupport::ScopedClock> manualScope;
};

TEST_F(WakeUp, PostedModuleCommandGoesOutWithoutTimePassing)
{
    writerOnLink();
    const qint64 at = tcu::monoMs();
    writer->ccm_cmd_Post(1, 0x15);
    ASSERT_TRUE(peer.waitForCommand(0x15, 5000)) << "the writer was not woken by the post";
    EXPECT_LE(tcu::monoMs() - at, 10) << "no more time than the link's pause after the frame";
}

TEST_F(WakeUp, StatusSecondKeepsItsTimeHoweverOftenTheWriterIsWoken)
{
    writerOnLink();
    // Each frame is followed by the link's 10 ms pause: 300 ms for thirty.
    int acks = 0;
    auto ackCard = [&](int gunNo) {
        writer->ccm_cmd_Post(gunNo, 0x15);
        // Sent, and the flag taken down again before the next post.
        return peer.waitForCommand(0x15, 5000, nullptr, ++acks)
               && eventually([&] { return writer->Get_ccm_cmd_Signal(gunNo, 0x15) == 0; });
    };
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(ackCard(1)) << i;
    ASSERT_TRUE(backInItsWait(writer));
    manual.advanceMs(1000 - 300 - 1);
    // the writer has seen the step, and the module has read all it wrote
    ASSERT_TRUE(manual.awaitLook(writer));
    ASSERT_TRUE(eventually([&] { return peer.caughtUp(); }));
    EXPECT_EQ(peer.countCommands(0x11), 0) << "thirty wake-ups and 999 ms are not a second";

    manual.advanceMs(1);
    ASSERT_TRUE(peer.waitForCommand(0x11, 5000)) << "the second fires without a post";
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(ackCard(2)) << i;
    EXPECT_EQ(peer.countCommands(0x11), 1) << "100 ms of pauses are not the next second";
}

class GunWakeUp : public WakeUp {
protected:
    void SetUp() override
    {
        WakeUp::SetUp();
        CDb::initAllDb();
        _SYS_pile_Data &pd = g_SYS_pileData[0];
        pd.CCM_Network_Status.store(1);
        gun(1)->start();
        // Idle and waiting: the first free pass has published the status.
        ASSERT_TRUE(eventually([&] { return manual.waitsOf(gun(1)) > 0; })) << "the gun never waited";
    }
};

TEST_F(GunWakeUp, RemoteStartReachesTheWaitingGunAtOnce)
{
    // The start is authorised and then waits for the plug, on a clock that
    // stands still.
    testsupport::RecordingOcpp16Client client;
    ChargingClients::setOcpp16(0, &client);
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.R_DataFresh = 1; });
    ASSERT_TRUE(backInItsWait(gun(1)));
    const qint64 at = tcu::monoMs();
    _SYS_pile_Data &pd = g_SYS_pileData[0];
    copyText(pd.Remote_idTag[1], "WAKE-1");
    pd.Remote_boot[1].store(1);
    wakeGun(0, 1);
    ASSERT_TRUE(eventually([&] { return gun(1)->workStatus() == WORK_STARTING; })) << "the gun did not take the start";
    EXPECT_EQ(pd.Remote_boot[1].load(), 0);
    EXPECT_STREQ(gun(1)->gunDataCopy().USER_ID, "WAKE-1");
    EXPECT_EQ(tcu::monoMs(), at) << "no pass and no time were needed";
    testsupport::deleteChargeThreads(0);
    ChargingClients::setOcpp16(0, nullptr);
}

TEST_F(GunWakeUp, DataLossCountsTimeNotWakeUps)
{
    // No real-time report since the link came up: lost after 20 passes of
    // 10 ms on the clock, however often the gun is woken in between.
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.R_DataFresh = 0; });
    CCMheartBeat_LossCnt.store(0);
    // wake-ups spread over real time, so the gun takes each as its own pass
    for (int i = 0; i < 50; ++i) {
        gun(1)->wake();
        QThread::msleep(1);
    }
    // the gun has taken the last of them and waits again
    ASSERT_TRUE(manual.awaitLook(gun(1)));
    EXPECT_EQ(gun(1)->workStatus(), WORK_IDLE);
    manual.advanceMs(150);
    for (int i = 0; i < 50; ++i) {
        gun(1)->wake();
        QThread::msleep(1); // as above: one pass per wake-up
    }
    ASSERT_TRUE(manual.awaitLook(gun(1))); // as above: the passes are taken
    EXPECT_EQ(gun(1)->workStatus(), WORK_IDLE) << "150 ms are not 20 passes";
    manual.advanceMs(50);
    ASSERT_TRUE(eventually([&] { return gun(1)->workStatus() == WORK_FAULT; })) << "the count ends without a post";
    EXPECT_EQ(gun(1)->gunDataCopy().Fault_Code, 5);
}

// An idle gun with fresh module data and nothing due: only a post makes
// it look in.
class IdleGun : public GunWakeUp {
protected:
    void SetUp() override
    {
        GunWakeUp::SetUp();
        ChargingClients::setOcpp16(0, &client);
        // as the module's report leaves it
        gun(1)->updateGunData([](Gun_Data_struct &d) {
            d.R_DataFresh = 1;
            d.ReportSinceFree = 1;
        });
        ASSERT_TRUE(backInItsWait(gun(1)));
    }
    void TearDown() override
    {
        testsupport::deleteChargeThreads(0);
        ChargingClients::setOcpp16(0, nullptr);
        g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Disable = 0;
        GunWakeUp::TearDown();
    }
    // Moves the clock on a second at a time; the thread has seen each second
    // in its wait (two looks at the clock after the move).
    void idleFor(int seconds, const QThread *thread)
    {
        for (int i = 0; i < seconds; ++i) {
            manual.advanceMs(1000);
            ASSERT_TRUE(backInItsWait(thread));
            ASSERT_TRUE(backInItsWait(thread));
        }
    }

    // Starts the pile thread and lets its first turns pass (the replay of
    // stored samples, the first limit step: due within the first second),
    // then moves the clock on `seconds` with nothing posted. The passes of
    // the pile and of gun 1 before that quiet stretch.
    struct QuietPasses {
        uint32_t pile;
        uint32_t gun;
    };
    QuietPasses pileQuietFor(int seconds)
    {
        gun(0)->start();
        idleFor(2, gun(0));
        const QuietPasses before{gun(0)->passCount(), gun(1)->passCount()};
        idleFor(seconds, gun(0));
        return before;
    }

    testsupport::RecordingOcpp16Client client;
};

TEST_F(IdleGun, SleepsThroughAMinuteWithoutAPostAndWakesOnOne)
{
    const uint32_t passes = gun(1)->passCount();
    idleFor(60, gun(1));
    EXPECT_EQ(gun(1)->passCount(), passes) << "the idle gun looked in without a post";
    gun(1)->wakeEvent().post();
    ASSERT_TRUE(eventually([&] { return gun(1)->passCount() == passes + 1; })) << "a post reaches the idle gun";
    ASSERT_TRUE(backInItsWait(gun(1)));
    EXPECT_EQ(gun(1)->passCount(), passes + 1) << "one post, one pass";
}

TEST_F(IdleGun, PileWithFreeGunsSleepsUntilPosted)
{
    const QuietPasses before = pileQuietFor(30);
    const uint32_t passes = before.pile;
    const uint32_t gunPasses = before.gun;
    EXPECT_EQ(gun(0)->passCount(), passes) << "the pile thread looked in without a post";
    EXPECT_EQ(gun(1)->passCount(), gunPasses);
    // a gun's status change posts the pile
    gun(1)->setWorkStatus(WORK_FAULT);
    ASSERT_TRUE(eventually([&] { return gun(0)->passCount() > passes; })) << "the gun's status did not reach the pile";
}

// A charge record held on a full disk while the pile thread sleeps (every gun
// free): holding it posts the pile, whose held-writes turn stores it once
// there is room again.
TEST_F(IdleGun, AWriteHeldWhileThePileSleepsIsStoredOnItsTurn)
{
    testsupport::FullDiskVfs::install();
    gun(0)->start();
    idleFor(2, gun(0));
    const uint32_t passes = gun(0)->passCount();
    Gun_Data_record r;
    r.Gun_cn = 1;
    ASSERT_NE(CDb::saveCharge_record(r, 0), 0u);
    {
        testsupport::ScopedFullDisk full(QStringLiteral("chargingHistory"));
        r.Energe_NOW = 11000;
        // a thread of its own: its connection opens on the full disk
        unsigned stored = 1;
        std::unique_ptr<QThread> writer(QThread::create([&] { stored = CDb::updataCharge_record(r, 0); }));
        writer->start();
        ASSERT_TRUE(writer->wait(10000));
        EXPECT_EQ(stored, 0u);
        ASSERT_EQ(CDb::heldCharge_records(), 1);
        ASSERT_TRUE(eventually([&] { return gun(0)->passCount() > passes; }))
            << "holding the write did not post the pile";
    }
    idleFor(6, gun(0));
    EXPECT_EQ(CDb::heldCharge_records(), 0) << "the held write waited for another post";
}

TEST_F(IdleGun, IdlePileLimitFollowsItsTableWithoutAPost)
{
    _SYS_pile_PARAM &pile = g_SYS_pileparam[0];
    pile.Pile_Max_Cur = 2500; // 250 A
    pile.pile_Max_PW = 120;
    pile.ocppVersion = 1;
    // 200 A for a minute and a half, then 100 A
    const qint64 now = tcu::nowSecs();
    _OCPP16_CHARGINGPROFILE profile =
        absoluteProfile16(PROFILE16_TX_DEFAULT, 7200, RATE_UNIT_A, {{0, 200.0f, 3}, {90, 100.0f, 3}});
    copyText(profile.startSchedule,
             QDateTime::fromSecsSinceEpoch(now, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddThh:mm:ssZ")).toUtf8());
    ASSERT_GT(CDb::saveProfile(profile, 0, 0), 0);
    gun(0)->start();
    // as the central system's reader does after storing a profile
    gun(1)->Smat_charege_add_Table(uint32_t(now), 0);
    _SYS_smart_Charge_Data &out = g_SYS_smart_Charge_Data[0];
    ASSERT_TRUE(eventually([&] { return out.currentLimit[0].load() == 2000; })) << out.currentLimit[0].load();
    idleFor(89, gun(0));
    EXPECT_EQ(out.currentLimit[0].load(), 2000);
    const uint32_t passes = gun(0)->passCount();
    manual.advanceMs(1000);
    ASSERT_TRUE(eventually([&] { return out.currentLimit[0].load() == 1000; }))
        << "the change of the table was not due";
    EXPECT_GT(gun(0)->passCount(), passes);
    CDb::deleteProfile(_OCPP16_CHARGINGPROFILE(), 0, -1, -1, 0);
    pile = _SYS_pile_PARAM();
}

TEST_F(IdleGun, RepeatedModuleReportDoesNotWakeTheGun)
{
    CCM_ReadThread moduleReader(0, QStringLiteral("reader"));
    Peer::RealData idle;
    idle.gun = 1;
    moduleReader.handleRecvBuf(0x12, Peer::realDataPayload(idle));
    ASSERT_TRUE(backInItsWait(gun(1)));
    const uint32_t passes = gun(1)->passCount();
    // a second's reports with nothing the gun acts on changed
    for (int i = 0; i < 10; ++i) {
        idle.meterWh = uint32_t(1000 + i);
        moduleReader.handleRecvBuf(0x12, Peer::realDataPayload(idle));
    }
    ASSERT_TRUE(backInItsWait(gun(1)));
    EXPECT_EQ(gun(1)->passCount(), passes) << "identical reports woke the gun";
}

// A charging gun, its thread in the charging loop on a clock that stands
// still: it passes when posted and at each second of the clock, not on a
// shorter period.
class ChargingGun : public IdleGun {
protected:
    static constexpr uint32_t START_WH = 20000;

    void SetUp() override
    {
        IdleGun::SetUp();
        _SYS_Qun_PARAM &q = g_SYS_QunPARAM[gunIndex(0, 1)];
        q.Gun_Max_Cur = 2000;
        q.Gun_Max_PW = 120;
        g_SYS_pileparam[0].ocppVersion = 1;
        report.gun = 1;
        report.status = 2;
        report.plugged = true;
        report.voltage = 4000;
        report.current = 1000;
        report.meterWh = START_WH;
        report.soc = 50;
        Charge_RunStopThread *g = gun(1);
        g->updateGunData([](Gun_Data_struct &d) {
            d.R_Startup = 1;
            copyText(d.USER_ID, "CARD-1");
            copyText(d.BatchID, "1001");
            d.R_Energy = START_WH;
            d.R_SOC = 50;
        });
        g->Write_Data_Befor_record();
        // The free gun waits without a due time: nothing moves it between
        // these stores but the post.
        ASSERT_TRUE(backInItsWait(g));
        g->CCM_Charging_Stus.store(Charge_RunStopThread::MODULE_CHARGING);
        g->Charge_LC.store(Charge_RunStopThread::LC_CHARGING);
        g->wake();
        ASSERT_TRUE(eventually([g] { return g->workStatus() == WORK_CHARGING; })) << "the gun did not charge";
        ASSERT_TRUE(backInItsWait(g));
    }
    void TearDown() override
    {
        g_SYS_QunPARAM[gunIndex(0, 1)] = _SYS_Qun_PARAM();
        g_SYS_pileparam[0].strategy_Con_Enable = 0;
        g_SYS_smart_Charge_Data[0].clientCurrentLimit[1].store(0);
        IdleGun::TearDown();
    }
    // Moves the clock on in steps of `stepMs`; the gun has looked at each.
    void chargeFor(qint64 ms, qint64 stepMs)
    {
        for (qint64 gone = 0; gone < ms; gone += stepMs) {
            manual.advanceMs(qMin(stepMs, ms - gone));
            ASSERT_TRUE(backInItsWait(gun(1)));
            ASSERT_TRUE(backInItsWait(gun(1)));
        }
    }
    void moduleReports()
    {
        CCM_ReadThread moduleReader(0, QStringLiteral("reader"));
        moduleReader.handleRecvBuf(0x12, Peer::realDataPayload(report));
    }

    Peer::RealData report;
};

TEST_F(ChargingGun, PassesOnceASecondWithoutReports)
{
    Charge_RunStopThread *g = gun(1);
    const qint64 toNextSecond = 1000 - manual.nowMs() % 1000;
    const uint32_t passes = g->passCount();
    const int32_t seconds = g->gunDataCopy().ChargingSeconds;
    chargeFor(toNextSecond - 1, 10);
    EXPECT_EQ(g->passCount(), passes) << "the charging gun woke within its second";

    chargeFor(1, 1);
    EXPECT_EQ(g->passCount(), passes + 1) << "the second brings one pass";
    chargeFor(10 * 1000, 50);
    EXPECT_EQ(g->passCount(), passes + 11) << "ten seconds, ten passes";
    EXPECT_EQ(g->gunDataCopy().ChargingSeconds, seconds + 11) << "the charging time kept up";
    char end[32] = {};
    My_Timestamp().MY_timestamp_to_time(uint32_t(manual.nowMs() / 1000), end);
    EXPECT_STREQ(g->chargeRecordCopy().End_Time, end) << "the record is a second's";
}

// The module reports a charging gun once a second: each report brings a
// pass, and that pass serves its second (no second pass on the second's
// change), wherever in the second the reports come. Every second of the
// clock still has a pass, with the reports and after they stop.
TEST_F(ChargingGun, ReportsOnceASecondBringOnePassASecond)
{
    Charge_RunStopThread *g = gun(1);
    const auto moveTo = [&](qint64 ms) {
        manual.advanceMs(ms - manual.nowMs());
        ASSERT_TRUE(backInItsWait(g));
        ASSERT_TRUE(backInItsWait(g));
    };
    // The record holds the second about to end: that second had its pass.
    const auto secondHadAPass = [&] {
        char end[32] = {};
        My_Timestamp().MY_timestamp_to_time(uint32_t(manual.nowMs() / 1000), end);
        EXPECT_STREQ(g->chargeRecordCopy().End_Time, end) << "no pass in the second at " << manual.nowMs();
    };
    constexpr int kReportSeconds = 8;
    constexpr int kQuietSeconds = 3;
    for (const qint64 phase : {300, 950, 0}) {
        SCOPED_TRACE(phase);
        const qint64 first = (manual.nowMs() / 1000 + 1) * 1000;
        moveTo(first + phase);
        const uint32_t passes = g->passCount();
        const int32_t seconds = g->gunDataCopy().ChargingSeconds;
        for (int i = 0; i < kReportSeconds; ++i) {
            moveTo(first + i * 1000 + phase);
            report.meterWh += 10;
            moduleReports();
            ASSERT_TRUE(backInItsWait(g));
            EXPECT_EQ(g->chargeRecordCopy().Energe_NOW, report.meterWh) << "the report did not reach the record";
            moveTo(first + i * 1000 + 999);
            secondHadAPass();
        }
        EXPECT_EQ(g->passCount(), passes + kReportSeconds) << "one pass a second while the module reports";
        EXPECT_EQ(g->gunDataCopy().ChargingSeconds, seconds + kReportSeconds - 1);
        // The reports stop: the seconds still have their passes.
        for (int i = kReportSeconds; i < kReportSeconds + kQuietSeconds; ++i) {
            moveTo(first + i * 1000 + 500);
            moveTo(first + i * 1000 + 999);
            secondHadAPass();
        }
        ASSERT_EQ(g->Get_Charge_LC(), Charge_RunStopThread::LC_CHARGING);
    }
}

// The pile thread while a gun charges (OCPP 1.6): nothing of its step moves
// with the clock, so it sleeps until posted; a stored sample posts it.
TEST_F(ChargingGun, PileSleepsWhileTheGunChargesUntilPosted)
{
    const QuietPasses before = pileQuietFor(30);
    EXPECT_EQ(gun(0)->passCount(), before.pile) << "the pile thread looked in while the gun charged";
    EXPECT_GT(gun(1)->passCount(), before.gun) << "the gun did not pass meanwhile";
    EXPECT_EQ(gun(1)->Get_Charge_LC(), Charge_RunStopThread::LC_CHARGING) << "the gun no longer charges";
    const uint32_t passes = before.pile;
    gun(0)->meterValuesStored();
    ASSERT_TRUE(eventually([&] { return gun(0)->passCount() > passes; })) << "a stored sample did not reach the pile";
}

// Each posted input is acted on without the clock moving.
TEST_F(ChargingGun, PostedReportsAndLimitsAreTakenAtOnce)
{
    Charge_RunStopThread *g = gun(1);
    const qint64 at = tcu::monoMs();
    uint32_t passes = g->passCount();

    report.meterWh = START_WH + 1500;
    moduleReports();
    ASSERT_TRUE(eventually([g] { return g->chargeRecordCopy().Energe_NOW == START_WH + 1500; }))
        << "the report's register did not reach the record";
    // the pass that wrote the record goes on to the gun's data
    ASSERT_TRUE(backInItsWait(g));
    EXPECT_EQ(g->gunDataCopy().used_charging_Energe, 1500u);
    EXPECT_GT(g->passCount(), passes);

    passes = g->passCount();
    moduleReports();
    ASSERT_TRUE(backInItsWait(g));
    EXPECT_EQ(g->passCount(), passes) << "a report with the same values woke the gun";

    _SYS_smart_Charge_Data &out = g_SYS_smart_Charge_Data[0];
    ASSERT_EQ(out.currentLimit[1].load(), 2000);
    out.clientCurrentLimit[1].store(_SYS_smart_Charge_Data::CLIENT_LIMIT_SET | 320);
    wakeGun(0, 1);
    ASSERT_TRUE(eventually([&] { return out.currentLimit[1].load() == 320; })) << "the client's limit waited";

    g_SYS_pileparam[0].strategy_Con_Enable = 1;
    g_SYS_QunPARAM[gunIndex(0, 1)].strategyMode = 2;
    g_SYS_QunPARAM[gunIndex(0, 1)].strategyValue2 = 80;
    report.soc = 80;
    moduleReports();
    ASSERT_TRUE(eventually([g] { return g->LastStopKind.load() == Charge_RunStopThread::STOP_KIND_STRATEGY; }))
        << "the SOC of the report did not stop the charge";
    EXPECT_EQ(g->gunDataCopy().Stop_Code, 140);
    EXPECT_EQ(tcu::monoMs(), at) << "no time was needed";
}

// Each input reaches the idle gun at once: the gun acts on it with the
// clock standing still.
struct GunInput {
    const char *name;
    std::function<void(Charge_RunStopThread &pile)> give;
    std::function<bool(const Gun_Data_struct &d)> acted;
};

void PrintTo(const GunInput &input, std::ostream *os) { *os << input.name; }

class IdleGunInput : public IdleGun, public ::testing::WithParamInterface<GunInput> {};

TEST_P(IdleGunInput, MakesTheGunActWithoutTimePassing)
{
    const qint64 at = tcu::monoMs();
    GetParam().give(*gun(0));
    ASSERT_TRUE(eventually([&] { return GetParam().acted(gun(1)->gunDataCopy()); })) << GetParam().name;
    EXPECT_EQ(tcu::monoMs(), at) << "no time was needed";
}

QByteArray modulePayload(uint8_t status, int16_t code, bool plugged)
{
    Peer::RealData r;
    r.gun = 1;
    r.status = status;
    r.code = code;
    r.plugged = plugged;
    return Peer::realDataPayload(r);
}

void moduleReport(const QByteArray &payload)
{
    CCM_ReadThread moduleReader(0, QStringLiteral("reader"));
    moduleReader.handleRecvBuf(0x12, payload);
}

const GunInput gunInputs[] = {
    {"module reports a fault", [](Charge_RunStopThread &) { moduleReport(modulePayload(6, 1234, false)); },
     [](const Gun_Data_struct &d) { return d.Work_Status == WORK_FAULT && d.Fault_Code == 1234; }},
    {"card swipe",
     [](Charge_RunStopThread &) {
         CCM_ReadThread moduleReader(0, QStringLiteral("reader"));
         moduleReader.handleRecvBuf(0x16, Peer::cardSwipePayload(1, "CARD-77", "PHY-77", 1, 1));
     },
     [](const Gun_Data_struct &d) { return d.Work_Status == WORK_STARTING && qstrcmp(d.USER_ID, "CARD-77") == 0; }},
    {"start on the screen", [](Charge_RunStopThread &) { CUtil::SetVINStartFlag(1, true); },
     [](const Gun_Data_struct &d) { return d.Work_Status == WORK_STARTING && d.R_Startup == 3; }},
    {"out of service in the settings",
     [](Charge_RunStopThread &) {
         g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Disable = 1;
         CDb::saveGun_SYS_PARAM(1, 0, QStringLiteral("Gun_Disable"), 1);
     },
     [](const Gun_Data_struct &d) { return d.Work_Status == WORK_OUT_OF_SERVICE; }},
    {"station reset accepted", [](Charge_RunStopThread &pile) { pile.Set_sys_Rstboot_OnIdle(1); },
     [](const Gun_Data_struct &d) { return d.Work_Status == WORK_OUT_OF_SERVICE; }},
    {"module link lost", [](Charge_RunStopThread &) { CCM_Socket::setLink(0, false); },
     [](const Gun_Data_struct &d) { return d.Work_Status == WORK_FAULT; }},
};

INSTANTIATE_TEST_SUITE_P(Inputs, IdleGunInput, ::testing::ValuesIn(gunInputs),
                         [](const ::testing::TestParamInfo<GunInput> &i) {
                             QByteArray n;
                             for (const char *c = i.param.name; *c; ++c)
                                 if (std::isalnum(uchar(*c)))
                                     n += *c;
                             return std::string(n.constData());
                         });

} // namespace
