/*
 * Runs a child process with pipes on its standard input and output, and gives its output to the
 * test line by line. start() spawns the child and a reader thread, which appends each complete
 * line to m_lines under m_lock and wakes m_cond; waitForLine(), lines() and jsonLines() read that
 * list, while sendLine() writes to the other pipe. stop() closes the input, ends the child, then
 * joins the reader. Two free functions at the end locate the peer scripts and check that they
 * exist.
 */
#include "PeerProcess.h"

#include "Eventually.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace testsupport {

PeerProcess::~PeerProcess() { stop(); }

bool PeerProcess::start(const QString &program, const QStringList &args, const QStringList &env)
{
    int inPipe[2];
    int outPipe[2];
    // Close-on-exec keeps the child from inheriting the parent's pipe ends; only the dup2 copies
    // below stay open in it. Otherwise closing m_in would not give the child end of file.
    if (pipe2(inPipe, O_CLOEXEC) != 0)
        return m_error = QStringLiteral("pipe failed"), false;
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        ::close(inPipe[0]);
        ::close(inPipe[1]);
        return m_error = QStringLiteral("pipe failed"), false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], STDOUT_FILENO);

    // argv holds bare pointers into these arrays, so store must outlive the spawn call and stay
    // unchanged once they are taken.
    std::vector<QByteArray> store;
    store.push_back(program.toLocal8Bit());
    for (const QString &a : args)
        store.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    std::vector<QByteArray> envStore;
    for (char **e = environ; *e; ++e) {
        const QByteArray entry(*e);
        // The name keeps its '=': "PATH=/bin" gives "PATH=", which "PATH=/x" replaces but
        // "PATHS=/x" does not. An entry without '=' gives an empty name (indexOf -1, plus 1) and
        // is passed on as it is.
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        bool replaced = false;
        for (const QString &v : env)
            if (!name.isEmpty())
                replaced = replaced || v.toLocal8Bit().startsWith(name);
        if (!replaced)
            envStore.push_back(entry);
    }
    for (const QString &v : env)
        envStore.push_back(v.toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &s : envStore)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    const int rc = posix_spawnp(&m_pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    // The parent's copies of the child's ends must go: while outPipe[1] stayed open here, the
    // reader's read() would never report end of file.
    posix_spawn_file_actions_destroy(&fa);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    if (rc != 0) {
        ::close(inPipe[1]);
        ::close(outPipe[0]);
        m_pid = -1;
        m_error = QStringLiteral("cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(rc)));
        return false;
    }
    m_in = inPipe[1];
    m_out = outPipe[0];
    m_reader = std::thread([this] {
        QByteArray pending;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(m_out, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_eof = true;
                m_cond.notify_all();
                break;
            }
            pending.append(buf, int(n));
            // One read can carry several lines or part of one: "ab\ncd" stores "ab" and leaves
            // "cd" pending until its newline arrives.
            int nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                std::lock_guard<std::mutex> lock(m_lock);
                m_lines.append(pending.left(nl));
                pending.remove(0, nl + 1);
                m_cond.notify_all();
            }
        }
    });
    return true;
}

bool PeerProcess::sendLine(const QByteArray &line)
{
    if (m_in < 0)
        return false;
    const QByteArray data = line + '\n';
    int sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::write(m_in, data.constData() + sent, size_t(data.size() - sent));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += int(n);
    }
    return true;
}

int PeerProcess::waitForLine(const std::function<bool(const QByteArray &)> &pred, int timeoutMs, int from)
{
    std::unique_lock<std::mutex> lock(m_lock);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int i = from;
    for (;;) {
        // pred runs with m_lock held, so it must not call lines(), lineCount() or jsonLines(),
        // which lock it again. i keeps its place across wake-ups, so no line is tested twice.
        for (; i < m_lines.size(); ++i)
            if (pred(m_lines.at(i)))
                return i;
        if (m_cond.wait_until(lock, deadline) == std::cv_status::timeout) {
            // A line may have arrived just as the time ran out, so the rest is looked through once
            // more.
            for (; i < m_lines.size(); ++i)
                if (pred(m_lines.at(i)))
                    return i;
            return -1;
        }
    }
}

QList<QJsonObject> PeerProcess::jsonLines() const
{
    QList<QJsonObject> out;
    for (const QByteArray &l : lines()) {
        const QJsonDocument d = QJsonDocument::fromJson(l);
        if (d.isObject())
            out.append(d.object());
    }
    return out;
}

QList<QByteArray> PeerProcess::lines() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines;
}

int PeerProcess::lineCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lines.size();
}

int PeerProcess::waitExit(int timeoutMs)
{
    if (m_pid <= 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    {
        // Its output ends when it does (unless it closed it before).
        std::unique_lock<std::mutex> lock(m_lock);
        m_cond.wait_until(lock, deadline, [this] { return m_eof; });
    }
    int status = 0;
    // Both waits share one time limit: with 1000 ms given and the output ending after 300, about
    // 700 remain for waitpid.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (!eventually([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, left > 0 ? int(left) : 0, 20))
        return -1;
    // The child is reaped by now and its pid may be reused; -1 keeps stop() from signalling
    // another process.
    m_pid = -1;
    return status;
}

void PeerProcess::stop()
{
    if (m_in >= 0) {
        ::close(m_in);
        m_in = -1;
    }
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        if (eventually([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, 1000, 20))
            m_pid = -1;
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }
    // The reader still uses m_out until it sees end of file, so the descriptor is closed only
    // after the join.
    if (m_reader.joinable())
        m_reader.join();
    if (m_out >= 0) {
        ::close(m_out);
        m_out = -1;
    }
}

QString peerScript(const QString &name)
{
    QString root = QString::fromLocal8Bit(qgetenv("TCU_SOURCE_DIR"));
    if (root.isEmpty()) // run by hand: this file lies in tests/support of the tree
        return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../peers/") + name);
    return QDir(root).filePath(QStringLiteral("tests/peers/") + name);
}

void requireCentralSystemPeer()
{
    for (const char *file : {"cs16.js", "node_modules/ocpp-rpc/package.json"}) {
        const QString path = peerScript(QString::fromLatin1(file));
        if (QFile::exists(path))
            continue;
        std::fprintf(stderr, "test peer missing: %s (the OCPP central system); scripts/setup installs it\n",
                     qPrintable(QDir::cleanPath(path)));
        // _Exit runs no destructors or exit handlers, so the message is flushed by hand first.
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
}

} // namespace testsupport
