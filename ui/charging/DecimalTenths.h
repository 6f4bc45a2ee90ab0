// Decimal texts of the numeric keypad in tenths, and tenths back to text,
// without binary floating point: "60.3" is exactly 603, and 6633.6 stays
// 66336 so that a range check sees the whole entry.
#pragma once

#include <QString>
#include <cstdint>

namespace tenths {

// The text's number x 10, truncated toward zero; negative numbers and texts
// that are not a decimal number give 0; values beyond kSaturated give it.
constexpr int64_t kSaturated = 1000000000000LL;
int64_t fromText(const QString &text);

// A whole number of 0 or more up to max; -1 for anything else.
int64_t wholeNumber(const QString &text, int64_t max);

// "401.2", "-2.5", "-0.5", "0.0".
QString toText(int64_t tenths);

} // namespace tenths
