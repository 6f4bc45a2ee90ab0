// A full disk under the real OCPP 1.6 client and the strict central system:
// samples the meter-value store refuses still go out while the link is up,
// or are stored once space returns and go out then, in their order, once
// each; a charge that ended while the disk was full still gets its
// StopTransaction with its real end values, and its row gets them too.
#include "ReplayFixture.h"

#include "CDb.h"
#include "FullDiskVfs.h"
#include "Ocpp16ChargingClient.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <memory>

using testsupport::FullDiskVfs;
using testsupport::ScopedFullDisk;

namespace {

constexpr int kGuns = 2;

class DiskFullReplay : public ReplayFixture {
protected:
    DiskFullReplay() : ReplayFixture(kGuns) {}

    void SetUp() override
    {
        FullDiskVfs::install();
        ReplayFixture::SetUp();
    }
    void TearDown() override
    {
        FullDiskVfs::setSpace();
        CDb::flushHeldWrites();
        ReplayFixture::TearDown();
    }
    // One periodic sample of the gun with this register value.
    void sample(int g, uint32_t energy)
    {
        gun(g)->updateGunData([&](Gun_Data_struct &d) { d.R_Energy = energy; });
        ASSERT_TRUE(writer->offLink_MeterValue_Save_New(g, COcpp16PlatFormWritThread::CtxSamplePeriodic));
    }
    QStringList sentSamples(int from) const
    {
        QStringList out;
        for (const QJsonObject &c : calls(QStringLiteral("MeterValues"), from))
            out << registerValue(c);
        return out;
    }
};

} // namespace

// Each case: samples stored before the disk fills, samples taken while it is
// full, and whether the replay runs while it is still full (link up) or only
// after space returned (the link was down meanwhile).
TEST_F(DiskFullReplay, SamplesTheDiskRefusesStillGoOutOnceInOrder)
{
    struct Case {
        const char *name;
        int before;
        int whileFull;
        bool sentWhileFull;
    };
    const Case cases[] = {
        {"link up while full", 0, 3, true},
        {"stored ones answered while full, then the held", 2, 3, true},
        {"link down while full: stored when space returns", 1, 3, false},
    };
    charging(1, 31, "301");
    online();
    writer->setlogin_Start_Record_Send(0);
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("StatusNotification")).size() == kGuns + 1; }));
    uint32_t energy = 1000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int from = peer.lineCount();
        QStringList expected;
        for (int i = 0; i < c.before; ++i) {
            expected << QString::number(++energy);
            sample(1, energy);
        }
        {
            ScopedFullDisk full(QStringLiteral("ocpp16_metervalue"));
            for (int i = 0; i < c.whileFull; ++i) {
                expected << QString::number(++energy);
                sample(1, energy);
            }
            EXPECT_EQ(storedSamples(), c.before);
            if (c.sentWhileFull)
                writer->replayStoredRounds();
        }
        if (!c.sentWhileFull) {
            CDb::flushHeldWrites(); // the pile thread's turn once space returned
            EXPECT_EQ(storedSamples(), c.before + c.whileFull);
            writer->replayStoredRounds();
        }
        CDb::flushHeldWrites();
        // a sample held in memory goes out on the writer's own turn once stored
        waitUntil([&] { return sentSamples(from).size() >= expected.size(); });
        EXPECT_EQ(sentSamples(from), expected);
        EXPECT_EQ(storedSamples(), 0);
        EXPECT_EQ(CDb::heldOCPP16_MeterValues(), 0);
        // nothing answered goes out again
        const int after = peer.lineCount();
        writer->replayStoredRounds();
        EXPECT_TRUE(sentSamples(after).isEmpty());
    }
    expectAllValid();
}

// The charge ends while the disk is full and the central system is away; at
// the next login its StopTransaction goes out with the end values, and once
// space returns its row holds them, marked uploaded.
TEST_F(DiskFullReplay, AChargeEndedWhileFullGetsItsStopTransactionAndItsRow)
{
    Gun_Data_record r;
    r.Gun_cn = 1;
    r.upload = 2;
    r.Stop_Type = 1;
    r.Stop_Why = 1;
    r.charging_flag = 1;
    r.Startup = 1;
    copyText(r.USER_ID, "CARD-F");
    copyText(r.End_USER_ID, "CARD-F");
    copyText(r.start_time, "2024-03-05T09:00:00");
    copyText(r.End_Time, "2024-03-05T09:30:00");
    copyText(r.BatchID, "401");
    r.start_Energe = 5000;
    r.Energe_NOW = 6000;
    r.BatchIDLocal = 41;
    ASSERT_EQ(CDb::saveCharge_record(r, 0), 1u);
    {
        ScopedFullDisk full(QStringLiteral("chargingHistory"));
        copyText(r.End_Time, "2024-03-05T10:00:00");
        r.Energe_NOW = 6675;
        r.charging_flag = 0;
        r.Stop_Why = 0;
        CDb::updataCharge_record(r, 0);

        online();
        const int from = peer.lineCount();
        const std::unique_ptr<QThread> pile = pileTurn();
        ASSERT_TRUE(pileTurnEnds(*pile));
        peerLinesRead();
        const QList<QJsonObject> stops = calls(QStringLiteral("StopTransaction"), from);
        ASSERT_EQ(stops.size(), 1);
        EXPECT_EQ(params(stops.first()).value("meterStop").toInt(), 6675);
        EXPECT_EQ(params(stops.first()).value("transactionId").toInt(), 401);
        EXPECT_EQ(scalar("chargingHistory.db", "SELECT Energe_NOW FROM charging_history WHERE id = 1"), 6000);
    }
    EXPECT_EQ(CDb::flushHeldWrites(), 0);
    EXPECT_EQ(scalar("chargingHistory.db", "SELECT Energe_NOW FROM charging_history WHERE id = 1"), 6675);
    EXPECT_EQ(scalar("chargingHistory.db", "SELECT upload FROM charging_history WHERE id = 1"), 1);
    EXPECT_EQ(scalar("chargingHistory.db", "SELECT charging_flag FROM charging_history WHERE id = 1"), 0);
    expectAllValid();
}
