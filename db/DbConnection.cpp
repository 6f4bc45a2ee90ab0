#include "DbConnection.h"

#include <QStringList>
#include <QThread>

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

DbSession::DbSession(const CDbFamily &family, bool reopen)
    : m_db(family.connection())
{
    if (reopen && m_db.isOpen())
        m_db.close();
    m_open = m_db.isOpen() || m_db.open();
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
