/*
 * Turns epoch times into local clock text; pauseEnd rounds up to a whole minute and leaves the
 * formatting to forDriver.
 */
#include "ClockText.h"

#include <QDateTime>

namespace clocktext {

QString forDriver(qint64 epochSecs, qint64 nowMs)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(epochSecs, Qt::LocalTime);
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::LocalTime).date();
    return at.toString(at.date() == today ? QStringLiteral("HH:mm") : QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString pauseEnd(qint64 untilEpochMs, qint64 nowMs)
{
    constexpr qint64 kMinuteMs = 60 * 1000;
    // An exact minute stays as it is: 60000 ms gives minute 1, 60001 ms gives minute 2.
    const qint64 minute = (untilEpochMs + kMinuteMs - 1) / kMinuteMs;
    return forDriver(minute * 60, nowMs);
}

} // namespace clocktext
