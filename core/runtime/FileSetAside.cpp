/*
 * Renames a file and its companions to an unused name beside it, and takes the renames back when
 * one fails. setFileAside first lets freeName pick the target, then moves the main file, then the
 * companions in the order given. The target is only looked up, not reserved, before the moves
 * begin.
 */
#include "runtime/FileSetAside.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tcu {

namespace {

QString freeName(const QString &path, std::initializer_list<const char *> suffixes, qint64 nowMs)
{
    const QString stamp =
        QDateTime::fromMSecsSinceEpoch(nowMs, Qt::LocalTime).toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const QString base = path + QStringLiteral(".damaged-") + stamp;
    // A name is also taken when just a companion of it exists, because rename() would replace that
    // older file without an error.
    auto taken = [&](const QString &name) {
        if (QFileInfo::exists(name))
            return true;
        for (const char *s : suffixes)
            if (QFileInfo::exists(name + QLatin1String(s)))
                return true;
        return false;
    };
    QString name = base;
    // A second file set aside within the same second gets "-2", the next one "-3".
    for (int n = 2; taken(name); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

bool moveFile(const QString &from, const QString &to, QString *error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(from, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace

QString setFileAside(const QString &path, std::initializer_list<const char *> companionSuffixes, qint64 nowMs,
                     QString *error)
{
    const QString target = freeName(path, companionSuffixes, nowMs);
    if (!moveFile(path, target, error))
        return QString();
    QStringList moved; // suffixes moved after the file itself
    for (const char *s : companionSuffixes) {
        const QString from = path + QLatin1String(s);
        // A missing companion is normal and does not count as a failure.
        if (!QFileInfo::exists(from))
            continue;
        if (!moveFile(from, target + QLatin1String(s), error)) {
            // All or nothing: a file moved without its companions, or one
            // left for a new file, would do more harm than the damaged file.
            for (int i = moved.size() - 1; i >= 0; --i)
                moveFile(target + moved[i], path + moved[i], nullptr);
            // The main file goes back last, the reverse of the order of the moves. The nullptr
            // keeps the reason of the failed move in *error.
            moveFile(target, path, nullptr);
            return QString();
        }
        moved << QLatin1String(s);
    }
    return target;
}

} // namespace tcu
