// Remote start and stop and reservations of the OCPP 2.0.1 client against
// the strict central system on 127.0.0.1 ("ocpp2.0.1"), with gun records set
// by the test (the charging threads are built, not run), the profile and
// reservation tables, and charging control's reservation control on the
// injected clock.
#include "CentralSystem.h"
#include "LinkFixture.h"
#include "StrictLinkFixture.h"

#include "CDb.h"
#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "CSocketUtil.h"
#include "ChargeThreadsTeardown.h"
#include "FreePort.h"
#include "LoopbackLink.h"
#include "ModuleLinkUp.h"
#include "ModuleModel.h"
#include "Ocpp201Authorization.h"
#include "Ocpp201ChargingClient.h"
#include "Ocpp201ChargingProfiles.h"
#include "Ocpp201Components.h"
#include "Ocpp201RemoteControl.h"
#include "Ocpp201Reservations.h"
#include "Ocpp201StationControl.h"
#include "Ocpp201TxRecords.h"
#include "OcppChargingGunState.h"
#include "OcppEnvelope.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "gun/ChargingPileSettings.h"
#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <thread>

namespace {

// Guns are numbered from 1 to kGuns, and slot 0 stands for the station as a whole. Loops that
// build or check records therefore run from 0 to kGuns inclusive, and kGuns + 1 is the first EVSE
// id that names nothing.
constexpr int kGuns = 3;

QJsonObject token(const QString &t) { return QJsonObject{{"idToken", t}, {"type", "Central"}}; }

// Builds the JSON text of a charging profile from the three values the tests vary, and the callers
// parse it back into an object. With stack level 1, purpose TxProfile and schedule id 1 a remote
// start accepts it, and changing one of these at a time gives the rows that must be refused.
QString txProfile(int stackLevel, const char *purpose, int scheduleId)
{
    return QStringLiteral(R"({"id":5,"stackLevel":%1,"chargingProfilePurpose":"%2","chargingProfileKind":"Absolute",)"
                          R"("chargingSchedule":[{"id":%3,"startSchedule":"2024-03-01T08:00:00Z",)"
                          R"("chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":16}]}]})")
        .arg(stackLevel)
        .arg(QLatin1String(purpose))
        .arg(scheduleId);
}

// Asks the database for the profiles of one EVSE without naming particular ids or sources, which
// is why both counts and lists are dummies. The ids written to the buffer are dropped, as the
// tests compare just the number of rows.
int storedProfiles(int evse)
{
    int ids[200];
    const int noIds[1] = {0};
    const int noSources[1] = {-1};
    return CDb::loadProfile201_GetCount(evse, -1, -1, noIds, noSources, 0, ids);
}

void setVar(Ocpp201Var &v, bool on) { v.boolValue = on ? 1 : 0; }

} // namespace

// Fixture whose gun threads are built but not started. A test puts a gun into a state by writing
// its record, sends a request through the central system and reads the record, the database row or
// the remote start flag afterwards, and where a gun has to act the test calls its method itself.
class RemoteControl : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        g_SYS_pileparam[0].Qun_Cnt = kGuns;
        CDb::initAllDb();
        // Slot 0 gets a thread object as well, because a reservation made without an EVSE leaves
        // its id and expiry in the record of slot 0.
        for (int g = 0; g <= kGuns; ++g) {
            auto *t = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
            Charge_RunStop_Thread[gunIndex(0, g)] = t;
            // The runtime entry holds pointers into the thread object, so the object has to stay
            // alive for as long as the station code may look the gun up.
            registerGunRuntime(0, g, GunRuntime{&t->str_Gun_Data, &t->Charge_DATA, t->TransactionId201});
        }
        clearRemoteStarts();
        // Each request of the central system needs two functions: the handler works with the
        // reader thread and takes the message in, and the encoder works with the writer thread and
        // produces the answer. Registering one without the other leaves the request without its
        // answer.
        requestHandler(OCPP_201_CMD_RequestStartTransaction, ocpp201remote::handleRecvBuf44);
        answerEncoder(OCPP_201_CMD_RequestStartTransaction, ocpp201remote::encodeSendBuf44);
        requestHandler(OCPP_201_CMD_RequestStopTransaction, ocpp201remote::handleRecvBuf45);
        answerEncoder(OCPP_201_CMD_RequestStopTransaction, ocpp201remote::encodeSendBuf45);
        requestHandler(OCPP_201_CMD_ReserveNow, ocpp201reservations::handleRecvBuf47);
        answerEncoder(OCPP_201_CMD_ReserveNow, ocpp201reservations::encodeSendBuf47);
        requestHandler(OCPP_201_CMD_CancelReservation, ocpp201reservations::handleRecvBuf03);
        answerEncoder(OCPP_201_CMD_CancelReservation, ocpp201reservations::encodeSendBuf03);
        // ReservationStatusUpdate starts at the station, so it is registered as a station encoder
        // and has no request handler beside it.
        stationEncoder(OCPP_201_CMD_ReservationStatusUpdate, ocpp201reservations::encodeSendBuf46);
        // Reservations depend on these three variables. NonEvseSpecific decides whether a
        // ReserveNow without an EVSE is accepted, and one test switches it off and on again while
        // the station is running.
        _OCPP201_ReservationCtrlr &rc = ocpp20_Components[0].ReservationCtrlr;
        setVar(rc.Enabled, true);
        setVar(rc.Available, true);
        setVar(rc.NonEvseSpecific, true);
    }

    // The charging client goes first, because it was made on the writer that belongs to the link
    // being torn down. The gun threads are deleted after the link and the central system have
    // ended, since the registered runtime entries point into them. The component variables are
    // global and go back to their defaults for the next test.
    void TearDown() override
    {
        ChargingClients::setOcpp201(0, nullptr);
        LinkFixture::TearDown();
        strict.stop();
        testsupport::deleteChargeThreads(0);
        clearRemoteStarts();
        ocpp20_Components[0].setDefaults();
    }

    // The flag and the token live in a global record, so a start raised by an earlier test or
    // table row would otherwise be read as raised by the current one. The whole token buffer is
    // zeroed, which leaves no tail of a longer token behind a shorter one.
    static void clearRemoteStarts()
    {
        for (int g = 0; g <= kGuns; ++g) {
            g_SYS_pileData[0].Remote_boot[g] = 0;
            std::memset(g_SYS_pileData[0].Remote_idTag[g], 0, ID_TOKEN_SIZE);
        }
    }

    // Connects to the strict central system and logs in.
    void online()
    {
        // The port is picked at run time and captured by value below, because the configuration
        // source is called after this function has returned.
        const quint16 port = testsupport::freePort();
        const QString why = strict.start(port, QStringLiteral("ocpp2.0.1"));
        // A failed ASSERT leaves just this helper and not the test that called it, which is why
        // the tests wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        CSocketUtil::setConfigSource([port](int) { return nettest::loopbackLink(port, "/ocpp/", "CP201", 2); });
        makeThreads(false, true);
        reader->start();
        // The reader connects on its own thread, so the test has to wait for the net signal before
        // it marks the login as accepted. On a timeout the transcript shows how far the exchange
        // got.
        ASSERT_TRUE(waitUntil([&] { return CSocketUtil::gettNetSignal(0) == 1; }, 10000)) << strict.transcript();
        loginAccepted();
    }

    // Sends one request and returns the status of the answer. An empty answer, which is also what
    // an error reply gives, turns into "failed: " and the reason, so a comparison with an expected
    // status fails with a readable text. The whole answer is copied out when the caller passes a
    // result.
    QString call(const char *action, const QJsonObject &params, QJsonObject *result = nullptr)
    {
        QString why;
        const QJsonObject r = strict.call(QLatin1String(action), params, e2e::kCallWaitMs, &why);
        if (result)
            *result = r;
        return r.isEmpty() ? QStringLiteral("failed: ") + why : r.value("status").toString();
    }

    Charge_RunStopThread *gun(int g) { return chargeThread(0, g); }
    // Changes go through updateGunData and reads through gunDataCopy, so a test works on a whole
    // copy of the record and does not hold a reference into data that the station threads use too.
    void setGun(int g, const std::function<void(Gun_Data_struct &)> &change) { gun(g)->updateGunData(change); }
    _RESERVE_DATA reservation(int g) { return gun(g)->gunDataCopy().Reserve; }
    // Reads the stored row, which is separate from the reservation in the gun's record: the tests
    // check both, because a change has to reach the two of them. A result of 0 or less from the
    // load counts as no row.
    bool row(int connector, _RESERVE_DATA &out) { return CDb::loadReserve(0, uint8_t(connector), out) > 0; }

    e2e::CentralSystem strict;
};

// ---- RequestStartTransaction -------------------------------------------------------

// Accepted only where a charge follows (a free gun, plugged or waiting for
// the vehicle), with the token handed over whole; the answer names a
// transaction only while one is open on the EVSE, the one the charge joins.
TEST_F(RemoteControl, RequestStartTransactionHandsOverOnlyAWholeTokenForAFreeGun)
{
    ASSERT_NO_FATAL_FAILURE(online());
    // The last of the 36 characters differs from the rest, so a token that lost its end would not
    // compare equal to the one sent.
    const QString t36 = QStringLiteral("T").repeated(35) + QStringLiteral("9");
    // 20 characters, 40 bytes: schema-valid, longer than the record holds
    const QString wide = QString(20, QChar(0xE9));
    using L = Charge_RunStopThread;
    // The gun as the request finds it: work status, run level, the step of
    // its transaction and that transaction's id.
    struct Gun {
        uint8_t workStatus;
        uint8_t level;
        uint8_t txStep;
        const char *transactionId;
    };
    const Gun idle{0, L::LC_FREE, L::TX_STEP_NONE, ""};
    const Gun reserved{4, L::LC_FREE, L::TX_STEP_NONE, ""};
    // the plug-in began the transaction; the charge joins it
    const Gun idleOpen{0, L::LC_FREE, L::TX_STEP_RUNNING, "TX-PLUG-1"};
    // the transaction has ended; its id is not the new charge's
    const Gun idleEnded{0, L::LC_FREE, L::TX_STEP_ENDED, "TX-OLD-1"};
    // nothing the request asks for follows on a busy gun
    const Gun charging{2, L::LC_CHARGING, L::TX_STEP_RUNNING, "TX-RUN-3"};
    const Gun starting{1, L::LC_STARTING, L::TX_STEP_RUNNING, "TX-RUN-3"};
    const Gun finished{3, L::LC_STOPPING, L::TX_STEP_ENDED, "TX-END-3"};
    const Gun finishedOpen{3, L::LC_STOPPING, L::TX_STEP_RUNNING_LAST, "TX-OPEN-3"};
    const Gun startFailed{5, L::LC_START_FAILED, L::TX_STEP_NONE, ""};
    const Gun authorising{0, L::LC_STARTING, L::TX_STEP_NONE, ""}; // a card start
    // nothing runs there and nothing can start
    const Gun faulted{6, L::LC_FREE, L::TX_STEP_NONE, ""};
    const Gun unavailable{7, L::LC_FREE, L::TX_STEP_NONE, ""};
    const Gun outOfService{8, L::LC_FREE, L::TX_STEP_NONE, ""};
    struct Case {
        const char *name;
        int evse;
        int remoteStartId;
        QString idToken;
        QString profile; // empty: none
        Gun gun;
        QString status;
        int raisedOn; // gun whose start is raised, 0 none
        QString transactionId; // in the answer
        int profilesOnEvse; // rows stored for the EVSE afterwards
    };
    // Rows that expect Rejected also expect no start on any gun and no stored profile. The
    // charging row shows why this matters: its TxProfile with stack level 2 is valid, yet 0 rows
    // may remain on EVSE 3, while the same kind of profile on the reserved gun 2 leaves 1 row.
    const Case cases[] = {
        {"evse 0", 0, 1, "A1", {}, idle, "Rejected", 0, {}, 0},
        {"evse N+1", kGuns + 1, 1, "A1", {}, idle, "Rejected", 0, {}, 0},
        {"remoteStartId 0", 1, 0, "A1", {}, idle, "Rejected", 0, {}, 0},
        {"empty token", 1, 1, "", {}, idle, "Rejected", 0, {}, 0},
        {"token longer than the record", 1, 1, wide, {}, idle, "Rejected", 0, {}, 0},
        {"TxDefaultProfile", 1, 1, "A1", txProfile(1, "TxDefaultProfile", 1), idle, "Rejected", 0, {}, 0},
        {"stackLevel 0", 1, 1, "A1", txProfile(0, "TxProfile", 1), idle, "Rejected", 0, {}, 0},
        {"schedule id 0", 1, 1, "A1", txProfile(1, "TxProfile", 0), idle, "Rejected", 0, {}, 0},
        {"36 characters, idle", 1, 7, t36, {}, idle, "Accepted", 1, {}, 0},
        {"reserved, with a TxProfile", 2, 8, "B2", txProfile(1, "TxProfile", 1), reserved, "Accepted", 2, {}, 1},
        {"idle, transaction open", 1, 5, "A5", {}, idleOpen, "Accepted", 1, "TX-PLUG-1", 0},
        {"idle, transaction ended", 1, 6, "A6", {}, idleEnded, "Accepted", 1, {}, 0},
        {"charging", 3, 9, "C3", txProfile(2, "TxProfile", 1), charging, "Rejected", 0, {}, 0},
        {"starting", 3, 9, "C3", {}, starting, "Rejected", 0, {}, 0},
        {"finished, the vehicle still plugged", 3, 9, "C3", {}, finished, "Rejected", 0, {}, 0},
        {"finished, transaction open", 3, 9, "C3", {}, finishedOpen, "Rejected", 0, {}, 0},
        {"start failed", 3, 9, "C3", {}, startFailed, "Rejected", 0, {}, 0},
        {"a card start authorising", 3, 9, "C3", {}, authorising, "Rejected", 0, {}, 0},
        {"faulted", 3, 9, "C3", {}, faulted, "Rejected", 0, {}, 0},
        {"unavailable", 3, 9, "C3", {}, unavailable, "Rejected", 0, {}, 0},
        {"out of service", 3, 9, "C3", {}, outOfService, "Rejected", 0, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearRemoteStarts();
        // Rows stored by an earlier case would be counted again by storedProfiles, so each case
        // starts with the tables of all guns empty.
        for (int g = 1; g <= kGuns; ++g)
            CDb::deleteProfile201(-1, -1, g, -1, 0);
        // EVSE 0 and kGuns + 1 are sent in the request without preparing a gun: the first is the
        // station's slot and the second has no thread object to write to.
        if (c.evse >= 1 && c.evse <= kGuns) {
            setGun(c.evse, [&](Gun_Data_struct &d) {
                d.Work_Status = c.gun.workStatus;
                copyText(d.BatchID, c.gun.transactionId);
            });
            // The run level and the transaction step are kept in the thread object and not in the
            // gun's data record, so they are stored separately from the work status.
            gun(c.evse)->Charge_LC.store(c.gun.level);
            gun(c.evse)->TxEventState.store(c.gun.txStep);
            // The transaction id is held in two places, the gun's record and the thread's own
            // buffer. Both get the same text so that the case does not depend on which of them the
            // answer is built from.
            copyText(gun(c.evse)->TransactionId201, c.gun.transactionId);
        }
        QJsonObject params{{"evseId", c.evse}, {"remoteStartId", c.remoteStartId}, {"idToken", token(c.idToken)}};
        if (!c.profile.isEmpty())
            params.insert("chargingProfile", QJsonDocument::fromJson(c.profile.toUtf8()).object());
        QJsonObject result;
        EXPECT_EQ(call("RequestStartTransaction", params, &result), c.status);
        // A missing transactionId reads as an empty string, which equals the empty value in the
        // table. Rows without an open transaction therefore also prove that no id was sent.
        EXPECT_EQ(result.value("transactionId").toString(), c.transactionId);
        // All guns are checked and not just the addressed one. For a row with raisedOn 0 no gun
        // number matches, so each flag has to be 0.
        for (int g = 1; g <= kGuns; ++g) {
            EXPECT_EQ(g_SYS_pileData[0].Remote_boot[g].load(), g == c.raisedOn ? 1 : 0) << "gun " << g;
            if (g == c.raisedOn) {
                EXPECT_EQ(QString::fromUtf8(textOf(g_SYS_pileData[0].Remote_idTag[g])), c.idToken);
            }
        }
        if (c.evse >= 1 && c.evse <= kGuns) {
            EXPECT_EQ(storedProfiles(c.evse), c.profilesOnEvse);
        }
    }
    // The central system collects its complaints over the whole conversation, so one check at the
    // end covers the messages of all the cases.
    EXPECT_TRUE(strict.complaints().isEmpty()) << strict.complaints().join('\n').toStdString();
}

// The answer to a remote start goes in the pass that found it: no pause of
// the send thread stands between the station's own messages and the
// connector's answers, so the clock the station runs on does not move.
TEST_F(RemoteControl, ARemoteStartIsAnsweredOnAStandingClock)
{
    ASSERT_NO_FATAL_FAILURE(online());
    // The station takes its time from this injected clock, and a pause of the send thread would
    // advance it. Equal readings before and after the answer therefore show that no pause lay in
    // between.
    const qint64 before = clock.nowMs();
    QJsonObject result;
    EXPECT_EQ(call("RequestStartTransaction", {{"evseId", 1}, {"remoteStartId", 3}, {"idToken", token("S1")}}, &result),
              "Accepted");
    EXPECT_EQ(g_SYS_pileData[0].Remote_boot[1].load(), 1);
    EXPECT_EQ(clock.nowMs(), before) << "the station slept while answering";
    EXPECT_TRUE(strict.complaints().isEmpty()) << strict.complaints().join('\n').toStdString();
}

// An id that does not fit a 32-bit integer, or a negative one, is refused
// with the protocol's code before anything acts on it (never wrapped into
// another EVSE or the whole station); one that names no EVSE or connector
// is answered Rejected.
TEST_F(RemoteControl, EvseIdsOutsideTheirRangeChangeNothing)
{
    // The handlers are registered for the process and not for this fixture, so the destructor
    // takes them out again. Doing it in a destructor also covers the case where a failed ASSERT
    // leaves the test early.
    struct StationControl {
        StationControl() { ocpp201RegisterStationControl(); }
        ~StationControl()
        {
            for (int a : {OCPP_201_CMD_UnlockConnector, OCPP_201_CMD_ChangeAvailability}) {
                COcpp20PlatFormReadThread::setRequestHandler(a, nullptr);
                COcpp20PlatFormWriteThread::setAnswerEncoder(a, nullptr);
            }
        }
    } stationControl;
    // Sets the baseline that the checks after each message compare with: no gun disabled and no
    // profile stored. Slot 0 is included because an id wrapped to 0 would act on the whole
    // station.
    for (int g = 0; g <= kGuns; ++g) {
        g_SYS_QunPARAM[gunIndex(0, g)].Gun_Disable = 0;
        CDb::deleteProfile201(-1, -1, g, -1, 0);
    }
    // Registered before online() starts the reader, so the handler is in place when the first
    // message can arrive.
    requestHandler(OCPP_201_CMD_SetChargingProfile, ocpp201profiles::handleRecvBuf51);
    answerEncoder(OCPP_201_CMD_SetChargingProfile, ocpp201profiles::encodeSendBuf51);
    ASSERT_NO_FATAL_FAILURE(online());
    const QJsonObject defaultProfile = QJsonDocument::fromJson(txProfile(1, "TxDefaultProfile", 1).toUtf8()).object();
    struct Message {
        const char *action;
        // The id is passed as a 64-bit value, since several cases do not fit an int and would
        // already be wrapped in the test itself.
        std::function<QJsonObject(qint64 id)> request;
    };
    const Message messages[] = {
        {"ChangeAvailability",
         [](qint64 id) {
             return QJsonObject{{"operationalStatus", "Inoperative"}, {"evse", QJsonObject{{"id", id}}}};
         }},
        {"SetChargingProfile",
         [&](qint64 id) {
             return QJsonObject{{"evseId", id}, {"chargingProfile", defaultProfile}};
         }},
        {"RequestStartTransaction",
         [](qint64 id) {
             return QJsonObject{{"evseId", id}, {"remoteStartId", 5}, {"idToken", token("E1")}};
         }},
    };
    struct Case {
        qint64 id;
        const char *answer; // a status, or the CALLERROR code
    };
    // The ids are chosen so that cutting them to 32 bits would hit something real: 4294967296 is
    // 2^32 and would become 0, the whole station, and 4294967298 would become EVSE 2. The negative
    // ids that fit break the range and get the other error code. 2147483647 fits and is positive,
    // so it reaches the lookup and is answered Rejected like kGuns + 1.
    const Case cases[] = {
        {-1, "PropertyConstraintViolation"},
        {-2147483648LL, "PropertyConstraintViolation"},
        {-2147483649LL, "TypeConstraintViolation"},
        {2147483648LL, "TypeConstraintViolation"},
        {4294967296LL, "TypeConstraintViolation"},
        {4294967298LL, "TypeConstraintViolation"},
        {2147483647LL, "Rejected"},
        {kGuns + 1, "Rejected"},
    };
    for (const Message &msg : messages) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(msg.action) + " " + std::to_string(c.id));
            const QString got = call(msg.action, msg.request(c.id));
            // A refusal with an error code arrives as the "failed: " text, where the code is
            // searched for, while a refusal by status arrives as the plain status. The same table
            // serves both.
            if (got.startsWith(QLatin1String("failed: "))) {
                EXPECT_TRUE(got.contains(QLatin1String(c.answer))) << got.toStdString();
            } else {
                EXPECT_EQ(got, QLatin1String(c.answer));
            }
            // Each message is checked against all three effects, a disabled gun, a raised start
            // and a stored profile, whichever action was sent.
            for (int g = 0; g <= kGuns; ++g) {
                EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, g)].Gun_Disable, 0) << "gun " << g;
                EXPECT_EQ(g_SYS_pileData[0].Remote_boot[g].load(), 0) << "gun " << g;
                EXPECT_EQ(storedProfiles(g), 0) << "EVSE " << g;
            }
        }
    }
    // a connector the EVSE does not have
    EXPECT_EQ(call("ChangeAvailability",
                   {{"operationalStatus", "Inoperative"}, {"evse", QJsonObject{{"id", 1}, {"connectorId", 2}}}}),
              "Rejected");
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Disable, 0);
    // and the largest id that names one acts on it alone
    EXPECT_EQ(call("ChangeAvailability",
                   {{"operationalStatus", "Inoperative"}, {"evse", QJsonObject{{"id", kGuns}, {"connectorId", 1}}}}),
              "Accepted");
    for (int g = 0; g <= kGuns; ++g)
        EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, g)].Gun_Disable, g == kGuns ? 1 : 0) << "gun " << g;
    // The gun parameters are global, so the gun disabled above is enabled again for whatever runs
    // next.
    g_SYS_QunPARAM[gunIndex(0, kGuns)].Gun_Disable = 0;
    EXPECT_TRUE(strict.complaints().isEmpty()) << strict.complaints().join('\n').toStdString();
}

// The free state of a gun takes any start that is waiting. A rejected request must therefore leave
// neither the flag nor the token behind, or the gun would begin to charge for it once it is back
// in service.
TEST_F(RemoteControl, AnOutOfServiceGunBackInServiceDoesNotStartByItself)
{
    ASSERT_NO_FATAL_FAILURE(online());
    setGun(1, [](Gun_Data_struct &d) { d.Work_Status = WORK_OUT_OF_SERVICE; });
    EXPECT_EQ(call("RequestStartTransaction", {{"evseId", 1}, {"remoteStartId", 3}, {"idToken", token("A1")}}),
              "Rejected");
    setGun(1, [](Gun_Data_struct &d) { d.Work_Status = WORK_IDLE; });
    // the gun's free state finds no start waiting
    EXPECT_EQ(gun(1)->Remote_boot_Get(), 0);
    EXPECT_EQ(gun(1)->userId(), QByteArray());
}

TEST_F(RemoteControl, TheRemoteStartIdAndTokenTypeGoWithEveryEventOfTheTransactionItStarted)
{
    ASSERT_NO_FATAL_FAILURE(online());
    EXPECT_EQ(call("RequestStartTransaction", {{"evseId", 1}, {"remoteStartId", 77}, {"idToken", token("R7")}}),
              "Accepted");
    // Taking the start is what ties the remote start id and the token to the gun, so the events
    // below make sense just after it has succeeded.
    ASSERT_EQ(gun(1)->Remote_boot_Get(), 1); // the gun takes the start
    // Encodes a queued event the way it would be sent and parses it again, so the checks see the
    // message and not the struct. The meter value encoder returns nothing, because the checks read
    // just the transaction info and the token.
    auto payloadOf = [](const _OCPP201_CMD60_TransactionEventRequest &e) {
        return QJsonDocument::fromJson(
                   COcpp201Util::encodeJson60(e, [](const _OCPP201_MeterValueType &) { return QByteArray(); }))
            .object();
    };
    // Returns -1 for a missing field. Reading a missing value as a number would give 0 and hide
    // the difference between no id and an id of 0.
    auto remoteStartIdOf = [&](const _OCPP201_CMD60_TransactionEventRequest &e) {
        const QJsonObject info = payloadOf(e).value("transactionInfo").toObject();
        return info.contains("remoteStartId") ? info.value("remoteStartId").toInt() : -1;
    };
    auto tokenTypeOf = [&](const _OCPP201_CMD60_TransactionEventRequest &e) {
        return payloadOf(e).value("idToken").toObject().value("type").toString();
    };
    // the remote charge: Started, Updated, Ended; then a card charge on the same gun
    writer->createTransactionEvent_allData_new(1, 1, 17, 1, -1, false);
    // The second argument selects the kind of event: 1 for Started, 2 for Updated and 0 for Ended.
    writer->createTransactionEvent_allData_new(1, 2, 9, 0, -1, false);
    writer->createTransactionEvent_allData_new(1, 0, 16, 1, 14, false);
    // Marks the next transaction as started by card. The remote start id 77 and the type Central
    // belong to the finished transaction and must not carry over to this one.
    setGun(1, [](Gun_Data_struct &d) { d.R_Startup = 1; });
    writer->createTransactionEvent_allData_new(1, 1, 0, 1, -1, false);
    writer->createTransactionEvent_allData_new(1, 0, 13, 1, 6, false);
    const auto events = writer->queuedTransactionEvents();
    // The two tables below have five entries and are indexed by the event number, so a different
    // number of events has to stop the test here.
    ASSERT_EQ(events.size(), 5u);
    const int expected[] = {77, 77, 77, -1, -1};
    // the central system's token keeps its type; the card is the station's own
    const char *const types[] = {"Central", "Central", "Central", "ISO14443", "ISO14443"};
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(remoteStartIdOf(events[i]), expected[i]) << "event " << i;
        EXPECT_EQ(tokenTypeOf(events[i]), QLatin1String(types[i])) << "event " << i;
    }
}

// ---- RequestStopTransaction ------------------------------------------------------------

TEST_F(RemoteControl, RequestStopTransactionStopsTheFirstChargingGunShowingTheId)
{
    ASSERT_NO_FATAL_FAILURE(online());
    struct Gun {
        uint8_t workStatus;
        const char *batchId;
    };
    // Guns 1 and 2 both charge under TX-A, so the request has to pick one, and the lower number
    // wins. Gun 3 shows TX-S but is still starting with work status 1, so its id finds no gun to
    // stop.
    const Gun guns[kGuns] = {{2, "TX-A"}, {2, "TX-A"}, {1, "TX-S"}};
    struct Case {
        const char *id;
        QString status;
        int stoppedGun;
    };
    // The first row differs from the id of the guns just in upper and lower case and must be
    // refused, so the comparison is exact.
    const Case cases[] = {
        {"tx-a", "Rejected", 0}, {"TX-S", "Rejected", 0}, {"TX-NONE", "Rejected", 0}, {"TX-A", "Accepted", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // All guns are put back for each row, because a stop command from an earlier row would
        // stay in the record. The table counts from 0 and the guns from 1, hence the g - 1.
        for (int g = 1; g <= kGuns; ++g)
            setGun(g, [&](Gun_Data_struct &d) {
                d.Work_Status = guns[g - 1].workStatus;
                copyText(d.BatchID, guns[g - 1].batchId);
                d.W_Stop_CMD = 0;
            });

        EXPECT_EQ(call("RequestStopTransaction", {{"transactionId", c.id}}), c.status);
        // The value 2 is the stop command a remote stop leaves in the record. Gun 2 has to stay at
        // 0 although it shows the same id.
        for (int g = 1; g <= kGuns; ++g)
            EXPECT_EQ(gun(g)->stopCmd(), g == c.stoppedGun ? 2 : 0) << "gun " << g;
    }
    // a finished gun
    setGun(1, [](Gun_Data_struct &d) {
        d.Work_Status = WORK_FINISHED;
        d.W_Stop_CMD = 0;
        copyText(d.BatchID, "TX-F");
    });
    EXPECT_EQ(call("RequestStopTransaction", {{"transactionId", "TX-F"}}), "Rejected");
    EXPECT_EQ(gun(1)->stopCmd(), 0);
    EXPECT_TRUE(strict.complaints().isEmpty()) << strict.complaints().join('\n').toStdString();
}

// ---- ReserveNow and CancelReservation ---------------------------------------------------

TEST_F(RemoteControl, ReserveNowWritesTheRecordsAndRowsAsTheGunStatesAllow)
{
    ASSERT_NO_FATAL_FAILURE(online());
    // Expiry times are built from the injected clock and not from the system time, because the
    // station compares them with that clock. 3600000 ms is one hour ahead.
    const QString later = QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 3600000, Qt::UTC).toString(Qt::ISODate);
    const QString past = QDateTime::fromMSecsSinceEpoch(clock.nowMs() - 60000, Qt::UTC).toString(Qt::ISODate);
    // A negative evse leaves evseId out of the request, which asks for a reservation on any gun.
    auto reserve = [&](int id, int evse, const QString &expiry, const char *tok) {
        QJsonObject p{{"id", id}, {"expiryDateTime", expiry}, {"idToken", token(tok)}};
        if (evse >= 0)
            p.insert("evseId", evse);
        return call("ReserveNow", p);
    };
    _RESERVE_DATA r;

    EXPECT_EQ(reserve(1, kGuns + 1, later, "R1"), "Rejected");
    // The loop includes slot 0, as a request for an unknown EVSE must not turn into a reservation
    // of the whole station either.
    for (int g = 0; g <= kGuns; ++g)
        EXPECT_EQ(reservation(g).status, 0);
    EXPECT_FALSE(row(kGuns + 1, r));
    EXPECT_EQ(reserve(2, 1, past, "R1"), "Rejected");
    EXPECT_FALSE(row(1, r));

    // without EVSE: refused unless allowed, then the lowest available gun
    setVar(ocpp20_Components[0].ReservationCtrlr.NonEvseSpecific, false);
    EXPECT_EQ(reserve(3, -1, later, "R3"), "Rejected");
    setVar(ocpp20_Components[0].ReservationCtrlr.NonEvseSpecific, true);
    // With gun 1 busy the lowest available gun is 2, so the checks can tell a search for a free
    // gun from simply taking the first one.
    setGun(1, [](Gun_Data_struct &d) { d.Work_Status = WORK_CHARGING; });
    EXPECT_EQ(reserve(3, -1, later, "R3"), "Accepted");
    EXPECT_EQ(reservation(1).status, 0);
    EXPECT_EQ(reservation(2).status, 1);
    EXPECT_EQ(reservation(2).reservedGun, 2u);
    EXPECT_EQ(reservation(2).reservationId, 3u);
    EXPECT_STREQ(reservation(2).idTag, "R3");
    // Without a group in the request the parent tag holds the text "0" and not an empty string.
    EXPECT_STREQ(reservation(2).parentIdTag, "0");
    // A reservation without an EVSE leaves its id in slot 0 while the status there stays 0, and
    // the status 1 is on the chosen gun. The database row is stored under connector 0 too, not
    // under gun 2.
    EXPECT_EQ(reservation(0).status, 0);
    EXPECT_EQ(reservation(0).reservationId, 3u);
    ASSERT_TRUE(row(0, r));
    EXPECT_EQ(r.reservationId, 3u);
    setGun(1, [](Gun_Data_struct &d) { d.Work_Status = WORK_IDLE; });

    // a reserved gun: the same id updates it, another id finds it occupied
    const QString later2 = QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 7200000, Qt::UTC).toString(Qt::ISODate);
    EXPECT_EQ(reserve(4, 3, later, "R4"), "Accepted");
    EXPECT_EQ(reserve(4, 3, later2, "R4b"), "Accepted");
    EXPECT_STREQ(reservation(3).idTag, "R4b");
    // The record keeps the expiry in whole seconds, so the 7200000 ms added to the clock appear as
    // 7200 s. The request text has no fraction of a second either, so the integer division gives
    // the same value.
    EXPECT_EQ(reservation(3).expiryDate, uint32_t((clock.nowMs() + 7200000) / 1000));
    ASSERT_TRUE(row(3, r));
    EXPECT_STREQ(r.idTag, "R4b");
    // an expiry with a zone offset names the same instant
    const QString offsetText =
        QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 3600000, Qt::OffsetFromUTC, 2 * 3600).toString(Qt::ISODate);
    ASSERT_TRUE(offsetText.endsWith("+02:00")) << offsetText.toStdString();
    EXPECT_EQ(reserve(4, 3, offsetText, "R4b"), "Accepted");
    EXPECT_EQ(reservation(3).expiryDate, uint32_t((clock.nowMs() + 3600000) / 1000));
    EXPECT_EQ(reserve(5, 3, later, "R5"), "Occupied");
    EXPECT_EQ(reservation(3).reservationId, 4u);

    // a plugged idle gun
    setGun(1, [](Gun_Data_struct &d) { d.R_GunLink = 1; });
    EXPECT_EQ(reserve(6, 1, later, "R6"), "Occupied");
    EXPECT_FALSE(row(1, r));

    // no EVSE: all faulted, all out of service
    struct Case {
        uint8_t workStatus;
        QString status;
    };
    // The answer for any gun depends on the state they share. Earlier reservations on guns 2 and 3
    // are cleared from the records first, because they would otherwise take part in the result.
    for (const Case &c : {Case{6, "Faulted"}, Case{8, "Unavailable"}}) {
        for (int g = 1; g <= kGuns; ++g)
            setGun(g, [&](Gun_Data_struct &d) {
                d.Work_Status = c.workStatus;
                d.R_GunLink = 0;
                d.Reserve.clear();
            });
        EXPECT_EQ(reserve(7, -1, later, "R7"), c.status);
    }
    EXPECT_TRUE(strict.complaints().isEmpty()) << strict.complaints().join('\n').toStdString();
}

TEST_F(RemoteControl, OnAReservedGunOnlyTheReservingTokenStarts)
{
    ASSERT_NO_FATAL_FAILURE(online());
    const QString later = QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 3600000, Qt::UTC).toString(Qt::ISODate);
    ASSERT_EQ(call("ReserveNow", {{"id", 11}, {"expiryDateTime", later}, {"evseId", 1}, {"idToken", token("OWNER")}}),
              "Accepted");
    // A result of 1 refuses the token and 0 lets it start. The refusal leaves the reservation in
    // place for its owner, while the match uses it up, so the order of the two calls matters:
    // after the second one there is nothing left to refuse with.
    EXPECT_EQ(gun(1)->reserve_Chick(gun(1)->gunDataCopy(), "OTHER"), 1);
    EXPECT_EQ(reservation(1).status, 1);
    EXPECT_EQ(gun(1)->reserve_Chick(gun(1)->gunDataCopy(), "OWNER"), 0);
    EXPECT_EQ(reservation(1).status, 0);
}

TEST_F(RemoteControl, CancelReservationClearsEveryRecordOfTheId)
{
    ASSERT_NO_FATAL_FAILURE(online());
    const QString later = QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 3600000, Qt::UTC).toString(Qt::ISODate);
    EXPECT_EQ(call("CancelReservation", {{"reservationId", 99}}), "Rejected");
    // No EVSE is named, so the reservation sits in slot 0 and on gun 1, the lowest free one. The
    // cancel has to clear both records and the row of connector 0.
    ASSERT_EQ(call("ReserveNow", {{"id", 21}, {"expiryDateTime", later}, {"idToken", token("R21")}}), "Accepted");
    ASSERT_EQ(reservation(1).status, 1);
    EXPECT_EQ(call("CancelReservation", {{"reservationId", 21}}), "Accepted");
    EXPECT_EQ(reservation(0).reservationId, 0u);
    EXPECT_EQ(reservation(1).status, 0);
    EXPECT_EQ(reservation(1).reservationId, 0u);
    _RESERVE_DATA r;
    EXPECT_FALSE(row(0, r));
    // once cancelled it is gone
    EXPECT_EQ(call("CancelReservation", {{"reservationId", 21}}), "Rejected");
}

// A reservation id names one reservation: the same id on another EVSE (or
// on none) moves it there, records and rows, and nothing stays behind.
TEST_F(RemoteControl, ReserveNowWithAHeldIdMovesTheReservation)
{
    ASSERT_NO_FATAL_FAILURE(online());
    const QString later = QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 3600000, Qt::UTC).toString(Qt::ISODate);
    auto holders = [&](uint32_t id) {
        QList<int> out;
        for (int g = 0; g <= kGuns; ++g) {
            const _RESERVE_DATA r = reservation(g);
            // The record of slot 0 keeps status 0 while it holds a reservation, so a test of the
            // status alone would miss it. A set expiry counts as holding as well.
            if (r.reservationId == id && (r.status == 1 || r.expiryDate != 0))
                out << g;
        }
        return out;
    };
    auto rows = [&](uint32_t id) {
        QList<int> out;
        _RESERVE_DATA r;
        for (int c = 0; c <= kGuns; ++c)
            if (row(c, r) && r.reservationId == id)
                out << c;
        return out;
    };
    // The steps change between a named EVSE and none in both directions. For the step without an
    // EVSE the records are in slot 0 and on gun 1, but the row is under connector 0 alone. The
    // next step to EVSE 3 has to empty both of these slots.
    const struct {
        int evse; // -1: none
        QList<int> holders;
        QList<int> rows;
    } moves[] = {
        {1, {1}, {1}}, {2, {2}, {2}}, {-1, {0, 1}, {0}}, {3, {3}, {3}}, {-1, {0, 1}, {0}}, {2, {2}, {2}},
    };
    for (const auto &m : moves) {
        SCOPED_TRACE(m.evse);
        QJsonObject p{{"id", 30}, {"expiryDateTime", later}, {"idToken", token("MOVER")}};
        if (m.evse >= 0)
            p.insert("evseId", m.evse);
        EXPECT_EQ(call("ReserveNow", p), "Accepted");
        EXPECT_EQ(holders(30), m.holders);
        EXPECT_EQ(rows(30), m.rows);
    }
    // EVSE 1 is free again after the moves, so a second id can take it. Cancelling id 30
    // afterwards must act by id, with id 31 on another gun at the same time.
    ASSERT_EQ(call("ReserveNow", {{"id", 31}, {"expiryDateTime", later}, {"evseId", 1}, {"idToken", token("OTHER")}}),
              "Accepted");
    EXPECT_EQ(holders(31), QList<int>{1}) << "another id stays where it is";
    EXPECT_EQ(holders(30), QList<int>{2});
    EXPECT_EQ(call("CancelReservation", {{"reservationId", 30}}), "Accepted");
    EXPECT_TRUE(holders(30).isEmpty());
    EXPECT_TRUE(rows(30).isEmpty());
    EXPECT_TRUE(strict.complaints().isEmpty()) << strict.complaints().join('\n').toStdString();
}

// ---- ReservationStatusUpdate from charging control -------------------------------------

TEST_F(RemoteControl, ChargingControlEndsReservationsWithAStatusUpdate)
{
    ASSERT_NO_FATAL_FAILURE(online());
    // Charging control reports through this client, which hands its messages to the writer.
    // Without it the end of a reservation would not reach the central system.
    Ocpp201ChargingClient client(*writer);
    ChargingClients::setOcpp201(0, &client);
    const QDateTime noon(QDate(2024, 3, 1), QTime(12, 0, 0), Qt::UTC);
    // Moves the clock by the difference, so that it stands exactly at noon and the steps below can
    // be counted from there.
    clock.advanceMs(noon.toMSecsSinceEpoch() - clock.nowMs());
    // Places a reservation directly, both as a row and in the gun's record, as ReserveNow would
    // leave it. This lets the test use an expiry of its choice, such as one that is reached at
    // this very moment.
    auto put = [&](int g, uint32_t id, uint32_t expiry) {
        _RESERVE_DATA r;
        r.connectorId = uint32_t(g);
        r.expiryDate = expiry;
        copyText(r.idTag, "RS");
        r.reservationId = id;
        r.updateStatus = 1;
        r.status = 1;
        ASSERT_TRUE(CDb::updateReserve(0, r));
        setGun(g, [&](Gun_Data_struct &d) { d.Reserve = r; });
    };
    put(1, 31, uint32_t(noon.toSecsSinceEpoch()));
    // The reservation runs out at noon. After 59 s it is still kept, and after another 2 s, at 61
    // s, it is ended, so the grace lies between the two.
    clock.advanceMs(59000);
    gun(1)->OCPP_ReserveCtrl(1);
    EXPECT_EQ(reservation(1).status, 1) << "within the grace";
    clock.advanceMs(2000);
    gun(1)->OCPP_ReserveCtrl(1);
    EXPECT_EQ(reservation(1).status, 0);
    const QJsonObject expired = strict.waitCall(QStringLiteral("ReservationStatusUpdate"), 10000);
    EXPECT_EQ(expired.value("reservationId").toInt(), 31);
    EXPECT_EQ(expired.value("reservationUpdateStatus").toString(), "Expired");
    _RESERVE_DATA r;
    EXPECT_FALSE(row(1, r));

    // The expiry is an hour ahead, so it cannot be what ends this reservation. The gun going out
    // of service does, and the update says Removed and not Expired.
    put(2, 32, uint32_t(noon.toSecsSinceEpoch()) + 3600);
    setGun(2, [](Gun_Data_struct &d) { d.Work_Status = WORK_OUT_OF_SERVICE; });
    gun(2)->OCPP_ReserveCtrl(1);
    // The search starts at the beginning of the log, where the update for id 31 still stands, so
    // the filter has to pick the one for id 32.
    const QJsonObject removed =
        strict.waitCall(QStringLiteral("ReservationStatusUpdate"), 10000, 0,
                        [](const QJsonObject &p) { return p.value("reservationId").toInt() == 32; });
    EXPECT_EQ(removed.value("reservationUpdateStatus").toString(), "Removed");
    EXPECT_TRUE(strict.complaints().isEmpty()) << strict.complaints().join('\n').toStdString();
}

// A reservation that runs out frees its EVSE in the gun's own pass: the
// central system hears Reserved, the update that it expired, and Available.
TEST_F(RemoteControl, ExpiredReservationIsReportedAvailable)
{
    // Declared before the restore object below. Locals are destroyed in reverse order, so the
    // previous source is set again before this one goes away.
    OcppChargingGunState states;
    OcppGunStateSource *previous = ocpp::setGunStateSource(&states);
    stationEncoder(OCPP_201_CMD_StatusNotification,
                   [](COcpp20PlatFormWriteThread &w, int slot) { return w.encodeSendBuf59(uint8_t(slot)); });
    // Adds the step in which the writer looks for changed gun states. Without it no
    // StatusNotification would follow when the work status of a gun changes.
    COcpp20PlatFormWriteThread::setStep(COcpp20PlatFormWriteThread::RunStep::StatusCheck,
                                        [](COcpp20PlatFormWriteThread &w) { w.workState_change_Send(); });
    // Undoes the three global settings of this test, also when a failed ASSERT leaves it early.
    struct Restore {
        OcppGunStateSource *source;
        ~Restore()
        {
            COcpp20PlatFormWriteThread::setStep(COcpp20PlatFormWriteThread::RunStep::StatusCheck, nullptr);
            ocpp::setGunStateSource(source);
            g_SYS_pileData[0].CCM_Network_Status = 0;
        }
    } restore{previous};
    // the module link up and gun 1 idle and unplugged, as its reports leave it
    g_SYS_pileData[0].CCM_Network_Status = 1;
    setGun(1, [](Gun_Data_struct &d) { d.R_DataFresh = 1; });

    ASSERT_NO_FATAL_FAILURE(online());
    Ocpp201ChargingClient client(*writer);
    ChargingClients::setOcpp201(0, &client);
    // Collects the connector states reported for EVSE 1 from a given position of the log on, in
    // the order they arrived.
    auto evse1 = [&](int from) {
        QStringList out;
        for (const QJsonObject &p : strict.calls(QStringLiteral("StatusNotification"), from))
            if (p.value("evseId").toInt() == 1)
                out << p.value("connectorStatus").toString();
        return out;
    };
    ASSERT_TRUE(waitUntil([&] { return evse1(0) == QStringList{"Available"}; }, 10000))
        << evse1(0).join(',').toStdString();

    // Marks the place in the log after the first Available, so that this one is not taken for the
    // report that follows the expiry.
    const int from = strict.lineCount();
    const QString expiry = QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 30000, Qt::UTC).toString(Qt::ISODate);
    ASSERT_EQ(call("ReserveNow", {{"id", 41}, {"expiryDateTime", expiry}, {"evseId", 1}, {"idToken", token("R41")}}),
              "Accepted");
    // Runs one pass of the gun on a thread of its own and waits for it to end. The gun's work is
    // then off the test's thread, yet the steps still follow each other in a fixed order.
    auto pass = [&] {
        std::thread t([&] { gun(1)->Kestro_charger_LC(); });
        t.join();
    };
    pass();
    EXPECT_EQ(gun(1)->workStatus(), WORK_RESERVED);
    ASSERT_TRUE(waitUntil([&] { return evse1(from).contains("Reserved"); }, 10000))
        << evse1(from).join(',').toStdString();

    // Thirty seconds to the expiry, sixty for the grace and two more to be past it: 92 s in all.
    clock.advanceMs(30000 + 60000 + 2000);
    pass();
    EXPECT_EQ(reservation(1).status, 0);
    // The same pass has to end the reservation and bring the gun back to idle. If the work status
    // followed one pass later, the central system would hear of the free gun late.
    EXPECT_EQ(gun(1)->workStatus(), WORK_IDLE) << "the pass that ended the reservation left the gun reserved";
    const QJsonObject expired = strict.waitCall(QStringLiteral("ReservationStatusUpdate"), 10000, from);
    EXPECT_EQ(expired.value("reservationId").toInt(), 41);
    EXPECT_EQ(expired.value("reservationUpdateStatus").toString(), "Expired");
    EXPECT_TRUE(waitUntil([&] { return evse1(from).contains("Available"); }, 10000))
        << evse1(from).join(',').toStdString();
    // The whole list is compared, so a repeated state or another one in between fails the test
    // too.
    EXPECT_EQ(evse1(from), (QStringList{"Reserved", "Available"}));
    EXPECT_TRUE(strict.complaints().isEmpty()) << strict.complaints().join('\n').toStdString();
}

// ---- hand-off under two threads ----------------------------------------------------------

TEST_F(RemoteControl, AGunThreadNeverSeesAHalfWrittenReservationOrToken)
{
    makeThreads(false, false);
    // Sets the login signal by hand, since this test has no central system and calls the handlers
    // directly.
    writer->setloginSignal(1);
    constexpr int kRounds = 400;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    // Checks for n times the same letter followed by the terminator. A text mixed from two rounds
    // fails on a letter, and one of the wrong length on the terminator or before it.
    auto same = [](const char *text, char c, int n) {
        for (int i = 0; i < n; ++i)
            if (text[i] != c)
                return false;
        return text[n] == '\0';
    };
    // the gun's side: reservations as its pass reads them, remote starts as its free state takes them
    std::thread gunSide([&] {
        int taken = 0;
        // until every start was taken, or the other side gave up with one left
        while (taken < kRounds && !(done.load() && g_SYS_pileData[0].Remote_boot[1].load() == 0)) {
            const _RESERVE_DATA r = reservation(1);
            // The letter follows from the reservation id: id 27 gives 27 % 26 = 1 and so 'B'. This
            // ties the token to the id in the same record, so a new id beside an old token is
            // found as well.
            if (r.status == 1 && !same(r.idTag, char('A' + r.reservationId % 26), 36))
                ++torn;
            if (gun(1)->Remote_boot_Get() == 1) {
                const QByteArray user = gun(1)->userId();
                // The size is tested first, so at(0) is not reached for an empty user id.
                if (user.size() != 36 || user != QByteArray(36, user.at(0)))
                    ++torn;
                ++taken;
            }
            std::this_thread::yield();
        }
    });
    const QString later = QDateTime::fromMSecsSinceEpoch(clock.nowMs() + 3600000, Qt::UTC).toString(Qt::ISODate);
    for (int k = 1; k <= kRounds; ++k) {
        // Neighbouring rounds use different letters, because a mix of two equal tokens could not
        // be noticed.
        const QByteArray tok(36, char('A' + k % 26));
        const QByteArray reserve = csCall(
            "r" + QByteArray::number(k), "ReserveNow",
            QStringLiteral(R"({"id":%1,"expiryDateTime":"%2","evseId":1,"idToken":{"idToken":"%3","type":"Central"}})")
                .arg(k)
                .arg(later, QString::fromLatin1(tok))
                .toUtf8());
        // The test's thread takes the part of the reader here and runs the handlers itself, while
        // the gun's side reads at the same time.
        ocpp201reservations::handleRecvBuf47(*reader, OcppEnvelope::parse(reserve));
        const QByteArray cancel = csCall("c" + QByteArray::number(k), "CancelReservation",
                                         QStringLiteral(R"({"reservationId":%1})").arg(k).toUtf8());
        ocpp201reservations::handleRecvBuf03(*reader, OcppEnvelope::parse(cancel));
        // The next start is sent after the gun has taken the one before. Otherwise a start could
        // be overwritten and the other side would not reach its count of kRounds.
        ASSERT_TRUE(waitUntil([&] { return g_SYS_pileData[0].Remote_boot[1].load() == 0; }, 10000));
        const QByteArray start =
            csCall("s" + QByteArray::number(k), "RequestStartTransaction",
                   QStringLiteral(R"({"evseId":1,"remoteStartId":%1,"idToken":{"idToken":"%2","type":"Central"}})")
                       .arg(k)
                       .arg(QString::fromLatin1(tok))
                       .toUtf8());
        ocpp201remote::handleRecvBuf44(*reader, OcppEnvelope::parse(start));
        // Runs the answer side as well, so that each round goes through the request and its answer
        // as on a live link.
        ocpp201remote::encodeSendBuf44(*writer, 1);
    }
    done = true;
    // The join comes before the count is read, so the last checks of the gun's side are included.
    gunSide.join();
    EXPECT_EQ(torn.load(), 0);
}

// ---- a remote start at the running gun ----------------------------------------

// The gun threads run against the module model, each EVSE with its vehicle
// plugged in. A remote start is answered Accepted only when a charge
// follows it: the gun takes it, passes its reservation and the module gets
// the start.
class RemoteStartAtTheGun201 : public StrictLinkFixture {
protected:
    // One EVSE for each row of the test's table, so that no case inherits a reservation, a plug or
    // a charge from another.
    static constexpr int kEvses = 8;

    void SetUp() override
    {
        StrictLinkFixture::SetUp();
        CDb::initAllDb();
        g_SYS_pileparam[0].Qun_Cnt = kEvses;
        ChargingPileSettings settings;
        settings.gunCount = kEvses;
        setChargingPileSettings(0, settings);
        for (int g = 0; g <= kEvses; ++g) {
            g_SYS_QunPARAM[gunIndex(0, g)] = _SYS_Qun_PARAM();
            auto *t = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
            Charge_RunStop_Thread[gunIndex(0, g)] = t;
            registerGunRuntime(0, g, GunRuntime{&t->str_Gun_Data, &t->Charge_DATA, t->TransactionId201});
        }
        requestHandler(OCPP_201_CMD_RequestStartTransaction, ocpp201remote::handleRecvBuf44);
        answerEncoder(OCPP_201_CMD_RequestStartTransaction, ocpp201remote::encodeSendBuf44);
        requestHandler(OCPP_201_CMD_ReserveNow, ocpp201reservations::handleRecvBuf47);
        answerEncoder(OCPP_201_CMD_ReserveNow, ocpp201reservations::encodeSendBuf47);
        ocpp201RegisterAuthorization();
        _OCPP201_CV_Component_DataType &dm = ocpp20_Components[0];
        setVar(dm.ReservationCtrlr.Enabled, true);
        setVar(dm.ReservationCtrlr.Available, true);
        setVar(dm.AuthCtrlr.Enabled, true);
        // The link starts last, when the guns, their runtime entries and the handlers are all in
        // place, because the module may report as soon as it is connected.
        ASSERT_TRUE(link.start([this](quint16 port) { return module.connectTo(port, 5000); }));
    }

    // The gun threads run in this fixture, so they are stopped before the link, the client and the
    // writer they work with. They are deleted later, after the link and the fixture below have
    // been taken down.
    void TearDown() override
    {
        testsupport::stopChargeThreads(0);
        link.onStop([this] { module.stop(); });
        link.stop();
        ChargingClients::setOcpp201(0, nullptr);
        StrictLinkFixture::TearDown();
        // The client is freed after it was taken out of ChargingClients above, so no gun can reach
        // it any more.
        client.reset();
        testsupport::deleteChargeThreads(0);
        using W = COcpp20PlatFormWriteThread;
        using R = COcpp20PlatFormReadThread;
        // Registering the authorization put these functions into tables shared by all tests, and
        // they are taken out again one by one.
        W::setStationEncoder(OCPP_201_CMD_Authorize, nullptr);
        R::setAnswerHandler(OCPP_201_CMD_Authorize, nullptr);
        for (int a : {OCPP_201_CMD_SendLocalList, OCPP_201_CMD_GetLocalListVersion, OCPP_201_CMD_ClearCache}) {
            W::setAnswerEncoder(a, nullptr);
            R::setRequestHandler(a, nullptr);
        }
        for (int g = 0; g <= kEvses; ++g) {
            g_SYS_QunPARAM[gunIndex(0, g)] = _SYS_Qun_PARAM();
            g_SYS_pileData[0].Remote_boot[g] = 0;
        }
        setChargingPileSettings(0, ChargingPileSettings());
        ocpp20_Components[0].setDefaults();
    }

    // Logged in at the strict central system, the guns free with the module's reports.
    void startStation()
    {
        ASSERT_NO_FATAL_FAILURE(startStrict());
        // The client is made on the writer, so it has to wait until startStrict() has run. It is
        // set before the guns start, so that they find it from their first pass on.
        client = std::make_unique<Ocpp201ChargingClient>(*writer);
        ChargingClients::setOcpp201(0, client.get());
        for (int g = 1; g <= kEvses; ++g)
            gun(g)->start();
        // A gun counts as ready when its data comes from a report of the module and its work
        // status is idle. The values of a new record could look idle before any report arrived.
        for (int g = 1; g <= kEvses; ++g)
            ASSERT_TRUE(waitUntil(
                [&] { return gun(g)->gunDataCopy().R_DataFresh != 0 && gun(g)->workStatus() == WORK_IDLE; }, 15000))
                << "gun " << g;
    }

    QString call(const char *action, const QJsonObject &params)
    {
        QString why;
        const QJsonObject r = strict.call(QLatin1String(action), params, e2e::kCallWaitMs, &why);
        return r.isEmpty() ? QStringLiteral("failed: ") + why : r.value("status").toString();
    }
    Charge_RunStopThread *gun(int g) { return chargeThread(0, g); }
    // Searches all commands the module has received, where a start source other than 0 marks a
    // start. As the list is not emptied, a start at any time during the test is found.
    bool moduleStarted(int g) const
    {
        for (const auto &c : module.startStops())
            if (c.gun == g && c.startSource != 0)
                return true;
        return false;
    }

    testsupport::ModuleLinkUp link;
    testsupport::ModuleModel module{kEvses};
    std::unique_ptr<Ocpp201ChargingClient> client;
};

// Each case on an EVSE of its own: a reservation of the EVSE (for a token,
// perhaps for a group) made before the vehicle came, then the request. The
// group of the token is the one the request names (groupIdToken) or, where
// the station authorises remote starts, the one its Authorize answer gives.
TEST_F(RemoteStartAtTheGun201, AcceptedOnlyWhenAChargeFollows)
{
    ASSERT_NO_FATAL_FAILURE(startStation());
    const QString later = QDateTime::fromMSecsSinceEpoch(jumpClock.nowMs() + 3600000, Qt::UTC).toString(Qt::ISODate);
    // 18 and 20 two-byte characters: 36 bytes, and 40 whose first 36 are the same
    const QByteArray group36 = QString(18, QChar(0xE9)).toUtf8();
    const QByteArray group40 = QString(20, QChar(0xE9)).toUtf8();
    struct Case {
        const char *name;
        const char *reservedFor; // nullptr: no reservation
        const char *reservedGroup; // the reservation's groupIdToken, nullptr none
        bool authoriseRemote; // AuthCtrlr.AuthorizeRemoteStart
        const char *idToken;
        const char *requestGroup; // the request's groupIdToken, nullptr none
        const char *answer;
        bool chargeFollows;
    };
    const Case cases[kEvses] = {
        {"free", nullptr, nullptr, false, "R-1", nullptr, "Accepted", true},
        {"reserved for it", "OWNER-2", nullptr, false, "OWNER-2", nullptr, "Accepted", true},
        {"reserved for another token", "OWNER-3", nullptr, false, "OTHER-3", nullptr, "Rejected", false},
        {"reserved for the group the request names", "OWNER-4", "GROUP-4", false, "MEMBER-4", "GROUP-4", "Accepted",
         true},
        {"reserved for a group, the request names another", "OWNER-5", "GROUP-5", false, "MEMBER-5", "GROUP-X",
         "Rejected", false},
        {"reserved for a group, the request names none", "OWNER-6", "GROUP-6", false, "MEMBER-6", nullptr, "Rejected",
         false},
        // the start's Authorize brings the token's group
        {"reserved for a group, authorised at the start", "OWNER-7", "GROUP-7", true, "MEMBER-7", nullptr, "Accepted",
         true},
        // a group cut to what the record holds is another group
        {"reserved for a group, the request names a longer one", "OWNER-8", group36.constData(), false, "MEMBER-8",
         group40.constData(), "Rejected", false},
    };
    // The prepared answer names GROUP-7 for whatever token is asked about. It matters for the row
    // that authorises remote starts, where the group of the reservation can be known from nowhere
    // else.
    ASSERT_TRUE(strict.reply(
        QStringLiteral("Authorize"),
        QJsonObject{
            {"idTokenInfo", QJsonObject{{"status", "Accepted"}, {"groupIdToken", token(QStringLiteral("GROUP-7"))}}}}));
    for (int i = 0; i < kEvses; ++i) {
        const Case &c = cases[i];
        const int g = i + 1;
        SCOPED_TRACE(c.name);
        setVar(ocpp20_Components[0].AuthCtrlr.AuthorizeRemoteStart, c.authoriseRemote);
        // The reservation has to come before the plug, because ReserveNow answers Occupied for a
        // plugged gun.
        if (c.reservedFor) {
            QJsonObject p{{"id", 50 + g}, {"expiryDateTime", later}, {"evseId", g}, {"idToken", token(c.reservedFor)}};
            if (c.reservedGroup)
                p.insert("groupIdToken", token(c.reservedGroup));
            ASSERT_EQ(call("ReserveNow", p).toStdString(), "Accepted");
        }
        module.plug(g, true);
        // The plug reaches the gun's record through a report of the module, so the request waits
        // until the gun has seen the vehicle.
        ASSERT_TRUE(waitUntil([&] { return gun(g)->gunDataCopy().R_GunLink != 0; }, 15000));

        QJsonObject p{{"evseId", g}, {"remoteStartId", 70 + g}, {"idToken", token(c.idToken)}};
        if (c.requestGroup)
            p.insert("groupIdToken", token(c.requestGroup));
        EXPECT_EQ(call("RequestStartTransaction", p).toStdString(), c.answer);
        if (c.chargeFollows) {
            // The Accepted answer comes before the charge, so the start at the module is waited
            // for. The record is copied after that, when the token and the reservation have been
            // dealt with.
            EXPECT_TRUE(waitUntil([&] { return moduleStarted(g); }, 20000)) << "the module got no start";
            const Gun_Data_struct d = gun(g)->gunDataCopy();
            EXPECT_EQ(textOf(d.USER_ID), QByteArray(c.idToken));
            EXPECT_EQ(d.Reserve.status, 0) << "the reservation was not used";
            // The value 1 records that the charge used a reservation. The free gun, started
            // without one, has to show 0.
            EXPECT_EQ(d.ReservationStarted, c.reservedFor ? 1 : 0);
        } else {
            // nothing handed to the gun: it stays free, its reservation kept for its own
            EXPECT_EQ(g_SYS_pileData[0].Remote_boot[g].load(), 0);
            EXPECT_EQ(gun(g)->Get_Charge_LC(), Charge_RunStopThread::LC_FREE);
            // Each rejected row has a reservation, and it has to survive the refused request so
            // that its owner can still use it.
            EXPECT_EQ(gun(g)->gunDataCopy().Reserve.status, 1);
        }
    }
    // Looks at all EVSEs once more at the end. A start that reached the module late, after the
    // checks of a rejected row, is found here.
    for (int i = 0; i < kEvses; ++i)
        EXPECT_EQ(moduleStarted(i + 1), cases[i].chargeFollows) << cases[i].name;
    EXPECT_TRUE(strict.complaints().isEmpty()) << strict.complaints().join('\n').toStdString();
}
