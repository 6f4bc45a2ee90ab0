// A charge started and stopped by the central system on OCPP 2.0.1 end to
// end: the real executable, the module peer and the strict central system
// ("ocpp2.0.1"). RequestStartTransaction on a plugged idle gun reaches the
// module as a start command and the transaction starts with trigger
// RemoteStart and the token; while it charges, TriggerMessage TransactionEvent
// brings an Updated event with a Trigger sample after its answer, and
// ChangeAvailability Inoperative is Scheduled; RequestStopTransaction with its
// id ends it with RemoteStop and stoppedReason Remote, and only then is the
// gun reported Unavailable.
#include "CentralSystem.h"
#include "ModuleModel.h"
#include "StationProcess.h"

#include <QJsonArray>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <sys/wait.h>

namespace {

constexpr int kGuns = 2;
// 36 characters, the longest token the schema allows: carried whole
const QString kToken = QStringLiteral("REMOTE-0123456789-0123456789-ABCDEFG");

} // namespace

TEST(StationOcpp201Remote, RemoteStartTriggerAvailabilityAndRemoteStopOfOneCharge)
{
    ASSERT_EQ(kToken.size(), 36);
    std::signal(SIGPIPE, SIG_IGN);
    e2e::StationProcess station;
    e2e::CentralSystem cs;
    testsupport::ModuleModel module{kGuns};
    const quint16 csPort = e2e::freePort();
    const QByteArray port = QByteArray::number(csPort);
    ASSERT_TRUE(station.layOutDefaults()) << "defaults/setting missing";
    const QMap<QByteArray, QByteArray> link{{"serverIP", "127.0.0.1"},
                                            {"serverPort", port},
                                            {"ocppUrl", "ws://127.0.0.1:" + port + "/ocpp/"},
                                            {"CheckNetWorkOnlineAddr1Port", port},
                                            {"CheckNetWorkOnlineAddr2Port", port},
                                            {"CheckNetWorkOnlineAddr3Port", port},
                                            {"ocppVersion", "2"}};
    ASSERT_TRUE(station.setValues(QStringLiteral("sys_param_DC.ini"), link));
    ASSERT_TRUE(station.setValues(QStringLiteral("sys_param_AC.ini"), link));
    // the transaction ends with the energy transfer
    ASSERT_TRUE(station.tree().writeFile(QStringLiteral("../setting/ocpp_component201_DC.ini"),
                                         "[TxCtrlr]\n"
                                         "TxCtrlr.TxStopPoint.value=EnergyTransfer\n"));
    ASSERT_TRUE(cs.start(csPort, QStringLiteral("ocpp2.0.1")).isEmpty());
    ASSERT_TRUE(cs.reply(QStringLiteral("BootNotification"),
                         QJsonObject{{"status", "Accepted"}, {"currentTime", "$now"}, {"interval", 60}}));
    ASSERT_TRUE(cs.reply(QStringLiteral("Authorize"), QJsonObject{{"idTokenInfo", QJsonObject{{"status", "Accepted"}}}}));
    const quint16 moduleDc = e2e::freePort();
    ASSERT_TRUE(station.start(moduleDc, e2e::freePort()));
    auto context = [&] { return cs.transcript(60) + "\n" + station.consoleTail(60); };
    ASSERT_TRUE(station.waitForConsole("event loop running", 30000)) << station.consoleTail();
    ASSERT_TRUE(module.connectTo(moduleDc, 20000)) << station.consoleTail();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << context();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StatusNotification"), 30000).isEmpty()) << context();

    module.plug(1, true);
    QThread::msleep(500);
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
    bool startCommand = false;
    for (int i = 0; i < 300 && !startCommand; ++i) {
        for (const auto &c : module.startStops())
            startCommand = startCommand || (c.gun == 1 && c.startSource != 0);
        if (!startCommand)
            QThread::msleep(100);
    }
    EXPECT_TRUE(startCommand) << "the module got no start command\n" << context();
    for (int i = 0; i < 600 && module.status(1) != testsupport::ModuleModel::Charging; ++i)
        QThread::msleep(100);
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
                  .value("status").toString(),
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
        << "the triggered event follows the answer\n" << context();

    // out of service once the charge has ended
    const int beforeInoperative = cs.lineCount();
    EXPECT_EQ(cs.call(QStringLiteral("ChangeAvailability"),
                      QJsonObject{{"operationalStatus", "Inoperative"}, {"evse", QJsonObject{{"id", 1}}}}, 30000, &why)
                  .value("status").toString(),
              "Scheduled")
        << why.toStdString() << context();

    EXPECT_EQ(cs.call(QStringLiteral("RequestStopTransaction"), QJsonObject{{"transactionId", tx}}, 30000, &why)
                  .value("status").toString(),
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
        << "gun 1 not reported Unavailable\n" << context();
    auto isEnded = [](const QJsonObject &p) { return p.value("eventType").toString() == "Ended"; };
    EXPECT_GT(lineOf(beforeInoperative, callOf("StatusNotification", unavailable)),
              lineOf(beforeInoperative, callOf("TransactionEvent", isEnded)))
        << "not before its charge ended\n" << context();
    EXPECT_TRUE(cs.complaints().isEmpty()) << cs.complaints().join(QLatin1Char('\n')).toStdString();

    const int status = station.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << station.consoleTail();
    if (::testing::Test::HasFailure())
        std::cout << cs.transcript() << '\n' << station.consoleTail(160) << std::endl;
    module.stop();
    cs.stop();
}
