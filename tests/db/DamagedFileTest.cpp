// A database file SQLite cannot read at start (cut to half, or overwritten
// with bytes that are no database) is set aside with its companions, never
// deleted, and made anew with the schema of a fresh set-up; one console and
// log line names it. Sound files, and files that are merely missing, are left
// alone.
#include "DbTestSupport.h"

#include "log/CLog.h"
#include "runtime/SecurityEvents.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

using dbtest::Direct;

namespace {

enum class Damage { Half, Garbage };

void PrintTo(Damage d, std::ostream *os) { *os << (d == Damage::Half ? "cut to half" : "garbage"); }

const char *const kFiles[] = {
    "log.db",         "ocpp_authorization.db", "chargingProfile.db", "Gun_SYS_PARAM.db",     "chargingHistory.db",
    "DBData.db",      "AlarmRecord.db",        "SecurityLog.db",     "ocpp16_metervalue.db", "OCPP20_Monitoring.db",
    "NetTemplate.db", "WriteListDB.db"};

// Schema and row counts of one file.
QStringList contents(const QString &file)
{
    Direct d(file);
    QStringList lines = d.schema();
    for (const QString &t : d.tables())
        lines << t + QStringLiteral(" rows ")
                     + d.scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(t)).toString();
    return lines;
}

QByteArray garbage(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator rng(84);
    for (char &c : bytes)
        c = char(rng.bounded(256));
    return bytes;
}

class DamagedDatabase : public ::testing::TestWithParam<Damage> {
protected:
    testsupport::FakeClock clock{1709280000000LL}; // 2024-03-01 08:00:00 UTC
    testsupport::ScopedClock scopedClock{clock};
    testsupport::TempWorkTree tree;

    QString db(const QString &name) const { return QStringLiteral("../db/") + name; }
    QStringList setAside() const
    {
        return QDir(tree.path(QStringLiteral("../db")))
            .entryList({QStringLiteral("*.damaged-*")}, QDir::Files, QDir::Name);
    }
    QString stamp() { return QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::LocalTime).toString("yyyyMMdd-hhmmss"); }
    QByteArray todaysLog()
    {
        const QString day = QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::LocalTime).toString("yyyyMMdd");
        return tree.readFile(QStringLiteral("../log/") + day + QStringLiteral(".log"));
    }
};

// Every family's file damaged at once; each is handled on its own.
TEST_P(DamagedDatabase, EachIsSetAsideWithItsCompanionsAndMadeAnew)
{
    ASSERT_EQ(CDb::initAllDb(), 1);
    QMap<QString, QStringList> fresh;
    for (const char *file : kFiles)
        fresh.insert(QLatin1String(file), contents(QLatin1String(file)));
    DbSession::closeThreadConnections(); // the station stopped

    QMap<QString, QByteArray> damaged;
    for (const char *name : kFiles) {
        const QString file = QLatin1String(name);
        const QByteArray sound = tree.readFile(db(file));
        ASSERT_GT(sound.size(), 4096) << name << ": a file of more than one page";
        damaged[file] = GetParam() == Damage::Half ? sound.left(sound.size() / 2) : garbage(sound.size());
        ASSERT_TRUE(tree.writeFile(db(file), damaged[file]));
        // a write-ahead log and its index left beside it
        ASSERT_TRUE(tree.writeFile(db(file) + "-wal", "wal of " + file.toUtf8()));
        ASSERT_TRUE(tree.writeFile(db(file) + "-shm", "index of " + file.toUtf8()));
    }

    ASSERT_EQ(CDb::initAllDb(), 1);

    const QByteArray log = todaysLog();
    EXPECT_FALSE(log.contains("cannot switch to WAL")) << log.toStdString();
    EXPECT_EQ(setAside().size(), 3 * int(sizeof kFiles / sizeof kFiles[0]));
    for (const char *name : kFiles) {
        SCOPED_TRACE(name);
        const QString file = QLatin1String(name);
        const QString aside = file + QStringLiteral(".damaged-") + stamp();
        EXPECT_EQ(tree.readFile(db(aside)), damaged[file]) << "kept as it was";
        EXPECT_EQ(tree.readFile(db(aside) + "-wal"), "wal of " + file.toUtf8());
        EXPECT_TRUE(QFileInfo::exists(tree.path(db(aside) + "-shm")));
        EXPECT_EQ(contents(file), fresh[file]) << "made anew with the schema and rows of a fresh set-up";
        {
            Direct d(file);
            EXPECT_EQ(d.scalar("PRAGMA journal_mode").toString(), QStringLiteral("wal"));
            EXPECT_EQ(d.scalar("PRAGMA integrity_check").toString(), QStringLiteral("ok"));
        }
        EXPECT_TRUE(log.contains(("database ../db/" + file + " is damaged").toUtf8())) << log.toStdString();
        EXPECT_TRUE(log.contains(("set aside as ../db/" + aside + ", a new one is made").toUtf8()))
            << log.toStdString();
    }

    // A later start finds sound files and leaves them alone.
    DbSession::closeThreadConnections();
    EXPECT_TRUE(CDb::setAsideDamagedFiles().isEmpty());
    EXPECT_EQ(setAside().size(), 3 * int(sizeof kFiles / sizeof kFiles[0]));
}

INSTANTIATE_TEST_SUITE_P(HalfOrGarbage, DamagedDatabase, ::testing::Values(Damage::Half, Damage::Garbage),
                         [](const ::testing::TestParamInfo<Damage> &info) {
                             return std::string(info.param == Damage::Half ? "CutToHalf" : "Garbage");
                         });

class DamagedSecurityLog : public DamagedDatabase {};

// Every damaged file raises a security event naming it, before any client
// exists, for the first client that installs its sender: the protocol's
// own for a lost security log, the station's for any other file.
TEST_F(DamagedSecurityLog, EveryDamagedFileRaisesAnEventForTheClientToCome)
{
    ASSERT_EQ(CDb::initAllDb(), 1);
    DbSession::closeThreadConnections();
    ASSERT_TRUE(tree.writeFile(db("SecurityLog.db"), garbage(8192)));
    ASSERT_TRUE(tree.writeFile(db("chargingHistory.db"), garbage(8192)));
    ASSERT_TRUE(tree.writeFile(db("ocpp16_metervalue.db"), garbage(8192)));

    tcu::holdSecurityEventsUntilSender();
    ASSERT_EQ(CDb::initAllDb(), 1);
    std::vector<std::pair<int, QString>> events;
    const int owner = 0;
    tcu::installSecurityEventSender(&owner,
                                    [&](int id, const QString &techInfo) { events.emplace_back(id, techInfo); });
    tcu::removeSecurityEventSender(&owner);
    const QString aside = QStringLiteral(".damaged-") + stamp();
    const std::vector<std::pair<int, QString>> expected = {
        {OCPP16_SE_DatabaseDamaged, "chargingHistory.db damaged, set aside as chargingHistory.db" + aside},
        {OCPP16_SE_SecurityLogWasCleared, "SecurityLog.db damaged, set aside"},
        {OCPP16_SE_DatabaseDamaged, "ocpp16_metervalue.db damaged, set aside as ocpp16_metervalue.db" + aside},
    };
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].first, expected[i].first) << i;
        EXPECT_EQ(events[i].second.toStdString(), expected[i].second.toStdString()) << i;
    }
    EXPECT_STREQ(tcu::securityEventName(OCPP16_SE_DatabaseDamaged), "DatabaseDamaged");
}

// What is not damaged is never moved: a file locked by another writer, a
// missing file, an empty file.
TEST_F(DamagedSecurityLog, FilesThatAreNotDamagedStayWhereTheyAre)
{
    ASSERT_EQ(CDb::initAllDb(), 1);
    DbSession::closeThreadConnections();
    ASSERT_TRUE(QFile::remove(tree.path(db("DBData.db"))));
    ASSERT_TRUE(tree.writeFile(db("NetTemplate.db"), QByteArray()));
    Direct busy("chargingHistory.db");
    ASSERT_TRUE(busy.exec("PRAGMA locking_mode=EXCLUSIVE"));
    ASSERT_TRUE(busy.exec("BEGIN EXCLUSIVE"));

    EXPECT_TRUE(CDb::setAsideDamagedFiles().isEmpty());
    EXPECT_TRUE(setAside().isEmpty());
    busy.exec("ROLLBACK");
}

} // namespace
