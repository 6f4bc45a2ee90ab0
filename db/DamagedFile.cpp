#include "DamagedFile.h"

#include "runtime/FileSetAside.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace dbfile {

namespace {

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

} // namespace

Outcome setAsideIfDamaged(const QString &path, qint64 nowMs)
{
    Outcome out;
    if (!QFileInfo(path).isFile())
        return out;
    const int rc = probe(path, &out.reason);
    if (rc != SQLITE_NOTADB && rc != SQLITE_CORRUPT)
        return out;

    out.movedTo = tcu::setFileAside(path, {"-wal", "-shm", "-journal"}, nowMs, &out.error);
    if (out.movedTo.isEmpty()) {
        out.check = Check::LeftDamaged;
        return out;
    }
    out.check = Check::SetAside;
    return out;
}

} // namespace dbfile
