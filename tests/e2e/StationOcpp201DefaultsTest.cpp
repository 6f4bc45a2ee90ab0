// The station on OCPP 2.0.1 with nothing but the shipped setting files,
// against the strict central system ("ocpp2.0.1"): the shipped device model
// keeps the sampled data on, so one card-started charge reports its energy
// in a Transaction.Begin, periodic and Transaction.End sample. Only the
// periodic interval is shortened, by the central system, once it has read
// the shipped one.
#include "Eventually.h"
#include "Ocpp201Station.h"

#include <QJsonArray>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Drives one charging session from boot to unplug through a simulated charger module and checks
// what the central system receives. The helpers build the variable reference used in the device
// model calls and pick samples out of an event by their reading context. The test brings up the
// central system, the station and then the module, reads and shortens the sampling interval, and
// only then plugs in and presents the card. Each later stage waits on the result of the one
// before, and the closing loop goes back over the whole sequence of transaction events.
const QByteArray kCard = "E2E-DEFAULTS-201";

QJsonObject variableData(const char *component, const char *variable)
{
    return QJsonObject{{"component", QJsonObject{{"name", component}}}, {"variable", QJsonObject{{"name", variable}}}};
}

// The measurands of the event's samples of a reading context.
QStringList measurandsOf(const QJsonObject &event, const QString &context)
{
    // Missing or wrongly typed fields read as empty in Qt's JSON classes, so an event without
    // meterValue gives an empty list instead of an error.
    QStringList out;
    const QJsonArray meterValues = event.value("meterValue").toArray();
    for (const QJsonValue &mv : meterValues) {
        const QJsonArray sampled = mv.toObject().value("sampledValue").toArray();
        // A sample that leaves out its context compares as an empty string, so it is not counted
        // here, not even as Sample.Periodic.
        for (const QJsonValue &v : sampled)
            if (v.toObject().value("context").toString() == context)
                out << v.toObject().value("measurand").toString();
    }
    return out;
}

auto withSample(const QString &context)
{
    // The context is captured by value because the returned predicate outlives this function's
    // reference parameter.
    return [context](const QJsonObject &p) { return !measurandsOf(p, context).isEmpty(); };
}

} // namespace

TEST(StationOcpp201Defaults, TheShippedDeviceModelReportsTheEnergyOfACharge)
{
    e2e::Ocpp201Station run;
    e2e::CentralSystem &cs = run.cs;
    testsupport::ModuleModel &module = run.module;
    ASSERT_TRUE(run.prepare()) << "defaults/setting missing";
    ASSERT_TRUE(run.startCentralSystem(60, true).isEmpty());
    ASSERT_TRUE(run.startStation());
    // Streamed after an assertion, this runs only when that assertion fails, so it shows the state
    // at the moment of failure.
    auto context = [&] { return run.context(60, 80); };
    ASSERT_TRUE(run.connectModule()) << run.station.consoleTail();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << context();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StatusNotification"), 30000).isEmpty()) << context();

    QString why;
    QJsonObject interval = variableData("SampledDataCtrlr", "TxUpdatedInterval");
    const QJsonObject got =
        cs.call(QStringLiteral("GetVariables"), QJsonObject{{"getVariableData", QJsonArray{interval}}}, 30000, &why);
    // With no answer, at(0) on the empty array yields an undefined value and the comparison below
    // sees an empty string, so the check fails without a crash.
    const QJsonObject shipped = got.value("getVariableResult").toArray().at(0).toObject();
    EXPECT_EQ(shipped.value("attributeValue").toString(), "15") << why.toStdString() << context();
    // The same component and variable pair is reused, so the write addresses exactly what was
    // read.
    interval.insert("attributeValue", "3");
    const QJsonObject set =
        cs.call(QStringLiteral("SetVariables"), QJsonObject{{"setVariableData", QJsonArray{interval}}}, 30000, &why);
    ASSERT_EQ(set.value("setVariableResult").toArray().at(0).toObject().value("attributeStatus").toString(), "Accepted")
        << why.toStdString() << context();

    module.plug(1, true);
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StatusNotification"), 30000, 0,
                             [](const QJsonObject &p) {
                                 // The filter is needed because a StatusNotification has already
                                 // arrived before the plug, and the search covers that one too.
                                 return p.value("evseId").toInt() == 1
                                        && p.value("connectorStatus").toString() == "Occupied";
                             })
                     .isEmpty())
        << "the plug was not seen\n"
        << context();
    ASSERT_TRUE(module.presentCard(1, kCard));
    ASSERT_FALSE(cs.waitCall(QStringLiteral("Authorize"), 30000).isEmpty()) << "no Authorize\n" << context();
    // The wait goes by sample context, not event type, so the eventType check below proves that
    // the begin sample travels in the Started event.
    const QJsonObject begin =
        cs.waitCall(QStringLiteral("TransactionEvent"), 60000, 0, withSample(QStringLiteral("Transaction.Begin")));
    ASSERT_FALSE(begin.isEmpty()) << "no Transaction.Begin sample\n" << context();
    EXPECT_EQ(begin.value("eventType").toString(), "Started");
    const QStringList beginMeasurands = measurandsOf(begin, QStringLiteral("Transaction.Begin"));
    EXPECT_TRUE(beginMeasurands.contains("Energy.Active.Import.Register")) << beginMeasurands.join(',').toStdString();
    EXPECT_TRUE(beginMeasurands.contains("Power.Active.Import")) << beginMeasurands.join(',').toStdString();
    const QString tx = begin.value("transactionInfo").toObject().value("transactionId").toString();

    // The result is dropped on purpose: the assertion below reads the status again and reports a
    // timeout.
    testsupport::eventually([&] { return module.status(1) == testsupport::ModuleModel::Charging; }, 60000, 100);
    ASSERT_EQ(module.status(1), testsupport::ModuleModel::Charging) << context();
    const QJsonObject periodic =
        cs.waitCall(QStringLiteral("TransactionEvent"), 60000, 0, withSample(QStringLiteral("Sample.Periodic")));
    ASSERT_FALSE(periodic.isEmpty()) << "no periodic sample\n" << context();
    EXPECT_EQ(periodic.value("triggerReason").toString(), "MeterValuePeriodic");
    EXPECT_TRUE(measurandsOf(periodic, QStringLiteral("Sample.Periodic")).contains("Energy.Active.Import.Register"));

    // the card ends the charge, the cable comes out
    ASSERT_TRUE(module.presentCard(1, kCard));
    // Unplugging waits until the module has left Charging, so the card is what stops the charge
    // and not the pulled cable.
    testsupport::eventually([&] { return module.status(1) != testsupport::ModuleModel::Charging; }, 60000, 100);
    module.plug(1, false);
    const QJsonObject end =
        cs.waitCall(QStringLiteral("TransactionEvent"), 90000, 0, withSample(QStringLiteral("Transaction.End")));
    ASSERT_FALSE(end.isEmpty()) << "no Transaction.End sample\n" << context();
    EXPECT_EQ(end.value("eventType").toString(), "Ended");
    EXPECT_TRUE(measurandsOf(end, QStringLiteral("Transaction.End")).contains("Energy.Active.Import.Register"));

    // one transaction, seqNo 0, 1, 2, ... in order
    int seq = 0;
    // The counter advances by one per event whatever was received: 0, 1, 3 fails at the third
    // event, where 2 is expected.
    for (const QJsonObject &e : cs.calls(QStringLiteral("TransactionEvent"))) {
        EXPECT_EQ(e.value("transactionInfo").toObject().value("transactionId").toString(), tx);
        EXPECT_EQ(e.value("seqNo").toInt(), seq++) << e.value("eventType").toString().toStdString();
    }
    EXPECT_TRUE(cs.complaints().isEmpty()) << cs.complaints().join(QLatin1Char('\n')).toStdString();

    run.finish(200);
}
