// GetDiagnostics and GetLog against the strict central system and a real FTP
// server on 127.0.0.1: answers, the exported files, the upload and the
// status reports in order.
#include "RemoteFixture.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "records/Ocpp16Keys.h"
#include "FtpTestServer.h"
#include "Ocpp16Diagnostics.h"
#include "records/SysPileParam.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

const QString kUser = QStringLiteral("station");
const QString kPassword = QStringLiteral("diag-pw-7");

} // namespace

class DiagnosticsUploadTest : public RemoteFixture {
protected:
    void SetUp() override
    {
        RemoteFixture::SetUp();
        ASSERT_GE(CDb::initLogDb(), 0);
        ASSERT_TRUE(CDb::initSecurityLogTable());
        ASSERT_TRUE(serverDir.isValid());
        setPileText(0, &_SYS_pile_PARAM::ftpsCert, QByteArray());
    }
    void TearDown() override
    {
        server.stop();
        RemoteFixture::TearDown();
        for (int a : {OCPP16_GetDiagnostics, OCPP16_GetLog})
            COcpp16PlatFormReadThread::setRequestHandler(a, nullptr);
    }
    QString location(const QString &path = QStringLiteral("/up")) const
    {
        return QStringLiteral("ftp://%1:%2@127.0.0.1:%3%4").arg(kUser, kPassword, QString::number(server.port()), path);
    }
    QStringList statuses(const QString &action, int from) const
    {
        QStringList out;
        for (const QJsonObject &c : calls(action, from))
            out << c.value(QStringLiteral("params")).toObject().value(QStringLiteral("status")).toString();
        return out;
    }
    bool waitStatuses(const QString &action, int from, int n)
    {
        return waitUntil([&] { return statuses(action, from).size() >= n; });
    }

    QTemporaryDir serverDir;
    testsupport::FtpTestServer server;
};

TEST_F(DiagnosticsUploadTest, GetDiagnosticsWritesUploadsAndReports)
{
    ASSERT_TRUE(QDir().mkpath(serverDir.filePath(QStringLiteral("up"))));
    ASSERT_TRUE(server.start(serverDir.path(), kUser, kPassword));
    startLoggedIn();
    const int from = peer.lineCount();
    const QJsonObject answer = call(QStringLiteral("GetDiagnostics"), {{"location", location()}});
    const QString fileName = answer.value(QStringLiteral("result")).toObject().value(QStringLiteral("fileName")).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Log-\\d{14}\\.log$")).match(fileName).hasMatch()) << fileName.toStdString();
    ASSERT_TRUE(waitUntil([&] { return writer->diagnosticsUploadPending.load() == 1; }));

    writer->mythread_DiagnosticsFlag_run();

    EXPECT_EQ(server.waitReceived(10000), serverDir.filePath(QStringLiteral("up/") + fileName));
    ASSERT_TRUE(QFile::exists(tree->path(QStringLiteral("../log/") + fileName)));
    const QByteArray local = tree->readFile(QStringLiteral("../log/") + fileName);
    QFile remote(serverDir.filePath(QStringLiteral("up/") + fileName));
    ASSERT_TRUE(remote.open(QIODevice::ReadOnly));
    EXPECT_EQ(remote.readAll(), local);
    int at = -1;
    for (const char *table : {"Platform", "Pile", "Gun", "BMS", "Other"}) {
        const int next = local.indexOf(QByteArray("[LogType]:") + table + '\n');
        EXPECT_GT(next, at) << table;
        at = next;
    }
    ASSERT_TRUE(waitStatuses(QStringLiteral("DiagnosticsStatusNotification"), from, 2));
    EXPECT_EQ(statuses(QStringLiteral("DiagnosticsStatusNotification"), from),
              (QStringList{"Uploading", "Uploaded"}));
    EXPECT_EQ(writer->diagnosticsUploadPending.load(), 0);
    expectAllValid();
}

TEST_F(DiagnosticsUploadTest, StoppedServerReportsFailureAndKeepsTheFile)
{
    ASSERT_TRUE(server.start(serverDir.path(), kUser, kPassword));
    startLoggedIn();
    const QString loc = location(QStringLiteral(""));
    server.stop();
    int from = peer.lineCount();
    const QString fileName = call(QStringLiteral("GetDiagnostics"), {{"location", loc}})
                                 .value(QStringLiteral("result")).toObject().value(QStringLiteral("fileName")).toString();
    ASSERT_FALSE(fileName.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return writer->diagnosticsUploadPending.load() == 1; }));
    writer->mythread_DiagnosticsFlag_run();
    ASSERT_TRUE(waitStatuses(QStringLiteral("DiagnosticsStatusNotification"), from, 2));
    EXPECT_EQ(statuses(QStringLiteral("DiagnosticsStatusNotification"), from),
              (QStringList{"Uploading", "UploadFailed"}));
    EXPECT_TRUE(QFile::exists(tree->path(QStringLiteral("../log/") + fileName)));

    from = peer.lineCount();
    const QJsonObject log = call(QStringLiteral("GetLog"),
                                 {{"logType", "SecurityLog"}, {"requestId", 42}, {"log", QJsonObject{{"remoteLocation", loc}}}});
    EXPECT_EQ(status(log), QStringLiteral("Accepted"));
    const QString logName = log.value(QStringLiteral("result")).toObject().value(QStringLiteral("filename")).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Security-\\d{14}\\.log$")).match(logName).hasMatch());
    ASSERT_TRUE(waitUntil([&] { return writer->logUploadPending.load() == 1; }));
    writer->mythread_DiagnosticsFlag_run();
    ASSERT_TRUE(waitStatuses(QStringLiteral("LogStatusNotification"), from, 2));
    EXPECT_EQ(statuses(QStringLiteral("LogStatusNotification"), from), (QStringList{"Uploading", "UploadFailure"}));
    for (const QJsonObject &c : calls(QStringLiteral("LogStatusNotification"), from))
        EXPECT_EQ(c.value(QStringLiteral("params")).toObject().value(QStringLiteral("requestId")).toInt(), 42);
    EXPECT_TRUE(QFile::exists(tree->path(QStringLiteral("../log/") + logName)));
    expectAllValid();
}

TEST_F(DiagnosticsUploadTest, GetLogUploadsTheSecurityLog)
{
    ASSERT_TRUE(server.start(serverDir.path(), kUser, kPassword));
    ASSERT_TRUE(CDb::UpdateSecurityLogDB(QStringLiteral("StartupOfTheDevice"), QStringLiteral("2024-03-05 10:00:00"),
                                         QStringLiteral("row-one")));
    startLoggedIn();
    const int from = peer.lineCount();
    const QJsonObject answer = call(QStringLiteral("GetLog"), {{"logType", "SecurityLog"}, {"requestId", 7},
                                                               {"log", QJsonObject{{"remoteLocation", location(QString())}}}});
    EXPECT_EQ(status(answer), QStringLiteral("Accepted"));
    const QString name = answer.value(QStringLiteral("result")).toObject().value(QStringLiteral("filename")).toString();
    ASSERT_TRUE(waitUntil([&] { return writer->logUploadPending.load() == 1; }));
    writer->mythread_DiagnosticsFlag_run();
    EXPECT_EQ(server.waitReceived(10000), serverDir.filePath(name));
    QFile remote(serverDir.filePath(name));
    ASSERT_TRUE(remote.open(QIODevice::ReadOnly));
    EXPECT_TRUE(remote.readAll().contains("row-one"));
    ASSERT_TRUE(waitStatuses(QStringLiteral("LogStatusNotification"), from, 2));
    EXPECT_EQ(statuses(QStringLiteral("LogStatusNotification"), from), (QStringList{"Uploading", "Uploaded"}));
    expectAllValid();
}

TEST_F(DiagnosticsUploadTest, RefusedLocationsStartNoJob)
{
    startLoggedIn();
    // Locations that are no FTP location, or that cannot hold the file name whole.
    const QString tooLong = QStringLiteral("ftp://127.0.0.1/") + QString(490, QLatin1Char('a'));
    const QString refused[] = {QStringLiteral("file:///etc/passwd"), QStringLiteral("http://127.0.0.1/up"),
                               QStringLiteral("smb://127.0.0.1/share"), tooLong};
    for (const QString &loc : refused) {
        SCOPED_TRACE(loc.toStdString());
        const QJsonObject diag = call(QStringLiteral("GetDiagnostics"), {{"location", loc}});
        EXPECT_FALSE(diag.value(QStringLiteral("result")).toObject().contains(QStringLiteral("fileName")));
        const QJsonObject log = call(QStringLiteral("GetLog"),
                                     {{"logType", "DiagnosticsLog"}, {"requestId", 1}, {"log", QJsonObject{{"remoteLocation", loc}}}});
        EXPECT_EQ(status(log), QStringLiteral("Rejected"));
        EXPECT_EQ(writer->diagnosticsUploadPending.load(), 0);
        EXPECT_EQ(writer->logUploadPending.load(), 0);
    }
    // FTP locations with a query, a fragment or a dot-dot path: the local
    // file keeps the station's own name inside "../log/".
    const QString odd[] = {QStringLiteral("ftp://127.0.0.1/a?x=/../../etc/passwd"),
                           QStringLiteral("ftp://127.0.0.1/a#/../../x"), QStringLiteral("ftp://127.0.0.1/a/.."),
                           QStringLiteral("ftp://127.0.0.1/%2F..%2F..")};
    for (const QString &loc : odd) {
        SCOPED_TRACE(loc.toStdString());
        const QJsonObject log = call(QStringLiteral("GetLog"),
                                     {{"logType", "DiagnosticsLog"}, {"requestId", 1}, {"log", QJsonObject{{"remoteLocation", loc}}}});
        EXPECT_EQ(status(log), QStringLiteral("Accepted"));
        const QString name = log.value(QStringLiteral("result")).toObject().value(QStringLiteral("filename")).toString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^DiagLog-\\d{14}\\.log$")).match(name).hasMatch());
        EXPECT_TRUE(QFile::exists(tree->path(QStringLiteral("../log/") + name)));
        writer->logUploadPending = 0;
    }
    // Nothing but the exports landed beside the station's folders.
    const QStringList logs = QDir(tree->path(QStringLiteral("../log"))).entryList(QDir::Files);
    for (const QString &f : logs)
        EXPECT_TRUE(f.startsWith(QLatin1String("DiagLog-"))) << f.toStdString();
    expectAllValid();
}

TEST_F(DiagnosticsUploadTest, TriggeredReportSaysIdleOutsideAJob)
{
    startLoggedIn();
    const int from = peer.lineCount();
    EXPECT_EQ(status(call(QStringLiteral("TriggerMessage"), {{"requestedMessage", "DiagnosticsStatusNotification"}})),
              QStringLiteral("Accepted"));
    ASSERT_TRUE(waitStatuses(QStringLiteral("DiagnosticsStatusNotification"), from, 1));
    EXPECT_EQ(statuses(QStringLiteral("DiagnosticsStatusNotification"), from), QStringList{"Idle"});
    expectAllValid();
}

// Statuses posted while the central system holds its answer to the report in
// flight wait in order behind it; a full queue drops its oldest waiting one;
// a status posted while the link is down is dropped.
TEST_F(DiagnosticsUploadTest, StatusReportsQueueBehindTheOneInFlight)
{
    startLoggedIn();
    ocpp16_keys[0].TransactionMessageRetryInterval = 30;
    const QString action = QStringLiteral("DiagnosticsStatusNotification");
    const char *const names[] = {"", "Idle", "Uploaded", "UploadFailed", "Uploading"};
    struct Case {
        const char *what;
        int waiting;   // statuses posted while the first is held
    } cases[] = {{"three behind the held one", 3}, {"one more than the queue holds", 17}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        script(R"({"cmd":"noreply","action":"DiagnosticsStatusNotification"})");
        int from = peer.lineCount();
        writer->setDiagnosticsSignal(ocpp16::DiagUploading);
        ASSERT_GE(waitEvent(QStringLiteral("call"), action, from), 0);
        QStringList expected{"Uploading"};
        QStringList posted;
        for (int i = 0; i < c.waiting; ++i) {
            const uint8_t st = uint8_t(i % 4 + 1);
            writer->setDiagnosticsSignal(st);
            posted << QString::fromLatin1(names[st]);
        }
        expected += posted.mid(posted.size() - qMin(int(posted.size()), COcpp16PlatFormWritThread::kStatusQueueMax));
        script(R"({"cmd":"reply","action":"DiagnosticsStatusNotification","result":{}})");
        ASSERT_TRUE(waitStatuses(action, from, expected.size()));
        ASSERT_TRUE(writer->waitStatusesSent(OCPP16_DiagnosticsStatusNotification, 15000));
        EXPECT_EQ(statuses(action, from), expected);
    }

    // Link down: dropped, never sent later.
    const int from = peer.lineCount();
    CSocketUtil::setNetSignal(0, 0);
    writer->setDiagnosticsSignal(ocpp16::DiagUploaded);
    CSocketUtil::setNetSignal(0, 1);
    EXPECT_EQ(writer->waitingStatuses(OCPP16_DiagnosticsStatusNotification), 0);
    writer->setDiagnosticsSignal(ocpp16::DiagUploadFailed);
    ASSERT_TRUE(waitStatuses(action, from, 1));
    ASSERT_TRUE(writer->waitStatusesSent(OCPP16_DiagnosticsStatusNotification, 15000));
    EXPECT_EQ(statuses(action, from), QStringList{"UploadFailed"});
    expectAllValid();
}

// The bounds of GetLog compare with the stored security-log times in one form.
TEST_F(DiagnosticsUploadTest, GetLogRangeHoldsExactlyTheRowsInside)
{
    const struct {
        const char *time;
        const char *info;
    } rows[] = {{"2030-03-05 00:30:00", "row-early"}, {"2030-03-05 12:00:00", "row-noon"},
                {"2030-03-06 00:10:00", "row-next-day"}};
    for (const auto &r : rows)
        ASSERT_TRUE(CDb::UpdateSecurityLogDB(QStringLiteral("SettingSystemTime"), QString::fromLatin1(r.time),
                                             QString::fromLatin1(r.info)));
    startLoggedIn();
    const QJsonObject answer = call(
        QStringLiteral("GetLog"),
        {{"logType", "SecurityLog"},
         {"requestId", 3},
         {"log", QJsonObject{{"remoteLocation", "ftp://127.0.0.1/logs"},
                             {"oldestTimestamp", "2030-03-05T06:00:00Z"},
                             {"latestTimestamp", "2030-03-05T23:59:59Z"}}}});
    ASSERT_EQ(status(answer), QStringLiteral("Accepted"));
    const QString name = answer.value(QStringLiteral("result")).toObject().value(QStringLiteral("filename")).toString();
    const QByteArray file = tree->readFile(QStringLiteral("../log/") + name);
    EXPECT_TRUE(file.contains("row-noon")) << file.constData();
    EXPECT_FALSE(file.contains("row-early"));
    EXPECT_FALSE(file.contains("row-next-day"));
    ASSERT_TRUE(waitUntil([&] { return writer->logUploadPending.load() == 1; }));
    writer->logUploadPending = 0;
    expectAllValid();
}
