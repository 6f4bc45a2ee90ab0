// A restart while the database folder refuses writes (read-only after
// file-system errors, a wrong owner), through the file layer that opens the
// files read-only as SQLite does there, with the OCPP 2.0.1 client: the
// transaction a power cut left open ends at once with its Ended event and
// the module's register; the closed record, its upload mark and the end of
// the transaction are stored once the folder takes writes, and the next
// start sends nothing again; a transaction whose events the store never
// took ends as its charge record and the module tell it. Start-up's
// damaged-file events reach this client with the names of the files.
#include "StrictLinkFixture.h"

#include "CDb.h"
#include "CDb_txevent201.h"
#include "COcpp201Util.h"
#include "COcppSchema.h"
#include "CSocketUtil.h"
#include "CcmModulePeer.h"
#include "ChargeThreadsTeardown.h"
#include "FullDiskVfs.h"
#include "ModuleLinkUp.h"
#include "Ocpp201ChargingClient.h"
#include "Ocpp201Components.h"
#include "Ocpp201Transactions.h"
#include "Ocpp201TxEventPack.h"
#include "PowerCutLeftovers.h"
#include "WritableAgain.h"
#include "clients/ChargingClients.h"
#include "gun/ChargeCodes.h"
#include "gun/Charge_RunStopThread.h"
#include "gun/ChargingPileSettings.h"
#include "record/ChargeBatchWriter.h"
#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "records/ThreadSlots.h"
#include "runtime/SecurityEvents.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <QThread>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <thread>

using testsupport::CcmModulePeer;
using testsupport::FullDiskVfs;
using testsupport::ScopedReadOnly;

namespace {

QJsonArray frame(const QByteArray &text) { return QJsonDocument::fromJson(text).array(); }

bool validSecurityEvent(const QByteArray &payload)
{
    return COcppSchema::check(ocpp::OcppVersion::V201, "SecurityEventNotification", ocpp::SchemaKind::Request, payload)
        .valid();
}

// One value of the charge history, read through a connection of its own.
int history(const QByteArray &sql)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("history201"));
    db.setDatabaseName(QStringLiteral("../db/chargingHistory.db"));
    int value = -1;
    if (db.open()) {
        QSqlQuery q(db);
        if (q.exec(QString::fromLatin1(sql)) && q.next())
            value = q.value(0).toInt();
        q.finish();
        db.close();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("history201"));
    return value;
}

// Empties the tables a case of a table fills.
void clearTransactionTables()
{
    DbSession s(CDb::ocppchargingHistoryDb);
    QSqlQuery q(s.db());
    for (const char *table : {"charging_history", "Ocpp201TxOpen", "Ocpp201TxEventQueue", "Ocpp201TxSeqNo"})
        q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
}

// A transaction whose Started event the central system answered before the
// power cut: the store knows it as open and holds none of its events.
::testing::AssertionResult startAnswered(const QString &transactionId)
{
    TxEvent201Row started;
    started.eventType = TxEvent201Row::STARTED;
    started.gun = 1;
    started.transactionId = transactionId;
    started.seqNo = 0;
    started.event = "started";
    if (!CDbTxEvent201::save(0, started) || !CDbTxEvent201::remove(0, transactionId, 0))
        return ::testing::AssertionFailure() << "the start of " << transactionId.toStdString() << " was not stored";
    return ::testing::AssertionSuccess();
}

// The Ended event of `transactionId` on EVSE 1, stored and not yet answered.
::testing::AssertionResult endedStored(const char *transactionId, int seqNo, int triggerReason, const char *timestamp)
{
    _OCPP201_CMD60_TransactionEventRequest e;
    e.eventType = chargecodes::TX_EVENT_ENDED;
    e.triggerReason = triggerReason;
    e.seqNo = seqNo;
    e.evseId = 1;
    e.connectorId = 1;
    e.stoppedReason = chargecodes::TX_REASON_REMOTE;
    qstrncpy(e.transactionId, transactionId, sizeof e.transactionId);
    qstrncpy(e.timestamp, timestamp, sizeof e.timestamp);
    TxEvent201Row row;
    row.eventType = TxEvent201Row::ENDED;
    row.gun = 1;
    row.transactionId = QLatin1String(transactionId);
    row.seqNo = e.seqNo;
    row.event = ocpp201txpack::pack(e);
    if (!CDbTxEvent201::save(0, row))
        return ::testing::AssertionFailure() << "the Ended event of " << transactionId << " was not stored";
    return ::testing::AssertionSuccess();
}

class ReadOnlyRestart201 : public LinkFixture {
protected:
    void SetUp() override
    {
        FullDiskVfs::install();
        LinkFixture::SetUp();
        CDb::initAllDb();
        for (int g = 0; g <= 2; ++g) {
            auto *t = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
            Charge_RunStop_Thread[gunIndex(0, g)] = t;
            registerGunRuntime(0, g, GunRuntime{&t->str_Gun_Data, &t->Charge_DATA, t->TransactionId201});
        }
        makeThreads(false, false);
        COcpp20PlatFormWriteThread::setRecordMarker(nullptr); // the real record and row
        queueSender(OCPP_201_CMD_TransactionEvent, [](COcpp20PlatFormWriteThread &w) { return w.encodeSendBuf60(); });
        COcpp20PlatFormReadThread::setAnswerHandler(OCPP_201_CMD_TransactionEvent, ocpp201tx::handleRecvBuf60);
        _OCPP201_CV_Component_DataType &dm = ocpp20_Components[0];
        dm.SampledDataCtrlr.Enabled.boolValue = 1;
        dm.SampledDataCtrlr.Available.boolValue = 1;
        ocpp201SetText(dm.SampledDataCtrlr.TxEndedMeasurands, "Energy.Active.Import.Register");
        client = std::make_unique<Ocpp201ChargingClient>(*writer);
        ChargingClients::setOcpp201(0, client.get());
    }
    void TearDown() override
    {
        testsupport::writableAgain();
        leftOverLog.release();
        ChargingClients::setOcpp201(0, nullptr);
        COcpp20PlatFormReadThread::setAnswerHandler(OCPP_201_CMD_TransactionEvent, nullptr);
        LinkFixture::TearDown();
        client.reset();
        testsupport::deleteChargeThreads(0);
        ocpp20_Components[0].setDefaults();
    }
    Charge_RunStopThread *gun(int g) { return chargeThread(0, g); }
    // Every CALL gets an empty CALLRESULT.
    static QByteArray answer(const QByteArray &text)
    {
        const QJsonArray f = frame(text);
        if (f.at(0).toInt() != 2)
            return QByteArray();
        return "[3,\"" + f.at(1).toString().toUtf8() + "\",{}]";
    }
    std::vector<QJsonObject> sentEvents()
    {
        std::vector<QJsonObject> out;
        for (const auto &f : cs.textFrames())
            if (frame(f.payload).at(2).toString() == QLatin1String("TransactionEvent"))
                out.push_back(frame(f.payload).at(3).toObject());
        return out;
    }
    std::unique_ptr<Ocpp201ChargingClient> client;
    // The process killed by the power cut leaves the write-ahead log of the
    // charge history beside it.
    testsupport::LeftOverWriteAheadLog leftOverLog{QStringLiteral("powercut201")};
};

} // namespace

TEST_F(ReadOnlyRestart201, TheTransactionTheRestartEndsGetsItsEndedEventAtOnceAndItsRowsOnceWritable)
{
    // as the power cut left it: transaction "tx-ro" open, its charge running
    ASSERT_TRUE(startAnswered(QStringLiteral("tx-ro"))); // answered before the cut
    Gun_Data_record r = testsupport::chargeLeftRunning("tx-ro", "2024-03-01T15:00:00", "2024-03-01T15:30:00");
    const uint32_t id = CDb::saveCharge_record(r, 0);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(leftOverLog.leave());
    DbSession::closeThreadConnections();

    {
        ScopedReadOnly readOnly;
        writer->restoreTransactionEvents(); // the restarted client's start
        ASSERT_EQ(writer->transactionOpenAtStart(1), QByteArray("tx-ro"));
        const qint64 restartAt = clock.nowMs();
        testsupport::restartEndsChargeAt(*gun(1), 5900);
        EXPECT_EQ(CDb::heldCharge_records(), 1) << "the closed record is held";

        cs.serve(&ReadOnlyRestart201::answer);
        connectReader();
        loginAccepted();
        writer->start();
        writer->wake();
        ASSERT_TRUE(waitUntil([&] { return writer->transactionEventQueueSize() == 0 && !sentEvents().empty(); }, 20000))
            << "the Ended event goes while the folder refuses writes";
        const std::vector<QJsonObject> sent = sentEvents();
        ASSERT_EQ(sent.size(), 1u);
        const QJsonObject &ended = sent.front();
        EXPECT_EQ(ended.value("eventType").toString(), QStringLiteral("Ended"));
        EXPECT_EQ(ended.value("seqNo").toInt(), 1);
        EXPECT_EQ(ended.value("timestamp").toString(),
                  QDateTime::fromMSecsSinceEpoch(restartAt, Qt::UTC).toString("yyyy-MM-ddThh:mm:ssZ"))
            << "the restart's time";
        EXPECT_EQ(ended.value("transactionInfo").toObject().value("transactionId").toString(), QStringLiteral("tx-ro"));
        EXPECT_EQ(ended.value("transactionInfo").toObject().value("stoppedReason").toString(),
                  QStringLiteral("PowerLoss"));
        double endValue = -1;
        for (const QJsonValue mv : ended.value("meterValue").toArray())
            for (const QJsonValue sv : mv.toObject().value("sampledValue").toArray())
                if (sv.toObject().value("context").toString() == QLatin1String("Transaction.End")
                    && sv.toObject().value("location").toString() == QLatin1String("Outlet"))
                    endValue = sv.toObject().value("value").toDouble();
        EXPECT_EQ(endValue, 5900.0) << "the module's register";
        EXPECT_EQ(history("SELECT charging_flag FROM charging_history"), 1) << "nothing written while refused";
    }

    EXPECT_EQ(CDb::flushHeldWrites(), 0) << "the pile thread's turn once the folder takes writes";
    EXPECT_EQ(history("SELECT charging_flag FROM charging_history"), 0);
    EXPECT_EQ(history("SELECT upload FROM charging_history"), 1);
    EXPECT_EQ(history("SELECT Energe_NOW FROM charging_history"), 5900);
    EXPECT_EQ(history("SELECT count(*) FROM Ocpp201TxOpen"), 0);
    EXPECT_EQ(history("SELECT count(*) FROM Ocpp201TxEventQueue"), 0);

    // the next start finds nothing open and nothing to send
    COcpp20PlatFormWriteThread restarted(0, QStringLiteral("restarted"), nullptr, false);
    restarted.restoreTransactionEvents();
    EXPECT_TRUE(restarted.transactionOpenAtStart(1).isEmpty());
    EXPECT_EQ(restarted.transactionEventQueueSize(), 0);
}

// The cases share one process, and with it the record writer a charging gun
// hands its running record to (written a second later): a case ended while
// its gun charged charge 1 must not have that record written over the next
// case's charge 1.
TEST_F(ReadOnlyRestart201, ARunningRecordAnEarlierCaseHandedOnNeverReachesTheNextCase)
{
    Gun_Data_record running =
        testsupport::chargeLeftRunning("tx-earlier", "2024-03-01T08:00:00", "2024-03-01T08:10:00");
    running.id = 1;
    ASSERT_EQ(ChargeBatchWriter::post(0, running), 1u);
    TearDown();
    SetUp();

    Gun_Data_record closed = testsupport::chargeLeftRunning("tx-next", "2024-03-01T09:00:00", "2024-03-01T09:30:00");
    closed.charging_flag = 0;
    ASSERT_EQ(CDb::saveCharge_record(closed, 0), 1u);
    ChargeBatchWriter::flush(); // the writer's round, whenever it comes
    EXPECT_EQ(history("SELECT charging_flag FROM charging_history WHERE id = 1"), 0);
    EXPECT_EQ(history("SELECT count(*) FROM charging_history WHERE BatchID = 'tx-next'"), 1);
}

// The damaged-file events start-up raises before the client exists reach it
// with the name of each file, in a message the schema takes.
TEST_F(ReadOnlyRestart201, DamagedFilesReachTheClientAsEventsNamingThem)
{
    DbSession::closeThreadConnections();
    const char *const damaged[] = {"chargingHistory.db", "ocpp16_metervalue.db"};
    for (const char *file : damaged)
        ASSERT_TRUE(tree->writeFile(QStringLiteral("../db/") + QLatin1String(file), QByteArray(8192, 'x')));
    while (writer->util.securityEventQueueSize() > 0) {
        _OCPP201_CMD49_SecurityEventNotificationRequest e;
        writer->util.takeSecurityEvent(e);
    }
    ASSERT_EQ(CDb::setAsideDamagedFiles().size(), 2);

    _OCPP201_CMD49_SecurityEventNotificationRequest e;
    for (const char *file : damaged) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(writer->util.takeSecurityEvent(e));
        EXPECT_STREQ(e.type, "DatabaseDamaged");
        const QString prefix = QLatin1String(file) + QStringLiteral(" damaged, set aside as ") + QLatin1String(file)
                               + QStringLiteral(".damaged-");
        EXPECT_TRUE(QString::fromUtf8(e.techInfo).startsWith(prefix)) << e.techInfo;
        const QByteArray payload = COcpp201Util::encodeJson49(e);
        EXPECT_TRUE(payload.contains("\"techInfo\"")) << payload.constData();
        EXPECT_TRUE(validSecurityEvent(payload)) << payload.constData();
    }
    EXPECT_FALSE(writer->util.takeSecurityEvent(e));
}

// The transaction a power cut left open ends with its Ended event behind the
// Updated events it had queued: trigger AbnormalCondition, the reason given,
// the same transaction and the next seqNo; a second call, or one naming
// another transaction, queues nothing.
TEST_F(ReadOnlyRestart201, TheEndAfterARestartFollowsTheQueuedUpdatesOfItsTransaction)
{
    ASSERT_TRUE(startAnswered(QStringLiteral("tx-pl"))); // answered before the cut
    for (int seqNo : {1, 2}) {
        _OCPP201_CMD60_TransactionEventRequest u;
        u.eventType = chargecodes::TX_EVENT_UPDATED;
        u.triggerReason = chargecodes::TRIGGER_METER_VALUE_PERIODIC;
        u.seqNo = seqNo;
        u.evseId = 1;
        u.connectorId = 1;
        u.chargingState = chargecodes::TX_STATE_CHARGING;
        qstrncpy(u.transactionId, "tx-pl", sizeof u.transactionId);
        qstrncpy(u.timestamp, qPrintable(QStringLiteral("2024-03-01T15:0%1:00Z").arg(seqNo)), sizeof u.timestamp);
        TxEvent201Row row;
        row.eventType = chargecodes::TX_EVENT_UPDATED;
        row.gun = 1;
        row.transactionId = QStringLiteral("tx-pl");
        row.seqNo = seqNo;
        row.event = ocpp201txpack::pack(u);
        ASSERT_TRUE(CDbTxEvent201::save(0, row));
    }

    writer->restoreTransactionEvents();
    ASSERT_EQ(writer->transactionOpenAtStart(1), QByteArray("tx-pl"));
    ASSERT_EQ(writer->transactionEventQueueSize(), 2);
    writer->endTransactionAfterRestart(1, "tx-other", chargecodes::TX_REASON_POWER_LOSS,
                                       chargecodes::TX_STATE_EV_CONNECTED, 0);
    EXPECT_EQ(writer->transactionEventQueueSize(), 2) << "another transaction is not the open one";
    writer->endTransactionAfterRestart(1, "tx-pl", chargecodes::TX_REASON_POWER_LOSS,
                                       chargecodes::TX_STATE_EV_CONNECTED, 0);
    writer->endTransactionAfterRestart(1, "tx-pl", chargecodes::TX_REASON_POWER_LOSS,
                                       chargecodes::TX_STATE_EV_CONNECTED, 0);
    EXPECT_EQ(writer->transactionEventQueueSize(), 3) << "ended once";
    EXPECT_TRUE(writer->transactionOpenAtStart(1).isEmpty());

    cs.serve(&ReadOnlyRestart201::answer);
    connectReader();
    loginAccepted();
    writer->start();
    writer->wake();
    ASSERT_TRUE(waitUntil([&] { return writer->transactionEventQueueSize() == 0 && sentEvents().size() == 3; }, 20000));
    const std::vector<QJsonObject> sent = sentEvents();
    ASSERT_EQ(sent.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[size_t(i)].value("seqNo").toInt(), i + 1);
        EXPECT_EQ(sent[size_t(i)].value("transactionInfo").toObject().value("transactionId").toString(),
                  QStringLiteral("tx-pl"));
    }
    EXPECT_EQ(sent[0].value("eventType").toString(), QStringLiteral("Updated"));
    EXPECT_EQ(sent[1].value("eventType").toString(), QStringLiteral("Updated"));
    const QJsonObject &ended = sent[2];
    EXPECT_EQ(ended.value("eventType").toString(), QStringLiteral("Ended"));
    EXPECT_EQ(ended.value("triggerReason").toString(), QStringLiteral("AbnormalCondition"));
    EXPECT_EQ(ended.value("transactionInfo").toObject().value("stoppedReason").toString(), QStringLiteral("PowerLoss"));
    EXPECT_EQ(ended.value("evse").toObject().value("id").toInt(), 1);
}

// The restart ends the transaction a cut charge's record names when the
// event store does not: once, and never beside the end the store or the
// central system already has.
TEST_F(ReadOnlyRestart201, TheRecordOfACutChargeEndsItsTransactionWhenTheStoreLostIt)
{
    struct Case {
        const char *name;
        uint8_t upload; // the record's mark
        const char *open; // the transaction the store knows open ("" none)
        bool endedStored; // the store holds the record's Ended event, not yet sent
        QStringList ended; // the Ended events queued after the restart
    };
    const Case cases[] = {
        {"the store lost the transaction", 2, "", false, {"tx-rec"}},
        {"the store knows it open", 2, "tx-rec", false, {"tx-rec"}},
        {"its Ended event is stored", 2, "", true, {"tx-rec"}},
        {"its Ended event was answered", 1, "", false, {}},
        {"another one is open", 2, "tx-old", false, {"tx-old", "tx-rec"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearTransactionTables();
        if (*c.open) {
            ASSERT_TRUE(startAnswered(QLatin1String(c.open)));
        }
        if (c.endedStored) {
            ASSERT_TRUE(endedStored("tx-rec", 4, chargecodes::TRIGGER_CHARGING_STATE, "2024-03-01T15:20:00Z"));
        }
        Gun_Data_record r = testsupport::chargeLeftRunning("tx-rec", "2024-03-01T15:00:00", "2024-03-01T15:30:00");
        r.upload = c.upload;
        ASSERT_NE(CDb::saveCharge_record(r, 0), 0u);

        COcpp20PlatFormWriteThread restarted(0, QStringLiteral("restarted"), nullptr, false);
        Ocpp201ChargingClient restartedClient(restarted);
        ChargingClients::setOcpp201(0, &restartedClient);
        restarted.restoreTransactionEvents();
        testsupport::restartEndsChargeAt(*gun(1), 5900);
        ChargingClients::setOcpp201(0, client.get());
        QStringList ended;
        for (const auto &e : restarted.queuedTransactionEvents())
            if (e.eventType == chargecodes::TX_EVENT_ENDED)
                ended << QString::fromLatin1(e.transactionId);
        EXPECT_EQ(ended.join(QLatin1Char(' ')).toStdString(), c.ended.join(QLatin1Char(' ')).toStdString());
    }
}

// The gun's last charge had ended when the process did: its transaction
// ends from its record (the reason its stop code gives, its register and end
// time) unless the central system answered its end (the record marked), its
// Ended event is stored, or the charge had no transaction; only the gun's
// newest charge is looked at. A transaction the store knows open and the
// record names ends once: from the record where it ends with the energy
// transfer, as a cut one where it runs on after the charge (to the unplug);
// either way its answer marks the record.
TEST_F(ReadOnlyRestart201, TheLastEndedChargeOfAGunEndsItsTransactionFromItsRecordUnlessItsEndWasAnswered)
{
    struct Case {
        const char *name;
        const char *batchId; // of the last charge
        uint8_t upload; // its mark
        const char *open; // the transaction the store knows open ("" none)
        bool endedStored; // the store holds its Ended event, not yet sent
        bool newerAnswered; // a newer charge of the gun, its end answered
        const char *stopPoint;
        QStringList ended; // "transaction/reason/register/time" of the Ended events queued
    };
    const char *const energy = "EnergyTransfer";
    const QString fromRecord = QStringLiteral("tx-end/Local/6120/2024-03-01T15:40:00Z");
    const Case cases[] = {
        {"the store lost the transaction", "tx-end", 2, "", false, false, energy, {fromRecord}},
        {"its stop point at the unplug, the store lost it", "tx-end", 2, "", false, false, "EVConnected", {fromRecord}},
        {"its Ended event given up before the kill, its row lost", "tx-end", 3, "", false, false, energy, {fromRecord}},
        {"the store knows it open", "tx-end", 2, "tx-end", false, false, energy, {fromRecord}},
        {"the store knows it open, its stop point at the unplug",
         "tx-end",
         2,
         "tx-end",
         false,
         false,
         "EVConnected",
         {"tx-end/PowerLoss/5900/-"}},
        {"its Ended event is stored", "tx-end", 2, "", true, false, energy, {"tx-end/Remote/-/2024-03-01T15:41:00Z"}},
        {"its Ended event was answered", "tx-end", 1, "", false, false, energy, {}},
        {"no transaction", "", 2, "", false, false, energy, {}},
        {"a newer charge's end was answered", "tx-end", 2, "", false, true, energy, {}},
        {"another one is open", "tx-end", 2, "tx-old", false, false, energy, {"tx-old/PowerLoss/5900/-", fromRecord}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ocpp201SetText(ocpp20_Components[0].TxCtrlr.TxStopPoint, c.stopPoint);
        clearTransactionTables();
        if (*c.open) {
            ASSERT_TRUE(startAnswered(QLatin1String(c.open)));
        }
        if (c.endedStored) {
            ASSERT_TRUE(endedStored("tx-end", 3, chargecodes::TRIGGER_REMOTE_STOP, "2024-03-01T15:41:00Z"));
        }
        // ended by a card at 15:40 with 6120 Wh
        Gun_Data_record r = testsupport::chargeLeftRunning(c.batchId, "2024-03-01T15:00:00", "2024-03-01T15:40:00");
        r.charging_flag = 0;
        r.Stop_Why = 0;
        r.Stop_Type = 1;
        r.Stop_Code = chargecodes::STOP_CARD;
        r.Energe_NOW = 6120;
        r.used_charging_Energe = 1120;
        r.upload = c.upload;
        ASSERT_NE(CDb::saveCharge_record(r, 0), 0u);
        if (c.newerAnswered) {
            Gun_Data_record newer =
                testsupport::chargeLeftRunning("tx-new", "2024-03-01T16:00:00", "2024-03-01T16:20:00");
            newer.charging_flag = 0;
            newer.upload = 1;
            ASSERT_NE(CDb::saveCharge_record(newer, 0), 0u);
        }

        COcpp20PlatFormWriteThread restarted(0, QStringLiteral("restarted"), nullptr, false);
        Ocpp201ChargingClient restartedClient(restarted);
        ChargingClients::setOcpp201(0, &restartedClient);
        restarted.restoreTransactionEvents();
        testsupport::restartEndsChargeAt(*gun(1), 5900);
        ChargingClients::setOcpp201(0, client.get());
        QStringList ended;
        for (const auto &e : restarted.queuedTransactionEvents()) {
            if (e.eventType != chargecodes::TX_EVENT_ENDED)
                continue;
            QString end = QStringLiteral("-");
            for (const auto &mv : e.meterValue)
                if (mv.sampledValue[0].context == CTX_TRANSACTION_END)
                    end = QString::number(double(mv.sampledValue[0].value));
            const bool restartTime =
                QString::fromLatin1(e.timestamp)
                == QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::UTC).toString("yyyy-MM-ddThh:mm:ssZ");
            ended << QStringLiteral("%1/%2/%3/%4")
                         .arg(QString::fromLatin1(e.transactionId),
                              QLatin1String(COcpp201Util::stoppedReasonText(e.stoppedReason)), end,
                              restartTime ? QStringLiteral("-") : QString::fromLatin1(e.timestamp));
            if (QString::fromLatin1(e.transactionId) == QLatin1String("tx-end") && !c.endedStored) {
                EXPECT_EQ(e.recordId, 1u) << "its answer marks the record";
            }
        }
        EXPECT_EQ(ended.join(QLatin1Char(' ')).toStdString(), c.ended.join(QLatin1Char(' ')).toStdString());
        EXPECT_TRUE(restarted.transactionOpenAtStart(1).isEmpty());
    }
}

// A power cut while the database folder refuses writes, whole: the station
// boots and logs in; the database
// folder then refuses writes; charges start on EVSE 1 and EVSE 2 (their
// records go through the connections the gun threads keep open, their
// transaction events are held in memory, sent and answered); the station is
// killed and restarted with the folder still refusing writes; the folder
// takes writes again 20 s after the login; later a new login. Each
// transaction gets one Ended event, with the register the module reports
// after the restart and the reason PowerLoss, and the log says it was made
// from the record; the records are stored closed and uploaded once the
// folder takes writes, and nothing more goes at the next login or start.
class ReadOnlyPowerCut201 : public StrictLinkFixture {
protected:
    static constexpr int kGuns = 2;
    static constexpr uint8_t kRepRealData = 0x12;

    void SetUp() override
    {
        FullDiskVfs::install();
        StrictLinkFixture::SetUp();
        CDb::initAllDb();
        ChargingPileSettings settings;
        settings.gunCount = kGuns;
        setChargingPileSettings(0, settings);
        g_SYS_pileData[0].CCM_RealDataFlag.store(1);
        COcpp20PlatFormWriteThread::setRecordMarker(nullptr); // the real record and row
        queueSender(OCPP_201_CMD_TransactionEvent, [](COcpp20PlatFormWriteThread &w) { return w.encodeSendBuf60(); });
        COcpp20PlatFormReadThread::setAnswerHandler(OCPP_201_CMD_TransactionEvent, ocpp201tx::handleRecvBuf60);
        _OCPP201_CV_Component_DataType &dm = ocpp20_Components[0];
        dm.SampledDataCtrlr.Enabled.boolValue = 1;
        dm.SampledDataCtrlr.Available.boolValue = 1;
        ocpp201SetText(dm.SampledDataCtrlr.TxStartedMeasurands, "");
        ocpp201SetText(dm.SampledDataCtrlr.TxEndedMeasurands, "Energy.Active.Import.Register");
        ocpp201SetText(dm.TxCtrlr.TxStartPoint, "EnergyTransfer");
        ocpp201SetText(dm.TxCtrlr.TxStopPoint, "EnergyTransfer");
        for (int g = 1; g <= kGuns; ++g) {
            m_status[g] = 0;
            m_meterWh[g] = 0;
        }
        // the module stops a gun when told to
        module.setCommandHandler([this](const CcmModulePeer::Command &c) {
            for (int g = 1; g <= kGuns; ++g)
                if (CcmModulePeer::isStopCommand(c, g) && m_status[g] == 2) {
                    m_status[g] = 3;
                    report(g);
                }
        });
    }
    void TearDown() override
    {
        m_reporting = false;
        if (m_reporter.joinable())
            m_reporter.join();
        readOnly.reset();
        testsupport::stopChargeThreads(0);
        module.setCommandHandler(nullptr);
        link.onStop([this] { module.close(); });
        link.stop();
        testsupport::writableAgain();
        ChargingClients::setOcpp201(0, nullptr);
        COcpp20PlatFormReadThread::setAnswerHandler(OCPP_201_CMD_TransactionEvent, nullptr);
        StrictLinkFixture::TearDown();
        client.reset();
        testsupport::deleteChargeThreads(0);
        g_SYS_pileData[0].CCM_RealDataFlag.store(0);
        setChargingPileSettings(0, ChargingPileSettings());
    }

    Charge_RunStopThread *gun(int g) { return chargeThread(0, g); }
    void makeGuns()
    {
        for (int g = 0; g <= kGuns; ++g) {
            auto *t = new Charge_RunStopThread(0, g, QStringLiteral("cut%1").arg(g));
            Charge_RunStop_Thread[gunIndex(0, g)] = t;
            registerGunRuntime(0, g, GunRuntime{&t->str_Gun_Data, &t->Charge_DATA, t->TransactionId201});
        }
    }
    void makeClient()
    {
        client = std::make_unique<Ocpp201ChargingClient>(*writer);
        ChargingClients::setOcpp201(0, client.get());
    }
    // Moves the station clock on in half-second steps, giving the threads
    // real time to react to each.
    void passTime(qint64 ms)
    {
        for (qint64 done = 0; done < ms; done += 500) {
            jumpClock.advanceMs(500);
            QThread::msleep(3);
        }
    }
    QList<QJsonObject> events(const QString &type, int from = 0) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &e : strict.calls(QStringLiteral("TransactionEvent"), from))
            if (e.value(QStringLiteral("eventType")).toString() == type)
                out << e;
        return out;
    }
    static QString transactionOf(const QJsonObject &e)
    {
        return e.value(QStringLiteral("transactionInfo")).toObject().value(QStringLiteral("transactionId")).toString();
    }
    static double endRegister(const QJsonObject &e)
    {
        for (const QJsonValue mv : e.value(QStringLiteral("meterValue")).toArray())
            for (const QJsonValue sv : mv.toObject().value(QStringLiteral("sampledValue")).toArray())
                if (sv.toObject().value(QStringLiteral("context")).toString() == QLatin1String("Transaction.End"))
                    return sv.toObject().value(QStringLiteral("value")).toDouble();
        return -1;
    }

    // A charge begins on the gun as its start sequence leaves it (the test
    // plays the gun thread): its record opened and stored, the transaction
    // id made, the energy flowing. The pile thread sends the Started event;
    // a charging pass stores the record with its id and `wh`.
    void startCharge(int g, const char *card, uint32_t wh)
    {
        gun(g)->updateGunData([&](Gun_Data_struct &d) {
            d.R_Startup = START_CARD;
            copyText(d.USER_ID, card);
            d.R_GunLink = 1;
            d.R_Energy = wh - 60;
            d.TransactionSerialNo = uint64_t(4200) + uint64_t(g);
        });
        ASSERT_NE(gun(g)->Write_Data_Befor_record(), 0u);
        m_transaction[g] = QString::fromLatin1(gun(g)->ensureTransactionId201());
        gun(g)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_CHARGING; });
        gun(g)->CCM_Charging_Stus.store(2);
        gun(g)->setTriggerReason(chargecodes::TRIGGER_CHARGING_STATE);
        ASSERT_TRUE(waitUntil(
            [&] {
                jumpClock.advanceMs(100);
                for (const QJsonObject &e : events(QStringLiteral("Started")))
                    if (transactionOf(e) == m_transaction[g])
                        return true;
                return false;
            },
            15000))
            << strict.transcript();
        gun(g)->updateGunData([wh](Gun_Data_struct &d) { d.R_Energy = wh; });
        ASSERT_NE(gun(g)->Write_Data_Charging_record(), 0u);
    }

    // The charge ends as a RequestStopTransaction ends it: the module
    // stopped at `wh`, the stop sequence closes the record, and the pile
    // thread's event step makes the Ended event (Remote); true once the
    // central system has it (answered or not).
    void stopChargeRemotely(int g, uint32_t wh)
    {
        const uint32_t start = gun(g)->chargeRecordCopy().start_Energe;
        gun(g)->updateGunData([&](Gun_Data_struct &d) {
            d.R_Energy = wh;
            d.used_charging_Energe = wh - start;
            d.Stop_Code = chargecodes::STOP_REMOTE;
        });
        gun(g)->CCM_Charging_Stus.store(3);
        gun(g)->Write_Data_ChargingEnd_record(1);
        gun(g)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_FINISHED; });
        gun(g)->setTriggerReason(chargecodes::TRIGGER_REMOTE_STOP);
        ASSERT_TRUE(waitUntil(
            [&] {
                jumpClock.advanceMs(100);
                for (const QJsonObject &e : events(QStringLiteral("Ended")))
                    if (transactionOf(e) == m_transaction[g])
                        return true;
                return false;
            },
            60000))
            << strict.transcript();
    }

    // SIGKILL: nothing of the process runs on, and what it held in memory is gone.
    void killStation()
    {
        gun(0)->requestInterruption();
        gun(0)->wait();
        reader->requestStop();
        writer->requestStop();
        CSocketUtil::shutdownSocket(0, SHUT_RDWR);
        reader->wait();
        writer->wait();
        CSocketUtil::closeSocket(0);
        CSocketUtil::setNetSignal(0, 0);
        ChargingClients::setOcpp201(0, nullptr);
        OCPP20_RThread[0] = nullptr;
        OCPP20_WThread[0] = nullptr;
        delete reader;
        delete writer;
        reader = nullptr;
        writer = nullptr;
        client.reset();
        testsupport::deleteChargeThreads(0);
        ChargeBatchWriter::powerCut();
        CDb::loseHeldWrites();
        DbSession::closeThreadConnections();
    }

    // The module's live data of a gun; while the test runs it reports every
    // gun every 100 ms, as a module does.
    void report(int g)
    {
        CcmModulePeer::RealData d;
        d.gun = uint8_t(g);
        d.status = uint8_t(m_status[g].load());
        d.plugged = true;
        d.meterWh = m_meterWh[g].load();
        d.soc = 60;
        module.sendReport(kRepRealData, CcmModulePeer::realDataPayload(d));
    }
    void reportEvery100Ms()
    {
        m_reporting = true;
        m_reporter = std::thread([this] {
            while (m_reporting.load()) {
                for (int g = 1; g <= kGuns; ++g)
                    report(g);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }

    testsupport::ModuleLinkUp link;
    CcmModulePeer module;
    std::unique_ptr<Ocpp201ChargingClient> client;
    std::optional<ScopedReadOnly> readOnly;
    QString m_transaction[kGuns + 1];
    std::atomic<int> m_status[kGuns + 1];
    std::atomic<uint32_t> m_meterWh[kGuns + 1];
    std::atomic<bool> m_reporting{false};
    std::thread m_reporter;
};

TEST_F(ReadOnlyPowerCut201, ChargesCutWhileTheFolderRefusesWritesEachGetOneEndedEventWithTheRegisterAfterTheRestart)
{
    // boot: logged in, the pile thread running; the test thread plays the
    // guns, whose charge-history connection is open, as a gun thread's is
    makeGuns();
    ASSERT_NO_FATAL_FAILURE(startStrict());
    makeClient();
    {
        QList<Data_record_LIST> none;
        Gun_Data_record r;
        CDb::GetCharge_record(none, 0, CDb::CHARGE_MODE_RUNNING_OF_GUN, 0, 1, &r);
        ASSERT_EQ(r.id, 0u);
    }
    gun(0)->start();

    readOnly.emplace();
    ASSERT_NO_FATAL_FAILURE(startCharge(1, "CARD-EVSE-1", 100120));
    ASSERT_NO_FATAL_FAILURE(startCharge(2, "CARD-EVSE-2", 200150));
    EXPECT_GT(CDbTxEvent201::held(), 0) << "the events are held in memory";
    killStation();
    // what the killed process left: both charges running under their
    // transactions, nothing of the transactions in the event store
    EXPECT_EQ(history("SELECT count(*) FROM charging_history WHERE charging_flag = 1 AND BatchID <> ''"), 2);
    EXPECT_LE(history("SELECT count(*) FROM Ocpp201TxOpen"), 0) << "no row, or not even the table";
    EXPECT_LE(history("SELECT count(*) FROM Ocpp201TxEventQueue"), 0);

    // the restart, the folder still refusing writes; the module charged on
    const std::map<int, uint32_t> moduleWh{{1, 100177}, {2, 200233}};
    makeGuns();
    makeThreads(false, false);
    writer->restoreTransactionEvents();
    makeClient();
    for (const auto &m : moduleWh) {
        m_status[m.first] = 2;
        m_meterWh[m.first] = m.second;
    }
    for (int g = 0; g <= kGuns; ++g)
        gun(g)->start();
    ASSERT_TRUE(link.start([this](quint16 port) { return module.connectTo(port, 5000); }));
    reportEvery100Ms();
    ASSERT_TRUE(waitUntil([&] { return gun(1)->PowerLossEndDone.load() && gun(2)->PowerLossEndDone.load(); }, 30000));
    EXPECT_EQ(m_status[1].load(), 3) << "the module is stopped";
    EXPECT_EQ(m_status[2].load(), 3);

    const int login = strict.lineCount();
    reader->start();
    ASSERT_TRUE(waitUntil([&] { return CSocketUtil::gettNetSignal(0) == 1; }, 10000)) << strict.transcript();
    loginAccepted();
    writer->start();
    ASSERT_TRUE(waitUntil([&] { return events(QStringLiteral("Ended"), login).size() >= kGuns; }, 20000))
        << "no Ended event for the charges the power cut ended\n"
        << strict.transcript();
    for (int g = 1; g <= kGuns; ++g) {
        SCOPED_TRACE(g);
        QList<QJsonObject> ended;
        for (const QJsonObject &e : events(QStringLiteral("Ended")))
            if (transactionOf(e) == m_transaction[g])
                ended << e;
        ASSERT_EQ(ended.size(), 1);
        EXPECT_EQ(ended[0].value("evse").toObject().value("id").toInt(), g);
        EXPECT_EQ(ended[0].value("triggerReason").toString().toStdString(), "AbnormalCondition");
        EXPECT_EQ(ended[0].value("transactionInfo").toObject().value("stoppedReason").toString().toStdString(),
                  "PowerLoss");
        EXPECT_EQ(endRegister(ended[0]), double(moduleWh.at(g))) << "the module's register after the restart";
    }

    // the folder takes writes 20 s after the login
    passTime(20000);
    readOnly.reset();
    passTime(10000);
    ASSERT_TRUE(waitUntil([&] { return CDb::heldCharge_records() == 0 && CDbTxEvent201::held() == 0; }, 10000));
    for (int g = 1; g <= kGuns; ++g) {
        SCOPED_TRACE(g);
        const QByteArray where = " FROM charging_history WHERE Gun_cn = " + QByteArray::number(g);
        EXPECT_EQ(history("SELECT charging_flag" + where), 0);
        EXPECT_EQ(history("SELECT upload" + where), 1);
        EXPECT_EQ(history("SELECT Energe_NOW" + where), int(moduleWh.at(g)));
        EXPECT_EQ(history("SELECT Stop_Code" + where), int(chargecodes::STOP_POWER_LOSS));
    }
    EXPECT_EQ(history("SELECT count(*) FROM Ocpp201TxOpen"), 0);
    EXPECT_EQ(history("SELECT count(*) FROM Ocpp201TxEventQueue"), 0);

    // a later login, and the next start, send nothing more
    writer->setloginSignal(0);
    loginAccepted();
    passTime(5000);
    EXPECT_EQ(writer->transactionEventQueueSize(), 0);
    EXPECT_EQ(writer->transactionEventsSteppedAside(), 0);
    EXPECT_EQ(events(QStringLiteral("Ended")).size(), kGuns);
    COcpp20PlatFormWriteThread restarted(0, QStringLiteral("restarted"), nullptr, false);
    restarted.restoreTransactionEvents();
    EXPECT_EQ(restarted.transactionEventQueueSize(), 0);
    expectNoComplaints();
}

// A charge that ended normally (a RequestStopTransaction) while the database
// folder refused writes, its Ended event sent and not answered, then the
// station killed: the restart ends its transaction once, with what the
// charge's record says (the register and the stop reason it ended with, its
// end time), whatever of the end the store had taken: nothing at all, the
// closed record alone (through the gun's open file, or once the folder took
// writes again) or the record and the Ended event. The same when a full disk
// refused the end of a charge whose start it had stored. Nothing goes twice,
// at a later login or the next restart.
struct EndedChargeCase {
    const char *name;
    enum { ReadOnly, FullDisk } refusal; // read-only: from before the start; full: after it
    bool gunFileOpen; // the gun's open file takes its writes while the folder refuses new ones
    enum { StillRefused, RecordsStored, EverythingStored } beforeKill;
    const char *trigger; // of the Ended event after the restart
    const char *reason;
    bool endTimeOfRecord; // the event's time is the record's end
};

void PrintTo(const EndedChargeCase &c, std::ostream *os) { *os << c.name; }

class ReadOnlyEndedCharge201 : public ReadOnlyPowerCut201, public ::testing::WithParamInterface<EndedChargeCase> {
protected:
    void TearDown() override
    {
        fullDisk.reset();
        ReadOnlyPowerCut201::TearDown();
    }
    static QString historyText(const QByteArray &sql)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("historyText201"));
        db.setDatabaseName(QStringLiteral("../db/chargingHistory.db"));
        QString value;
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QString::fromLatin1(sql)) && q.next())
                value = q.value(0).toString();
            q.finish();
            db.close();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("historyText201"));
        return value;
    }
    void writesRefusedNoMore()
    {
        readOnly.reset();
        fullDisk.reset();
    }
    std::optional<testsupport::ScopedFullDisk> fullDisk;
};

TEST_P(ReadOnlyEndedCharge201, TheTransactionGetsOneEndedEventWithWhatItsRecordSays)
{
    const EndedChargeCase &c = GetParam();
    SCOPED_TRACE(c.name);
    constexpr uint32_t kEndWh = 100180;
    makeGuns();
    ASSERT_NO_FATAL_FAILURE(startStrict());
    makeClient();
    {
        // the gun's file is open, as a gun thread's is
        QList<Data_record_LIST> none;
        Gun_Data_record r;
        CDb::GetCharge_record(none, 0, CDb::CHARGE_MODE_RUNNING_OF_GUN, 0, 1, &r);
        ASSERT_EQ(r.id, 0u);
    }
    gun(0)->start();
    if (c.refusal == EndedChargeCase::ReadOnly)
        readOnly.emplace();
    ASSERT_NO_FATAL_FAILURE(startCharge(1, "CARD-END-1", 100120));
    if (c.refusal == EndedChargeCase::FullDisk) {
        // the Started event answered and its row gone
        ASSERT_TRUE(waitUntil([&] { return history("SELECT count(*) FROM Ocpp201TxEventQueue") == 0; }));
        fullDisk.emplace();
    }
    if (!c.gunFileOpen)
        DbSession::closeThreadConnections(); // opened again as the folder allows
    ASSERT_TRUE(strict.noReply(QStringLiteral("TransactionEvent")));
    ASSERT_NO_FATAL_FAILURE(stopChargeRemotely(1, kEndWh));
    EXPECT_GT(CDbTxEvent201::held(), 0) << "the Ended event is held in memory";
    // the pile thread's turn for held writes comes no more
    gun(0)->requestInterruption();
    gun(0)->wait();
    if (c.beforeKill != EndedChargeCase::StillRefused) {
        writesRefusedNoMore();
        if (c.beforeKill == EndedChargeCase::RecordsStored)
            CDb::flushCharge_records(); // a gun's next store writes the held charges
        else
            CDb::flushHeldWrites();
    }
    killStation();
    const QByteArray ofGun1 = " FROM charging_history WHERE Gun_cn = 1";
    const bool endStored = c.gunFileOpen || c.beforeKill != EndedChargeCase::StillRefused;
    EXPECT_EQ(history("SELECT charging_flag" + ofGun1), endStored ? 0 : 1) << "what the killed process left";
    EXPECT_LE(history("SELECT count(*) FROM Ocpp201TxEventQueue"),
              c.beforeKill == EndedChargeCase::EverythingStored ? 1 : 0);
    const QString endTime = historyText("SELECT End_Time" + ofGun1);

    // the restart; the module reports the stopped gun's register
    makeGuns();
    makeThreads(false, false);
    writer->restoreTransactionEvents();
    makeClient();
    m_status[1] = 0;
    m_meterWh[1] = kEndWh;
    for (int g = 0; g <= kGuns; ++g)
        gun(g)->start();
    ASSERT_TRUE(link.start([this](quint16 port) { return module.connectTo(port, 5000); }));
    reportEvery100Ms();
    ASSERT_TRUE(waitUntil([&] { return gun(1)->PowerLossEndDone.load() && gun(2)->PowerLossEndDone.load(); }, 30000));

    ASSERT_TRUE(strict.reply(QStringLiteral("TransactionEvent"), QJsonObject()));
    const int login = strict.lineCount();
    reader->start();
    ASSERT_TRUE(waitUntil([&] { return CSocketUtil::gettNetSignal(0) == 1; }, 10000)) << strict.transcript();
    loginAccepted();
    writer->start();
    ASSERT_TRUE(waitUntil([&] { return !events(QStringLiteral("Ended"), login).isEmpty(); }, 20000))
        << "no Ended event after the restart\n"
        << strict.transcript();
    passTime(5000);
    const QList<QJsonObject> ended = events(QStringLiteral("Ended"), login);
    ASSERT_EQ(ended.size(), 1) << strict.transcript();
    const QJsonObject &e = ended.first();
    EXPECT_EQ(transactionOf(e), m_transaction[1]);
    EXPECT_EQ(e.value("triggerReason").toString().toStdString(), c.trigger);
    EXPECT_EQ(e.value("transactionInfo").toObject().value("stoppedReason").toString().toStdString(), c.reason);
    EXPECT_EQ(endRegister(e), double(kEndWh));
    if (c.endTimeOfRecord) {
        EXPECT_EQ(e.value("timestamp").toString(), endTime + QLatin1Char('Z'));
    }

    // once the folder takes writes the record is closed and uploaded; nothing more goes
    writesRefusedNoMore();
    ASSERT_TRUE(waitUntil([&] { return CDb::flushHeldWrites() == 0; }, 10000));
    EXPECT_EQ(history("SELECT charging_flag" + ofGun1), 0);
    EXPECT_EQ(history("SELECT upload" + ofGun1), 1);
    EXPECT_EQ(history("SELECT Energe_NOW" + ofGun1), int(kEndWh));
    EXPECT_EQ(history("SELECT count(*) FROM Ocpp201TxOpen"), 0);
    EXPECT_EQ(history("SELECT count(*) FROM Ocpp201TxEventQueue"), 0);
    writer->setloginSignal(0);
    loginAccepted();
    passTime(5000);
    EXPECT_EQ(events(QStringLiteral("Ended")).size(), 2) << "the one before the kill and the one after";
    // the next restart queues nothing
    COcpp20PlatFormWriteThread restarted(0, QStringLiteral("restarted"), nullptr, false);
    Ocpp201ChargingClient restartedClient(restarted);
    restarted.restoreTransactionEvents();
    ChargingClients::setOcpp201(0, &restartedClient);
    gun(1)->Work_PowerLossEnd_LC();
    ChargingClients::setOcpp201(0, client.get());
    EXPECT_EQ(restarted.transactionEventQueueSize(), 0);
    expectNoComplaints();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOnlyEndedCharge201,
    ::testing::Values(EndedChargeCase{"read-only to the kill, the end stored through the gun's open file",
                                      EndedChargeCase::ReadOnly, true, EndedChargeCase::StillRefused,
                                      "AbnormalCondition", "Remote", true},
                      // the record as the start left it: the restart ends it as a cut charge
                      EndedChargeCase{"read-only to the kill, nothing of the end stored", EndedChargeCase::ReadOnly,
                                      false, EndedChargeCase::StillRefused, "AbnormalCondition", "PowerLoss", false},
                      EndedChargeCase{"writable again before the kill, the record stored and its Ended event held",
                                      EndedChargeCase::ReadOnly, false, EndedChargeCase::RecordsStored,
                                      "AbnormalCondition", "Remote", true},
                      EndedChargeCase{"writable again before the kill, the record and its Ended event stored",
                                      EndedChargeCase::ReadOnly, false, EndedChargeCase::EverythingStored, "RemoteStop",
                                      "Remote", false},
                      // the store knows the transaction open
                      EndedChargeCase{"a full disk refused the end, space again before the kill, the record stored",
                                      EndedChargeCase::FullDisk, false, EndedChargeCase::RecordsStored,
                                      "AbnormalCondition", "Remote", true}));
