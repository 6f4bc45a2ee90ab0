// Transfers against a real FTP server on 127.0.0.1: credentials go to the
// login only, TLS is all or nothing with a CA file, refused URLs never
// connect, and the abort word stops a throttled upload.
#include "FtpTransfer.h"
#include "CaptureOutput.h"
#include "FtpTestServer.h"
#include "records/PileData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString kUser = QStringLiteral("station");
// Kept in plain form because the server compares the login with it, while the URLs carry the
// encoded form below.
const QString kPassword = QStringLiteral("s3cr@t:pw"); // needs encoding in a URL
// The password with its two reserved characters percent-encoded: @ becomes %40 and the colon
// becomes %3A. Raw, they could be taken for the separators of user, password and host. A
// successful login therefore also shows that the client decoded the value before sending it.
const QString kPasswordInUrl = QStringLiteral("s3cr%40t%3Apw");

// Members are initialised in the order of declaration, and the server certificate is issued from
// ca, so ca has to stay first.
struct Pki {
    testsupport::KeyAndCert ca = testsupport::makeCa("Test FTP CA");
    testsupport::KeyAndCert server = testsupport::issueServer(ca, "localhost");
};
// The keys are made on the first call and shared by the tests of the process. The object lives
// until exit, so a pointer such as &pki().server stays valid for as long as a server runs.
const Pki &pki()
{
    static const Pki p;
    return p;
}

using testsupport::CaptureOutput;

// A file that cannot be opened reads as an empty array, the same as an empty file, so compare the
// result with content that is not empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces any earlier content and returns true only when write() accepted the whole array. The
// file is closed, and so flushed, as f goes out of scope, which lets callers hand the path on at
// once.
bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A server on 127.0.0.1 that accepts connections and then says nothing more
// than its optional greeting.
class SilentServer {
public:
    // The greeting pointer is stored, not copied, so the text must outlive the server. The thread
    // is started last, after the listening socket and the port are set.
    explicit SilentServer(const char *greeting) : m_greeting(greeting)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing the address leaves the port at 0, which makes the system pick a free one.
        // getsockname() below reads back which port that was.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        (void)::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Until the destructor has joined it, only this thread touches m_accepted, so the vector
        // needs no lock.
        m_thread = std::thread([this] {
            for (;;) {
                const int c = ::accept(m_fd, nullptr, nullptr);
                // accept() fails once the destructor has shut the listening socket down, and that
                // is the way out of this loop.
                if (c < 0)
                    return;
                // An empty greeting has its terminating zero as first character, so nothing is
                // written.
                if (*m_greeting)
                    (void)!::write(c, m_greeting, std::strlen(m_greeting));
                // The connection is kept open on purpose: closing it would give the client an end
                // of stream, and it would fail at once instead of waiting for an answer.
                m_accepted.push_back(c);
            }
        });
    }
    // The order matters. shutdown() wakes the thread out of accept(), which close() alone need not
    // do; join() then ends its use of m_accepted, and only after that are the accepted connections
    // closed.
    ~SilentServer()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
        for (int c : m_accepted)
            ::close(c);
    }
    int port() const { return m_port; }

private:
    const char *m_greeting;
    int m_fd = -1;
    int m_port = 0;
    std::vector<int> m_accepted;
    std::thread m_thread;
};

} // namespace

// Each test gets its own temporary folder: root is what the server serves, local holds the
// client's files. The server is not started in SetUp because tests choose TLS or stalling
// themselves, so url() is useful only after start().
class FtpTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(QStringLiteral("root"));
        local = dir.filePath(QStringLiteral("local"));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub")));
        ASSERT_TRUE(QDir().mkpath(local));
        caFile = dir.filePath(QStringLiteral("ca.pem"));
        ASSERT_TRUE(writeAll(caFile, pki().ca.certPem));
        // The abort word is global to the process. It is cleared before and after each test, so a
        // word left at 1 cannot stop the upload of a later test.
        g_SYS_pileData[0].ftpUploadAbort = 0;
    }
    void TearDown() override { g_SYS_pileData[0].ftpUploadAbort = 0; }

    // The path must begin with a slash, since it follows the port directly.
    QString url(const QString &path) const
    {
        // The four values go in with one arg() call, which replaces the markers in a single pass.
        // With one call per value, the %40 and %3A inside the encoded password would themselves be
        // read as place markers.
        return QStringLiteral("ftp://%1:%2@127.0.0.1:%3%4")
            .arg(kUser, kPasswordInUrl, QString::number(server.port()), path);
    }
    // Looks at the top-level values of each event the server recorded, not just at command
    // arguments. A value that is not a string converts to an empty string and does not match.
    bool anyCommandHas(const QString &text) const
    {
        for (const QJsonObject &o : server.events())
            for (const QJsonValue &v : o)
                if (v.toString().contains(text))
                    return true;
        return false;
    }

    QTemporaryDir dir;
    QString root, local, caFile;
    testsupport::FtpTestServer server;
};

TEST_F(FtpTransferTest, CredentialsGoToTheLoginAndBytesArriveIdentical)
{
    ASSERT_TRUE(server.start(root, kUser, kPassword));
    QByteArray payload;
    // The values run through 0 to 250 and repeat after 251 bytes, because 31 and 251 share no
    // factor: i = 8 gives 248, i = 9 gives 279 % 251 = 28. A lost or shifted block therefore shows
    // up unless its length is a multiple of 251.
    for (int i = 0; i < 70000; ++i)
        payload.append(char(i * 31 % 251));
    ASSERT_TRUE(writeAll(root + QStringLiteral("/sub/fw.tar"), payload));
    ASSERT_TRUE(writeAll(local + QStringLiteral("/up.log"), payload));

    const QString out = dir.filePath(QStringLiteral("output.txt"));
    int got = 0, put = 0;
    {
        // The inner scope ends the capture before the output file is read further down.
        CaptureOutput capture(out);
        // The empty last argument means no CA file, so both transfers run without TLS.
        got = ftpGet(url(QStringLiteral("/sub/fw.tar")), local + QStringLiteral("/fw.tar"), QString());
        put = ftpPut(QUrl(url(QStringLiteral("/sub/up.log"))), local + QStringLiteral("/up.log"), QString());
    }
    // The results used in these tests are 1 for success, 0 for failure and 2 for an upload stopped
    // by the abort word.
    EXPECT_EQ(got, 1);
    EXPECT_EQ(put, 1);
    EXPECT_EQ(readAll(local + QStringLiteral("/fw.tar")), payload);
    // The client can return before the server has finished with the file, so the stored copy is
    // compared only after the server reports it as received.
    EXPECT_FALSE(server.waitReceived(5000).isEmpty());
    EXPECT_EQ(readAll(root + QStringLiteral("/sub/up.log")), payload);

    bool loggedIn = false;
    // Events without a "login" value give an empty string, which never equals the user name, so
    // one matching event is enough.
    for (const QJsonObject &o : server.events())
        loggedIn |= o.value(QStringLiteral("login")).toString() == kUser;
    EXPECT_TRUE(loggedIn);
    // No requested path carries the user information.
    EXPECT_FALSE(anyCommandHas(QStringLiteral("@")));
    // The searched text is the part of the password before its first reserved character. It is the
    // same in the plain and the encoded form, so one search covers both.
    EXPECT_FALSE(anyCommandHas(QStringLiteral("s3cr")));
    EXPECT_FALSE(readAll(out).contains("s3cr"));
}

// An empty remote file counts as a failure and leaves no local file. A URL that ends in a slash
// names a folder, which is refused in both directions, and an upload without a readable local
// source fails as well.
TEST_F(FtpTransferTest, EmptyFileAndMissingFileNameFail)
{
    ASSERT_TRUE(server.start(root, kUser, kPassword));
    ASSERT_TRUE(writeAll(root + QStringLiteral("/empty.bin"), QByteArray()));
    EXPECT_EQ(ftpGet(url(QStringLiteral("/empty.bin")), local + QStringLiteral("/empty.bin"), QString()), 0);
    EXPECT_FALSE(QFile::exists(local + QStringLiteral("/empty.bin")));
    EXPECT_EQ(ftpGet(url(QStringLiteral("/sub/")), local + QStringLiteral("/x"), QString()), 0);
    ASSERT_TRUE(writeAll(local + QStringLiteral("/a.log"), "x"));
    EXPECT_EQ(ftpPut(QUrl(url(QStringLiteral("/sub/"))), local + QStringLiteral("/a.log"), QString()), 0);
    EXPECT_EQ(ftpPut(QUrl(url(QStringLiteral("/sub/b.log"))), local + QStringLiteral("/missing.log"), QString()), 0);
}

// The remote and the local file both exist, so a result of 0 comes from the URL and not from a
// missing file. Apart from the file URL, the cases point at the port of the running FTP server,
// where a command sent by mistake would be recorded.
TEST_F(FtpTransferTest, RefusedUrlsNeverConnect)
{
    ASSERT_TRUE(server.start(root, kUser, kPassword));
    ASSERT_TRUE(writeAll(root + QStringLiteral("/f.bin"), "data"));
    ASSERT_TRUE(writeAll(local + QStringLiteral("/a.log"), "data"));
    const QString port = QString::number(server.port());
    const struct {
        QString url;
        QString ca;
    } cases[] = {
        {QStringLiteral("ftps://u:p@127.0.0.1:%1/f.bin").arg(port), QString()},
        {QStringLiteral("http://127.0.0.1:%1/f.bin").arg(port), QString()},
        {QStringLiteral("https://127.0.0.1:%1/f.bin").arg(port), caFile},
        {QStringLiteral("file://") + root + QStringLiteral("/f.bin"), QString()},
        {QStringLiteral("smb://127.0.0.1:%1/share/f.bin").arg(port), QString()},
        {QStringLiteral("tftp://127.0.0.1:%1/f.bin").arg(port), QString()},
        {QStringLiteral("gopher://127.0.0.1:%1/f.bin").arg(port), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(ftpGet(c.url, local + QStringLiteral("/got.bin"), c.ca), 0);
        // This is the check that matters for the file URL: its source exists on disk, so a client
        // that accepted the scheme would create the copy without the server noticing anything.
        EXPECT_FALSE(QFile::exists(local + QStringLiteral("/got.bin")));
        EXPECT_EQ(ftpPut(QUrl(c.url), local + QStringLiteral("/a.log"), c.ca), 0);
    }
    EXPECT_TRUE(server.commands().isEmpty());
}

// Two servers share one root: the fixture's server offers TLS, plain does not. The URLs say ftp in
// both cases, so it is the CA file argument alone that asks for TLS.
TEST_F(FtpTransferTest, CaFileMeansTlsThroughoutOrFailure)
{
    testsupport::FtpTestServer plain;
    ASSERT_TRUE(plain.start(root, kUser, kPassword));
    ASSERT_TRUE(server.start(root, kUser, kPassword, &pki().server));
    ASSERT_TRUE(writeAll(root + QStringLiteral("/f.bin"), "firmware"));
    ASSERT_TRUE(writeAll(local + QStringLiteral("/a.log"), "log rows"));

    EXPECT_EQ(ftpGet(url(QStringLiteral("/f.bin")), local + QStringLiteral("/f.bin"), caFile), 1);
    EXPECT_EQ(ftpPut(QUrl(url(QStringLiteral("/a.log"))), local + QStringLiteral("/a.log"), caFile), 1);
    EXPECT_EQ(readAll(local + QStringLiteral("/f.bin")), QByteArray("firmware"));
    EXPECT_FALSE(server.waitReceived(5000).isEmpty());
    EXPECT_EQ(readAll(root + QStringLiteral("/a.log")), QByteArray("log rows"));
    const QList<QJsonObject> cmds = server.commands();
    ASSERT_FALSE(cmds.isEmpty());
    // AUTH has to come before the login, otherwise the user name and password would cross the
    // connection unencrypted.
    EXPECT_EQ(cmds.first().value(QStringLiteral("cmd")).toString(), QStringLiteral("AUTH"));
    for (const QJsonObject &c : cmds) {
        const QString cmd = c.value(QStringLiteral("cmd")).toString();
        // AUTH is exempt because it is the command that starts the encryption and so is itself
        // sent in clear.
        if (cmd == QLatin1String("AUTH"))
            continue;
        EXPECT_TRUE(c.value(QStringLiteral("tls")).toBool()) << cmd.toStdString();
        // An encrypted control connection does not protect the file content. Protection level P is
        // what puts the data connection under TLS, so it is checked where data flows, for RETR and
        // STOR.
        if (cmd == QLatin1String("RETR") || cmd == QLatin1String("STOR")) {
            EXPECT_EQ(c.value(QStringLiteral("prot")).toString(), QStringLiteral("P"));
        }
    }

    // A server without TLS: the transfer fails, nothing goes in clear text.
    const QString plainUrl =
        QStringLiteral("ftp://%1:%2@127.0.0.1:%3/f.bin").arg(kUser, kPasswordInUrl, QString::number(plain.port()));
    EXPECT_EQ(ftpGet(plainUrl, local + QStringLiteral("/plain.bin"), caFile), 0);
    EXPECT_FALSE(QFile::exists(local + QStringLiteral("/plain.bin")));
    for (const QJsonObject &c : plain.commands())
        EXPECT_NE(c.value(QStringLiteral("cmd")).toString(), QStringLiteral("USER"));

    // A trust store that does not hold the server's CA fails too.
    const QString otherCa = dir.filePath(QStringLiteral("other.pem"));
    // The file is a valid trust store, but its CA did not issue the server's certificate. The
    // failure shows that the chain is verified and that encryption alone is not accepted.
    ASSERT_TRUE(writeAll(otherCa, testsupport::makeCa("Unrelated CA").certPem));
    EXPECT_EQ(ftpGet(url(QStringLiteral("/f.bin")), local + QStringLiteral("/other.bin"), otherCa), 0);
}

TEST_F(FtpTransferTest, AbortWordStopsAThrottledUpload)
{
    ASSERT_TRUE(server.start(root, kUser, kPassword));
    const QString big = local + QStringLiteral("/big.log");
    ASSERT_TRUE(writeAll(big, QByteArray(10 * 1024 * 1024, 'L'))); // > 20 s at the limit
    // ftpPut() blocks, so it runs on a thread of its own. The lambda refers to big and to the
    // fixture; if an assertion returns early, the future's destructor waits for the upload before
    // those objects go away.
    auto upload =
        std::async(std::launch::async, [&] { return ftpPut(QUrl(url(QStringLiteral("/big.log"))), big, QString()); });
    // Once the data is flowing, ask the upload to stop.
    ASSERT_TRUE(server.waitCommand(QStringLiteral("STOR"), 15000));
    // Taken before the word is set, so the measured time holds the whole reaction. An upload that
    // ignored the word would need more than 20 s and miss the 10 s limit.
    const auto setAt = std::chrono::steady_clock::now();
    g_SYS_pileData[0].ftpUploadAbort = 1;
    ASSERT_EQ(upload.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - setAt, std::chrono::seconds(10));
    EXPECT_EQ(upload.get(), 2);
}

// A server that stops answering, or stops taking data, ends the transfer
// with a failure within the time-outs instead of holding the network thread.
TEST_F(FtpTransferTest, SilentOrStalledServerFailsInsteadOfHanging)
{
    // The time-outs are global to the process, so the previous values are kept and put back at the
    // end of the test.
    const FtpTimeouts saved = ftpTimeouts();
    setFtpTimeouts(FtpTimeouts{2, 2});
    ASSERT_TRUE(writeAll(local + QStringLiteral("/a.log"), "rows"));
    // Runs a transfer on its own thread and reports whether it ended within 30 s. The -1 stored
    // otherwise is none of the results 0, 1 and 2, so it cannot pass for a real outcome.
    const auto within = [](const std::function<int()> &transfer, int &result) {
        auto f = std::async(std::launch::async, transfer);
        const bool done = f.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        result = done ? f.get() : -1;
        return done;
    };
    // The empty greeting leaves the client waiting for the server's first line. The 220 line lets
    // it go on to its first command, which then gets no answer, so two different waits are
    // covered.
    for (const char *greeting : {"", "220 ready\r\n"}) {
        SCOPED_TRACE(*greeting ? "greets, then silent" : "never greets");
        SilentServer silent(greeting);
        const QString u = QStringLiteral("ftp://u:p@127.0.0.1:%1/a.log").arg(silent.port());
        int result = -1;
        EXPECT_TRUE(within([&] { return ftpPut(QUrl(u), local + QStringLiteral("/a.log"), QString()); }, result));
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(within([&] { return ftpGet(u, local + QStringLiteral("/got.bin"), QString()); }, result));
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(QFile::exists(local + QStringLiteral("/got.bin")));
    }

    // The data connection is taken and never read: once the buffers are
    // full no byte moves.
    server.setStallData(true);
    ASSERT_TRUE(server.start(root, kUser, kPassword));
    const QString big = local + QStringLiteral("/big.log");
    // The file must be larger than what the socket buffers on both sides take in. A small one
    // could vanish into them completely, and the upload would not stall.
    ASSERT_TRUE(writeAll(big, QByteArray(4 * 1024 * 1024, 'L')));
    int result = -1;
    EXPECT_TRUE(within([&] { return ftpPut(QUrl(url(QStringLiteral("/big.log"))), big, QString()); }, result));
    EXPECT_EQ(result, 0);
    setFtpTimeouts(saved);
}

// A file larger than its bound is refused: a download is cut there and
// leaves no local file, an upload never reaches the server. A server that
// keeps sending, but too slowly, is cut at the overall bound.
TEST_F(FtpTransferTest, TransfersBeyondTheirBoundsFailAndLeaveNoFile)
{
    ASSERT_TRUE(server.start(root, kUser, kPassword));
    const qint64 bound = 100000;
    setFtpSizeLimits(FtpSizeLimits{bound, bound});
    ASSERT_TRUE(writeAll(root + QStringLiteral("/exact.bin"), QByteArray(int(bound), 'e')));
    // One byte more than the bound: 100000 bytes must pass and 100001 must fail, which fixes the
    // comparison as "larger than" and not "equal or larger".
    ASSERT_TRUE(writeAll(root + QStringLiteral("/big.bin"), QByteArray(int(bound) + 1, 'b')));
    ASSERT_TRUE(writeAll(local + QStringLiteral("/exact.log"), QByteArray(int(bound), 'e')));
    ASSERT_TRUE(writeAll(local + QStringLiteral("/big.log"), QByteArray(int(bound) + 1, 'b')));
    EXPECT_EQ(ftpGet(url(QStringLiteral("/big.bin")), local + QStringLiteral("/big.bin"), QString()), 0);
    EXPECT_FALSE(QFile::exists(local + QStringLiteral("/big.bin")));
    EXPECT_EQ(ftpPut(QUrl(url(QStringLiteral("/sub/big.log"))), local + QStringLiteral("/big.log"), QString()), 0);
    EXPECT_EQ(ftpGet(url(QStringLiteral("/exact.bin")), local + QStringLiteral("/exact.bin"), QString()), 1);
    EXPECT_EQ(QFileInfo(local + QStringLiteral("/exact.bin")).size(), bound);
    EXPECT_EQ(ftpPut(QUrl(url(QStringLiteral("/sub/exact.log"))), local + QStringLiteral("/exact.log"), QString()), 1);
    EXPECT_FALSE(server.waitReceived(5000).isEmpty());
    // Checked after the permitted upload has arrived, so the commands of the refused one, which
    // ran earlier, would already be in the list.
    for (const QJsonObject &c : server.commands())
        EXPECT_NE(c.value(QStringLiteral("arg")).toString(), QStringLiteral("/sub/big.log"));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/sub/big.log")));
    setFtpSizeLimits(FtpSizeLimits());

    // About 2 bytes a second: the idle time-out never fires.
    testsupport::FtpTestServer slow;
    slow.setSendRate(2);
    ASSERT_TRUE(slow.start(root, kUser, kPassword));
    ASSERT_TRUE(writeAll(root + QStringLiteral("/slow.bin"), QByteArray(2000, 's')));
    const FtpTimeouts saved = ftpTimeouts();
    setFtpTimeouts(FtpTimeouts{30, 60, 2});
    const QString slowUrl =
        QStringLiteral("ftp://%1:%2@127.0.0.1:%3/slow.bin").arg(kUser, kPasswordInUrl).arg(slow.port());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ftpGet(slowUrl, local + QStringLiteral("/slow.bin"), QString()), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
    EXPECT_FALSE(QFile::exists(local + QStringLiteral("/slow.bin")));
    setFtpTimeouts(saved);
}

// A server that does not answer SIZE gives the library nothing to refuse
// early: the download is cut as its bytes pass the bound, long before the
// end of the file, and leaves no local file. A file of exactly the bound
// still arrives whole.
TEST_F(FtpTransferTest, DownloadFromAServerThatHidesTheSizeIsCutAtTheBound)
{
    const qint64 bound = 100000;
    ASSERT_TRUE(writeAll(root + QStringLiteral("/exact.bin"), QByteArray(int(bound), 'e')));
    // 40 * 100000 is 4000000 bytes, far beyond the bound, so a client that stops there leaves most
    // of the file unsent.
    ASSERT_TRUE(writeAll(root + QStringLiteral("/huge.bin"), QByteArray(int(40 * bound), 'h')));
    testsupport::FtpTestServer hiding;
    hiding.setRefuseSize(true);
    ASSERT_TRUE(hiding.start(root, kUser, kPassword));
    setFtpSizeLimits(FtpSizeLimits{bound, bound});
    // The pattern already holds the slash, so names are passed without one.
    const auto at = [&](const char *name) {
        return QStringLiteral("ftp://%1:%2@127.0.0.1:%3/%4")
            .arg(kUser, kPasswordInUrl, QString::number(hiding.port()), QLatin1String(name));
    };
    struct Case {
        const char *name;
        int result;
        const char *reported; // what the server says of the transfer
    } const cases[] = {{"exact.bin", 1, "sent"}, {"huge.bin", 0, "incomplete_sent"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = local + QLatin1Char('/') + QLatin1String(c.name);
        EXPECT_EQ(ftpGet(at(c.name), file, QString()), c.result);
        EXPECT_EQ(QFile::exists(file), c.result == 1);
        if (c.result == 1) {
            EXPECT_EQ(QFileInfo(file).size(), bound);
        }
        // The server's view arrives separately from the client's return, hence the wait.
        // "incomplete_sent" for the large file shows that the connection was cut while the server
        // was still sending.
        EXPECT_TRUE(hiding.waitReported(QLatin1String(c.reported), 10000));
    }
    setFtpSizeLimits(FtpSizeLimits());
    // the size was asked for and refused, and the large file never went out whole
    int sizes = 0;
    // Each comparison adds 0 or 1. At least two SIZE commands, for two downloads, show that the
    // client did ask and had to manage without an answer.
    for (const QJsonObject &c : hiding.commands())
        sizes += c.value(QStringLiteral("cmd")).toString() == QLatin1String("SIZE");
    EXPECT_GE(sizes, 2);
    for (const QJsonObject &e : hiding.events())
        EXPECT_FALSE(e.value(QStringLiteral("sent")).toString().endsWith(QLatin1String("huge.bin")));
    hiding.stop();
}
