// The authorisation cache: storing and refreshing entries, the purge of
// refused and passed entries, eviction at the size limit, the two look-ups
// and the masked statement log.
#include "DbTestSupport.h"

#include "records/SysPileParam.h"

#include <QDateTime>

using dbtest::Direct;

namespace {

// The text columns of one cache row as stored. With all four fields empty it means that row() did
// not find exactly one match.
struct CacheRow {
    QString status, expiry, parent, updateTm;
};

class AuthCache : public dbtest::DbTest {
protected:
    // g_SYS_pileparam is global, so its SYS_officetime is set to 0 for every pile before each
    // test. The times expected below come from the test clock alone.
    void SetUp() override
    {
        dbtest::DbTest::SetUp();
        for (auto &p : g_SYS_pileparam)
            p.SYS_officetime = 0;
    }

    // Formats local wall-clock time and appends ".000Z" as plain text, without converting to UTC.
    // Expiries made here are compared with the station's clock on that footing, so a switch to UTC
    // here would shift them by the zone offset.
    static QString isoAt(qint64 secs)
    {
        return QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime).toString("yyyy-MM-ddThh:mm:ss") + ".000Z";
    }

    // Whole seconds of the test clock; the division drops the milliseconds. Time moves through
    // clock.advanceMs, so expected stamps can be compared exactly.
    qint64 now() { return clock.nowMs() / 1000; }

    // Reads the table over its own connection instead of through CDb, so a look-up cannot change
    // what is being checked. Sorting by idTag makes the result independent of the order of
    // writing.
    QStringList tags(int pile)
    {
        Direct d("ocpp_authorization.db");
        QStringList out;
        for (const auto &r : d.rows("SELECT idTag FROM auth_cache_tbl WHERE dc_ac_type = ? ORDER BY idTag", {pile}))
            out << r[0].toString();
        return out;
    }

    // Also reads past CDb. A missing row and a duplicated one both give an empty CacheRow, so a
    // test that expects a status fails in either case.
    CacheRow row(int pile, const QString &idTag)
    {
        Direct d("ocpp_authorization.db");
        const auto r = d.rows("SELECT status, expiryDate, parentIdTag, updateTm FROM auth_cache_tbl "
                              "WHERE dc_ac_type = ? AND idTag = ?",
                              {pile, idTag});
        if (r.size() != 1)
            return {};
        return {r[0][0].toString(), r[0][1].toString(), r[0][2].toString(), r[0][3].toString()};
    }
};

} // namespace

TEST_F(AuthCache, StoresNewEntriesWithDefaults)
{
    // An empty id tag is reported as success (1) although nothing is stored, which the next line
    // confirms.
    EXPECT_EQ(CDb::updateCache(0, "", "Accepted", "", "", 10), 1);
    EXPECT_TRUE(tags(0).isEmpty());
    // An empty parent and "0" both mean no parent and both end up as "0". The tags become "N" and
    // "N0", so each round inserts a new row and does not refresh the first.
    for (const char *parent : {"", "0"}) {
        const QString tag = QStringLiteral("N%1").arg(parent);
        ASSERT_EQ(CDb::updateCache(0, tag, "Accepted", "", parent, 10), 1);
        const CacheRow r = row(0, tag);
        EXPECT_EQ(r.status, "Accepted");
        // An entry that arrives without an expiry gets this far-off date, so the purge of passed
        // entries leaves it alone.
        EXPECT_EQ(r.expiry, "2045-12-30T00:00:00.000Z");
        EXPECT_EQ(r.parent, "0");
        // The first 19 characters are yyyy-MM-ddThh:mm:ss. The write time is stored without the
        // milliseconds that expiries carry.
        EXPECT_EQ(r.updateTm, isoAt(now()).left(19) + "Z");
    }
}

TEST_F(AuthCache, RefreshKeepsStoredParentAndExpiryWhenNewOnesAreUnset)
{
    // Gives the row a real expiry and parent, so that the cases can show which values a later
    // write keeps.
    ASSERT_EQ(CDb::updateCache(0, "TAG", "Accepted", "2030-01-01T00:00:00.000Z", "PARENT", 10), 1);
    struct Case {
        const char *expiry, *parent;
        const char *storedExpiry, *storedParent;
    };
    // The cases build on one another and must stay in this order. The third replaces both values,
    // and the fourth then expects 2031-06-01 and NEWPARENT to survive an expiry of "0" and an
    // empty parent.
    const Case cases[] = {
        {"", "", "2030-01-01T00:00:00.000Z", "PARENT"},
        {"0", "0", "2030-01-01T00:00:00.000Z", "PARENT"},
        {"2031-06-01T00:00:00.000Z", "NEWPARENT", "2031-06-01T00:00:00.000Z", "NEWPARENT"},
        {"0", "", "2031-06-01T00:00:00.000Z", "NEWPARENT"},
    };
    for (const Case &c : cases) {
        // Moves the clock by three seconds so that the new updateTm differs from the last one. A
        // refresh must stamp the row even when expiry and parent stay as they were.
        clock.advanceMs(3000);
        ASSERT_EQ(CDb::updateCache(0, "TAG", "Accepted", c.expiry, c.parent, 10), 1);
        const CacheRow r = row(0, "TAG");
        EXPECT_EQ(r.expiry, c.storedExpiry) << c.expiry;
        EXPECT_EQ(r.parent, c.storedParent) << c.parent;
        EXPECT_EQ(r.updateTm, isoAt(now()).left(19) + "Z");
    }
    // Five writes of the same tag leave one row.
    EXPECT_EQ(tags(0), QStringList({"TAG"}));
}

TEST_F(AuthCache, WritesPurgeRefusedAndPassedEntries)
{
    // Stored at first: the purge runs ahead of the insert, so a refused entry stays until the next
    // write to its pile.
    ASSERT_EQ(CDb::updateCache(0, "BLOCKED", "Blocked", "", "", 10), 1);
    ASSERT_EQ(CDb::updateCache(0, "SOON", "Accepted", isoAt(now() + 60), "", 10), 1);
    ASSERT_EQ(CDb::updateCache(0, "LOOKED", "Accepted", isoAt(now() + 60), "", 10), 1);
    ASSERT_EQ(CDb::updateCache(0, "KEEP", "Accepted", "", "", 10), 1);
    // Refused and soon passed as well, but no later write goes to pile 1, so nothing purges it.
    ASSERT_EQ(CDb::updateCache(1, "OTHER", "Blocked", isoAt(now() + 60), "", 10), 1);
    EXPECT_EQ(tags(0), QStringList({"KEEP", "LOOKED", "SOON"})); // the Blocked one went with the next write

    // 120 seconds take SOON and LOOKED past their 60-second expiries.
    clock.advanceMs(120000);
    CDb::AuthText expiry = {}, parent = {};
    // The look-up also writes "Expired" into the row. SOON is not looked up, so the write of NEW
    // has to remove one entry that was marked and one that has merely passed.
    EXPECT_EQ(CDb::getAuthLocalCache(0, "LOOKED", expiry, parent), "Expired");
    EXPECT_EQ(row(0, "LOOKED").status, "Expired");
    EXPECT_EQ(CDb::getAuthLocalCache(0, "KEEP", expiry, parent), "Accepted");

    ASSERT_EQ(CDb::updateCache(0, "NEW", "Accepted", "", "", 10), 1);
    EXPECT_EQ(tags(0), QStringList({"KEEP", "NEW"}));
    EXPECT_EQ(tags(1), QStringList({"OTHER"})); // the other pile is untouched
}

TEST_F(AuthCache, FullCacheEvictsEveryEntryOfTheOldestSecond)
{
    // Three entries at three seconds: the oldest goes.
    for (const char *tag : {"A", "B", "C"}) {
        // With a limit of 3, A, B and C are stamped at seconds 0, 1 and 2 and fill the cache.
        ASSERT_EQ(CDb::updateCache(0, tag, "Accepted", "", "", 3), 1);
        clock.advanceMs(1000);
    }
    ASSERT_EQ(CDb::updateCache(1, "P1", "Accepted", "", "", 3), 1); // other pile, older than D
    ASSERT_EQ(CDb::updateCache(0, "D", "Accepted", "", "", 3), 1);
    EXPECT_EQ(tags(0), QStringList({"B", "C", "D"}));

    // Two entries share the oldest second: both go.
    clock.advanceMs(1000);
    // B moves from second 1 to second 4, which leaves C, at second 2, as the oldest.
    ASSERT_EQ(CDb::updateCache(0, "B", "Accepted", "", "", 3), 1); // refresh: B newest now
    Direct d("ocpp_authorization.db");
    // Copies C's write time to D, so that both share the oldest second without relying on how fast
    // the test runs.
    ASSERT_TRUE(d.exec("UPDATE auth_cache_tbl SET updateTm = (SELECT updateTm FROM auth_cache_tbl "
                       "WHERE idTag = 'C') WHERE idTag = 'D'"));
    clock.advanceMs(1000);
    // Eviction goes by the stamp, not by a number of rows: C and D both leave to make room for E,
    // and the pile ends with two entries, one below its limit.
    ASSERT_EQ(CDb::updateCache(0, "E", "Accepted", "", "", 3), 1);
    EXPECT_EQ(tags(0), QStringList({"B", "E"}));
    EXPECT_EQ(tags(1), QStringList({"P1"}));

    // Maximum 0: nothing can be stored and nothing changes.
    EXPECT_EQ(CDb::updateCache(0, "F", "Accepted", "", "", 0), 0);
    EXPECT_EQ(tags(0), QStringList({"B", "E"}));
}

TEST_F(AuthCache, LookUpsTellAbsentTagsApart)
{
    ASSERT_EQ(CDb::updateCache(0, "TAG", "Accepted", "2040-01-01T00:00:00.000Z", "PARENT", 10), 1);
    const QString written = row(0, "TAG").updateTm;

    // The "keep" texts reveal whether a failed look-up writes to its outputs.
    CDb::AuthText expiry = "keep", parent = "keep", updateTm = "keep";
    // The same absent tag is "Invalid" to this look-up and "Notfind" to the newer one, so callers
    // cannot swap the two without changing their comparisons.
    EXPECT_EQ(CDb::getAuthLocalCache(0, "NONE", expiry, parent), "Invalid");
    EXPECT_EQ(CDb::getAuthLocalCache_new(0, "NONE", expiry, parent, updateTm), "Notfind");
    // TAG exists in pile 0 only; a look-up does not fall back to another pile.
    EXPECT_EQ(CDb::getAuthLocalCache_new(1, "TAG", expiry, parent, updateTm), "Notfind");
    EXPECT_STREQ(expiry, "keep");
    EXPECT_STREQ(updateTm, "keep");

    EXPECT_EQ(CDb::getAuthLocalCache_new(0, "TAG", expiry, parent, updateTm), "Accepted");
    EXPECT_STREQ(expiry, "2040-01-01T00:00:00.000Z");
    EXPECT_STREQ(parent, "PARENT");
    EXPECT_EQ(QString(updateTm), written);

    // An expiry the station cannot read counts as passed.
    Direct d("ocpp_authorization.db");
    // The text is 20 characters long, as many as yyyy-MM-ddThh:mm:ssZ has, so it is the content
    // and not the length that cannot be read. The stored status is still Accepted at this point.
    ASSERT_TRUE(d.exec("UPDATE auth_cache_tbl SET expiryDate = 'never-never-never-xx'"));
    EXPECT_EQ(CDb::getAuthLocalCache(0, "TAG", expiry, parent), "Expired");
}

TEST_F(AuthCache, ClearEmptiesOnlyItsPile)
{
    ASSERT_EQ(CDb::updateCache(0, "A", "Accepted", "", "", 10), 1);
    ASSERT_EQ(CDb::updateCache(1, "B", "Accepted", "", "", 10), 1);
    // Both piles share one table, so the clearing has to select by dc_ac_type.
    CDb::clearCache(0);
    EXPECT_TRUE(tags(0).isEmpty());
    EXPECT_EQ(tags(1), QStringList({"B"}));
}

TEST_F(AuthCache, StatementLogShowsIdTagsMasked)
{
    // Entries other tests left in the queue are already in this log.
    const int before = Direct("log.db").scalar("SELECT coalesce(max(id), 0) FROM Platform").toInt();
    const QString tag = QStringLiteral("04A1B2C3D4E5F6");
    ASSERT_EQ(CDb::updateCache(0, tag, "Accepted", "", "PARENT1234", 10), 1);
    ASSERT_EQ(CDb::updateCache(0, tag, "Accepted", "", "", 10), 1);
    CDb::clearCache(0);
    // Log entries pass through a queue; without draining it the rows might not be in log.db yet.
    drainAll();
    Direct log("log.db");
    // Only rows above the highest id seen at the start belong to this test. Ordering by id gives
    // the order in which the statements were logged.
    const auto rows = log.rows("SELECT Section, KeyName, KeyVal FROM Platform WHERE id > ? ORDER BY id", {before});
    QStringList sections;
    for (const auto &r : rows) {
        sections << r[0].toString();
        EXPECT_EQ(r[1].toString(), "sql");
        const QString value = r[2].toString();
        EXPECT_TRUE(value.startsWith("[ ") && value.endsWith(" ]")) << value.toStdString();
        EXPECT_FALSE(value.contains(tag)) << value.toStdString();
        EXPECT_FALSE(value.contains("PARENT1234")) << value.toStdString();
    }
    // Purge and insert, purge and refresh, then the clearing.
    EXPECT_EQ(sections, QStringList({"updateCache", "updateCache", "updateCache", "updateCache", "clearCache"}));
    // Row 1 is the insert that follows the first purge. The 14-character tag keeps its first two
    // and last two characters, with ten asterisks between them.
    EXPECT_TRUE(rows[1][2].toString().contains("'04**********F6'"));
}
