// One row per queued event (oldest first), per gun the last seqNo given and
// the transaction begun and not yet ended. An event, its gun's seqNo and
// open transaction are stored in one transaction; the event's row goes once
// the event has left the queue, the open transaction with its Ended event. While the disk takes no writes the
// events are held in memory behind the stored ones.
#include "CDb_txevent201.h"

#include "CDb.h"
#include "DbWriteHealth.h"
#include "records/GunRuntime.h"

#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <deque>

namespace {

bool ensureTables(QSqlDatabase db)
{
    QSqlQuery q(db);
    const bool made =
        q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Ocpp201TxEventQueue (id INTEGER PRIMARY KEY "
                              "AUTOINCREMENT, pile INTEGER NOT NULL, gun INTEGER NOT NULL, transactionId TEXT "
                              "NOT NULL, seqNo INTEGER NOT NULL, event BLOB NOT NULL, givenUp INTEGER DEFAULT 0)"))
        && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Ocpp201TxSeqNo (pile INTEGER NOT NULL, gun INTEGER "
                                 "NOT NULL, seqNo INTEGER NOT NULL, PRIMARY KEY (pile, gun))"))
        && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS Ocpp201TxOpen (pile INTEGER NOT NULL, gun INTEGER "
                                 "NOT NULL, transactionId TEXT NOT NULL, PRIMARY KEY (pile, gun))"));
    if (!made)
        return false;
    // a file of an earlier version: the mark of given-up events is added
    if (CDb::isExistField(db, QStringLiteral("Ocpp201TxEventQueue"), QStringLiteral("givenUp")))
        return true;
    return q.exec(QStringLiteral("ALTER TABLE Ocpp201TxEventQueue ADD COLUMN givenUp INTEGER DEFAULT 0"));
}

// What the disk did not take, under the charge history's lock.
struct HeldEvent {
    int pile;
    TxEvent201Row row;
    int givenUp = 0; // attempts spent while held: stored with this mark
    // answered before it could be stored: its row is not made, but its
    // gun's seqNo and open transaction are (an Ended event answered while
    // held must not leave its transaction open for the next start)
    bool sent = false;
};
std::deque<HeldEvent> s_held; // queue order
QSet<qlonglong> s_undeleted; // rows of events gone from the queue

bool store(int pile, const TxEvent201Row &row, QString &error, bool &diskFault, bool withEvent = true)
{
    diskFault = false;
    DbSession s(CDb::ocppchargingHistoryDb);
    if (!s.isOpen() || !ensureTables(s.db()) || !s.begin()) {
        diskFault = s.isOpen() && s.diskFault();
        return false;
    }
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("INSERT INTO Ocpp201TxEventQueue (pile, gun, transactionId, seqNo, event) "
                             "VALUES (?, ?, ?, ?, ?)"));
    q.addBindValue(pile);
    q.addBindValue(row.gun);
    q.addBindValue(row.transactionId);
    q.addBindValue(row.seqNo);
    q.addBindValue(row.event);
    if (withEvent && !q.exec()) {
        diskFault = s.diskFault();
        return false;
    }
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO Ocpp201TxSeqNo (pile, gun, seqNo) VALUES (?, ?, ?)"));
    q.addBindValue(pile);
    q.addBindValue(row.gun);
    q.addBindValue(row.seqNo);
    bool ok = q.exec();
    if (ok && row.eventType == TxEvent201Row::STARTED) {
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO Ocpp201TxOpen (pile, gun, transactionId) VALUES (?, ?, ?)"));
        q.addBindValue(pile);
        q.addBindValue(row.gun);
        q.addBindValue(row.transactionId);
        ok = q.exec();
    } else if (ok && row.eventType == TxEvent201Row::ENDED) {
        q.prepare(QStringLiteral("DELETE FROM Ocpp201TxOpen WHERE pile = ? AND gun = ? AND transactionId = ?"));
        q.addBindValue(pile);
        q.addBindValue(row.gun);
        q.addBindValue(row.transactionId);
        ok = q.exec();
    }
    if (ok && s.commit())
        return true;
    error = s.commitError();
    diskFault = s.diskFault();
    return false;
}

// An event answered while it is held: its row is never made (its gun's
// seqNo and open transaction are, once writes succeed).
bool markHeldSent(int pile, const QString &transactionId, int seqNo)
{
    for (HeldEvent &h : s_held) {
        if (h.pile == pile && h.row.transactionId == transactionId && h.row.seqNo == seqNo && !h.sent) {
            h.sent = true;
            return true;
        }
    }
    return false;
}

bool deleteRow(DbSession &s, qlonglong id)
{
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("DELETE FROM Ocpp201TxEventQueue WHERE id = ?"));
    q.addBindValue(id);
    return q.exec();
}

} // namespace

bool CDbTxEvent201::save(int pile, const TxEvent201Row &row)
{
    QMutexLocker lock(&CDb::recordDb_Locket);
    return _save(pile, row);
}

bool CDbTxEvent201::_save(int pile, const TxEvent201Row &row)
{
    // behind the held ones, so the stored rows keep the queue's order
    if (_flush() == 0) {
        QString error;
        bool diskFault = false;
        if (store(pile, row, error, diskFault)) {
            dbhealth::writeSucceeded(CDb::ocppchargingHistoryDb);
            return true;
        }
        if (!diskFault)
            return false;
        dbhealth::writeFailed(CDb::ocppchargingHistoryDb, error);
    }
    if (int(s_held.size()) >= HELD_MAX)
        s_held.pop_front(); // still in the send queue; only a restart would lose it
    s_held.push_back(HeldEvent{pile, row});
    // the pile thread tries held writes again; it may be asleep with every gun free
    wakeGun(pile, 0);
    return true;
}

int CDbTxEvent201::held()
{
    QMutexLocker lock(&CDb::recordDb_Locket);
    return int(s_held.size()) + s_undeleted.size();
}

void CDbTxEvent201::loseHeld()
{
    QMutexLocker lock(&CDb::recordDb_Locket);
    s_held.clear();
    s_undeleted.clear();
}

int CDbTxEvent201::flush()
{
    QMutexLocker lock(&CDb::recordDb_Locket);
    return _flush();
}

int CDbTxEvent201::_flush()
{
    for (auto it = s_undeleted.begin(); it != s_undeleted.end();) {
        DbSession s(CDb::ocppchargingHistoryDb);
        if (!s.isOpen() || !deleteRow(s, *it))
            return int(s_held.size()) + s_undeleted.size();
        it = s_undeleted.erase(it);
    }
    while (!s_held.empty()) {
        QString error;
        bool diskFault = false;
        if (!store(s_held.front().pile, s_held.front().row, error, diskFault, !s_held.front().sent)) {
            dbhealth::writeFailed(CDb::ocppchargingHistoryDb, error);
            break;
        }
        const HeldEvent stored = s_held.front();
        s_held.pop_front();
        if (stored.givenUp != 0)
            CDbTxEvent201::_giveUp(stored.pile, stored.row.transactionId, stored.row.seqNo,
                                   CDbTxEvent201::GivenUp(stored.givenUp));
        dbhealth::writeSucceeded(CDb::ocppchargingHistoryDb);
    }
    return int(s_held.size());
}

bool CDbTxEvent201::remove(int pile, const QString &transactionId, int seqNo)
{
    QMutexLocker lock(&CDb::recordDb_Locket);
    return _remove(pile, transactionId, seqNo);
}

bool CDbTxEvent201::_remove(int pile, const QString &transactionId, int seqNo)
{
    DbSession s(CDb::ocppchargingHistoryDb);
    // a folder that refuses writes before the tables were ever made: the
    // event can only be a held one
    if (!s.isOpen() || !ensureTables(s.db()))
        return markHeldSent(pile, transactionId, seqNo);
    QSqlQuery q(s.db());
    // the oldest such row: the queue sends in storage order, and every stored
    // row is older than the held ones
    q.prepare(QStringLiteral("SELECT min(id) FROM Ocpp201TxEventQueue WHERE pile = ? AND transactionId = ? "
                             "AND seqNo = ? AND id NOT IN (SELECT value FROM json_each(?))"));
    q.addBindValue(pile);
    q.addBindValue(transactionId);
    q.addBindValue(seqNo);
    QStringList undeleted;
    for (qlonglong id : qAsConst(s_undeleted))
        undeleted << QString::number(id);
    q.addBindValue(QStringLiteral("[%1]").arg(undeleted.join(QLatin1Char(','))));
    if (!q.exec() || !q.next())
        return false;
    if (q.value(0).isNull()) {
        q.finish();
        markHeldSent(pile, transactionId, seqNo);
        return true;
    }
    const qlonglong id = q.value(0).toLongLong();
    q.finish();
    if (deleteRow(s, id))
        return true;
    if (s.diskFault()) {
        s_undeleted.insert(id); // not restored again; deleted at a later flush
        dbhealth::writeFailed(CDb::ocppchargingHistoryDb);
    }
    return false;
}

bool CDbTxEvent201::giveUp(int pile, const QString &transactionId, int seqNo, GivenUp why)
{
    QMutexLocker lock(&CDb::recordDb_Locket);
    return _giveUp(pile, transactionId, seqNo, why);
}

bool CDbTxEvent201::_giveUp(int pile, const QString &transactionId, int seqNo, GivenUp why)
{
    DbSession s(CDb::ocppchargingHistoryDb);
    if (!s.isOpen() || !ensureTables(s.db()))
        return false;
    QSqlQuery q(s.db());
    q.prepare(
        QStringLiteral("UPDATE Ocpp201TxEventQueue SET givenUp = ? WHERE id = (SELECT min(id) FROM "
                       "Ocpp201TxEventQueue WHERE pile = ? AND transactionId = ? AND seqNo = ? AND givenUp = 0)"));
    q.addBindValue(int(why));
    q.addBindValue(pile);
    q.addBindValue(transactionId);
    q.addBindValue(seqNo);
    if (q.exec() && q.numRowsAffected() == 1)
        return true;
    q.finish();
    // still held in memory: stored with the mark once writes succeed
    for (HeldEvent &h : s_held) {
        if (h.pile == pile && h.row.transactionId == transactionId && h.row.seqNo == seqNo && h.givenUp == 0
            && !h.sent) {
            h.givenUp = int(why);
            return true;
        }
    }
    return false;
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
    // given-up events too: a restart is a new login, which offers them again
    q.prepare(QStringLiteral("SELECT gun, transactionId, seqNo, event, id FROM Ocpp201TxEventQueue WHERE pile = ? "
                             "ORDER BY id"));
    q.addBindValue(pile);
    if (!q.exec())
        return false;
    while (q.next()) {
        if (s_undeleted.contains(q.value(4).toLongLong()))
            continue;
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
    // the held come after every stored one
    for (const HeldEvent &h : s_held) {
        if (h.pile != pile)
            continue;
        if (!h.sent)
            events.append(h.row);
        seqNoOfGun.insert(h.row.gun, h.row.seqNo);
        if (h.row.eventType == TxEvent201Row::STARTED)
            openOfGun.insert(h.row.gun, h.row.transactionId);
        else if (h.row.eventType == TxEvent201Row::ENDED && openOfGun.value(h.row.gun) == h.row.transactionId)
            openOfGun.remove(h.row.gun);
    }
    return true;
}
