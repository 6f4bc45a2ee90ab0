// The header bar's settings login: access levels by "hmi_password_type" and
// the stored passwords, and the factory password of the installation
// defaults while none is stored.
#include "ShellFixture.h"

#include "AccountForm.h"
#include "CDb.h"
#include "CIniRW.h"
#include "HmiPassword.h"
#include "PromptTyping.h"
#include "Taps.h"
#include "UHeaderForm.h"
#include "WrongEntryLock.h"
#include "widgets/TimerLabel.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

const char kUser[] = "User-Pass-31";
const char kFactory[] = "Factory-Pass-77";
const char kLegacy[] = "Clear-Factory9";
const char kInstall[] = "Install-Factory-1";

// Light hashes keep the table quick; the count is read back from the text.
QString stored(const char *password) { return HmiPassword::makeStored(QString::fromUtf8(password), 2000); }

class HeaderAccess : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        host = uitest::makeHost();
        header =
            new UHeaderForm(QString(), SpecSetting::getRect(QStringLiteral("mainwidget/pUHeaderForm")), host.get());
    }

    // [SYS] of sys_param_DC.ini; a null value leaves the key out.
    void writeSys(const char *type, const QString &user, const QString &factory)
    {
        QFile::remove(tree.path(QStringLiteral("../setting/sys_param_DC.ini")));
        QSettings s(tree.path(QStringLiteral("../setting/sys_param_DC.ini")), QSettings::IniFormat);
        s.setIniCodec("UTF-8");
        s.setValue(QStringLiteral("SYS/pileCode"), QStringLiteral("P1"));
        if (type)
            s.setValue(QStringLiteral("SYS/hmi_password_type"), QString::fromLatin1(type));
        if (!user.isNull())
            s.setValue(QStringLiteral("SYS/hmi_password1"), user);
        if (!factory.isNull())
            s.setValue(QStringLiteral("SYS/hmi_password2"), factory);
    }
    void writeInstallDefaults(const QString &factory)
    {
        tree.writeFile(QStringLiteral("../setting/install_defaults.ini"),
                       "[SYS]\nqeb_ocpp_key=K\n[HMI]\nfactory_password=\"" + factory.toUtf8() + "\"\n");
    }
    QString sysValue(const char *key)
    {
        QSettings s(tree.path(QStringLiteral("../setting/sys_param_DC.ini")), QSettings::IniFormat);
        return s.value(QStringLiteral("SYS/") + QLatin1String(key)).toString();
    }

    // Runs one attempt; the level reached, or -1 when the outcome is not
    // consistent (signal, message and level must agree).
    int attempt(const QString &entry)
    {
        QSignalSpy right(header, SIGNAL(passwordRight()));
        iPrilevel = 7;
        iswichSetCVDEnable = OVERLAY_PROMPT;
        header->messageLabel->clear();
        header->resetLoginLock(); // the rows are levels, not a run of wrong entries
        header->ReceiveValueFromAccountForm(entry);
        EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
        const bool refused =
            header->messageLabel->text() == SpecSetting::getMsg(QStringLiteral("mainwidget.vMessage1"));
        if (iPrilevel == 0)
            return right.isEmpty() && refused ? 0 : -1;
        return right.count() == 1 && header->messageLabel->text().isEmpty() ? iPrilevel : -1;
    }

    // The settings login's security lines in the log database. The log
    // queue is the process's: lines of earlier tests may wait in it.
    QStringList securityLines()
    {
        QStringList out;
        while (CDb::logQueueCount() > 0)
            EXPECT_TRUE(CDb::DequeueLogDataAndInsertLogDb());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("login_log_read"));
            db.setDatabaseName(tree.path(QStringLiteral("../db/log.db")));
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            EXPECT_TRUE(q.exec(
                QStringLiteral("SELECT KeyVal FROM Other WHERE Section = 'Security/SettingsLogin' ORDER BY id")));
            while (q.next())
                out << q.value(0).toString();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("login_log_read"));
        return out;
    }
    // The header made anew, as the station's start-up makes it.
    void restart()
    {
        delete header;
        header =
            new UHeaderForm(QString(), SpecSetting::getRect(QStringLiteral("mainwidget/pUHeaderForm")), host.get());
    }

    std::unique_ptr<QWidget> host;
    UHeaderForm *header = nullptr;
};

} // namespace

TEST_F(HeaderAccess, LevelsByTypeAndStoredPasswords)
{
    const QString code = QStringLiteral("051407"); // day 05, 14:07 of the fake clock
    const QString previous = QStringLiteral("051406");
    const QString userStored = stored(kUser);
    const QString factoryStored = stored(kFactory);
    struct Entry {
        const char *name;
        QString factory; // hmi_password2 as stored
        QString entry;
        int levels[3]; // with type 0, 1 and 2
    } entries[] = {
        {"stored user password", factoryStored, QString::fromLatin1(kUser), {1, 0, 0}},
        {"stored factory password", factoryStored, QString::fromLatin1(kFactory), {2, 2, 2}},
        {"legacy clear factory password", QString::fromLatin1(kLegacy), QString::fromLatin1(kLegacy), {2, 2, 2}},
        {"time code of this minute", factoryStored, code, {0, 1, 0}},
        {"time code of the previous minute", factoryStored, previous, {0, 0, 0}},
        {"wrong entry", factoryStored, QStringLiteral("User-Pass-32"), {0, 0, 0}},
        {"user password one character off", factoryStored, QStringLiteral("User-Pass-3l"), {0, 0, 0}},
        {"empty entry", factoryStored, QString(), {0, 0, 0}},
    };
    for (int type = 0; type <= 2; ++type)
        for (const Entry &e : entries) {
            writeSys(QByteArray::number(type).constData(), userStored, e.factory);
            EXPECT_EQ(attempt(e.entry), e.levels[type]) << e.name << ", type " << type;
        }

    // Empty entries against empty and missing stored values, for every type.
    for (int type = 0; type <= 2; ++type) {
        writeSys(QByteArray::number(type).constData(), QStringLiteral(""), QStringLiteral(""));
        EXPECT_EQ(attempt(QString()), 0) << "empty values, type " << type;
        writeSys(QByteArray::number(type).constData(), QString(), QString());
        EXPECT_EQ(attempt(QString()), 0) << "missing values, type " << type;
    }
}

TEST_F(HeaderAccess, MissingTypeIsWrittenAsZeroAndActsAsZero)
{
    for (const char *type : {static_cast<const char *>(nullptr), ""}) {
        writeSys(type, stored(kUser), stored(kFactory));
        EXPECT_EQ(attempt(QString::fromLatin1(kUser)), 1);
        EXPECT_EQ(sysValue("hmi_password_type"), QStringLiteral("0"));
        EXPECT_EQ(sysValue("pileCode"), QStringLiteral("P1")) << "the other keys stay";
    }
    // A station without the parameter file gets it, with the type.
    QFile::remove(tree.path(QStringLiteral("../setting/sys_param_DC.ini")));
    EXPECT_EQ(attempt(QString::fromLatin1(kUser)), 0);
    EXPECT_EQ(sysValue("hmi_password_type"), QStringLiteral("0"));
}

TEST_F(HeaderAccess, ParameterFileNeverHoldsTheClearPassword)
{
    writeSys("0", QString(), QString());
    CIniRW store;
    const QString file = QStringLiteral(SYS_PARAM_DC_FILE);
    ASSERT_TRUE(store.IniFileWriteKey(file, QStringLiteral("SYS"), QStringLiteral("hmi_password1"),
                                      HmiPassword::makeStored(QString::fromLatin1(kUser))));
    ASSERT_TRUE(store.IniFileWriteKey(file, QStringLiteral("SYS"), QStringLiteral("hmi_password2"),
                                      HmiPassword::makeStored(QString::fromLatin1(kFactory))));
    const QByteArray text = tree.readFile(QStringLiteral("../setting/sys_param_DC.ini"));
    EXPECT_FALSE(text.contains(kUser));
    EXPECT_FALSE(text.contains(kFactory));
    EXPECT_TRUE(text.contains("hmi_password1=\"pbkdf2-sha256$100000$")) << text.constData();
    EXPECT_EQ(attempt(QString::fromLatin1(kUser)), 1);
    EXPECT_EQ(attempt(QString::fromLatin1(kFactory)), 2);
}

TEST_F(HeaderAccess, InstallationFactoryPasswordStandsInUntilOneIsStored)
{
    // A fresh station: no hmi_password2, the defaults file with its password.
    writeInstallDefaults(stored(kInstall));
    for (const char *type : {"0", "1"}) {
        writeSys(type, QString(), QString());
        EXPECT_EQ(attempt(QString::fromLatin1(kInstall)), 2) << type;
        EXPECT_EQ(attempt(QStringLiteral("Install-Factory-2")), 0) << type;
        EXPECT_EQ(attempt(QString()), 0) << type;
    }
    writeSys("0", QString(), QStringLiteral(""));
    EXPECT_EQ(attempt(QString::fromLatin1(kInstall)), 2) << "an empty hmi_password2 counts as none";

    // Once hmi_password2 is stored it alone opens level 2.
    writeSys("0", QString(), stored(kFactory));
    EXPECT_EQ(attempt(QString::fromLatin1(kInstall)), 0);
    EXPECT_EQ(attempt(QString::fromLatin1(kFactory)), 2);

    // The defaults file holds the stored form only: a clear value there opens nothing.
    writeInstallDefaults(QString::fromLatin1(kInstall));
    writeSys("0", QString(), QString());
    EXPECT_EQ(attempt(QString::fromLatin1(kInstall)), 0);

    // Without the defaults file no entry opens level 2.
    QFile::remove(tree.path(QStringLiteral("../setting/install_defaults.ini")));
    for (const char *entry : {kInstall, kFactory, ""})
        EXPECT_EQ(attempt(QString::fromLatin1(entry)), 0) << entry;
}

// Wrong passwords typed at the prompt as a user does: after the fifth the
// login is paused and even the right password is refused unchecked; the
// pause ends on the station clock, and the next run of wrong entries pauses
// twice as long. Each refusal leaves a security line in the log, never the
// entry itself.
TEST_F(HeaderAccess, WrongPasswordsPauseTheLoginAndLeaveSecurityLines)
{
    CDb::initAllDb();
    const int earlier = securityLines().size();
    writeSys("0", stored(kUser), stored(kFactory));
    host->show();
    QSignalSpy right(header, SIGNAL(passwordRight()));
    const auto type = [&](std::initializer_list<const char *> keys) {
        iswichSetCVDEnable = OVERLAY_NONE;
        uitest::tap(header->settingsButton);
        auto *prompt = dynamic_cast<AccountForm *>(header->accountForm.data());
        EXPECT_TRUE(prompt);
        if (prompt)
            uitest::typeAndConfirm(prompt, keys);
    };
    // "QWER", wrong; the user password is not on the keys' first page, so
    // the right one is given as the prompt gives it.
    const auto wrong = [&] { type({"pBtnQ", "pBtnW", "pBtnE", "pBtnR"}); };
    const auto rightOne = [&] { header->ReceiveValueFromAccountForm(QString::fromLatin1(kUser)); };

    const auto paused = [](const char *key, const char *until) {
        return SpecSetting::getMsg(QLatin1String(key)).arg(QLatin1String(until));
    };
    for (int i = 0; i < WrongEntryLock::WRONG_ENTRIES_MAX - 1; ++i)
        wrong();
    EXPECT_EQ(header->messageLabel->text(), SpecSetting::getMsg(QStringLiteral("mainwidget.vMessage1")));
    // the fifth says that entries are paused, and until when (14:07:30 + 5 min
    // has run out by 14:13)
    wrong();
    EXPECT_EQ(header->messageLabel->text(), paused("mainwidget.vMessagePaused", "14:13"));
    rightOne();
    EXPECT_EQ(right.count(), 0) << "the right password during the pause";
    EXPECT_EQ(iPrilevel, 0);
    EXPECT_EQ(header->messageLabel->text(), paused("mainwidget.vMessagePaused", "14:13"))
        << "not \"wrong password\" for the right one";
    // the prompt says it before anything is typed
    iswichSetCVDEnable = OVERLAY_NONE;
    uitest::tap(header->settingsButton);
    ASSERT_TRUE(header->accountForm);
    EXPECT_EQ(header->accountForm->countdownLabel()->baseText(), paused("AccountForm.vTextPaused", "14:13"));
    header->accountForm->hide();
    clock.advanceMs(WrongEntryLock::FIRST_PAUSE_MS - 1000);
    rightOne();
    EXPECT_EQ(right.count(), 0);
    clock.advanceMs(1000);
    // after the pause the prompt asks for the password again
    iswichSetCVDEnable = OVERLAY_NONE;
    uitest::tap(header->settingsButton);
    EXPECT_EQ(header->accountForm->countdownLabel()->baseText(),
              SpecSetting::getMsg(QStringLiteral("QRcodeOrSwipeCard.vTextAccount")));
    header->accountForm->hide();
    // A new run of wrong entries, after the first pause, pauses twice as long.
    for (int i = 0; i < WrongEntryLock::WRONG_ENTRIES_MAX; ++i)
        wrong();
    clock.advanceMs(WrongEntryLock::FIRST_PAUSE_MS);
    rightOne();
    EXPECT_EQ(right.count(), 0) << "the second pause is longer";
    clock.advanceMs(WrongEntryLock::FIRST_PAUSE_MS);
    rightOne();
    EXPECT_EQ(right.count(), 1);
    EXPECT_EQ(iPrilevel, 1);
    // The right entry started the count again: four wrong ones do not pause.
    for (int i = 0; i < WrongEntryLock::WRONG_ENTRIES_MAX - 1; ++i)
        wrong();
    rightOne();
    EXPECT_EQ(right.count(), 2);

    QStringList lines = securityLines().mid(earlier);
    // 5 wrong, 2 refused, 5 wrong, 1 refused, 4 wrong
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines.at(4), QStringLiteral("wrong settings password, 5 in a row: logins paused for 300 s"));
    EXPECT_EQ(lines.at(5), QStringLiteral("settings login refused: paused after 5 wrong passwords"));
    EXPECT_EQ(lines.at(11), QStringLiteral("wrong settings password, 5 in a row: logins paused for 600 s"));
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QLatin1String("QWER")) || line.contains(QLatin1String(kUser))) << line.toStdString();
}

// A restart keeps the login's pause and its count (the station can be
// restarted from outside, a Modbus register among others): the right
// password is refused until the pause's end, the screen says until when and
// the refusal leaves its security line. A clock set back across the restart
// cannot make the pause longer than its own length.
TEST_F(HeaderAccess, APauseOutlastsARestartButNeverItsOwnLength)
{
    CDb::initAllDb();
    writeSys("0", stored(kUser), stored(kFactory));
    const int earlier = securityLines().size();
    QSignalSpy right(header, SIGNAL(passwordRight()));
    const auto wrongs = [&](int n) {
        for (int i = 0; i < n; ++i)
            header->ReceiveValueFromAccountForm(QStringLiteral("QWER"));
    };
    const auto login = [&] {
        QSignalSpy spy(header, SIGNAL(passwordRight()));
        header->ReceiveValueFromAccountForm(QString::fromLatin1(kUser));
        return spy.count() == 1;
    };
    const QString pausedUntil = SpecSetting::getMsg(QStringLiteral("mainwidget.vMessagePaused"));

    struct Case {
        const char *name;
        int wrongBefore; // wrong entries before the restart
        int wrongAfter; // and after it
        qint64 clockStepMs; // the station clock moved across the restart
        const char *until; // the end the screen gives (the clock's day)
    };
    const Case cases[] = {
        {"paused, then restarted", 5, 0, 0, "14:13"},
        {"four wrong, restarted, the fifth", 4, 1, 0, "14:13"},
        {"paused, the clock set back a day across the restart", 5, 0, -24LL * 3600 * 1000, "14:13"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clock.setNowMs(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 30)).toMSecsSinceEpoch());
        header->resetLoginLock();
        wrongs(c.wrongBefore);
        clock.advanceMs(c.clockStepMs); // while the station is off
        restart();
        wrongs(c.wrongAfter);
        EXPECT_FALSE(login()) << "the right password during the pause";
        EXPECT_EQ(header->messageLabel->text(), pausedUntil.arg(QLatin1String(c.until)));
        clock.advanceMs(WrongEntryLock::FIRST_PAUSE_MS - 1000);
        EXPECT_FALSE(login());
        clock.advanceMs(1000);
        EXPECT_TRUE(login()) << "the pause ends after its own length";
    }
    const QStringList lines = securityLines().mid(earlier);
    // each case: its wrong entries, the two refusals, the login
    ASSERT_EQ(lines.size(), 3 * (5 + 2));
    EXPECT_EQ(lines.at(5), QStringLiteral("settings login refused: paused after 5 wrong passwords"));
}
