// A restart while the database folder refuses writes (read-only after
// file-system errors, a wrong owner), through the file layer that opens the
// files read-only as SQLite does there, with the OCPP 2.0.1 client: the
// transaction a power cut left open ends at once with its Ended event and
// the module's register; the closed record, its upload mark and the end of
// the transaction are stored once the folder takes writes, and the next
// start sends nothing again. Start-up's damaged-file events reach this
// client with the names of the files.
#include "LinkFixture.h"

#include "CDb.h"
#include "CDb_txevent201.h"
#include "COcpp201Util.h"
#include "COcppSchema.h"
#include "ChargeThreadsTeardown.h"
#include "FullDiskVfs.h"
#include "Ocpp201ChargingClient.h"
#include "Ocpp201Components.h"
#include "Ocpp201Transactions.h"
#include "Ocpp201TxEventPack.h"
#include "PowerCutLeftovers.h"
#include "WritableAgain.h"
#include "clients/ChargingClients.h"
#include "gun/ChargeCodes.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRuntime.h"
#include "records/ThreadSlots.h"
#include "runtime/SecurityEvents.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <memory>

using testsupport::FullDiskVfs;
using testsupport::ScopedReadOnly;

namespace {

QJsonArray frame(const QByteArray &text) { return QJsonDocument::fromJson(text).array(); }

bool validSecurityEvent(const QByteArray &payload)
{
    return COcppSchema::check(ocpp::OcppVersion::V201, "SecurityEventNotification", ocpp::SchemaKind::Request, payload)
        .valid();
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
    static int history(const char *sql)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("history201"));
        db.setDatabaseName(QStringLiteral("../db/chargingHistory.db"));
        int value = -1;
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QLatin1String(sql)) && q.next())
                value = q.value(0).toInt();
            q.finish();
            db.close();
        }
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("history201"));
        return value;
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
    TxEvent201Row started;
    started.eventType = TxEvent201Row::STARTED;
    started.gun = 1;
    started.transactionId = QStringLiteral("tx-ro");
    started.seqNo = 0;
    started.event = "started";
    ASSERT_TRUE(CDbTxEvent201::save(0, started));
    ASSERT_TRUE(CDbTxEvent201::remove(0, started.transactionId, 0)); // answered before the cut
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
    TxEvent201Row started;
    started.eventType = TxEvent201Row::STARTED;
    started.gun = 1;
    started.transactionId = QStringLiteral("tx-pl");
    started.seqNo = 0;
    started.event = "started";
    ASSERT_TRUE(CDbTxEvent201::save(0, started));
    ASSERT_TRUE(CDbTxEvent201::remove(0, started.transactionId, 0)); // answered before the cut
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
