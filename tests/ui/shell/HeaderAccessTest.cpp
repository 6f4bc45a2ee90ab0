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
    // The log queue is the process's: lines of earlier tests may wait in it.
    const auto securityLines = [&] {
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
    };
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

    for (int i = 0; i < WrongEntryLock::WRONG_ENTRIES_MAX; ++i)
        wrong();
    EXPECT_EQ(header->messageLabel->text(), SpecSetting::getMsg(QStringLiteral("mainwidget.vMessage1")));
    rightOne();
    EXPECT_EQ(right.count(), 0) << "the right password during the pause";
    EXPECT_EQ(iPrilevel, 0);
    clock.advanceMs(WrongEntryLock::FIRST_PAUSE_MS - 1000);
    rightOne();
    EXPECT_EQ(right.count(), 0);
    clock.advanceMs(1000);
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
