// The runner of the board image: every command is executed.
#ifdef TCU_BOARD

#include "board/ProcessRunner.h"

namespace board {

namespace {
class BoardRunner : public CommandRunner {
public:
    CommandResult run(const QString &program, const QStringList &args, int timeoutMs) override
    {
        return runProcess(program, args, timeoutMs);
    }
    bool startDetached(const QString &program, const QStringList &args) override
    {
        return startProcessDetached(program, args);
    }
};
} // namespace

CommandRunner *builtinRunner()
{
    static BoardRunner instance;
    return &instance;
}

} // namespace board

#endif
