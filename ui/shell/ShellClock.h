// The date and time an operator entered on the date screen taken as the
// station's time.
#pragma once

class QDate;
class QTime;

namespace shell {

// Sets the system and the hardware clock and, when both took the time,
// raises the security event of a set clock. False when the board refused it.
bool setStationClock(const QDate &date, const QTime &time);

} // namespace shell
