// The event-log queue, its drain into the five log tables and the purge.
#include "DbConnection.h"
#include "DbTestSupport.h"
#include "FullDiskVfs.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

using dbtest::Direct;

namespace {

class LogQueue : public dbtest::DbTest {};

int logRows(const char *table)
{
    // The table name is put into the SQL text because a name cannot be bound, so pass only fixed
    // table names.
    Direct d("log.db");
    return d.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toInt();
}

int countOf(const std::string &text, const std::string &needle)
{
    int n = 0;
    // The search goes on one character after each hit, so overlapping matches count as well.
    for (size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1))
        ++n;
    return n;
}

// Queues one more entry once a drain has begun: when it opens the log
// database, after it noted what waits.
class EnqueueWhenTheDrainOpens {
public:
    EnqueueWhenTheDrainOpens()
    {
        DbSession::setObserver([this](const CDbFamily &family) {
            // Other databases may be opened in between, so the family is compared by address. The
            // flag is set before the entry is queued, and later openings of the log database add
            // nothing.
            if (&family != &CDb::LogDb || m_done)
                return;
            m_done = true;
            CDb::EnqueueLogData("Pile", 0, "late", "queued", "during drain");
        });
    }
    // The observer holds a pointer to this object and has to be removed before the object is gone.
    ~EnqueueWhenTheDrainOpens() { DbSession::setObserver({}); }
    // A copy would remove the observer when destroyed, while the registered one still points at
    // the original.
    EnqueueWhenTheDrainOpens(const EnqueueWhenTheDrainOpens &) = delete;
    EnqueueWhenTheDrainOpens &operator=(const EnqueueWhenTheDrainOpens &) = delete;

private:
    bool m_done = false;
};

} // namespace

TEST_F(LogQueue, RefusesBadEntries)
{
    struct Case {
        const char *table;
        int level;
        const char *key;
        const char *value;
    };
    // Table names must match exactly: a lower-case letter or a trailing space is enough to be
    // refused. A negative level, an empty key and an empty value are refused as well.
    const Case cases[] = {
        {"platform", 0, "k", "v"}, {"Platform ", 0, "k", "v"}, {"Platform; DROP TABLE Pile", 0, "k", "v"},
        {"LogInfo", 0, "k", "v"},  {"Platform", -1, "k", "v"}, {"Platform", 0, "", "v"},
        {"Platform", 0, "k", ""},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(CDb::EnqueueLogData(c.table, c.level, "s", c.key, c.value)) << c.table << " " << c.level;
    }
    EXPECT_EQ(CDb::logQueueCount(), 0);
    // The section may be empty, unlike the key and the value.
    for (const char *t : {"Platform", "Pile", "Gun", "BMS", "Other"})
        EXPECT_TRUE(CDb::EnqueueLogData(t, 0, "", "k", "v")) << t;
    EXPECT_EQ(CDb::logQueueCount(), 5);
    // The queue is static and outlives the test, so entries left here would turn up in the next
    // one.
    drainAll();
}

TEST_F(LogQueue, DrainStoresEntriesLiterallyInTheirTables)
{
    // Quotes, SQL text, LIKE wildcards, a backslash and non-ASCII letters: each would come back
    // changed or break the insert if values were pasted into the statement.
    const QStringList values = {"O'Brien", "'); DROP TABLE Platform; --", "100% _done_", "\"quoted\" \\ back",
                                QString::fromUtf8("充电桩 ünïcode")};
    clock.setNowSecs(1700000123);
    for (const QString &v : values)
        ASSERT_TRUE(CDb::EnqueueLogData("Platform", 0, "sec'tion", "key'name", v));
    ASSERT_TRUE(CDb::EnqueueLogData("BMS", 3, "Main", "BMS LogDB Init", "OK"));
    ASSERT_TRUE(CDb::DequeueLogDataAndInsertLogDb());
    EXPECT_EQ(CDb::logQueueCount(), 0);

    Direct d("log.db");
    const auto rows = d.rows("SELECT Timestamp, Time, LogLevel, Section, KeyName, KeyVal FROM Platform ORDER BY id");
    ASSERT_EQ(rows.size(), values.size());
    for (int i = 0; i < values.size(); ++i) {
        EXPECT_EQ(rows[i][0].toLongLong(), 1700000123);
        EXPECT_EQ(rows[i][1].toString(), QDateTime::fromSecsSinceEpoch(1700000123).toString("yyyy-MM-dd hh:mm:ss"));
        EXPECT_EQ(rows[i][3].toString(), "sec'tion");
        EXPECT_EQ(rows[i][4].toString(), "key'name");
        EXPECT_EQ(rows[i][5].toString(), values[i]);
        // Looking the row up by its bound value shows that it can also be found again by exactly
        // the text that was queued.
        EXPECT_EQ(d.scalar("SELECT count(*) FROM Platform WHERE KeyVal = ?", {values[i]}).toInt(), 1);
    }
    EXPECT_EQ(d.scalar("SELECT LogLevel FROM BMS").toInt(), 3);
    EXPECT_EQ(d.scalar("SELECT count(*) FROM Pile").toInt(), 0);
}

TEST_F(LogQueue, BoundedAtOneThousandWithOneLinePerOverflowEpisode)
{
    for (int i = 0; i < CDb::LOG_QUEUE_MAX; ++i)
        ASSERT_TRUE(CDb::EnqueueLogData("Gun", 0, "fill", "n", QString::number(i)));
    ASSERT_EQ(CDb::logQueueCount(), 1000);

    testing::internal::CaptureStdout();
    // A dropped entry still gives true; false is kept for entries that are malformed. The caller
    // cannot see the loss, only the console line tells of it.
    EXPECT_TRUE(CDb::EnqueueLogData("Gun", 0, "s", "drop1", "a"));
    EXPECT_TRUE(CDb::EnqueueLogData("Gun", 0, "s", "drop2", "b"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CDb::logQueueCount(), 1000);
    // Two entries are dropped but one line is printed, and it names the first of them.
    EXPECT_EQ(countOf(out, "logDB data Quantity overload:"), 1);
    EXPECT_NE(out.find("logDB data Quantity overload:table: Gun,KeyName: drop1,KeyVal: a."), std::string::npos);

    // One entry queued again ends the episode; the next overflow is reported again.
    ASSERT_TRUE(CDb::DequeueLogDataAndInsertLogDb());
    // Exactly the thousand that were queued: neither dropped entry has pushed out an older one or
    // been stored.
    EXPECT_EQ(logRows("Gun"), 1000);
    // The first of these entries ends the overflow episode, and the rest fill the queue again so
    // that drop3 is the next one too many.
    for (int i = 0; i < CDb::LOG_QUEUE_MAX; ++i)
        ASSERT_TRUE(CDb::EnqueueLogData("Gun", 0, "fill", "n", QString::number(i)));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(CDb::EnqueueLogData("Gun", 0, "s", "drop3", "c"));
    EXPECT_TRUE(CDb::EnqueueLogData("Gun", 0, "s", "drop4", "d"));
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, "logDB data Quantity overload:"), 1);
    EXPECT_NE(out.find("KeyName: drop3"), std::string::npos);
    // The queue is full at this point and would make the next test's entries overflow.
    drainAll();
}

TEST_F(LogQueue, EntriesQueuedDuringADrainWaitForTheNext)
{
    EnqueueWhenTheDrainOpens late;
    ASSERT_TRUE(CDb::EnqueueLogData("Pile", 0, "s", "first", "1"));
    ASSERT_TRUE(CDb::EnqueueLogData("Pile", 0, "s", "second", "2"));
    ASSERT_TRUE(CDb::DequeueLogDataAndInsertLogDb());
    // The drain takes the two entries it found at the start. Without that limit, a steady writer
    // could keep a single drain running on and on.
    EXPECT_EQ(logRows("Pile"), 2);
    EXPECT_EQ(CDb::logQueueCount(), 1);
    ASSERT_TRUE(CDb::DequeueLogDataAndInsertLogDb());
    EXPECT_EQ(logRows("Pile"), 3);
}

TEST_F(LogQueue, FailedInsertLosesThatEntryAndKeepsTheRest)
{
    {
        Direct d("log.db");
        // Without its table the insert for a Gun entry has to fail, while the other tables stay
        // usable.
        ASSERT_TRUE(d.exec("DROP TABLE Gun"));
    }
    ASSERT_TRUE(CDb::EnqueueLogData("Pile", 0, "s", "k", "kept before"));
    ASSERT_TRUE(CDb::EnqueueLogData("Gun", 0, "s", "k", "lost"));
    ASSERT_TRUE(CDb::EnqueueLogData("Other", 0, "s", "k", "waits"));
    // The drain stops at the entry that fails. The Pile entry before it is stored, the Gun entry
    // is gone and the Other entry behind it is still queued, which gives a count of 1.
    EXPECT_FALSE(CDb::DequeueLogDataAndInsertLogDb());
    EXPECT_EQ(logRows("Pile"), 1);
    EXPECT_EQ(CDb::logQueueCount(), 1);
    // This succeeds because the failed entry is not tried again; kept at the front, it would block
    // the queue for good. A full disk is treated differently, see LogQueueDiskFull.
    EXPECT_TRUE(CDb::DequeueLogDataAndInsertLogDb());
    EXPECT_EQ(logRows("Other"), 1);
}

TEST_F(LogQueue, PurgeKeepsExactlyTheLastFifteenDays)
{
    const qint64 now = 1700000000;
    const char *tables[] = {"Platform", "Pile", "Gun", "BMS", "Other"};
    // One second past the limit, exactly on it and well inside it. A row exactly LOG_KEEP_SECS old
    // must stay, so each table keeps two of its three rows.
    for (qint64 age : {CDb::LOG_KEEP_SECS + 1, CDb::LOG_KEEP_SECS, qint64(10)}) {
        clock.setNowSecs(now - age);
        for (const char *t : tables)
            ASSERT_TRUE(CDb::EnqueueLogData(t, 0, "purge", "age", QString::number(age)));
    }
    // The rows are stored together, yet each keeps the time at which it was queued, not that of
    // the drain. The purge goes by that time.
    drainAll();
    clock.setNowSecs(now);
    EXPECT_TRUE(CDb::PurgeLogDb());

    Direct d("log.db");
    for (const char *t : tables) {
        const auto rows = d.rows(QStringLiteral("SELECT Timestamp FROM %1 ORDER BY Timestamp").arg(QLatin1String(t)));
        ASSERT_EQ(rows.size(), 2) << t;
        EXPECT_EQ(rows[0][0].toLongLong(), now - CDb::LOG_KEEP_SECS) << t;
        EXPECT_EQ(rows[1][0].toLongLong(), now - 10) << t;
    }
}

TEST_F(LogQueue, DeleteOperationsRefuseOtherTablesAndEmptyTheFive)
{
    for (const char *t : {"Platform", "Pile", "Gun", "BMS", "Other"})
        ASSERT_TRUE(CDb::EnqueueLogData(t, 0, "s", "k", "v"));
    drainAll();

    // The time given is later than that of any row here, so a name wrongly accepted would visibly
    // delete rows.
    for (const char *bad : {"platform", "LogInfo", "Platform; DELETE FROM Pile", ""}) {
        EXPECT_FALSE(CDb::DeleteLogDbBefore(bad, 4000000000LL)) << bad;
        EXPECT_FALSE(CDb::DeleLogDb(bad)) << bad;
        EXPECT_FALSE(CDb::GetLogToFile(tree.path("../log/x.log"), bad, 0, 4000000000u)) << bad;
    }
    // The Pile row also shows that the DELETE text inside the bad name was never run.
    EXPECT_EQ(logRows("Platform") + logRows("Pile"), 2);

    EXPECT_TRUE(CDb::DeleLogDb("Pile"));
    EXPECT_EQ(logRows("Pile"), 0);
    EXPECT_EQ(logRows("Platform"), 1);
    EXPECT_TRUE(CDb::DeleAllLogDb());
    for (const char *t : {"Platform", "Pile", "Gun", "BMS", "Other"})
        EXPECT_EQ(logRows(t), 0) << t;
}

TEST_F(LogQueue, SizeBoundTrimsTheOldestRowsOfAllTables)
{
    constexpr qint64 kBound = 256 * 1024;
    CDb::setLogDbMaxBytes(kBound);
    const char *tables[] = {"Platform", "Pile", "Gun", "BMS", "Other"};
    // 400 seconds of five rows with 200 characters each make 400000 bytes of values alone, more
    // than the bound of 262144, so rows must be trimmed.
    const QString filler(200, QLatin1Char('x'));
    // many rows a second over a long run, one second after another
    const qint64 start = 1700000000;
    for (int second = 0; second < 400; ++second) {
        clock.setNowSecs(start + second);
        // Each second puts one row into each table, in an order that rotates with the second, so
        // no table is always written first.
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(CDb::EnqueueLogData(tables[(second + i) % 5], 0, "s", "k", filler));
        // A drain every 40 seconds has 200 rows, far below the queue's limit of 1000, where
        // entries would be dropped and spoil the count at the end. Their 40000 bytes of text also
        // fit the 64 KB allowed above the bound below.
        if (second % 40 == 39)
            drainAll();
    }
    drainAll();
    // The bound is static, and the small value must not stay in force for later tests.
    CDb::setLogDbMaxBytes(0);

    Direct d("log.db");
    // Deleting rows in SQLite puts pages on a free list without making the file smaller, so the
    // free pages are taken off to get the space in use.
    const qint64 used = (d.scalar("PRAGMA page_count").toLongLong() - d.scalar("PRAGMA freelist_count").toLongLong())
                        * d.scalar("PRAGMA page_size").toLongLong();
    EXPECT_LE(used, kBound + 64 * 1024); // one drain's rows above it at most
    EXPECT_GT(CDb::logRowsTrimmed(), 0);
    // the newest second is whole in every table; the oldest rows are gone
    qint64 oldest = std::numeric_limits<qint64>::max();
    for (const char *t : tables) {
        const QString table = QLatin1String(t);
        oldest = std::min(oldest, d.scalar(QStringLiteral("SELECT min(Timestamp) FROM %1").arg(table)).toLongLong());
        EXPECT_EQ(d.scalar(QStringLiteral("SELECT max(Timestamp) FROM %1").arg(table)).toLongLong(), start + 399) << t;
    }
    EXPECT_GT(oldest, start + 100);
    const qint64 kept = d.scalar("SELECT (SELECT count(*) FROM Platform) + (SELECT count(*) FROM Pile) + "
                                 "(SELECT count(*) FROM Gun) + (SELECT count(*) FROM BMS) + "
                                 "(SELECT count(*) FROM Other)")
                            .toLongLong();
    // everything from the oldest kept second on is there
    EXPECT_EQ(kept, (start + 400 - oldest) * 5);
}

TEST_F(LogQueue, TheConsoleEchoesAShareOfEachSecondAndCountsTheRest)
{
    // a second of its own first: what earlier drains left uncounted is told before
    clock.advanceMs(1000);
    ASSERT_TRUE(CDb::EnqueueLogData("Gun", 0, "s", "before", "x"));
    ASSERT_TRUE(CDb::DequeueLogDataAndInsertLogDb());
    clock.advanceMs(1000);
    // 300 rows take 3 s of the drain's pacing
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(CDb::EnqueueLogData("Gun", 0, "s", "echoed", QString::number(i)));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(CDb::DequeueLogDataAndInsertLogDb());
    clock.advanceMs(1000);
    // A row in a later second makes the drain report how many rows of the seconds before were not
    // shown.
    ASSERT_TRUE(CDb::EnqueueLogData("Gun", 0, "s", "echoed", "a later second"));
    ASSERT_TRUE(CDb::DequeueLogDataAndInsertLogDb());
    const std::string out = testing::internal::GetCapturedStdout();
    const int echoed = countOf(out, "echoed -- ");
    int counted = 0;
    const QRegularExpression more(QStringLiteral("(\\d+) more rows in the log database, not shown"));
    // The count is reported in more than one line when several seconds go over their share, so the
    // numbers are added up.
    for (auto it = more.globalMatch(QString::fromStdString(out)); it.hasNext();)
        counted += it.next().captured(1).toInt();
    // Three seconds of pacing can touch four clock seconds, and the later row adds a fifth.
    EXPECT_LE(echoed, 5 * CDb::LOG_ECHO_PER_SEC);
    // The 300 rows and the later one, each either shown or counted. The table has one more, the
    // row with the key "before".
    EXPECT_EQ(echoed + counted, 301);
    EXPECT_EQ(logRows("Gun"), 302);
}

namespace {

class LogQueueDiskFull : public LogQueue {
protected:
    void SetUp() override
    {
        // Installed before the base SetUp, so that it is in place when the databases are first
        // opened.
        testsupport::FullDiskVfs::install();
        LogQueue::SetUp();
    }
    void TearDown() override
    {
        // Space has to be back before the drain, even if the test stopped early; on a full disk
        // the entries would stay queued and reach the next test.
        testsupport::FullDiskVfs::setSpace();
        drainAll();
    }
};

} // namespace

TEST_F(LogQueueDiskFull, EntriesWaitForSpaceInsteadOfBeingLost)
{
    // Empties the queue of whatever the setup left, so that the failing drains meet the three
    // entries below first.
    drainAll();
    for (const char *v : {"a", "b", "c"})
        ASSERT_TRUE(CDb::EnqueueLogData("Pile", 0, "s", "k", v));
    {
        testsupport::ScopedFullDisk full("log.db");
        EXPECT_FALSE(CDb::DequeueLogDataAndInsertLogDb());
        // A second failure shows that the entries survive repeated attempts, not just one.
        EXPECT_FALSE(CDb::DequeueLogDataAndInsertLogDb());
    }
    drainAll();
    Direct d("log.db");
    // The subquery sorts by id, so the text shows both that nothing was lost or stored twice and
    // that the order of queueing was kept.
    EXPECT_EQ(d.scalar("SELECT group_concat(KeyVal) FROM (SELECT KeyVal FROM Pile ORDER BY id)").toString(), "a,b,c");
    // Two drains failed, but only one Platform row reports it.
    EXPECT_EQ(
        d.scalar("SELECT count(*) FROM Platform WHERE Section = 'Database' AND KeyVal LIKE 'writes failing%'").toInt(),
        1);
}
