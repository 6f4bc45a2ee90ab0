// CSV files written to the removable memory card by the record screens:
// GBK text without byte-order mark, a line feed after every line, written
// under a temporary name and renamed, then "sync" through the board runner.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace memcard {

// Mount point of the memory card on the board (mapped through board::path).
extern const char *const CARD_FOLDER;

enum class CsvResult {
    Written, // file in place and synced
    NoCard, // the card folder does not exist: nothing written
    WriteFailed, // the file could not be created or written: nothing left behind
};

// One field as it goes into a line: a text holding ",", a double quote, CR or
// LF is enclosed in double quotes with inner quotes doubled; a text that comes
// from outside (card number, VIN, batch id) and begins with "=", "+", "-" or
// "@" gets a leading "'" so that a spreadsheet shows it instead of running it.
QString csvField(const QString &text, bool fromOutside = false);

// True when the card folder exists.
bool cardPresent();

// Full path of <card>/<prefix><yyyyMMdd_hhmmss>.csv for the given local time.
QString csvPath(const QString &prefix, const QDateTime &stamp);

// Writes the lines (each already joined from csvField texts) to
// csvPath(prefix, stamp), replacing a file or link of that name; a link is
// replaced, never followed. On success runs "sync" once. *writtenPath, when
// given, receives the file's path.
CsvResult writeCsv(const QString &prefix, const QDateTime &stamp, const QStringList &lines,
                   QString *writtenPath = nullptr);

// Test seam: every write after this fails as a full or broken card would
// (tests run as root, where permissions cannot make a write fail).
void setFailWritesForTest(bool fail);

} // namespace memcard
