// The serving loop of the Modbus TCP server: several clients at once, each
// with an idle and a frame time-out, in one thread that waits on all their
// sockets and the listening socket together.
#include "modbus/CModbusTCPPlatFormThread.h"

#include "modbus/ModbusTcpTiming.h"
#include "runtime/Clock.h"

#include <QDebug>

#include <cstring>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

// Epoll tag of the listening socket; clients carry their slot.
constexpr uint32_t kListenerTag = uint32_t(ModbusTcp_Socket::MAX_CLIENTS);
// Steps of a test clock that cannot block on a socket.
constexpr quint32 ACCEPT_STEP_MS = 100;
constexpr quint32 RECV_STEP_MS = 5;

// The epoll set of the sockets the thread waits on; it is readable when one
// of them is, so the clock's one-socket wait serves for all of them.
struct EpollSet {
    int fd = ::epoll_create1(EPOLL_CLOEXEC);
    ~EpollSet()
    {
        if (fd >= 0)
            ::close(fd);
    }
    bool add(int socket, uint32_t tag) const
    {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = tag;
        return ::epoll_ctl(fd, EPOLL_CTL_ADD, socket, &e) == 0;
    }
};

} // namespace

bool CModbusTCPPlatFormThread::serveClients()
{
    const EpollSet set;
    const int listener = ModbusTcp_Socket::listenerFd(m_pile);
    if (set.fd < 0 || listener < 0 || !set.add(listener, kListenerTag)) {
        qWarning().noquote() << "ModbusTcp: cannot wait on the listening socket";
        return pause(modbus::timing().pauseMs);
    }
    epoll_event events[ModbusTcp_Socket::MAX_CLIENTS + 1];
    while (!stopping()) {
        const qint64 due = expireClients(tcu::monoMs());
        const quint32 step = ModbusTcp_Socket::clientCount(m_pile) > 0 ? RECV_STEP_MS : ACCEPT_STEP_MS;
        if (!tcu::clock().waitReadable(set.fd, due, step))
            continue;
        if (stopping())
            break;
        const int n = ::epoll_wait(set.fd, events, ModbusTcp_Socket::MAX_CLIENTS + 1, 0);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.u32 == kListenerTag)
                acceptClients(set.fd);
            else
                readClient(int(events[i].data.u32));
        }
    }
    return false;
}

void CModbusTCPPlatFormThread::acceptClients(int epollFd)
{
    for (;;) {
        const int slot = ModbusTcp_Socket::ModbusTcp_Server_Connec(m_pile);
        if (slot == ModbusTcp_Socket::SLOTS_FULL)
            continue;
        if (slot < 0)
            return;
        m_clients[slot].assembler.clear();
        m_clients[slot].lastMs = tcu::monoMs();
        m_clients[slot].frameStartMs = 0;
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u32 = uint32_t(slot);
        if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, ModbusTcp_Socket::clientFd(m_pile, slot), &e) != 0) {
            ModbusTcp_Socket::closeClient(m_pile, slot);
            qWarning().noquote() << "ModbusTcp: cannot wait on a client: connection closed";
        }
    }
}

void CModbusTCPPlatFormThread::readClient(int slot)
{
    if (slot < 0 || slot >= ModbusTcp_Socket::MAX_CLIENTS)
        return;
    const int n = ModbusTcp_Socket::ModbusTcp_Server_Recv(m_pile, slot, m_recvBuf, RECV_BUFFER);
    if (n == -1)
        return;
    if (n <= 0) {
        qInfo().noquote() << QStringLiteral("ModbusTcp client %1 left").arg(slot);
        return;
    }
    ClientState &c = m_clients[slot];
    const qint64 now = tcu::monoMs();
    c.lastMs = now;
    // Requests are cut out by their length field: one split over several
    // receives is answered once complete, several in one are answered in order.
    QList<QByteArray> frames;
    const bool wasPending = c.assembler.pending() > 0;
    const auto result = c.assembler.feed(m_recvBuf, n, frames);
    std::memset(m_recvBuf, 0, size_t(n));
    if (c.assembler.pending() > 0 && (!wasPending || !frames.isEmpty()))
        c.frameStartMs = now;
    m_slot = slot;
    for (const QByteArray &frame : frames)
        handleModbusTcpRequest(frame);
    m_slot = -1;
    if (result == modbus::RequestAssembler::Result::Broken) {
        // Nothing after a header that cannot be framed can be read as a
        // request; the client may connect again.
        ModbusTcp_Socket::closeClient(m_pile, slot);
        qInfo().noquote() << "ModbusTcp request header refused: connection closed";
    }
}

qint64 CModbusTCPPlatFormThread::expireClients(qint64 now)
{
    const modbus::Timing t = modbus::timing();
    qint64 due = tcu::NO_DUE;
    for (int slot = 0; slot < ModbusTcp_Socket::MAX_CLIENTS; ++slot) {
        if (ModbusTcp_Socket::clientFd(m_pile, slot) < 0)
            continue;
        const ClientState &c = m_clients[slot];
        const qint64 idleDue = c.lastMs + qint64(t.recvTimeoutMs);
        const qint64 frameDue = c.assembler.pending() > 0 ? c.frameStartMs + qint64(t.frameTimeoutMs) : tcu::NO_DUE;
        if (now >= idleDue || now >= frameDue) {
            ModbusTcp_Socket::closeClient(m_pile, slot);
            qInfo().noquote() << QStringLiteral("ModbusTcp client %1 dropped: %2")
                                     .arg(slot)
                                     .arg(now >= frameDue ? QStringLiteral("request not completed in time")
                                                          : QStringLiteral("silent"));
            continue;
        }
        due = tcu::earliest(due, tcu::earliest(idleDue, frameDue));
    }
    return due;
}
