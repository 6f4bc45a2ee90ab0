/*
 * Routes each log row to the installed sink or, when none is set, to the database queue, and
 * formats texts for use in such rows. One mutex guards the shared sink, and both installing and
 * reading it take that lock.
 */
#include "ccm/CcmLog.h"

#include "CDb.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

namespace ccm {

namespace {

QMutex &sinkLock()
{
    static QMutex lock;
    return lock;
}

LogSink &sinkRef()
{
    static LogSink sink;
    return sink;
}

} // namespace

LogSink setLogSink(LogSink sink)
{
    QMutexLocker lock(&sinkLock());
    LogSink previous = sinkRef();
    sinkRef() = std::move(sink);
    return previous;
}

void logRow(const QString &table, int level, const QString &section, const QString &key, const QString &value)
{
    // The sink is copied under the lock and called after its release, so a sink that itself logs
    // or installs another one does not deadlock on the non-recursive mutex.
    LogSink sink;
    {
        QMutexLocker lock(&sinkLock());
        sink = sinkRef();
    }
    if (sink)
        sink(table, level, section, key, value);
    else
        CDb::EnqueueLogData(table, level, section, key, value);
}

QString moduleKindName(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("DC_CCM");
    case 1:
        return QStringLiteral("AC_CCM");
    default:
        return QStringLiteral("noKnowCCM");
    }
}

QString hexText(const void *bytes, int len)
{
    if (!bytes || len <= 0)
        return QString();
    const auto *b = static_cast<const unsigned char *>(bytes);
    QString out;
    out.reserve(len * 3);
    for (int i = 0; i < len; ++i) {
        if (i)
            out += QLatin1Char(' ');
        out += QString::asprintf("%02X", b[i]);
    }
    return out;
}

} // namespace ccm
