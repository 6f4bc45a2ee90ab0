#include "board/CommandRunner.h"

#include <atomic>

namespace board {

CommandRunner *builtinRunner();   // BoardRunner.cpp or PcRunner.cpp

namespace {
std::atomic<CommandRunner *> g_runner{nullptr};
}

CommandRunner &runner()
{
    CommandRunner *r = g_runner.load(std::memory_order_acquire);
    return r ? *r : *builtinRunner();
}

CommandRunner *setRunner(CommandRunner *replacement)
{
    CommandRunner *previous = g_runner.exchange(replacement, std::memory_order_acq_rel);
    return previous ? previous : builtinRunner();
}

CommandResult run(const QString &program, const QStringList &args, int timeoutMs)
{
    return runner().run(program, args, timeoutMs);
}

QString describe(const QString &program, const QStringList &args)
{
    QStringList parts;
    parts << program;
    for (const QString &a : args)
        parts << (a.contains(QLatin1Char(' ')) || a.isEmpty() ? QLatin1Char('\'') + a + QLatin1Char('\'') : a);
    return parts.join(QLatin1Char(' '));
}

} // namespace board
