// Database log rows of the OCPP clients.
#pragma once

#include <QString>

namespace ocpp {

void log(const QString &table, const QString &section, const QString &key, const QString &value);
inline void logPlatform(const QString &section, const QString &key, const QString &value)
{
    log(QStringLiteral("Platform"), section, key, value);
}
QString pileName(int pile); // "DC_CCM", "AC_CCM"

} // namespace ocpp
