// UpdateFirmware against the strict OCPP 2.0.1 central system with a
// manufacturer root, signing certificates and a foreign CA made by the test,
// and the FirmwareStatusNotifications of the updater's statuses in order.
#include "StrictLinkFixture.h"

#include "COcpp20PlatFormWriteThread.h"
#include "CUpdateFirmware.h"
#include "Ocpp201ChargingClient.h"
#include "Ocpp201Firmware.h"
#include "Ocpp201FirmwareLogRecords.h"
#include "TestCa.h"
#include "clients/ChargingClients.h"
#include "records/SysPileParam.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>

#include <memory>

namespace {

const char *const kCertFile = "../download/SigningCert.pem";
const char *const kSigFile = "../download/Signature.sig";
const char *const kRootFile = "../cert/RootCA_MF.pem";

QString utc(qint64 epochSecs)
{
    return QDateTime::fromSecsSinceEpoch(epochSecs, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddThh:mm:ssZ"));
}

void resetUpdater()
{
    updateFirmware.plainStatus.store(CUpdateFirmware::FW_Idle);
    updateFirmware.signedStatus.store(CUpdateFirmware::SFW_Idle);
    updateFirmware.signedRetrieveTime.store(0);
    updateFirmware.signedInstallTime.store(0);
    updateFirmware.scheduledNoticeSent.store(0);
    QMutexLocker lock(&updateFirmware.requestLock);
    updateFirmware.signedFirmwareLocation.clear();
    updateFirmware.signingCertificateFile.clear();
    updateFirmware.signatureFile.clear();
}

} // namespace

class FirmwareRequestTest : public StrictLinkFixture {
protected:
    void SetUp() override
    {
        StrictLinkFixture::SetUp();
        resetUpdater();
        g_SYS_pileparam[0].updateFirmwareType = 0;
        g_SYS_pileparam[0].updateFirmwareRequestId = 0;
        ocpp201RegisterFirmware();
        root = testsupport::makeCa("Maker Firmware Root");
        ASSERT_TRUE(tree->writeFile(QString::fromLatin1(kRootFile), root.certPem));
    }
    void TearDown() override
    {
        ChargingClients::setOcpp201(0, nullptr);
        StrictLinkFixture::TearDown();
        client.reset();
        COcpp20PlatFormReadThread::setRequestHandler(OCPP_201_CMD_UpdateFirmware, nullptr);
        COcpp20PlatFormWriteThread::setAnswerEncoder(OCPP_201_CMD_UpdateFirmware, nullptr);
        COcpp20PlatFormReadThread::setAnswerHandler(OCPP_201_CMD_FirmwareStatusNotification, nullptr);
        COcpp20PlatFormWriteThread::setStationEncoder(OCPP_201_CMD_FirmwareStatusNotification, nullptr);
        resetUpdater();
        g_SYS_pileparam[0].updateFirmwareType = 0;
        g_SYS_pileparam[0].SYS_officetime = 0;
    }
    // Connected and logged in, the updater's posts reaching this send thread.
    void start()
    {
        startStrict();
        client = std::make_unique<Ocpp201ChargingClient>(*writer);
        ChargingClients::setOcpp201(0, client.get());
    }
    QString signing(const testsupport::KeyAndCert &ca, qint64 from = testsupport::kValidFrom,
                    qint64 until = testsupport::kValidUntil)
    {
        testsupport::CertSpec spec = testsupport::CertSpec::named("Firmware Signer");
        spec.notBefore = from;
        spec.notAfter = until;
        return QString::fromLatin1(testsupport::issueSigning(ca, spec).certPem);
    }
    QJsonObject request(int requestId, const QString &cert, const QString &signature,
                        const QString &location = QStringLiteral("ftp://fw:fw-pw@127.0.0.1/fw/upgrade.tar"),
                        const QString &retrieve = QString(), const QString &install = QString())
    {
        QJsonObject fw{{"location", location}, {"retrieveDateTime", retrieve.isEmpty() ? now() : retrieve}};
        if (!install.isEmpty())
            fw.insert(QStringLiteral("installDateTime"), install);
        if (!cert.isNull())
            fw.insert(QStringLiteral("signingCertificate"), cert);
        if (!signature.isNull())
            fw.insert(QStringLiteral("signature"), signature);
        QJsonObject r{{"requestId", requestId}, {"firmware", fw}};
        return r;
    }
    QString updateFirmwareCall(const QJsonObject &params)
    {
        QString why;
        const QJsonObject r = strict.call(QStringLiteral("UpdateFirmware"), params, e2e::kCallWaitMs, &why);
        EXPECT_FALSE(r.isEmpty()) << why.toStdString();
        return r.value(QStringLiteral("status")).toString();
    }
    QString now() { return utc(jumpClock.nowMs() / 1000); }
    QStringList notices(int from = 0) const { return reports(QStringLiteral("FirmwareStatusNotification"), from); }
    // A triggered notification flushes what went before it.
    QStringList noticesAfterTrigger(int from)
    {
        const int n = notices(from).size();
        writer->OCPP20_TriggerSignal_Post(0, OCPP_201_CMD_FirmwareStatusNotification);
        EXPECT_TRUE(waitReports(QStringLiteral("FirmwareStatusNotification"), n + 1, from));
        return notices(from);
    }

    testsupport::KeyAndCert root;
    std::unique_ptr<Ocpp201ChargingClient> client;
};

// Requests that are refused before any file is written: nothing handed over,
// no DownloadScheduled; a refused certificate leaves "../download" as it was.
TEST_F(FirmwareRequestTest, RefusedRequestsHandNothingOver)
{
    const QString valid = signing(root);
    const testsupport::KeyAndCert foreign = testsupport::makeCa("Foreign CA");
    const qint64 nowSecs = jumpClock.nowMs() / 1000;
    const QString later = utc(nowSecs + 3600);
    ASSERT_TRUE(tree->writeFile(QString::fromLatin1(kCertFile), "earlier certificate"));
    ASSERT_TRUE(tree->writeFile(QString::fromLatin1(kSigFile), "earlier signature"));
    start();
    const int from = strict.lineCount();
    struct Case {
        const char *what;
        QString cert;
        QString signature;
        QString location;
        bool busy;
        bool removeRoot;
        const char *status;
    } cases[] = {
        {"no certificate", QString(), QStringLiteral("c2ln"), QString(), false, false, "Rejected"},
        {"no signature", valid, QString(), QString(), false, false, "Rejected"},
        {"busy updater", valid, QStringLiteral("c2ln"), QString(), true, false, "Rejected"},
        {"location does not parse", valid, QStringLiteral("c2ln"), QStringLiteral("no location"), false, false,
         "Rejected"},
        {"expired", signing(root, testsupport::kValidFrom, nowSecs - 86400), QStringLiteral("c2ln"), QString(), false,
         false, "InvalidCertificate"},
        {"not yet valid", signing(root, nowSecs + 86400), QStringLiteral("c2ln"), QString(), false, false,
         "InvalidCertificate"},
        {"foreign CA", signing(foreign), QStringLiteral("c2ln"), QString(), false, false, "InvalidCertificate"},
        {"root file missing", valid, QStringLiteral("c2ln"), QString(), false, true, "InvalidCertificate"},
    };
    int id = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.busy)
            updateFirmware.signedStatus.store(CUpdateFirmware::SFW_Downloading);
        if (c.removeRoot) {
            ASSERT_TRUE(QFile::remove(tree->path(QString::fromLatin1(kRootFile))));
        }
        const QJsonObject params =
            c.location.isEmpty() ? request(++id, c.cert, c.signature, QStringLiteral("ftp://127.0.0.1/fw.tar"), later)
                                 : request(++id, c.cert, c.signature, c.location, later);
        EXPECT_EQ(updateFirmwareCall(params), QString::fromLatin1(c.status));
        EXPECT_EQ(updateFirmware.signedRetrieveTime.load(), 0) << "nothing handed over";
        EXPECT_TRUE(updateFirmware.signedLocation().isEmpty());
        EXPECT_EQ(tree->readFile(QString::fromLatin1(kCertFile)), QByteArray("earlier certificate"));
        EXPECT_EQ(tree->readFile(QString::fromLatin1(kSigFile)), QByteArray("earlier signature"));
        EXPECT_EQ(g_SYS_pileparam[0].updateFirmwareType.load(), 0);
        updateFirmware.signedStatus.store(CUpdateFirmware::SFW_Idle);
        if (c.removeRoot) {
            ASSERT_TRUE(tree->writeFile(QString::fromLatin1(kRootFile), root.certPem));
        }
    }
    // no DownloadScheduled: the first notification is the one asked for
    EXPECT_EQ(noticesAfterTrigger(from), QStringList{"Idle -"});

    // a missing requestId is the schema's: CALLERROR, nothing judged
    const int at = strict.lineCount();
    QJsonObject noId = request(1, valid, QStringLiteral("c2ln"));
    noId.remove(QStringLiteral("requestId"));
    ASSERT_TRUE(strict.raw(QStringLiteral(R"([2,"no-id","UpdateFirmware",%1])")
                               .arg(QString::fromUtf8(QJsonDocument(noId).toJson(QJsonDocument::Compact)))));
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const QJsonObject &e : strict.events(at))
                if (e.value(QStringLiteral("data")).toString().startsWith(QLatin1String(R"([4,"no-id")")))
                    return true;
            return false;
        },
        10000))
        << strict.transcript();
    EXPECT_EQ(updateFirmware.signedRetrieveTime.load(), 0);
    expectNoComplaints({QStringLiteral("no-id")});
}

// A valid request: both files byte-exact, the updater's location, times
// (office-time offset applied) and paths set, its id reported.
TEST_F(FirmwareRequestTest, AcceptedRequestIsHandedToTheUpdater)
{
    g_SYS_pileparam[0].SYS_officetime = 480;
    const QString cert = signing(root);
    const QString signature = QStringLiteral("U2lnbmF0dXJlIGJ5dGVzIGFzIHNlbnQ=");
    const qint64 nowSecs = jumpClock.nowMs() / 1000;
    start();
    const int from = strict.lineCount();
    // retrieve time already passed: no DownloadScheduled
    const QJsonObject params = request(7, cert, signature, QStringLiteral("ftps://fw:pw@127.0.0.1:2121/fw/up.tar"),
                                       utc(nowSecs - 480 * 60 - 60), utc(nowSecs + 7200));
    EXPECT_EQ(updateFirmwareCall(params), QStringLiteral("Accepted"));
    EXPECT_EQ(tree->readFile(QString::fromLatin1(kCertFile)), cert.toUtf8());
    EXPECT_EQ(tree->readFile(QString::fromLatin1(kSigFile)), signature.toUtf8());
    EXPECT_EQ(updateFirmware.signedLocation(), QByteArray("ftps://fw:pw@127.0.0.1:2121/fw/up.tar"));
    EXPECT_EQ(updateFirmware.signedRetrieveTime.load(), nowSecs - 60);
    EXPECT_EQ(updateFirmware.signedInstallTime.load(), nowSecs + 7200 + 480 * 60);
    {
        QMutexLocker lock(&updateFirmware.requestLock);
        EXPECT_EQ(updateFirmware.signingCertificateFile, QString::fromLatin1(kCertFile));
        EXPECT_EQ(updateFirmware.signatureFile, QString::fromLatin1(kSigFile));
    }
    EXPECT_EQ(g_SYS_pileparam[0].updateFirmwareType.load(), 2);
    EXPECT_EQ(g_SYS_pileparam[0].updateFirmwareRequestId.load(), 7);
    EXPECT_EQ(noticesAfterTrigger(from), QStringList{"Idle 7"});

    // a request while that one waits for the updater: busy
    EXPECT_EQ(updateFirmwareCall(request(8, cert, signature)), QStringLiteral("Rejected"));
    EXPECT_EQ(g_SYS_pileparam[0].updateFirmwareRequestId.load(), 7);
    expectNoComplaints();
}

// A retrieve time ahead: the answer, then exactly one DownloadScheduled
// with the request's id.
TEST_F(FirmwareRequestTest, FutureRetrieveTimeIsAnnouncedOnceAfterTheAnswer)
{
    const qint64 nowSecs = jumpClock.nowMs() / 1000;
    start();
    const int from = strict.lineCount();
    EXPECT_EQ(updateFirmwareCall(request(21, signing(root), QStringLiteral("c2ln"),
                                         QStringLiteral("ftp://127.0.0.1/fw.tar"), utc(nowSecs + 600))),
              QStringLiteral("Accepted"));
    ASSERT_TRUE(waitReports(QStringLiteral("FirmwareStatusNotification"), 1, from));
    // The frames in the order they arrived: the peer's own result and call
    // events may swap when both frames come in one read.
    int answerAt = -1, noticeAt = -1;
    const QList<QJsonObject> events = strict.events(from);
    for (int i = 0; i < events.size(); ++i) {
        const QJsonObject &e = events.at(i);
        if (e.value(QStringLiteral("event")).toString() != QLatin1String("in"))
            continue;
        const QString data = e.value(QStringLiteral("data")).toString();
        if (answerAt < 0 && data.startsWith(QLatin1String("[3,")))
            answerAt = i;
        if (noticeAt < 0 && data.startsWith(QLatin1String("[2,"))
            && data.contains(QLatin1String("\"FirmwareStatusNotification\"")))
            noticeAt = i;
    }
    EXPECT_GE(answerAt, 0);
    EXPECT_LT(answerAt, noticeAt);
    EXPECT_EQ(noticesAfterTrigger(from), (QStringList{"DownloadScheduled 21", "Idle 21"}));
    expectNoComplaints();
}

// Statuses are never merged: three stored within one pass all go, in order;
// three posted while the central system holds its answer go after it, in
// order; a 17th posted while 16 wait drops the oldest waiting one; statuses
// posted while logged out go, in order, once the login is accepted again
// (a reconnection does not clear them).
TEST_F(FirmwareRequestTest, EveryStatusIsReportedInOrder)
{
    g_SYS_pileparam[0].updateFirmwareType = 2;
    g_SYS_pileparam[0].updateFirmwareRequestId = 61;
    start();
    const QString action = QStringLiteral("FirmwareStatusNotification");
    using U = CUpdateFirmware;
    int from = strict.lineCount();
    updateFirmware.SetSignedUpdateFirmwareStatus(U::SFW_Downloading);
    updateFirmware.SetSignedUpdateFirmwareStatus(U::SFW_Downloaded);
    updateFirmware.SetSignedUpdateFirmwareStatus(U::SFW_SignatureVerified);
    ASSERT_TRUE(waitReports(action, 3, from));
    EXPECT_EQ(notices(from), (QStringList{"Downloading 61", "Downloaded 61", "SignatureVerified 61"}));

    // held answers; the held one is sent again after its wait, then answered
    const int nonFinal[] = {U::SFW_Downloaded, U::SFW_Downloading,      U::SFW_DownloadPaused,
                            U::SFW_Installing, U::SFW_InstallScheduled, U::SFW_SignatureVerified};
    const char *const names[] = {"Downloaded", "Downloading",      "DownloadPaused",
                                 "Installing", "InstallScheduled", "SignatureVerified"};
    for (int waiting : {3, 17}) {
        SCOPED_TRACE(waiting);
        ASSERT_TRUE(writer->waitStatusesSent(OCPP_201_CMD_FirmwareStatusNotification, 1000));
        ASSERT_TRUE(strict.noReply(action));
        from = strict.lineCount();
        updateFirmware.SetSignedUpdateFirmwareStatus(U::SFW_Installing);
        ASSERT_TRUE(waitReports(action, 1, from));
        QStringList posted;
        for (int i = 0; i < waiting; ++i) {
            updateFirmware.SetSignedUpdateFirmwareStatus(uint8_t(nonFinal[i % 6]));
            posted << QStringLiteral("%1 61").arg(QLatin1String(names[i % 6]));
        }
        EXPECT_EQ(writer->waitingStatuses(OCPP_201_CMD_FirmwareStatusNotification), qMin(waiting, 16) + 1);
        ASSERT_TRUE(strict.reply(action, QJsonObject()));
        jumpClock.advanceMs(60000); // the held one's wait ends; it goes again and is answered
        const QStringList expected = QStringList{"Installing 61"} + posted.mid(qMax(0, waiting - 16));
        ASSERT_TRUE(waitReports(action, expected.size(), from)) << notices(from).join(',').toStdString();
        ASSERT_TRUE(writer->waitStatusesSent(OCPP_201_CMD_FirmwareStatusNotification, 1000));
        EXPECT_EQ(notices(from), expected);
    }

    // logged out: kept, and sent in order after the next accepted login
    from = strict.lineCount();
    writer->setloginSignal(0);
    updateFirmware.SetSignedUpdateFirmwareStatus(U::SFW_Downloading);
    updateFirmware.SetSignedUpdateFirmwareStatus(U::SFW_Downloaded);
    writer->OCPP20_Signa_ALLClear(); // what a reconnection does
    updateFirmware.SetSignedUpdateFirmwareStatus(U::SFW_InstallScheduled);
    EXPECT_FALSE(waitUntil([&] { return !notices(from).isEmpty(); }, 300));
    EXPECT_EQ(writer->waitingStatuses(OCPP_201_CMD_FirmwareStatusNotification), 3);
    loginAccepted();
    ASSERT_TRUE(waitReports(action, 3, from));
    EXPECT_EQ(notices(from), (QStringList{"Downloading 61", "Downloaded 61", "InstallScheduled 61"}));
    expectNoComplaints();
}

// Before any update "Idle" without requestId; after an update that ended
// with InvalidSignature, that status, then "Idle" with the update's id.
TEST_F(FirmwareRequestTest, ReportedFinalStatusReturnsToIdle)
{
    start();
    EXPECT_EQ(noticesAfterTrigger(0), QStringList{"Idle -"});
    g_SYS_pileparam[0].updateFirmwareType = 2;
    g_SYS_pileparam[0].updateFirmwareRequestId = 44;
    const int from = strict.lineCount();
    updateFirmware.SetSignedUpdateFirmwareStatus(CUpdateFirmware::SFW_InvalidSignature);
    ASSERT_TRUE(waitReports(QStringLiteral("FirmwareStatusNotification"), 1, from));
    EXPECT_EQ(noticesAfterTrigger(from), (QStringList{"InvalidSignature 44", "Idle 44"}));
    EXPECT_TRUE(updateFirmware.idle());
    expectNoComplaints();
}

TEST(Ocpp201FirmwareStatus, ConversionOfBothUpdaterKinds)
{
    // updater status -> text, kind 1 (plain) and kind 2 (signed)
    const char *const table[14][2] = {
        {"Idle", "Idle"},
        {"Downloaded", "Downloaded"},
        {"DownloadFailed", "DownloadFailed"},
        {"Downloading", "Downloading"},
        {"Idle", "DownloadScheduled"},
        {"InstallationFailed", "DownloadPaused"},
        {"Installing", "InstallationFailed"},
        {"Installed", "Installing"},
        {"Idle", "Installed"},
        {"Idle", "InstallRebooting"},
        {"InstallRebooting", "InstallScheduled"},
        {"Idle", "InstallVerificationFailed"},
        {"Idle", "InvalidSignature"},
        {"Idle", "SignatureVerified"},
    };
    for (int code = 0; code < 14; ++code)
        for (int kind = 1; kind <= 2; ++kind)
            EXPECT_STREQ(ocpp201fw::firmwareStatusText(
                             COcpp20PlatFormWriteThread::transferOCPP16ToOCPP20_updateFirmwareStatus(kind, code)),
                         table[code][kind - 1])
                << "kind " << kind << " code " << code;
    for (int kind : {0, 3})
        EXPECT_STREQ(ocpp201fw::firmwareStatusText(
                         COcpp20PlatFormWriteThread::transferOCPP16ToOCPP20_updateFirmwareStatus(kind, 1)),
                     "Idle");
    EXPECT_STREQ(
        ocpp201fw::firmwareStatusText(COcpp20PlatFormWriteThread::transferOCPP16ToOCPP20_updateFirmwareStatus(2, 14)),
        "Idle");
}
