// The meter-replacement entry against the module link: the module peer
// reports gun 1's register (0x12) through the real reader and writer while
// the entry moves the replacement base. The reader adds the base
// (use_shelf), so a report it has begun with the old base must not land
// after the entry has rewritten the register.
#include "EnergyTotalsFixture.h"
#include "ManualClock.h"
#include "ThreadState.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Registers the module reports, far below both bases' difference, so a
// register tells which base was added to it.
constexpr uint32_t kModuleWh = 100000;
constexpr uint32_t kOldBase = 5000000; // "5000" kWh
constexpr uint32_t kNewBase = 12500; // "12.5" kWh

QByteArray report(uint32_t meterWh, uint8_t subStatus = 0)
{
    testsupport::CcmModulePeer::RealData d;
    d.gun = 1;
    d.status = 0;
    d.subStatus = subStatus;
    d.meterWh = meterWh;
    return testsupport::CcmModulePeer::realDataPayload(d);
}

} // namespace

class EnergyReplacementRace : public EnergyTotalsTest {
protected:
    void SetUp() override
    {
        EnergyTotalsTest::SetUp();
        g_SYS_pileparam[0].use_shelf = 1;
        baseOf(1) = kOldBase;
        startLink();
        ASSERT_TRUE(peer.sendReport(0x12, report(kModuleWh)));
        ASSERT_TRUE(testsupport::eventually([] { return registerOf(1) == kModuleWh + kOldBase; }));
        open(true);
    }

    // The station clock stands still (a frame sent moves it by its pause
    // only), so the writer's second, whose status frame reads gun 2's record
    // under the frame lock, never falls into a hold of gun 2's record.
    testsupport::ManualClock manual{noon().toMSecsSinceEpoch()};
    testsupport::ScopedClock useManual{manual};
};

TEST_F(EnergyReplacementRace, RegisterCarriesTheNewBaseWhileReportsFlow)
{
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> lastSent{kModuleWh};
    std::thread module([&] {
        for (uint32_t i = 1; !stop.load(); ++i) {
            const uint32_t wh = kModuleWh + i % 50000;
            if (!peer.sendReport(0x12, report(wh)))
                break;
            lastSent.store(wh);
            std::this_thread::sleep_for(std::chrono::microseconds(50)); // pacing only
        }
    });

    // The base moves back and forth; after each move every register the
    // station holds is a reported one plus the base in force.
    const struct {
        const char *entry;
        uint32_t base;
    } moves[] = {{"12.5", kNewBase}, {"5000", kOldBase}};
    int wrong = 0;
    for (int run = 0; run < 40; ++run) {
        const auto &m = moves[run % 2];
        type("vlabReserveValue", QLatin1String(m.entry));
        ASSERT_EQ(baseOf(1), m.base);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
        while (std::chrono::steady_clock::now() < until) {
            const uint32_t reg = registerOf(1);
            if (reg < m.base || reg - m.base < kModuleWh || reg - m.base >= kModuleWh + 50000) {
                ++wrong;
                ADD_FAILURE() << "run " << run << ": register " << reg << " with base " << m.base;
                break;
            }
        }
    }
    stop.store(true);
    module.join();
    EXPECT_EQ(wrong, 0);
    // The last move set the old base again; one more to the new one.
    type("vlabReserveValue", QStringLiteral("12.5"));
    const uint32_t last = lastSent.load();
    EXPECT_TRUE(testsupport::eventually([&] { return registerOf(1) == last + kNewBase; }))
        << registerOf(1) << " after the last report " << last;
    EXPECT_EQ(replaceKey(1), QLatin1String("12500"));
}

// A report the reader is applying while the entry comes: the reader has
// read the flag and added the old base, and is held (as a busy gun would
// hold it) before it stores the register. The entry waits for it, so the
// register ends with the new base.
TEST_F(EnergyReplacementRace, AReportBegunWithTheOldBaseCannotLandAfterTheRewrite)
{
    // Gun 1 pairs with gun 2: the reader copies gun 2's record between
    // adding the base and storing gun 1's register.
    g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod = 1;
    g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod = 1;
    constexpr uint8_t kMarker = 0x5A;
    constexpr uint32_t kReported = kModuleWh + 777;

    std::mutex m;
    std::condition_variable cv;
    bool holding = false;
    std::atomic<bool> entering{false};
    std::atomic<bool> entryDone{false};
    const pid_t entryThread = testsupport::currentThreadId();
    std::thread holder([&] {
        gun(2)->updateGunData([&](Gun_Data_struct &) {
            {
                std::lock_guard<std::mutex> lock(m);
                holding = true;
            }
            cv.notify_all();
            // Let go once the entry is through, or once it waits for the
            // reader (which waits for this lock). The limit only ends a
            // test whose entry never comes.
            testsupport::eventually(
                [&] { return entryDone.load() || (entering.load() && testsupport::threadWaitsOnLock(entryThread)); },
                60000, 1);
        });
    });
    struct Release {
        std::atomic<bool> &done;
        std::thread &holder;
        ~Release()
        {
            done.store(true);
            holder.join();
        }
    } release{entryDone, holder};
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return holding; }));
    }
    reader->realtimeFlag.store(0);
    ASSERT_TRUE(peer.sendReport(0x12, report(kReported, kMarker)));
    ASSERT_TRUE(testsupport::eventually([] { return gun(1)->CCM_SubStatus.load() == kMarker; }));
    // A few statements on, the reader waits for gun 2's record.
    EXPECT_TRUE(testsupport::eventually([] { return testsupport::threadWaitsOnLock("CCM_ReadThread"); }))
        << "the reader is not held on gun 2";

    entering.store(true);
    type("vlabReserveValue", QStringLiteral("12.5"));
    entryDone.store(true);
    ASSERT_TRUE(testsupport::eventually([this] { return reader->realtimeFlag.load() == 1; }));
    EXPECT_EQ(registerOf(1), kReported + kNewBase);
    EXPECT_EQ(baseOf(1), kNewBase);
}
