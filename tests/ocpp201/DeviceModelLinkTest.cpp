// The device-model requests over the link: the scripted central system for
// the order of the frames, the strict one (ocpp-rpc, schema-checked both
// ways) for every kind of answer and a whole report.
#include "CentralSystem.h"
#include "LinkFixture.h"

#include "COcpp201DeviceModelRequests.h"
#include "CSocketUtil.h"
#include "Ocpp201Components.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

namespace {

using DM = COcpp201DeviceModelRequests;

// Runs the device-model handlers and encoders behind real reader and writer threads, with the
// central system played by the test. The fixture registers them for pile 0 on top of LinkFixture,
// and each test sends calls through a socket and judges the frames that come back. One test
// answers with a small script and compares frame order and exact text; the other uses a strict
// peer that collects complaints about what it receives. The queue of pending NotifyReport requests
// is static state that outlives a test, so it is emptied before and after.
class DeviceModelLink : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        // Requests left in the queue by another test would be sent as soon as this link is up and
        // would shift the frame positions the tests index.
        DM::clearNotifyReportQueue(0);
        requestHandler(OCPP_201_CMD_GetVariables, DM::handleRecvBuf28);
        answerEncoder(OCPP_201_CMD_GetVariables, DM::encodeSendBuf28);
        requestHandler(OCPP_201_CMD_SetVariables, DM::handleRecvBuf57);
        answerEncoder(OCPP_201_CMD_SetVariables, DM::encodeSendBuf57);
        requestHandler(OCPP_201_CMD_GetBaseReport, DM::handleRecvBuf17);
        answerEncoder(OCPP_201_CMD_GetBaseReport, DM::encodeSendBuf17);
        // NotifyReport is a call the station makes itself, so it has an encoder but no request
        // handler here. The lambda drops the integer argument because encodeSendBuf40 takes what
        // it needs from the writer thread.
        stationEncoder(OCPP_201_CMD_NotifyReport,
                       [](COcpp20PlatFormWriteThread &w, int) { return DM::encodeSendBuf40(w); });
    }
    void TearDown() override
    {
        LinkFixture::TearDown();
        DM::clearNotifyReportQueue(0);
    }
};

// Text that is not a JSON array gives an empty array, and at() beyond its end gives an undefined
// value. A malformed frame therefore fails the comparison that follows instead of stopping the
// test.
QJsonArray arrayOf(const QByteArray &text) { return QJsonDocument::fromJson(text).array(); }

} // namespace

TEST_F(DeviceModelLink, TheReportFollowsItsAnswerAndTheSecretStaysHidden)
{
    // Each call of the station (type 2) gets an empty result with the same id; its own answers
    // (type 3) get no text back. OCPP permits one open call per side, so without these replies the
    // report could not go on past its first part.
    cs.serve([](const QByteArray &text) {
        const Answer a = answerOf(text);
        return a.type == 2 ? "[3,\"" + a.id + "\",{}]" : QByteArray();
    });
    makeThreads(false, true);
    connectReader();
    loginAccepted();

    cs.send(
        ScriptedCs::textFrame(csCall("gbr-1", "GetBaseReport", R"({"requestId":21,"reportBase":"FullInventory"})")));
    // The condition looks through all frames received so far, and the report counts as complete at
    // the first NotifyReport without "tbc". Up to 20 seconds are allowed for the full inventory.
    ASSERT_TRUE(cs.waitFor(
        [](const std::vector<ScriptedCs::Frame> &frames) {
            for (const ScriptedCs::Frame &f : frames) {
                // A call is [2,id,action,payload], so the action is element 2 and the payload
                // element 3. In a result element 2 is an object, whose toString() is empty, so the
                // answer to GetBaseReport cannot match.
                const QJsonArray a = arrayOf(f.payload);
                if (a.at(2).toString() == QLatin1String("NotifyReport") && !a.at(3).toObject().contains("tbc"))
                    return true;
            }
            return false;
        },
        20000))
        << "the last part of the report";
    const std::vector<ScriptedCs::Frame> frames = cs.textFrames();
    // One answer and at least two parts are needed: the indexing below relies on it, and a single
    // part would not show that seqNo counts up.
    ASSERT_GT(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, QByteArray(R"([3,"gbr-1",{"status":"Accepted"}])")) << "the answer goes first";
    // Frame 0 is the answer, so part numbers lag the frame index by one: frame 1 carries seqNo 0,
    // frame 2 seqNo 1. A foreign or repeated frame in between breaks the count.
    for (size_t i = 1; i < frames.size(); ++i) {
        const QJsonArray a = arrayOf(frames[i].payload);
        EXPECT_EQ(a.at(2).toString(), "NotifyReport");
        EXPECT_EQ(a.at(3).toObject().value("seqNo").toInt(), int(i - 1));
        EXPECT_EQ(a.at(3).toObject().value("requestId").toInt(), 21);
    }
    // Polled rather than read once, because the queue is worked on by other threads while the test
    // has only seen the last frame arrive.
    EXPECT_TRUE(waitUntil([&] { return DM::notifyReportQueueSize(0) == 0; }));

    // the password: answered RebootRequired, never shown
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The report's frames stay in the list, so the next answers are found by position: the first
    // new text frame is before + 1, the second before + 2.
    const size_t before = cs.textFrames().size();
    cs.send(ScriptedCs::textFrame(
        csCall("sv-1", "SetVariables",
               R"({"setVariableData":[{"attributeValue":"Kv8-basicAuthSecret",)"
               R"("component":{"name":"SecurityCtrlr"},"variable":{"name":"BasicAuthPassword"}}]})")));
    // Waiting here before sending the read makes sure the password has been handled first and that
    // the two answers arrive in a known order.
    const QByteArray answer = cs.waitText(int(before) + 1);
    cs.send(ScriptedCs::textFrame(csCall("gv-1", "GetVariables",
                                         R"({"getVariableData":[{"component":{"name":"SecurityCtrlr"},)"
                                         R"("variable":{"name":"BasicAuthPassword"}}]})")));
    const QByteArray asked = cs.waitText(int(before) + 2);
    // Both captures end before the checks; otherwise the failure messages of those checks would be
    // swallowed along with the program's output.
    std::string output = testing::internal::GetCapturedStdout();
    output += testing::internal::GetCapturedStderr();
    EXPECT_EQ(arrayOf(answer)
                  .at(2)
                  .toObject()
                  .value("setVariableResult")
                  .toArray()
                  .at(0)
                  .toObject()
                  .value("attributeStatus")
                  .toString(),
              "RebootRequired")
        << answer.constData();
    EXPECT_EQ(arrayOf(asked)
                  .at(2)
                  .toObject()
                  .value("getVariableResult")
                  .toArray()
                  .at(0)
                  .toObject()
                  .value("attributeStatus")
                  .toString(),
              "Rejected")
        << asked.constData();
    // The whole frame is searched, not just the value field, and for the first three characters,
    // so a shortened or misplaced copy of the password is noticed too.
    EXPECT_FALSE(asked.contains("Kv8"));
    EXPECT_EQ(output.find("Kv8"), std::string::npos) << output;
    // Here the full text is searched for, since three characters such as Kv8 could turn up by
    // chance in encoded text.
    EXPECT_FALSE(tree->readFile("../setting/ocpp_component201_DC.ini").contains("Kv8-basicAuthSecret"));
}

TEST_F(DeviceModelLink, EveryAnswerPassesTheStrictCentralSystem)
{
    e2e::CentralSystem strict;
    // A fatal failure inside a helper returns from the helper only; this wrapper makes the test
    // stop as well.
    ASSERT_NO_FATAL_FAILURE(startStrictCentralSystem(strict));
    makeThreads(false, true);
    reader->start();
    ASSERT_TRUE(waitUntil([&] { return CSocketUtil::gettNetSignal(0) == 1; }, 10000)) << strict.transcript();
    loginAccepted();
    // Gives ConnectedEV of EVSE 1 a protocol text at place 0, which the request for instance "0"
    // below asks for.
    ocpp201SetText(ocpp20_Components[0].ConnectedEV[1].ProtocolSupportedByEV[0], "urn:iso:15118:2:2013:MsgDef");

    // EVSE 0 stands for none here and leaves the "evse" object out of the request.
    auto component = [](const char *name, int evse = 0) {
        QJsonObject c{{"name", name}};
        if (evse > 0)
            c.insert("evse", QJsonObject{{"id", evse}});
        return c;
    };
    auto variable = [](const char *name, const char *instance = nullptr) {
        QJsonObject v{{"name", name}};
        if (instance)
            v.insert("instance", instance);
        return v;
    };
    // one variable of every component, each formatter among them
    const QJsonObject gets[] = {
        {{"component", component("AlignedDataCtrlr")}, {"variable", variable("Measurands")}},
        {{"component", component("AuthCacheCtrlr")}, {"variable", variable("Policy")}},
        {{"component", component("AuthCtrlr")},
         {"variable", variable("AdditionalInfoItemsPerMessage")},
         {"attributeType", "MaxSet"}},
        {{"component", component("ChargingStation", 1)}, {"variable", variable("AvailabilityState")}},
        {{"component", component("ClockCtrlr")}, {"variable", variable("DateTime")}},
        {{"component", component("ConnectedEV", 1)}, {"variable", variable("ProtocolSupportedByEV", "0")}},
        {{"component", component("Connector", 2)}, {"variable", variable("ConnectorType")}},
        {{"component", component("CustomizationCtrlr")}, {"variable", variable("CustomImplementationEnabled", "KYB")}},
        {{"component", component("DeviceDataCtrlr")}, {"variable", variable("ItemsPerMessage", "GetVariables")}},
        {{"component", component("DisplayMessageCtrlr")}, {"variable", variable("SupportedFormats")}},
        {{"component", component("EVSE", 2)}, {"variable", variable("Power")}},
        {{"component", component("ISO15118Ctrlr", 1)}, {"variable", variable("SeccId")}},
        {{"component", component("LocalAuthListCtrlr")},
         {"variable", variable("Entries")},
         {"attributeType", "MaxSet"}},
        {{"component", component("MonitoringCtrlr")}, {"variable", variable("ActiveMonitoringBase")}},
        {{"component", component("OCPPCommCtrlr")},
         {"variable", variable("HeartbeatInterval")},
         {"attributeType", "MinSet"}},
        {{"component", component("ReservationCtrlr")}, {"variable", variable("NonEvseSpecific")}},
        {{"component", component("SampledDataCtrlr")}, {"variable", variable("TxUpdatedMeasurands")}},
        {{"component", component("SecurityCtrlr")}, {"variable", variable("BasicAuthPassword")}},
        {{"component", component("SmartChargingCtrlr")}, {"variable", variable("LimitChangeSignificance")}},
        {{"component", component("TariffCostCtrlr")}, {"variable", variable("Enabled", "Tariff")}},
        {{"component", component("TxCtrlr")}, {"variable", variable("TxStopPoint")}},
        {{"component", component("Unknown", 1)}, {"variable", variable("PhaseRotation")}},
        {{"component", component("Unknown")}, {"variable", variable("Enabled")}},
        {{"component", component("ClockCtrlr")}, {"variable", variable("Unknown")}},
    };
    QString failure;
    QJsonArray batch;
    int answered = 0;
    // Sends the items in groups of ten, the number of items one GetVariables answers. The 24 items
    // go out as 10, 10 and 4; the second condition flushes the last, shorter group.
    for (size_t i = 0; i < std::size(gets); ++i) {
        batch.append(gets[i]);
        if (batch.size() == 10 || i + 1 == std::size(gets)) {
            const QJsonObject r =
                strict.call("GetVariables", QJsonObject{{"getVariableData", batch}}, e2e::kCallWaitMs, &failure);
            // Unknown components and variables count too: every item must get a result, whatever
            // its status.
            EXPECT_EQ(r.value("getVariableResult").toArray().size(), batch.size()) << failure.toStdString();
            answered += r.value("getVariableResult").toArray().size();
            batch = QJsonArray();
        }
    }
    EXPECT_EQ(answered, int(std::size(gets)));

    auto setItem = [&](QJsonObject c, QJsonObject v, const char *value, const char *attribute = nullptr) {
        QJsonObject o{{"component", c}, {"variable", v}, {"attributeValue", value}};
        if (attribute)
            o.insert("attributeType", attribute);
        return o;
    };
    // Thirteen items in one request, mixing booleans, lists, options, limits, the password and
    // targets that cannot be written. Individual statuses are not compared here; what counts is
    // one result per item and a form the strict side accepts.
    const QJsonArray sets{
        setItem(component("AuthCtrlr"), variable("LocalPreAuthorize"), "true"),
        setItem(component("TxCtrlr"), variable("TxStartPoint"), "EVConnected,Authorized"),
        setItem(component("ClockCtrlr"), variable("TimeZone"), "Europe/Berlin"),
        setItem(component("TariffCostCtrlr"), variable("Currency"), "8", "MaxSet"),
        setItem(component("ClockCtrlr"), variable("NextTimeOffsetTransitionDateTime"), "2027-03-28T01:00:00.000Z"),
        setItem(component("AuthCacheCtrlr"), variable("Policy"), "LFU"),
        setItem(component("SmartChargingCtrlr"), variable("LimitChangeSignificance"), "0.5"),
        setItem(component("OCPPCommCtrlr"), variable("OfflineThreshold"), "120"),
        setItem(component("OCPPCommCtrlr"), variable("HeartbeatInterval"), "5", "MinSet"),
        setItem(component("SecurityCtrlr"), variable("BasicAuthPassword"), "Kv8-basicAuthSecret"),
        setItem(component("EVSE", 2), variable("ISO15118EvseId"), "DE*ABC*E0002"),
        setItem(component("Connector", 1), variable("AvailabilityState"), "Available"),
        setItem(component("Nowhere"), variable("Enabled"), "true"),
    };
    const QJsonObject set =
        strict.call("SetVariables", QJsonObject{{"setVariableData", sets}}, e2e::kCallWaitMs, &failure);
    EXPECT_EQ(set.value("setVariableResult").toArray().size(), sets.size()) << failure.toStdString();

    // Noted before the request, so that parts arriving while call() is still waiting for the
    // answer are found by the later searches.
    const int from = strict.lineCount();
    const QJsonObject report = strict.call(
        "GetBaseReport", QJsonObject{{"requestId", 33}, {"reportBase", "FullInventory"}}, e2e::kCallWaitMs, &failure);
    EXPECT_EQ(report.value("status").toString(), "Accepted") << failure.toStdString();
    const QJsonObject last =
        strict.waitCall("NotifyReport", 30000, from, [](const QJsonObject &p) { return !p.contains("tbc"); });
    EXPECT_FALSE(last.isEmpty()) << strict.transcript();
    const QList<QJsonObject> parts = strict.calls("NotifyReport", from);
    ASSERT_FALSE(parts.isEmpty());
    // With numbering from 0, the last seqNo equals the number of parts less one; a lost or doubled
    // part would upset this.
    EXPECT_EQ(parts.last().value("seqNo").toInt(), parts.size() - 1);
    EXPECT_TRUE(strict.complaints().isEmpty()) << strict.complaints().join('\n').toStdString();
    // Both threads are asked to stop before the socket is shut down, which wakes a thread blocked
    // on it; only then can the two waits return.
    reader->requestStop();
    writer->requestStop();
    CSocketUtil::shutdownSocket(0, SHUT_RDWR);
    reader->wait();
    writer->wait();
    strict.stop();
}
