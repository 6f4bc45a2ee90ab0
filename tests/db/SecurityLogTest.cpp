// The security log's row limit and text cuts, and the two log exports.
#include "DbTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using dbtest::Direct;

namespace {

// Writes security events with CDb::UpdateSecurityLogDB, exports them with QuerySecurityLogDB and
// compares the resulting files under ../log/ byte for byte. The export's second argument selects
// the content: 2 gives the security log as comma-separated lines, 1 gives five tables of log.db,
// each under its own header. Rows for log.db pass through a queue, so a test has to call drainAll
// before it reads or exports them. Tables are filled, checked or damaged through direct SQL.
class SecurityLog : public dbtest::DbTest {
protected:
    QByteArray logFile(const QString &name) { return tree.readFile(QStringLiteral("../log/") + name); }
};

} // namespace

TEST_F(SecurityLog, KeepsAtMostThreeHundredThousandRows)
{
    {
        Direct d("SecurityLog.db");
        // One recursive statement fills the table exactly to its limit with ids 1 to 300000, so a
        // single further event has to push a row out.
        ASSERT_TRUE(d.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) "
                           "INSERT INTO SecurityLog (id, EventName, TriggleTime, TechInfo) "
                           "SELECT i, 'Seed', '2024-01-01 00:00:00', 'seed' FROM n"));
    }
    ASSERT_TRUE(CDb::UpdateSecurityLogDB("InvalidCentralSystemCertificate", "2024-05-01 10:00:00", "new"));
    Direct d("SecurityLog.db");
    EXPECT_EQ(d.scalar("SELECT count(*) FROM SecurityLog").toInt(), 300000);
    // The count alone would not tell which row went. With 300000 rows left, a lowest id of 2 shows
    // that the oldest was dropped and the new event was stored as 300001.
    EXPECT_EQ(d.scalar("SELECT min(id) FROM SecurityLog").toInt(), 2);
    const auto rows = d.rows("SELECT EventName, TriggleTime, TechInfo FROM SecurityLog WHERE id = 300001");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toString(), "InvalidCentralSystemCertificate");
    EXPECT_EQ(rows[0][2].toString(), "new");
}

TEST_F(SecurityLog, CutsTextsToTheirWidthsWithoutSplittingCharacters)
{
    struct Case {
        QString event, time, info;
        int eventBytes, timeBytes, infoBytes;
    };
    const QString e = QString::fromUtf8("é"); // two bytes in UTF-8
    // The widths are 50, 32 and 255 bytes of UTF-8, not characters. 254 letters plus the two-byte
    // character make 256 bytes; a cut at 255 would halve that character, so it is dropped whole
    // and 254 remain. In the same way 49 + 2 = 51 bytes become 49, while 255 bytes fit unchanged.
    const Case cases[] = {
        {"A", "t", QString(300, 'x'), 1, 1, 255},     {"B", "t", QString(255, 'y'), 1, 1, 255},
        {"C", "t", QString(254, 'z') + e, 1, 1, 254}, {QString(60, 'E'), QString(40, '9'), "i", 50, 32, 1},
        {QString(49, 'E') + e, "t", "i", 49, 1, 1},
    };
    for (const Case &c : cases)
        ASSERT_TRUE(CDb::UpdateSecurityLogDB(c.event, c.time, c.info));
    Direct d("SecurityLog.db");
    // Ids follow the order of the saves, so row i belongs to case i.
    const auto rows = d.rows("SELECT EventName, TriggleTime, TechInfo FROM SecurityLog ORDER BY id");
    ASSERT_EQ(rows.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(rows[i][0].toString().toUtf8().size(), c.eventBytes) << i;
        EXPECT_EQ(rows[i][1].toString().toUtf8().size(), c.timeBytes) << i;
        EXPECT_EQ(rows[i][2].toString().toUtf8().size(), c.infoBytes) << i;
        // The byte count could also match altered text; this requires the stored text to be an
        // unchanged beginning of the input.
        EXPECT_TRUE(c.info.startsWith(rows[i][2].toString())) << i;
    }
    EXPECT_EQ(rows[1][2].toString(), QString(255, 'y'));
}

TEST_F(SecurityLog, QuotesAndSqlAreStoredAndExportedLiterally)
{
    // Pasted into a statement, the quote and bracket would end the INSERT and start a DELETE.
    const QString event = "It's'); DELETE FROM SecurityLog; --";
    const QString info = "x' OR '1'='1";
    ASSERT_TRUE(CDb::UpdateSecurityLogDB(event, "2024-03-01 08:00:00", info));
    ASSERT_TRUE(CDb::UpdateSecurityLogDB("Second", "2024-03-01 09:00:00", "two"));
    {
        Direct d("SecurityLog.db");
        // The lookup binds its values too, so it matches just the literal text. Finding ids 1 and
        // 2 shows that both rows survived.
        EXPECT_EQ(d.scalar("SELECT id FROM SecurityLog WHERE EventName = ? AND TechInfo = ?", {event, info}).toInt(),
                  1);
        EXPECT_EQ(d.scalar("SELECT id FROM SecurityLog WHERE EventName = 'Second'").toInt(), 2);
    }
    ASSERT_TRUE(CDb::QuerySecurityLogDB(0, 2, "security.log", "", ""));
    EXPECT_EQ(logFile("security.log"),
              ("2024-03-01 08:00:00," + event + "," + info + "\r\n2024-03-01 09:00:00,Second,two\r\n").toUtf8());

    // A second export replaces the first; the bounds' own days are included.
    ASSERT_TRUE(CDb::UpdateSecurityLogDB("NextDay", "2024-03-02 00:00:01", "three"));
    // Both bounds cut to the second: the row at 09:00:00 equals the lower bound and stays, the one
    // at 08:00:00 is too early, and 00:00:01 is one second past the upper bound.
    ASSERT_TRUE(CDb::QuerySecurityLogDB(0, 2, "security.log", "2024-03-01T09:00:00Z", "2024-03-02T00:00:00.000Z"));
    EXPECT_EQ(logFile("security.log"), QByteArray("2024-03-01 09:00:00,Second,two\r\n"));
    // The offset counts: 08:00 at +08:00 is 00:00 UTC, so the row at 00:00:01 is inside. Read
    // without its offset, the bound would be 08:00 and the file would be empty.
    ASSERT_TRUE(CDb::QuerySecurityLogDB(0, 2, "security.log", "2024-03-02T08:00:00+08:00", ""));
    EXPECT_EQ(logFile("security.log"), QByteArray("2024-03-02 00:00:01,NextDay,three\r\n"));

    EXPECT_TRUE(CDb::ClearSecurityLogDB());
    Direct d("SecurityLog.db");
    EXPECT_EQ(d.scalar("SELECT count(*) FROM SecurityLog").toInt(), 0);
    // The one waiting entry is the clear's own statement; the saves and exports before it left
    // none in the queue.
    ASSERT_EQ(CDb::logQueueCount(), 1);
    drainAll();
    Direct log("log.db");
    EXPECT_EQ(log.scalar("SELECT KeyVal FROM Platform WHERE Section = '_ClearSecurityLog'").toString(),
              "[ delete from SecurityLog ]");
}

TEST_F(SecurityLog, DiagnosticsExportWritesTheFiveSectionsInOrder)
{
    const qint64 t0 = 1709280000; // inside the default range
    // Queued rows take their time from this clock, which lets the expected text be built from t0.
    clock.setNowSecs(t0);
    // Queued before the Platform row but expected after it in the file: the sections have a fixed
    // order, whatever the order of arrival.
    ASSERT_TRUE(CDb::EnqueueLogData("Gun", 0, "charge", "state", "it's 2"));
    ASSERT_TRUE(CDb::EnqueueLogData("Platform", 0, "boot", "sent", "BootNotification"));
    drainAll();
    // Old content shows that the export replaces a file and does not append to it.
    ASSERT_TRUE(tree.writeFile("../log/diag.log", "old content\n"));

    ASSERT_TRUE(CDb::QuerySecurityLogDB(0, 1, "diag.log", "", ""));
    // Formatted in local time, as the export does, so the test holds in any time zone.
    const QString time = QDateTime::fromSecsSinceEpoch(t0).toString("yyyy-MM-dd hh:mm:ss");
    // Pile, BMS and Other have no rows here but keep their headers. Lines end in a bare line feed,
    // unlike those of the security log export.
    const QByteArray want = ("[LogType]:Platform\n" + time
                             + " [LogLevel]:0 [Section]:boot [KeyName]:sent [KeyVal]:BootNotification\n"
                               "[LogType]:Pile\n[LogType]:Gun\n"
                             + time
                             + " [LogLevel]:0 [Section]:charge [KeyName]:state [KeyVal]:it's 2\n"
                               "[LogType]:BMS\n[LogType]:Other\n")
                                .toUtf8();
    EXPECT_EQ(logFile("diag.log"), want);

    // A range with no rows still has the five headers.
    ASSERT_TRUE(CDb::QuerySecurityLogDB(0, 1, "diag.log", "2001-01-01T00:00:00Z", "2001-01-02T00:00:00Z"));
    EXPECT_EQ(logFile("diag.log"), QByteArray("[LogType]:Platform\n[LogType]:Pile\n[LogType]:Gun\n"
                                              "[LogType]:BMS\n[LogType]:Other\n"));
}

TEST_F(SecurityLog, AFailingTableExportFailsTheExportAndLeavesNoFile)
{
    {
        Direct d("log.db");
        // BMS is the fourth of the five sections, so the export fails after sections that could be
        // read; even then no partial file may remain.
        ASSERT_TRUE(d.exec("DROP TABLE BMS"));
    }
    EXPECT_FALSE(CDb::QuerySecurityLogDB(0, 1, "diag.log", "", ""));
    EXPECT_FALSE(QFileInfo::exists(tree.path("../log/diag.log")));

    // An export whose file cannot be written fails too (a folder where the file should be).
    ASSERT_TRUE(QDir().mkpath(tree.path("../log/busy.log")));
    EXPECT_FALSE(CDb::QuerySecurityLogDB(0, 2, "busy.log", "", ""));
}

TEST_F(SecurityLog, ExportNamesThatLeaveTheLogFolderAreRefused)
{
    ASSERT_TRUE(CDb::UpdateSecurityLogDB("Event", "2024-03-01 08:00:00", "info"));
    // Refused are empty names, path separators of either kind, absolute paths, control characters
    // and two dots in a row, even in "a..b", which leads nowhere. The name with the zero byte is
    // given its length of 3, since a plain literal would end after "a".
    const QString bad[] = {"",
                           "../escape.log",
                           "sub/x.log",
                           "..\\x.log",
                           "..",
                           "a..b",
                           "/tmp/abs.log",
                           "x\ny.log",
                           QString::fromLatin1("a\0b", 3),
                           "bell\x07",
                           "del\x7f"};
    for (const QString &name : bad) {
        // Both kinds of export have to apply the same check to the name.
        for (int kind : {1, 2}) {
            EXPECT_FALSE(CDb::QuerySecurityLogDB(0, kind, name, "", "")) << name.toStdString() << " " << kind;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(tree.path("../escape.log")));
    EXPECT_FALSE(QFileInfo::exists("/tmp/abs.log"));
    // A link planted under ../log/ is not followed.
    ASSERT_TRUE(QFile::link(tree.path("../setting/target.log"), tree.path("../log/link.log")));
    // The link's target does not exist yet, so writing through the link would create it; its
    // absence below shows that nothing was written there.
    EXPECT_FALSE(CDb::QuerySecurityLogDB(0, 2, "link.log", "", ""));
    EXPECT_FALSE(QFileInfo::exists(tree.path("../setting/target.log")));

    // An ordinary name with a hyphen, an underscore and a single dot still passes, so the check
    // does not refuse too much.
    EXPECT_TRUE(CDb::QuerySecurityLogDB(0, 2, "Security-2024_03.log", "", ""));
}
