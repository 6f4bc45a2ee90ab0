// A charge started and stopped by the central system on OCPP 2.0.1 end to
// end: the real executable, the module peer and the strict central system
// ("ocpp2.0.1"). RequestStartTransaction on a plugged idle gun reaches the
// module as a start command and the transaction starts with trigger
// RemoteStart and the token; while it charges, TriggerMessage TransactionEvent
// brings an Updated event with a Trigger sample after its answer, and
// ChangeAvailability Inoperative is Scheduled; RequestStopTransaction with its
// id ends it with RemoteStop and stoppedReason Remote, and only then is the
// gun reported Unavailable. A start request after a stopped charge, the
// vehicle left plugged, is accepted only once the gun can start again.
#include "Eventually.h"
#include "Ocpp201Station.h"

#include <QJsonArray>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

// 36 characters, the longest token the schema allows: carried whole
const QString kToken = QStringLiteral("REMOTE-0123456789-0123456789-ABCDEFG");

} // namespace

TEST(StationOcpp201Remote, RemoteStartTriggerAvailabilityAndRemoteStopOfOneCharge)
{
    ASSERT_EQ(kToken.size(), 36);
    e2e::Ocpp201Station run;
    e2e::CentralSystem &cs = run.cs;
    testsupport::ModuleModel &module = run.module;
    ASSERT_TRUE(run.prepare()) << "defaults/setting missing";
    // the transaction ends with the energy transfer
    ASSERT_TRUE(run.station.tree().writeFile(QStringLiteral("../setting/ocpp_component201_DC.ini"),
                                             "[TxCtrlr]\n"
                                             "TxCtrlr.TxStopPoint.value=EnergyTransfer\n"));
    ASSERT_TRUE(run.startCentralSystem(60, true).isEmpty());
    ASSERT_TRUE(run.startStation());
    auto context = [&] { return run.context(60, 60); };
    ASSERT_TRUE(run.connectModule()) << run.station.consoleTail();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << context();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StatusNotification"), 30000).isEmpty()) << context();

    module.plug(1, true);
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StatusNotification"), 30000, 0,
                             [](const QJsonObject &p) {
                                 return p.value("evseId").toInt() == 1
                                        && p.value("connectorStatus").toString() == "Occupied";
                             })
                     .isEmpty())
        << "the plug was not seen\n"
        << context();
    QString why;
    const QJsonObject answer = cs.call(QStringLiteral("RequestStartTransaction"),
                                       QJsonObject{{"evseId", 1},
                                                   {"remoteStartId", 42},
                                                   {"idToken", QJsonObject{{"idToken", kToken}, {"type", "Central"}}}},
                                       30000, &why);
    ASSERT_EQ(answer.value("status").toString(), "Accepted") << why.toStdString() << context();

    const QJsonObject started = cs.waitCall(QStringLiteral("TransactionEvent"), 60000, 0, [](const QJsonObject &p) {
        return p.value("eventType").toString() == "Started";
    });
    ASSERT_FALSE(started.isEmpty()) << "no Started event\n" << context();
    EXPECT_EQ(started.value("triggerReason").toString(), "RemoteStart");
    EXPECT_EQ(started.value("idToken").toObject().value("idToken").toString(), kToken);
    const QString tx = started.value("transactionInfo").toObject().value("transactionId").toString();
    ASSERT_FALSE(tx.isEmpty());
    const bool startCommand = testsupport::eventually(
        [&] {
            for (const auto &c : module.startStops())
                if (c.gun == 1 && c.startSource != 0)
                    return true;
            return false;
        },
        30000, 100);
    EXPECT_TRUE(startCommand) << "the module got no start command\n" << context();
    testsupport::eventually([&] { return module.status(1) == testsupport::ModuleModel::Charging; }, 60000, 100);
    ASSERT_EQ(module.status(1), testsupport::ModuleModel::Charging) << context();

    // Line of the first event from `from` on that the predicate accepts; -1 when none.
    auto lineOf = [&](int from, const std::function<bool(const QJsonObject &)> &accept) {
        const QList<QJsonObject> events = cs.events(from);
        for (int i = 0; i < events.size(); ++i)
            if (accept(events[i]))
                return from + i;
        return -1;
    };
    auto callOf = [](const char *action, const std::function<bool(const QJsonObject &)> &params) {
        return [action, params](const QJsonObject &e) {
            return e.value("event").toString() == "call" && e.value("action").toString() == QLatin1String(action)
                   && params(e.value("params").toObject());
        };
    };
    auto isTrigger = [](const QJsonObject &p) { return p.value("triggerReason").toString() == "Trigger"; };

    const int beforeTrigger = cs.lineCount();
    EXPECT_EQ(cs.call(QStringLiteral("TriggerMessage"),
                      QJsonObject{{"requestedMessage", "TransactionEvent"}, {"evse", QJsonObject{{"id", 1}}}}, 30000,
                      &why)
                  .value("status")
                  .toString(),
              "Accepted")
        << why.toStdString() << context();
    const QJsonObject triggered = cs.waitCall(QStringLiteral("TransactionEvent"), 30000, beforeTrigger, isTrigger);
    ASSERT_FALSE(triggered.isEmpty()) << "no triggered event\n" << context();
    EXPECT_EQ(triggered.value("eventType").toString(), "Updated");
    EXPECT_EQ(triggered.value("transactionInfo").toObject().value("transactionId").toString(), tx);
    const QJsonArray samples = triggered.value("meterValue").toArray().at(0).toObject().value("sampledValue").toArray();
    ASSERT_FALSE(samples.isEmpty()) << "no Trigger sample\n" << context();
    for (const QJsonValue &v : samples)
        EXPECT_EQ(v.toObject().value("context").toString(), "Trigger");
    const int answerLine = lineOf(beforeTrigger, [](const QJsonObject &e) {
        return e.value("event").toString() == "in" && e.value("data").toString().startsWith("[3,");
    });
    ASSERT_GE(answerLine, 0) << context();
    EXPECT_GT(lineOf(beforeTrigger, callOf("TransactionEvent", isTrigger)), answerLine)
        << "the triggered event follows the answer\n"
        << context();

    // out of service once the charge has ended
    const int beforeInoperative = cs.lineCount();
    EXPECT_EQ(cs.call(QStringLiteral("ChangeAvailability"),
                      QJsonObject{{"operationalStatus", "Inoperative"}, {"evse", QJsonObject{{"id", 1}}}}, 30000, &why)
                  .value("status")
                  .toString(),
              "Scheduled")
        << why.toStdString() << context();

    EXPECT_EQ(cs.call(QStringLiteral("RequestStopTransaction"), QJsonObject{{"transactionId", tx}}, 30000, &why)
                  .value("status")
                  .toString(),
              "Accepted")
        << why.toStdString() << context();
    const QJsonObject ended = cs.waitCall(QStringLiteral("TransactionEvent"), 60000, 0, [](const QJsonObject &p) {
        return p.value("eventType").toString() == "Ended";
    });
    ASSERT_FALSE(ended.isEmpty()) << "no Ended event\n" << context();
    EXPECT_EQ(ended.value("triggerReason").toString(), "RemoteStop");
    EXPECT_EQ(ended.value("transactionInfo").toObject().value("stoppedReason").toString(), "Remote");
    EXPECT_EQ(ended.value("transactionInfo").toObject().value("transactionId").toString(), tx);
    auto unavailable = [](const QJsonObject &p) {
        return p.value("evseId").toInt() == 1 && p.value("connectorStatus").toString() == "Unavailable";
    };
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StatusNotification"), 60000, beforeInoperative, unavailable).isEmpty())
        << "gun 1 not reported Unavailable\n"
        << context();
    auto isEnded = [](const QJsonObject &p) { return p.value("eventType").toString() == "Ended"; };
    EXPECT_GT(lineOf(beforeInoperative, callOf("StatusNotification", unavailable)),
              lineOf(beforeInoperative, callOf("TransactionEvent", isEnded)))
        << "not before its charge ended\n"
        << context();
    EXPECT_TRUE(cs.complaints().isEmpty()) << cs.complaints().join(QLatin1Char('\n')).toStdString();

    run.finish(160);
}

// A start request after a charge was stopped, the vehicle left plugged: the
// station answers Accepted only once the gun can start again, and then the
// charge follows. While the gun is still at the end of the charge (its
// module reports the charge stopped for as long as the test holds it) the
// answer is Rejected and names no transaction; once the gun is free the
// answer is Accepted, the module gets the start and the central system the
// transaction's events. The answer names a transaction only while one is
// open on the EVSE: with the built-in stop point (EVConnected) the stopped
// charge's transaction stays open while the vehicle is plugged, and the new
// charge joins it.
namespace {

struct EndCase {
    const char *name;
    const char *stopPoint; // nullptr: the built-in one
    bool replug; // the vehicle is unplugged and plugged again 0.1 s after the end
    bool transactionStaysOpen;
};

const EndCase kEndCases[] = {
    {"EnergyTransferVehicleStays", "EnergyTransfer", false, false},
    {"BuiltInStopPointVehicleStays", nullptr, false, true},
    {"EnergyTransferUnpluggedAndPluggedAgain", "EnergyTransfer", true, false},
};

void PrintTo(const EndCase &c, std::ostream *os) { *os << c.name; }

class StartAfterStop : public ::testing::TestWithParam<EndCase> {};

QString transactionOf(const QJsonObject &p)
{
    return p.value("transactionInfo").toObject().value("transactionId").toString();
}

int startCommands(testsupport::ModuleModel &module)
{
    int n = 0;
    for (const auto &c : module.startStops())
        n += c.gun == 1 && c.startSource != 0 ? 1 : 0;
    return n;
}

} // namespace

TEST_P(StartAfterStop, AcceptedOnlyOnceTheGunCanStartAndThenTheChargeFollows)
{
    const EndCase &c = GetParam();
    e2e::Ocpp201Station run;
    e2e::CentralSystem &cs = run.cs;
    testsupport::ModuleModel &module = run.module;
    ASSERT_TRUE(run.prepare()) << "defaults/setting missing";
    // the built-in points (start Authorized), or the stop point asked for
    const QByteArray component =
        c.stopPoint ? QByteArray("[TxCtrlr]\nTxCtrlr.TxStopPoint.value=") + c.stopPoint + "\n" : QByteArray("\n");
    ASSERT_TRUE(run.station.tree().writeFile(QStringLiteral("../setting/ocpp_component201_DC.ini"), component));
    ASSERT_TRUE(run.startCentralSystem(60, true).isEmpty());
    ASSERT_TRUE(run.startStation());
    auto context = [&] { return run.context(80, 120); };
    ASSERT_TRUE(run.connectModule()) << run.station.consoleTail();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << context();
    module.plug(1, true);
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StatusNotification"), 30000, 0,
                             [](const QJsonObject &p) {
                                 return p.value("evseId").toInt() == 1
                                        && p.value("connectorStatus").toString() == "Occupied";
                             })
                     .isEmpty())
        << context();

    QString why;
    int remoteStartId = 0;
    auto startRequest = [&] {
        return cs.call(QStringLiteral("RequestStartTransaction"),
                       QJsonObject{{"evseId", 1},
                                   {"remoteStartId", ++remoteStartId},
                                   {"idToken", QJsonObject{{"idToken", kToken}, {"type", "Central"}}}},
                       30000, &why);
    };
    ASSERT_EQ(startRequest().value("status").toString(), "Accepted") << why.toStdString() << context();
    const QJsonObject started = cs.waitCall(QStringLiteral("TransactionEvent"), 60000, 0, [](const QJsonObject &p) {
        return p.value("eventType").toString() == "Started";
    });
    ASSERT_FALSE(started.isEmpty()) << context();
    const QString tx = transactionOf(started);
    ASSERT_TRUE(
        testsupport::eventually([&] { return module.status(1) == testsupport::ModuleModel::Charging; }, 60000, 100))
        << context();

    // the module keeps the charge stopped until the test lets it go
    module.holdStopped(1, true);
    const int beforeStop = cs.lineCount();
    // the station takes the stop once its gun is charging, which on a busy
    // machine may come a moment after the module's report (Rejected till then)
    QString stopAnswer;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            stopAnswer =
                cs.call(QStringLiteral("RequestStopTransaction"), QJsonObject{{"transactionId", tx}}, 30000, &why)
                    .value("status")
                    .toString();
            return stopAnswer == QLatin1String("Accepted");
        },
        60000, 200))
        << stopAnswer.toStdString() << why.toStdString() << context();
    // the station has ended the charge: the Ended event, or with the
    // transaction open the charging state the plugged vehicle is left in
    const QJsonObject end =
        cs.waitCall(QStringLiteral("TransactionEvent"), 60000, beforeStop, [&](const QJsonObject &p) {
            return transactionOf(p) == tx
                   && (p.value("eventType").toString() == "Ended"
                       || p.value("transactionInfo").toObject().value("chargingState").toString() == "EVConnected");
        });
    ASSERT_FALSE(end.isEmpty()) << context();
    EXPECT_EQ(end.value("eventType").toString().toStdString(), c.transactionStaysOpen ? "Updated" : "Ended");
    const int startsBefore = startCommands(module);

    // at the end of the charge: nothing can start
    auto expectRejected = [&](const char *when) {
        const QJsonObject a = startRequest();
        EXPECT_EQ(a.value("status").toString().toStdString(), "Rejected") << when << ' ' << why.toStdString();
        EXPECT_FALSE(a.contains("transactionId")) << when;
    };
    expectRejected("right after the end");
    if (c.replug) {
        module.plug(1, false);
        QThread::msleep(100); // the vehicle's own pace
        module.plug(1, true);
        expectRejected("after the vehicle was plugged again");
    }

    // the module lets the charge go: the gun becomes free, and the first
    // request accepted is followed by the charge
    const int beforeFree = cs.lineCount();
    module.holdStopped(1, false);
    QJsonObject accepted;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            const QJsonObject a = startRequest();
            if (a.value("status").toString() == "Accepted") {
                accepted = a;
                return true;
            }
            EXPECT_EQ(a.value("status").toString().toStdString(), "Rejected") << why.toStdString();
            EXPECT_FALSE(a.contains("transactionId"));
            return false;
        },
        60000, 500))
        << "never accepted\n"
        << context();
    EXPECT_EQ(startCommands(module), startsBefore) << "a start before the gun was free";
    EXPECT_EQ(accepted.value("transactionId").toString().toStdString(),
              c.transactionStaysOpen ? tx.toStdString() : std::string())
        << "the answer names the open transaction only";
    EXPECT_TRUE(testsupport::eventually([&] { return startCommands(module) == startsBefore + 1; }, 60000, 100))
        << "the module got no start\n"
        << context();
    EXPECT_TRUE(
        testsupport::eventually([&] { return module.status(1) == testsupport::ModuleModel::Charging; }, 60000, 100))
        << context();
    // the central system hears of the charge: a new transaction, or the open one going on
    const QJsonObject next =
        cs.waitCall(QStringLiteral("TransactionEvent"), 60000, beforeFree,
                    [](const QJsonObject &p) { return p.value("triggerReason").toString() == "RemoteStart"; });
    ASSERT_FALSE(next.isEmpty()) << context();
    EXPECT_EQ(next.value("eventType").toString().toStdString(), c.transactionStaysOpen ? "Updated" : "Started");
    if (c.transactionStaysOpen) {
        EXPECT_EQ(transactionOf(next), tx);
    } else {
        EXPECT_NE(transactionOf(next), tx);
    }
    EXPECT_TRUE(cs.complaints().isEmpty()) << cs.complaints().join(QLatin1Char('\n')).toStdString();

    run.finish(200);
}

INSTANTIATE_TEST_SUITE_P(StationOcpp201, StartAfterStop, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase> &i) { return std::string(i.param.name); });
