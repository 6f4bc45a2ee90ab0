// A power cut simulated by killing the station process (SIGKILL) right after
// a charge's opening record was written and while a stored meter value waits
// for its answer: after a restart both rows are still in their databases.
#include "CentralSystem.h"
#include "DbReadBack.h"
#include "ModuleModel.h"
#include "StationProcess.h"

#include <QJsonArray>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

namespace {

constexpr int kGuns = 2;

class StationPowerCut : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        const quint16 csPort = e2e::freePort();
        const QByteArray port = QByteArray::number(csPort);
        ASSERT_TRUE(station.layOutDefaults()) << "defaults/setting missing";
        ASSERT_TRUE(station.pointAt(port));
        ASSERT_TRUE(station.setValues(QStringLiteral("ocpp_key_DC.ini"), {{"MeterValueSampleInterval", "2"}}));
        ASSERT_TRUE(cs.start(csPort).isEmpty());
        moduleDc = e2e::freePort();
        moduleAc = e2e::freePort();
        ASSERT_TRUE(station.start(moduleDc, moduleAc));
        ASSERT_TRUE(station.waitForConsole("event loop running", 30000)) << station.consoleTail();
        module.plug(1, true);
        module.plug(2, true);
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
    QString dbFile(const char *name) const
    {
        return station.tree().path(QStringLiteral("../db/") + QLatin1String(name));
    }

    e2e::StationProcess station;
    e2e::CentralSystem cs;
    testsupport::ModuleModel module{kGuns};
    quint16 moduleDc = 0;
    quint16 moduleAc = 0;
};

TEST_F(StationPowerCut, OpeningRecordAndStoredMeterValueSurviveAKill)
{
    ASSERT_FALSE(cs.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << "no BootNotification";
    ASSERT_TRUE(cs.reply(QStringLiteral("StartTransaction"),
                         QJsonObject{{"transactionId", 77}, {"idTagInfo", QJsonObject{{"status", "Accepted"}}}}));

    // Gun 1 charges; its meter values are stored, and the first one sent
    // waits for an answer that never comes.
    const int before = cs.lineCount();
    ASSERT_EQ(cs.call(QStringLiteral("RemoteStartTransaction"), QJsonObject{{"connectorId", 1}, {"idTag", "CUT-TAG-1"}},
                      15000)
                  .value(QStringLiteral("status"))
                  .toString(),
              QStringLiteral("Accepted"));
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StartTransaction"), 30000, before).isEmpty()) << "no StartTransaction";
    ASSERT_TRUE(cs.noReply(QStringLiteral("MeterValues")));
    const int meterFrom = cs.lineCount();
    const QJsonObject sample = cs.waitCall(QStringLiteral("MeterValues"), 30000, meterFrom);
    ASSERT_FALSE(sample.isEmpty()) << "no meter value";
    const QString sampleTime = sample.value("meterValue").toArray().first().toObject().value("timestamp").toString();

    // Gun 2 starts; its opening record is written before the id is
    // authorised, and the authorisation is never answered.
    ASSERT_TRUE(cs.noReply(QStringLiteral("Authorize")));
    const int authFrom = cs.lineCount();
    ASSERT_EQ(cs.call(QStringLiteral("RemoteStartTransaction"), QJsonObject{{"connectorId", 2}, {"idTag", "CUT-TAG-2"}},
                      15000)
                  .value(QStringLiteral("status"))
                  .toString(),
              QStringLiteral("Accepted"));
    ASSERT_FALSE(cs.waitCall(QStringLiteral("Authorize"), 30000, authFrom).isEmpty()) << "no Authorize";

    station.kill();
    cs.stop(); // nothing replays the stored value after the restart
    module.stop();

    ASSERT_TRUE(station.start(moduleDc, moduleAc));
    ASSERT_TRUE(station.waitForConsole("event loop running", 30000)) << station.consoleTail();
    EXPECT_EQ(e2e::readBack(dbFile("chargingHistory.db"),
                            QStringLiteral("SELECT count(*) FROM charging_history WHERE Gun_cn = 2 AND USER_ID = ?"),
                            {QStringLiteral("CUT-TAG-2")})
                  .toInt(),
              1)
        << "the opening record of gun 2";
    // The stored timestamp is in UTC like the message's.
    EXPECT_GE(
        e2e::readBack(dbFile("ocpp16_metervalue.db"),
                      QStringLiteral("SELECT count(*) FROM MeterValues_req WHERE connectorId = 1 AND timestamp = ?"),
                      {sampleTime})
            .toInt(),
        1)
        << "the unanswered meter value of gun 1 taken at " << sampleTime.toStdString();
}

} // namespace
