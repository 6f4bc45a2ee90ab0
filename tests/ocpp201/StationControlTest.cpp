// UnlockConnector and ChangeAvailability against the strict OCPP 2.0.1
// central system, with the gun states given by the test.
#include "StrictLinkFixture.h"

#include "CDb.h"
#include "Ocpp201StationControl.h"
#include "OcppGunState.h"
#include "records/GunRuntime.h"
#include "records/QunParam.h"
#include "json/cJSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <mutex>

namespace {

// Sends UnlockConnector and ChangeAvailability requests through the strict central system and
// compares the answered status with each gun's disable flag in memory and in its database row. Gun
// states come from a small source that the test sets and the station reads, so both go through its
// mutex. The fixture puts that source in place and registers the handlers before the link starts,
// and undoes both after the link is down. One test sends raw text past the peer's own check, to
// show that a refused message changes nothing.
class Guns : public OcppGunStateSource {
public:
    OcppGunState gunState(int, int slot) override
    {
        std::lock_guard<std::mutex> lock(m);
        OcppGunState g;
        // Slots are gun numbers: 1 and 2 are set by the tests and 0 stays 0. A slot outside 0 to 2
        // gets the default state instead of reading past the array.
        if (slot >= 0 && slot < 3)
            g.workStatus = work[slot];
        return g;
    }
    void set(int gun1, int gun2)
    {
        std::lock_guard<std::mutex> lock(m);
        work[1] = gun1;
        work[2] = gun2;
    }

private:
    std::mutex m;
    int work[3] = {};
};

} // namespace

// Keeps two copies of each gun's flag in step, the one in memory and the stored row, so that every
// test starts with both guns in service.
class StationControlTest : public StrictLinkFixture {
protected:
    void SetUp() override
    {
        StrictLinkFixture::SetUp();
        CDb::initGun_SYS_PARAMDb();
        for (int g = 1; g <= 2; ++g) {
            // The parameter array is global and outlives the test, so the old flag is kept here
            // and put back in TearDown.
            saved[g] = g_SYS_QunPARAM[gunIndex(0, g)].Gun_Disable;
            g_SYS_QunPARAM[gunIndex(0, g)].Gun_Disable = 0;
            stored(g); // the start-up load makes the gun's row
            CDb::saveGun_SYS_PARAM(g, 0, QStringLiteral("Gun_Disable"), 0);
        }
        // Has to happen before startStrict, since from then on a request may ask for gun states.
        // The returned source is the one TearDown restores.
        previous = ocpp::setGunStateSource(&guns);
        ocpp201RegisterStationControl();
        startStrict();
    }
    void TearDown() override
    {
        // The link goes down first: guns is a member of this fixture, and no station thread may
        // still ask it for a state while the old source is put back.
        StrictLinkFixture::TearDown();
        ocpp::setGunStateSource(previous);
        // The handler tables belong to the thread classes, not to this fixture's objects, so
        // entries left in them would also serve later tests of the same process.
        for (int a : {OCPP_201_CMD_UnlockConnector, OCPP_201_CMD_ChangeAvailability}) {
            COcpp20PlatFormReadThread::setRequestHandler(a, nullptr);
            COcpp20PlatFormWriteThread::setAnswerEncoder(a, nullptr);
        }
        for (int g = 1; g <= 2; ++g)
            g_SYS_QunPARAM[gunIndex(0, g)].Gun_Disable = saved[g];
    }
    QString status(const char *action, const QJsonObject &request)
    {
        // A call that brings no result returns its failure text instead of a status, so a failed
        // comparison shows the cause, such as an error code, and not an empty string.
        QString why;
        const QJsonObject a = strict.call(QLatin1String(action), request, e2e::kCallWaitMs, &why);
        return a.isEmpty() ? why : a.value(QStringLiteral("status")).toString();
    }
    static int stored(int gun)
    {
        // Reads the row and not g_SYS_QunPARAM, so a handler that changes only the memory is
        // caught.
        _SYS_Qun_PARAM r;
        CDb::loadGun_SYS_PARAM(gun, 0, r);
        return int(r.Gun_Disable);
    }

    Guns guns;
    OcppGunStateSource *previous = nullptr;
    // Indexed by gun number; element 0 is not used.
    uint8_t saved[3] = {};
};

TEST_F(StationControlTest, UnlockConnectorNeverUnlocks)
{
    // Gun 1 has work status 2 and counts as charging, gun 2 is idle. The cases therefore cover an
    // unknown EVSE or connector, a busy gun and a free one.
    guns.set(2, 0);
    struct Case {
        QJsonObject request;
        const char *want;
    } cases[] = {
        {{{"evseId", 1}, {"connectorId", 2}}, "UnknownConnector"},
        {{{"evseId", 3}, {"connectorId", 1}}, "UnknownConnector"},
        {{{"evseId", 0}, {"connectorId", 1}}, "UnknownConnector"},
        {{{"evseId", 1}, {"connectorId", 1}}, "OngoingAuthorizedTransaction"},
        // no unlock command exists for the modules: an idle gun is not unlocked
        {{{"evseId", 2}, {"connectorId", 1}}, "UnlockFailed"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(status("UnlockConnector", c.request), QLatin1String(c.want))
            << QJsonDocument(c.request).toJson().toStdString();
    expectNoComplaints();
}

// The rows build on each other, as nothing is reset between them. The last one expects 1 and 1
// because the row before took both guns out of service and a rejected request must leave that
// alone.
TEST_F(StationControlTest, ChangeAvailabilityFlagsAndStoresTheGuns)
{
    struct Case {
        const char *name;
        int gun1, gun2; // work status
        QJsonObject request;
        // Scheduled or Accepted depends on the guns named by the request, not on whether the flag
        // changes: work status 1 or 2 gives Scheduled, 0 or 8 gives Accepted. The flag is written
        // at once in either case, as the first row shows with Scheduled and 1.
        const char *want;
        int disabled1, disabled2; // in memory and in the gun-parameter rows
    } cases[] = {
        {"inoperative, charging gun",
         2,
         0,
         {{"operationalStatus", "Inoperative"}, {"evse", QJsonObject{{"id", 1}}}},
         "Scheduled",
         1,
         0},
        {"operative, idle gun",
         0,
         0,
         {{"operationalStatus", "Operative"}, {"evse", QJsonObject{{"id", 1}}}},
         "Accepted",
         0,
         0},
        {"operative, charging gun",
         2,
         0,
         {{"operationalStatus", "Operative"}, {"evse", QJsonObject{{"id", 1}}}},
         "Scheduled",
         0,
         0},
        {"inoperative, station, all idle", 0, 8, {{"operationalStatus", "Inoperative"}}, "Accepted", 1, 1},
        {"operative, station, one starting",
         0,
         1,
         {{"operationalStatus", "Operative"}, {"evse", QJsonObject{{"id", 0}}}},
         "Scheduled",
         0,
         0},
        {"inoperative, station, one charging", 0, 2, {{"operationalStatus", "Inoperative"}}, "Scheduled", 1, 1},
        // no gun N + 1: refused and nothing written
        {"evse above the guns",
         0,
         0,
         {{"operationalStatus", "Operative"}, {"evse", QJsonObject{{"id", 3}}}},
         "Rejected",
         1,
         1},
    };
    for (const Case &c : cases) {
        // Set before the request, because the handler reads the work status while it serves the
        // call.
        guns.set(c.gun1, c.gun2);
        EXPECT_EQ(status("ChangeAvailability", c.request), QLatin1String(c.want)) << c.name;
        EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Disable, c.disabled1) << c.name;
        EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 2)].Gun_Disable, c.disabled2) << c.name;
        EXPECT_EQ(stored(1), c.disabled1) << c.name;
        EXPECT_EQ(stored(2), c.disabled2) << c.name;
    }
    expectNoComplaints();
}

// A CALL that the schema check and a handler could read two ways (a member
// repeated, text after it, a number the reader cannot hold as written) is
// answered with a CALLERROR and nothing of it is acted on: the station stays
// in service.
TEST_F(StationControlTest, MessagesWithTwoReadingsAreRefusedWhole)
{
    guns.set(0, 0);
    // The message array, the payload and customData already stand around these brackets, so the
    // text nests three levels deeper than cJSON_MaxDepth.
    const std::string deep = std::string(cJSON_MaxDepth, '[') + std::string(cJSON_MaxDepth, ']');
    // Every row would take a gun or the station out of service if it were acted on in one of its
    // readings. In n1, 1e-400 is too small for a double and would turn into 0, the whole station;
    // in d1 one reader may keep id -1 and another id 1.
    const struct {
        const char *id;
        QString text;
        const char *code;
    } rows[] = {
        {"d1", R"([2,"d1","ChangeAvailability",{"operationalStatus":"Inoperative","evse":{"id":-1,"id":1}}])",
         "FormatViolation"},
        {"d2", R"([2,"d2","ChangeAvailability",{"operationalStatus":"Inoperative","operationalStatus":"Operative"}])",
         "FormatViolation"},
        {"n1", R"([2,"n1","ChangeAvailability",{"operationalStatus":"Inoperative","evse":{"id":1e-400}}])",
         "TypeConstraintViolation"},
        {"n2",
         R"([2,"n2","ChangeAvailability",{"operationalStatus":"Inoperative","evse":{"id":123456789012345678901234567890}}])",
         "TypeConstraintViolation"},
        {"n3", R"([2,"n3","ChangeAvailability",{"operationalStatus":"Inoperative","evse":{"id":0.0}}])",
         "TypeConstraintViolation"},
        {"x1",
         QStringLiteral(
             R"([2,"x1","ChangeAvailability",{"operationalStatus":"Inoperative","customData":{"vendorId":"v","x":%1}}])")
             .arg(QString::fromStdString(deep)),
         "FormatViolation"},
        // the second CALL is not read at all
        {"t1",
         R"([2,"t1","ChangeAvailability",{"operationalStatus":"Inoperative"}][2,"t2","ChangeAvailability",{"operationalStatus":"Inoperative"}])",
         "FormatViolation"},
        {"t3", R"([2,"t3","ChangeAvailability",{"operationalStatus":"Inoperative"}]{"password":"x"})",
         "FormatViolation"},
    };
    // Marks where the peer's log stands now, so that answers to earlier messages are not taken for
    // these.
    const int from = strict.lineCount();
    QStringList ids;
    for (const auto &r : rows) {
        // raw goes round the peer's own schema check, which would not let these texts out. They
        // are sent one after another without waiting, hence the map by message id below.
        ASSERT_TRUE(strict.raw(r.text));
        ids << QLatin1String(r.id);
    }
    QMap<QString, QJsonArray> answers;
    ASSERT_TRUE(waitUntil([&] {
        for (const QJsonObject &e : strict.events(from)) {
            if (e.value(QStringLiteral("event")).toString() != QLatin1String("in"))
                continue;
            const QJsonArray a = QJsonDocument::fromJson(e.value(QStringLiteral("data")).toString().toUtf8()).array();
            // Keyed by message id, so reading the same log lines again at the next poll replaces
            // entries and does not raise the count.
            answers.insert(a.at(1).toString(), a);
        }
        return answers.size() >= int(sizeof rows / sizeof rows[0]);
    })) << strict.transcript();
    for (const auto &r : rows) {
        const QJsonArray a = answers.value(QLatin1String(r.id));
        // Type 4 is a CALLERROR, with its code at element 2. An id without an answer gives an
        // empty array and fails here with type 0.
        EXPECT_EQ(a.at(0).toInt(), 4) << r.id << " " << QJsonDocument(a).toJson().constData();
        EXPECT_EQ(a.at(2).toString(), QLatin1String(r.code)) << r.id;
    }
    EXPECT_FALSE(answers.contains(QStringLiteral("t2")));
    // A handler that ran before the refusal would have left a 1 in memory or in the row.
    for (int g = 1; g <= 2; ++g) {
        EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, g)].Gun_Disable, 0) << g;
        EXPECT_EQ(stored(g), 0) << g;
    }
    // the link stays: the next request is served
    EXPECT_EQ(status("ChangeAvailability", {{"operationalStatus", "Inoperative"}, {"evse", QJsonObject{{"id", 2}}}}),
              QLatin1String("Accepted"));
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 2)].Gun_Disable, 1);
    // The peer did not register the raw ids as its own calls, so complaints naming them are left
    // out; any other still fails the test.
    expectNoComplaints(ids);
}
