/*
 * Runs one statement on an SQLite file over a connection opened for that call and returns the rows
 * as lists of values. readRows does the work and readBack picks the first value from its result.
 * Calls share nothing but the counter that names their connections.
 */
#include "DbReadBack.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace e2e {

QList<QVariantList> readRows(const QString &file, const QString &sql, const QVariantList &values, bool *ok)
{
    bool read = false;
    // Qt finds connections by name, and adding a name in use replaces that connection; the atomic
    // counter keeps names distinct across threads.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("e2e_read_back_%1").arg(counter.fetch_add(1));
    QList<QVariantList> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(sql);
            for (const QVariant &v : values)
                q.addBindValue(v);
            if (q.exec()) {
                while (q.next()) {
                    QVariantList row;
                    for (int i = 0; i < q.record().count(); ++i)
                        row << q.value(i);
                    rows << row;
                }
                // next() returns false at the end and on an error alike, so the last error
                // decides. Rows read before an error are still returned, with ok false.
                read = q.lastError().type() == QSqlError::NoError;
            }
        }
    }
    // The query and db went out of scope above; Qt requires that before a connection is removed.
    QSqlDatabase::removeDatabase(name);
    if (ok)
        *ok = read;
    return rows;
}

QVariant readBack(const QString &file, const QString &sql, const QVariantList &values)
{
    const QList<QVariantList> rows = readRows(file, sql, values);
    return rows.isEmpty() || rows.first().isEmpty() ? QVariant() : rows.first().first();
}

} // namespace e2e
