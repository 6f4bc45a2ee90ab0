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
    bool detached = false; // started with startDetached
    // The logged form (secrets hidden); args holds what the runner received.
    QString line() const { return board::describe(program, args); }
};

class RecordingRunner : public board::CommandRunner {
public:
    RecordingRunner(); // installs itself
    ~RecordingRunner() override; // puts the previous runner back

    // Expects a command with exactly these arguments, any number of times.
    RecordingRunner &expect(const QString &program, const QStringList &args, const QByteArray &output = QByteArray(),
                            int exitCode = 0);
    // Expects a program with any arguments.
    RecordingRunner &expectAny(const QString &program, const QByteArray &output = QByteArray(), int exitCode = 0);
    // The program cannot be started (started = false), blocking or detached.
    RecordingRunner &failToStart(const QString &program);
    // Expects a detached start of the program with exactly these arguments.
    // run() never matches it, nor does startDetached() match expect().
    RecordingRunner &expectDetached(const QString &program, const QStringList &args = QStringList());

    board::CommandResult run(const QString &program, const QStringList &args, int timeoutMs) override;
    bool startDetached(const QString &program, const QStringList &args) override;

    QList<RecordedCommand> calls() const;
    QStringList lines() const; // the calls as command lines
    void clearCalls();

private:
    struct Expectation {
        QString program;
        bool anyArgs = false;
        bool detached = false;
        bool eitherWay = false; // failToStart: blocking and detached
        QStringList args;
        board::CommandResult result;
    };
    mutable QMutex m_lock;
    QList<Expectation> m_expected;
    QList<RecordedCommand> m_calls;

    const Expectation *find(const QString &program, const QStringList &args, bool detached) const;
    board::CommandRunner *m_previous = nullptr;
};

} // namespace testsupport
