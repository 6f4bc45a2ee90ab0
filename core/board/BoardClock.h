// Setting the station's clock: the system clock takes local time, then the
// hardware clock is written from it, both through the board runner.
#pragma once

#include <QString>

namespace board {

// localTime: "yyyy-MM-dd hh:mm:ss". False, and nothing run, for a text that
// is not a valid date and time in that form.
bool setSystemClock(const QString &localTime);

} // namespace board
