// Variable monitors through the client: the monitor requests over the link
// with the real monitor database, the monitoring report, the periodic
// availability events driven tick by tick, and the strict central system.
#include "CentralSystem.h"
#include "LinkFixture.h"

#include "CDb.h"
#include "COcpp201Monitoring.h"
#include "CSocketUtil.h"
#include "FakeGunStates.h"
#include "Ocpp201BootRecords.h"
#include "Ocpp201BootStatus.h"
#include "Ocpp201Components.h"
#include "records/SysPileParam.h"
#include "json/CJsonObject.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <cstring>
#include <mutex>

namespace {

using MON = COcpp201Monitoring;
using W = COcpp20PlatFormWriteThread;

QJsonObject entry(const char *component, const char *variable, const char *type, double value, int severity,
                  int evse = -1, int id = -1)
{
    QJsonObject c{{"name", component}};
    if (evse >= 0)
        c.insert("evse", QJsonObject{{"id", evse}});
    QJsonObject e{{"component", c},
                  {"variable", QJsonObject{{"name", variable}}},
                  {"type", type},
                  {"value", value},
                  {"severity", severity}};
    if (id >= 0)
        e.insert("id", id);
    return e;
}

QByteArray text(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QJsonArray arrayOf(const QByteArray &frame) { return QJsonDocument::fromJson(frame).array(); }

_OCPP201_SetMonitoringDataType periodic(int evse, float value, int type = MONITOR_PERIODIC, const char *instance = "")
{
    _OCPP201_SetMonitoringDataType m;
    m.value = value;
    m.type = type;
    m.severity = 3;
    std::strcpy(m.component.name, "EVSE");
    m.component.evse.id = evse;
    m.component.evse.connectorId = 1;
    std::strcpy(m.variable.name, "AvailabilityState");
    std::strncpy(m.variable.instance, instance, sizeof m.variable.instance - 1);
    return m;
}

class Monitoring : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        CDb::initOCPP20_MonitoringDB();
        MON::reset(0);
        previousGuns = ocpp::setGunStateSource(&guns);
        requestHandler(OCPP_201_CMD_SetVariableMonitoring, MON::handleRecvBuf56);
        answerEncoder(OCPP_201_CMD_SetVariableMonitoring, MON::encodeSendBuf56);
        requestHandler(OCPP_201_CMD_ClearVariableMonitoring, MON::handleRecvBuf10);
        answerEncoder(OCPP_201_CMD_ClearVariableMonitoring, MON::encodeSendBuf10);
        requestHandler(OCPP_201_CMD_SetMonitoringBase, MON::handleRecvBuf53);
        answerEncoder(OCPP_201_CMD_SetMonitoringBase, MON::encodeSendBuf53);
        requestHandler(OCPP_201_CMD_SetMonitoringLevel, MON::handleRecvBuf54);
        answerEncoder(OCPP_201_CMD_SetMonitoringLevel, MON::encodeSendBuf54);
        requestHandler(OCPP_201_CMD_GetMonitoringReport, MON::handleRecvBuf25);
        answerEncoder(OCPP_201_CMD_GetMonitoringReport, MON::encodeSendBuf25);
        queueSender(OCPP_201_CMD_NotifyMonitoringReport, MON::encodeSendBuf39);
        W::setStep(W::RunStep::RunStart, [](W &w) { MON::loadMonitorLists(w.pileIndex()); });
    }
    void TearDown() override
    {
        LinkFixture::TearDown();
        W::setStep(W::RunStep::RunStart, nullptr);
        ocpp::setGunStateSource(previousGuns);
        MON::reset(0);
        g_SYS_pileparam[0].Qun_Cnt = 2;
    }

    // Connected and logged in; the central system answers every CALL of the station with {}.
    void online()
    {
        cs.serve([](const QByteArray &t) {
            const Answer a = answerOf(t);
            return a.type == 2 ? "[3,\"" + a.id + "\",{}]" : QByteArray();
        });
        makeThreads(false, true);
        ASSERT_TRUE(waitUntil([] { return !MON::factoryMonitors(0).isEmpty(); })) << "the lists are loaded at start";
        connectReader();
        loginAccepted();
    }
    // Sends a request and returns the payload of its answer.
    QJsonObject ask(const char *action, const QJsonObject &payload)
    {
        const QByteArray id = "m" + QByteArray::number(++m_ids);
        const size_t before = cs.textFrames().size();
        cs.send(ScriptedCs::textFrame(csCall(id, action, text(payload))));
        QJsonObject answer;
        cs.waitFor(
            [&](const std::vector<ScriptedCs::Frame> &) {
                const std::vector<ScriptedCs::Frame> t = cs.textFrames();
                for (size_t i = before; i < t.size(); ++i) {
                    const QJsonArray a = arrayOf(t[i].payload);
                    if (a.at(0).toInt() == 3 && a.at(1).toString().toUtf8() == id) {
                        answer = a.at(2).toObject();
                        return true;
                    }
                }
                return false;
            },
            10000);
        return answer;
    }
    int rows() { return int(CDb::getAllOCPP20_MonitoringData(scratch, 0) ? scratch.size() : 0); }
    // The NotifyMonitoringReport payloads sent since frame `from`, once the queue is empty.
    std::vector<QJsonObject> reports(size_t from, int expected)
    {
        std::vector<QJsonObject> out;
        cs.waitFor(
            [&](const std::vector<ScriptedCs::Frame> &) {
                out.clear();
                const std::vector<ScriptedCs::Frame> t = cs.textFrames();
                for (size_t i = from; i < t.size(); ++i) {
                    const QJsonArray a = arrayOf(t[i].payload);
                    if (a.at(0).toInt() == 2 && a.at(2).toString() == QLatin1String("NotifyMonitoringReport"))
                        out.push_back(a.at(3).toObject());
                }
                return int(out.size()) >= expected;
            },
            10000);
        return out;
    }

    testsupport::FakeGunStates guns;
    OcppGunStateSource *previousGuns = nullptr;
    QList<_OCPP201_SetMonitoringDataType> scratch;

private:
    int m_ids = 0;
};

QJsonArray statuses(const QJsonObject &answer, const char *list)
{
    QJsonArray out;
    for (const QJsonValue v : answer.value(list).toArray())
        out.append(v.toObject().value("status"));
    return out;
}

} // namespace

TEST_F(Monitoring, SetVariableMonitoringAnswersEveryEntry)
{
    online();
    const QJsonArray entries{
        entry("EVSE", "AvailabilityState", "Periodic", 10, 5, 1), // stored
        entry("EVSE", "AvailabilityState", "Periodic", 10, 10, 1), // severity 10
        entry("evse", "AvailabilityState", "Periodic", 10, 5, 1), // names compare exactly
        entry("EVSE", "availabilityState", "Periodic", 10, 5, 1),
        entry("EVSE", "AvailabilityState", "UpperThreshold", 10, 5, 1),
        entry("EVSE", "Power", "Delta", 10, 5, 1),
        entry("EVSE", "Power", "UpperThreshold", 10, 5, 0),
        entry("Connector", "Available", "Delta", 1, 4, 1), // stored
        entry("EVSE", "AvailabilityState", "Periodic", 20, 5, 1), // the same identity
        entry("Connector", "Available", "Delta", 1, 4, 1, 999), // an id no row has
        entry("Connector", "Available", "Delta", 1, 8, 2), // beyond the ten
    };
    const QJsonObject answer = ask("SetVariableMonitoring", QJsonObject{{"setMonitoringData", entries}});
    const QJsonArray results = answer.value("setMonitoringResult").toArray();
    const QJsonArray expected{"Accepted", "Rejected", "UnknownComponent", "UnknownVariable", "Rejected", "Rejected",
                              "Rejected", "Accepted", "Duplicate",        "Rejected",        "Rejected"};
    EXPECT_EQ(statuses(answer, "setMonitoringResult"), expected) << text(answer).constData();
    ASSERT_EQ(results.size(), entries.size());
    const int first = results.at(0).toObject().value("id").toInt();
    EXPECT_GE(first, 1);
    EXPECT_EQ(results.at(7).toObject().value("id").toInt(), first + 1);
    EXPECT_EQ(results.at(0).toObject().value("component").toObject().value("evse").toObject().value("id").toInt(), 1);
    EXPECT_EQ(results.at(4).toObject().value("type").toString(), "UpperThreshold");
    EXPECT_EQ(rows(), 2);
    const QList<_OCPP201_SetMonitoringDataType> list = MON::monitors(0);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, first);
    EXPECT_EQ(list[0].value, 10.0f);
    EXPECT_STREQ(list[1].component.name, "Connector");

    // an update of a stored monitor goes through the attribute checks
    const QJsonObject update =
        ask("SetVariableMonitoring",
            QJsonObject{
                {"setMonitoringData", QJsonArray{entry("EVSE", "AvailabilityState", "Periodic", 30, 5, 1, first)}}});
    EXPECT_EQ(statuses(update, "setMonitoringResult"), QJsonArray{"UnsupportedMonitorType"}) << "delta only";
}

TEST_F(Monitoring, ClearBaseAndLevel)
{
    // stored before the start: the send thread loads it
    QMutex lock;
    QList<_OCPP201_SetMonitoringDataType> seed;
    for (int i = 0; i < 4; ++i) {
        _OCPP201_SetMonitoringResultType r;
        CDb::setOCPP20_MonitoringData(
            0, r, periodic(1, 10.0f + float(i), MONITOR_PERIODIC, QByteArray::number(i).constData()), seed, &lock);
        ASSERT_EQ(r.status, SET_MONITORING_ACCEPTED);
        ASSERT_EQ(r.id, i + 1);
    }
    online();
    ASSERT_EQ(MON::monitors(0).size(), 4);

    const QJsonObject cleared = ask("ClearVariableMonitoring", QJsonObject{{"id", QJsonArray{3, 0, 5}}});
    const QJsonArray results = cleared.value("clearMonitoringResult").toArray();
    ASSERT_EQ(results.size(), 3) << text(cleared).constData();
    EXPECT_EQ(results.at(0).toObject(), (QJsonObject{{"id", 3}, {"status", "Accepted"}}));
    EXPECT_EQ(results.at(1).toObject(), (QJsonObject{{"id", 0}, {"status", "NotFound"}}));
    EXPECT_EQ(results.at(2).toObject(), (QJsonObject{{"id", 5}, {"status", "NotFound"}}));
    EXPECT_EQ(rows(), 3);
    ASSERT_EQ(MON::monitors(0).size(), 3);
    for (const _OCPP201_SetMonitoringDataType &m : MON::monitors(0))
        EXPECT_NE(m.id, 3);

    EXPECT_EQ(ask("SetMonitoringBase", QJsonObject{{"monitoringBase", "All"}}).value("status").toString(), "Accepted");
    EXPECT_EQ(MON::monitors(0).size(), 3);
    EXPECT_EQ(ask("SetMonitoringBase", QJsonObject{{"monitoringBase", "FactoryDefault"}}).value("status").toString(),
              "Accepted");
    EXPECT_TRUE(MON::monitors(0).isEmpty());
    EXPECT_EQ(rows(), 0) << "the custom monitors leave the table too";
    EXPECT_EQ(ocpp20_Components[0].monitoringBase.load(), 1);
    // the send thread's start loads them again: nothing comes back
    MON::loadMonitorLists(0);
    EXPECT_TRUE(MON::monitors(0).isEmpty());
    EXPECT_EQ(MON::factoryMonitors(0).size(), 1);

    struct {
        QJsonValue severity;
        const char *status;
        int stored;
    } levels[] = {{9, "Accepted", 9}, {10, "Rejected", 9}, {-1, "Rejected", 9}, {0, "Accepted", 0}};
    for (const auto &l : levels) {
        EXPECT_EQ(ask("SetMonitoringLevel", QJsonObject{{"severity", l.severity}}).value("status").toString(), l.status)
            << l.severity.toInt();
        EXPECT_EQ(ocpp20_Components[0].monitoringLevel.load(), l.stored);
    }
    EXPECT_TRUE(tree->readFile("../setting/ocpp_component201_DC.ini").contains("monitoringLevel=0"));
}

TEST_F(Monitoring, ReportsTenMonitorsPerMessageAfterTheAnswer)
{
    QMutex lock;
    QList<_OCPP201_SetMonitoringDataType> seed;
    for (int i = 0; i < 11; ++i) {
        _OCPP201_SetMonitoringResultType r;
        CDb::setOCPP20_MonitoringData(
            0, r, periodic(1 + i % 2, float(i + 1), MONITOR_PERIODIC, QByteArray::number(i).constData()), seed, &lock);
        ASSERT_EQ(r.status, SET_MONITORING_ACCEPTED);
    }
    online();
    ASSERT_EQ(MON::monitors(0).size(), 11);

    EXPECT_EQ(ask("GetMonitoringReport", QJsonObject{{"requestId", 0}}).value("status").toString(), "Rejected");
    EXPECT_EQ(MON::reportQueueSize(0), 0);

    struct Case {
        const char *name;
        QJsonObject request;
        const char *status;
        std::vector<int> perMessage; // monitors in each NotifyMonitoringReport
    } cases[] = {
        {"all", QJsonObject{}, "Accepted", {10, 1}},
        {"delta only", QJsonObject{{"monitoringCriteria", QJsonArray{"DeltaMonitoring"}}}, "EmptyResultSet", {}},
        {"periodic",
         QJsonObject{{"monitoringCriteria", QJsonArray{"ThresholdMonitoring", "PeriodicMonitoring"}}},
         "Accepted",
         {10, 1}},
        {"lower-case evse",
         QJsonObject{{"componentVariable", QJsonArray{QJsonObject{{"component", QJsonObject{{"name", "evse"}}}}}}},
         "Accepted",
         {10, 1}},
        {"evse 2",
         QJsonObject{
             {"componentVariable",
              QJsonArray{QJsonObject{{"component", QJsonObject{{"name", "EVSE"}, {"evse", QJsonObject{{"id", 2}}}}},
                                     {"variable", QJsonObject{{"name", "availabilitystate"}}}}}}},
         "Accepted",
         {5}},
        {"evse 0",
         QJsonObject{
             {"componentVariable",
              QJsonArray{QJsonObject{{"component", QJsonObject{{"name", "EVSE"}, {"evse", QJsonObject{{"id", 0}}}}}}}}},
         "Accepted",
         {10, 1}},
        {"evse 3 of 2",
         QJsonObject{
             {"componentVariable",
              QJsonArray{QJsonObject{{"component", QJsonObject{{"name", "EVSE"}, {"evse", QJsonObject{{"id", 3}}}}}}}}},
         "Rejected",
         {}},
        {"other component",
         QJsonObject{{"componentVariable", QJsonArray{QJsonObject{{"component", QJsonObject{{"name", "Connector"}}}}}}},
         "EmptyResultSet",
         {}},
    };
    int requestId = 100;
    for (Case &c : cases) {
        c.request.insert("requestId", ++requestId);
        const size_t before = cs.textFrames().size();
        EXPECT_EQ(ask("GetMonitoringReport", c.request).value("status").toString(), c.status) << c.name;
        const std::vector<QJsonObject> sent = reports(before, int(c.perMessage.size()));
        ASSERT_TRUE(waitUntil([] { return MON::reportQueueSize(0) == 0; })) << c.name;
        ASSERT_EQ(sent.size(), c.perMessage.size()) << c.name;
        // the answer goes before the first report
        EXPECT_EQ(arrayOf(cs.textFrames()[before].payload).at(0).toInt(), 3) << c.name;
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].value("requestId").toInt(), requestId) << c.name;
            EXPECT_EQ(sent[i].value("seqNo").toInt(), int(i)) << c.name;
            EXPECT_EQ(sent[i].value("tbc").toBool(), i + 1 < sent.size()) << c.name;
            EXPECT_TRUE(sent[i].value("generatedAt").toString().endsWith('Z')) << c.name;
            const QJsonArray monitors = sent[i].value("monitor").toArray();
            EXPECT_EQ(monitors.size(), c.perMessage[i]) << c.name;
            for (const QJsonValue &m : monitors) {
                EXPECT_EQ(m.toObject().value("variableMonitoring").toArray().size(), 1);
                if (std::strcmp(c.name, "evse 2") == 0) {
                    EXPECT_EQ(m.toObject().value("component").toObject().value("evse").toObject().value("id").toInt(),
                              2);
                }
            }
        }
    }
    const QJsonObject first = reports(0, 2).front().value("monitor").toArray().at(0).toObject();
    EXPECT_EQ(first.value("variableMonitoring").toArray().at(0).toObject(),
              (QJsonObject{{"id", 1}, {"transaction", false}, {"value", 1}, {"type", "Periodic"}, {"severity", 3}}));
}

TEST_F(Monitoring, ASecondReportWhileOneIsQueuedIsRejected)
{
    makeThreads(false, false);
    QMutex lock;
    QList<_OCPP201_SetMonitoringDataType> seed;
    for (int i = 0; i < 10; ++i) {
        _OCPP201_SetMonitoringResultType r;
        CDb::setOCPP20_MonitoringData(0, r, periodic(1, 5.0f, MONITOR_PERIODIC, QByteArray::number(i).constData()),
                                      seed, &lock);
    }
    MON::loadMonitorLists(0);
    _OCPP201_CMD25_GetMonitoringReportRequest request;
    request.requestId = 7;
    request.componentVariable.emplace_back();
    EXPECT_EQ(MON::getMonitoringReport(0, request), MONITORING_STATUS_ACCEPTED);
    EXPECT_EQ(MON::reportQueueSize(0), 0) << "not before its answer";
    MON::releaseReport(0);
    EXPECT_EQ(MON::reportQueueSize(0), 1) << "ten monitors, one message";
    request.requestId = 8;
    EXPECT_EQ(MON::getMonitoringReport(0, request), MONITORING_STATUS_REJECTED);
    MON::releaseReport(0);
    EXPECT_EQ(MON::reportQueueSize(0), 1);
}

TEST_F(Monitoring, PeriodicAvailabilityEvents)
{
    makeThreads(false, false);
    QMutex lock;
    QList<_OCPP201_SetMonitoringDataType> seed;
    auto store = [&](const _OCPP201_SetMonitoringDataType &m) {
        _OCPP201_SetMonitoringResultType r;
        CDb::setOCPP20_MonitoringData(0, r, m, seed, &lock);
        ASSERT_EQ(r.status, SET_MONITORING_ACCEPTED);
    };
    auto drain = [&] {
        std::vector<std::unique_ptr<_OCPP201_CMD38_NotifyEventRequest>> out;
        while (auto r = writer->util.takeNotifyEvent())
            out.push_back(std::move(r));
        return out;
    };
    auto events = [](const _OCPP201_CMD38_NotifyEventRequest &r) {
        int n = 0;
        while (n < OCPP201_NOTIFY_EVENTS && r.eventData[n].eventId >= 0)
            ++n;
        return n;
    };
    // ticks at which a message was queued
    auto run = [&](int ticks) {
        std::vector<int> at;
        for (int t = 1; t <= ticks; ++t) {
            MON::Timed_VariableMonitoring_Send(*writer);
            if (!drain().empty())
                at.push_back(t);
        }
        return at;
    };

    // nothing: value 0, a negative value, a Delta monitor, evse beyond the guns
    store(periodic(1, 0.0f, MONITOR_PERIODIC, "zero"));
    store(periodic(1, -5.0f, MONITOR_PERIODIC, "negative"));
    store(periodic(1, 3.0f, MONITOR_DELTA));
    MON::loadMonitorLists(0);
    EXPECT_TRUE(run(30).empty());

    store(periodic(1, 10.0f));
    MON::loadMonitorLists(0);
    EXPECT_EQ(run(30), (std::vector<int>{10, 20, 30})) << "every value ticks";
    for (int t = 1; t < 10; ++t)
        MON::Timed_VariableMonitoring_Send(*writer);
    guns.plug(1, 1);
    MON::Timed_VariableMonitoring_Send(*writer);
    std::vector<std::unique_ptr<_OCPP201_CMD38_NotifyEventRequest>> q = drain();
    ASSERT_EQ(q.size(), 1u);
    ASSERT_EQ(events(*q[0]), 1);
    const _OCPP201_EventDataType &e = q[0]->eventData[0];
    EXPECT_EQ(e.trigger, EVENT_TRIGGER_PERIODIC);
    EXPECT_EQ(e.eventNotificationType, EVENT_CUSTOM_MONITOR);
    EXPECT_STREQ(e.actualValue, "Occupied");
    EXPECT_STREQ(e.component.name, "EVSE");
    EXPECT_EQ(e.component.evse.id, 1);
    EXPECT_EQ(e.component.evse.connectorId, 1);
    EXPECT_STREQ(e.variable.name, "AvailabilityState");
    EXPECT_EQ(e.timestamp[std::strlen(e.timestamp) - 1], 'Z');
    EXPECT_EQ(ocpp20_Components[0].EVSE[1].AvailabilityStateLive.intValue.load(), 1);
    guns.plug(1, 0);
    for (int t = 1; t <= 10; ++t)
        MON::Timed_VariableMonitoring_Send(*writer);
    q = drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_STREQ(q[0]->eventData[0].actualValue, "Available");

    // two due in one tick: one message, an eventId for each; the next one higher
    store(periodic(2, 10.0f));
    MON::loadMonitorLists(0);
    for (int t = 1; t < 10; ++t)
        MON::Timed_VariableMonitoring_Send(*writer);
    EXPECT_TRUE(drain().empty());
    MON::Timed_VariableMonitoring_Send(*writer);
    q = drain();
    ASSERT_EQ(q.size(), 1u);
    ASSERT_EQ(events(*q[0]), 2);
    EXPECT_EQ(q[0]->eventData[1].eventId, q[0]->eventData[0].eventId + 1);
    EXPECT_EQ(q[0]->eventData[1].component.evse.id, 2);
    const int id = q[0]->eventData[1].eventId;
    for (int t = 1; t <= 10; ++t)
        MON::Timed_VariableMonitoring_Send(*writer);
    q = drain();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0]->eventData[0].eventId, id + 1);

    // 60,001 is every 6,000 ticks
    ASSERT_TRUE(CDb::deleteAllOCPP20_MonitoringData(seed, &lock));
    store(periodic(1, 60001.0f));
    MON::loadMonitorLists(0);
    EXPECT_EQ(run(12000), (std::vector<int>{6000, 12000}));

    // 25 due together: two messages with all 25 events
    ASSERT_TRUE(CDb::deleteAllOCPP20_MonitoringData(seed, &lock));
    for (int i = 0; i < 25; ++i)
        store(periodic(1 + i % 2, 2.0f, MONITOR_PERIODIC, QByteArray::number(i).constData()));
    MON::loadMonitorLists(0);
    MON::Timed_VariableMonitoring_Send(*writer);
    EXPECT_TRUE(drain().empty());
    MON::Timed_VariableMonitoring_Send(*writer);
    q = drain();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(events(*q[0]) + events(*q[1]), 25);
    EXPECT_EQ(q[0]->tbc, 1);
    EXPECT_EQ(q[1]->tbc, 0);
    EXPECT_EQ(q[1]->seqNo, 1);

    // a removed monitor takes its counter along: the later ones keep their own
    ASSERT_TRUE(CDb::deleteAllOCPP20_MonitoringData(seed, &lock));
    store(periodic(1, 10.0f));
    MON::loadMonitorLists(0);
    const int first = MON::monitors(0).front().id;
    EXPECT_TRUE(run(3).empty());
    ASSERT_EQ(MON::setVariableMonitoring(0, {periodic(2, 10.0f)}).front().status, SET_MONITORING_ACCEPTED);
    EXPECT_TRUE(run(2).empty());
    ASSERT_EQ(MON::clearVariableMonitoring(0, {first}).front().status, CLEAR_MONITORING_ACCEPTED);
    for (int t = 1; t <= 10; ++t) {
        MON::Timed_VariableMonitoring_Send(*writer);
        q = drain();
        if (t == 8) {
            ASSERT_EQ(q.size(), 1u) << "ten ticks after it was set";
            EXPECT_EQ(q[0]->eventData[0].component.evse.id, 2);
        } else {
            EXPECT_TRUE(q.empty()) << t;
        }
    }
}

TEST_F(Monitoring, EveryMessagePassesTheStrictCentralSystem)
{
    e2e::CentralSystem strict;
    ASSERT_NO_FATAL_FAILURE(startStrictCentralSystem(strict));
    ocpp201RegisterBootAndStatus();
    W::setStep(W::RunStep::StatusCheck, nullptr);
    makeThreads(false, true);
    reader->start();
    ASSERT_TRUE(waitUntil([&] { return CSocketUtil::gettNetSignal(0) == 1; }, 10000)) << strict.transcript();
    loginAccepted();

    QString failure;
    const QJsonObject set = strict.call(
        "SetVariableMonitoring",
        QJsonObject{{"setMonitoringData",
                     QJsonArray{entry("EVSE", "AvailabilityState", "Periodic", 2, 5, 1),
                                entry("EVSE", "AvailabilityState", "Periodic", 3, 12, 1),
                                entry("Connector", "Available", "Delta", 1, 0, 2),
                                entry("Nope", "Enabled", "Delta", 1, 0), entry("EVSE", "Power", "Delta", 0.5, 1, 2)}}},
        e2e::kCallWaitMs, &failure);
    EXPECT_EQ(set.value("setMonitoringResult").toArray().size(), 5) << failure.toStdString();
    const QJsonObject cleared =
        strict.call("ClearVariableMonitoring", QJsonObject{{"id", QJsonArray{2, 0, 77}}}, e2e::kCallWaitMs, &failure);
    EXPECT_EQ(cleared.value("clearMonitoringResult").toArray().size(), 3) << failure.toStdString();
    const QJsonObject level =
        strict.call("SetMonitoringLevel", QJsonObject{{"severity", 4}}, e2e::kCallWaitMs, &failure);
    EXPECT_EQ(level.value("status").toString(), "Accepted") << failure.toStdString();
    const QJsonObject base =
        strict.call("SetMonitoringBase", QJsonObject{{"monitoringBase", "All"}}, e2e::kCallWaitMs, &failure);
    EXPECT_EQ(base.value("status").toString(), "Accepted") << failure.toStdString();
    const QJsonObject report =
        strict.call("GetMonitoringReport", QJsonObject{{"requestId", 5}}, e2e::kCallWaitMs, &failure);
    EXPECT_EQ(report.value("status").toString(), "Accepted") << failure.toStdString();
    const QJsonObject notified = strict.waitCall("NotifyMonitoringReport", 10000);
    EXPECT_EQ(notified.value("monitor").toArray().size(), 1) << strict.transcript();

    for (int t = 0; t < 2; ++t)
        MON::Timed_VariableMonitoring_Send(*writer);
    // a queued NotifyEvent goes on the third pass, paced on the station clock
    EXPECT_TRUE(waitUntil(
        [&] {
            clock.advanceMs(200);
            writer->wake();
            return !strict.calls("NotifyEvent").isEmpty();
        },
        10000))
        << strict.transcript();
    const QJsonObject event = strict.waitCall("NotifyEvent", 10000);
    const QJsonObject data = event.value("eventData").toArray().at(0).toObject();
    EXPECT_EQ(data.value("trigger").toString(), "Periodic") << strict.transcript();
    EXPECT_EQ(data.value("eventNotificationType").toString(), "CustomMonitor");
    EXPECT_EQ(data.value("actualValue").toString(), "Available");
    EXPECT_TRUE(strict.complaints().isEmpty()) << strict.complaints().join('\n').toStdString();

    using R = COcpp20PlatFormReadThread;
    for (int a : {OCPP_201_CMD_BootNotification, OCPP_201_CMD_Heartbeat, OCPP_201_CMD_StatusNotification})
        W::setStationEncoder(a, nullptr);
    W::setQueueSender(OCPP_201_CMD_NotifyEvent, nullptr);
    W::setQueueSender(OCPP_201_CMD_SecurityEventNotification, nullptr);
    R::setAnswerHandler(OCPP_201_CMD_BootNotification, nullptr);
}
