// Storing tariff templates as numbered versions.
#include "CvoskUtil.h"
#include "DbConnection.h"
#include "DbTestSupport.h"

#include <QDateTime>
#include <QFile>
#include <cstring>

using dbtest::Direct;

namespace {

// Stores tariff templates, reads them back and compares them with fresh downloads. A template
// becomes one row per stage under a common version number, one above the highest stored; in
// memory, version -1 marks a template not stored yet. Most tests start from this two-stage sample,
// whose stages meet at 08:30 and run to 24:00, and change a single thing in it. They build on the
// default template that the set-up stores as version 1, so the first insert gives version 2. The
// last test covers only the conversion between time texts and words.
_RATE_TEMPLATE twoStages()
{
    _RATE_TEMPLATE t;
    std::strcpy(t.name, "peak");
    t.nums = 2;
    t.loss_rate = 9800;
    t.stages[0] = {1, 1200, 300, 0, rateTimeWord(0), rateTimeWord(8 * 60 + 30)};
    t.stages[1] = {2, 1500, 400, 5, rateTimeWord(8 * 60 + 30), rateTimeWord(24 * 60)};
    return t;
}

class Templates : public dbtest::DbTest {};

} // namespace

TEST_F(Templates, NewTemplateGetsNextVersionOneRowPerStage)
{
    EXPECT_EQ(CDb::getTemplateNo(), 2); // the set-up's default is version 1
    _RATE_TEMPLATE t = twoStages();
    ASSERT_TRUE(CDb::insertNetTemplate(t));
    EXPECT_EQ(t.version, 2);
    EXPECT_EQ(CDb::getTemplateNo(), 3);

    Direct d("NetTemplate.db");
    const auto rows = d.rows("SELECT idx, name, nums, stages_code, start_time, end_time, electric_price, "
                             "service_price, service_rate, loss_rate, modfiy_time FROM net_template "
                             "WHERE version = 2 ORDER BY idx");
    // One row for each stage in use, so the unused entries of the stage array are not stored.
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][1].toString(), "peak");
    EXPECT_EQ(rows[0][4].toInt(), 0);
    EXPECT_EQ(rows[0][5].toInt(), 830); // 08:30 kept as its hexadecimal digits
    EXPECT_EQ(rows[1][4].toInt(), 830);
    EXPECT_EQ(rows[1][5].toInt(), 2400);
    EXPECT_EQ(rows[1][6].toInt(), 1500);
    EXPECT_EQ(rows[1][8].toInt(), 5);
    EXPECT_EQ(rows[1][9].toInt(), 9800);
    // The expected text goes through the same local-time conversion, so the check does not depend
    // on the machine's time zone.
    EXPECT_EQ(rows[1][10].toString(), QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy-MM-dd hh:mm:ss"));
}

TEST_F(Templates, StoredTemplateOrEmptyOneIsNotStored)
{
    _RATE_TEMPLATE stored = twoStages();
    // Any version other than -1 says the template is already stored. The insert refuses it and
    // leaves the number alone.
    stored.version = 5;
    EXPECT_FALSE(CDb::insertNetTemplate(stored));
    EXPECT_EQ(stored.version, 5);

    _RATE_TEMPLATE empty = twoStages();
    empty.nums = 0;
    EXPECT_FALSE(CDb::insertNetTemplate(empty));
    EXPECT_EQ(empty.version, -1);
    EXPECT_EQ(CDb::getTemplateNo(), 2);

    // More stages than the record holds is refused, not cut; 48 is stored whole.
    _RATE_TEMPLATE tooMany;
    tooMany.nums = 49;
    EXPECT_FALSE(CDb::insertNetTemplate(tooMany));
    EXPECT_EQ(tooMany.version, -1);
    EXPECT_EQ(CDb::getTemplateNo(), 2);
    _RATE_TEMPLATE full;
    // A template as constructed uses all 48 stages, the largest count accepted.
    ASSERT_EQ(full.nums, 48);
    ASSERT_TRUE(CDb::insertNetTemplate(full));
    Direct d("NetTemplate.db");
    EXPECT_EQ(d.scalar("SELECT count(*) FROM net_template WHERE version = 2").toInt(), 48);
}

TEST_F(Templates, FailingStageInsertStoresNothing)
{
    {
        Direct d("NetTemplate.db");
        // Lets the stage with idx 0 in and refuses the one with idx 1, so the failure comes when
        // part of the template has already been written and must be undone.
        ASSERT_TRUE(d.exec("CREATE TRIGGER refuse_second BEFORE INSERT ON net_template WHEN NEW.idx = 1 "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    _RATE_TEMPLATE t = twoStages();
    EXPECT_FALSE(CDb::insertNetTemplate(t));
    // The version is set only when the store succeeds. A template that kept a number here would be
    // refused as already stored on the next try.
    EXPECT_EQ(t.version, -1);
    Direct d("NetTemplate.db");
    EXPECT_EQ(d.scalar("SELECT count(*) FROM net_template").toInt(), 1); // the default only
    EXPECT_EQ(CDb::getTemplateNo(), 2);
}

TEST_F(Templates, LoadsNewestOrGivenVersionWithTimeWords)
{
    _RATE_TEMPLATE t = twoStages();
    ASSERT_TRUE(CDb::insertNetTemplate(t));

    _RATE_TEMPLATE newest;
    // Minus one asks for the newest version, any other number for exactly that one.
    ASSERT_TRUE(CDb::getLastOrAssignNetTemplate(newest, -1));
    EXPECT_EQ(newest.version, 2);
    EXPECT_STREQ(newest.name, "peak");
    EXPECT_EQ(newest.nums, 2);
    EXPECT_EQ(newest.loss_rate, 9800);
    EXPECT_EQ(newest.stages[0].start_time, 0x0000);
    EXPECT_EQ(newest.stages[0].end_time, 0x0830);
    EXPECT_EQ(newest.stages[1].start_time, 0x0830);
    EXPECT_EQ(newest.stages[1].end_time, 0x2400);
    EXPECT_EQ(newest.stages[1].electric_price, 1500u);
    EXPECT_EQ(newest.stages[1].service_price, 400u);
    EXPECT_EQ(newest.stages[1].service_rate, 5u);
    EXPECT_EQ(newest.stages[1].stages_code, 2);
    // Stages after the last row keep what they held.
    EXPECT_EQ(newest.stages[2].start_time, rateTimeWord(60));

    _RATE_TEMPLATE first;
    ASSERT_TRUE(CDb::getLastOrAssignNetTemplate(first, 1));
    EXPECT_STREQ(first.name, "default");
    EXPECT_EQ(first.stages[0].electric_price, 50000u);
    EXPECT_EQ(first.stages[0].end_time, 0x2400);

    _RATE_TEMPLATE none;
    EXPECT_FALSE(CDb::getLastOrAssignNetTemplate(none, 7));
    EXPECT_EQ(none.version, -1);

    // A 15-byte name is kept whole with its terminator.
    _RATE_TEMPLATE longName = twoStages();
    std::strcpy(longName.name, "fifteen-chars-x");
    ASSERT_TRUE(CDb::insertNetTemplate(longName));
    _RATE_TEMPLATE back;
    ASSERT_TRUE(CDb::getLastOrAssignNetTemplate(back, -1));
    EXPECT_STREQ(back.name, "fifteen-chars-x");
}

TEST_F(Templates, EqualDownloadsAreNotStoredAgain)
{
    _RATE_TEMPLATE t = twoStages();
    // The comparison is with the newest stored version, here the default.
    EXPECT_FALSE(CDb::CheckNetTemplate(t)); // differs from the default
    ASSERT_TRUE(CDb::insertNetTemplate(t));

    _RATE_TEMPLATE renamed = twoStages();
    std::strcpy(renamed.name, "other");
    // The name plays no part in the comparison, so a renamed tariff is not a new one.
    EXPECT_TRUE(CDb::CheckNetTemplate(renamed));

    _RATE_TEMPLATE reordered = twoStages();
    std::swap(reordered.stages[0], reordered.stages[1]);
    // Stages match whatever their order in the array.
    EXPECT_TRUE(CDb::CheckNetTemplate(reordered));

    struct Case {
        const char *what;
        void (*change)(_RATE_TEMPLATE &);
    };
    // Each case changes one field of the stored template, so a failure names the field that the
    // comparison skips.
    const Case differing[] = {
        {"stage count", [](_RATE_TEMPLATE &x) { x.nums = 1; }},
        {"loss rate", [](_RATE_TEMPLATE &x) { x.loss_rate = 10000; }},
        {"start time", [](_RATE_TEMPLATE &x) { x.stages[1].start_time = 0x0900; }},
        {"end time", [](_RATE_TEMPLATE &x) { x.stages[0].end_time = 0x0900; }},
        {"stage code", [](_RATE_TEMPLATE &x) { x.stages[0].stages_code = 9; }},
        {"energy price", [](_RATE_TEMPLATE &x) { x.stages[1].electric_price = 1501; }},
        {"service price", [](_RATE_TEMPLATE &x) { x.stages[1].service_price = 1; }},
        {"service rate", [](_RATE_TEMPLATE &x) { x.stages[0].service_rate = 1; }},
    };
    for (const Case &c : differing) {
        _RATE_TEMPLATE d = twoStages();
        c.change(d);
        EXPECT_FALSE(CDb::CheckNetTemplate(d)) << c.what;
    }

    // The download flow: compare, store only a differing template.
    int stored = 0;
    // Works on copies, so the templates declared above keep their version of -1 whatever an insert
    // does.
    for (_RATE_TEMPLATE download : {twoStages(), renamed, reordered}) {
        if (!CDb::CheckNetTemplate(download) && CDb::insertNetTemplate(download))
            ++stored;
    }
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(CDb::getTemplateNo(), 3);

    _RATE_TEMPLATE next = twoStages();
    next.stages[1].electric_price = 2000;
    ASSERT_FALSE(CDb::CheckNetTemplate(next));
    ASSERT_TRUE(CDb::insertNetTemplate(next));
    EXPECT_EQ(next.version, 3);
    EXPECT_EQ(CDb::getTemplateNo(), 4);
    EXPECT_EQ(CDb::currentTemplateVersion(), 3);
}

TEST_F(Templates, DeleteOneVersionOrAll)
{
    _RATE_TEMPLATE t = twoStages();
    ASSERT_TRUE(CDb::insertNetTemplate(t));
    ASSERT_TRUE(CDb::deleteNetTemplate(2));
    // The number of a deleted newest version is given out again, as the next number follows from
    // what is still stored; with nothing left it is 1.
    EXPECT_EQ(CDb::getTemplateNo(), 2);
    ASSERT_TRUE(CDb::deleteNetTemplate(-1));
    EXPECT_EQ(CDb::getTemplateNo(), 1);
    _RATE_TEMPLATE none;
    EXPECT_FALSE(CDb::getLastOrAssignNetTemplate(none, -1));
    // With no template stored nothing can be equal, so the first download would be stored.
    EXPECT_FALSE(CDb::CheckNetTemplate(none));
}

TEST_F(Templates, QuotedNameIsStoredLiterally)
{
    _RATE_TEMPLATE t = twoStages();
    // Holds a single quote, a double quote and a comment mark, which would end the statement early
    // if the name were pasted into the SQL text. Two rows match because each stage row repeats the
    // name.
    std::strcpy(t.name, "a'b\");--");
    ASSERT_TRUE(CDb::insertNetTemplate(t));
    Direct d("NetTemplate.db");
    EXPECT_EQ(d.scalar("SELECT count(*) FROM net_template WHERE name = ?", {"a'b\");--"}).toInt(), 2);
}

// The version asked on every charge-record store is read from the file once
// and again only after a store, a delete or a new file; each answer is the
// one the file gives.
TEST_F(Templates, VersionIsReadOnceAndAgainAfterEveryChange)
{
    int reads = 0;
    // Counts the sessions reported for the template database, told apart by the address of its
    // family object. An answer given from memory opens none.
    DbSession::setObserver([&reads](const CDbFamily &family) {
        if (&family == &CDb::NetTemplateDb)
            ++reads;
    });
    // The observer refers to the local counter, so it must be removed before the counter goes,
    // also when an ASSERT leaves the test early. Declared after the counter, this object is
    // destroyed first.
    struct Reset {
        ~Reset() { DbSession::setObserver(nullptr); }
    } reset;

    EXPECT_EQ(CDb::currentTemplateVersion(), 1);
    EXPECT_EQ(CDb::currentTemplateVersion(), 1);
    EXPECT_EQ(reads, 1);

    _RATE_TEMPLATE t = twoStages();
    ASSERT_TRUE(CDb::insertNetTemplate(t));
    // Set to zero after the insert, whose own sessions are not what is measured.
    reads = 0;
    EXPECT_EQ(CDb::getTemplateNo(), 3);
    EXPECT_EQ(CDb::currentTemplateVersion(), 2);
    EXPECT_EQ(reads, 0) << "the store told the version";

    ASSERT_TRUE(CDb::deleteNetTemplate(2));
    EXPECT_EQ(CDb::currentTemplateVersion(), 1);
    t = twoStages();
    ASSERT_TRUE(CDb::insertNetTemplate(t));
    EXPECT_EQ(CDb::currentTemplateVersion(), 2);

    // A file made anew holds only the default template.
    DbSession::closeThreadConnections();
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(tree.path(QStringLiteral("../db/NetTemplate.db") + QLatin1String(suffix)));
    ASSERT_EQ(CDb::initNetTemplateDB(), 1);
    EXPECT_EQ(CDb::currentTemplateVersion(), 1);
}

TEST(TemplateTimes, TextAndWordConvertBothWays)
{
    // Only the first four digits count, so 083059 loses its seconds, and shorter texts are filled
    // with zeros on the left: 930 is 09:30. A pair with a character that is no digit counts as 00,
    // so 12x5 gives 0x1200.
    const struct {
        const char *text;
        int word;
    } toWord[] = {
        {"", 0},       {"1030", 0x1030}, {"0000", 0},        {"2400", 0x2400}, {"930", 0x0930},
        {"5", 0x0005}, {"45", 0x0045},   {"083059", 0x0830}, {"ab30", 0x0030}, {"12x5", 0x1200},
    };
    for (const auto &c : toWord)
        EXPECT_EQ(CvoskUtil::convertTemplateTimeToTimeInterval(c.text), c.word) << c.text;
    EXPECT_EQ(CvoskUtil::convertTemplateTimeToTimeInterval(nullptr), 0);

    const struct {
        int word;
        const char *text;
    } toText[] = {{0x1030, "1030"}, {0x0000, "0000"}, {0x2400, "2400"}, {0x0905, "0905"}, {0x2359, "2359"}};
    for (const auto &c : toText) {
        char buffer[8];
        // Filled with a visible character, so a missing terminator shows up as extra text in the
        // comparison.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(CvoskUtil::convertTimeIntervalToTemplateTime(c.word, buffer), 1);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(CvoskUtil::convertTemplateTimeToTimeInterval(buffer), c.word);
    }
}
