// One database family: a fixed connection name and file under "../db/".
// A Qt SQL connection may only be used by the thread that made it, so every
// thread gets its own connection per family, named family + thread id, made
// on first use and removed when the thread ends. The family lock serialises
// the family's work whatever thread runs it.
//
// Every file is kept in WAL journal mode (set by the set-up and the
// installation). A family whose rows must survive a power cut once committed
// (charges, queued meter values, authorisation, profiles, settings) commits
// with synchronous=FULL; the rebuildable ones (logs, energy statistics,
// alarm history) with NORMAL. Committed rows stay in the WAL until SQLite's
// automatic checkpoint folds them in, so closing after each operation costs
// no further writes; a family that keeps secrets folds its WAL in at each
// close, so no superseded clear text stays on disk. A busy connection waits
// up to 5 s for another instead of failing at once.
#pragma once

#include <QSqlDatabase>
#include <QString>

class CDbFamily {
public:
    enum class Durability { Full, Normal };
    enum class Close { KeepLog, FoldLog };

    constexpr CDbFamily(const char *connectionName, const char *fileName, Durability durability = Durability::Full,
                        Close close = Close::KeepLog)
        : m_connection(connectionName), m_file(fileName), m_durability(durability), m_close(close) {}

    const char *baseName() const { return m_connection; }
    Durability durability() const { return m_durability; }
    Close closing() const { return m_close; }
    // "../db/<file>", relative to the working directory at open time.
    QString path() const;
    // This thread's connection name.
    QString connectionName() const;
    // This thread's connection, registered on first use (closed).
    QSqlDatabase connection() const;
    // Puts the file into WAL journal mode and folds a WAL left over from
    // before into the file. A file that cannot switch (a read-only medium)
    // keeps its mode and is still used; that is logged once per family.
    // True when the file is in WAL mode.
    bool useWriteAheadLog() const;

private:
    const char *m_connection;
    const char *m_file;
    Durability m_durability;
    Close m_close;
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
