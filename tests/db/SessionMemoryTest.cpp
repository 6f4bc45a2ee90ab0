// A thread's connection stays open between operations, but the pages an
// operation read do not stay cached with it: dozens of idle connections
// would otherwise each hold what their last operation read.
#include "DbTestSupport.h"

#include "DbConnection.h"

#include <QSqlDriver>
#include <sqlite3.h>

namespace {

// Fills a table in one session, then scans it in two more and asks SQLite how many bytes of page
// cache the connection holds, once inside the session and once after its scope has closed. The
// handle copied out of the session keeps the same connection reachable for that second reading.
// The database family and the limits below are shared by the fill and both scans.
constexpr CDbFamily kScanned("sessionmemory", "sessionmemory.db", CDbFamily::Durability::Normal);
constexpr int kRows = 2000;
constexpr int kTextBytes = 200; // about 400 KB of rows, a hundred pages
// Has to lie between the two readings: well below the pages of a full scan, yet above the little
// an emptied connection still holds.
constexpr int kIdleCacheLimit = 16 * 1024;

class SessionMemory : public dbtest::DbTest {};

int cacheUsed(const QSqlDatabase &db)
{
    // The driver returns a QVariant that stores a sqlite3 pointer, so constData() is the address
    // of that pointer and needs one more dereference.
    sqlite3 *handle = *static_cast<sqlite3 *const *>(db.driver()->handle().constData());
    int current = 0;
    int highest = 0;
    sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_USED, &current, &highest, 0);
    return current;
}

} // namespace

TEST_F(SessionMemory, PagesReadAreLetGoWhenTheOperationEnds)
{
    {
        DbSession s(kScanned);
        ASSERT_TRUE(s.isOpen());
        QSqlQuery q(s.db());
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t(a INTEGER, b TEXT)")));
        ASSERT_TRUE(s.begin());
        QSqlQuery *insert = s.prepared(QStringLiteral("INSERT INTO t VALUES(?, ?)"));
        ASSERT_TRUE(insert);
        for (int i = 0; i < kRows; ++i) {
            insert->bindValue(0, i);
            insert->bindValue(1, QString(kTextBytes, QLatin1Char('a' + i % 26)));
            ASSERT_TRUE(insert->exec());
        }
        ASSERT_TRUE(s.commit());
    }
    // The second pass shows that a connection emptied once can scan again and is emptied again.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        QSqlDatabase db;
        {
            DbSession s(kScanned);
            ASSERT_TRUE(s.isOpen());
            db = s.db();
            QSqlQuery *scan = s.prepared(QStringLiteral("SELECT count(*), sum(length(b)) FROM t"));
            ASSERT_TRUE(scan && scan->exec() && scan->next());
            EXPECT_EQ(scan->value(0).toInt(), kRows);
            EXPECT_EQ(scan->value(1).toLongLong(), qint64(kRows) * kTextBytes);
            EXPECT_GT(cacheUsed(db), kIdleCacheLimit) << "the scan did not go through the cache";
        }
        ASSERT_TRUE(db.isOpen()) << "the connection is kept between operations";
        EXPECT_LT(cacheUsed(db), kIdleCacheLimit) << "the pages read stay cached with the idle connection";
    }
}
