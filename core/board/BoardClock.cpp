#include "board/BoardClock.h"

#include "board/CommandRunner.h"

#include <QDateTime>

namespace board {

bool setSystemClock(const QString &localTime)
{
    const QDateTime t = QDateTime::fromString(localTime, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!t.isValid())
        return false;
    const CommandResult set = run(QStringLiteral("date"), {QStringLiteral("-s"), localTime});
    if (!set.started || set.exitCode != 0)
        return false;
    run(QStringLiteral("hwclock"), {QStringLiteral("-w")});
    return true;
}

} // namespace board
