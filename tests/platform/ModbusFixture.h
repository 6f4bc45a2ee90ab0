// Fixture of the Modbus TCP server tests: the module-link fixture (working
// tree, fake clock, gun objects of a two-gun pile, module peer on demand)
// plus the databases, the server's port on a free loopback port through the
// listen-port seam, short waits, the server thread, Debian's pymodbus client
// as a peer process and raw sockets for malformed frames.
#pragma once

#include "CcmLinkFixture.h"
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
#include <poll.h>

namespace modbustest {

// A plain TCP client for frames pymodbus would not send.
class RawClient {
public:
    ~RawClient() { close(); }
    bool connectTo(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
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
    bool closed() const { return m_closed; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_closed = false;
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
    testsupport::PeerProcess client;
};

} // namespace modbustest
