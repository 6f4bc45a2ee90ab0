// The Qor SOC-strategy plan: slots by start time, at most 50, and the plan
// replaced as a whole or not at all.
#include "DbTestSupport.h"

#include <cstring>

using dbtest::Direct;

namespace {

// Each argument lands in the field a test reads back; soc returns as socLimit. maxConnectorPW(n)
// gives a reference to the numbered field, so maxConnectorPW(2) sets maxConnectorPW2. A start text
// longer than the array is cut.
_OCPP16_DATA_06Data_mID04 entry(const char *start, int duration, int soc, int id = 1)
{
    _OCPP16_DATA_06Data_mID04 e;
    e.chargingProfileId = id;
    e.maxPowerW = 60000;
    e.maxConnectorPW(2) = 30000;
    e.maxConnectorPW(12) = 12000;
    std::strncpy(e.startDateTime, start, sizeof e.startDateTime - 1);
    e.duration = duration;
    e.maxBattery = soc;
    return e;
}

class QorPlan : public dbtest::DbTest {};

} // namespace

TEST_F(QorPlan, SlotsFromStartTexts)
{
    // 08:30:00 is 8 * 3600 + 30 * 60 = 30600, and the end is start plus duration. The end is not
    // wrapped at midnight: 79200 + 10800 stays 90000. Malformed texts do not reject the entry;
    // their slot starts at 0.
    const struct {
        const char *start;
        int duration;
        int startSec;
        int endSec;
    } cases[] = {
        {"08:30:00", 3600, 30600, 34200}, {"22:00:00", 10800, 79200, 90000}, // runs over midnight
        {"8:30:00", 600, 0, 600}, // shorter than 8 characters
        {"08-30-00", 600, 0, 600}, // not three parts
        {"0x:30:00", 60, 1800, 1860}, // a part that is no number counts 0
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(CDb::replace_OCPPProfileQOR_Data({entry(c.start, c.duration, 80)}));
        QList<_QOR_SOC_strategy_Type> slots_;
        ASSERT_EQ(CDb::get_OCPPProfileQOR_Data_SOC(slots_), 1) << c.start;
        EXPECT_EQ(slots_[0].socLimit, 80);
        EXPECT_EQ(slots_[0].startSec, c.startSec) << c.start;
        EXPECT_EQ(slots_[0].endSec, c.endSec) << c.start;
    }
}

TEST_F(QorPlan, OrderedByTimeAtMostFifty)
{
    ASSERT_TRUE(CDb::delete_OCPPProfileQOR_Data());
    QList<_OCPP16_DATA_06Data_mID04> read;
    QList<_QOR_SOC_strategy_Type> soc;
    // Put in beforehand to show that the read clears the list even when the table is empty.
    read.append(entry("01:00:00", 1, 1));
    EXPECT_EQ(CDb::get_OCPPProfileQOR_Data(read), 0);
    EXPECT_TRUE(read.isEmpty());
    EXPECT_EQ(CDb::get_OCPPProfileQOR_Data_SOC(soc), 0);

    // Saved out of order, with the hour as the id, so the ids read back show the sorting. Each
    // save adds an entry and keeps the others.
    ASSERT_TRUE(CDb::save_OCPPProfileQOR_Data(entry("09:00:00", 60, 90, 9)));
    ASSERT_TRUE(CDb::save_OCPPProfileQOR_Data(entry("07:00:00", 60, 70, 7)));
    ASSERT_TRUE(CDb::save_OCPPProfileQOR_Data(entry("13:00:00", 60, 30, 13)));
    ASSERT_EQ(CDb::get_OCPPProfileQOR_Data(read), 3);
    EXPECT_EQ(read[0].chargingProfileId, 7);
    EXPECT_EQ(read[1].chargingProfileId, 9);
    EXPECT_EQ(read[2].chargingProfileId, 13);
    EXPECT_STREQ(read[0].startDateTime, "07:00:00");
    EXPECT_EQ(read[0].maxPowerW, 60000);
    EXPECT_EQ(read[0].maxConnectorPW2, 30000);
    EXPECT_EQ(read[0].maxConnectorPW12, 12000);
    EXPECT_EQ(read[0].maxConnectorPW1, 0);

    QList<_OCPP16_DATA_06Data_mID04> sixty;
    // The hour is i % 24 and the minute is i, so entry 30 starts at 06:30 after entry 23 at 23:23:
    // the input is not in time order. Both reads must stop at 50 of the 60.
    for (int i = 0; i < 60; ++i)
        sixty.append(entry(QByteArray::number(i % 24)
                               .rightJustified(2, '0')
                               .append(':')
                               .append(QByteArray::number(i).rightJustified(2, '0'))
                               .append(":00")
                               .constData(),
                           60, i, i));
    ASSERT_TRUE(CDb::replace_OCPPProfileQOR_Data(sixty));
    EXPECT_EQ(CDb::get_OCPPProfileQOR_Data(read), 50);
    EXPECT_EQ(CDb::get_OCPPProfileQOR_Data_SOC(soc), 50);
    for (int i = 1; i < soc.size(); ++i)
        EXPECT_LE(soc[i - 1].startSec, soc[i].startSec);
}

TEST_F(QorPlan, ReplacementIsAllOrNothing)
{
    ASSERT_TRUE(CDb::replace_OCPPProfileQOR_Data({entry("07:00:00", 60, 70), entry("09:00:00", 60, 90)}));
    Direct d("chargingProfile.db");
    // 999 only marks the entry to refuse. It is the second of three, so the old plan is already
    // deleted and one new entry written when the insert fails.
    ASSERT_TRUE(d.exec("CREATE TRIGGER refuse BEFORE INSERT ON charging_QOR_profile WHEN NEW.maxBattery = 999 "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(CDb::replace_OCPPProfileQOR_Data(
        {entry("01:00:00", 60, 10), entry("02:00:00", 60, 999), entry("03:00:00", 60, 30)}));
    ASSERT_TRUE(d.exec("DROP TRIGGER refuse"));
    QList<_QOR_SOC_strategy_Type> soc;
    // The two old slots are back, and the entry for 01:00:00 has not stayed behind.
    ASSERT_EQ(CDb::get_OCPPProfileQOR_Data_SOC(soc), 2);
    EXPECT_EQ(soc[0].socLimit, 70);
    EXPECT_EQ(soc[1].socLimit, 90);
}
