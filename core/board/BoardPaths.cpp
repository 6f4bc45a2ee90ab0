/*
 * Maps board paths under a root and picks the modem port, both process-wide and guarded by one
 * mutex. The default root is worked out once, at first use, unless setRoot came earlier.
 */
#include "board/BoardPaths.h"

#include <QMutex>
#include <QMutexLocker>

namespace board {

namespace {

QMutex g_lock;
bool g_rootSet = false;
QString g_root;
bool g_portSet = false;
QString g_port;

QString defaultRoot()
{
#ifdef TCU_BOARD
    return QString();
#else
    const QString env = qEnvironmentVariable("TCU_BOARD_ROOT");
    return env.isEmpty() ? QStringLiteral("../board") : env;
#endif
}

} // namespace

QString root()
{
    QMutexLocker lock(&g_lock);
    // A flag of its own is needed because an empty root is a valid setting.
    if (!g_rootSet) {
        g_root = defaultRoot();
        g_rootSet = true;
    }
    return g_root;
}

void setRoot(const QString &rootFolder)
{
    QMutexLocker lock(&g_lock);
    g_root = rootFolder;
    g_rootSet = true;
}

QString path(const QString &absolutePath)
{
    const QString r = root();
    if (r.isEmpty())
        return absolutePath;
    QString p = absolutePath;
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    // "../board/" and "/etc/hosts" give "../board/etc/hosts", with no double slash.
    QString base = r;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + p;
}

QString modemPort()
{
    {
        // The scope ends before path() is called: root() takes the same non-recursive mutex and
        // would deadlock.
        QMutexLocker lock(&g_lock);
        if (g_portSet)
            return g_port;
    }
    const QString env = qEnvironmentVariable("TCU_MODEM_PORT");
    if (!env.isEmpty())
        return env;
    return path(QStringLiteral("/dev/ttyUSB2"));
}

void setModemPort(const QString &portName)
{
    QMutexLocker lock(&g_lock);
    g_port = portName;
    // An empty name brings back the environment variable or the default.
    g_portSet = !portName.isEmpty();
}

} // namespace board
