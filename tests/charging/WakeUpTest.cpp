// Station threads on a clock that stands still until the test moves it: a
// post reaches the thread at once, without any pass or time going by, and a
// timer its Part counts in passes fires on its time however often the
// thread is woken meanwhile.
#include "CcmLinkFixture.h"
#include "ManualClock.h"

#include "CDb.h"
#include "RecordingClients.h"
#include "clients/ChargingClients.h"
#include "records/GunRecords.h"
#include "records/GunRuntime.h"

using namespace ccmtest;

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
    // real time in which an early status would go out
    QThread::msleep(50);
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
    // real time in which an early loss would show
    QThread::msleep(20);
    EXPECT_EQ(gun(1)->workStatus(), WORK_IDLE);
    manual.advanceMs(150);
    for (int i = 0; i < 50; ++i) {
        gun(1)->wake();
        QThread::msleep(1);   // as above: one pass per wake-up
    }
    // real time in which an early loss would show
    QThread::msleep(20);
    EXPECT_EQ(gun(1)->workStatus(), WORK_IDLE) << "150 ms are not 20 passes";
    manual.advanceMs(50);
    ASSERT_TRUE(eventually([&] { return gun(1)->workStatus() == WORK_FAULT; })) << "the count ends without a post";
    EXPECT_EQ(gun(1)->gunDataCopy().Fault_Code, 5);
}

} // namespace
