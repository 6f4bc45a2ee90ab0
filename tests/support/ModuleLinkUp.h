// The station's module link for a test that runs the screens or the gun
// threads against a module on 127.0.0.1: the module port on a free loopback
// port, the writer and reader threads started once a module connects, and
// all of it undone, in the order the threads need, when the object goes.
// Header only: the suites that include it link the module link.
#pragma once

#include "CcmModulePeer.h"
#include "Eventually.h"
#include "FreePort.h"

#include "ccm/CCM_ReadThread.h"
#include "ccm/CCM_Socket.h"
#include "ccm/CCM_WriteThread.h"
#include "records/PileData.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/ListenPorts.h"

#include <QByteArray>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

class ModuleLinkUp {
public:
    ModuleLinkUp() : m_environment(qgetenv("OPERATING_ENVIRONMENT")), m_port(freePort())
    {
        qputenv("OPERATING_ENVIRONMENT", "PC"); // no device binding of the module link
        CUtil::setThreadSync(true);
        tcu::setListenPort(tcu::ListenPort::CcmDc, m_port);
        CCM_Socket::closeAll(0);
    }
    ~ModuleLinkUp()
    {
        stop();
        tcu::setListenPort(tcu::ListenPort::CcmDc, 0);
        CUtil::setThreadSync(false);
        if (m_environment.isNull())
            qunsetenv("OPERATING_ENVIRONMENT");
        else
            qputenv("OPERATING_ENVIRONMENT", m_environment);
    }
    ModuleLinkUp(const ModuleLinkUp &) = delete;
    ModuleLinkUp &operator=(const ModuleLinkUp &) = delete;

    quint16 port() const { return m_port; }
    CCM_WriteThread *writer() const { return m_writer.get(); }
    CCM_ReadThread *reader() const { return m_reader.get(); }

    // Starts both threads, lets `connect` connect the module to port() and
    // waits for the link to come up.
    ::testing::AssertionResult start(const std::function<bool(quint16)> &connect)
    {
        startWriter();
        m_reader = std::make_unique<CCM_ReadThread>(0, QStringLiteral("reader"));
        CCM_RThread[0] = m_reader.get();
        m_reader->start();
        if (!connect(m_port))
            return ::testing::AssertionFailure() << "the module did not connect to port " << m_port;
        if (!eventually([] { return g_SYS_pileData[0].CCM_Network_Status.load() == 1; }))
            return ::testing::AssertionFailure() << "the module link did not come up";
        return ::testing::AssertionSuccess();
    }

    // The writer alone, for a test that plays the reader's part.
    void startWriter()
    {
        m_writer = std::make_unique<CCM_WriteThread>(0, QStringLiteral("writer"));
        CCM_WThread[0] = m_writer.get();
        m_writer->start();
    }

    // Ends both threads and closes the port. The module (a peer the test
    // owns) may stay connected: the threads end on their own interruption.
    void stop()
    {
        if (m_reader)
            m_reader->requestInterruption();
        if (m_writer)
            m_writer->requestInterruption();
        if (m_beforeJoin)
            m_beforeJoin();
        g_SYS_pileData[0].CCM_Network_Status.store(0);
        m_reader.reset();
        m_writer.reset();
        CCM_RThread[0] = nullptr;
        CCM_WThread[0] = nullptr;
        CCM_Socket::closeAll(0);
    }

    // Run between the interruption and the join: closing the module's side
    // ends a reader blocked in its receive at once.
    void onStop(std::function<void()> beforeJoin) { m_beforeJoin = std::move(beforeJoin); }

private:
    QByteArray m_environment;
    quint16 m_port = 0;
    std::unique_ptr<CCM_WriteThread> m_writer;
    std::unique_ptr<CCM_ReadThread> m_reader;
    std::function<void()> m_beforeJoin;
};

// The module goes away: its side of the link closes, and the station sees
// the link gone within timeoutMs.
inline ::testing::AssertionResult dropModuleLink(CcmModulePeer &module, int timeoutMs = 5000, int pile = 0)
{
    module.close();
    if (!eventually([pile] { return g_SYS_pileData[pile].CCM_Network_Status.load() == 0; }, timeoutMs))
        return ::testing::AssertionFailure() << "the station did not see the module link go";
    return ::testing::AssertionSuccess();
}

} // namespace testsupport
