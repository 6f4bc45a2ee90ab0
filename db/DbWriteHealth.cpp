/*
 * Keeps track of which database families fail to write and reports changes of that state, not each
 * failed write. A family's first failure is announced and followed by a look at the folder; if
 * nothing there refuses writes and no other family was failing, the memory exhaustion event is
 * raised. The next success takes the family out again and announces that. One mutex guards the
 * shared state and is released before anything is logged, queued or raised.
 */
#include "DbWriteHealth.h"

#include "CDb.h"
#include "DbWriteCheck.h"
#include "log/CLog.h"
#include "runtime/Clock.h"
#include "runtime/SecurityEvents.h"

#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace {

QMutex s_lock;
// Keyed by address: a failure and the later success must name the same CDbFamily object, as a copy
// would count as another family.
QSet<const CDbFamily *> s_failing;
QString s_toldRefusals; // summary of the refusals told last

void announce(const CDbFamily &family, const QString &text)
{
    const QString line = QStringLiteral("[Database] %1: %2").arg(family.path(), text);
    CLog::save(line); // the console too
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
        // Test and insert share one lock, so of two threads failing on the same family only one
        // announces it. The lock must end before checkFolder, which takes this non-recursive mutex
        // itself.
        QMutexLocker lock(&s_lock);
        first = !s_failing.contains(&family);
        firstOfAll = s_failing.isEmpty();
        s_failing.insert(&family);
    }
    if (!first)
        return;
    announce(family, QStringLiteral("writes failing (%1); what cannot be stored is held in memory until they succeed")
                         .arg(error.isEmpty() ? QStringLiteral("no detail") : error));
    // a folder that refuses writes is no full disk
    bool refusing = false;
    checkFolder(false, &refusing);
    if (refusing)
        return;
    if (firstOfAll)
        tcu::raiseSecurityEvent(OCPP16_SE_MemoryExhaustion);
}

void writeSucceeded(const CDbFamily &family)
{
    {
        QMutexLocker lock(&s_lock);
        // A family that was not failing ends here, so ordinary successful writes stay silent.
        if (!s_failing.remove(&family))
            return;
        if (s_failing.isEmpty())
            s_toldRefusals.clear();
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

QStringList checkFolder(bool atStart, bool *refusing)
{
    const QList<dbwrite::Refusal> refusals = dbwrite::refusals();
    const QString summary = dbwrite::summary(refusals);
    // Set before the early return, because an empty list can mean either no refusal or one already
    // told.
    if (refusing)
        *refusing = !refusals.isEmpty();
    {
        QMutexLocker lock(&s_lock);
        if (refusals.isEmpty())
            s_toldRefusals.clear(); // a later refusal is news again
        if (refusals.isEmpty() || summary == s_toldRefusals)
            return QStringList();
        // Stored before the telling, so a second thread that finds the same refusals returns
        // without repeating them.
        s_toldRefusals = summary;
    }
    QStringList lines;
    bool securityLogTakesWrites = true;
    for (const dbwrite::Refusal &r : refusals) {
        const QString line = QStringLiteral("[Database] %1 refuses writes (%2): what cannot be stored there is "
                                            "held in memory until it takes them")
                                 .arg(r.path, r.why);
        CLog::save(line); // the console too
        CDb::EnqueueLogData(QStringLiteral("Platform"), 0, QStringLiteral("Database"), r.path,
                            QStringLiteral("refuses writes (%1)").arg(r.why));
        lines << line;
        if (r.path == QLatin1String("../db/") || r.path.startsWith(CDb::SecurityLogDb.path()))
            securityLogTakesWrites = false;
    }
    const char *event = tcu::securityEventName(OCPP16_SE_DatabaseWritesRefused);
    // the security log's own lock comes before the others: only where none is held
    if (atStart && securityLogTakesWrites)
        CDb::UpdateSecurityLogDB(QLatin1String(event),
                                 QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs(), Qt::UTC)
                                     .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                 summary);
    tcu::raiseSecurityEvent(OCPP16_SE_DatabaseWritesRefused, summary);
    return lines;
}

} // namespace dbhealth
