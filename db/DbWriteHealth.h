// Whether the writes of a database family succeed. A full disk makes every
// write fail, often for minutes: the family's first failure after a success
// writes one log line (and raises the MemoryExhaustion security event, once
// for all families), the first success after failures writes one more; the
// failures in between write nothing. Callers hold what could not be stored
// and write it when writes succeed again.
#pragma once

#include <QString>

class CDbFamily;

namespace dbhealth {

// Any thread, also under the family's lock (only the log queue and the
// security-event buffer are taken).
void writeFailed(const CDbFamily &family, const QString &error = QString());
void writeSucceeded(const CDbFamily &family);
bool failing(const CDbFamily &family);
// Families whose writes fail now.
int failingFamilies();

} // namespace dbhealth
