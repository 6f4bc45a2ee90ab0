// A strict command runner for tests: it answers only the commands it was told
// to expect, with canned output, records every call, and fails the running
// test on any command it was not told to expect. Nothing runs on the host.
#pragma once

#include "board/CommandRunner.h"

#include <QList>
#include <QMutex>
#include <functional>

namespace testsupport {

struct RecordedCommand {
    QString program;
    QStringList args;
    QString line() const { return board::describe(program, args); }
};

class RecordingRunner : public board::CommandRunner {
public:
    RecordingRunner();    // installs itself
    ~RecordingRunner() override;   // puts the previous runner back

    // Expects a command with exactly these arguments, any number of times.
    RecordingRunner &expect(const QString &program, const QStringList &args,
                            const QByteArray &output = QByteArray(), int exitCode = 0);
    // Expects a program with any arguments.
    RecordingRunner &expectAny(const QString &program, const QByteArray &output = QByteArray(), int exitCode = 0);
    // The program cannot be started (started = false).
    RecordingRunner &failToStart(const QString &program);

    board::CommandResult run(const QString &program, const QStringList &args, int timeoutMs) override;

    QList<RecordedCommand> calls() const;
    QStringList lines() const;    // the calls as command lines
    void clearCalls();

private:
    struct Expectation {
        QString program;
        bool anyArgs = false;
        QStringList args;
        board::CommandResult result;
    };
    mutable QMutex m_lock;
    QList<Expectation> m_expected;
    QList<RecordedCommand> m_calls;
    board::CommandRunner *m_previous = nullptr;
};

} // namespace testsupport
