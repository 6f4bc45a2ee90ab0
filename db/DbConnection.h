// One database family: a fixed connection name and file under "../db/".
// A Qt SQL connection may only be used by the thread that made it, so every
// thread gets its own connection per family, named family + thread id, made
// on first use, kept open with its prepared statements for the thread's life
// and removed when the thread ends. Opening per operation would read the
// schema and the write-ahead log again each time, a cost that grows with the
// log. The family lock serialises the family's work whatever thread runs it.
//
// Every file is kept in WAL journal mode (set by the set-up and the
// installation). A family whose rows must survive a power cut once committed
// (charges, queued meter values, authorisation, profiles, settings) commits
// with synchronous=FULL; the rebuildable ones (logs, energy statistics,
// alarm history) with NORMAL. The log is folded into the file every
// kAutoCheckpointPages pages and cut back to kWalLimitBytes after a fold, so
// it stays bounded through long runs of writes. A family that keeps secrets
// closes after each operation, which folds its log in, so no superseded
// clear text stays on disk. A busy connection waits up to 5 s for another
// instead of failing at once.
#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <vector>

class QSqlQuery;

class CDbFamily {
public:
    enum class Durability { Full, Normal };
    enum class Close { KeepLog, FoldLog };

    // Automatic checkpoint interval (pages of the log) and the size a log
    // file is cut back to after a checkpoint.
    static constexpr int kAutoCheckpointPages = 256;
    static constexpr qint64 kWalLimitBytes = 2 * 1024 * 1024;

    constexpr CDbFamily(const char *connectionName, const char *fileName, Durability durability = Durability::Full,
                        Close close = Close::KeepLog)
        : m_connection(connectionName), m_file(fileName), m_durability(durability), m_close(close)
    {
    }

    const char *baseName() const { return m_connection; }
    Durability durability() const { return m_durability; }
    Close closing() const { return m_close; }
    // "../db/<file>", relative to the working directory at open time.
    QString path() const;
    // The file now at path() (device, inode and status-change time; all 0
    // when there is none): what is kept in memory of a file goes with the
    // file. The time tells a file made anew under a reused inode apart.
    struct FileIdentity {
        quint64 dev = 0;
        quint64 ino = 0;
        qint64 changedNs = 0;
        bool operator==(const FileIdentity &o) const
        {
            return dev == o.dev && ino == o.ino && changedNs == o.changedNs;
        }
    };
    FileIdentity fileIdentity() const;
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

// The calling thread's connection of a family for one operation. The
// connection stays open afterwards; it is opened again when the file it has
// open is no longer the one at the family's path (another working directory,
// a file removed or replaced). An open transaction is rolled back at the end
// of the session, and the statements it used are reset so that no read
// keeps the log from being folded in.
class DbSession {
public:
    explicit DbSession(const CDbFamily &family);
    ~DbSession();
    DbSession(const DbSession &) = delete;
    DbSession &operator=(const DbSession &) = delete;

    bool isOpen() const { return m_open; }
    QSqlDatabase &db() { return m_db; }

    // The statement prepared once per connection; nullptr when it cannot
    // be prepared. Bind and exec it; it is reset when the session ends.
    QSqlQuery *prepared(const QString &sql);

    bool begin();
    bool commit();
    void rollback();
    // Why the last commit failed ("" when it did not).
    const QString &commitError() const { return m_commitError; }
    // The last failure of this session was the disk's (full, an I/O error,
    // or a folder that refuses writes), not the statement's: what was to be
    // written may be held and written later. Asked right after the failing
    // call.
    bool diskFault() const;

    // Closes every connection the calling thread keeps open, so that the
    // files can be changed from outside (a later session opens again).
    static void closeThreadConnections();
    // The same but for the connection of `keep`, which stays open (and is
    // opened when it is not): the thread's next operation on it, a charge's
    // first record, neither opens the file nor reads its schema again.
    static void closeThreadConnectionsBut(const CDbFamily &keep);

    // Told of every session, in the thread that makes it, before anything
    // is opened (tests: which threads touch which database). Empty: none.
    using Observer = std::function<void(const CDbFamily &family)>;
    static void setObserver(Observer observer);

private:
    const CDbFamily &m_family;
    QSqlDatabase m_db;
    bool m_open = false;
    bool m_inTransaction = false;
    QString m_commitError;
    int m_commitCode = 0; // SQLite's primary result code of a failed commit
    std::vector<QSqlQuery *> m_used;
};
