// Fixture of the Modbus TCP server tests: the module-link fixture (working
// tree, fake clock, gun objects of a two-gun pile, module peer on demand)
// plus the databases, the server's port on a free loopback port through the
// listen-port seam, short waits, the server thread, Debian's pymodbus client
// as a peer process and raw sockets for malformed frames.
#pragma once

#include "CcmLinkFixture.h"
#include "ManualClock.h"
#include "PeerProcess.h"

#include "CDb.h"
#include "modbus/CModbusTCPPlatFormThread.h"
#include "modbus/ModbusTcpTiming.h"
#include "modbus/ModbusTcp_Socket.h"
#include "records/GunRecords.h"
#include "records/SmartChargeData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <cerrno>
#include <memory>
#include <poll.h>

namespace modbustest {

// A plain TCP client for frames pymodbus would not send.
class RawClient {
public:
    ~RawClient() { close(); }
    // A small receive buffer (before connecting): answers it does not read
    // soon fill the station's side.
    void setReceiveBuffer(int bytes) { m_rcvbuf = bytes; }
    bool connectTo(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_rcvbuf > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &m_rcvbuf, sizeof m_rcvbuf);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        return ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    bool send(const QByteArray &bytes)
    {
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Bytes that arrive within timeoutMs (after the first, until a pause of
    // 100 ms); closed() tells whether the station closed the connection.
    QByteArray receive(int timeoutMs)
    {
        QByteArray out;
        int wait = timeoutMs;
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, wait) <= 0)
                return out;
            char buf[512];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) {
                m_closed = true;
                return out;
            }
            out.append(buf, int(n));
            wait = 100;
        }
    }
    // Sends `stream` on from `offset` as far as the socket takes it now;
    // false once the station has closed the connection.
    bool sendOn(const QByteArray &stream, int &offset)
    {
        while (offset < stream.size()) {
            const ssize_t n =
                ::send(m_fd, stream.constData() + offset, size_t(stream.size() - offset), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK;
            offset += int(n);
        }
        return true;
    }
    // The station closed the connection (a reset, or its end after the
    // bytes it sent): looked at without reading what waits.
    bool closedByStation() const
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return false;
        if (p.revents & (POLLERR | POLLHUP))
            return true;
        char byte;
        return ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }
    // Exactly `size` bytes, each waited for at most timeoutMs; fewer when
    // the wait ran out or the station closed.
    QByteArray receiveBytes(int size, int timeoutMs)
    {
        QByteArray out;
        while (out.size() < size) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                break;
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, size_t(qMin<int>(sizeof buf, size - out.size())), 0);
            if (n <= 0) {
                m_closed = true;
                break;
            }
            out.append(buf, int(n));
        }
        return out;
    }
    bool closed() const { return m_closed; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_rcvbuf = 0;
    bool m_closed = false;
};

// The clock that stands until the test moves it, counting the server's waits
// on its sockets (only the server thread waits on sockets in these tests):
// two more show that it served what was ready and looked at the time since.
class ServerClock : public testsupport::ManualClock {
public:
    bool waitReadable(int fd, qint64 dueMs, quint32 stepMs) override
    {
        m_looks.fetch_add(1);
        return ManualClock::waitReadable(fd, dueMs, stepMs);
    }
    bool awaitServerLook(int timeoutMs = 10000) const
    {
        const int seen = m_looks.load();
        return testsupport::eventually([&] { return m_looks.load() >= seen + 2; }, timeoutMs, 1);
    }

private:
    std::atomic<int> m_looks{0};
};

inline QByteArray frame(uint16_t tid, uint8_t fc, const QByteArray &data, uint16_t protocol = 0)
{
    QByteArray out;
    const int length = data.size() + 2;
    out.append(char(tid >> 8)).append(char(tid & 0xFF));
    out.append(char(protocol >> 8)).append(char(protocol & 0xFF));
    out.append(char(length >> 8)).append(char(length & 0xFF));
    out.append(char(1)).append(char(fc)).append(data);
    return out;
}

class ModbusServerTest : public ccmtest::CcmLinkTest {
protected:
    testsupport::HeldClocks heldClocks;

    void SetUp() override
    {
        CcmLinkTest::SetUp();
        CDb::initAllDb();
        CDb::loadGun_SYS_PARAM(1, 0, g_SYS_QunPARAM[gunIndex(0, 1)]); // the row start-up creates
        ModbusTcp_Socket::closeAll(0);
        mbPort = ccmtest::freePort();
        tcu::setListenPort(tcu::ListenPort::Modbus, mbPort);
        g_SYS_pileparam[0].modbusTcpServerPort = 502;
        modbus::Timing t;
        t.warmUpRounds = 1;
        t.pauseMs = 20;
        t.recvTimeoutMs = 600000; // about 2 minutes of real time
        t.frameTimeoutMs = 600000;
        modbus::setTiming(t);
    }
    void TearDown() override
    {
        client.stop();
        stopServer();
        serverClockScope.reset();
        modbus::setTiming(modbus::Timing());
        tcu::setListenPort(tcu::ListenPort::Modbus, 0);
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        g_SYS_smart_Charge_Data[0].powerLimit[1].store(0);
        g_SYS_smart_Charge_Data[0].currentLimit[1].store(0);
        g_SYS_smart_Charge_Data[0].clientPowerLimit[1].store(0);
        g_SYS_smart_Charge_Data[0].clientCurrentLimit[1].store(0);
        CcmLinkTest::TearDown();
    }

    void startServer(bool waitListening = true)
    {
        server = new CModbusTCPPlatFormThread(0, QStringLiteral("modbus"));
        server->start();
        if (waitListening) {
            ASSERT_TRUE(ccmtest::eventually([] { return ModbusTcp_Socket::boundPort(0) != 0; }));
        }
    }
    void stopServer()
    {
        if (server) {
            server->stopAndWait();
            delete server;
            server = nullptr;
        }
        ModbusTcp_Socket::closeAll(0);
    }
    static bool linked() { return g_SYS_pileData[0].modbusLinkFlag.load() == 1; }

    // The server with the station's time-outs on a clock that only the test
    // moves: they run out only as far as the test moves it.
    void startServerOnTestClock()
    {
        serverClock = &heldClocks.make<ServerClock>();
        serverClockScope = std::make_unique<testsupport::ScopedClock>(*serverClock);
        modbus::Timing t;
        t.warmUpRounds = 1;
        t.pauseMs = 20;
        modbus::setTiming(t);
        startServer(false);
        for (int i = 0; i < 100 && ModbusTcp_Socket::boundPort(0) == 0; ++i) {
            serverClock->advanceMs(t.pauseMs);
            serverClock->awaitLook(server, [] { return ModbusTcp_Socket::boundPort(0) != 0; });
        }
        ASSERT_NE(ModbusTcp_Socket::boundPort(0), 0);
    }
    // Moves the server's clock on and waits until the server has looked at it.
    void advance(qint64 ms)
    {
        serverClock->advanceMs(ms);
        ASSERT_TRUE(serverClock->awaitServerLook());
    }
    // The server has served what was sent to it so far.
    void served() { ASSERT_TRUE(serverClock->awaitServerLook()); }

    void startClient()
    {
        ASSERT_TRUE(client.start(QStringLiteral("/usr/bin/python3"),
                                 {testsupport::peerScript(QStringLiteral("modbus_client.py")),
                                  QStringLiteral("127.0.0.1"), QString::number(mbPort)}))
            << client.error().toStdString();
        const int i = client.waitForLine([](const QByteArray &l) { return l.contains("\"ready\""); }, 20000);
        ASSERT_GE(i, 0) << "client did not start";
        ASSERT_TRUE(QJsonDocument::fromJson(client.lines().at(i)).object().value("connected").toBool());
        ASSERT_TRUE(ccmtest::eventually(linked));
    }
    // One request of the client and its answer.
    QJsonObject ask(const QJsonObject &request)
    {
        const int from = client.lineCount();
        EXPECT_TRUE(client.sendLine(QJsonDocument(request).toJson(QJsonDocument::Compact)));
        const int i = client.waitForLine([](const QByteArray &) { return true; }, 15000, from);
        EXPECT_GE(i, 0) << "no answer to " << QJsonDocument(request).toJson().toStdString();
        return i < 0 ? QJsonObject() : QJsonDocument::fromJson(client.lines().at(i)).object();
    }
    QList<int> read(const char *op, int address, int count)
    {
        const QJsonObject a = ask({{"op", op}, {"address", address}, {"count", count}});
        EXPECT_TRUE(a.value("ok").toBool()) << QJsonDocument(a).toJson().toStdString();
        QList<int> out;
        for (const QJsonValue &v : a.value(a.contains("bits") ? "bits" : "registers").toArray())
            out << v.toInt();
        return out;
    }
    QList<int> holding(int address, int count) { return read("read_holding", address, count); }

    void setGun1(const std::function<void(Gun_Data_struct &)> &change) { gun(1)->updateGunData(change); }
    void charging()
    {
        setGun1([](Gun_Data_struct &d) { d.Work_Status = WORK_CHARGING; });
    }
    void idle()
    {
        setGun1([](Gun_Data_struct &d) { d.Work_Status = WORK_IDLE; });
    }

    quint16 mbPort = 0;
    CModbusTCPPlatFormThread *server = nullptr;
    ServerClock *serverClock = nullptr;
    std::unique_ptr<testsupport::ScopedClock> serverClockScope;
    testsupport::PeerProcess client;
};

} // namespace modbustest
