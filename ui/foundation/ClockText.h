// A moment as a driver reads it: local clock time "HH:mm" when it falls on
// today (by the station clock), else "yyyy-MM-dd HH:mm".
#pragma once

#include <QString>
#include <QtGlobal>

namespace clocktext {

QString forDriver(qint64 epochSecs, qint64 nowMs);

} // namespace clocktext
