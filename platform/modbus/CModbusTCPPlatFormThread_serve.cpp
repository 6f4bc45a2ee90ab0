// The serving loop of the Modbus TCP server: several clients at once, each
// with its own idle, frame and stall time-outs, in one thread that waits on
// all their sockets and the listening socket together and never on one
// client alone.
#include "modbus/CModbusTCPPlatFormThread.h"

#include "modbus/ModbusTcpTiming.h"
#include "runtime/Clock.h"

#include <QDebug>

#include <cstring>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

// Epoll tag of the listening socket; a client's carries its slot and the
// number of its connection, so that an event left from a client whose place
// a new one took is not taken for the new one's.
constexpr uint64_t kListenerTag = ~uint64_t(0);
// Steps of a test clock that cannot block on a socket.
constexpr quint32 ACCEPT_STEP_MS = 100;
constexpr quint32 RECV_STEP_MS = 5;

uint64_t clientTag(int slot, quint32 connection) { return (uint64_t(connection) << 32) | uint32_t(slot); }

// The epoll set of the sockets the thread waits on; it is readable when one
// of them is ready, so the clock's one-socket wait serves for all of them.
struct EpollSet {
    int fd = ::epoll_create1(EPOLL_CLOEXEC);
    ~EpollSet()
    {
        if (fd >= 0)
            ::close(fd);
    }
    EpollSet() = default;
    EpollSet(const EpollSet &) = delete;
    EpollSet &operator=(const EpollSet &) = delete;
};

bool watchSocket(int set, int op, int socket, uint32_t events, uint64_t tag)
{
    epoll_event e{};
    e.events = events;
    e.data.u64 = tag;
    return ::epoll_ctl(set, op, socket, &e) == 0;
}

} // namespace

bool CModbusTCPPlatFormThread::serveClients()
{
    const EpollSet set;
    const int listener = ModbusTcp_Socket::listenerFd(m_pile);
    if (set.fd < 0 || listener < 0 || !watchSocket(set.fd, EPOLL_CTL_ADD, listener, EPOLLIN, kListenerTag)) {
        qWarning().noquote() << "ModbusTcp: cannot wait on the listening socket";
        return pause(modbus::timing().pauseMs);
    }
    m_epoll = set.fd;
    epoll_event events[ModbusTcp_Socket::MAX_CLIENTS + 1];
    while (!stopping()) {
        // Everything ready is served before any time-out is judged: a client
        // whose bytes wait in its socket is not silent.
        const int n = ::epoll_wait(set.fd, events, ModbusTcp_Socket::MAX_CLIENTS + 1, 0);
        for (int i = 0; i < n; ++i) {
            const uint64_t tag = events[i].data.u64;
            if (tag == kListenerTag) {
                acceptClients();
                continue;
            }
            const int slot = int(tag & 0xFFFFFFFFU);
            if (slot >= 0 && slot < ModbusTcp_Socket::MAX_CLIENTS && m_clients[slot].connection == quint32(tag >> 32))
                serveClient(slot, events[i].events);
        }
        const qint64 due = expireClients(tcu::monoMs());
        const quint32 step = ModbusTcp_Socket::clientCount(m_pile) > 0 ? RECV_STEP_MS : ACCEPT_STEP_MS;
        tcu::clock().waitReadable(set.fd, due, step);
    }
    m_epoll = -1;
    return false;
}

int CModbusTCPPlatFormThread::quietestClient() const
{
    int quietest = -1;
    for (int slot = 0; slot < ModbusTcp_Socket::MAX_CLIENTS; ++slot) {
        if (ModbusTcp_Socket::clientFd(m_pile, slot) < 0)
            continue;
        const ClientState &c = m_clients[slot];
        if (quietest < 0 || c.lastMs < m_clients[quietest].lastMs
            || (c.lastMs == m_clients[quietest].lastMs && c.connection < m_clients[quietest].connection))
            quietest = slot;
    }
    return quietest;
}

void CModbusTCPPlatFormThread::acceptClients()
{
    for (;;) {
        const bool full = ModbusTcp_Socket::clientCount(m_pile) >= ModbusTcp_Socket::MAX_CLIENTS;
        const int quietest = full ? quietestClient() : -1;
        const qint64 quietMs = quietest >= 0 ? tcu::monoMs() - m_clients[quietest].lastMs : 0;
        const int slot = ModbusTcp_Socket::ModbusTcp_Server_Connec(m_pile, quietest);
        if (slot == ModbusTcp_Socket::SLOTS_FULL)
            continue;
        if (slot < 0)
            return;
        if (slot == quietest)
            qInfo().noquote()
                << QStringLiteral("ModbusTcp client %1 dropped: quiet longest (%2 ms), its place goes to a new client")
                       .arg(slot)
                       .arg(quietMs);
        ClientState &c = m_clients[slot];
        c.assembler.clear();
        c.waiting.clear();
        c.lastMs = tcu::monoMs();
        c.frameStartMs = 0;
        c.stalledSinceMs = 0;
        c.connection = ++m_connections;
        c.events = EPOLLIN;
        if (!watchSocket(m_epoll, EPOLL_CTL_ADD, ModbusTcp_Socket::clientFd(m_pile, slot), c.events,
                         clientTag(slot, c.connection))) {
            ModbusTcp_Socket::closeClient(m_pile, slot);
            qWarning().noquote() << "ModbusTcp: cannot wait on a client: connection closed";
        }
    }
}

void CModbusTCPPlatFormThread::serveClient(int slot, uint32_t events)
{
    ClientState &c = m_clients[slot];
    const bool failed = (events & (EPOLLERR | EPOLLHUP)) != 0;
    if ((events & EPOLLOUT || failed) && ModbusTcp_Socket::pendingBytes(m_pile, slot) > 0) {
        const int sent = ModbusTcp_Socket::ModbusTcp_ServerSend_Fct(m_pile, slot);
        if (sent < 0) {
            qInfo().noquote() << QStringLiteral("ModbusTcp client %1 left").arg(slot);
            return;
        }
        if (sent > 0 && !c.waiting.isEmpty())
            c.stalledSinceMs = tcu::monoMs();
        answerWaiting(slot);
    }
    if (ModbusTcp_Socket::clientFd(m_pile, slot) >= 0 && c.waiting.isEmpty() && (events & EPOLLIN || failed))
        readClient(slot);
    if (failed && ModbusTcp_Socket::clientFd(m_pile, slot) >= 0) {
        ModbusTcp_Socket::closeClient(m_pile, slot);
        qInfo().noquote() << QStringLiteral("ModbusTcp client %1 left").arg(slot);
    }
}

void CModbusTCPPlatFormThread::readClient(int slot)
{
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
    c.waiting += frames;
    answerWaiting(slot);
    if (result == modbus::RequestAssembler::Result::Broken && ModbusTcp_Socket::clientFd(m_pile, slot) >= 0) {
        // Nothing after a header that cannot be framed can be read as a
        // request; the client may connect again.
        ModbusTcp_Socket::closeClient(m_pile, slot);
        qInfo().noquote() << "ModbusTcp request header refused: connection closed";
    }
}

void CModbusTCPPlatFormThread::answerWaiting(int slot)
{
    ClientState &c = m_clients[slot];
    const bool wasStalled = !c.waiting.isEmpty() && c.stalledSinceMs != 0;
    m_slot = slot;
    while (!c.waiting.isEmpty() && ModbusTcp_Socket::clientFd(m_pile, slot) >= 0
           && ModbusTcp_Socket::freeRoom(m_pile, slot) >= modbus::MAX_FRAME)
        handleModbusTcpRequest(c.waiting.takeFirst());
    m_slot = -1;
    if (ModbusTcp_Socket::clientFd(m_pile, slot) < 0) {
        qInfo().noquote() << QStringLiteral("ModbusTcp client %1 left").arg(slot);
        return;
    }
    const qint64 now = tcu::monoMs();
    if (c.waiting.isEmpty()) {
        // Its requests waited on the station, not the other way round.
        if (wasStalled)
            c.lastMs = now;
        c.stalledSinceMs = 0;
    } else if (c.stalledSinceMs == 0) {
        c.stalledSinceMs = now;
    }
    watch(slot);
}

void CModbusTCPPlatFormThread::watch(int slot)
{
    ClientState &c = m_clients[slot];
    // Its socket is read only while there is room for the answers, and
    // watched for room while answers wait.
    const uint32_t want = (c.waiting.isEmpty() ? uint32_t(EPOLLIN) : 0U)
                          | (ModbusTcp_Socket::pendingBytes(m_pile, slot) > 0 ? uint32_t(EPOLLOUT) : 0U);
    if (want == c.events)
        return;
    if (!watchSocket(m_epoll, EPOLL_CTL_MOD, ModbusTcp_Socket::clientFd(m_pile, slot), want,
                     clientTag(slot, c.connection))) {
        ModbusTcp_Socket::closeClient(m_pile, slot);
        qWarning().noquote() << "ModbusTcp: cannot wait on a client: connection closed";
        return;
    }
    c.events = want;
}

qint64 CModbusTCPPlatFormThread::expireClients(qint64 now)
{
    const modbus::Timing t = modbus::timing();
    qint64 due = tcu::NO_DUE;
    for (int slot = 0; slot < ModbusTcp_Socket::MAX_CLIENTS; ++slot) {
        if (ModbusTcp_Socket::clientFd(m_pile, slot) < 0)
            continue;
        const ClientState &c = m_clients[slot];
        if (!c.waiting.isEmpty()) {
            // Its requests wait unread on its answers: its silence is the
            // station's, only the answers' stall counts.
            const qint64 stallDue = c.stalledSinceMs + qint64(t.sendStallMs);
            if (now >= stallDue) {
                ModbusTcp_Socket::closeClient(m_pile, slot);
                qInfo().noquote() << QStringLiteral("ModbusTcp client %1 dropped: its answers not read for %2 ms")
                                         .arg(slot)
                                         .arg(now - c.stalledSinceMs);
                continue;
            }
            due = tcu::earliest(due, stallDue);
            continue;
        }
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
