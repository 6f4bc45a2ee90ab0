// TriggerMessage against the strict OCPP 2.0.1 central system: the answer,
// then the triggered message.
#include "StrictLinkFixture.h"

#include "ChargeThreadsTeardown.h"
#include "Ocpp201BootStatus.h"
#include "Ocpp201Components.h"
#include "Ocpp201Firmware.h"
#include "Ocpp201LogUpload.h"
#include "Ocpp201Transactions.h"
#include "Ocpp201TriggerMessage.h"
#include "OcppGunState.h"
#include "gun/ChargeCodes.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRuntime.h"
#include "records/ThreadSlots.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// Gives a default-constructed state whatever the two arguments are, so status messages can be
// built with no charge threads behind them.
class IdleGuns : public OcppGunStateSource {
public:
    OcppGunState gunState(int, int) override { return OcppGunState(); }
};

} // namespace

// Runs the real trigger handlers over the strict link. The helpers build on one another: trigger
// sends one request and gives back its status text, callsOf and the two line finders search the
// recorded events, and triggered joins them into one check of status, number of calls and order.
class TriggerMessageTest : public StrictLinkFixture {
protected:
    void SetUp() override
    {
        StrictLinkFixture::SetUp();
        // The setter hands back the source it replaces, which is kept for TearDown because the
        // setting is shared by the whole process.
        previous = ocpp::setGunStateSource(&guns);
        ocpp201RegisterBootAndStatus();
        ocpp201RegisterLogUpload();
        ocpp201RegisterFirmware();
        ocpp201RegisterTransactions();
        ocpp201RegisterTriggerMessage();
        // only what the central system triggers goes out
        using W = COcpp20PlatFormWriteThread;
        for (W::RunStep s : {W::RunStep::StatusCheck, W::RunStep::MeterValueSample, W::RunStep::MeterValueEndTx})
            W::setStep(s, nullptr);
    }
    void TearDown() override
    {
        // The base teardown goes first, while the gun source and the handlers are still in place,
        // so that nothing it winds down meets half-emptied tables.
        StrictLinkFixture::TearDown();
        // guns is a member of this fixture, so the global pointer has to let go of it before the
        // fixture is destroyed.
        ocpp::setGunStateSource(previous);
        // The handler tables are static and would carry over into the next test. Action numbers
        // start at 1, since 0 means no action was found.
        for (int a = 1; a < OCPP201_ACTION_COUNT; ++a) {
            COcpp20PlatFormReadThread::setRequestHandler(a, nullptr);
            COcpp20PlatFormReadThread::setAnswerHandler(a, nullptr);
            COcpp20PlatFormWriteThread::setAnswerEncoder(a, nullptr);
            COcpp20PlatFormWriteThread::setStationEncoder(a, nullptr);
            COcpp20PlatFormWriteThread::setQueueSender(a, nullptr);
        }
        ocpp20_Components[0].setDefaults();
    }
    // Gives the status of the answer, or the text left in why when the answer is empty, so that a
    // failed comparison prints the reason.
    QString trigger(const char *message, QJsonObject extra = {})
    {
        extra.insert(QStringLiteral("requestedMessage"), QLatin1String(message));
        QString why;
        const QJsonObject a = strict.call(QStringLiteral("TriggerMessage"), extra, e2e::kCallWaitMs, &why);
        return a.isEmpty() ? why : a.value(QStringLiteral("status")).toString();
    }
    // Line of the first event of a kind ("in" frame starting with prefix, or
    // "call" of an action) from line `from` on; -1 when none.
    int lineOfCall(const QString &action, int from) const
    {
        // The result is an index into the list that events(from) gives, not a line of the whole
        // log. It can be compared only with another result taken for the same `from`.
        const QList<QJsonObject> events = strict.events(from);
        for (int i = 0; i < events.size(); ++i)
            if (events[i].value(QStringLiteral("event")).toString() == QLatin1String("call")
                && events[i].value(QStringLiteral("action")).toString() == action)
                return i;
        return -1;
    }
    int lineOfAnswer(int from) const
    {
        // Looks at the raw text of incoming frames, so the status must be written without a space
        // after the colon. The first match counts; message type and id are not compared.
        const QList<QJsonObject> events = strict.events(from);
        for (int i = 0; i < events.size(); ++i)
            if (events[i].value(QStringLiteral("event")).toString() == QLatin1String("in")
                && events[i]
                       .value(QStringLiteral("data"))
                       .toString()
                       .contains(QLatin1String("\"status\":\"Accepted\"")))
                return i;
        return -1;
    }
    QList<QJsonObject> callsOf(const QString &action, int from) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &e : strict.events(from))
            if (e.value(QStringLiteral("event")).toString() == QLatin1String("call")
                && e.value(QStringLiteral("action")).toString() == action)
                out << e.value(QStringLiteral("params")).toObject();
        return out;
    }
    // Triggers the message and waits for n calls of the action after the answer.
    QList<QJsonObject> triggered(const char *message, const QString &action, int n, QJsonObject extra = {})
    {
        // Taken before the request goes out, so that calls of the same action from earlier in the
        // test are not counted.
        const int from = strict.lineCount();
        EXPECT_EQ(trigger(message, extra), QStringLiteral("Accepted")) << message;
        // The wait ends at n calls or more, so the list returned below can be longer than n;
        // callers that need an exact number compare the size themselves.
        EXPECT_TRUE(waitUntil([&] { return callsOf(action, from).size() >= n; }, 15000)) << strict.transcript();
        const int answer = lineOfAnswer(from);
        const int call = lineOfCall(action, from);
        EXPECT_GE(answer, 0) << message;
        // With the answer at index 0 the call must be at 1 or later. A missing call gives -1 and
        // fails here as well.
        EXPECT_GT(call, answer) << message << ": the triggered message follows the answer";
        return callsOf(action, from);
    }

    IdleGuns guns;
    OcppGunStateSource *previous = nullptr;
};

TEST_F(TriggerMessageTest, TriggeredMessagesFollowTheAnswer)
{
    startStrict();
    EXPECT_EQ(triggered("Heartbeat", QStringLiteral("Heartbeat"), 1).size(), 1);

    // No evse is named, so one trigger has to bring a message from each of the two guns.
    const QList<QJsonObject> statuses = triggered("StatusNotification", QStringLiteral("StatusNotification"), 2);
    ASSERT_EQ(statuses.size(), 2) << "one per gun";
    EXPECT_NE(statuses[0].value(QStringLiteral("evseId")).toInt(), statuses[1].value(QStringLiteral("evseId")).toInt());

    const QList<QJsonObject> meters = triggered("MeterValues", QStringLiteral("MeterValues"), 2);
    ASSERT_EQ(meters.size(), 2) << "one per gun";
    // An empty array does not crash here: at(0) then gives an undefined value, which reads as an
    // empty text and fails the comparison.
    for (const QJsonObject &m : meters)
        EXPECT_EQ(m.value(QStringLiteral("meterValue"))
                      .toArray()
                      .at(0)
                      .toObject()
                      .value(QStringLiteral("sampledValue"))
                      .toArray()
                      .at(0)
                      .toObject()
                      .value(QStringLiteral("context"))
                      .toString(),
                  QStringLiteral("Trigger"));

    const QList<QJsonObject> log = triggered("LogStatusNotification", QStringLiteral("LogStatusNotification"), 1);
    // A fatal check, because log[0] on an empty list is out of bounds.
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log[0].value(QStringLiteral("status")).toString(), QStringLiteral("Idle"));
    const QList<QJsonObject> fw =
        triggered("FirmwareStatusNotification", QStringLiteral("FirmwareStatusNotification"), 1);
    ASSERT_FALSE(fw.isEmpty());
    EXPECT_EQ(fw[0].value(QStringLiteral("status")).toString(), QStringLiteral("Idle"));
    expectNoComplaints();
}

TEST_F(TriggerMessageTest, RefusedAndNotImplemented)
{
    startStrict();
    const int from = strict.lineCount();
    // the boot was already accepted
    EXPECT_EQ(trigger("BootNotification"), QStringLiteral("Rejected"));
    // These names are recognised but not supported, which is a different answer from Rejected, the
    // one for a message that cannot be sent now or for that evse.
    for (const char *m : {"SignChargingStationCertificate", "SignV2GCertificate", "SignCombinedCertificate",
                          "PublishFirmwareStatusNotification"})
        EXPECT_EQ(trigger(m), QStringLiteral("NotImplemented")) << m;
    // Evse 3 lies beyond the two guns, so even a message that is accepted without an evse is
    // refused.
    EXPECT_EQ(trigger("Heartbeat", QJsonObject{{"evse", QJsonObject{{"id", 3}}}}), QStringLiteral("Rejected"));
    EXPECT_EQ(trigger("StatusNotification", QJsonObject{{"evse", QJsonObject{{"id", 3}}}}), QStringLiteral("Rejected"));
    // The condition is never true, which makes this a plain 300 ms pause. Without it the check
    // below could pass before a wrongly triggered message had time to arrive.
    waitUntil([] { return false; }, 300);
    // SignCertificate is in the list because it is the call that a certificate trigger would lead
    // to.
    for (const char *a : {"BootNotification", "Heartbeat", "StatusNotification", "SignCertificate"})
        EXPECT_TRUE(callsOf(QLatin1String(a), from).isEmpty()) << a;
    expectNoComplaints();
}

TEST_F(TriggerMessageTest, BootNotificationWhilePending)
{
    // the answer, Accepted, sets the clock; it may come before the test ends
    runner->expectAny(QStringLiteral("date")).expectAny(QStringLiteral("hwclock"));
    startStrict();
    // After startStrict the boot counts as accepted, and a boot trigger would be rejected as in
    // the test above. The state is therefore set back by hand before the trigger.
    writer->setloginSignal(2);
    const QList<QJsonObject> boots = triggered("BootNotification", QStringLiteral("BootNotification"), 1);
    ASSERT_FALSE(boots.isEmpty());
    EXPECT_EQ(boots[0].value(QStringLiteral("reason")).toString(), QStringLiteral("Triggered"));
    expectNoComplaints();
}

// TransactionEvent: the gun's Trigger bit, which its event step turns into an
// Updated event with a Trigger sample.
TEST_F(LinkFixture, TriggeredTransactionEventMarksTheGuns)
{
    for (int g = 0; g <= 2; ++g) {
        auto *t = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
        Charge_RunStop_Thread[gunIndex(0, g)] = t;
        // The record points into the thread object, so it may be used only as long as t lives.
        registerGunRuntime(0, g, GunRuntime{&t->str_Gun_Data, &t->Charge_DATA, t->TransactionId201});
    }
    makeThreads(false, false);
    // Gun 2 alone is addressed, so the flag of gun 1 must stay clear.
    EXPECT_EQ(Trigger_Message_Signal(*writer, 2, 8), 1);
    EXPECT_FALSE(chargeThread(0, 1)->takeTriggerReason(chargecodes::TRIGGER_TRIGGER_MESSAGE));
    EXPECT_TRUE(chargeThread(0, 2)->takeTriggerReason(chargecodes::TRIGGER_TRIGGER_MESSAGE));
    // Gun 0 stands for the whole pile: one call marks both guns.
    EXPECT_EQ(Trigger_Message_Signal(*writer, 0, 8), 1);
    EXPECT_TRUE(chargeThread(0, 1)->takeTriggerReason(chargecodes::TRIGGER_TRIGGER_MESSAGE));
    EXPECT_TRUE(chargeThread(0, 2)->takeTriggerReason(chargecodes::TRIGGER_TRIGGER_MESSAGE));
    // The result tells the cases apart: 1 above for the marked guns, 9 for message 9 and 0 for -1.
    EXPECT_EQ(Trigger_Message_Signal(*writer, 0, 9), 9);
    EXPECT_EQ(Trigger_Message_Signal(*writer, 0, -1), 0);
    // The thread objects sit in global slots, where later tests would find them.
    testsupport::deleteChargeThreads(0);
}
