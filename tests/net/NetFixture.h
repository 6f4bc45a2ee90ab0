// Common set-up of the socket tests: a working tree with a certificate
// folder, a fake clock, captured log rows, the link's parameters and a
// resolver that maps the server name to test ports on 127.0.0.1.
#pragma once

#include "CSocketUtil.h"
#include "FakeClock.h"
#include "NetLog.h"
#include "TempWorkTree.h"
#include "WsTestPeer.h"

#include <QMutex>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

class NetFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The server name resolves to these ports on 127.0.0.1, in order.
    void resolveTo(std::vector<int> ports) { m_ports = std::move(ports); }
    QStringList rows() const; // "section|key|value"
    bool rowsContain(const QString &part) const;

    std::unique_ptr<testsupport::TempWorkTree> tree;
    testsupport::FakeClock fakeClock;
    std::unique_ptr<testsupport::ScopedClock> scopedClock;
    CSocketUtil::LinkConfig cfg;

private:
    std::vector<int> m_ports;
    mutable QMutex m_rowLock;
    QStringList m_rows;
};
