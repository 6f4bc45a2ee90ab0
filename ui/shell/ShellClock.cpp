/*
 * Hands the board the entered time as one text and raises the security event only after the board
 * took it.
 */
#include "ShellClock.h"

#include "ShellSecurity.h"
#include "board/BoardClock.h"
#include "runtime/SecurityEvents.h"

#include <QDate>
#include <QTime>

namespace shell {

bool setStationClock(const QDate &date, const QTime &time)
{
    // Zero-padded and on 24 hours: five past nine in the evening gives "21:05:00".
    const QString local =
        date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + time.toString(QStringLiteral("hh:mm:ss"));
    if (!board::setSystemClock(local))
        return false;
    raiseSecurityEvent(OCPP16_SE_SettingSystemTime);
    return true;
}

} // namespace shell
