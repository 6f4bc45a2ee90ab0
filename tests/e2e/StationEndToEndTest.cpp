// The station process end to end on loopback: the real executable laid out
// as on a PC, the module peer on the station's module port and the strict
// OCPP 1.6 central system. A remote start must reach the module as its start
// command and come back as StartTransaction and MeterValues; a remote stop
// must reach the module as its stop command and come back as
// StopTransaction; every message must pass the central system's schemas.
#include "CentralSystem.h"
#include "DbReadBack.h"
#include "Eventually.h"
#include "ModuleModel.h"
#include "StationProcess.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <iostream>
#include <sys/wait.h>

namespace {

constexpr int kGuns = 2;
constexpr int kTransactionId = 4711;
const QString kIdTag = QStringLiteral("E2E-TAG-0001");

// The energy register of a MeterValues request in Wh; -1 when it has none.
double registerWh(const QJsonObject &params)
{
    double found = -1;
    for (const auto &mv : params.value(QStringLiteral("meterValue")).toArray()) {
        for (const auto &sv : mv.toObject().value(QStringLiteral("sampledValue")).toArray()) {
            const QJsonObject s = sv.toObject();
            const QString measurand = s.value(QStringLiteral("measurand")).toString();
            if (!measurand.isEmpty() && measurand != QLatin1String("Energy.Active.Import.Register"))
                continue;
            bool ok = false;
            const double v = s.value(QStringLiteral("value")).toString().toDouble(&ok);
            if (!ok)
                continue;
            found = s.value(QStringLiteral("unit")).toString() == QLatin1String("kWh") ? v * 1000 : v;
        }
    }
    return found;
}

bool eventually(const std::function<bool()> &cond, int timeoutMs)
{
    return testsupport::eventually(cond, timeoutMs, 20);
}

class StationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        csPort = e2e::freePort();
        const QByteArray port = QByteArray::number(csPort);
        ASSERT_TRUE(station.layOutDefaults()) << "defaults/setting missing";
        // The defaults point the station at a local central system; this
        // one listens on a port of its own. Meter values every 2 s keep
        // the run short.
        ASSERT_TRUE(station.pointAt(port));
        ASSERT_TRUE(station.setValues(QStringLiteral("ocpp_key_DC.ini"), {{"MeterValueSampleInterval", "2"}}));
        // Samples taken while the central system is away are replayed.
        const QString dcFile = QStringLiteral("../setting/sys_param_DC.ini");
        ASSERT_TRUE(station.tree().writeFile(dcFile, station.tree().readFile(dcFile)
                                                         + "\n[OCPP16]\nofflineMetervaluesSendEnable=1\n"));

        const QString why = cs.start(csPort);
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        ASSERT_TRUE(cs.reply(QStringLiteral("StartTransaction"),
                             QJsonObject{{QStringLiteral("transactionId"), kTransactionId},
                                         {QStringLiteral("idTagInfo"),
                                          QJsonObject{{QStringLiteral("status"), QStringLiteral("Accepted")}}}}));
        ASSERT_TRUE(cs.reply(QStringLiteral("StopTransaction"),
                             QJsonObject{{QStringLiteral("idTagInfo"),
                                          QJsonObject{{QStringLiteral("status"), QStringLiteral("Accepted")}}}}));

        const quint16 moduleDc = e2e::freePort();
        ASSERT_TRUE(station.start(moduleDc, e2e::freePort()));
        ASSERT_TRUE(station.waitForConsole("event loop running", 30000)) << station.consoleTail();
        ASSERT_TRUE(module.connectTo(moduleDc, 20000)) << station.consoleTail();
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cout << cs.transcript() << '\n' << station.consoleTail(120) << std::endl;
        if (station.running())
            station.stop();
        module.stop();
        cs.stop();
    }

    // Fails with both sides' last lines.
    std::string context() const { return cs.transcript(40) + "\n" + station.consoleTail(40); }

    // The statuses reported for a connector from peer line `from` on, in
    // order, separated by spaces.
    std::string statusesOf(int connector, int from) const
    {
        QStringList out;
        for (const QJsonObject &p : cs.calls(QStringLiteral("StatusNotification"), from))
            if (p.value(QStringLiteral("connectorId")).toInt(-1) == connector)
                out << p.value(QStringLiteral("status")).toString();
        return out.join(QLatin1Char(' ')).toStdString();
    }
    QJsonObject waitStatus(int connector, const QString &status, int from, int timeoutMs)
    {
        return cs.waitCall(QStringLiteral("StatusNotification"), timeoutMs, from, [&](const QJsonObject &p) {
            return p.value(QStringLiteral("connectorId")).toInt() == connector
                   && p.value(QStringLiteral("status")).toString() == status;
        });
    }

    // Every message so far passed the strict schemas both ways, and the
    // station still ends cleanly on SIGTERM.
    void expectValidRunAndCleanEnd()
    {
        EXPECT_TRUE(cs.complaints().isEmpty()) << cs.complaints().join(QLatin1Char('\n')).toStdString();
        const int status = station.stop();
        ASSERT_TRUE(WIFEXITED(status)) << station.consoleTail();
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    quint16 csPort = 0;
    e2e::StationProcess station;
    e2e::CentralSystem cs;
    testsupport::ModuleModel module{kGuns};
};

TEST_F(StationEndToEnd, RemoteStartAndStopRunAChargeThroughModuleAndCentralSystem)
{
    // Boot: accepted, then one StatusNotification per connector.
    const QJsonObject boot = cs.waitCall(QStringLiteral("BootNotification"), 60000);
    ASSERT_FALSE(boot.isEmpty()) << "no BootNotification\n" << context();
    EXPECT_EQ(boot.value(QStringLiteral("chargePointVendor")).toString(), QStringLiteral("TCU"));
    EXPECT_EQ(boot.value(QStringLiteral("chargePointModel")).toString(), QStringLiteral("TCU-DC"));
    for (int c = 0; c <= kGuns; ++c) {
        const QJsonObject s = cs.waitCall(QStringLiteral("StatusNotification"), 20000, 0, [c](const QJsonObject &p) {
            return p.value(QStringLiteral("connectorId")).toInt(-1) == c;
        });
        ASSERT_FALSE(s.isEmpty()) << "no StatusNotification of connector " << c << "\n" << context();
    }
    QThread::msleep(2000); // time for a second, unwanted one
    for (int c = 0; c <= kGuns; ++c) {
        SCOPED_TRACE(c);
        QList<QJsonObject> mine;
        for (const QJsonObject &p : cs.calls(QStringLiteral("StatusNotification")))
            if (p.value(QStringLiteral("connectorId")).toInt(-1) == c)
                mine << p;
        ASSERT_EQ(mine.size(), 1) << context();
        EXPECT_EQ(mine.first().value(QStringLiteral("status")).toString(), QStringLiteral("Available"));
        EXPECT_EQ(mine.first().value(QStringLiteral("errorCode")).toString(), QStringLiteral("NoError"));
    }

    // Remote start on the plugged gun 1.
    module.plug(1, true);
    const int beforeStart = cs.lineCount();
    QString why;
    const QJsonObject started =
        cs.call(QStringLiteral("RemoteStartTransaction"),
                QJsonObject{{QStringLiteral("connectorId"), 1}, {QStringLiteral("idTag"), kIdTag}}, 15000, &why);
    ASSERT_EQ(started.value(QStringLiteral("status")).toString(), QStringLiteral("Accepted"))
        << why.toStdString() << "\n"
        << context();
    // The remote id is authorised first (AuthorizeRemoteTxRequests is on).
    const QJsonObject auth = cs.waitCall(QStringLiteral("Authorize"), 15000, beforeStart);
    ASSERT_FALSE(auth.isEmpty()) << context();
    EXPECT_EQ(auth.value(QStringLiteral("idTag")).toString(), kIdTag);

    ASSERT_TRUE(eventually(
        [&] {
            for (const auto &s : module.startStops())
                if (s.gun == 1 && s.startSource != 0)
                    return true;
            return false;
        },
        20000))
        << "no start command (0x09) at the module\n"
        << context();
    EXPECT_EQ(module.startStops().front().startSource, 2) << "the start command names a remote start";
    EXPECT_EQ(module.startStops().front().stopSource, 0);
    ASSERT_TRUE(station.waitForConsole("CCM_Work_Charging", 20000)) << "the gun never saw the module charging\n"
                                                                    << context();
    const QJsonObject tx = cs.waitCall(QStringLiteral("StartTransaction"), 30000, beforeStart);
    ASSERT_FALSE(tx.isEmpty()) << "no StartTransaction\n" << context();
    EXPECT_EQ(tx.value(QStringLiteral("connectorId")).toInt(), 1);
    EXPECT_EQ(tx.value(QStringLiteral("idTag")).toString(), kIdTag);
    const double meterStart = tx.value(QStringLiteral("meterStart")).toDouble(-1);
    EXPECT_GE(meterStart, 250000.0) << "meterStart in Wh from the module's register";
    const QJsonObject charging = waitStatus(1, QStringLiteral("Charging"), beforeStart, 15000);
    EXPECT_FALSE(charging.isEmpty()) << "connector 1 never reported Charging\n" << context();

    // Meter values of the transaction, with the energy rising.
    const int beforeMeter = cs.lineCount();
    auto ofTransaction = [](const QJsonObject &p) {
        return p.value(QStringLiteral("connectorId")).toInt() == 1
               && p.value(QStringLiteral("transactionId")).toInt() == kTransactionId && registerWh(p) >= 0;
    };
    const QJsonObject mv1 = cs.waitCall(QStringLiteral("MeterValues"), 20000, beforeMeter, ofTransaction);
    ASSERT_FALSE(mv1.isEmpty()) << "no MeterValues of the transaction\n" << context();
    const double first = registerWh(mv1);
    ASSERT_TRUE(eventually(
        [&] {
            for (const QJsonObject &p : cs.calls(QStringLiteral("MeterValues"), beforeMeter))
                if (ofTransaction(p) && registerWh(p) > first)
                    return true;
            return false;
        },
        20000))
        << "the energy register did not rise over " << first << "\n"
        << context();
    EXPECT_GE(first, meterStart);
    // Without a charging profile the limits are the gun's and the pile's
    // maxima: the station never suspends the charge.
    const std::string sinceStart = statusesOf(1, beforeStart); // Preparing may come before the count
    EXPECT_TRUE(sinceStart == "Preparing Charging" || sinceStart == "Charging") << sinceStart;

    // Remote stop of the transaction.
    const int beforeStop = cs.lineCount();
    const QJsonObject stopped = cs.call(QStringLiteral("RemoteStopTransaction"),
                                        QJsonObject{{QStringLiteral("transactionId"), kTransactionId}}, 15000, &why);
    ASSERT_EQ(stopped.value(QStringLiteral("status")).toString(), QStringLiteral("Accepted"))
        << why.toStdString() << "\n"
        << context();
    ASSERT_TRUE(eventually(
        [&] {
            for (const auto &s : module.startStops())
                if (s.gun == 1 && s.stopSource != 0)
                    return true;
            return false;
        },
        20000))
        << "no stop command (0x09) at the module\n"
        << context();
    const QJsonObject stopTx = cs.waitCall(QStringLiteral("StopTransaction"), 30000, beforeStop);
    ASSERT_FALSE(stopTx.isEmpty()) << "no StopTransaction\n" << context();
    EXPECT_EQ(stopTx.value(QStringLiteral("transactionId")).toInt(), kTransactionId);
    EXPECT_EQ(stopTx.value(QStringLiteral("reason")).toString(), QStringLiteral("Remote"));
    double lastSample = first;
    for (const QJsonObject &p : cs.calls(QStringLiteral("MeterValues"), beforeMeter))
        if (ofTransaction(p))
            lastSample = qMax(lastSample, registerWh(p));
    EXPECT_GE(stopTx.value(QStringLiteral("meterStop")).toDouble(), lastSample);
    EXPECT_TRUE(eventually([&] { return module.status(1) == testsupport::ModuleModel::Idle; }, 10000));

    // The vehicle stays plugged: the connector goes from Finishing back to
    // Preparing once the gun is free, and never looks Available meanwhile.
    EXPECT_FALSE(waitStatus(1, QStringLiteral("Preparing"), beforeStop, 30000).isEmpty()) << context();
    EXPECT_EQ(statusesOf(1, beforeStop), "Finishing Preparing") << context();

    expectValidRunAndCleanEnd();
}

TEST_F(StationEndToEnd, VehicleUnpluggedDuringAChargeEndsItAsEVDisconnected)
{
    ASSERT_FALSE(cs.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << context();
    ASSERT_FALSE(waitStatus(1, QStringLiteral("Available"), 0, 20000).isEmpty()) << context();
    module.plug(1, true);
    const int beforeStart = cs.lineCount();
    QString why;
    const QJsonObject started =
        cs.call(QStringLiteral("RemoteStartTransaction"),
                QJsonObject{{QStringLiteral("connectorId"), 1}, {QStringLiteral("idTag"), kIdTag}}, 15000, &why);
    ASSERT_EQ(started.value(QStringLiteral("status")).toString(), QStringLiteral("Accepted"))
        << why.toStdString() << "\n"
        << context();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StartTransaction"), 30000, beforeStart).isEmpty()) << context();
    ASSERT_FALSE(waitStatus(1, QStringLiteral("Charging"), beforeStart, 15000).isEmpty()) << context();

    const int beforeUnplug = cs.lineCount();
    module.plug(1, false);
    const QJsonObject stopTx = cs.waitCall(QStringLiteral("StopTransaction"), 30000, beforeUnplug);
    ASSERT_FALSE(stopTx.isEmpty()) << "no StopTransaction\n" << context();
    EXPECT_EQ(stopTx.value(QStringLiteral("transactionId")).toInt(), kTransactionId);
    EXPECT_EQ(stopTx.value(QStringLiteral("reason")).toString().toStdString(), "EVDisconnected");
    EXPECT_FALSE(waitStatus(1, QStringLiteral("Available"), beforeUnplug, 30000).isEmpty()) << context();
    // The vehicle has left: Finishing may be passed over (Charging to
    // Available is a transition of the protocol), but nothing else comes.
    const std::string statuses = statusesOf(1, beforeUnplug);
    EXPECT_TRUE(statuses == "Finishing Available" || statuses == "Available") << statuses << "\n" << context();

    expectValidRunAndCleanEnd();
}

} // namespace

// The central system goes away during a charge and the vehicle leaves
// before it is back: every sample taken meanwhile reaches it, and all of
// them before the StopTransaction.
TEST_F(StationEndToEnd, SamplesTakenWhileTheCentralSystemIsAwayArriveBeforeTheStop)
{
    ASSERT_FALSE(cs.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << context();
    module.plug(1, true);
    QString why;
    const QJsonObject started =
        cs.call(QStringLiteral("RemoteStartTransaction"),
                QJsonObject{{QStringLiteral("connectorId"), 1}, {QStringLiteral("idTag"), kIdTag}}, 15000, &why);
    ASSERT_EQ(started.value(QStringLiteral("status")).toString(), QStringLiteral("Accepted")) << why.toStdString();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StartTransaction"), 30000).isEmpty()) << context();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("MeterValues"), 20000).isEmpty()) << context();

    EXPECT_TRUE(cs.complaints().isEmpty()) << cs.complaints().join(QLatin1Char('\n')).toStdString();
    const QDateTime away = QDateTime::currentDateTimeUtc();
    cs.stop();
    // A sample every 2 s, stored while the link is down.
    const QString meterDb = station.tree().path(QStringLiteral("../db/ocpp16_metervalue.db"));
    // (each look opens the station's database)
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            return e2e::readBack(meterDb, QStringLiteral("SELECT count(*) FROM MeterValues_req WHERE offlineFlag = 1"))
                       .toInt()
                   >= 3;
        },
        60000, 100))
        << context();
    module.plug(1, false); // the vehicle leaves: the charge ends offline
    const QString historyDb = station.tree().path(QStringLiteral("../db/chargingHistory.db"));
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            return e2e::readBack(
                       historyDb,
                       QStringLiteral("SELECT count(*) FROM charging_history WHERE Gun_cn = 1 AND USER_ID = ? "
                                      "AND charging_flag = 0"),
                       {kIdTag})
                       .toInt()
                   == 1;
        },
        60000, 100))
        << "the charge's record is not closed\n"
        << context();
    const QDateTime back = QDateTime::currentDateTimeUtc();

    e2e::CentralSystem again;
    ASSERT_TRUE(again.start(csPort).isEmpty());
    ASSERT_TRUE(again.reply(QStringLiteral("StopTransaction"),
                            QJsonObject{{QStringLiteral("idTagInfo"),
                                         QJsonObject{{QStringLiteral("status"), QStringLiteral("Accepted")}}}}));
    ASSERT_FALSE(again.waitCall(QStringLiteral("StopTransaction"), 90000).isEmpty())
        << again.transcript(40) << station.consoleTail(40);

    // In arrival order: the samples of the outage, then the stop.
    int outageSamples = 0;
    bool stopSeen = false;
    for (const QJsonObject &e : again.events()) {
        if (e.value(QStringLiteral("event")).toString() != QLatin1String("call"))
            continue;
        const QString action = e.value(QStringLiteral("action")).toString();
        if (action == QLatin1String("StopTransaction"))
            stopSeen = true;
        if (action != QLatin1String("MeterValues"))
            continue;
        const QJsonObject p = e.value(QStringLiteral("params")).toObject();
        const QDateTime taken = QDateTime::fromString(p.value(QStringLiteral("meterValue"))
                                                          .toArray()
                                                          .at(0)
                                                          .toObject()
                                                          .value(QStringLiteral("timestamp"))
                                                          .toString(),
                                                      Qt::ISODateWithMs);
        if (taken >= away && taken <= back) {
            ++outageSamples;
            EXPECT_FALSE(stopSeen) << "a sample of the outage came after the StopTransaction";
        }
    }
    EXPECT_GE(outageSamples, 3) << again.transcript(60);
    EXPECT_TRUE(again.complaints().isEmpty()) << again.complaints().join(QLatin1Char('\n')).toStdString();
    const int status = station.stop();
    ASSERT_TRUE(WIFEXITED(status)) << station.consoleTail();
    EXPECT_EQ(WEXITSTATUS(status), 0);
    again.stop();
}
