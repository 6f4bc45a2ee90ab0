// The connector's status around the end of a charge, through the real gun
// thread, the module peer and the strict central system: the stop is
// reported when the module stops, not when the gun has its last values; a
// vehicle plugged in again once Available went out is Preparing; and a start
// right after the end takes the module's register and temperatures.
#include "StationLinkFixture.h"

#include "CDb.h"
#include "Ocpp16MeterValueCodec.h"
#include "Ocpp16Records.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace {

// Forwards to the station clock; one wait of one thread, of the length
// given, blocks until the test opens the gate. Nothing else is slowed.
class GateClock : public tcu::Clock {
public:
    explicit GateClock(tcu::Clock &inner) : m_inner(inner) {}
    qint64 nowMs() override { return m_inner.nowMs(); }
    qint64 monoMs() override { return m_inner.monoMs(); }
    void waitOn(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, qint64 dueMs, quint32 stepMs) override
    {
        m_inner.waitOn(cv, lock, dueMs, stepMs);
    }
    bool waitReadable(int fd, qint64 dueMs, quint32 stepMs) override { return m_inner.waitReadable(fd, dueMs, stepMs); }
    void sleepMs(quint32 ms) override
    {
        {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_thread && QThread::currentThread() == m_thread && ms == m_ms && !m_open) {
                m_reached = true;
                m_cv.notify_all();
                m_cv.wait_for(lock, std::chrono::seconds(60), [this] { return m_open; });
            }
        }
        m_inner.sleepMs(ms);
    }
    void arm(QThread *thread, quint32 ms)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_thread = thread;
        m_ms = ms;
    }
    bool reached(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_reached; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_cv.notify_all();
    }

private:
    tcu::Clock &m_inner;
    std::mutex m_lock;
    std::condition_variable m_cv;
    QThread *m_thread = nullptr;
    quint32 m_ms = 0;
    bool m_reached = false;
    bool m_open = false;
};

// The stop sequence's wait for the module's last values.
constexpr quint32 kLastValuesWaitMs = 5000;
// Its pause after the hand-off (StopTransaction answered, the gun not free).
constexpr quint32 kAfterHandOffMs = 3000;

// The start of the battery and gun block of a module report: the state of
// charge, then the gun's two temperatures (0.1 degree).
QByteArray gunBlock(uint8_t soc, int16_t plus, int16_t minus)
{
    QByteArray b(5, '\0');
    b[0] = char(soc);
    b[1] = char(plus & 0xFF);
    b[2] = char((plus >> 8) & 0xFF);
    b[3] = char(minus & 0xFF);
    b[4] = char((minus >> 8) & 0xFF);
    return b;
}

int member(const QJsonObject &call, const char *name)
{
    return call.value(QStringLiteral("params")).toObject().value(QLatin1String(name)).toInt(-1);
}

} // namespace

class StatusAtStop : public StationLinkFixture {
protected:
    void TearDown() override
    {
        gate.open();
        gateScope.reset();
        StationLinkFixture::TearDown();
    }
    void startCharge(int g, int transactionId)
    {
        script(QStringLiteral(R"({"cmd":"reply","action":"StartTransaction","result":{"transactionId":%1,)"
                              R"("idTagInfo":{"status":"Accepted"}}})")
                   .arg(transactionId)
                   .toUtf8());
        report(g, 0, true);
        swipeCard(g, "CARD-" + QByteArray::number(g));
        ASSERT_TRUE(waitWorkStatus(g, WORK_CHARGING)) << "gun " << g << " never charged";
        const QByteArray id = QByteArray::number(transactionId);
        ASSERT_TRUE(waitUntil([&] {
            tick();
            return gun(g)->batchId() == id;
        })) << "no transaction id on gun "
            << g;
    }

    GateClock gate{clock};
    std::unique_ptr<testsupport::ScopedClock> gateScope;
};

// A remote stop: the module stops at once, the gun waits for the module's
// last values before its work status says finished. The central system
// hears Finishing while that wait is still on, and once.
TEST_F(StatusAtStop, FinishingGoesOutWhenTheModuleStopsNotAfterTheLastValues)
{
    startStation();
    startCharge(1, 501);
    ASSERT_TRUE(waitStatus(1, QStringLiteral("Charging"), 0));
    gateScope = std::make_unique<testsupport::ScopedClock>(gate);
    gate.arm(gun(1), kLastValuesWaitMs);

    const int from = peer.lineCount();
    ASSERT_EQ(status(call(QStringLiteral("RemoteStopTransaction"), QJsonObject{{"transactionId", 501}})), "Accepted");
    ASSERT_TRUE(gate.reached(15000)) << "the stop sequence never waited for the last values";
    EXPECT_NE(gun(1)->CCM_Charging_Stus.load(), 2) << "held before the module stopped";
    EXPECT_EQ(gun(1)->workStatus(), WORK_CHARGING) << "the wait is over already";
    // (the stop sequence's states post no watcher: the writer reports them
    // at its next look, a second on the station clock)
    EXPECT_TRUE(advanceUntil([&] { return statusesOf(1, from).contains(QStringLiteral("Finishing")); }, 10, writer))
        << "no Finishing while the gun waits";
    EXPECT_EQ(gun(1)->workStatus(), WORK_CHARGING);
    EXPECT_TRUE(calls(QStringLiteral("StopTransaction"), from).isEmpty());

    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !calls(QStringLiteral("StopTransaction"), from).isEmpty(); }, 30000));
    // free again with the vehicle still plugged in (after the end's own
    // pauses on the station clock); the finished work status between
    // brought no second Finishing
    ASSERT_TRUE(advanceUntil([&] { return statusesOf(1, from).contains(QStringLiteral("Preparing")); }, 60, gun(1)));
    const QStringList s = statusesOf(1, from);
    EXPECT_EQ(s.mid(s.indexOf(QStringLiteral("Finishing"))), (QStringList{"Finishing", "Preparing"}))
        << s.join(' ').toStdString();
    expectAllValid();
}

// The module ends a charge while stored samples of it (ones that could not
// be sent when taken) are still to go: the gun sends them before its StopTransaction, one answer at a
// time. The vehicle leaving meanwhile is reported at once, Available, not
// after the hand-off (nor skipped, with Preparing at the next plug-in).
TEST_F(StatusAtStop, VehicleLeavingWhileTheEndedChargeIsHandedOnIsAvailable)
{
    constexpr int kStored = 300;
    constexpr const char *kStoredAt = "2024-03-05T12:00:00Z";
    startStation();
    startCharge(1, 601);
    ASSERT_TRUE(waitStatus(1, QStringLiteral("Charging"), 0));
    const uint32_t serial = gun(1)->chargeRecordCopy().BatchIDLocal;
    const int stored = peer.lineCount();
    for (int n = 1; n <= kStored; ++n) {
        _OCPP16_DATA_09_REQ r;
        r.connectorId = 1;
        r.transactionId = 601;
        copyText(r.timestamp, kStoredAt);
        _OCPP16_SAMPLEDVALUE &v = r.sampledValue[0];
        copyText(v.value, QByteArray::number(n));
        v.context = 5; // Sample.Periodic
        v.format = 1;
        v.measurand = ocpp16::MeasEnergyImportRegister;
        v.location = 5;
        v.unit = 1;
        ASSERT_EQ(CDb::saveOCPP16_MeterValue(serial, r, 0), 1);
    }

    const int from = peer.lineCount();
    report(1, 3, true, 35); // the module ends the charge
    ASSERT_TRUE(waitStatus(1, QStringLiteral("Finishing"), from)) << statusesOf(1, from).join(' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("MeterValues"), from).size() >= 20; }))
        << "the stored samples never went";
    report(1, 0, false); // the vehicle leaves, the module is idle
    const int available = peer.waitForLine(
        [](const QByteArray &l) {
            const QJsonObject o = QJsonDocument::fromJson(l).object();
            const QJsonObject p = o.value(QStringLiteral("params")).toObject();
            return o.value(QStringLiteral("event")).toString() == QLatin1String("call")
                   && o.value(QStringLiteral("action")).toString() == QLatin1String("StatusNotification")
                   && p.value(QStringLiteral("connectorId")).toInt() == 1
                   && p.value(QStringLiteral("status")).toString() == QLatin1String("Available");
        },
        kPeerWaitMs, from);
    ASSERT_GE(available, 0) << statusesOf(1, from).join(' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return !calls(QStringLiteral("StopTransaction"), from).isEmpty(); }))
        << "the ended charge was never handed on";
    EXPECT_EQ(calls(QStringLiteral("StopTransaction"), available).size(), 1) << "Available only after the hand-off";
    // (a charging gun's stored samples may go before its end as well)
    int storedSent = 0;
    for (const QJsonObject &c : calls(QStringLiteral("MeterValues"), stored)) {
        const QJsonArray mv =
            c.value(QStringLiteral("params")).toObject().value(QStringLiteral("meterValue")).toArray();
        storedSent +=
            mv.first().toObject().value(QStringLiteral("timestamp")).toString() == QLatin1String(kStoredAt) ? 1 : 0;
    }
    EXPECT_EQ(storedSent, kStored) << "every stored sample once";
    ASSERT_TRUE(waitWorkStatus(1, WORK_IDLE));
    EXPECT_EQ(statusesOf(1, from), (QStringList{"Finishing", "Available"}));
    expectAllValid();
}

// A charge on gun 1 ends with the register at 100060 Wh; the vehicle leaves
// while the gun still hands the charge on (Available goes out) and is
// plugged in again at once; the gun becomes free before the module's next
// report of it, and a start comes then.
class QuickReplug : public StatusAtStop {
protected:
    static constexpr uint32_t kEndWh = 100060;

    // Up to the gun free again, the module quiet about gun 1 and the station
    // clock held (the test moves it).
    void endAndReplug()
    {
        startStation();
        setModuleValues(1, 4000, 1200, 100000, gunBlock(40, 305, 296));
        startCharge(1, 701);
        setModuleValues(1, 4000, 1200, kEndWh, gunBlock(80, 312, 298));
        ASSERT_TRUE(waitUntil([&] { return gun(1)->gunDataCopy().R_Energy == kEndWh; }));
        gateScope = std::make_unique<testsupport::ScopedClock>(gate);
        gate.arm(gun(1), kAfterHandOffMs);
        fromStop = peer.lineCount();
        ASSERT_EQ(status(call(QStringLiteral("RemoteStopTransaction"), QJsonObject{{"transactionId", 701}})),
                  "Accepted");
        ASSERT_TRUE(gate.reached(30000)) << "the stop sequence never paused after its hand-off";
        const QList<QJsonObject> stops = calls(QStringLiteral("StopTransaction"), fromStop);
        ASSERT_EQ(stops.size(), 1);
        EXPECT_EQ(member(stops[0], "meterStop"), int(kEndWh));

        report(1, 0, false);
        ASSERT_TRUE(waitStatus(1, QStringLiteral("Available"), fromStop))
            << statusesOf(1, fromStop).join(' ').toStdString();
        const int replug = peer.lineCount();
        report(1, 0, true);
        ASSERT_TRUE(waitUntil([&] { return !statusesOf(1, replug).isEmpty(); })) << "the plug-in was not reported";

        quiet(1, true);
        clock.hold(true);
        gate.open();
        ASSERT_TRUE(waitUntil([&] { return gun(1)->Get_Charge_LC() == Charge_RunStopThread::LC_FREE; }));
    }

    int fromStop = 0;
};

class QuickReplugStart : public QuickReplug, public ::testing::WithParamInterface<const char *> {};

// The start takes the register and temperatures of the module's next report
// (StartTransaction meterStart, the record's start energy and gun
// temperatures), a 75 Wh charge is billed 75 Wh, and the connector went
// Finishing, Available, Preparing, Charging: never Available to Finishing.
TEST_P(QuickReplugStart, TakesTheModulesRegisterAndTemperatures)
{
    endAndReplug();
    if (HasFatalFailure())
        return;
    script(R"({"cmd":"reply","action":"StartTransaction","result":{"transactionId":702,)"
           R"("idTagInfo":{"status":"Accepted"}}})");
    const int fromStart = peer.lineCount();
    if (QByteArray(GetParam()) == "card") {
        swipeCard(1, "CARD-1");
    } else {
        ASSERT_EQ(status(call(QStringLiteral("RemoteStartTransaction"),
                              QJsonObject{{"connectorId", 1}, {"idTag", "REMOTE-1"}})),
                  "Accepted");
    }
    ASSERT_TRUE(waitUntil([&] { return gun(1)->Get_Charge_LC() == Charge_RunStopThread::LC_STARTING; }));

    // The module's next report: the register as it stood, the gun cooler.
    setModuleValues(1, 0, 0, kEndWh, gunBlock(80, 250, 240));
    quiet(1, false);
    ASSERT_TRUE(waitUntil([&] { return gun(1)->chargeRecordCopy().id != 0; }));
    const Gun_Data_record opened = gun(1)->chargeRecordCopy();
    EXPECT_EQ(opened.start_Energe, kEndWh);
    EXPECT_EQ(opened.MaxGunTemp, 250);
    EXPECT_EQ(opened.MinGunTemp, 240);
    clock.hold(false);

    ASSERT_TRUE(waitWorkStatus(1, WORK_CHARGING));
    ASSERT_TRUE(waitUntil([&] {
        tick();
        return !calls(QStringLiteral("StartTransaction"), fromStart).isEmpty();
    }));
    const int meterStart = member(calls(QStringLiteral("StartTransaction"), fromStart).first(), "meterStart");
    EXPECT_EQ(meterStart, int(kEndWh));
    ASSERT_TRUE(waitUntil([&] { return gun(1)->batchId() == "702"; }));

    setModuleValues(1, 4000, 1200, kEndWh + 75, gunBlock(82, 260, 250));
    ASSERT_TRUE(waitUntil([&] { return gun(1)->gunDataCopy().R_Energy == kEndWh + 75; }));
    const int fromEnd = peer.lineCount();
    ASSERT_EQ(status(call(QStringLiteral("RemoteStopTransaction"), QJsonObject{{"transactionId", 702}})), "Accepted");
    ASSERT_TRUE(waitUntil([&] { return !calls(QStringLiteral("StopTransaction"), fromEnd).isEmpty(); }));
    const int meterStop = member(calls(QStringLiteral("StopTransaction"), fromEnd).first(), "meterStop");
    EXPECT_EQ(meterStop - meterStart, 75) << "billed at the central system";
    QList<Data_record_LIST> none;
    Gun_Data_record stored;
    CDb::GetCharge_record(none, 0, CDb::CHARGE_MODE_ONE, int(opened.id), 0, &stored);
    EXPECT_EQ(stored.start_Energe, kEndWh);
    EXPECT_EQ(stored.used_charging_Energe, 75u) << "billed in the station's record";

    const QStringList s = statusesOf(1, fromStop);
    EXPECT_EQ(s.mid(0, 4), (QStringList{"Finishing", "Available", "Preparing", "Charging"}))
        << s.join(' ').toStdString();
    expectAllValid();
}

INSTANTIATE_TEST_SUITE_P(ByCardAndRemotely, QuickReplugStart, ::testing::Values("card", "remote"));

// The module stays silent about the gun: the start waits its bound on the
// station clock, then fails with its reason, on the screen (the gun's fail
// and fault codes) and to the central system (Finishing with the fault's
// error code, then Preparing), without a StartTransaction or a record.
TEST_F(QuickReplug, StartWithoutAModuleReportFailsWithItsReason)
{
    endAndReplug();
    if (HasFatalFailure())
        return;
    int records = 0;
    CDb::GetCharge_Maxid(0, 1, records);
    const int fromStart = peer.lineCount();
    swipeCard(1, "CARD-1");
    ASSERT_TRUE(waitUntil([&] { return gun(1)->Get_Charge_LC() == Charge_RunStopThread::LC_STARTING; }));
    const qint64 since = clock.nowMs();
    ASSERT_TRUE(waitUntil([&] {
        clock.advanceSecs(1);
        return gun(1)->workStatus() == WORK_START_FAILED;
    }));
    EXPECT_GE(clock.nowMs() - since, Charge_RunStopThread::MODULE_REPORT_WAIT_MS);
    const Gun_Data_struct d = gun(1)->gunDataCopy();
    EXPECT_EQ(d.Fail_Code, 103);
    EXPECT_EQ(d.Fault_Code, 5);
    ASSERT_TRUE(waitStatus(1, QStringLiteral("Finishing"), fromStart))
        << statusesOf(1, fromStart).join(' ').toStdString();
    for (const QJsonObject &c : calls(QStringLiteral("StatusNotification"), fromStart)) {
        const QJsonObject p = c.value(QStringLiteral("params")).toObject();
        if (p.value(QStringLiteral("connectorId")).toInt() == 1
            && p.value(QStringLiteral("status")).toString() == QLatin1String("Finishing")) {
            EXPECT_EQ(p.value(QStringLiteral("errorCode")).toString(), QStringLiteral("InternalError"));
        }
    }
    clock.hold(false);
    ASSERT_TRUE(waitWorkStatus(1, WORK_IDLE));
    // (a change no post announces is reported at the writer's next look, a
    // second on the station clock)
    ASSERT_TRUE(
        advanceUntil([&] { return statusesOf(1, fromStart).contains(QStringLiteral("Preparing")); }, 10, writer))
        << statusesOf(1, fromStart).join(' ').toStdString();
    EXPECT_TRUE(calls(QStringLiteral("StartTransaction"), fromStart).isEmpty());
    int recordsAfter = 0;
    CDb::GetCharge_Maxid(0, 1, recordsAfter);
    EXPECT_EQ(recordsAfter, records) << "a charge record opened with values the module did not report";
    expectAllValid();
}

// A station with one gun: no other gun's reports show the module is there,
// and the module reports the gun about once a second.
class OneGunStation : public StatusAtStop {
protected:
    OneGunStation() { moduleGuns = 1; }
};

// The charge ends with the vehicle still plugged in, and the module's next
// report of the gun comes a second after the gun is free. Meanwhile the
// screen shows the gun free and the central system hears Preparing, never
// Faulted; a remote start in that second still waits for the report and
// takes its register and temperatures.
TEST_F(OneGunStation, TheModulesNextReportAfterAChargeIsNoLostModule)
{
    constexpr uint32_t kEndWh = 100060;
    startStation();
    setModuleValues(1, 4000, 1200, 100000, gunBlock(40, 305, 296));
    startCharge(1, 801);
    setModuleValues(1, 4000, 1200, kEndWh, gunBlock(80, 312, 298));
    ASSERT_TRUE(waitUntil([&] { return gun(1)->gunDataCopy().R_Energy == kEndWh; }));
    gateScope = std::make_unique<testsupport::ScopedClock>(gate);
    gate.arm(gun(1), kAfterHandOffMs);
    const int fromStop = peer.lineCount();
    ASSERT_EQ(status(call(QStringLiteral("RemoteStopTransaction"), QJsonObject{{"transactionId", 801}})), "Accepted");
    ASSERT_TRUE(gate.reached(30000)) << "the stop sequence never paused after its hand-off";

    // The gun becomes free between two reports of the module; the clock then
    // stands still until the test moves it on by the second up to the next.
    quiet(1, true);
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return gun(1)->Get_Charge_LC() == Charge_RunStopThread::LC_FREE; }));
    ASSERT_TRUE(waitStatusAtNextLook(1, QStringLiteral("Preparing"), fromStop))
        << statusesOf(1, fromStop).join(' ').toStdString();
    clock.hold(true);
    clock.advanceSecs(1);

    script(R"({"cmd":"reply","action":"StartTransaction","result":{"transactionId":802,)"
           R"("idTagInfo":{"status":"Accepted"}}})");
    const int fromStart = peer.lineCount();
    const QString answer =
        status(call(QStringLiteral("RemoteStartTransaction"), QJsonObject{{"connectorId", 1}, {"idTag", "REMOTE-1"}}));
    ASSERT_TRUE(waitUntil([&] {
        return gun(1)->Get_Charge_LC() == Charge_RunStopThread::LC_STARTING || gun(1)->workStatus() == WORK_FAULT;
    }));
    const Gun_Data_struct seen = gun(1)->gunDataCopy();
    EXPECT_NE(seen.Work_Status, WORK_FAULT) << "fault " << seen.Fault_Code;
    EXPECT_NE(seen.Fault_Code, 5);
    EXPECT_EQ(answer, QStringLiteral("Accepted"));
    ASSERT_EQ(gun(1)->Get_Charge_LC(), Charge_RunStopThread::LC_STARTING) << "the remote start was not taken";

    // The module's next report: the register as it stood, the gun cooler.
    setModuleValues(1, 0, 0, kEndWh, gunBlock(80, 250, 240));
    quiet(1, false);
    ASSERT_TRUE(waitUntil([&] { return gun(1)->chargeRecordCopy().id != 0; }));
    const Gun_Data_record opened = gun(1)->chargeRecordCopy();
    EXPECT_EQ(opened.start_Energe, kEndWh);
    EXPECT_EQ(opened.MaxGunTemp, 250) << "the start did not wait for the module's next report";
    EXPECT_EQ(opened.MinGunTemp, 240);
    clock.hold(false);
    ASSERT_TRUE(waitWorkStatus(1, WORK_CHARGING));
    ASSERT_TRUE(waitUntil([&] {
        tick();
        return !calls(QStringLiteral("StartTransaction"), fromStart).isEmpty();
    }));
    EXPECT_EQ(member(calls(QStringLiteral("StartTransaction"), fromStart).first(), "meterStart"), int(kEndWh));

    const QStringList s = statusesOf(1, fromStop);
    EXPECT_FALSE(s.contains(QStringLiteral("Faulted"))) << s.join(' ').toStdString();
    EXPECT_EQ(s.mid(0, 3), (QStringList{"Finishing", "Preparing", "Charging"})) << s.join(' ').toStdString();
    expectAllValid();
}
