/*
 * Moves the files of an unpacked package into the install folder and can bring the old ones back.
 * The catalogue drives it all: readCatalogue() checks the entries, backupFiles() saves what they
 * would replace and notes which are new, and installFiles() copies them in. restoreFiles() needs
 * only the backup folder, with its own catalogue and list of new entries. Files go through
 * replaceFile(), so a target is swapped whole by a rename.
 */
#include "FirmwareInstall.h"

#include "FirmwarePackage.h"
#include "board/BoardPaths.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstdio>
#include <sys/stat.h>

namespace firmware {

namespace {

// Added to the full target path, so the temporary file lies beside its target and the rename stays
// within one file system.
constexpr char kTempSuffix[] = ".fwnew";

bool ensureDir(const QString &dir)
{
    if (QFileInfo(dir).isDir())
        return true;
    // mkpath makes missing parents as well, but only the last folder gets 0755 set explicitly.
    if (!QDir().mkpath(dir))
        return false;
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    return true;
}

// Copies source to target through a temporary file renamed over the target,
// so the old file stays whole until the new one is complete.
bool replaceFile(const QString &source, const QString &target, int mode)
{
    if (!ensureDir(QFileInfo(target).absolutePath()))
        return false;
    const QString temp = target + QLatin1String(kTempSuffix);
    // QFile::copy does not overwrite, so a file left by an interrupted install would block this
    // one.
    QFile::remove(temp);
    if (!QFile::copy(source, temp))
        return false;
    const QByteArray t = QFile::encodeName(temp);
    ::chmod(t.constData(), mode_t(mode));
    // std::rename replaces an existing target in one step, whereas QFile::rename would refuse.
    if (std::rename(t.constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

// The files below a path (the path itself when it is a file), relative to it.
QStringList filesBelow(const QString &path)
{
    const QFileInfo info(path);
    // One empty string stands for the path itself; joined() then adds no slash. An empty list
    // means nothing was found.
    if (info.isFile())
        return {QString()};
    QStringList out;
    if (!info.isDir())
        return out;
    // The closing slash is part of the length cut off: with base "/a/b/" (5 characters),
    // "/a/b/c/d" becomes "c/d".
    const QString base = QDir(path).absolutePath() + QLatin1Char('/');
    QDirIterator walk(base, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext())
        out << walk.next().mid(base.size());
    return out;
}

QString joined(const QString &dir, const QString &entry, const QString &rel)
{
    return rel.isEmpty() ? dir + entry : dir + entry + QLatin1Char('/') + rel;
}

bool removePath(const QString &path)
{
    const QFileInfo info(path);
    // A link to a folder is removed as a link, without emptying the folder it points to.
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return !info.exists() || QFile::remove(path);
}

void copyMatching(const QString &sourceDir, const QStringList &patterns, const QString &targetDir)
{
    const QDir dir(sourceDir);
    if (!dir.exists())
        return;
    for (const QString &name : dir.entryList(patterns, QDir::Files)) {
        // A failed extra is only logged and the others still go in, so it does not fail the
        // update.
        if (!replaceFile(dir.filePath(name), targetDir + name, installMode(name)))
            qWarning().noquote() << QStringLiteral("<%1> cannot be installed").arg(dir.filePath(name));
    }
}

} // namespace

int installMode(const QString &fileName)
{
    // Only the last part of the path counts, so a script in a subfolder also gets 0755.
    const QString name = QFileInfo(fileName).fileName();
    if (name == QLatin1String("Pylonix") || name == QLatin1String("MediaUI") || name.endsWith(QLatin1String(".sh")))
        return 0755;
    return 0644;
}

bool readCatalogue(const QString &path, QStringList &entries, QString &error)
{
    entries.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (QByteArray line : lines) {
        while (line.endsWith('\r'))
            line.chop(1);
        if (line.size() <= 1)
            continue;
        const QString entry = QString::fromUtf8(line);
        qDebug().noquote() << QStringLiteral("filecopy f=[%1]").arg(entry);
        if (!safeRelativePath(entry)) {
            error = QStringLiteral("catalogue entry \"%1\" refused").arg(entry.left(120));
            // Emptied so that a caller never gets the good entries that stood before the bad one.
            entries.clear();
            return false;
        }
        entries << entry;
    }
    return true;
}

bool backupFiles(const QStringList &entries, const QString &cataloguePath)
{
    const QString backup = QLatin1String(kBackupDir);
    const QString zul = QLatin1String(kZulDir);
    // An old backup has to be gone first, or its files could be restored as if they belonged to
    // this update.
    if (QFileInfo(backup).exists() && !QDir(backup).removeRecursively())
        return false;
    if (!ensureDir(backup))
        return false;
    QStringList fresh;
    for (const QString &e : entries) {
        const QString old = zul + e;
        // Nothing to save for this entry; it is noted so that restoreFiles() deletes it instead of
        // looking for a copy.
        if (!QFileInfo::exists(old)) {
            fresh << e;
            continue;
        }
        for (const QString &rel : filesBelow(old)) {
            const QString src = joined(zul, e, rel);
            if (!replaceFile(src, joined(backup, e, rel), installMode(src)))
                return false;
        }
    }
    // Copied after the files: restoreFiles() does nothing without this catalogue, so a backup that
    // broke off earlier has no effect.
    if (!QFile::copy(cataloguePath, backup + QLatin1String(kCatalogue)))
        return false;
    QFile list(backup + QLatin1String(kNewList));
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const QString &e : fresh)
        list.write(e.toUtf8() + '\n');
    // The writes are buffered, so a full disk may show only at the flush.
    return list.flush();
}

bool installFiles(const QStringList &entries, const QString &sourceDir, QString &error)
{
    const QString zul = QLatin1String(kZulDir);
    for (const QString &e : entries) {
        const QString src = sourceDir + e;
        const QStringList files = filesBelow(src);
        // A folder without files counts as missing too.
        if (files.isEmpty()) {
            error = QStringLiteral("\"%1\" is not in the package").arg(e);
            return false;
        }
        for (const QString &rel : files) {
            const QString from = joined(sourceDir, e, rel);
            if (!replaceFile(from, joined(zul, e, rel), installMode(from))) {
                error = QStringLiteral("\"%1\" cannot be installed").arg(joined(QString(), e, rel));
                return false;
            }
        }
    }
    return true;
}

void installExtras(const QString &sourceDir)
{
    const QString zul = QLatin1String(kZulDir);
    copyMatching(sourceDir + QStringLiteral("ZUL/"), {QStringLiteral("*.sh"), QStringLiteral("MediaUI")}, zul);
    copyMatching(sourceDir + QStringLiteral("setting/"),
                 {QStringLiteral("language_*.ini"), QStringLiteral("config_system.ini")},
                 QStringLiteral("../setting/"));
    copyMatching(sourceDir + QStringLiteral("UIimage/"), {QStringLiteral("*.jpg"), QStringLiteral("*.png")},
                 QStringLiteral("../UIimage/"));
    copyMatching(sourceDir + QStringLiteral("etc/"), {QStringLiteral("autorun.sh")},
                 board::path(QStringLiteral("/etc/")));
    copyMatching(sourceDir + QStringLiteral("lib/"), {QStringLiteral("libsdk_player.so")},
                 board::path(QStringLiteral("/usr/lib/")));
}

void restoreFiles()
{
    const QString backup = QLatin1String(kBackupDir);
    const QString zul = QLatin1String(kZulDir);
    QStringList entries;
    QString error;
    if (!QFileInfo::exists(backup + QLatin1String(kCatalogue))
        || !readCatalogue(backup + QLatin1String(kCatalogue), entries, error))
        return;
    QSet<QString> fresh;
    QFile list(backup + QLatin1String(kNewList));
    if (list.open(QIODevice::ReadOnly)) {
        // The list ends in a line feed, so the split gives an empty last piece, which must not
        // become an entry.
        for (const QByteArray &l : list.readAll().split('\n')) {
            if (!l.isEmpty())
                fresh.insert(QString::fromUtf8(l));
        }
    }
    for (const QString &e : entries) {
        if (fresh.contains(e)) {
            if (safeRelativePath(e) && !removePath(zul + e))
                qWarning().noquote() << QStringLiteral("restore: %1 cannot be removed").arg(e);
            continue;
        }
        // A file that cannot be put back is logged and the loop goes on, so one failure does not
        // keep the others from returning.
        for (const QString &rel : filesBelow(backup + e)) {
            const QString from = joined(backup, e, rel);
            if (!replaceFile(from, joined(zul, e, rel), installMode(from)))
                qWarning().noquote() << QStringLiteral("restore: %1 cannot be put back").arg(e);
        }
    }
}

} // namespace firmware
