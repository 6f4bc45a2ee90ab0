/*
 * Installs process-wide hooks so that the socket code under test reads its settings, resolves
 * names and writes log rows through the fixture. The configuration hook returns cfg afresh on each
 * call, so a test may change cfg after SetUp. TearDown shuts link 0 down first and then removes
 * the hooks, because they refer to the fixture and must not outlive it.
 */
#include "NetFixture.h"

#include <QMutexLocker>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <netinet/in.h>

void NetFixture::SetUp()
{
    std::signal(SIGPIPE, SIG_IGN); // as the station does at start-up
    tree = std::make_unique<testsupport::TempWorkTree>();
    scopedClock = std::make_unique<testsupport::ScopedClock>(fakeClock);
    qputenv("OPERATING_ENVIRONMENT", "PC");
    cfg = CSocketUtil::LinkConfig();
    cfg.handshake.serverIP = "localhost";
    cfg.handshake.ocppUrl = "/ocpp/";
    cfg.handshake.pileCode = "CP01";
    cfg.handshake.password = "Pa55-w0rd-secret";
    cfg.handshake.ocppVersion = 1;
    CSocketUtil::setConfigSource([this](int) { return cfg; });
    // Ignores the requested name and offers one loopback address per port, in the order given to
    // resolveTo(). With no ports set it returns false, as a failed lookup.
    CSocketUtil::setResolver([this](const QByteArray &, int, std::vector<CSocketUtil::Address> &out) {
        for (int port : m_ports) {
            CSocketUtil::Address a;
            sockaddr_in in{};
            in.sin_family = AF_INET;
            in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            in.sin_port = htons(quint16(port));
            std::memcpy(&a.addr, &in, sizeof in);
            a.length = sizeof in;
            a.family = AF_INET;
            out.push_back(a);
        }
        return !out.empty();
    });
    netlog::setSink([this](const QString &, int, const QString &section, const QString &key, const QString &value) {
        // Rows may be written from another thread, so rows() hands out a copy taken under the same
        // lock.
        QMutexLocker lock(&m_rowLock);
        m_rows << section + '|' + key + '|' + value;
    });
}

void NetFixture::TearDown()
{
    CSocketUtil::shutdownSocket(0, 2);
    CSocketUtil::closeSocket(0);
    CSocketUtil::setNetSignal(0, 0);
    CSocketUtil::setConfigSource(nullptr);
    CSocketUtil::setResolver(nullptr);
    netlog::setSink(nullptr);
    qunsetenv("OPERATING_ENVIRONMENT");
    scopedClock.reset();
    tree.reset();
}

QStringList NetFixture::rows() const
{
    QMutexLocker lock(&m_rowLock);
    return m_rows;
}

bool NetFixture::rowsContain(const QString &part) const
{
    for (const QString &r : rows())
        if (r.contains(part))
            return true;
    return false;
}
