// The memory-card CSV writer shared by the record screens.
#include "FakeClock.h"
#include "RecordingRunner.h"
#include "TempWorkTree.h"

#include "MemoryCardCsv.h"
#include "board/BoardPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Checks the CSV writer against a card folder inside a temporary tree, with a recording runner in
// place of the real sync command. Field quoting is tested alone, and the file tests hand finished
// lines to writeCsv and look at its result code, the bytes written, the folder's contents and the
// number of syncs.
class MemoryCardCsv : public ::testing::Test {
protected:
    void SetUp() override { runner.expect(QStringLiteral("sync"), {}); }
    // The failure switch belongs to the namespace and not to this object, so left on it would
    // break the writes of later tests.
    void TearDown() override { memcard::setFailWritesForTest(false); }

    QString card() const { return board::path(QString::fromLatin1(memcard::CARD_FOLDER)); }
    int syncs() const { return runner.lines().count(QStringLiteral("sync")); }
    // Hidden and system entries are listed as well, so a leftover temporary file with a leading
    // dot also shows up.
    QStringList cardFiles() const { return QDir(card()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    testsupport::TempWorkTree tree;
    testsupport::RecordingRunner runner;
    const QDateTime stamp{QDate(2024, 1, 31), QTime(23, 59, 59)};
};

} // namespace

TEST_F(MemoryCardCsv, FieldsAreQuotedAndNeutralised)
{
    // The apostrophe goes in before the quoting: =1,2 becomes '=1,2 and then, because of its
    // comma, is wrapped in quotes. It applies to outside text that starts with =, +, - or @, so
    // a=b stays as it is.
    const struct {
        const char *text;
        bool fromOutside;
        const char *written;
    } cases[] = {
        {"plain", false, "plain"},
        {"a,b", false, "\"a,b\""},
        {"say \"hi\"", false, "\"say \"\"hi\"\"\""},
        {"two\nlines", false, "\"two\nlines\""},
        {"cr\r", false, "\"cr\r\""},
        {"=1+1", true, "'=1+1"},
        {"+31", true, "'+31"},
        {"-2", true, "'-2"},
        {"@SUM(A1)", true, "'@SUM(A1)"},
        {"=1,2", true, "\"'=1,2\""},
        {"=1+1", false, "=1+1"},
        {"a=b", true, "a=b"},
        {"", true, ""},
    };
    for (const auto &t : cases)
        EXPECT_EQ(memcard::csvField(QString::fromUtf8(t.text), t.fromOutside), QString::fromUtf8(t.written)) << t.text;
}

TEST_F(MemoryCardCsv, WritesGbkWithoutMarkAndSyncsOnce)
{
    // The card folder does not exist yet, which the writer must report as NoCard without running
    // sync.
    ASSERT_EQ(memcard::writeCsv(QStringLiteral("x_"), stamp, {QStringLiteral("a,b")}), memcard::CsvResult::NoCard);
    EXPECT_EQ(syncs(), 0);

    ASSERT_TRUE(QDir().mkpath(card()));
    QString path;
    ASSERT_EQ(memcard::writeCsv(QStringLiteral("x_"), stamp, {QStringLiteral("充电,1"), QStringLiteral("2")}, &path),
              memcard::CsvResult::Written);
    EXPECT_EQ(path, card() + QStringLiteral("/x_20240131_235959.csv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Each of the two Chinese characters takes two bytes in GBK. The comma stays unquoted because
    // writeCsv takes whole lines, and quoting is the job of csvField.
    EXPECT_EQ(f.readAll(), QByteArray("\xb3\xe4\xb5\xe7,1\n2\n"));
    EXPECT_EQ(syncs(), 1);
    EXPECT_EQ(cardFiles(), QStringList{QStringLiteral("x_20240131_235959.csv")}) << "no temporary file left";
}

TEST_F(MemoryCardCsv, PlantedLinkIsReplacedAndItsTargetUntouched)
{
    ASSERT_TRUE(QDir().mkpath(card()));
    const QString target = tree.path(QStringLiteral("../setting/victim.ini"));
    ASSERT_TRUE(tree.writeFile(QStringLiteral("../setting/victim.ini"), "keep me\n"));
    // The same prefix and stamp give the path writeCsv will use, so the link lies exactly where
    // the new file goes.
    const QString name = memcard::csvPath(QStringLiteral("x_"), stamp);
    ASSERT_TRUE(QFile::link(target, name));
    ASSERT_EQ(memcard::writeCsv(QStringLiteral("x_"), stamp, {QStringLiteral("new")}), memcard::CsvResult::Written);
    EXPECT_EQ(tree.readFile(QStringLiteral("../setting/victim.ini")), QByteArray("keep me\n"));
    EXPECT_FALSE(QFileInfo(name).isSymLink());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("new\n"));
}

TEST_F(MemoryCardCsv, FailedWriteLeavesNothingAndDoesNotSync)
{
    ASSERT_TRUE(QDir().mkpath(card()));
    memcard::setFailWritesForTest(true);
    // The folder exists here, so the result tells a failed write apart from a missing card.
    EXPECT_EQ(memcard::writeCsv(QStringLiteral("x_"), stamp, {QStringLiteral("a")}), memcard::CsvResult::WriteFailed);
    EXPECT_TRUE(cardFiles().isEmpty());
    EXPECT_EQ(syncs(), 0);
}
