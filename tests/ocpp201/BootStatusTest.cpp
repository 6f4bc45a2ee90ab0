// Login, heartbeat, connector status, NotifyEvent and security events of the
// OCPP 2.0.1 client, against the scripted central system on a held clock.
#include "LinkFixture.h"

#include "COcppSchema.h"
#include "CSocketUtil.h"
#include "FakeGunStates.h"
#include "Ocpp201BootStatus.h"
#include "Ocpp201Components.h"
#include "OcppEnvelope.h"
#include "clients/ChargingClients.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "runtime/SecurityEvents.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QThread>

#include <mutex>
#include <set>
#include <thread>

namespace {

// Sets just the four fields the tables vary; the others keep the defaults of OcppGunState. The
// arguments are positional, so gun(0, 1, 1) is plugged and reserved, while gun(0, 0, 0, 1) is
// disabled with nothing plugged.
OcppGunState gun(int workStatus, int plugged = 0, int reserved = 0, int disabled = 0)
{
    OcppGunState g;
    g.workStatus = workStatus;
    g.ccmPlugged = plugged;
    g.reserveStatus = reserved;
    g.gunDisabled = disabled;
    return g;
}

// A CALL is [2, id, action, payload] and a result is [3, id, payload], so the payload sits at
// index 3 or 2 depending on the type. Text that does not parse gives an empty array and from that
// an empty object, so a bad frame shows up as missing keys and not as a crash.
QJsonObject payloadOf(const QByteArray &frame)
{
    const QJsonArray a = QJsonDocument::fromJson(frame).array();
    return a.at(a.at(0).toInt() == 2 ? 3 : 2).toObject();
}

// Results carry no action and give an empty string. Filters that compare with an action name
// therefore pass over the station's own answers.
QString actionOf(const QByteArray &frame)
{
    const QJsonArray a = QJsonDocument::fromJson(frame).array();
    return a.at(0).toInt() == 2 ? a.at(2).toString() : QString();
}

QJsonObject json(const QByteArray &text) { return QJsonDocument::fromJson(text).object(); }

// Passes the OCPP 2.0.1 schema of the action's request.
::testing::AssertionResult validRequest(const char *action, const QByteArray &payload)
{
    const ocpp::SchemaVerdict v =
        COcppSchema::check(ocpp::OcppVersion::V201, action, ocpp::SchemaKind::Request, payload);
    if (v.valid())
        return ::testing::AssertionSuccess();
    // The verdict's description and the payload go into the failure text, so a schema error can be
    // read from the test log without running the case again.
    return ::testing::AssertionFailure() << action << " " << payload.constData() << ": " << v.description;
}

// Answers every CALL of the station as a central system would; the boot
// answer is set by the test.
class Answers {
public:
    QByteArray operator()(const QByteArray &text)
    {
        // Only type 2 is a CALL and needs a reply. Results and errors coming from the station give
        // an empty array here.
        const Answer a = answerOf(text);
        if (a.type != 2)
            return QByteArray();
        const QString action = actionOf(text);
        // Actions without a branch below are confirmed with an empty object: a StatusNotification
        // with id 7 gets [3,"7",{}].
        QByteArray payload = "{}";
        if (action == QLatin1String("BootNotification")) {
            // The test may replace the boot answer through setBoot while a frame is being
            // answered, so both sides take the mutex and the payload is copied out under it.
            std::lock_guard<std::mutex> lock(m);
            payload = boot;
        } else if (action == QLatin1String("Heartbeat")) {
            payload = R"({"currentTime":"2024-03-01T08:05:03Z"})";
        }
        // The id is put back between quotes exactly as received, because the station matches a
        // result to its CALL by that id.
        return "[3,\"" + a.id + "\"," + payload + "]";
    }
    void setBoot(const QByteArray &payload)
    {
        std::lock_guard<std::mutex> lock(m);
        boot = payload;
    }

private:
    std::mutex m;
    // Pending is the default, so a test that wants an accepted login over the link has to call
    // setBoot before the BootNotification goes out, or use loginAccepted instead.
    QByteArray boot = R"({"currentTime":"2024-03-01T08:05:03Z","interval":10,"status":"Pending"})";
};

} // namespace

// Fixture with three ways to drive the client. idleThreads builds reader and writer without a
// connection, and the test calls single steps and feeds answers in by hand. makeThreads(false,
// false) with connectReader gives a real link on which the test itself calls the encoders or send
// passes. connectedThreads lets the writer run on its own. SetUp installs process-wide handlers
// and a fake gun source, and TearDown must take out each of them.
class BootStatus : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        // Installs the static encoders, queue senders, run step and answer handler that TearDown
        // sets back to null. Anything added to this registration needs its counterpart there, or
        // it stays in force for the next test.
        ocpp201RegisterBootAndStatus();
        // The call hands back the source that was active until now. It is kept so that TearDown
        // can reinstate it.
        m_previousSource = ocpp::setGunStateSource(&guns);
        g_SYS_pileparam[0].NoSendStatus = 0;
        setPileText(0, &_SYS_pile_PARAM::pileCode, "CP201");
        setPileText(0, &_SYS_pile_PARAM::chargePointModel, "M1");
        setPileText(0, &_SYS_pile_PARAM::chargePointVendor, "V1");
        // With both SIM numbers empty the BootNotification has no modem object. The payload table
        // relies on this as its starting point and fills in iccid where it wants one.
        setPileText(0, &_SYS_pile_PARAM::iccid, "");
        setPileText(0, &_SYS_pile_PARAM::imsi, "");
    }
    void TearDown() override
    {
        // The base fixture is torn down before the handlers go, so the registrations are still in
        // place for whatever the threads do while they are being ended.
        LinkFixture::TearDown();
        using W = COcpp20PlatFormWriteThread;
        // These registrations are static and outlive the writer object, so they are cleared by
        // action number and not left to a destructor.
        for (int a : {OCPP_201_CMD_BootNotification, OCPP_201_CMD_Heartbeat, OCPP_201_CMD_StatusNotification})
            W::setStationEncoder(a, nullptr);
        W::setQueueSender(OCPP_201_CMD_NotifyEvent, nullptr);
        W::setQueueSender(OCPP_201_CMD_SecurityEventNotification, nullptr);
        W::setStep(W::RunStep::StatusCheck, nullptr);
        COcpp20PlatFormReadThread::setAnswerHandler(OCPP_201_CMD_BootNotification, nullptr);
        // The fake source is a member of this fixture and is destroyed with it. Without this line
        // the global pointer would go on pointing at a dead object.
        ocpp::setGunStateSource(m_previousSource);
        g_SYS_pileparam[0].NoSendStatus = 0;
        // StationAvailabilityFollowsItsEvses changes the gun count, down to 0 in its last row.
        // Later tests expect two guns.
        g_SYS_pileparam[0].Qun_Cnt = 2;
    }

    // Threads built, not started; the link marked up without a connection.
    void idleThreads(int login)
    {
        makeThreads(false, false);
        CSocketUtil::setNetSignal(0, 1);
        // The login values used in these tests are 0 for not logged in, 1 for accepted and 2 for
        // pending, as BootAnswerTable shows.
        writer->setloginSignal(login);
    }
    // Both threads running against the scripted central system.
    void connectedThreads()
    {
        // Passed by reference so that a later setBoot reaches the object being served. Answers
        // could not be copied anyway, since it holds a mutex.
        cs.serve(std::ref(answers));
        makeThreads(false, true);
        connectReader();
    }
    void bootAnswer(const QByteArray &payload)
    {
        // The payload is wrapped as a CALLRESULT and given straight to the reader's handler. No
        // socket is involved, so the effects can be checked as soon as the call returns.
        const OcppMessage m = OcppEnvelope::parse("[3,\"00x\"," + payload + "]");
        reader->handleRecvBuf02(m);
    }
    // The 1 s ticks until the action's send flag of slot 0 is set (cleared
    // again); 0 when it never is within max ticks.
    int ticksUntilPosted(int action, int max)
    {
        // A flag left over from an earlier step would otherwise be counted as a post on tick 1.
        writer->OCPP20_SendSignal_Clear(0, uint8_t(action));
        for (int t = 1; t <= max; ++t) {
            writer->mythread_time_run();
            if (writer->OCPP20_SendSignal_Get(0, uint8_t(action))) {
                // Clearing the flag on the way out lets a second call measure the next full
                // period. With a period of 10, two calls in a row both return 10.
                writer->OCPP20_SendSignal_Clear(0, uint8_t(action));
                return t;
            }
        }
        return 0;
    }
    // The messages queued for NotifyEvent, as payloads.
    std::vector<QJsonObject> takeNotifyEvents()
    {
        std::vector<QJsonObject> out;
        // Takes until the queue is empty, so each call returns just what was queued since the one
        // before. Several checks below rely on that to count new reports.
        while (auto r = writer->util.takeNotifyEvent())
            out.push_back(json(COcpp201Util::encodeJson38(*r)));
        return out;
    }
    std::vector<QByteArray> framesOf(const QString &action) const
    {
        // Frames keep the order in which the central system received them. The result is a copy,
        // so frames arriving later do not change it.
        std::vector<QByteArray> out;
        for (const ScriptedCs::Frame &f : cs.textFrames())
            if (actionOf(f.payload) == action)
                out.push_back(f.payload);
        return out;
    }

    testsupport::FakeGunStates guns;
    // The scripted central system holds a reference to this object, so it has to live as long as
    // frames may still be served.
    Answers answers;

private:
    OcppGunStateSource *m_previousSource = nullptr;
};

// ---- BootNotification -------------------------------------------------------------------

TEST_F(BootStatus, BootNotificationPayloadTable)
{
    // The first group of fields is what the pile is configured with, the second what must appear
    // in the payload. pileCode decides whether serialNumber is there, iccid and imsi whether modem
    // is.
    struct Case {
        const char *name;
        int reason;
        QByteArray pileCode, model, iccid, imsi;
        QString reasonText;
        bool serialNumber, modem;
        QString modelSent;
    };
    // Twice the 20 characters the schema allows for model, so the row passes only if the text is
    // cut before sending.
    const QByteArray model40(40, 'm');
    // Reason 9 lies outside the known range and falls back to PowerUp. An empty pile code must
    // drop serialNumber altogether, since the check is on the key being present and not on its
    // value.
    const Case cases[] = {
        {"reason out of range", 9, "CP201", "M1", "", "", "PowerUp", true, false, "M1"},
        {"firmware update", 1, "CP201", "M1", "", "", "FirmwareUpdate", true, false, "M1"},
        {"empty pile code", 3, "", "M1", "", "", "PowerUp", false, false, "M1"},
        {"iccid only", 3, "CP201", "M1", "8986", "", "PowerUp", true, true, "M1"},
        {"40-character model", 3, "CP201", model40, "", "", "PowerUp", true, false, QString(20, QLatin1Char('m'))},
    };
    cs.serve(std::ref(answers));
    makeThreads(false, false);
    connectReader();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The encoder reads the reason and the pile texts from globals at the time of the call, so
        // all of them are set anew for each row.
        ocpp20_Components[0].BootReason = c.reason;
        setPileText(0, &_SYS_pile_PARAM::pileCode, c.pileCode);
        setPileText(0, &_SYS_pile_PARAM::chargePointModel, c.model);
        setPileText(0, &_SYS_pile_PARAM::iccid, c.iccid);
        setPileText(0, &_SYS_pile_PARAM::imsi, c.imsi);
        // The count before the call is also the index of the frame the call will add, whatever
        // earlier rows have sent.
        const size_t before = cs.textFrames().size();
        // A result of 0 means the central system has answered. It must have received the frame by
        // then, so the frame can be read without a further wait.
        EXPECT_EQ(writer->encodeSendBuf02(), 0) << "answered";
        ASSERT_GT(cs.textFrames().size(), before);
        const QByteArray frame = cs.textFrames()[before].payload;
        const QJsonObject p = payloadOf(frame);
        EXPECT_TRUE(validRequest("BootNotification", QJsonDocument(p).toJson(QJsonDocument::Compact)));
        EXPECT_EQ(p.value("reason").toString(), c.reasonText);
        const QJsonObject station = p.value("chargingStation").toObject();
        EXPECT_EQ(station.contains("serialNumber"), c.serialNumber);
        EXPECT_EQ(station.contains("modem"), c.modem);
        // With an iccid and no imsi the modem object must carry the one key and leave the other
        // out, not send it as an empty string.
        if (c.modem) {
            EXPECT_EQ(station.value("modem").toObject().value("iccid").toString(), QString::fromLatin1(c.iccid));
            EXPECT_FALSE(station.value("modem").toObject().contains("imsi"));
        }
        EXPECT_EQ(station.value("model").toString(), c.modelSent);
        EXPECT_EQ(station.value("vendorName").toString(), QStringLiteral("V1"));
        EXPECT_EQ(station.value("firmwareVersion").toString(), QStringLiteral("1.0.00"));
    }
}

TEST_F(BootStatus, BootAnswerTable)
{
    // One row is one boot answer with its expected effects on the system clock, the login state,
    // the two periodic messages and the stored interval.
    struct Case {
        const char *name;
        QByteArray answer;
        QString clockSetTo; // empty: no clock command
        int login;
        int bootEvery; // ticks between BootNotifications; 0 none
        int heartbeatEvery; // 0: none
        int storedInterval; // HeartbeatInterval afterwards
    };
    // The times follow from the 480 minutes set below: 08:05:03Z plus 8 hours is 16:05:03, and
    // 10:05:03+02:00 is the same instant. An interval of 0 or -5 gives a period of 30 ticks. An
    // accepted 0 is still stored as 0 although the Heartbeat then runs every 30. An unreadable
    // time leaves the clock alone but does not undo the acceptance. An unknown or absent status
    // behaves like Rejected.
    const Case cases[] = {
        {"accepted, interval 0", R"({"currentTime":"2024-03-01T08:05:03Z","interval":0,"status":"Accepted"})",
         "2024-03-01 16:05:03", 1, 0, 30, 0},
        {"accepted, zone offset", R"({"currentTime":"2024-03-01T10:05:03+02:00","interval":45,"status":"Accepted"})",
         "2024-03-01 16:05:03", 1, 0, 45, 45},
        {"accepted, unreadable time", R"({"currentTime":"yesterday","interval":60,"status":"Accepted"})", "", 1, 0, 60,
         60},
        {"pending, interval 10", R"({"currentTime":"2024-03-01T08:05:03Z","interval":10,"status":"Pending"})", "", 2,
         10, 0, 77},
        {"rejected, interval 0", R"({"currentTime":"2024-03-01T08:05:03Z","interval":0,"status":"Rejected"})", "", 0,
         30, 0, 77},
        {"unknown status", R"({"currentTime":"2024-03-01T08:05:03Z","interval":20,"status":"Later"})", "", 0, 20, 0,
         77},
        {"no status", R"({"currentTime":"2024-03-01T08:05:03Z","interval":-5})", "", 0, 30, 0, 77},
    };
    // The pile's offset from UTC in minutes, here 8 hours. The expected clock texts depend on it.
    g_SYS_pileparam[0].SYS_officetime = 480;
    // Both commands are permitted in any number here. Which ones ran, and in what order, is
    // compared row by row below.
    runner->expectAny(QStringLiteral("date"));
    runner->expectAny(QStringLiteral("hwclock"));
    idleThreads(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one writer and one reader, so the login, boot status, boot period and
        // received flag of the row before are put back first. Otherwise an accepted row could make
        // the next one look accepted too.
        writer->setloginSignal(0);
        reader->setBootNotifyStatus(0);
        writer->Set_cmd_02_Period(false, 1);
        writer->OCPP20_RcvSignal_Clear(0, OCPP_201_CMD_BootNotification);
        // No row sends an interval of 77. Finding 77 afterwards proves that an answer which was
        // not accepted left the stored value alone.
        ocpp20_Components[0].OCPPCommCtrlr.HeartbeatInterval.intValue = 77;
        runner->clearCalls();
        writer->tickCount(0, OCPP_201_CMD_BootNotification) = 0; // as at the post of the boot
        writer->tickCount(0, OCPP_201_CMD_Heartbeat) = 0;
        bootAnswer(c.answer);

        QStringList ran;
        for (const testsupport::RecordedCommand &r : runner->calls())
            ran << (QStringList{r.program} + r.args).join(QLatin1Char('|'));
        // The order is part of the check: hwclock -w copies the system time to the hardware clock,
        // so it must come after date -s has set it. A row without a clock time expects that no
        // command ran at all.
        const QStringList expected = c.clockSetTo.isEmpty() ? QStringList()
                                                            : QStringList{QStringLiteral("date|-s|") + c.clockSetTo,
                                                                          QStringLiteral("hwclock|-w")};
        EXPECT_EQ(ran, expected);
        EXPECT_EQ(writer->GetloginSignal(), c.login);
        // Holds for the rejected and incomplete answers as well. Were the flag not set for them,
        // the sender would go on waiting for an answer it already has.
        EXPECT_TRUE(writer->OCPP20_RcvSignal_Get(0, OCPP_201_CMD_BootNotification)) << "the wait ends";
        EXPECT_EQ(ocpp20_Components[0].OCPPCommCtrlr.HeartbeatInterval.intValue, c.storedInterval);
        if (c.login == 1) {
            // The path is relative to the working directory of the test run, which is why the
            // failure text below prints the absolute one.
            QSettings file(QStringLiteral("../setting/ocpp_component201_DC.ini"), QSettings::IniFormat);
            bool found = false;
            // The key is matched by its section and by containing the variable's name, so the test
            // does not depend on the rest of the key's spelling.
            for (const QString &key : file.allKeys())
                if (key.startsWith(QLatin1String("OCPPCommCtrlr/")) && key.contains(QLatin1String("HeartbeatInterval"))
                    && file.value(key).toString() == QString::number(c.storedInterval))
                    found = true;
            EXPECT_TRUE(found) << file.allKeys().join(QLatin1Char(' ')).toStdString() << " in "
                               << QFileInfo(file.fileName()).absoluteFilePath().toStdString();
            EXPECT_EQ(reader->getBootNotifyStatus(), 1);
        }
        if (c.bootEvery) {
            // Two measurements in a row show that the retry repeats with the same period and is
            // not a single late post. For interval 20 both must give 20.
            EXPECT_EQ(ticksUntilPosted(OCPP_201_CMD_BootNotification, 100), c.bootEvery);
            EXPECT_EQ(ticksUntilPosted(OCPP_201_CMD_BootNotification, 100), c.bootEvery);
        } else {
            // Once accepted, 100 ticks must pass without a further BootNotification; the longest
            // retry period in the table is 30.
            EXPECT_EQ(ticksUntilPosted(OCPP_201_CMD_BootNotification, 100), 0);
        }
        // The boot measurements above ran the same ticks that drive the Heartbeat, so its counter
        // starts again from 0. Without this the first Heartbeat would appear to come early.
        writer->tickCount(0, OCPP_201_CMD_Heartbeat) = 0;
        EXPECT_EQ(ticksUntilPosted(OCPP_201_CMD_Heartbeat, 100), c.heartbeatEvery);
    }
}

TEST_F(BootStatus, WhilePendingNoStatusCheckAndNoHeartbeat)
{
    // The plugged gun has a status that was not reported yet. If pending did not hold the check
    // back, there would be something to send.
    guns.set(1, gun(0, 1));
    connectedThreads();
    writer->OCPP20_SendSignal_Post(0, OCPP_201_CMD_BootNotification);
    // Answers replies Pending with interval 10 unless told otherwise, and login 2 shows that the
    // reader has taken in that answer.
    ASSERT_TRUE(waitUntil([&] { return writer->GetloginSignal() == 2; }));
    // Forty ticks cover the 10-tick boot retry several times and exceed the 30-tick fallback
    // period, so more BootNotifications are allowed here but no other action is.
    for (int t = 0; t < 40; ++t)
        writer->mythread_time_run();
    // real time in which a status check or Heartbeat would go out
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const ScriptedCs::Frame &f : cs.textFrames())
        EXPECT_EQ(actionOf(f.payload), QStringLiteral("BootNotification"));
    EXPECT_EQ(writer->util.notifyEventQueueSize(), 0) << "no status check";
    // 0xFF is the mark for a gun whose status has not been reported. It must survive, so that the
    // gun still counts as changed after an acceptance.
    EXPECT_EQ(writer->lastConnectorStatus[1].load(), 0xFF);
}

// ---- connector status ------------------------------------------------------------------------

TEST_F(BootStatus, StatusCodeTable)
{
    // A finished charge with stopping set. The flag must not influence the result: the status
    // follows the plug alone, Occupied while plugged and Available once the vehicle has left.
    const auto handingOn = [](int plugged) {
        OcppGunState g = gun(WORK_FINISHED, plugged);
        g.stopping = 1;
        return g;
    };
    struct Case {
        const char *name;
        OcppGunState state;
        int code;
        const char *text;
    };
    // The rows fix the precedence. Reserved wins over a plug and over a fault: gun(6, 0, 1) gives
    // 2, not 4. Work states 6 and 8 win over a plug. A plug wins over disabled, so gun(0, 1, 0, 1)
    // is 1, while disabled without a plug is 3.
    const Case cases[] = {
        {"idle", gun(0), 0, "Available"},
        {"plugged", gun(0, 1), 1, "Occupied"},
        {"reserved and plugged", gun(0, 1, 1), 2, "Reserved"},
        {"disabled and plugged", gun(0, 1, 0, 1), 1, "Occupied"},
        {"disabled", gun(0, 0, 0, 1), 3, "Unavailable"},
        {"fault, plugged", gun(6, 1), 4, "Faulted"},
        {"out of service, plugged", gun(8, 1), 3, "Unavailable"},
        {"reserved and faulted", gun(6, 0, 1), 2, "Reserved"},
        // an ended charge still handed on (stored samples, its Ended event)
        {"ended, handed on, plugged", handingOn(1), 1, "Occupied"},
        {"ended, handed on, vehicle left", handingOn(0), 0, "Available"},
    };
    idleThreads(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Marks gun 1 as not yet reported, so a row is reported even when its code equals that of
        // the row before.
        writer->lastConnectorStatus[1] = 0xFF;
        writer->lastConnectorStatus[2] = 0; // gun 2 stays as reported
        writer->OCPP20_SendSignal_Clear(1, OCPP_201_CMD_StatusNotification);
        guns.set(1, c.state);
        writer->workState_change_Send();
        // One check has several effects that must agree: the remembered code, the live
        // AvailabilityState, the posted StatusNotification and the queued NotifyEvent.
        EXPECT_EQ(writer->lastConnectorStatus[1].load(), c.code);
        EXPECT_EQ(ocpp20_Components[0].EVSE[1].AvailabilityStateLive.intValue, c.code);
        EXPECT_TRUE(writer->OCPP20_SendSignal_Get(1, OCPP_201_CMD_StatusNotification));
        // This also empties the queue, so the next row again finds exactly one message.
        const std::vector<QJsonObject> events = takeNotifyEvents();
        ASSERT_EQ(events.size(), 1u);
        const QJsonArray data = events[0].value("eventData").toArray();
        ASSERT_EQ(data.size(), 1);
        EXPECT_EQ(data[0].toObject().value("actualValue").toString(), QString::fromLatin1(c.text));
        EXPECT_TRUE(validRequest("NotifyEvent", QJsonDocument(events[0]).toJson(QJsonDocument::Compact)));
    }
}

TEST_F(BootStatus, StatusChangesAndTheirReports)
{
    idleThreads(1);
    ocpp20_Components[0].EVSE[1].AvailabilityStateLive.intValue = -1;
    guns.set(1, gun(0));
    guns.set(2, gun(0));
    writer->workState_change_Send();

    // two guns in one check: one message, each event with its own eventId
    std::vector<QJsonObject> events = takeNotifyEvents();
    // Both guns are new to the writer, and their events share one message. The second entry
    // belongs to gun 2.
    ASSERT_EQ(events.size(), 1u);
    QJsonArray data = events[0].value("eventData").toArray();
    ASSERT_EQ(data.size(), 2);
    EXPECT_NE(data[0].toObject().value("eventId"), data[1].toObject().value("eventId"));
    const QJsonObject component = data[1].toObject().value("component").toObject();
    EXPECT_EQ(component.value("name").toString(), QStringLiteral("Connector"));
    // The gun number is the EVSE id, and the connector id is 1 for gun 2 as well.
    EXPECT_EQ(component.value("evse").toObject(), (QJsonObject{{"id", 2}, {"connectorId", 1}}));
    EXPECT_EQ(data[1].toObject().value("variable").toObject().value("name").toString(),
              QStringLiteral("AvailabilityState"));
    EXPECT_EQ(data[1].toObject().value("trigger").toString(), QStringLiteral("Delta"));

    // nothing changed: nothing reported
    writer->OCPP20_SendSignal_Clear(1, OCPP_201_CMD_StatusNotification);
    writer->OCPP20_SendSignal_Clear(2, OCPP_201_CMD_StatusNotification);
    writer->workState_change_Send();
    // An unchanged status must stay silent, or the periodic check would queue the same event on
    // each pass.
    EXPECT_TRUE(takeNotifyEvents().empty());

    // a suspended flag changing while Reserved is reported; while Occupied it is not
    OcppGunState reserved = gun(0, 1, 1);
    guns.set(1, reserved);
    writer->workState_change_Send();
    // Plugged and reserved changes gun 1 from 0 to 2. This report is taken off the queue so that
    // the next one can be put down to the suspended flag alone.
    EXPECT_EQ(takeNotifyEvents().size(), 1u);
    reserved.suspendedEV = 1;
    guns.set(1, reserved);
    writer->workState_change_Send();
    EXPECT_EQ(takeNotifyEvents().size(), 1u) << "suspended flag while Reserved";
    OcppGunState occupied = gun(0, 1);
    guns.set(1, occupied);
    writer->workState_change_Send();
    // The reservation is gone and the plug remains, so the code goes from 2 to 1 and is reported
    // as an ordinary change.
    EXPECT_EQ(takeNotifyEvents().size(), 1u);
    occupied.suspendedEVSE = 1;
    guns.set(1, occupied);
    writer->workState_change_Send();
    EXPECT_TRUE(takeNotifyEvents().empty()) << "suspended flag while Occupied";

    // NoSendStatus: the event and the AvailabilityState, no StatusNotification
    g_SYS_pileparam[0].NoSendStatus = 1;
    // The flag may still be set from the changes above. It has to be clear for the check below to
    // show that this change posted nothing.
    writer->OCPP20_SendSignal_Clear(1, OCPP_201_CMD_StatusNotification);
    guns.set(1, gun(6));
    writer->workState_change_Send();
    EXPECT_FALSE(writer->OCPP20_SendSignal_Get(1, OCPP_201_CMD_StatusNotification));
    EXPECT_EQ(takeNotifyEvents().size(), 1u);
    // Work state 6 is Faulted, code 4. The live variable must follow even though the
    // StatusNotification is held back.
    EXPECT_EQ(ocpp20_Components[0].EVSE[1].AvailabilityStateLive.intValue, 4);
    g_SYS_pileparam[0].NoSendStatus = 0;

    // logged out on a tick, then in again: every gun is reported again
    writer->setloginSignal(0);
    // The tick has to run while the login is 0, because this is where the writer gets to see the
    // logout.
    writer->mythread_time_run();
    writer->setloginSignal(1);
    writer->workState_change_Send();
    events = takeNotifyEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value("eventData").toArray().size(), 2);
    // Gun 2 has been idle since its first report, and its flag was cleared after that. A post for
    // it now can only come from reporting everything anew after the login.
    EXPECT_TRUE(writer->OCPP20_SendSignal_Get(2, OCPP_201_CMD_StatusNotification));
}

TEST_F(BootStatus, StationAvailabilityFollowsItsEvses)
{
    // station is the expected AvailabilityState of EVSE[0], the entry that stands for the whole
    // station. The guns are entries 1 and 2.
    struct Case {
        int guns;
        OcppGunState g1, g2;
        int station;
    };
    // One Available gun makes the station Available. Otherwise guns with one common code pass it
    // on, and differing codes give Occupied: gun(6) and gun(8) are 4 and 3, so the station is 1.
    // With a count of 0 the two states are ignored and the result is Faulted.
    const Case cases[] = {
        {2, gun(0), gun(6), 0}, // one Available
        {2, gun(6), gun(6), 4}, // all Faulted
        {2, gun(8), gun(0, 0, 0, 1), 3}, // all Unavailable
        {2, gun(0, 0, 1), gun(0, 1, 1), 2},
        {2, gun(6), gun(8), 1}, // mixed, none Available
        {2, gun(0, 1), gun(0, 1), 1},
        {0, gun(0), gun(0), 4}, // no guns
    };
    idleThreads(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.guns << " guns, expect " << c.station);
        g_SYS_pileparam[0].Qun_Cnt = uint8_t(c.guns);
        guns.set(1, c.g1);
        guns.set(2, c.g2);
        writer->workState_change_Send();
        EXPECT_EQ(ocpp20_Components[0].EVSE[0].AvailabilityStateLive.intValue, c.station);
        // The result is not needed; the call keeps the reports of the rows from piling up in the
        // queue.
        takeNotifyEvents();
    }
}

TEST_F(BootStatus, StatusNotificationOfAGunNeverReportedIsUnavailable)
{
    g_SYS_pileparam[0].SYS_officetime = 480;
    cs.serve(std::ref(answers));
    // The writer is not running on its own in this test, so no status check can report gun 2
    // before the direct call below.
    makeThreads(false, false);
    connectReader();
    loginAccepted();
    // States the precondition of the test: gun 2 still carries the mark for not reported, and the
    // encoder must turn that into a valid status text.
    ASSERT_EQ(writer->lastConnectorStatus[2].load(), 0xFF);
    EXPECT_EQ(writer->encodeSendBuf59(2), 0);
    // Waits for the first text frame to arrive before index 0 is read below.
    ASSERT_EQ(cs.waitText(1).isEmpty(), false);
    const QJsonObject p = payloadOf(cs.textFrames()[0].payload);
    EXPECT_EQ(p.value("connectorStatus").toString(), QStringLiteral("Unavailable"));
    EXPECT_EQ(p.value("evseId").toInt(), 2);
    EXPECT_EQ(p.value("connectorId").toInt(), 1);
    // the station clock's local time less the pile's 480 minutes
    const QString utc = QDateTime::fromMSecsSinceEpoch(clock.nowMs())
                            .addSecs(-480 * 60)
                            .toString(QStringLiteral("yyyy-MM-ddThh:mm:ss'Z'"));
    // Taking 480 * 60 = 28800 s off turns a local 16:05:03 into 08:05:03Z. The expected text is
    // derived from the held clock, so the test does not depend on the real time.
    EXPECT_EQ(p.value("timestamp").toString(), utc);
    EXPECT_TRUE(validRequest("StatusNotification", QJsonDocument(p).toJson(QJsonDocument::Compact)));
}

TEST_F(BootStatus, ChargeStopWaitsForItsStatusNotification)
{
    // link up: returns once the gun's StatusNotification is being encoded
    connectedThreads();
    loginAccepted();
    std::atomic<bool> returned{false};
    // The call blocks until its condition is met, so it gets a thread of its own and reports back
    // through the atomic flag.
    std::thread stop([&] {
        writer->Post_SendBuf59_Flag(1, FORCED_STATUS_FINISHING, "2024-03-01 16:05:03");
        returned = true;
    });
    // The clock is held and nobody advances it, so a return here cannot be the timeout. It must
    // come from the encoder having taken up the gun's status.
    EXPECT_TRUE(waitUntil([&] { return returned.load(); })) << "the clock stood still";
    if (!returned.load()) {
        // On failure the clock is moved past the 30 s limit so the stop's thread can end and be
        // joined. Leaving the test with a joinable std::thread would terminate the whole program.
        clock.advanceMs(30000);
        stop.join();
        return;
    }
    stop.join();
    // The call returns when encoding begins, so the frame may still be on its way. Other guns can
    // have sent theirs first, which is why all StatusNotifications are searched for evseId 1.
    EXPECT_TRUE(cs.waitFor([&](const std::vector<ScriptedCs::Frame> &) {
        for (const QByteArray &f : framesOf(QStringLiteral("StatusNotification")))
            if (payloadOf(f).value("evseId").toInt() == 1)
                return true;
        return false;
    }));

    // another status than 6 only leaves the hand-over byte
    EXPECT_EQ(writer->Post_SendBuf59_Flag(2, 3, ""), 0);
}

TEST_F(BootStatus, ChargeStopWaitsAboutThirtySecondsWhenTheLinkIsDown)
{
    idleThreads(1);
    // Undoes the link mark set by idleThreads. As no thread is running either, nothing can encode
    // the status, and the time limit is the one way out.
    CSocketUtil::setNetSignal(0, 0);
    std::atomic<bool> returned{false};
    // The waits of the stop's thread before the stop (a thread object's
    // address may be one an ended thread had).
    std::atomic<const QThread *> stopping{nullptr};
    std::atomic<int> waitsBefore{0};
    std::thread stop([&] {
        // The count is stored before the thread pointer is published. Once the main thread sees a
        // non-null pointer it can therefore rely on waitsBefore being the right baseline.
        waitsBefore = clock.waitsOf(QThread::currentThread());
        stopping = QThread::currentThread();
        writer->Post_SendBuf59_Flag(1, FORCED_STATUS_FINISHING, "2024-03-01 16:05:03");
        returned = true;
    });
    // the stop in its wait, its end due 30 s on
    EXPECT_TRUE(waitUntil([&] { return stopping.load() && clock.waitsOf(stopping.load()) > waitsBefore.load(); }));
    // The clock may move only after the wait has begun, as ensured above. Advanced earlier, it
    // would shift the deadline, and the 29 s and 30 s marks would no longer fit.
    clock.advanceMs(29000);
    // real time in which an early end would show
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(returned.load()) << "29 s";
    // 29000 ms plus 1000 ms reaches the limit exactly, so the wait has to end at 30 s and not
    // after it.
    clock.advanceMs(1000);
    EXPECT_TRUE(waitUntil([&] { return returned.load(); })) << "30 s";
    stop.join();
}

// ---- NotifyEvent ------------------------------------------------------------------------------------

TEST_F(BootStatus, NotifyEventEncodingTable)
{
    // change alters one valid event. component is compared as a whole, while present and absent
    // list keys of the event that must or must not appear.
    struct Case {
        const char *name;
        std::function<void(_OCPP201_EventDataType &)> change;
        QJsonObject component; // expected
        QStringList present, absent;
    };
    // An evse id of -1 drops the evse object, and a connectorId of -1 drops just that key. The
    // untouched defaults of the optional fields count as not set, which the absent lists check.
    const Case cases[] = {
        {"evse without connectorId",
         [](_OCPP201_EventDataType &e) { e.component.evse.connectorId = -1; },
         QJsonObject{{"name", "Connector"}, {"evse", QJsonObject{{"id", 1}}}},
         {},
         {"cleared", "variableMonitoringId"}},
        {"no evse for id -1",
         [](_OCPP201_EventDataType &e) { e.component.evse.id = -1; },
         QJsonObject{{"name", "Connector"}},
         {},
         {"cause", "techCode", "techInfo", "transactionId"}},
        {"set optional fields",
         [](_OCPP201_EventDataType &e) {
             e.cleared = 1;
             e.variableMonitoringId = 4;
             // 0 is a real value for cause and must be sent. This differs from
             // variableMonitoringId, where 0 means there is no monitor and the key is left out.
             e.cause = 0;
             std::strcpy(e.techCode, "T1");
             std::strcpy(e.transactionId, "tx-1");
             std::strcpy(e.component.instance, "left");
         },
         QJsonObject{{"name", "Connector"}, {"instance", "left"}, {"evse", QJsonObject{{"id", 1}, {"connectorId", 1}}}},
         {"cleared", "variableMonitoringId", "cause", "techCode", "transactionId"},
         {"techInfo"}},
        {"monitor id 0 is no monitor",
         [](_OCPP201_EventDataType &e) { e.variableMonitoringId = 0; },
         QJsonObject{{"name", "Connector"}, {"evse", QJsonObject{{"id", 1}, {"connectorId", 1}}}},
         {},
         {"variableMonitoringId"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        _OCPP201_CMD38_NotifyEventRequest r;
        std::strcpy(r.generatedAt, "2024-03-01T08:05:03Z");
        _OCPP201_EventDataType &e = r.eventData[0];
        e.eventId = 3;
        std::strcpy(e.timestamp, "2024-03-01T08:05:03Z");
        e.trigger = EVENT_TRIGGER_DELTA;
        std::strcpy(e.actualValue, "Available");
        std::strcpy(e.component.name, "Connector");
        e.component.evse = {1, 1};
        std::strcpy(e.variable.name, "AvailabilityState");
        // Applied after the common fields, so a row can override any of them, such as the evse {1,
        // 1} set above.
        c.change(e);
        const QByteArray text = COcpp201Util::encodeJson38(r);
        EXPECT_TRUE(validRequest("NotifyEvent", text));
        const QJsonObject p = json(text);
        EXPECT_FALSE(p.contains("tbc"));
        // The default of -1 tells a missing seqNo from one that is really 0; a plain toInt() would
        // give 0 for both.
        EXPECT_EQ(p.value("seqNo").toInt(-1), 0);
        const QJsonObject d = p.value("eventData").toArray().at(0).toObject();
        // Whole objects are compared, so a surplus key in component or evse fails the row just
        // like a missing one.
        EXPECT_EQ(d.value("component").toObject(), c.component);
        for (const QString &k : c.present)
            EXPECT_TRUE(d.contains(k)) << k.toStdString();
        for (const QString &k : c.absent)
            EXPECT_FALSE(d.contains(k)) << k.toStdString();
    }

    // a record whose first event cannot be sent gives no message at all
    _OCPP201_CMD38_NotifyEventRequest empty;
    std::strcpy(empty.generatedAt, "2024-03-01T08:05:03Z");
    empty.eventData[0].eventId = 1;
    std::strcpy(empty.eventData[0].timestamp, "2024-03-01T08:05:03Z");
    empty.eventData[0].trigger = EVENT_TRIGGER_DELTA;
    std::strcpy(empty.eventData[0].variable.name, "AvailabilityState"); // no component name
    EXPECT_TRUE(COcpp201Util::encodeJson38(empty).isEmpty());
}

TEST_F(BootStatus, NotifyEventQueueSplitsLargeReportsAndNeverSharesAnId)
{
    // A queue of its own, apart from the writer's, so that the sizes and ids seen here come from
    // this test alone.
    COcpp201Util util;
    std::vector<_OCPP201_EventDataType> events(25);
    for (size_t i = 0; i < events.size(); ++i) {
        std::strcpy(events[i].timestamp, "2024-03-01T08:05:03Z");
        events[i].trigger = EVENT_TRIGGER_PERIODIC;
        // The index becomes the actual value, which later shows whether an event was lost, doubled
        // or moved when the report was split. No eventId is set, since the queue hands them out.
        std::snprintf(events[i].actualValue, sizeof events[i].actualValue, "%zu", i);
        std::strcpy(events[i].component.name, "EVSE");
        std::strcpy(events[i].variable.name, "AvailabilityState");
    }
    EXPECT_EQ(util.queueNotifyEvents({}, "2024-03-01T08:05:03Z"), -1) << "nothing queued without events";
    EXPECT_EQ(util.notifyEventQueueSize(), 0);
    ASSERT_GE(util.queueNotifyEvents(events, "2024-03-01T08:05:03Z"), 0);
    // 25 events must fill two messages. The assertion also guards the two takes below, which
    // dereference their results without a check.
    ASSERT_EQ(util.notifyEventQueueSize(), 2);
    const QJsonObject first = json(COcpp201Util::encodeJson38(*util.takeNotifyEvent()));
    const QJsonObject second = json(COcpp201Util::encodeJson38(*util.takeNotifyEvent()));
    // The parts of one report count up from 0, and each part but the last carries tbc. The last
    // one omits the key instead of sending false.
    EXPECT_EQ(first.value("seqNo").toInt(), 0);
    EXPECT_TRUE(first.value("tbc").toBool());
    EXPECT_EQ(second.value("seqNo").toInt(), 1);
    EXPECT_FALSE(second.contains("tbc"));
    QStringList values;
    for (const QJsonObject &m : {first, second}) {
        const QJsonArray data = m.value("eventData").toArray();
        for (const QJsonValue &d : data)
            values << d.toObject().value("actualValue").toString();
    }
    QStringList all;
    for (int i = 0; i < 25; ++i)
        all << QString::number(i);
    EXPECT_EQ(values, all) << "every event, in order";
    EXPECT_TRUE(validRequest("NotifyEvent", QJsonDocument(first).toJson(QJsonDocument::Compact)));

    // producers on two threads
    constexpr int kEach = 200;
    // Each call queues a one-event report, so every message taken later holds its id in
    // eventData[0]. The lambda uses the shared queue from both threads without a lock of its own,
    // which leaves the locking to the queue.
    auto produce = [&] {
        for (int i = 0; i < kEach; ++i)
            util.queueNotifyEvents({events[0]}, "2024-03-01T08:05:03Z");
    };
    std::thread a(produce), b(produce);
    // Both producers must be done before the queue is drained, or the loop could find it empty for
    // a moment and stop too early.
    a.join();
    b.join();
    std::set<int> ids;
    while (auto r = util.takeNotifyEvent())
        ids.insert(r->eventData[0].eventId);
    // A set keeps one of each id, so an id given out twice or a lost message would both leave
    // fewer than 2 * 200 = 400 entries.
    EXPECT_EQ(ids.size(), size_t(2 * kEach));
    // nor do two events of one report
    ASSERT_GE(util.queueNotifyEvents(events, "2024-03-01T08:05:03Z"), 0);
    // Unused places in a record's event array have a negative eventId and are skipped. What
    // remains must be 25 different ids across the two messages.
    std::set<int> reportIds;
    while (auto r = util.takeNotifyEvent())
        for (const _OCPP201_EventDataType &e : r->eventData)
            if (e.eventId >= 0)
                reportIds.insert(e.eventId);
    EXPECT_EQ(reportIds.size(), events.size());
}

TEST_F(BootStatus, NotifyEventGoesOnEveryThirdPilePass)
{
    cs.serve(std::ref(answers));
    // The writer does not run on its own here; the test makes the passes itself and can count them
    // exactly.
    makeThreads(false, false);
    connectReader();
    loginAccepted();
    std::vector<_OCPP201_EventDataType> one(1);
    std::strcpy(one[0].timestamp, "2024-03-01T08:05:03Z");
    one[0].trigger = EVENT_TRIGGER_DELTA;
    std::strcpy(one[0].component.name, "Connector");
    std::strcpy(one[0].variable.name, "AvailabilityState");
    // Two separate reports with one event each. They must go out as two messages and not be merged
    // or linked through tbc.
    writer->queueNotifyEvents(one, "2024-03-01T08:05:03Z");
    writer->queueNotifyEvents(one, "2024-03-01T08:05:03Z");
    // A pass that takes a message off the queue writes its frame before it
    // returns; the central system may read it later on a busy machine.
    std::vector<int> sentOnPass;
    for (int pass = 1; pass <= 8; ++pass) {
        // The queue size before the pass shows whether the pass took a message, independent of
        // when the frame reaches the central system.
        const int queued = writer->util.notifyEventQueueSize();
        const size_t before = cs.textFrames().size();
        writer->Pile_handSendBuf();
        if (writer->util.notifyEventQueueSize() == queued)
            continue;
        sentOnPass.push_back(pass);
        ASSERT_TRUE(cs.waitFor([&](const std::vector<ScriptedCs::Frame> &) { return cs.textFrames().size() > before; }))
            << "pass " << pass << " took a message and sent nothing";
    }
    // Two messages need six passes. Passes 7 and 8 show that nothing more follows once the queue
    // is empty.
    EXPECT_EQ(sentOnPass, (std::vector<int>{3, 6}));
    EXPECT_EQ(framesOf(QStringLiteral("NotifyEvent")).size(), 2u);
    for (const QByteArray &f : framesOf(QStringLiteral("NotifyEvent"))) {
        EXPECT_FALSE(payloadOf(f).contains("tbc")) << "each message stands alone";
        EXPECT_TRUE(validRequest("NotifyEvent", QJsonDocument(payloadOf(f)).toJson(QJsonDocument::Compact)));
    }
}

// ---- security events -----------------------------------------------------------------------------------

TEST_F(BootStatus, PowerUpSendsOneStartupEventAfterTheFirstHeartbeat)
{
    runner->expectAny(QStringLiteral("date"));
    runner->expectAny(QStringLiteral("hwclock"));
    // With an interval of 300 the first Heartbeat is 300 ticks away, and the clock of ticks is
    // driven by the test. This leaves a clear stretch after login in which no security event may
    // go out.
    answers.setBoot(R"({"currentTime":"2024-03-01T08:05:03Z","interval":300,"status":"Accepted"})");
    // Must be set before the answer is handled, because the reason decides which security event is
    // raised.
    ocpp20_Components[0].BootReason = BOOT_POWER_UP;
    connectedThreads();
    writer->OCPP20_SendSignal_Post(0, OCPP_201_CMD_BootNotification);
    ASSERT_TRUE(waitUntil([&] { return writer->GetloginSignal() == 1; }));
    // real time in which an early event would go out
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(framesOf(QStringLiteral("SecurityEventNotification")).empty()) << "not before a Heartbeat";

    // the ticks up to the first Heartbeat
    for (int t = 0; t < 300 && !writer->OCPP20_SendSignal_Get(0, OCPP_201_CMD_Heartbeat); ++t)
        writer->mythread_time_run();
    // The running writer may take the Heartbeat flag before the loop above sees it. The loop then
    // ends at its bound of 300 ticks, which still leaves room for one Heartbeat only.
    ASSERT_TRUE(cs.waitFor([&](const std::vector<ScriptedCs::Frame> &) {
        return !framesOf(QStringLiteral("SecurityEventNotification")).empty();
    })) <<
        [&] {
            // Built just when the assertion fails, since the streamed part is not evaluated
            // otherwise. It lists the frames sent and the values that decide whether a Heartbeat
            // can go out.
            std::string sent;
            for (const ScriptedCs::Frame &f : cs.textFrames())
                sent += f.payload.left(120).toStdString() + "\n";
            sent += "hb pending " + std::to_string(writer->OCPP20_SendSignal_Get(0, OCPP_201_CMD_Heartbeat)) + " count "
                    + std::to_string(writer->tickCount(0, OCPP_201_CMD_Heartbeat).load()) + " login "
                    + std::to_string(writer->GetloginSignal()) + " net " + std::to_string(CSocketUtil::gettNetSignal(0))
                    + " timeout " + std::to_string(g_SYS_pileData[0].platformTimeoutFlag.load());
            return sent;
        }();
    // real time for a late, unwanted frame
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    QStringList order;
    for (const ScriptedCs::Frame &f : cs.textFrames())
        if (actionOf(f.payload) == QLatin1String("Heartbeat")
            || actionOf(f.payload) == QLatin1String("SecurityEventNotification"))
            order << actionOf(f.payload);
    // The exact list proves both the order and that each of the two was sent once.
    EXPECT_EQ(order, (QStringList{"Heartbeat", "SecurityEventNotification"}));
    const QJsonObject p = payloadOf(framesOf(QStringLiteral("SecurityEventNotification"))[0]);
    EXPECT_EQ(p.value("type").toString(), QStringLiteral("StartupOfTheDevice"));
    EXPECT_FALSE(p.contains("techInfo"));
    EXPECT_TRUE(validRequest("SecurityEventNotification", QJsonDocument(p).toJson(QJsonDocument::Compact)));
}

TEST_F(BootStatus, SecurityEventOfEachAcceptedBoot)
{
    struct Case {
        int reason;
        const char *type;
    };
    const Case cases[] = {{BOOT_POWER_UP, "StartupOfTheDevice"},
                          {BOOT_FIRMWARE_UPDATE, "FirmwareUpdated"},
                          {BOOT_TRIGGERED, "ResetOrReboot"},
                          {BOOT_WATCHDOG, "ResetOrReboot"}};
    runner->expectAny(QStringLiteral("date"));
    runner->expectAny(QStringLiteral("hwclock"));
    // No writer is running to send the events, so they stay in the queue and can be counted.
    idleThreads(0);
    const QByteArray accepted = R"({"currentTime":"2024-03-01T08:05:03Z","interval":300,"status":"Accepted"})";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ocpp20_Components[0].BootReason = c.reason;
        bootAnswer(accepted);
        // Clears the mark that an answer has arrived, so each boot answer is handled from the same
        // starting state.
        writer->OCPP20_RcvSignal_Clear(0, OCPP_201_CMD_BootNotification);
        _OCPP201_CMD49_SecurityEventNotificationRequest e;
        ASSERT_TRUE(writer->util.takeSecurityEvent(e));
        EXPECT_STREQ(e.type, c.type);
        EXPECT_FALSE(json(COcpp201Util::encodeJson49(e)).contains("techInfo"));
        // One accepted boot raises exactly one event; the queue is empty after the single take
        // above.
        EXPECT_EQ(writer->util.securityEventQueueSize(), 0);
    }
    // two accepted boots before a Heartbeat: two events
    bootAnswer(accepted);
    writer->OCPP20_RcvSignal_Clear(0, OCPP_201_CMD_BootNotification);
    bootAnswer(accepted);
    writer->OCPP20_RcvSignal_Clear(0, OCPP_201_CMD_BootNotification);
    // The events are counted per acceptance. The same reason twice is not folded into one.
    EXPECT_EQ(writer->util.securityEventQueueSize(), 2);
    // a Pending or Rejected answer raises none
    bootAnswer(R"({"currentTime":"2024-03-01T08:05:03Z","interval":300,"status":"Pending"})");
    EXPECT_EQ(writer->util.securityEventQueueSize(), 2);
}

// An event start-up raised before the client existed (a damaged security
// log set aside) waits for the client; later ones reach it directly, in this
// protocol's spelling.
TEST_F(BootStatus, SecurityEventsRaisedBeforeAndWhileTheClientRunsAreQueued)
{
    runner->expectAny(QStringLiteral("date"));
    runner->expectAny(QStringLiteral("hwclock"));
    // From here on events are held until a sender exists. It has to precede the first raise, which
    // happens while there is no client yet.
    tcu::holdSecurityEventsUntilSender();
    tcu::raiseSecurityEvent(OCPP16_SE_SecurityLogWasCleared);
    // Building the client gives the held events their sender. The first event must be in its queue
    // before the next one is raised.
    idleThreads(0);
    // Raised under the OCPP 1.6 code, this event must come out as InvalidCsmsCertificate, the name
    // OCPP 2.0.1 uses for it.
    tcu::raiseSecurityEvent(OCPP16_SE_InvalidCentralSystemCertificate);
    ocpp20_Components[0].BootReason = BOOT_POWER_UP;
    bootAnswer(R"({"currentTime":"2024-03-01T08:05:03Z","interval":300,"status":"Accepted"})");
    writer->OCPP20_RcvSignal_Clear(0, OCPP_201_CMD_BootNotification);

    QStringList types;
    _OCPP201_CMD49_SecurityEventNotificationRequest e;
    while (writer->util.takeSecurityEvent(e)) {
        types << QLatin1String(e.type);
        EXPECT_TRUE(validRequest("SecurityEventNotification", COcpp201Util::encodeJson49(e)));
    }
    // The queue keeps the order in which the events were raised: the held one, the direct one,
    // then the one from the accepted boot.
    EXPECT_EQ(types, (QStringList{"SecurityLogWasCleared", "InvalidCsmsCertificate", "StartupOfTheDevice"}));
}

TEST_F(BootStatus, PostMadeWhileItsMessageIsBuiltIsNotLost)
{
    // the gun changes again while its StatusNotification is being built: that
    // post must still be pending when the first message has gone
    cs.serve(std::ref(answers));
    makeThreads(false, false);
    connectReader();
    loginAccepted();
    int built = 0;
    // Wraps the real encoder so that a second post falls exactly into the time in which the first
    // message is built. No threads or timing are needed to hit that moment.
    stationEncoder(OCPP_201_CMD_StatusNotification, [&](COcpp20PlatFormWriteThread &w, int slot) -> uint8_t {
        // Just the first build posts again. Doing so on each build would leave the flag set for
        // good, and the last check could not hold.
        if (++built == 1)
            w.OCPP20_SendSignal_Post(uint8_t(slot), OCPP_201_CMD_StatusNotification);
        return w.encodeSendBuf59(uint8_t(slot));
    });
    writer->OCPP20_SendSignal_Post(1, OCPP_201_CMD_StatusNotification);
    writer->Gun_handSendBuf();
    // This holds only if the pass clears the flag before it calls the encoder. Clearing it
    // afterwards would wipe out the post made during the build, and the gun's newer status would
    // not be sent.
    EXPECT_TRUE(writer->OCPP20_SendSignal_Get(1, OCPP_201_CMD_StatusNotification)) << "the second post";
    writer->Gun_handSendBuf();
    EXPECT_FALSE(writer->OCPP20_SendSignal_Get(1, OCPP_201_CMD_StatusNotification));
    // One build for the first post and one for the second; the flag being clear again shows that
    // no third is due.
    EXPECT_EQ(built, 2);
}
