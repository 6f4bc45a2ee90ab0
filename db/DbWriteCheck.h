// Whether the database folder takes writes. A folder that refuses them (a
// file system mounted read-only after errors, a wrong owner after an update)
// goes unnoticed while the station writes through the files it holds open;
// after a restart SQLite opens the files read-only and every write fails.
// The check opens each family's file and write-ahead log for writing through
// SQLite's own file layer, as a connection does, and makes and removes a
// file in the folder; it changes nothing else.
#pragma once

#include <QList>
#include <QString>

namespace dbwrite {

struct Refusal {
    QString path; // "../db/<file>", or "../db/" for the folder
    QString why;
};

// The folder and the family files that refuse writes now; empty when all
// take them. Any thread, also under a family lock (no lock is taken).
QList<Refusal> refusals();

// "file (why), ..." of the refusals, file names without the folder, cut to
// maxChars whole characters (the protocols' techInfo holds 255).
QString summary(const QList<Refusal> &refusals, int maxChars = 255);

} // namespace dbwrite
