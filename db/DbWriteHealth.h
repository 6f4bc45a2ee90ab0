// Whether the writes of a database family succeed. A full disk makes every
// write fail, often for minutes: the family's first failure after a success
// writes one log line (and raises the MemoryExhaustion security event, once
// for all families), the first success after failures writes one more; the
// failures in between write nothing. Callers hold what could not be stored
// and write it when writes succeed again. A first failure also checks the
// folder (checkFolder): files that refuse writes are named instead of a
// full disk.
#pragma once

#include <QString>
#include <QStringList>

class CDbFamily;

namespace dbhealth {

// Any thread, also under the family's lock (only the log queue and the
// security-event buffer are taken).
void writeFailed(const CDbFamily &family, const QString &error = QString());
void writeSucceeded(const CDbFamily &family);
bool failing(const CDbFamily &family);
// Families whose writes fail now.
int failingFamilies();

// Checks that the database folder takes writes (DbWriteCheck.h) and says
// which files refuse them: one console and log line per file, and the
// DatabaseWritesRefused security event naming them; at start-up (no family
// lock held) also a row of the security log when that file takes writes.
// The same refusals are told once until writes succeed again. The lines
// told (empty when every file takes writes or nothing new refuses);
// refusing tells whether any file refuses writes now.
QStringList checkFolder(bool atStart, bool *refusing = nullptr);

} // namespace dbhealth
