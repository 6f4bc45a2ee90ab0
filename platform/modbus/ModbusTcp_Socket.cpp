/*
 * Owns the listening socket and the client sockets of each pile, and queues the bytes a client has
 * not yet taken. A client is accepted into a slot, which then names it in the receive, send and
 * close calls. Answers are appended to the slot's buffer and flushed at once; what the socket
 * leaves is sent by later calls of ModbusTcp_ServerSend_Fct. Where both locks are involved, the
 * pile's send lock is taken before the slot's socket lock. modbusLinkFlag follows whether a client
 * is connected.
 */
#include "modbus/ModbusTcp_Socket.h"

#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "runtime/ListenPorts.h"
#include "runtime/SocketSend.h"
#include "runtime/TcpServerSocket.h"

#include <QDebug>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// Guards s_sendLen and mbSend_buff for all slots of a pile.
QMutex ModbusTcp_Socket::ModbusTcp_Server_Send_Locket[PILES];
char ModbusTcp_Socket::mbSend_buff[PILES][MAX_CLIENTS][SEND_BUFFER];
// Unsent bytes per slot, counted from the start of its mbSend_buff.
int ModbusTcp_Socket::s_sendLen[PILES][MAX_CLIENTS];
// -1 means no socket, as 0 is a valid descriptor. The lists are written out for two piles of four
// slots and must grow with PILES and MAX_CLIENTS, or the added entries would start at 0.
std::atomic<int> ModbusTcp_Socket::ModbusTcpServerSocket[PILES] = {{-1}, {-1}};
std::atomic<int> ModbusTcp_Socket::ModbusTcpclientSocket[PILES][MAX_CLIENTS] = {{{-1}, {-1}, {-1}, {-1}},
                                                                                {{-1}, {-1}, {-1}, {-1}}};
QMutex ModbusTcp_Socket::s_clientLock[PILES][MAX_CLIENTS];

namespace {

void debugLine(const QString &text) { qInfo().noquote() << text; }

// These errors mean "not now"; the connection or listener is still good.
bool retryable(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

} // namespace

quint16 ModbusTcp_Socket::listenPortOf(int pile)
{
    // An invalid pile counts as unconfigured, so it gets the common listening port and the
    // parameter table is not indexed.
    const quint16 configured = validPile(pile) ? g_SYS_pileparam[pile].modbusTcpServerPort : 0;
    if (configured == 0 || configured == DEFAULT_PORT)
        return tcu::listenPort(tcu::ListenPort::Modbus);
    return configured;
}

int ModbusTcp_Socket::ModbusTcp_Server_Open_Socket(int pile)
{
    // An already open listener also gives -1, so the result alone does not tell whether one
    // exists; ModbusTcp_Server_Connec looks at the stored socket instead.
    if (!validPile(pile) || ModbusTcpServerSocket[pile].load() >= 0)
        return -1;
    debugLine(QStringLiteral("!!!---ModbusTcp_Socket::ModbusTcp_Server_Open_Socket Start---!!!"));
    tcu::ListenStep failed = tcu::ListenStep::Socket;
    const int fd = tcu::openListener(listenPortOf(pile), failed);
    if (fd < 0) {
        if (failed == tcu::ListenStep::Bind)
            debugLine(QStringLiteral("!!!---ModbusTcp_Socket::ModbusTcp_Server_Open_Socket bind error---!!!"));
        else if (failed == tcu::ListenStep::Listen)
            debugLine(QStringLiteral("!!!---ModbusTcp_Socket::ModbusTcp_Server_Open_Socket listen error---!!!"));
        return -1;
    }
    // Accepts never block: the thread takes clients only when one waits, and
    // one that went away meanwhile must not hold it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ModbusTcpServerSocket[pile].store(fd);
    debugLine(QStringLiteral("!!!---ModbusTcp_Socket::ModbusTcp_Server_Open_Socket OK---!!!"));
    return 1;
}

int ModbusTcp_Socket::listenerFd(int pile) { return validPile(pile) ? ModbusTcpServerSocket[pile].load() : -1; }

// Returns the slot taken, -1 when no client could be accepted, or SLOTS_FULL when one was accepted
// and closed again. The last differs from -1 because more clients may still be waiting.
int ModbusTcp_Socket::ModbusTcp_Server_Connec(int pile, int replaceSlot)
{
    if (!validPile(pile))
        return -1;
    ModbusTcp_Server_Open_Socket(pile);
    const int listener = ModbusTcpServerSocket[pile].load();
    if (listener < 0)
        return -1;
    // Sends and receives never wait: a client that stops reading must not
    // hold the others.
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
        // An empty queue and a client that left before being accepted are normal and are not
        // logged.
        if (!retryable(errno) && errno != ECONNABORTED)
            debugLine(QStringLiteral("ModbusTcp accept failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return -1;
    }
    const int sendBuffer = SOCKET_SEND_BUFFER;
    ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    int slot = -1;
    // The lowest free slot is used; replaceSlot matters only if none is free.
    for (int s = 0; s < MAX_CLIENTS && slot < 0; ++s) {
        if (ModbusTcpclientSocket[pile][s].load() < 0)
            slot = s;
    }
    if (slot < 0 && validSlot(replaceSlot) && ModbusTcpclientSocket[pile][replaceSlot].load() >= 0)
        slot = replaceSlot;
    if (slot < 0) {
        ::close(client);
        debugLine(QStringLiteral("ModbusTcp client refused: %1 clients are connected").arg(MAX_CLIENTS));
        return SLOTS_FULL;
    }
    {
        // Unsent bytes of the slot's former client must be gone before the new socket is stored,
        // or the new client would receive them.
        QMutexLocker lock(&ModbusTcp_Server_Send_Locket[pile]);
        s_sendLen[pile][slot] = 0;
    }
    tcu::replaceSocket(s_clientLock[pile][slot], ModbusTcpclientSocket[pile][slot], client);
    g_SYS_pileData[pile].modbusLinkFlag.store(1);
    debugLine(QStringLiteral("!!!---ModbusTcp_Socket::ModbusTcp_Server_Connec OK--- slot %1").arg(slot));
    return slot;
}

int ModbusTcp_Socket::clientFd(int pile, int slot)
{
    return validPile(pile) && validSlot(slot) ? ModbusTcpclientSocket[pile][slot].load() : -1;
}

// Returns the byte count, -1 when nothing is there yet, 0 when the peer closed and -2 on failure
// or bad arguments. After a receive that ends with 0 or -2 the slot is already closed.
int ModbusTcp_Socket::ModbusTcp_Server_Recv(int pile, int slot, char *buf, int size)
{
    if (!validPile(pile) || !validSlot(slot) || !buf || size <= 0)
        return -2;
    const int fd = ModbusTcpclientSocket[pile][slot].load();
    if (fd < 0)
        return -2;
    const ssize_t n = ::recv(fd, buf, size_t(size), MSG_DONTWAIT);
    if (n > 0)
        return int(n);
    if (n < 0 && retryable(errno))
        return -1;
    closeClient(pile, slot);
    return n == 0 ? 0 : -2;
}

void ModbusTcp_Socket::Init_ModbusTcp_Socket_Send_Locket(int) {}

// Queues a whole answer or none of it, then tries to send. True means it was accepted, not that
// all of it has left.
bool ModbusTcp_Socket::ModbusTcp_Server_Send(int pile, int slot, const char *data, int len)
{
    if (!validPile(pile) || !validSlot(slot) || !data || len <= 0)
        return false;
    QMutexLocker lock(&ModbusTcp_Server_Send_Locket[pile]);
    if (ModbusTcpclientSocket[pile][slot].load() < 0)
        return false;
    int &pending = s_sendLen[pile][slot];
    // Too little room refuses the answer but keeps the connection; a partly queued one would spoil
    // the framing for the client.
    if (len > SEND_BUFFER - pending)
        return false;
    // Appended behind the bytes still waiting, so answers leave in the order they were queued.
    std::memcpy(mbSend_buff[pile][slot] + pending, data, size_t(len));
    pending += len;
    return flush_(pile, slot) >= 0;
}

int ModbusTcp_Socket::ModbusTcp_ServerSend_Fct(int pile, int slot)
{
    if (!validPile(pile) || !validSlot(slot))
        return -1;
    QMutexLocker lock(&ModbusTcp_Server_Send_Locket[pile]);
    return flush_(pile, slot);
}

// The caller must hold the pile's send lock, since the buffer and its length change here. Returns
// the bytes sent, or -1 once the slot has been closed.
int ModbusTcp_Socket::flush_(int pile, int slot)
{
    int &pending = s_sendLen[pile][slot];
    ssize_t sent = 0;
    {
        // Held only around the use of the descriptor and released before closeClient_, which hands
        // the same mutex to replaceSocket.
        QMutexLocker lock(&s_clientLock[pile][slot]);
        const int fd = ModbusTcpclientSocket[pile][slot].load();
        if (fd < 0)
            sent = -1;
        else if (pending > 0)
            sent = tcu::sendNow(fd, mbSend_buff[pile][slot], size_t(pending));
    }
    if (sent < 0) {
        closeClient_(pile, slot);
        return -1;
    }
    // What the socket did not take stays, in order, for its next turn.
    pending -= int(sent);
    // The ranges can overlap, hence memmove: with 300 bytes pending and 100 sent, bytes 100..299
    // move to 0..199.
    std::memmove(mbSend_buff[pile][slot], mbSend_buff[pile][slot] + sent, size_t(pending));
    return int(sent);
}

int ModbusTcp_Socket::pendingBytes(int pile, int slot)
{
    if (!validPile(pile) || !validSlot(slot))
        return 0;
    QMutexLocker lock(&ModbusTcp_Server_Send_Locket[pile]);
    return s_sendLen[pile][slot];
}

int ModbusTcp_Socket::boundPort(int pile)
{
    return validPile(pile) ? tcu::boundPort(ModbusTcpServerSocket[pile].load()) : 0;
}

int ModbusTcp_Socket::clientCount(int pile)
{
    int n = 0;
    // An invalid pile fails the loop condition at once and counts as 0 clients.
    for (int slot = 0; validPile(pile) && slot < MAX_CLIENTS; ++slot)
        n += ModbusTcpclientSocket[pile][slot].load() >= 0 ? 1 : 0;
    return n;
}

void ModbusTcp_Socket::updateLinkFlag(int pile)
{
    // Counted anew, so the flag stays 1 when one of several clients leaves.
    g_SYS_pileData[pile].modbusLinkFlag.store(clientCount(pile) > 0 ? 1 : 0);
}

void ModbusTcp_Socket::closeClient(int pile, int slot)
{
    if (!validPile(pile) || !validSlot(slot))
        return;
    QMutexLocker lock(&ModbusTcp_Server_Send_Locket[pile]);
    closeClient_(pile, slot);
}

// For callers that already hold the send lock, such as flush_; closeClient would lock the
// non-recursive mutex a second time and hang.
void ModbusTcp_Socket::closeClient_(int pile, int slot)
{
    s_sendLen[pile][slot] = 0;
    tcu::replaceSocket(s_clientLock[pile][slot], ModbusTcpclientSocket[pile][slot], -1);
    // Comes after the slot is emptied, otherwise the departing client would still be counted.
    updateLinkFlag(pile);
}

void ModbusTcp_Socket::closeClients(int pile)
{
    if (!validPile(pile))
        return;
    // One lock spans all slots, so no answer is queued between two closings.
    QMutexLocker lock(&ModbusTcp_Server_Send_Locket[pile]);
    for (int slot = 0; slot < MAX_CLIENTS; ++slot) {
        s_sendLen[pile][slot] = 0;
        tcu::replaceSocket(s_clientLock[pile][slot], ModbusTcpclientSocket[pile][slot], -1);
    }
    g_SYS_pileData[pile].modbusLinkFlag.store(0);
}

// Ends the connections but keeps the descriptors open and stored, so a thread waiting on them
// wakes and their numbers are not reused meanwhile; closeAll releases them. The send lock is not
// taken.
void ModbusTcp_Socket::shutdownAll(int pile)
{
    if (!validPile(pile))
        return;
    for (int slot = 0; slot < MAX_CLIENTS; ++slot) {
        QMutexLocker lock(&s_clientLock[pile][slot]);
        const int fd = ModbusTcpclientSocket[pile][slot].load();
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    const int listener = ModbusTcpServerSocket[pile].load();
    if (listener >= 0)
        ::shutdown(listener, SHUT_RDWR);
}

void ModbusTcp_Socket::closeAll(int pile)
{
    if (!validPile(pile))
        return;
    closeClients(pile);
    // The exchange hands the descriptor to one caller only, so it is closed once even if two calls
    // meet.
    const int fd = ModbusTcpServerSocket[pile].exchange(-1);
    if (fd >= 0)
        ::close(fd);
}
