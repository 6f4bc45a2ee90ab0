#include "ThreadState.h"

#include <QDir>
#include <QFile>

#include <sys/syscall.h>

namespace testsupport {

namespace {

QByteArray readTaskFile(const QString &task, const char *file)
{
    QFile f(QStringLiteral("/proc/self/task/%1/%2").arg(task, QLatin1String(file)));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

} // namespace

bool threadWaitsOnLock(const QByteArray &name)
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        if (readTaskFile(task, "comm") != name)
            continue;
        // The first field is the number of the system call the thread is in.
        const QByteArray call = readTaskFile(task, "syscall").split(' ').value(0);
        if (call == QByteArray::number(SYS_futex))
            return true;
    }
    return false;
}

} // namespace testsupport
