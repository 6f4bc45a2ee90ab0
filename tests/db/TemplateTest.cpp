// Storing tariff templates as numbered versions.
#include "DbTestSupport.h"

#include <QDateTime>
#include <cstring>

using dbtest::Direct;

namespace {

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
    EXPECT_EQ(CDb::getTemplateNo(), 2);   // the set-up's default is version 1
    _RATE_TEMPLATE t = twoStages();
    ASSERT_TRUE(CDb::insertNetTemplate(t));
    EXPECT_EQ(t.version, 2);
    EXPECT_EQ(CDb::getTemplateNo(), 3);

    Direct d("NetTemplate.db");
    const auto rows = d.rows("SELECT idx, name, nums, stages_code, start_time, end_time, electric_price, "
                             "service_price, service_rate, loss_rate, modfiy_time FROM net_template "
                             "WHERE version = 2 ORDER BY idx");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][1].toString(), "peak");
    EXPECT_EQ(rows[0][4].toInt(), 0);
    EXPECT_EQ(rows[0][5].toInt(), 830);     // 08:30 kept as its hexadecimal digits
    EXPECT_EQ(rows[1][4].toInt(), 830);
    EXPECT_EQ(rows[1][5].toInt(), 2400);
    EXPECT_EQ(rows[1][6].toInt(), 1500);
    EXPECT_EQ(rows[1][8].toInt(), 5);
    EXPECT_EQ(rows[1][9].toInt(), 9800);
    EXPECT_EQ(rows[1][10].toString(),
              QDateTime::fromSecsSinceEpoch(1700000000).toString("yyyy-MM-dd hh:mm:ss"));
}

TEST_F(Templates, StoredTemplateOrEmptyOneIsNotStored)
{
    _RATE_TEMPLATE stored = twoStages();
    stored.version = 5;
    EXPECT_FALSE(CDb::insertNetTemplate(stored));
    EXPECT_EQ(stored.version, 5);

    _RATE_TEMPLATE empty = twoStages();
    empty.nums = 0;
    EXPECT_FALSE(CDb::insertNetTemplate(empty));
    EXPECT_EQ(empty.version, -1);
    EXPECT_EQ(CDb::getTemplateNo(), 2);

    _RATE_TEMPLATE many;   // 48 stages by default; a larger count stores 48
    many.nums = 60;
    ASSERT_TRUE(CDb::insertNetTemplate(many));
    Direct d("NetTemplate.db");
    EXPECT_EQ(d.scalar("SELECT count(*) FROM net_template WHERE version = 2").toInt(), 48);
}

TEST_F(Templates, QuotedNameIsStoredLiterally)
{
    _RATE_TEMPLATE t = twoStages();
    std::strcpy(t.name, "a'b\");--");
    ASSERT_TRUE(CDb::insertNetTemplate(t));
    Direct d("NetTemplate.db");
    EXPECT_EQ(d.scalar("SELECT count(*) FROM net_template WHERE name = ?", {"a'b\");--"}).toInt(), 2);
}
