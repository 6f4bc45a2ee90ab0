// One card-started charge of the station process on OCPP 2.0.1 end to end:
// the real executable, the module peer and the strict central system
// ("ocpp2.0.1"), with sampled data on a short TxUpdatedInterval and the
// transaction ending when the energy transfer does. The card's Authorize,
// then TransactionEvent Started, Updated (periodic samples) and Ended, all of
// one transaction with seqNo 0, 1, 2, ..., every message schema-valid.
#include "Ocpp201Station.h"

#include <QJsonArray>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const QByteArray kCard = "E2E-CARD-201";

// Looks only at the first sample of the first meter value. An event without meter values or
// samples gives an empty string instead of failing here, because a missing key or index yields an
// empty JSON value at each step; the comparison in the caller then fails.
QString contextOf(const QJsonObject &event)
{
    return event.value("meterValue")
        .toArray()
        .at(0)
        .toObject()
        .value("sampledValue")
        .toArray()
        .at(0)
        .toObject()
        .value("context")
        .toString();
}

} // namespace

TEST(StationOcpp201Transaction, CardStartPeriodicSamplesAndCardStopAsOneTransaction)
{
    e2e::Ocpp201Station run;
    e2e::CentralSystem &cs = run.cs;
    testsupport::ModuleModel &module = run.module;
    ASSERT_TRUE(run.prepare()) << "defaults/setting missing";
    // sampled data every 3 s, the transaction from authorisation to the end of the energy transfer
    ASSERT_TRUE(run.station.tree().writeFile(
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
    ASSERT_TRUE(run.startCentralSystem().isEmpty());
    ASSERT_TRUE(run.startStation());
    // Runs only when an assertion fails, so the text shows the state at the moment of that
    // failure.
    auto context = [&] { return run.context(60, 60); };
    ASSERT_TRUE(run.connectModule()) << run.station.consoleTail();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << context();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StatusNotification"), 30000).isEmpty()) << context();

    module.plug(1, true);
    // Searches from the start again, so a notice that came before this wait still counts. The
    // filter on Occupied is needed because the StatusNotification already awaited above would
    // otherwise satisfy it.
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StatusNotification"), 30000, 0,
                             [](const QJsonObject &p) {
                                 return p.value("evseId").toInt() == 1
                                        && p.value("connectorStatus").toString() == "Occupied";
                             })
                     .isEmpty())
        << "the plug was not seen\n"
        << context();
    ASSERT_TRUE(module.presentCard(1, kCard));
    const QJsonObject authorize = cs.waitCall(QStringLiteral("Authorize"), 30000);
    ASSERT_FALSE(authorize.isEmpty()) << "no Authorize\n" << context();
    EXPECT_EQ(authorize.value("idToken").toObject().value("idToken").toString(), QString::fromLatin1(kCard));

    // The events are picked by content, not by position, since others may arrive before or after
    // the one wanted.
    const QJsonObject started = cs.waitCall(QStringLiteral("TransactionEvent"), 60000, 0, [](const QJsonObject &p) {
        return p.value("eventType").toString() == "Started";
    });
    ASSERT_FALSE(started.isEmpty()) << "no Started event\n" << context();
    EXPECT_EQ(started.value("triggerReason").toString(), "Authorized");
    EXPECT_EQ(started.value("seqNo").toInt(), 0);
    EXPECT_EQ(started.value("idToken").toObject().value("idToken").toString(), QString::fromLatin1(kCard));
    EXPECT_EQ(contextOf(started), "Transaction.Begin");
    // Kept from the first event as the id that every later event is compared with.
    const QString tx = started.value("transactionInfo").toObject().value("transactionId").toString();
    EXPECT_FALSE(tx.isEmpty());

    // Picked by trigger reason and not by type: an Updated event may be sent for other reasons
    // too, and only a periodic one shows that TxUpdatedInterval is followed. The type is then
    // checked on its own.
    const QJsonObject periodic = cs.waitCall(QStringLiteral("TransactionEvent"), 60000, 0, [](const QJsonObject &p) {
        return p.value("triggerReason").toString() == "MeterValuePeriodic";
    });
    ASSERT_FALSE(periodic.isEmpty()) << "no periodic Updated event\n" << context();
    EXPECT_EQ(periodic.value("eventType").toString(), "Updated");
    EXPECT_EQ(contextOf(periodic), "Sample.Periodic");

    // the same card stops the charge
    ASSERT_TRUE(module.presentCard(1, kCard));
    // This wait must come before the sequence check below, which would otherwise run over an
    // unfinished transaction.
    const QJsonObject ended = cs.waitCall(QStringLiteral("TransactionEvent"), 60000, 0, [](const QJsonObject &p) {
        return p.value("eventType").toString() == "Ended";
    });
    ASSERT_FALSE(ended.isEmpty()) << "no Ended event\n" << context();
    EXPECT_EQ(ended.value("triggerReason").toString(), "StopAuthorized");
    EXPECT_EQ(ended.value("transactionInfo").toObject().value("stoppedReason").toString(), "Local");
    EXPECT_EQ(contextOf(ended), "Transaction.End");

    // one transaction, seqNo 0, 1, 2, ... in order
    int seq = 0;
    // No filter on the transaction here: the run has a single charge, so an event with another id
    // is a failure. The expected number goes up by one per event whatever the event carried.
    // Started 0, Updated 1 and 2, Ended 3 passes; 0, 1, 1, 2 fails from the repeated 1 on, and so
    // does a gap.
    for (const QJsonObject &e : cs.calls(QStringLiteral("TransactionEvent"))) {
        EXPECT_EQ(e.value("transactionInfo").toObject().value("transactionId").toString(), tx);
        EXPECT_EQ(e.value("seqNo").toInt(), seq++) << e.value("eventType").toString().toStdString();
    }
    EXPECT_TRUE(cs.complaints().isEmpty()) << cs.complaints().join(QLatin1Char('\n')).toStdString();

    run.finish(160);
}
