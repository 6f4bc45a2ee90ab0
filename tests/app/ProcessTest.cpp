// The station process itself: started in a temporary working tree, stopped
// with SIGTERM, it runs its shutdown steps in order and exits 0.
#include "TempWorkTree.h"

#include <QElapsedTimer>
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

} // namespace

TEST(StationProcess, SigtermRunsShutdownStepsAndExitsZero)
{
    testsupport::TempWorkTree tree;
    const QString out = tree.path(QStringLiteral("../log/console.txt"));

    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    env.emplace_back("OPERATING_ENVIRONMENT=PC");
    env.emplace_back("TCU_BOARD_ROOT=" + tree.boardRoot().toStdString());
    env.emplace_back("TCU_PORT_CCM_DC=0");
    env.emplace_back("TCU_PORT_CCM_AC=0");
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
    ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    QElapsedTimer t;
    t.start();
    while (!readAll(out).contains("event loop running") && t.elapsed() < 30000)
        QThread::msleep(50);
    ASSERT_TRUE(readAll(out).contains("event loop running")) << readAll(out).toStdString();

    ::kill(pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    t.restart();
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && t.elapsed() < 30000)
        QThread::msleep(50);
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the station did not end after SIGTERM\n" << readAll(out).toStdString();
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const QByteArray console = readAll(out);
    const int modem = console.indexOf("./ec20_rs.sh");
    const int wifi = console.indexOf("rmmod 8821cs.ko");
    const int killed = console.indexOf("being killed");
    EXPECT_GE(modem, 0) << console.toStdString();
    EXPECT_GT(wifi, modem);
    EXPECT_GT(killed, wifi);
    // The databases were set up in the tree, not elsewhere.
    EXPECT_TRUE(QFile::exists(tree.path(QStringLiteral("../db/log.db"))));
}
