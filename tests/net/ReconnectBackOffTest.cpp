// The pace of the attempts to connect again after a lost link, on a clock
// the test moves: the first attempt a second after the loss, then twice the
// last wait up to the ceiling, and a stop ends the wait at once.
#include "ReconnectBackOff.h"

#include "Eventually.h"
#include "FakeClock.h"
#include "ManualClock.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {

constexpr qint64 kStepMs = 250;

// Attempts made by a thread that waits its back-off before each one, as a
// reader does, until it has made `attempts` or is stopped.
struct Attempts {
    ReconnectBackOff backOff;
    tcu::WakeEvent wake;
    std::atomic<bool> stop{false};
    QMutex lock;
    std::vector<qint64> at;

    int count()
    {
        QMutexLocker l(&lock);
        return int(at.size());
    }
    void run(int attempts)
    {
        while (count() < attempts && backOff.wait(wake, [this] { return stop.load(); })) {
            QMutexLocker l(&lock);
            at.push_back(tcu::monoMs());
        }
    }
};

} // namespace

TEST(ReconnectBackOff, AttemptsStartShortAndDoubleUpToTheCeiling)
{
    testsupport::ManualClock manual;
    testsupport::ScopedClock scope(manual);
    const qint64 start = manual.nowMs();
    // after the loss: waits of 1, 2, 4, 8, 8, 8 s
    const std::vector<qint64> wanted{1000, 3000, 7000, 15000, 23000, 31000};

    Attempts a;
    std::unique_ptr<QThread> reader(QThread::create([&] { a.run(int(wanted.size())); }));
    reader->start();
    while (!reader->isFinished() && manual.nowMs() - start <= wanted.back()) {
        // Two looks at the clock since this moment: the thread saw the
        // present time and still waits, or it attempted (recorded before
        // its next wait) before the clock moves on.
        const int waits = manual.waitsOf(reader.get());
        const int made = a.count();
        ASSERT_TRUE(testsupport::eventually(
            [&] { return manual.waitsOf(reader.get()) > waits + 1 || reader->isFinished(); }, 10000, 1));
        if (a.count() == made)
            manual.advanceMs(kStepMs);
    }
    ASSERT_TRUE(reader->wait(10000));
    std::vector<qint64> got;
    for (qint64 t : a.at)
        got.push_back(t - start);
    EXPECT_EQ(got, wanted);

    // a link lost again starts short again
    a.backOff.reset();
    EXPECT_EQ(a.backOff.next(), ReconnectBackOff::kFirstMs);
}

TEST(ReconnectBackOff, StopEndsTheWaitAtOnce)
{
    testsupport::ManualClock manual;
    testsupport::ScopedClock scope(manual);
    const qint64 start = manual.nowMs();
    Attempts a;
    for (int i = 0; i < 4; ++i)
        a.backOff.next(); // at the ceiling
    std::unique_ptr<QThread> reader(QThread::create([&] { a.run(1); }));
    reader->start();
    ASSERT_TRUE(testsupport::eventually([&] { return manual.waitsOf(reader.get()) > 0; }, 10000, 1));
    a.stop = true;
    a.wake.post();
    ASSERT_TRUE(reader->wait(10000)) << "the wait was not ended";
    EXPECT_EQ(manual.nowMs(), start) << "the wait was sat out";
    EXPECT_EQ(a.count(), 0) << "an attempt after the stop";
}
