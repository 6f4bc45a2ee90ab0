// The firmware updater against a local FTP server: packages built at set-up
// and signed by a test manufacturer root (or another CA), a temporary working
// tree with a board root, the recording runner, a fake clock, and the OCPP
// clients' recorders receiving the status posts.
#include "CDb.h"
#include "CIniRW.h"
#include "CUpdateFirmware.h"
#include "FirmwarePackage.h"
#include "FtpTransfer.h"

#include "FakeClock.h"
#include "FirmwarePackageBuilder.h"
#include "FtpTestServer.h"
#include "RecordingClients.h"
#include "RecordingRunner.h"
#include "TempWorkTree.h"
#include "TestCa.h"
#include "clients/ChargingClients.h"
#include "records/Constants.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"
#include "runtime/SecurityEvents.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>

using namespace testsupport;

namespace {

// Both values go into the server login and into the URLs from serve(), which lets a test search
// the console text for them.
const QString kUser = QStringLiteral("fwuser");
const QString kPassword = QStringLiteral("fw-s3cret-pw");

// Qt may call a message handler from any thread, so the list is touched only under this lock.
QMutex g_consoleLock;
QStringList g_console;
QtMessageHandler g_previousHandler = nullptr;

// Keeps every message and passes on those that aren't debug output. The comparison uses the
// numeric order of QtMsgType, where QtInfoMsg comes after QtFatalMsg, so info messages are
// forwarded as well. The inner block releases the lock before the previous handler runs; a message
// logged from there would otherwise block on the same mutex.
void captureConsole(QtMsgType type, const QMessageLogContext &ctx, const QString &text)
{
    {
        QMutexLocker lock(&g_consoleLock);
        g_console << text;
    }
    if (g_previousHandler && type >= QtWarningMsg)
        g_previousHandler(type, ctx, text);
}

// A 2.0.1 client that notes the station time and the signed status of every
// post, so the waits of the install can be measured.
class TimedOcpp201Client : public RecordingOcpp201Client {
public:
    // The status is taken from updateFirmware at the moment of the post and not from data, so each
    // pair tells what the updater had stored when it called. Times are station seconds.
    void OCPP20_SendSignal_Post(int slot, int action, const void *data) override
    {
        RecordingOcpp201Client::OCPP20_SendSignal_Post(slot, action, data);
        QMutexLocker lock(&m_lock);
        posts.append({tcu::nowSecs(), updateFirmware.signedStatus.load()});
    }
    // Returns a copy made under the lock, so a caller can walk through it while posts still
    // arrive.
    QList<QPair<qint64, int>> snapshot()
    {
        QMutexLocker lock(&m_lock);
        return posts;
    }

private:
    QMutex m_lock;
    QList<QPair<qint64, int>> posts;
};

// A client that looks at the station the moment the updater posts a status,
// and reads the status back as the sending thread does.
class StatusWitnessClient : public RecordingOcpp16Client {
public:
    std::function<void(int action, int status)> onPost;
    // The call is recorded first, then onPost runs inside the post itself, before control goes
    // back to the updater. What the callback sees is therefore the state at that instant. An empty
    // onPost is skipped.
    void OCPP16_SendSignal_Post(int slot, int action, int status) override
    {
        RecordingOcpp16Client::OCPP16_SendSignal_Post(slot, action, status);
        if (onPost)
            onPost(action, status);
    }
};

// Files of a folder tree with their contents (relative path -> bytes).
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    // The map lists files only. An empty folder leaves no trace in it, and a folder that doesn't
    // exist gives an empty map, just like one without files.
    QMap<QString, QByteArray> out;
    // absolutePath() has no trailing slash, so the one added here makes base.size() cut exactly:
    // lib/old.so stays from a path ending in ZUL/lib/old.so.
    const QString base = QDir(dir).absolutePath() + QLatin1Char('/');
    QDirIterator it(base, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        out.insert(p.mid(base.size()), f.readAll());
    }
    return out;
}

} // namespace

// Runs the real updater steps in the test's own thread, so results can be checked as soon as
// runPlain() or runSigned() returns. The updater, the gun and station parameters and the message
// handler are process-wide: SetUp puts them in a known state and TearDown gives back what other
// suites rely on. The recorded posts, commands and exits add up over a whole test.
class FirmwareUpdaterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Both signers carry the same name and differ only in their issuer, so a package by
        // foreignSigner can be told apart only through the chain to the root.
        root = new KeyAndCert(makeCa("Maker Root"));
        otherCa = new KeyAndCert(makeCa("Other CA"));
        signer = new KeyAndCert(issueSigning(*root, CertSpec::named("Maker Firmware Signing")));
        foreignSigner = new KeyAndCert(issueSigning(*otherCa, CertSpec::named("Maker Firmware Signing")));
    }
    static void TearDownTestSuite()
    {
        delete root;
        delete otherCa;
        delete signer;
        delete foreignSigner;
    }

    void SetUp() override
    {
        // The tree, clock and runner are set up before any updater state is touched, and TearDown
        // drops them in the reverse order.
        tree = std::make_unique<TempWorkTree>();
        scoped = std::make_unique<ScopedClock>(clock);
        runner = std::make_unique<RecordingRunner>();
        runner->expectDetached(QStringLiteral("./ZulUpgrade.sh"));
        runner->expect(QStringLiteral("rmmod"), {QStringLiteral("8821cs.ko")});
        // Stands in for the end of the process: a finished install notes its exit code here and
        // the test goes on. exitCalls keeps how many commands had run by then, which shows whether
        // the exit came after them. The lambda holds this, so TearDown has to remove it before the
        // fixture is gone.
        firmware::setExitSeam([this](int code) {
            exits << code;
            exitCalls = runner->calls().size();
        });
        _SYS_pile_PARAM &p = g_SYS_pileparam[0];
        p.PlatformType = 0;
        p.ocppVersion = 1;
        p.Qun_Cnt = 2;
        setPileText(0, &_SYS_pile_PARAM::ftpsCert, QByteArray());
        // Index 0 is set along with guns 1 and 2; gunsInService() looks at the same three.
        for (int g = 0; g <= 2; ++g)
            g_SYS_QunPARAM[gunIndex(0, g)].Gun_Disable = 0;
        ChargingClients::setOcpp16(0, &client16);
        resetUpdater();
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert/RootCA_MF.pem"), root->certPem));
        // The old tree has Pylonix and lib/old.so but no lib/a.so, so installing the standard
        // package both replaces files and adds one.
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../ZUL/Pylonix"), "old program"));
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../ZUL/lib/old.so"), "old library"));
        ASSERT_TRUE(serverDir.isValid());
        ASSERT_TRUE(server.start(serverDir.path(), kUser, kPassword));
        {
            // The block frees the lock before the handler is installed; captureConsole takes the
            // same lock for each message.
            QMutexLocker lock(&g_consoleLock);
            g_console.clear();
        }
        g_previousHandler = qInstallMessageHandler(captureConsole);
    }
    void TearDown() override
    {
        // Messages from the rest of the tear-down go to the previous handler again, no longer into
        // g_console.
        qInstallMessageHandler(g_previousHandler);
        server.stop();
        // client16 is a member and dies with the fixture, so its registration must end here.
        ChargingClients::setOcpp16(0, nullptr);
        ChargingClients::setOcpp201(0, nullptr);
        firmware::setExitSeam(nullptr);
        g_SYS_pileparam[0].ocppVersion = 1;
        resetUpdater();
        runner.reset();
        scoped.reset();
        tree.reset();
    }

    // Other suites of this program run the steps too.
    static void resetUpdater()
    {
        // Status and times live in a global object. A final status or a request time left behind
        // by one run would otherwise be the starting point of the next.
        updateFirmware.plainStatus.store(CUpdateFirmware::FW_Idle);
        updateFirmware.signedStatus.store(CUpdateFirmware::SFW_Idle);
        updateFirmware.retrieveTime.store(0);
        updateFirmware.signedRetrieveTime.store(0);
        updateFirmware.signedInstallTime.store(0);
    }
    // The standard package content: program, catalogue, a library, extras.
    static QMap<QByteArray, QByteArray> content()
    {
        // The catalogue has a blank line in the middle, which an install must tolerate. The
        // autorun.sh and language files aren't in the catalogue; they reach the board root and
        // ../setting by their folder in the package.
        return {
            {"upgrade/Pylonix", "new program"},        {"upgrade/update.catalog", "Pylonix\nlib/a.so\n\nlib/old.so\n"},
            {"upgrade/lib/a.so", "library a"},         {"upgrade/lib/old.so", "new library"},
            {"upgrade/etc/autorun.sh", "#!/bin/sh\n"}, {"upgrade/setting/language_en.ini", "[lang]\n"}};
    }
    // Puts the bytes into the server's folder and returns a URL that carries the login. A second
    // call with the same name overwrites the first file, so a URL fetches whatever was served last
    // under its name.
    QString serve(const QByteArray &bytes, const QString &name = QStringLiteral("fw.tar"))
    {
        QFile f(serverDir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        return QStringLiteral("ftp://%1:%2@127.0.0.1:%3/%4").arg(kUser, kPassword).arg(server.port()).arg(name);
    }
    // The plain statuses posted to the OCPP 1.6 client.
    QList<int> plainPosts() const { return posts(19); }
    // Signed statuses are posted under action 58 and plain ones under 19, so the two never mix in
    // one list.
    QList<int> signedPosts() const { return posts(58); }
    // Picks the statuses out of the recorded call texts in the order they came: with action 19,
    // OCPP16_SendSignal_Post(0,19,3) gives 3, while other actions and other slots don't match. The
    // list starts at the beginning of the test, which is why tests with several runs note its size
    // first and compare only what follows.
    QList<int> posts(int action) const
    {
        QList<int> out;
        const QRegularExpression re(QStringLiteral("^OCPP16_SendSignal_Post\\(0,%1,(\\d+)\\)$").arg(action));
        for (const QString &c : client16.calls()) {
            const auto m = re.match(c);
            if (m.hasMatch())
                out << m.captured(1).toInt();
        }
        return out;
    }
    void runPlain(const QString &url)
    {
        // A retrieve time ten seconds in the past means the download is already due and the run
        // doesn't wait for it.
        updateFirmware.setPlainRequest(url.toUtf8(), tcu::nowSecs() - 10);
        ASSERT_EQ(updateFirmware.startDownloadProcess(0), 1);
        // The guns are taken out of service when the request is started, before upgrade() has
        // fetched anything. A failed run therefore has to give them back.
        EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Disable, 1);
        updateFirmware.upgrade(0);
    }
    // Signs the package with the key of by unless a signature is passed in. Passing one makes it
    // possible to serve bytes that the signature doesn't cover. Certificate and signature have to
    // be in ../download before the request is set, as the request only names the files.
    void runSigned(const QByteArray &package, const KeyAndCert &by, const QByteArray &signature = QByteArray())
    {
        const QString url = serve(package);
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../download/SigningCert.pem"), by.certPem));
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../download/Signature.sig"),
                                    signature.isEmpty() ? signFile(by, package) : signature));
        // The 0 is the install time: these runs ask for none, and only the 2.0.1 test below passes
        // a real one.
        updateFirmware.setSignedRequest(url.toUtf8(), tcu::nowSecs() - 10, 0,
                                        QString::fromLatin1(firmware::SIGNING_CERT),
                                        QString::fromLatin1(firmware::SIGNATURE_FILE));
        ASSERT_EQ(updateFirmware.startSignedDownloadProcess(0), 1);
        updateFirmware.signedUpgrade(0);
    }
    bool gunsInService() const
    {
        for (int g = 0; g <= 2; ++g)
            if (g_SYS_QunPARAM[gunIndex(0, g)].Gun_Disable != 0)
                return false;
        return true;
    }
    // Nothing installed, nothing left in staging, nothing written outside "../download/".
    void expectNothingInstalled(const QMap<QString, QByteArray> &zulBefore, const char *what)
    {
        EXPECT_EQ(snapshot(tree->path(QStringLiteral("../ZUL"))), zulBefore) << what;
        EXPECT_FALSE(QFileInfo::exists(tree->path(QStringLiteral("../download/staging")))) << what;
        EXPECT_TRUE(snapshot(tree->boardRoot()).isEmpty()) << what;
        EXPECT_TRUE(snapshot(tree->path(QStringLiteral("../setting"))).isEmpty()) << what;
        // A member ../x unpacked from ../download/staging would land in ../download/x, and one
        // unpacked from ../download in ../x, so both places are looked at.
        EXPECT_FALSE(QFileInfo::exists(tree->path(QStringLiteral("../x")))) << what;
        EXPECT_FALSE(QFileInfo::exists(tree->path(QStringLiteral("../download/x")))) << what;
        EXPECT_TRUE(exits.isEmpty()) << what;
        EXPECT_TRUE(gunsInService()) << what;
        // A refused update must not start a single command; each one found is reported with its
        // full line, which shows what a package managed to run.
        for (const RecordedCommand &c : runner->calls())
            ADD_FAILURE() << what << ": command " << c.line().toStdString();
    }
    void expectNotWorldWritable(const QString &dir)
    {
        // Hidden entries and folders count too, as a folder open to everyone would let its files
        // be replaced whatever their own mode.
        QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(p).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << p.toStdString();
        }
    }
    static int mode(const QString &path)
    {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        // The mask drops the file type and keeps the permission bits with set-id and sticky:
        // 0100644 becomes 0644.
        return int(st.st_mode & 07777);
    }

    static KeyAndCert *root, *otherCa, *signer, *foreignSigner;
    std::unique_ptr<TempWorkTree> tree;
    FakeClock clock{1700000000000LL};
    std::unique_ptr<ScopedClock> scoped;
    std::unique_ptr<RecordingRunner> runner;
    RecordingOcpp16Client client16;
    QTemporaryDir serverDir;
    FtpTestServer server;
    QList<int> exits;
    // Stays at -1 until the exit seam is called, so a run without an exit can't be taken for one
    // that exited after zero commands.
    int exitCalls = -1;
};

KeyAndCert *FirmwareUpdaterTest::root = nullptr;
KeyAndCert *FirmwareUpdaterTest::otherCa = nullptr;
KeyAndCert *FirmwareUpdaterTest::signer = nullptr;
KeyAndCert *FirmwareUpdaterTest::foreignSigner = nullptr;

TEST_F(FirmwareUpdaterTest, PlainPackageInstallsAndRestarts)
{
    const QString url = serve(makePackage(content(), *signer));
    runPlain(url);

    // These numbers recur in all plain tests: 3 comes first, 1 once the package has arrived, 6
    // when its checks have passed, 7 when the files are in place. A failed download ends in 2, a
    // refused package or a failed install in 5.
    EXPECT_EQ(plainPosts(), (QList<int>{3, 1, 6, 7}));
    EXPECT_EQ(tree->readFile(QStringLiteral("../ZUL/Pylonix")), "new program");
    EXPECT_EQ(tree->readFile(QStringLiteral("../ZUL/lib/a.so")), "library a");
    EXPECT_EQ(tree->readFile(QStringLiteral("../ZUL/lib/old.so")), "new library");
    // Modes are set by the updater according to the file: a library gets 0644, while the program
    // and the board's autorun.sh must be executable and get 0755.
    EXPECT_EQ(mode(tree->path(QStringLiteral("../ZUL/lib/a.so"))), 0644);
    EXPECT_EQ(mode(tree->path(QStringLiteral("../ZUL/Pylonix"))), 0755);
    EXPECT_EQ(tree->readFile(QStringLiteral("../board/etc/autorun.sh")), "#!/bin/sh\n");
    EXPECT_EQ(mode(tree->boardRoot() + QStringLiteral("/etc/autorun.sh")), 0755);
    EXPECT_EQ(tree->readFile(QStringLiteral("../setting/language_en.ini")), "[lang]\n");
    // the backup holds the replaced files
    EXPECT_EQ(tree->readFile(QStringLiteral("../back-up/Pylonix")), "old program");
    EXPECT_FALSE(QFileInfo::exists(tree->path(QStringLiteral("../download/staging"))));
    expectNotWorldWritable(tree->path(QStringLiteral("../ZUL")));

    // one download, of the location only
    int retrieved = 0;
    for (const QJsonObject &c : server.commands())
        if (c.value(QStringLiteral("cmd")).toString() == QLatin1String("RETR")) {
            ++retrieved;
            EXPECT_EQ(c.value(QStringLiteral("arg")).toString(), QStringLiteral("fw.tar"));
        }
    EXPECT_EQ(retrieved, 1);

    // the script once, then the Wi-Fi unload, then the end of the process
    const QList<RecordedCommand> calls = runner->calls();
    // An assertion, because the lines below index into the list.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[0].detached);
    EXPECT_EQ(calls[0].program, QStringLiteral("./ZulUpgrade.sh"));
    EXPECT_EQ(calls[1].program, QStringLiteral("rmmod"));
    EXPECT_EQ(exits, QList<int>{0});
    // Both commands had been recorded when the exit was asked for, so the process doesn't end
    // before the script is started and the module unloaded.
    EXPECT_EQ(exitCalls, 2);

    // the console never shows the URL's user information
    QMutexLocker lock(&g_consoleLock);
    // The user name alone may appear in the log; it counts as a leak only with the colon that
    // joins it to the password in a URL.
    for (const QString &line : g_console)
        EXPECT_FALSE(line.contains(kPassword) || line.contains(kUser + QLatin1Char(':'))) << line.toStdString();
}

TEST_F(FirmwareUpdaterTest, PlainPackagesThatFailTheirChecksAreRefused)
{
    const auto signedContent = withManifest(content(), *signer);
    // Each call works on its own copy, so one file goes missing at a time while the rest of the
    // signed content stays valid.
    auto without = [&](const char *name) {
        auto files = signedContent;
        files.remove(name);
        return tarOf(files);
    };
    // The new content is as long as the old one, so the size gives nothing away and only the hash
    // can catch the change.
    auto changed = signedContent;
    changed["upgrade/lib/a.so"] = "library A";
    // The file is added after the manifest was signed, and its name starts with that of a listed
    // file. A check that compared only the beginning of a name would let it pass.
    auto unlisted = signedContent;
    unlisted.insert("upgrade/etc/autorun.sh.extra", "x");
    // Here the manifest is complete and valid for a package without autorun.sh. The script slipped
    // in afterwards would land on the board, so a file that isn't listed must stop the install
    // even when all listed ones are right.
    auto extraAutorun = withManifest({{"upgrade/Pylonix", "p"}, {"upgrade/update.catalog", "Pylonix\n"}}, *signer);
    extraAutorun.insert("upgrade/etc/autorun.sh", "reboot\n");
    auto missing = content();
    auto missingSigned = withManifest(missing, *signer);
    // listed but not in the package
    missingSigned.remove("upgrade/lib/a.so");
    const QByteArray good = makePackage(content(), *signer);

    // A buildTar entry is name, content, ustar type flag and link target. The flags used are '0'
    // for a regular file, '2' for a symbolic link, '3' for a character device and '5' for a
    // folder.
    struct Case {
        const char *name;
        QByteArray package;
        bool removeRoot;
    } cases[] = {
        {"no update.sig", without("upgrade/update.sig"), false},
        {"no update.sha256", without("upgrade/update.sha256"), false},
        {"no signer.pem", without("upgrade/signer.pem"), false},
        {"file changed after signing", tarOf(changed), false},
        {"unlisted file", tarOf(unlisted), false},
        {"unlisted autorun.sh", tarOf(extraAutorun), false},
        {"listed file missing", tarOf(missingSigned), false},
        {"signer of another CA", makePackage(content(), *foreignSigner), false},
        {"no manifest at all", tarOf(content()), false},
        {"no manufacturer root", good, true},
        {"member ../x", buildTar({{"upgrade/", {}, '5', {}}, {"../x", "x", '0', {}}}), false},
        {"member /etc/x", buildTar({{"/etc/x", "x", '0', {}}}), false},
        {"symbolic link", buildTar({{"upgrade/link", {}, '2', "/etc/passwd"}}), false},
        {"device entry", buildTar({{"upgrade/dev", {}, '3', {}}}), false},
        {"empty archive", buildTar({}), false},
    };
    const auto zul = snapshot(tree->path(QStringLiteral("../ZUL")));
    for (const Case &c : cases) {
        if (c.removeRoot)
            QFile::remove(tree->path(QStringLiteral("../cert/RootCA_MF.pem")));
        const int before = plainPosts().size();
        runPlain(serve(c.package));
        // the download itself succeeded: the package is one that cannot be installed
        EXPECT_EQ(plainPosts().mid(before), (QList<int>{3, 1, 5})) << c.name;
        // Passing true hands out the final status and clears it. Without this read the updater
        // wouldn't be idle again and the next case's request would meet an unfinished run.
        EXPECT_EQ(updateFirmware.GetUpdateFirmwareStatus(true), 5) << c.name;
        expectNothingInstalled(zul, c.name);
        if (c.removeRoot) {
            // The root is put back at once, or every later case would be refused for its absence
            // and not for its own fault.
            ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert/RootCA_MF.pem"), root->certPem));
        }
    }
}

TEST_F(FirmwareUpdaterTest, DownloadsThatFailGiveDownloadFailed)
{
    const auto zul = snapshot(tree->path(QStringLiteral("../ZUL")));
    // an empty file on the server, and an ftps location without a CA file
    runPlain(serve(QByteArray(), QStringLiteral("empty.tar")));
    EXPECT_EQ(plainPosts(), (QList<int>{3, 2}));
    // Clears the 2 of the first run so that the second request can be taken.
    updateFirmware.GetUpdateFirmwareStatus(true);
    const int before = plainPosts().size();
    // The CA setting was emptied in SetUp, so an ftps location has nothing to check the server
    // against and the download must fail, not fall back to an unchecked connection.
    runPlain(QStringLiteral("ftps://127.0.0.1:%1/fw.tar").arg(server.port()));
    EXPECT_EQ(plainPosts().mid(before), (QList<int>{3, 2}));
    expectNothingInstalled(zul, "failed downloads");
}

// A package larger than the download bound (also from a server that does
// not tell its size, so only the bytes arriving show it), or one sent so
// slowly that the overall bound runs out, fails the download: DownloadFailed
// is reported, no part of the package stays and the guns are back in service.
TEST_F(FirmwareUpdaterTest, DownloadsBeyondTheirBoundsFailAndFreeTheGuns)
{
    // Three servers share one folder: the fixture's own, one that sends slowly and one that
    // refuses to tell a file's size. The same package can thus be fetched under different
    // conditions just by changing the port in the URL.
    const auto zul = snapshot(tree->path(QStringLiteral("../ZUL")));
    const FtpTimeouts savedTimes = ftpTimeouts();
    FtpTestServer slow;
    slow.setSendRate(2);
    ASSERT_TRUE(slow.start(serverDir.path(), kUser, kPassword));
    const QString slowUrl = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/slow.tar").arg(kUser, kPassword).arg(slow.port());
    serve(QByteArray(4000, 's'), QStringLiteral("slow.tar"));
    FtpTestServer hiding;
    hiding.setRefuseSize(true);
    ASSERT_TRUE(hiding.start(serverDir.path(), kUser, kPassword));
    const QByteArray package = makePackage(content(), *signer);
    const QString plainUrl = serve(package);
    const QString hiddenSizeUrl =
        QStringLiteral("ftp://%1:%2@127.0.0.1:%3/fw.tar").arg(kUser, kPassword).arg(hiding.port());
    // Each case sets the one bound it is about and passes 0 for the other. A limit of
    // package.size() - 1 is a single byte too small, so it also catches a check that is off by
    // one. The signed case has no URL because runSigned() serves the package itself.
    struct Case {
        const char *name;
        bool isSigned;
        qint64 maxBytes;
        long totalSeconds;
        QString url;
    } cases[] = {
        {"plain, too large", false, package.size() - 1, 0, plainUrl},
        {"plain, too large, its size not told", false, package.size() - 1, 0, hiddenSizeUrl},
        {"signed, too large", true, package.size() - 1, 0, QString()},
        {"plain, too slow", false, 0, 2, slowUrl},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setFtpSizeLimits(FtpSizeLimits{c.maxBytes, 0});
        // Only the overall limit changes between cases. At 2 seconds in the last case it is far
        // below the 30 and 60 next to it, so it is the one that ends the slow transfer.
        setFtpTimeouts(FtpTimeouts{30, 60, c.totalSeconds});
        const int before = (c.isSigned ? signedPosts() : plainPosts()).size();
        if (c.isSigned)
            runSigned(package, *signer);
        else
            runPlain(c.url);
        EXPECT_EQ((c.isSigned ? signedPosts() : plainPosts()).mid(before), (QList<int>{3, 2}));
        EXPECT_FALSE(QFileInfo::exists(tree->path(QLatin1String(firmware::PACKAGE_FILE))));
        expectNothingInstalled(zul, c.name);
        // Both statuses are read and cleared, because the cases mix plain and signed runs and the
        // loop doesn't care which one was used.
        updateFirmware.GetUpdateFirmwareStatus(true);
        updateFirmware.GetSignedUpdateFirmwareStatus(true);
    }
    // Limits and timeouts are process-wide, so they have to go back before other tests download
    // anything.
    setFtpSizeLimits(FtpSizeLimits());
    setFtpTimeouts(savedTimes);
    slow.stop();
    hiding.stop();
}

// A failed update gives back the guns it took; a gun the central system had
// taken out of service (its stored choice) stays out.
TEST_F(FirmwareUpdaterTest, FailedUpdateKeepsTheCentralSystemsOutOfServiceGun)
{
    CDb::initAllDb();
    // The gun rows must exist before the next step can store a value in one of them.
    for (int g = 0; g <= 2; ++g) {
        _SYS_Qun_PARAM row;
        CDb::loadGun_SYS_PARAM(g, 0, row); // the rows start-up creates
    }
    // The stored choice and the running value are both set, as they would be after a real command.
    // The gun comes first in the database call, while gunIndex() takes it second.
    CDb::saveGun_SYS_PARAM(2, 0, QStringLiteral("Gun_Disable"), 1);
    g_SYS_QunPARAM[gunIndex(0, 2)].Gun_Disable = 1;
    runPlain(serve(QByteArray(), QStringLiteral("empty.tar")));
    EXPECT_EQ(plainPosts(), (QList<int>{3, 2}));
    // The update had taken all three guns. Guns 0 and 1 return to service, and gun 2 stays at 1
    // because its stored value says so; resetting every gun to 0 on failure would break this.
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 0)].Gun_Disable, 0);
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Disable, 0);
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 2)].Gun_Disable, 1);
    // The row is stored outside the fixture's parameters and SetUp doesn't touch it, so a later
    // failed update would find gun 2 still out of service.
    CDb::saveGun_SYS_PARAM(2, 0, QStringLiteral("Gun_Disable"), 0);
}

TEST_F(FirmwareUpdaterTest, SignedPackagesAreCheckedBeforeUnpacking)
{
    const QByteArray package = makePackage(content(), *signer);
    QByteArray oneByte = package;
    // Flips the lowest bit of one byte behind the first 512-byte tar header. The length stays the
    // same, so only the signature can show the change.
    oneByte[600] = char(oneByte[600] ^ 1);
    const QByteArray rightSignature = signFile(*signer, package);
    // Status 12 means the signature or its certificate was rejected and nothing was unpacked. The
    // archives with bad members are signed correctly, since an empty signature lets runSigned()
    // make one; they get 13 for the valid signature and then 11. A good signature thus doesn't
    // excuse a member that leaves the folder.
    struct Case {
        const char *name;
        QByteArray served;
        const KeyAndCert *by;
        QByteArray signature;
        bool removeRoot;
        QList<int> statuses;
    } cases[] = {
        {"one changed byte", oneByte, signer, rightSignature, false, {3, 1, 12}},
        {"certificate of another CA", package, foreignSigner, QByteArray(), false, {3, 1, 12}},
        {"no manufacturer root", package, signer, QByteArray(), true, {3, 1, 12}},
        {"member ../x", buildTar({{"../x", "x", '0', {}}}), signer, QByteArray(), false, {3, 1, 13, 11}},
        {"member /etc/x", buildTar({{"/etc/x", "x", '0', {}}}), signer, QByteArray(), false, {3, 1, 13, 11}},
        {"symbolic link", buildTar({{"upgrade/l", {}, '2', "../../x"}}), signer, QByteArray(), false, {3, 1, 13, 11}},
        {"device entry", buildTar({{"upgrade/d", {}, '3', {}}}), signer, QByteArray(), false, {3, 1, 13, 11}},
    };
    const auto zul = snapshot(tree->path(QStringLiteral("../ZUL")));
    for (const Case &c : cases) {
        if (c.removeRoot)
            QFile::remove(tree->path(QStringLiteral("../cert/RootCA_MF.pem")));
        const int before = signedPosts().size();
        runSigned(c.served, *c.by, c.signature);
        EXPECT_EQ(signedPosts().mid(before), c.statuses) << c.name;
        // The first read returns the final status and resets it, the second finds 0. That reset is
        // what lets the next case start.
        EXPECT_NE(updateFirmware.GetSignedUpdateFirmwareStatus(true), 0) << c.name;
        EXPECT_EQ(updateFirmware.GetSignedUpdateFirmwareStatus(false), 0) << c.name;
        expectNothingInstalled(zul, c.name);
        if (c.removeRoot) {
            ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert/RootCA_MF.pem"), root->certPem));
        }
    }
}

TEST_F(FirmwareUpdaterTest, SignedPackageInstallsWithEvents)
{
    QList<int> events;
    // The sender writes to a local list, so it has to be removed under the same key before this
    // test returns.
    tcu::installSecurityEventSender(this, [&](int id) { events << id; });
    runSigned(makePackage(content(), *signer), *signer);
    tcu::removeSecurityEventSender(this);
    EXPECT_EQ(signedPosts(), (QList<int>{3, 1, 13, 7, 8}));
    // The order matters: the update is reported before the restart it causes, as nothing can be
    // sent once the process has ended.
    EXPECT_EQ(events, (QList<int>{OCPP16_SE_FirmwareUpdated, OCPP16_SE_ResetOrReboot}));
    EXPECT_EQ(tree->readFile(QStringLiteral("../ZUL/lib/a.so")), "library a");
    EXPECT_EQ(exits, QList<int>{0});
}

TEST_F(FirmwareUpdaterTest, InstallFailuresLeaveTheOldSoftware)
{
    const auto zul = snapshot(tree->path(QStringLiteral("../ZUL")));
    // no Pylonix in the package
    {
        // Program and catalogue line are removed together and the manifest is made afterwards. The
        // package is consistent and passes its checks, so status 6 is reached and the install
        // itself has to notice that there is no program.
        auto files = content();
        files.remove("upgrade/Pylonix");
        files["upgrade/update.catalog"] = "lib/a.so\n";
        runPlain(serve(makePackage(files, *signer)));
        EXPECT_EQ(plainPosts(), (QList<int>{3, 1, 6, 5}));
        updateFirmware.GetUpdateFirmwareStatus(true);
        expectNothingInstalled(zul, "no Pylonix");
    }
    // bad catalogue lines: nothing is copied
    for (const char *line : {"lib/a.so;reboot", "$(reboot)", "../setting/x", "/etc/passwd"}) {
        auto files = content();
        // A good line stands before the bad one. As ZUL must come out unchanged, lib/a.so may not
        // stay there just because its own line was fine. The lines with reboot also show, through
        // the empty command list, that catalogue text never gets to a shell.
        files["upgrade/update.catalog"] = QByteArray("lib/a.so\n") + line + "\n";
        const int before = plainPosts().size();
        runPlain(serve(makePackage(files, *signer)));
        EXPECT_EQ(plainPosts().mid(before), (QList<int>{3, 1, 6, 5})) << line;
        updateFirmware.GetUpdateFirmwareStatus(true);
        expectNothingInstalled(zul, line);
    }
}

TEST_F(FirmwareUpdaterTest, FailedCopyAndFailedScriptRestoreTheOldFiles)
{
    // a target path occupied by a folder: the copy fails halfway
    ASSERT_TRUE(QDir().mkpath(tree->path(QStringLiteral("../ZUL/lib/z.so/inner"))));
    // The snapshot sees files only, so the folder z.so that blocks the copy isn't part of it.
    const auto zul = snapshot(tree->path(QStringLiteral("../ZUL")));
    auto files = content();
    files["upgrade/new.bin"] = "brand new";
    files["upgrade/lib/z.so"] = "z";
    // The order is what makes the test work: new.bin is added, then Pylonix and lib/old.so are
    // replaced, and only the fourth line fails on the folder. Going back therefore means deleting
    // one file and restoring two.
    files["upgrade/update.catalog"] = "new.bin\nPylonix\nlib/old.so\nlib/z.so\n";
    runPlain(serve(makePackage(files, *signer)));
    EXPECT_EQ(plainPosts(), (QList<int>{3, 1, 6, 5}));
    EXPECT_EQ(snapshot(tree->path(QStringLiteral("../ZUL"))), zul);
    EXPECT_FALSE(QFileInfo::exists(tree->path(QStringLiteral("../ZUL/new.bin"))));
    EXPECT_TRUE(gunsInService());
    updateFirmware.GetUpdateFirmwareStatus(true);

    // a script the runner cannot start
    QDir(tree->path(QStringLiteral("../ZUL/lib/z.so"))).removeRecursively();
    const auto zul2 = snapshot(tree->path(QStringLiteral("../ZUL")));
    runner.reset(); // puts its predecessor back before the next one installs itself
    runner = std::make_unique<RecordingRunner>();
    runner->failToStart(QStringLiteral("./ZulUpgrade.sh"));
    const int before = plainPosts().size();
    runPlain(serve(makePackage(files, *signer)));
    // Status 7 is posted once the files are in place, before the script is started. When the start
    // fails, 5 follows and the old files have to come back although the copy had succeeded.
    EXPECT_EQ(plainPosts().mid(before), (QList<int>{3, 1, 6, 7, 5}));
    EXPECT_EQ(snapshot(tree->path(QStringLiteral("../ZUL"))), zul2);
    EXPECT_TRUE(gunsInService());
    EXPECT_TRUE(exits.isEmpty());
    expectNotWorldWritable(tree->path(QStringLiteral("../ZUL")));
}

TEST_F(FirmwareUpdaterTest, LocalUpdateNeedsItsSignatureInside)
{
    const auto zul = snapshot(tree->path(QStringLiteral("../ZUL")));
    // A local package is read from this place and no server is involved, yet the same statuses 3
    // and 1 are posted first.
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../download/upgrade/upgrade.tar"), tarOf(content())));
    updateFirmware.localUpgradeProc();
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 2)].Gun_Disable, 1);
    // The argument 1 selects the local package, where the download runs pass 0. The checks are the
    // same, so content without a manifest ends in 5.
    updateFirmware.upgrade(1);
    EXPECT_EQ(plainPosts(), (QList<int>{3, 1, 5}));
    expectNothingInstalled(zul, "unsigned local package");
    updateFirmware.GetUpdateFirmwareStatus(true);

    ASSERT_TRUE(tree->writeFile(QStringLiteral("../download/upgrade/upgrade.tar"), makePackage(content(), *signer)));
    updateFirmware.localUpgradeProc();
    updateFirmware.upgrade(1);
    // The first three posts belong to the refused run above: 3, 1 and 5.
    EXPECT_EQ(plainPosts().mid(3), (QList<int>{3, 1, 6, 7}));
    EXPECT_EQ(tree->readFile(QStringLiteral("../ZUL/lib/a.so")), "library a");
    EXPECT_EQ(exits, QList<int>{0});
}

// A central system may answer a final status with a new request at once: by
// then the old files are back, the download is gone, the guns are in service
// and a new request is taken.
TEST_F(FirmwareUpdaterTest, FinalStatusIsPublishedAfterTheCleanUp)
{
    // The catalogue is adjusted as well, so that the missing program is the only thing wrong with
    // this package.
    auto noPylonix = content();
    noPylonix.remove("upgrade/Pylonix");
    noPylonix["upgrade/update.catalog"] = "lib/a.so\n";
    // Each case brings its own way to fail along with the action and final status to expect. The
    // runs are stored as functions because the witness has to be in place before they start.
    struct Case {
        const char *name;
        std::function<void()> run;
        int action;
        int finalStatus;
    } cases[] = {
        {"plain download failed", [&] { runPlain(serve(QByteArray(), QStringLiteral("empty.tar"))); }, 19, 2},
        {"plain package refused", [&] { runPlain(serve(tarOf(content()))); }, 19, 5},
        {"plain install failed", [&] { runPlain(serve(makePackage(noPylonix, *signer))); }, 19, 5},
        {"upgrade script not started",
         [&] {
             runner.reset();
             runner = std::make_unique<RecordingRunner>();
             runner->failToStart(QStringLiteral("./ZulUpgrade.sh"));
             runPlain(serve(makePackage(content(), *signer)));
         },
         19, 5},
        {"signed download failed", [&] { runSigned(QByteArray(), *signer); }, 58, 2},
        {"invalid signature", [&] { runSigned(makePackage(content(), *signer), *foreignSigner); }, 58, 12},
        {"signed package refused",
         [&] {
             runSigned(buildTar({{"../x", "x", '0', {}}}), *signer);
         },
         58, 11},
    };
    const auto zul = snapshot(tree->path(QStringLiteral("../ZUL")));
    StatusWitnessClient witness;
    // The witness takes the place of client16, so plainPosts() and signedPosts() stay empty here
    // and the statuses come from the callback.
    ChargingClients::setOcpp16(0, &witness);
    for (const Case &c : cases) {
        struct Seen {
            int action = 0, status = 0;
            // The defaults are the values that fail the checks below, so a field the callback
            // forgets to fill can't pass unnoticed.
            bool idle = false, guns = false, staging = true, zulAsBefore = false;
        };
        QList<Seen> seen;
        // Runs at every post, though only the last entry is judged: earlier ones may well find
        // guns out of service and a staging folder. The status has to be read with true before
        // idle() is asked, because the updater counts as idle only after its final status was
        // picked up.
        witness.onPost = [&](int action, int status) {
            Seen s;
            s.action = action;
            s.status = status;
            if (action == 58)
                updateFirmware.GetSignedUpdateFirmwareStatus(true);
            else
                updateFirmware.GetUpdateFirmwareStatus(true);
            s.idle = updateFirmware.idle();
            s.guns = gunsInService();
            s.staging = QFileInfo::exists(tree->path(QStringLiteral("../download/staging")));
            s.zulAsBefore = snapshot(tree->path(QStringLiteral("../ZUL"))) == zul;
            seen << s;
        };
        c.run();
        // The callback refers to seen, which ends with this round of the loop.
        witness.onPost = nullptr;
        ASSERT_FALSE(seen.isEmpty()) << c.name;
        const Seen &last = seen.last();
        EXPECT_EQ(last.action, c.action) << c.name;
        EXPECT_EQ(last.status, c.finalStatus) << c.name;
        EXPECT_TRUE(last.guns) << c.name;
        EXPECT_TRUE(last.idle) << c.name;
        EXPECT_FALSE(last.staging) << c.name;
        EXPECT_TRUE(last.zulAsBefore) << c.name;
        resetUpdater();
    }
    // The witness is a local object, so the updater must not keep a pointer to it after the test.
    ChargingClients::setOcpp16(0, nullptr);
}

TEST_F(FirmwareUpdaterTest, Ocpp201InstallWaitsForItsTime)
{
    TimedOcpp201Client client201;
    ChargingClients::setOcpp201(0, &client201);
    // Version 2 sends the statuses to the 2.0.1 client in place of client16.
    g_SYS_pileparam[0].ocppVersion = 2;
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../setting/ocpp_component201_DC.ini"), "[OtherConfig]\n"));
    // The wait has an upper limit: an install time 600 seconds ahead is waited for in full, while
    // one 7200 seconds ahead is cut to 1800. Both waits run on the fake clock, and the client's
    // time stamps are station time too.
    struct Case {
        qint64 ahead;
        qint64 installAfter;
    } cases[] = {{600, 600}, {7200, 1800}};
    for (const Case &c : cases) {
        const QByteArray package = makePackage(content(), *signer);
        const QString url = serve(package);
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../download/SigningCert.pem"), signer->certPem));
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../download/Signature.sig"), signFile(*signer, package)));
        const int from = client201.snapshot().size();
        updateFirmware.setSignedRequest(url.toUtf8(), tcu::nowSecs(), tcu::nowSecs() + c.ahead + 5,
                                        QString::fromLatin1(firmware::SIGNING_CERT),
                                        QString::fromLatin1(firmware::SIGNATURE_FILE));
        ASSERT_EQ(updateFirmware.startSignedDownloadProcess(0), 1);
        updateFirmware.signedUpgrade(0);
        const auto posts = client201.snapshot().mid(from);
        QList<int> statuses;
        for (const auto &p : posts)
            statuses << p.second;
        // Compared with the plain signed run there are two more entries: 10 while the install is
        // waiting for its time and 9 between the install and the final 8.
        EXPECT_EQ(statuses, (QList<int>{3, 1, 13, 10, 7, 9, 8})) << c.ahead;
        ASSERT_EQ(posts.size(), 7);
        // verified at posts[2]; scheduled after the first second; install after the wait
        EXPECT_EQ(posts[3].first - posts[2].first, 1) << c.ahead;
        const qint64 waited = posts[4].first - posts[2].first;
        // The margins cover the 5 seconds added to the request and the steps in between. With 600
        // ahead the install may begin 598 to 610 seconds after the verification, with 7200 ahead
        // 1798 to 1810.
        EXPECT_GE(waited, c.installAfter - 2) << c.ahead;
        EXPECT_LE(waited, c.installAfter + 10) << c.ahead;
        // The count runs over both rounds, 7 after the first and 14 after the second, so from has
        // to be added.
        EXPECT_EQ(client201.count(QStringLiteral("OCPP20_SendSignal_Post(0,15)")), from + 7);
        updateFirmware.GetSignedUpdateFirmwareStatus(true);
    }
    EXPECT_EQ(CIniRW().get_OCPP201_BootReason(0), 1);
}

TEST(FirmwarePackagePaths, SafeRelativePaths)
{
    // The path is judged as written and not after cleaning up: a/../b is refused although it would
    // come out as b inside the folder. Empty parts fail as well, which covers a//b, the trailing
    // slash in a/ and the empty path, and so do characters with a meaning to a shell, and spaces.
    struct Case {
        const char *path;
        bool ok;
    } cases[] = {{"lib/a.so", true},   {"Pylonix", true}, {"a-b_c.d/e", true}, {"../x", false},
                 {"/etc/x", false},    {"a/../b", false}, {"a//b", false},     {"a;b", false},
                 {"$(reboot)", false}, {"a b", false},    {"", false},         {"a/", false}};
    for (const Case &c : cases)
        EXPECT_EQ(firmware::safeRelativePath(QString::fromLatin1(c.path)), c.ok) << c.path;
}
