// scripts/run's console driven through a pipe, as a user types: the real
// station from this build, the module simulator and the central system it
// starts. Plug, remote start and stop, a card charge started and stopped by
// the same card, the configuration; malformed commands change nothing; a
// reset and the central system going away; quit ends every process started.
#include "Eventually.h"
#include "PeerProcess.h"
#include "StationProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <string>
#include <sys/wait.h>

namespace {

QString sourceRoot()
{
    const QString env = QString::fromLocal8Bit(qgetenv("TCU_SOURCE_DIR"));
    return !env.isEmpty() ? env : QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../.."));
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

QByteArray commandLine(pid_t pid)
{
    // A process in the middle of its exec shows an empty command line for a
    // moment: read again until it has one or is gone.
    QByteArray text;
    testsupport::eventually(
        [&] {
            QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
            text = f.open(QIODevice::ReadOnly) ? f.readAll().replace('\0', ' ') : QByteArray();
            return !text.isEmpty() || !alive(pid);
        },
        5000, 20);
    return text;
}

class StationConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::requireCentralSystemPeer();
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(layout.layOutDefaults()) << "defaults/setting missing";
        const QByteArray port = QByteArray::number(csPort);
        ASSERT_TRUE(layout.pointAt(port));
        ASSERT_TRUE(layout.setValues(QStringLiteral("ocpp_key_DC.ini"), {{"MeterValueSampleInterval", "2"}}));

        // The build of this test is run as it is, in the laid-out tree.
        const QStringList env{
            QStringLiteral("TCU_RUN_DIR=") + layout.tree().root(),
            QStringLiteral("TCU_BUILD_DIR=") + QStringLiteral(TCU_BUILD_DIR),
            QStringLiteral("TCU_RUN_SKIP_BUILD=1"),
            QStringLiteral("TCU_BOARD_ROOT=") + layout.tree().boardRoot(),
            QStringLiteral("TCU_CS_PORT=%1").arg(csPort),
            QStringLiteral("TCU_PORT_CCM_DC=%1").arg(e2e::freePort()),
            QStringLiteral("TCU_PORT_CCM_AC=%1").arg(e2e::freePort()),
            QStringLiteral("TCU_PORT_MODBUS=%1").arg(e2e::freePort()),
            QStringLiteral("QT_QPA_PLATFORM=offscreen"),
        };
        ASSERT_TRUE(console.start(QStringLiteral("bash"), {sourceRoot() + QStringLiteral("/scripts/run")}, env))
            << console.error().toStdString();
        ASSERT_GE(waitLine(QStringLiteral("^type help for the commands$"), 60000), 0) << context();

        // Every process the console started, by the id it announced.
        for (const char *name : {"central system", "fake modem", "module simulator", "station"})
            ASSERT_NE(announcedPid(QString::fromLatin1(name)), 0) << "no pid of the " << name << "\n" << context();
    }

    // The pid the console announced last for a program, checked to run that
    // program and kept for the final check; 0 when none was announced.
    pid_t announcedPid(const QString &name, int from = 0)
    {
        static const std::map<QString, QByteArray> programs{{QStringLiteral("central system"), "cs16.js"},
                                                            {QStringLiteral("fake modem"), "tcu-fake-modem"},
                                                            {QStringLiteral("module simulator"), "tcu-module-sim"},
                                                            {QStringLiteral("station"), "tcu"}};
        const QRegularExpression re(QStringLiteral("\\brun\\s+%1(?: \\([^)]*\\))? pid (\\d+)").arg(name));
        pid_t pid = 0;
        const QList<QByteArray> all = console.lines();
        for (int i = from; i < all.size(); ++i) {
            const QRegularExpressionMatch m = re.match(QString::fromUtf8(all.at(i)));
            if (m.hasMatch())
                pid = pid_t(m.captured(1).toInt());
        }
        if (pid == 0)
            return 0;
        EXPECT_TRUE(commandLine(pid).contains(programs.at(name)))
            << name.toStdString() << " pid " << pid << " runs " << commandLine(pid).toStdString();
        if (std::find(pids.begin(), pids.end(), pid) == pids.end())
            pids.push_back(pid);
        return pid;
    }

    // quit: every process ends within 10 s and the console exits with 0.
    void expectQuitEndsEverything()
    {
        ASSERT_TRUE(send("quit"));
        const int status = console.waitExit(10000);
        ASSERT_NE(status, -1) << "the console did not end within 10 s\n" << context();
        ASSERT_TRUE(WIFEXITED(status)) << context();
        EXPECT_EQ(WEXITSTATUS(status), 0) << context();
        for (pid_t pid : pids)
            EXPECT_FALSE(alive(pid)) << "pid " << pid << " is still running: " << commandLine(pid).toStdString();
        EXPECT_EQ(count(QStringLiteral("did not end within")), 0) << context();
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cout << context(120) << std::endl;
        // A failed test still leaves nothing running: the console's own
        // ending first, then whatever it left.
        if (console.pid() > 0) {
            ::kill(console.pid(), SIGTERM);
            console.waitExit(20000);
        }
        console.stop();
        for (pid_t pid : pids)
            if (alive(pid) && commandLine(pid).size() > 0)
                ::kill(pid, SIGKILL);
    }

    // Index of the first console line from `from` on that matches; -1 on time-out.
    int waitLine(const QString &pattern, int timeoutMs, int from = 0)
    {
        const QRegularExpression re(pattern);
        return console.waitForLine([&](const QByteArray &l) { return re.match(QString::fromUtf8(l)).hasMatch(); },
                                   timeoutMs, from);
    }

    int count(const QString &pattern) const
    {
        const QRegularExpression re(pattern);
        int n = 0;
        for (const QByteArray &l : console.lines())
            n += re.match(QString::fromUtf8(l)).hasMatch() ? 1 : 0;
        return n;
    }

    bool send(const char *command) { return console.sendLine(command); }

    std::string context(int lastLines = 60) const
    {
        QList<QByteArray> all = console.lines();
        if (all.size() > lastLines)
            all = all.mid(all.size() - lastLines);
        QFile out(layout.tree().root() + QStringLiteral("/log/station.out"));
        QList<QByteArray> station = out.open(QIODevice::ReadOnly) ? out.readAll().split('\n') : QList<QByteArray>();
        if (station.size() > 40)
            station = station.mid(station.size() - 40);
        return ("--- console ---\n" + all.join('\n') + "\n--- run/log/station.out (last lines) ---\n"
                + station.join('\n'))
            .toStdString();
    }

    const quint16 csPort = e2e::freePort();
    e2e::StationProcess layout; // only its working tree and settings
    testsupport::PeerProcess console;
    std::vector<pid_t> pids;
};

TEST_F(StationConsole, TypedCommandsRunChargesAndQuitEndsEveryProcess)
{
    constexpr int kWait = 90000; // generous: a loaded two-core machine

    // Malformed commands: an error and the list each, nothing sent.
    int at = console.lineCount();
    for (const char *bad : {"start x", "stop 9", "card", "plug", "start 1 DEMO1 extra"}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(send(bad));
        at = waitLine(QStringLiteral("^error: "), kWait, at);
        ASSERT_GE(at, 0) << context();
        at = waitLine(QStringLiteral("^commands: plug G, unplug G, card G ID, start G \\[IDTAG\\], stop G"), kWait, at);
        ASSERT_GE(at, 0) << context();
    }

    // The boot and the connectors' status, as the live view shows them.
    ASSERT_GE(waitLine(QStringLiteral("station -> CS\\s+BootNotification\\s+vendor=TCU model=TCU-DC$"), kWait), 0)
        << context();
    ASSERT_GE(waitLine(QStringLiteral("CS -> station\\s+BootNotification\\s+answer: Accepted"), kWait), 0) << context();
    for (int c = 1; c <= 2; ++c)
        ASSERT_GE(
            waitLine(QStringLiteral("station -> CS\\s+StatusNotification\\s+connector=%1 status=Available$").arg(c),
                     kWait),
            0)
            << context();

    // The database installer sums up in one line, without a line per table.
    {
        int summaries = 0;
        for (const QByteArray &l : console.lines()) {
            EXPECT_FALSE(l.contains("is not act")) << l.toStdString();
            summaries += QRegularExpression(QStringLiteral("^tcu-install-db: \\d+ database file\\(s\\) created, \\d+ "
                                                           "already there, in /"))
                             .match(QString::fromUtf8(l))
                             .hasMatch();
        }
        EXPECT_EQ(summaries, 1) << context();
    }

    // One line per start-up stage, the last one telling the user to type.
    ASSERT_GE(
        waitLine(QStringLiteral("start-up\\s+waiting for the station \\(module link up, central system connected, "
                                "boot accepted, connectors reported\\): about 20 s$"),
                 kWait),
        0)
        << context();
    for (const char *stage : {"module link up", "central system connected", "boot accepted"})
        ASSERT_GE(waitLine(QStringLiteral("start-up\\s+[123]/4 %1$").arg(QLatin1String(stage)), kWait), 0) << context();
    ASSERT_GE(waitLine(QStringLiteral("start-up\\s+4/4 connectors reported: ready for commands$"), kWait), 0)
        << context();

    // The module's starting phase (some seconds a start) is not needed here.
    at = console.lineCount();
    ASSERT_TRUE(send("starting 0"));
    ASSERT_GE(waitLine(QStringLiteral("module\\s+starting phase 0 s$"), kWait, at), 0) << context();

    // Remote start and stop on gun 1.
    at = console.lineCount();
    ASSERT_TRUE(send("plug 1"));
    ASSERT_GE(waitLine(QStringLiteral("module\\s+gun 1 plugged$"), kWait, at), 0) << context();
    ASSERT_TRUE(send("start 1 DEMO1"));
    ASSERT_GE(
        waitLine(QStringLiteral("CS -> station\\s+RemoteStartTransaction\\s+connector=1 idTag=DEMO1$"), kWait, at), 0)
        << context();
    ASSERT_GE(waitLine(QStringLiteral("station -> CS\\s+RemoteStartTransaction\\s+answer: Accepted$"), kWait, at), 0)
        << context();
    ASSERT_GE(waitLine(QStringLiteral("module\\s+gun 1 start command received: starting$"), kWait, at), 0) << context();
    ASSERT_GE(waitLine(QStringLiteral("module\\s+gun 1 charging$"), kWait, at), 0) << context();
    ASSERT_GE(waitLine(QStringLiteral("station -> CS\\s+StartTransaction\\s+connector=1 idTag=DEMO1 "
                                      "meterStart=\\d+\\.\\d{3} kWh$"),
                       kWait, at),
              0)
        << context();
    ASSERT_GE(
        waitLine(QStringLiteral("CS -> station\\s+StartTransaction\\s+answer: transactionId=1 Accepted$"), kWait, at),
        0)
        << context();
    ASSERT_GE(waitLine(QStringLiteral(
                           "station -> CS\\s+MeterValues\\s+connector=1 transactionId=1 energy=\\d+\\.\\d{3} kWh$"),
                       kWait, at),
              0)
        << context();

    // Gun 9 has nothing to stop; the charge on gun 1 goes on.
    ASSERT_TRUE(send("stop 9"));
    ASSERT_GE(waitLine(QStringLiteral("^error: stop: the gun is a number from 1 to 2$"), kWait, at), 0) << context();
    ASSERT_TRUE(send("stop 2"));
    ASSERT_GE(waitLine(QStringLiteral("^error: gun 2 has no transaction$"), kWait, at), 0) << context();

    ASSERT_TRUE(send("stop 1"));
    ASSERT_GE(waitLine(QStringLiteral("CS -> station\\s+RemoteStopTransaction\\s+transactionId=1 gun=1$"), kWait, at),
              0)
        << context();
    ASSERT_GE(waitLine(QStringLiteral("module\\s+gun 1 stop command received: stopped$"), kWait, at), 0) << context();
    ASSERT_GE(waitLine(QStringLiteral("station -> CS\\s+StopTransaction\\s+transactionId=1 idTag=DEMO1 "
                                      "meterStop=\\d+\\.\\d{3} kWh reason=Remote$"),
                       kWait, at),
              0)
        << context();

    // A card charge on gun 2, started and stopped by the same card.
    at = console.lineCount();
    ASSERT_TRUE(send("plug 2"));
    ASSERT_TRUE(send("accept CARD42"));
    ASSERT_GE(waitLine(QStringLiteral("module\\s+gun 2 plugged$"), kWait, at), 0) << context();
    ASSERT_GE(waitLine(QStringLiteral("run\\s+the central system accepts CARD42$"), kWait, at), 0) << context();
    ASSERT_TRUE(send("card 2 CARD42"));
    ASSERT_GE(waitLine(QStringLiteral("module\\s+gun 2 card CARD42 presented$"), kWait, at), 0) << context();
    ASSERT_GE(waitLine(QStringLiteral("station -> CS\\s+Authorize\\s+idTag=CARD42$"), kWait, at), 0) << context();
    ASSERT_GE(waitLine(QStringLiteral("CS -> station\\s+Authorize\\s+answer: Accepted$"), kWait, at), 0) << context();
    ASSERT_GE(waitLine(QStringLiteral("module\\s+gun 2 charging$"), kWait, at), 0) << context();
    ASSERT_GE(waitLine(QStringLiteral("station -> CS\\s+StartTransaction\\s+connector=2 idTag=CARD42 "), kWait, at), 0)
        << context();
    ASSERT_GE(
        waitLine(QStringLiteral("CS -> station\\s+StartTransaction\\s+answer: transactionId=2 Accepted$"), kWait, at),
        0)
        << context();
    at = console.lineCount();
    ASSERT_TRUE(send("card 2 CARD42"));
    ASSERT_GE(waitLine(QStringLiteral("module\\s+gun 2 stop command received: stopped$"), kWait, at), 0) << context();
    ASSERT_GE(waitLine(QStringLiteral("station -> CS\\s+StopTransaction\\s+transactionId=2 idTag=CARD42 "
                                      "meterStop=\\d+\\.\\d{3} kWh reason=Local$"),
                       kWait, at),
              0)
        << context();

    // The malformed commands sent nothing: one remote start, one remote
    // stop, two cards in the whole run; the strict central system found
    // nothing wrong.
    EXPECT_EQ(count(QStringLiteral("CS -> station\\s+RemoteStartTransaction\\s")), 1) << context();
    EXPECT_EQ(count(QStringLiteral("CS -> station\\s+RemoteStopTransaction\\s")), 1) << context();
    EXPECT_EQ(count(QStringLiteral("module\\s+gun \\d+ card ")), 2) << context();
    EXPECT_EQ(count(QStringLiteral("schema check failed|bad message")), 0) << context();

    // The configuration, read and changed.
    at = console.lineCount();
    ASSERT_TRUE(send("config MeterValueSampleInterval"));
    ASSERT_GE(waitLine(QStringLiteral("^\\s+MeterValueSampleInterval = 2$"), kWait, at), 0) << context();
    ASSERT_TRUE(send("set MeterValueSampleInterval 3"));
    ASSERT_GE(waitLine(QStringLiteral("station -> CS\\s+ChangeConfiguration\\s+answer: Accepted$"), kWait, at), 0)
        << context();
    at = console.lineCount();
    ASSERT_TRUE(send("config MeterValueSampleInterval"));
    ASSERT_GE(waitLine(QStringLiteral("^\\s+MeterValueSampleInterval = 3$"), kWait, at), 0) << context();
    ASSERT_TRUE(send("config NoSuchKey"));
    ASSERT_GE(waitLine(QStringLiteral("GetConfiguration\\s+answer: 0 key\\(s\\), unknown: NoSuchKey$"), kWait, at), 0)
        << context();

    // Any request of the central system, as typed, with its whole answer; a
    // payload the schema refuses is not sent, one that is no JSON not taken.
    at = console.lineCount();
    ASSERT_TRUE(send("call ChangeAvailability {\"connectorId\":1,\"type\":\"Inoperative\"}"));
    ASSERT_GE(waitLine(QStringLiteral(
                           "CS -> station\\s+ChangeAvailability\\s+\\{\"connectorId\":1,\"type\":\"Inoperative\"\\}$"),
                       kWait, at),
              0)
        << context();
    ASSERT_GE(waitLine(QStringLiteral("station -> CS\\s+ChangeAvailability\\s+answer: \\{\"status\":\"Accepted\"\\}$"),
                       kWait, at),
              0)
        << context();
    ASSERT_GE(
        waitLine(QStringLiteral("station -> CS\\s+StatusNotification\\s+connector=1 status=Unavailable$"), kWait, at),
        0)
        << context();
    ASSERT_TRUE(send("call ChangeAvailability {\"connectorId\":1}"));
    ASSERT_GE(waitLine(QStringLiteral("ChangeAvailability\\s+failed: "), kWait, at), 0) << context();
    ASSERT_TRUE(send("call ChangeAvailability {\"connectorId\":"));
    ASSERT_GE(waitLine(QStringLiteral("^error: call: the payload is not JSON"), kWait, at), 0) << context();

    // The module's values: one changed, read back, one out of range refused.
    at = console.lineCount();
    ASSERT_TRUE(send("value 1 demand-voltage 412.5"));
    ASSERT_GE(waitLine(QStringLiteral("module\\s+gun 1 demand-voltage = 412.5$"), kWait, at), 0) << context();
    ASSERT_TRUE(send("value 1"));
    ASSERT_GE(
        waitLine(QStringLiteral("module\\s+gun 1: soc=55 % .* demand-voltage=412.5 V .* insulation-plus=3000 kOhm"),
                 kWait, at),
        0)
        << context();
    ASSERT_TRUE(send("value 1 soc 130"));
    ASSERT_GE(waitLine(QStringLiteral("module\\s+error: soc takes a number from 0 to 100 %$"), kWait, at), 0)
        << context();

    expectQuitEndsEverything();
    EXPECT_TRUE(layout.tree().readFile(QStringLiteral("../log/station.out")).contains("event loop running"))
        << "the station's own output is kept in run/log/station.out";
}

} // namespace

namespace {

TEST_F(StationConsole, TheStationRebootsAndTheCentralSystemGoesAwayAndComesBack)
{
    constexpr int kWait = 90000;
    const QString boot = QStringLiteral("station -> CS\\s+BootNotification\\s");
    ASSERT_GE(waitLine(boot, kWait), 0) << context();
    const pid_t firstCs = announcedPid(QStringLiteral("central system"));
    const pid_t firstStation = announcedPid(QStringLiteral("station"));

    // Reset: the reboot the board layer does not run on a PC is played by
    // starting the station again.
    int at = console.lineCount();
    ASSERT_TRUE(send("reset hard"));
    ASSERT_GE(waitLine(QStringLiteral("station -> CS\\s+Reset\\s+answer: Accepted$"), kWait, at), 0) << context();
    const int again = waitLine(QStringLiteral("run\\s+station pid \\d+ "), kWait, at);
    ASSERT_GE(again, 0) << context();
    const pid_t secondStation = announcedPid(QStringLiteral("station"), again);
    EXPECT_NE(secondStation, firstStation);
    EXPECT_FALSE(alive(firstStation));
    ASSERT_GE(waitLine(boot, kWait, again), 0) << context();

    // Offline: the central system's process ends; commands for it are
    // refused meanwhile; a new one listens on the same port afterwards.
    at = console.lineCount();
    ASSERT_TRUE(send("offline 2"));
    ASSERT_GE(waitLine(QStringLiteral("run\\s+central system goes away for 2 s$"), kWait, at), 0) << context();
    ASSERT_TRUE(send("config"));
    ASSERT_GE(waitLine(QStringLiteral("^error: the central system is offline for \\d+ s more$"), kWait, at), 0)
        << context();
    const int back = waitLine(
        QStringLiteral("run\\s+central system pid \\d+ back on ws://127\\.0\\.0\\.1:%1/$").arg(csPort), kWait, at);
    ASSERT_GE(back, 0) << context();
    const pid_t secondCs = announcedPid(QStringLiteral("central system"), back);
    EXPECT_NE(secondCs, firstCs);
    EXPECT_FALSE(alive(firstCs));
    EXPECT_EQ(count(QStringLiteral("CS -> station\\s+GetConfiguration")), 0) << context();

    expectQuitEndsEverything();
}

} // namespace
