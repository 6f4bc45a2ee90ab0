// One card-started charge of the station process on OCPP 2.0.1 end to end:
// the real executable, the module peer and the strict central system
// ("ocpp2.0.1"), with sampled data on a short TxUpdatedInterval and the
// transaction ending when the energy transfer does. The card's Authorize,
// then TransactionEvent Started, Updated (periodic samples) and Ended, all of
// one transaction with seqNo 0, 1, 2, ..., every message schema-valid.
#include "CentralSystem.h"
#include "ModuleModel.h"
#include "StationProcess.h"

#include <QJsonArray>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sys/wait.h>

namespace {

constexpr int kGuns = 2;
const QByteArray kCard = "E2E-CARD-201";

QString contextOf(const QJsonObject &event)
{
    return event.value("meterValue").toArray().at(0).toObject().value("sampledValue").toArray().at(0).toObject()
        .value("context").toString();
}

} // namespace

TEST(StationOcpp201Transaction, CardStartPeriodicSamplesAndCardStopAsOneTransaction)
{
    std::signal(SIGPIPE, SIG_IGN);
    e2e::StationProcess station;
    e2e::CentralSystem cs;
    testsupport::ModuleModel module{kGuns};
    const quint16 csPort = e2e::freePort();
    const QByteArray port = QByteArray::number(csPort);
    ASSERT_TRUE(station.layOutDefaults()) << "defaults/setting missing";
    ASSERT_TRUE(station.pointAt(port, {{"ocppVersion", "2"}}));
    // sampled data every 3 s, the transaction from authorisation to the end of the energy transfer
    ASSERT_TRUE(station.tree().writeFile(
        QStringLiteral("../setting/ocpp_component201_DC.ini"),
        "[SampledDataCtrlr]\n"
        "SampledDataCtrlr.Enabled.value=true\n"
        "SampledDataCtrlr.Available.value=true\n"
        "SampledDataCtrlr.TxUpdatedInterval.value=3\n"
        "SampledDataCtrlr.TxStartedMeasurands.value=\"Energy.Active.Import.Register,SoC\"\n"
        "SampledDataCtrlr.TxUpdatedMeasurands.value=\"Energy.Active.Import.Register,Power.Active.Import\"\n"
        "SampledDataCtrlr.TxEndedMeasurands.value=Energy.Active.Import.Register\n"
        "[TxCtrlr]\n"
        "TxCtrlr.TxStartPoint.value=Authorized\n"
        "TxCtrlr.TxStopPoint.value=EnergyTransfer\n"));
    ASSERT_TRUE(cs.start(csPort, QStringLiteral("ocpp2.0.1")).isEmpty());
    ASSERT_TRUE(cs.reply(QStringLiteral("BootNotification"),
                         QJsonObject{{"status", "Accepted"}, {"currentTime", "$now"}, {"interval", 60}}));
    const quint16 moduleDc = e2e::freePort();
    ASSERT_TRUE(station.start(moduleDc, e2e::freePort()));
    auto context = [&] { return cs.transcript(60) + "\n" + station.consoleTail(60); };
    ASSERT_TRUE(station.waitForConsole("event loop running", 30000)) << station.consoleTail();
    ASSERT_TRUE(module.connectTo(moduleDc, 20000)) << station.consoleTail();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << context();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StatusNotification"), 30000).isEmpty()) << context();

    module.plug(1, true);
    QThread::msleep(500);
    ASSERT_TRUE(module.presentCard(1, kCard));
    const QJsonObject authorize = cs.waitCall(QStringLiteral("Authorize"), 30000);
    ASSERT_FALSE(authorize.isEmpty()) << "no Authorize\n" << context();
    EXPECT_EQ(authorize.value("idToken").toObject().value("idToken").toString(), QString::fromLatin1(kCard));

    const QJsonObject started = cs.waitCall(QStringLiteral("TransactionEvent"), 60000, 0, [](const QJsonObject &p) {
        return p.value("eventType").toString() == "Started";
    });
    ASSERT_FALSE(started.isEmpty()) << "no Started event\n" << context();
    EXPECT_EQ(started.value("triggerReason").toString(), "Authorized");
    EXPECT_EQ(started.value("seqNo").toInt(), 0);
    EXPECT_EQ(started.value("idToken").toObject().value("idToken").toString(), QString::fromLatin1(kCard));
    EXPECT_EQ(contextOf(started), "Transaction.Begin");
    const QString tx = started.value("transactionInfo").toObject().value("transactionId").toString();
    EXPECT_FALSE(tx.isEmpty());

    const QJsonObject periodic = cs.waitCall(QStringLiteral("TransactionEvent"), 60000, 0, [](const QJsonObject &p) {
        return p.value("triggerReason").toString() == "MeterValuePeriodic";
    });
    ASSERT_FALSE(periodic.isEmpty()) << "no periodic Updated event\n" << context();
    EXPECT_EQ(periodic.value("eventType").toString(), "Updated");
    EXPECT_EQ(contextOf(periodic), "Sample.Periodic");

    // the same card stops the charge
    ASSERT_TRUE(module.presentCard(1, kCard));
    const QJsonObject ended = cs.waitCall(QStringLiteral("TransactionEvent"), 60000, 0, [](const QJsonObject &p) {
        return p.value("eventType").toString() == "Ended";
    });
    ASSERT_FALSE(ended.isEmpty()) << "no Ended event\n" << context();
    EXPECT_EQ(ended.value("triggerReason").toString(), "StopAuthorized");
    EXPECT_EQ(ended.value("transactionInfo").toObject().value("stoppedReason").toString(), "Local");
    EXPECT_EQ(contextOf(ended), "Transaction.End");

    // one transaction, seqNo 0, 1, 2, ... in order
    int seq = 0;
    for (const QJsonObject &e : cs.calls(QStringLiteral("TransactionEvent"))) {
        EXPECT_EQ(e.value("transactionInfo").toObject().value("transactionId").toString(), tx);
        EXPECT_EQ(e.value("seqNo").toInt(), seq++) << e.value("eventType").toString().toStdString();
    }
    EXPECT_TRUE(cs.complaints().isEmpty()) << cs.complaints().join(QLatin1Char('\n')).toStdString();

    const int status = station.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << station.consoleTail();
    if (::testing::Test::HasFailure())
        std::cout << cs.transcript() << '\n' << station.consoleTail(160) << std::endl;
    module.stop();
    cs.stop();
}
