// The log thread: queue drain, the 10 s energy save, new-day rows and the
// daily purge counted from start-up.
#include "DbTestSupport.h"
#include "Eventually.h"

#include "CLogThread.h"
#include "ManualClock.h"
#include "records/SysPileParam.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <cstring>
#include <functional>

using dbtest::Direct;

namespace {

uint32_t g_meter[PILE_COUNT][GUN_SLOTS];
std::atomic<bool> g_realData{false};

uint32_t readMeter(int pile, int gun) { return g_meter[pile][gun]; }

qint64 localMs(int y, int mo, int d, int h, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toMSecsSinceEpoch();
}

// Polls a condition for up to 2 s of real time.
bool eventually(const std::function<bool()> &condition) { return testsupport::eventually(condition, 2000, 10); }

int scalar(const char *file, const QString &sql)
{
    Direct d(file);
    return d.scalar(sql).toInt();
}

class LogThread : public dbtest::DbTest {
protected:
    uint8_t savedGunCount = 0;

    void SetUp() override
    {
        clock.setNowMs(localMs(2024, 4, 15, 10));
        DbTest::SetUp();
        std::memset(g_meter, 0, sizeof g_meter);
        g_realData = false;
        CDb::setMeterReader(&readMeter);
        savedGunCount = g_SYS_pileparam[0].Qun_Cnt;
        g_SYS_pileparam[0].Qun_Cnt = 3;
    }
    void TearDown() override
    {
        CDb::setMeterReader(nullptr);
        g_SYS_pileparam[0].Qun_Cnt = savedGunCount;
    }

    CLogThread *makeThread()
    {
        return new CLogThread(0, LOG_THREAD_NM, nullptr, [](int) { return g_realData.load(); });
    }
};

} // namespace

TEST_F(LogThread, QueuedEntriesReachTheDatabase)
{
    std::unique_ptr<CLogThread> t(makeThread());
    t->start();
    ASSERT_TRUE(CDb::EnqueueLogData("Gun", 1, "sec", "key", "first"));
    ASSERT_TRUE(CDb::EnqueueLogData("BMS", 2, "sec", "key", "second"));
    EXPECT_TRUE(eventually([] { return scalar("log.db", "SELECT count(*) FROM Gun") == 1; }));
    EXPECT_TRUE(eventually([] { return scalar("log.db", "SELECT count(*) FROM BMS") == 1; }));
    EXPECT_TRUE(eventually([] { return CDb::logQueueCount() == 0; }));
}

TEST_F(LogThread, LinesQueuedTogetherGoInOrderInOneWriteAndNoneIsLeftAtTheStop)
{
    testsupport::ManualClock manual(clock.nowMs());
    testsupport::ScopedClock scoped(manual);
    std::unique_ptr<CLogThread> t(makeThread());
    t->start();
    ASSERT_TRUE(eventually([&] { return manual.waitsOf(t.get()) > 0; }));

    const qint64 writes = CDb::logBatchesWritten();
    QStringList values;
    for (int i = 0; i < 20; ++i) {
        values << QString::number(i);
        ASSERT_TRUE(CDb::EnqueueLogData("Gun", 0, "sec", "line", values.last()));
    }
    // Woken by the first line, the thread gathers the others: back in its
    // wait with nothing written while the gathering time has not passed.
    const int waits = manual.waitsOf(t.get());
    ASSERT_TRUE(eventually([&] { return manual.waitsOf(t.get()) > waits + 2; }));
    EXPECT_EQ(scalar("log.db", "SELECT count(*) FROM Gun"), 0);
    manual.advanceMs(CLogThread::GATHER_MS);
    // the rows are in the file a moment before the round that wrote them is counted
    EXPECT_TRUE(eventually([&] { return CDb::logBatchesWritten() - writes >= 1; }));
    EXPECT_EQ(scalar("log.db", "SELECT count(*) FROM Gun"), 20);
    EXPECT_EQ(CDb::logBatchesWritten() - writes, 1);
    {
        Direct d("log.db");
        EXPECT_EQ(d.scalar("SELECT group_concat(KeyVal) FROM (SELECT KeyVal FROM Gun ORDER BY id)").toString(),
                  values.join(QLatin1Char(',')));
    }

    // A full batch goes without waiting out the gathering time.
    for (int i = 0; i < CDb::LOG_BATCH_ROWS; ++i)
        ASSERT_TRUE(CDb::EnqueueLogData("Other", 0, "sec", "burst", QString::number(i)));
    EXPECT_TRUE(eventually([] { return scalar("log.db", "SELECT count(*) FROM Other") == CDb::LOG_BATCH_ROWS; }));

    // Lines still gathering when the thread is stopped are written before it ends.
    for (const char *v : {"a", "b", "c"})
        ASSERT_TRUE(CDb::EnqueueLogData("BMS", 0, "sec", "last", v));
    t.reset();
    EXPECT_EQ(scalar("log.db", "SELECT count(*) FROM BMS"), 3);
    EXPECT_EQ(CDb::logQueueCount(), 0);
}

// While entries keep coming the thread writes once a gathering time, not
// posted by the first entry after each write; a round that finds nothing
// ends that pace, and the next entry posts it again.
TEST_F(LogThread, EntriesThatKeepComingGoAtTheWritesPace)
{
    testsupport::ManualClock manual(clock.nowMs());
    testsupport::ScopedClock scoped(manual);
    std::unique_ptr<CLogThread> t(makeThread());
    t->start();
    ASSERT_TRUE(eventually([&] { return manual.waitsOf(t.get()) > 0; }));
    const auto idleInItsWait = [&] {
        const int waits = manual.waitsOf(t.get());
        return eventually([&] { return manual.waitsOf(t.get()) > waits + 2; });
    };
    const auto written = [] { return scalar("log.db", "SELECT count(*) FROM Gun"); };

    ASSERT_TRUE(CDb::EnqueueLogData("Gun", 0, "sec", "line", "first"));
    ASSERT_TRUE(idleInItsWait());
    manual.advanceMs(CLogThread::GATHER_MS);
    ASSERT_TRUE(eventually([&] { return written() == 1; }));
    ASSERT_TRUE(idleInItsWait());

    // Queued late in the pace: written with the pace's round.
    manual.advanceMs(CLogThread::PACE_MS - 100);
    ASSERT_TRUE(CDb::EnqueueLogData("Gun", 0, "sec", "line", "paced"));
    ASSERT_TRUE(idleInItsWait());
    EXPECT_EQ(written(), 1);
    manual.advanceMs(100);
    EXPECT_TRUE(eventually([&] { return written() == 2; })) << "the entry waited for a gathering of its own";
    ASSERT_TRUE(idleInItsWait());

    // A round with nothing ends the pace: the next entry is gathered from
    // its own post.
    manual.advanceMs(CLogThread::PACE_MS);
    ASSERT_TRUE(idleInItsWait());
    manual.advanceMs(200);
    ASSERT_TRUE(CDb::EnqueueLogData("Gun", 0, "sec", "line", "posted"));
    ASSERT_TRUE(idleInItsWait());
    manual.advanceMs(CLogThread::GATHER_MS - 100);
    ASSERT_TRUE(idleInItsWait());
    EXPECT_EQ(written(), 2) << "written before its gathering time";
    manual.advanceMs(100);
    EXPECT_TRUE(eventually([&] { return written() == 3; })) << "the entry after the pace did not post the thread";
}

TEST_F(LogThread, SavePassesCreateThenUpdateTheDayRows)
{
    std::unique_ptr<CLogThread> t(makeThread());
    g_meter[0][1] = 1000;
    g_meter[0][2] = 2000;
    g_meter[0][3] = 3000;
    t->TimeDBSave();
    EXPECT_EQ(t->saveCountValue(), 1);
    g_meter[0][1] = 1100;
    clock.advanceMs(10000);
    t->TimeDBSave();
    t->TimeDBSave();

    Direct d("DBData.db");
    const auto rows = d.rows("SELECT Gun_No, DBValue, tCnt, Year, Month, Day FROM DBData ORDER BY Gun_No");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (QVariantList{1, 1100, 2, 2024, 4, 15}));
    EXPECT_EQ(rows[1], (QVariantList{2, 2000, 2, 2024, 4, 15}));
    // No real data yet: no new-day rows.
    EXPECT_EQ(d.scalar("SELECT count(*) FROM DBNewData").toInt(), 0);

    g_SYS_pileparam[0].Qun_Cnt = 0;
    t->TimeDBSave();
    EXPECT_EQ(t->saveCountValue(), 3);

    // A gun without a reading has no row, so each pass starts the count again.
    g_SYS_pileparam[0].Qun_Cnt = 4;
    t->TimeDBSave();
    EXPECT_EQ(t->saveCountValue(), 1);
    EXPECT_EQ(d.scalar("SELECT count(*) FROM DBData WHERE Gun_No = 4").toInt(), 0);
}

// The energy save is the log thread's own turn: with no event loop running
// anywhere (the GUI thread's timers never fire here) the thread writes the
// day rows once its period has passed.
TEST_F(LogThread, EnergySaveIsTheLogThreadsOwnTurn)
{
    for (int g = 1; g <= 3; ++g)
        g_meter[0][g] = 100 * g;
    std::unique_ptr<CLogThread> t(makeThread());
    EXPECT_EQ(scalar("DBData.db", "SELECT count(*) FROM DBData"), 0);
    t->start();
    EXPECT_TRUE(eventually([] { return scalar("DBData.db", "SELECT count(*) FROM DBData") == 3; }))
        << "the save did not run without the GUI thread's event loop";
}

TEST_F(LogThread, NewDayRowsOncePerGunAfterRealDataArrives)
{
    for (int g = 1; g <= 3; ++g)
        g_meter[0][g] = 100 * g;
    std::unique_ptr<CLogThread> t(makeThread());
    t->start();
    EXPECT_TRUE(eventually([&] { return t->savedDateKey() != 0; }));
    t->TimeDBSave();
    EXPECT_EQ(scalar("DBData.db", "SELECT count(*) FROM DBNewData"), 0);

    g_realData = true; // the loop writes each gun's row once
    EXPECT_TRUE(eventually([] { return scalar("DBData.db", "SELECT count(*) FROM DBNewData") == 3; }));
    t->TimeDBSave();
    EXPECT_EQ(scalar("DBData.db", "SELECT count(*) FROM DBNewData"), 3);

    clock.setNowMs(localMs(2024, 4, 16, 0, 0, 5));
    t->TimeDBSave();
    t->TimeDBSave();
    Direct d("DBData.db");
    const auto rows = d.rows("SELECT connectID, isFirst, DBValue FROM DBNewData WHERE Date = '2024-04-16' "
                             "ORDER BY connectID");
    EXPECT_EQ(rows, (QList<QVariantList>{{1, 0, 100}, {2, 0, 200}, {3, 0, 300}}));
    EXPECT_EQ(t->savedDateKey(), ((2024 & 0xFF) << 16) + (4 << 8) + 16);
}

TEST_F(LogThread, PurgeRunsAfterTwentyFourHoursCountedFromStart)
{
    testsupport::ManualClock manual(clock.nowMs());
    testsupport::ScopedClock scoped(manual);
    const qint64 now = manual.nowMs() / 1000;
    {
        Direct d("log.db");
        for (qint64 age : {qint64(20) * 86400, qint64(13) * 86400})
            ASSERT_TRUE(d.exec("INSERT INTO Other (Timestamp, Time, LogLevel, Section, KeyName, KeyVal) "
                               "VALUES (?, '', 0, 's', 'k', 'v')",
                               {now - age}));
    }
    std::unique_ptr<CLogThread> t(makeThread());
    t->start();
    // In its wait: the purge is counted from here, and one at the start
    // would have run by now.
    ASSERT_TRUE(eventually([&] { return manual.waitsOf(t.get()) > 0; }));
    EXPECT_EQ(scalar("log.db", "SELECT count(*) FROM Other"), 2);

    manual.advanceMs(CLogThread::PURGE_PERIOD_MS);
    // Now 21 and 14 days old: only the older row goes.
    EXPECT_TRUE(eventually([] { return scalar("log.db", "SELECT count(*) FROM Other") == 1; }));
}
