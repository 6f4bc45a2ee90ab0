/*
 * Answers board commands from a list of canned results, without starting any process. The
 * constructor installs the object as the board's runner and keeps the earlier one for the
 * destructor to put back. The expect functions and failToStart() fill m_expected; run() and
 * startDetached() first log the call in m_calls, then ask find() for a match and report a test
 * failure when there is none. One mutex guards both lists.
 */
#include "RecordingRunner.h"

#include <gtest/gtest.h>

namespace testsupport {

// Nested runners must be destroyed in reverse order, or a destructor puts back the wrong one.
RecordingRunner::RecordingRunner() { m_previous = board::setRunner(this); }

RecordingRunner::~RecordingRunner() { board::setRunner(m_previous); }

RecordingRunner &RecordingRunner::expect(const QString &program, const QStringList &args, const QByteArray &output,
                                         int exitCode)
{
    QMutexLocker lock(&m_lock);
    Expectation e;
    e.program = program;
    e.args = args;
    e.result.started = true;
    e.result.exitCode = exitCode;
    e.result.output = output;
    m_expected.prepend(e); // later expectations win
    return *this;
}

RecordingRunner &RecordingRunner::expectAny(const QString &program, const QByteArray &output, int exitCode)
{
    QMutexLocker lock(&m_lock);
    Expectation e;
    e.program = program;
    e.anyArgs = true;
    e.result.started = true;
    e.result.exitCode = exitCode;
    e.result.output = output;
    // Put in front, this also hides earlier expect() entries for the program. To give one argument
    // list its own answer, call expect() after expectAny().
    m_expected.prepend(e);
    return *this;
}

RecordingRunner &RecordingRunner::failToStart(const QString &program)
{
    QMutexLocker lock(&m_lock);
    Expectation e;
    e.program = program;
    e.anyArgs = true;
    e.eitherWay = true;
    e.result.started = false;
    m_expected.prepend(e);
    return *this;
}

RecordingRunner &RecordingRunner::expectDetached(const QString &program, const QStringList &args)
{
    QMutexLocker lock(&m_lock);
    Expectation e;
    e.program = program;
    e.args = args;
    e.detached = true;
    e.result.started = true;
    m_expected.prepend(e);
    return *this;
}

// The caller must hold m_lock for as long as it uses the result, which points into m_expected and
// may dangle after the next prepend.
const RecordingRunner::Expectation *RecordingRunner::find(const QString &program, const QStringList &args,
                                                          bool detached) const
{
    for (const Expectation &e : m_expected) {
        if (e.program == program && (e.anyArgs || e.args == args) && (e.eitherWay || e.detached == detached))
            return &e;
    }
    return nullptr;
}

board::CommandResult RecordingRunner::run(const QString &program, const QStringList &args, int)
{
    QMutexLocker lock(&m_lock);
    // Logged before the lookup, so that unexpected commands show up in calls() too.
    m_calls.append({program, args, false});
    if (const Expectation *e = find(program, args, false))
        return e->result;
    const std::string line = board::describe(program, args).toStdString();
    // QMutex is not recursive: a failure listener that asked for calls() would deadlock if the
    // lock were still held.
    lock.unlock();
    ADD_FAILURE() << "unexpected command: " << line;
    return board::CommandResult();
}

bool RecordingRunner::startDetached(const QString &program, const QStringList &args)
{
    QMutexLocker lock(&m_lock);
    m_calls.append({program, args, true});
    if (const Expectation *e = find(program, args, true))
        return e->result.started;
    const std::string line = board::describe(program, args).toStdString();
    lock.unlock();
    ADD_FAILURE() << "unexpected detached start: " << line;
    return false;
}

QList<RecordedCommand> RecordingRunner::calls() const
{
    QMutexLocker lock(&m_lock);
    return m_calls;
}

QStringList RecordingRunner::lines() const
{
    QStringList out;
    // calls() locks and returns a copy, so taking the lock here as well would deadlock.
    for (const RecordedCommand &c : calls())
        out << c.line();
    return out;
}

// Expectations stay in force; only the log is emptied.
void RecordingRunner::clearCalls()
{
    QMutexLocker lock(&m_lock);
    m_calls.clear();
}

} // namespace testsupport
