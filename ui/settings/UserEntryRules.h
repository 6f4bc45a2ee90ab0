// The checks of the per-gun settings entries, free of widgets and files.
#pragma once

#include <QString>

namespace userrules {

// Digits of a meter address as the module link sends it.
constexpr int kAddressDigits = 12;

// A whole number of kW from 0 up; false for "12.5", "ab", "-1" or nothing.
bool parsePower(const QString &text, int *kw);

// A plain decimal text taken times ten exactly, further decimals dropped
// ("12.36" -> 123); false for signs, letters or nothing.
bool parseCurrent(const QString &text, int *tenths);

// The entered current as the value label shows it, one decimal ("12.36" -> "12.4").
QString enteredCurrentText(const QString &text);

// A stored current in tenths as the label shows it (123 -> "12.3").
QString currentText(int tenths);

// A minimum current may not lie above the maximum.
bool currentsInOrder(int minTenths, int maxTenths);

// 1 to 12 hexadecimal digits, stored left-padded with "0" to 12 and in upper
// case ("12ab" -> "0000000012AB"); false for anything else.
bool parseMeterAddress(const QString &text, QString *stored);

// A stored address as the label shows it: its hexadecimal digits in upper
// case, at most 12.
QString shownAddress(const QString &text);

} // namespace userrules
