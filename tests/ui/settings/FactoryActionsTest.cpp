// The factory form's service actions on a real working tree: the reset and
// its question, the local upgrade from a temporary removable storage with
// the strict recording runner and a recording stand-in for the updater's
// hand-over, the clock with its security event on a real OCPP 1.6 writer's
// queue, clearing a real log database, and the dialogs.
#include "FactoryFixture.h"

#include "CIniRW.h"
#include "COcpp16PlatFormWritThread.h"
#include "Eventually.h"
#include "FakeClock.h"
#include "LanguageSetForm.h"
#include "LocalPackageCopy.h"
#include "PasswordSetForm.h"
#include "SetDatetimeForm.h"
#include "board/BoardPaths.h"
#include "dialogs/ConfirmMsgForm.h"
#include "keyboards/CNumKeyBoardDialog.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "records/GunRecords.h"
#include "runtime/SecurityEvents.h"
#include "screens/ScreenFactory.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchButton.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

namespace {

// Writes the state straight into the gun's record, so a test can put a gun into any work state
// between two taps without playing a charge.
void setStatus(int gun, uint8_t status) { chargeThread(0, gun)->setWorkStatus(status); }

// The strict runner, noting the stored boot reason when the reset's first
// command arrives.
class ResetRunner : public testsupport::RecordingRunner {
public:
    // Looks at the stored boot reason before passing the command on, and leaves the answer to the
    // base class, so the scripted expectations still decide what the form gets back.
    board::CommandResult run(const QString &program, const QStringList &args, int timeoutMs) override
    {
        // Only the first rmmod takes the reading. The value therefore shows what was stored before
        // the reset touched anything, however many rmmod calls follow.
        if (program == QLatin1String("rmmod") && !noted) {
            noted = true;
            QSettings s(QStringLiteral(OCPP_COMPONENT201_DC_FILE), QSettings::IniFormat);
            // A missing key gives an empty string, which is what the cases without a boot reason
            // expect.
            bootReasonAtReset = s.value(QStringLiteral("OtherConfig/OtherConfig.BootReason")).toString();
        }
        return RecordingRunner::run(program, args, timeoutMs);
    }
    bool noted = false;
    // Empty also when no rmmod ever came, so a test must check the recorded commands before it
    // trusts an empty value.
    QString bootReasonAtReset;
};

} // namespace

// Drives the factory form through its real buttons and judges it by three traces: the message
// texts it shows, the commands a runner local to the test records, and the calls of the replaced
// hand-over. Status changes go through setStatus, usually before the tap, but between question and
// answer where a test needs a late charge.
class FactoryActions : public FactoryFormTest {
protected:
    // The hand-over is replaced before the form opens, so that no tap in a test can reach the real
    // updater.
    void SetUp() override
    {
        FactoryFormTest::SetUp();
        localupgrade::setHandOverForTest([this] {
            // The updater takes the package before the network thread is told.
            flagAtHandOver = chargeThread(0, 0)->LocalUpgradeFlag.load();
            // A count and not a flag, so that a package handed over twice would show.
            ++handOvers;
        });
        open();
        catchMessages();
    }
    // The hand-over hook holds this fixture's address and a screen maker may hold a test's local
    // variable. Both are global and are dropped here, before the fixture goes.
    void TearDown() override
    {
        localupgrade::setHandOverForTest(nullptr);
        ScreenFactory::clearMakers();
        FactoryFormTest::TearDown();
    }

    // Expected texts come from the loaded settings and not from literals, so the tests compare
    // which message was chosen and stay valid when its wording changes.
    QString message(const char *key) const { return SpecSetting::getMsg(QLatin1String(key)); }
    // For a key that holds several texts; index counts from 0.
    QString item(const char *key, int index) const { return SpecSetting::getMsgItem(QLatin1String(key), index); }
    // The click is delivered before this returns, so direct effects can be checked on the next
    // line. Only queued work, such as the end of a package copy, needs the event loop.
    void click(const char *button) { QTest::mouseClick(child<TouchButton>(button), Qt::LeftButton); }
    int flag() const { return chargeThread(0, 0)->LocalUpgradeFlag.load(); }

    // Milliseconds since the epoch: 2024-03-05 08:00:00 UTC. Declared before scopedClock, so it is
    // still there when the scope is destroyed.
    testsupport::FakeClock clock{1709625600000LL};
    testsupport::ScopedClock scopedClock{clock};
    int handOvers = 0;
    // -1 means no hand-over happened, which keeps it apart from a hand-over that saw the flag at
    // 0.
    int flagAtHandOver = -1;
};

// One busy gun is enough to refuse. Only gun 2 is changed, and each of the four states must give
// exactly one message, no question and no command.
TEST_F(FactoryActions, ResetIsRefusedWhileAGunIsStartingChargingFinishedOrFailed)
{
    testsupport::RecordingRunner commands;
    // The form adds the exclamation mark itself; the stored text has none.
    const QString refused = item("BlindChargeSetForm.workInfoLabel", 2) + QLatin1Char('!');
    for (uint8_t busy : {WORK_STARTING, WORK_CHARGING, WORK_FINISHED, WORK_START_FAILED}) {
        messages->clear();
        setStatus(2, busy);
        click("vlabReset");
        EXPECT_EQ(*messages, QStringList{refused}) << int(busy);
        // The question may not exist yet or may exist hidden; both count as not asked.
        EXPECT_TRUE(!form->resetConfirmation() || !form->resetConfirmation()->isVisible()) << int(busy);
    }
    EXPECT_TRUE(commands.calls().isEmpty());
}

// Reserved, faulty and unavailable guns do not hold up a reset, unlike an upgrade, which refuses a
// reserved or unavailable gun. An unanswered question must close without storing a boot reason or
// running a command.
TEST_F(FactoryActions, ResetQuestionOpensForFreeGunsAndItsCountdownDoesNothing)
{
    testsupport::RecordingRunner commands;
    for (uint8_t free : {WORK_IDLE, WORK_RESERVED, WORK_FAULT, WORK_UNAVAILABLE, WORK_OUT_OF_SERVICE}) {
        for (int g = 1; g <= kGuns; ++g)
            setStatus(g, free);
        click("vlabReset");
        ConfirmMsgForm *question = form->resetConfirmation();
        ASSERT_TRUE(question && question->isVisible()) << int(free);
        EXPECT_EQ(question->messageLabel()->baseText(), message("FactoryParameterForm.vMessage7"));
        EXPECT_EQ(question->messageLabel()->count(), 30);
        // Steps the countdown by hand instead of waiting 30 seconds. The count is read once at the
        // start, so exactly 30 steps are made although the label's own count changes meanwhile.
        for (int i = question->messageLabel()->count(); i > 0; --i)
            question->messageLabel()->handleSelfTimeoutEvent();
        EXPECT_FALSE(question->isVisible()) << int(free);
    }
    EXPECT_TRUE(messages->isEmpty());
    EXPECT_TRUE(commands.calls().isEmpty());
    EXPECT_FALSE(QFile::exists(QStringLiteral(OCPP_COMPONENT201_DC_FILE)));
}

// The guns are looked at twice, at the tap and again at the confirmation. Here they pass the first
// look and gun 3 fails the second, which must give the same refusal as a busy gun at the tap.
TEST_F(FactoryActions, AChargeStartedDuringTheQuestionStopsTheReset)
{
    testsupport::RecordingRunner commands;
    // Version 2 is the one for which a confirmed reset stores a boot reason, so the missing file
    // at the end has a meaning.
    g_SYS_pileparam[0].ocppVersion = 2;
    click("vlabReset");
    ASSERT_TRUE(form->resetConfirmation()->isVisible());
    setStatus(3, WORK_STARTING);
    QTest::mouseClick(form->resetConfirmation()->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(*messages, QStringList{item("BlindChargeSetForm.workInfoLabel", 2) + QLatin1Char('!')});
    EXPECT_TRUE(commands.calls().isEmpty());
    EXPECT_FALSE(QFile::exists(QStringLiteral(OCPP_COMPONENT201_DC_FILE)));
}

// Of the four combinations only platform 0 with version 2 stores a reason. It has to be there when
// the first rmmod runs, because nothing can be stored once the reboot is under way.
TEST_F(FactoryActions, ConfirmedResetStoresTheLocalResetBootReasonOnlyForOcpp201)
{
    struct Case {
        uint8_t platform;
        uint8_t version;
        const char *bootReason; // at the time of the reboot commands
    };
    const Case cases[] = {{0, 2, "2"}, {0, 1, ""}, {1, 2, ""}, {1, 1, ""}};
    for (const Case &c : cases) {
        // Without this the "2" stored in the first case would still be found in the second, which
        // expects nothing.
        QFile::remove(QStringLiteral(OCPP_COMPONENT201_DC_FILE));
        g_SYS_pileparam[0].PlatformType = c.platform;
        g_SYS_pileparam[0].ocppVersion = c.version;
        ResetRunner commands;
        // The module's name is left open, while sync and reboot must come without arguments.
        commands.expectAny(QStringLiteral("rmmod"))
            .expect(QStringLiteral("sync"), {})
            .expect(QStringLiteral("reboot"), {});
        click("vlabReset");
        QTest::mouseClick(form->resetConfirmation()->confirmButton(), Qt::LeftButton);
        const QStringList lines = commands.lines();
        // Stops the test before lines[0] is read from a list that may be empty.
        ASSERT_EQ(lines.size(), 3) << int(c.platform) << int(c.version);
        EXPECT_TRUE(lines[0].startsWith(QLatin1String("rmmod ")));
        EXPECT_EQ(lines.mid(1), QStringList({"sync", "reboot"}));
        EXPECT_EQ(commands.bootReasonAtReset, QLatin1String(c.bootReason)) << int(c.platform) << int(c.version);
    }
}

// Adds the two places a package can lie in: the removable storage, from which it must be copied
// first, and the download folder, from which it is handed over at once. Which of the helpers a
// test calls decides the path the form takes.
class FactoryUpgrade : public FactoryActions {
protected:
    const QString storage = board::path(QStringLiteral("/run/media/mmcblk1p1"));
    const QString source = board::path(QStringLiteral("/run/media/mmcblk1p1/ZUL/upgrade.tar"));

    // Builds the storage up to the wanted stage. A package needs the folder too, since opening the
    // file does not create it. A failed ASSERT here leaves only this helper, not the calling test.
    void storageWith(bool folder, bool package)
    {
        ASSERT_TRUE(QDir().mkpath(storage));
        if (folder) {
            ASSERT_TRUE(QDir().mkpath(storage + QStringLiteral("/ZUL")));
        }
        if (package) {
            QFile f(source);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("signed package");
        }
    }
    // The state after an earlier copy. The paths are relative, so the fixture's tree has to be the
    // working directory.
    void copiedPackage()
    {
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("../download/upgrade")));
        ASSERT_TRUE(tree.writeFile(QStringLiteral("../download/upgrade/upgrade.tar"), "signed package"));
    }
    // The whole command sequence of a copy: one mkdir for each level, since neither call creates
    // parents, then the cp.
    QStringList copyLines() const
    {
        return {"mkdir ../download", "mkdir ../download/upgrade",
                QStringLiteral("cp -p %1 ../download/upgrade/upgrade.tar").arg(source)};
    }
    // Lets the copy's queued end arrive.
    bool settled(testsupport::RecordingRunner &commands, int calls)
    {
        // Done means that enough commands ran and an outcome is there, either a message or a
        // hand-over. Waiting for the commands alone would let the checks run before the copy's end
        // is handled. Messages left from an earlier tap would end the wait too early, so the list
        // must be empty beforehand.
        return testsupport::eventually(
            [&] {
                QCoreApplication::processEvents();
                return commands.calls().size() >= calls && (!messages->isEmpty() || handOvers > 0);
            },
            5000, 5);
    }
};

// Each case breaks one condition. The first three leave the storage incomplete with all records
// idle; the others have a complete package, so only the status can be the reason.
TEST_F(FactoryUpgrade, RefusalsNameTheirReasonAndHandNothingOver)
{
    struct Case {
        const char *name;
        bool storage, folder, package;
        int gun; // record set to status (0 the pile's own)
        uint8_t status;
        int expectedItem;
    };
    // Item 0 stands for no storage, 1 for no package and 3 for a gun that is not free. Item 2
    // belongs to a failed copy and has its own test.
    const Case cases[] = {
        {"no storage", false, false, false, 1, WORK_IDLE, 0},
        {"no package folder", true, false, false, 1, WORK_IDLE, 1},
        {"no package", true, true, false, 1, WORK_IDLE, 1},
        {"gun reserved", true, true, true, 2, WORK_RESERVED, 3},
        {"gun unavailable", true, true, true, 3, WORK_UNAVAILABLE, 3},
        {"gun out of service", true, true, true, 1, WORK_OUT_OF_SERVICE, 3},
        {"gun charging", true, true, true, 2, WORK_CHARGING, 3},
        {"pile out of service", true, true, true, 0, WORK_OUT_OF_SERVICE, 3},
    };
    testsupport::RecordingRunner commands;
    for (const Case &c : cases) {
        // Starts each case from nothing, so a package written for one case cannot satisfy the
        // next.
        QDir(storage).removeRecursively();
        if (c.storage)
            storageWith(c.folder, c.package);
        // Starts at 0 to reset the pile's own record as well. In the last case record 0 is out of
        // service and all guns are idle, and that alone must refuse.
        for (int g = 0; g <= kGuns; ++g)
            setStatus(g, g == c.gun ? c.status : WORK_IDLE);
        messages->clear();
        click("vlabUpdateSoft");
        EXPECT_EQ(*messages, QStringList{item("FactoryParameterForm.vUpdateMessage", c.expectedItem)}) << c.name;
    }
    // Checked once after the loop, since neither the recorded calls nor the counters are reset
    // between the cases.
    EXPECT_TRUE(commands.calls().isEmpty());
    EXPECT_EQ(handOvers, 0);
    EXPECT_EQ(flag(), 0);
}

// No storage is set up here: a package in the download folder is enough and needs no command. The
// first tap is refused over gun 2 and leaves the package usable for the second.
TEST_F(FactoryUpgrade, ACopiedPackageIsHandedOverOnlyWhileEveryGunIsFree)
{
    testsupport::RecordingRunner commands;
    copiedPackage();
    setStatus(2, WORK_CHARGING);
    click("vlabUpdateSoft");
    EXPECT_EQ(*messages, QStringList{item("FactoryParameterForm.vUpdateMessage", 3)});
    EXPECT_EQ(handOvers, 0);
    EXPECT_EQ(flag(), 0);

    messages->clear();
    // A faulty gun counts as free for an upgrade.
    setStatus(2, WORK_FAULT);
    click("vlabUpdateSoft");
    EXPECT_EQ(handOvers, 1);
    // 0 at the hand-over and 1 afterwards prove the order: updater first, flag second.
    EXPECT_EQ(flagAtHandOver, 0);
    EXPECT_EQ(flag(), 1);
    EXPECT_TRUE(messages->isEmpty());
    EXPECT_TRUE(commands.calls().isEmpty());
}

// The exact arguments show that only the one file is taken from the storage, not its folder.
TEST_F(FactoryUpgrade, ThePackageAloneIsCopiedAndHandedOverAfterASuccessfulCopy)
{
    storageWith(true, true);
    testsupport::RecordingRunner commands;
    commands.expect(QStringLiteral("mkdir"), {QStringLiteral("../download")})
        .expect(QStringLiteral("mkdir"), {QStringLiteral("../download/upgrade")})
        .expect(QStringLiteral("cp"),
                {QStringLiteral("-p"), source, QStringLiteral("../download/upgrade/upgrade.tar")});
    click("vlabUpdateSoft");
    // Three calls: two mkdir and one cp.
    ASSERT_TRUE(settled(commands, 3));
    EXPECT_EQ(commands.lines(), copyLines());
    EXPECT_EQ(handOvers, 1);
    EXPECT_EQ(flagAtHandOver, 0);
    EXPECT_EQ(flag(), 1);
    EXPECT_TRUE(messages->isEmpty());
}

// The copy ends with status 1. Neither the updater nor the flag may learn of a package that could
// be incomplete.
TEST_F(FactoryUpgrade, AFailedCopyShowsItsMessageAndHandsNothingOver)
{
    storageWith(true, true);
    testsupport::RecordingRunner commands;
    // One expectation covers both mkdir calls; their arguments are checked in the test of the
    // successful copy.
    commands.expectAny(QStringLiteral("mkdir"))
        .expect(QStringLiteral("cp"), {QStringLiteral("-p"), source, QStringLiteral("../download/upgrade/upgrade.tar")},
                QByteArray("cp: short write"), 1);
    click("vlabUpdateSoft");
    ASSERT_TRUE(settled(commands, 3));
    EXPECT_EQ(*messages, QStringList{item("FactoryParameterForm.vUpdateMessage", 2)});
    EXPECT_EQ(handOvers, 0);
    EXPECT_EQ(flag(), 0);
}

// The guns are free at the tap and are looked at again when the copy ends. The status must change
// before settled() runs, because that call processes the queued end. The successful copy then
// still leads to message 3 and no hand-over.
TEST_F(FactoryUpgrade, AChargeStartedDuringTheCopyKeepsThePackageBack)
{
    storageWith(true, true);
    testsupport::RecordingRunner commands;
    commands.expectAny(QStringLiteral("mkdir")).expectAny(QStringLiteral("cp"));
    click("vlabUpdateSoft");
    // The copy's end is queued; the charge starts before it is taken.
    setStatus(1, WORK_STARTING);
    ASSERT_TRUE(settled(commands, 3));
    EXPECT_EQ(*messages, QStringList{item("FactoryParameterForm.vUpdateMessage", 3)});
    EXPECT_EQ(handOvers, 0);
    EXPECT_EQ(flag(), 0);
}

// Adds an OCPP 1.6 writer that is never started, so nothing takes events from its queue before the
// test reads them.
class FactoryClock : public FactoryActions {
protected:
    void SetUp() override
    {
        FactoryActions::SetUp();
        writer = new COcpp16PlatFormWritThread(QStringLiteral("w"), 0, false);
        g_SYS_pileparam[0].PlatformType = 0;
        g_SYS_pileparam[0].ocppVersion = 1;
    }
    // The delete is harmless on null, should the set-up have stopped before the writer was made.
    void TearDown() override
    {
        delete writer;
        FactoryActions::TearDown();
    }
    // Reading takes the events out, and 0 marks the empty queue. A second call therefore returns
    // only what was queued since the first.
    QList<int> queuedEvents()
    {
        QList<int> ids;
        while (int id = writer->util().getSecurityEventHas())
            ids << id;
        return ids;
    }
    COcpp16PlatFormWritThread *writer = nullptr;
};

TEST_F(FactoryClock, TheDialogsDateSetsTheClockAndQueuesOneSecurityEvent)
{
    testsupport::RecordingRunner commands;
    commands.expect(QStringLiteral("date"), {QStringLiteral("-s"), QStringLiteral("2024-03-05 08:09:10")})
        .expect(QStringLiteral("hwclock"), {QStringLiteral("-w")});
    click("vlabCalibration");
    ASSERT_TRUE(form->datetimeDialog() && form->datetimeDialog()->isVisible());
    // Emits the dialog's result directly, which tests the form's connection to it without working
    // the dialog's fields.
    emit form->datetimeDialog()->returnClose(QDate(2024, 3, 5), QTime(8, 9, 10));
    // Date and time are one argument. The quotes appear only in the recorded line, because the
    // argument contains a space.
    EXPECT_EQ(commands.lines(), QStringList({"date -s '2024-03-05 08:09:10'", "hwclock -w"}));
    EXPECT_EQ(queuedEvents(), QList<int>{OCPP16_SE_SettingSystemTime});
    EXPECT_TRUE(messages->isEmpty());
}

// A failed date command must end the sequence: hwclock would otherwise store the old time as if it
// were new, and the event would report a change that did not happen.
TEST_F(FactoryClock, AClockThatWasNotSetRaisesNoEvent)
{
    testsupport::RecordingRunner commands;
    commands.expectAny(QStringLiteral("date"), QByteArray("date: cannot set date"), 1);
    form->ReceiveSetDatetimeFormSingal(QDate(2024, 3, 5), QTime(8, 9, 10));
    EXPECT_EQ(*messages, QStringList{message("FactoryParameterForm.vMessage9")});
    EXPECT_EQ(commands.lines(), QStringList{"date -s '2024-03-05 08:09:10'"});
    EXPECT_TRUE(queuedEvents().isEmpty());

    // A date that does not exist runs nothing.
    commands.clearCalls();
    messages->clear();
    // February 2024 has 29 days, so this QDate is invalid. It is dropped without a message, unlike
    // a command that failed.
    form->ReceiveSetDatetimeFormSingal(QDate(2024, 2, 30), QTime(8, 9, 10));
    EXPECT_TRUE(commands.calls().isEmpty());
    EXPECT_TRUE(queuedEvents().isEmpty());
    EXPECT_TRUE(messages->isEmpty());
}

namespace {

// Counts through a connection of its own and returns -1 if the file cannot be opened or the query
// fails, for example on a missing table, so an error is never taken for an empty table.
int logRows(const QString &file, const char *table)
{
    int rows = -1;
    {
        // The inner block destroys the query and the handle before removeDatabase, which Qt
        // requires for a connection that is no longer in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("factory_log_read"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))) && q.next())
                rows = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("factory_log_read"));
    return rows;
}

} // namespace

// Each table gets one row first, so that 0 afterwards is the work of the button.
TEST_F(FactoryActions, ClearLogsEmptiesTheFiveLogTablesWithoutAsking)
{
    const char *tables[] = {"Platform", "Pile", "BMS", "Gun", "Other"};
    for (const char *t : tables)
        ASSERT_TRUE(
            CDb::EnqueueLogData(QLatin1String(t), 0, QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v")));
    // Enqueuing only fills a queue; the rows reach the database file here.
    while (CDb::logQueueCount() > 0)
        ASSERT_TRUE(CDb::DequeueLogDataAndInsertLogDb());
    const QString file = tree.path(QStringLiteral("../db/log.db"));
    for (const char *t : tables)
        ASSERT_EQ(logRows(file, t), 1) << t;

    click("vlabClearLog");
    for (const char *t : tables)
        EXPECT_EQ(logRows(file, t), 0) << t;
    EXPECT_EQ(*messages, QStringList{item("FactoryParameterForm.vMessage", 0)});
    EXPECT_FALSE(form->resetConfirmation());
}

// One table that cannot be cleared must turn the result into message 1, while the rows of the
// others still go.
TEST_F(FactoryActions, ALogTableThatKeepsItsRowsIsReportedAsAFailedClear)
{
    ASSERT_TRUE(
        CDb::EnqueueLogData(QStringLiteral("Gun"), 0, QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("v")));
    while (CDb::logQueueCount() > 0)
        ASSERT_TRUE(CDb::DequeueLogDataAndInsertLogDb());
    const QString file = tree.path(QStringLiteral("../db/log.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("factory_log_break"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Clearing this table now fails because it no longer exists.
        ASSERT_TRUE(q.exec(QStringLiteral("DROP TABLE BMS")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("factory_log_break"));

    click("vlabClearLog");
    EXPECT_EQ(logRows(file, "Gun"), 0);
    EXPECT_EQ(*messages, QStringList{item("FactoryParameterForm.vMessage", 1)});
}

// The dialogs are made on demand, so the table holds functions that are called after the click;
// pointers taken in advance could be null.
TEST_F(FactoryActions, DialogsCloseAnOpenKeyboardFirstAndRestartTheirCountdown)
{
    struct Case {
        const char *button;
        std::function<QWidget *()> dialog;
        std::function<TimerLabel *()> countdown;
        int seconds;
    };
    const Case cases[] = {
        {"vlabCalibration", [this] { return form->datetimeDialog(); },
         [this] { return form->datetimeDialog()->countdownLabel(); }, 60},
        {"vlabHmiPassword", [this] { return form->passwordDialog(); },
         [this] { return form->passwordDialog()->countdownLabel(); }, 60},
        {"vlabLanguageSet", [this] { return form->languageDialog(); },
         [this] { return form->languageDialog()->countdownLabel(); }, 10},
    };
    for (const Case &c : cases) {
        uitest::tap(child<TouchLabel>("vlabOfficetimeValue"));
        ASSERT_TRUE(form->numKeyboard()->isVisible()) << c.button;
        click(c.button);
        EXPECT_FALSE(form->numKeyboard()->isVisible()) << c.button;
        QWidget *d = c.dialog();
        ASSERT_TRUE(d && d->isVisible()) << c.button;
        EXPECT_EQ(c.countdown()->count(), c.seconds) << c.button;
        EXPECT_TRUE(c.countdown()->isCounting()) << c.button;
        // Uncovers the form for the next round's tap on the value field.
        d->hide();
    }
    // The second opening reuses the dialog.
    QWidget *first = form->datetimeDialog();
    click("vlabCalibration");
    EXPECT_EQ(form->datetimeDialog(), first);
}

// Starts on the second page, since the return to the first would not show otherwise.
TEST_F(FactoryActions, AnAppliedLanguageRefreshesTheFormAndReturnsItToTheFirstPage)
{
    ASSERT_EQ(child<TouchButton>("vlabClearLog")->text(), QStringLiteral("Clear logs"));
    uitest::tap(child<TouchLabel>("vlabNext"));
    ASSERT_EQ(form->currentPage(), 1);
    click("vlabLanguageSet");
    LanguageSetForm *dialog = form->languageDialog();
    ASSERT_TRUE(dialog && dialog->isVisible());
    // Row 1 is the second language. Choosing a row only selects it; the next call applies it.
    dialog->showClick(dialog->languageList()->model()->index(1, 0));
    dialog->settingLanguageSelected();
    EXPECT_EQ(SYSTEM_UI_LANGUAGE, 1);
    EXPECT_EQ(form->currentPage(), 0);
    EXPECT_EQ(child<TouchButton>("vlabClearLog")->text(), QStringLiteral("清除日志"));
    EXPECT_EQ(child<QLabel>("vlabFourthText")->text(),
              SpecSetting::getMsg(QStringLiteral("FactoryParameterForm.vlabFourthText")));
}

namespace {

// The authorisation list as the factory registers it, recording its use.
class RecordingAuthList : public ISetAuthListForm {
public:
    explicit RecordingAuthList(QWidget *parent) : ISetAuthListForm(parent) {}
    // Both overrides only note their name, so the order in which the form calls them can be
    // compared.
    void initUIText() override { calls << QStringLiteral("initUIText"); }
    void GetDataFromDB() override { calls << QStringLiteral("GetDataFromDB"); }
    QStringList calls;
};

} // namespace

// The list is made once, but each opening refreshes its texts and data.
TEST_F(FactoryActions, TheAuthorisationListComesFromTheScreenFactoryAndIsReused)
{
    int made = 0;
    ScreenFactory::setAuthListForm.set([&made](QWidget *parent) -> ISetAuthListForm * {
        ++made;
        return new RecordingAuthList(parent);
    });
    uitest::tap(child<TouchLabel>("vlabBoxNumValue"));
    ASSERT_TRUE(form->fullKeyboard()) << "the box number's tap opens the keyboard";
    ASSERT_TRUE(form->fullKeyboard()->isVisible());
    click("vlabAuthList");
    // The cast succeeds only if the form holds the very object the registered maker returned.
    auto *list = dynamic_cast<RecordingAuthList *>(form->authListForm());
    ASSERT_TRUE(list);
    EXPECT_FALSE(form->fullKeyboard()->isVisible());
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(list->parentWidget(), form.get());
    EXPECT_EQ(list->calls, QStringList({"initUIText", "GetDataFromDB"}));
    list->hide();
    click("vlabAuthList");
    EXPECT_EQ(made, 1);
    // Two calls for each opening: 2 after the first, 4 after the second.
    EXPECT_EQ(list->calls.size(), 4);
    EXPECT_TRUE(list->isVisible());
}
