// A moment as a driver reads it: local clock time "HH:mm" when it falls on
// today (by the station clock), else "yyyy-MM-dd HH:mm".
#pragma once

#include <QString>
#include <QtGlobal>

namespace clocktext {

QString forDriver(qint64 epochSecs, qint64 nowMs);

// The end of a pause as forDriver shows it, at the minute it has run out
// by (an end at 14:30:20 reads 14:31), so that nobody is told a minute at
// which it still runs.
QString pauseEnd(qint64 untilEpochMs, qint64 nowMs);

} // namespace clocktext
