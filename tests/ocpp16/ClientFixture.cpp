#include "ClientFixture.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "Eventually.h"
#include "FreePort.h"
#include "LoopbackLink.h"
#include "record/ChargeBatchWriter.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"

#include <QJsonDocument>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::freePort;

// A read that times out is followed by a pause on the station clock, which
// stands still while the test does nothing: a test that takes a few seconds
// before the central system's next message would find the reader in a pause
// that never ends. Reads here wait for the central system, whose pings end
// a read twice a second, so the reader still looks at what the writer
// asks of it (a reconnect after unanswered calls).
constexpr int kQuietReadMs = 10 * 60 * 1000;
const QString kPingOption = QStringLiteral("--ping-ms=");
constexpr int kPingMs = 500;

template <size_t N>
void setText(char (&field)[N], const char *text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

} // namespace

void ClientFixture::SetUp()
{
    enterSandbox(fakeClock);
    runner->expectAny(QStringLiteral("date")).expectAny(QStringLiteral("hwclock"));

    _SYS_pile_PARAM &p = g_SYS_pileparam[0];
    p.PlatformType = 0;
    p.ocppVersion = 1;
    p.Qun_Cnt = 2;
    // The pile's maxima as the DC parameter file and the module's report give
    // them: at 0 the limit step would hold a running charge at 0 A (suspended).
    p.Pile_Max_Cur = 2500; // 250 A
    p.pile_Max_PW = 120; // kW
    p.SYS_officetime = 480;
    p.kyb_ocpp16_addition = 0;
    p.use_shelf = 0;
    setText(p.pileCode, "CP001");
    setText(p.chargeBoxSerialNumber, "BOX-1");
    setText(p.chargePointModel, "DC-Model-With-A-Long-Name");
    setText(p.chargePointVendor, "Vendor-Whose-Name-Is-Too-Long-For-The-Schema");
    setText(p.iccid, "898600000000000000001");
    setText(p.imsi, "460001234567890");
    setText(p.meterSerialNumber, "M-77");
    setText(p.meterType, "DC meter");
    ocpp16_keys[0].setDefault();
    ocpp16_keys[0].TransactionMessageRetryInterval = kAnswerGuardSecs;
    g_SYS_pileData[0].CCM_Network_Status = 1;
    g_SYS_pileData[0].platformTimeoutFlag = 0;
    maxErrCnt = 0;
    CUtil::setThreadSync(true);
    ocpp::setGunStateSource(&guns);

    port = freePort();
    CSocketUtil::setConfigSource([this](int) { return nettest::loopbackLink(port, "/ocpp/", "CP001", 1); });
    CSocketUtil::setUpReadTimeoutMs(kQuietReadMs);
}

void ClientFixture::startAll(bool lenient)
{
    testsupport::requireCentralSystemPeer();
    const QString script = testsupport::peerScript(QStringLiteral("cs16.js"));
    QStringList args{script, QString::number(port)};
    if (lenient)
        args << QStringLiteral("--lenient");
    args << peerArgs;
    if (!peerArgs.join(QLatin1Char(' ')).contains(kPingOption))
        args << kPingOption + QString::number(kPingMs);
    // a restarted central system's lines follow those of the one before
    const int from = peer.lineCount();
    ASSERT_TRUE(peer.start(QStringLiteral("node"), args)) << peer.error().toStdString();
    // node starts slowly on a busy two-core machine
    ASSERT_GE(waitEvent(QStringLiteral("listening"), QString(), from, 60000), 0) << "the central system did not start";

    writer = new COcpp16PlatFormWritThread(QStringLiteral("w"), 0, writerTimer);
    OCPP16_WThread[0] = writer;
    reader = new COcpp16PlatFormReadThread(QStringLiteral("r"), 0);
    OCPP16_RThread[0] = reader;
    writer->start();
    reader->start();
}

void ClientFixture::TearDown()
{
    if (reader)
        reader->requestStop();
    if (writer)
        writer->requestStop();
    CSocketUtil::shutdownSocket(0, SHUT_RDWR);
    if (reader)
        reader->wait();
    if (writer)
        writer->wait();
    CSocketUtil::closeSocket(0);
    CSocketUtil::setNetSignal(0, 0);
    // The record writer is the process's: a running record a gun of this
    // case handed it would be written into the next case's files (over the
    // record of the same number there). Nothing handed outlives the case.
    ChargeBatchWriter::powerCut();
    drainLogQueue();
    OCPP16_RThread[0] = nullptr;
    OCPP16_WThread[0] = nullptr;
    delete reader;
    delete writer;
    peer.stop();
    ocpp::setGunStateSource(nullptr);
    CSocketUtil::setConfigSource(nullptr);
    CSocketUtil::setUpReadTimeoutMs(0);
    CUtil::setThreadSync(false);
    g_SYS_pileData[0].CCM_Network_Status = 0;
    g_SYS_pileData[0].platformTimeoutFlag = 0;
    ocpp16_keys[0].setDefault();
    leaveSandbox();
}

void ClientFixture::drainLogQueue()
{
    // The database log queue is the process's and bounded: rows a test leaves
    // in it would crowd out the rows of the tests after it. They go to this
    // test's log database, on a clock that does not yield per row.
    testsupport::FakeClock fast(fakeClock.nowMs(), 0);
    testsupport::ScopedClock scoped(fast);
    CDb::initLogDb();
    for (int i = 0; i < 5 && CDb::logQueueCount() > 0; ++i)
        CDb::DequeueLogDataAndInsertLogDb();
}

ClientFixture::TimePasser::TimePasser(testsupport::ManualClock &clock, std::vector<const QThread *> waiters,
                                      int maxSeconds, std::function<bool()> when)
{
    m_thread = std::thread([this, &clock, waiters, maxSeconds, when] {
        const auto done = [this] { return m_done.load(); };
        for (int s = 0; s < maxSeconds && !done();) {
            if (when && !testsupport::eventually([&] { return done() || when(); }, 200, 1))
                continue;
            bool looked = true;
            for (const QThread *w : waiters)
                looked = looked && (!w || !w->isRunning() || clock.awaitLook(w, done, 200));
            if (looked && !done()) {
                clock.advanceMs(1000);
                ++s;
            }
        }
    });
}

ClientFixture::TimePasser::~TimePasser()
{
    m_done = true;
    m_thread.join();
}

int ClientFixture::waitEvent(const QString &event, const QString &action, int from, int timeoutMs)
{
    return peer.waitForLine(
        [&](const QByteArray &l) {
            const QJsonObject o = QJsonDocument::fromJson(l).object();
            return o.value(QStringLiteral("event")).toString() == event
                   && (action.isEmpty() || o.value(QStringLiteral("action")).toString() == action);
        },
        timeoutMs, from);
}

QJsonObject ClientFixture::line(int index) const
{
    const QList<QByteArray> all = peer.lines();
    return index >= 0 && index < all.size() ? QJsonDocument::fromJson(all.at(index)).object() : QJsonObject();
}

bool ClientFixture::waitUntil(const std::function<bool()> &cond, int timeoutMs)
{
    return testsupport::eventually(cond, timeoutMs, 10);
}

bool ClientFixture::advanceUntil(const std::function<bool()> &cond, int maxSeconds, const QThread *settle)
{
    testsupport::ManualClock &clock = stationClock();
    for (int s = 0; s < maxSeconds; ++s) {
        if (settle ? clock.awaitLook(settle, cond) && cond() : waitUntil(cond, 30))
            return true;
        clock.advanceMs(1000);
    }
    return waitUntil(cond, 1000);
}

void ClientFixture::bootAndLogin()
{
    ASSERT_TRUE(waitUntil([] { return CSocketUtil::gettNetSignal(0) == 1; })) << "no connection";
    const int from = peer.lineCount();
    ASSERT_TRUE(waitUntil([&] {
        tick();
        return waitEvent(QStringLiteral("call"), QStringLiteral("BootNotification"), from, 200) >= 0;
    })) << "no BootNotification";
    ASSERT_TRUE(waitUntil([&] { return writer->GetloginSignal() == 1; })) << "not logged in";
}

QList<QJsonObject> ClientFixture::calls(const QString &action, int from) const
{
    QList<QJsonObject> out;
    const QList<QByteArray> all = peer.lines();
    for (int i = from; i < all.size(); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(all.at(i)).object();
        if (o.value(QStringLiteral("event")).toString() == QLatin1String("call")
            && o.value(QStringLiteral("action")).toString() == action)
            out.append(o);
    }
    return out;
}

void ClientFixture::expectAllValid() const
{
    for (const QByteArray &l : peer.lines()) {
        const QString e = QJsonDocument::fromJson(l).object().value(QStringLiteral("event")).toString();
        EXPECT_TRUE(e != QLatin1String("invalid") && e != QLatin1String("bad")) << l.constData();
    }
}
