// A database file that SQLite cannot read as a database (cut short, or
// overwritten) would make every write of its family fail for good. At start,
// before anything opens it, such a file is moved aside with its -wal, -shm and
// -journal (a leftover log would otherwise be played into the new file; see
// runtime/FileSetAside.h), so the set-up makes it anew. Nothing is ever
// deleted: the old file stays for whoever wants to recover from it.
#pragma once

#include <QString>
#include <QtGlobal>

namespace dbfile {

enum class Check {
    Sound, // readable, missing or not openable for another reason: left alone
    SetAside, // damaged and moved aside
    LeftDamaged, // damaged, but it could not be moved
};

struct Outcome {
    Check check = Check::Sound;
    QString reason; // SQLite's text for the damage
    QString movedTo; // the new name of the file (SetAside)
    QString error; // why it could not be moved (LeftDamaged)
};

// Looks at the file read-only (nothing of it, its log or its journal is
// changed by the look) and sets it aside when SQLite reports it as not a
// database or as corrupt. nowMs names the set-aside copy (local time).
Outcome setAsideIfDamaged(const QString &path, qint64 nowMs);

} // namespace dbfile
