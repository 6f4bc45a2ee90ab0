// Every shell command of the station goes through this runner. On the board
// it really runs the program; everywhere else commands that would change the
// machine are only logged and answered the way a board would answer them.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace board {

struct CommandResult {
    bool started = false; // false when the program could not be started
    int exitCode = -1; // exit code; -1 when it did not finish
    QByteArray output; // standard output followed by standard error
};

class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // program and arguments are passed as a list: no shell is involved.
    virtual CommandResult run(const QString &program, const QStringList &args, int timeoutMs) = 0;
    // Starts a program that keeps running on its own (a board script such as
    // "ec20.sh"): nothing waits for it. False when it could not be started.
    virtual bool startDetached(const QString &program, const QStringList &args) = 0;
};

// The process-wide runner.
CommandRunner &runner();
// Replaces the process-wide runner (tests install a recorder); nullptr puts the
// built-in one back. Returns the runner that was installed before.
CommandRunner *setRunner(CommandRunner *replacement);

// Shorthand for runner().run(...).
CommandResult run(const QString &program, const QStringList &args = QStringList(), int timeoutMs = 30000);

// Shorthand for runner().startDetached(...).
bool startDetached(const QString &program, const QStringList &args = QStringList());

// Text of a command line for log lines only (never executed). Secrets a
// board script takes on its command line (the Wi-Fi pass phrase after "-p"
// of "wifi.sh") show as "***".
QString describe(const QString &program, const QStringList &args);

} // namespace board
