// The runner of every build but the board image. Read-only queries run; every
// other command is logged and answered as a board would answer it, so that the
// station can run on a PC without touching the machine.
#ifndef TCU_BOARD

#include "board/ProcessRunner.h"

#include <QDebug>
#include <QSet>

namespace board {

namespace {

bool isHarmlessQuery(const QString &program, const QStringList &args)
{
    static const QSet<QString> readOnly = {QStringLiteral("free"), QStringLiteral("df"), QStringLiteral("uname"),
                                           QStringLiteral("hostname")};
    if (!readOnly.contains(program))
        return false;
    // "hostname NAME" would set the name.
    return program != QLatin1String("hostname") || args.isEmpty();
}

class PcRunner : public CommandRunner {
public:
    CommandResult run(const QString &program, const QStringList &args, int timeoutMs) override
    {
        if (isHarmlessQuery(program, args))
            return runProcess(program, args, timeoutMs);
        qInfo().noquote() << "[board] not run on this machine:" << describe(program, args);
        CommandResult result;
        result.started = true;
        result.exitCode = 0;
        return result;
    }
    bool startDetached(const QString &program, const QStringList &args) override
    {
        qInfo().noquote() << "[board] not started on this machine:" << describe(program, args);
        return true;
    }
};

} // namespace

CommandRunner *builtinRunner()
{
    static PcRunner instance;
    return &instance;
}

} // namespace board

#endif
