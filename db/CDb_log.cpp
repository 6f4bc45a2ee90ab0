// The event log: callers only append to a bounded in-memory queue; the log
// thread drains it into the five log tables of log.db and purges them daily.
#include "CDb.h"

#include "runtime/Clock.h"
#include "runtime/My_Timestamp.h"
#include "runtime/WakeEvent.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>
#include <cstdio>

QQueue<LogDataQueue> CDb::logDataQ;
bool CDb::isLogDBNotOK = false;

namespace {

std::atomic<tcu::WakeEvent *> s_logThreadWake{nullptr};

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

} // namespace

void CDb::setLogThreadWake(tcu::WakeEvent *wake)
{
    s_logThreadWake.store(wake);
}

void CDb::unsetLogThreadWake(tcu::WakeEvent *wake)
{
    s_logThreadWake.compare_exchange_strong(wake, nullptr);
}

void CDb::wakeLogThread()
{
    if (tcu::WakeEvent *w = s_logThreadWake.load())
        w->post();
}

bool CDb::isLogTable(const QString &table)
{
    return logTableName(table) != nullptr;
}

bool CDb::EnqueueLogData(const QString &table, int level, const QString &section,
                         const QString &keyName, const QString &keyVal)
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
    bool first = false;
    {
        QMutexLocker lock(&logEnqLocker);
        if (logDataQ.size() < LOG_QUEUE_MAX) {
            entry.Timestamp = My_Timestamp().Get_MY_timestamp(0, nullptr);
            first = logDataQ.isEmpty();
            logDataQ.enqueue(entry);
            isLogDBNotOK = false;
        } else if (!isLogDBNotOK) {
            isLogDBNotOK = true;
            announceDrop = true;
        }
    }
    if (first)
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
    QSqlQuery q(s.db());
    for (int i = 0; i < waiting; ++i) {
        LogDataQueue entry;
        {
            QMutexLocker lock(&logEnqLocker);
            if (logDataQ.isEmpty())
                break;
            entry = logDataQ.dequeue();
        }
        const char *table = logTableName(entry.table);
        if (!table)
            continue;
        const QString time = localTimeText(entry.Timestamp);
        q.prepare(QStringLiteral("INSERT INTO %1 (id, Timestamp, Time, LogLevel, Section, KeyName, KeyVal) "
                                 "VALUES (NULL, ?, ?, ?, ?, ?, ?)").arg(QLatin1String(table)));
        q.addBindValue(qlonglong(entry.Timestamp));
        q.addBindValue(time);
        q.addBindValue(entry.LogLevel);
        q.addBindValue(entry.Section);
        q.addBindValue(entry.KeyName);
        q.addBindValue(entry.KeyVal);
        std::printf("%s %s -- %s \n", time.toUtf8().constData(), entry.KeyName.toUtf8().constData(),
                    entry.KeyVal.toUtf8().constData());
        if (!q.exec())
            return false;
        tcu::sleepMs(10);
    }
    std::fflush(stdout);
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
