// The station process itself: started in a temporary working tree, stopped
// with SIGTERM, it runs its shutdown steps in order and exits 0.
#include "Eventually.h"
#include "FreePort.h"
#include "TempWorkTree.h"
#include "ThemeTree.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A port nobody listens on now, so the station's module server binds its own.
using testsupport::freePort;

struct StationRun {
    QByteArray console;
    QByteArray consoleBeforeTerm; // what it printed up to the termination signal
    QStringList threadNames; // the kernel's names of its threads, before it
    QByteArray maps; // its memory maps, before it
    int status = -1; // exit code, -1 when it did not exit normally
};

QStringList threadNames(pid_t pid)
{
    QStringList names;
    const QString task = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &tid : QDir(task).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        names << QString::fromUtf8(readAll(task + '/' + tid + QStringLiteral("/comm"))).trimmed();
    return names;
}

// Starts the station in the tree, waits for its event loop, sends SIGTERM
// and waits for the end.
StationRun runStation(const testsupport::TempWorkTree &tree, int runMs = 0)
{
    StationRun run;
    const QString out = tree.path(QStringLiteral("../log/console.txt"));
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    env.emplace_back("OPERATING_ENVIRONMENT=PC");
    env.emplace_back("TCU_BOARD_ROOT=" + tree.boardRoot().toStdString());
    env.emplace_back("TCU_PORT_CCM_DC=" + std::to_string(freePort()));
    env.emplace_back("TCU_PORT_CCM_AC=" + std::to_string(freePort()));
    std::vector<char *> envp;
    for (auto &s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string outPath = out.toStdString();
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char program[] = TCU_BINARY;
    char *argv[] = {program, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()) != 0)
        return run;
    posix_spawn_file_actions_destroy(&actions);

    testsupport::eventually([&] { return readAll(out).contains("event loop running"); }, 30000, 50);
    // the station runs this long in real time before it is stopped
    QThread::msleep(runMs);
    run.threadNames = threadNames(pid);
    run.maps = readAll(QStringLiteral("/proc/%1/maps").arg(pid));
    run.consoleBeforeTerm = readAll(out);

    ::kill(pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    testsupport::eventually([&] { return (done = ::waitpid(pid, &status, WNOHANG)) != 0; }, 30000, 50);
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    run.console = readAll(out);
    return run;
}

} // namespace

TEST(StationProcess, SigtermRunsShutdownStepsAndExitsZero)
{
    testsupport::TempWorkTree tree;
    const StationRun run = runStation(tree);
    ASSERT_TRUE(run.console.contains("event loop running")) << run.console.toStdString();
    EXPECT_EQ(run.status, 0) << run.console.toStdString();

    const QByteArray &console = run.console;
    const int unloaded = console.indexOf("theme and text store unloaded");
    const int modem = console.indexOf("./ec20_rs.sh");
    const int wifi = console.indexOf("rmmod 8821cs.ko");
    const int killed = console.indexOf("being killed");
    EXPECT_GE(unloaded, 0) << console.toStdString();
    EXPECT_GT(modem, unloaded);
    EXPECT_GT(wifi, modem);
    EXPECT_GT(killed, wifi);
    // Without a theme file the station still starts and runs, on the store's defaults.
    EXPECT_TRUE(console.contains("theme and text store loaded: 0 (start barrier open: 1)")) << console.toStdString();
    // The databases were set up in the tree, not elsewhere.
    EXPECT_TRUE(QFile::exists(tree.path(QStringLiteral("../db/log.db"))));
    // No file was moved: the transfer library and its own libraries stay out.
    ASSERT_TRUE(run.maps.contains("libQt5Core")) << run.maps.toStdString();
    EXPECT_FALSE(run.maps.contains("libcurl")) << run.maps.toStdString();
}

TEST(StationProcess, LoadsTheThemeAfterTheBarrierAndBeforeItsWindow)
{
    testsupport::TempWorkTree tree;
    ASSERT_TRUE(uitest::layOutDefaultThemeAt(tree.bin()));
    const StationRun run = runStation(tree);
    const QByteArray &console = run.console;
    const int loaded = console.indexOf("theme and text store loaded: 1 (start barrier open: 1)");
    const int loop = console.indexOf("event loop running");
    const int unloaded = console.indexOf("theme and text store unloaded");
    ASSERT_GE(loaded, 0) << console.toStdString();
    EXPECT_GT(loop, loaded);
    EXPECT_GT(unloaded, loop);
    EXPECT_EQ(run.status, 0) << console.toStdString();
}

TEST(StationProcess, OnAPcOneNetworkThreadRunsAndTouchesNoUplink)
{
    testsupport::TempWorkTree tree;
    // Every uplink enabled, Ethernet by DHCP: still nothing is configured on a PC.
    QByteArray ini = readAll(QString::fromLocal8Bit(qgetenv("TCU_SOURCE_DIR"))
                             + QStringLiteral("/defaults/setting/sys_param_DC.ini"));
    ASSERT_FALSE(ini.isEmpty());
    for (const char *key : {"use_4g=0", "use_wifi=0"})
        ini.replace(key, QByteArray(key).replace("=0", "=1"));
    ASSERT_TRUE(tree.writeFile(QStringLiteral("../setting/sys_param_DC.ini"), ini));
    // A few passes of the network thread before the end.
    const StationRun run = runStation(tree, 3000);
    ASSERT_TRUE(run.console.contains("event loop running")) << run.console.toStdString();
    EXPECT_EQ(run.status, 0) << run.console.toStdString();
    // The kernel keeps the first 15 bytes of a thread's name.
    EXPECT_EQ(run.threadNames.count(QStringLiteral("NetOp_Thread_Na")), 1) << run.threadNames.join(',').toStdString();
    for (const char *command : {"ifconfig", "route ", "udhcpc", "wifi.sh", "ec20.sh", "rmmod"})
        EXPECT_FALSE(run.consoleBeforeTerm.contains(command)) << command << "\n" << run.consoleBeforeTerm.toStdString();
}
