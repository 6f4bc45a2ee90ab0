// A helper program run beside a test (for example the node central system):
// started with posix_spawn, its standard input and output on pipes. Output
// lines are collected by a thread; tests wait for the lines they expect.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace testsupport {

class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Starts the program (looked up in PATH) with the arguments and this
    // process's environment, where `env` ("NAME=value") replaces or adds
    // variables; false (and error() says why) when it cannot be started.
    bool start(const QString &program, const QStringList &args, const QStringList &env = {});
    pid_t pid() const { return m_pid; }
    QString error() const { return m_error; }
    // Writes one line to the program's standard input.
    bool sendLine(const QByteArray &line);
    // Waits for the first output line at or after index `from` for which the
    // predicate holds; returns its index or -1 on time-out.
    int waitForLine(const std::function<bool(const QByteArray &)> &pred, int timeoutMs, int from = 0);
    // Output lines parsed as JSON objects (lines that are no object are skipped).
    QList<QJsonObject> jsonLines() const;
    QList<QByteArray> lines() const;
    int lineCount() const;
    // Waits up to timeoutMs for the program to end by itself: its wait
    // status, or -1 when it is still running.
    int waitExit(int timeoutMs);
    // Ends the program (SIGTERM, then SIGKILL) and waits for it.
    void stop();

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::thread m_reader;
    mutable std::mutex m_lock;
    std::condition_variable m_cond;
    QList<QByteArray> m_lines;
    bool m_eof = false;
    QString m_error;
};

// Path of a file below tests/peers of the source tree.
QString peerScript(const QString &name);

// The central-system peer (node tests/peers/cs16.js) and the npm package it
// runs on, which scripts/setup installs into tests/peers/node_modules.
// When either is missing the test program ends at once with one line that
// names it: a test must not go on without its peer.
void requireCentralSystemPeer();

} // namespace testsupport
