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
#include "gun/ChargeCodes.h"
#include "gun/Charge_RunStopThread.h"
#include "record/ChargeBatchWriter.h"
#include "records/ThreadSlots.h"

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

// A charge that ended normally (a RemoteStopTransaction) while the folder
// refused writes, the station killed before its StopTransaction went out:
// the record is the message. Whatever of the end the store took (the closed
// record through the gun's open file, or once the folder took writes again,
// or nothing), the StopTransaction goes once after the restart: with the
// record's register and reason when the closed record was stored, as a
// charge cut by the power loss when only its start was. Nothing goes twice.
struct EndedCharge16Case {
    const char *name;
    bool gunFileOpen; // the gun's open file takes its writes while the folder refuses new ones
    bool writableBeforeKill;
    const char *reason;
};

void PrintTo(const EndedCharge16Case &c, std::ostream *os) { *os << c.name; }

class ReadOnlyEndedCharge : public ReadOnlyRestart, public ::testing::WithParamInterface<EndedCharge16Case> {};

TEST_P(ReadOnlyEndedCharge, TheChargeGetsOneStopTransactionAfterTheRestart)
{
    const EndedCharge16Case &c = GetParam();
    testsupport::ScopedZone zone("UTC");
    constexpr uint32_t kEndWh = 5960;
    // charging under transaction 502, its record stored through the gun's file
    Gun_Data_record r = testsupport::chargeLeftRunning("502", "2024-03-05T09:00:00", "2024-03-05T09:30:00");
    r.BatchIDLocal = 52;
    ASSERT_EQ(CDb::saveCharge_record(r, 0), 1u);
    gun(1)->updateChargeRecord([&r](Gun_Data_record &own) { own = r; });
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.R_Startup = 1;
        copyText(d.USER_ID, "CARD-RO");
        copyText(d.BatchID, "502");
        d.R_Energy = 5600;
    });

    readOnly = std::make_unique<ScopedReadOnly>();
    if (!c.gunFileOpen)
        DbSession::closeThreadConnections(); // opened again as the folder allows
    // the module stopped at the register; the stop sequence closes the record
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.R_Energy = kEndWh;
        d.used_charging_Energe = kEndWh - 5000;
        d.Stop_Code = chargecodes::STOP_REMOTE;
    });
    gun(1)->Write_Data_ChargingEnd_record(1);
    if (c.writableBeforeKill) {
        readOnly.reset();
        CDb::flushCharge_records();
    }
    // the kill, before the hand-off
    ChargeBatchWriter::powerCut();
    CDb::loseHeldWrites();
    DbSession::closeThreadConnections();
    const bool endStored = c.gunFileOpen || c.writableBeforeKill;
    EXPECT_EQ(scalar("chargingHistory.db", "SELECT charging_flag FROM charging_history WHERE id = 1"),
              endStored ? 0 : 1);

    // the restart: new gun objects, the module's register
    for (int g = 0; g <= kGuns; ++g) {
        delete Charge_RunStop_Thread[gunIndex(0, g)];
        Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("r%1").arg(g));
    }
    fakeClock.setNowMs(restartAt.toMSecsSinceEpoch());
    testsupport::restartEndsChargeAt(*gun(1), kEndWh);
    online();
    const int from = peer.lineCount();
    ASSERT_NO_FATAL_FAILURE(pilePass());
    EXPECT_TRUE(waitUntil([&] { return !calls(QStringLiteral("StopTransaction"), from).isEmpty(); }));
    peerLinesRead();
    const QList<QJsonObject> stops = calls(QStringLiteral("StopTransaction"), from);
    ASSERT_EQ(stops.size(), 1);
    const QJsonObject stop = params(stops.first());
    EXPECT_EQ(stop.value("transactionId").toInt(), 502);
    EXPECT_EQ(stop.value("meterStop").toInt(), int(kEndWh));
    EXPECT_EQ(stop.value("reason").toString().toStdString(), c.reason);

    // nothing more, once writable, nor at the next restart
    readOnly.reset();
    EXPECT_EQ(CDb::flushHeldWrites(), 0);
    EXPECT_EQ(scalar("chargingHistory.db", "SELECT upload FROM charging_history WHERE id = 1"), 1);
    const int later = peer.lineCount();
    ASSERT_NO_FATAL_FAILURE(pilePass());
    gun(1)->Work_PowerLossEnd_LC();
    ASSERT_NO_FATAL_FAILURE(pilePass());
    peerLinesRead();
    EXPECT_TRUE(calls(QStringLiteral("StopTransaction"), later).isEmpty());
    expectAllValid();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadOnlyEndedCharge,
    ::testing::Values(
        EndedCharge16Case{"read-only to the kill, the end stored through the gun's open file", true, false, "Remote"},
        EndedCharge16Case{"writable again before the kill, the record stored then", false, true, "Remote"},
        EndedCharge16Case{"read-only to the kill, nothing of the end stored", false, false, "PowerLoss"}));
