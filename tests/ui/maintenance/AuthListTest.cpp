// The authorisation list screen on a real authorisation database and a real
// parameter file: adding and refreshing idTags at the list's version, the
// length each client carries, deleting down to an empty list, paging, and
// the one-click start with its password, which never shows or leaves the
// screen other than into its key.
#include "AuthListFixture.h"

#include "CaptureOutput.h"
#include "ConsoleLines.h"
#include "Taps.h"

#include "keyboards/CfullKeyBoardDialog.h"
#include "records/TextField.h"
#include "widgets/PasswordLineEditSet.h"
#include "widgets/SwitchButton.h"
#include "widgets/TouchButton.h"

#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

namespace {

_OCPP16_AUTHORIZATIONDATA listEntry(const char *idTag, const char *status, const char *expiry)
{
    _OCPP16_AUTHORIZATIONDATA e;
    copyText(e.idTag, idTag);
    copyText(e.status, status);
    copyText(e.expiryDate, expiry);
    return e;
}

QString label(QWidget *form, const char *name)
{
    auto *l = form->findChild<QLabel *>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

QString cellText(QTableWidget *view, int row, int column)
{
    QTableWidgetItem *item = view->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

// An idTag added on the screen is stored Accepted, with the far expiry and
// the update time in UTC, at the version the central system sent, and shown
// first; adding it again only refreshes its time and moves it to the top.
TEST_F(AuthListTest, AddStoresAtTheListVersionAndReAddOnlyRefreshes)
{
    ASSERT_TRUE(
        CDb::updateLocalList(0, 7, CDb::AUTH_UPDATE_FULL, {listEntry("CS-CARD-1", "Blocked", "2040-01-01T00:00:00Z")}));
    clock.advanceMs(60000);
    open();

    add(QStringLiteral("OPERATOR-0042"));
    EXPECT_EQ(takeMessages(), QStringList{msg("SetAuthListForm.vMessage")});
    EXPECT_EQ(CDb::getLocalListVersion(0), 7);
    EXPECT_EQ(CDb::getAuthorizeConfFromLocalList(0, QStringLiteral("OPERATOR-0042")), QStringLiteral("Accepted"));
    ASSERT_EQ(storedTags(), (QStringList{"OPERATOR-0042", "CS-CARD-1"}));
    const QMap<QString, QString> added = form->entries().value(0);
    EXPECT_EQ(added.value("version"), "7");
    EXPECT_EQ(added.value("expiryDate"), "2045-12-30T00:00:00.000Z");
    EXPECT_EQ(added.value("updateTm"), utcNowText());
    EXPECT_EQ(utcNowText(), "2024-03-01T04:01:00Z");

    // Top frame and first row: the token by its last four characters, the
    // times with a blank for the "T".
    EXPECT_EQ(form->currentIdTag(), "OPERATOR-0042");
    EXPECT_EQ(label(form, "vlbCardValue"), QStringLiteral("****0042"));
    EXPECT_FALSE(label(form, "vlbCardValue").contains("OPERATOR"));
    EXPECT_EQ(label(form, "vlbStartDateValue"), "2024-03-01 04:01:00Z");
    EXPECT_EQ(label(form, "vlbEndDateValue"), "2045-12-30 00:00:00.000Z");
    EXPECT_EQ(label(form, "vlbVerValue"), "7");
    EXPECT_EQ(cellText(form->recordView(), 0, 0), "1");
    EXPECT_EQ(cellText(form->recordView(), 0, 1), QStringLiteral("****0042"));
    EXPECT_EQ(form->entryField()->text(), "OPERATOR-0042"); // kept for another add

    // The central system's entry again: status, expiry and version stay.
    clock.advanceMs(120000);
    add(QStringLiteral("CS-CARD-1"));
    EXPECT_EQ(takeMessages(), QStringList{msg("SetAuthListForm.vMessage")});
    ASSERT_EQ(storedTags(), (QStringList{"CS-CARD-1", "OPERATOR-0042"}));
    EXPECT_EQ(CDb::getAuthorizeConfFromLocalList(0, QStringLiteral("CS-CARD-1")), QStringLiteral("Blocked"));
    const QMap<QString, QString> refreshed = form->entries().value(0);
    EXPECT_EQ(refreshed.value("version"), "7");
    EXPECT_EQ(refreshed.value("expiryDate"), "2040-01-01T00:00:00.000Z");
    EXPECT_EQ(refreshed.value("updateTm"), "2024-03-01T04:03:00Z");
    EXPECT_EQ(CDb::getLocalListVersion(0), 7);

    // An empty entry field adds nothing and says nothing.
    add(QString());
    EXPECT_TRUE(takeMessages().isEmpty());
    EXPECT_EQ(storedTags().size(), 2);
}

// Each client carries idTags up to its own length: longer ones are refused
// before anything is stored.
TEST_F(AuthListTest, IdTagLongerThanTheClientCarriesIsRefused)
{
    struct Case {
        Client client;
        int length;
        bool accepted;
    } cases[] = {
        {Ocpp16, 20, true},   {Ocpp16, 21, false},  {Ocpp201, 36, true},
        {Ocpp201, 37, false}, {Platform, 36, true}, {Platform, 37, false},
    };
    open();
    int n = 0;
    for (const Case &c : cases) {
        setClient(c.client);
        const QString idTag = QStringLiteral("T%1-").arg(n++).leftJustified(c.length, QLatin1Char('x'));
        ASSERT_EQ(idTag.size(), c.length);
        add(idTag);
        const QStringList tags = storedTags();
        EXPECT_EQ(tags.contains(idTag), c.accepted) << c.client << " " << c.length;
        EXPECT_EQ(takeMessages(),
                  QStringList{msg(c.accepted ? "SetAuthListForm.vMessage" : "SetAuthListForm.vMessage1")})
            << c.client << " " << c.length;
    }
    // 36 characters that take more than 36 bytes would be cut in the gun's
    // user identifier: refused as well.
    setClient(Ocpp201);
    add(QString(36, QChar(0x00e9)));
    EXPECT_EQ(takeMessages(), QStringList{msg("SetAuthListForm.vMessage1")});
}

// Delete removes the shown entry; once the list is empty the top frame is
// empty and delete and import do nothing.
TEST_F(AuthListTest, DeleteDownToAnEmptyList)
{
    open();
    add(QStringLiteral("CARD-A"));
    clock.advanceMs(1000);
    add(QStringLiteral("CARD-B"));
    takeMessages();
    ASSERT_EQ(form->currentIdTag(), "CARD-B");

    tap("vlabDelete");
    EXPECT_EQ(takeMessages(), QStringList{msg("SetAuthListForm.vMessage2")});
    EXPECT_EQ(storedTags(), QStringList{"CARD-A"});
    EXPECT_EQ(form->currentIdTag(), "CARD-A");

    tap("vlabDelete");
    EXPECT_EQ(takeMessages(), QStringList{msg("SetAuthListForm.vMessage2")});
    EXPECT_TRUE(storedTags().isEmpty());
    EXPECT_TRUE(form->currentIdTag().isEmpty());
    for (const char *value : {"vlbCardValue", "vlbStartDateValue", "vlbEndDateValue", "vlbVerValue"})
        EXPECT_TRUE(label(form, value).isEmpty()) << value;
    EXPECT_EQ(form->totalPages(), 1);
    for (int row = 0; row < form->rowsPerPage(); ++row)
        EXPECT_EQ(form->recordView()->item(row, 0)->flags(), Qt::NoItemFlags) << row;

    // The same tag added again elsewhere must not be deleted by a stale frame.
    ASSERT_TRUE(CDb::UpdateAuthorizationRecord(0, QStringLiteral("CARD-A"), 0));
    tap("vlabDelete");
    EXPECT_EQ(storedTags(), QStringList{"CARD-A"});
    g_SYS_pileparam[0].one_click_start = 1;
    form->oneClickSwitch()->setChecked(true);
    tap("vlabImport");
    EXPECT_TRUE(form->passwordField()->getPassword().isEmpty());
    EXPECT_TRUE(takeMessages().isEmpty());
}

// Three rows a page: the pages, the blank rows, the ends of the paging and
// a selected row in the top frame.
TEST_F(AuthListTest, PagesOfThreeRows)
{
    ASSERT_EQ(SpecSetting::getMaxNumSize(QStringLiteral("SetAuthListForm/iMaxRecord")), 3);
    for (const char *tag : {"CARD-1", "CARD-2", "CARD-3", "CARD-4"}) {
        clock.advanceMs(1000);
        ASSERT_TRUE(CDb::UpdateAuthorizationRecord(0, QLatin1String(tag), 0));
    }
    open();
    QTableWidget *view = form->recordView();
    ASSERT_EQ(view->rowCount(), 3);
    EXPECT_EQ(form->totalPages(), 2);
    EXPECT_EQ(label(form, "vlabPage"), "1");
    EXPECT_EQ(label(form, "vlabTotalPage"), "2");
    EXPECT_EQ(form->currentIdTag(), "CARD-4"); // newest first

    // Row 2 of page 1 is entry 2.
    view->selectRow(2);
    EXPECT_EQ(form->currentEntry(), 2);
    EXPECT_EQ(form->currentIdTag(), "CARD-2");

    // Previous on the first page keeps it and goes back to its first row.
    tap("vlabPrevPage");
    EXPECT_EQ(form->currentPage(), 1);
    EXPECT_EQ(form->currentIdTag(), "CARD-4");
    EXPECT_EQ(view->selectionModel()->selectedRows().value(0).row(), 0);

    tap("vlabNextPage");
    EXPECT_EQ(form->currentPage(), 2);
    EXPECT_EQ(label(form, "vlabPage"), "2");
    EXPECT_EQ(cellText(view, 0, 0), "4");
    EXPECT_EQ(form->currentIdTag(), "CARD-1");
    for (int row = 1; row < 3; ++row) {
        EXPECT_TRUE(cellText(view, row, 1).isEmpty()) << row;
        EXPECT_EQ(view->item(row, 0)->flags(), Qt::NoItemFlags) << row;
    }

    // Next on the last page keeps it and its first row.
    tap("vlabNextPage");
    EXPECT_EQ(form->currentPage(), 2);
    EXPECT_EQ(form->currentIdTag(), "CARD-1");
    EXPECT_EQ(view->selectionModel()->selectedRows().value(0).row(), 0);

    // A reload goes back to page 1 and its first entry.
    open();
    EXPECT_EQ(form->currentPage(), 1);
    EXPECT_EQ(form->currentIdTag(), "CARD-4");
}

// The switch acts on the pile record at once; off disables and empties the
// password field and disables import and save. The back label stores the
// switch only; save stores switch and password.
TEST_F(AuthListTest, SwitchBackLabelAndSave)
{
    writeDc("[SYS]\none_click_start=0\none_click_passWord=OLD-ID\n");
    ASSERT_TRUE(CDb::UpdateAuthorizationRecord(0, QStringLiteral("LIST-CARD-9"), 0));
    open();
    EXPECT_FALSE(form->oneClickSwitch()->checked());
    EXPECT_FALSE(form->passwordField()->isEnabled());
    EXPECT_FALSE(form->importButton()->isEnabled());
    EXPECT_FALSE(form->saveButton()->isEnabled());
    // A stored password stands masked also while the field is disabled.
    EXPECT_EQ(form->passwordField()->getPassword(), "OLD-ID");
    EXPECT_EQ(form->passwordField()->text(), "******");

    form->oneClickSwitch()->setChecked(true);
    EXPECT_EQ(g_SYS_pileparam[0].one_click_start.load(), 1);
    EXPECT_EQ(dcKey("one_click_start"), "0"); // nothing written yet
    EXPECT_TRUE(form->passwordField()->isEnabled());
    EXPECT_TRUE(form->importButton()->isEnabled());
    EXPECT_TRUE(form->saveButton()->isEnabled());

    form->oneClickSwitch()->setChecked(false);
    EXPECT_EQ(g_SYS_pileparam[0].one_click_start.load(), 0);
    EXPECT_FALSE(form->passwordField()->isEnabled());
    EXPECT_TRUE(form->passwordField()->getPassword().isEmpty());
    EXPECT_TRUE(form->passwordField()->text().isEmpty());
    EXPECT_FALSE(form->importButton()->isEnabled());
    EXPECT_FALSE(form->saveButton()->isEnabled());
    EXPECT_EQ(dcKey("one_click_passWord"), "OLD-ID"); // the stored one is not touched

    // On again: empty until typed or imported; import takes the current entry.
    form->oneClickSwitch()->setChecked(true);
    EXPECT_TRUE(form->passwordField()->getPassword().isEmpty());
    tap("vlabImport");
    EXPECT_EQ(form->passwordField()->getPassword(), "LIST-CARD-9");
    EXPECT_EQ(form->passwordField()->text(), QString(11, QLatin1Char('*')));

    // Back: the switch is stored, the unsaved password is not.
    QTest::mouseClick(form->backLabel(), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(dcKey("one_click_start"), "1");
    EXPECT_EQ(dcKey("one_click_passWord"), "OLD-ID");
    EXPECT_TRUE(takeMessages().isEmpty());

    // The next opening shows the stored password again; save stores both.
    open();
    EXPECT_EQ(form->passwordField()->getPassword(), "OLD-ID");
    tap("vlabImport");
    tap("vlabSave");
    EXPECT_EQ(takeMessages(), QStringList{msg("SetAuthListForm.vMessage4")});
    EXPECT_EQ(dcKey("one_click_start"), "1");
    EXPECT_EQ(dcKey("one_click_passWord"), "LIST-CARD-9");

    // Switched off and saved: an empty password is stored.
    form->oneClickSwitch()->setChecked(false);
    form->oneClickSwitch()->setChecked(true);
    tap("vlabSave");
    EXPECT_EQ(takeMessages(), QStringList{msg("SetAuthListForm.vMessage4")});
    EXPECT_EQ(dcKey("one_click_passWord"), "");
}

// A save whose write fails says so; the keys are created when missing.
TEST_F(AuthListTest, SaveReportsAFailedWrite)
{
    writeDc("[SYS]\nQun_Cnt=2\n");
    open();
    form->oneClickSwitch()->setChecked(true);
    form->passwordField()->setText(QStringLiteral("NEW-ID"));
    tap("vlabSave");
    EXPECT_EQ(takeMessages(), QStringList{msg("SetAuthListForm.vMessage4")});
    EXPECT_EQ(dcKey("one_click_start"), "1");
    EXPECT_EQ(dcKey("one_click_passWord"), "NEW-ID");

    const QString file = tree.path(QStringLiteral("../setting/sys_param_DC.ini"));
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file)); // a folder where the file belongs
    tap("vlabSave");
    EXPECT_EQ(takeMessages(), QStringList{msg("SetAuthListForm.vMessage5")});
}

// A one-click password must reach a start whole: 31 bytes of whole UTF-8
// characters, and with OCPP 1.6 an idTag of 20 characters at most.
TEST_F(AuthListTest, OneClickPasswordLengthOfTheClient)
{
    const QString e = QString(QChar(0x00e9)); // two bytes in UTF-8
    struct Case {
        Client client;
        QString password;
        bool saved;
    } cases[] = {
        {Ocpp201, QString(31, QLatin1Char('p')), true},
        {Ocpp201, QString(29, QLatin1Char('p')) + e, true}, // 31 bytes
        {Ocpp201, QString(30, QLatin1Char('p')) + e, false}, // 32 bytes: a start would cut the last character
        {Ocpp201, QString(32, QLatin1Char('p')), false},
        {Platform, QString(32, QLatin1Char('p')), false},
        {Ocpp16, QString(20, QLatin1Char('p')), true},
        {Ocpp16, QString(21, QLatin1Char('p')), false},
    };
    open();
    form->oneClickSwitch()->setChecked(true);
    for (const Case &c : cases) {
        setClient(c.client);
        writeDc("[SYS]\none_click_start=0\none_click_passWord=BEFORE\n");
        form->passwordField()->setText(QString());
        form->passwordField()->setText(c.password);
        ASSERT_EQ(form->passwordField()->getPassword(), c.password);
        tap("vlabSave");
        const QString size = QString::number(c.password.toUtf8().size());
        EXPECT_EQ(takeMessages(), QStringList{msg(c.saved ? "SetAuthListForm.vMessage4" : "SetAuthListForm.vMessage5")})
            << c.client << " " << qPrintable(size);
        EXPECT_EQ(dcKey("one_click_passWord"), c.saved ? c.password : QStringLiteral("BEFORE"))
            << c.client << " " << qPrintable(size);
    }
}

// The one-click password is masked from the moment it is loaded, typed or
// imported, and appears in no message, console line, output or log file.
TEST_F(AuthListTest, SecretNeverReachesOutput)
{
    const QString secret = QStringLiteral("Oc2-clickSecret");
    setClient(Ocpp201);
    g_SYS_pileparam[0].one_click_start = 1;
    writeDc("[SYS]\none_click_start=1\n");
    ASSERT_TRUE(QDir().mkpath(tree.path(QStringLiteral("../log"))));
    const QString outFile = tree.path(QStringLiteral("../captured.txt"));
    QStringList lines;
    QStringList said;
    {
        testsupport::ConsoleLines console;
        testsupport::CaptureOutput output(outFile);
        open();
        // Typed through the keyboard's password entry.
        ASSERT_TRUE(uitest::tap(form->findChild<QWidget *>(QStringLiteral("vlabClickStartPass"))));
        ASSERT_TRUE(form->keyboard());
        form->passwordField()->setText(secret);
        form->keyboard()->handleChildPressedEvent(QStringLiteral("pOk"), 0);
        tap("vlabSave");
        ASSERT_EQ(dcKey("one_click_passWord"), secret);
        // Too long for OCPP 1.6: refused, still without the secret in the message.
        setClient(Ocpp16);
        form->passwordField()->setText(secret + secret);
        tap("vlabSave");
        setClient(Ocpp201);
        QTest::mouseClick(form->backLabel(), Qt::LeftButton);

        // Loaded at the next opening: masked at once, not after a delay.
        open();
        EXPECT_EQ(form->passwordField()->getPassword(), secret);
        EXPECT_EQ(form->passwordField()->text(), QString(secret.size(), QLatin1Char('*')));
        QTest::qWait(400); // the field's own masking delay has passed
        EXPECT_FALSE(form->passwordField()->text().contains(QStringLiteral("Oc2")));
        add(secret); // the secret as a list entry is shown by its end only
        EXPECT_FALSE(label(form, "vlbCardValue").contains(QStringLiteral("Oc2")));
        lines = console.lines();
        said = takeMessages();
    }
    EXPECT_GE(said.size(), 3);
    for (const QString &m : said)
        EXPECT_FALSE(m.contains(QStringLiteral("Oc2"))) << qPrintable(m);
    for (const QString &l : lines)
        EXPECT_FALSE(l.contains(QStringLiteral("Oc2"))) << qPrintable(l);
    QFile captured(outFile);
    ASSERT_TRUE(captured.open(QIODevice::ReadOnly));
    EXPECT_FALSE(captured.readAll().contains("Oc2"));
    // Text logs, and the log and security-log databases with their journals.
    QStringList logFiles;
    QDirIterator texts(tree.path(QStringLiteral("../log")), QDir::Files, QDirIterator::Subdirectories);
    while (texts.hasNext())
        logFiles << texts.next();
    for (const QString &db :
         QDir(tree.path(QStringLiteral("../db"))).entryList({"log.db*", "SecurityLog.db*"}, QDir::Files))
        logFiles << tree.path(QStringLiteral("../db/") + db);
    for (const QString &name : logFiles) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("Oc2")) << qPrintable(name);
    }
}

// An idTag added on the screen to a list the central system never sent
// (version 0, "no list") shows no version rather than 0.
TEST_F(AuthListTest, EntryAddedToAnEmptyListShowsNoVersion)
{
    open();
    form->entryField()->setText(QStringLiteral("OPERATOR-0042"));
    auto *confirm = form->findChild<QWidget *>(QStringLiteral("vlabConfirm"));
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_EQ(storedTags(), QStringList{"OPERATOR-0042"});
    EXPECT_EQ(label(form, "vlbVerValue"), QStringLiteral("-"));
}
