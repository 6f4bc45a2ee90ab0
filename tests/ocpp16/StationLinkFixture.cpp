#include "StationLinkFixture.h"

#include "CDb.h"
#include "FreePort.h"
#include "Ocpp16ChargingClient.h"
#include "ccm/CCM_ReadThread.h"
#include "ccm/CCM_Socket.h"
#include "ccm/CCM_WriteThread.h"
#include "ccm/CcmLog.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "gun/ChargingPileSettings.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/ListenPorts.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using testsupport::CcmModulePeer;

constexpr uint8_t kCmdStartStop = 0x09;
constexpr uint8_t kCmdVinAck = 0x17;
constexpr uint8_t kRepRealData = 0x12;
constexpr uint8_t kRepCardSwipe = 0x16;
constexpr uint8_t kRepVehicleId = 0x18;
constexpr uint8_t kRepPileInfo = 0x48;

quint16 freeModulePort() { return testsupport::freePort(); }

// What the module reports of each gun, repeated by the report loop.
struct ModuleGun {
    uint8_t status = 0;
    bool plugged = false;
    int16_t code = 0;
    int startingReports = -1; // reports of "starting" sent before the vehicle is named; -1 none due
};
// A module stays "starting" for a while before it names the vehicle, as a
// real one does: the station waits to see "starting" before it waits for the
// vehicle, and it acknowledges the vehicle at once.
constexpr int kStartingReports = 30;
struct ModuleValues {
    uint16_t voltage = 0;
    int16_t current = 0;
    uint32_t meterWh = 250000;
    QByteArray block;
};
std::mutex g_moduleLock;
ModuleGun g_moduleGuns[MAX_GUNS + 1];
ModuleValues g_moduleValues[MAX_GUNS + 1];
// Guns the module keeps quiet about; a report is sent under the lock, so
// none of a gun goes out once the gun is quiet.
std::mutex g_quietLock;
bool g_quiet[MAX_GUNS + 1];

QByteArray realData(int gun)
{
    CcmModulePeer::RealData d;
    {
        std::lock_guard<std::mutex> lock(g_moduleLock);
        const ModuleGun &m = g_moduleGuns[gun];
        d.status = m.status;
        d.plugged = m.plugged;
        d.code = m.code;
        const ModuleValues &v = g_moduleValues[gun];
        d.voltage = v.voltage;
        d.current = v.current;
        d.meterWh = v.meterWh;
        d.block = v.block;
    }
    d.gun = uint8_t(gun);
    d.soc = 40;
    return CcmModulePeer::realDataPayload(d);
}

void sendUnlessQuiet(CcmModulePeer &module, int gun)
{
    std::lock_guard<std::mutex> lock(g_quietLock);
    if (!g_quiet[gun])
        module.sendReport(kRepRealData, realData(gun));
}

const QString kAuthDb = QStringLiteral("reservation-direct");

} // namespace

void HoldableClock::sleepMs(quint32 ms)
{
    if (!m_held.load())
        advanceMs(ms);
    // a moment of real time for the other threads, as a real pause gives them
    QThread::msleep(ms < 5 ? ms : 5);
}

void StationLinkFixture::SetUp()
{
    RemoteFixture::SetUp();
    heldScope = std::make_unique<testsupport::ScopedClock>(clock);
    CDb::initAllDb();
    tree->writeFile(QStringLiteral("../setting/sys_standard.ini"), "");
    ChargingPileSettings s;
    s.gunCount = moduleGuns;
    setChargingPileSettings(0, s);
    g_SYS_pileparam[0].CanAcceptReservations = 1;
    for (int g = 3; g <= moduleGuns; ++g) {
        m_moreGuns.push_back(new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g)));
        Charge_RunStop_Thread[gunIndex(0, g)] = m_moreGuns.back();
        g_SYS_QunPARAM[gunIndex(0, g)] = _SYS_Qun_PARAM();
        CDb::loadGun_SYS_PARAM(g, 0, g_SYS_QunPARAM[gunIndex(0, g)]);
    }
    {
        std::lock_guard<std::mutex> lock(g_moduleLock);
        for (ModuleGun &g : g_moduleGuns)
            g = ModuleGun();
        for (ModuleValues &v : g_moduleValues)
            v = ModuleValues();
    }
    {
        std::lock_guard<std::mutex> lock(g_quietLock);
        for (bool &q : g_quiet)
            q = false;
    }
    CCMheartBeat_LossCnt.store(0);
    CCM_Socket::closeAll(0);
    modulePort = freeModulePort();
    tcu::setListenPort(tcu::ListenPort::CcmDc, modulePort);
    ccm::setLogSink([](const QString &, int, const QString &, const QString &, const QString &) {});
}

void StationLinkFixture::TearDown()
{
    // A test that failed while it held the clock leaves it held: the threads'
    // waits would never end.
    clock.hold(false);
    // gun threads first: a running step reads the module link and the client
    if (m_gunsRunning) {
        for (int g = 0; g <= moduleGuns; ++g)
            gun(g)->requestInterruption();
        for (int g = 0; g <= moduleGuns; ++g)
            gun(g)->wait();
    }
    m_keepAlive.store(false);
    if (m_keepThread.joinable())
        m_keepThread.join();
    module.setCommandHandler(nullptr);
    if (ccmReader)
        ccmReader->requestInterruption();
    if (ccmWriter)
        ccmWriter->requestInterruption();
    module.close();
    delete ccmReader;
    delete ccmWriter;
    CCM_RThread[0] = nullptr;
    CCM_WThread[0] = nullptr;
    CCM_Socket::closeAll(0);
    tcu::setListenPort(tcu::ListenPort::CcmDc, 0);
    ccm::setLogSink(nullptr);
    ChargingClients::setOcpp16(0, nullptr);
    clearRequestHandlers();
    // The station's log thread does not run here: the rows these tests queued
    // go to this test's log database, so later tests find room in the queue.
    for (int i = 0; i < 10 && CDb::logQueueCount() > 0; ++i)
        CDb::DequeueLogDataAndInsertLogDb();
    // back to the base fixture's clock while its threads still run
    heldScope.reset();
    RemoteFixture::TearDown();
    for (Charge_RunStopThread *t : m_moreGuns)
        delete t;
    m_moreGuns.clear();
    for (int g = 3; g <= MAX_GUNS; ++g) {
        Charge_RunStop_Thread[gunIndex(0, g)] = nullptr;
        g_SYS_QunPARAM[gunIndex(0, g)] = _SYS_Qun_PARAM();
    }
    chargingClient.reset();
    setChargingPileSettings(0, ChargingPileSettings());
    g_SYS_pileparam[0].CanAcceptReservations = 0;
    g_SYS_pileData[0].CCM_Network_Status = 0;
    for (int s = 0; s < PILE_SLOTS; ++s) {
        g_SYS_pileData[0].Received_cardStartup[s].store(0);
        std::memset(g_SYS_pileData[0].Received_cardNumber[s], 0, ID_TOKEN_SIZE);
    }
}

void StationLinkFixture::clearRequestHandlers()
{
    for (int a : {OCPP16_GetLocalListVersion, OCPP16_SendLocalList, OCPP16_CancelReservation, OCPP16_ReserveNow}) {
        COcpp16PlatFormReadThread::setRequestHandler(a, nullptr);
        COcpp16PlatFormWritThread::setAnswerEncoder(a, nullptr);
    }
}

void StationLinkFixture::startStation()
{
    const int loginFrom = peer.lineCount();
    startLoggedIn();
    chargingClient = std::make_unique<Ocpp16ChargingClient>(*writer);
    ChargingClients::setOcpp16(0, chargingClient.get());

    ccmWriter = new CCM_WriteThread(0, QStringLiteral("ccm-writer"));
    CCM_WThread[0] = ccmWriter;
    ccmWriter->start();
    ccmReader = new CCM_ReadThread(0, QStringLiteral("ccm-reader"));
    CCM_RThread[0] = ccmReader;
    ccmReader->start();
    ASSERT_TRUE(module.connectTo(modulePort, 5000));
    ASSERT_TRUE(waitUntil([] { return g_SYS_pileData[0].CCM_Network_Status.load() == 1; }));
    moduleAnswers();
    // the module reports every gun all the time, as a real one does
    m_keepAlive.store(true);
    m_keepThread = std::thread([this] {
        while (m_keepAlive.load()) {
            for (int g = 1; g <= moduleGuns; ++g) {
                sendUnlessQuiet(module, g);
                bool nameVehicle = false;
                {
                    std::lock_guard<std::mutex> lock(g_moduleLock);
                    ModuleGun &m = g_moduleGuns[g];
                    if (m.status == 1 && m.startingReports >= 0 && ++m.startingReports >= kStartingReports
                        && gun(g)->CCM_Charging_Stus.load() == 1) {
                        m.startingReports = -1;
                        nameVehicle = true;
                    }
                }
                if (nameVehicle)
                    module.sendReport(kRepVehicleId, CcmModulePeer::vehicleIdPayload(uint8_t(g), vehicleId));
            }
            // a real module's pace: a round of reports every few milliseconds
            QThread::msleep(10);
        }
    });
    for (int g = 1; g <= moduleGuns; ++g)
        report(g, 0, false);
    // The module's defaults equal a fresh record, so report() can return
    // before the report is handled; a gun started without fresh data would
    // take the station-wide data-loss count left by the previous test and
    // report a fault for a moment.
    for (int g = 1; g <= moduleGuns; ++g)
        ASSERT_TRUE(waitUntil([this, g] { return gun(g)->gunDataCopy().R_DataFresh != 0; }))
            << "gun " << g << " never received the module's report";
    for (int g = 0; g <= moduleGuns; ++g)
        gun(g)->start();
    m_gunsRunning = true;
    for (int g = 1; g <= moduleGuns; ++g)
        ASSERT_TRUE(waitWorkStatus(g, 0));
    // The statuses the login sends for every connector are out, so a test's
    // own statuses are the only ones after this.
    for (int c = 0; c <= moduleGuns; ++c)
        ASSERT_TRUE(waitUntil([&] { return !statusesOf(c, loginFrom).isEmpty(); }))
            << "connector " << c << " never reported after the login";
}

Charge_RunStopThread *StationLinkFixture::gun(int g) const
{
    return g >= 0 && g <= MAX_GUNS ? Charge_RunStop_Thread[gunIndex(0, g)] : nullptr;
}

void StationLinkFixture::setModuleValues(int gun, uint16_t voltage, int16_t current, uint32_t meterWh,
                                         const QByteArray &block)
{
    std::lock_guard<std::mutex> lock(g_moduleLock);
    g_moduleValues[gun] = ModuleValues{voltage, current, meterWh, block};
}

void StationLinkFixture::moduleAnswers()
{
    // A start makes the module start, name the vehicle and, once the station
    // acknowledged the vehicle, charge; a stop ends the charge.
    module.setCommandHandler([this](const CcmModulePeer::Command &c) {
        if (c.payload.isEmpty())
            return;
        const int gun = uint8_t(c.payload.at(0));
        if (gun < 1 || gun > moduleGuns)
            return;
        {
            std::lock_guard<std::mutex> lock(g_moduleLock);
            ModuleGun &m = g_moduleGuns[gun];
            if (c.code == kCmdStartStop && c.payload.size() >= 12) {
                if (uint8_t(c.payload.at(11)) != 0) {
                    m.status = stopLeavesStopped && m.status == 2 ? 3 : 0;
                    m.startingReports = -1;
                } else if (uint8_t(c.payload.at(1)) != 0 && m.plugged && m.status == 0) {
                    m.status = 1;
                    m.startingReports = 0;
                }
            } else if (c.code == kCmdVinAck && m.status == 1) {
                m.status = 2;
            }
        }
        sendUnlessQuiet(module, gun);
    });
}

void StationLinkFixture::report(int gun, uint8_t status, bool plugged, int16_t code)
{
    {
        std::lock_guard<std::mutex> lock(g_moduleLock);
        g_moduleGuns[gun] = ModuleGun{status, plugged, code};
    }
    module.sendReport(kRepRealData, realData(gun));
    Charge_RunStopThread *t = this->gun(gun);
    ASSERT_TRUE(waitUntil([&] {
        return t->CCM_Charging_Stus.load() == status && (t->gunDataCopy().R_GunLink != 0) == plugged;
    })) << "gun "
        << gun << " never showed the module's report: status " << int(t->CCM_Charging_Stus.load()) << ", plugged "
        << int(t->gunDataCopy().R_GunLink) << ", module link " << int(g_SYS_pileData[0].CCM_Network_Status.load())
        << ", quiet " << g_quiet[gun];
}

void StationLinkFixture::quiet(int gun, bool on)
{
    {
        std::lock_guard<std::mutex> lock(g_quietLock);
        g_quiet[gun] = on;
    }
    if (!on)
        return;
    // Every report of the gun went out before this point. Another gun's
    // register moved on by 1 Wh (a one-gun station: a pile report with a new
    // mark): once the station shows it, it has taken all of them (the link
    // keeps their order).
    const int other = gun == 1 ? 2 : 1;
    if (other > moduleGuns) {
        const uint8_t next = ++m_pileMark;
        QByteArray pileInfo(14 + MAX_GUNS, '\0');
        pileInfo[12] = char(next);
        module.sendReport(kRepPileInfo, pileInfo);
        ASSERT_TRUE(waitUntil([&] { return this->gun(0)->gunDataCopy().CCM_PileByte == next; }))
            << "the station never took the module's later reports";
        return;
    }
    uint32_t marker = 0;
    {
        std::lock_guard<std::mutex> lock(g_moduleLock);
        marker = ++g_moduleValues[other].meterWh;
    }
    ASSERT_TRUE(waitUntil([&] { return this->gun(other)->gunDataCopy().R_Energy == marker; }))
        << "the station never took the module's later reports";
}

void StationLinkFixture::swipeCard(int gun, const QByteArray &card)
{
    module.sendReport(kRepCardSwipe, CcmModulePeer::cardSwipePayload(uint8_t(gun), card, card, 1, 1));
}

QStringList StationLinkFixture::rawCalls(const QList<QByteArray> &texts)
{
    const int from = peer.lineCount();
    for (const QByteArray &t : texts)
        script(
            QJsonDocument(QJsonObject{{"cmd", "raw"}, {"text", QString::fromUtf8(t)}}).toJson(QJsonDocument::Compact));
    QStringList answers;
    const bool all = waitUntil([&] {
        answers.clear();
        const QList<QByteArray> lines = peer.lines();
        for (int i = from; i < lines.size(); ++i) {
            const QJsonObject o = QJsonDocument::fromJson(lines.at(i)).object();
            if (o.value(QStringLiteral("event")).toString() != QLatin1String("in"))
                continue;
            const QJsonArray a = QJsonDocument::fromJson(o.value(QStringLiteral("data")).toString().toUtf8()).array();
            if (a.at(0).toInt() == 3)
                answers << a.at(1).toString() + ':' + a.at(2).toObject().value(QStringLiteral("status")).toString();
            else if (a.at(0).toInt() == 4)
                answers << a.at(1).toString() + ':' + a.at(2).toString();
        }
        return answers.size() >= texts.size();
    });
    EXPECT_TRUE(all) << answers.join(' ').toStdString();
    return answers;
}

bool StationLinkFixture::waitWorkStatus(int gun, int workStatus, int timeoutMs)
{
    return waitUntil([&] { return this->gun(gun)->workStatus() == workStatus; }, timeoutMs);
}

QString StationLinkFixture::utcIn(qint64 secs)
{
    const qint64 utc = clock.nowMs() / 1000 - kOffsetSecs + secs;
    return QDateTime::fromSecsSinceEpoch(utc, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")) + 'Z';
}

QStringList StationLinkFixture::statusesOf(int connector, int from) const
{
    QStringList out;
    for (const QJsonObject &c : calls(QStringLiteral("StatusNotification"), from)) {
        const QJsonObject p = c.value(QStringLiteral("params")).toObject();
        if (p.value(QStringLiteral("connectorId")).toInt(-1) == connector)
            out << p.value(QStringLiteral("status")).toString();
    }
    return out;
}

bool StationLinkFixture::waitStatus(int connector, const QString &status, int from)
{
    return waitUntil([&] { return statusesOf(connector, from).contains(status); });
}

bool StationLinkFixture::waitStatusAtNextLook(int connector, const QString &status, int from)
{
    return waitUntil([&] {
        writer->wake();
        return statusesOf(connector, from).contains(status);
    });
}

QList<QVariantList> StationLinkFixture::reserveRows() const
{
    QList<QVariantList> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kAuthDb);
        db.setDatabaseName(QStringLiteral("../db/ocpp_authorization.db"));
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT connectorid, reservationid, idtag, parentidtag, expirydate FROM reserve_tbl "
                                  "WHERE dc_ac_type = 0 ORDER BY connectorid"));
            while (q.next())
                rows << QVariantList{q.value(0), q.value(1), q.value(2), q.value(3), q.value(4)};
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(kAuthDb);
    return rows;
}

void StationLinkFixture::refuse(const QString &event, const QString &table) const
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kAuthDb);
        db.setDatabaseName(QStringLiteral("../db/ocpp_authorization.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %1 ON %2 "
                                          "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                               .arg(event, table)));
        db.close();
    }
    QSqlDatabase::removeDatabase(kAuthDb);
}

void StationLinkFixture::allow() const
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kAuthDb);
        db.setDatabaseName(QStringLiteral("../db/ocpp_authorization.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        QStringList names;
        q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'refuse_%'"));
        while (q.next())
            names << q.value(0).toString();
        for (const QString &n : names)
            EXPECT_TRUE(q.exec(QStringLiteral("DROP TRIGGER %1").arg(n)));
        db.close();
    }
    QSqlDatabase::removeDatabase(kAuthDb);
}
