#include "DbReadBack.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <atomic>

namespace e2e {

QVariant readBack(const QString &file, const QString &sql, const QVariantList &values)
{
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("e2e_read_back_%1").arg(counter.fetch_add(1));
    QVariant result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(sql);
            for (const QVariant &v : values)
                q.addBindValue(v);
            if (q.exec() && q.next())
                result = q.value(0);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

} // namespace e2e
