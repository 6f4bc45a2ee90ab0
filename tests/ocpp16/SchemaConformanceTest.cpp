// The OCPP 1.6 client against the strict central system on what the schemas
// decide: requests that break their schema are refused before any handler
// acts, answers that break theirs are not used, and nothing but the
// BootNotification (and what TriggerMessage asks for) leaves the station
// before the BootNotification is accepted.
#include "RemoteFixture.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "Ocpp16AuthResult.h"
#include "Ocpp16RemoteStartProfile.h"
#include "Ocpp16SmartCharging.h"
#include "records/Ocpp16Keys.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/ThreadSlots.h"
#include "json/cJSON.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>

namespace {

// The station's answers to raw CALLs, by their ids, as the central system received them.
QMap<QString, QJsonArray> answersById(const QList<QByteArray> &lines, int from)
{
    // Keyed by message id, so a second answer to the same id replaces the first, and the size of
    // the map counts distinct ids rather than received lines.
    QMap<QString, QJsonArray> out;
    for (int i = from; i < lines.size(); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(lines.at(i)).object();
        if (o.value("event").toString() != QLatin1String("in"))
            continue;
        // The received frame is itself JSON text held in the string "data", hence the second
        // parse. Text that is no JSON array gives an empty array, whose at(0) is undefined and
        // reads as 0, so it is skipped without a check of its own.
        const QJsonArray a = QJsonDocument::fromJson(o.value("data").toString().toUtf8()).array();
        // In OCPP-J the first element is the message type: 3 is a CALLRESULT, 4 a CALLERROR. The
        // station's own CALLs have type 2 and are left out, since their ids could otherwise be
        // taken for answers.
        if (a.at(0).toInt() == 3 || a.at(0).toInt() == 4)
            out.insert(a.at(1).toString(), a);
    }
    return out;
}

// Collects a connector's profiles over the three purposes and both rate units, because one
// loadProfile call covers a single pair. An empty result therefore means that none of the six
// queries found anything.
QList<_OCPP16_CHARGINGPROFILE> storedProfiles(int connector)
{
    QList<_OCPP16_CHARGINGPROFILE> all;
    for (int purpose : {PROFILE16_CHARGE_POINT_MAX, PROFILE16_TX_DEFAULT, PROFILE16_TX})
        for (int unit : {RATE_UNIT_W, RATE_UNIT_A}) {
            // A fresh list for each query keeps the sum right whether loadProfile appends to its
            // list or clears it first.
            QList<_OCPP16_CHARGINGPROFILE> some;
            CDb::loadProfile(some, purpose, connector, 0, unit);
            all += some;
        }
    return all;
}

// This is not valid JSON until LIMIT is replaced. The placeholder stands without quotes, so the
// caller chooses the JSON type: 16 gives a number, "ten" with its own quotes gives a string.
const char kProfile[] =
    R"({"chargingProfileId":9,"stackLevel":0,"chargingProfilePurpose":"TxDefaultProfile","chargingProfileKind":"Absolute","chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":LIMIT}]}})";

QString profileWithLimit(const char *limit)
{
    // The replacement is case sensitive, so the member name "limit" stays as it is and only the
    // upper-case placeholder changes.
    return QString::fromLatin1(kProfile).replace(QStringLiteral("LIMIT"), QLatin1String(limit));
}

} // namespace

// The rows go out as raw text, the error answers are matched by id, and then the state each
// handler would change is compared with its value before. The valid requests at the end show that
// the same actions do change that state, so the unchanged values above them mean something.
TEST_F(RemoteFixture, RequestsThatBreakTheirSchemaAreRefusedBeforeAnyHandlerActs)
{
    CDb::initocppProfileDb();
    registerSmartChargingHandlers();
    int remoteProfiles = 0;
    // The counter stands in for the real profile store. It has to stay 0 for b9, whose
    // chargingProfile is broken although its connectorId and idTag are valid.
    ocpp16::setRemoteStartProfileStore([&](int, int, const Ocpp16RemoteStartProfile &) {
        ++remoteProfiles;
        return true;
    });
    startLoggedIn();
    setGun(1, 0);
    setGun(2, 0);
    // Read after the login, because the answer to the BootNotification carries an interval too. b5
    // would change this value to 60 if its extra member "comment" were merely ignored.
    const int heartbeat = ocpp16_keys[0].HeartbeatInterval;

    const QString badLimit = profileWithLimit("\"ten\"");
    // code is the expected error code and member a text the error description must contain. Apart
    // from the two payloads that are arrays instead of objects, a row breaks one rule, so the
    // expected code is unambiguous.
    const struct {
        const char *id;
        const char *action;
        QString payload;
        const char *code;
        const char *member;
    } rows[] = {
        {"b1", "RemoteStartTransaction", R"({"connectorId":"one"})", "TypeConstraintViolation", "connectorId"},
        {"b2", "RemoteStartTransaction", R"({"connectorId":1})", "OccurenceConstraintViolation", "idTag"},
        {"b3", "ChangeAvailability", R"({"connectorId":1,"type":"Broken"})", "PropertyConstraintViolation", "type"},
        {"b4", "RemoteStartTransaction", R"({"connectorId":1,"idTag":"ABCDEFGHIJKLMNOPQRSTUVWXYZ"})",
         "PropertyConstraintViolation", "idTag"},
        {"b5", "ChangeConfiguration", R"({"key":"HeartbeatInterval","value":"60","comment":"x"})",
         "PropertyConstraintViolation", "comment"},
        {"b6", "ChangeAvailability", R"({"connectorId":-1,"type":"Inoperative"})", "PropertyConstraintViolation",
         "connectorId"},
        {"b7", "SetChargingProfile",
         QStringLiteral(R"({"connectorId":-2,"csChargingProfiles":%1})").arg(profileWithLimit("16")),
         "PropertyConstraintViolation", "connectorId"},
        {"b8", "SetChargingProfile", QStringLiteral(R"({"connectorId":1,"csChargingProfiles":%1})").arg(badLimit),
         "TypeConstraintViolation", "limit"},
        {"b9", "RemoteStartTransaction",
         QStringLiteral(R"({"connectorId":1,"idTag":"P1","chargingProfile":%1})").arg(badLimit),
         "TypeConstraintViolation", "limit"},
        {"b10", "ReserveNow",
         R"({"connectorId":1,"expiryDate":"2024-03-05T08:00:00Z","idTag":"R1","reservationId":"7"})",
         "TypeConstraintViolation", "reservationId"},
        {"b11", "ReserveNow",
         R"({"connectorId":-1,"expiryDate":"2024-03-05T08:00:00Z","idTag":"R1","reservationId":7})",
         "PropertyConstraintViolation", "connectorId"},
        {"b12", "RemoteStartTransaction", "[1]", "FormationViolation", ""},
        {"b13", "ChangeConfiguration", R"(["HeartbeatInterval","60"])", "FormationViolation", ""},
    };
    // Taken before the first row is sent, so the answers are looked for only in what the peer logs
    // from here on.
    const int from = peer.lineCount();
    for (const auto &r : rows) {
        // The payload goes in as written, broken or not: b12 becomes
        // [2,"b12","RemoteStartTransaction",[1]]. The arguments are filled in together, so a
        // percent sign in a payload would not be taken for a further placeholder.
        const QString text =
            QStringLiteral(R"([2,"%1","%2",%3])").arg(QLatin1String(r.id), QLatin1String(r.action), r.payload);
        // The frame travels as a string inside the command, so its quotes must be escaped, which
        // QJsonDocument does. The compact form keeps the command on one line.
        script(QJsonDocument(QJsonObject{{"cmd", "raw"}, {"text", text}}).toJson(QJsonDocument::Compact));
    }
    QMap<QString, QJsonArray> answers;
    // The map is built anew at each poll, and the wait ends once 13 different ids, one for each
    // row, have an answer. Rows are not expected to be answered in order.
    ASSERT_TRUE(waitUntil([&] {
        answers = answersById(peer.lines(), from);
        return answers.size() >= int(sizeof rows / sizeof rows[0]);
    })) << answers.size();
    for (const auto &r : rows) {
        // An id without an answer gives an empty array. Its type then reads as 0 and the check for
        // 4 fails, with no access out of range.
        const QJsonArray a = answers.value(QLatin1String(r.id));
        EXPECT_EQ(a.at(0).toInt(), 4) << r.id << " " << QJsonDocument(a).toJson().constData();
        EXPECT_EQ(a.at(2).toString(), QLatin1String(r.code)) << r.id;
        // For b12 and b13 member is empty, and a QString contains the empty string, so this check
        // passes for them whatever the description says.
        EXPECT_TRUE(a.at(3).toString().contains(QLatin1String(r.member)))
            << r.id << " " << a.at(3).toString().toStdString();
    }

    // nothing of them was acted on
    const _SYS_pile_Data &d = g_SYS_pileData[0];
    EXPECT_EQ(d.Remote_boot[1].load(), 0);
    EXPECT_EQ(d.Remote_boot[0].load(), 0);
    EXPECT_EQ(remoteProfiles, 0);
    EXPECT_EQ(ocpp16_keys[0].HeartbeatInterval, heartbeat);
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Disable, 0);
    EXPECT_TRUE(storedProfiles(0).isEmpty());
    EXPECT_TRUE(storedProfiles(1).isEmpty());
    _RESERVE_DATA reserve{};
    EXPECT_EQ(CDb::loadReserve(0, 1, reserve), 0);

    // valid requests of the same actions are answered as before
    EXPECT_EQ(
        status(call("RemoteStartTransaction", QJsonObject{{"connectorId", 1}, {"idTag", "ABCDEFGHIJKLMNOPQRST"}})),
        "Accepted");
    // The accepted idTag has 20 characters, the longest OCPP 1.6 allows, while b4 was refused with
    // 26.
    EXPECT_EQ(d.Remote_boot[1].load(), 1);
    EXPECT_EQ(status(call("ChangeAvailability", QJsonObject{{"connectorId", 2}, {"type", "Inoperative"}})), "Accepted");
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 2)].Gun_Disable, 1);
    EXPECT_EQ(status(call("ChangeConfiguration", QJsonObject{{"key", "HeartbeatInterval"}, {"value", "60"}})),
              "Accepted");
    EXPECT_EQ(ocpp16_keys[0].HeartbeatInterval, 60);
    const QJsonObject profile = QJsonDocument::fromJson(profileWithLimit("16.5").toUtf8()).object();
    EXPECT_EQ(status(call("SetChargingProfile", QJsonObject{{"connectorId", 0}, {"csChargingProfiles", profile}})),
              "Accepted");
    // The profile was sent for connector 0 and is found once under each gun. This is why the check
    // after the refused rows looks at connectors 0 and 1.
    EXPECT_EQ(storedProfiles(1).size(), 1);
    EXPECT_EQ(storedProfiles(2).size(), 1);
    // whatever the station does with a reservation, a valid one is no schema breach
    const QJsonObject reserveAnswer = call(
        "ReserveNow",
        QJsonObject{{"connectorId", 1}, {"expiryDate", "2024-03-05T08:00:00Z"}, {"idTag", "R1"}, {"reservationId", 7}});
    for (const char *code : {"TypeConstraintViolation", "OccurenceConstraintViolation", "PropertyConstraintViolation",
                             "FormationViolation"})
        EXPECT_NE(reserveAnswer.value("code").toString(), QLatin1String(code));

    // Goes through the whole log and not just the part since the raw rows, so the login messages
    // are covered as well.
    for (const QByteArray &l : peer.lines())
        EXPECT_NE(QJsonDocument::fromJson(l).object().value("event").toString(), QStringLiteral("invalid"))
            << l.constData();
    // The handlers are set through a static function and would outlive this fixture, so they are
    // taken out again for tests that run later in the same process.
    for (int action : {OCPP16_SetChargingProfile, OCPP16_ClearChargingProfile, OCPP16_GetCompositeSchedule})
        COcpp16PlatFormReadThread::setRequestHandler(action, nullptr);
}

// A CALL that the schema check and a handler could read two ways (a member
// repeated, text after it, a number the reader cannot hold as written) is
// answered with a CALLERROR and nothing of it is acted on.
TEST_F(RemoteFixture, MessagesWithTwoReadingsAreRefusedWhole)
{
    startLoggedIn();
    setGun(1, 0);
    setGun(2, 0);
    // The brackets alone reach cJSON_MaxDepth. Inside the message array and the payload object of
    // x1 the nesting is two levels deeper, which takes it over the limit.
    const std::string deep = std::string(cJSON_MaxDepth, '[') + std::string(cJSON_MaxDepth, ']');
    // Each row has a reading that looks harmless. In d1, 4294967298 is 2^32 + 2 and would become 2
    // if cut to 32 bits, against the 1 that follows. In d3 the two names differ only in case, so a
    // lookup that ignores case could take either. In n1, 1e-400 is too small for a double and
    // would become 0, the whole station.
    const struct {
        const char *id;
        QString text;
        const char *code;
    } rows[] = {
        {"d1", R"([2,"d1","ChangeAvailability",{"connectorId":4294967298,"connectorId":1,"type":"Inoperative"}])",
         "FormationViolation"},
        {"d2", R"([2,"d2","ChangeAvailability",{"type":"Bogus","type":"Operative","connectorId":0}])",
         "FormationViolation"},
        {"d3", R"([2,"d3","ChangeAvailability",{"connectorId":0,"type":"Inoperative","Type":"Operative"}])",
         "FormationViolation"},
        {"n1", R"([2,"n1","ChangeAvailability",{"connectorId":1e-400,"type":"Inoperative"}])",
         "TypeConstraintViolation"},
        {"n2", R"([2,"n2","ChangeAvailability",{"connectorId":123456789012345678901234567890,"type":"Inoperative"}])",
         "TypeConstraintViolation"},
        {"n3", R"([2,"n3","ChangeAvailability",{"connectorId":0.0,"type":"Inoperative"}])", "TypeConstraintViolation"},
        {"x1",
         QStringLiteral(R"([2,"x1","ChangeAvailability",{"connectorId":0,"type":"Inoperative","x":%1}])")
             .arg(QString::fromStdString(deep)),
         "FormationViolation"},
        // the second CALL is not read at all
        {"t1",
         R"([2,"t1","ChangeAvailability",{"connectorId":0,"type":"Inoperative"}][2,"t2","ChangeAvailability",{"connectorId":0,"type":"Inoperative"}])",
         "FormationViolation"},
        {"t3", R"([2,"t3","ChangeAvailability",{"connectorId":0,"type":"Inoperative"}]{"password":"x"})",
         "FormationViolation"},
    };
    const int from = peer.lineCount();
    for (const auto &r : rows)
        script(QJsonDocument(QJsonObject{{"cmd", "raw"}, {"text", r.text}}).toJson(QJsonDocument::Compact));
    QMap<QString, QJsonArray> answers;
    ASSERT_TRUE(waitUntil([&] {
        answers = answersById(peer.lines(), from);
        return answers.size() >= int(sizeof rows / sizeof rows[0]);
    })) << answers.size();
    for (const auto &r : rows) {
        // Looking up by id also checks that the error carries the request's own id, even where the
        // text as a whole is refused.
        const QJsonArray a = answers.value(QLatin1String(r.id));
        EXPECT_EQ(a.at(0).toInt(), 4) << r.id << " " << QJsonDocument(a).toJson().constData();
        EXPECT_EQ(a.at(2).toString(), QLatin1String(r.code)) << r.id;
    }
    EXPECT_FALSE(answers.contains(QStringLiteral("t2")));
    // Both guns are checked because connector 0 addresses the whole station and d1 could be read
    // as gun 1 or gun 2.
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Disable, 0);
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 2)].Gun_Disable, 0);
    // the link stays: the next request is served
    EXPECT_EQ(status(call("ChangeAvailability", QJsonObject{{"connectorId", 2}, {"type", "Inoperative"}})), "Accepted");
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 2)].Gun_Disable, 1);
}

// Both rounds put a bad answer in place, let the boot go out, and check that login, clock,
// heartbeat and retry period took nothing from it. The rounds are chained: the pause left by one
// is what the next has to tick through.
TEST_F(ClientFixture, AnAnswerThatBreaksItsSchemaIsNotUsed)
{
    // the lenient central system sends what the script says, even where it breaks the schema
    ASSERT_NO_FATAL_FAILURE(startAll(true));
    ASSERT_TRUE(waitUntil([] { return CSocketUtil::gettNetSignal(0) == 1; }));
    const int heartbeat = ocpp16_keys[0].HeartbeatInterval;
    // The first row has a usable time and an interval of 5 beside its bad status, so a partly used
    // answer would show as a set clock or as a period of 5 instead of 30. The second is an
    // acceptance without its required time.
    const struct {
        const char *reply;
        const char *member;
    } rows[] = {
        {R"({"cmd":"reply","action":"BootNotification","result":{"status":"Maybe","currentTime":"$now","interval":5}})",
         "status"},
        {R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted"}})", "currentTime"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.member);
        // The reply must be in place before the tick that sends the boot, or the peer would answer
        // that boot without it.
        script(r.reply);
        const int from = peer.lineCount();
        // Commands recorded earlier are dropped, so the check for an untouched clock concerns this
        // answer alone.
        runner->clearCalls();
        ASSERT_TRUE(waitUntil([&] {
            tick();
            return waitEvent(QStringLiteral("call"), QStringLiteral("BootNotification"), from, 200) >= 0;
        }));
        // the wait ends at once, the answer counts as no acceptance, and the boot is asked again in 30 s
        ASSERT_TRUE(waitUntil(
            [&] { return !writer->OCPP16_SendSignal_Get(0, OCPP16_BootNotification) && writer->cmd02PeriodOn(); },
            5000));
        EXPECT_EQ(writer->tickPeriod(0, OCPP16_BootNotification), 30);
        EXPECT_EQ(writer->GetloginSignal(), 0);
        EXPECT_EQ(maxErrCnt.load(), 0);
        EXPECT_TRUE(runner->calls().isEmpty()) << "the clock was set from a refused answer";
        EXPECT_EQ(ocpp16_keys[0].HeartbeatInterval, heartbeat);
        // With a period of 30, 29 ticks stop one short of the next boot, so the count must not
        // grow. The first tick of the next round, or of the final login, then completes the pause.
        const int sent = calls(QStringLiteral("BootNotification")).size();
        for (int i = 0; i < 29; ++i)
            tick();
        // real time in which an early boot would go out
        QThread::msleep(200);
        EXPECT_EQ(calls(QStringLiteral("BootNotification")).size(), sent);
    }
    // the next boot after the pause is sent; a valid acceptance logs in
    script(
        R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted","currentTime":"$now","interval":300}})");
    ASSERT_TRUE(waitUntil([&] {
        tick();
        return writer->GetloginSignal() == 1;
    }));
}

TEST_F(RemoteFixture, WhilePendingOnlyTheBootAnswersAndTriggeredMessagesLeave)
{
    ocpp16_keys[0].LocalAuthorizeOffline = false; // the card goes to the central system
    ocpp::setGunStateSource(&guns);
    ASSERT_NO_FATAL_FAILURE(startAll());
    script(
        R"({"cmd":"reply","action":"BootNotification","result":{"status":"Pending","currentTime":"$now","interval":3}})");
    ASSERT_TRUE(waitUntil([] { return CSocketUtil::gettNetSignal(0) == 1; }));
    tick();
    ASSERT_GE(waitEvent(QStringLiteral("call"), QStringLiteral("BootNotification")), 0);
    // The period of 3 comes from the interval in the Pending answer, so reaching it shows that the
    // answer has been processed and not just that the boot was sent.
    ASSERT_TRUE(waitUntil([&] { return writer->tickPeriod(0, OCPP16_BootNotification) == 3; }));
    const int pendingFrom = peer.lineCount();

    // a gun plugged and a card shown meanwhile
    OcppGunState plugged;
    plugged.plugged = 1;
    guns.set(1, plugged);
    // With the offline decision turned off there is no result yet, hence AUTH_NONE. The Authorize
    // request stays queued until the login, and the two ticks below are fewer than the 3 that
    // would repeat the boot.
    EXPECT_EQ(writer->OCPP16_Post_AuthorizationModify(1, "CARD-1", 0), AUTH_NONE);
    writer->OCPP16_SendSignal_Post(1, OCPP16_StatusNotification); // a status change posted meanwhile
    tick();
    tick();
    // real time in which anything sent before the login would show
    QThread::msleep(300);

    // the central system's requests are answered, and what it triggers is sent
    EXPECT_FALSE(call("GetConfiguration", QJsonObject{{"key", QJsonArray{"HeartbeatInterval"}}})
                     .value("result")
                     .toObject()
                     .value("configurationKey")
                     .toArray()
                     .isEmpty());
    EXPECT_EQ(
        status(call("TriggerMessage", QJsonObject{{"requestedMessage", "StatusNotification"}, {"connectorId", 2}})),
        "Accepted");
    ASSERT_TRUE(waitUntil([&] { return !calls(QStringLiteral("StatusNotification"), pendingFrom).isEmpty(); }));
    // real time for a second, unwanted status
    QThread::msleep(300);
    // The trigger names connector 2 while the plugged gun and the posted status belong to
    // connector 1, so a status that slipped out early would be told apart from the triggered one.
    const QList<QJsonObject> triggered = calls(QStringLiteral("StatusNotification"), pendingFrom);
    ASSERT_EQ(triggered.size(), 1);
    EXPECT_EQ(triggered.first().value("params").toObject().value("connectorId").toInt(), 2);
    EXPECT_TRUE(calls(QStringLiteral("Authorize"), pendingFrom).isEmpty());
    EXPECT_EQ(writer->GetloginSignal(), 0);

    // accepted at the next boot: the queued messages go out in the pump's order
    script(
        R"({"cmd":"reply","action":"BootNotification","result":{"status":"Accepted","currentTime":"$now","interval":300}})");
    // Taken before the tick that sends the next boot, so the order collected below starts with
    // that BootNotification.
    const int acceptFrom = peer.lineCount();
    ASSERT_TRUE(waitUntil([&] {
        tick();
        return writer->GetloginSignal() == 1;
    }));
    ASSERT_TRUE(waitUntil([&] {
        return calls(QStringLiteral("Authorize"), acceptFrom).size() == 1
               && calls(QStringLiteral("StatusNotification"), acceptFrom).size() == 1;
    })) << peer.lines().join('\n').constData();
    QStringList order;
    const QList<QByteArray> all = peer.lines();
    for (int i = acceptFrom; i < all.size(); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(all.at(i)).object();
        if (o.value("event").toString() != QLatin1String("call"))
            continue;
        // The connector is added to the name only where the message has one: StatusNotification
        // for gun 1 becomes "StatusNotification1", while Authorize stays as it is.
        const QJsonValue connector = o.value("params").toObject().value("connectorId");
        order << o.value("action").toString()
                     + (connector.isUndefined() ? QString() : QString::number(connector.toInt()));
    }
    EXPECT_EQ(order, (QStringList{"BootNotification", "Authorize", "StatusNotification1"}));
    EXPECT_EQ(
        calls(QStringLiteral("Authorize"), acceptFrom).first().value("params").toObject().value("idTag").toString(),
        QStringLiteral("CARD-1"));

    // once the stored records are through, the status pass reports the plugged gun
    const int statusFrom = peer.lineCount();
    writer->setlogin_Start_Record_Send(0);
    ASSERT_TRUE(waitUntil([&] {
        // The first status for connector 1 after statusFrom decides. If it were anything but
        // Preparing, later ones would not be looked at and the wait would run out.
        for (const QJsonObject &c : calls(QStringLiteral("StatusNotification"), statusFrom))
            if (c.value("params").toObject().value("connectorId").toInt() == 1)
                return c.value("params").toObject().value("status").toString() == QLatin1String("Preparing");
        return false;
    })) << peer.lines().join('\n').constData();
    expectAllValid();
}
