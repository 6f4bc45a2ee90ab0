// Runs a program with QProcess and collects its output, or starts it
// detached. Used by the board runner for every command and by the PC runner
// for harmless queries.
#pragma once

#include "board/CommandRunner.h"

namespace board {
CommandResult runProcess(const QString &program, const QStringList &args, int timeoutMs);
// Starts the program in a process of its own that outlives the caller's wait.
bool startProcessDetached(const QString &program, const QStringList &args);
} // namespace board
