/*
 * Puts a SQLite file layer over the default one, which passes calls on and, on demand, refuses
 * writes as full, opens files read-only or counts syncs. install() fills the two method tables and
 * registers the layer; from then on SQLite enters through xOpen, which ties a ShimFile to the base
 * layer's own file, and later calls on that file go through it. The switches are shared by the
 * whole process: atomics hold flags and counts, s_textLock guards the path texts. The full state
 * is looked at on each write, the read-only state when a file is opened, deleted or checked for
 * access.
 */
#include "FullDiskVfs.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace testsupport {

namespace {

constexpr char kName[] = "tcu-full-disk";

// Set by install() before the layer is registered, so the callbacks read it without a lock.
// Non-null also means installed.
sqlite3_vfs *s_base = nullptr;
sqlite3_vfs s_vfs;
sqlite3_io_methods s_methods;
std::atomic<bool> s_full{false};
std::atomic<int> s_refused{0};
QMutex s_textLock;
QByteArray s_fileText;
QByteArray s_syncText; // under s_textLock; empty: no count
std::atomic<int> s_syncs{0};
std::atomic<bool> s_readOnly{false};
QByteArray s_readOnlyText; // under s_textLock

// SQLite allocates this block and hands it over as a sqlite3_file, so base must stay the first
// member for the casts to hold.
struct ShimFile {
    sqlite3_file base; // our methods
    sqlite3_file *real; // the default layer's file, right behind this
    // Holds at most 511 bytes of the name and is empty for a file without one; the texts are
    // matched against this copy.
    char path[512];
};

sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<ShimFile *>(f)->real; }

// The text is matched as a plain part of the path: "a.db" also catches "a.db-wal" and
// "a.db-journal". A file without a name is refused only when the text is empty.
bool refuse(sqlite3_file *f)
{
    if (!s_full.load())
        return false;
    QMutexLocker lock(&s_textLock);
    return s_fileText.isEmpty() || std::strstr(reinterpret_cast<ShimFile *>(f)->path, s_fileText.constData());
}

int xClose(sqlite3_file *f)
{
    const int rc = real(f)->pMethods->xClose(real(f));
    f->pMethods = nullptr;
    return rc;
}
int xRead(sqlite3_file *f, void *p, int n, sqlite3_int64 off) { return real(f)->pMethods->xRead(real(f), p, n, off); }
int xWrite(sqlite3_file *f, const void *p, int n, sqlite3_int64 off)
{
    // Refused before the base layer sees it, so the file keeps its old content, even where the
    // write would only replace existing bytes.
    if (refuse(f)) {
        ++s_refused;
        return SQLITE_FULL;
    }
    return real(f)->pMethods->xWrite(real(f), p, n, off);
}
int xTruncate(sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); }
int xSync(sqlite3_file *f, int flags)
{
    {
        // The inner block releases the lock before the real sync, which may be slow. The sync is
        // counted whatever the base layer then answers.
        QMutexLocker lock(&s_textLock);
        if (!s_syncText.isEmpty() && std::strstr(reinterpret_cast<ShimFile *>(f)->path, s_syncText.constData()))
            ++s_syncs;
    }
    return real(f)->pMethods->xSync(real(f), flags);
}
int xFileSize(sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); }
int xLock(sqlite3_file *f, int l) { return real(f)->pMethods->xLock(real(f), l); }
int xUnlock(sqlite3_file *f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
int xCheckReservedLock(sqlite3_file *f, int *out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int xFileControl(sqlite3_file *f, int op, void *arg)
{
    // growing a file in advance takes space too
    if (op == SQLITE_FCNTL_SIZE_HINT && refuse(f)) {
        // Counts like a write, so refusedWrites() can grow without any xWrite.
        ++s_refused;
        return SQLITE_FULL;
    }
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); }
int xDeviceCharacteristics(sqlite3_file *f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int xShmMap(sqlite3_file *f, int page, int size, int extend, void volatile **p)
{
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, p);
}
int xShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); }
int xShmUnmap(sqlite3_file *f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); }
int xFetch(sqlite3_file *f, sqlite3_int64 off, int n, void **p)
{
    return real(f)->pMethods->xFetch(real(f), off, n, p);
}
int xUnfetch(sqlite3_file *f, sqlite3_int64 off, void *p) { return real(f)->pMethods->xUnfetch(real(f), off, p); }

// A null path, as SQLite passes for a temporary file, is not read-only, even with an empty text.
bool readOnly(const char *path)
{
    if (!s_readOnly.load() || !path)
        return false;
    QMutexLocker lock(&s_textLock);
    return s_readOnlyText.isEmpty() || std::strstr(path, s_readOnlyText.constData());
}

int xOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
{
    ShimFile *shim = reinterpret_cast<ShimFile *>(f);
    // The base layer's file begins right behind the shim, in the extra bytes install() asks for
    // through szOsFile.
    shim->real = reinterpret_cast<sqlite3_file *>(shim + 1);
    shim->path[0] = 0;
    if (name)
        std::strncpy(shim->path, name, sizeof shim->path - 1);
    shim->path[sizeof shim->path - 1] = 0;
    // SQLite closes a file whose pMethods is set even after a failed open, so it stays null until
    // the base layer has succeeded.
    f->pMethods = nullptr;
    if ((flags & SQLITE_OPEN_READWRITE) && readOnly(name)) {
        // what the default layer falls back to when the folder refuses
        // writes: an existing file read-only, a missing one not at all
        int exists = 0;
        if (s_base->xAccess(s_base, name, SQLITE_ACCESS_EXISTS, &exists) != SQLITE_OK || !exists)
            return SQLITE_CANTOPEN;
        // SQLITE_OPEN_CREATE goes too, as SQLite allows it only together with READWRITE. The file
        // type bits stay: 0x106 (main database, read-write, create) becomes 0x101.
        flags = (flags & ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) | SQLITE_OPEN_READONLY;
    }
    const int rc = s_base->xOpen(s_base, name, shim->real, flags, outFlags);
    // methods of the same version as the default layer's file
    f->pMethods = rc == SQLITE_OK && shim->real->pMethods ? &s_methods : nullptr;
    // SQLite sees only the shim's null pMethods and will not call xClose, so a base file left with
    // methods is closed here.
    if (rc != SQLITE_OK && shim->real->pMethods)
        shim->real->pMethods->xClose(shim->real);
    return rc;
}

int xDelete(sqlite3_vfs *, const char *name, int syncDir)
{
    if (readOnly(name))
        return SQLITE_IOERR_DELETE;
    return s_base->xDelete(s_base, name, syncDir);
}
int xAccess(sqlite3_vfs *, const char *name, int flags, int *out)
{
    const int rc = s_base->xAccess(s_base, name, flags, out);
    // Only the question about write access is changed; a test for existence keeps the true answer.
    if (rc == SQLITE_OK && flags == SQLITE_ACCESS_READWRITE && readOnly(name))
        *out = 0;
    return rc;
}
int xFullPathname(sqlite3_vfs *, const char *name, int n, char *out)
{
    // The base methods get s_base and not this layer, since they may read fields of their own vfs.
    return s_base->xFullPathname(s_base, name, n, out);
}
void *xDlOpen(sqlite3_vfs *, const char *name) { return s_base->xDlOpen(s_base, name); }
void xDlError(sqlite3_vfs *, int n, char *out) { s_base->xDlError(s_base, n, out); }
void (*xDlSym(sqlite3_vfs *, void *h, const char *sym))(void) { return s_base->xDlSym(s_base, h, sym); }
void xDlClose(sqlite3_vfs *, void *h) { s_base->xDlClose(s_base, h); }
int xRandomness(sqlite3_vfs *, int n, char *out) { return s_base->xRandomness(s_base, n, out); }
int xSleep(sqlite3_vfs *, int us) { return s_base->xSleep(s_base, us); }
int xCurrentTime(sqlite3_vfs *, double *out) { return s_base->xCurrentTime(s_base, out); }
int xGetLastError(sqlite3_vfs *, int n, char *out) { return s_base->xGetLastError(s_base, n, out); }
int xCurrentTimeInt64(sqlite3_vfs *, sqlite3_int64 *out) { return s_base->xCurrentTimeInt64(s_base, out); }

} // namespace

void FullDiskVfs::install()
{
    // Held until the registration is done, so a second caller cannot return before the layer is in
    // place.
    static QMutex once;
    QMutexLocker lock(&once);
    if (s_base)
        return;
    sqlite3_initialize();
    // Must come before the registration: afterwards the lookup returns this layer, which would
    // then call itself without end.
    s_base = sqlite3_vfs_find(nullptr);
    s_methods = sqlite3_io_methods{};
    s_methods.iVersion = 3;
    s_methods.xClose = xClose;
    s_methods.xRead = xRead;
    s_methods.xWrite = xWrite;
    s_methods.xTruncate = xTruncate;
    s_methods.xSync = xSync;
    s_methods.xFileSize = xFileSize;
    s_methods.xLock = xLock;
    s_methods.xUnlock = xUnlock;
    s_methods.xCheckReservedLock = xCheckReservedLock;
    s_methods.xFileControl = xFileControl;
    s_methods.xSectorSize = xSectorSize;
    s_methods.xDeviceCharacteristics = xDeviceCharacteristics;
    s_methods.xShmMap = xShmMap;
    s_methods.xShmLock = xShmLock;
    s_methods.xShmBarrier = xShmBarrier;
    s_methods.xShmUnmap = xShmUnmap;
    s_methods.xFetch = xFetch;
    s_methods.xUnfetch = xUnfetch;
    s_vfs = sqlite3_vfs{};
    // Version 2 ends at xCurrentTimeInt64, so SQLite does not look for the system call members of
    // version 3.
    s_vfs.iVersion = 2;
    s_vfs.szOsFile = int(sizeof(ShimFile)) + s_base->szOsFile;
    s_vfs.mxPathname = s_base->mxPathname;
    s_vfs.zName = kName;
    s_vfs.xOpen = xOpen;
    s_vfs.xDelete = xDelete;
    s_vfs.xAccess = xAccess;
    s_vfs.xFullPathname = xFullPathname;
    s_vfs.xDlOpen = xDlOpen;
    s_vfs.xDlError = xDlError;
    s_vfs.xDlSym = xDlSym;
    s_vfs.xDlClose = xDlClose;
    s_vfs.xRandomness = xRandomness;
    s_vfs.xSleep = xSleep;
    s_vfs.xCurrentTime = xCurrentTime;
    s_vfs.xGetLastError = xGetLastError;
    s_vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    sqlite3_vfs_register(&s_vfs, 1);
}

bool FullDiskVfs::isDefault()
{
    sqlite3_vfs *v = sqlite3_vfs_find(nullptr);
    return v && std::strcmp(v->zName, kName) == 0;
}

void FullDiskVfs::setFull(const QString &fileText)
{
    install();
    {
        QMutexLocker lock(&s_textLock);
        s_fileText = fileText.toUtf8();
    }
    // Count and text are set before the flag, so a write refused by this call's flag is matched
    // against the new text and counted from zero.
    s_refused = 0;
    s_full = true;
}

// Leaves the count alone, so refusedWrites() can still be read once there is space again.
void FullDiskVfs::setSpace() { s_full = false; }

void FullDiskVfs::setReadOnly(const QString &fileText)
{
    install();
    {
        QMutexLocker lock(&s_textLock);
        s_readOnlyText = fileText.toUtf8();
    }
    s_readOnly = true;
}

void FullDiskVfs::setWritable() { s_readOnly = false; }

bool FullDiskVfs::full() { return s_full.load(); }

int FullDiskVfs::refusedWrites() { return s_refused.load(); }

// An empty text ends the counting here, whereas for setFull and setReadOnly it means every file.
void FullDiskVfs::countSyncs(const QString &fileText)
{
    install();
    QMutexLocker lock(&s_textLock);
    s_syncText = fileText.toUtf8();
    // Reset under the lock that xSync counts under, so no sync matched against the old text lands
    // in the new count.
    s_syncs = 0;
}

int FullDiskVfs::syncs() { return s_syncs.load(); }

} // namespace testsupport
