// The platform's time conversions with the process time zone fixed and the
// clock injected: offsets in whole minutes, zoned texts, BCD times, tariff
// times, white-list validity and time differences.
#include "CvoskUtil.h"

#include "FakeClock.h"
#include "ScopedZone.h"

#include <QByteArray>
#include <QDateTime>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

using testsupport::FakeClock;
using testsupport::ScopedClock;
using testsupport::ScopedZone;

namespace {

// Reads the fields in whatever zone the process has at the moment of the call, so under the
// fixture's UTC zone the result is also the UTC epoch in milliseconds.
qint64 localMs(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toMSecsSinceEpoch();
}

class VoskTimeTest : public ::testing::Test {
protected:
    // Declaration order matters: the clock's start value comes from localMs(), which needs the
    // zone already set, and the scoped clock needs the clock to exist.
    ScopedZone zone{"UTC"};
    FakeClock clock{localMs(2024, 3, 5, 10, 0, 0)};
    ScopedClock scoped{clock};
    char out[CvoskUtil::TIME_TEXT_SIZE] = {};
};

} // namespace

TEST_F(VoskTimeTest, PlatformTimeToLocalDisplayTime)
{
    struct Case {
        const char *utc;
        int minutes;
        const char *local; // "" for an unreadable text
    };
    // The offset is added and carried through the calendar: 23:30 plus 480 minutes is 31:30, so
    // 07:30 on the next day, which is 1 March because 29 February exists in 2024. A text with its
    // own zone goes to UTC first: 05:00 at +0530 is 23:30 the day before.
    const Case cases[] = {
        {"2024-02-29T23:30:00", 480, "2024-03-01 07:30:00"},
        {"2024-02-29T23:30:00", 330, "2024-03-01 05:00:00"},
        {"2024-02-29T23:30:00", -180, "2024-02-29 20:30:00"},
        {"2024-02-29T23:30:00", -300, "2024-02-29 18:30:00"},
        {"2023-12-31T23:59:59Z", 1, "2024-01-01 00:00:59"},
        {"2024-02-29T23:30:00.250Z", 480, "2024-03-01 07:30:00"},
        // a text with its own zone is converted with it
        {"2024-03-01T07:30:00+08:00", 480, "2024-03-01 07:30:00"},
        {"2024-03-01T05:00:00+0530", 0, "2024-02-29 23:30:00"},
        {"2024-02-29T18:30:00-05:00", 330, "2024-03-01 05:00:00"},
        // malformed
        {"2023-02-29T23:30:00", 480, ""},
        {"2024-13-01T00:00:00", 0, ""},
        {"2024-02-29T24:00:00", 0, ""},
        {"2024-02-29 23:30:00", 0, ""},
        {"2024-02-29T23:30", 0, ""},
        {"not a time at all!!!", 0, ""},
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        // The fill makes an untouched or unterminated buffer fail the comparison. A malformed text
        // must therefore write an empty string, and it still returns 1.
        std::memset(out, 'x', sizeof out);
        EXPECT_EQ(CvoskUtil::transUTCtimeToLocaltime(c.utc, out, c.minutes), 1);
        EXPECT_STREQ(out, c.local) << c.utc << " " << c.minutes;
    }
    // the station's own zone plays no part
    ScopedZone kolkata("Asia/Kolkata");
    CvoskUtil::transUTCtimeToLocaltime("2024-02-29T23:30:00", out, 480);
    EXPECT_STREQ(out, "2024-03-01 07:30:00");
}

TEST_F(VoskTimeTest, ZonedTextsCarryTheOffsetInMinutes)
{
    struct Case {
        int minutes;
        const char *now;
    };
    // Each row has the same 10:00 of the clock, so the offset only labels the time. 330 becomes
    // +0530 (5 * 60 + 30), and -30 must keep its minus sign although its hour part is zero.
    const Case cases[] = {
        {480, "2024-03-05T10:00:00+0800"},  {330, "2024-03-05T10:00:00+0530"}, {-180, "2024-03-05T10:00:00-0300"},
        {-300, "2024-03-05T10:00:00-0500"}, {0, "2024-03-05T10:00:00+0000"},   {-30, "2024-03-05T10:00:00-0030"},
    };
    for (const Case &c : cases) {
        CvoskUtil::getCurrentTime(out, c.minutes);
        EXPECT_STREQ(out, c.now) << c.minutes;
    }

    // a record text and BCD bytes, labelled, not shifted
    EXPECT_EQ(CvoskUtil::transTimeStringToUTCtime("2024-03-05 09:15:07", out, 330), 1);
    EXPECT_STREQ(out, "2024-03-05T09:15:07+0530");
    // Each BCD byte holds two decimal digits, the century first: 0x20 0x24 is the year 2024, then
    // month 02, day 29 and 23:30:00.
    const unsigned char leap[7] = {0x20, 0x24, 0x02, 0x29, 0x23, 0x30, 0x00};
    EXPECT_EQ(CvoskUtil::transLocalTimeToUTCtime(leap, out, 480), 1);
    EXPECT_STREQ(out, "2024-02-29T23:30:00+0800");

    // years before 2018 write nothing
    std::strcpy(out, "kept");
    // The last second before 2018. With the first second of 2018 below it pins the limit from both
    // sides.
    const unsigned char old[7] = {0x20, 0x17, 0x12, 0x31, 0x23, 0x59, 0x59};
    EXPECT_EQ(CvoskUtil::transLocalTimeToUTCtime(old, out, 480), 0);
    EXPECT_EQ(CvoskUtil::transTimeStringToUTCtime("2017-12-31 23:59:59", out, 480), 0);
    EXPECT_EQ(CvoskUtil::transTimeStringToUTCtime("", out, 480), 0);
    EXPECT_STREQ(out, "kept");
    const unsigned char first[7] = {0x20, 0x18, 0x01, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(CvoskUtil::transLocalTimeToUTCtime(first, out, -300), 1);
    EXPECT_STREQ(out, "2018-01-01T00:00:00-0500");

    // a station epoch less the offset
    const unsigned int epoch = unsigned(localMs(2024, 3, 1, 7, 30, 0) / 1000);
    // 07:30 less 480 minutes is 23:30 on 29 February, and less 330 minutes is 02:00 on the same
    // day. Unlike the texts above, these are shifted and carry no zone.
    CvoskUtil::transTimeDataToUTCtime(epoch, out, 480);
    EXPECT_STREQ(out, "2024-02-29T23:30:00");
    CvoskUtil::transTimeDataToUTCtime(epoch, out, 330);
    EXPECT_STREQ(out, "2024-03-01T02:00:00");

    std::memset(out, 'x', sizeof out);
    CvoskUtil::getLocalCurTime(out, 1);
    EXPECT_STREQ(out, "2024-03-05 10:00:00");
    // The text takes 19 characters. The rest of the buffer was filled with 'x', so this holds only
    // if the call zeroes it to its full size.
    EXPECT_EQ(std::string(out + 19, sizeof out - 19), std::string(sizeof out - 19, '\0'));
    CvoskUtil::getLocalCurTime(out, 0);
    EXPECT_STREQ(out, "2024-03-05T10:00:00");
}

TEST_F(VoskTimeTest, FieldsDifferencesAndValidity)
{
    // The separators differ from those of the other texts here and still parse. struct tm counts
    // years from 1900 and months from 0, hence 124 and 2.
    const struct tm t = CvoskUtil::convertTimeStrToTmStruct("2024/03/05-10.01.30");
    EXPECT_EQ(t.tm_year, 124);
    EXPECT_EQ(t.tm_mon, 2);
    EXPECT_EQ(t.tm_mday, 5);
    EXPECT_EQ(t.tm_hour, 10);
    EXPECT_EQ(t.tm_min, 1);
    EXPECT_EQ(t.tm_sec, 30);
    // Fields beyond the end of a short text stay 0, even the day, which is no valid day of a
    // month.
    const struct tm cut = CvoskUtil::convertTimeStrToTmStruct("2024-03");
    EXPECT_EQ(cut.tm_year, 124);
    EXPECT_EQ(cut.tm_mon, 2);
    EXPECT_EQ(cut.tm_mday, 0);
    EXPECT_EQ(cut.tm_sec, 0);

    struct Diff {
        const char *from;
        const char *to;
        long long seconds;
    };
    // The result is "to" minus "from", so it can be negative. 28 February 23:00 to 1 March 01:00
    // is 26 hours because the leap day lies between. An empty text on either side gives 0.
    const Diff diffs[] = {
        {"2024-03-05 10:00:00", "2024-03-05 10:01:30", 90},
        {"2024-03-05T10:01:30", "2024-03-05T10:00:00", -90},
        {"2024-02-28 23:00:00", "2024-03-01 01:00:00", 26 * 3600},
        {"", "2024-03-05 10:00:00", 0},
        {"2024-03-05 10:00:00", "", 0},
    };
    for (const Diff &d : diffs)
        EXPECT_EQ(CvoskUtil::CalculateTimeDifference(d.from, d.to), d.seconds) << d.from << " " << d.to;
    {
        // wall-clock fields: a daylight-saving change of the process zone does not enter
        ScopedZone berlin("Europe/Berlin");
        // Berlin skips from 02:00 to 03:00 that night, so only two hours really pass, yet the
        // fields differ by three.
        EXPECT_EQ(CvoskUtil::CalculateTimeDifference("2024-03-31 01:00:00", "2024-03-31 04:00:00"), 3 * 3600);
    }

    // A text that is too short or empty falls back to the current time, with no offset applied.
    const unsigned int now = unsigned(clock.nowMs() / 1000);
    EXPECT_EQ(CvoskUtil::convertWhiteListTimeToTimestamp("2024030512000", 480), now); // 13 digits
    EXPECT_EQ(CvoskUtil::convertWhiteListTimeToTimestamp("", 480), now);
    const unsigned int noon = unsigned(localMs(2024, 3, 5, 12, 0, 0) / 1000);
    EXPECT_EQ(CvoskUtil::convertWhiteListTimeToTimestamp("20240305120000", 0), noon);
    // Here the offset is added to the time read as UTC: 480 minutes give noon + 28800 s, and -330
    // give noon - 19800 s. A text of full length with month 13 gives 0 instead of the current
    // time.
    EXPECT_EQ(CvoskUtil::convertWhiteListTimeToTimestamp("20240305120000", 480), noon + 480 * 60);
    EXPECT_EQ(CvoskUtil::convertWhiteListTimeToTimestamp("20240305120000", -330), noon - 330 * 60);
    EXPECT_EQ(CvoskUtil::convertWhiteListTimeToTimestamp("20241305120000", 480), 0u);
}

TEST_F(VoskTimeTest, TariffTimesBothWays)
{
    struct Case {
        const char *text;
        int word;
    };
    // The decimal digits become the hex digits of the word, so "930" is 0x0930 and not 930. Digits
    // after the fourth are ignored, and an empty text gives 0.
    const Case toWord[] = {{"", 0},          {"0", 0x0000},    {"930", 0x0930},  {"0930", 0x0930},
                           {"2400", 0x2400}, {"1230", 0x1230}, {"12305", 0x1230}};
    for (const Case &c : toWord)
        EXPECT_EQ(CvoskUtil::convertTemplateTimeToTimeInterval(c.text), c.word) << c.text;
    // The way back writes four digits, so 0 becomes "0000"; the shorter spellings above do not
    // come back as they were.
    const Case toText[] = {{"0730", 0x0730}, {"2400", 0x2400}, {"0000", 0}};
    for (const Case &c : toText) {
        char text[CvoskUtil::TEMPLATE_TIME_SIZE];
        EXPECT_EQ(CvoskUtil::convertTimeIntervalToTemplateTime(c.word, text), 1);
        EXPECT_STREQ(text, c.text);
    }
}
