// Logged frames: no password of the station's basic authentication or of a
// network profile and no user information of a URL, in the console or the
// database log.
#include "CDb.h"
#include "FakeClock.h"
#include "LinkFixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <mutex>

namespace {

QStringList s_console;
std::mutex s_consoleLock;

void keepConsole(QtMsgType, const QMessageLogContext &, const QString &line)
{
    std::lock_guard<std::mutex> lock(s_consoleLock);
    s_console << line;
}

// The client's rows of the database log so far (queue drained first).
QStringList platformRows()
{
    for (int i = 0; i < 5 && CDb::logQueueCount() > 0; ++i)
        CDb::DequeueLogDataAndInsertLogDb();
    QStringList out;
    const QString name = QStringLiteral("ocpp201-log-rows");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral("../db/log.db"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT Section || ' ' || KeyName || ' ' || KeyVal FROM Platform ORDER BY id")))
                while (q.next())
                    out << q.value(0).toString();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

} // namespace

TEST_F(LinkFixture, LoggedFramesHoldNoPasswords)
{
    {
        testsupport::FakeClock fast(clock.nowMs(), 0);
        testsupport::ScopedClock scoped(fast);
        CDb::initLogDb();
    }
    cs.serve();
    makeThreads(false, false);
    connectReader();
    loginAccepted();
    {
        std::lock_guard<std::mutex> lock(s_consoleLock);
        s_console.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(keepConsole);
    cs.send(ScriptedCs::textFrame(csCall(
        "p1", "SetVariables",
        R"({"setVariableData":[{"attributeValue":"s3cret-pw","component":{"name":"SecurityCtrlr"},"variable":{"name":"BasicAuthPassword"}}]})")));
    cs.send(ScriptedCs::textFrame(csCall(
        "p2", "GetLog",
        R"({"logType":"DiagnosticsLog","requestId":1,"log":{"remoteLocation":"ftp://op:s3cret-pw@logs.example/up"}})")));
    // refused, but its passwords, key and PIN go through the same lines
    cs.send(ScriptedCs::textFrame(csCall(
        "p3", "SetNetworkProfile",
        R"({"configurationSlot":1,"connectionData":{"ocppVersion":"OCPP20","ocppTransport":"JSON",)"
        R"("ocppCsmsUrl":"wss://csms.example/ocpp","messageTimeout":30,"securityProfile":1,"ocppInterface":"Wireless0",)"
        R"("vpn":{"server":"vpn.example","user":"vpn-user","password":"vpn-s3cret-pw","key":"vpn-s3cret-key","type":"IPSec"},)"
        R"("apn":{"apn":"iot.example","apnUserName":"apn-user","apnPassword":"apn-s3cret-pw","simPin":58302461,)"
        R"("apnAuthentication":"AUTO"}}})")));
    const QByteArray third = cs.waitText(3);
    qInstallMessageHandler(previous);
    ASSERT_FALSE(third.isEmpty());

    QStringList lines;
    {
        std::lock_guard<std::mutex> lock(s_consoleLock);
        lines = s_console;
    }
    lines << platformRows();
    int framesLogged = 0;
    for (const QString &line : lines) {
        for (const char *secret : {"s3cret", "58302461"})
            EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
        for (const char *id : {"\"p1\"", "\"p2\"", "\"p3\""})
            if (line.contains(QLatin1String(id)))
                ++framesLogged;
    }
    // each request and its answer, on the console and in the database
    EXPECT_GE(framesLogged, 12);
}
