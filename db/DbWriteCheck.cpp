#include "DbWriteCheck.h"

#include "CDb.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstring>
#include <sqlite3.h>

namespace {

// Made and removed again by the check of the folder (as a database file:
// the file layer takes a journal's or log's mode from its database's file).
const char kProbeName[] = "../db/.write-check.db";

enum class Probe { Writable, ReadOnly, NotOpened };

// Opens the file for writing through the default file layer, the way a
// connection opens it (through it, so that closing the check's handle never
// lets go of the locks the station's connections hold on the same file).
Probe probe(sqlite3_vfs *vfs, const QString &path, int type, bool create)
{
    QByteArray full(vfs->mxPathname + 1, '\0');
    if (vfs->xFullPathname(vfs, QFile::encodeName(path).constData(), full.size(), full.data()) != SQLITE_OK)
        return Probe::NotOpened;
    sqlite3_filename name = sqlite3_create_filename(full.constData(), "", "", 0, nullptr);
    auto *file = static_cast<sqlite3_file *>(sqlite3_malloc(vfs->szOsFile));
    if (!name || !file) {
        sqlite3_free(file);
        sqlite3_free_filename(name);
        return Probe::NotOpened;
    }
    std::memset(file, 0, size_t(vfs->szOsFile));
    int out = 0;
    const int flags = type | SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = vfs->xOpen(vfs, name, file, flags, &out);
    if (file->pMethods)
        file->pMethods->xClose(file);
    sqlite3_free(file);
    sqlite3_free_filename(name);
    if (rc != SQLITE_OK)
        return Probe::NotOpened;
    return (out & SQLITE_OPEN_READONLY) != 0 ? Probe::ReadOnly : Probe::Writable;
}

// Why the file refuses writes; empty when it takes them or is missing (a
// missing one is made anew when the folder takes new files).
QString checkFile(sqlite3_vfs *vfs, const QString &path, int type)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    if (!info.isFile())
        return QStringLiteral("not a file");
    switch (probe(vfs, path, type, false)) {
    case Probe::Writable:
        return QString();
    case Probe::ReadOnly:
        return QStringLiteral("opens read-only");
    case Probe::NotOpened:
        break;
    }
    return QStringLiteral("cannot be opened for writing");
}

} // namespace

namespace dbwrite {

QList<Refusal> refusals()
{
    QList<Refusal> out;
    sqlite3_initialize();
    sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    if (!vfs)
        return out;
    const QString probePath = QLatin1String(kProbeName);
    if (probe(vfs, probePath, SQLITE_OPEN_MAIN_JOURNAL, true) == Probe::Writable) {
        const QByteArray full = QFileInfo(probePath).absoluteFilePath().toLocal8Bit();
        vfs->xDelete(vfs, full.constData(), 0);
    } else {
        out.append({QStringLiteral("../db/"), QStringLiteral("no new file can be made in it")});
    }
    int n = 0;
    const CDbFamily *const *families = CDb::allFamilies(n);
    for (int i = 0; i < n; ++i) {
        // one refusal per file: the file itself, else its write-ahead log
        const QString path = families[i]->path();
        QString why = checkFile(vfs, path, SQLITE_OPEN_MAIN_DB);
        if (why.isEmpty()) {
            why = checkFile(vfs, path + QStringLiteral("-wal"), SQLITE_OPEN_WAL);
            if (!why.isEmpty())
                why = QStringLiteral("its write-ahead log %1").arg(why);
        }
        if (!why.isEmpty())
            out.append({path, why});
    }
    return out;
}

QString summary(const QList<Refusal> &refusals, int maxChars)
{
    QStringList parts;
    for (const Refusal &r : refusals) {
        const QString name = r.path.startsWith(QStringLiteral("../db/")) ? r.path.mid(6) : r.path;
        parts << QStringLiteral("%1 (%2)").arg(name.isEmpty() ? QStringLiteral("folder") : name, r.why);
    }
    QString text = parts.join(QStringLiteral(", "));
    if (text.size() > maxChars)
        text = text.left(maxChars - 3) + QStringLiteral("...");
    return text;
}

} // namespace dbwrite
