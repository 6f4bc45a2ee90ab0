// SQLite's memory per connection: with the process limit set before the
// first connection, a new connection takes no lookaside and no bulk page
// cache, so the dozens a station keeps stay small.
#include "DbMemory.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>

namespace {

// Memory SQLite holds for one connection that made a table, wrote a row and
// read it back; exits 1 when the connection used a lookaside.
qint64 connectionCost(const QString &file)
{
    const sqlite3_int64 before = sqlite3_memory_used();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cost"));
    db.setDatabaseName(file);
    if (!db.open())
        std::_Exit(3);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE TABLE t(a INTEGER)")) || !q.exec(QStringLiteral("INSERT INTO t VALUES(1)"))
        || !q.exec(QStringLiteral("SELECT a FROM t")) || !q.next())
        std::_Exit(3);
    sqlite3 *handle = *static_cast<sqlite3 *const *>(db.driver()->handle().constData());
    int current = 0;
    int highest = 0;
    sqlite3_db_status(handle, SQLITE_DBSTATUS_LOOKASIDE_USED, &current, &highest, 0);
    if (highest != 0)
        std::_Exit(1);
    return qint64(sqlite3_memory_used() - before);
}

} // namespace

TEST(SqliteMemoryDeathTest, ConnectionsStartSmall)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // Each case runs in a fresh process, before any connection of it.
    EXPECT_EXIT(
        {
            QTemporaryDir dir;
            if (!limitSqliteMemory())
                std::_Exit(2);
            // A lookaside and a bulk cache alone would be about 200 KB.
            std::_Exit(connectionCost(dir.filePath(QStringLiteral("cost.db"))) < 64 * 1024 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SqliteMemory, TooLateOnceAConnectionIsOpen)
{
    QTemporaryDir dir;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("late"));
        db.setDatabaseName(dir.filePath(QStringLiteral("late.db")));
        ASSERT_TRUE(db.open());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("late"));
    EXPECT_FALSE(limitSqliteMemory()) << "the configuration is fixed once the library runs";
}
