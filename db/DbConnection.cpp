#include "DbConnection.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <cstdio>
#include <sqlite3.h>

namespace {

// Connections made by this thread; removed when the thread ends so that a
// later thread with a reused id starts with a fresh connection of its own.
struct ThreadConnections {
    QStringList names;
    ~ThreadConnections()
    {
        for (const QString &name : names)
            QSqlDatabase::removeDatabase(name);
    }
};

thread_local ThreadConnections t_connections;

// The per-connection settings of a family, run after each open.
void configure(QSqlDatabase &db, const CDbFamily &family)
{
    // A committed row is in the WAL; folding it into the file is left to
    // SQLite's automatic checkpoints, so closing after each operation does
    // not write and sync the file again.
    if (family.closing() == CDbFamily::Close::KeepLog) {
        const QVariant handle = db.driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
            if (sqlite3 *h = *static_cast<sqlite3 *const *>(handle.data()))
                sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        }
    }
    QSqlQuery q(db);
    q.exec(family.durability() == CDbFamily::Durability::Full ? QStringLiteral("PRAGMA synchronous=FULL")
                                                              : QStringLiteral("PRAGMA synchronous=NORMAL"));
}

QMutex g_reportLock;
QSet<QString> g_reported;

// One console line per family and process.
void reportOnce(const char *family, const QString &what)
{
    {
        QMutexLocker lock(&g_reportLock);
        if (g_reported.contains(QLatin1String(family)))
            return;
        g_reported.insert(QLatin1String(family));
    }
    std::printf("%s: %s\n", family, what.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

QString CDbFamily::path() const
{
    return QStringLiteral("../db/") + QLatin1String(m_file);
}

QString CDbFamily::connectionName() const
{
    return QLatin1String(m_connection) + QLatin1Char('_')
           + QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

QSqlDatabase CDbFamily::connection() const
{
    const QString name = connectionName();
    if (QSqlDatabase::contains(name))
        return QSqlDatabase::database(name, false);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path());
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    t_connections.names.append(name);
    return db;
}

bool CDbFamily::useWriteAheadLog() const
{
    QSqlDatabase db = connection();
    if (db.isOpen())
        db.close();
    if (!db.open()) {
        reportOnce(m_connection, QStringLiteral("cannot open %1 to set its journal mode").arg(path()));
        return false;
    }
    QString mode;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next())
            mode = q.value(0).toString().toLower();
        q.finish();
        if (mode == QLatin1String("wal"))
            q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    db.close();
    if (mode != QLatin1String("wal")) {
        reportOnce(m_connection, QStringLiteral("%1 stays in journal mode \"%2\" (cannot switch to WAL)")
                                     .arg(path(), mode.isEmpty() ? QStringLiteral("unknown") : mode));
        return false;
    }
    return true;
}

DbSession::DbSession(const CDbFamily &family, bool reopen)
    : m_db(family.connection())
{
    if (reopen && m_db.isOpen())
        m_db.close();
    if (m_db.isOpen()) {
        m_open = true;
    } else if (m_db.open()) {
        m_open = true;
        configure(m_db, family);
    }
}

DbSession::~DbSession()
{
    if (m_inTransaction)
        m_db.rollback();
    if (m_open)
        m_db.close();
}

bool DbSession::begin()
{
    if (!m_open || m_inTransaction)
        return false;
    m_inTransaction = m_db.transaction();
    return m_inTransaction;
}

bool DbSession::commit()
{
    if (!m_inTransaction)
        return false;
    m_inTransaction = false;
    if (m_db.commit())
        return true;
    m_db.rollback();
    return false;
}

void DbSession::rollback()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    m_db.rollback();
}
