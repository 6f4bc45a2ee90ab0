// The same faults on a real small file system that fills up: a tmpfs
// mounted over the working tree's database folder (skipped where mounting
// is refused). Samples go on being taken while a filler file holds the last
// free block; once it is gone every sample is in the store, in its order.
#include "DbTestSupport.h"

#include "DbWriteHealth.h"

#include <QFile>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

class DiskFullTmpfs : public dbtest::DbTest {
protected:
    void SetUp() override
    {
        m_folder = tree.path("../db");
        if (::mount("tmpfs", QFile::encodeName(m_folder).constData(), "tmpfs", 0, "size=8m") != 0)
            GTEST_SKIP() << "no small file system here (mount refused: " << std::strerror(errno) << ")";
        m_mounted = true;
        DbTest::SetUp();
    }
    void TearDown() override
    {
        if (!m_mounted)
            return;
        QFile::remove(m_folder + QStringLiteral("/filler"));
        CDb::flushHeldWrites();
        dbhealth::writeSucceeded(CDb::ocpp16MeterValue);
        DbSession::closeThreadConnections();
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
    }
    // Writes a file until the file system has no block left.
    bool fill()
    {
        QFile f(m_folder + QStringLiteral("/filler"));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, 'x');
        while (f.write(block) == block.size() && f.flush()) {
        }
        return true;
    }
    static _OCPP16_DATA_09_REQ sample(int n)
    {
        _OCPP16_DATA_09_REQ r;
        r.connectorId = 1;
        r.transactionId = 55;
        copyText(r.timestamp, "2024-05-01T10:00:00Z");
        copyText(r.sampledValue[0].value, std::to_string(1000 + n).c_str());
        r.sampledValue[0].context = 5;
        return r;
    }

    QString m_folder;
    bool m_mounted = false;
};

} // namespace

TEST_F(DiskFullTmpfs, SamplesTakenWhileTheDiskIsFullReachTheStoreInOrder)
{
    ASSERT_TRUE(fill());
    constexpr int kSamples = 200;
    int held = 0;
    for (int n = 0; n < kSamples; ++n)
        held += CDb::saveOCPP16_MeterValue(9, sample(n), 0) == 2 ? 1 : 0;
    EXPECT_GT(held, 0) << "the full disk took every write";
    ASSERT_TRUE(QFile::remove(m_folder + QStringLiteral("/filler")));
    CDb::flushHeldWrites();
    EXPECT_EQ(CDb::heldOCPP16_MeterValues(), 0);
    for (int n = 0; n < kSamples; ++n) {
        _OCPP16_DATA_09_REQ r;
        unsigned char offline = 0;
        qint64 id = -1;
        ASSERT_EQ(CDb::loadOCPP16_MeterValue(9, r, offline, id), 1) << n;
        EXPECT_LT(id, CDb::METER_VALUE_HELD_ID_BASE) << "stored " << n;
        EXPECT_EQ(std::string(r.sampledValue[0].value), std::to_string(1000 + n));
        CDb::confirmOCPP16_MeterValue(id);
    }
}
