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
        testsupport::writableAgain();
        leftOverLog.release();
        ReplayFixture::TearDown();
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
};

} // namespace

TEST_F(ReadOnlyRestart, TheChargeTheRestartEndsGetsItsStopTransactionAtOnceAndItsRowOnceWritable)
{
    testsupport::ScopedZone zone("UTC");
    // the charge as the power cut left it: running under transaction 501
    Gun_Data_record r = testsupport::chargeLeftRunning("501", "2024-03-05T09:00:00", "2024-03-05T09:30:00");
    copyText(r.End_USER_ID, "CARD-RO");
    r.BatchIDLocal = 51;
    const uint32_t id = CDb::saveCharge_record(r, 0);
    ASSERT_EQ(id, 1u);
    ASSERT_TRUE(leftOverLog.leave());
    DbSession::closeThreadConnections(); // the station is gone

    ScopedReadOnly readOnly;
    const QDateTime restartAt(QDate(2024, 3, 5), QTime(12, 0, 0), Qt::UTC);
    fakeClock.setNowMs(restartAt.toMSecsSinceEpoch());
    // the module's first report after the restart: its register moved on
    testsupport::restartEndsChargeAt(*gun(1), 5900);
    EXPECT_EQ(CDb::heldCharge_records(), 1) << "the record the restart closed is held";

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
