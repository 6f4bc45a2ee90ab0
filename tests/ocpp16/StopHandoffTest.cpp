// The stop sequence's hand-off of a finished charge record through the real
// OCPP 1.6 client to the strict central system, with the real charge history.
#include "ClientFixture.h"

#include "CDb.h"
#include "Ocpp16ChargingClient.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "records/ThreadSlots.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// Runs a finished charge on gun 1 through the stop hand-off and compares what reaches the central
// system with what the charge history then holds. The fixture opens the databases and creates the
// run/stop threads, online() logs in and registers the client the guns post through, and
// finishedCharge() leaves a closed record behind. Post_StopTransaction then sends that record, and
// uploadOf() reads the outcome back from the database file over its own connection.
class StopHandoff : public ClientFixture {
protected:
    void SetUp() override
    {
        ClientFixture::SetUp();
        CDb::initAllDb();
        for (int g = 0; g <= 2; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("g%1").arg(g));
    }
    void TearDown() override
    {
        // Unregister the client before destroying it, so that no pointer to a freed object stays
        // registered. The client was built on *writer, so it also goes before the base fixture is
        // torn down.
        ChargingClients::setOcpp16(0, nullptr);
        client.reset();
        ClientFixture::TearDown();
        for (int g = 0; g <= 2; ++g) {
            delete Charge_RunStop_Thread[gunIndex(0, g)];
            Charge_RunStop_Thread[gunIndex(0, g)] = nullptr;
        }
    }
    void online()
    {
        ASSERT_NO_FATAL_FAILURE(startAll());
        bootAndLogin();
        client = std::make_unique<Ocpp16ChargingClient>(*writer);
        ChargingClients::setOcpp16(0, client.get());
    }
    Charge_RunStopThread *gun1() { return Charge_RunStop_Thread[gunIndex(0, 1)]; }

    // A card charge on gun 1 that ended: opened, closed and stored.
    uint32_t finishedCharge()
    {
        Charge_RunStopThread *g = gun1();
        g->updateGunData([](Gun_Data_struct &d) {
            d.R_Startup = 1;
            copyText(d.USER_ID, "CARD-42");
            d.R_Energy = 1000;
        });
        g->Write_Data_Befor_record();
        g->Updata_UseID_record(0);
        g->updateGunData([](Gun_Data_struct &d) {
            d.R_Energy = 23456;
            d.R_SOC = 81;
            d.Stop_Code = 25;
            copyText(d.BatchID, "4711");
        });
        g->Write_Data_ChargingEnd_record(1);
        // Set after the record is closed, so the reported stop time is this fixed value and not
        // the time of the run. It is local time: 15:30 here is expected as 07:30Z, eight hours
        // earlier.
        g->updateChargeRecord([](Gun_Data_record &r) { copyText(r.End_Time, "2024-03-05T15:30:00"); });
        return g->chargeRecordCopy().id;
    }
    // Returns (upload, upload_times) of the row, or (-1, -1) when the database does not open or
    // has no such id, which matches neither expected pair.
    QPair<int, int> uploadOf(uint32_t id)
    {
        QPair<int, int> out(-1, -1);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("handoff"));
            db.setDatabaseName(QStringLiteral("../db/chargingHistory.db"));
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT upload, upload_times FROM charging_history WHERE id = ?"));
                q.addBindValue(int(id));
                if (q.exec() && q.next())
                    out = qMakePair(q.value(0).toInt(), q.value(1).toInt());
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("handoff"));
        return out;
    }

    std::unique_ptr<Ocpp16ChargingClient> client;
};

} // namespace

TEST_F(StopHandoff, AnsweredStopMarksTheRecordUploadedAndAnUnansweredOneIsKeptForTheNextLogin)
{
    online();
    const uint32_t id = finishedCharge();
    ASSERT_NE(id, 0u);
    script(R"({"cmd":"reply","action":"StopTransaction","result":{"idTagInfo":{"status":"Accepted"}}})");
    const int from = peer.lineCount();
    EXPECT_EQ(gun1()->Post_StopTransaction(0), 1);
    peerLinesRead();
    const QList<QJsonObject> stops = calls(QStringLiteral("StopTransaction"), from);
    ASSERT_EQ(stops.size(), 1);
    const QJsonObject p = stops.first().value(QStringLiteral("params")).toObject();
    EXPECT_EQ(p.value("meterStop").toInt(), 23456);
    EXPECT_EQ(p.value("timestamp").toString(), QStringLiteral("2024-03-05T07:30:00Z"));
    EXPECT_EQ(p.value("transactionId").toInt(), 4711);
    EXPECT_EQ(p.value("idTag").toString(), QStringLiteral("CARD-42"));
    // The record already carries transaction id 4711 from its BatchID, so the stop goes out
    // without a start before it.
    EXPECT_TRUE(calls(QStringLiteral("StartTransaction"), from).isEmpty());
    EXPECT_EQ(uploadOf(id), qMakePair(1, 0));

    // The same kind of record with the central system silent: not handed on.
    const uint32_t second = finishedCharge();
    ASSERT_NE(second, id);
    // Shortens the writer's wait for an answer.
    ocpp16_keys[0].TransactionMessageRetryInterval = kGiveUpSecs;
    script(R"({"cmd":"noreply","action":"StopTransaction"})");
    const int from2 = peer.lineCount();
    EXPECT_EQ(whileTimePasses(kLinkLossSecs, [&] { return gun1()->Post_StopTransaction(0); }), 0);
    EXPECT_EQ(calls(QStringLiteral("StopTransaction"), from2).size(), 1);
    // Unanswered, the row goes to upload 3 with one attempt counted, where the answered one ended
    // at 1 and 0.
    EXPECT_EQ(uploadOf(second), qMakePair(3, 1));
    expectAllValid();
}
