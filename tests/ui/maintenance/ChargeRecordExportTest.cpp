// The export of the charge record screen's whole result to the memory card.
#include "ChargeRecordFixture.h"

#include <QFile>
#include <QTextCodec>

namespace {

// Adds readers for the one file an export writes and for the messages and sync commands that go
// with it. The tests call the save slot directly and then compare the bytes or the decoded lines
// on the card. The file name carries the time of the fake clock, which stands still, so repeated
// exports in a test meet the same path.
class ChargeRecordExport : public ChargeRecordTest {
protected:
    // The export file of the fixture's clock.
    QString exportPath() const { return cardFolder() + QStringLiteral("/chargingRecord_20240305_140730.csv"); }
    // A file that is missing or cannot be opened gives an empty array, the same as an empty file.
    QByteArray exported() const
    {
        QFile f(exportPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The split keeps the empty piece after the final line feed, so a file with n records gives n
    // + 2 entries: the title, the records and an empty string.
    QStringList exportedLines() const
    {
        return QTextCodec::codecForName("GBK")->toUnicode(exported()).split(QLatin1Char('\n'));
    }
    // The expected title line of the current language.
    static QString titleLine()
    {
        // A comma follows each of the 13 titles, the last one included, whereas a record line ends
        // without one.
        QString line;
        for (const char *k : {"vlabMidText5", "vlabUserID", "vlabMidText6", "vlabMidText7", "vlabMidText8",
                              "vlabMidText9", "vlabMidText10", "vlabMidText11", "vlabMidText12", "vlabMidText13",
                              "vlabMidText14", "vlabMidText15", "vlabMidText16"})
            line += SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.") + QLatin1String(k)) + QLatin1Char(',');
        return line;
    }
    int syncs() const { return runner.lines().count(QStringLiteral("sync")); }
    QString lastMessage(const QSignalSpy &spy) const { return spy.isEmpty() ? QString() : spy.last().at(0).toString(); }
    static QString msg(const char *k)
    {
        return SpecSetting::getMsg(QStringLiteral("ChargeRecordForm.") + QLatin1String(k));
    }
};

} // namespace

TEST_F(ChargeRecordExport, NoCardWritesNothing)
{
    // Records are there to export, so the refusal can only come from the missing card folder.
    storeMany(2);
    ChargeRecordForm *form = open();
    QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
    form->on_vlabSaveData_clicked();
    EXPECT_EQ(lastMessage(messages), msg("vMessage3"));
    EXPECT_FALSE(QFile::exists(exportPath()));
    EXPECT_EQ(syncs(), 0);
}

TEST_F(ChargeRecordExport, EmptyResultWritesTheTitleLineOnly)
{
    ASSERT_TRUE(makeCard());
    ChargeRecordForm *form = open();
    QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
    form->on_vlabSaveData_clicked();
    EXPECT_EQ(lastMessage(messages), msg("vMessage2"));
    const QByteArray bytes = exported();
    ASSERT_FALSE(bytes.isEmpty());
    // The last title's comma is followed directly by the line feed.
    EXPECT_TRUE(bytes.endsWith(",\n"));
    EXPECT_EQ(bytes.count('\n'), 1);
    EXPECT_EQ(exportedLines().first(), titleLine());
    EXPECT_EQ(syncs(), 1);
}

TEST_F(ChargeRecordExport, EveryRecordOfTheResultNewestFirst)
{
    ASSERT_TRUE(makeCard());
    // Equal readings give an energy of 0.000, start type 0 leaves its column empty, and with stop
    // code 0 the reason comes from the failure code.
    storeCharge(1, "2024-03-01T08:00:00", "2024-03-01T09:00:00", [](Gun_Data_record &r) {
        r.start_Energe = 1234567890;
        r.Energe_NOW = 1234567890;
        r.Stop_Code = 0;
        r.Fail_Code = 3;
    });
    // The end time is stored with a space where the start has a T; both have to come out with a
    // space. The energy is 26500 - 1000 = 25500, written as 25.500, and the double gun flag leaves
    // the gun column at a plain 2.
    storeCharge(2, "2024-03-02T08:00:00", "2024-03-02 09:00:00", [](Gun_Data_record &r) {
        r.start_Energe = 1000;
        r.Energe_NOW = 26500;
        r.Startup = 1;
        copyText(r.USER_ID, "E004A1B2C3D4E5F6");
        r.Stop_Code = 103;
        r.Start_Soc = 20;
        r.SOC = 80;
        r.DblGunFlag = 1;
    });
    // Texts that would upset a spreadsheet: a leading minus or equals sign gets an apostrophe in
    // front so that it is not taken for a formula, and a comma puts the field in quotes so that it
    // does not split the column.
    storeCharge(1, "2024-03-03T08:00:00", "2024-03-03T09:00:00", [](Gun_Data_record &r) {
        copyText(r.BatchID, "-5");
        copyText(r.USER_ID, "a,b");
        copyText(r.VIN, "=1+1");
        r.Startup = 2;
    });
    // a password start: its user id is the password
    storeCharge(2, "2024-03-04T08:00:00", "2024-03-04T09:00:00", [](Gun_Data_record &r) {
        copyText(r.USER_ID, "83416257");
        r.Startup = 4;
    });
    ChargeRecordForm *form = open();
    // a page shows at most 11 records; the export takes the whole result
    combo(form, "vComGunNo")->setCurrentIndex(1);
    // Gun 1 was chosen just before, yet the unfiltered choice has to bring back the charges of
    // both guns.
    form->on_vRadGroup_click(1);
    ASSERT_EQ(form->ids().size(), 4);
    form->on_vlabSaveData_clicked();

    const QStringList lines = exportedLines();
    ASSERT_EQ(lines.size(), 6) << "title, four records, nothing after the last line feed";
    EXPECT_EQ(lines[0], titleLine());
    EXPECT_EQ(lines[5], QString());
    const QStringList expected = {
        // the owner's file: a start password never, a card whole
        ",****,2,,2024-03-04 08:00:00,2024-03-04 09:00:00,0,0,0.000,0.000,0.000," + form->GetStartup(4) + ","
            + SpecSetting::GetStartFailureReason(0),
        "'-5,\"a,b\",1,'=1+1,2024-03-03 08:00:00,2024-03-03 09:00:00,0,0,0.000,0.000,0.000," + form->GetStartup(2) + ","
            + SpecSetting::GetStartFailureReason(0),
        ",E004A1B2C3D4E5F6,2,,2024-03-02 08:00:00,2024-03-02 09:00:00,20,80,1.000,26.500,25.500," + form->GetStartup(1)
            + "," + SpecSetting::GetShutdownReason(103),
        ",,1,,2024-03-01 08:00:00,2024-03-01 09:00:00,0,0,1234567.890,1234567.890,0.000,,"
            + SpecSetting::GetStartFailureReason(3),
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lines[i + 1], expected[i]) << i;
    EXPECT_EQ(syncs(), 1);
}

TEST_F(ChargeRecordExport, ChineseTitlesAreGbkWithoutByteOrderMark)
{
    ASSERT_TRUE(makeCard());
    // Set before open(), which fills in the texts; the fixture's teardown sets the language back
    // to 0.
    SYSTEM_UI_LANGUAGE = 1;
    ChargeRecordForm *form = open();
    form->on_vlabSaveData_clicked();
    const QByteArray bytes = exported();
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString title = msg("vlabMidText5");
    ASSERT_TRUE(title.contains(QChar(0x4EA4))) << "the Chinese title holds a CJK character";
    // This line encodes the title with Qt's codec, while the next compares fixed bytes and so does
    // not depend on that codec.
    EXPECT_TRUE(bytes.startsWith(QTextCodec::codecForName("GBK")->fromUnicode(title + ",")));
    EXPECT_TRUE(bytes.startsWith("\xbd\xbb")) << "the GBK bytes of its first character";
}

TEST_F(ChargeRecordExport, PlantedLinkIsReplacedAndFailuresSaySo)
{
    ASSERT_TRUE(makeCard());
    storeMany(1);
    ASSERT_TRUE(tree.writeFile(QStringLiteral("../setting/sys_param_DC.ini"), "[SYS]\nQun_Cnt=2\n"));
    // Opening the export path for writing would follow this link and overwrite the settings file.
    // The export has to put a regular file in the link's place and leave the target as it was.
    ASSERT_TRUE(QFile::link(tree.path(QStringLiteral("../setting/sys_param_DC.ini")), exportPath()));
    ChargeRecordForm *form = open();
    QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
    form->on_vlabSaveData_clicked();
    EXPECT_EQ(lastMessage(messages), msg("vMessage2"));
    EXPECT_EQ(tree.readFile(QStringLiteral("../setting/sys_param_DC.ini")), QByteArray("[SYS]\nQun_Cnt=2\n"));
    EXPECT_FALSE(QFileInfo(exportPath()).isSymLink());
    EXPECT_EQ(exportedLines().size(), 3);

    // a second export in the same second replaces the first
    storeMany(1);
    // The export takes the result the form already holds, so the new record needs a fresh query
    // first.
    form->GetDataFromDB();
    form->on_vlabSaveData_clicked();
    EXPECT_EQ(exportedLines().size(), 4);
    // Hidden files are counted as well, so a leftover working file would show up here.
    EXPECT_EQ(QDir(cardFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Stays in force until TearDown switches it off, so the failing export comes last.
    memcard::setFailWritesForTest(true);
    form->on_vlabSaveData_clicked();
    EXPECT_EQ(lastMessage(messages), msg("vMessage4"));
    EXPECT_EQ(exportedLines().size(), 4) << "the earlier file stays whole";
    EXPECT_EQ(syncs(), 2) << "one per written export";
}
