#include "DbConnection.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <atomic>
#include <cstdio>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// The file a connection has open, told apart by device and inode.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool valid = false;
};

FileId fileId(const QString &path)
{
    FileId id;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        id.dev = st.st_dev;
        id.ino = st.st_ino;
        id.valid = true;
    }
    return id;
}

// The SQLite handle under a Qt connection; nullptr when there is none.
sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// The primary result code of the connection's last failed call.
int errorCode(const QSqlDatabase &db)
{
    sqlite3 *connection = sqliteHandle(db);
    return connection ? sqlite3_errcode(connection) & 0xFF : 0;
}

struct OpenState {
    FileId file;
    QHash<QString, QSqlQuery *> statements;
};

// Connections made by this thread; removed when the thread ends so that a
// later thread with a reused id starts with a fresh connection of its own.
struct ThreadConnections {
    QStringList names;
    QHash<QString, OpenState> open;

    void dropStatements(const QString &name)
    {
        auto it = open.find(name);
        if (it == open.end())
            return;
        qDeleteAll(it->statements);
        open.erase(it);
    }

    ~ThreadConnections()
    {
        for (const QString &name : names) {
            dropStatements(name);
            QSqlDatabase::removeDatabase(name);
        }
    }
};

thread_local ThreadConnections t_connections;

// The per-connection settings of a family, run once after each open.
void configure(QSqlDatabase &db, const CDbFamily &family)
{
    QSqlQuery q(db);
    q.exec(family.durability() == CDbFamily::Durability::Full ? QStringLiteral("PRAGMA synchronous=FULL")
                                                              : QStringLiteral("PRAGMA synchronous=NORMAL"));
    q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(CDbFamily::kAutoCheckpointPages));
    q.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(CDbFamily::kWalLimitBytes));
}

void closeConnection(QSqlDatabase &db, const QString &name)
{
    t_connections.dropStatements(name);
    db.close();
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

QString CDbFamily::path() const { return QStringLiteral("../db/") + QLatin1String(m_file); }

CDbFamily::FileIdentity CDbFamily::fileIdentity() const
{
    FileIdentity identity;
    struct stat st {};
    if (::stat(QFile::encodeName(path()).constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        identity.dev = quint64(st.st_dev);
        identity.ino = quint64(st.st_ino);
        identity.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    }
    return identity;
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
    const QString name = connectionName();
    if (db.isOpen())
        closeConnection(db, name);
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

namespace {

std::atomic<bool> g_observed{false};
QMutex g_observerLock;
DbSession::Observer g_observer;

void tellObserver(const CDbFamily &family)
{
    if (!g_observed.load(std::memory_order_relaxed))
        return;
    DbSession::Observer observer;
    {
        QMutexLocker lock(&g_observerLock);
        observer = g_observer;
    }
    if (observer)
        observer(family);
}

// The observer hears of a session before its connection is made or used.
const CDbFamily &observed(const CDbFamily &family)
{
    tellObserver(family);
    return family;
}

} // namespace

void DbSession::setObserver(Observer observer)
{
    QMutexLocker lock(&g_observerLock);
    g_observed.store(bool(observer));
    g_observer = std::move(observer);
}

DbSession::DbSession(const CDbFamily &family) : m_family(observed(family)), m_db(family.connection())
{
    const QString name = family.connectionName();
    const FileId now = fileId(family.path());
    if (m_db.isOpen()) {
        const auto it = t_connections.open.constFind(name);
        const bool same = it != t_connections.open.constEnd() && now.valid && it->file.valid && it->file.dev == now.dev
                          && it->file.ino == now.ino;
        if (same) {
            m_open = true;
            return;
        }
        closeConnection(m_db, name);
    }
    if (!m_db.open())
        return;
    m_open = true;
    configure(m_db, family);
    t_connections.dropStatements(name);
    t_connections.open[name].file = now.valid ? now : fileId(family.path());
}

DbSession::~DbSession()
{
    for (QSqlQuery *q : m_used)
        q->finish();
    if (m_inTransaction)
        m_db.rollback();
    // A family that keeps secrets folds its log in now.
    if (m_open && m_family.closing() == CDbFamily::Close::FoldLog) {
        closeConnection(m_db, m_family.connectionName());
        return;
    }
    // A connection SQLite opened read-only (the folder refused writes)
    // stays read-only: it is closed, so that the next session opens the
    // file again and writes once the folder takes them.
    if (m_open)
        if (sqlite3 *connection = sqliteHandle(m_db))
            if (sqlite3_db_readonly(connection, "main") == 1) {
                closeConnection(m_db, m_family.connectionName());
                return;
            }
    // Pages read stay cached per connection, and every thread keeps one
    // connection per family it used: the pages are let go between
    // operations (a later one reads them again from the file, which the
    // system keeps cached) so that idle connections hold no more than their
    // schema.
    if (m_open)
        if (sqlite3 *connection = sqliteHandle(m_db))
            sqlite3_db_release_memory(connection);
}

QSqlQuery *DbSession::prepared(const QString &sql)
{
    if (!m_open)
        return nullptr;
    OpenState &state = t_connections.open[m_family.connectionName()];
    QSqlQuery *&q = state.statements[sql];
    if (!q) {
        q = new QSqlQuery(m_db);
        if (!q->prepare(sql)) {
            delete q;
            state.statements.remove(sql);
            return nullptr;
        }
    }
    m_used.push_back(q);
    return q;
}

namespace {

// Closes the calling thread's connections but the one named `kept`.
void closeThreadConnectionsOtherThan(const QString &kept)
{
    for (const QString &name : t_connections.names) {
        if (name == kept)
            continue;
        t_connections.dropStatements(name);
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isOpen())
            db.close();
    }
}

} // namespace

void DbSession::closeThreadConnections() { closeThreadConnectionsOtherThan(QString()); }

void DbSession::closeThreadConnectionsBut(const CDbFamily &keep)
{
    closeThreadConnectionsOtherThan(keep.connectionName());
    const DbSession open(keep);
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
    m_commitError = m_db.lastError().text();
    m_commitCode = errorCode(m_db);
    m_db.rollback();
    return false;
}

bool DbSession::diskFault() const
{
    const int code = m_commitCode != 0 ? m_commitCode : errorCode(m_db);
    // a folder that refuses writes (read-only file system, wrong owner)
    // opens the file read-only or not at all: the disk's fault as well
    return code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_READONLY || code == SQLITE_CANTOPEN
           || code == SQLITE_PERM;
}

void DbSession::rollback()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    m_db.rollback();
}
