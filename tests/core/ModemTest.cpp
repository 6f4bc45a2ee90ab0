// AT command access against a fake modem on a pseudo-terminal, linked where
// the board's AT port would be.
#include "runtime/CUtil.h"

#include "board/BoardPaths.h"

#include "FakeClock.h"
#include "FakeModem.h"
#include "TempWorkTree.h"

#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

using testsupport::FakeModem;

namespace {

// Collects the debug lines written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        // Starts empty, because the lines are static and outlive an earlier capture. For the same
        // reason two captures must not be alive at once: the second would wipe the first one's
        // lines and share its list.
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    // Puts back the handler that was active before, so later messages no longer go to the list.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QString text() const
    {
        QMutexLocker lock(&s_lock);
        return s_lines.join(QLatin1Char('\n'));
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        // Qt calls the handler in the thread that writes the message, so appending and reading
        // both take the lock. Captured messages are not passed on to the previous handler.
        QMutexLocker lock(&s_lock);
        s_lines << msg;
    }
    // Qt takes a plain function pointer without a context argument, so the handler cannot reach an
    // object and the data has to be static.
    static QMutex s_lock;
    static QStringList s_lines;
    QtMessageHandler m_previous;
};
QMutex LogCapture::s_lock;
QStringList LogCapture::s_lines;

class Modem : public ::testing::Test {
protected:
    void SetUp() override
    {
        board::setModemPort(QString()); // the board root's /dev/ttyUSB2
        // This flag is static and, once true, keeps the modem from being asked again. It is reset
        // before and after each test so that the order of tests does not matter.
        CUtil::is4GReady = false;
        ASSERT_TRUE(modem.isOpen());
        // The link sits inside the test's own board root, where the default port path leads, so
        // the code under test opens the pseudo-terminal as if it were the real port.
        ASSERT_TRUE(modem.link(tree.boardRoot() + QStringLiteral("/dev/ttyUSB2")));
    }
    void TearDown() override { CUtil::is4GReady = false; }

    testsupport::TempWorkTree tree;
    FakeModem modem;
};

// The station's clock for one paced answer: the modem's pieces are handed
// over when this clock reaches their time, in the station's own thread, so
// the spacing the station sees is the answer's on any machine load.
class PacedModemClock : public testsupport::FakeClock {
public:
    // commandCount: the modem's count of commands once this call's is in
    PacedModemClock(FakeModem &modem, int commandCount)
        : testsupport::FakeClock(1700000000000LL, 0), m_modem(modem), m_commandCount(commandCount)
    {
    }

    // Moves the fake time on, then hands over the pieces that have become due. The first call also
    // waits, in real time, until the modem has the command and holds its paced answer; that moment
    // becomes the due time of the first piece.
    void sleepMs(quint32 ms) override
    {
        testsupport::FakeClock::sleepMs(ms);
        // Negative means that nothing is scheduled yet. If the real wait runs out it stays
        // negative, and the next sleep tries again.
        if (m_nextAt < 0) {
            // The command is written before the first wait: its answer comes.
            if (!m_modem.waitForCommands(m_commandCount, kRealWaitMs) || !m_modem.waitForPaced(kRealWaitMs))
                return;
            m_nextAt = nowMs();
        }
        // A loop, since one long sleep can pass several due times: with a gap of 5 ms, a sleep of
        // 10 ms makes two more pieces due.
        while (m_modem.pacedPieces() > 0 && nowMs() >= m_nextAt) {
            EXPECT_TRUE(m_modem.deliverPaced(kRealWaitMs));
            // Counts from the planned time, not from now, so oversleeping does not stretch the
            // gaps that follow.
            m_nextAt += m_modem.pacedGapMs();
        }
    }

private:
    // Real milliseconds, unlike the station's time: just an upper limit on waiting for the modem's
    // side, so a broken run ends instead of hanging.
    static constexpr int kRealWaitMs = 10000;
    FakeModem &m_modem;
    const int m_commandCount;
    qint64 m_nextAt = -1;
};

} // namespace

TEST_F(Modem, AnswerInPiecesIsJoinedWhileThePiecesComeCloseTogether)
{
    struct Case {
        const char *command;
        QList<QByteArray> pieces;
        // Gaps of 5 and 25 ms must still be joined, while 35 and 300 ms must end the answer. The
        // permitted pause therefore lies between 25 and 35 ms, and changing it beyond that breaks
        // a row.
        int gapMs;
        const char *answer;
    };
    const Case cases[] = {
        {"AT+CIMI", {"\r\n4600", "0123", "4567890\r\n", "\r\nOK\r\n"}, 5, "\r\n460001234567890\r\n\r\nOK\r\n"},
        {"AT+CIMI", {"\r\n4600", "0123\r\n"}, 25, "\r\n46000123\r\n"},
        // a piece long after the previous one is not part of the answer
        {"AT+CCID", {"\r\n+CCID: 8986001\r\n", "\r\nOK\r\n"}, 300, "\r\n+CCID: 8986001\r\n"},
        {"AT+CCID", {"\r\n+CCID: 8986001\r\n", "\r\nOK\r\n"}, 35, "\r\n+CCID: 8986001\r\n"},
    };
    modem.setPaced(true);
    int sent = 0;
    for (const Case &c : cases) {
        modem.setAnswer(c.command, c.pieces, c.gapMs);
        // The modem's list of commands grows over all cases, so the clock is told the total
        // including the command about to be sent. A count from an earlier case would be satisfied
        // before the new command arrived.
        PacedModemClock clock(modem, ++sent);
        testsupport::ScopedClock scoped(clock);
        QString response;
        // The call succeeds once any answer came, even without the closing OK, as three of the
        // rows show. Callers that need the OK have to look for it themselves.
        EXPECT_TRUE(CUtil::GetTtyUSB2Value(QString::fromLatin1(c.command) + QStringLiteral("\r\n"), response, 3000))
            << c.command << " " << c.gapMs;
        EXPECT_EQ(response, QString::fromLatin1(c.answer)) << c.gapMs;
        EXPECT_EQ(modem.commands().size(), sent);
        EXPECT_EQ(modem.commands().last(), QByteArray(c.command));
    }
}

TEST_F(Modem, MissingPortOrSilenceGivesFalse)
{
    // Old content must not survive a failed call, or a caller that ignores the result would read
    // the previous answer.
    QString response = QStringLiteral("stale");
    // Nothing is linked under this name, so opening the port fails.
    board::setModemPort(tree.boardRoot() + QStringLiteral("/dev/ttyUSB9"));
    EXPECT_FALSE(CUtil::GetTtyUSB2Value(QStringLiteral("AT\r\n"), response, 3000));
    EXPECT_TRUE(response.isEmpty());
    board::setModemPort(QString());

    modem.setSilent(true);
    {
        testsupport::FakeClock clock;
        testsupport::ScopedClock scoped(clock);
        response = QStringLiteral("stale");
        EXPECT_FALSE(CUtil::GetTtyUSB2Value(QStringLiteral("AT+CIMI\r\n"), response, 3000));
        EXPECT_TRUE(response.isEmpty());
        EXPECT_GE(clock.totalSleptMs(), 3000u); // the wait ran on the station's clock
    }
    // The first call had no port to write to, so the silent modem saw one command. It is recorded
    // without its line end.
    EXPECT_EQ(modem.commands(), QList<QByteArray>{"AT+CIMI"});
}

TEST_F(Modem, InitStatusBecomesReadyOnlyOnSevenAndStaysReady)
{
    struct Case {
        QByteArray answer;
        bool ready;
    };
    // The ready row has to be last: after it the status is remembered and no further command goes
    // out, which would upset the count of commands for any row behind it. Both the 7 and the OK
    // are needed.
    const Case cases[] = {
        {"\r\n+QINISTAT: 3\r\n\r\nOK\r\n", false},
        {"\r\nERROR\r\n", false},
        {"\r\n+QINISTAT: 7\r\n", false}, // no OK
        {"\r\n+QINISTAT: 7\r\n\r\nOK\r\n", true},
    };
    int sent = 0;
    for (const Case &c : cases) {
        modem.setAnswer("AT+QINISTAT", c.answer);
        EXPECT_EQ(CUtil::Get4GInitStatus(), c.ready) << c.answer.constData();
        ++sent;
        EXPECT_EQ(modem.commands().size(), sent);
    }
    // Once ready the modem is not asked again, whatever it would say.
    modem.setAnswer("AT+QINISTAT", QByteArray("\r\n+QINISTAT: 3\r\n\r\nOK\r\n"));
    EXPECT_TRUE(CUtil::Get4GInitStatus());
    EXPECT_EQ(modem.commands().size(), sent);
}

// A command is one line closed by a single line end. With another one inside, the modem would read
// two commands, so the text is refused before anything is written. A bare line end is refused as
// well, and the final list shows that just the third call reached the modem.
TEST_F(Modem, CommandWithALineEndInsideIsNotSent)
{
    QString response;
    EXPECT_FALSE(CUtil::GetTtyUSB2Value(QStringLiteral("AT+CIMI\r\nAT+QPOWD=0\r\n"), response, 500));
    EXPECT_FALSE(CUtil::GetTtyUSB2Value(QStringLiteral("\r\n"), response, 500));
    EXPECT_TRUE(CUtil::GetTtyUSB2Value(QStringLiteral("AT+QPOWD=0\r\n"), response, 3000));
    EXPECT_EQ(modem.commands(), QList<QByteArray>{"AT+QPOWD=0"});
}

TEST_F(Modem, LoggedApnAnswerHoldsNoUserOrPassword)
{
    // With echo on, the modem sends the command text back ahead of its answer, so credentials in a
    // set command return in the response.
    modem.setEcho(true);
    modem.setAnswer("AT+QICSGP=1",
                    QByteArray("\r\n+QICSGP: 1,\"internet.tel\",\"alice\",\"s3cretPw\",2\r\n\r\nOK\r\n"));
    LogCapture log;
    QString response;
    EXPECT_TRUE(CUtil::GetTtyUSB2Value(QStringLiteral("AT+QICSGP=1\r\n"), response, 3000));
    // The caller gets the whole answer ...
    EXPECT_TRUE(response.contains(QLatin1String("\"alice\",\"s3cretPw\"")));
    // ... the log only the APN and the types.
    const QString logged = log.text();
    EXPECT_TRUE(logged.contains(QLatin1String("+QICSGP: 1,\"internet.tel\",2"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QLatin1String("alice"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QLatin1String("s3cretPw"))) << logged.toStdString();

    // Setting the APN: the modem's echo of the command is not logged in clear either.
    QString command;
    ASSERT_TRUE(CUtil::makeAPNSetCommand(QStringLiteral("internet.tel:1:2@bob:pa55word"), command));
    EXPECT_TRUE(CUtil::GetTtyUSB2Value(command, response, 3000));
    // Shows that the echo really carried the password; without this the two log checks below could
    // pass for lack of anything to hide.
    EXPECT_TRUE(response.contains(QLatin1String("pa55word")));
    EXPECT_FALSE(log.text().contains(QLatin1String("pa55word"))) << log.text().toStdString();
    EXPECT_FALSE(log.text().contains(QLatin1String("bob"))) << log.text().toStdString();
    EXPECT_EQ(modem.commands().last(), QByteArray("AT+QICSGP=1,1,\"internet.tel\",\"bob\",\"pa55word\",2"));
}

TEST(ApnSetting, SplitIntoFiveFields)
{
    struct Case {
        const char *text;
        QStringList fields;
    };
    // The fields are APN, first number, second number, user and password. Parts left out get the
    // defaults 3 and 0 or stay empty, and surplus parts are dropped: in \"cmnet:1:2:9@u:p:x@more\"
    // the 9, the x and \"more\" vanish. A part that is present but empty keeps its emptiness, so
    // \"cmnet::\" gets no defaults.
    const Case cases[] = {
        {"", {"", "3", "0", "", ""}},
        {"cmnet", {"cmnet", "3", "0", "", ""}},
        {"cmnet:1", {"cmnet", "1", "0", "", ""}},
        {"cmnet:1:2@user:pass", {"cmnet", "1", "2", "user", "pass"}},
        {"cmnet:1:2@user", {"cmnet", "1", "2", "user", ""}},
        {"cmnet@user:pass", {"cmnet", "3", "0", "user", "pass"}},
        {"cmnet:1:2:9@u:p:x@more", {"cmnet", "1", "2", "u", "p"}},
        {"@user:pass", {"", "3", "0", "user", "pass"}},
        {"cmnet@", {"cmnet", "3", "0", "", ""}},
        {"cmnet::", {"cmnet", "", "", "", ""}},
    };
    for (const Case &c : cases) {
        QString out[5];
        CUtil::GetAPNDetailMessage(QString::fromUtf8(c.text), out);
        EXPECT_EQ((QStringList{out[0], out[1], out[2], out[3], out[4]}), c.fields) << c.text;
    }
}

TEST(ApnSetting, CommandIsBuiltOnlyFromSafeFields)
{
    QString command;
    // The command orders the fields differently from the setting: first number, APN, user,
    // password, second number.
    ASSERT_TRUE(CUtil::makeAPNSetCommand(QStringLiteral("cmnet:1:2@user:pass"), command));
    EXPECT_EQ(command, QStringLiteral("AT+QICSGP=1,1,\"cmnet\",\"user\",\"pass\",2\r\n"));
    ASSERT_TRUE(CUtil::makeAPNSetCommand(QStringLiteral("cmnet"), command));
    EXPECT_EQ(command, QStringLiteral("AT+QICSGP=1,3,\"cmnet\",\"\",\"\",0\r\n"));

    // A quote would end its quoted field early and a line end would end the command. \"cmnet::\"
    // fails because its two numbers are empty.
    const QString refused[] = {
        QStringLiteral("cm\"net"),
        QStringLiteral("cmnet@us\"er:pass"),
        QStringLiteral("cmnet@user:pa\"ss"),
        QStringLiteral("cmnet@user:pass\r\nAT+QPOWD=0"),
        QStringLiteral("cmnet\n@user:pass"),
        QStringLiteral("cmnet@user\r:pass"),
        QStringLiteral("cmnet@user:p") + QChar(0x01),
        QStringLiteral("cmnet@user:p") + QChar(0x7F),
        QStringLiteral("cmnet@user:p") + QChar(0x85), // a control character beyond ASCII
        QStringLiteral("cmnet:1,\"x\":2"), // types are numbers
        QStringLiteral("cmnet:1:2,3"),
        QStringLiteral("cmnet::"),
    };
    for (const QString &text : refused) {
        // Filled beforehand to show that a refusal empties the output, so no older command can be
        // sent by mistake.
        command = QStringLiteral("left over");
        EXPECT_FALSE(CUtil::makeAPNSetCommand(text, command)) << text.toStdString();
        EXPECT_TRUE(command.isEmpty());
    }
}
