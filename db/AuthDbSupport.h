// Helpers shared by the operations on the authorisation database: pile
// checks, the UTC write time, the expiry test, masked statement log lines
// and bounded copies into the callers' text fields.
#pragma once

#include <QString>
#include <QVariantList>
#include <cstddef>

namespace authdb {

bool validPile(int pile);
// Now as UTC text "yyyy-MM-ddThh:mm:ssZ" with the pile's time-zone offset.
QString nowUtcText(int pile);
// Whether an expiry text has passed for the pile. A text the station cannot
// read as a date and time counts as passed: an unreadable expiry must not
// keep a card authorised for ever.
bool expiryPassed(int pile, const QString &expiryDate);
// An id tag or card number for log and console lines: only its ends show.
QString maskToken(const QString &token);
// Queues "[ statement ]" with the values in place of the marks in the
// Platform log table, level 0, key "sql". Pass id tags already masked.
void logStatement(const QString &section, const QString &sql, const QVariantList &values);
// Bounded, terminated copy of a text's UTF-8 form (no split character).
void copyOut(char *dst, std::size_t size, const QString &text);
// Writes a console line.
void consoleLine(const QString &line);

} // namespace authdb
