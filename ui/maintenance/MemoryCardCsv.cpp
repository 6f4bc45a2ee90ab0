/*
 * Stores record lines as a CSV file on the memory card. A caller builds each line from csvField
 * texts; writeCsv then checks for the card, encodes the lines in memory, writes them to a
 * dot-prefixed temporary file in the card folder and renames that to the csvPath name. An early
 * return leaves the target name untouched.
 */
#include "MemoryCardCsv.h"

#include "board/BoardPaths.h"
#include "board/CommandRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTextCodec>

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace memcard {

const char *const CARD_FOLDER = "/run/media/mmcblk1p1";

namespace {
std::atomic<bool> s_failWrites{false};

QString cardFolder() { return board::path(QString::fromLatin1(CARD_FOLDER)); }
} // namespace

QString csvField(const QString &text, bool fromOutside)
{
    // The apostrophe goes in before the quoting test, so it ends up inside the quotes: =1,2 from
    // outside becomes '=1,2 and then "'=1,2".
    QString out = text;
    if (fromOutside && !out.isEmpty()) {
        const QChar first = out.at(0);
        if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
            || first == QLatin1Char('@'))
            out.prepend(QLatin1Char('\''));
    }
    if (out.contains(QLatin1Char(',')) || out.contains(QLatin1Char('"')) || out.contains(QLatin1Char('\r'))
        || out.contains(QLatin1Char('\n'))) {
        // Inner quotes are doubled before the enclosing pair is added, otherwise that pair would
        // be doubled too: a"b becomes "a""b".
        out.replace(QLatin1String("\""), QLatin1String("\"\""));
        out = QLatin1Char('"') + out + QLatin1Char('"');
    }
    return out;
}

bool cardPresent() { return QFileInfo(cardFolder()).isDir(); }

QString csvPath(const QString &prefix, const QDateTime &stamp)
{
    // The name is exact to the second, so two exports with one prefix in the same second share a
    // file and the later one wins.
    return cardFolder() + QLatin1Char('/') + prefix + stamp.toString(QStringLiteral("yyyyMMdd_hhmmss"))
           + QStringLiteral(".csv");
}

CsvResult writeCsv(const QString &prefix, const QDateTime &stamp, const QStringList &lines, QString *writtenPath)
{
    if (!cardPresent())
        return CsvResult::NoCard;

    // Looked up before any file is created, so a missing codec leaves the card as it was.
    QTextCodec *gbk = QTextCodec::codecForName("GBK");
    if (!gbk)
        return CsvResult::WriteFailed;
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += gbk->fromUnicode(line); // QTextCodec::fromUnicode writes no byte-order mark
        bytes += '\n';
    }

    const QString target = csvPath(prefix, stamp);
    // The temporary file sits in the card folder because rename() cannot move a file across file
    // systems.
    QTemporaryFile tmp(cardFolder() + QLatin1Char('/') + QStringLiteral(".") + prefix + QStringLiteral("XXXXXX.tmp"));
    tmp.setAutoRemove(true);
    if (!tmp.open())
        return CsvResult::WriteFailed;
    // flush() hands Qt's buffer to the kernel and fsync() then pushes it to the card; both come
    // before the rename so that the final name does not appear ahead of its data.
    const bool written =
        !s_failWrites.load() && tmp.write(bytes) == bytes.size() && tmp.flush() && ::fsync(tmp.handle()) == 0;
    if (!written)
        return CsvResult::WriteFailed; // the temporary file is removed with tmp
    // QTemporaryFile creates its file for the owner alone; this lets other accounts read the
    // export.
    tmp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                       | QFileDevice::ReadOther);
    tmp.close();
    // rename() replaces whatever holds the name (a planted link included)
    // without following it, and the file appears whole or not at all.
    if (std::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return CsvResult::WriteFailed;
    // Switched off only after the rename, so a failed rename still removes the temporary file.
    tmp.setAutoRemove(false);

    board::run(QStringLiteral("sync"));
    if (writtenPath)
        *writtenPath = target;
    return CsvResult::Written;
}

void setFailWritesForTest(bool fail) { s_failWrites.store(fail); }

} // namespace memcard
