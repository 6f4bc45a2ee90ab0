/*
 * Parses the text strictly, sets the system clock with "date" and, only when that worked, has
 * "hwclock" copy it to the hardware clock. True means that both programs ended with exit code 0.
 */
#include "board/BoardClock.h"

#include "board/CommandRunner.h"

#include <QDateTime>

namespace board {

bool setSystemClock(const QString &localTime)
{
    // only a well-formed local date-time ever reaches "date"
    const QDateTime t = QDateTime::fromString(localTime, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!t.isValid())
        return false;
    const CommandResult date = run(QStringLiteral("date"), {QStringLiteral("-s"), localTime});
    if (!date.started || date.exitCode != 0)
        return false;
    // When this step fails the result is false, yet the system clock already has the new time.
    const CommandResult hw = run(QStringLiteral("hwclock"), {QStringLiteral("-w")});
    return hw.started && hw.exitCode == 0;
}

} // namespace board
