// The smart-charging requests through the reader against the strict central
// system: every answer must pass its schema.
#include "CDb.h"
#include "COcpp16Util.h"
#include "ChargeThreadsTeardown.h"
#include "ClientFixture.h"
#include "Ocpp16SmartCharging.h"
#include "gun/Charge_RunStopThread.h"

#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"

#include <QJsonDocument>
#include <QMap>

// Five tagged requests go out in one batch and their answers are matched by tag, so the checks do
// not depend on the order in which answers arrive.
TEST_F(ClientFixture, SmartChargingRequestsAnsweredWithinTheSchema)
{
    CDb::initAllDb();
    // These records are global to the process, so copies are kept to put back at the end;
    // savedGuns[0] belongs to gun 1.
    const _SYS_pile_PARAM savedPile = g_SYS_pileparam[0];
    const _SYS_Qun_PARAM savedGuns[2] = {g_SYS_QunPARAM[gunIndex(0, 1)], g_SYS_QunPARAM[gunIndex(0, 2)]};
    _SYS_pile_PARAM &pile = g_SYS_pileparam[0];
    pile.Pile_Max_Cur = 2500;
    pile.pile_Max_PW = 120;
    for (int g = 1; g <= 2; ++g) {
        g_SYS_QunPARAM[gunIndex(0, g)].Gun_Max_Cur = 2000;
        g_SYS_QunPARAM[gunIndex(0, g)].Gun_Max_PW = 100;
    }
    Charge_RunStopThread_create(0);
    registerSmartChargingHandlers();
    ASSERT_NO_FATAL_FAILURE(startAll());
    script(
        R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted","currentTime":"$now","interval":300}})");
    bootAndLogin();
    // Taken after the login, so the scan below skips the boot traffic.
    const int from = peer.lineCount();
    // The order matters: s1 sets a default on connector 0, s3 asks connector 1 for a schedule that
    // should inherit it, and only then does s4 clear it. The 600 s asked for lie within the 3600 s
    // of s1. s2 must be refused because a ChargePointMaxProfile belongs on connector 0 alone, and
    // s5 names a connector beyond the two guns set up here.
    const struct {
        const char *tag;
        const char *action;
        const char *params;
    } requests[] = {
        {"s1", "SetChargingProfile",
         R"({"connectorId":0,"csChargingProfiles":{"chargingProfileId":5,"stackLevel":1,"chargingProfilePurpose":"TxDefaultProfile","chargingProfileKind":"Absolute","chargingSchedule":{"duration":3600,"chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":16.0}]}}})"},
        {"s2", "SetChargingProfile",
         R"({"connectorId":1,"csChargingProfiles":{"chargingProfileId":6,"stackLevel":1,"chargingProfilePurpose":"ChargePointMaxProfile","chargingProfileKind":"Absolute","chargingSchedule":{"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":11000}]}}})"},
        {"s3", "GetCompositeSchedule", R"({"connectorId":1,"duration":600})"},
        {"s4", "ClearChargingProfile", R"({"chargingProfilePurpose":"TxDefaultProfile"})"},
        {"s5", "GetCompositeSchedule", R"({"connectorId":9,"duration":600})"},
    };
    for (const auto &r : requests) {
        // Text that does not parse would become an empty params object without any error, so a
        // typo in the table shows up only in the answer.
        QJsonObject cmd{{"cmd", "call"},
                        {"tag", r.tag},
                        {"action", r.action},
                        {"params", QJsonDocument::fromJson(r.params).object()}};
        script(QJsonDocument(cmd).toJson(QJsonDocument::Compact));
    }
    QMap<QString, QJsonObject> results;
    ASSERT_TRUE(waitUntil([&] {
        // Each poll rebuilds the map from all lines since the login. Keys are tags, so a repeated
        // answer counts once and five entries mean that every request was answered, with a result
        // or with an error.
        results.clear();
        const QList<QByteArray> all = peer.lines();
        for (int i = from; i < all.size(); ++i) {
            const QJsonObject o = QJsonDocument::fromJson(all.at(i)).object();
            const QString e = o.value("event").toString();
            if (e == QLatin1String("result") || e == QLatin1String("callFailed"))
                results.insert(o.value("tag").toString(), o);
        }
        return results.size() >= 5;
    })) << results.size();
    // A missing tag or a callFailed entry gives an empty string here, which fails the comparison
    // instead of crashing.
    const auto statusOf = [&](const char *tag) {
        return results.value(tag).value("result").toObject().value("status").toString();
    };
    EXPECT_EQ(statusOf("s1"), "Accepted");
    EXPECT_EQ(statusOf("s2"), "Rejected");
    EXPECT_EQ(statusOf("s3"), "Accepted");
    EXPECT_EQ(statusOf("s4"), "Accepted");
    // An error is wanted here, not a result whose status is Rejected.
    EXPECT_EQ(results.value("s5").value("event").toString(), "callFailed");
    EXPECT_EQ(results.value("s5").value("code").toString(), "PropertyConstraintViolation")
        << QJsonDocument(results.value("s5")).toJson().toStdString();
    const QJsonObject composite = results.value("s3").value("result").toObject();
    const QJsonArray periods = composite.value("chargingSchedule").toObject().value("chargingSchedulePeriod").toArray();
    // Fatal, because the next check indexes the first period.
    ASSERT_FALSE(periods.isEmpty()) << QJsonDocument(composite).toJson().toStdString();
    // The 16.0 comes from s1, the one profile this test gets accepted.
    EXPECT_DOUBLE_EQ(periods[0].toObject().value("limit").toDouble(), 16.0);
    expectAllValid();
    for (int action : {OCPP16_SetChargingProfile, OCPP16_ClearChargingProfile, OCPP16_GetCompositeSchedule})
        COcpp16PlatFormReadThread::setRequestHandler(action, nullptr);
    // The gun threads made here must not go on stepping into later tests.
    testsupport::deleteChargeThreads(0);
    // Put back once the gun threads are deleted, so none of them runs on while its records change.
    g_SYS_pileparam[0] = savedPile;
    g_SYS_QunPARAM[gunIndex(0, 1)] = savedGuns[0];
    g_SYS_QunPARAM[gunIndex(0, 2)] = savedGuns[1];
}
