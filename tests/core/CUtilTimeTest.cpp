/*
 * Checks CUtil's time and tariff helpers against fixed inputs. Time texts pass through normalise,
 * which returns the rewritten text for comparison; a text that cannot be read must yield the
 * current time, so the test with such rows installs a fake clock first. The packed clock bytes are
 * read from a fake clock too. For tariffs, platformTemplate builds a source template from time
 * spans, and the test compares the 48 half-hour stages it expands to, including those that must
 * stay as they were.
 */
#include "records/RateTemplate.h"
#include "runtime/CUtil.h"

#include "FakeClock.h"

#include <QDateTime>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>

using testsupport::FakeClock;
using testsupport::ScopedClock;

namespace {

// Reads the fields as local time. The fallback results show the clock's local wall time with a Z
// behind it, so building the clock the same way keeps the expected texts valid in whatever zone
// the test machine runs.
qint64 clockMs(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toMSecsSinceEpoch();
}

std::string normalise(const char *in, int offset)
{
    char out[32];
    // The result is 24 characters, so the zero that ends it must be written by the call; on a
    // buffer of zeros a missing one would go unnoticed.
    std::memset(out, 'x', sizeof out);
    // The return value is 1 for null, short and unparsable input too, so it cannot be used to tell
    // a converted text from a fallback to now.
    EXPECT_EQ(CUtil::transUTCtimeToStdtime(in, out, offset), 1);
    return out;
}

} // namespace

TEST(CUtilTime, NormalisesCentralSystemTimeTexts)
{
    FakeClock fake(clockMs(2025, 6, 7, 8, 9, 10));
    ScopedClock installed(fake);
    struct Case {
        const char *in;
        // Minutes, added after the text's own zone is taken out: 10:20:30.500+01:00 with 120 goes
        // to 09:20:30, then to 11:20:30. That row also loses its fraction, as does the one with
        // just two digits, while .987654 before a Z is cut to .987.
        int offset;
        const char *out;
    } cases[] = {
        {"2024-05-01T10:20:30Z", 0, "2024-05-01T10:20:30.000Z"},
        {"2024-05-01T10:20:30Z", 60, "2024-05-01T11:20:30.000Z"},
        {"2024-05-01T10:20:30.987654Z", 0, "2024-05-01T10:20:30.987Z"},
        {"2024-05-01T10:20:30.98Z", 0, "2024-05-01T10:20:30.000Z"},
        {"2024-05-01 10:20:30", 0, "2024-05-01T10:20:30.000Z"},
        {"2024-05-01t10:20:30z", 0, "2024-05-01T10:20:30.000Z"},
        // Zone offsets are applied, then the offset argument.
        {"2024-05-01T10:20:30+08:00", 0, "2024-05-01T02:20:30.000Z"},
        {"2024-05-01T10:20:30-05:00", 0, "2024-05-01T15:20:30.000Z"},
        {"2024-05-01T10:20:30.500+01:00", 120, "2024-05-01T11:20:30.000Z"},
        {"2024-05-01T10:20:30+14:00", 0, "2024-04-30T20:20:30.000Z"},
        {"2024-05-01T10:20:30-14:00", 0, "2024-05-02T00:20:30.000Z"},
        // An offset beyond +-14:00 is no zone: unparsable, now.
        {"2024-05-01T10:20:30+14:30", 60, "2025-06-07T08:09:10.000Z"},
        {"2024-05-01T10:20:30-99:00", 0, "2025-06-07T08:09:10.000Z"},
        {"2024-05-01T10:20:30+2147483647", 0, "2025-06-07T08:09:10.000Z"},
        // Too short: now plus the offset; unparsable: now without it.
        {"2024-05-01T10:20", 60, "2025-06-07T09:09:10.000Z"},
        {nullptr, 0, "2025-06-07T08:09:10.000Z"},
        {"this is not a date!!", 60, "2025-06-07T08:09:10.000Z"},
        {"2024-05+01T10:20:30Z", 0, "2025-06-07T08:09:10.000Z"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(normalise(c.in, c.offset), c.out) << (c.in ? c.in : "(null)") << " offset " << c.offset;
}

// The text is a clock reading: local daylight-saving changes neither refuse a
// wall time the local clock skips nor swallow the offset across a repeated hour.
TEST(CUtilTime, NormalisationIgnoresLocalDaylightSaving)
{
    const QByteArray previous = qgetenv("TZ");
    // An empty TZ and an unset one both read back as an empty array but mean different zones to
    // the C library, so the difference is remembered for the restore.
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library keeps its zone data until told to read TZ again, hence a call after the change
    // and another after the restore.
    tzset();
    const std::string skipped = normalise("2024-03-31T02:30:00Z", 0);
    // Berlin passes 02:30 twice on this date. Adding 60 minutes in local time could land on the
    // second 02:30, while plain clock arithmetic gives 03:30.
    const std::string repeated = normalise("2024-10-27T02:30:00Z", 60);
    if (hadTz)
        qputenv("TZ", previous);
    else
        qunsetenv("TZ");
    tzset();
    EXPECT_EQ(skipped, "2024-03-31T02:30:00.000Z");
    EXPECT_EQ(repeated, "2024-10-27T03:30:00.000Z");
}

TEST(CUtilTime, PackedClockAndDateCheck)
{
    FakeClock fake(clockMs(2024, 5, 1, 10, 20, 30));
    ScopedClock installed(fake);
    uint8_t out[8] = {};
    CUtil::getCurrentTime(out);
    // Two decimal digits per byte: 2024 becomes 0x20 0x24, then month, day, hour, minute and
    // second. The last byte is the constant 0xFF, which the zeroed buffer proves was written.
    const uint8_t expected[8] = {0x20, 0x24, 0x05, 0x01, 0x10, 0x20, 0x30, 0xFF};
    EXPECT_EQ(std::memcmp(out, expected, 8), 0);

    const QString fmt = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ");
    EXPECT_TRUE(CUtil::checkDateTimeFormat("2024-05-01T10:20:30.123Z", fmt));
    // The format is 24 characters long, and text after that length does not count.
    EXPECT_TRUE(CUtil::checkDateTimeFormat("2024-05-01T10:20:30.123Zjunk after 24", fmt));
    EXPECT_FALSE(CUtil::checkDateTimeFormat("2024-13-01T10:20:30.123Z", fmt));
    EXPECT_FALSE(CUtil::checkDateTimeFormat("", fmt));
    EXPECT_FALSE(CUtil::checkDateTimeFormat(nullptr, fmt));
}

namespace {

// Stage n, counted from 1, gets the price 100 * n, so a price of 100 in the expanded result marks
// a stage taken from the first span. Times carry hours and minutes as decimal digits in hex:
// 0x0815 is 08:15.
_RATE_TEMPLATE platformTemplate(std::initializer_list<std::pair<uint16_t, uint16_t>> spans)
{
    _RATE_TEMPLATE t;
    t.nums = 0;
    t.version = 7;
    t.loss_rate = 9800;
    for (const auto &span : spans) {
        _RATE_STAGE &st = t.stages[t.nums];
        st.stages_code = uint8_t(t.nums + 1);
        st.electric_price = 100u * (t.nums + 1);
        st.service_price = 10u * (t.nums + 1);
        st.service_rate = t.nums + 1;
        st.start_time = span.first;
        st.end_time = span.second;
        ++t.nums;
    }
    return t;
}

} // namespace

TEST(CUtilTime, TariffExpansion)
{
    struct Case {
        const char *name;
        std::initializer_list<std::pair<uint16_t, uint16_t>> spans;
        bool ok;
        // Half-hour indexes: 08:00 is 8 * 2 = 16 and 12:00 is 24. A start of 08:15 lies inside
        // slot 16, so filling begins at 17.
        int firstFilled, endFilled; // stages [first, end) take segment 1
    };
    const Case cases[] = {
        {"whole day", {{0x0000, 0x2400}}, true, 0, 48},
        {"morning", {{0x0800, 0x1200}}, true, 16, 24},
        {"quarter past counts from next half hour", {{0x0815, 0x1200}}, true, 17, 24},
        {"evening", {{0x2200, 0x2400}}, true, 44, 48},
        {"empty span accepted", {{0x1000, 0x1000}}, true, 0, 0},
        {"reversed span refused", {{0x1000, 0x0900}}, false, 0, 0},
    };
    for (const Case &c : cases) {
        _RATE_TEMPLATE local;
        local.stages[5].electric_price = 4242; // untouched stages keep their content
        const _RATE_TEMPLATE platform = platformTemplate(c.spans);
        EXPECT_EQ(CUtil::net2LocalTemplate(platform, local), c.ok) << c.name;
        const int32_t version = local.version;
        const uint16_t lossRate = local.loss_rate;
        // Version and loss rate are expected in the refused case as well: a false result does not
        // mean the local template was left alone.
        EXPECT_EQ(version, 7) << c.name;
        EXPECT_EQ(lossRate, 9800) << c.name;
        for (int k = 0; k < 48; ++k) {
            const bool filled = k >= c.firstFilled && k < c.endFilled;
            const uint32_t expect = filled ? 100u : (k == 5 ? 4242u : 0u);
            const uint32_t price = local.stages[k].electric_price;
            EXPECT_EQ(price, expect) << c.name << " stage " << k;
        }
        // Slot 16 starts at 16 * 30 = 480 minutes, 08:00. The whole-day span starts at 0x0000, so
        // copying its start time along with the prices would show here.
        const uint16_t kept = local.stages[16].start_time;
        EXPECT_EQ(kept, 0x0800) << "stage times are kept";
    }

    _RATE_TEMPLATE tooMany = platformTemplate({{0x0000, 0x0030}});
    // One more than the 48 stages of a day; the single span itself is valid, so the count alone
    // must cause the refusal.
    tooMany.nums = 49;
    _RATE_TEMPLATE local;
    EXPECT_FALSE(CUtil::net2LocalTemplate(tooMany, local));
}
