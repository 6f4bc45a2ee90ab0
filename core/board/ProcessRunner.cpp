/*
 * Runs a program to its end, or to a timeout, and reports how it went; or starts one detached.
 */
#include "board/ProcessRunner.h"

#include <QProcess>

namespace board {

CommandResult runProcess(const QString &program, const QStringList &args, int timeoutMs)
{
    CommandResult result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args, QIODevice::ReadOnly);
    // The timeout counts for the start and again for the run, so a call can last about twice
    // timeoutMs.
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.started = true;
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        // A killed program keeps exitCode -1, but the output it wrote so far is returned.
        process.kill();
        process.waitForFinished(1000);
        result.output = process.readAll();
        return result;
    }
    result.output = process.readAll();
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

bool startProcessDetached(const QString &program, const QStringList &args)
{
    return QProcess::startDetached(program, args);
}

} // namespace board
