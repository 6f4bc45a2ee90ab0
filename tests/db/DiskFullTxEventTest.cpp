// OCPP 2.0.1 transaction events on a disk that fills up: an event the disk
// does not take is held and stored behind the stored ones once it does, a
// sent event leaves whether it was stored or held, and a restart finds
// exactly the events not yet sent.
#include "DbTestSupport.h"

#include "CDb_txevent201.h"
#include "DbWriteHealth.h"
#include "FullDiskVfs.h"

using testsupport::FullDiskVfs;
using testsupport::ScopedFullDisk;

namespace {

class DiskFullTxEvents : public dbtest::DiskFullTest {
protected:
    DiskFullTxEvents() : DiskFullTest(CDb::ocppchargingHistoryDb) {}

    void TearDown() override
    {
        FullDiskVfs::setSpace();
        CDbTxEvent201::flush(); // the held events are written before the health is reset
        DiskFullTest::TearDown();
    }
    static TxEvent201Row event(int seqNo)
    {
        TxEvent201Row r;
        r.gun = 1;
        r.transactionId = QStringLiteral("tx-1");
        r.seqNo = seqNo;
        r.event = QByteArray("event ") + QByteArray::number(seqNo);
        return r;
    }
    static QList<int> waiting()
    {
        QList<TxEvent201Row> rows;
        QMap<int, int> seqNos;
        QMap<int, QString> open;
        EXPECT_TRUE(CDbTxEvent201::load(0, rows, seqNos, open));
        QList<int> out;
        for (const TxEvent201Row &r : rows)
            out << r.seqNo;
        return out;
    }
};

} // namespace

TEST_F(DiskFullTxEvents, HeldEventsAreStoredInOrderAndLeaveWhenSent)
{
    ASSERT_TRUE(CDbTxEvent201::save(0, event(0)));
    ASSERT_TRUE(CDbTxEvent201::save(0, event(1)));
    {
        ScopedFullDisk full("chargingHistory");
        ASSERT_TRUE(CDbTxEvent201::save(0, event(2)));
        ASSERT_TRUE(CDbTxEvent201::save(0, event(3)));
        ASSERT_TRUE(CDbTxEvent201::save(0, event(4)));
        EXPECT_EQ(CDbTxEvent201::held(), 3);
        // sent while full: a stored one (its delete fails) and a held one
        CDbTxEvent201::remove(0, "tx-1", 0);
        CDbTxEvent201::remove(0, "tx-1", 1);
        CDbTxEvent201::remove(0, "tx-1", 2);
        EXPECT_EQ(waiting(), (QList<int>{3, 4}));
    }
    EXPECT_EQ(CDbTxEvent201::flush(), 0);
    EXPECT_EQ(CDbTxEvent201::held(), 0);
    EXPECT_EQ(waiting(), (QList<int>{3, 4}));
    dbtest::Direct d("chargingHistory.db");
    EXPECT_EQ(
        d.scalar("SELECT group_concat(seqNo) FROM (SELECT seqNo FROM Ocpp201TxEventQueue ORDER BY id)").toString(),
        "3,4");
}
