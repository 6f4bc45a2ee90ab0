/*
 * Runs ftp_server.py as a child process and follows it through the JSON lines it prints. start()
 * turns the options into arguments and waits for the line that carries the port; the other methods
 * then search the printed lines for commands and reports.
 */
#include "FtpTestServer.h"

#include <QFile>
#include <QJsonDocument>

namespace testsupport {

bool FtpTestServer::start(const QString &root, const QString &user, const QString &password,
                          const KeyAndCert *serverCert)
{
    QStringList args{peerScript(QStringLiteral("ftp_server.py"))};
    // The options are read here only, so they have to be set before start().
    if (m_stallData)
        args << QStringLiteral("--stall-data");
    if (m_sendRate > 0)
        args << QStringLiteral("--send-rate") << QString::number(m_sendRate);
    if (m_refuseSize)
        args << QStringLiteral("--no-size");
    args << root << user << password;
    if (serverCert) {
        const QString cert = m_certDir.filePath(QStringLiteral("server.pem"));
        const QString key = m_certDir.filePath(QStringLiteral("server.key"));
        QFile c(cert), k(key);
        if (!c.open(QIODevice::WriteOnly) || c.write(serverCert->certPem) != serverCert->certPem.size()
            || !k.open(QIODevice::WriteOnly) || k.write(serverCert->keyPem) != serverCert->keyPem.size())
            return false;
        // Closing writes out what QFile still buffers, so the script finds whole files when it
        // starts.
        c.close();
        k.close();
        args << cert << key;
    }
    if (!m_peer.start(QStringLiteral("/usr/bin/python3"), args))
        return false;
    // A line that is not JSON parses to an empty object and is passed over.
    const int at = m_peer.waitForLine(
        [](const QByteArray &l) { return QJsonDocument::fromJson(l).object().contains(QStringLiteral("port")); },
        15000);
    if (at < 0)
        return false;
    m_port = QJsonDocument::fromJson(m_peer.lines().at(at)).object().value(QStringLiteral("port")).toInt();
    // toInt() gives 0 for a value that is not a number, which counts as a failed start.
    return m_port > 0;
}

QList<QJsonObject> FtpTestServer::commands() const
{
    QList<QJsonObject> out;
    for (const QJsonObject &o : m_peer.jsonLines())
        if (o.contains(QStringLiteral("cmd")))
            out.append(o);
    return out;
}

bool FtpTestServer::waitCommand(const QString &cmd, int timeoutMs)
{
    return m_peer.waitForLine(
               [&](const QByteArray &l) {
                   // A line without "cmd" yields an empty string here, so the name asked for must
                   // not be empty.
                   return QJsonDocument::fromJson(l).object().value(QStringLiteral("cmd")).toString() == cmd;
               },
               timeoutMs)
           >= 0;
}

bool FtpTestServer::waitReported(const QString &member, int timeoutMs)
{
    return m_peer.waitForLine([&](const QByteArray &l) { return QJsonDocument::fromJson(l).object().contains(member); },
                              timeoutMs)
           >= 0;
}

QString FtpTestServer::waitReceived(int timeoutMs)
{
    const int at = m_peer.waitForLine(
        [](const QByteArray &l) { return QJsonDocument::fromJson(l).object().contains(QStringLiteral("received")); },
        timeoutMs);
    if (at < 0)
        return {};
    return QJsonDocument::fromJson(m_peer.lines().at(at)).object().value(QStringLiteral("received")).toString();
}

} // namespace testsupport
