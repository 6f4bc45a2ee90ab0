// The APN button of the network settings form against a fake modem on a
// pseudo-terminal: the data-context command that reaches the modem, the
// confirmation, refused texts and the APN password in the console.
#include "NetworkFormFixture.h"

#include "CaptureOutput.h"
#include "FakeModem.h"
#include "board/BoardPaths.h"
#include "dialogs/ConfirmMsgForm.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchButton.h"

#include <QTest>

// Drives the APN button from a tap on the form to the command a fake modem records. A test stores
// a setting with storeApn() or types it, builds the form, opens the question with tapApnButton()
// and answers it with confirm() or the cancel button. The modem object lives for one test and its
// port is set for the whole process, so TearDown() clears the port again.
class Apn : public NetworkFormTest {
protected:
    void SetUp() override
    {
        NetworkFormTest::SetUp();
        ASSERT_TRUE(modem.isOpen());
        // The key is only the start of the command, the part all expected commands share, so one
        // answer serves each context type, user and password.
        modem.setAnswer("AT+QICSGP=1,", "\r\nOK\r\n");
        board::setModemPort(modem.slavePath());
    }
    void TearDown() override
    {
        board::setModemPort(QString());
        NetworkFormTest::TearDown();
    }

    void storeApn(const QString &text)
    {
        ASSERT_TRUE(CIniRW().IniFileWriteKey(QLatin1String(kFile), QStringLiteral("SYS"), QStringLiteral("APN"), text));
    }
    void tapApnButton()
    {
        ASSERT_TRUE(form->apnButton()->isVisibleTo(form.get()));
        QTest::mouseClick(form->apnButton(), Qt::LeftButton);
        ASSERT_TRUE(form->apnConfirm());
        ASSERT_TRUE(form->apnConfirm()->isVisible());
    }
    // Needs the dialog that tapApnButton() opens, so that call comes first.
    void confirm() { QTest::mouseClick(form->apnConfirm()->confirmButton(), Qt::LeftButton); }

    testsupport::FakeModem modem;
};

TEST_F(Apn, ConfirmedSettingReachesTheModemAsOneCommand)
{
    struct Case {
        QString setting;
        QByteArray command;
    };
    // In "apn:1:2@u:p" the first number becomes the second argument (1), the second number the
    // last argument (2), and u and p the quoted user and password. Without numbers these arguments
    // are 3 and 0, and a missing user or password is sent as an empty pair of quotes.
    const Case cases[] = {
        {"apn", "AT+QICSGP=1,3,\"apn\",\"\",\"\",0"},
        {"apn:1", "AT+QICSGP=1,1,\"apn\",\"\",\"\",0"},
        {"apn:1:2@u:p", "AT+QICSGP=1,1,\"apn\",\"u\",\"p\",2"},
        {"apn@u", "AT+QICSGP=1,3,\"apn\",\"u\",\"\",0"},
        {"", "AT+QICSGP=1,3,\"\",\"\",\"\",0"},
    };
    // A running total, because the modem keeps the commands of earlier cases: the third case waits
    // for three commands and then looks at the last.
    int sent = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting.toStdString());
        // Rewriting the whole file drops the previous case's APN, as the default text has no such
        // key.
        writeParams(defaultParams());
        storeApn(c.setting);
        build();
        tapApnButton();
        confirm();
        ++sent;
        ASSERT_TRUE(modem.waitForCommands(sent, 5000));
        EXPECT_EQ(modem.commands().last(), c.command);
        EXPECT_EQ(stored("SYS", "APN"), c.setting);
    }
    EXPECT_EQ(modem.commands().size(), sent) << "one command per confirmation, nothing else";
}

TEST_F(Apn, EnteredSettingIsStoredAndProgrammed)
{
    build();
    uitest::tap(field("vlabAPNValue"));
    uitest::typeAndOk(form->fullKeyboard(), QStringLiteral("iot.example:1:1@fleet:Pw9"));
    EXPECT_EQ(stored("SYS", "APN"), QStringLiteral("iot.example:1:1@fleet:Pw9"));
    // The store gives back Pw9 in clear while the field shows three stars in its place.
    EXPECT_EQ(field("vlabAPNValue")->text(), QStringLiteral("iot.example:1:1@fleet:***"));

    // Editing the APN name leaves the masked password as it is: the stored
    // password stays.
    uitest::tap(field("vlabAPNValue"));
    EXPECT_EQ(field("vlabAPNValue")->text(), QStringLiteral("iot.example:1:1@fleet:***"));
    uitest::tapKey(form->fullKeyboard(), QStringLiteral("pOk"));
    // The confirmed text still held the stars; storing it literally would have replaced Pw9 with
    // "***".
    EXPECT_EQ(stored("SYS", "APN"), QStringLiteral("iot.example:1:1@fleet:Pw9"));

    tapApnButton();
    confirm();
    ASSERT_TRUE(modem.waitForCommands(1, 5000));
    // The command is made with the stored password, not with the masked text of the field.
    EXPECT_EQ(modem.commands().first(), QByteArray("AT+QICSGP=1,1,\"iot.example\",\"fleet\",\"Pw9\",1"));
}

TEST_F(Apn, NothingSentForAQuoteOrWithoutConfirmation)
{
    // A user name holding a double quote: stored, never sent.
    storeApn(QStringLiteral("apn:1:2@u\"x:p"));
    build();
    tapApnButton();
    confirm();
    // A double quote ends a quoted argument of the command, so this user name could not be sent as
    // one argument.
    EXPECT_EQ(stored("SYS", "APN"), QStringLiteral("apn:1:2@u\"x:p"));

    // Cancel, and the countdown running out.
    writeParams(defaultParams());
    storeApn(QStringLiteral("apn"));
    build();
    tapApnButton();
    QTest::mouseClick(form->apnConfirm()->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(form->apnConfirm()->isVisible());
    tapApnButton();
    // Calling the timeout handler thirty times runs the countdown down without waiting for real
    // time.
    for (int s = 0; s < 30; ++s)
        form->apnConfirm()->messageLabel()->handleSelfTimeoutEvent();
    EXPECT_FALSE(form->apnConfirm()->isVisible());

    // The modem heard nothing at all (a later command would arrive first).
    modem.setAnswer("AT", "\r\nOK\r\n");
    QString answer;
    // Silence cannot be waited for, so a plain AT goes out as a marker. If it is the only command
    // recorded, the three attempts above sent nothing.
    CUtil::GetTtyUSB2Value(QStringLiteral("AT\r\n"), answer, 3000);
    ASSERT_TRUE(modem.waitForCommands(1, 5000));
    EXPECT_EQ(modem.commands(), QList<QByteArray>{QByteArray("AT")});
}

TEST_F(Apn, PasswordNeverInTheConsole)
{
    const QString outFile = tree.path(QStringLiteral("../log/console.txt"));
    storeApn(QStringLiteral("apn:1:2@u:Zq7-apnSecret"));
    modem.setEcho(true); // the modem repeats the command in its answer
    {
        testsupport::CaptureOutput capture(outFile);
        build();
        tapApnButton();
        confirm();
        ASSERT_TRUE(modem.waitForCommands(1, 5000));
        EXPECT_FALSE(shownTexts().join(QLatin1Char('|')).contains(QStringLiteral("Zq7-apnSecret")));
    }
    // The modem does get the clear password, so with the echo on it also comes back in the answer.
    EXPECT_EQ(modem.commands().first(), QByteArray("AT+QICSGP=1,1,\"apn\",\"u\",\"Zq7-apnSecret\",2"));
    QFile out(outFile);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray console = out.readAll();
    // Shows that the capture worked; an empty file would pass the search for the password too.
    EXPECT_TRUE(console.contains("QICSGP")) << "the debug lines are there";
    EXPECT_FALSE(console.contains("Zq7-apnSecret")) << console.constData();
    EXPECT_FALSE(fileBytes().contains("Zq7-apnSecret"));
}
