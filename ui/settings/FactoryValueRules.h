// The checks of the factory form's entries, free of widgets and files so
// that each rule is one small function.
#pragma once

#include <QString>

namespace factoryrules {

// Largest pile limit a 16-bit signed record field holds (kW or 0.1 A).
constexpr int kLimitMax = 32767;

// A whole number of kW from 0 to kLimitMax; false for anything else
// ("12.5", "abc", "40000", "-1").
bool parseWholeLimit(const QString &text, int *out);

// A plain decimal text taken times ten exactly, further decimals dropped
// ("63.27" -> 632, "2.3" -> 23, "0.55" -> 5), from 0 to kLimitMax; false for
// signs, letters, a second point or a missing number.
bool parseTenths(const QString &text, int *out);

// A value in tenths as the form shows it ("632" -> "63.2").
QString tenthsText(int tenths);

// State-of-charge limit of an entered integer: 0 (off) for 0 or less,
// otherwise capped at 100 and raised to 80.
int socLimit(int entered);

// "1.056" for 1056: the number divided by 1000, a point and the remainder
// in three digits.
QString versionText(unsigned number);

// Whether an identity text fits a record field of fieldBytes (terminator
// included) without being cut and, when maxChars is above 0, has at most
// that many characters.
bool fitsIdentity(const QString &text, int fieldBytes, int maxChars);

} // namespace factoryrules
