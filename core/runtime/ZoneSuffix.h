// Zone suffixes of ISO 8601 time texts.
#pragma once

#include <QString>

// Seconds east of UTC of a suffix that starts with its sign ("+08:00",
// "-0500", "+08"); 0 when the suffix is not one.
int zoneSuffixSeconds(const QString &suffix);
