// One database family: a fixed connection name and file under "../db/".
// A Qt SQL connection may only be used by the thread that made it, so every
// thread gets its own connection per family, named family + thread id, made
// on first use and removed when the thread ends. The family lock serialises
// the family's work whatever thread runs it.
#pragma once

#include <QSqlDatabase>
#include <QString>

class CDbFamily {
public:
    constexpr CDbFamily(const char *connectionName, const char *fileName)
        : m_connection(connectionName), m_file(fileName) {}

    const char *baseName() const { return m_connection; }
    // "../db/<file>", relative to the working directory at open time.
    QString path() const;
    // This thread's connection name.
    QString connectionName() const;
    // This thread's connection, registered on first use (closed).
    QSqlDatabase connection() const;

private:
    const char *m_connection;
    const char *m_file;
};

// Opens the calling thread's connection of a family for one operation and
// closes it on every path out; an open transaction is rolled back on close.
class DbSession {
public:
    // reopen: close first if open (most operations); otherwise open only when closed.
    explicit DbSession(const CDbFamily &family, bool reopen = true);
    ~DbSession();
    DbSession(const DbSession &) = delete;
    DbSession &operator=(const DbSession &) = delete;

    bool isOpen() const { return m_open; }
    QSqlDatabase &db() { return m_db; }

    bool begin();
    bool commit();
    void rollback();

private:
    QSqlDatabase m_db;
    bool m_open = false;
    bool m_inTransaction = false;
};
