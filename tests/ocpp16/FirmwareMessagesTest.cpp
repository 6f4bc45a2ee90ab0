// UpdateFirmware, SignedUpdateFirmware and their status reports against the
// strict central system, with the station around them: the module peer, the
// charging threads (the pile object's tick starts a request), a local FTP
// server holding packages signed by a test manufacturer root. The test stands
// in for the network thread's pass, which runs the step the pile thread's
// update timer hands over.
#include "StationLinkFixture.h"

#include "CUpdateFirmware.h"
#include "Eventually.h"
#include "FirmwarePackageBuilder.h"
#include "FtpTestServer.h"
#include "gun/Charge_RunStopThread.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "runtime/SecurityEvents.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <chrono>

#include <atomic>

using namespace testsupport;

namespace {

// Login the local FTP server is started with, and which the test URLs carry in their user part.
const QString kUser = QStringLiteral("fw");
// The pile object's tick, which runs the update steps.
constexpr qint64 kPileTickMs = 100;
const QString kPassword = QStringLiteral("fw-pass-9");

// Builds the content of a package as path to bytes. The catalog names the program and the library
// but not F0.bin, the module image. With an empty f0 that entry is left out, so the package holds
// only files for the station's own disk.
QMap<QByteArray, QByteArray> packageFiles(const QByteArray &f0 = QByteArray())
{
    QMap<QByteArray, QByteArray> files{{"upgrade/Pylonix", "new program"},
                                       {"upgrade/update.catalog", "Pylonix\nlib/a.so\n"},
                                       {"upgrade/lib/a.so", "library a"}};
    if (!f0.isEmpty())
        files.insert("upgrade/F0.bin", f0);
    return files;
}

} // namespace

// A request passes through two threads here. The answer to the call stores it, the pile object's
// tick raises UpdateTimeoutFlag or SignedUpdateTimeoutFlag on gun 0, and the pass thread clears
// that flag and runs the upgrade. A test that leaves startPass out can therefore see the flag stay
// at 1 and look at the station between the tick and the upgrade.
class FirmwareMessages : public StationLinkFixture {
protected:
    static void SetUpTestSuite()
    {
        // Made once for the whole suite. The foreign signer has the same subject name as the good
        // one, so the two differ in their issuer and not in their name. The expired signer comes
        // from the right root, but its validity ended ten days before the station clock starts.
        root = new KeyAndCert(makeCa("Maker Root"));
        otherCa = new KeyAndCert(makeCa("Other CA"));
        signer = new KeyAndCert(issueSigning(*root, CertSpec::named("Maker Firmware Signing")));
        foreignSigner = new KeyAndCert(issueSigning(*otherCa, CertSpec::named("Maker Firmware Signing")));
        CertSpec old = CertSpec::named("Old Signing");
        old.notAfter = kStartLocalSecs - 10 * 86400;
        expiredSigner = new KeyAndCert(issueSigning(*root, old));
    }
    static void TearDownTestSuite()
    {
        for (KeyAndCert *k : {root, otherCa, signer, foreignSigner, expiredSigner})
            delete k;
    }
    void SetUp() override
    {
        StationLinkFixture::SetUp();
        updateFirmware.plainStatus.store(CUpdateFirmware::FW_Idle);
        updateFirmware.signedStatus.store(CUpdateFirmware::SFW_Idle);
        firmware::installHooks();
        // The seam records the exit code instead of letting the process end. It captures this, so
        // TearDown has to clear it before the fixture is destroyed.
        firmware::setExitSeam([this](int code) { exitCode.store(code); });
        runner->expectDetached(QStringLiteral("./ZulUpgrade.sh"));
        runner->expect(QStringLiteral("rmmod"), {QStringLiteral("8821cs.ko")});
        setPileText(0, &_SYS_pile_PARAM::ftpsCert, QByteArray());
        // Only the maker's root is put in place, which is why a certificate from the other CA is
        // refused.
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../cert/RootCA_MF.pem"), root->certPem));
        // Known old content, so a test can tell from this one file whether the install has
        // happened.
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../ZUL/Pylonix"), "old program"));
        ASSERT_TRUE(serverDir.isValid());
        ASSERT_TRUE(server.start(serverDir.path(), kUser, kPassword));
    }
    void TearDown() override
    {
        // The pass thread uses gun(0) and updateFirmware on every round, so it has to be joined
        // before the fixture below is taken down.
        stopPass();
        StationLinkFixture::TearDown();
        server.stop();
        setModuleFirmwareStep(nullptr);
        setFirmwareStartTick(nullptr);
        firmware::setExitSeam(nullptr);
        for (int a : {OCPP16_UpdateFirmware, OCPP16_SignedUpdateFirmware})
            COcpp16PlatFormReadThread::setRequestHandler(a, nullptr);
        // updateFirmware outlives the fixture. A status, retrieve time or notice flag left here
        // would carry over into the next test, and SetUp resets the two status values but not the
        // times or the notice flag.
        updateFirmware.plainStatus.store(CUpdateFirmware::FW_Idle);
        updateFirmware.signedStatus.store(CUpdateFirmware::SFW_Idle);
        updateFirmware.retrieveTime.store(0);
        updateFirmware.signedRetrieveTime.store(0);
        updateFirmware.scheduledNoticeSent.store(0);
    }

    // The pile object's update timers fire in this (the GUI) thread, and
    // its update step runs on a 100 ms tick of the station clock: every wait
    // of these tests runs its events and lets the clock move on to the next
    // tick.
    bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 15000)
    {
        // The events run first, then the condition is checked, and the clock moves only when it
        // failed. A condition that holds at the third check has thus cost 200 ms of station time,
        // and the clock stands still once it holds.
        return testsupport::eventually(
            [&] {
                QCoreApplication::processEvents();
                if (cond())
                    return true;
                clock.advanceMs(kPileTickMs);
                return false;
            },
            timeoutMs, 5);
    }
    // Lets station time go by while the pile object ticks: for showing that
    // nothing happens meanwhile, so each second gets real time to act in.
    void letTimePass(int seconds)
    {
        // Time goes in steps of one second rather than one jump, so the timers get a turn after
        // each of them. letTimePass(20) moves the station clock by 20 s and takes a little over a
        // third of a second of real time.
        for (int i = 0; i < seconds; ++i) {
            clock.advanceSecs(1);
            QThread::msleep(10);
            QCoreApplication::processEvents();
        }
        // real time in which a late reaction to the last seconds would show
        QThread::msleep(150);
        QCoreApplication::processEvents();
    }
    void heartbeat()
    {
        // The line count is taken before the trigger, so a heartbeat sent earlier cannot satisfy
        // the wait.
        const int from = peer.lineCount();
        ASSERT_EQ(status(call(QStringLiteral("TriggerMessage"), {{"requestedMessage", "Heartbeat"}})), "Accepted");
        ASSERT_TRUE(waitUntil([&] { return !calls(QStringLiteral("Heartbeat"), from).isEmpty(); }));
    }
    void charge(int transactionId)
    {
        // The reply has to be scripted before the card is swiped, because it carries the
        // transaction id that the station will use for this charge.
        script(QStringLiteral(R"({"cmd":"reply","action":"StartTransaction","result":{"transactionId":%1,)"
                              R"("idTagInfo":{"status":"Accepted"}}})")
                   .arg(transactionId)
                   .toUtf8());
        report(1, 0, true);
        swipeCard(1, "CARD-1");
        ASSERT_TRUE(waitWorkStatus(1, 2));
        const QByteArray id = QByteArray::number(transactionId);
        // The gun can reach its work status before the StartTransaction answer has been taken in.
        // Waiting for the batch id makes sure that a later RemoteStopTransaction with this id
        // finds the charge.
        ASSERT_TRUE(waitUntil([&] {
            tick();
            return gun(1)->batchId() == id;
        }));
    }
    // The network thread's pass: consumes the pile thread's update flags.
    void startPass()
    {
        // Set before the thread starts, or its loop could end at once. Call startPass once per
        // test: assigning to a std::thread that is still joinable terminates the program.
        m_pass = true;
        m_passThread = std::thread([this] {
            while (m_pass.load()) {
                Charge_RunStopThread *p = gun(0);
                // exchange reads and clears the flag in one step, so one raise runs one upgrade. A
                // flag raised again while the upgrade runs is kept for the next round.
                if (p->UpdateTimeoutFlag.exchange(0))
                    updateFirmware.upgrade(0);
                if (p->SignedUpdateTimeoutFlag.exchange(0))
                    updateFirmware.signedUpgrade(0);
                // the gun thread's pass, every few milliseconds of real time
                QThread::msleep(5);
            }
        });
    }
    // Also works when startPass was not called, as the thread is then not joinable. Otherwise the
    // join waits for an upgrade in progress to return.
    void stopPass()
    {
        m_pass = false;
        if (m_passThread.joinable())
            m_passThread.join();
    }
    // Stores the bytes as fw.tar in the served directory and returns the URL for it. The file is
    // truncated on opening, so a second call replaces the package behind the same URL.
    QString serve(const QByteArray &bytes)
    {
        QFile f(serverDir.filePath(QStringLiteral("fw.tar")));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        return QStringLiteral("ftp://%1:%2@127.0.0.1:%3/fw.tar").arg(kUser, kPassword).arg(server.port());
    }
    // Lists the status values in the order they were sent since line from. requestId ends up with
    // the id of the last report, or -1 if that one has none, and is left untouched when there are
    // no reports.
    QStringList reported(const QString &action, int from, int *requestId = nullptr) const
    {
        QStringList out;
        for (const QJsonObject &c : calls(action, from)) {
            const QJsonObject p = c.value(QStringLiteral("params")).toObject();
            out << p.value(QStringLiteral("status")).toString();
            if (requestId)
                *requestId = p.value(QStringLiteral("requestId")).toInt(-1);
        }
        return out;
    }
    // Index 0 is checked along with guns 1 to moduleGuns. When the guns differ, the result is
    // false for 0 as well as for 1, so neither answer can hide a half-finished change.
    bool allGunsOut(int value) const
    {
        for (int g = 0; g <= moduleGuns; ++g)
            if (g_SYS_QunPARAM[gunIndex(0, g)].Gun_Disable != value)
                return false;
        return true;
    }
    // The retrieve time lies 60 s in the past, so the download is due at once. The signature
    // covers the whole package and is made with the key of the certificate that is sent, so it
    // matches whichever signer is passed in.
    QJsonObject signedRequest(const QString &location, const KeyAndCert &by, const QByteArray &package, int requestId)
    {
        return QJsonObject{{"requestId", requestId},
                           {"firmware", QJsonObject{{"location", location},
                                                    {"retrieveDateTime", utcIn(-60)},
                                                    {"signingCertificate", QString::fromLatin1(by.certPem)},
                                                    {"signature", QString::fromLatin1(signFile(by, package))}}}};
    }

    static KeyAndCert *root, *otherCa, *signer, *foreignSigner, *expiredSigner;
    QTemporaryDir serverDir;
    FtpTestServer server;
    // Stays -1 until the exit seam is called, so -1 means no exit and 0 a finished install. It is
    // atomic because the upgrade runs on the pass thread while the test polls here.
    std::atomic<int> exitCode{-1};

private:
    std::atomic<bool> m_pass{false};
    std::thread m_passThread;
};

KeyAndCert *FirmwareMessages::root = nullptr;
KeyAndCert *FirmwareMessages::otherCa = nullptr;
KeyAndCert *FirmwareMessages::signer = nullptr;
KeyAndCert *FirmwareMessages::foreignSigner = nullptr;
KeyAndCert *FirmwareMessages::expiredSigner = nullptr;

TEST_F(FirmwareMessages, UpdateFirmwareSendsModuleImageThenInstalls)
{
    QByteArray f0(1500, '\0'); // three pages
    // The value is cut to one byte, so i = 20 gives 260 and is stored as 4. The 256 values all
    // differ before the pattern repeats.
    for (int i = 0; i < f0.size(); ++i)
        f0[i] = char(i * 13);
    const QString url = serve(makePackage(packageFiles(f0), *signer));
    startStation();
    // every page reaches the module before any file is installed
    std::atomic<int> pagesBeforeInstall{0};
    // A page counts only while the old program is still on disk. A count equal to the number of
    // pages sent then proves that the whole image went out before the program was replaced.
    module.setCommandHandler([&](const CcmModulePeer::Command &c) {
        if (c.code == 0x27 && tree->readFile(QStringLiteral("../ZUL/Pylonix")) == "old program")
            pagesBeforeInstall.fetch_add(1);
    });
    const int from = peer.lineCount();
    const QJsonObject answer =
        call(QStringLiteral("UpdateFirmware"), {{"location", url}, {"retrieveDate", utcIn(-60)}});
    EXPECT_EQ(answer.value(QStringLiteral("result")).toObject(), QJsonObject());
    // the pile object's tick takes every gun out of service
    ASSERT_TRUE(waitUntil([&] { return gun(0)->UpdateTimeoutFlag.load() == 1; }));
    EXPECT_TRUE(allGunsOut(1));
    // Started only now: with the pass running earlier, the flag could be cleared before the wait
    // above sees it, and the guns could not be checked ahead of the upgrade.
    startPass();
    ASSERT_TRUE(waitUntil([&] { return exitCode.load() == 0; }, 30000));
    EXPECT_EQ(module.countCommands(0x27), 3);
    EXPECT_EQ(pagesBeforeInstall.load(), 3);
    EXPECT_EQ(tree->readFile(QStringLiteral("../ZUL/lib/a.so")), "library a");
    EXPECT_EQ(tree->readFile(QStringLiteral("../ZUL/Pylonix")), "new program");
    // The exit code can be seen before the last report has reached the central system, so the
    // reports get a wait of their own.
    ASSERT_TRUE(waitUntil([&] { return reported(QStringLiteral("FirmwareStatusNotification"), from).size() >= 4; }));
    EXPECT_EQ(reported(QStringLiteral("FirmwareStatusNotification"), from),
              (QStringList{"Downloading", "Downloaded", "Installing", "Installed"}));
    // Each comparison adds 0 or 1, so this counts the RETR commands: the package must be fetched
    // once, not again for a later step.
    int retrieved = 0;
    for (const QJsonObject &c : server.commands())
        retrieved += c.value(QStringLiteral("cmd")).toString() == QLatin1String("RETR");
    EXPECT_EQ(retrieved, 1);
    expectAllValid();
}

TEST_F(FirmwareMessages, ModuleTransferFailureRestoresNothingOld)
{
    // an older backup that must not come back
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../back-up/Pylonix"), "ancient program"));
    // With a catalog beside it the backup is complete enough to be restored, so a wrong restore
    // would show as the ancient program in the check below.
    ASSERT_TRUE(tree->writeFile(QStringLiteral("../back-up/update.catalog"), "Pylonix\n"));
    const QString url = serve(makePackage(packageFiles(QByteArray(1500, 'x')), *signer));
    startStation();
    // The automatic answer is turned off so that the failing report from the handler is the only
    // reply to a page.
    module.setAutoAnswer(0x27, false);
    module.setCommandHandler([&](const CcmModulePeer::Command &c) {
        if (c.code != 0x27)
            return;
        // The first two bytes repeat bytes 8 and 9 of the page command, and the third carries the
        // result.
        QByteArray r(3, '\0');
        r[0] = c.payload.at(8);
        r[1] = c.payload.at(9);
        r[2] = char(2); // the module ends the transfer
        module.sendReport(0x28, r);
    });
    const int from = peer.lineCount();
    call(QStringLiteral("UpdateFirmware"), {{"location", url}, {"retrieveDate", utcIn(-60)}});
    startPass();
    ASSERT_TRUE(waitUntil([&] { return reported(QStringLiteral("FirmwareStatusNotification"), from).size() >= 4; }));
    EXPECT_EQ(reported(QStringLiteral("FirmwareStatusNotification"), from),
              (QStringList{"Downloading", "Downloaded", "Installing", "InstallationFailed"}));
    // Neither the new program nor the ancient backup may be here, and the library must not have
    // been added. The guns are back in service and the station has not exited.
    EXPECT_EQ(tree->readFile(QStringLiteral("../ZUL/Pylonix")), "old program");
    EXPECT_FALSE(QFileInfo::exists(tree->path(QStringLiteral("../ZUL/lib/a.so"))));
    EXPECT_TRUE(allGunsOut(0));
    EXPECT_EQ(exitCode.load(), -1);
    expectAllValid();
}

// The pass is not started in this test. A raised flag would stay at 1, so reading 0 after 20 s
// shows that the tick did not raise it during the charge.
TEST_F(FirmwareMessages, PlainUpdateWaitsForTheChargeToEnd)
{
    const QString url = serve(makePackage(packageFiles(), *signer));
    startStation();
    charge(77);
    const int from = peer.lineCount();
    call(QStringLiteral("UpdateFirmware"), {{"location", url}, {"retrieveDate", utcIn(-60)}});
    // many ticks of the pile object go by; nothing starts and nothing is reported
    letTimePass(20);
    EXPECT_EQ(gun(0)->UpdateTimeoutFlag.load(), 0);
    EXPECT_TRUE(allGunsOut(0));
    EXPECT_TRUE(reported(QStringLiteral("FirmwareStatusNotification"), from).isEmpty());
    ASSERT_EQ(status(call(QStringLiteral("RemoteStopTransaction"), QJsonObject{{"transactionId", 77}})), "Accepted");
    // The accepted stop alone is not the end of the charge; the gun's report follows, and then the
    // tick may start the update that has been waiting.
    report(1, 0, false);
    ASSERT_TRUE(waitUntil([&] { return gun(0)->UpdateTimeoutFlag.load() == 1; }, 30000));
    EXPECT_TRUE(allGunsOut(1));
}

TEST_F(FirmwareMessages, SignedUpdateFirmwareAnswersAndReports)
{
    const QByteArray package = makePackage(packageFiles(), *signer);
    const QString url = serve(package);
    startStation();
    heartbeat(); // security events go out once the link is running
    // The order of the checks shows in the answers: an expired certificate gives
    // InvalidCertificate and a security event even while busy, whereas a good one gives a plain
    // Rejected. The long location is one character over the limit: a URL of 40 gets "?" and 471
    // letters, 512 in all.
    struct Case {
        const char *name;
        QJsonObject request;
        bool busy;
        const char *answer;
        bool event;
    } cases[] = {
        {"empty location", signedRequest(QString(), *signer, package, 5), false, "Rejected", false},
        {"expired certificate while busy", signedRequest(url, *expiredSigner, package, 5), true, "InvalidCertificate",
         true},
        {"certificate of another CA", signedRequest(url, *foreignSigner, package, 5), false, "InvalidCertificate",
         true},
        {"busy", signedRequest(url, *signer, package, 5), true, "Rejected", false},
        {"location longer than 511 characters",
         signedRequest(url + QStringLiteral("?") + QString(511 - url.size(), QLatin1Char('a')), *signer, package, 5),
         false, "Rejected", false},
    };
    for (const Case &c : cases) {
        // Busy is played by the plain update's status, which shows that a running plain update
        // blocks a signed one too.
        updateFirmware.plainStatus.store(c.busy ? CUpdateFirmware::FW_Downloading : CUpdateFirmware::FW_Idle);
        const int from = peer.lineCount();
        EXPECT_EQ(status(call(QStringLiteral("SignedUpdateFirmware"), c.request)), c.answer) << c.name;
        if (c.event) {
            ASSERT_TRUE(waitUntil([&] { return !calls(QStringLiteral("SecurityEventNotification"), from).isEmpty(); }))
                << c.name;
            EXPECT_EQ(calls(QStringLiteral("SecurityEventNotification"), from)
                          .first()
                          .value(QStringLiteral("params"))
                          .toObject()
                          .value(QStringLiteral("type"))
                          .toString(),
                      QStringLiteral("InvalidFirmwareSigningCertificate"));
        } else {
            EXPECT_TRUE(calls(QStringLiteral("SecurityEventNotification"), from).isEmpty()) << c.name;
        }
        // A refused request must leave nothing behind: a certificate file or a retrieve time would
        // be a trace of a request that was turned down.
        EXPECT_FALSE(QFileInfo::exists(tree->path(QStringLiteral("../download/SigningCert.pem")))) << c.name;
        EXPECT_EQ(updateFirmware.signedRetrieveTime.load(), 0) << c.name;
    }
    updateFirmware.plainStatus.store(CUpdateFirmware::FW_Idle);

    // a bad signature first: reported, then Idle again and a new request taken
    QJsonObject bad = signedRequest(url, *signer, package, 8);
    // value() returns a copy, so the changed firmware object has to be inserted into the request
    // again. The signature is made with the right key over one extra byte: the certificate passes,
    // and the failure comes only after the download.
    QJsonObject fw = bad.value(QStringLiteral("firmware")).toObject();
    fw.insert(QStringLiteral("signature"), QString::fromLatin1(signFile(*signer, package + "x")));
    bad.insert(QStringLiteral("firmware"), fw);
    int from = peer.lineCount();
    EXPECT_EQ(status(call(QStringLiteral("SignedUpdateFirmware"), bad)), "Accepted");
    startPass();
    ASSERT_TRUE(waitUntil([&] {
        return reported(QStringLiteral("SignedFirmwareStatusNotification"), from).contains("InvalidSignature");
    }));
    // The InvalidSignature report can arrive before the status is back at Idle. Without this wait
    // the next request could still be refused as busy.
    ASSERT_TRUE(waitUntil([&] { return updateFirmware.GetSignedUpdateFirmwareStatus(false) == 0; }));
    EXPECT_TRUE(allGunsOut(0));

    from = peer.lineCount();
    QList<int> events;
    EXPECT_EQ(status(call(QStringLiteral("SignedUpdateFirmware"), signedRequest(url, *signer, package, 21))),
              "Accepted");
    // Read straight after the answer with no wait: the certificate and the request id are stored
    // by the time Accepted is sent. The status reports below must carry this same id.
    EXPECT_EQ(tree->readFile(QStringLiteral("../download/SigningCert.pem")), signer->certPem);
    EXPECT_EQ(g_SYS_pileparam[0].updateFirmwareRequestId, 21);
    ASSERT_TRUE(waitUntil([&] { return exitCode.load() == 0; }, 30000));
    ASSERT_TRUE(
        waitUntil([&] { return reported(QStringLiteral("SignedFirmwareStatusNotification"), from).size() >= 5; }));
    int requestId = 0;
    EXPECT_EQ(reported(QStringLiteral("SignedFirmwareStatusNotification"), from, &requestId),
              (QStringList{"Downloading", "Downloaded", "SignatureVerified", "Installing", "Installed"}));
    EXPECT_EQ(requestId, 21);
    QStringList types;
    ASSERT_TRUE(waitUntil([&] {
        // The list is built anew at each poll, or the events of earlier polls would be counted
        // twice.
        types.clear();
        for (const QJsonObject &c : calls(QStringLiteral("SecurityEventNotification"), from))
            types << c.value(QStringLiteral("params")).toObject().value(QStringLiteral("type")).toString();
        return types.size() >= 2;
    }));
    EXPECT_EQ(types, (QStringList{"FirmwareUpdated", "ResetOrReboot"}));
    expectAllValid();
}

// An UpdateFirmware location that does not fit its 511 characters is
// refused whole: a cut location names another file.
TEST_F(FirmwareMessages, UpdateFirmwareLocationLongerThanItsFieldIsRefused)
{
    startStation();
    const QString base = QStringLiteral("ftp://%1:%2@127.0.0.1:%3/fw.tar?").arg(kUser, kPassword).arg(server.port());
    // Padded to exactly 511 characters, the longest location that fits; the first request below
    // adds one more.
    const QString fits = base + QString(511 - base.size(), QLatin1Char('a'));
    const auto request = [&](const char *id, const QString &location) {
        // The message is written by hand so that the raw error code can be checked. The retrieve
        // date is an hour ahead, so no download falls due during the test. The three-string form
        // of arg fills all places in one pass, so a percent sign in the location would not be
        // replaced again.
        return QStringLiteral(R"([2,"%1","UpdateFirmware",{"location":"%2","retrieveDate":"%3"}])")
            .arg(QLatin1String(id), location, utcIn(3600))
            .toUtf8();
    };
    EXPECT_EQ(rawCalls({request("f1", fits + QLatin1Char('a'))}),
              QStringList{QStringLiteral("f1:PropertyConstraintViolation")});
    // Still zero, so the refused request has scheduled nothing. After the second one, whose empty
    // error code means a normal answer, the time is set and the location is kept in full.
    EXPECT_EQ(updateFirmware.retrieveTime.load(), 0);
    EXPECT_EQ(rawCalls({request("f2", fits)}), QStringList{QStringLiteral("f2:")});
    EXPECT_NE(updateFirmware.retrieveTime.load(), 0);
    EXPECT_EQ(updateFirmware.plainLocation(), fits.toUtf8());
}

// Unlike the plain update, a signed one that has to wait for a charge says so, and it must say so
// once and not at each tick.
TEST_F(FirmwareMessages, SignedUpdateReportsOneDownloadScheduledWhileCharging)
{
    const QByteArray package = makePackage(packageFiles(), *signer);
    const QString url = serve(package);
    startStation();
    charge(78);
    const int from = peer.lineCount();
    EXPECT_EQ(status(call(QStringLiteral("SignedUpdateFirmware"), signedRequest(url, *signer, package, 3))),
              "Accepted");
    ASSERT_TRUE(waitUntil([&] {
        return reported(QStringLiteral("SignedFirmwareStatusNotification"), from).contains("DownloadScheduled");
    }));
    letTimePass(20);
    // Comparing the whole list catches both a repeated notice and a download that began too early.
    EXPECT_EQ(reported(QStringLiteral("SignedFirmwareStatusNotification"), from), QStringList{"DownloadScheduled"});
    EXPECT_EQ(gun(0)->SignedUpdateTimeoutFlag.load(), 0);
    // a second request meanwhile is refused
    EXPECT_EQ(status(call(QStringLiteral("SignedUpdateFirmware"), signedRequest(url, *signer, package, 4))),
              "Rejected");
    ASSERT_EQ(status(call(QStringLiteral("RemoteStopTransaction"), QJsonObject{{"transactionId", 78}})), "Accepted");
    report(1, 0, false);
    // The pass is not running, so the flag stays raised for this check and no download follows.
    ASSERT_TRUE(waitUntil([&] { return gun(0)->SignedUpdateTimeoutFlag.load() == 1; }, 30000));
    expectAllValid();
}

TEST_F(FirmwareMessages, TriggeredFirmwareStatusSaysIdleAtRest)
{
    startStation();
    // Counted after the start, so only the report asked for by the trigger is looked at.
    const int from = peer.lineCount();
    EXPECT_EQ(status(call(QStringLiteral("TriggerMessage"), {{"requestedMessage", "FirmwareStatusNotification"}})),
              "Accepted");
    ASSERT_TRUE(waitUntil([&] { return !reported(QStringLiteral("FirmwareStatusNotification"), from).isEmpty(); }));
    EXPECT_EQ(reported(QStringLiteral("FirmwareStatusNotification"), from), QStringList{"Idle"});
    expectAllValid();
}
