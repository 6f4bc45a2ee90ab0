// The customer reports over DataTransfer against the strict central system,
// with the module peer and the charging threads running: the station reports
// of the Qor option (station meters, session status, completed session,
// station status) and the vehicle report of the kyb option, read from the
// energy history, charge records and alarm records held in the SQLite files.
#include "StationLinkFixture.h"

#include "CDb.h"
#include "gun/Charge_RunStopThread.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstddef>
#include <string>

namespace {

const QStringList kStationMeters{"consumedEnergyDailyWh",
                                 "consumedEnergyWh",
                                 "deliveredEnergyDailyWh",
                                 "deliveredEnergyWh",
                                 "inputVoltageV",
                                 "uptime",
                                 "uptimeDaily",
                                 "uptimeCurrent",
                                 "successfulSession",
                                 "successfulSessionDaily",
                                 "sessionCount",
                                 "sessionCountDaily",
                                 "voltageToContactorV",
                                 "voltageAftrContactorV",
                                 "timestamp"};
const QStringList kSessionStatus{
    "connectorId",       "sessionId",         "evId",        "outputVoltageV",    "sessionTimeS",
    "requestedCurrentA", "requestedVoltageV", "signalLevel", "startBatteryLevel", "timestamp"};
const QStringList kSessionComplete{"sessionId", "maxCurrentA", "maxVoltageV", "maxPowerW"};
QStringList stationStatusMembers(bool maintenance)
{
    QStringList m{"errorId", "failureStart", "failureEnd"};
    if (maintenance)
        m << "maintenanceStart"
          << "maintenanceEnd";
    return m << "failureDurationS"
             << "maintenanceDurationS"
             << "failureDurationMonthlyS"
             << "maintenanceDurationMonthlyS"
             << "switchOperationCounter"
             << "currentSetByStationA"
             << "voltageSetByStationV"
             << "fanOK"
             << "doorOpen"
             << "controlModulPowerON"
             << "outputContactorClose"
             << "timestamp";
}

// An object as compact text (members sorted), for comparisons that read well.
std::string js(const QJsonValue &v) { return QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact).toStdString(); }

// Per-connector entries "connector<first>", "connector<first + 1>", ...
QJsonObject entries(int first, std::initializer_list<QJsonValue> values)
{
    QJsonObject o;
    for (const QJsonValue &v : values)
        o.insert(QStringLiteral("connector%1").arg(first++), v);
    return o;
}

qint64 localSecs(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime).toSecsSinceEpoch();
}

// A battery block (state of charge 40 %) with 16-bit values at payload offsets.
QByteArray block(std::initializer_list<std::pair<int, uint16_t>> values)
{
    QByteArray b(90, '\0');
    b[0] = char(40);
    for (const auto &v : values) {
        b[v.first - 17] = char(v.second & 0xFF);
        b[v.first - 16] = char(v.second >> 8);
    }
    return b;
}

// One call the central system handled.
struct Sent {
    QString action;
    QString id;
    QJsonObject params;
    QString messageId() const { return params.value("messageId").toString(); }
    QString label() const { return action == "DataTransfer" ? "DataTransfer:" + messageId() : action; }
    QByteArray data() const { return params.value("data").toString().toUtf8(); }
    QJsonObject json() const { return QJsonDocument::fromJson(data()).object(); }
};

// Statements on one database file of ../db, on the test's own connection.
void sql(const QString &file, const QString &statement, const QVariantList &values = {})
{
    const QString name = QStringLiteral("reports-") + file;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral("../db/") + file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        q.prepare(statement);
        for (const QVariant &v : values)
            q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString() << " " << statement.toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QVariant scalar(const QString &file, const QString &statement, const QVariantList &values = {})
{
    const QString name = QStringLiteral("reports-q-") + file;
    QVariant out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral("../db/") + file);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(statement);
            for (const QVariant &v : values)
                q.addBindValue(v);
            if (q.exec() && q.next())
                out = q.value(0);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

class StationReports : public StationLinkFixture {
protected:
    void SetUp() override
    {
        StationLinkFixture::SetUp();
        // early in the station's day, so the day does not end during the test
        clock.setNowSecs(localSecs(2024, 3, 5, 6, 0, 0));
        vendor = QString::fromUtf8(pileText(0, &_SYS_pile_PARAM::chargePointVendor));
        stopLeavesStopped = true;
    }
    void TearDown() override
    {
        StationLinkFixture::TearDown();
        g_SYS_pileparam[0].use_shelf = 0;
        g_SYS_pileparam[0].kyb_ocpp16_addition = 0;
    }

    QList<Sent> sent(int from = 0) const
    {
        QList<Sent> out;
        const QList<QByteArray> all = peer.lines();
        for (int i = from; i < all.size(); ++i) {
            const QJsonObject o = QJsonDocument::fromJson(all.at(i)).object();
            if (o.value("event").toString() == "call")
                out << Sent{o.value("action").toString(), o.value("id").toString(), o.value("params").toObject()};
        }
        return out;
    }
    QStringList labels(int from) const
    {
        QStringList out;
        for (const Sent &s : sent(from))
            out << s.label();
        return out;
    }
    // The first call with the label from peer line `from` on.
    Sent waitSent(const QString &label, int from)
    {
        Sent found;
        const bool seen = waitUntil([&] {
            for (const Sent &s : sent(from))
                if (s.label() == label) {
                    found = s;
                    return true;
                }
            return false;
        });
        EXPECT_TRUE(seen) << "no " << label.toStdString() << "; sent: " << labels(from).join(' ').toStdString();
        return found;
    }
    // The calls that came right after the first one with the label.
    QStringList after(const QString &label, int from, int count)
    {
        const bool complete = waitUntil([&] {
            const QStringList l = labels(from);
            const int at = l.indexOf(label);
            return at >= 0 && l.size() >= at + 1 + count;
        });
        const QStringList l = labels(from);
        EXPECT_TRUE(complete) << l.join(' ').toStdString();
        const int at = l.indexOf(label);
        return at < 0 ? QStringList() : l.mid(at + 1, count);
    }
    // A report as the customer receives it: a DataTransfer of the station's
    // vendor with a unique id of slot 00 whose data is one JSON object with
    // exactly these members in this order.
    void expectReport(const Sent &s, const QStringList &members)
    {
        EXPECT_EQ(s.action, "DataTransfer");
        EXPECT_EQ(s.params.value("vendorId").toString(), vendor);
        EXPECT_TRUE(s.id.startsWith("00")) << s.id.toStdString();
        const QByteArray data = s.data();
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
        ASSERT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString() << data.toStdString();
        ASSERT_TRUE(doc.isObject()) << data.toStdString();
        QStringList wanted = members;
        wanted.sort();
        EXPECT_EQ(doc.object().keys(), wanted) << data.toStdString();
        int at = -1;
        for (const QString &m : members) {
            const int pos = data.indexOf("\"" + m.toUtf8() + "\":");
            EXPECT_GT(pos, at) << m.toStdString() << " out of order in " << data.toStdString();
            at = pos;
        }
    }
    void trigger(const char *message, int connector = -1)
    {
        QJsonObject p{{"requestedMessage", message}};
        if (connector >= 0)
            p.insert("connectorId", connector);
        ASSERT_EQ(status(call("TriggerMessage", p)), "Accepted") << message;
    }
    // The report that follows a triggered message.
    Sent triggered(const char *message, int connector, const QString &report)
    {
        if (QLatin1String(message) == QLatin1String("StatusNotification"))
            return triggeredStationStatus(connector);
        const int from = peer.lineCount();
        trigger(message, connector);
        return waitSent("DataTransfer:" + report, from);
    }
    // Status notifications and the station status reports that follow each
    // one, from peer line `from` on.
    bool statusWaiting() const
    {
        for (int slot = 0; slot <= moduleGuns; ++slot)
            if (writer->OCPP16_SendSignal_Get(uint8_t(slot), OCPP16_StatusNotification))
                return true;
        return false;
    }
    std::pair<int, int> statusesAndReports(int from) const
    {
        int statuses = 0, reports = 0;
        for (const Sent &s : sent(from)) {
            if (s.action == "StatusNotification")
                ++statuses;
            else if (s.label() == "DataTransfer:stationStatus")
                ++reports;
        }
        return {statuses, reports};
    }
    // A triggered status notification for connector 0 goes out for every
    // gun, each followed by a station status report built when it is sent.
    // Earlier sequences (the login's, a status change's) are let finish
    // first: no status waits to go and every one sent has its report. The
    // last report of this trigger's sequence surely describes the station
    // after the trigger.
    Sent triggeredStationStatus(int connector)
    {
        EXPECT_TRUE(waitUntil([&] {
            const auto counts = statusesAndReports(0);
            return !statusWaiting() && counts.first == counts.second;
        })) << "an earlier status sequence never ended";
        const int from = peer.lineCount();
        trigger("StatusNotification", connector);
        const int expected = connector > 0 ? 1 : moduleGuns;
        Sent last;
        const bool done = waitUntil([&] {
            const auto counts = statusesAndReports(from);
            if (statusWaiting() || counts.first < expected || counts.second != counts.first)
                return false;
            for (const Sent &s : sent(from))
                if (s.label() == "DataTransfer:stationStatus")
                    last = s;
            return true;
        });
        EXPECT_TRUE(done) << "no stationStatus; sent: " << labels(from).join(' ').toStdString();
        return last;
    }
    // A card charge on the gun answered with the transaction id.
    void startCharge(int g, int transactionId)
    {
        script(QStringLiteral(R"({"cmd":"reply","action":"StartTransaction","result":{"transactionId":%1,)"
                              R"("idTagInfo":{"status":"Accepted"}}})")
                   .arg(transactionId)
                   .toUtf8());
        report(g, 0, true);
        swipeCard(g, "CARD-" + QByteArray::number(g));
        ASSERT_TRUE(waitWorkStatus(g, 2)) << "gun " << g << " never charged";
        const QByteArray id = QByteArray::number(transactionId);
        ASSERT_TRUE(waitUntil([&] {
            tick();
            return gun(g)->batchId() == id;
        })) << "no transaction id on gun "
            << g;
    }
    void remoteStop(int transactionId)
    {
        ASSERT_EQ(status(call("RemoteStopTransaction", QJsonObject{{"transactionId", transactionId}})), "Accepted");
    }
    int uploadOf(int g)
    {
        return scalar("chargingHistory.db",
                      "SELECT upload FROM charging_history WHERE Gun_cn = ? ORDER BY id DESC LIMIT 1", {g})
            .toInt();
    }
    static void chargeRecord(int g, const char *start, const char *end, uint32_t from, uint32_t to, int stopType)
    {
        Gun_Data_record r;
        r.Gun_cn = uint8_t(g);
        copyText(r.start_time, start);
        copyText(r.End_Time, end);
        r.start_Energe = from;
        r.Energe_NOW = to;
        r.Stop_Type = uint8_t(stopType);
        r.upload = 1; // reported long ago
        ASSERT_NE(CDb::saveCharge_record(r, 0), 0u);
    }
    static void alarmRow(int id, int g, int type, const char *from, const char *to)
    {
        sql("AlarmRecord.db",
            "INSERT INTO Alarm_History (id, alarmTime, alarmEndTime, gunID, alarmType, alarmACT, alarmCode) "
            "VALUES (?, ?, ?, ?, ?, 1, 12)",
            {id, from, to, g, type});
    }
    static void energyRow(int g, int isFirst, uint32_t value, const char *date)
    {
        sql("DBData.db", "INSERT INTO DBNewData (DC_AC, connectID, isFirst, DBValue, Date) VALUES (0, ?, ?, ?, ?)",
            {g, isFirst, qlonglong(value), date});
    }

    QString vendor;
};

class ThreeGunReports : public StationReports {
public:
    ThreeGunReports() { moduleGuns = 3; }
};

class TwelveConnectorReports : public StationReports {
public:
    TwelveConnectorReports() { moduleGuns = 12; }
};

} // namespace

TEST_F(StationReports, WithBothOptionsOffAFullChargeSendsNoReport)
{
    startStation();
    const int from = peer.lineCount();
    trigger("Heartbeat");
    startCharge(1, 501);
    trigger("MeterValues", 1);
    remoteStop(501);
    waitSent("StopTransaction", from);
    // the hand-off took the answer at once: it waited for nothing else
    EXPECT_TRUE(waitUntil([&] { return uploadOf(1) == 1; })) << "the record was not handed on";
    report(1, 0, false);
    ASSERT_TRUE(waitStatus(1, "Available", from));
    const int last = peer.lineCount();
    trigger("Heartbeat");
    waitSent("Heartbeat", last);
    for (const Sent &s : sent())
        EXPECT_NE(s.action, "DataTransfer") << s.messageId().toStdString();
    for (const QByteArray &l : peer.lines())
        EXPECT_FALSE(l.contains("VehicleMac"));
    expectAllValid();
}

TEST_F(StationReports, EachReportFollowsItsMessage)
{
    g_SYS_pileparam[0].use_shelf = 1;
    startStation();
    int from = peer.lineCount();
    trigger("Heartbeat");
    EXPECT_EQ(after("Heartbeat", from, 1), QStringList{"DataTransfer:stationMeters"});
    expectReport(waitSent("DataTransfer:stationMeters", from), kStationMeters);

    from = peer.lineCount();
    trigger("StatusNotification", 1);
    EXPECT_EQ(after("StatusNotification", from, 1), QStringList{"DataTransfer:stationStatus"});
    expectReport(waitSent("DataTransfer:stationStatus", from), stationStatusMembers(false));

    // the central system's answers to the reports change nothing
    script(R"({"cmd":"reply","action":"DataTransfer","result":{"status":"Rejected","data":"stop sending"}})");
    from = peer.lineCount();
    trigger("MeterValues", 1);
    EXPECT_EQ(after("MeterValues", from, 1), QStringList{"DataTransfer:sessionStatus"});
    const Sent status1 = waitSent("DataTransfer:sessionStatus", from);
    expectReport(status1, kSessionStatus);
    EXPECT_EQ(status1.json().value("connectorId").toInt(), 1);
    script(R"({"cmd":"reply","action":"DataTransfer","result":{"status":"UnknownMessageId"}})");

    // A charge on connector 2: its stored Transaction.Begin sample is
    // replayed on the charge point's slot, and no report follows it.
    from = peer.lineCount();
    startCharge(2, 602);
    gun(2)->updateGunData([](Gun_Data_struct &d) {
        d.MaxCurrent = 1567;
        d.MaxVoltage = 7505;
        d.MaxPowerW = 90000;
    });
    const Sent begin = waitSent("MeterValues", from);
    EXPECT_TRUE(begin.id.startsWith("00")) << "a replayed sample: " << begin.id.toStdString();
    trigger("Heartbeat");
    waitSent("Heartbeat", from);
    const QStringList l = labels(from);
    EXPECT_FALSE(l.mid(l.indexOf("MeterValues"), l.indexOf("Heartbeat") - l.indexOf("MeterValues"))
                     .contains("DataTransfer:sessionStatus"))
        << l.join(' ').toStdString();

    from = peer.lineCount();
    remoteStop(602);
    EXPECT_EQ(after("StopTransaction", from, 2),
              (QStringList{"DataTransfer:sessionStatus", "DataTransfer:sessionComplete"}));
    const Sent status2 = waitSent("DataTransfer:sessionStatus", from);
    expectReport(status2, kSessionStatus);
    EXPECT_EQ(status2.json().value("connectorId").toInt(), 2);
    EXPECT_EQ(status2.json().value("sessionId").toInt(), 602);
    const Sent complete = waitSent("DataTransfer:sessionComplete", from);
    expectReport(complete, kSessionComplete);
    const QJsonObject c = complete.json();
    EXPECT_EQ(c.value("sessionId").toInt(), 602);
    EXPECT_EQ(c.value("maxCurrentA").toInt(), 156);
    EXPECT_EQ(c.value("maxVoltageV").toInt(), 750);
    EXPECT_EQ(c.value("maxPowerW").toInt(), 90000);

    // every report counted once, the link kept, the central system's answers left unanswered
    int sessionStatus = 0, meterValuesOfConnectors = 0, stops = 0;
    for (const Sent &s : sent()) {
        sessionStatus += s.label() == "DataTransfer:sessionStatus";
        meterValuesOfConnectors += s.action == "MeterValues" && !s.id.startsWith("00");
        stops += s.action == "StopTransaction";
    }
    EXPECT_EQ(sessionStatus, meterValuesOfConnectors + stops);
    EXPECT_EQ(waitEvent("disconnect", QString(), 0, 10), -1);
    from = peer.lineCount();
    trigger("Heartbeat");
    EXPECT_EQ(after("Heartbeat", from, 1), QStringList{"DataTransfer:stationMeters"});
    expectAllValid();
}

TEST_F(StationReports, StationMetersFromTheEnergyHistoryTheChargeRecordsAndTheModule)
{
    // gun 1 has its first register of today and an older first-ever one;
    // gun 2 only a first-ever one: it gets today's row with its register
    energyRow(1, 1, 100000, "2024-03-01");
    energyRow(1, 0, 240000, "2024-03-05");
    energyRow(2, 1, 200000, "2024-03-02");
    chargeRecord(1, "2024-03-05T08:00:00", "2024-03-05T09:00:00", 1000, 6000, 1);
    chargeRecord(1, "2024-03-05T10:00:00", "2024-03-05T10:30:00", 6000, 8000, 0);
    chargeRecord(1, "2024-03-04T10:00:00", "2024-03-04T12:00:00", 0, 10000, 1);
    chargeRecord(2, "2024-03-05T11:00:00", "2024-03-05T11:15:00", 500, 1500, 2);
    g_SYS_pileparam[0].use_shelf = 1;
    startStation();
    setModuleValues(1, 7505, 0, 250000, block({{75, 7432}, {93, 398}}));
    setModuleValues(2, 3999, 0, 250000, block({{75, 3000}, {93, 111}}));
    ASSERT_TRUE(
        waitUntil([&] { return gun(1)->gunDataCopy().R_Voltage == 7505 && gun(2)->gunDataCopy().R_Voltage == 3999; }));
    // a charge running for 1 h 2 min 3 s on gun 2
    gun(2)->updateGunData([](Gun_Data_struct &d) {
        d.Charging_Time[0] = 1;
        d.Charging_Time[1] = 2;
        d.Charging_Time[2] = 3;
    });

    const QJsonObject m = triggered("Heartbeat", -1, "stationMeters").json();
    EXPECT_EQ(m.value("consumedEnergyDailyWh").toInt(), 10000);
    EXPECT_EQ(m.value("consumedEnergyWh").toInt(), 150000 + 50000);
    EXPECT_EQ(scalar("DBData.db", "SELECT DBValue FROM DBNewData WHERE connectID = 2 AND Date = '2024-03-05'").toInt(),
              250000);
    EXPECT_EQ(js(m.value("deliveredEnergyDailyWh")), js(entries(1, {7000, 1000})));
    EXPECT_EQ(js(m.value("deliveredEnergyWh")), js(entries(1, {17000, 1000})));
    EXPECT_EQ(m.value("inputVoltageV").toInt(), 398);
    EXPECT_EQ(m.value("uptime").toInt(), 3600 + 1800 + 7200 + 900);
    EXPECT_EQ(m.value("uptimeDaily").toInt(), 3600 + 1800 + 900);
    EXPECT_EQ(m.value("uptimeCurrent").toInt(), 3723);
    EXPECT_EQ(js(m.value("successfulSession")), js(entries(1, {2, 1})));
    EXPECT_EQ(js(m.value("successfulSessionDaily")), js(entries(1, {1, 1})));
    EXPECT_EQ(js(m.value("sessionCount")), js(entries(1, {3, 1})));
    EXPECT_EQ(js(m.value("sessionCountDaily")), js(entries(1, {2, 1})));
    EXPECT_EQ(js(m.value("voltageToContactorV")), js(entries(1, {743, 300})));
    EXPECT_EQ(js(m.value("voltageAftrContactorV")), js(entries(1, {750, 399})));
    const QString time = m.value("timestamp").toString();
    EXPECT_TRUE(time.startsWith("2024-03-05T") && time.size() == 19) << time.toStdString();

    // the next report finds gun 2's row of today: its register moved on by 1500 Wh
    setModuleValues(2, 3999, 0, 251500, block({{75, 3000}}));
    ASSERT_TRUE(waitUntil([&] { return gun(2)->gunDataCopy().R_MeterEnergy == 251500; }));
    const QJsonObject next = triggered("Heartbeat", -1, "stationMeters").json();
    EXPECT_EQ(next.value("consumedEnergyDailyWh").toInt(), 10000 + 1500);
    EXPECT_EQ(next.value("consumedEnergyWh").toInt(), 150000 + 51500);
    expectAllValid();
}

TEST_F(StationReports, StationStatusCarriesEachConnectorsOwnAlarms)
{
    alarmRow(1, 1, 0, "2024-02-20 10:00:00", "2024-02-20 10:05:00");
    alarmRow(2, 2, 0, "2024-03-02 09:00:00", "2024-03-02 09:01:40");
    alarmRow(3, 1, 0, "2024-03-01 08:00:00", "2024-03-01 08:10:00");
    g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_Cur = 2505;
    g_SYS_pileparam[0].use_shelf = 1;
    startStation();
    const int signalOffset = int(offsetof(Gun_Data_struct, R_SignalBits) - offsetof(Gun_Data_struct, R_BMS_Block)) + 17;
    setModuleValues(1, 0, 0, 250000, block({{73, 7000}, {81, 0x0003}}));
    setModuleValues(2, 0, 0, 250000, block({{73, 5000}, {81, 0x0002}, {signalOffset, 0x0040}}));
    ASSERT_TRUE(waitUntil([&] { return gun(2)->gunDataCopy().R_SignalBits == 0x40; }));
    // gun 1's block too: the module reports the guns one after the other
    ASSERT_TRUE(waitUntil([&] {
        const Gun_Data_struct d = gun(1)->gunDataCopy();
        return d.R_BMS_Block[73 - 17] == (7000 & 0xFF) && d.R_BMS_Block[74 - 17] == (7000 >> 8)
               && d.R_BMS_Block[81 - 17] == 0x03;
    }));

    const Sent first = triggered("StatusNotification", 0, "stationStatus");
    expectReport(first, stationStatusMembers(false));
    const QJsonObject s = first.json();
    EXPECT_EQ(s.value("errorId").toInt(), 3);
    // entry 0 is the representative gun's, gun 1 without a fault
    EXPECT_EQ(js(s.value("failureStart")),
              js(entries(0, {"2024-03-01T08:00:00", "2024-03-01T08:00:00", "2024-03-02T09:00:00"})));
    EXPECT_EQ(js(s.value("failureEnd")),
              js(entries(0, {"2024-03-01T08:10:00", "2024-03-01T08:10:00", "2024-03-02T09:01:40"})));
    EXPECT_EQ(js(s.value("failureDurationS")), js(entries(0, {900, 900, 100})));
    EXPECT_EQ(js(s.value("failureDurationMonthlyS")), js(entries(0, {600, 600, 100})));
    EXPECT_EQ(js(s.value("maintenanceDurationS")), js(entries(0, {0, 0, 0})));
    EXPECT_EQ(s.value("switchOperationCounter").toInt(), 0);
    EXPECT_EQ(s.value("currentSetByStationA").toInt(), 250);
    EXPECT_EQ(s.value("voltageSetByStationV").toInt(), 700);
    EXPECT_EQ(s.value("fanOK").toString(), "false");
    EXPECT_EQ(s.value("doorOpen").toString(), "false");
    EXPECT_EQ(s.value("controlModulPowerON").toString(), "true");
    EXPECT_EQ(s.value("outputContactorClose").toString(), "true");

    // a maintenance alarm of gun 2 gives entries only where it stands: for
    // connector 2, and for the station once a fault on gun 2 makes it the
    // gun the station-wide members describe
    alarmRow(4, 2, 1, "2024-03-03 10:00:00", "2024-03-03 10:00:30");
    const QJsonObject m = triggered("StatusNotification", 0, "stationStatus").json();
    EXPECT_EQ(js(m.value("maintenanceStart")), js(entries(2, {"2024-03-03T10:00:00"})));
    EXPECT_EQ(js(m.value("maintenanceEnd")), js(entries(2, {"2024-03-03T10:00:30"})));
    EXPECT_EQ(js(m.value("maintenanceDurationS")), js(entries(0, {0, 0, 30})));
    report(2, 6, false, 77);
    ASSERT_TRUE(waitUntil([&] { return gun(2)->gunDataCopy().Fault_Code == 77; }));
    const Sent second = triggered("StatusNotification", 0, "stationStatus");
    expectReport(second, stationStatusMembers(true));
    const QJsonObject t = second.json();
    EXPECT_EQ(js(t.value("maintenanceStart")),
              js(QJsonObject{{"connector0", "2024-03-03T10:00:00"}, {"connector2", "2024-03-03T10:00:00"}}));
    EXPECT_EQ(js(t.value("maintenanceDurationS")), js(entries(0, {30, 0, 30})));
    EXPECT_EQ(t.value("failureStart").toObject().value("connector1").toString(), "2024-03-01T08:00:00");
    EXPECT_EQ(t.value("voltageSetByStationV").toInt(), 500);
    EXPECT_EQ(t.value("doorOpen").toString(), "true");
    EXPECT_EQ(t.value("controlModulPowerON").toString(), "false");
    EXPECT_EQ(t.value("outputContactorClose").toString(), "true");
    EXPECT_EQ(t.value("currentSetByStationA").toInt(), 250) << "always gun 1's limit";
    expectAllValid();
}

TEST_F(StationReports, SessionStatusFollowsTheGun)
{
    g_SYS_pileparam[0].use_shelf = 1;
    startStation();
    setModuleValues(1, 7505, 0, 250000, block({{42, 4005}, {44, 1234}}));
    startCharge(1, 7001);
    gun(1)->updateGunData([](Gun_Data_struct &d) { copyText(d.R_VIN, "LSVAB4187E21234567"); });
    report(2, 0, true);

    const QJsonObject charging = triggered("MeterValues", 1, "sessionStatus").json();
    EXPECT_EQ(charging.value("connectorId").toInt(), 1);
    EXPECT_EQ(charging.value("sessionId").toInt(), 7001);
    EXPECT_EQ(charging.value("evId").toString(), "LSVAB4187E2123456") << "an 18-character VIN is cut to 17";
    EXPECT_EQ(charging.value("outputVoltageV").toInt(), 750);
    EXPECT_EQ(charging.value("requestedVoltageV").toInt(), 400);
    EXPECT_EQ(charging.value("requestedCurrentA").toInt(), 123);
    EXPECT_EQ(charging.value("startBatteryLevel").toInt(), 40);
    EXPECT_EQ(charging.value("signalLevel").toInt(), 6);
    EXPECT_EQ(triggered("MeterValues", 2, "sessionStatus").json().value("signalLevel").toInt(), 9) << "plugged, idle";
    report(2, 0, false);
    const QJsonObject unplugged = triggered("MeterValues", 2, "sessionStatus").json();
    EXPECT_EQ(unplugged.value("signalLevel").toInt(), 12);
    EXPECT_EQ(unplugged.value("sessionId").toInt(), 0);
    EXPECT_EQ(unplugged.value("evId").toString(), "");
    expectAllValid();
}

TEST_F(TwelveConnectorReports, ReportsOfTwelveConnectorsGoWhole)
{
    for (int g = 1; g <= 12; ++g)
        alarmRow(g, g, 0, "2024-03-01 08:00:00", "2024-03-01 08:10:00");
    g_SYS_pileparam[0].use_shelf = 1;
    startStation();
    for (const auto &c : {std::make_pair("Heartbeat", QStringLiteral("stationMeters")),
                          std::make_pair("StatusNotification", QStringLiteral("stationStatus"))}) {
        const Sent s = triggered(c.first, c.first == QLatin1String("Heartbeat") ? -1 : 0, c.second);
        expectReport(s, c.second == "stationMeters" ? kStationMeters : stationStatusMembers(false));
        EXPECT_GT(s.data().size(), 900) << c.second.toStdString();
        const QJsonObject o = s.json();
        const QString perConnector = c.second == "stationMeters" ? "sessionCount" : "failureStart";
        const QJsonObject entries = o.value(perConnector).toObject();
        EXPECT_EQ(entries.size(), c.second == "stationMeters" ? 12 : 13) << c.second.toStdString();
        EXPECT_TRUE(entries.contains("connector12"));
    }
    expectAllValid();
}

TEST_F(ThreeGunReports, VehicleReportsFollowTheStartAndTheStop)
{
    g_SYS_pileparam[0].kyb_ocpp16_addition = 1;
    vehicleId = "AA:BB:CC:DD:EE:FF";
    startStation();
    clock.setNowSecs(localSecs(2024, 3, 1, 10, 0, 0));
    clock.hold(true);
    int from = peer.lineCount();
    startCharge(3, 8123);
    EXPECT_EQ(after("StartTransaction", from, 1), QStringList{"DataTransfer:VehicleMac"});
    const Sent start = waitSent("DataTransfer:VehicleMac", from);
    EXPECT_EQ(start.params.value("vendorId").toString(), vendor);
    EXPECT_TRUE(start.id.startsWith("00")) << start.id.toStdString();
    expectReport(start, {"Mac", "connectorID", "transactionId"});
    EXPECT_EQ(js(start.json()),
              js(QJsonObject{{"Mac", "MAC:AABBCCDDEEFF"}, {"connectorID", 3}, {"transactionId", "8123"}}));

    setModuleValues(3, 4000, 100, 262500);
    // The charging loop's passes keep their 50 ms on the clock: once the
    // module reported the values, one second lets the next pass take them.
    ASSERT_TRUE(waitUntil([&] { return gun(3)->gunDataCopy().R_MeterEnergy == 262500; }));
    clock.advanceSecs(1);
    ASSERT_TRUE(waitUntil([&] { return gun(3)->chargeRecordCopy().Energe_NOW == 262500; }));
    clock.setNowSecs(localSecs(2024, 3, 1, 11, 30, 5));
    for (int i = 0; i < 5; ++i)
        CDb::DequeueLogDataAndInsertLogDb();
    from = peer.lineCount();
    remoteStop(8123);
    // the hand-off returns (and the record is marked delivered) only once the stop report is out
    ASSERT_TRUE(waitUntil([&] { return uploadOf(3) == 1; }));
    for (int i = 0; i < 5; ++i)
        CDb::DequeueLogDataAndInsertLogDb();
    EXPECT_EQ(scalar("log.db", "SELECT count(*) FROM Platform WHERE Section = 'EncodeJson/Cmd/06' "
                               "AND KeyVal LIKE '%VehicleMac%' AND KeyVal LIKE '%endenergy%'")
                  .toInt(),
              1);
    clock.hold(false);
    EXPECT_EQ(after("StopTransaction", from, 1), QStringList{"DataTransfer:VehicleMac"});
    const Sent stop = waitSent("DataTransfer:VehicleMac", from);
    expectReport(stop, {"Mac", "connectorID", "startenergy", "endenergy", "starttime", "endtime", "transactionId",
                        "stopReason"});
    EXPECT_EQ(js(stop.json()), js(QJsonObject{{"Mac", "MAC:AABBCCDDEEFF"},
                                              {"connectorID", 3},
                                              {"startenergy", "250000"},
                                              {"endenergy", "262500"},
                                              {"starttime", "2024-03-01T02:00:00.000Z"},
                                              {"endtime", "2024-03-01T03:30:05.000Z"},
                                              {"transactionId", "8123"},
                                              {"stopReason", "Remote"}}));
    EXPECT_FALSE(labels(0).contains("DataTransfer:stationMeters")) << "the station reports have their own option";
    expectAllValid();
}
