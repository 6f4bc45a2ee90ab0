/*
 * Gives the database tests a way into the SQLite files beside CDb, so a check can look at what a
 * file holds. A Direct object owns one named Qt connection from constructor to destructor, and its
 * statements go through run(), which finds the connection by that name. The fixture half prepares
 * the databases through CDb, then drains the log queue.
 */
#include "DbTestSupport.h"

#include <QSqlRecord>
#include <atomic>

namespace dbtest {

Direct::Direct(const QString &file)
{
    // Qt replaces a connection when its name is added again, so the counter keeps objects alive at
    // the same time apart: test_direct_0, test_direct_1 and so on.
    static std::atomic<int> counter{0};
    m_name = QStringLiteral("test_direct_%1").arg(counter.fetch_add(1));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(QStringLiteral("../db/") + file);
    db.open();
}

Direct::~Direct()
{
    {
        // The inner block destroys this handle before removeDatabase(), which needs the connection
        // to be out of use; false keeps the lookup from opening it again.
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

static QSqlQuery run(const QString &name, const QString &sql, const QVariantList &values, bool *ok)
{
    QSqlQuery q(QSqlDatabase::database(name, false));
    q.prepare(sql);
    // Values bind by position, so their order must match the question marks in the SQL.
    for (const QVariant &v : values)
        q.addBindValue(v);
    *ok = q.exec();
    return q;
}

bool Direct::exec(const QString &sql, const QVariantList &values)
{
    bool ok = false;
    run(m_name, sql, values, &ok);
    return ok;
}

QVariant Direct::scalar(const QString &sql, const QVariantList &values)
{
    bool ok = false;
    QSqlQuery q = run(m_name, sql, values, &ok);
    // A failed statement and an empty result both give an invalid QVariant, which toInt() turns
    // into 0.
    if (ok && q.next())
        return q.value(0);
    return QVariant();
}

QList<QVariantList> Direct::rows(const QString &sql, const QVariantList &values)
{
    bool ok = false;
    QSqlQuery q = run(m_name, sql, values, &ok);
    QList<QVariantList> out;
    while (ok && q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        out << row;
    }
    return out;
}

QStringList Direct::schema()
{
    QStringList out;
    for (const QVariantList &r : rows(QStringLiteral("SELECT type, name, sql FROM sqlite_master "
                                                     "WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name")))
        out << r.at(0).toString() + QLatin1Char('|') + r.at(1).toString() + QLatin1Char('|') + r.at(2).toString();
    return out;
}

QStringList Direct::tables()
{
    QStringList out;
    for (const QVariantList &r : rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                                     "AND name NOT LIKE 'sqlite_%' ORDER BY name")))
        out << r.at(0).toString();
    return out;
}

QStringList Direct::columns(const QString &table)
{
    QStringList out;
    for (const QVariantList &r : rows(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table}))
        out << r.at(0).toString();
    return out;
}

QStringList dbFiles()
{
    return {
        "log.db",         "ocpp_authorization.db", "chargingProfile.db", "Gun_SYS_PARAM.db",     "chargingHistory.db",
        "DBData.db",      "AlarmRecord.db",        "SecurityLog.db",     "ocpp16_metervalue.db", "OCPP20_Monitoring.db",
        "NetTemplate.db", "WriteListDB.db"};
}

void DbTest::SetUp()
{
    CDb::initAllDb();
    drainAll();
}

void DbTest::drainAll()
{
    // Five rounds at most, so a queue that does not empty cannot hang the test.
    for (int i = 0; i < 5 && CDb::logQueueCount() > 0; ++i)
        CDb::DequeueLogDataAndInsertLogDb();
}

} // namespace dbtest
