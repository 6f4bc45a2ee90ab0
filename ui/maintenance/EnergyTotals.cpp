/*
 * Does the arithmetic and input checks of the energy totals in integers, so no figure suffers from
 * floating-point rounding. dayTable lays out a month and fetches each day's energy through a
 * callback. The entry functions return false for refused input and write their result only on
 * success, so a caller's old value survives a bad entry.
 */
#include "EnergyTotals.h"

#include "FixedPoint.h"
#include "RecordDateFields.h"

namespace energytotals {

namespace {

constexpr int kWhPerKWh = 1000;
constexpr int kDecimals = 3;
constexpr int kYearChars = 4;
constexpr int kMaxMonthChars = 2;

} // namespace

QString kWhText(qint64 wh) { return fixedpoint::text(wh, kWhPerKWh); }

Grid dayTable(int year, int month, int rowCount, int columnCount, const QDate &today, const QString &dayCaption,
              const QString &energyCaption, const std::function<int(int day)> &dayWh)
{
    if (columnCount < 2 || rowCount < 1)
        return {};
    Grid grid(rowCount, QVector<QString>(columnCount));
    const int daysPerPair = columnCount - 1;
    // An odd last row has no partner and stays empty: 7 rows give 3 pairs.
    const int pairs = rowCount / 2;
    // The first invalid date ends the month, which covers leap years; an invalid month leaves all
    // cells empty.
    for (int day = 1; QDate(year, month, day).isValid(); ++day) {
        const int pair = (day - 1) / daysPerPair;
        if (pair >= pairs)
            break;
        // With 11 columns a pair holds 10 days: day 12 falls in pair 1, column 2, so its number is
        // in row 2 and its energy in row 3.
        const int column = 1 + (day - 1) % daysPerPair;
        const int dayRow = 2 * pair;
        if (column == 1) {
            grid[dayRow][0] = dayCaption;
            grid[dayRow + 1][0] = energyCaption;
        }
        grid[dayRow][column] = QString::number(day);
        if (QDate(year, month, day) > today)
            continue;
        const int wh = dayWh ? dayWh(day) : 0;
        grid[dayRow + 1][column] = kWhText(wh < 0 ? 0 : wh);
    }
    return grid;
}

bool acceptYear(const QString &text, int *year)
{
    // Checked before toInt, which would turn a bad text into 0.
    if (!recorddates::isInt(text) || text.size() != kYearChars)
        return false;
    const int value = text.toInt(nullptr, 10);
    if (!QDate(value, 1, 1).isValid())
        return false;
    *year = value;
    return true;
}

bool acceptMonth(const QString &text, int *month)
{
    if (!recorddates::isInt(text) || text.isEmpty() || text.size() > kMaxMonthChars)
        return false;
    const int value = text.toInt(nullptr, 10);
    if (value < 1 || value > 12)
        return false;
    *month = value;
    return true;
}

bool parseKWhEntry(const QString &text, uint32_t *wh)
{
    const int point = text.indexOf(QLatin1Char('.'));
    const QString whole = point < 0 ? text : text.left(point);
    // A second point stays in the fraction and fails the digit check below.
    const QString fraction = point < 0 ? QString() : text.mid(point + 1);
    if (whole.isEmpty() || (point >= 0 && (fraction.isEmpty() || fraction.size() > kDecimals)))
        return false;
    quint64 value = 0;
    for (const QChar c : whole) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + quint64(c.unicode() - '0');
        if (value > kMaxWh) // stops the sum long before it could wrap
            return false;
    }
    quint64 thousandths = 0;
    for (int i = 0; i < kDecimals; ++i) {
        // Missing decimals count as 0: the "5" of "12.5" becomes 500, and 12 * 1000 + 500 gives
        // 12500.
        const QChar c = i < fraction.size() ? fraction.at(i) : QLatin1Char('0');
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        thousandths = thousandths * 10 + quint64(c.unicode() - '0');
    }
    // The check in the loop was coarse, comparing whole kWh with a limit in Wh; this one is exact.
    const quint64 total = value * kWhPerKWh + thousandths;
    if (total > kMaxWh)
        return false;
    *wh = uint32_t(total);
    return true;
}

bool replacedRegister(uint32_t reg, uint32_t oldBase, uint32_t newBase, uint32_t *out)
{
    // With register 1500, old base 1000 and new base 200 the result is 700. A register below the
    // old base counts as 0 instead of wrapping, and the sum is made in 64 bits so the limit can be
    // tested.
    const quint64 moved = quint64(reg >= oldBase ? reg - oldBase : 0) + newBase;
    if (moved > kMaxWh)
        return false;
    *out = uint32_t(moved);
    return true;
}

} // namespace energytotals
