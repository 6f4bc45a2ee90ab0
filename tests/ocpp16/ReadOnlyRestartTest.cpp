// A restart while the database folder refuses writes (read-only after
// file-system errors, a wrong owner), through the file layer that opens the
// files read-only as SQLite does there, under the real OCPP 1.6 client and
// the strict central system: the charge the power cut left open is ended by
// the restart and its StopTransaction goes at once, with the register the
// module gives and the restart's time; its row gets the end and the upload
// mark once the folder takes writes, and nothing goes twice.
#include "ReplayFixture.h"

#include "CDb.h"
#include "FullDiskVfs.h"
#include "PowerCutLeftovers.h"
#include "ScopedZone.h"
#include "WritableAgain.h"
#include "gun/Charge_RunStopThread.h"
#include "record/ChargeBatchWriter.h"

#include <QDateTime>
#include <QThread>

#include <memory>

using testsupport::FullDiskVfs;
using testsupport::ScopedReadOnly;

namespace {

constexpr int kGuns = 2;

class ReadOnlyRestart : public ReplayFixture {
protected:
    ReadOnlyRestart() : ReplayFixture(kGuns) {}

    void SetUp() override
    {
        FullDiskVfs::install();
        ReplayFixture::SetUp();
    }
    void TearDown() override
    {
        readOnly.reset();
        testsupport::writableAgain();
        leftOverLog.release();
        ReplayFixture::TearDown();
    }
    // The charge as the power cut left it, running under transaction 501,
    // then the restart while the folder refuses writes: the module's first
    // report gives 5900 Wh and the restart closes the charge (held in memory).
    void restartClosesTheChargeWhileReadOnly()
    {
        Gun_Data_record r = testsupport::chargeLeftRunning("501", "2024-03-05T09:00:00", "2024-03-05T09:30:00");
        copyText(r.End_USER_ID, "CARD-RO");
        r.BatchIDLocal = 51;
        const uint32_t id = CDb::saveCharge_record(r, 0);
        ASSERT_EQ(id, 1u);
        ASSERT_TRUE(leftOverLog.leave());
        DbSession::closeThreadConnections(); // the station is gone

        readOnly = std::make_unique<ScopedReadOnly>();
        fakeClock.setNowMs(restartAt.toMSecsSinceEpoch());
        testsupport::restartEndsChargeAt(*gun(1), 5900);
        EXPECT_EQ(CDb::heldCharge_records(), 1) << "the record the restart closed is held";
    }
    // The pile thread's pass that hands on the charges found unreported.
    void pilePass()
    {
        const std::unique_ptr<QThread> pile = pileTurn();
        ASSERT_TRUE(pileTurnEnds(*pile));
    }
    // The process killed by the power cut leaves the write-ahead log of the
    // charge history beside it.
    testsupport::LeftOverWriteAheadLog leftOverLog{QStringLiteral("powercut")};
    std::unique_ptr<ScopedReadOnly> readOnly;
    const QDateTime restartAt{QDate(2024, 3, 5), QTime(12, 0, 0), Qt::UTC};
};

} // namespace

TEST_F(ReadOnlyRestart, TheChargeTheRestartEndsGetsItsStopTransactionAtOnceAndItsRowOnceWritable)
{
    testsupport::ScopedZone zone("UTC");
    ASSERT_NO_FATAL_FAILURE(restartClosesTheChargeWhileReadOnly());

    online();
    const int from = peer.lineCount();
    ASSERT_NO_FATAL_FAILURE(pilePass());
    // the pass hands the stop on; on a busy machine the writer may send it
    // after the pass's bounded wait (on the racing test clock) gave up
    EXPECT_TRUE(waitUntil([&] { return !calls(QStringLiteral("StopTransaction"), from).isEmpty(); }))
        << "login " << gun(0)->GetloginSignal() << ", records to resend " << gun(0)->Getlogin_Start_Record_Send()
        << ", power-loss ends pending " << gun(0)->powerLossEndsPending();
    peerLinesRead();
    const QList<QJsonObject> stops = calls(QStringLiteral("StopTransaction"), from);
    ASSERT_EQ(stops.size(), 1) << "the StopTransaction goes while the folder refuses writes";
    const QJsonObject stop = params(stops.first());
    EXPECT_EQ(stop.value("transactionId").toInt(), 501);
    EXPECT_EQ(stop.value("meterStop").toInt(), 5900);
    EXPECT_EQ(stop.value("reason").toString(), QStringLiteral("PowerLoss"));
    // the restart's time, as the station's time (8 h ahead) gives it
    EXPECT_EQ(stop.value("timestamp").toString(), restartAt.addSecs(-8 * 3600).toString("yyyy-MM-ddThh:mm:ssZ"));
    EXPECT_EQ(scalar("chargingHistory.db", "SELECT charging_flag FROM charging_history WHERE id = 1"), 1)
        << "nothing written while refused";

    // nothing goes twice while the folder still refuses writes
    const int again = peer.lineCount();
    ASSERT_NO_FATAL_FAILURE(pilePass());
    peerLinesRead();
    EXPECT_TRUE(calls(QStringLiteral("StopTransaction"), again).isEmpty());

    FullDiskVfs::setWritable();
    EXPECT_EQ(CDb::flushHeldWrites(), 0) << "the pile thread's turn once the folder takes writes";
    EXPECT_EQ(scalar("chargingHistory.db", "SELECT charging_flag FROM charging_history WHERE id = 1"), 0);
    EXPECT_EQ(scalar("chargingHistory.db", "SELECT upload FROM charging_history WHERE id = 1"), 1);
    EXPECT_EQ(scalar("chargingHistory.db", "SELECT Energe_NOW FROM charging_history WHERE id = 1"), 5900);
    EXPECT_EQ(scalar("chargingHistory.db", "SELECT Stop_Code FROM charging_history WHERE id = 1"), 253);

    // nor after it, nor at the next restart
    const int later = peer.lineCount();
    ASSERT_NO_FATAL_FAILURE(pilePass());
    gun(1)->Work_PowerLossEnd_LC();
    ASSERT_NO_FATAL_FAILURE(pilePass());
    peerLinesRead();
    EXPECT_TRUE(calls(QStringLiteral("StopTransaction"), later).isEmpty());
    expectAllValid();
}

// The cases of the suite share one process, and with it the record writer a
// charging gun hands its running record to (written a second later). A case
// that ended while its gun charged charge 1 left that record handed; written
// into the next case's files after its restart closed its own charge 1, it
// took the place of the closed record held in memory, and the pass found no
// charge to hand on: no StopTransaction. A case hands nothing on to the next.
TEST_F(ReadOnlyRestart, ARunningRecordAnEarlierCaseHandedOnNeverReachesTheNextCase)
{
    testsupport::ScopedZone zone("UTC");
    // the earlier case: its gun 1 charges charge 1, and the case ends
    Gun_Data_record running = testsupport::chargeLeftRunning("77", "2024-03-05T08:00:00", "2024-03-05T08:10:00");
    running.id = 1;
    ASSERT_EQ(ChargeBatchWriter::post(0, running), 1u);
    TearDown();
    SetUp();

    ASSERT_NO_FATAL_FAILURE(restartClosesTheChargeWhileReadOnly());
    // the writer's round, whenever it comes
    ChargeBatchWriter::flush();
    QList<Data_record_LIST> unreported;
    CDb::GetCharge_record(unreported, 0, CDb::CHARGE_MODE_UNREPORTED, 0, 0, nullptr);
    ASSERT_EQ(unreported.size(), 1) << "the closed charge is to be handed on";
    EXPECT_EQ(unreported.first().id, 1u);

    online();
    const int from = peer.lineCount();
    ASSERT_NO_FATAL_FAILURE(pilePass());
    EXPECT_TRUE(waitUntil([&] { return !calls(QStringLiteral("StopTransaction"), from).isEmpty(); }));
    peerLinesRead();
    const QList<QJsonObject> stops = calls(QStringLiteral("StopTransaction"), from);
    ASSERT_EQ(stops.size(), 1);
    EXPECT_EQ(params(stops.first()).value("transactionId").toInt(), 501);
    EXPECT_EQ(params(stops.first()).value("meterStop").toInt(), 5900);
    expectAllValid();
}
