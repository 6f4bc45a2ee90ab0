// Logged frames: no password of the station's basic authentication and no
// user information of a URL, in the console or the database log.
#include "CDb.h"
#include "FakeClock.h"
#include "LinkFixture.h"
#include "Ocpp201LogMask.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <mutex>

namespace {

struct MaskCase {
    const char *text;
    const char *secret;   // must not show
    const char *kept;     // must still show
};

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

TEST(Ocpp201LogMask, SecretsAreTakenOutOfFrameTexts)
{
    const MaskCase cases[] = {
        {R"([2,"1","SetVariables",{"setVariableData":[{"attributeValue":"s3cret-pw","component":{"name":"SecurityCtrlr"},"variable":{"name":"BasicAuthPassword"}}]}])",
         "s3cret-pw", "BasicAuthPassword"},
        // letter case of the names and other items in the same request
        {R"([2,"1","SetVariables",{"setVariableData":[{"attributeValue":"60","component":{"name":"OCPPCommCtrlr"},"variable":{"name":"HeartbeatInterval"}},{"attributeValue":"s3cret-pw","component":{"name":"securityctrlr"},"variable":{"name":"basicauthpassword"}}]}])",
         "s3cret-pw", "\"attributeValue\":\"60\""},
        // reported in a variable's attribute list
        {R"([2,"1","NotifyReport",{"reportData":[{"component":{"name":"SecurityCtrlr"},"variable":{"name":"BasicAuthPassword"},"variableAttribute":[{"value":"s3cret-pw"}]}]}])",
         "s3cret-pw", "NotifyReport"},
        {R"([2,"1","UpdateFirmware",{"retries":1,"requestId":2,"firmware":{"location":"ftp://user:s3cret-pw@host.example/fw.bin","retrieveDateTime":"2024-03-01T08:05:03Z"}}])",
         "s3cret-pw", "ftp://host.example/fw.bin"},
        {R"([2,"1","GetLog",{"logType":"DiagnosticsLog","requestId":1,"log":{"remoteLocation":"https:\/\/op:s3cret-pw@logs.example\/up"}}])",
         "s3cret-pw", "logs.example"},
        // names as the handler reads them: escapes decoded
        {R"([2,"1","SetVariables",{"setVariableData":[{"attributeValue":"s3cret-pw","component":{"name":"SecurityCtrlr"},"variable":{"name":"BasicAuthPassw\u006frd"}}]}])",
         "s3cret-pw", "SetVariables"},
        // a raw "@" in the password: up to the last "@", as the URL reader takes it
        {R"([2,"1","GetLog",{"logType":"DiagnosticsLog","requestId":1,"log":{"remoteLocation":"ftp://loguser:s3cret-pw@AtPart77@127.0.0.1/logs/"}}])",
         "AtPart77", "ftp://127.0.0.1/logs/"},
        // not JSON: the value still goes
        {R"([2,"1","SetVariables",{"setVariableData":[{"attributeValue":"s3cret-pw","variable":{"name":"BasicAuthPassword"})",
         "s3cret-pw", "SetVariables"},
        // nothing to take out: the text as it is
        {R"([3,"1",{"status":"Accepted"}])", "", R"([3,"1",{"status":"Accepted"}])"},
    };
    for (const MaskCase &c : cases) {
        const QString masked = ocpp201::maskForLog(QByteArray(c.text));
        if (*c.secret) {
            EXPECT_FALSE(masked.contains(QLatin1String(c.secret))) << masked.toStdString();
        }
        EXPECT_TRUE(masked.contains(QLatin1String(c.kept))) << masked.toStdString();
    }
}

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
    const QByteArray second = cs.waitText(2);
    qInstallMessageHandler(previous);
    ASSERT_FALSE(second.isEmpty());

    QStringList lines;
    {
        std::lock_guard<std::mutex> lock(s_consoleLock);
        lines = s_console;
    }
    lines << platformRows();
    int framesLogged = 0;
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains(QLatin1String("s3cret-pw"))) << line.toStdString();
        if (line.contains(QLatin1String("\"p1\"")) || line.contains(QLatin1String("\"p2\"")))
            ++framesLogged;
    }
    // each request and its answer, on the console and in the database
    EXPECT_GE(framesLogged, 8);
}
