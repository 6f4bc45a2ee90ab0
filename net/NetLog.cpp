/*
 * Hands each row to one replaceable sink, which both functions touch only under the lock.
 */
#include "NetLog.h"

#include <QMutex>
#include <QMutexLocker>

namespace netlog {

namespace {
QMutex g_sinkLock;
Sink g_sink;
} // namespace

Sink setSink(Sink sink)
{
    QMutexLocker lock(&g_sinkLock);
    Sink previous = std::move(g_sink);
    g_sink = std::move(sink);
    return previous;
}

void platform(const QString &section, const QString &key, const QString &value)
{
    // The copy is called outside the lock, so a sink may itself call setSink.
    Sink sink;
    {
        QMutexLocker lock(&g_sinkLock);
        sink = g_sink;
    }
    if (sink)
        sink(QStringLiteral("Platform"), 0, section, key, value);
}

} // namespace netlog
