// GetDiagnostics and GetLog against the strict central system and a real FTP
// server on 127.0.0.1: answers, the exported files, the upload run by the
// network thread's once-a-second pass, and the status reports in order.
#include "RemoteFixture.h"

#include "CDb.h"
#include "CNetOpThread.h"
#include "CSocketUtil.h"
#include "CaptureOutput.h"
#include "FreePort.h"
#include "FtpTestServer.h"
#include "FtpTransfer.h"
#include "LoopbackLink.h"
#include "Ocpp16ChargingClient.h"
#include "Ocpp16Diagnostics.h"
#include "ScopedZone.h"
#include "clients/ChargingClients.h"
#include "records/Ocpp16Keys.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QThread>

namespace {

// Sends GetDiagnostics and GetLog requests to a running station and follows each job from the
// answer to its last status report. A test notes the peer's line count, sends the request with
// call(), takes the file name from the answer, and then reads the status calls recorded since that
// count. The fixture owns the FTP server, the charging client and the network thread; the client
// is registered before the thread starts and released after it has ended. Tests that start without
// the network thread look at answers, file names and the writer's status queue, since no upload
// pass runs there. Timeouts, request handlers and the abort word are shared by the whole process,
// so TearDown() puts them back.
const QString kUser = QStringLiteral("station");
const QString kPassword = QStringLiteral("diag-pw-7");

// The text must end in "Z": Qt then reads it as UTC, and the result does not depend on the zone a
// test has set. Without the "Z" the same text would be taken as local time.
qint64 utcMs(const char *iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate).toMSecsSinceEpoch();
}

// Every file below dir with a hash of its content, except below the skipped folders.
QMap<QString, QByteArray> snapshot(const QString &dir, const QStringList &skip)
{
    QMap<QString, QByteArray> out;
    // QDir::Files alone leaves out hidden entries, so a dot file written by mistake would go
    // unseen without the extra flags.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative to dir, so the skip names must be given relative to it too, with
        // forward slashes.
        const QString rel = QDir(dir).relativeFilePath(path);
        bool skipped = false;
        // The slash is added so that only whole folder names match: "work/log" skips
        // "work/log/a.log" but keeps "work/logs/a.log".
        for (const QString &s : skip)
            skipped |= rel.startsWith(s + QLatin1Char('/'));
        if (skipped)
            continue;
        QFile f(path);
        // A file that cannot be opened still gets an entry, so that its coming or going changes
        // the map. Two snapshots are equal only if they hold the same paths with the same hashes.
        out.insert(rel, f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1)
                                                    : QByteArray("unreadable"));
    }
    return out;
}

} // namespace

// Adds the log database, the FTP server and the upload thread to the remote fixture. The order
// matters: the server is started before location() is used, because the URL carries its port, and
// the station is started before the client, which is built on the writer.
class DiagnosticsUploadTest : public RemoteFixture {
protected:
    void SetUp() override
    {
        RemoteFixture::SetUp();
        ASSERT_GE(CDb::initLogDb(), 0);
        ASSERT_TRUE(CDb::initSecurityLogTable());
        ASSERT_TRUE(serverDir.isValid());
        setPileText(0, &_SYS_pile_PARAM::ftpsCert, QByteArray());
        g_SYS_pileparam[0].simInfoRead = 1;
        // Saved before the short limits replace them, so that TearDown() can restore what was in
        // force. The short limits keep a test with a dead or silent server from waiting long.
        savedTimeouts = ftpTimeouts();
        setFtpTimeouts(FtpTimeouts{5, 5});
    }
    void TearDown() override
    {
        // The network thread goes first: its pass may still be using the FTP server, the client
        // and the writer, which the next steps take away.
        stopNetThread();
        server.stop();
        RemoteFixture::TearDown();
        // Handlers are registered on the class and not on an object, so they would stay in place
        // for the next test.
        for (int a : {OCPP16_GetDiagnostics, OCPP16_GetLog})
            COcpp16PlatFormReadThread::setRequestHandler(a, nullptr);
        g_SYS_pileparam[0].simInfoRead = 0;
        // The abort word is set by the test that ends a stalled upload; left at 1 it would carry
        // over into later tests.
        g_SYS_pileData[0].ftpUploadAbort = 0;
        setFtpTimeouts(savedTimeouts);
    }
    // Boots and logs in, and starts the network thread, whose pass runs the
    // uploads through the pile's OCPP 1.6 client.
    void startWithNetThread()
    {
        // The writer is dereferenced on the next line, so the station has to be up before the
        // client is made.
        startLoggedIn();
        client = std::make_unique<Ocpp16ChargingClient>(*writer);
        // Registered before net->start(), so that the first pass already finds a client for pile
        // 0.
        ChargingClients::setOcpp16(0, client.get());
        net = std::make_unique<CNetOpThread>(QStringLiteral("NetOp_Thread_Name"), QByteArray("PC"));
        net->start();
    }
    void stopNetThread()
    {
        // A test may stop the thread itself and TearDown() calls this again, so the second call
        // has to do nothing. It also covers tests that did not start the thread.
        if (!net)
            return;
        net->requestStop();
        // Waiting for the thread's end comes before the client is unregistered and destroyed:
        // ChargingClients holds a bare pointer, and a pass still running could use it after it is
        // gone.
        net->wait();
        ChargingClients::setOcpp16(0, nullptr);
        net.reset();
        client.reset();
    }
    // Path brings its own leading slash; an empty one addresses the server's root, so the file
    // lands directly in serverDir. All four values are filled in by one arg() call, so a percent
    // sign inside one of them is not taken for a place marker.
    QString location(const QString &path = QStringLiteral("/up")) const
    {
        return QStringLiteral("ftp://%1:%2@127.0.0.1:%3%4").arg(kUser, kPassword, QString::number(server.port()), path);
    }
    // Gives the status words in the order the peer recorded them, from line "from" on. Counts
    // taken before a request therefore leave out the reports of earlier jobs. A call without a
    // status gives an empty string, which fails the list comparison.
    QStringList statuses(const QString &action, int from) const
    {
        QStringList out;
        for (const QJsonObject &c : calls(action, from))
            out << c.value(QStringLiteral("params")).toObject().value(QStringLiteral("status")).toString();
        return out;
    }
    // Waits while the time passes that the work needs: the network
    // thread's once-a-second passes run the uploads, and the writer gives
    // up an answer the central system holds.
    bool passUntil(const std::function<bool()> &cond)
    {
        // The network thread is handed over if it runs, otherwise the writer. The cast is needed
        // because the two are different thread classes, and the conditional operator wants one
        // common pointer type.
        return advanceUntil(cond, 120, net ? static_cast<const QThread *>(net.get()) : writer);
    }
    bool waitStatuses(const QString &action, int from, int n)
    {
        // Returns as soon as n reports are in, so it does not prove that there are exactly n. The
        // tests compare the whole list afterwards, which also shows a surplus report that has
        // arrived by then.
        return passUntil([&] { return statuses(action, from).size() >= n; });
    }
    // An error answer or a missing member gives an empty string, not a failure. Callers must check
    // for that before they build a path from the name, or they would look at the folder itself.
    static QString resultText(const QJsonObject &answer, const char *member)
    {
        return answer.value(QStringLiteral("result")).toObject().value(QLatin1String(member)).toString();
    }
    // The rows of the database log so far, as the export writes them.
    QByteArray loggedRows()
    {
        // Log rows wait in a queue before they reach the database, so the queue is emptied first.
        // The 50 rounds are a limit, so that a queue which does not drain cannot hang the test.
        for (int i = 0; i < 50 && CDb::logQueueCount() > 0; ++i)
            CDb::DequeueLogDataAndInsertLogDb();
        const QString path = serverDir.filePath(QStringLiteral("rows.txt"));
        // The five tables are gathered in one file, so a file left by an earlier call has to go
        // first, or its rows would be counted twice.
        QFile::remove(path);
        for (const char *t : {"Platform", "Pile", "Gun", "BMS", "Other"})
            CDb::GetLogToFile(path, QLatin1String(t), 0, 0xFFFFFFFFu);
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Root folder of the FTP server, and also the place where loggedRows() writes its file.
    QTemporaryDir serverDir;
    testsupport::FtpTestServer server;
    // Declared before net: members are destroyed in reverse order, so the thread object goes
    // before the client it works with.
    std::unique_ptr<Ocpp16ChargingClient> client;
    std::unique_ptr<CNetOpThread> net;
    FtpTimeouts savedTimeouts;
    // Atomic because the test changes it while the station reads it through the link source.
    std::atomic<int> linkPort{0}; // where the station connects, once routeLink() ran
    // The station connects to linkPort from now on (tests take the link down
    // by pointing it at a port where nothing listens).
    void routeLink()
    {
        // Set before the source is installed, so that the first connection finds the central
        // system. The lambda reads the port at each call, so a later change of linkPort takes
        // effect at the next connection attempt without a restart.
        linkPort = port;
        CSocketUtil::setConfigSource(
            [this](int) { return nettest::loopbackLink(linkPort.load(), "/ocpp/", "CP001", 1); });
    }
};

TEST_F(DiagnosticsUploadTest, GetDiagnosticsWritesUploadsAndReports)
{
    ASSERT_TRUE(QDir().mkpath(serverDir.filePath(QStringLiteral("up"))));
    ASSERT_TRUE(server.start(serverDir.path(), kUser, kPassword));
    startWithNetThread();
    // Taken before the request: a count taken after it could miss an "Uploading" that was sent
    // quickly.
    const int from = peer.lineCount();
    const QJsonObject answer = call(QStringLiteral("GetDiagnostics"), {{"location", location()}});
    const QString fileName = resultText(answer, "fileName");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Log-\\d{14}(-\\d+)?\\.log$")).match(fileName).hasMatch())
        << fileName.toStdString();

    ASSERT_TRUE(waitStatuses(QStringLiteral("DiagnosticsStatusNotification"), from, 2));
    // The server's own path for the received file is compared, which proves both the target folder
    // and that the remote name is the one given in the answer.
    EXPECT_EQ(server.waitReceived(15000), serverDir.filePath(QStringLiteral("up/") + fileName));
    EXPECT_EQ(statuses(QStringLiteral("DiagnosticsStatusNotification"), from), (QStringList{"Uploading", "Uploaded"}));
    ASSERT_TRUE(QFile::exists(tree->path(QStringLiteral("../log/") + fileName)));
    const QByteArray local = tree->readFile(QStringLiteral("../log/") + fileName);
    QFile remote(serverDir.filePath(QStringLiteral("up/") + fileName));
    ASSERT_TRUE(remote.open(QIODevice::ReadOnly));
    EXPECT_EQ(remote.readAll(), local);
    // Starting at -1 lets one check cover both presence and order. A header at position 0 passes
    // as 0 > -1, while a missing one gives -1 from indexOf(), and -1 > -1 fails.
    int at = -1;
    for (const char *table : {"Platform", "Pile", "Gun", "BMS", "Other"}) {
        const int next = local.indexOf(QByteArray("[LogType]:") + table + '\n');
        EXPECT_GT(next, at) << table;
        at = next;
    }
    // Waited for and not read once, because the pending flag may be cleared a moment after the
    // last report has gone out.
    EXPECT_TRUE(waitUntil([&] { return writer->diagnosticsUploadPending.load() == 0; }));
    expectAllValid();
}

TEST_F(DiagnosticsUploadTest, StoppedServerReportsFailureAndKeepsTheFile)
{
    ASSERT_TRUE(server.start(serverDir.path(), kUser, kPassword));
    // Built while the server is running, to get a port that was really in use. After stop()
    // nothing listens there, and the upload fails when it connects.
    const QString loc = location(QStringLiteral(""));
    server.stop();
    startWithNetThread();
    int from = peer.lineCount();
    const QString fileName = resultText(call(QStringLiteral("GetDiagnostics"), {{"location", loc}}), "fileName");
    ASSERT_FALSE(fileName.isEmpty());
    ASSERT_TRUE(waitStatuses(QStringLiteral("DiagnosticsStatusNotification"), from, 2));
    EXPECT_EQ(statuses(QStringLiteral("DiagnosticsStatusNotification"), from),
              (QStringList{"Uploading", "UploadFailed"}));
    EXPECT_TRUE(QFile::exists(tree->path(QStringLiteral("../log/") + fileName)));

    // A new count, so that the GetLog half does not depend on the lines of the GetDiagnostics
    // half.
    from = peer.lineCount();
    const QJsonObject log =
        call(QStringLiteral("GetLog"),
             {{"logType", "SecurityLog"}, {"requestId", 42}, {"log", QJsonObject{{"remoteLocation", loc}}}});
    EXPECT_EQ(status(log), QStringLiteral("Accepted"));
    const QString logName = resultText(log, "filename");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Security-\\d{14}\\.log$")).match(logName).hasMatch());
    ASSERT_TRUE(waitStatuses(QStringLiteral("LogStatusNotification"), from, 2));
    // The failure word differs between the two messages: LogStatusNotification says
    // "UploadFailure", DiagnosticsStatusNotification says "UploadFailed". The two must not be
    // swapped.
    EXPECT_EQ(statuses(QStringLiteral("LogStatusNotification"), from), (QStringList{"Uploading", "UploadFailure"}));
    // LogStatusNotification carries the id of the GetLog request, so that the central system can
    // match the report to it. The check above already proved that the loop has two calls to look
    // at.
    for (const QJsonObject &c : calls(QStringLiteral("LogStatusNotification"), from))
        EXPECT_EQ(c.value(QStringLiteral("params")).toObject().value(QStringLiteral("requestId")).toInt(), 42);
    EXPECT_TRUE(QFile::exists(tree->path(QStringLiteral("../log/") + logName)));
    expectAllValid();
}

// An export larger than the upload bound never reaches the server: the
// central system is told UploadFailed.
TEST_F(DiagnosticsUploadTest, ExportLargerThanTheUploadBoundIsNotSent)
{
    ASSERT_TRUE(QDir().mkpath(serverDir.filePath(QStringLiteral("up"))));
    ASSERT_TRUE(server.start(serverDir.path(), kUser, kPassword));
    setFtpSizeLimits(FtpSizeLimits{0, 16}); // smaller than any export's table headers
    startWithNetThread();
    const int from = peer.lineCount();
    const QString fileName = resultText(call(QStringLiteral("GetDiagnostics"), {{"location", location()}}), "fileName");
    ASSERT_FALSE(fileName.isEmpty());
    ASSERT_TRUE(waitStatuses(QStringLiteral("DiagnosticsStatusNotification"), from, 2));
    // Reset only after both reports are in, because the bound has to hold while the upload runs.
    // TearDown() restores the timeouts but not these limits.
    setFtpSizeLimits(FtpSizeLimits());
    EXPECT_EQ(statuses(QStringLiteral("DiagnosticsStatusNotification"), from),
              (QStringList{"Uploading", "UploadFailed"}));
    // Shows that the export really was over the bound; with a smaller file the missing upload
    // would prove nothing.
    EXPECT_GT(QFileInfo(tree->path(QStringLiteral("../log/") + fileName)).size(), 16);
    // The server's command list is searched for STOR, the FTP command that stores a file, so even
    // an upload that was begun and broken off would be noticed.
    for (const QJsonObject &c : server.commands())
        EXPECT_NE(c.value(QStringLiteral("cmd")).toString(), QStringLiteral("STOR"));
    EXPECT_FALSE(QFile::exists(serverDir.filePath(QStringLiteral("up/") + fileName)));
    expectAllValid();
}

TEST_F(DiagnosticsUploadTest, GetLogUploadsTheRequestedLog)
{
    ASSERT_TRUE(server.start(serverDir.path(), kUser, kPassword));
    // Written before the station starts, so the row is already stored when GetLog exports the
    // table.
    ASSERT_TRUE(CDb::UpdateSecurityLogDB(QStringLiteral("StartupOfTheDevice"), QStringLiteral("2024-03-05 10:00:00"),
                                         QStringLiteral("row-one")));
    startWithNetThread();
    const struct {
        const char *logType;
        int requestId;
        const char *namePattern;
        const char *content; // a line the file must hold
    } cases[] = {
        {"SecurityLog", 7, "^Security-\\d{14}\\.log$", "row-one"},
        {"DiagnosticsLog", 8, "^DiagLog-\\d{14}\\.log$", "[LogType]:Other"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logType);
        const int from = peer.lineCount();
        const QJsonObject answer =
            call(QStringLiteral("GetLog"), {{"logType", c.logType},
                                            {"requestId", c.requestId},
                                            {"log", QJsonObject{{"remoteLocation", location(QString())}}}});
        EXPECT_EQ(status(answer), QStringLiteral("Accepted"));
        const QString name = resultText(answer, "filename");
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.namePattern)).match(name).hasMatch())
            << name.toStdString();
        ASSERT_TRUE(waitStatuses(QStringLiteral("LogStatusNotification"), from, 2));
        EXPECT_EQ(statuses(QStringLiteral("LogStatusNotification"), from), (QStringList{"Uploading", "Uploaded"}));
        // The loop variable hides the fixture's call() inside this loop; a request sent from here
        // would need this->call().
        for (const QJsonObject &call : calls(QStringLiteral("LogStatusNotification"), from))
            EXPECT_EQ(call.value(QStringLiteral("params")).toObject().value(QStringLiteral("requestId")).toInt(),
                      c.requestId);
        QFile remote(serverDir.filePath(name));
        ASSERT_TRUE(remote.open(QIODevice::ReadOnly));
        const QByteArray bytes = remote.readAll();
        EXPECT_TRUE(bytes.contains(c.content)) << bytes.constData();
        EXPECT_EQ(bytes, tree->readFile(QStringLiteral("../log/") + name));
        // The next case sends a new GetLog, so this job has to be over first. Otherwise the second
        // request could meet an upload still pending.
        EXPECT_TRUE(waitUntil([&] { return writer->logUploadPending.load() == 0; }));
    }
    expectAllValid();
}

// The user name and password of a location reach the FTP login only: never
// the console, the database log, or any file of the station.
TEST_F(DiagnosticsUploadTest, FtpPasswordStaysOutOfLogsConsoleAndFiles)
{
    QTemporaryDir consoleDir;
    ASSERT_TRUE(consoleDir.isValid());
    const QString console = consoleDir.filePath(QStringLiteral("console.txt"));
    ASSERT_TRUE(server.start(serverDir.path(), kUser, kPassword));
    // Results are kept here and asserted after the capture has ended. An assertion inside the
    // block would print its message into the captured file, where nobody running the test would
    // see it.
    bool uploaded = false, failed = false;
    QByteArray rows;
    {
        testsupport::CaptureOutput capture(console);
        startWithNetThread();
        int from = peer.lineCount();
        // Both requests go out before either job is waited for. One line count serves both,
        // because statuses() filters by action.
        call(QStringLiteral("GetDiagnostics"), {{"location", location(QString())}});
        call(QStringLiteral("GetLog"), {{"logType", "SecurityLog"},
                                        {"requestId", 5},
                                        {"log", QJsonObject{{"remoteLocation", location(QString())}}}});
        uploaded = waitStatuses(QStringLiteral("DiagnosticsStatusNotification"), from, 2)
                   && waitStatuses(QStringLiteral("LogStatusNotification"), from, 2);
        // and once more against a server that is gone: the failure lines too
        server.stop();
        from = peer.lineCount();
        call(QStringLiteral("GetDiagnostics"), {{"location", location(QString())}});
        failed = waitStatuses(QStringLiteral("DiagnosticsStatusNotification"), from, 2);
        // Stopped before the rows are read, so that the network thread adds no more log lines
        // while loggedRows() empties the queue.
        stopNetThread();
        rows = loggedRows();
    }
    ASSERT_TRUE(uploaded);
    ASSERT_TRUE(failed);
    // The uploads are in the log, with their URL shown without user information.
    EXPECT_TRUE(rows.contains("Upload/Cmd/17")) << rows.constData();
    // These positive checks give the negative ones below their meaning: an empty log would hold no
    // password either.
    EXPECT_TRUE(rows.contains("Upload/Cmd/55"));
    EXPECT_TRUE(rows.contains(QStringLiteral("ftp://127.0.0.1:%1").arg(server.port()).toLatin1()));

    const QByteArray secret = kPassword.toLatin1();
    EXPECT_FALSE(rows.contains(secret));
    QFile c(console);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    const QByteArray printed = c.readAll();
    // An empty file would pass the next check without showing anything, so the capture must have
    // caught some output.
    EXPECT_FALSE(printed.isEmpty());
    EXPECT_FALSE(printed.contains(secret)) << printed.constData();
    // The server's folder is searched as well: it holds the uploaded copies and the rows file from
    // loggedRows().
    for (const QString &dir : {QDir(tree->root()).absolutePath(), serverDir.path()}) {
        QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            // A file that cannot be read stops the test, as otherwise it would count as one
            // without the password.
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            EXPECT_FALSE(f.readAll().contains(secret)) << f.fileName().toStdString();
        }
    }
    expectAllValid();
}

// Without startTime and stopTime the export holds every row up to the request
// time; with bounds (instants in UTC) exactly the rows inside them, whatever
// the station's own zone.
TEST_F(DiagnosticsUploadTest, ExportedRangeHoldsExactlyTheRowsAsked)
{
    // A zone eight hours ahead of UTC makes a mix-up visible. If the bounds were read as local
    // time, 06:00 to 23:59:59 would become 22:00 of the day before to 15:59:59 in UTC, and
    // "row-early" at 00:30 UTC would wrongly be inside.
    const testsupport::ScopedZone zone("Asia/Shanghai");
    const struct {
        const char *time;
        const char *info;
    } rows[] = {{"2024-03-04T00:30:00Z", "row-early"},
                {"2024-03-04T12:00:00Z", "row-noon"},
                {"2024-03-05T00:10:00Z", "row-next-day"},
                {"2024-04-05T00:00:00Z", "row-future"}};
    const qint64 now = fakeClock.nowMs();
    for (const auto &r : rows) {
        // The log call takes no time, so the clock is moved to give each row its own.
        fakeClock.setNowMs(utcMs(r.time));
        ASSERT_TRUE(CDb::EnqueueLogData(QStringLiteral("Gun"), 0, QStringLiteral("RangeTest"), QStringLiteral("row"),
                                        QString::fromLatin1(r.info)));
        // Written to the database before the clock moves on, so that enqueueing and storing happen
        // at the same fake time.
        ASSERT_TRUE(CDb::DequeueLogDataAndInsertLogDb());
    }
    // Back to the start time, which is the upper limit for an export without bounds. The expected
    // lists need it to lie after "row-next-day" and before "row-future".
    fakeClock.setNowMs(now);
    startWithNetThread();
    // Nothing listens on this port. The uploads fail, but only the local file matters here, and it
    // is kept after a failure.
    const QString dead = QStringLiteral("ftp://127.0.0.1:%1/logs").arg(testsupport::freePort());
    const QJsonObject bounds{{"startTime", "2024-03-04T06:00:00Z"}, {"stopTime", "2024-03-04T23:59:59Z"}};
    const struct {
        const char *what;
        bool getLog;
        bool bounded;
        QStringList inside;
    } cases[] = {
        {"GetDiagnostics without bounds", false, false, {"row-early", "row-noon", "row-next-day"}},
        {"GetDiagnostics with bounds", false, true, {"row-noon"}},
        {"GetLog DiagnosticsLog with bounds", true, true, {"row-noon"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const int from = peer.lineCount();
        QString name;
        if (c.getLog) {
            QJsonObject log{{"remoteLocation", dead}};
            if (c.bounded) {
                // The same two instants travel under other names: GetLog has them inside its "log"
                // object, GetDiagnostics at the top level next to the location.
                log.insert(QStringLiteral("oldestTimestamp"), bounds.value(QStringLiteral("startTime")));
                log.insert(QStringLiteral("latestTimestamp"), bounds.value(QStringLiteral("stopTime")));
            }
            const QJsonObject answer =
                call(QStringLiteral("GetLog"), {{"logType", "DiagnosticsLog"}, {"requestId", 3}, {"log", log}});
            ASSERT_EQ(status(answer), QStringLiteral("Accepted"));
            name = resultText(answer, "filename");
            ASSERT_TRUE(waitStatuses(QStringLiteral("LogStatusNotification"), from, 2));
        } else {
            QJsonObject params = c.bounded ? bounds : QJsonObject();
            params.insert(QStringLiteral("location"), dead);
            name = resultText(call(QStringLiteral("GetDiagnostics"), params), "fileName");
            // The export is read only after both reports, when the job is over and the file is
            // complete.
            ASSERT_TRUE(waitStatuses(QStringLiteral("DiagnosticsStatusNotification"), from, 2));
        }
        const QByteArray file = tree->readFile(QStringLiteral("../log/") + name);
        ASSERT_TRUE(file.contains("[LogType]:Other")) << file.constData();
        // Compared in both directions: a row listed in "inside" must be there and one not listed
        // must be absent. "row-future" is in no list, so it has to be missing from each export.
        for (const auto &r : rows)
            EXPECT_EQ(file.contains(r.info), c.inside.contains(QLatin1String(r.info))) << r.info;
    }
    expectAllValid();
}

// Hostile locations: never a file outside "../log/", always the station's own
// file name; GetLog refuses what is no FTP location, GetDiagnostics answers
// without fileName and starts no job.
TEST_F(DiagnosticsUploadTest, HostileLocationsStayInsideTheLogFolder)
{
    startWithNetThread();
    const QString parent = QDir(tree->root() + QStringLiteral("/..")).absolutePath();
    const QStringList skip{QStringLiteral("work/log"), QStringLiteral("work/db")};
    // Taken after the start, so that files written while the station boots are part of the picture
    // and do not show up as changes later.
    const QMap<QString, QByteArray> before = snapshot(parent, skip);

    // The prefix has 16 characters, so the URL is 506 long. Its scheme and host are valid, which
    // leaves the length as the reason for the refusal.
    const QString tooLong = QStringLiteral("ftp://127.0.0.1/") + QString(490, QLatin1Char('a'));
    const QString refused[] = {QStringLiteral("file:///etc/passwd"), QStringLiteral("http://127.0.0.1/up"),
                               QStringLiteral("smb://127.0.0.1/share"), tooLong};
    for (const QString &loc : refused) {
        SCOPED_TRACE(loc.toStdString());
        const QJsonObject diag = call(QStringLiteral("GetDiagnostics"), {{"location", loc}});
        EXPECT_FALSE(diag.value(QStringLiteral("result")).toObject().contains(QStringLiteral("fileName")));
        const QJsonObject log =
            call(QStringLiteral("GetLog"),
                 {{"logType", "DiagnosticsLog"}, {"requestId", 1}, {"log", QJsonObject{{"remoteLocation", loc}}}});
        EXPECT_EQ(status(log), QStringLiteral("Rejected"));
        // Both flags are read right after the answers: a refused location must not leave a job
        // behind for the network thread's next pass.
        EXPECT_EQ(writer->diagnosticsUploadPending.load(), 0);
        EXPECT_EQ(writer->logUploadPending.load(), 0);
    }
    // FTP locations with a query, a fragment or a dot-dot path: accepted, the
    // local file keeps the station's own name inside "../log/" (with a
    // number added when an export of the same second already has the name).
    const QString base = QStringLiteral("ftp://127.0.0.1:%1").arg(testsupport::freePort());
    // In a URL %2F stands for an encoded slash, so that location holds dot-dot steps that show
    // only once it is decoded. The others hide them behind a query or a fragment, or end in them.
    const QString odd[] = {base + QStringLiteral("/a?x=/../../etc/passwd"), base + QStringLiteral("/a#/../../x"),
                           base + QStringLiteral("/a/.."), base + QStringLiteral("/%2F..%2F.."),
                           base + QStringLiteral("/..")};
    for (const QString &loc : odd) {
        SCOPED_TRACE(loc.toStdString());
        int from = peer.lineCount();
        const QString diagName = resultText(call(QStringLiteral("GetDiagnostics"), {{"location", loc}}), "fileName");
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Log-\\d{14}(-\\d+)?\\.log$")).match(diagName).hasMatch())
            << diagName.toStdString();
        ASSERT_TRUE(waitStatuses(QStringLiteral("DiagnosticsStatusNotification"), from, 2));
        EXPECT_TRUE(QFile::exists(tree->path(QStringLiteral("../log/") + diagName)));
        from = peer.lineCount();
        const QJsonObject log =
            call(QStringLiteral("GetLog"),
                 {{"logType", "DiagnosticsLog"}, {"requestId", 1}, {"log", QJsonObject{{"remoteLocation", loc}}}});
        EXPECT_EQ(status(log), QStringLiteral("Accepted"));
        const QString name = resultText(log, "filename");
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^DiagLog-\\d{14}(-\\d+)?\\.log$")).match(name).hasMatch());
        // GetLog has written its file by the time it answers, so this is checked before the
        // reports. For GetDiagnostics above, the check comes after them.
        EXPECT_TRUE(QFile::exists(tree->path(QStringLiteral("../log/") + name)));
        ASSERT_TRUE(waitStatuses(QStringLiteral("LogStatusNotification"), from, 2));
    }
    // The thread has to be at rest before the folders are listed and hashed, or a file still being
    // written could differ by chance.
    stopNetThread();
    // Only the station's exports landed in "../log/"; nothing else changed.
    for (const QString &f : QDir(tree->path(QStringLiteral("../log"))).entryList(QDir::Files))
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^(Log|DiagLog)-\\d{14}(-\\d+)?\\.log$")).match(f).hasMatch())
            << f.toStdString();
    EXPECT_EQ(snapshot(parent, skip), before);
    expectAllValid();
}

// A TriggerMessage gets "Idle" outside a job, and the job's latest status
// during one (here an upload the server stopped taking, ended by the abort
// word once the triggered report is in).
TEST_F(DiagnosticsUploadTest, TriggeredReportTellsTheJobState)
{
    // Set before the server starts, so that the first data connection already stalls.
    server.setStallData(true);
    ASSERT_TRUE(server.start(serverDir.path(), kUser, kPassword));
    // Replaces the short limits from SetUp(): the stalled upload must last until the abort word
    // ends it, and must not run into a timeout first.
    setFtpTimeouts(FtpTimeouts{60, 60});
    startWithNetThread();
    const QString action = QStringLiteral("DiagnosticsStatusNotification");
    int from = peer.lineCount();
    EXPECT_EQ(status(call(QStringLiteral("TriggerMessage"), {{"requestedMessage", "DiagnosticsStatusNotification"}})),
              QStringLiteral("Accepted"));
    ASSERT_TRUE(waitStatuses(action, from, 1));
    EXPECT_EQ(statuses(action, from), QStringList{"Idle"});

    from = peer.lineCount();
    ASSERT_FALSE(
        resultText(call(QStringLiteral("GetDiagnostics"), {{"location", location(QString())}}), "fileName").isEmpty());
    // Once STOR has arrived the job is in the middle of its transfer. The wait of 0 makes this a
    // plain poll, because passUntil() has to keep time moving for the network thread to start the
    // job.
    ASSERT_TRUE(passUntil([&] { return server.waitCommand(QStringLiteral("STOR"), 0); }));
    ASSERT_TRUE(waitStatuses(action, from, 1));
    // The job's own "Uploading" has to be finished first, so that the next report can only be the
    // triggered one.
    ASSERT_TRUE(writer->waitStatusesSent(OCPP16_DiagnosticsStatusNotification, 15000));
    EXPECT_EQ(status(call(QStringLiteral("TriggerMessage"), {{"requestedMessage", "DiagnosticsStatusNotification"}})),
              QStringLiteral("Accepted"));
    ASSERT_TRUE(waitStatuses(action, from, 2));
    g_SYS_pileData[0].ftpUploadAbort = 1;
    ASSERT_TRUE(waitStatuses(action, from, 3));
    // The count "from" was not renewed during the job, so the list holds the job's first report,
    // the triggered repeat and the end after the abort.
    EXPECT_EQ(statuses(action, from), (QStringList{"Uploading", "Uploading", "UploadFailed"}));
    expectAllValid();
}

// A central system that holds its answer to "Uploading" still receives
// "Uploaded" after it: the status waits behind the one in flight.
TEST_F(DiagnosticsUploadTest, HeldAnswerToUploadingDelaysUploaded)
{
    ASSERT_TRUE(server.start(serverDir.path(), kUser, kPassword));
    ocpp16_keys[0].TransactionMessageRetryInterval = 30;
    startWithNetThread();
    const QString action = QStringLiteral("DiagnosticsStatusNotification");
    // Sent before the request, so that the very first report of the job is already held.
    script(R"({"cmd":"noreply","action":"DiagnosticsStatusNotification"})");
    const int from = peer.lineCount();
    const QString name =
        resultText(call(QStringLiteral("GetDiagnostics"), {{"location", location(QString())}}), "fileName");
    ASSERT_TRUE(passUntil([&] { return waitEvent(QStringLiteral("call"), action, from, 0) >= 0; }));
    // The file arrives while "Uploading" is still unanswered: the transfer does not wait for the
    // central system's reply, only the next report does.
    EXPECT_EQ(server.waitReceived(15000), serverDir.filePath(name));
    script(R"({"cmd":"reply","action":"DiagnosticsStatusNotification","result":{}})");
    ASSERT_TRUE(waitStatuses(action, from, 2));
    ASSERT_TRUE(writer->waitStatusesSent(OCPP16_DiagnosticsStatusNotification, 15000));
    EXPECT_EQ(statuses(action, from), (QStringList{"Uploading", "Uploaded"}));
    expectAllValid();
}

// Statuses posted while the central system holds its answer to the report in
// flight wait in order behind it; a full queue drops its oldest waiting one
// with a log row.
TEST_F(DiagnosticsUploadTest, StatusReportsQueueBehindTheOneInFlight)
{
    // No network thread is started; the test posts statuses straight to the writer and so decides
    // their number and order itself.
    startLoggedIn();
    ocpp16_keys[0].TransactionMessageRetryInterval = 30;
    const QString action = QStringLiteral("DiagnosticsStatusNotification");
    // The index is the status number, so names[1] is "Idle" and names[4] is "Uploading". Entry 0
    // only fills the place, as the numbers posted run from 1 to 4.
    const char *const names[] = {"", "Idle", "Uploaded", "UploadFailed", "Uploading"};
    struct Case {
        const char *what;
        int waiting; // statuses posted while the first is held
    } cases[] = {{"three behind the held one", 3}, {"one more than the queue holds", 17}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        script(R"({"cmd":"noreply","action":"DiagnosticsStatusNotification"})");
        int from = peer.lineCount();
        writer->setDiagnosticsSignal(ocpp16::DiagUploading);
        // The first report must be in flight before the others are posted. If it were still
        // waiting it would take up a place in the queue, and one more status would be dropped.
        ASSERT_GE(waitEvent(QStringLiteral("call"), action, from), 0);
        QStringList expected{"Uploading"};
        QStringList posted;
        for (int i = 0; i < c.waiting; ++i) {
            const uint8_t st = uint8_t(i % 4 + 1);
            writer->setDiagnosticsSignal(st);
            posted << QString::fromLatin1(names[st]);
        }
        // Keeps the newest statuses that fit in the queue. With 3 posted, mid(0) keeps all; with
        // 17 and room for 16, mid(1) leaves out the first "Idle". The held "Uploading" is extra,
        // so 4 and 17 reports are expected.
        expected += posted.mid(posted.size() - qMin(int(posted.size()), COcpp16PlatFormWritThread::kStatusQueueMax));
        script(R"({"cmd":"reply","action":"DiagnosticsStatusNotification","result":{}})");
        ASSERT_TRUE(waitStatuses(action, from, expected.size()));
        ASSERT_TRUE(writer->waitStatusesSent(OCPP16_DiagnosticsStatusNotification, 15000));
        EXPECT_EQ(statuses(action, from), expected);
    }
    // The one dropped (the first posted, "Idle") is in the log.
    const QByteArray rows = loggedRows();
    EXPECT_EQ(rows.count("status queue full: oldest status 1 dropped"), 1) << rows.constData();
    // Counted over both cases, so it also shows that the run with three waiting statuses dropped
    // nothing.
    EXPECT_EQ(rows.count("status queue full"), 1);
    expectAllValid();
}

// With OCPP 1.6 a status posted while the link is down is dropped; those
// queued before the link went down (here: before the BootNotification was
// accepted) go out after the reconnect and its BootNotification, in order.
TEST_F(DiagnosticsUploadTest, StatusReportsAcrossALinkLoss)
{
    routeLink();
    // Starts the station without waiting for a login, so the statuses below are posted while the
    // BootNotification is still open. The macro is needed because a failed assertion inside
    // startAll() would only leave that helper.
    ASSERT_NO_FATAL_FAILURE(startAll());
    // The link has to be up before the first status is posted, because one posted without a link
    // is dropped and not queued.
    ASSERT_TRUE(waitUntil([] { return CSocketUtil::gettNetSignal(0) == 1; })) << "no connection";
    const QString action = QStringLiteral("DiagnosticsStatusNotification");
    const int from = peer.lineCount();
    writer->setDiagnosticsSignal(ocpp16::DiagUploaded);
    writer->setDiagnosticsSignal(ocpp16::DiagIdle);
    EXPECT_EQ(writer->waitingStatuses(OCPP16_DiagnosticsStatusNotification), 2);

    // Changed before the connection is closed; otherwise the station could reconnect at once and
    // the link would not stay down for the next status.
    linkPort = testsupport::freePort();
    script(R"({"cmd":"close"})");
    ASSERT_TRUE(linkDropped());
    writer->setDiagnosticsSignal(ocpp16::DiagUploadFailed); // link down: dropped
    EXPECT_EQ(writer->waitingStatuses(OCPP16_DiagnosticsStatusNotification), 2);

    // Marks where the second connection begins in the peer's record, so that the boot looked for
    // at the end is the one after the reconnect.
    const int down = peer.lineCount();
    linkPort = port;
    ASSERT_TRUE(reconnected(down));
    script(
        R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted","currentTime":"$now","interval":300}})");
    ASSERT_TRUE(waitUntil([&] {
        tick();
        return writer->GetloginSignal() == 1;
    })) << "no login after the reconnect";
    // Counted from before the link loss, so the list would also show a status that slipped out on
    // the first connection or was sent twice.
    ASSERT_TRUE(waitStatuses(action, from, 2));
    ASSERT_TRUE(writer->waitStatusesSent(OCPP16_DiagnosticsStatusNotification, 15000));
    EXPECT_EQ(statuses(action, from), (QStringList{"Uploaded", "Idle"}));
    const int boot = waitEvent(QStringLiteral("call"), QStringLiteral("BootNotification"), down);
    const int first = waitEvent(QStringLiteral("call"), action, down);
    EXPECT_LT(boot, first) << "a status went out before the BootNotification";
    expectAllValid();
}

// Requests of the same second get files of their own: a later export never
// replaces one that may still be uploading.
TEST_F(DiagnosticsUploadTest, RequestsOfOneSecondGetTheirOwnFiles)
{
    startLoggedIn();
    const QString dead = QStringLiteral("ftp://127.0.0.1:%1/logs").arg(testsupport::freePort());
    // The member is spelled "filename" in the GetLog answer and "fileName" in the GetDiagnostics
    // answer. JSON names are case-sensitive, so the wrong spelling would give an empty name.
    const struct {
        const char *action;
        const char *logType;
        const char *nameMember;
    } cases[] = {{"GetLog", "DiagnosticsLog", "filename"},
                 {"GetLog", "SecurityLog", "filename"},
                 {"GetDiagnostics", nullptr, "fileName"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logType ? c.logType : c.action);
        QStringList names;
        // The second request follows the first without a wait between them, so that both ask for a
        // name from the same second.
        for (int requestId : {21, 22}) {
            const QJsonObject params = c.logType ? QJsonObject{{"logType", c.logType},
                                                               {"requestId", requestId},
                                                               {"log", QJsonObject{{"remoteLocation", dead}}}}
                                                 : QJsonObject{{"location", dead}};
            const QJsonObject answer = call(QLatin1String(c.action), params);
            names << resultText(answer, c.nameMember);
            ASSERT_FALSE(names.last().isEmpty());
            if (c.logType) {
                ASSERT_TRUE(QFile::exists(tree->path(QStringLiteral("../log/") + names.last())));
            }
        }
        EXPECT_NE(names[0], names[1]);
        // Only the GetLog files are looked for. No network thread runs in this test, so for
        // GetDiagnostics the two names alone are compared.
        if (c.logType) {
            EXPECT_TRUE(QFile::exists(tree->path(QStringLiteral("../log/") + names[0]))) << "the first is kept";
        }
    }
    expectAllValid();
}

// The bounds of GetLog compare with the stored security-log times in one form.
TEST_F(DiagnosticsUploadTest, GetLogRangeHoldsExactlyTheRowsInside)
{
    // The stored times have a space where the bounds have a "T". Compared as plain text,
    // "2030-03-05 12:00:00" would sort before "2030-03-05T06:00:00Z", because a space comes before
    // "T", and "row-noon" would fall out of the range.
    const struct {
        const char *time;
        const char *info;
    } rows[] = {{"2030-03-05 00:30:00", "row-early"},
                {"2030-03-05 12:00:00", "row-noon"},
                {"2030-03-06 00:10:00", "row-next-day"}};
    for (const auto &r : rows)
        ASSERT_TRUE(CDb::UpdateSecurityLogDB(QStringLiteral("SettingSystemTime"), QString::fromLatin1(r.time),
                                             QString::fromLatin1(r.info)));
    startWithNetThread();
    const int from = peer.lineCount();
    const QJsonObject answer = call(
        QStringLiteral("GetLog"),
        {{"logType", "SecurityLog"},
         {"requestId", 3},
         {"log", QJsonObject{{"remoteLocation", QStringLiteral("ftp://127.0.0.1:%1/logs").arg(testsupport::freePort())},
                             {"oldestTimestamp", "2030-03-05T06:00:00Z"},
                             {"latestTimestamp", "2030-03-05T23:59:59Z"}}}});
    ASSERT_EQ(status(answer), QStringLiteral("Accepted"));
    const QString name = answer.value(QStringLiteral("result")).toObject().value(QStringLiteral("filename")).toString();
    const QByteArray file = tree->readFile(QStringLiteral("../log/") + name);
    EXPECT_TRUE(file.contains("row-noon")) << file.constData();
    EXPECT_FALSE(file.contains("row-early"));
    EXPECT_FALSE(file.contains("row-next-day"));
    // The file has been checked already; this wait lets the upload to the dead port run to its end
    // before the fixture is taken down.
    ASSERT_TRUE(waitStatuses(QStringLiteral("LogStatusNotification"), from, 2));
    expectAllValid();
}
