#include "modbus/ModbusTcp_Socket.h"

#include "modbus/ModbusTcpTiming.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"
#include "runtime/ListenPorts.h"
#include "runtime/TcpServerSocket.h"

#include <QDebug>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

QMutex ModbusTcp_Socket::ModbusTcp_Server_Send_Locket[PILES];
char ModbusTcp_Socket::mbSend_buff[PILES][SEND_BUFFER];
std::atomic<int> ModbusTcp_Socket::ModbusTcpServerSocket[PILES] = {{-1}, {-1}};
std::atomic<int> ModbusTcp_Socket::ModbusTcpclientSocket[PILES][MAX_CLIENTS] = {{{-1}, {-1}, {-1}, {-1}},
                                                                                {{-1}, {-1}, {-1}, {-1}}};
QMutex ModbusTcp_Socket::s_clientLock[PILES][MAX_CLIENTS];

namespace {

void debugLine(const QString &text) { qInfo().noquote() << text; }

bool retryable(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

} // namespace

quint16 ModbusTcp_Socket::listenPortOf(int pile)
{
    const quint16 configured = validPile(pile) ? g_SYS_pileparam[pile].modbusTcpServerPort : 0;
    if (configured == 0 || configured == DEFAULT_PORT)
        return tcu::listenPort(tcu::ListenPort::Modbus);
    return configured;
}

int ModbusTcp_Socket::ModbusTcp_Server_Open_Socket(int pile)
{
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

int ModbusTcp_Socket::ModbusTcp_Server_Connec(int pile)
{
    if (!validPile(pile))
        return -1;
    ModbusTcp_Server_Open_Socket(pile);
    const int listener = ModbusTcpServerSocket[pile].load();
    if (listener < 0)
        return -1;
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        if (!retryable(errno) && errno != ECONNABORTED)
            debugLine(QStringLiteral("ModbusTcp accept failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return -1;
    }
    for (int slot = 0; slot < MAX_CLIENTS; ++slot) {
        QMutexLocker lock(&s_clientLock[pile][slot]);
        if (ModbusTcpclientSocket[pile][slot].load() >= 0)
            continue;
        // Answers are sent blocking, each try at most a second: a client
        // that stops reading must not hold the others.
        timeval tv{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        ModbusTcpclientSocket[pile][slot].store(client);
        lock.unlock();
        g_SYS_pileData[pile].modbusLinkFlag.store(1);
        debugLine(QStringLiteral("!!!---ModbusTcp_Socket::ModbusTcp_Server_Connec OK--- slot %1").arg(slot));
        return slot;
    }
    ::close(client);
    debugLine(QStringLiteral("ModbusTcp client refused: %1 clients are connected").arg(MAX_CLIENTS));
    return SLOTS_FULL;
}

int ModbusTcp_Socket::clientFd(int pile, int slot)
{
    return validPile(pile) && validSlot(slot) ? ModbusTcpclientSocket[pile][slot].load() : -1;
}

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

void ModbusTcp_Socket::ModbusTcp_Server_Send(int pile, int slot, const char *data, int len)
{
    if (!validPile(pile) || !data || len <= 0 || len > SEND_BUFFER)
        return;
    QMutexLocker lock(&ModbusTcp_Server_Send_Locket[pile]);
    std::memcpy(mbSend_buff[pile], data, size_t(len));
    ModbusTcp_ServerSend_Fct(pile, slot, mbSend_buff[pile], len);
}

bool ModbusTcp_Socket::ModbusTcp_ServerSend_Fct(int pile, int slot, const char *data, int len)
{
    if (!validPile(pile) || !validSlot(slot) || !data || len <= 0)
        return false;
    for (int attempt = 0; attempt < SEND_ATTEMPTS; ++attempt) {
        if (ModbusTcpclientSocket[pile][slot].load() < 0)
            return false;
        if (attempt > 0)
            tcu::sleepMs(modbus::timing().sendRetryMs);
        if (tcu::sendOnSocket(s_clientLock[pile][slot], ModbusTcpclientSocket[pile][slot], data, size_t(len)))
            return true;
    }
    return false;
}

int ModbusTcp_Socket::boundPort(int pile)
{
    return validPile(pile) ? tcu::boundPort(ModbusTcpServerSocket[pile].load()) : 0;
}

int ModbusTcp_Socket::clientCount(int pile)
{
    int n = 0;
    for (int slot = 0; validPile(pile) && slot < MAX_CLIENTS; ++slot)
        n += ModbusTcpclientSocket[pile][slot].load() >= 0 ? 1 : 0;
    return n;
}

void ModbusTcp_Socket::updateLinkFlag(int pile)
{
    g_SYS_pileData[pile].modbusLinkFlag.store(clientCount(pile) > 0 ? 1 : 0);
}

void ModbusTcp_Socket::closeClient(int pile, int slot)
{
    if (!validPile(pile) || !validSlot(slot))
        return;
    tcu::replaceSocket(s_clientLock[pile][slot], ModbusTcpclientSocket[pile][slot], -1);
    updateLinkFlag(pile);
}

void ModbusTcp_Socket::closeClients(int pile)
{
    if (!validPile(pile))
        return;
    for (int slot = 0; slot < MAX_CLIENTS; ++slot)
        tcu::replaceSocket(s_clientLock[pile][slot], ModbusTcpclientSocket[pile][slot], -1);
    g_SYS_pileData[pile].modbusLinkFlag.store(0);
}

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
    const int fd = ModbusTcpServerSocket[pile].exchange(-1);
    if (fd >= 0)
        ::close(fd);
}
