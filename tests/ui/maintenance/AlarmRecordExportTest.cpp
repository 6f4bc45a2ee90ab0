// The alarm record screen's export to the memory card and its clear of the
// whole alarm history.
#include "AlarmRecordFixture.h"

#include "Taps.h"

#include "dialogs/ConfirmMsgForm.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchButton.h"

#include <QFile>
#include <QTextCodec>

namespace {

// Drives the export and clear buttons over one fixed history of six rows, four of them raised
// alarms. The tests of one case share the fixture's card folder, command runner and clock, so file
// name, sync count and row count can be checked exactly.
class AlarmRecordExport : public AlarmRecordTest {
protected:
    void SetUp() override
    {
        AlarmRecordTest::SetUp();
        // Three rows a page put the fourth alarm on page 2, so an export of only the visible page
        // would be noticed.
        setPageSize(3);
        // four alarms of all guns (two pages), an end and a maintenance notice
        report(1, 3, "2024-03-01 08:00:00");
        report(2, 1, "2024-03-02 09:30:00");
        // Word 0 ends the alarm gun 2 raised at 09:30: it adds a history row, but the list shows
        // it only as that alarm's end time.
        report(2, 0, "2024-03-02 09:45:00");
        report(3, 6, "2024-03-03 10:00:00");
        // Bit 15 makes this a maintenance row. It is not listed and does not end gun 1's alarm of
        // 1 March, which stays active in the expected lines.
        report(1, 0x8000 | 3, "2024-03-04 11:00:00");
        report(2, 250, "2024-03-05 12:15:45");
    }

    // The name carries the fixture's current time. report() puts the clock back after each alarm,
    // so every export within a test goes to this same path.
    QString exportPath() const { return cardFolder() + QStringLiteral("/AlarmRecord_20240305_140730.csv"); }
    // A file that cannot be opened also reads as empty, so a test comparing contents must first
    // assert that they are not empty.
    QByteArray exported() const
    {
        QFile f(exportPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    int syncs() const { return runner.lines().count(QStringLiteral("sync")); }
    // Without any signal the result is a null string, so the comparison fails instead of last()
    // being called on an empty list.
    static QString lastMessage(const QSignalSpy &spy)
    {
        return spy.isEmpty() ? QString() : spy.last().at(0).toString();
    }
    static QString msg(const char *k) { return SpecSetting::getMsg(QLatin1String(k)); }
    static QWidget *control(AlarmRecordForm *form, const char *name)
    {
        return form->findChild<QWidget *>(QLatin1String(name));
    }
    // The screen's one-second refresh.
    static void refresh(AlarmRecordForm *form) { QMetaObject::invokeMethod(form->refreshTimer(), "timeout"); }
};

} // namespace

TEST_F(AlarmRecordExport, NoCardWritesNothing)
{
    AlarmRecordForm *form = openAlarms();
    QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
    uitest::tap(control(form, "vlabSaveData"));
    EXPECT_EQ(lastMessage(messages), msg("ChargeRecordForm.vMessage3"));
    // The export must not create the missing card folder itself.
    EXPECT_FALSE(QDir(cardFolder()).exists());
    EXPECT_EQ(syncs(), 0);
}

TEST_F(AlarmRecordExport, EveryAlarmOfAllPagesInGbkLines)
{
    ASSERT_TRUE(makeCard());
    // a fault text with quotes, as a translation may hold them
    m_LanguageMap[QStringLiteral("ShowReasonForm.vFaultReason")][0] =
        QStringLiteral("Emergency stop,Door \"B\" open,Power meter failure");
    for (const int language : {0, 1}) {
        SYSTEM_UI_LANGUAGE = language;
        // Built inside the loop because the texts follow SYSTEM_UI_LANGUAGE. Newest comes first
        // and the numbers run on across both pages. In the first language the text 3 - Door "B"
        // open holds quotes, so its field is wrapped in quotes and each inner quote doubled.
        const QStringList expected = {
            line(1, "B", "2024-03-05 12:15:45", 250).join(QLatin1Char(',')),
            QStringLiteral("2,C,2024-03-03 10:00:00,") + SpecSetting::getMsg(QStringLiteral("AlarmRecordForm.vActive"))
                + QStringLiteral(",6 - "),
            line(3, "B", "2024-03-02 09:30:00", 1, "2024-03-02 09:45:00").join(QLatin1Char(',')),
            language == 0 ? QStringLiteral("4,A,2024-03-01 08:00:00,still active,\"3 - Door \"\"B\"\" open\"")
                          : line(4, "A", "2024-03-01 08:00:00", 3).join(QLatin1Char(',')),
        };
        AlarmRecordForm *form = openAlarms();
        ASSERT_EQ(form->totalPages(), 2);
        // A new spy for each language, so a message from the previous pass cannot satisfy the
        // check.
        QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
        uitest::tap(control(form, "vlabSaveData"));
        EXPECT_EQ(lastMessage(messages), msg("ChargeRecordForm.vMessage2")) << language;

        const QByteArray bytes = exported();
        EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
        EXPECT_FALSE(bytes.contains('\r'));
        EXPECT_TRUE(bytes.endsWith('\n'));
        const QStringList lines = QTextCodec::codecForName("GBK")->toUnicode(bytes).split(QLatin1Char('\n'));
        // Splitting after the final line feed leaves one empty last element: 1 header + 4 alarms +
        // 1 = 6.
        ASSERT_EQ(lines.size(), 6) << "header, four alarms, nothing after the last line feed";
        EXPECT_EQ(lines[0],
                  SpecSetting::getMsgList(QStringLiteral("AlarmRecordForm.table_h_headers")).join(QLatin1Char(',')));
        EXPECT_EQ(lines.mid(1, 4), expected) << language;
        if (language == 1) {
            ASSERT_TRUE(lines[0].startsWith(QChar(0x5E8F))) << "the Chinese header begins with a CJK character";
            EXPECT_TRUE(bytes.startsWith("\xd0\xf2")) << "its GBK bytes";
        }
    }
    EXPECT_EQ(syncs(), 2) << "one per written export";
}

TEST_F(AlarmRecordExport, FailedWriteSaysSoAndKeepsTheEarlierFile)
{
    ASSERT_TRUE(makeCard());
    AlarmRecordForm *form = openAlarms();
    uitest::tap(control(form, "vlabSaveData"));
    const QByteArray first = exported();
    ASSERT_FALSE(first.isEmpty());

    QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
    report(1, 4, "2024-03-05 14:00:00");
    // Brings the new alarm into the list, so a second export would differ from the first;
    // otherwise the unchanged file below would prove nothing.
    refresh(form);
    memcard::setFailWritesForTest(true);
    uitest::tap(control(form, "vlabSaveData"));
    EXPECT_EQ(lastMessage(messages), msg("ChargeRecordForm.vMessage4"));
    EXPECT_EQ(exported(), first);
    // Only the first export synced; the failed one must not.
    EXPECT_EQ(syncs(), 1);
}

TEST_F(AlarmRecordExport, ClearDeletesTheWholeHistoryOnlyWhenGranted)
{
    // Four raised alarms, one end and one maintenance row.
    ASSERT_EQ(historyRows(), 6);
    AlarmRecordForm *form = openAlarms(false);
    QWidget *clear = control(form, "vlabClearData");
    ASSERT_TRUE(clear);
    EXPECT_TRUE(clear->isHidden());
    QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
    // no finger reaches the hidden button: its guard is called directly
    form->on_vlabClearData_clicked();
    EXPECT_EQ(historyRows(), 6) << "nothing without the grant";
    EXPECT_EQ(messages.count(), 0);

    // The same form is opened again, so the pointer to the clear button stays valid and only its
    // visibility changes.
    form = openAlarms(true);
    EXPECT_FALSE(clear->isHidden());
    EXPECT_FALSE(control(form, "vlabPrevPage")->isEnabled()) << "no page before the first";
    // Leaves page 1 on purpose, so that the return to page 1 after the clear can be seen.
    uitest::tap(control(form, "vlabNextPage"));
    EXPECT_EQ(form->currentPage(), 2);
    EXPECT_FALSE(control(form, "vlabNextPage")->isEnabled()) << "no page after the last";

    // One touch deletes nothing: the station asks first, with the count of
    // every alarm (the filters aside), and Cancel keeps them.
    uitest::tap(clear);
    // This pointer is used for every later question too, so the dialog has to outlive both Cancel
    // and Delete.
    auto *question = form->findChild<ConfirmMsgForm *>();
    ASSERT_TRUE(question && question->isVisible());
    EXPECT_EQ(historyRows(), 6);
    EXPECT_TRUE(question->messageLabel()->text().startsWith(
        QStringLiteral("Delete all 4 alarm records? This cannot be undone.")))
        << qPrintable(question->messageLabel()->text());
    EXPECT_EQ(question->confirmButton()->text(), QStringLiteral("Delete"));
    uitest::tap(question->cancelButton());
    EXPECT_FALSE(question->isVisible());
    EXPECT_EQ(historyRows(), 6);
    EXPECT_EQ(messages.count(), 0);
    uitest::tap(clear);
    uitest::tap(question->confirmButton());
    EXPECT_EQ(historyRows(), 0) << "every gun, the end and the maintenance rows too";
    EXPECT_FALSE(control(form, "vlabPrevPage")->isEnabled()) << "an empty list has no pages to turn";
    EXPECT_FALSE(control(form, "vlabNextPage")->isEnabled());
    EXPECT_TRUE(form->records().isEmpty());
    EXPECT_EQ(form->currentPage(), 1);
    EXPECT_EQ(text(form, "vlabAlarmNumValue"), QStringLiteral("0"));
    // The table keeps its three rows of the page size, now blank.
    EXPECT_EQ(rows(form), (QList<QStringList>{blank(), blank(), blank()}));
    ASSERT_EQ(messages.count(), 1);
    // Item 0 is the text for a successful clear, item 1 below the one for a failed clear.
    EXPECT_EQ(messages.last().at(0).toString(),
              SpecSetting::getMsgItem(QStringLiteral("AlarmRecordForm.vMessage1"), 0));

    // a folder where the alarm database should be: the clear fails, the list stays
    report(2, 7, "2024-03-05 14:00:00");
    // Lists the new alarm first, so there is a row that the failed clear could wrongly remove.
    refresh(form);
    ASSERT_EQ(form->records().size(), 1);
    const QString file = tree.path(QStringLiteral("../db/AlarmRecord.db"));
    // The database file has to go before a folder can take its name; its -wal and -shm companions
    // go with it. SQLite cannot open a folder as a database, which makes the clear fail.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
    ASSERT_TRUE(QDir().mkpath(file));
    uitest::tap(clear);
    uitest::tap(question->confirmButton());
    // The spy has counted since before the first clear: one message for the success, one for this
    // failure.
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages.last().at(0).toString(),
              SpecSetting::getMsgItem(QStringLiteral("AlarmRecordForm.vMessage1"), 1));
    EXPECT_EQ(form->records().size(), 1);

    // the next opening without the grant hides the button again
    openAlarms(false);
    EXPECT_TRUE(clear->isHidden());
}
