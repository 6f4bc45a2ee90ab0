/*
 * Hands log rows to the CDb queue and maps pile numbers 0 and 1 to names, with one fallback for
 * the rest.
 */
#include "OcppLog.h"

#include "CDb.h"

namespace ocpp {

void log(const QString &table, const QString &section, const QString &key, const QString &value)
{
    CDb::EnqueueLogData(table, 0, section, key, value);
}

QString pileName(int pile)
{
    return pile == 0 ? QStringLiteral("DC_CCM") : pile == 1 ? QStringLiteral("AC_CCM") : QStringLiteral("noKnowCCM");
}

} // namespace ocpp
