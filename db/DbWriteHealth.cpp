#include "DbWriteHealth.h"

#include "CDb.h"
#include "log/CLog.h"
#include "runtime/SecurityEvents.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace {

QMutex s_lock;
QSet<const CDbFamily *> s_failing;

void announce(const CDbFamily &family, const QString &text)
{
    const QString line = QStringLiteral("[Database] %1: %2").arg(family.path(), text);
    CLog::save(line);   // the console too
    // queued; it reaches the log database once that takes writes again
    CDb::EnqueueLogData(QStringLiteral("Platform"), 0, QStringLiteral("Database"), family.path(), text);
}

} // namespace

namespace dbhealth {

void writeFailed(const CDbFamily &family, const QString &error)
{
    bool first;
    bool firstOfAll;
    {
        QMutexLocker lock(&s_lock);
        first = !s_failing.contains(&family);
        firstOfAll = s_failing.isEmpty();
        s_failing.insert(&family);
    }
    if (!first)
        return;
    announce(family, QStringLiteral("writes failing (%1); what cannot be stored is held in memory until they succeed")
                         .arg(error.isEmpty() ? QStringLiteral("no detail") : error));
    if (firstOfAll)
        tcu::raiseSecurityEvent(OCPP16_SE_MemoryExhaustion);
}

void writeSucceeded(const CDbFamily &family)
{
    {
        QMutexLocker lock(&s_lock);
        if (!s_failing.remove(&family))
            return;
    }
    announce(family, QStringLiteral("writes succeed again"));
}

bool failing(const CDbFamily &family)
{
    QMutexLocker lock(&s_lock);
    return s_failing.contains(&family);
}

int failingFamilies()
{
    QMutexLocker lock(&s_lock);
    return s_failing.size();
}

} // namespace dbhealth
