/*
 * Swaps the base fixture's clock for the crawling one, opens the security-log database and
 * supplies the link configuration through a callback. SetUp comes first, then startLoggedIn45;
 * after that heartbeat drives the timer while the event helpers read what the peer recorded from a
 * given line on. The log check opens the SQLite file itself instead of asking the station.
 */
#include "SecurityFixture.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "FreePort.h"
#include "LoopbackLink.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

void CrawlingClock::sleepMs(quint32 ms)
{
    advanceMs(1);
    // a moment of real time for the other threads, as a real pause gives them
    QThread::msleep(ms < 5 ? ms : 5);
}

void SecurityFixture::SetUp()
{
    RemoteFixture::SetUp();
    // the crawling clock outlives the threads: the fixture's clock slot is
    // reset in the base TearDown, after they stopped
    scopedClock.reset();
    // A plain assignment would build the new scope before destroying the old one; the reset above
    // keeps the two from overlapping.
    scopedClock = std::make_unique<testsupport::ScopedClock>(crawl);
    CDb::initSecurityLogDB();
    linkPort = port;
    // Both atomics are read on every call, so a port or TLS change made by a test shows in the
    // next configuration fetched.
    CSocketUtil::setConfigSource([this](int) {
        CSocketUtil::LinkConfig cfg = nettest::loopbackLink(linkPort.load(), "/ocpp/", "CP001", 1);
        cfg.handshake.ssl = linkTls.load();
        return cfg;
    });
}

void SecurityFixture::TearDown()
{
    RemoteFixture::TearDown();
    // These registrations are static and would carry over into the next test.
    for (int a : {OCPP16_InstallCertificate, OCPP16_GetInstalledCertificateIds, OCPP16_DeleteCertificate,
                  OCPP16_SecurityEventNotification}) {
        COcpp16PlatFormReadThread::setRequestHandler(a, nullptr);
        COcpp16PlatFormReadThread::setAnswerHandler(a, nullptr);
        COcpp16PlatFormWritThread::setAnswerEncoder(a, nullptr);
        COcpp16PlatFormWritThread::setStationEncoder(a, nullptr);
    }
}

void SecurityFixture::startLoggedIn45()
{
    ASSERT_NO_FATAL_FAILURE(startAll());
    // Queued before the boot, so that the BootNotification meets this answer and its 45 s
    // interval.
    script(
        R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted","currentTime":"$now","interval":45}})");
    bootAndLogin();
}

int SecurityFixture::heartbeat()
{
    const int from = peer.lineCount();
    for (int i = 0; i < 600; ++i) {
        tick();
        const int at = waitEvent(QStringLiteral("call"), QStringLiteral("Heartbeat"), from, 20);
        if (at >= 0)
            return at;
    }
    ADD_FAILURE() << "no Heartbeat";
    return -1;
}

QStringList SecurityFixture::eventTypes(int from) const
{
    QStringList out;
    for (const QJsonObject &c : events(from))
        out << c.value(QStringLiteral("params")).toObject().value(QStringLiteral("type")).toString();
    return out;
}

QStringList SecurityFixture::waitEventTypes(int n, int from)
{
    // A timeout is not reported here: the caller sees it as a list shorter than n.
    waitUntil([&] { return events(from).size() >= n; });
    // real time for a further, unwanted event
    QThread::msleep(300);
    return eventTypes(from);
}

QList<QStringList> SecurityFixture::securityLogRows() const
{
    QList<QStringList> rows;
    const QString name = QStringLiteral("security-log-check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral("../db/SecurityLog.db"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT EventName, TriggleTime, TechInfo FROM SecurityLog ORDER BY id"));
            while (q.next())
                rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
        }
        db.close();
    }
    // The inner block has already destroyed the query and the handle; Qt warns about a connection
    // still in use if either outlives this call.
    QSqlDatabase::removeDatabase(name);
    return rows;
}

int SecurityFixture::closedPort() { return testsupport::freePort(); }
