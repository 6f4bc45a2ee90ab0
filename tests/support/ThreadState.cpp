/*
 * Reads a thread's name and current system call from its entries under /proc/self/task.
 */
#include "ThreadState.h"

#include <QDir>
#include <QFile>

#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

namespace {

QByteArray readTaskFile(const QString &task, const char *file)
{
    QFile f(QStringLiteral("/proc/self/task/%1/%2").arg(task, QLatin1String(file)));
    // A thread may end before this read; the empty result then equals no call number.
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

// The first field is the number of the system call the thread is in.
bool taskInLockWait(const QString &task)
{
    // For a thread on the CPU the file reads "running", which matches no number.
    return readTaskFile(task, "syscall").split(' ').value(0) == QByteArray::number(SYS_futex);
}

} // namespace

bool threadWaitsOnLock(const QByteArray &name)
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The kernel keeps 15 characters of a thread name, so a longer name matches nothing.
    for (const QString &task : tasks)
        if (readTaskFile(task, "comm") == name && taskInLockWait(task))
            return true;
    return false;
}

bool threadWaitsOnLock(pid_t tid) { return taskInLockWait(QString::number(tid)); }

pid_t currentThreadId() { return pid_t(::syscall(SYS_gettid)); }

} // namespace testsupport
