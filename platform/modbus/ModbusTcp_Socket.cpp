#include "modbus/ModbusTcp_Socket.h"

#include "modbus/ModbusTcpTiming.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"
#include "runtime/ListenPorts.h"
#include "runtime/TcpServerSocket.h"

#include <QDebug>
#include <QMutexLocker>

#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

QMutex ModbusTcp_Socket::ModbusTcp_Server_Send_Locket[PILES];
char ModbusTcp_Socket::mbSend_buff[PILES][SEND_BUFFER];
std::atomic<int> ModbusTcp_Socket::ModbusTcpServerSocket[PILES] = {{-1}, {-1}};
std::atomic<int> ModbusTcp_Socket::ModbusTcpclientSocket[PILES] = {{-1}, {-1}};
QMutex ModbusTcp_Socket::s_clientLock[PILES];

namespace {

// Steps of a test clock that cannot block on a socket.
constexpr quint32 ACCEPT_STEP_MS = 100;
constexpr quint32 RECV_STEP_MS = 5;

void debugLine(const QString &text)
{
    qInfo().noquote() << text;
}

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
    debugLine(QStringLiteral("!!!---ModbusTcp_Socket::ModbusTcp_Server_Open_Socket Start---!!!"));
    if (!validPile(pile) || ModbusTcpServerSocket[pile].load() >= 0)
        return -1;
    tcu::ListenStep failed = tcu::ListenStep::Socket;
    const int fd = tcu::openListener(listenPortOf(pile), failed);
    if (fd < 0) {
        if (failed == tcu::ListenStep::Bind)
            debugLine(QStringLiteral("!!!---ModbusTcp_Socket::ModbusTcp_Server_Open_Socket bind error---!!!"));
        else if (failed == tcu::ListenStep::Listen)
            debugLine(QStringLiteral("!!!---ModbusTcp_Socket::ModbusTcp_Server_Open_Socket listen error---!!!"));
        return -1;
    }
    ModbusTcpServerSocket[pile].store(fd);
    debugLine(QStringLiteral("!!!---ModbusTcp_Socket::ModbusTcp_Server_Open_Socket OK---!!!"));
    return 1;
}

int ModbusTcp_Socket::waitModbusTcp_Connect(int pile)
{
    debugLine(QStringLiteral("!!!---ModbusTcp_Socket::waitModbusTcp_Connect Start---!!! TYPE:%1").arg(pile));
    if (!validPile(pile))
        return -1;
    g_SYS_pileData[pile].modbusLinkFlag.store(0);
    const int fd = ModbusTcpServerSocket[pile].load();
    if (fd < 0)
        return -1;
    const int client =
        tcu::acceptClient(fd, tcu::monoMs() + qint64(modbus::timing().acceptTimeoutMs), ACCEPT_STEP_MS);
    if (client < 0)
        return -1;
    tcu::replaceSocket(s_clientLock[pile], ModbusTcpclientSocket[pile], client);
    g_SYS_pileData[pile].modbusLinkFlag.store(1);
    debugLine(QStringLiteral("!!!---ModbusTcp_Socket::waitModbusTcp_Connect OK---!!!"));
    return 1;
}

int ModbusTcp_Socket::ModbusTcp_Server_Connec(int pile)
{
    ModbusTcp_Server_Open_Socket(pile);
    if (waitModbusTcp_Connect(pile) != 1)
        return -1;
    debugLine(QStringLiteral("!!!---ModbusTcp_Socket::ModbusTcp_Server_Connec OK---!!!"));
    return 1;
}

int ModbusTcp_Socket::ModbusTcp_Server_Recv(int pile, char *buf, int size)
{
    if (!validPile(pile) || !buf || size <= 0)
        return -1;
    const int fd = ModbusTcpclientSocket[pile].load();
    if (fd < 0) {
        g_SYS_pileData[pile].modbusLinkFlag.store(0);
        return -1;
    }
    const int n = tcu::recvUntil(fd, buf, size, tcu::monoMs() + qint64(modbus::timing().recvTimeoutMs), RECV_STEP_MS);
    if (n >= 0)
        return n;
    closeClient(pile);
    return -1;
}

void ModbusTcp_Socket::Init_ModbusTcp_Socket_Send_Locket(int)
{
}

void ModbusTcp_Socket::ModbusTcp_Server_Send(int pile, const char *data, int len)
{
    if (!validPile(pile) || !data || len <= 0 || len > SEND_BUFFER)
        return;
    QMutexLocker lock(&ModbusTcp_Server_Send_Locket[pile]);
    std::memcpy(mbSend_buff[pile], data, size_t(len));
    ModbusTcp_ServerSend_Fct(pile, mbSend_buff[pile], len);
}

bool ModbusTcp_Socket::ModbusTcp_ServerSend_Fct(int pile, const char *data, int len)
{
    if (!validPile(pile) || !data || len <= 0)
        return false;
    for (int attempt = 0; attempt < SEND_ATTEMPTS; ++attempt) {
        if (!g_SYS_pileData[pile].modbusLinkFlag.load())
            return false;
        if (attempt > 0)
            tcu::sleepMs(modbus::timing().sendRetryMs);
        if (tcu::sendOnSocket(s_clientLock[pile], ModbusTcpclientSocket[pile], data, size_t(len)))
            return true;
    }
    return false;
}

int ModbusTcp_Socket::boundPort(int pile)
{
    return validPile(pile) ? tcu::boundPort(ModbusTcpServerSocket[pile].load()) : 0;
}

void ModbusTcp_Socket::closeClient(int pile)
{
    if (!validPile(pile))
        return;
    tcu::replaceSocket(s_clientLock[pile], ModbusTcpclientSocket[pile], -1);
    g_SYS_pileData[pile].modbusLinkFlag.store(0);
}

void ModbusTcp_Socket::shutdownAll(int pile)
{
    if (!validPile(pile))
        return;
    {
        QMutexLocker lock(&s_clientLock[pile]);
        const int fd = ModbusTcpclientSocket[pile].load();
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
    closeClient(pile);
    const int fd = ModbusTcpServerSocket[pile].exchange(-1);
    if (fd >= 0)
        ::close(fd);
}
