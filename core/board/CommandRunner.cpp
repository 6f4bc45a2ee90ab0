/*
 * Sends commands to the installed runner, or to the built-in one while none is installed, and
 * words command lines for the log. The installed runner is held as a bare pointer, so its owner
 * must keep it alive until it is replaced.
 */
#include "board/CommandRunner.h"

#include <atomic>

namespace board {

CommandRunner *builtinRunner(); // BoardRunner.cpp or PcRunner.cpp

namespace {
// Null stands for the built-in runner.
std::atomic<CommandRunner *> g_runner{nullptr};
}

CommandRunner &runner()
{
    CommandRunner *r = g_runner.load(std::memory_order_acquire);
    return r ? *r : *builtinRunner();
}

// The result is the built-in runner rather than null when nothing was installed, so it can be
// passed back here to restore the earlier state.
CommandRunner *setRunner(CommandRunner *replacement)
{
    CommandRunner *previous = g_runner.exchange(replacement, std::memory_order_acq_rel);
    return previous ? previous : builtinRunner();
}

CommandResult run(const QString &program, const QStringList &args, int timeoutMs)
{
    return runner().run(program, args, timeoutMs);
}

bool startDetached(const QString &program, const QStringList &args) { return runner().startDetached(program, args); }

namespace {

// The option of a program whose next argument is a secret.
bool secretFollows(const QString &program, const QString &option)
{
    // Compares the bare file name, so a script called by its full path is recognised too.
    const QString name = program.mid(program.lastIndexOf(QLatin1Char('/')) + 1);
    return name == QLatin1String("wifi.sh") && option == QLatin1String("-p");
}

} // namespace

QString describe(const QString &program, const QStringList &args)
{
    QStringList parts;
    parts << program;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (i > 0 && secretFollows(program, args.at(i - 1)))
            parts << QStringLiteral("***");
        else
            parts << (a.contains(QLatin1Char(' ')) || a.isEmpty() ? QLatin1Char('\'') + a + QLatin1Char('\'') : a);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace board
