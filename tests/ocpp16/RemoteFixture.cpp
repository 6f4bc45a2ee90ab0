/*
 * Prepares pile 0 for tests in which the central system sends requests. SetUp fills slots 0 to 2
 * of the shared global tables and installs the request handlers; TearDown empties the thread slots
 * and removes handlers. In between, startLoggedIn brings the station online, setGun writes the
 * record a request will find, and call pairs a request with its answer by tag.
 */
#include "RemoteFixture.h"

#include "CDb.h"
#include "Ocpp16RemoteRequests.h"
#include "Ocpp16RemoteStartProfile.h"
#include "gun/Charge_RunStopThread.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/ThreadSlots.h"

void RemoteFixture::SetUp()
{
    ClientFixture::SetUp();
    CDb::initGun_SYS_PARAMDb();
    CDb::initOcppAuthorizationDb();
    for (int g = 0; g < 3; ++g) {
        gunThreads[g] = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
        Charge_RunStop_Thread[gunIndex(0, g)] = gunThreads[g];
        g_SYS_QunPARAM[gunIndex(0, g)] = _SYS_Qun_PARAM();
        CDb::loadGun_SYS_PARAM(g, 0, g_SYS_QunPARAM[gunIndex(0, g)]);
        g_SYS_pileData[0].Remote_boot[g] = 0;
        std::memset(g_SYS_pileData[0].Remote_idTag[g], 0, ID_TOKEN_SIZE);
    }
    ocpp::setGunStateSource(&gunSource);
    ocpp16::registerRemoteRequests();
}

void RemoteFixture::TearDown()
{
    // The base goes first, while the gun threads and request handlers it may still reach exist.
    ClientFixture::TearDown();
    for (int a : {OCPP16_ChangeAvailability, OCPP16_ChangeConfiguration, OCPP16_ClearCache, OCPP16_GetConfiguration,
                  OCPP16_RemoteStartTransaction, OCPP16_RemoteStopTransaction, OCPP16_Reset, OCPP16_UnlockConnector,
                  OCPP16_TriggerMessage}) {
        COcpp16PlatFormReadThread::setRequestHandler(a, nullptr);
        COcpp16PlatFormWritThread::setAnswerEncoder(a, nullptr);
    }
    ocpp16::setRemoteStartProfileStore(nullptr);
    for (int g = 0; g < 3; ++g) {
        // The slot is emptied before the delete, so a lookup in the table never finds a freed
        // thread.
        Charge_RunStop_Thread[gunIndex(0, g)] = nullptr;
        delete gunThreads[g];
        g_SYS_QunPARAM[gunIndex(0, g)] = _SYS_Qun_PARAM();
        g_SYS_pileData[0].Remote_boot[g] = 0;
    }
}

void RemoteFixture::startLoggedIn()
{
    // A fatal failure in here ends only this function; the calling test goes on unless it checks
    // for one.
    ASSERT_NO_FATAL_FAILURE(startAll());
    script(
        R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted","currentTime":"$now","interval":300}})");
    bootAndLogin();
}

QJsonObject RemoteFixture::call(const QString &action, const QJsonObject &params)
{
    const QString tag = QStringLiteral("t%1").arg(++callTag);
    const QJsonObject cmd{{"cmd", "call"}, {"action", action}, {"params", params}, {"tag", tag}};
    // Counted before the send, so an answer that arrives before the wait begins is still found.
    const int from = peer.lineCount();
    EXPECT_TRUE(peer.sendLine(QJsonDocument(cmd).toJson(QJsonDocument::Compact)));
    const int at = peer.waitForLine(
        [&](const QByteArray &l) {
            const QJsonObject o = QJsonDocument::fromJson(l).object();
            const QString e = o.value(QStringLiteral("event")).toString();
            return (e == QLatin1String("result") || e == QLatin1String("callFailed"))
                   && o.value(QStringLiteral("tag")).toString() == tag;
        },
        kPeerWaitMs, from);
    EXPECT_GE(at, 0) << "no answer to " << action.toStdString();
    return line(at);
}

void RemoteFixture::setGun(int gun, int workStatus, const QByteArray &batchId)
{
    gunThreads[gun]->updateGunData([&](Gun_Data_struct &d) {
        d.Work_Status = uint8_t(workStatus);
        // Clearing the whole field keeps the tail of an older id out: AB over WXYZ gives AB, not
        // ABYZ. The new id must fit the field.
        std::memset(d.BatchID, 0, sizeof d.BatchID);
        std::memcpy(d.BatchID, batchId.constData(), size_t(batchId.size()));
    });
}
