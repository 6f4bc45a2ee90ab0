// Security log (bounded to 300,000 rows) and the log exports for the central
// system's log requests: the diagnostics export of the five event-log tables
// and the security export, both as files under "../log/".
#include "CDb.h"

#include "records/Constants.h"
#include "runtime/My_Timestamp.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

namespace {

// The longest prefix of text whose UTF-8 form fits in maxBytes, without
// splitting a character.
QByteArray utf8Prefix(const QString &text, int maxBytes)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes)
        return bytes;
    // The text is longer than maxBytes here, so at(n) is a valid index. Byte n is the first to be
    // cut, and n steps back while that is a continuation byte: with maxBytes 50 and a three-byte
    // character starting at byte 49, n goes from 50 to 49 and the character is dropped whole.
    int n = maxBytes;
    while (n > 0 && (uchar(bytes.at(n)) & 0xC0) == 0x80)
        --n;
    bytes.truncate(n);
    return bytes;
}

QString logFolder() { return QStringLiteral(LOG_PATH); }

// Security times are compared in one form, "yyyy-MM-dd hh:mm:ss" in UTC, so a
// bound in ISO form ("T", "Z", fractions, an offset) matches the stored rows
// of its own day.
QString securityBound(const QString &text)
{
    QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!dt.isValid()) {
        QString s = text.trimmed().left(19);
        s.replace(QLatin1Char('T'), QLatin1Char(' '));
        return s;
    }
    if (dt.timeSpec() == Qt::LocalTime)
        dt.setTimeSpec(Qt::UTC); // no zone given: already the stored form's time
    // "2024-05-01T10:00:00+02:00" becomes "2024-05-01 08:00:00". With fixed width and the largest
    // unit first, text order equals time order, which the export's BETWEEN relies on.
    return dt.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// A diagnostics bound as epoch seconds, like the log rows' Timestamp: the
// instant its text names with its zone applied (no zone: UTC), whatever the
// station's own zone is.
uint32_t diagnosticsBound(const QByteArray &text, int offsetMinutes)
{
    const QString trimmed = QString::fromUtf8(text).trimmed();
    QDateTime dt = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!dt.isValid())
        return My_Timestamp().Get_MY_timestamp(offsetMinutes, text.constData());
    // setTimeSpec keeps the clock reading and changes just its zone, so 10:00 without a zone
    // becomes 10:00 UTC instead of being converted.
    if (dt.timeSpec() == Qt::LocalTime)
        dt.setTimeSpec(Qt::UTC);
    // An offset of 60 adds 3600 seconds. The sum is formed in 64 bits and then narrowed; the
    // default upper bound, 2060-01-01, is 2840140800, which fits uint32_t but not a signed 32-bit
    // integer.
    return uint32_t(dt.toSecsSinceEpoch() + qint64(offsetMinutes) * 60);
}

} // namespace

bool CDb::isSafeExportName(const QString &fileName)
{
    // ".." is refused anywhere in the name, so "log..txt" is turned down as well.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || fileName.contains(QLatin1String("..")))
        return false;
    for (const QChar c : fileName)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    const QString folder = QDir(logFolder()).absolutePath();
    const QFileInfo target(folder + QLatin1Char('/') + fileName);
    // Opening a link for writing would change the file it points to, so an existing link under
    // this name is refused.
    if (target.isSymLink())
        return false;
    // The '/' after folder matters: without it, a sibling folder whose name merely begins like the
    // log folder's would match the prefix too.
    return QDir::cleanPath(target.absoluteFilePath()).startsWith(folder + QLatin1Char('/'));
}

bool CDb::UpdateSecurityLogDB(const QString &eventName, const QString &time, const QString &techInfo)
{
    QMutexLocker lock(&SecurityLogDb_Locket);
    return _UpdateSecurityLogDB(eventName, time, techInfo);
}

bool CDb::_UpdateSecurityLogDB(const QString &eventName, const QString &time, const QString &techInfo)
{
    DbSession s(SecurityLogDb);
    if (!s.isOpen() || !s.begin())
        return false;
    QSqlQuery q(s.db());
    if (!q.exec(QStringLiteral("select count(id) from SecurityLog")) || !q.next())
        return false;
    // At the limit one row goes and one comes, so the count holds steady. A table already above
    // the limit does not shrink, since a call deletes one id and adds one.
    const qlonglong count = q.value(0).toLongLong();
    // The oldest row makes room for the new one, together or not at all.
    if (count >= SECURITY_LOG_MAX_ROWS
        && !q.exec(QStringLiteral("DELETE FROM SecurityLog where id= (select min(id) from SecurityLog)")))
        return false;
    if (!q.exec(QStringLiteral("select Max(id) from SecurityLog")) || !q.next())
        return false;
    // Max(id) over an empty table is one row holding NULL, so numbering starts at 1. The column
    // has no automatic numbering, so two writers that read the same maximum would store the same
    // id; the mutex held by the caller prevents that.
    const qlonglong id = q.value(0).isNull() ? 1 : q.value(0).toLongLong() + 1;
    q.prepare(QStringLiteral("INSERT INTO SecurityLog (id, EventName, TriggleTime, TechInfo) VALUES (?, ?, ?, ?)"));
    q.addBindValue(id);
    // The limits match the declared column sizes and are counted in UTF-8 bytes, not characters.
    q.addBindValue(QString::fromUtf8(utf8Prefix(eventName, 50)));
    q.addBindValue(QString::fromUtf8(utf8Prefix(time, 32)));
    q.addBindValue(QString::fromUtf8(utf8Prefix(techInfo, 255)));
    if (!q.exec())
        return false;
    q.finish();
    return s.commit();
}

bool CDb::ClearSecurityLogDB()
{
    QMutexLocker lock(&SecurityLogDb_Locket);
    return _ClearSecurityLogDB();
}

bool CDb::_ClearSecurityLogDB()
{
    DbSession s(SecurityLogDb);
    if (!s.isOpen())
        return false;
    const QString sql = QStringLiteral("delete from SecurityLog");
    // Queued before the delete runs, so the entry does not prove that the rows are gone.
    EnqueueLogData(QStringLiteral("Platform"), 0, QStringLiteral("_ClearSecurityLog"), QStringLiteral("sql"),
                   QStringLiteral("[ %1 ]").arg(sql));
    QSqlQuery q(s.db());
    return q.exec(sql);
}

bool CDb::QuerySecurityLogDB(int offsetMinutes, int kind, const QString &fileName, const QString &from,
                             const QString &to)
{
    if (!isSafeExportName(fileName)) {
        std::printf("!!!---export file name refused---!!!\n");
        return false;
    }
    // Held for the whole export. The diagnostics path then takes logRWLocker inside GetLogToFile,
    // so code that needs both must take them in this order or risk a deadlock.
    QMutexLocker lock(&SecurityLogDb_Locket);
    if (kind == 1)
        return _QueryDiagnosticsLogDB(offsetMinutes, fileName, from, to);
    return _QuerySecurityExport(fileName, from, to);
}

bool CDb::_QueryDiagnosticsLogDB(int offsetMinutes, const QString &fileName, const QString &from, const QString &to)
{
    if (!isSafeExportName(fileName))
        return false;
    QDir().mkpath(logFolder());
    const QString target = logFolder() + fileName;
    // GetLogToFile appends, so that five calls can fill one file; an old file left in place would
    // keep its lines ahead of the new ones.
    if (QFileInfo::exists(target) && !QFile::remove(target))
        return false;
    const QByteArray fromText = (from.isEmpty() ? QStringLiteral("2000-01-01T00:00:00Z") : from).toUtf8();
    const QByteArray toText = (to.isEmpty() ? QStringLiteral("2060-01-01T00:00:00Z") : to).toUtf8();
    const uint32_t fromSecs = diagnosticsBound(fromText, offsetMinutes);
    const uint32_t toSecs = diagnosticsBound(toText, offsetMinutes);
    for (const char *table : {"Platform", "Pile", "Gun", "BMS", "Other"}) {
        if (!GetLogToFile(target, QLatin1String(table), fromSecs, toSecs)) {
            // A file missing a section is no export; leave none behind.
            QFile::remove(target);
            return false;
        }
    }
    return true;
}

bool CDb::GetLogToFile(const QString &path, const QString &table, uint32_t from, uint32_t to)
{
    // The table name is pasted into the SQL text below, so this check has to stay ahead of it.
    if (!isLogTable(table))
        return false;
    QMutexLocker lock(&logRWLocker);
    DbSession s(LogDb);
    if (!s.isOpen() || !s.begin())
        return false;
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("SELECT id, Timestamp, Time, LogLevel, Section, KeyName, KeyVal FROM %1 "
                             "WHERE Timestamp BETWEEN ? AND ? ORDER BY id")
                  .arg(table));
    q.addBindValue(qlonglong(from));
    q.addBindValue(qlonglong(to));
    if (!q.exec())
        return false; // the session rolls back and closes
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    QByteArray out = "[LogType]:" + table.toUtf8() + '\n';
    bool written = file.write(out) == out.size();
    while (written && q.next()) {
        const QString line = QDateTime::fromSecsSinceEpoch(q.value(1).toLongLong(), Qt::LocalTime)
                                 .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                             + QStringLiteral(" [LogLevel]:") + q.value(3).toString() + QStringLiteral(" [Section]:")
                             + q.value(4).toString() + QStringLiteral(" [KeyName]:") + q.value(5).toString()
                             + QStringLiteral(" [KeyVal]:") + q.value(6).toString() + QLatin1Char('\n');
        out = line.toUtf8();
        written = file.write(out) == out.size();
    }
    // flush stands first so that it runs even after a failed write; an error that shows up when
    // buffered data goes out also makes the result false.
    written = file.flush() && written;
    file.close();
    q.finish();
    s.commit();
    return written;
}

bool CDb::_QuerySecurityExport(const QString &fileName, const QString &from, const QString &to)
{
    if (!isSafeExportName(fileName))
        return false;
    DbSession s(SecurityLogDb);
    if (!s.isOpen())
        return false;
    const QString lower = securityBound(from.isEmpty() ? QStringLiteral("1900-01-01T00:00:00Z") : from);
    const QString upper = securityBound(to.isEmpty() ? QStringLiteral("2500-01-01T00:00:00Z") : to);
    QSqlQuery q(s.db());
    // The stored time is cut to 19 characters and its 'T' replaced, so "2024-05-01T10:20:30Z"
    // compares as "2024-05-01 10:20:30". Both bounds are included.
    q.prepare(QStringLiteral("SELECT TriggleTime, EventName, TechInfo FROM SecurityLog "
                             "WHERE replace(substr(TriggleTime, 1, 19), 'T', ' ') BETWEEN ? AND ? ORDER BY id"));
    q.addBindValue(lower);
    q.addBindValue(upper);
    const bool ran = q.exec();
    QFile file(logFolder() + fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    if (!ran)
        return false;
    bool written = true;
    while (written && q.next()) {
        const QByteArray line = (q.value(0).toString() + QLatin1Char(',') + q.value(1).toString() + QLatin1Char(',')
                                 + q.value(2).toString())
                                    .toUtf8()
                                + "\r\n";
        written = file.write(line) == line.size();
    }
    return file.flush() && written;
}
