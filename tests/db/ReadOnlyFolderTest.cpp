// A database folder that refuses writes (read-only after file-system errors,
// a wrong owner after an update), through the file layer that opens the
// files read-only as SQLite does there: the start-up names the files that
// refuse writes; a restart that closes a charge left open holds the closed
// record (and the OCPP 2.0.1 events) in memory, the reads see it, and it is
// stored once the folder takes writes again.
#include "ChargeLeftRunning.h"
#include "DbTestSupport.h"

#include "CDb_txevent201.h"
#include "DbWriteHealth.h"
#include "FullDiskVfs.h"
#include "runtime/SecurityEvents.h"

#include <QDateTime>
#include <QPair>

#include <tuple>

using dbtest::Direct;
using testsupport::FullDiskVfs;
using testsupport::ScopedReadOnly;

namespace {

class ReadOnlyFolder : public dbtest::DbTest {
protected:
    void SetUp() override
    {
        FullDiskVfs::install();
        DbTest::SetUp();
        tcu::installSecurityEventSender(this, [this](int id, const QString &techInfo) {
            events.append({id, techInfo});
        });
    }
    void TearDown() override
    {
        tcu::removeSecurityEventSender(this);
        FullDiskVfs::setWritable();
        CDb::flushHeldWrites();
        dbhealth::writeSucceeded(CDb::ocppchargingHistoryDb);
        dbhealth::checkFolder(false); // told refusals are forgotten
        CDb::Clearcharging_history(0);
    }
    // The station stops: its connections close (a killed one leaves the
    // write-ahead logs, which `leftOver` keeps here).
    void restart()
    {
        DbSession::closeThreadConnections();
        CDb::initAllDb();
    }
    QByteArray todaysLog()
    {
        const QString day = QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::LocalTime).toString("yyyyMMdd");
        return tree.readFile(QStringLiteral("../log/") + day + QStringLiteral(".log"));
    }
    static qlonglong securityRows(const QString &event)
    {
        DbSession::closeThreadConnections();
        return Direct("SecurityLog.db")
            .scalar("SELECT count(*) FROM SecurityLog WHERE EventName = ?", {event})
            .toLongLong();
    }

    QList<QPair<int, QString>> events;
};

} // namespace

// Which files refuse writes is said on the console and in the log, in the
// security log where that takes writes, and as a security event.
TEST_F(ReadOnlyFolder, TheStartUpNamesTheFilesThatRefuseWrites)
{
    struct Case {
        const char *name;
        const char *readOnly; // nullptr: the folder takes writes
        const char *firstRefusal; // the first file named
        const char *techInfoHas;
        bool securityLogRow;
    };
    const Case cases[] = {
        {"the folder takes writes", nullptr, nullptr, nullptr, false},
        {"one file read-only", "chargingHistory", "../db/chargingHistory.db", "chargingHistory.db (opens read-only)",
         true},
        {"the whole folder", "", "../db/", "folder (no new file can be made in it), log.db (opens read-only)", false},
    };
    const QString type = QLatin1String(tcu::securityEventName(OCPP16_SE_DatabaseWritesRefused));
    ASSERT_EQ(type, QStringLiteral("DatabaseWritesRefused"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        const qlonglong rowsBefore = securityRows(type);
        if (c.readOnly)
            FullDiskVfs::setReadOnly(QLatin1String(c.readOnly));
        restart();
        const QStringList told = dbhealth::checkFolder(false);
        EXPECT_TRUE(told.isEmpty()) << "told once: " << told.join('\n').toStdString();
        FullDiskVfs::setWritable();

        if (!c.firstRefusal) {
            EXPECT_TRUE(events.isEmpty());
            EXPECT_EQ(securityRows(type), rowsBefore);
            continue;
        }
        const QByteArray line = QByteArray("[Database] ") + c.firstRefusal + " refuses writes";
        EXPECT_TRUE(todaysLog().contains(line)) << todaysLog().toStdString();
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events.first().first, int(OCPP16_SE_DatabaseWritesRefused));
        EXPECT_TRUE(events.first().second.startsWith(QLatin1String(c.techInfoHas)))
            << events.first().second.toStdString();
        EXPECT_LE(events.first().second.size(), 255);
        EXPECT_EQ(securityRows(type), rowsBefore + (c.securityLogRow ? 1 : 0));
        // writable again: the next check is quiet, a later refusal is news
        restart();
        EXPECT_EQ(events.size(), 1);
    }
}

// The restart finds the charge a power cut left open and closes it while the
// folder refuses writes: the closed record is held, the resend sees it at
// once, its upload mark is held on top, and the row gets both once the
// folder takes writes; nothing of it is lost and it is not unreported again.
TEST_F(ReadOnlyFolder, TheChargeARestartClosesIsHeldUntilTheFolderTakesWrites)
{
    Gun_Data_record open = testsupport::chargeLeftRunning("501", "2024-03-05T09:00:00", "2024-03-05T09:30:00");
    const uint32_t id = CDb::saveCharge_record(open, 0);
    ASSERT_NE(id, 0u);
    Direct leftOver("chargingHistory.db"); // the killed process's write-ahead log stays
    ASSERT_EQ(leftOver.scalar("SELECT charging_flag FROM charging_history WHERE id = ?", {qlonglong(id)}).toInt(), 1);

    ScopedReadOnly readOnly;
    restart();
    Gun_Data_record cut;
    QList<Data_record_LIST> none;
    CDb::GetCharge_record(none, 0, CDb::CHARGE_MODE_RUNNING_OF_GUN, 0, 1, &cut);
    ASSERT_EQ(cut.id, id) << "the restart reads the open charge";
    cut.charging_flag = 0;
    cut.Stop_Type = 1;
    cut.Stop_Code = 253;
    cut.Energe_NOW = 5900;
    cut.used_charging_Energe = 900;
    copyText(cut.End_Time, "2024-03-05T10:05:00");
    CDb::updataCharge_record_onlyUpload(cut, 0);
    EXPECT_EQ(CDb::heldCharge_records(), 1) << "the closed record is held";
    EXPECT_TRUE(dbhealth::failing(CDb::ocppchargingHistoryDb));

    QList<Data_record_LIST> unreported;
    CDb::GetCharge_record(unreported, 0, CDb::CHARGE_MODE_UNREPORTED, 0, 0, nullptr);
    ASSERT_EQ(unreported.size(), 1) << "the resend finds it at once";
    EXPECT_EQ(unreported.first().id, id);
    Gun_Data_record seen;
    CDb::GetCharge_record(none, 0, CDb::CHARGE_MODE_ONE, int(id), 0, &seen);
    EXPECT_EQ(seen.Energe_NOW, 5900u);
    EXPECT_STREQ(seen.End_Time, "2024-03-05T10:05:00");

    // the StopTransaction's answer marks it
    seen.upload = 1;
    CDb::updataCharge_record_onlyUpload(seen, 0);
    CDb::GetCharge_record(unreported, 0, CDb::CHARGE_MODE_UNREPORTED, 0, 0, nullptr);
    EXPECT_TRUE(unreported.isEmpty()) << "not handed on twice";
    EXPECT_EQ(CDb::flushHeldWrites(), 1) << "still refused";
    EXPECT_EQ(leftOver.scalar("SELECT charging_flag FROM charging_history WHERE id = ?", {qlonglong(id)}).toInt(), 1);

    FullDiskVfs::setWritable();
    EXPECT_EQ(CDb::flushHeldWrites(), 0);
    EXPECT_FALSE(dbhealth::failing(CDb::ocppchargingHistoryDb));
    const QList<QVariantList> rows = leftOver.rows(
        "SELECT charging_flag, upload, Energe_NOW, End_Time, Stop_Code FROM charging_history WHERE id = ?",
        {qlonglong(id)});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first(), (QVariantList{0, 1, 5900, QStringLiteral("2024-03-05T10:05:00"), 253}));
}

// An OCPP 2.0.1 Ended event stored nowhere (the folder refuses writes) and
// answered while held: its transaction is no longer open at the next start
// once the folder takes writes, so no second Ended event is made for it.
TEST_F(ReadOnlyFolder, AnEndedEventAnsweredWhileHeldClosesItsTransactionOnceStored)
{
    TxEvent201Row started;
    started.eventType = TxEvent201Row::STARTED;
    started.gun = 1;
    started.transactionId = QStringLiteral("tx-ro");
    started.seqNo = 0;
    started.event = "started";
    ASSERT_TRUE(CDbTxEvent201::save(0, started));
    ASSERT_TRUE(CDbTxEvent201::remove(0, started.transactionId, 0));
    Direct leftOver("chargingHistory.db");
    ASSERT_EQ(leftOver.scalar("SELECT count(*) FROM Ocpp201TxOpen").toInt(), 1);

    const auto load = [] {
        QList<TxEvent201Row> rows;
        QMap<int, int> seqNos;
        QMap<int, QString> open;
        EXPECT_TRUE(CDbTxEvent201::load(0, rows, seqNos, open));
        return std::make_tuple(rows.size(), seqNos.value(1, -1), open.value(1));
    };
    {
        ScopedReadOnly readOnly;
        restart();
        EXPECT_EQ(load(), std::make_tuple(0, 0, QStringLiteral("tx-ro"))) << "the restart finds it open";
        TxEvent201Row ended = started;
        ended.eventType = TxEvent201Row::ENDED;
        ended.seqNo = 1;
        ended.event = "ended";
        ASSERT_TRUE(CDbTxEvent201::save(0, ended));
        EXPECT_EQ(CDbTxEvent201::held(), 1);
        EXPECT_EQ(load(), std::make_tuple(1, 1, QString()));
        ASSERT_TRUE(CDbTxEvent201::remove(0, ended.transactionId, 1)); // answered
        EXPECT_EQ(load(), std::make_tuple(0, 1, QString())) << "not sent again";
    }
    EXPECT_EQ(CDbTxEvent201::flush(), 0);
    restart();
    EXPECT_EQ(load(), std::make_tuple(0, 1, QString())) << "the next start finds nothing open and nothing to send";
    EXPECT_EQ(leftOver.scalar("SELECT count(*) FROM Ocpp201TxOpen").toInt(), 0);
    EXPECT_EQ(leftOver.scalar("SELECT count(*) FROM Ocpp201TxEventQueue").toInt(), 0);
}
