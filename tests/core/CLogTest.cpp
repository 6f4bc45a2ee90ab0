// Daily text logs: file per local date, the 1 s lock wait and a missing
// folder.
#include "log/CLog.h"

#include "FakeClock.h"
#include "TempWorkTree.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>
#include <thread>

namespace {

qint64 localMs(int y, int mo, int d, int h, int mi, int s)
{
    // Local time, because the log names its files and stamps its lines by the local clock; the
    // expected texts then hold in any time zone.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toMSecsSinceEpoch();
}

class CLogTest : public ::testing::Test {
protected:
    // Starts one second before midnight. The order of the members matters: scoped refers to clock,
    // so it must be constructed after it and destroyed before it.
    testsupport::FakeClock clock{localMs(2024, 3, 9, 23, 59, 59)};
    testsupport::ScopedClock scoped{clock};
    testsupport::TempWorkTree tree;

    void SetUp() override
    {
        // The locks must exist before a test locks logFileLocker directly.
        CLog::initLogFileLocker();
        CLog::initPlatlogFileLocker();
    }
};

} // namespace

TEST_F(CLogTest, LinesAroundMidnightGoToTheirOwnDaysFiles)
{
    CLog::save("before midnight");
    CLog::savePlatform("frame one");
    // Moves 23:59:59 to 00:00:00 on the next day, so the following lines belong in a new file.
    clock.advanceMs(1000);
    CLog::save("after midnight");
    CLog::save("");

    EXPECT_EQ(tree.readFile("../log/20240309.log"), QByteArray("23:59:59 before midnight\n"));
    // An empty text still gives a line: the time, a space and the line end.
    EXPECT_EQ(tree.readFile("../log/20240310.log"), QByteArray("00:00:00 after midnight\n00:00:00 \n"));
    EXPECT_EQ(tree.readFile("../log/20240309.platform.log"), QByteArray("23:59:59 frame one\n"));
    // Nothing was sent to the platform log after midnight, and a file appears only with its first
    // line.
    EXPECT_FALSE(QFile::exists(tree.path("../log/20240310.platform.log")));
}

TEST_F(CLogTest, LockHeldOverOneSecondDropsTheLineAfterAboutOneSecond)
{
    // The thread that holds the lock also calls save, so the wait happens only as long as this
    // lock is not recursive.
    CLog::logFileLocker->lockForWrite();
    QElapsedTimer t;
    t.start();
    CLog::save("dropped");
    const qint64 waited = t.elapsed();
    // The platform log has its own lock and is not held up.
    CLog::savePlatform("platform line");
    CLog::logFileLocker->unlock();

    // Measured in real time, as the fake clock stands still. The lower bound allows for timer
    // slack, the upper one for a loaded machine.
    EXPECT_GE(waited, 900);
    EXPECT_LT(waited, 5000);
    EXPECT_FALSE(QFile::exists(tree.path("../log/20240309.log")));
    EXPECT_EQ(tree.readFile("../log/20240309.platform.log"), QByteArray("23:59:59 platform line\n"));
}

TEST_F(CLogTest, LockFreedWithinTheWaitStillWritesTheLine)
{
    CLog::logFileLocker->lockForWrite();
    std::thread releaser([] {
        // freed within the writer's wait, in real time
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        CLog::logFileLocker->unlock();
    });
    // Blocks for about 200 ms of the one second allowed, then gets the lock and writes.
    CLog::save("waited");
    releaser.join();
    EXPECT_EQ(tree.readFile("../log/20240309.log"), QByteArray("23:59:59 waited\n"));
}

TEST_F(CLogTest, MissingFolderIsToleratedAndNotCreated)
{
    // If the folder stayed, the checks below would say nothing about a missing one.
    ASSERT_TRUE(QDir(tree.path("../log")).removeRecursively());
    CLog::save("nowhere");
    CLog::savePlatform("nowhere");
    EXPECT_FALSE(QDir(tree.path("../log")).exists());
    // The lock was released: a later line after the folder returns is written.
    ASSERT_TRUE(QDir().mkpath(tree.path("../log")));
    CLog::save("back");
    // Only the new line is there: the text saved while the folder was missing is lost, not kept
    // for later.
    EXPECT_EQ(tree.readFile("../log/20240309.log"), QByteArray("23:59:59 back\n"));
}
