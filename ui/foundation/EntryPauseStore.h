// The state of the wrong-entry locks (WrongEntryLock) kept across a restart,
// so that restarting the station does not end a pause or start the count
// again. One line per lock in "../setting/.entry_pauses": beside the
// settings, in no file a screen, a settings import or a firmware package
// writes. The file is written whole to a temporary file that is synced and
// renamed over it, so a power cut leaves the old file or the new one, never a
// part of one. A line that cannot be read is taken as no lock. GUI thread only.
#pragma once

#include <QString>
#include <QtGlobal>

namespace entrypause {

constexpr char kFile[] = "../setting/.entry_pauses";

struct Stored {
    quint32 tag = 0; // tells one holder's lock from the next (a charge's record id)
    int wrong = 0; // wrong entries in a row
    int pauses = 0; // pauses since the last right entry
    qint64 untilEpochMs = 0; // end of the running pause on the station clock; 0 when none runs
    qint64 pauseMs = 0; // its length
};

// The lock stored under name (letters, digits, "_", "." and "-"); false when
// there is none.
bool load(const QString &name, Stored &out);
// Stores the lock under name, or removes its line with nullptr. False, with
// one log line, when the file could not be written (the lock keeps its state
// in memory).
bool save(const QString &name, const Stored *state);

} // namespace entrypause
