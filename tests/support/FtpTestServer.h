// A local FTP server (pyftpdlib) on 127.0.0.1 and a free port, with one user,
// in plain mode or explicit-TLS mode with a certificate of the test CA. It
// reports every command, login and finished transfer.
#pragma once

#include "PeerProcess.h"
#include "TestCa.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class FtpTestServer {
public:
    // Starts the server serving `root`; with a server certificate it
    // requires TLS. False when it could not be started.
    bool start(const QString &root, const QString &user, const QString &password,
               const KeyAndCert *serverCert = nullptr);
    void stop() { m_peer.stop(); }
    // Before start: uploads' data is accepted and never read.
    void setStallData(bool on) { m_stallData = on; }
    // Before start: downloads are sent at about this many bytes a second.
    void setSendRate(int bytesPerSecond) { m_sendRate = bytesPerSecond; }
    // Before start: SIZE is refused, so a client cannot learn a file's size
    // before it reads it.
    void setRefuseSize(bool on) { m_refuseSize = on; }
    int port() const { return m_port; }
    // Reported events: {"cmd","arg","tls","prot"}, {"login"}, {"received"},
    // {"sent"}, and for a cut transfer {"incomplete"} or {"incomplete_sent"}.
    QList<QJsonObject> events() const { return m_peer.jsonLines(); }
    QList<QJsonObject> commands() const;
    // Waits until the server reported the command; false on time-out.
    bool waitCommand(const QString &cmd, int timeoutMs);
    // Waits until a file was received completely; its path, or empty.
    QString waitReceived(int timeoutMs);
    // Waits until the server reported an event with this member ("sent",
    // "incomplete_sent", ...); false on time-out.
    bool waitReported(const QString &member, int timeoutMs);

private:
    PeerProcess m_peer;
    QTemporaryDir m_certDir;
    int m_port = 0;
    bool m_stallData = false;
    int m_sendRate = 0;
    bool m_refuseSize = false;
};

} // namespace testsupport
