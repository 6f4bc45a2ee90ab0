#include "CSocketUtil.h"

#include "NetLog.h"
#include "board/CommandRunner.h"
#include "records/PileData.h"
#include "runtime/Clock.h"
#include "runtime/WakeEvent.h"

#include <QDebug>
#include <QHostAddress>
#include <QMutexLocker>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

std::atomic<int> useNetPort{1};

std::atomic<int> CSocketUtil::g_platformSocket[kLinks];
SSL_CTX *CSocketUtil::g_pCtx[kLinks] = {nullptr, nullptr};
SSL *CSocketUtil::g_pSsl[kLinks] = {nullptr, nullptr};
std::atomic<int> CSocketUtil::g_platformFailCounter[kLinks];
std::atomic<bool> CSocketUtil::g_bPingFlag[kLinks];
std::atomic<int> CSocketUtil::g_MsgTimeout[kLinks];
std::atomic<bool> CSocketUtil::Set_close_setNet_Link[kLinks];
std::atomic<bool> CSocketUtil::g_bAuth[kLinks];
QMutex CSocketUtil::g_netLocker[kLinks];
QMutex CSocketUtil::g_platformSocketLocker[kLinks];
QMutex CSocketUtil::g_platformFailCounterLocker[kLinks];

namespace {

const char kSection[] = "ConnectPlatform";
const char kRootCa[] = "../cert/RootCA_CS.pem";
std::atomic<int> s_connectTimeoutMs{60000};
constexpr int kUpTimeoutMs = 3000;
// Receive time-out of a link that is up (a read that times out is followed
// by the reader's pause); tests whose clock stands still lengthen it.
std::atomic<int> s_upReadTimeoutMs{kUpTimeoutMs};
// How long a connect waits for an uplink to be chosen before it gives up.
constexpr quint32 kNoUplinkWaitMs = 1000;
// Posted when the uplink is chosen or a link's connect is to stop.
tcu::WakeEvent s_uplinkWake;
std::atomic<uint32_t> s_connectStops[CSocketUtil::kLinks];

// Whether the link's current connection runs TLS (set by the connect that made it).
std::atomic<bool> s_tls[CSocketUtil::kLinks];
// Receive time-out in force on the link, for the wait before a TLS read.
std::atomic<int> s_recvTimeoutMs[CSocketUtil::kLinks];
QMutex s_seamLock;
CSocketUtil::ConfigSource s_configSource;
CSocketUtil::Resolver s_resolver;

void log(const QString &key, const QString &value, const char *section = kSection)
{
    netlog::platform(QString::fromLatin1(section), key, value);
}

bool systemResolve(const QByteArray &host, int port, std::vector<CSocketUtil::Address> &out)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *res = nullptr;
    if (getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &res) != 0 || !res)
        return false;
    for (addrinfo *p = res; p; p = p->ai_next) {
        if (p->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        CSocketUtil::Address a;
        std::memcpy(&a.addr, p->ai_addr, p->ai_addrlen);
        a.length = p->ai_addrlen;
        a.family = p->ai_family;
        out.push_back(a);
    }
    freeaddrinfo(res);
    return !out.empty();
}

timeval timeoutValue(int ms)
{
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

void setTimeouts(int fd, int sendMs, int recvMs)
{
    const timeval send = timeoutValue(sendMs);
    const timeval recv = timeoutValue(recvMs);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &recv, sizeof recv);
}

QString sslErrorText()
{
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return QString();
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

} // namespace

// ---- seams ------------------------------------------------------------------

void CSocketUtil::setConfigSource(ConfigSource source)
{
    QMutexLocker lock(&s_seamLock);
    s_configSource = std::move(source);
}

void CSocketUtil::setResolver(Resolver resolver)
{
    QMutexLocker lock(&s_seamLock);
    s_resolver = std::move(resolver);
}

CSocketUtil::LinkConfig CSocketUtil::linkConfig(int link)
{
    ConfigSource source;
    {
        QMutexLocker lock(&s_seamLock);
        source = s_configSource;
    }
    return source ? source(link) : pileParamLinkConfig(link);
}

void CSocketUtil::setConnectTimeoutMs(int ms) { s_connectTimeoutMs = ms > 0 ? ms : 60000; }

void CSocketUtil::setUpReadTimeoutMs(int ms) { s_upReadTimeoutMs = ms > 0 ? ms : kUpTimeoutMs; }

// ---- connect ----------------------------------------------------------------

void CSocketUtil::setNetPort(int port)
{
    useNetPort = port;
    s_uplinkWake.post();
}

void CSocketUtil::stopConnecting(int link)
{
    if (!validLink(link))
        return;
    ++s_connectStops[link];
    s_uplinkWake.post();
}

void CSocketUtil::initNetLocker(int)
{
    // the per-link mutexes are static and live for the whole process
}

namespace {

bool resolveServer(const ws::HandshakeConfig &hs, std::vector<CSocketUtil::Address> &addresses)
{
    CSocketUtil::Resolver resolver;
    {
        QMutexLocker lock(&s_seamLock);
        resolver = s_resolver;
    }
    const bool resolved = resolver ? resolver(hs.serverIP, hs.serverPort, addresses)
                                   : systemResolve(hs.serverIP, hs.serverPort, addresses);
    return resolved && !addresses.empty();
}

// Binds the socket to the network port in use (on the station, not on a PC);
// false when the port is unknown or cannot be bound.
bool bindToNetPort(int fd, int link)
{
    int port = useNetPort.load();
    if (port == 0) {
        // No uplink yet: a moment for one; its choice or a stop ends the wait at once.
        const uint32_t stops = s_connectStops[link].load();
        const auto stopped = [&] { return s_connectStops[link].load() != stops; };
        s_uplinkWake.waitUntil([&] { return useNetPort.load() != 0 || stopped(); }, tcu::monoMs() + kNoUplinkWaitMs,
                               kNoUplinkWaitMs);
        port = stopped() ? 0 : useNetPort.load();
    }
    const char *device = nullptr;
    switch (port) {
    case 0:
        break;
    case 1:
        device = "eth0";
        break;
    case 2:
        device = "wlan0";
        break;
    case 3:
        if (CSocketUtil::CheckNetDevice(3))
            device = "wwan0";
        break;
    default:
        log(QStringLiteral("Connect socket"), QStringLiteral("Port Err"));
        break;
    }
    return device && setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, device, socklen_t(std::strlen(device) + 1)) == 0;
}

enum class TcpResult { Connected, TryNext, GiveUp };

// One address: a blocking socket with the connect time-out, bound to the
// network port, connected. fd is set on Connected only.
TcpResult connectTcp(const CSocketUtil::Address &a, bool onPc, int link, int &fd)
{
    const int s = ::socket(a.family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0) {
        log(QStringLiteral("Create socket"), QStringLiteral("Fail"));
        return TcpResult::TryNext;
    }
    const int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags >= 0)
        fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
    setTimeouts(s, s_connectTimeoutMs, s_connectTimeoutMs);
    if (!onPc && !bindToNetPort(s, link)) {
        ::close(s);
        return TcpResult::GiveUp;
    }
    const int rcvbuf = 65535;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    int rc;
    do {
        rc = ::connect(s, reinterpret_cast<const sockaddr *>(&a.addr), a.length);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        fd = s;
        return TcpResult::Connected;
    }
    const int err = errno;
    log(QStringLiteral("Connect socket"),
        QStringLiteral("[Failed (%1)(%2)]").arg(err).arg(QString::fromLocal8Bit(std::strerror(err))));
    ::close(s);
    return TcpResult::TryNext;
}

// The first address that takes the connection; -1 when none does.
int connectFirst(const std::vector<CSocketUtil::Address> &addresses, int link)
{
    const bool onPc = qgetenv("OPERATING_ENVIRONMENT") == "PC";
    for (const CSocketUtil::Address &a : addresses) {
        int fd = -1;
        const TcpResult r = connectTcp(a, onPc, link, fd);
        if (r == TcpResult::Connected)
            return fd;
        if (r == TcpResult::GiveUp)
            return -1;
    }
    log(QStringLiteral("Connect socket"), QStringLiteral("Failed"));
    return -1;
}

} // namespace

int CSocketUtil::connectPlatform(int link, bool auth)
{
    if (!validLink(link))
        return -1;
    setFailCounter(link, 0);
    const LinkConfig cfg = linkConfig(link);
    const ws::HandshakeConfig &hs = cfg.handshake;

    QString why;
    if (!ws::WebSocketHandshake::validate(hs, &why)) {
        log(QStringLiteral("Parameter"), QStringLiteral("Refused: %1").arg(why));
        return -1;
    }
    std::vector<Address> addresses;
    if (!resolveServer(hs, addresses)) {
        log(QStringLiteral("Get addr info"), QStringLiteral("Fail"));
        return -1;
    }
    const int fd = connectFirst(addresses, link);
    if (fd < 0)
        return -1;
    log(QStringLiteral("Connect socket"), QStringLiteral("Success"));
    return openLink(link, fd, hs, auth);
}

int CSocketUtil::openLink(int link, int fd, const ws::HandshakeConfig &hs, bool auth)
{
    {
        // a writer must never see the descriptor change under it
        QMutexLocker lock(&g_platformSocketLocker[link]);
        g_platformSocket[link] = fd;
        s_tls[link] = hs.ssl;
        s_recvTimeoutMs[link] = s_connectTimeoutMs.load();
    }
    if (hs.ssl && tlsConnect(link, hs.serverIP) != 0)
        return -1;
    if (doHandShake(link, auth) != 0) {
        if (hs.ssl)
            freeTls(link);
        if (hs.platformType != 1) {
            log(QStringLiteral("handshake with ocpp-platform"), QStringLiteral("Failed"));
            setNetSignal(link, 0);
        }
        closeSocket(link);
        return -1;
    }
    log(hs.platformType == 1 ? QStringLiteral("connect with not-ocpp-platform")
                             : QStringLiteral("connect with ocpp-platform"),
        QStringLiteral("Success"));
    const int readMs = s_upReadTimeoutMs.load();
    setTimeouts(fd, kUpTimeoutMs, readMs);
    s_recvTimeoutMs[link] = readMs;
    setNetSignal(link, 1);
    return 0;
}

namespace {

// A client context that trusts only the central system's root; failed gets
// the step that went wrong.
SSL_CTX *newTlsContext(QString &failed)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        failed = QStringLiteral("initialize ctx");
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // the central system's root is the only trust anchor
    if (SSL_CTX_load_verify_locations(ctx, kRootCa, nullptr) != 1) {
        log(QStringLiteral("load root certificate"), QStringLiteral("Failed"));
        SSL_CTX_free(ctx);
        failed = QStringLiteral("connect ssl");
        return nullptr;
    }
    return ctx;
}

// The address or host name the server's certificate must carry.
void expectPeerName(SSL *ssl, const QByteArray &host)
{
    if (!QHostAddress(QString::fromLatin1(host)).isNull()) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.constData());
        return;
    }
    SSL_set_tlsext_host_name(ssl, host.constData());
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(ssl, host.constData());
}

} // namespace

int CSocketUtil::tlsConnect(int link, const QByteArray &host)
{
    auto fail = [link](const QString &key) {
        log(key, QStringLiteral("Failed"));
        freeTls(link);
        closeSocket(link);
        return -1;
    };
    QMutexLocker lock(&g_platformSocketLocker[link]);
    QString failed;
    if (!g_pCtx[link])
        g_pCtx[link] = newTlsContext(failed);
    if (g_pCtx[link] && !g_pSsl[link]) {
        g_pSsl[link] = SSL_new(g_pCtx[link]);
        if (!g_pSsl[link])
            failed = QStringLiteral("initialize ssl");
    }
    if (failed.isEmpty()) {
        expectPeerName(g_pSsl[link], host);
        if (SSL_set_fd(g_pSsl[link], g_platformSocket[link]) != 1)
            failed = QStringLiteral("set ssl with socket");
    }
    if (failed.isEmpty() && (SSL_connect(g_pSsl[link]) != 1 || SSL_get_verify_result(g_pSsl[link]) != X509_V_OK)) {
        const QString detail = sslErrorText();
        if (!detail.isEmpty())
            qWarning("TLS connect: %s", qPrintable(detail));
        failed = QStringLiteral("connect ssl");
    }
    if (!failed.isEmpty()) {
        lock.unlock();
        return fail(failed);
    }
    log(QStringLiteral("connect ssl"), QStringLiteral("Success to connect ssl with cipher::[%1]")
                                           .arg(QString::fromLatin1(SSL_get_cipher(g_pSsl[link]))));
    return 0;
}

void CSocketUtil::freeTls(int link)
{
    QMutexLocker lock(&g_platformSocketLocker[link]);
    if (g_pSsl[link]) {
        SSL_free(g_pSsl[link]);
        g_pSsl[link] = nullptr;
    }
    if (g_pCtx[link]) {
        SSL_CTX_free(g_pCtx[link]);
        g_pCtx[link] = nullptr;
    }
}

int CSocketUtil::reconnectPlatform(int link, bool auth)
{
    if (!validLink(link))
        return -1;
    setNetSignal(link, 0);
    log(QStringLiteral("Status"), QStringLiteral("Reconnect with platform which has broken"), "ReconnectPlatform");
    // the caller's back-off paces the attempts
    dropLink(link);
    return connectPlatform(link, auth);
}

// ---- reads and writes ---------------------------------------------------------

bool CSocketUtil::writeSocket(int link, const char *bytes, int length)
{
    if (!validLink(link))
        return false;
    QMutexLocker lock(&g_platformSocketLocker[link]);
    if (length <= 0)
        return true;
    if (!bytes)
        return false;
    int sent = 0;
    while (sent < length) {
        if (!get_Socket_flag(link))
            return false;
        const int fd = g_platformSocket[link];
        if (s_tls[link]) {
            SSL *ssl = g_pSsl[link];
            if (!ssl)
                return false;
            const int n = SSL_write(ssl, bytes + sent, length - sent);
            if (n <= 0) {
                ERR_clear_error();
                return false;
            }
            sent += n;
        } else {
            const ssize_t n = ::send(fd, bytes + sent, size_t(length - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            sent += int(n);
        }
    }
    return true;
}

int CSocketUtil::recvSocket(int link, char *buffer, int size)
{
    if (!validLink(link) || !buffer || size <= 0)
        return -1;
    const int fd = g_platformSocket[link];
    if (fd <= 0)
        return -1;
    if (!s_tls[link]) {
        ssize_t n;
        do {
            n = ::recv(fd, buffer, size_t(size), MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return int(n);
    }
    // A TLS connection must not be read and written at the same time: wait for
    // data without the lock, then read under the lock the writers take.
    {
        QMutexLocker lock(&g_platformSocketLocker[link]);
        if (!g_pSsl[link])
            return -1;
        if (SSL_pending(g_pSsl[link]) == 0) {
            lock.unlock();
            pollfd p{};
            p.fd = fd;
            p.events = POLLIN;
            int rc;
            do {
                rc = ::poll(&p, 1, s_recvTimeoutMs[link]);
            } while (rc < 0 && errno == EINTR);
            if (rc <= 0)
                return -1;
        }
    }
    QMutexLocker lock(&g_platformSocketLocker[link]);
    SSL *ssl = g_pSsl[link];
    if (!ssl)
        return -1;
    const int n = SSL_read(ssl, buffer, size);
    if (n > 0)
        return n;
    const int err = SSL_get_error(ssl, n);
    ERR_clear_error();
    return err == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

bool CSocketUtil::get_Socket_flag(int link)
{
    if (!validLink(link))
        return false;
    const int fd = g_platformSocket[link];
    if (fd <= 0)
        return false;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0)
        return false;
    return info.tcpi_state == TCP_ESTABLISHED;
}

void CSocketUtil::closeSocket(int link)
{
    if (!validLink(link))
        return;
    if (s_tls[link])
        freeTls(link);
    QMutexLocker lock(&g_platformSocketLocker[link]);
    const int fd = g_platformSocket[link];
    if (fd > 0)
        ::close(fd);
    g_platformSocket[link] = -1;
}

void CSocketUtil::dropLink(int link)
{
    if (!validLink(link))
        return;
    setNetSignal(link, 0);
    shutdownSocket(link, SHUT_RDWR);
    closeSocket(link);
}

void CSocketUtil::shutdownSocket(int link, int how)
{
    if (!validLink(link))
        return;
    QMutexLocker lock(&g_platformSocketLocker[link]);
    if (s_tls[link] && g_pSsl[link]) {
        SSL_shutdown(g_pSsl[link]);
        ERR_clear_error();
        SSL_free(g_pSsl[link]);
        g_pSsl[link] = nullptr;
    }
    const int fd = g_platformSocket[link];
    if (fd > 0)
        ::shutdown(fd, how);
}

// ---- flags and counters --------------------------------------------------------

void CSocketUtil::setNetSignal(int link, int value)
{
    if (!validLink(link))
        return;
    QMutexLocker lock(&g_netLocker[link]);
    g_SYS_pileData[link].platformLinkUp = static_cast<uint8_t>(value);
}

int CSocketUtil::gettNetSignal(int link)
{
    return validLink(link) ? int(g_SYS_pileData[link].platformLinkUp.load()) : 0;
}

void CSocketUtil::Set_close_setNet(int link, bool flag)
{
    if (validLink(link))
        Set_close_setNet_Link[link] = flag;
}

bool CSocketUtil::Get_close_setNet(int link) { return validLink(link) && Set_close_setNet_Link[link]; }

void CSocketUtil::incrementFailCounter(int link)
{
    if (!validLink(link))
        return;
    QMutexLocker lock(&g_platformFailCounterLocker[link]);
    ++g_platformFailCounter[link];
}

void CSocketUtil::resetFailCounter(int link) { setFailCounter(link, 0); }

void CSocketUtil::setFailCounter(int link, int value)
{
    if (!validLink(link))
        return;
    QMutexLocker lock(&g_platformFailCounterLocker[link]);
    g_platformFailCounter[link] = value;
}

int CSocketUtil::getFailCounter(int link) { return validLink(link) ? g_platformFailCounter[link].load() : 0; }

void CSocketUtil::setPingFlag(int link, bool flag)
{
    if (validLink(link))
        g_bPingFlag[link] = flag;
}

bool CSocketUtil::getPingFlag(int link) { return validLink(link) && g_bPingFlag[link]; }

void CSocketUtil::incrementMsgTimeout(int link, int amount)
{
    if (validLink(link))
        g_MsgTimeout[link] += amount;
}

void CSocketUtil::resetMsgTimeout(int link)
{
    if (validLink(link))
        g_MsgTimeout[link] = 0;
}

bool CSocketUtil::isAuth(int link) { return validLink(link) && g_bAuth[link]; }

bool CSocketUtil::CheckNetDevice(unsigned char code)
{
    const char *device = nullptr;
    switch (code) {
    case 1:
        device = "eth0";
        break;
    case 2:
        device = "wlan0";
        break;
    case 3:
        device = "wwan0";
        break;
    default:
        return false;
    }
    const board::CommandResult r = board::run(QStringLiteral("ethtool"), {QString::fromLatin1(device)}, 30000);
    return r.started && r.output.contains("Link detected: yes");
}
