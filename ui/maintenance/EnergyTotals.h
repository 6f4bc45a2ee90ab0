// The figures and rules of the energy totals screen, free of widgets:
//
//   kWhText         integer Wh as kWh with exactly three decimals
//   dayTable        the row-pair layout of a month's day energies
//   acceptYear/Month the year and month entry rules
//   parseKWhEntry   the meter-replacement entry, kWh text to Wh
//   replacedRegister a gun's meter register moved from the old to the new
//                   replacement base
#pragma once

#include <QDate>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

namespace energytotals {

// "12.500" for 12500 Wh, "-0.250" for -250 Wh; exact for every 64-bit value.
QString kWhText(qint64 wh);

// Cell texts of the day table, rows of columns; "" is an empty cell.
using Grid = QVector<QVector<QString>>;

// The day table of (year, month) in a table of rowCount rows and
// columnCount columns, read in row pairs: the upper row of a pair holds day
// numbers, the lower one their energies; column 0 of a pair that holds days
// carries the two captions, columns 1 .. columnCount - 1 consecutive days.
// A day after today has an empty energy cell; a negative energy reads
// "0.000". dayWh is asked only for the days shown up to today. Days that do
// not fit are left out. With fewer than two columns (or no row) no day fits
// and the grid is empty: the table keeps no items.
Grid dayTable(int year, int month, int rowCount, int columnCount, const QDate &today, const QString &dayCaption,
              const QString &energyCaption, const std::function<int(int day)> &dayWh);

// Year entry: an integer text of exactly four characters naming a year the
// calendar has ("0999" is year 999; "0000" is refused).
bool acceptYear(const QString &text, int *year);
// Month entry: an integer text of one or two characters, 1 to 12.
bool acceptMonth(const QString &text, int *month);

// The largest meter register and replacement base, in Wh.
constexpr uint32_t kMaxWh = 0xFFFFFFFFu;

// Meter-replacement entry in kWh: digits with at most three decimals,
// taken exactly into Wh ("12.5" gives 12500). False for any other text,
// a negative value or more than kMaxWh.
bool parseKWhEntry(const QString &text, uint32_t *wh);

// The register after the replacement base changes from oldBase to newBase:
// register - oldBase (at least 0) + newBase. False when that does not fit
// 32 bits.
bool replacedRegister(uint32_t reg, uint32_t oldBase, uint32_t newBase, uint32_t *out);

} // namespace energytotals
