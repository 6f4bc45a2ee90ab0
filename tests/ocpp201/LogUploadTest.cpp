// GetLog against the strict OCPP 2.0.1 central system with the real log and
// security-log databases, and the upload to a local FTP server: the export,
// the answers, the attempts and the LogStatusNotifications in order.
#include "StrictLinkFixture.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "FtpTestServer.h"
#include "Ocpp201LogUpload.h"
#include "ScopedZone.h"
#include "TestCa.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kUser = QStringLiteral("station");
const QString kPassword = QStringLiteral("log-pw-7731");

// A port that accepts and closes every connection at once (an FTP server
// that is down), keeping the station clock's time of each attempt.
class RefusingPort {
public:
    RefusingPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int c = ::accept(m_fd, nullptr, nullptr);
                if (c < 0)
                    return;
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_times.push_back(tcu::clock().nowMs());
                }
                ::close(c);
            }
        });
    }
    ~RefusingPort()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_fd);
    }
    int port() const { return m_port; }
    std::vector<qint64> times()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_times;
    }

private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_lock;
    std::vector<qint64> m_times;
};

QStringList s_console;
std::mutex s_consoleLock;

void keepConsole(QtMsgType, const QMessageLogContext &, const QString &line)
{
    std::lock_guard<std::mutex> lock(s_consoleLock);
    s_console << line;
}

const QRegularExpression kDiagName(QStringLiteral("^DiagLog-\\d{14}(-\\d+)?\\.log$"));
const QRegularExpression kSecurityName(QStringLiteral("^Security-\\d{14}(-\\d+)?\\.log$"));

} // namespace

class LogUploadTest : public StrictLinkFixture {
protected:
    void SetUp() override
    {
        StrictLinkFixture::SetUp();
        ASSERT_GE(CDb::initLogDb(), 0);
        ASSERT_TRUE(CDb::initSecurityLogTable());
        ASSERT_TRUE(serverDir.isValid());
        setPileText(0, &_SYS_pile_PARAM::ftpsCert, QByteArray());
        g_SYS_pileData[0].ftpUploadAbort = 0;
        ocpp201RegisterLogUpload();
    }
    void TearDown() override
    {
        if (upload.joinable())
            upload.join();
        server.stop();
        StrictLinkFixture::TearDown();
        COcpp20PlatFormReadThread::setRequestHandler(OCPP_201_CMD_GetLog, nullptr);
        COcpp20PlatFormWriteThread::setAnswerEncoder(OCPP_201_CMD_GetLog, nullptr);
        COcpp20PlatFormReadThread::setAnswerHandler(OCPP_201_CMD_LogStatusNotification, nullptr);
        COcpp20PlatFormWriteThread::setStationEncoder(OCPP_201_CMD_LogStatusNotification, nullptr);
        g_SYS_pileData[0].ftpUploadAbort = 0;
    }

    QJsonObject getLog(const char *logType, int requestId, const QString &location, QJsonObject extra = {})
    {
        QJsonObject log{{"remoteLocation", location}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            log.insert(it.key(), it.value());
        QString why;
        QJsonObject r =
            strict.call(QStringLiteral("GetLog"), {{"logType", logType}, {"requestId", requestId}, {"log", log}},
                        e2e::kCallWaitMs, &why);
        EXPECT_FALSE(r.isEmpty()) << why.toStdString();
        return r;
    }
    QJsonObject getLogWithRetries(int requestId, const QString &location, int retries, int retryInterval)
    {
        QString why;
        QJsonObject r = strict.call(QStringLiteral("GetLog"),
                                    {{"logType", "DiagnosticsLog"},
                                     {"requestId", requestId},
                                     {"retries", retries},
                                     {"retryInterval", retryInterval},
                                     {"log", QJsonObject{{"remoteLocation", location}}}},
                                    e2e::kCallWaitMs, &why);
        EXPECT_FALSE(r.isEmpty()) << why.toStdString();
        return r;
    }
    QString location(const QString &path = QStringLiteral("/up"), int port = -1) const
    {
        return QStringLiteral("ftp://%1:%2@127.0.0.1:%3%4")
            .arg(kUser, kPassword, QString::number(port < 0 ? server.port() : port), path);
    }
    QStringList reports(int from = 0) const
    {
        return StrictLinkFixture::reports(QStringLiteral("LogStatusNotification"), from);
    }
    bool waitReports(int n, int from = 0)
    {
        return StrictLinkFixture::waitReports(QStringLiteral("LogStatusNotification"), n, from);
    }
    QStringList logFiles() const { return QDir(tree->path(QStringLiteral("../log"))).entryList(QDir::Files); }
    // The network thread's pass, on a thread of its own.
    void runUploadInBackground()
    {
        if (upload.joinable())
            upload.join();
        uploadDone = false;
        upload = std::thread([this] {
            writer->mythread_DiagnosticsFlag_run();
            uploadDone = true;
        });
    }
    QTemporaryDir serverDir;
    testsupport::FtpTestServer server;
    std::thread upload;
    std::atomic<bool> uploadDone{false};
};

static QString statusOf(const QJsonObject &r) { return r.value(QStringLiteral("status")).toString(); }

// Both log types: the file with the station's name is under "../log/" when
// the answer arrives, its name is the answer's, and it holds the database's rows.
TEST_F(LogUploadTest, GetLogExportsTheFileBeforeAnswering)
{
    ASSERT_TRUE(CDb::UpdateSecurityLogDB(QStringLiteral("StartupOfTheDevice"), QStringLiteral("2024-03-01 08:00:00"),
                                         QStringLiteral("security-row-1")));
    CDb::EnqueueLogData(QStringLiteral("Pile"), 1, QStringLiteral("Main"), QStringLiteral("diag-key"),
                        QStringLiteral("diag-row-1"));
    while (CDb::logQueueCount() > 0)
        CDb::DequeueLogDataAndInsertLogDb();
    startStrict();
    struct Case {
        const char *logType;
        const QRegularExpression &name;
        const char *row;
    } cases[] = {{"DiagnosticsLog", kDiagName, "diag-row-1"}, {"SecurityLog", kSecurityName, "security-row-1"}};
    int id = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logType);
        const QJsonObject r = getLog(c.logType, ++id, QStringLiteral("ftp://127.0.0.1/logs"));
        EXPECT_EQ(statusOf(r), QStringLiteral("Accepted"));
        const QString name = r.value(QStringLiteral("filename")).toString();
        EXPECT_TRUE(c.name.match(name).hasMatch()) << name.toStdString();
        ASSERT_TRUE(QFile::exists(tree->path(QStringLiteral("../log/") + name)));
        EXPECT_TRUE(tree->readFile(QStringLiteral("../log/") + name).contains(c.row));
        EXPECT_EQ(writer->logRequest().url, QByteArray("ftp://127.0.0.1/logs/") + name.toLatin1());
        EXPECT_EQ(writer->logRequest().requestId, id);
        ASSERT_TRUE(waitUntil([&] { return writer->logUploadPending.load(); }));
        writer->logUploadPending = false;
    }
    expectNoComplaints();
}

// The bounds are instants with their zone applied: neither the station's
// zone nor its office-time offset moves the exported range.
TEST_F(LogUploadTest, DiagnosticsRangeIsTheInstantsAsked)
{
    const testsupport::ScopedZone zone("America/New_York");
    struct Office {
        int32_t saved = g_SYS_pileparam[0].SYS_officetime;
        ~Office() { g_SYS_pileparam[0].SYS_officetime = saved; }
    } office;
    g_SYS_pileparam[0].SYS_officetime = 480;
    CDb::EnqueueLogData(QStringLiteral("Pile"), 1, QStringLiteral("Main"), QStringLiteral("range-key"),
                        QStringLiteral("range-row")); // at 2024-03-01T08:05:03Z
    while (CDb::logQueueCount() > 0)
        CDb::DequeueLogDataAndInsertLogDb();
    startStrict();
    const struct {
        const char *oldest;
        const char *latest;
        bool inside;
    } cases[] = {
        {"2024-03-01T08:00:00Z", "2024-03-01T08:10:00Z", true},
        {"2024-03-01T10:00:00+02:00", "2024-03-01T10:10:00+02:00", true},
        {"2024-03-01T08:00:00+01:00", "2024-03-01T09:00:00+01:00", false},
        {"2024-03-01T08:06:00.000Z", "2024-03-01T09:00:00Z", false},
    };
    int id = 40;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.oldest);
        const QJsonObject r = getLog("DiagnosticsLog", ++id, QStringLiteral("ftp://127.0.0.1/logs"),
                                     {{"oldestTimestamp", c.oldest}, {"latestTimestamp", c.latest}});
        ASSERT_EQ(statusOf(r), QStringLiteral("Accepted"));
        const QByteArray file =
            tree->readFile(QStringLiteral("../log/") + r.value(QStringLiteral("filename")).toString());
        ASSERT_TRUE(file.contains("[LogType]:Other")) << file.constData();
        EXPECT_EQ(file.contains("range-row"), c.inside) << file.constData();
        ASSERT_TRUE(waitUntil([&] { return writer->logUploadPending.load(); }));
        writer->logUploadPending = false;
    }
    expectNoComplaints();
}

// Two requests of the same second get files of their own: the second export
// never replaces the first, which may still be uploading.
TEST_F(LogUploadTest, RequestsOfOneSecondGetTheirOwnFiles)
{
    startStrict();
    for (const char *logType : {"DiagnosticsLog", "SecurityLog"}) {
        SCOPED_TRACE(logType);
        QStringList names;
        for (int id : {31, 32}) {
            const QJsonObject r = getLog(logType, id, QStringLiteral("ftp://127.0.0.1/logs"));
            ASSERT_NE(statusOf(r), QStringLiteral("Rejected"));
            names << r.value(QStringLiteral("filename")).toString();
            ASSERT_TRUE(QFile::exists(tree->path(QStringLiteral("../log/") + names.last())));
            ASSERT_TRUE(waitUntil([&] { return writer->logUploadPending.load(); }));
            writer->logUploadPending = false;
        }
        EXPECT_NE(names[0], names[1]);
        EXPECT_TRUE(QFile::exists(tree->path(QStringLiteral("../log/") + names[0]))) << "the first is kept";
        EXPECT_TRUE(kDiagName.match(names[1]).hasMatch() || kSecurityName.match(names[1]).hasMatch())
            << names[1].toStdString();
    }
    expectNoComplaints();
}

// Odd locations keep the station's own name inside "../log/"; locations that
// cannot take the name, do not parse or are empty are refused with no file;
// requests the schema refuses get the CALLERROR.
TEST_F(LogUploadTest, LocationsNeverNameTheLocalFile)
{
    startStrict();
    const QString odd[] = {QStringLiteral("ftp://127.0.0.1/a/../../etc"),
                           QStringLiteral("ftp://127.0.0.1/a%2F..%2F..%2Fx"),
                           QStringLiteral("ftp://127.0.0.1/up?name=../../setting/x.ini")};
    for (const QString &loc : odd) {
        SCOPED_TRACE(loc.toStdString());
        const QJsonObject r = getLog("DiagnosticsLog", 1, loc);
        EXPECT_EQ(statusOf(r), QStringLiteral("Accepted"));
        const QString name = r.value(QStringLiteral("filename")).toString();
        EXPECT_TRUE(kDiagName.match(name).hasMatch()) << name.toStdString();
        EXPECT_TRUE(QFile::exists(tree->path(QStringLiteral("../log/") + name)));
        EXPECT_TRUE(writer->logRequest().url.endsWith("/" + name.toLatin1()));
        EXPECT_FALSE(writer->logRequest().url.contains('?'));
        ASSERT_TRUE(waitUntil([&] { return writer->logUploadPending.load(); }));
        writer->logUploadPending = false;
    }
    for (const QString &f : logFiles())
        EXPECT_TRUE(kDiagName.match(f).hasMatch()) << f.toStdString();

    const int before = logFiles().size();
    const QString refused[] = {QString(), QStringLiteral("not a location"), QStringLiteral("ftp://"),
                               QStringLiteral("ftp://127.0.0.1/") + QString(484, QLatin1Char('a'))};
    for (const QString &loc : refused) {
        SCOPED_TRACE(loc.left(40).toStdString());
        const QJsonObject r = getLog("SecurityLog", 2, loc);
        EXPECT_EQ(statusOf(r), QStringLiteral("Rejected"));
        EXPECT_FALSE(r.contains(QStringLiteral("filename")));
    }
    EXPECT_EQ(QStringLiteral("ftp://127.0.0.1/").size() + 484, 500);
    EXPECT_EQ(logFiles().size(), before);
    EXPECT_FALSE(writer->logUploadPending.load());
    EXPECT_EQ(writer->logRequest().requestId, 1) << "a refused request leaves the stored one";

    // the schema's refusals, sent past the peer's own check
    const int from = strict.lineCount();
    ASSERT_TRUE(strict.raw(QStringLiteral(
        R"([2,"bad-type","GetLog",{"logType":"DataCollectorLog","requestId":3,"log":{"remoteLocation":"ftp://127.0.0.1/x"}}])")));
    ASSERT_TRUE(strict.raw(
        QStringLiteral(R"([2,"no-location","GetLog",{"logType":"DiagnosticsLog","requestId":4,"log":{}}])")));
    auto refusedIds = [&] {
        QStringList ids;
        for (const QJsonObject &e : strict.events(from)) {
            const QString d = e.value(QStringLiteral("data")).toString();
            if (e.value(QStringLiteral("event")).toString() == QLatin1String("in")
                && d.startsWith(QLatin1String("[4,")))
                ids << QJsonDocument::fromJson(d.toUtf8()).array().at(1).toString();
        }
        return ids;
    };
    EXPECT_TRUE(waitUntil([&] { return refusedIds().size() == 2; }, 10000)) << strict.transcript();
    EXPECT_EQ(logFiles().size(), before);
    expectNoComplaints({QStringLiteral("bad-type"), QStringLiteral("no-location")});
}

// Plain FTP and FTP with TLS required (the test CA as ftpsCert): the file
// arrives whole, reported Uploading then Uploaded with the request id.
TEST_F(LogUploadTest, UploadsPlainAndWithTls)
{
    const testsupport::KeyAndCert ca = testsupport::makeCa("Log FTP CA");
    const testsupport::KeyAndCert serverCert = testsupport::issueServer(ca, "localhost");
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert/ftp_ca.pem"), ca.certPem));
    testsupport::FtpTestServer tlsServer;
    ASSERT_TRUE(server.start(serverDir.path(), kUser, kPassword));
    ASSERT_TRUE(tlsServer.start(serverDir.path(), kUser, kPassword, &serverCert));
    startStrict();
    // a failed attempt does not wait for a clock nobody moves
    jumpClock.jumpOn(std::this_thread::get_id());
    struct Case {
        const char *what;
        testsupport::FtpTestServer *server;
        int requestId;
    } cases[] = {{"plain", &server, 31}, {"tls", &tlsServer, 32}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bool tls = c.server == &tlsServer;
        setPileText(0, &_SYS_pile_PARAM::ftpsCert,
                    tls ? QFile::encodeName(tree->path(QStringLiteral("../cert/ftp_ca.pem"))) : QByteArray());
        jumpClock.advanceMs(1000); // a file name of its own
        const int from = strict.lineCount();
        const QJsonObject r = getLog("DiagnosticsLog", c.requestId, location(QStringLiteral(""), c.server->port()));
        ASSERT_EQ(statusOf(r), QStringLiteral("Accepted"));
        const QString name = r.value(QStringLiteral("filename")).toString();
        ASSERT_TRUE(waitUntil([&] { return writer->logUploadPending.load(); }));
        writer->mythread_DiagnosticsFlag_run();
        EXPECT_FALSE(writer->logUploadPending.load());
        EXPECT_EQ(c.server->waitReceived(10000), serverDir.filePath(name));
        QFile remote(serverDir.filePath(name));
        ASSERT_TRUE(remote.open(QIODevice::ReadOnly));
        EXPECT_EQ(remote.readAll(), tree->readFile(QStringLiteral("../log/") + name));
        ASSERT_TRUE(waitReports(2, from));
        EXPECT_EQ(reports(from), (QStringList{QStringLiteral("Uploading %1").arg(c.requestId),
                                              QStringLiteral("Uploaded %1").arg(c.requestId)}));
        int stores = 0;
        for (const QJsonObject &cmd : c.server->commands()) {
            if (cmd.value(QStringLiteral("cmd")).toString() != QLatin1String("STOR"))
                continue;
            ++stores;
            EXPECT_EQ(cmd.value(QStringLiteral("tls")).toBool(), tls);
        }
        EXPECT_EQ(stores, 1);
    }
    jumpClock.jumpOn(std::thread::id());
    expectNoComplaints();
}

// The server down, retries 9 and retryInterval 600: five attempts 120 s apart
// on the station clock, then UploadFailure. Nothing the station logs, prints
// or writes holds the location's password.
TEST_F(LogUploadTest, FailedAttemptsAreBoundedAndNoPasswordShows)
{
    RefusingPort down;
    ASSERT_GT(down.port(), 0);
    s_console.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepConsole);
    startStrict();
    const int from = strict.lineCount();
    const QJsonObject r = getLogWithRetries(77, location(QStringLiteral("/up"), down.port()), 9, 600);
    ASSERT_EQ(statusOf(r), QStringLiteral("Accepted"));
    ASSERT_TRUE(waitUntil([&] { return writer->logUploadPending.load(); }));
    jumpClock.jumpOn(std::this_thread::get_id());
    writer->mythread_DiagnosticsFlag_run();
    jumpClock.jumpOn(std::thread::id());
    const std::vector<qint64> at = down.times();
    ASSERT_EQ(at.size(), 5u);
    // the pause is 120 s; the send thread's own short fixed pauses (time
    // passing on the shared test clock) may fall inside it
    for (size_t i = 1; i < at.size(); ++i) {
        EXPECT_GE(at[i] - at[i - 1], 120000) << i;
        EXPECT_LT(at[i] - at[i - 1], 125000) << i;
    }
    ASSERT_TRUE(waitReports(2, from));
    EXPECT_EQ(reports(from), (QStringList{"Uploading 77", "UploadFailure 77"}));
    qInstallMessageHandler(previous);

    // console, database log and every file of the working tree
    {
        std::lock_guard<std::mutex> lock(s_consoleLock);
        EXPECT_FALSE(s_console.join(QLatin1Char('\n')).contains(kPassword));
        EXPECT_TRUE(s_console.join(QLatin1Char('\n')).contains(QStringLiteral("127.0.0.1")));
    }
    while (CDb::logQueueCount() > 0)
        CDb::DequeueLogDataAndInsertLogDb();
    QDirIterator it(tree->root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        EXPECT_FALSE(f.readAll().contains(kPassword.toLatin1())) << f.fileName().toStdString();
        ++files;
    }
    EXPECT_GT(files, 1);
    expectNoComplaints();
}

// A GetLog while an upload runs: AcceptedCanceled, the running transfer
// reports AcceptedCanceled, then the new file goes up with the new id.
TEST_F(LogUploadTest, NewRequestCancelsTheRunningUpload)
{
    ASSERT_TRUE(server.start(serverDir.path(), kUser, kPassword));
    startStrict();
    const int from = strict.lineCount();
    const QJsonObject first = getLog("DiagnosticsLog", 501, location(QStringLiteral("")));
    ASSERT_EQ(statusOf(first), QStringLiteral("Accepted"));
    const QString firstName = first.value(QStringLiteral("filename")).toString();
    // a file the throttled upload needs many seconds for
    {
        QFile f(tree->path(QStringLiteral("../log/") + firstName));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(8 * 1024 * 1024, 'x'));
    }
    ASSERT_TRUE(waitUntil([&] { return writer->logUploadPending.load(); }));
    runUploadInBackground();
    ASSERT_TRUE(server.waitCommand(QStringLiteral("STOR"), 10000));

    // a clock second later, so that the new file has a name of its own
    jumpClock.advanceMs(1000);
    const QJsonObject second = getLog("SecurityLog", 502, location(QStringLiteral("")));
    EXPECT_EQ(statusOf(second), QStringLiteral("AcceptedCanceled"));
    const QString secondName = second.value(QStringLiteral("filename")).toString();
    EXPECT_TRUE(kSecurityName.match(secondName).hasMatch());
    ASSERT_TRUE(waitUntil([&] { return uploadDone.load(); }, 15000)) << "the transfer stops";
    EXPECT_TRUE(writer->logUploadPending.load()) << "the newer request waits";
    EXPECT_EQ(g_SYS_pileData[0].ftpUploadAbort.load(), 0);

    writer->mythread_DiagnosticsFlag_run();
    EXPECT_FALSE(writer->logUploadPending.load());
    ASSERT_TRUE(waitReports(4, from));
    EXPECT_EQ(reports(from), (QStringList{"Uploading 501", "AcceptedCanceled 502", "Uploading 502", "Uploaded 502"}));
    QFile remote(serverDir.filePath(secondName));
    ASSERT_TRUE(remote.open(QIODevice::ReadOnly));
    EXPECT_EQ(remote.readAll(), tree->readFile(QStringLiteral("../log/") + secondName));
    expectNoComplaints();
}

// A LogStatusNotification asked for without a status (TriggerMessage) before
// any GetLog says "Idle" with request id 0; after an upload it repeats the
// last status with the last id.
TEST_F(LogUploadTest, TriggeredReportRepeatsTheLastStatus)
{
    startStrict();
    writer->OCPP20_TriggerSignal_Post(0, OCPP_201_CMD_LogStatusNotification);
    ASSERT_TRUE(waitReports(1));
    EXPECT_EQ(reports(), QStringList{"Idle 0"});

    ASSERT_TRUE(server.start(serverDir.path(), kUser, kPassword));
    const int from = strict.lineCount();
    ASSERT_EQ(statusOf(getLog("DiagnosticsLog", 9, location(QStringLiteral("")))), QStringLiteral("Accepted"));
    ASSERT_TRUE(waitUntil([&] { return writer->logUploadPending.load(); }));
    writer->mythread_DiagnosticsFlag_run();
    ASSERT_TRUE(waitReports(2, from));
    writer->OCPP20_TriggerSignal_Post(0, OCPP_201_CMD_LogStatusNotification);
    ASSERT_TRUE(waitReports(3, from));
    EXPECT_EQ(reports(from).last(), QStringLiteral("Uploaded 9"));
    expectNoComplaints();
}
