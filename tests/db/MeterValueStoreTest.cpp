// OCPP 1.6 offline meter values: requests round-trip with their sampled
// values, replay oldest first, and stay stored until confirmed.
#include "DbTestSupport.h"

#include "records/SysPileParam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

using dbtest::Direct;

namespace {

// Drives the store for meter-value requests through save, load, confirm, give-up and delete, and
// checks the SQLite file behind it over a direct connection. Requests built by request() are saved
// under a local transaction number and loaded back by that number or, for the idle load, by
// connector. A successful load leaves its request in the file and hands out the id that a later
// confirm or give-up needs. The tests share the global offline send setting, which decides whether
// marked requests are handed out or dropped, so TearDown puts it back.
class MeterValues : public dbtest::DbTest {
protected:
    // Read while the fixture is constructed, before a test body can change the setting. googletest
    // builds a new fixture for each test, so each one captures its own value.
    uint8_t saved = g_SYS_pileparam[0].offlineMetervaluesSendEnable;
    void TearDown() override { g_SYS_pileparam[0].offlineMetervaluesSendEnable = saved; }

    // Fills every sample from its index, so that a shifted or swapped column shows on reading
    // back. Sample 3 of connector 2 gets the value "3.2", context 3, format 1, measurand 3,
    // location 3 and unit 37. The tests go up to 40 samples; they count on the entries past the
    // given number being empty, because an empty value ends the list.
    static _OCPP16_DATA_09_REQ request(int connector, int64_t tx, const char *stamp, int samples)
    {
        _OCPP16_DATA_09_REQ r;
        r.connectorId = connector;
        r.transactionId = tx;
        copyText(r.timestamp, stamp);
        for (int i = 0; i < samples; ++i) {
            char value[16];
            std::snprintf(value, sizeof value, "%d.%d", i, connector);
            copyText(r.sampledValue[i].value, value);
            r.sampledValue[i].context = i % 8;
            r.sampledValue[i].format = i % 2;
            r.sampledValue[i].measurand = i;
            r.sampledValue[i].phase = -1;
            r.sampledValue[i].location = i % 5;
            // Counts down while measurand counts up, so a mix-up of the two would show in every
            // entry except number 20, where both are 20.
            r.sampledValue[i].unit = 40 - i;
        }
        return r;
    }
    static int rows(const char *table)
    {
        // A table name cannot be bound as an SQL parameter, so it goes into the text; callers pass
        // literals.
        Direct d("ocpp16_metervalue.db");
        return d.scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toInt();
    }
};

} // namespace

// Compares a full request field by field, then covers the edges: a gap in the samples, no samples,
// and stored texts longer than the fields they are loaded into.
TEST_F(MeterValues, FortySampledValuesRoundTripInOrder)
{
    const _OCPP16_DATA_09_REQ in = request(2, 17, "2024-05-01T10:00:00Z", 40);
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(9, in, 0), 1);
    EXPECT_EQ(rows("MeterValues_sampledValue"), 40);

    _OCPP16_DATA_09_REQ out;
    // Starts at a value the save did not store, so the check for 0 below proves that the load
    // wrote the flag.
    unsigned char flag = 7;
    qint64 id = 0;
    ASSERT_EQ(CDb::loadOCPP16_MeterValue(9, out, flag, id), 1);
    EXPECT_GT(id, 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(out.connectorId, 2);
    EXPECT_EQ(out.transactionId, 17);
    EXPECT_STREQ(out.timestamp, "2024-05-01T10:00:00Z");
    for (int i = 0; i < 40; ++i) {
        const _OCPP16_SAMPLEDVALUE &a = in.sampledValue[i], &b = out.sampledValue[i];
        EXPECT_STREQ(b.value, a.value) << i;
        EXPECT_EQ(b.context, a.context) << i;
        EXPECT_EQ(b.format, a.format) << i;
        EXPECT_EQ(b.measurand, a.measurand) << i;
        EXPECT_EQ(b.phase, a.phase) << i;
        EXPECT_EQ(b.location, a.location) << i;
        EXPECT_EQ(b.unit, a.unit) << i;
    }

    // The first empty value ends the list; texts are cut to their fields.
    _OCPP16_DATA_09_REQ gap = request(1, 0, "", 3);
    // Of the samples 0.1, 1.1 and 2.1 the middle one is blanked: the load has to return 0.1
    // followed by an empty entry.
    gap.sampledValue[1].value[0] = 0;
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(10, gap, 0), 1);
    // A request without samples still counts as one: both its save and its load return 1.
    _OCPP16_DATA_09_REQ empty = request(1, 0, "", 0);
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(11, empty, 0), 1);
    {
        Direct d("ocpp16_metervalue.db");
        // Inserted directly, because the request's own fields could not carry texts this long to
        // the save. The 40 letters come back as 31 and the 20 digits as 15.
        ASSERT_TRUE(d.exec("INSERT INTO MeterValues_req (localTransaction, connectorId, transactionId, timestamp) "
                           "VALUES (12, 1, 5, ?)",
                           {QString(40, 'T')}));
        // sampledValueId holds the id of the owning request. max(id) finds the row inserted just
        // above, as nothing else writes to the file meanwhile.
        ASSERT_TRUE(d.exec("INSERT INTO MeterValues_sampledValue (sampledValueId, sampledValue) "
                           "SELECT max(id), ? FROM MeterValues_req",
                           {QString(20, '9')}));
    }
    // Without the clear, samples left from the 40-entry load could hide or fake the end of the
    // list checked below.
    out.clear();
    ASSERT_EQ(CDb::loadOCPP16_MeterValue(10, out, flag, id), 1);
    EXPECT_STREQ(out.sampledValue[0].value, "0.1");
    EXPECT_EQ(out.sampledValue[1].value[0], 0);
    out.clear();
    ASSERT_EQ(CDb::loadOCPP16_MeterValue(11, out, flag, id), 1);
    EXPECT_EQ(out.sampledValue[0].value[0], 0);
    out.clear();
    ASSERT_EQ(CDb::loadOCPP16_MeterValue(12, out, flag, id), 1);
    EXPECT_EQ(QByteArray(out.timestamp), QByteArray(31, 'T'));
    EXPECT_EQ(QByteArray(out.sampledValue[0].value), QByteArray(15, '9'));
}

TEST_F(MeterValues, RequestStaysUntilConfirmedAcrossFailedSendsAndARestart)
{
    // Both requests share local transaction 5, so only the order of storing decides which one a
    // load returns.
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(5, request(1, 0, "first", 2), 0), 1);
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(5, request(1, 0, "second", 2), 0), 1);

    _OCPP16_DATA_09_REQ out;
    unsigned char flag = 0;
    qint64 first = 0, again = 0;
    ASSERT_EQ(CDb::loadOCPP16_MeterValue(5, out, flag, first), 1);
    EXPECT_STREQ(out.timestamp, "first");
    // The send failed: nothing was confirmed, the same request comes again.
    out.clear();
    ASSERT_EQ(CDb::loadOCPP16_MeterValue(5, out, flag, again), 1);
    EXPECT_EQ(again, first);
    EXPECT_STREQ(out.timestamp, "first");

    // A restart: set-up again, and the next load from another thread.
    CDb::initAllDb();
    // A plain int is enough: the worker writes it before it ends, and wait() returns before it is
    // read here.
    int loaded = 0;
    QThread *worker = QThread::create([&] {
        _OCPP16_DATA_09_REQ r;
        unsigned char f = 0;
        qint64 id = 0;
        loaded = CDb::loadOCPP16_MeterValue(5, r, f, id) == 1 && id == first && QByteArray(r.timestamp) == "first";
    });
    worker->start();
    worker->wait();
    delete worker;
    EXPECT_EQ(loaded, 1);

    ASSERT_EQ(CDb::confirmOCPP16_MeterValue(first), 1);
    // The confirm takes the request's samples along with it: two requests of two samples made four
    // rows, and the second request's two remain.
    EXPECT_EQ(rows("MeterValues_sampledValue"), 2);
    out.clear();
    qint64 second = 0;
    ASSERT_EQ(CDb::loadOCPP16_MeterValue(5, out, flag, second), 1);
    EXPECT_STREQ(out.timestamp, "second");
    ASSERT_EQ(CDb::confirmOCPP16_MeterValue(second), 1);
    out.clear();
    EXPECT_EQ(CDb::loadOCPP16_MeterValue(5, out, flag, second), 0);
    EXPECT_EQ(rows("MeterValues_req"), 0);
    EXPECT_EQ(rows("MeterValues_sampledValue"), 0);

    // A confirm does not wait for the disk, but this thread's next store does.
    DbSession s(CDb::ocpp16MeterValue);
    ASSERT_TRUE(s.isOpen());
    QSqlQuery q(s.db());
    // SQLite keeps synchronous per connection, and 2 means FULL. It is asked on the thread that
    // ran the confirms, after them, so a lower level left over from a confirm would show.
    ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA synchronous")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2) << "stores left without full durability";
}

// The last argument of the save marks a request as stored offline. With the setting at 1 a marked
// request is handed out like the others, with its flag; with 0 the load drops it and moves on.
TEST_F(MeterValues, OfflineMarkedRequestsFollowTheSendSetting)
{
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(3, request(1, 8, "a", 1), 0), 1);
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(3, request(1, 8, "b", 1), 1), 1);
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(3, request(1, 8, "c", 1), 0), 1);
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(4, request(2, 9, "other", 1), 1), 1);

    g_SYS_pileparam[0].offlineMetervaluesSendEnable = 1;
    _OCPP16_DATA_09_REQ out;
    unsigned char flag = 0;
    qint64 id = 0;
    ASSERT_EQ(CDb::loadOCPP16_MeterValue(3, out, flag, id), 1);
    ASSERT_EQ(CDb::confirmOCPP16_MeterValue(id), 1);
    out.clear();
    ASSERT_EQ(CDb::loadOCPP16_MeterValue(3, out, flag, id), 1);
    EXPECT_STREQ(out.timestamp, "b");
    EXPECT_EQ(flag, 1);

    g_SYS_pileparam[0].offlineMetervaluesSendEnable = 0;
    out.clear();
    // b was loaded but not confirmed, so it is still stored when this load starts. Of the four
    // requests a was confirmed and b is dropped here, which leaves c and the marked one of
    // transaction 4.
    ASSERT_EQ(CDb::loadOCPP16_MeterValue(3, out, flag, id), 1);
    EXPECT_STREQ(out.timestamp, "c");
    EXPECT_EQ(flag, 0);
    // Only that transaction's offline requests were dropped.
    EXPECT_EQ(rows("MeterValues_req"), 2);
    EXPECT_EQ(rows("MeterValues_sampledValue"), 2);
}

// The idle load searches by connector instead of local transaction and passes over transaction ids
// 0 and -1. The request with id 21 is no match either, since it belongs to connector 4.
TEST_F(MeterValues, IdleLoadTakesOnlyKnownTransactionsOfTheConnector)
{
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(1, request(3, 0, "zero", 1), 0), 1);
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(1, request(3, -1, "minus", 1), 0), 1);
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(1, request(4, 21, "gun4", 1), 0), 1);
    _OCPP16_DATA_09_REQ out;
    unsigned char flag = 0;
    qint64 id = 0;
    EXPECT_EQ(CDb::loadOCPP16_MeterValue_Idle(out, flag, 3, id), 0);
    // Passing over is not deleting: all three requests are still there.
    EXPECT_EQ(rows("MeterValues_req"), 3);

    ASSERT_EQ(CDb::saveOCPP16_MeterValue(2, request(3, 17, "known", 1), 0), 1);
    ASSERT_EQ(CDb::loadOCPP16_MeterValue_Idle(out, flag, 3, id), 1);
    EXPECT_STREQ(out.timestamp, "known");
    EXPECT_EQ(out.transactionId, 17);
    EXPECT_EQ(rows("MeterValues_req"), 4); // kept until confirmed
    ASSERT_EQ(CDb::confirmOCPP16_MeterValue(id), 1);
    EXPECT_EQ(CDb::loadOCPP16_MeterValue_Idle(out, flag, 3, id), 0);

    // Three requests are left at this point, two under local transaction 1 and one for connector
    // 4. Both kinds of load must come back empty after the delete.
    EXPECT_EQ(CDb::deleteOCPP16_MeterValue(), 1);
    EXPECT_EQ(CDb::loadOCPP16_MeterValue_Idle(out, flag, 4, id), 0);
    EXPECT_EQ(CDb::loadOCPP16_MeterValue(1, out, flag, id), 0);
}

TEST_F(MeterValues, SaveIsAllOrNothingAndTextsAreLiteral)
{
    {
        Direct d("ocpp16_metervalue.db");
        // The trigger refuses the fourth of five samples, so the save fails partway. Empty tables
        // afterwards show that the request row and the earlier samples were undone too.
        ASSERT_TRUE(d.exec("CREATE TRIGGER refuse BEFORE INSERT ON MeterValues_sampledValue "
                           "WHEN NEW.sampledValue = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    _OCPP16_DATA_09_REQ r = request(1, 5, "t", 5);
    copyText(r.sampledValue[3].value, "bad");
    EXPECT_EQ(CDb::saveOCPP16_MeterValue(1, r, 0), 0);
    EXPECT_EQ(rows("MeterValues_req"), 0);
    EXPECT_EQ(rows("MeterValues_sampledValue"), 0);

    // Quotes and SQL words in a text have to come back unchanged, which holds as long as the store
    // binds its values and does not paste them into the statement.
    _OCPP16_DATA_09_REQ q = request(1, 5, "x'); DROP TABLE t; --", 1);
    copyText(q.sampledValue[0].value, "1'); --\"");
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(1, q, 0), 1);
    _OCPP16_DATA_09_REQ out;
    unsigned char flag = 0;
    qint64 id = 0;
    ASSERT_EQ(CDb::loadOCPP16_MeterValue(1, out, flag, id), 1);
    EXPECT_STREQ(out.timestamp, "x'); DROP TABLE t; --");
    EXPECT_STREQ(out.sampledValue[0].value, "1'); --\"");
}

TEST_F(MeterValues, UnopenableFileFailsEveryOperation)
{
    // The file has to go first, as mkpath cannot create a folder where a file stands. SQLite
    // cannot open a folder as a database, so each call below must report 0.
    ASSERT_TRUE(QFile::remove(tree.path("../db/ocpp16_metervalue.db")));
    ASSERT_TRUE(QDir().mkpath(tree.path("../db/ocpp16_metervalue.db")));
    _OCPP16_DATA_09_REQ out;
    unsigned char flag = 0;
    qint64 id = 0;
    EXPECT_EQ(CDb::saveOCPP16_MeterValue(1, request(1, 1, "t", 1), 0), 0);
    EXPECT_EQ(CDb::loadOCPP16_MeterValue(1, out, flag, id), 0);
    EXPECT_EQ(CDb::loadOCPP16_MeterValue_Idle(out, flag, 1, id), 0);
    EXPECT_EQ(CDb::confirmOCPP16_MeterValue(1), 0);
    EXPECT_EQ(CDb::deleteOCPP16_MeterValue(), 0);
}

TEST_F(MeterValues, ThousandsStoredForSeveralGunsDrainInEachGunsOrderOnce)
{
    // Every request here is saved with the offline mark, and with the setting at 0 the loads would
    // drop them.
    g_SYS_pileparam[0].offlineMetervaluesSendEnable = 1;
    constexpr int kGuns = 6;
    constexpr int kPerGun = 500;
    // The request number is the outer loop, so the guns' rows lie interleaved in the file and a
    // load cannot get the right order from neighbouring rows.
    for (int n = 0; n < kPerGun; ++n)
        for (int g = 1; g <= kGuns; ++g) {
            const QByteArray stamp = QByteArray::number(n);
            ASSERT_EQ(CDb::saveOCPP16_MeterValue(unsigned(100 + g), request(g, 50 + g, stamp.constData(), 4), 1), 1);
        }
    ASSERT_EQ(rows("MeterValues_req"), kGuns * kPerGun);

    // The guns take turns; each gun's own requests come oldest first.
    int next[kGuns + 1] = {};
    QSet<qint64> seen;
    // Ends after a full round in which no gun had a request. A load that wrongly returned 0 would
    // also end it, which the per-gun totals after the loop catch.
    for (bool any = true; any;) {
        any = false;
        for (int g = 1; g <= kGuns; ++g) {
            _OCPP16_DATA_09_REQ out;
            unsigned char flag = 0;
            qint64 id = 0;
            if (CDb::loadOCPP16_MeterValue(unsigned(100 + g), out, flag, id) != 1)
                continue;
            any = true;
            ASSERT_FALSE(seen.contains(id)) << "request " << id << " loaded after its confirmation";
            seen.insert(id);
            ASSERT_EQ(out.connectorId, g);
            // The timestamp is the request's running number within its gun, so next[g] is both the
            // count so far and the stamp expected now.
            ASSERT_EQ(QByteArray(out.timestamp), QByteArray::number(next[g])) << "gun " << g;
            ASSERT_STREQ(out.sampledValue[3].value, QByteArray("3." + QByteArray::number(g)).constData());
            ++next[g];
            ASSERT_EQ(CDb::confirmOCPP16_MeterValue(id), 1);
        }
    }
    for (int g = 1; g <= kGuns; ++g)
        EXPECT_EQ(next[g], kPerGun) << "gun " << g;
    EXPECT_EQ(rows("MeterValues_req"), 0);
    EXPECT_EQ(rows("MeterValues_sampledValue"), 0);
}

// Three threads store 250 requests each while this thread loads and confirms, so the write-ahead
// log grows and is read at the same time. Its size is sampled after each load.
TEST_F(MeterValues, WriteAheadLogStaysBoundedWhileGunsStoreAndTheReplayDrains)
{
    g_SYS_pileparam[0].offlineMetervaluesSendEnable = 1;
    const QString wal = tree.path("../db/ocpp16_metervalue.db-wal");
    constexpr int kGuns = 3;
    constexpr int kPerGun = 250;
    std::atomic<int> stored{0};
    std::atomic<bool> failed{false};
    std::vector<std::unique_ptr<QThread>> guns;
    for (int g = 1; g <= kGuns; ++g) {
        // g is captured by value because the loop changes it while the thread runs.
        guns.emplace_back(QThread::create([&, g] {
            for (int n = 0; n < kPerGun; ++n) {
                if (CDb::saveOCPP16_MeterValue(unsigned(g), request(g, g, "t", 37), 1) != 1)
                    failed = true;
                // Counted even after a failed save; otherwise the loop waiting for 750 would never
                // end.
                ++stored;
            }
        }));
        guns.back()->start();
    }
    qint64 peak = 0;
    int confirmed = 0;
    const auto drainOne = [&] {
        for (int g = 1; g <= kGuns; ++g) {
            _OCPP16_DATA_09_REQ out;
            unsigned char flag = 0;
            qint64 id = 0;
            if (CDb::loadOCPP16_MeterValue(unsigned(g), out, flag, id) == 1 && CDb::confirmOCPP16_MeterValue(id) == 1)
                ++confirmed;
            // A new QFileInfo each time avoids a cached size; a missing file counts as 0.
            peak = std::max(peak, QFileInfo(wal).size());
        }
    };
    while (stored.load() < kGuns * kPerGun)
        drainOne();
    for (auto &t : guns)
        t->wait();
    // An empty table also ends the loop, so a lost request shows up as a wrong count and not as a
    // hang.
    while (confirmed < kGuns * kPerGun && rows("MeterValues_req") > 0)
        drainOne();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(confirmed, kGuns * kPerGun);
    // Proves that the log was found at this path; a missing file would pass the upper limit with a
    // peak of 0.
    EXPECT_GT(peak, 0);
    EXPECT_LE(peak, CDbFamily::kWalLimitBytes) << "log peaked at " << peak << " bytes";
}

// A request the central system refused at every attempt stays stored,
// marked, and no load hands it out again, nor a later request of its charge
// (another charge's goes), until it is offered again; a file of the layout
// before the mark gets its column at set-up, its requests waiting as before.
TEST_F(MeterValues, AGivenUpRequestStaysMarkedAndIsPassedOver)
{
    {
        Direct d("ocpp16_metervalue.db");
        // Rebuilds the table without the givenUp column, which the set-up call below has to add
        // while keeping the row "old".
        ASSERT_TRUE(d.exec("DROP TABLE MeterValues_req"));
        ASSERT_TRUE(d.exec("CREATE TABLE MeterValues_req (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                           "localTransaction INTEGER DEFAULT -1, connectorId INTEGER DEFAULT -1, "
                           "transactionId INTEGER DEFAULT -1, timestamp TEXT DEFAULT NULL, offlineFlag INTEGER "
                           "DEFAULT 0)"));
        ASSERT_TRUE(d.exec("INSERT INTO MeterValues_req (localTransaction, connectorId, transactionId, timestamp) "
                           "VALUES (5, 2, 31, 'old')"));
        ASSERT_TRUE(d.exec("PRAGMA user_version = 0")); // files of that layout kept no version
    }
    ASSERT_TRUE(CDb::initOcpp16MeterValueTable());
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(5, request(2, 31, "new", 1), 0), 1);
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(6, request(2, 32, "other charge", 1), 0), 1);

    _OCPP16_DATA_09_REQ out;
    unsigned char flag = 0;
    qint64 id = 0;
    ASSERT_EQ(CDb::loadOCPP16_MeterValue(5, out, flag, id), 1);
    EXPECT_STREQ(out.timestamp, "old");
    const qint64 old = id;
    ASSERT_EQ(CDb::giveUpOCPP16_MeterValue(old), 1);
    // Transaction 5 has two requests stored, "old" and "new": with false both count, with true
    // just one.
    EXPECT_EQ(CDb::unsentOCPP16_MeterValues(5, true), 1);
    EXPECT_EQ(CDb::unsentOCPP16_MeterValues(5, false), 2);
    out.clear();
    EXPECT_EQ(CDb::loadOCPP16_MeterValue(5, out, flag, id), 0) << "the charge's next waits behind the given-up one";
    ASSERT_EQ(CDb::loadOCPP16_MeterValue_Idle(out, flag, 2, id), 1);
    EXPECT_STREQ(out.timestamp, "other charge") << "the given-up charge is passed over, another's goes";
    ASSERT_EQ(CDb::confirmOCPP16_MeterValue(id), 1);
    EXPECT_EQ(CDb::loadOCPP16_MeterValue_Idle(out, flag, 2, id), 0);
    {
        Direct d("ocpp16_metervalue.db");
        // Only "old" carries the mark. "new" is held back because of it but keeps 0, so lifting
        // that one mark frees both.
        EXPECT_EQ(d.scalar("SELECT group_concat(timestamp || ':' || givenUp) FROM MeterValues_req").toString(),
                  QStringLiteral("old:%1,new:0").arg(CDb::METER_VALUE_REFUSED));
    }

    // offered again: the charge's requests in their order
    EXPECT_EQ(CDb::reofferOCPP16_MeterValues(), 1);
    for (const char *stamp : {"old", "new"}) {
        out.clear();
        ASSERT_EQ(CDb::loadOCPP16_MeterValue(5, out, flag, id), 1);
        EXPECT_STREQ(out.timestamp, stamp);
        ASSERT_EQ(CDb::confirmOCPP16_MeterValue(id), 1);
    }
    EXPECT_EQ(CDb::loadOCPP16_MeterValue(5, out, flag, id), 0);
    // "old" was confirmed in the loop, so its id no longer matches a row.
    EXPECT_EQ(CDb::giveUpOCPP16_MeterValue(old), 0) << "no such request";
}
