// The settings passwords dialog against a real sys_param_DC.ini through the
// configuration store, and the header bar's login reading what it stored.
#include "SettingsDialogFixture.h"

#include "CaptureOutput.h"
#include "ConsoleLines.h"

#include "HmiPassword.h"
#include "PasswordSetForm.h"
#include "TransmitSignals.h"
#include "UHeaderForm.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "widgets/PasswordLineEditSet.h"
#include "widgets/TouchLabel.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <vector>

namespace {

// The arguments are x, y, width and height, so the dialog covers y 80 to 799.
const QRect kRect(0, 80, 1280, 720);

// Light hashes for the values a test lays out beforehand.
QString stored(const char *password) { return HmiPassword::makeStored(QString::fromUtf8(password), 2000); }

// A test opens the form, types into fields by name, presses OK and then reads the ini back, one
// key through dcValue() or the whole file through dcFile(). login() checks the same store from the
// other side: the header bar must accept what the dialog wrote.
class PasswordDialog : public SettingsDialogTest {
protected:
    // Without an argument a new form is built as a child of host. With one, the same form is
    // opened again, so a test can see what is left over from its previous opening.
    PasswordSetForm *open(PasswordSetForm *form = nullptr)
    {
        if (!form)
            form = new PasswordSetForm(kRect, host.get());
        form->initUIText();
        // Reset comes before restart, so that each opening counts from 60 and not from where the
        // last one stopped.
        form->countdownLabel()->resetLimit(60, QString());
        form->countdownLabel()->restartTimer();
        // A child widget counts as visible only when its ancestors are, so host has to be shown
        // for the isVisible() checks to mean anything. This also brings host back after a test has
        // hidden it.
        host->show();
        form->show();
        return form;
    }
    // Touch the field, type the text into it and confirm on the keyboard.
    static void type(PasswordSetForm *form, const char *field, const QString &text)
    {
        // A failed ASSERT in this helper returns from the helper only; the calling test carries on
        // with its next line.
        PasswordLineEditSet *edit = form->field(QLatin1String(field));
        ASSERT_TRUE(edit) << field;
        QTest::mouseClick(edit, Qt::LeftButton);
        ASSERT_TRUE(form->keyboard() && form->keyboard()->isVisible());
        // The text is set in one go instead of key by key; the click on pOk is what confirms it.
        // Messages about the entry are therefore counted after type() returns.
        edit->setText(text);
        auto *ok = form->keyboard()->findChild<TouchLabel *>(QStringLiteral("pOk"));
        ASSERT_TRUE(ok);
        QTest::mouseClick(ok, Qt::LeftButton);
    }
    // The countdown label is also the OK button, which is why pressing OK means clicking it.
    static void pressOk(PasswordSetForm *form) { QTest::mouseClick(form->countdownLabel(), Qt::LeftButton); }
    // Raw bytes of the whole file, for comparing before and after and for finding clear text under
    // any key, not just the expected one.
    QByteArray dcFile() const { return tree.readFile(QStringLiteral("../setting/sys_param_DC.ini")); }

    // The header bar's login with an entry: the access level it grants.
    int login(const QString &entry)
    {
        // Each call builds its own header bar, so nothing carries over from an earlier login.
        // iPrilevel is a global and is zeroed first, or a refused entry would still read as the
        // level granted before.
        UHeaderForm header(QString(), SpecSetting::getRect(QStringLiteral("mainwidget/pUHeaderForm")), host.get());
        QSignalSpy right(&header, SIGNAL(passwordRight()));
        iPrilevel = 0;
        header.ReceiveValueFromAccountForm(entry);
        // Signal and level must agree: passwordRight() once for level 1 or 2, not at all for 0.
        EXPECT_EQ(right.count(), iPrilevel > 0 ? 1 : 0);
        return iPrilevel;
    }
};

} // namespace

// Pair 2 saved: only its key changes, to a stored form the login accepts;
// the same password saved twice gives two different texts.
TEST_F(PasswordDialog, SavedFactoryPasswordIsStoredFormAndOpensTheLogin)
{
    const QString user = stored("User-Pass-31");
    setDcValue(QStringLiteral("hmi_password1"), user);
    setDcValue(QStringLiteral("hmi_password_type"), QStringLiteral("0"));
    const QString secret = QStringLiteral("Factory-Pass-77");
    auto *form = open();
    // The spy starts before the typing, so the count of one below also shows that entering a
    // matching pair raises no message here.
    QSignalSpy hub(TransmitSignals::GetInstance(), SIGNAL(sigReForErrorMessage(QString)));
    type(form, "pPassword2", secret);
    type(form, "pPassword2Con", secret);
    pressOk(form);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->keyboard()->isVisible()) << "OK closes the keyboard";
    ASSERT_EQ(hub.count(), 1) << "the operator is told it was saved";
    EXPECT_EQ(hub.at(0).at(0).toString(), QStringLiteral("Password saved."));
    const QString first = dcValue(QStringLiteral("SYS/hmi_password2"));
    EXPECT_TRUE(HmiPassword::isStoredForm(first));
    EXPECT_TRUE(HmiPassword::verify(secret, first));
    EXPECT_EQ(dcValue(QStringLiteral("SYS/hmi_password1")), user);
    EXPECT_FALSE(dcFile().contains(secret.toUtf8()));

    // The same form and the same password again: the second save must not reuse the first text.
    open(form);
    type(form, "pPassword2", secret);
    type(form, "pPassword2Con", secret);
    pressOk(form);
    const QString second = dcValue(QStringLiteral("SYS/hmi_password2"));
    EXPECT_TRUE(HmiPassword::verify(secret, second));
    EXPECT_NE(second, first) << "a fresh salt for every save";

    // The factory password grants level 2 and the user password level 1. A changed last digit, a
    // changed first letter's case and an empty entry each grant 0.
    EXPECT_EQ(login(secret), 2);
    EXPECT_EQ(login(QStringLiteral("Factory-Pass-78")), 0);
    EXPECT_EQ(login(QStringLiteral("factory-Pass-77")), 0);
    EXPECT_EQ(login(QString()), 0);
    EXPECT_EQ(login(QStringLiteral("User-Pass-31")), 1);
}

// The equality rules of a pair, with the user password "Old-User-1" stored
// (or no key at all).
TEST_F(PasswordDialog, PairRules)
{
    // What the file holds after OK: the same bytes as before, a stored form of "New-1", or a new
    // stored form of "Old-User-1".
    enum Outcome { Unchanged, StoresNew, StoresOld };
    const struct Case {
        const char *name;
        bool storedKey;
        // Field name and text of each entry, typed in this order.
        std::vector<std::pair<const char *, const char *>> steps;
        // Counted once all steps are typed and before OK; messagesAtOk counts afresh from there.
        int messagesTyping;
        const char *emptied; // field emptied after a mismatch
        int messagesAtOk;
        Outcome outcome;
    } cases[] = {
        {"mismatched confirmation",
         true,
         {{"pPassword1", "New-1"}, {"pPassword1Con", "New-2"}},
         1,
         "pPassword1Con",
         0,
         Unchanged},
        {"matching pair", true, {{"pPassword1", "New-1"}, {"pPassword1Con", "New-1"}}, 0, nullptr, 1, StoresNew},
        {"confirmation alone, the stored password", true, {{"pPassword1Con", "Old-User-1"}}, 0, nullptr, 0, Unchanged},
        {"confirmation alone, another text", true, {{"pPassword1Con", "New-1"}}, 1, "pPassword1Con", 0, Unchanged},
        {"password alone, the stored password", true, {{"pPassword1", "Old-User-1"}}, 0, nullptr, 1, StoresOld},
        {"password alone, another text", true, {{"pPassword1", "New-1"}}, 0, nullptr, 0, Unchanged},
        {"password alone, case differs", true, {{"pPassword1", "old-User-1"}}, 0, nullptr, 0, Unchanged},
        {"empty pair", true, {{"pPassword1", ""}, {"pPassword1Con", ""}}, 0, nullptr, 1, Unchanged},
        {"no stored key, password alone", false, {{"pPassword1", "Any-1"}}, 0, nullptr, 0, Unchanged},
        {"no stored key, empty confirmation alone", false, {{"pPassword1Con", ""}}, 1, "pPassword1Con", 0, Unchanged},
        {"no stored key, matching pair",
         false,
         {{"pPassword1", "New-1"}, {"pPassword1Con", "New-1"}},
         0,
         nullptr,
         1,
         StoresNew},
    };
    // For "password alone, the stored password", typing "Old-User-1" raises no message, and OK
    // raises one and writes a new text. The same entry in the confirmation field alone is also
    // accepted silently, but OK writes nothing. An empty pair gets a message at OK although the
    // file stays as it was.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written anew for each case; otherwise the cases without a stored key would
        // find the hmi_password1 of an earlier one.
        writeDcFile("[SYS]\npileCode=P1\n");
        // Kept in a variable because StoresOld compares texts: making the stored form a second
        // time would give a different text for the same password.
        const QString old = stored("Old-User-1");
        if (c.storedKey)
            setDcValue(QStringLiteral("hmi_password1"), old);
        setDcValue(QStringLiteral("hmi_password2"), stored("Factory-2"));
        // Taken after both keys are laid out, so that a difference later can come only from the
        // dialog.
        const QByteArray before = dcFile();
        const QString factoryBefore = dcValue(QStringLiteral("SYS/hmi_password2"));

        auto *form = open();
        QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
        for (const auto &step : c.steps)
            type(form, step.first, QString::fromUtf8(step.second));
        EXPECT_EQ(messages.count(), c.messagesTyping);
        for (int i = 0; i < messages.count(); ++i)
            EXPECT_EQ(messages.at(i).at(0).toString(), SpecSetting::getMsg(QStringLiteral("PasswordSetForm.vMessage")));
        if (c.emptied) {
            // Both the shown text and the value from getPassword() must be gone, as checking one
            // says nothing about the other.
            EXPECT_TRUE(form->field(QLatin1String(c.emptied))->text().isEmpty());
            EXPECT_TRUE(form->field(QLatin1String(c.emptied))->getPassword().isEmpty());
        }
        // Drops the typing messages, so that the next count holds only what OK raises.
        messages.clear();
        pressOk(form);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(messages.count(), c.messagesAtOk);
        const QString user = dcValue(QStringLiteral("SYS/hmi_password1"));
        switch (c.outcome) {
        case Unchanged:
            EXPECT_EQ(dcFile(), before);
            break;
        case StoresNew:
            EXPECT_TRUE(HmiPassword::isStoredForm(user));
            EXPECT_TRUE(HmiPassword::verify(QStringLiteral("New-1"), user));
            break;
        case StoresOld:
            EXPECT_NE(user, old) << "stored again with a fresh salt";
            EXPECT_TRUE(HmiPassword::verify(QStringLiteral("Old-User-1"), user));
            break;
        }
        // No case types into pair 2, so its text must be identical even when pair 1 is saved.
        EXPECT_EQ(dcValue(QStringLiteral("SYS/hmi_password2")), factoryBefore);
        delete form;
    }
}

// A clear value left by an earlier installation verifies only itself and
// is replaced by the stored form when its pair is saved.
// The dialog is kept between openings; its OK speaks the screen's language
// each time, Chinese without a Latin letter.
TEST_F(PasswordDialog, OkSpeaksTheScreensLanguageAtEachOpening)
{
    PasswordSetForm *form = nullptr;
    // Going back to 0 at the end shows that the text changes in both directions on one kept form.
    for (int language : {0, 1, 0}) {
        // Set before open(), because initUIText() runs there.
        SYSTEM_UI_LANGUAGE = language;
        form = open(form);
        const QString ok = form->countdownLabel()->text();
        EXPECT_TRUE(ok.endsWith(QStringLiteral(" (60)"))) << qPrintable(ok);
        if (language == 0)
            EXPECT_TRUE(ok.startsWith(QStringLiteral("OK"))) << qPrintable(ok);
        else
            EXPECT_FALSE(ok.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << qPrintable(ok);
        form->close();
    }
    // The language is a global, so it is put back for the tests that follow.
    SYSTEM_UI_LANGUAGE = 0;
}

// The login compares the whole clear value, so an entry missing only the final 9 is refused.
// Confirming the clear value alone leaves it in the file; entering it in the password field alone
// saves it as a stored form.
TEST_F(PasswordDialog, LegacyClearValueIsReplacedAtItsPairsSave)
{
    setDcValue(QStringLiteral("hmi_password2"), QStringLiteral("Legacy-Factory9"));
    EXPECT_EQ(login(QStringLiteral("Legacy-Factory9")), 2);
    EXPECT_EQ(login(QStringLiteral("Legacy-Factory")), 0);

    auto *form = open();
    QSignalSpy messages(form, SIGNAL(returnMessage(QString)));
    type(form, "pPassword2Con", QStringLiteral("Legacy-Factory"));
    EXPECT_EQ(messages.count(), 1) << "a near miss of the clear value";
    type(form, "pPassword2Con", QStringLiteral("Legacy-Factory9"));
    // Still one in total: the exact value added no message to that of the near miss.
    EXPECT_EQ(messages.count(), 1);
    pressOk(form);
    EXPECT_EQ(dcValue(QStringLiteral("SYS/hmi_password2")), QStringLiteral("Legacy-Factory9"))
        << "nothing entered to save";

    open(form);
    // The password field alone is enough here because the text matches the stored value, as in the
    // StoresOld case of PairRules.
    type(form, "pPassword2", QStringLiteral("Legacy-Factory9"));
    pressOk(form);
    const QString now = dcValue(QStringLiteral("SYS/hmi_password2"));
    EXPECT_TRUE(HmiPassword::isStoredForm(now));
    EXPECT_TRUE(HmiPassword::verify(QStringLiteral("Legacy-Factory9"), now));
    EXPECT_EQ(login(QStringLiteral("Legacy-Factory9")), 2);
}

// The countdown's end of a shown dialog acts as OK; reopening shows four
// empty fields; a dialog closed from outside stores nothing later.
TEST_F(PasswordDialog, CountdownEndStoresAndReopeningIsEmpty)
{
    auto *form = open();
    type(form, "pPassword1", QStringLiteral("Timed-1"));
    type(form, "pPassword1Con", QStringLiteral("Timed-1"));
    runDown(form->countdownLabel());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(HmiPassword::verify(QStringLiteral("Timed-1"), dcValue(QStringLiteral("SYS/hmi_password1"))));
    EXPECT_TRUE(dcValue(QStringLiteral("SYS/hmi_password2")).isNull()) << "pair 2 untouched";

    open(form);
    for (const char *name : {"pPassword1", "pPassword1Con", "pPassword2", "pPassword2Con"}) {
        EXPECT_TRUE(form->field(QLatin1String(name))->text().isEmpty()) << name;
        EXPECT_TRUE(form->field(QLatin1String(name))->getPassword().isEmpty()) << name;
    }
    // The previous opening ran to its end, yet this one starts from the full 60.
    EXPECT_EQ(form->countdownLabel()->count(), 60);

    // Holds the stored form of "Timed-1"; both ways of closing below are compared with it.
    const QByteArray before = dcFile();
    type(form, "pPassword1", QStringLiteral("Late-1"));
    type(form, "pPassword1Con", QStringLiteral("Late-1"));
    form->close(); // the main window's close-all step
    EXPECT_FALSE(form->countdownLabel()->isCounting());
    runDown(form->countdownLabel());
    EXPECT_EQ(dcFile(), before);

    open(form);
    type(form, "pPassword1", QStringLiteral("Late-1"));
    type(form, "pPassword1Con", QStringLiteral("Late-1"));
    // The form is hidden through its parent here, without a close() of its own, so this path has
    // to drop the entries too.
    host->hide(); // hidden with its opener
    runDown(form->countdownLabel());
    open(form);
    pressOk(form);
    EXPECT_EQ(dcFile(), before) << "the entries went with the hide";
}

// A write the store reports failed is reported, not passed over.
TEST_F(PasswordDialog, FailedWriteIsReported)
{
    // A directory takes the ini file's place, so the path cannot be opened for writing.
    ASSERT_TRUE(QFile::remove(tree.path(QStringLiteral("../setting/sys_param_DC.ini"))));
    ASSERT_TRUE(QDir().mkpath(tree.path(QStringLiteral("../setting/sys_param_DC.ini"))));
    auto *form = open();
    QSignalSpy hub(TransmitSignals::GetInstance(), SIGNAL(sigReForErrorMessage(QString)));
    type(form, "pPassword1", QStringLiteral("New-1"));
    type(form, "pPassword1Con", QStringLiteral("New-1"));
    pressOk(form);
    ASSERT_EQ(hub.count(), 1);
    EXPECT_EQ(hub.at(0).at(0).toString(), SpecSetting::getMsg(QStringLiteral("PasswordSetForm.vMessage1")));
    // The dialog closes even though nothing was saved.
    EXPECT_FALSE(form->isVisible());
}

// Typed passwords never reach the console, the output or a message.
TEST_F(PasswordDialog, SecretNeverReachesOutput)
{
    // The checks below look for the short piece "Pw4", so a cut-off or partly printed password is
    // found as well.
    const QString secret = QStringLiteral("Pw4-hmiSecret");
    const QString outFile = tree.path(QStringLiteral("../log/captured.txt"));
    ASSERT_TRUE(QDir().mkpath(tree.path(QStringLiteral("../log"))));
    QStringList messages;
    QStringList lines;
    {
        // Both captures end with this block, before the output file is read; the console lines are
        // copied out because their object goes too.
        testsupport::ConsoleLines console;
        testsupport::CaptureOutput output(outFile);
        QObject::connect(TransmitSignals::GetInstance(), &TransmitSignals::sigReForErrorMessage, host.get(),
                         [&messages](const QString &m) { messages << m; });
        auto *form = open();
        type(form, "pPassword2", secret);
        // The mismatch is there to provoke a message, the most likely place for a typed text to be
        // quoted.
        type(form, "pPassword2Con", secret + QLatin1Char('x')); // mismatch: a message
        type(form, "pPassword2Con", secret);
        pressOk(form);
        // One granted and one refused login run inside the capture, so both outcomes are covered.
        EXPECT_EQ(login(secret), 2);
        EXPECT_EQ(login(secret + QLatin1Char('!')), 0);
        lines = console.lines();
    }
    // Without this, the loop below would pass with no message to look at.
    EXPECT_FALSE(messages.isEmpty());
    for (const QString &m : messages)
        EXPECT_FALSE(m.contains(QStringLiteral("Pw4"))) << qPrintable(m);
    for (const QString &l : lines)
        EXPECT_FALSE(l.contains(QStringLiteral("Pw4"))) << qPrintable(l);
    QFile captured(outFile);
    ASSERT_TRUE(captured.open(QIODevice::ReadOnly));
    EXPECT_FALSE(captured.readAll().contains("Pw4"));
    EXPECT_FALSE(dcFile().contains("Pw4"));
}
