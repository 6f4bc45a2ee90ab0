// Start-up with OCPP 2.0.1 selected: its two threads, named as the station
// names them, and nothing of them before the start barrier opens.
#include "startup/Startup.h"

#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "CSocketUtil.h"
#include "Eventually.h"
#include "FakeClock.h"
#include "LoopbackLink.h"
#include "RecordingRunner.h"
#include "TempWorkTree.h"
#include "clients/ChargingClients.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A listening socket on a free loopback port that only counts connections.
class Listener {
public:
    Listener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so bind() lets the kernel choose a free one and getsockname() reads
        // back which it was.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_fd, 4);
        socklen_t n = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &n);
        m_port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    int port() const { return m_port; }
    // Accepts one connection within the time and closes it at once.
    bool accepted(int timeoutMs)
    {
        // A timeout gives 0 and an error -1, and both count as no connection. The kernel completes
        // connections on a listening socket by itself, so one made before this call is still found
        // waiting.
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0)
            return false;
        ::close(c);
        return true;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Linux lists each thread of the process as a directory whose comm file holds the name and a line
// end, which is trimmed. A thread that ends between the listing and the open is left out.
QStringList kernelThreadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t) + QStringLiteral("/comm"));
        if (f.open(QIODevice::ReadOnly))
            names << QString::fromLatin1(f.readAll()).trimmed();
    }
    return names;
}

} // namespace

TEST(Startup, Ocpp201SelectedStartsItsTwoThreadsBehindTheBarrier)
{
    testsupport::TempWorkTree tree;
    testsupport::RecordingRunner runner;
    testsupport::FakeClock clock(1709280303000LL, 1);
    testsupport::ScopedClock scoped(clock);
    Listener cs;
    qputenv("OPERATING_ENVIRONMENT", "PC");
    const int port = cs.port();
    // The port is captured by value because the function is kept and called later from elsewhere.
    CSocketUtil::setConfigSource([port](int) { return nettest::loopbackLink(port, "/ocpp/", "CP201", 2); });
    _SYS_pile_PARAM &p = g_SYS_pileparam[0];
    p.PlatformType = 0;
    p.ocppVersion = 2;
    p.Qun_Cnt = 1;
    g_SYS_pileData[0].CCM_Network_Status = 1;
    // Closed before the threads are created, or they could connect before the test looks.
    CUtil::setThreadSync(false);

    startCentralSystemClient(0);
    ASSERT_NE(OCPP20_RThread[0], nullptr);
    ASSERT_NE(OCPP20_WThread[0], nullptr);
    EXPECT_EQ(OCPP20_RThread[0]->getName(), QStringLiteral("......COcpp20_RThread[DC_CCM]......"));
    EXPECT_EQ(OCPP20_WThread[0]->getName(), QStringLiteral("......COcpp20_WThread[DC_CCM]......"));
    EXPECT_EQ(OCPP16_RThread[0], nullptr);
    EXPECT_EQ(OCPP16_WThread[0], nullptr);
    EXPECT_NE(ChargingClients::ocpp201(0), nullptr) << "the charging threads' client";
    // the kernel keeps the first 15 bytes of a thread's name (set once the thread runs)
    QStringList names;
    // Six dots and the nine characters of COcpp20_R make exactly 15, so the letter that tells the
    // two threads apart is the last one kept. Each name appears once its thread runs, hence the
    // polling.
    testsupport::eventually([&] {
        names = kernelThreadNames();
        return names.contains(QStringLiteral("......COcpp20_R")) && names.contains(QStringLiteral("......COcpp20_W"));
    });
    EXPECT_TRUE(names.contains(QStringLiteral("......COcpp20_R"))) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("......COcpp20_W"))) << names.join(QLatin1Char(',')).toStdString();

    // with the barrier closed the station does not connect, however long it waits
    const qint64 before = clock.nowMs();
    EXPECT_FALSE(cs.accepted(700));
    // The wait above lasts at most 700 ms of real time, yet the fake clock must have moved by more
    // than 30 seconds. It is the threads' own waiting that moves it on.
    EXPECT_GT(clock.nowMs() - before, 30000) << "the threads wait on the station clock";
    EXPECT_EQ(CSocketUtil::gettNetSignal(0), 0);

    // Nothing else changes between the two waits, so the connection that follows shows that the
    // barrier was what held the threads back.
    CUtil::setThreadSync(true);
    EXPECT_TRUE(cs.accepted(10000)) << "connects once the barrier is open";

    // Both threads are told to stop first; the shutdown then ends a wait on the socket that would
    // delay them. The socket is closed after both have ended, since its number could otherwise be
    // given to another file while a thread still uses it.
    OCPP20_RThread[0]->requestStop();
    OCPP20_WThread[0]->requestStop();
    CSocketUtil::shutdownSocket(0, SHUT_RDWR);
    OCPP20_RThread[0]->wait();
    OCPP20_WThread[0]->wait();
    CSocketUtil::closeSocket(0);
    CSocketUtil::setNetSignal(0, 0);
    CSocketUtil::setConfigSource(nullptr);
    // The client is taken out before the threads are deleted, so that it can no longer be fetched
    // from here once they are gone.
    ChargingClients::setOcpp201(0, nullptr);
    delete OCPP20_RThread[0];
    delete OCPP20_WThread[0];
    OCPP20_RThread[0] = nullptr;
    OCPP20_WThread[0] = nullptr;
    CUtil::setThreadSync(false);
    g_SYS_pileData[0].CCM_Network_Status = 0;
    p.ocppVersion = 1;
    qunsetenv("OPERATING_ENVIRONMENT");
}
