/*
 * Lists the network interfaces through an installed lister or through Qt, and finds an interface's
 * IPv4 address in that list. The lister is shared by all threads under a mutex.
 */
#include "board/NetInterfaces.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>

namespace board {

namespace {

QMutex g_lock;
InterfaceLister g_lister;

QList<NetInterface> qtInterfaces()
{
    QList<NetInterface> out;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        NetInterface n;
        n.name = iface.name();
        n.up = iface.flags() & QNetworkInterface::IsUp;
        n.loopback = iface.flags() & QNetworkInterface::IsLoopBack;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                n.ipv4 << entry.ip().toString();
        }
        out << n;
    }
    return out;
}

} // namespace

QList<NetInterface> netInterfaces()
{
    // The lister is copied under the lock and called outside it, so a slow one blocks nobody and
    // one that calls setInterfaceLister does not deadlock.
    InterfaceLister lister;
    {
        QMutexLocker lock(&g_lock);
        lister = g_lister;
    }
    return lister ? lister() : qtInterfaces();
}

InterfaceLister setInterfaceLister(InterfaceLister lister)
{
    QMutexLocker lock(&g_lock);
    InterfaceLister previous = std::move(g_lister);
    g_lister = std::move(lister);
    return previous;
}

QString upInterfaceIpv4(const QString &name)
{
    if (name.isEmpty())
        return QString();
    for (const NetInterface &n : netInterfaces()) {
        if (n.name != name)
            continue;
        // The first interface of that name decides: when it is down, a loopback or without IPv4,
        // no later entry is tried.
        if (!n.up || n.loopback || n.ipv4.isEmpty())
            return QString();
        return n.ipv4.first();
    }
    return QString();
}

} // namespace board
