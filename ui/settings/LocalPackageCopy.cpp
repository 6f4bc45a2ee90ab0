#include "LocalPackageCopy.h"

#include "CUpdateFirmware.h"
#include "board/BoardPaths.h"
#include "board/CommandRunner.h"

#include <QMutex>
#include <QMutexLocker>

namespace localupgrade {

namespace {
QMutex g_stepLock;
std::function<void()> g_testStep;
} // namespace

void handOver()
{
    std::function<void()> step;
    {
        QMutexLocker lock(&g_stepLock);
        step = g_testStep;
    }
    if (step)
        step();
    else
        updateFirmware.localUpgradeProc();
}

void setHandOverForTest(std::function<void()> step)
{
    QMutexLocker lock(&g_stepLock);
    g_testStep = std::move(step);
}

} // namespace localupgrade

CLocalPackageCopy::CLocalPackageCopy(QObject *parent) : QObject(parent) {}

CLocalPackageCopy::~CLocalPackageCopy() { joinWorker(); }

void CLocalPackageCopy::joinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

bool CLocalPackageCopy::start()
{
    if (m_running.exchange(true))
        return false;
    // The previous worker has signalled its end already; joining is immediate.
    joinWorker();
    const QString source = board::path(QLatin1String(localupgrade::kStoragePackage));
    m_worker = std::thread([this, source] {
        // mkdir of an existing folder fails harmlessly; the copy tells.
        board::run(QStringLiteral("mkdir"), {QLatin1String(localupgrade::kDownloadFolder)});
        board::run(QStringLiteral("mkdir"), {QLatin1String(localupgrade::kPackageFolder)});
        const board::CommandResult r =
            board::run(QStringLiteral("cp"), {QStringLiteral("-p"), source, QLatin1String(localupgrade::kPackage)},
                       localupgrade::kCopyTimeoutMs);
        m_running.store(false);
        // Emitted on this thread; the owner's connection is queued.
        emit finished(r.started, r.exitCode);
    });
    return true;
}
