/*
 * Runs the station executable as a child process in a temporary tree and watches it through its
 * process id and a console file. The default settings are laid out first, then edited through
 * setValues or pointAt, and start launches the program with its environment and ports. m_pid is
 * the state the later calls share: waitForConsole, kill and stop set it back to -1 once the child
 * is reaped, and the same tree can then be started again.
 */
#include "StationProcess.h"

#include "Eventually.h"
#include "FreePort.h"
#include "ThemeTree.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace e2e {

namespace {

QString sourceRoot()
{
    const QString env = QString::fromLocal8Bit(qgetenv("TCU_SOURCE_DIR"));
    if (!env.isEmpty())
        return env;
    // Run by hand: this file lies in tests/e2e of the tree.
    return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../.."));
}

} // namespace

quint16 freePort() { return testsupport::freePort(); }

QByteArray withIniValue(const QByteArray &ini, const QByteArray &key, const QByteArray &value)
{
    QString text = QString::fromUtf8(ini);
    // The key is escaped so that it matches literally, and the multiline option lets ^ and $ match
    // at each line rather than only at the ends of the text.
    const QRegularExpression line(QStringLiteral("^%1=.*$").arg(QRegularExpression::escape(QString::fromUtf8(key))),
                                  QRegularExpression::MultilineOption);
    const QString replacement = QString::fromUtf8(key + '=' + value);
    if (text.contains(line)) {
        // Replaces every line that has this key, so a key present in two sections changes in both.
        text.replace(line, replacement);
    } else {
        // Without this newline the new key would join the last line: "a=1" plus "b=2" must give
        // two lines, not "a=1b=2".
        if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        text += replacement + QLatin1Char('\n');
    }
    return text.toUtf8();
}

// Members are initialised in declaration order, so m_tree must stay declared before m_consolePath.
StationProcess::StationProcess() : m_consolePath(m_tree.path(QStringLiteral("../log/console.txt"))) {}

// The child is ended here because m_tree is destroyed only after this body has run.
StationProcess::~StationProcess()
{
    if (running())
        stop(5000);
}

bool StationProcess::layOutDefaults()
{
    const QDir defaults(sourceRoot() + QStringLiteral("/defaults/setting"));
    const QStringList files = defaults.entryList(QDir::Files);
    if (files.isEmpty())
        return false;
    for (const QString &f : files) {
        QFile in(defaults.filePath(f));
        if (!in.open(QIODevice::ReadOnly) || !m_tree.writeFile(QStringLiteral("../setting/") + f, in.readAll()))
            return false;
    }
    // The theme's pictures are drawn at build time.
    return uitest::layOutDefaultThemeAt(m_tree.bin());
}

bool StationProcess::setValues(const QString &file, const QMap<QByteArray, QByteArray> &values)
{
    const QString rel = QStringLiteral("../setting/") + file;
    QByteArray text = m_tree.readFile(rel);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        text = withIniValue(text, it.key(), it.value());
    return m_tree.writeFile(rel, text);
}

bool StationProcess::start(quint16 moduleDcPort, quint16 moduleAcPort)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string var(*e);
        // The platform and display are this process's own choice.
        if (var.rfind("QT_QPA_PLATFORM=", 0) == 0 || var.rfind("DISPLAY=", 0) == 0)
            continue;
        env.push_back(var);
    }
    if (m_display.isEmpty()) {
        env.emplace_back("QT_QPA_PLATFORM=offscreen");
    } else {
        env.emplace_back("QT_QPA_PLATFORM=xcb");
        env.emplace_back("DISPLAY=" + m_display.toStdString());
    }
    for (const std::string &extra : m_extraEnv)
        env.push_back(extra);
    env.emplace_back("OPERATING_ENVIRONMENT=PC");
    env.emplace_back("TCU_BOARD_ROOT=" + m_tree.boardRoot().toStdString());
    env.emplace_back("TCU_PORT_CCM_DC=" + std::to_string(moduleDcPort));
    env.emplace_back("TCU_PORT_CCM_AC=" + std::to_string(moduleAcPort));
    env.emplace_back("TCU_PORT_MODBUS=" + std::to_string(freePort()));
    std::vector<char *> envp;
    // These pointers refer into the strings of env, so env must be complete by now; a later
    // push_back could move the strings and leave the pointers dangling.
    for (auto &s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = m_consolePath.toStdString();
    // Truncating on each start keeps waitForConsole from matching text of an earlier run.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Actions run in the order added, so stderr copies the already opened file and shares its
    // write offset with stdout.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string program = m_program.isEmpty() ? std::string(TCU_BINARY) : m_program.toStdString();
    char *argv[] = {program.data(), nullptr};
    // The working directory is the tree's bin, also while another tree is current.
    const std::string bin = m_tree.bin().toStdString();
    posix_spawn_file_actions_addchdir_np(&actions, bin.c_str());
    const int rc = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // running() and stop() go by m_pid, which is not specified after a failed spawn.
    if (rc != 0)
        m_pid = -1;
    return rc == 0;
}

QByteArray StationProcess::console() const
{
    QFile f(m_consolePath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::string StationProcess::consoleTail(int lines) const
{
    // A final newline yields an empty last element that counts as a line: "a\nb\n" with lines = 2
    // keeps "b" and "".
    QList<QByteArray> all = console().split('\n');
    if (all.size() > lines)
        all = all.mid(all.size() - lines);
    return ("--- station console (last lines) ---\n" + all.join('\n')).toStdString();
}

bool StationProcess::waitForConsole(const QByteArray &text, int timeoutMs)
{
    // Until the line shows or the station has ended.
    testsupport::eventually(
        [&] {
            if (console().contains(text))
                return true;
            int status = 0;
            // Reaping here frees the process id, so m_pid is cleared to keep a later stop() from
            // signalling an unrelated process.
            if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
                m_pid = -1;
            return m_pid <= 0;
        },
        timeoutMs, 50);
    // Reads once more, as the station may have written the text between the last look and its end.
    return console().contains(text);
}

void StationProcess::kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

int StationProcess::stop(int timeoutMs)
{
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    pid_t done = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs, so any other result ends the wait.
    testsupport::eventually([&] { return (done = ::waitpid(m_pid, &status, WNOHANG)) != 0; }, timeoutMs, 50);
    if (done == 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        status = -1;
    }
    m_pid = -1;
    // This is the raw wait status, not the exit code: on Linux exit code 1 reads as 256, and death
    // by SIGTERM as 15.
    return status;
}

} // namespace e2e

bool e2e::StationProcess::pointAt(const QByteArray &port, const QMap<QByteArray, QByteArray> &more)
{
    QMap<QByteArray, QByteArray> link{{"serverIP", "127.0.0.1"},
                                      {"serverPort", port},
                                      {"ocppUrl", "ws://127.0.0.1:" + port + "/ocpp/"},
                                      {"CheckNetWorkOnlineAddr1Port", port},
                                      {"CheckNetWorkOnlineAddr2Port", port},
                                      {"CheckNetWorkOnlineAddr3Port", port}};
    // Inserted last, so a key in more overrides the default link value of the same name.
    for (auto it = more.begin(); it != more.end(); ++it)
        link.insert(it.key(), it.value());
    return setValues(QStringLiteral("sys_param_DC.ini"), link) && setValues(QStringLiteral("sys_param_AC.ini"), link);
}
