// StatusNotification tracking against the strict central system.
#include "ClientFixture.h"

#include "CSocketUtil.h"
#include "Ocpp16KeyStore.h"
#include "clients/ChargingClients.h"
#include "records/GunRecords.h"
#include "records/SysPileParam.h"

namespace {

struct Sent {
    int connector;
    QString status;
    QString errorCode;
    QString timestamp;
};

} // namespace

class StatusTracking : public ClientFixture {
protected:
    void login()
    {
        ASSERT_NO_FATAL_FAILURE(startAll());
        script(
            R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted","currentTime":"$now","interval":300}})");
        bootAndLogin();
    }
    QList<Sent> statuses(int from) const
    {
        QList<Sent> out;
        for (const QJsonObject &c : calls(QStringLiteral("StatusNotification"), from)) {
            const QJsonObject p = c.value("params").toObject();
            out.append({p.value("connectorId").toInt(), p.value("status").toString(), p.value("errorCode").toString(),
                        p.value("timestamp").toString()});
        }
        return out;
    }
    // Sets a slot's state and waits for the next StatusNotification it brings.
    Sent change(int slot, const OcppGunState &g)
    {
        const int from = peer.lineCount();
        guns.set(slot, g);
        if (!waitUntil([&] { return !statuses(from).isEmpty(); }))
            return {-1, QString(), QString(), QString()};
        return statuses(from).first();
    }
};

TEST_F(StatusTracking, EverySlotIsReportedOnceAfterEachLogin)
{
    login();
    const int from = peer.lineCount();
    // real time in which an early status would go out
    QThread::msleep(300);
    EXPECT_TRUE(statuses(from).isEmpty()) << "status sent before the offline records were handed on";
    writer->setlogin_Start_Record_Send(0);
    ASSERT_TRUE(waitUntil([&] { return statuses(from).size() == 3; }));
    // real time for a fourth, unwanted status
    QThread::msleep(200);
    const QList<Sent> s = statuses(from);
    ASSERT_EQ(s.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s[i].connector, i);
        EXPECT_EQ(s[i].status, QStringLiteral("Available"));
        EXPECT_EQ(s[i].errorCode, QStringLiteral("NoError"));
    }

    // the central system drops the link: after the new login all are reported again
    const int again = peer.lineCount();
    script(R"({"cmd":"close"})");
    ASSERT_TRUE(reconnected(again));
    bootAndLogin();
    writer->setlogin_Start_Record_Send(0);
    ASSERT_TRUE(waitUntil([&] { return statuses(again).size() == 3; }));
    expectAllValid();
}

TEST_F(StatusTracking, StateChangesAreReportedWithTheirStatus)
{
    login();
    writer->setlogin_Start_Record_Send(0);
    const int from = peer.lineCount();
    ASSERT_TRUE(waitUntil([&] { return statuses(from).size() == 3; }));

    OcppGunState g;
    g.plugged = 1;
    Sent s = change(1, g);
    EXPECT_EQ(s.connector, 1);
    EXPECT_EQ(s.status, QStringLiteral("Preparing"));

    g.workStatus = WORK_CHARGING;
    EXPECT_EQ(change(1, g).status, QStringLiteral("Charging"));
    g.suspendedEVSE = 1; // tracked value stays 2, the suspension alone is reported
    EXPECT_EQ(change(1, g).status, QStringLiteral("SuspendedEVSE"));
    g.suspendedEVSE = 0;
    g.suspendedEV = 1;
    EXPECT_EQ(change(1, g).status, QStringLiteral("SuspendedEV"));

    OcppGunState stopped; // the module reports the charge stopped while the gun is idle
    stopped.plugged = 1;
    stopped.ccmChargingStatus = 3;
    EXPECT_EQ(change(1, stopped).status, QStringLiteral("Finishing"));

    OcppGunState fault;
    fault.workStatus = WORK_FAULT;
    fault.faultCode = 243;
    s = change(2, fault);
    EXPECT_EQ(s.connector, 2);
    EXPECT_EQ(s.status, QStringLiteral("Faulted"));
    EXPECT_EQ(s.errorCode, QStringLiteral("OverCurrentFailure"));

    // the charge point takes the first fault code of its connectors
    OcppGunState pile;
    pile.workStatus = WORK_FAULT;
    s = change(0, pile);
    EXPECT_EQ(s.connector, 0);
    EXPECT_EQ(s.status, QStringLiteral("Faulted"));
    EXPECT_EQ(s.errorCode, QStringLiteral("OverCurrentFailure"));

    // the same fault code while charging is no error
    OcppGunState charging;
    charging.workStatus = WORK_CHARGING;
    charging.plugged = 1;
    charging.faultCode = 243;
    s = change(2, charging);
    EXPECT_EQ(s.status, QStringLiteral("Charging"));
    EXPECT_EQ(s.errorCode, QStringLiteral("NoError"));
    expectAllValid();
}

// A module that reports stopped while the gun still charges is a vehicle
// that paused (the charge goes on) unless the gun's stop sequence runs: then
// the connector is finishing at once, and the finished work status that
// follows brings no second report.
// With every gun at rest the 1 s timer has nothing to do but count the
// Heartbeat's seconds: its thread sleeps until the Heartbeat is due. A gun
// leaving its rest or a shorter interval brings the next tick back.
TEST_F(StatusTracking, TheTimerSleepsUntilTheHeartbeatWhileEveryGunRests)
{
    login();
    writer->setlogin_Start_Record_Send(0);
    const int from = peer.lineCount();
    ASSERT_TRUE(waitUntil([&] { return statuses(from).size() == 3; }));
    tick(); // the Heartbeat's count starts
    EXPECT_TRUE(waitUntil([&] { return writer->nextTickSeconds() > 100; }, 5000));
    EXPECT_LE(writer->nextTickSeconds(), 300);

    OcppGunState g;
    g.plugged = 1;
    g.workStatus = WORK_CHARGING;
    EXPECT_EQ(change(1, g).status, QStringLiteral("Charging"));
    EXPECT_TRUE(waitUntil([&] { return writer->nextTickSeconds() == 1; }, 5000)) << "a charge is sampled each second";
    OcppGunState idle;
    EXPECT_EQ(change(1, idle).status, QStringLiteral("Available"));
    EXPECT_TRUE(waitUntil([&] { return writer->nextTickSeconds() > 100; }, 5000));

    ASSERT_EQ(Ocpp16KeyStore::changeKeysTypeValue(0, "HeartbeatInterval", "5"), Ocpp16KeyStore::Changed);
    EXPECT_LE(writer->nextTickSeconds(), 5);
}

TEST_F(StatusTracking, StopSequenceIsFinishingOnceTheModuleStopped)
{
    login();
    writer->setlogin_Start_Record_Send(0);
    const int from = peer.lineCount();
    ASSERT_TRUE(waitUntil([&] { return statuses(from).size() == 3; }));

    struct Step {
        const char *what;
        int workStatus;
        uint8_t module;
        int suspendedEV;
        int stopping;
        const char *reported; // nullptr: nothing new is reported
    };
    const Step steps[] = {
        {"charging", WORK_CHARGING, 2, 0, 0, "Charging"},
        {"vehicle paused", WORK_CHARGING, 3, 1, 0, "SuspendedEV"},
        {"stop begun, module still running", WORK_CHARGING, 2, 0, 1, "Charging"},
        {"module stopped", WORK_CHARGING, 3, 0, 1, "Finishing"},
        {"last values in", WORK_FINISHED, 3, 0, 1, nullptr},
        {"free, still plugged", WORK_IDLE, 0, 0, 0, "Preparing"},
    };
    const int start = peer.lineCount();
    QStringList expected;
    for (const Step &st : steps) {
        OcppGunState g;
        g.plugged = 1;
        g.workStatus = st.workStatus;
        g.ccmChargingStatus = st.module;
        g.suspendedEV = st.suspendedEV;
        g.stopping = st.stopping;
        if (!st.reported) {
            guns.set(1, g);
            continue; // the next step's report is the first one after it
        }
        EXPECT_EQ(change(1, g).status, QLatin1String(st.reported)) << st.what;
        expected << QLatin1String(st.reported);
    }
    QStringList sent;
    for (const Sent &x : statuses(start))
        sent << x.status;
    EXPECT_EQ(sent, expected);
    expectAllValid();
}

// The vehicle leaves an ended charge while the gun still hands it on (its
// stored samples, its StopTransaction): with the module idle the connector
// is free at once, and a vehicle plugged in before the gun is free finds it
// free: Preparing, never Finishing after Available. A vehicle that stays
// is Finishing until the gun is free.
TEST_F(StatusTracking, VehicleLeavingAnEndedChargeIsAvailableAtOnce)
{
    login();
    writer->setlogin_Start_Record_Send(0);
    const int from = peer.lineCount();
    ASSERT_TRUE(waitUntil([&] { return statuses(from).size() == 3; }));

    struct Step {
        const char *what;
        int workStatus;
        uint8_t module;
        int plugged;
        int stopping;
        int vehicleLeft; // the gun's mark: the vehicle left the ended charge
        const char *reported; // nullptr: nothing new is reported
    };
    const Step steps[] = {
        {"charging", WORK_CHARGING, 2, 1, 0, 0, "Charging"},
        {"module ended the charge", WORK_CHARGING, 3, 1, 1, 0, "Finishing"},
        {"last values in, handing on", WORK_FINISHED, 3, 1, 1, 0, nullptr},
        {"module idle, the vehicle still there", WORK_FINISHED, 0, 1, 1, 0, nullptr},
        {"vehicle left, module stopped", WORK_FINISHED, 3, 0, 1, 0, nullptr},
        {"module idle, still handing on", WORK_FINISHED, 0, 0, 1, 1, "Available"},
        {"plugged in before the gun is free", WORK_FINISHED, 0, 1, 1, 1, "Preparing"},
        {"free, still plugged", WORK_IDLE, 0, 1, 0, 0, nullptr},
        {"vehicle left", WORK_IDLE, 0, 0, 0, 0, "Available"},
        {"plugged in, free", WORK_IDLE, 0, 1, 0, 0, "Preparing"},
    };
    const int start = peer.lineCount();
    QStringList expected;
    for (const Step &st : steps) {
        OcppGunState g;
        g.plugged = st.plugged;
        g.workStatus = st.workStatus;
        g.ccmChargingStatus = st.module;
        g.stopping = st.stopping;
        g.vehicleLeft = st.vehicleLeft;
        if (!st.reported) {
            guns.set(1, g);
            continue;
        }
        EXPECT_EQ(change(1, g).status, QLatin1String(st.reported)) << st.what;
        expected << QLatin1String(st.reported);
    }
    QStringList sent;
    for (const Sent &x : statuses(start))
        sent << x.status;
    EXPECT_EQ(sent, expected);
    expectAllValid();
}

TEST_F(StatusTracking, ForcedStatusStaysWithItsSlot)
{
    login();
    writer->setlogin_Start_Record_Send(0);
    int from = peer.lineCount();
    ASSERT_TRUE(waitUntil([&] { return statuses(from).size() == 3; }));

    // stored for slot 1 only; a change on slot 2 does not take it
    writer->Post_SendBuf14_Flag(1, ocpp16status::FAULTED, nullptr);
    from = peer.lineCount();
    OcppGunState plugged;
    plugged.plugged = 1;
    guns.set(2, plugged);
    ASSERT_TRUE(waitUntil([&] { return !statuses(from).isEmpty(); }));
    EXPECT_EQ(statuses(from).first().connector, 2);
    EXPECT_EQ(statuses(from).first().status, QStringLiteral("Preparing"));
    EXPECT_EQ(writer->forcedStatus(1), 9);

    // Finishing is sent at once with the given local time in UTC
    from = peer.lineCount();
    writer->Post_SendBuf14_Flag(1, ocpp16status::FINISHING, "2024-03-05T14:00:00");
    ASSERT_TRUE(waitUntil([&] { return !statuses(from).isEmpty(); }));
    const Sent s = statuses(from).first();
    EXPECT_EQ(s.connector, 1);
    EXPECT_EQ(s.status, QStringLiteral("Finishing"));
    EXPECT_EQ(s.timestamp, QStringLiteral("2024-03-05T06:00:00Z"));
    EXPECT_EQ(writer->forcedStatus(1), 0);
    expectAllValid();
}

// A Finishing report (a charge a power cut ended, handed on after a login)
// may follow what the connector was last reported as since the start only
// where OCPP 1.6 allows it: never after Available, Reserved or Unavailable.
TEST_F(StatusTracking, FinishingMayFollowOnlyAConnectorInUseOrNotYetReported)
{
    login();
    EXPECT_TRUE(writer->finishingMayFollow(1)) << "nothing reported yet";
    writer->setlogin_Start_Record_Send(0);
    const int from = peer.lineCount();
    ASSERT_TRUE(waitUntil([&] { return statuses(from).size() == 3; }));

    struct Case {
        const char *reported;
        int workStatus;
        int plugged;
        uint8_t module;
        int suspendedEVSE;
        int suspendedEV;
        int reserved;
        bool finishingMayFollow;
    };
    const Case cases[] = {
        {"Preparing", WORK_IDLE, 1, 0, 0, 0, 0, true},
        {"Charging", WORK_CHARGING, 1, 2, 0, 0, 0, true},
        {"SuspendedEVSE", WORK_CHARGING, 1, 2, 1, 0, 0, true},
        {"SuspendedEV", WORK_CHARGING, 1, 2, 0, 1, 0, true},
        {"Finishing", WORK_IDLE, 1, 3, 0, 0, 0, true},
        {"Available", WORK_IDLE, 0, 0, 0, 0, 0, false},
        {"Faulted", WORK_FAULT, 0, 0, 0, 0, 0, true},
        {"Reserved", WORK_IDLE, 0, 0, 0, 0, 1, false},
        {"Unavailable", WORK_OUT_OF_SERVICE, 0, 0, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        OcppGunState g;
        g.workStatus = c.workStatus;
        g.plugged = c.plugged;
        g.ccmChargingStatus = c.module;
        g.suspendedEVSE = c.suspendedEVSE;
        g.suspendedEV = c.suspendedEV;
        g.reserveStatus = c.reserved;
        ASSERT_EQ(change(1, g).status, QLatin1String(c.reported));
        EXPECT_EQ(writer->finishingMayFollow(1), c.finishingMayFollow) << c.reported;
    }
    // each connector by its own reports
    OcppGunState plugged;
    plugged.plugged = 1;
    ASSERT_EQ(change(2, plugged).status, QStringLiteral("Preparing"));
    EXPECT_TRUE(writer->finishingMayFollow(2));
    EXPECT_FALSE(writer->finishingMayFollow(1));
    expectAllValid();
}

TEST_F(StatusTracking, CustomerErrorCodesOnlyWithTheirOption)
{
    g_SYS_pileparam[0].kyb_ocpp16_addition = 1;
    startAll(true); // the codes lie outside the standard list: a lenient central system
    script(
        R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted","currentTime":"$now","interval":300}})");
    bootAndLogin();
    writer->setlogin_Start_Record_Send(0);
    const int from = peer.lineCount();
    ASSERT_TRUE(waitUntil([&] { return statuses(from).size() == 3; }));
    OcppGunState g;
    g.workStatus = WORK_FAULT;
    g.faultCode = 1;
    const Sent s = change(1, g);
    EXPECT_EQ(s.errorCode, QStringLiteral("EmergencyStop"));
    g_SYS_pileparam[0].kyb_ocpp16_addition = 0;
}
