// The SIM read of the main window against a fake modem on a pseudo-terminal:
// what reaches the parameter file and the pile records, the protection of
// the data context's password, and the hand-over to the network thread.
#include "ShellFixture.h"

#include "CIniRW.h"
#include "FakeModem.h"
#include "board/BoardPaths.h"
#include "runtime/CUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QMutex>

#include <atomic>
#include <thread>

namespace {

// Guards g_log, because Qt runs the message handler in whichever thread logs, and these tests have
// a second thread beside the one building the window.
QMutex g_logLock;
QStringList g_log;

// Replaces the previous handler without passing messages on, so while it is installed they show up
// only in g_log.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    QMutexLocker lock(&g_logLock);
    g_log << msg;
}

// Reads through CIniRW and so gives the value as the program sees it, with a protected entry
// opened again. The raw bytes of the file are looked at separately with tree.readFile.
QString stored(const QString &key)
{
    QVariant value;
    CIniRW().IniFileRead(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"), key, &value);
    return value.toString();
}

// The pointer to member lets one function read both imsi and iccid under the lock that guards the
// pile texts. It fits 25-character fields alone, and the text must end in a null within them: a
// 20-digit ICCID needs 21.
QString recordText(int pile, char (_SYS_pile_PARAM::*field)[25])
{
    QMutexLocker lock(&g_SYS_pileTextLocker);
    return QString::fromUtf8(g_SYS_pileparam[pile].*field);
}

// What the network thread sees when its wait for the SIM data ends.
struct Sighting {
    QString imsi, iccid, apn, recordImsi, recordIccid;
    // Starts at -1 so that a count never taken differs from a modem that received 0 commands.
    int modemCommands = -1;
    int simInfoRead = 0;
};

} // namespace

class SimRead : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        board::setModemPort(QString()); // the board root's /dev/ttyUSB2
        CUtil::is4GReady = false;
        is4GWorking = 0;
        // The base fixture resets record 0 alone, while the SIM identity is checked in records 0
        // and 1.
        g_SYS_pileparam[1] = _SYS_pile_PARAM();
        ASSERT_TRUE(modem.isOpen());
        modem.setEcho(true); // the modem's factory setting: commands come back first
        {
            QMutexLocker lock(&g_logLock);
            g_log.clear();
        }
        // Installed last, after the log was emptied, so messages from the set-up above do not
        // count as the window's.
        m_previousHandler = qInstallMessageHandler(captureLog);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp. The saved handler may then
        // still be null, which makes Qt go back to its default handler.
        qInstallMessageHandler(m_previousHandler);
        CUtil::is4GReady = false;
        g_SYS_pileparam[1] = _SYS_pile_PARAM();
        ShellTest::TearDown();
    }

    // Builds the window with a thread waiting as the network thread does.
    Sighting buildAndWatch(std::unique_ptr<mainwidget> &w)
    {
        Sighting seen;
        // The thread starts before the window is built, so it is there for the whole SIM read. It
        // writes to locals by reference, which holds because it is joined before the function
        // returns.
        std::thread network([&] {
            // Record 0 must have simInfoRead at 0 beforehand, or the wait ends at once and the
            // snapshot is taken too early. After 60000 ms the wait gives up; the flag is then seen
            // as 0 and the caller's comparison fails.
            simInfoWake().waitUntil([] { return g_SYS_pileparam[0].simInfoRead != 0; }, tcu::monoMs() + 60000, 5);
            seen.simInfoRead = g_SYS_pileparam[0].simInfoRead;
            seen.modemCommands = modem.commands().size();
            seen.imsi = stored(QStringLiteral("imsi"));
            seen.iccid = stored(QStringLiteral("iccid"));
            seen.apn = stored(QStringLiteral("APN"));
            seen.recordImsi = recordText(0, &_SYS_pile_PARAM::imsi);
            seen.recordIccid = recordText(0, &_SYS_pile_PARAM::iccid);
        });
        // Built on the calling thread, as Qt allows widgets in the GUI thread only. The join that
        // follows makes the snapshot complete before it is read.
        w = std::make_unique<mainwidget>(QStringLiteral("main.widget"), nullptr);
        network.join();
        return seen;
    }

    QString logText() const
    {
        QMutexLocker lock(&g_logLock);
        return g_log.join(QLatin1Char('\n'));
    }

    testsupport::FakeModem modem;
    QtMessageHandler m_previousHandler = nullptr;
};

TEST_F(SimRead, ModemAnswersBecomeTheSimIdentity)
{
    struct Case {
        const char *name;
        bool linked;
        QByteArray ccidAnswer; // empty: the fake modem's own
        QByteArray contextAnswer; // empty: the fake modem's own
        QString imsi, iccid, apn;
        int simInfoRead;
    };
    // The last number is the expected simInfoRead: 2 when IMSI and ICCID were both read, 1 when
    // the attempt ended with less. The context does not affect it: the four-field answer leaves
    // APN empty but still gives 2, whereas five fields such as 1,"cmnet","","",0 become cmnet:1:0.
    const QList<Case> cases = {
        {"both answered", true, {}, {}, "460001234567890", "89860012345678901234", "cmnet:1:0", 2},
        {"only the IMSI", true, "\r\nERROR\r\n", {}, "460001234567890", "", "cmnet:1:0", 1},
        {"no modem", false, {}, {}, "", "", "", 1},
        {"context with four fields",
         true,
         {},
         "\r\n+QICSGP: 1,\"internet\",\"user\",\"pw\"\r\n\r\nOK\r\n",
         "460001234567890",
         "89860012345678901234",
         "",
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(tree.path(QStringLiteral(SYS_PARAM_DC_FILE)));
        // Old values that a failed read must not leave behind.
        ASSERT_TRUE(CIniRW().IniFileWriteKey(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"),
                                             QStringLiteral("APN"), QStringLiteral("old:1:0")));
        ASSERT_TRUE(CIniRW().IniFileWriteKey(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"),
                                             QStringLiteral("imsi"), QStringLiteral("1235436")));
        ASSERT_TRUE(CIniRW().IniFileWriteKey(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"),
                                             QStringLiteral("iccid"), QStringLiteral("790815")));
        // The port of the previous case has to go first, so that the case without a modem really
        // finds none.
        QFile::remove(tree.boardRoot() + QStringLiteral("/dev/ttyUSB2"));
        if (c.linked) {
            ASSERT_TRUE(modem.link(tree.boardRoot() + QStringLiteral("/dev/ttyUSB2")));
        }
        // Answers stay in the fake modem from case to case, so both are set every time; otherwise
        // the ERROR of the second case would still be given in the fourth.
        modem.setAnswer("AT+CCID", c.ccidAnswer.isEmpty() ? QByteArray("\r\n+CCID: 89860012345678901234\r\n\r\nOK\r\n")
                                                          : c.ccidAnswer);
        modem.setAnswer("AT+QICSGP=1", c.contextAnswer.isEmpty()
                                           ? QByteArray("\r\n+QICSGP: 1,\"cmnet\",\"\",\"\",0\r\n\r\nOK\r\n")
                                           : c.contextAnswer);
        // A fresh record puts simInfoRead back for the waiting thread but also drops the gun
        // count, which is restored to match the two guns the fixture created.
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        g_SYS_pileparam[0].Qun_Cnt = 2;
        g_SYS_pileparam[0].use_4g = 1;
        CUtil::is4GReady = false;
        // The modem's command list grows over all cases. The first case adds four entries, so the
        // second one's commands are those from index 4 on.
        const int before = modem.commands().size();

        std::unique_ptr<mainwidget> w;
        const Sighting seen = buildAndWatch(w);

        EXPECT_EQ(stored(QStringLiteral("imsi")), c.imsi);
        EXPECT_EQ(stored(QStringLiteral("iccid")), c.iccid);
        EXPECT_EQ(stored(QStringLiteral("APN")), c.apn);
        // Record 1 is not reset between cases, so in the case without a modem it still holds the
        // IMSI of the case before. An empty text there shows that a failed read clears both
        // records.
        for (int pile : {0, 1}) {
            EXPECT_EQ(recordText(pile, &_SYS_pile_PARAM::imsi), c.imsi) << pile;
            EXPECT_EQ(recordText(pile, &_SYS_pile_PARAM::iccid), c.iccid) << pile;
        }
        EXPECT_EQ(g_SYS_pileparam[0].simInfoRead, c.simInfoRead);
        // This flag is not reset between cases either: the 0 expected without a modem must be
        // written by the window over the 1 left by the previous case.
        EXPECT_EQ(is4GWorking, c.linked ? 1 : 0);
        if (c.linked) {
            EXPECT_EQ(modem.commands().mid(before),
                      QList<QByteArray>({"AT+CIMI", "AT+CCID", "AT+QICSGP=1", "AT+QINISTAT"}));
        }

        // The network thread went on only once everything was written.
        EXPECT_EQ(seen.simInfoRead, c.simInfoRead);
        // The thread noted the count when it was released; a command sent later would make the
        // present count larger.
        EXPECT_EQ(seen.modemCommands, modem.commands().size()) << "no modem command after the hand-over";
        EXPECT_EQ(seen.imsi, c.imsi);
        EXPECT_EQ(seen.iccid, c.iccid);
        EXPECT_EQ(seen.apn, c.apn);
        EXPECT_EQ(seen.recordImsi, c.imsi);
        EXPECT_EQ(seen.recordIccid, c.iccid);
        w.reset();
    }
}

TEST_F(SimRead, ContextPasswordIsKeptProtectedAndOutOfTheLog)
{
    ASSERT_TRUE(modem.link(tree.boardRoot() + QStringLiteral("/dev/ttyUSB2")));
    modem.setAnswer("AT+QICSGP=1", "\r\n+QICSGP: 1,\"internet\",\"user\",\"Zq7-apnSecret\",0\r\n\r\nOK\r\n");
    g_SYS_pileparam[0].use_4g = 1;
    std::unique_ptr<mainwidget> w;
    buildAndWatch(w);
    // Run before the log is searched, so the messages of this step are covered as well.
    w->setupUI();

    // The program gets the whole context back, user and password included, while the file's bytes
    // contain neither the password nor the "@user" part.
    EXPECT_EQ(stored(QStringLiteral("APN")), QStringLiteral("internet:1:0@user:Zq7-apnSecret"));
    EXPECT_FALSE(tree.readFile(QStringLiteral(SYS_PARAM_DC_FILE)).contains("Zq7-apnSecret"));
    EXPECT_FALSE(tree.readFile(QStringLiteral(SYS_PARAM_DC_FILE)).contains("@user"));
    // The context must be logged cut off before the "@". Finding this line also proves that the
    // capture works, without which the absence check after it would pass on an empty log.
    EXPECT_TRUE(logText().contains(QStringLiteral("!!!---_strAPNValue = internet:1:0 ---!!!")))
        << logText().toStdString();
    EXPECT_FALSE(logText().contains(QStringLiteral("Zq7-apnSecret")));
    QDirIterator logs(tree.path(QStringLiteral("../log")), QDir::Files, QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        QFile f(logs.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("Zq7-apnSecret")) << f.fileName().toStdString();
    }
}

// 4G not in use: a stored context marks the identities "empty".
TEST_F(SimRead, WithoutFourGTheStoredContextDecides)
{
    struct Case {
        const char *name;
        QByteArray file;
        // True when the context is to be written through CIniRW, which stores it protected; the
        // plain file text of a case cannot express that form.
        bool sealedApn;
        QString imsi, iccid;
    };
    const QList<Case> cases = {
        {"stored context", "[SYS]\nimsi=460001234567890\niccid=8986\n", true, "empty", "empty"},
        {"context stored in the clear by an older version", "[SYS]\nimsi=46000\niccid=8986\nAPN=cmnet:1:0\n", false,
         "empty", "empty"},
        {"no context", "[SYS]\nimsi=460001234567890\niccid=8986\n", false, "460001234567890", "8986"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the APN is written, since it lays down the case's file text. The last
        // case relies on no APN remaining from the one before.
        ASSERT_TRUE(tree.writeFile(QStringLiteral(SYS_PARAM_DC_FILE), c.file));
        if (c.sealedApn) {
            ASSERT_TRUE(CIniRW().IniFileWriteKey(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"),
                                                 QStringLiteral("APN"), QStringLiteral("cmnet:1:0@u:p")));
        }
        // use_4g is left at its default here, unlike in the tests above, and simInfoRead starts
        // over for the waiting thread.
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        g_SYS_pileparam[0].Qun_Cnt = 2;
        std::unique_ptr<mainwidget> w;
        const Sighting seen = buildAndWatch(w);
        EXPECT_EQ(stored(QStringLiteral("imsi")), c.imsi);
        EXPECT_EQ(stored(QStringLiteral("iccid")), c.iccid);
        for (int pile : {0, 1}) {
            EXPECT_EQ(recordText(pile, &_SYS_pile_PARAM::imsi), c.imsi);
            EXPECT_EQ(recordText(pile, &_SYS_pile_PARAM::iccid), c.iccid);
        }
        // The flag is raised although no SIM was read, since the network thread would otherwise
        // wait out its full time with 4G not in use.
        EXPECT_EQ(seen.simInfoRead, 1);
        EXPECT_EQ(seen.recordImsi, c.imsi);
        EXPECT_TRUE(modem.commands().isEmpty()) << "the modem is left alone";
    }
}
