// The charging threads and the pile step: creation and names, power-loss
// records closed at start, the pile's work status, the login hand-over and
// the reset requests through the board layer.
#include "ChargeThreadsTeardown.h"
#include "Eventually.h"
#include "FakeClock.h"
#include "RecordingClients.h"
#include "RecordingRunner.h"
#include "TempWorkTree.h"

#include "CDb.h"
#include "Ocpp201Components.h"
#include "ccm/CcmLog.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "gun/ChargingPileSettings.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using testsupport::eventually;

class ChargeThreads : public ::testing::Test {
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
        g_SYS_pileData[0].resetToCCM[0].store(0);
        g_SYS_pileData[0].resetToCCM[1].store(0);
    }
    void TearDown() override
    {
        CUtil::setThreadSync(false);
        testsupport::deleteChargeThreads(0);
        ChargingClients::setOcpp16(0, nullptr);
        setChargingPileSettings(0, ChargingPileSettings());
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        ccm::setLogSink(nullptr);
        for (auto &q : g_SYS_QunPARAM)
            q = _SYS_Qun_PARAM();
    }
    // Objects without running threads, so the test drives the steps itself.
    void makeObjects()
    {
        for (int g = 0; g <= 2; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
    }
    Charge_RunStopThread *obj(int g) { return Charge_RunStop_Thread[gunIndex(0, g)]; }

    testsupport::TempWorkTree tree;
    testsupport::FakeClock clock{1700000000000LL};
    testsupport::ScopedClock scoped{clock};
};

TEST_F(ChargeThreads, OneThreadPerGunAndOneForThePileAndOpenRecordsAreClosedAtStart)
{
    // A charge cut off by a power loss is still marked running.
    Gun_Data_record open;
    open.Gun_cn = 1;
    open.charging_flag = 1;
    open.upload = 2;
    const unsigned id = CDb::saveCharge_record(open, 0);
    ASSERT_NE(id, 0u);

    Charge_RunStopThread_create(0);
    Charge_RunStopThread_create(0); // filled slots are left alone
    for (int g = 0; g <= 2; ++g) {
        ASSERT_NE(obj(g), nullptr) << g;
        EXPECT_EQ(obj(g)->getName(), QStringLiteral("......Charge_RunStopThread[DC_CCM][%1]......").arg(g));
        EXPECT_TRUE(obj(g)->isRunning());
    }
    EXPECT_EQ(obj(3), nullptr);

    CUtil::setThreadSync(true);
    ASSERT_TRUE(eventually([&] {
        QList<Data_record_LIST> list;
        Gun_Data_record r;
        CDb::GetCharge_record(list, 0, CDb::CHARGE_MODE_ONE, int(id), 0, &r);
        return r.charging_flag == 0;
    }));
}

// The start sequence and the event builder may both find the gun without its
// OCPP 2.0.1 transaction id at once: one id is made, and both see it.
TEST_F(ChargeThreads, TwoThreadsNeedingTheTransactionIdMakeOneBetweenThem)
{
    Charge_RunStopThread_create(0); // registered with their records; waiting at the start barrier
    Charge_RunStopThread *g = obj(1);
    ASSERT_NE(g, nullptr);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        g->clearTransactionId201();
        g->updateGunData([](Gun_Data_struct &d) { d.BatchID[0] = 0; });
        const uint32_t before = uint32_t(ocpp20_Components[0].transactionSnSerialNo);
        std::atomic<int> ready{0};
        QByteArray ids[2];
        auto need = [&](int i) {
            ++ready;
            while (ready.load() < 2) {
            }
            ids[i] = g->ensureTransactionId201();
        };
        std::thread first(need, 0), second(need, 1);
        first.join();
        second.join();
        EXPECT_FALSE(ids[0].isEmpty());
        EXPECT_EQ(ids[0], ids[1]);
        EXPECT_EQ(g->transactionId201(), ids[0]);
        EXPECT_EQ(g->batchId(), ids[0]);
        EXPECT_EQ(uint32_t(ocpp20_Components[0].transactionSnSerialNo), before + 1) << "one serial per id";
    }
}

// Two guns whose restart ended their charges mark their connectors for the
// login's resend at the same moment, many times over: neither mark is ever
// lost (a lost one let that connector's next StartTransaction go before the
// StopTransaction of the charge the restart ended). Nor is a gun's mark lost
// when the pile releases another connector at the same moment.
TEST_F(ChargeThreads, TwoGunsMarkingTheirConnectorsAtOnceKeepBothMarks)
{
    makeObjects();
    Charge_RunStopThread *pile = obj(0);
    constexpr int kRounds = 20000;
    constexpr uint32_t kOne = 1u << 1, kTwo = 1u << 2;
    struct Case {
        const char *name;
        uint32_t before;
        std::function<void()> first, second;
        uint32_t after;
    };
    const Case cases[] = {
        {"guns 1 and 2 mark", 0, [&] { pile->markResendConnector(1); }, [&] { pile->markResendConnector(2); },
         kOne | kTwo},
        {"the pile releases 1, gun 2 marks", kOne, [&] { pile->releaseResendConnector(1); },
         [&] { pile->markResendConnector(2); }, kTwo},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> go{-1};
        std::atomic<int> done{0};
        auto run = [&](const std::function<void()> &f) {
            for (int r = 0; r < kRounds; ++r) {
                while (go.load() < r)
                    std::this_thread::yield();
                f();
                ++done;
            }
        };
        std::thread first(run, c.first), second(run, c.second);
        int lost = 0;
        for (int r = 0; r < kRounds; ++r) {
            pile->ResendConnectors.store(c.before);
            go.store(r); // both at once
            while (done.load() < 2 * (r + 1))
                std::this_thread::yield();
            lost += pile->ResendConnectors.load() == c.after ? 0 : 1;
        }
        first.join();
        second.join();
        EXPECT_EQ(lost, 0) << "rounds of " << kRounds << " that lost a change";
    }
}

TEST_F(ChargeThreads, PileWorkStatusFollowsGunsDisableAndReservation)
{
    makeObjects();
    struct Case {
        const char *name;
        uint8_t disable;
        uint8_t gun1;
        uint8_t gun2;
        bool reserved;
        uint8_t expected;
    } cases[] = {
        {"free", 0, 0, 0, false, 0},
        {"one gun faulted", 0, 6, 0, false, 0},
        {"all guns faulted", 0, 6, 6, false, 6},
        {"reserved", 0, 0, 0, true, 4},
        {"faulted wins over reserved", 0, 6, 6, true, 6},
        {"out of service", 1, 0, 0, false, 8},
        {"out of service wins", 1, 6, 6, true, 8},
    };
    for (const Case &c : cases) {
        g_SYS_QunPARAM[gunIndex(0, 0)].Gun_Disable = c.disable;
        obj(1)->setWorkStatus(c.gun1);
        obj(2)->setWorkStatus(c.gun2);
        obj(0)->updateGunData([&](Gun_Data_struct &d) {
            d.Reserve.status = c.reserved ? 1 : 0;
            d.Reserve.expiryDate = uint32_t(tcu::nowSecs() + 3600);
        });
        obj(0)->Kestro_Pile_charger_LC();
        EXPECT_EQ(obj(0)->workStatus(), c.expected) << c.name;
        EXPECT_EQ(obj(0)->PendingWorkStatus, c.expected) << c.name;
    }
}

TEST_F(ChargeThreads, ExpiredPileReservationIsDroppedWithOcpp16)
{
    makeObjects();
    obj(0)->updateGunData([&](Gun_Data_struct &d) {
        d.Reserve.status = 1;
        d.Reserve.expiryDate = uint32_t(tcu::nowSecs() - 61);
    });
    g_SYS_pileparam[0].ocppVersion = 1;
    obj(0)->Kestro_Pile_charger_LC();
    EXPECT_EQ(obj(0)->gunDataCopy().Reserve.status, 0);
    obj(0)->Kestro_Pile_charger_LC();
    EXPECT_EQ(obj(0)->workStatus(), WORK_IDLE);
}

TEST_F(ChargeThreads, LoginHandOverClearsTheResendRequest)
{
    makeObjects();
    testsupport::RecordingOcpp16Client client;
    ChargingClients::setOcpp16(0, &client);
    client.startRecordSend = 1;
    client.login = 0;
    obj(0)->Kestro_Pile_charger_LC();
    EXPECT_EQ(client.startRecordSend.load(), 1) << "no hand-over before the login";

    // The hand-over clears the request (the status reports go from then
    // on); with nothing to resend it ends at once, records go after the 5 s pause.
    client.login = 1;
    quint64 before = clock.totalSleptMs();
    obj(0)->Kestro_Pile_charger_LC();
    EXPECT_EQ(client.startRecordSend.load(), 0);
    EXPECT_EQ(client.count("setlogin_Start_Record_Send(0)"), 1);
    EXPECT_LT(clock.totalSleptMs() - before, 5000u) << "nothing to resend";

    Gun_Data_record unsent;
    unsent.Gun_cn = 1;
    unsent.charging_flag = 0;
    unsent.upload = 2;
    ASSERT_NE(CDb::saveCharge_record(unsent, 0), 0u);
    client.startRecordSend = 1;
    before = clock.totalSleptMs();
    obj(0)->Kestro_Pile_charger_LC();
    EXPECT_EQ(client.startRecordSend.load(), 0);
    EXPECT_EQ(client.count("setlogin_Start_Record_Send(0)"), 2);
    EXPECT_GE(clock.totalSleptMs() - before, 5000u) << "a record to resend";
}

TEST_F(ChargeThreads, ResetOnIdleRebootsOnceThroughTheBoardLayer)
{
    makeObjects();
    testsupport::RecordingRunner runner;
    runner.expect(QStringLiteral("sync"), {});
    runner.expectAny(QStringLiteral("rmmod"));
    runner.expect(QStringLiteral("reboot"), {});

    obj(0)->Set_sys_Rstboot_OnIdle(1);
    obj(1)->Charge_LC.store(Charge_RunStopThread::LC_CHARGING); // a charging gun holds the reset back
    const quint64 before = clock.totalSleptMs();
    obj(0)->Kestro_Pile_charger_LC();
    EXPECT_TRUE(runner.calls().isEmpty());

    obj(1)->Charge_LC.store(Charge_RunStopThread::LC_FREE);
    obj(0)->Kestro_Pile_charger_LC();
    obj(0)->Kestro_Pile_charger_LC();
    EXPECT_EQ(runner.lines().count(QStringLiteral("reboot")), 1);
    EXPECT_EQ(runner.lines().last(), QStringLiteral("reboot"));
    EXPECT_GE(clock.totalSleptMs() - before, 7000u) << "5 s idle pause and the 2 s notice";
    EXPECT_EQ(obj(0)->sys_Rstboot_OnIdle.load(), 0);
}

TEST_F(ChargeThreads, HardResetSendsTheNoticeWaitsAndReboots)
{
    makeObjects();
    testsupport::RecordingRunner runner;
    runner.expect(QStringLiteral("sync"), {});
    runner.expectAny(QStringLiteral("rmmod"));
    runner.expect(QStringLiteral("reboot"), {});

    // The notice is up while the reset sleeps its 2 s: a clock that looks at
    // it whenever a 2 s sleep begins.
    struct NoticeClock : testsupport::FakeClock {
        std::atomic<int> hardDuringNotice{0};
        void sleepMs(quint32 ms) override
        {
            if (ms == 2000 && g_SYS_pileData[0].resetToCCM[RESET_TO_CCM_HARD].load() == 1)
                hardDuringNotice.store(1);
            FakeClock::sleepMs(ms);
        }
    } noticeClock;
    testsupport::ScopedClock useNotice{noticeClock};

    obj(0)->Set_sys_Rstboot(1);
    obj(1)->Charge_LC.store(Charge_RunStopThread::LC_STARTING);
    const quint64 before = noticeClock.totalSleptMs();
    std::thread gunEnds([&] {
        // the gun ends once the pile waits for it (its clock sleeps)
        testsupport::eventually([&] { return noticeClock.totalSleptMs() > before; }, 10000, 1);
        obj(1)->Charge_LC.store(Charge_RunStopThread::LC_FREE);
    });
    obj(0)->Kestro_Pile_charger_LC();
    gunEnds.join();
    EXPECT_EQ(noticeClock.hardDuringNotice.load(), 1);
    EXPECT_EQ(g_SYS_pileData[0].resetToCCM[RESET_TO_CCM_HARD].load(), 0);
    EXPECT_GE(noticeClock.totalSleptMs() - before, 17000u) << "15 s after the guns are idle and the 2 s notice";
    EXPECT_EQ(runner.lines().count(QStringLiteral("reboot")), 1);
    for (int g = 0; g <= 2; ++g)
        EXPECT_EQ(obj(g)->sys_Rstboot.load(), 0);
}

} // namespace
