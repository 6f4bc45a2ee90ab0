// Several threads on the same families at once: every operation serialised,
// nothing lost or doubled, and each thread's connections gone when it ends.
#include "DbTestSupport.h"

#include <QSet>
#include <atomic>
#include <thread>
#include <vector>

using dbtest::Direct;

namespace {

class Concurrency : public dbtest::DbTest {};

} // namespace

TEST_F(Concurrency, ThreadsShareFamiliesWithoutLossOrDuplicates)
{
    // Counted before the first thread starts, so the size check after the joins shows just what
    // the threads leave behind.
    const QStringList connectionsBefore = QSqlDatabase::connectionNames();
    constexpr int kThreads = 6;
    constexpr int kEntries = 40;
    constexpr int kEvents = 15;
    constexpr int kTemplates = 4;
    std::atomic<bool> writersDone{false};
    std::atomic<int> templateFailures{0};
    std::atomic<int> securityFailures{0};

    std::thread drainer([&] {
        while (!writersDone.load())
            CDb::DequeueLogDataAndInsertLogDb();
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kThreads; ++w) {
        // The number w is copied, since the loop changes it while the thread runs; the rest is
        // captured by reference and outlives the threads, which are joined below.
        writers.emplace_back([&, w] {
            for (int i = 0; i < kEntries; ++i) {
                CDb::EnqueueLogData("Gun", 0, QStringLiteral("thread%1").arg(w), "n", QString::number(i));
                // Rounds 0 to 14 add an event, so six threads make 6 * 15 = 90.
                if (i < kEvents
                    && !CDb::UpdateSecurityLogDB(QStringLiteral("E%1").arg(w), "2024-01-01 00:00:00",
                                                 QString::number(i)))
                    ++securityFailures;
                if (i < kTemplates) {
                    _RATE_TEMPLATE t;
                    t.nums = 2;
                    if (!CDb::insertNetTemplate(t))
                        ++templateFailures;
                    CDb::getTemplateNo();
                }
                if (i % 10 == 0)
                    CDb::QuerySecurityLogDB(0, 1 + (w % 2), QStringLiteral("t%1.log").arg(w), "", "");
            }
        });
    }
    for (std::thread &t : writers)
        t.join();
    // Set after the writers are joined, so the drainer runs as long as entries can arrive. It may
    // still stop with some queued, and drainAll() takes those.
    writersDone = true;
    drainer.join();
    drainAll();
    // The finished threads' connections were removed with them.
    EXPECT_EQ(QSqlDatabase::connectionNames().size(), connectionsBefore.size());

    EXPECT_EQ(securityFailures.load(), 0);
    EXPECT_EQ(templateFailures.load(), 0);
    Direct log("log.db");
    EXPECT_EQ(log.scalar("SELECT count(*) FROM Gun").toInt(), kThreads * kEntries);
    // The row count alone would miss one entry lost and another doubled; 240 different pairs such
    // as thread3/17 rule that out.
    EXPECT_EQ(log.scalar("SELECT count(DISTINCT Section || '/' || KeyVal) FROM Gun").toInt(), kThreads * kEntries);

    Direct sec("SecurityLog.db");
    EXPECT_EQ(sec.scalar("SELECT count(DISTINCT id) FROM SecurityLog").toInt(), kThreads * kEvents);
    // With ids counted from 1, 90 different ids and a highest of 90 leave no gap.
    EXPECT_EQ(sec.scalar("SELECT max(id) FROM SecurityLog").toInt(), kThreads * kEvents);

    // Every stored template has its own version with all its rows.
    Direct tmpl("NetTemplate.db");
    const auto versions = tmpl.rows("SELECT version, count(*) FROM net_template GROUP BY version ORDER BY version");
    // The default template of set-up plus 6 * 4 = 24 inserted ones gives 25 versions. Version 1
    // has one row, the others two, from nums = 2.
    ASSERT_EQ(versions.size(), 1 + kThreads * kTemplates);
    for (int i = 0; i < versions.size(); ++i) {
        EXPECT_EQ(versions[i][0].toInt(), i + 1);
        EXPECT_EQ(versions[i][1].toInt(), i == 0 ? 1 : 2);
    }
}
