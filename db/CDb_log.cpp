// The event log: callers only append to a bounded in-memory queue; the log
// thread drains it into the five log tables of log.db, keeps the file under
// its size bound (oldest rows first) and purges rows older than 15 days
// daily.
#include "CDb.h"

#include "DbWriteHealth.h"
#include "runtime/Clock.h"
#include "runtime/My_Timestamp.h"
#include "runtime/WakeEvent.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QVector>
#include <cstdio>

QQueue<LogDataQueue> CDb::logDataQ;
bool CDb::isLogDBNotOK = false;

namespace {

std::atomic<tcu::WakeEvent *> s_logThreadWake{nullptr};
std::atomic<bool> s_logWriterPaced{false};
std::atomic<qint64> s_maxBytes{CDb::LOG_DB_MAX_BYTES};
std::atomic<qint64> s_trimmed{0};
std::atomic<qint64> s_batches{0};

// Console echo of drained rows, under logRWLocker.
qint64 s_echoSecond = -1;
int s_echoed = 0;
int s_notEchoed = 0;

const char *const kLogTables[] = {"Platform", "Pile", "Gun", "BMS", "Other"};

// The constant spelling of a log table, or nullptr; only these reach a statement.
const char *logTableName(const QString &table)
{
    for (const char *name : kLogTables)
        if (table == QLatin1String(name))
            return name;
    return nullptr;
}

QString localTimeText(qint64 epoch)
{
    return QDateTime::fromSecsSinceEpoch(epoch, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void consoleLine(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Runs one delete on a log table in a transaction; commit on success.
bool deleteRows(const char *table, const qint64 *before)
{
    DbSession s(CDb::LogDb);
    if (!s.isOpen() || !s.begin())
        return false;
    QSqlQuery q(s.db());
    bool ok;
    if (before) {
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE Timestamp < ?").arg(QLatin1String(table)));
        q.addBindValue(*before);
        ok = q.exec();
    } else {
        ok = q.exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    }
    q.finish();
    if (ok)
        ok = s.commit();
    else
        s.rollback();
    return ok;
}

// Bytes the rows of the log database take (free pages not counted).
qint64 usedBytes(QSqlDatabase db)
{
    QSqlQuery q(db);
    qint64 v[3] = {};
    const char *pragmas[] = {"PRAGMA page_count", "PRAGMA freelist_count", "PRAGMA page_size"};
    for (int i = 0; i < 3; ++i) {
        if (!q.exec(QLatin1String(pragmas[i])) || !q.next())
            return -1;
        v[i] = q.value(0).toLongLong();
    }
    return (v[0] - v[1]) * v[2];
}

// Deletes the oldest rows of the five tables, by their time, until about a
// quarter of the bound is free; the number deleted.
qint64 trimToBound(DbSession &s)
{
    const qint64 bound = s_maxBytes.load();
    const qint64 used = usedBytes(s.db());
    if (bound <= 0 || used <= bound)
        return 0;
    QSqlQuery q(s.db());
    const QString all = QStringLiteral("SELECT Timestamp FROM Platform UNION ALL SELECT Timestamp FROM Pile "
                                       "UNION ALL SELECT Timestamp FROM Gun UNION ALL SELECT Timestamp FROM BMS "
                                       "UNION ALL SELECT Timestamp FROM Other");
    if (!q.exec(QStringLiteral("SELECT count(*) FROM (%1)").arg(all)) || !q.next())
        return 0;
    const qint64 rows = q.value(0).toLongLong();
    const qint64 keep = rows * (bound - bound / 4) / used;
    if (rows <= 0 || keep >= rows)
        return 0;
    // the time below which the rows go
    q.prepare(QStringLiteral("SELECT Timestamp FROM (%1) ORDER BY Timestamp LIMIT 1 OFFSET ?").arg(all));
    q.addBindValue(rows - keep);
    if (!q.exec() || !q.next())
        return 0;
    const qint64 cutoff = q.value(0).toLongLong();
    q.finish();
    if (!s.begin())
        return 0;
    qint64 deleted = 0;
    // the rows of the cut-off second go too when the older ones are not enough
    for (const char *op : {"<", "="}) {
        if (deleted >= rows - keep)
            break;
        for (const char *table : kLogTables) {
            q.prepare(
                QStringLiteral("DELETE FROM %1 WHERE Timestamp %2 ?").arg(QLatin1String(table), QLatin1String(op)));
            q.addBindValue(cutoff);
            if (!q.exec()) {
                s.rollback();
                return 0;
            }
            deleted += q.numRowsAffected();
        }
    }
    if (!s.commit())
        return 0;
    s_trimmed += deleted;
    consoleLine(QStringLiteral("[Trim Log]: %1 rows before %2 (the log database holds %3 bytes at most)")
                    .arg(deleted)
                    .arg(localTimeText(cutoff))
                    .arg(bound));
    return deleted;
}

// The drained row on the console, unless this second had its share.
void echo(const QString &time, const LogDataQueue &entry)
{
    const qint64 second = tcu::monoMs() / 1000;
    if (second != s_echoSecond) {
        if (s_notEchoed > 0)
            consoleLine(QStringLiteral("[Log]: %1 more rows in the log database, not shown").arg(s_notEchoed));
        s_echoSecond = second;
        s_echoed = 0;
        s_notEchoed = 0;
    }
    if (s_echoed >= CDb::LOG_ECHO_PER_SEC) {
        ++s_notEchoed;
        return;
    }
    ++s_echoed;
    std::printf("%s %s -- %s \n", time.toUtf8().constData(), entry.KeyName.toUtf8().constData(),
                entry.KeyVal.toUtf8().constData());
}

} // namespace

void CDb::setLogDbMaxBytes(qint64 bytes) { s_maxBytes = bytes > 0 ? bytes : LOG_DB_MAX_BYTES; }

qint64 CDb::logRowsTrimmed() { return s_trimmed.load(); }

qint64 CDb::logBatchesWritten() { return s_batches.load(); }

void CDb::setLogThreadWake(tcu::WakeEvent *wake) { s_logThreadWake.store(wake); }

void CDb::unsetLogThreadWake(tcu::WakeEvent *wake) { s_logThreadWake.compare_exchange_strong(wake, nullptr); }

void CDb::setLogWriterPaced(bool paced) { s_logWriterPaced.store(paced); }

void CDb::wakeLogThread()
{
    if (tcu::WakeEvent *w = s_logThreadWake.load())
        w->post();
}

bool CDb::isLogTable(const QString &table) { return logTableName(table) != nullptr; }

bool CDb::EnqueueLogData(const QString &table, int level, const QString &section, const QString &keyName,
                         const QString &keyVal)
{
    if (!isLogTable(table) || level < 0 || keyName.isEmpty() || keyVal.isEmpty())
        return false;
    LogDataQueue entry;
    entry.table = table;
    entry.LogLevel = level;
    entry.Section = section;
    entry.KeyName = keyName;
    entry.KeyVal = keyVal;
    bool announceDrop = false;
    bool wake = false;
    {
        QMutexLocker lock(&logEnqLocker);
        if (logDataQ.size() < LOG_QUEUE_MAX) {
            entry.Timestamp = My_Timestamp().Get_MY_timestamp(0, nullptr);
            // the first entry starts the thread's gathering; a full batch ends it
            wake = (logDataQ.isEmpty() && !s_logWriterPaced.load()) || logDataQ.size() + 1 == LOG_BATCH_ROWS;
            logDataQ.enqueue(entry);
            isLogDBNotOK = false;
        } else if (!isLogDBNotOK) {
            isLogDBNotOK = true;
            announceDrop = true;
        }
    }
    if (wake)
        wakeLogThread();
    // Written outside the queue lock: nothing else is done while it is held.
    if (announceDrop)
        consoleLine(QStringLiteral("logDB data Quantity overload:table: %1,KeyName: %2,KeyVal: %3.")
                        .arg(table, keyName, keyVal));
    return true;
}

int CDb::logQueueCount()
{
    QMutexLocker lock(&logEnqLocker);
    return logDataQ.size();
}

bool CDb::DequeueLogDataAndInsertLogDb()
{
    QMutexLocker rw(&logRWLocker);
    const int waiting = logQueueCount();
    if (waiting == 0)
        return true;
    DbSession s(LogDb);
    if (!s.isOpen())
        return false;
    // The entries waiting at the start, written in one transaction: one write
    // of the file for the lot. Entries queued from here on wait for the next.
    QVector<LogDataQueue> batch;
    {
        QMutexLocker lock(&logEnqLocker);
        const int n = qMin(waiting, logDataQ.size());
        batch.reserve(n);
        for (int i = 0; i < n; ++i)
            batch.append(logDataQ.dequeue());
    }
    // Back to the head of the queue, in their order, to be written later.
    const auto putBack = [&batch](int from) {
        QMutexLocker lock(&logEnqLocker);
        for (int i = batch.size() - 1; i >= from; --i)
            logDataQ.prepend(batch[i]);
    };
    if (!s.begin()) {
        putBack(0);
        return false;
    }
    QVector<QString> times(batch.size());
    int failedAt = -1;
    for (int i = 0; i < batch.size(); ++i) {
        const LogDataQueue &entry = batch[i];
        const char *table = logTableName(entry.table);
        if (!table)
            continue;
        times[i] = localTimeText(entry.Timestamp);
        QSqlQuery *q = s.prepared(QStringLiteral("INSERT INTO %1 (id, Timestamp, Time, LogLevel, Section, KeyName, "
                                                 "KeyVal) VALUES (NULL, ?, ?, ?, ?, ?, ?)")
                                      .arg(QLatin1String(table)));
        if (q) {
            q->addBindValue(qlonglong(entry.Timestamp));
            q->addBindValue(times[i]);
            q->addBindValue(entry.LogLevel);
            q->addBindValue(entry.Section);
            q->addBindValue(entry.KeyName);
            q->addBindValue(entry.KeyVal);
        }
        if (q && q->exec())
            continue;
        if (q && s.diskFault()) {
            // the disk is full: the whole batch waits at the head with the rest
            dbhealth::writeFailed(LogDb, q->lastError().text());
            s.rollback();
            putBack(0);
            return false;
        }
        // The statement's own fault: that entry is lost, the ones before it
        // are written and the ones behind it wait for the next drain.
        failedAt = i;
        break;
    }
    if (!s.commit()) {
        dbhealth::writeFailed(LogDb, s.commitError());
        putBack(0);
        return false;
    }
    const int written = failedAt < 0 ? batch.size() : failedAt;
    for (int i = 0; i < written; ++i)
        if (!times[i].isEmpty())
            echo(times[i], batch[i]);
    std::fflush(stdout);
    ++s_batches;
    if (failedAt >= 0) {
        putBack(failedAt + 1);
        return false;
    }
    dbhealth::writeSucceeded(LogDb);
    trimToBound(s);
    return true;
}

bool CDb::DeleteLogDbBefore(const QString &table, qint64 before)
{
    const char *name = logTableName(table);
    if (!name)
        return false;
    QMutexLocker lock(&logRWLocker);
    const bool ok = deleteRows(name, &before);
    consoleLine(QStringLiteral("[Time]:") + localTimeText(tcu::nowSecs()));
    consoleLine(QStringLiteral("[Delete Log]:") + table);
    consoleLine(QStringLiteral("[TimeStamp Before]:") + QString::number(before));
    return ok;
}

bool CDb::DeleLogDb(const QString &table)
{
    const char *name = logTableName(table);
    if (!name)
        return false;
    QMutexLocker lock(&logRWLocker);
    const bool ok = deleteRows(name, nullptr);
    consoleLine(QStringLiteral("[Time]:") + localTimeText(tcu::nowSecs()));
    consoleLine(QStringLiteral("[Delete Log]:") + table);
    return ok;
}

bool CDb::DeleAllLogDb()
{
    bool ok = true;
    for (const char *table : {"Platform", "Pile", "BMS", "Gun", "Other"})
        ok = DeleLogDb(QLatin1String(table)) && ok;
    // Compacted all the same; a table that kept its rows fails the whole.
    return VacucmLogDb() && ok;
}

bool CDb::VacucmLogDb()
{
    QMutexLocker lock(&logRWLocker);
    consoleLine(QStringLiteral("[Time]:") + localTimeText(tcu::nowSecs()));
    consoleLine(QStringLiteral("[VACUCM LogDb]"));
    DbSession s(LogDb);
    if (!s.isOpen())
        return false;
    QSqlQuery q(s.db());
    return q.exec(QStringLiteral("VACUUM"));
}

bool CDb::PurgeLogDb()
{
    const qint64 before = tcu::nowSecs() - LOG_KEEP_SECS;
    for (const char *table : kLogTables)
        DeleteLogDbBefore(QLatin1String(table), before);
    return VacucmLogDb();
}
