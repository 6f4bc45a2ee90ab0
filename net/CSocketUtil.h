// The one client socket of the central-system clients, addressed by link
// index (the pile index; only link 0 is used at run time). It connects over
// TCP, optionally TLS, runs the WebSocket opening handshake, and then offers
// locked whole writes and plain reads of raw bytes. It also keeps the per-link
// flags and counters the client threads and the network manager share.
#pragma once

#include "WebSocketHandshake.h"
#include "records/Constants.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <sys/socket.h>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

// Uplink device the socket binds to: 0 none, 1 "eth0", 2 "wlan0", 3 "wwan0".
extern std::atomic<int> useNetPort;

class CSocketUtil {
public:
    static constexpr int kLinks = PILE_COUNT;
    static constexpr int kMaxWrite = 65536;

    // What a connect needs of the pile parameters of the link.
    struct LinkConfig {
        ws::HandshakeConfig handshake; // server address, port, TLS, identity ...
    };
    // One resolved address of the server.
    struct Address {
        sockaddr_storage addr{};
        socklen_t length = 0;
        int family = 0;
    };
    using ConfigSource = std::function<LinkConfig(int link)>;
    using Resolver = std::function<bool(const QByteArray &host, int port, std::vector<Address> &out)>;

    // Seams: where the link parameters come from, and how names resolve
    // (the system resolver by default).
    static void setConfigSource(ConfigSource source);
    static void setResolver(Resolver resolver);
    static LinkConfig linkConfig(int link);
    // The link's settings from the pile parameters (used unless a test sets a source).
    static LinkConfig pileParamLinkConfig(int link);
    // Kernel time-out of a connecting socket (60 s; tests shorten it).
    static void setConnectTimeoutMs(int ms);
    // Receive time-out of a link once it is up (3 s; 0 restores it), taken
    // at the next connect.
    static void setUpReadTimeoutMs(int ms);

    // Chooses the uplink (useNetPort) and wakes a connect waiting for one.
    static void setNetPort(int port);
    // Ends a connect's wait for an uplink on the link at once (its reader stops).
    static void stopConnecting(int link);

    static void initNetLocker(int link);
    static int connectPlatform(int link, bool auth);
    // Closes the link and connects again at once; the caller paces the attempts.
    static int reconnectPlatform(int link, bool auth);
    static bool writeSocket(int link, const char *bytes, int length);
    static bool writeSocket(int link, const QByteArray &bytes)
    {
        return writeSocket(link, bytes.constData(), bytes.size());
    }
    static int recvSocket(int link, char *buffer, int size);
    static bool get_Socket_flag(int link);
    static void closeSocket(int link);
    static void shutdownSocket(int link, int how);
    // Link down, the connection shut and closed (TLS freed); nothing when closed.
    static void dropLink(int link);

    // WebSocket opening handshake on the connected link (0 accepted, -1 not).
    static int doHandShake(int link, bool auth);
    static int decodeHandShake(int link, const QByteArray &answer);
    // Bytes that followed the handshake answer in its last read: the first
    // frame bytes; the reader takes them once after a connect.
    static QByteArray takeHandshakeRest(int link);

    static void setNetSignal(int link, int value);
    static int gettNetSignal(int link);
    static void Set_close_setNet(int link, bool flag);
    static bool Get_close_setNet(int link);
    static void incrementFailCounter(int link);
    static void resetFailCounter(int link);
    static void setFailCounter(int link, int value);
    static int getFailCounter(int link);
    static void setPingFlag(int link, bool flag);
    static bool getPingFlag(int link);
    static void incrementMsgTimeout(int link, int amount);
    static void resetMsgTimeout(int link);
    static bool isAuth(int link);
    static bool CheckNetDevice(unsigned char code);

    // Per-link state (public as the other clients read the flags directly).
    static std::atomic<int> g_platformSocket[kLinks];
    static SSL_CTX *g_pCtx[kLinks];
    static SSL *g_pSsl[kLinks];
    static std::atomic<int> g_platformFailCounter[kLinks];
    static std::atomic<bool> g_bPingFlag[kLinks];
    static std::atomic<int> g_MsgTimeout[kLinks];
    static std::atomic<bool> Set_close_setNet_Link[kLinks];
    static std::atomic<bool> g_bAuth[kLinks];
    static QMutex g_netLocker[kLinks];
    static QMutex g_platformSocketLocker[kLinks];
    static QMutex g_platformFailCounterLocker[kLinks];

private:
    static bool validLink(int link) { return link >= 0 && link < kLinks; }
    // The connected socket fd becomes the link's: TLS when configured, then the handshake.
    static int openLink(int link, int fd, const ws::HandshakeConfig &hs, bool auth);
    static int tlsConnect(int link, const QByteArray &host);
    static void freeTls(int link);
};
