// The energy totals screen's rules without widgets: kWh texts from integer
// Wh, the row-pair layout of the day table, the meter-replacement entry and
// the register move.
#include "EnergyTotals.h"

#include <gtest/gtest.h>

#include <limits>

using namespace energytotals;

// Pins down the arithmetic behind the energy totals screen with no widget or database: Wh counts
// become kWh texts, a month is laid out as pairs of day and energy rows, typed kWh entries become
// Wh, and a register is carried from one replacement base to another. dayTable() takes today's
// date as an argument and fetches each energy through a callback, so the tests control both and
// can record which days were asked for.
TEST(EnergyTotalsRules, KWhTextsAreExactForEveryRegister)
{
    // The lowest qint64 has no positive counterpart, so code that negates the value before
    // splitting it would overflow on the last row.
    const struct {
        qint64 wh;
        const char *text;
    } cases[] = {
        {0, "0.000"},
        {999, "0.999"},
        {12500, "12.500"},
        {-250, "-0.250"},
        {16777217, "16777.217"}, // one past what single precision holds exactly
        {4294967295LL, "4294967.295"},
        {std::numeric_limits<qint64>::min(), "-9223372036854775.808"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kWhText(c.wh), QLatin1String(c.text)) << c.wh;
}

TEST(EnergyTotalsRules, ThirtyOneDaysFillFivePairsOfSevenDays)
{
    // March 2024 viewed on the 15th; day d delivered d * 100 Wh, day 5 dropped.
    QList<int> asked;
    // Ten rows make five pairs and eight columns leave seven days beside the label, so day d sits
    // in pair (d - 1) / 7, column (d - 1) % 7 + 1: day 15 is pair 2, column 1, with its energy in
    // g[5][1].
    const Grid g =
        dayTable(2024, 3, 10, 8, QDate(2024, 3, 15), QStringLiteral("Day"), QStringLiteral("kWh"), [&](int day) {
            asked << day;
            // A negative day shows as 0.000 in the table, while kWhText() alone keeps the sign.
            return day == 5 ? -200 : day * 100;
        });
    ASSERT_EQ(g.size(), 10);
    for (int pair = 0; pair < 5; ++pair) {
        EXPECT_EQ(g[2 * pair][0], QLatin1String("Day")) << pair;
        EXPECT_EQ(g[2 * pair + 1][0], QLatin1String("kWh")) << pair;
        for (int c = 1; c < 8; ++c) {
            const int day = pair * 7 + c;
            EXPECT_EQ(g[2 * pair][c], day <= 31 ? QString::number(day) : QString()) << day;
        }
    }
    EXPECT_EQ(g[1][1], QLatin1String("0.100"));
    EXPECT_EQ(g[1][5], QLatin1String("0.000")) << "a dropped register reads 0";
    EXPECT_EQ(g[3][1], QLatin1String("0.800"));
    EXPECT_EQ(g[3][7], QLatin1String("1.400"));
    EXPECT_EQ(g[5][1], QLatin1String("1.500")) << "today counts";
    EXPECT_EQ(g[5][2], QString()) << "tomorrow is empty";
    EXPECT_EQ(g[9][1], QString());
    EXPECT_EQ(g[8][3], QLatin1String("31"));
    EXPECT_EQ(g[8][4], QString());
    QList<int> upToToday;
    for (int d = 1; d <= 15; ++d)
        upToToday << d;
    // Comparing the lists also proves ascending order and a single call per day.
    EXPECT_EQ(asked, upToToday) << "only days up to today are asked for";
}

TEST(EnergyTotalsRules, DaysThatDoNotFitAreLeftOut)
{
    // The days shown are (rows / 2) * (columns - 1), capped by the length of the month: 6 x 8
    // gives 3 * 7 = 21, and 10 x 8 has 35 places for 29 days.
    const struct {
        int rows, columns;
        int lastDayShown;
        bool noItems; // the table keeps no item at all
    } cases[] = {
        {10, 8, 29, false}, // February of a leap year
        {6, 8, 21, false}, // three pairs
        {7, 8, 21, false}, // the odd last row holds nothing
        {10, 2, 5, false}, // one day a pair
        {1, 8, 0, false}, // no whole pair: empty cells
        {10, 1, 0, true}, // no day column
        {10, 0, 0, true},   {0, 8, 0, true},
    };
    for (const auto &c : cases) {
        int asked = 0;
        const Grid g = dayTable(2024, 2, c.rows, c.columns, QDate(2024, 3, 15), QStringLiteral("D"),
                                QStringLiteral("E"), [&](int day) {
                                    asked = day;
                                    return 1000;
                                });
        EXPECT_EQ(asked, c.lastDayShown) << c.rows << "x" << c.columns;
        if (c.noItems) {
            EXPECT_TRUE(g.isEmpty()) << c.rows << "x" << c.columns;
            continue;
        }
        ASSERT_EQ(g.size(), c.rows);
        int shown = 0;
        for (const QVector<QString> &row : g) {
            ASSERT_EQ(row.size(), c.columns);
            for (int col = 1; col < row.size(); ++col)
                if (row[col] == QLatin1String("1.000"))
                    ++shown;
        }
        EXPECT_EQ(shown, c.lastDayShown) << c.rows << "x" << c.columns;
    }
}

TEST(EnergyTotalsRules, FutureMonthHasDayNumbersOnly)
{
    bool asked = false;
    const Grid g = dayTable(2024, 4, 10, 8, QDate(2024, 3, 15), QStringLiteral("D"), QStringLiteral("E"), [&](int) {
        asked = true;
        return 1;
    });
    EXPECT_FALSE(asked);
    // Day 30 is 4 * 7 + 2, hence pair 4, column 2.
    EXPECT_EQ(g[8][2], QLatin1String("30"));
    for (int pair = 0; pair < 5; ++pair)
        for (int c = 1; c < 8; ++c)
            EXPECT_EQ(g[2 * pair + 1][c], QString());
}

TEST(EnergyTotalsRules, ReplacementEntryIsTakenExactlyIntoWh)
{
    // 4294967.295 kWh is the last Wh count that fits 32 bits, and one Wh more is refused. A point
    // needs digits on both sides, with at most three after it.
    const struct {
        const char *text;
        bool ok;
        uint32_t wh;
    } cases[] = {
        {"12.5", true, 12500},     {"0012.50", true, 12500}, {"7", true, 7000},
        {"0.001", true, 1},        {"0", true, 0},           {"4294967.295", true, 4294967295u},
        {"4294967.296", false, 0}, {"4294968", false, 0},    {"99999999999999999999999", false, 0},
        {"-1", false, 0},          {"-0.5", false, 0},       {"abc", false, 0},
        {"1.2345", false, 0},      {"1.", false, 0},         {".5", false, 0},
        {"1.2.3", false, 0},       {"1e3", false, 0},        {"+1", false, 0},
        {" 1", false, 0},          {"", false, 0},
    };
    for (const auto &c : cases) {
        // 77 marks an untouched output: a rejected entry must leave it as it was, and an accepted
        // "0" must overwrite it.
        uint32_t wh = 77;
        EXPECT_EQ(parseKWhEntry(QLatin1String(c.text), &wh), c.ok) << c.text;
        EXPECT_EQ(wh, c.ok ? c.wh : 77u) << c.text;
    }
}

TEST(EnergyTotalsRules, RegisterMovesFromTheOldBaseToTheNew)
{
    // The energy counted since the old base is put on top of the new one: 100000 - 20000 + 12500 =
    // 92500. The result must fit 32 bits, so 4294967295 - 0 + 1 is refused, while 4294967295 - 1 +
    // 1 just fits.
    const struct {
        uint32_t reg, oldBase, newBase;
        bool ok;
        uint32_t moved;
    } cases[] = {
        {100000, 20000, 12500, true, 92500},    {10000, 20000, 12500, true, 12500}, // below the old base: from 0
        {4294967295u, 1, 1, true, 4294967295u}, {4294967295u, 0, 1, false, 0},
        {0, 0, 4294967295u, true, 4294967295u}, {1, 0, 4294967295u, false, 0},
    };
    for (const auto &c : cases) {
        uint32_t moved = 77;
        EXPECT_EQ(replacedRegister(c.reg, c.oldBase, c.newBase, &moved), c.ok) << c.reg << " " << c.newBase;
        EXPECT_EQ(moved, c.ok ? c.moved : 77u) << c.reg << " " << c.newBase;
    }
}
