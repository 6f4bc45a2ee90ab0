// One row per queued event (oldest first), per gun the last seqNo given and
// the transaction begun and not yet ended. An event, its gun's seqNo and
// open transaction are stored in one transaction; the event's row goes once
// the event has left the queue, the open transaction with its Ended event.
#include "CDb_txevent201.h"

#include "CDb.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

bool ensureTables(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Ocpp201TxEventQueue (id INTEGER PRIMARY KEY "
                                 "AUTOINCREMENT, pile INTEGER NOT NULL, gun INTEGER NOT NULL, transactionId TEXT "
                                 "NOT NULL, seqNo INTEGER NOT NULL, event BLOB NOT NULL)"))
        && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Ocpp201TxSeqNo (pile INTEGER NOT NULL, gun INTEGER "
                                 "NOT NULL, seqNo INTEGER NOT NULL, PRIMARY KEY (pile, gun))"))
        && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Ocpp201TxOpen (pile INTEGER NOT NULL, gun INTEGER "
                                 "NOT NULL, transactionId TEXT NOT NULL, PRIMARY KEY (pile, gun))"));
}

} // namespace

bool CDbTxEvent201::save(int pile, const TxEvent201Row &row)
{
    QMutexLocker lock(&CDb::recordDb_Locket);
    return _save(pile, row);
}

bool CDbTxEvent201::_save(int pile, const TxEvent201Row &row)
{
    DbSession s(CDb::ocppchargingHistoryDb);
    if (!s.isOpen() || !ensureTables(s.db()) || !s.begin())
        return false;
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("INSERT INTO Ocpp201TxEventQueue (pile, gun, transactionId, seqNo, event) "
                             "VALUES (?, ?, ?, ?, ?)"));
    q.addBindValue(pile);
    q.addBindValue(row.gun);
    q.addBindValue(row.transactionId);
    q.addBindValue(row.seqNo);
    q.addBindValue(row.event);
    if (!q.exec())
        return false;
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO Ocpp201TxSeqNo (pile, gun, seqNo) VALUES (?, ?, ?)"));
    q.addBindValue(pile);
    q.addBindValue(row.gun);
    q.addBindValue(row.seqNo);
    if (!q.exec())
        return false;
    if (row.eventType == TxEvent201Row::STARTED) {
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO Ocpp201TxOpen (pile, gun, transactionId) VALUES (?, ?, ?)"));
        q.addBindValue(pile);
        q.addBindValue(row.gun);
        q.addBindValue(row.transactionId);
        if (!q.exec())
            return false;
    } else if (row.eventType == TxEvent201Row::ENDED) {
        q.prepare(QStringLiteral("DELETE FROM Ocpp201TxOpen WHERE pile = ? AND gun = ? AND transactionId = ?"));
        q.addBindValue(pile);
        q.addBindValue(row.gun);
        q.addBindValue(row.transactionId);
        if (!q.exec())
            return false;
    }
    return s.commit();
}

bool CDbTxEvent201::remove(int pile, const QString &transactionId, int seqNo)
{
    QMutexLocker lock(&CDb::recordDb_Locket);
    return _remove(pile, transactionId, seqNo);
}

bool CDbTxEvent201::_remove(int pile, const QString &transactionId, int seqNo)
{
    DbSession s(CDb::ocppchargingHistoryDb);
    if (!s.isOpen() || !ensureTables(s.db()))
        return false;
    QSqlQuery q(s.db());
    // the oldest such row: the queue sends in storage order
    q.prepare(QStringLiteral("DELETE FROM Ocpp201TxEventQueue WHERE id = (SELECT min(id) FROM Ocpp201TxEventQueue "
                             "WHERE pile = ? AND transactionId = ? AND seqNo = ?)"));
    q.addBindValue(pile);
    q.addBindValue(transactionId);
    q.addBindValue(seqNo);
    return q.exec();
}

bool CDbTxEvent201::load(int pile, QList<TxEvent201Row> &events, QMap<int, int> &seqNoOfGun,
                         QMap<int, QString> &openOfGun)
{
    QMutexLocker lock(&CDb::recordDb_Locket);
    return _load(pile, events, seqNoOfGun, openOfGun);
}

bool CDbTxEvent201::_load(int pile, QList<TxEvent201Row> &events, QMap<int, int> &seqNoOfGun,
                          QMap<int, QString> &openOfGun)
{
    events.clear();
    seqNoOfGun.clear();
    openOfGun.clear();
    DbSession s(CDb::ocppchargingHistoryDb);
    if (!s.isOpen() || !ensureTables(s.db()))
        return false;
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("SELECT gun, transactionId, seqNo, event FROM Ocpp201TxEventQueue WHERE pile = ? "
                             "ORDER BY id"));
    q.addBindValue(pile);
    if (!q.exec())
        return false;
    while (q.next()) {
        TxEvent201Row row;
        row.gun = q.value(0).toInt();
        row.transactionId = q.value(1).toString();
        row.seqNo = q.value(2).toInt();
        row.event = q.value(3).toByteArray();
        events.append(row);
    }
    q.prepare(QStringLiteral("SELECT gun, seqNo FROM Ocpp201TxSeqNo WHERE pile = ?"));
    q.addBindValue(pile);
    if (!q.exec())
        return false;
    while (q.next())
        seqNoOfGun.insert(q.value(0).toInt(), q.value(1).toInt());
    q.prepare(QStringLiteral("SELECT gun, transactionId FROM Ocpp201TxOpen WHERE pile = ?"));
    q.addBindValue(pile);
    if (!q.exec())
        return false;
    while (q.next())
        openOfGun.insert(q.value(0).toInt(), q.value(1).toString());
    return true;
}
