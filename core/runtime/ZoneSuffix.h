// Zone suffixes of ISO 8601 time texts.
#pragma once

#include <QString>

// No zone is further from UTC than this; a text with a larger offset is
// refused like an unparsable time.
constexpr int kMaxZoneOffsetMinutes = 14 * 60;

// Seconds east of UTC of a suffix that starts with its sign ("+08:00",
// "-0500", "+08"); 0 when the suffix is not one. *inRange, when given, is
// false for an offset beyond +-14:00 (or with more digits than hhmm).
int zoneSuffixSeconds(const QString &suffix, bool *inRange = nullptr);
