/*
 * Copies, empties and renumbers a folder of pictures directly on the disk. copyDirectory and
 * numberPictures take their listing from entries, so both see the same visible entries without
 * links in the same order, while removeFiles makes its own listing because it has to see links
 * too. The only state kept between calls is the folder name guarded by g_seamLock, which makes
 * file copies into that folder fail.
 */
#include "ScreensaverPictures.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace saverpics {

namespace {

QMutex g_seamLock;
QString g_failInto;

bool copyFailsInto(const QDir &to)
{
    QMutexLocker lock(&g_seamLock);
    return !g_failInto.isEmpty() && QDir::cleanPath(to.absolutePath()) == QDir::cleanPath(g_failInto);
}

// Visible entries without links, "." and "..", in name order ignoring case.
QFileInfoList entries(const QDir &dir)
{
    return dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
}

} // namespace

bool isPictureSuffix(const QString &suffix)
{
    for (const char *s : {"jpg", "bmp", "png", "JPG", "BMP", "PNG"}) {
        if (suffix == QLatin1String(s))
            return true;
    }
    return false;
}

void setFailCopiesIntoForTest(const QString &folder)
{
    QMutexLocker lock(&g_seamLock);
    g_failInto = folder;
}

// The overwrite flag counts for the top folder only, as subfolders are copied with true. With
// false, a file already present in the target ends the copy, because QFile::copy does not replace
// files. Whatever was copied before a failure stays.
bool copyDirectory(const QDir &from, const QDir &to, bool overwrite)
{
    if (!to.exists() && !QDir().mkdir(to.absolutePath()))
        return false;
    for (const QFileInfo &entry : entries(from)) {
        const QString target = to.filePath(entry.fileName());
        if (entry.isDir()) {
            if (!copyDirectory(QDir(entry.absoluteFilePath()), QDir(target), true))
                return false;
            continue;
        }
        if (!entry.isFile())
            continue;
        if (overwrite && QFileInfo(target).isFile())
            QFile::remove(target);
        if (copyFailsInto(to) || !QFile::copy(entry.absoluteFilePath(), target))
            return false;
    }
    return true;
}

void removeFiles(const QDir &dir)
{
    if (!dir.exists())
        return;
    // Links are removed themselves, never followed.
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        // The link test comes first because isDir is also true for a link to a folder, which would
        // then be entered.
        if (entry.isSymLink() || !entry.isDir())
            QFile::remove(entry.absoluteFilePath());
        else
            removeFiles(QDir(entry.absoluteFilePath()));
    }
}

Numbering numberPictures(const QDir &dir, const QString &prefix)
{
    if (!dir.exists())
        return Numbering::Done;
    const QFileInfoList list = entries(dir);
    if (list.isEmpty())
        return Numbering::Empty;
    if (prefix.contains(QLatin1Char('/')) || prefix.contains(QLatin1Char('\\')) || prefix.startsWith(QLatin1Char('.')))
        return Numbering::Failed;

    struct Move {
        QString from;
        QString temp;
        QString to;
    };
    QList<Move> moves;
    int n = 1;
    for (const QFileInfo &entry : list) {
        if (!entry.isFile() || !isPictureSuffix(entry.suffix()))
            continue;
        // One count runs over all suffixes and other files use up no number: with prefix "p",
        // a.jpg, notes.txt and b.png lead to p1.jpg and p2.png.
        const QString expected = prefix + QString::number(n++) + QLatin1Char('.') + entry.suffix();
        if (entry.fileName() != expected)
            moves.append({entry.fileName(), QString(), expected});
    }

    QDir folder(dir);
    bool ok = true;
    int tempNo = 0;
    for (Move &m : moves) {
        QString temp;
        do {
            // A name already in the folder is passed over: if renumber-1.tmp exists, the first
            // picture gets renumber-2.tmp.
            temp = QStringLiteral("renumber-%1.tmp").arg(++tempNo);
        } while (QFileInfo::exists(dir.filePath(temp)));
        if (folder.rename(m.from, temp))
            m.temp = temp;
        else
            ok = false;
    }
    for (const Move &m : moves) {
        if (!m.temp.isEmpty() && !folder.rename(m.temp, m.to))
            ok = false;
    }
    return ok ? Numbering::Done : Numbering::Failed;
}

} // namespace saverpics
