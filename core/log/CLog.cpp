/*
 * Appends log lines to two files per day, a general and a platform one, and echoes each to
 * standard output. Both save calls end in one helper that takes that file's write lock, opens the
 * file, writes and closes it again. As the name is worked out from the clock at each opening, a
 * new day starts a new file by itself.
 */
#include "log/CLog.h"

#include "records/Constants.h"
#include "runtime/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QMutex>

FILE *CLog::pLogFile = nullptr;
FILE *CLog::pPlatformLogFile = nullptr;
QReadWriteLock *CLog::logFileLocker = nullptr;
QReadWriteLock *CLog::platformLogFileLocker = nullptr;

namespace {

QMutex g_initLock; // guards the lazy making of the two locks

QDateTime nowLocal() { return QDateTime::fromMSecsSinceEpoch(tcu::clock().nowMs(), Qt::LocalTime); }

// LOG_PATH is joined without a separator: on 5 March 2024, ".log" gives LOG_PATH followed by
// "20240305.log".
QString fileName(const char *ending)
{
    return QStringLiteral(LOG_PATH) + nowLocal().toString(QStringLiteral("yyyyMMdd")) + QLatin1String(ending);
}

void console(const QString &text)
{
    const QByteArray b = text.toUtf8();
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QReadWriteLock *ensureLock(QReadWriteLock *&lock)
{
    // Held across test and creation, so two threads logging first cannot each make a lock.
    QMutexLocker guard(&g_initLock);
    if (!lock)
        lock = new QReadWriteLock;
    return lock;
}

FILE *openToday(const char *ending) { return std::fopen(fileName(ending).toLocal8Bit().constData(), "a"); }

void writeLine(FILE *f, const QString &text)
{
    const QByteArray line = (nowLocal().toString(QStringLiteral("hh:mm:ss")) + QLatin1Char(' ') + text).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), f);
    std::fputc('\n', f);
    std::fflush(f);
}

// One line into one of the two files; the file pointer is touched only under its lock.
void saveLine(const QString &text, QReadWriteLock *&lock, FILE *&file, bool (*open)(), void (*close)())
{
    console(text);
    QReadWriteLock *l = ensureLock(lock);
    // On a timeout the line is missing from the file but has already reached the console.
    if (!l->tryLockForWrite(CLog::LOCK_WAIT_MS))
        return;
    if (open())
        writeLine(file, text);
    // Also runs after a failed open, which the null test in the close functions allows.
    close();
    l->unlock();
}

} // namespace

void CLog::initLogFileLocker() { ensureLock(logFileLocker); }

void CLog::initPlatlogFileLocker() { ensureLock(platformLogFileLocker); }

// Takes no lock itself; saveLine calls it with the write lock held.
bool CLog::openLogFile()
{
    pLogFile = openToday(".log");
    return pLogFile != nullptr;
}

bool CLog::openPlatformLogFile()
{
    pPlatformLogFile = openToday(".platform.log");
    return pPlatformLogFile != nullptr;
}

void CLog::closeLogFile()
{
    if (pLogFile)
        std::fclose(pLogFile);
    pLogFile = nullptr;
}

void CLog::closePlatformLogFile()
{
    if (pPlatformLogFile)
        std::fclose(pPlatformLogFile);
    pPlatformLogFile = nullptr;
}

void CLog::save(QString text) { saveLine(text, logFileLocker, pLogFile, &CLog::openLogFile, &CLog::closeLogFile); }

void CLog::savePlatform(QString text)
{
    saveLine(text, platformLogFileLocker, pPlatformLogFile, &CLog::openPlatformLogFile, &CLog::closePlatformLogFile);
}
