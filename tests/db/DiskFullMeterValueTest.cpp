// The meter-value store on a disk that fills up: what cannot be stored is
// held in memory and still loaded (so it goes out while the link is up),
// goes into the store in order once writes succeed, an answered request is
// never loaded again even when its delete fails, and the log says once when
// writes start failing and once when they succeed again.
#include "DbTestSupport.h"

#include "DbWriteHealth.h"
#include "FullDiskVfs.h"
#include "records/SysPileParam.h"

#include <cstdio>
#include <vector>

using dbtest::Direct;
using testsupport::FullDiskVfs;
using testsupport::ScopedFullDisk;

namespace {

constexpr char kFile[] = "ocpp16_metervalue";

class DiskFullMeterValues : public dbtest::DiskFullTest {
protected:
    DiskFullMeterValues() : DiskFullTest(CDb::ocpp16MeterValue) {}

    uint8_t savedSendEnable = g_SYS_pileparam[0].offlineMetervaluesSendEnable;

    void SetUp() override
    {
        DiskFullTest::SetUp();
        g_SYS_pileparam[0].offlineMetervaluesSendEnable = 1;
    }
    void TearDown() override
    {
        DiskFullTest::TearDown();
        CDb::deleteOCPP16_MeterValue();
        g_SYS_pileparam[0].offlineMetervaluesSendEnable = savedSendEnable;
    }

    static _OCPP16_DATA_09_REQ sample(int connector, int64_t tx, int n)
    {
        _OCPP16_DATA_09_REQ r;
        r.connectorId = connector;
        r.transactionId = tx;
        char text[32];
        std::snprintf(text, sizeof text, "2024-05-01T10:00:%02dZ", n % 60);
        copyText(r.timestamp, text);
        std::snprintf(text, sizeof text, "%d", 1000 + n);
        copyText(r.sampledValue[0].value, text);
        r.sampledValue[0].context = 5;
        copyText(r.sampledValue[1].value, "42");
        return r;
    }
    static int storedRows()
    {
        Direct d("ocpp16_metervalue.db");
        return d.scalar(QStringLiteral("SELECT count(*) FROM MeterValues_req")).toInt();
    }
    // Loads, checks and confirms the next request of the transaction: its
    // first value, or "" when none is left.
    static std::string sendNext(unsigned serial)
    {
        _OCPP16_DATA_09_REQ r;
        unsigned char offline = 0;
        qint64 id = -1;
        if (CDb::loadOCPP16_MeterValue(serial, r, offline, id) != 1)
            return "";
        CDb::confirmOCPP16_MeterValue(id);
        return r.sampledValue[0].value;
    }
    int databaseLines(const char *text)
    {
        drainAll();
        Direct d("log.db");
        return d
            .scalar(QStringLiteral("SELECT count(*) FROM Platform WHERE Section = 'Database' AND KeyVal LIKE ?"),
                    {QStringLiteral("%%1%").arg(QLatin1String(text))})
            .toInt();
    }
};

} // namespace

TEST_F(DiskFullMeterValues, TheStationsConnectionsWriteThroughTheShim)
{
    EXPECT_TRUE(FullDiskVfs::isDefault());
    ScopedFullDisk full(kFile);
    EXPECT_EQ(CDb::saveOCPP16_MeterValue(1, sample(1, 5, 0), 0), 2);
    EXPECT_GT(FullDiskVfs::refusedWrites(), 0);
}

// Each case: samples stored before the disk fills, samples taken while it
// is full, how many go out (loaded and answered) while it is full, and the
// order everything must leave in.
TEST_F(DiskFullMeterValues, NothingIsLostAndTheOrderHolds)
{
    struct Case {
        const char *name;
        int before;
        int whileFull;
        int sentWhileFull;
    };
    const Case cases[] = {
        {"link down the whole time", 0, 4, 0},
        {"link up: the held go out at once", 0, 3, 3},
        {"stored ones first, then held", 2, 3, 4},
        {"some held go out, the rest is stored", 1, 5, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned serial = 77;
        int n = 0;
        for (int i = 0; i < c.before; ++i)
            ASSERT_EQ(CDb::saveOCPP16_MeterValue(serial, sample(1, 9, n++), 0), 1);
        std::vector<std::string> sent;
        {
            ScopedFullDisk full(kFile);
            for (int i = 0; i < c.whileFull; ++i)
                ASSERT_EQ(CDb::saveOCPP16_MeterValue(serial, sample(1, 9, n++), 0), 2);
            EXPECT_EQ(storedRows(), c.before);
            for (int i = 0; i < c.sentWhileFull; ++i)
                sent.push_back(sendNext(serial));
        }
        // space again: the next store puts the held in first
        ASSERT_EQ(CDb::saveOCPP16_MeterValue(serial, sample(1, 9, n++), 0), 1);
        EXPECT_EQ(CDb::heldOCPP16_MeterValues(), 0);
        EXPECT_EQ(storedRows(), n - c.sentWhileFull);
        for (std::string v = sendNext(serial); !v.empty(); v = sendNext(serial))
            sent.push_back(v);
        ASSERT_EQ(int(sent.size()), n);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(sent[size_t(i)], std::to_string(1000 + i)) << i;
        EXPECT_EQ(storedRows(), 0);
    }
}

TEST_F(DiskFullMeterValues, AnAnsweredRequestWhoseDeleteFailsIsNotSentAgain)
{
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(3, sample(2, 8, 0), 0), 1);
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(3, sample(2, 8, 1), 0), 1);
    std::vector<std::string> sent;
    {
        ScopedFullDisk full(kFile);
        sent.push_back(sendNext(3)); // answered; the delete fails
        sent.push_back(sendNext(3));
        EXPECT_EQ(sendNext(3), "");
        EXPECT_EQ(storedRows(), 2);
    }
    CDb::flushOCPP16_MeterValues();
    EXPECT_EQ(storedRows(), 0);
    EXPECT_EQ(sent, (std::vector<std::string>{"1000", "1001"}));
}

TEST_F(DiskFullMeterValues, AHeldRequestStoredWhileOnItsWayLeavesWithItsAnswer)
{
    _OCPP16_DATA_09_REQ r;
    unsigned char offline = 0;
    qint64 id = -1;
    {
        ScopedFullDisk full(kFile);
        ASSERT_EQ(CDb::saveOCPP16_MeterValue(4, sample(1, 6, 0), 0), 2);
        ASSERT_EQ(CDb::loadOCPP16_MeterValue(4, r, offline, id), 1);
        EXPECT_GE(id, CDb::METER_VALUE_HELD_ID_BASE);
    }
    EXPECT_EQ(CDb::flushOCPP16_MeterValues(), 1); // stored while its answer is awaited
    EXPECT_EQ(storedRows(), 1);
    CDb::confirmOCPP16_MeterValue(id);
    EXPECT_EQ(storedRows(), 0);
    EXPECT_EQ(sendNext(4), "");
}

TEST_F(DiskFullMeterValues, IdleConnectorsGetTheirHeldRequestsToo)
{
    ScopedFullDisk full(kFile);
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(5, sample(3, 0, 0), 0), 2); // no transaction id yet
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(5, sample(3, 12, 1), 0), 2);
    _OCPP16_DATA_09_REQ r;
    unsigned char offline = 0;
    qint64 id = -1;
    ASSERT_EQ(CDb::loadOCPP16_MeterValue_Idle(r, offline, 3, id), 1);
    EXPECT_STREQ(r.sampledValue[0].value, "1001");
    CDb::confirmOCPP16_MeterValue(id);
    EXPECT_EQ(CDb::loadOCPP16_MeterValue_Idle(r, offline, 3, id), 0);
}

TEST_F(DiskFullMeterValues, OneLineWhenWritesStartFailingAndOneWhenTheySucceedAgain)
{
    drainAll();
    ASSERT_TRUE(Direct("log.db").exec("DELETE FROM Platform"));
    {
        ScopedFullDisk full(kFile);
        for (int i = 0; i < 20; ++i)
            CDb::saveOCPP16_MeterValue(6, sample(1, 3, i), 0);
        EXPECT_EQ(databaseLines("writes failing"), 1);
        EXPECT_EQ(databaseLines("succeed again"), 0);
    }
    CDb::saveOCPP16_MeterValue(6, sample(1, 3, 20), 0);
    CDb::saveOCPP16_MeterValue(6, sample(1, 3, 21), 0);
    EXPECT_EQ(databaseLines("writes failing"), 1);
    EXPECT_EQ(databaseLines("succeed again"), 1);
    EXPECT_EQ(storedRows(), 22);
}

TEST_F(DiskFullMeterValues, HeldInMemoryUpToTheBoundTheOldestGoingFirst)
{
    ScopedFullDisk full(kFile);
    for (int i = 0; i < CDb::METER_VALUE_HELD_MAX + 3; ++i)
        CDb::saveOCPP16_MeterValue(8, sample(1, 4, i), 0);
    EXPECT_EQ(CDb::heldOCPP16_MeterValues(), CDb::METER_VALUE_HELD_MAX);
    EXPECT_EQ(sendNext(8), "1003");
}

// The samples of one tick, stored together: held together while the disk is
// full and stored in their order once it has space; one the store refuses
// keeps none of the others out.
TEST_F(DiskFullMeterValues, ATicksSamplesAreHeldAndStoredTogetherInOrder)
{
    const unsigned serial = 78;
    int n = 0;
    auto tick = [&](int count) {
        std::vector<CDb::MeterValueToStore> samples(static_cast<size_t>(count));
        for (CDb::MeterValueToStore &s : samples) {
            s.localTransaction = serial;
            s.request = sample(1, 9, n++);
        }
        return samples;
    };
    {
        ScopedFullDisk full(kFile);
        EXPECT_EQ(CDb::saveOCPP16_MeterValues(tick(3)), 3);
        EXPECT_EQ(storedRows(), 0);
        EXPECT_EQ(CDb::heldOCPP16_MeterValues(), 3);
    }
    EXPECT_EQ(CDb::saveOCPP16_MeterValues(tick(2)), 2);
    EXPECT_EQ(CDb::heldOCPP16_MeterValues(), 0);
    EXPECT_EQ(storedRows(), 5);

    {
        Direct d("ocpp16_metervalue.db");
        ASSERT_TRUE(d.exec("CREATE TRIGGER refuse BEFORE INSERT ON MeterValues_sampledValue "
                           "WHEN NEW.sampledValue = 'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    std::vector<CDb::MeterValueToStore> withBad = tick(3);
    copyText(withBad[1].request.sampledValue[1].value, "bad");
    EXPECT_EQ(CDb::saveOCPP16_MeterValues(withBad), 2);
    EXPECT_EQ(storedRows(), 7);

    std::vector<std::string> sent;
    for (std::string v = sendNext(serial); !v.empty(); v = sendNext(serial))
        sent.push_back(v);
    EXPECT_EQ(sent, (std::vector<std::string>{"1000", "1001", "1002", "1003", "1004", "1005", "1007"}));
}
