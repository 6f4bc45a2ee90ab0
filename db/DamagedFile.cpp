#include "DamagedFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>

namespace dbfile {

namespace {

// The files SQLite keeps beside a database, moved together with it.
const char *const kCompanions[] = {"-wal", "-shm", "-journal"};

// SQLite's verdict on the file: a primary result code (SQLITE_OK when it
// reads) and its text. Read-only, so that neither the file nor its log is
// written by the look (a read-write close would fold the log into the file
// and delete it).
int probe(const QString &path, QString *text)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (rc == SQLITE_OK) {
        // Reading the schema reads the header and checks the file holds
        // every page the header counts.
        rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK && db)
        *text = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return rc & 0xFF;
}

QString freeName(const QString &path, qint64 nowMs)
{
    const QString stamp =
        QDateTime::fromMSecsSinceEpoch(nowMs, Qt::LocalTime).toString(QStringLiteral("yyyyMMdd-hhmmss"));
    const QString base = path + QStringLiteral(".damaged-") + stamp;
    auto taken = [](const QString &name) {
        if (QFileInfo::exists(name))
            return true;
        for (const char *c : kCompanions)
            if (QFileInfo::exists(name + QLatin1String(c)))
                return true;
        return false;
    };
    QString name = base;
    for (int n = 2; taken(name); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

// rename(2): the move stays on the file system, so it either happens whole
// or not at all.
bool moveFile(const QString &from, const QString &to, QString *error)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *error = QStringLiteral("%1: %2").arg(from, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

} // namespace

Outcome setAsideIfDamaged(const QString &path, qint64 nowMs)
{
    Outcome out;
    if (!QFileInfo(path).isFile())
        return out;
    const int rc = probe(path, &out.reason);
    if (rc != SQLITE_NOTADB && rc != SQLITE_CORRUPT)
        return out;

    const QString target = freeName(path, nowMs);
    QStringList moved;   // source names, in the order they were moved
    bool ok = moveFile(path, target, &out.error);
    if (ok)
        moved << path;
    for (const char *c : kCompanions) {
        const QString from = path + QLatin1String(c);
        if (!ok || !QFileInfo::exists(from))
            continue;
        ok = moveFile(from, target + QLatin1String(c), &out.error);
        if (ok)
            moved << from;
    }
    if (!ok) {
        // All or nothing: a file moved without its log, or a log left for a
        // new file, would do more harm than the damaged file.
        QString ignored;
        for (int i = moved.size() - 1; i >= 0; --i) {
            const QString suffix = moved[i].mid(path.size());
            moveFile(target + suffix, moved[i], &ignored);
        }
        out.check = Check::LeftDamaged;
        return out;
    }
    out.check = Check::SetAside;
    out.movedTo = target;
    return out;
}

} // namespace dbfile
