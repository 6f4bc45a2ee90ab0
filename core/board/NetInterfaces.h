// The system's network interfaces as the network code sees them: Qt's
// interface list on the board and on a PC, a canned list in tests.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace board {

struct NetInterface {
    QString name;
    bool up = false;
    bool loopback = false;
    QStringList ipv4; // IPv4 addresses as text, in the system's order
};

using InterfaceLister = std::function<QList<NetInterface>()>;

QList<NetInterface> netInterfaces();
// Replaces the list (tests); an empty function puts Qt's back. Returns the
// lister that was installed before.
InterfaceLister setInterfaceLister(InterfaceLister lister);

// The first IPv4 address of the interface of that name when it is up and not
// a loopback; empty otherwise.
QString upInterfaceIpv4(const QString &name);

} // namespace board
