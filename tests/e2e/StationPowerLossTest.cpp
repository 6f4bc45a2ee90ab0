// The station killed (SIGKILL, as a power cut) at chosen steps of a charge
// while the module charges on, then started again: every charge reaches the
// central system as one transaction with one StopTransaction (OCPP 1.6) or
// one Ended event (OCPP 2.0.1), billed up to the register the module gives
// after the restart, with the reason a stop asked before the kill had, and
// its charge-history row is marked uploaded once the central system has it.
#include "CentralSystem.h"
#include "DbReadBack.h"
#include "Eventually.h"
#include "ModuleModel.h"
#include "Ocpp201Station.h"
#include "StationProcess.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>
#include <sys/wait.h>

namespace {

using testsupport::ModuleModel;

// The charge-history row of an id tag, read-only; upload -1 when none.
struct HistoryRow {
    // Counts the rows found, so that a charge recorded twice shows up; the other fields hold the
    // values of one row only.
    int rows = 0;
    // -1 keeps a missing row apart from a row that is there with a mark of 0.
    int upload = -1;
    qint64 startRegister = -1;
    qint64 endRegister = -1;
    qint64 used = -1;
    int stopCode = -1;
};

// Rows come in id order and each overwrites the one before, so the result holds the newest row's
// values and the number of all rows. The values are read by position: the column order in the
// SELECT and the indexes below must change together.
HistoryRow historyOf(const QString &file, const QString &idTag)
{
    HistoryRow out;
    for (const QVariantList &r :
         e2e::readRows(file,
                       QStringLiteral("SELECT upload, start_Energe, Energe_NOW, used_charging_Energe, Stop_Code "
                                      "FROM charging_history WHERE USER_ID = ? ORDER BY id"),
                       {idTag})) {
        ++out.rows;
        out.upload = r.at(0).toInt();
        out.startRegister = r.at(1).toLongLong();
        out.endRegister = r.at(2).toLongLong();
        out.used = r.at(3).toLongLong();
        out.stopCode = r.at(4).toInt();
    }
    return out;
}

// Holds the module's reader in the observer until the test has killed the
// station, so the station never sees what the module did at that moment.
class ModuleGate {
public:
    // Has to be called before the step that causes the event, since an event that passes while the
    // gate is not armed is not remembered.
    void arm(ModuleModel::Event::Kind kind, uint8_t status)
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_kind = kind;
        m_status = status;
        m_armed = true;
    }
    // Called by the module for its events. It blocks the caller at the first event that matches,
    // and returns at once for the others.
    void observe(const ModuleModel::Event &e)
    {
        std::unique_lock<std::mutex> l(m_lock);
        // Only gun 1 is watched, and kind and status must both match: a change to another status
        // goes through.
        if (!m_armed || e.gun != 1 || e.kind != m_kind || e.status != m_status)
            return;
        // Disarmed at the first match, so a later event of the same kind is not held.
        m_armed = false;
        m_reached = true;
        m_cv.notify_all();
        // Waiting gives up the lock, so waitReached() and release() can run on the test's thread
        // meanwhile. The condition covers both a spurious wake-up and a release that came before
        // the event: in that case there is no wait at all.
        m_cv.wait(l, [this] { return m_released; });
    }
    // False when the event did not come in time. An event that came before this call counts as
    // well, because the flag stays set.
    bool waitReached(int timeoutMs)
    {
        std::unique_lock<std::mutex> l(m_lock);
        return m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return m_reached; });
    }
    // Opens the gate for good: nothing sets m_released back, so one gate serves one kill. Calling
    // it with nothing held, or a second time, does no harm, and both the test and TearDown rely on
    // that.
    void release()
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_released = true;
        m_cv.notify_all();
    }

private:
    // Guards all the fields below, which the module's side and the test's side both use.
    std::mutex m_lock;
    std::condition_variable m_cv;
    ModuleModel::Event::Kind m_kind = ModuleModel::Event::StatusChanged;
    uint8_t m_status = 0;
    bool m_armed = false;
    bool m_reached = false;
    bool m_released = false;
};

// The step of the charge at which the test kills the station. It decides how StartTransaction is
// answered, whether the gate is armed and what is awaited before the kill.
enum class KillAt {
    Charging, // charging with a transaction id, the module's register moves on
    ModuleCharging, // remote start accepted, the module just charges, no StartTransaction yet
    StartInFlight, // StartTransaction sent, the central system holds its answer
    StopAsked, // a remote stop asked, the module stopped, the stop sequence runs
};

// One kill point with the results expected of it; the test body reads them from here, so a new
// kill point needs a row and, if it is a new step, a case in the switch.
struct KillRow {
    const char *name;
    KillAt at;
    int transactionId; // the id of the StartTransaction answer the charge keeps
    // Checked right after the kill. With 0 the kill came before the station had told the central
    // system of the charge, and the call has to come after the restart.
    int startsBefore; // StartTransaction calls before the kill
    const char *reason; // StopTransaction reason
    int stopCode; // of the history row
};

// In the first three rows nobody asked for a stop before the kill, so the power loss itself is the
// reason. In the last one the remote stop came first, and its reason and code have to outlive the
// kill. The differing ids also give each row its own id tag.
const KillRow kRows[] = {
    {"Charging", KillAt::Charging, 501, 1, "PowerLoss", 253},
    {"ModuleChargingBeforeStartTransaction", KillAt::ModuleCharging, 502, 0, "PowerLoss", 253},
    {"StartTransactionInFlight", KillAt::StartInFlight, 503, 1, "PowerLoss", 253},
    {"StopAskedThenKilled", KillAt::StopAsked, 504, 1, "Remote", 32},
};

// Runs one charge per row of kRows against a station, a central system and a module of its own.
// The station is started twice, by SetUp and by the test after the kill, while the module and the
// central system live through both.
class StationPowerLoss : public ::testing::TestWithParam<KillRow> {
protected:
    void SetUp() override
    {
        // The test kills one end of open connections. Writing to such a socket raises SIGPIPE,
        // which by default would end the test process itself.
        std::signal(SIGPIPE, SIG_IGN);
        const quint16 csPort = e2e::freePort();
        ASSERT_TRUE(station.layOutDefaults()) << "defaults/setting missing";
        ASSERT_TRUE(station.pointAt(QByteArray::number(csPort)));
        // A short sample interval, as the test waits for a meter value before some of the kills.
        ASSERT_TRUE(station.setValues(QStringLiteral("ocpp_key_DC.ini"), {{"MeterValueSampleInterval", "2"}}));
        ASSERT_TRUE(cs.start(csPort).isEmpty());
        moduleDc = e2e::freePort();
        moduleAc = e2e::freePort();
        // Set before the module connects, so the gate sees the events from the first one on.
        module.setObserver([this](const ModuleModel::Event &e) { gate.observe(e); });
        module.plug(1, true);
        startStation();
    }
    void TearDown() override
    {
        // Comes first: a test that failed between reaching the gate and the release leaves the
        // module's reader blocked in observe(), and the module is to be stopped below.
        gate.release();
        // Printed before anything is stopped, so the output ends with what led to the failure.
        if (HasFailure())
            std::cout << cs.transcript(120) << '\n' << station.consoleTail(160) << std::endl;
        if (station.running())
            station.stop();
        module.stop();
        cs.stop();
    }
    // Serves the first start and the restart alike. The module connects to the station, so it has
    // to wait until the station's event loop runs. An ASSERT leaves only this function; as the
    // last step of SetUp, its failure keeps the test body from running.
    void startStation()
    {
        ASSERT_TRUE(station.start(moduleDc, moduleAc));
        ASSERT_TRUE(station.waitForConsole("event loop running", 30000)) << station.consoleTail();
        ASSERT_TRUE(module.connectTo(moduleDc, 20000)) << station.consoleTail();
    }
    QString history() const { return station.tree().path(QStringLiteral("../db/chargingHistory.db")); }
    // The answer that gives the charge its transaction id; the later StopTransaction must carry
    // the same one.
    static QJsonObject accepted(int transactionId)
    {
        return QJsonObject{{"transactionId", transactionId}, {"idTagInfo", QJsonObject{{"status", "Accepted"}}}};
    }
    // Waits for a call of the action for gun 1 from line `from` on.
    QJsonObject waitGun1(const QString &action, int from, int timeoutMs = 60000)
    {
        return cs.waitCall(action, timeoutMs, from,
                           [](const QJsonObject &p) { return p.value("connectorId").toInt() == 1; });
    }

    e2e::StationProcess station;
    e2e::CentralSystem cs;
    ModuleModel module{2};
    // The module's observer calls into this object, so the module has to be stopped, as TearDown
    // does, before the fixture goes.
    ModuleGate gate;
    // Chosen once and used for both starts, so the module finds the restarted station where it
    // was.
    quint16 moduleDc = 0;
    quint16 moduleAc = 0;
};

// Starts a charge remotely, kills the station at the row's step, lets the module charge on and
// restarts the station. Then the StopTransaction, the module's register and the history row are
// compared with each other. The two line marks, before and killedAt, split the transcript into
// what came before the kill and what came after.
TEST_P(StationPowerLoss, TheChargeIsBilledOnceUpToTheModulesRegisterAfterTheRestart)
{
    const KillRow row = GetParam();
    // For example PL-501. The history row is looked up by this tag.
    const QString idTag = QStringLiteral("PL-%1").arg(row.transactionId);
    ASSERT_FALSE(cs.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << "no BootNotification";
    // Without an answer the call stays open until the kill, so the station cannot have learned its
    // transaction id.
    if (row.at == KillAt::StartInFlight) {
        ASSERT_TRUE(cs.noReply(QStringLiteral("StartTransaction")));
    } else {
        ASSERT_TRUE(cs.reply(QStringLiteral("StartTransaction"), accepted(row.transactionId)));
    }
    // Armed before the remote start is sent, as the module could otherwise reach the step
    // unnoticed.
    if (row.at == KillAt::ModuleCharging)
        gate.arm(ModuleModel::Event::StatusChanged, ModuleModel::Charging);
    if (row.at == KillAt::StopAsked)
        gate.arm(ModuleModel::Event::StopCommand, ModuleModel::Stopped);

    const int before = cs.lineCount();
    ASSERT_EQ(
        cs.call(QStringLiteral("RemoteStartTransaction"), QJsonObject{{"connectorId", 1}, {"idTag", idTag}}, 15000)
            .value(QStringLiteral("status"))
            .toString(),
        QStringLiteral("Accepted"));

    // The kill, at the row's step.
    switch (row.at) {
    case KillAt::Charging:
    case KillAt::StopAsked:
        // Searched from the mark taken before the remote start, as the call may have arrived while
        // the test was still waiting for the answer to that command.
        ASSERT_FALSE(waitGun1(QStringLiteral("StartTransaction"), before).isEmpty()) << "no StartTransaction";
        // Counts from the present line on, so the sample was sent after the StartTransaction had
        // been seen.
        ASSERT_FALSE(waitGun1(QStringLiteral("MeterValues"), cs.lineCount()).isEmpty()) << "no meter value";
        if (row.at == KillAt::StopAsked) {
            ASSERT_EQ(cs.call(QStringLiteral("RemoteStopTransaction"),
                              QJsonObject{{"transactionId", row.transactionId}}, 15000)
                          .value(QStringLiteral("status"))
                          .toString(),
                      QStringLiteral("Accepted"));
            // The module has got its stop and is now held, so the kill falls after the stop
            // command but before the station finishes the charge.
            ASSERT_TRUE(gate.waitReached(30000)) << "the module was not stopped";
        }
        break;
    case KillAt::ModuleCharging:
        ASSERT_TRUE(gate.waitReached(60000)) << "the module did not charge";
        break;
    case KillAt::StartInFlight:
        ASSERT_FALSE(waitGun1(QStringLiteral("StartTransaction"), before).isEmpty()) << "no StartTransaction";
        break;
    }
    // The order matters: were the gate opened first, the station could still learn what the module
    // just did, and the kill would no longer fall at the chosen step.
    station.kill();
    gate.release();
    // Read once the station is dead. It is the lower limit for the register after the restart,
    // which shows that energy went on being delivered in between.
    const uint32_t registerAtKill = module.meterWh(1);
    const int killedAt = cs.lineCount();
    EXPECT_EQ(cs.calls(QStringLiteral("StartTransaction"), before).size(), row.startsBefore);
    EXPECT_TRUE(cs.calls(QStringLiteral("StopTransaction"), before).isEmpty());
    // These two charges have no transaction id yet. The StartTransaction sent after the restart
    // gets it from this answer, which replaces the silence set for the call in flight.
    if (row.at == KillAt::StartInFlight || row.at == KillAt::ModuleCharging) {
        ASSERT_TRUE(cs.reply(QStringLiteral("StartTransaction"), accepted(row.transactionId)));
    }
    ASSERT_TRUE(
        cs.reply(QStringLiteral("StopTransaction"), QJsonObject{{"idTagInfo", QJsonObject{{"status", "Accepted"}}}}));

    // The module charges on until the station, started again, stops it.
    startStation();
    // Searched from the kill on; the check above has shown that there was none before it.
    const QJsonObject stopCall = cs.waitCall(QStringLiteral("StopTransaction"), 120000, killedAt);
    ASSERT_FALSE(stopCall.isEmpty()) << "no StopTransaction after the restart";
    // Polled, as the station can set the mark only after it has received the answer to its
    // StopTransaction.
    ASSERT_TRUE(testsupport::eventually([&] { return historyOf(history(), idTag).upload == 1; }, 30000, 100))
        << "the row is not marked uploaded: " << historyOf(history(), idTag).upload;
    EXPECT_NE(module.status(1), ModuleModel::Charging) << "the module was not stopped";
    // Read after the module has left Charging, so it can be compared exactly with the billed
    // value.
    const qint64 moduleRegister = module.meterWh(1);
    // In the excepted row the module had been stopped before the kill, so its register has no
    // reason to move on.
    if (row.at != KillAt::StopAsked) {
        EXPECT_GT(moduleRegister, qint64(registerAtKill)) << "the module's register did not move on";
    }

    // One StartTransaction answered for the charge, one StopTransaction.
    const QList<QJsonObject> startsAfter = cs.calls(QStringLiteral("StartTransaction"), killedAt);
    // A charge that had its id before the kill must not be started a second time.
    EXPECT_EQ(startsAfter.size(), row.at == KillAt::StartInFlight || row.at == KillAt::ModuleCharging ? 1 : 0);
    const QList<QJsonObject> stops = cs.calls(QStringLiteral("StopTransaction"), before);
    ASSERT_EQ(stops.size(), 1);
    const QList<QJsonObject> starts = cs.calls(QStringLiteral("StartTransaction"), before);
    ASSERT_FALSE(starts.isEmpty());
    // With the call in flight there are two StartTransaction calls, one on each side of the kill.
    // The last is the one that was answered.
    const qint64 meterStart = qint64(starts.last().value("meterStart").toDouble());
    const qint64 meterStop = qint64(stopCall.value("meterStop").toDouble());
    EXPECT_EQ(stopCall.value("transactionId").toInt(), row.transactionId);
    EXPECT_EQ(stopCall.value("reason").toString(), QString::fromLatin1(row.reason));
    // The billed end is the register after the restart, not the one at the kill. If a charge
    // starts at 1000, stands at 1200 at the kill and ends at 1500, meterStop must be 1500 and the
    // history row must show 500 used.
    EXPECT_EQ(meterStop, moduleRegister) << "delivered up to " << moduleRegister << ", billed up to " << meterStop;
    EXPECT_GT(meterStop, meterStart);

    const HistoryRow h = historyOf(history(), idTag);
    EXPECT_EQ(h.rows, 1);
    EXPECT_EQ(h.upload, 1);
    EXPECT_EQ(h.startRegister, meterStart);
    EXPECT_EQ(h.endRegister, meterStop);
    EXPECT_EQ(h.used, meterStop - meterStart);
    EXPECT_EQ(h.stopCode, row.stopCode);
    EXPECT_TRUE(cs.complaints().isEmpty()) << cs.complaints().join('\n').toStdString();
    std::cout << "[ kill at " << row.name << " ] meterStart " << meterStart << ", register at the kill "
              << registerAtKill << ", meterStop " << meterStop << ", module " << moduleRegister << '\n';
}

// The row's name becomes the last part of the test's name, so it may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(KillPoints, StationPowerLoss, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<KillRow> &i) { return std::string(i.param.name); });

// OCPP 2.0.1: killed while charging with Updated events queued during an
// outage; after the restart they arrive once and in order, then the Ended
// event of the transaction, PowerLoss, with the module's register.
TEST(StationPowerLoss201, QueuedEventsThenEndedWithTheModulesRegister)
{
    const QByteArray card = "PL-201";
    e2e::Ocpp201Station run;
    ModuleModel &module = run.module;
    ASSERT_TRUE(run.prepare()) << "defaults/setting missing";
    // Sampling every second fills the queue quickly once the central system is gone.
    ASSERT_TRUE(
        run.station.tree().writeFile(QStringLiteral("../setting/ocpp_component201_DC.ini"),
                                     "[SampledDataCtrlr]\n"
                                     "SampledDataCtrlr.Enabled.value=true\n"
                                     "SampledDataCtrlr.Available.value=true\n"
                                     "SampledDataCtrlr.TxUpdatedInterval.value=1\n"
                                     "SampledDataCtrlr.TxStartedMeasurands.value=Energy.Active.Import.Register\n"
                                     "SampledDataCtrlr.TxUpdatedMeasurands.value=Energy.Active.Import.Register\n"
                                     "SampledDataCtrlr.TxEndedMeasurands.value=Energy.Active.Import.Register\n"
                                     "[TxCtrlr]\n"
                                     "TxCtrlr.TxStartPoint.value=Authorized\n"
                                     "TxCtrlr.TxStopPoint.value=EnergyTransfer\n"));
    ASSERT_TRUE(run.startCentralSystem(60, true).isEmpty());
    ASSERT_TRUE(run.startStation());
    ASSERT_TRUE(run.connectModule()) << run.station.consoleTail();
    auto context = [&] { return run.context(60, 160); };
    ASSERT_FALSE(run.cs.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << context();
    module.plug(1, true);
    ASSERT_FALSE(run.cs
                     .waitCall(QStringLiteral("StatusNotification"), 30000, 0,
                               [](const QJsonObject &p) {
                                   return p.value("evseId").toInt() == 1
                                          && p.value("connectorStatus").toString() == "Occupied";
                               })
                     .isEmpty())
        << context();
    ASSERT_TRUE(module.presentCard(1, card));
    const QJsonObject started = run.cs.waitCall(QStringLiteral("TransactionEvent"), 60000, 0, [](const QJsonObject &p) {
        return p.value("eventType").toString() == "Started";
    });
    ASSERT_FALSE(started.isEmpty()) << context();
    const QString tx = started.value("transactionInfo").toObject().value("transactionId").toString();
    // The charge must be running before the outage, or the register would not move on after the
    // kill.
    ASSERT_TRUE(testsupport::eventually([&] { return module.status(1) == ModuleModel::Charging; }, 60000, 100))
        << context();

    // The central system goes away; Updated events queue up; the kill.
    run.cs.stop();
    const QByteArray storedUpdated = "TransactionEvent stored -(1)-(2)-";
    // Counted after the central system has stopped, as the console may already hold such lines.
    // With 3 of them here, the wait below ends at 5, so at least two events were stored during the
    // outage.
    const int storedBefore = run.station.console().count(storedUpdated);
    ASSERT_TRUE(testsupport::eventually([&] { return run.station.console().count(storedUpdated) >= storedBefore + 2; },
                                        60000, 100))
        << "no Updated events queued\n"
        << run.station.consoleTail(120);
    run.station.kill();
    const uint32_t registerAtKill = module.meterWh(1);

    // A second central system on the same port, with a transcript of its own: whatever it holds
    // arrived after the restart, while run.cs keeps the calls from before. Its BootNotification
    // answer is set before the station starts.
    e2e::CentralSystem later;
    ASSERT_TRUE(later.start(run.csPort(), QStringLiteral("ocpp2.0.1")).isEmpty());
    ASSERT_TRUE(later.reply(QStringLiteral("BootNotification"),
                            QJsonObject{{"status", "Accepted"}, {"currentTime", "$now"}, {"interval", 60}}));
    ASSERT_TRUE(run.startStation());
    ASSERT_TRUE(run.connectModule()) << run.station.consoleTail();
    auto laterContext = [&] { return later.transcript(80) + "\n" + run.station.consoleTail(160); };
    const auto isEnded = [](const QJsonObject &p) { return p.value("eventType").toString() == "Ended"; };
    const QJsonObject ended = later.waitCall(QStringLiteral("TransactionEvent"), 90000, 0, isEnded);
    ASSERT_FALSE(ended.isEmpty()) << "no Ended event after the restart\n" << laterContext();
    const QString history = run.station.tree().path(QStringLiteral("../db/chargingHistory.db"));
    EXPECT_TRUE(
        testsupport::eventually([&] { return historyOf(history, QString::fromLatin1(card)).upload == 1; }, 20000, 100))
        << "the row is not marked uploaded";
    EXPECT_NE(module.status(1), ModuleModel::Charging) << "the module was not stopped";
    const qint64 moduleRegister = module.meterWh(1);
    EXPECT_GT(moduleRegister, qint64(registerAtKill));

    EXPECT_EQ(ended.value("transactionInfo").toObject().value("transactionId").toString(), tx);
    EXPECT_EQ(ended.value("transactionInfo").toObject().value("stoppedReason").toString(), "PowerLoss");
    EXPECT_EQ(ended.value("triggerReason").toString(), "AbnormalCondition");
    // Stays empty when no sample matches, and the comparison below then fails. The value is turned
    // into text without decimals, so 1500.0 compares equal to a register of 1500.
    QString endValue;
    for (const QJsonValue &mv : ended.value("meterValue").toArray())
        for (const QJsonValue &sv : mv.toObject().value("sampledValue").toArray())
            if (sv.toObject().value("context").toString() == "Transaction.End"
                && sv.toObject().value("location").toString() == "Outlet")
                endValue = QString::number(sv.toObject().value("value").toDouble(), 'f', 0);
    EXPECT_EQ(endValue, QString::number(moduleRegister)) << "the Transaction.End sample";

    // The queued events first, once each and in order, the Ended last; no
    // Ended before the kill.
    EXPECT_TRUE(later.waitCall(QStringLiteral("TransactionEvent"), 5000, later.lineCount(), isEnded).isEmpty());
    // Below the first possible number, so an event with seqNo 0 passes. Numbers must rise but may
    // leave gaps: 4, 5, 7 passes, while 5, 5 fails as a repeat.
    int lastSeq = -1;
    int updated = 0;
    int endedCount = 0;
    for (const QJsonObject &e : later.calls(QStringLiteral("TransactionEvent"))) {
        if (e.value("transactionInfo").toObject().value("transactionId").toString() != tx)
            continue;
        // Tested before this event is counted, so the Ended event itself passes and whatever
        // follows it in the same transaction fails.
        EXPECT_EQ(endedCount, 0) << "an event after the Ended one";
        EXPECT_GT(e.value("seqNo").toInt(), lastSeq) << "out of order or twice";
        lastSeq = e.value("seqNo").toInt();
        updated += e.value("eventType").toString() == "Updated" ? 1 : 0;
        endedCount += isEnded(e) ? 1 : 0;
    }
    // At least the two whose storing was awaited before the kill.
    EXPECT_GE(updated, 2) << "the queued Updated events";
    EXPECT_EQ(endedCount, 1);
    // The stopped central system still has its calls, which show that the charge was not ended
    // before the kill.
    for (const QJsonObject &e : run.cs.calls(QStringLiteral("TransactionEvent")))
        EXPECT_FALSE(isEnded(e));
    EXPECT_TRUE(later.complaints().isEmpty()) << later.complaints().join(QLatin1Char('\n')).toStdString();
    std::cout << "[ kill 2.0.1 with queued events ] register at the kill " << registerAtKill << ", module "
              << moduleRegister << ", Transaction.End " << endValue.toStdString() << ", Updated after the restart "
              << updated << '\n';

    // A wait status, not an exit code: a station ended by a signal fails here as well as one that
    // exits with an error.
    const int status = run.station.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.station.consoleTail();
    // This test has no fixture, so it prints its own output on failure and stops the module and
    // the second central system itself.
    if (::testing::Test::HasFailure())
        std::cout << laterContext() << std::endl;
    module.stop();
    later.stop();
}

} // namespace
