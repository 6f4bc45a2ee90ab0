// The last start-up step: the Modbus TCP server exists exactly when the DC
// parameters switch it on, once, and listens on its configured port or, for
// 0 and the shipped 502, on the station's Modbus listen port.
#include "startup/Startup.h"

#include "Eventually.h"
#include "FreePort.h"
#include "TempWorkTree.h"

#include "CDb.h"
#include "modbus/CModbusTCPPlatFormThread.h"
#include "modbus/ModbusTcpTiming.h"
#include "modbus/ModbusTcp_Socket.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/ListenPorts.h"

#include <QThread>
#include <gtest/gtest.h>

namespace {

using testsupport::freePort;

// The server opens its socket on its own thread, some time after startModbusServer() returns, and
// boundPort() is 0 until then. Hence the repeated look.
bool listensOn(quint16 port)
{
    return testsupport::eventually([port] { return ModbusTcp_Socket::boundPort(0) == port; }, 5000, 5);
}

} // namespace

TEST(Startup, ModbusServerExactlyWhenSwitchedOnAndOnItsPort)
{
    testsupport::TempWorkTree tree;
    CDb::initAllDb();
    CUtil::setThreadSync(true);
    modbus::Timing t;
    t.warmUpRounds = 0;
    t.pauseMs = 10;
    modbus::setTiming(t);
    const quint16 seam = freePort();
    tcu::setListenPort(tcu::ListenPort::Modbus, seam);
    const quint16 own = freePort();

    struct Case {
        uint8_t use;
        uint16_t configured;
        quint16 listens; // 0: no server
    };
    // A use value of 2 creates no server, so being non-zero is not enough. A configured port of
    // its own is taken as it is, while 0 and 502 both lead to the station's port.
    const Case cases[] = {{0, 502, 0}, {2, 502, 0}, {1, own, own}, {1, 0, seam}, {1, 502, seam}};
    for (const Case &c : cases) {
        g_SYS_pileparam[0].use_ModbusTCP = c.use;
        g_SYS_pileparam[0].modbusTcpServerPort = c.configured;
        startModbusServer(0);
        CModbusTCPPlatFormThread *server = ModbusTCP_Thread[0];
        if (c.listens == 0) {
            EXPECT_EQ(server, nullptr) << int(c.use);
            continue;
        }
        ASSERT_NE(server, nullptr) << c.configured;
        EXPECT_EQ(server->getName(), QStringLiteral("......CModbusTCP_Thread[DC_CCM]......"));
        startModbusServer(0);
        EXPECT_EQ(ModbusTCP_Thread[0], server) << "created twice";
        EXPECT_TRUE(listensOn(c.listens)) << c.configured << " listens on " << ModbusTcp_Socket::boundPort(0);
        // The order matters. The thread must have ended before it is deleted and before its
        // sockets are closed from here. The empty slot lets the next case create a server. A
        // listener left open would keep its port: the fourth case would still find the third one's
        // port instead of its own.
        server->stopAndWait();
        delete server;
        ModbusTCP_Thread[0] = nullptr;
        ModbusTcp_Socket::closeAll(0);
    }
    modbus::setTiming(modbus::Timing());
    tcu::setListenPort(tcu::ListenPort::Modbus, 0);
    g_SYS_pileparam[0] = _SYS_pile_PARAM();
    CUtil::setThreadSync(false);
}
