// OCPP 1.6 offline meter values: every MeterValues request is stored before
// it is sent and replayed oldest first. A request stays stored until the
// central system has confirmed it, so neither a failed send nor a restart
// loses it. A request and its sampled values are stored in one transaction.
// While writes fail (a full disk) requests are held in memory behind the
// stored ones and go into the store, in order, once writes succeed again.
#include "CDb.h"

#include "DbWriteHealth.h"

#include "records/GunRuntime.h"
#include "records/SysPileParam.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <cstdio>
#include <cstring>
#include <deque>

namespace {

QByteArray fieldText(const char *field, std::size_t size) { return QByteArray(field, int(strnlen(field, size))); }

// Header fields of one MeterValues_req row into the request.
void loadHeader(const QSqlQuery &q, _OCPP16_DATA_09_REQ &request, unsigned char &offlineFlag)
{
    request.connectorId = q.value(1).toInt();
    request.transactionId = q.value(2).toLongLong();
    copyText(request.timestamp, q.value(3).toString().toUtf8());
    offlineFlag = uint8_t(q.value(4).toInt());
}

// Sampled values of a request, in storage order, at most 40.
bool loadSamples(DbSession &s, qint64 id, _OCPP16_DATA_09_REQ &request)
{
    const QString sql = QStringLiteral("SELECT sampledValue, context, format, measurand, phase, location, unit "
                                       "FROM MeterValues_sampledValue WHERE sampledValueId = ? ORDER BY rowid");
    QSqlQuery *q = s.prepared(sql);
    if (!q)
        return false;
    q->addBindValue(id);
    if (!q->exec())
        return false;
    for (int i = 0; i < OCPP16_SAMPLED_VALUES && q->next(); ++i) {
        _OCPP16_SAMPLEDVALUE &v = request.sampledValue[i];
        copyText(v.value, q->value(0).toString().toUtf8());
        v.context = q->value(1).toInt();
        v.format = q->value(2).toInt();
        v.measurand = q->value(3).toInt();
        v.phase = q->value(4).toInt();
        v.location = q->value(5).toInt();
        v.unit = q->value(6).toInt();
    }
    q->finish();
    return true;
}

bool deleteRequest(DbSession &s, qint64 id)
{
    QSqlQuery *values = s.prepared(QStringLiteral("DELETE FROM MeterValues_sampledValue WHERE sampledValueId = ?"));
    QSqlQuery *req = s.prepared(QStringLiteral("DELETE FROM MeterValues_req WHERE id = ?"));
    if (!values || !req)
        return false;
    values->addBindValue(id);
    if (!values->exec())
        return false;
    req->addBindValue(id);
    return req->exec();
}

// Deletes the requests of a local transaction stored while offline, with
// their sampled values; a failure leaves them all.
void dropOfflineRequests(DbSession &s, unsigned int localTransaction)
{
    if (!s.begin())
        return;
    QSqlQuery q(s.db());
    const QString samples = QStringLiteral("DELETE FROM MeterValues_sampledValue WHERE sampledValueId IN "
                                           "(SELECT id FROM MeterValues_req WHERE localTransaction = ? "
                                           "AND offlineFlag = 1)");
    const QString requests = QStringLiteral("DELETE FROM MeterValues_req WHERE localTransaction = ? "
                                            "AND offlineFlag = 1");
    q.prepare(samples);
    q.addBindValue(qlonglong(localTransaction));
    bool ok = q.exec();
    q.prepare(requests);
    q.addBindValue(qlonglong(localTransaction));
    ok = ok && q.exec();
    q.finish();
    if (ok)
        s.commit();
    else
        s.rollback();
}

const char kHeaderColumns[] = "SELECT id, connectorId, transactionId, timestamp, offlineFlag FROM MeterValues_req ";
// Requests still to be sent (a given-up request stays, marked), none of them
// of a charge one of whose requests was given up: the charge's later ones
// stay behind it. Bound first: the charges of the given-up requests held in
// memory (a JSON array).
const char kWaiting[] = "givenUp = 0 AND localTransaction NOT IN (SELECT localTransaction FROM MeterValues_req "
                        "WHERE givenUp <> 0) AND localTransaction NOT IN (SELECT value FROM json_each(?)) AND ";

// ---- what writes could not put on disk (under OCPP16_MeterValue_Locket) ----

struct HeldRequest {
    qint64 id = 0;
    unsigned int localTransaction = 0;
    _OCPP16_DATA_09_REQ request;
    unsigned char offlineFlag = 0;
    bool loaded = false; // handed to the replay, not yet answered
    bool givenUp = false; // refused every time: stored marked, never sent again
};

std::deque<HeldRequest> s_held; // oldest first
qint64 s_nextHeldId = CDb::METER_VALUE_HELD_ID_BASE;
QHash<qint64, qint64> s_storedWhileLoaded; // held id -> its row, stored while on its way
QSet<qint64> s_answeredRows; // answered rows whose delete failed
bool s_dropAnnounced = false;

// Inserts a request with its sampled values into the session's open
// transaction; the new row's id, or 0 with the error and whether the disk
// refused it (the caller rolls back).
qint64 insertRequest(DbSession &s, unsigned int localTransaction, const _OCPP16_DATA_09_REQ &request,
                     unsigned char offlineFlag, QString &error, bool &diskFault)
{
    QSqlQuery *q = s.prepared(QStringLiteral("INSERT INTO MeterValues_req (localTransaction, connectorId, "
                                             "transactionId, timestamp, offlineFlag) VALUES (?, ?, ?, ?, ?)"));
    QSqlQuery *value = s.prepared(QStringLiteral("INSERT INTO MeterValues_sampledValue (sampledValueId, "
                                                 "sampledValue, context, format, measurand, phase, location, "
                                                 "unit) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    if (!q || !value)
        return 0;
    q->addBindValue(qlonglong(localTransaction));
    q->addBindValue(request.connectorId);
    q->addBindValue(qlonglong(request.transactionId));
    q->addBindValue(QString::fromUtf8(fieldText(request.timestamp, sizeof request.timestamp)));
    q->addBindValue(int(offlineFlag));
    if (!q->exec()) {
        error = q->lastError().text();
        diskFault = s.diskFault();
        return 0;
    }
    const qlonglong id = q->lastInsertId().toLongLong();
    if (id <= 0)
        return 0;
    for (const _OCPP16_SAMPLEDVALUE &v : request.sampledValue) {
        if (v.value[0] == 0)
            break;
        value->addBindValue(id);
        value->addBindValue(QString::fromUtf8(fieldText(v.value, sizeof v.value)));
        value->addBindValue(v.context);
        value->addBindValue(v.format);
        value->addBindValue(v.measurand);
        value->addBindValue(v.phase);
        value->addBindValue(v.location);
        value->addBindValue(v.unit);
        if (!value->exec()) {
            error = value->lastError().text();
            diskFault = s.diskFault();
            return 0;
        }
    }
    return id;
}

// Inserts a request with its sampled values in one transaction; the new
// row's id, or 0 with the error and whether the disk refused it.
qint64 storeRequest(unsigned int localTransaction, const _OCPP16_DATA_09_REQ &request, unsigned char offlineFlag,
                    QString &error, bool &diskFault)
{
    diskFault = false;
    DbSession s(CDb::ocpp16MeterValue);
    if (!s.isOpen() || !s.begin()) {
        error = s.db().lastError().text();
        diskFault = s.isOpen() && s.diskFault();
        return 0;
    }
    const qint64 id = insertRequest(s, localTransaction, request, offlineFlag, error, diskFault);
    if (id <= 0)
        return 0; // the session rolls the whole request back
    if (!s.commit()) {
        error = s.commitError();
        diskFault = s.diskFault();
        return 0;
    }
    return id;
}

// Inserts requests in one transaction: all of them or, with the error and
// whether the disk refused it, none.
bool storeRequests(const std::vector<CDb::MeterValueToStore> &requests, QString &error, bool &diskFault)
{
    diskFault = false;
    DbSession s(CDb::ocpp16MeterValue);
    if (!s.isOpen() || !s.begin()) {
        error = s.db().lastError().text();
        diskFault = s.isOpen() && s.diskFault();
        return false;
    }
    for (const CDb::MeterValueToStore &r : requests)
        if (insertRequest(s, r.localTransaction, r.request, r.offlineFlag, error, diskFault) <= 0)
            return false; // the session rolls them all back
    if (!s.commit()) {
        error = s.commitError();
        diskFault = s.diskFault();
        return false;
    }
    return true;
}

bool deleteAnswered(qint64 row)
{
    DbSession s(CDb::ocpp16MeterValue);
    if (!s.isOpen() || !s.begin())
        return false;
    return deleteRequest(s, row) && s.commit();
}

void hold(unsigned int localTransaction, const _OCPP16_DATA_09_REQ &request, unsigned char offlineFlag)
{
    if (int(s_held.size()) >= CDb::METER_VALUE_HELD_MAX) {
        for (auto it = s_held.begin(); it != s_held.end(); ++it) {
            if (it->loaded)
                continue;
            s_held.erase(it);
            break;
        }
        if (!s_dropAnnounced) {
            s_dropAnnounced = true;
            CDb::EnqueueLogData(
                QStringLiteral("Platform"), 0, QStringLiteral("MeterValue/Store"), QStringLiteral("Held"),
                QStringLiteral("%1 meter values held in memory: the oldest go").arg(CDb::METER_VALUE_HELD_MAX));
        }
    }
    HeldRequest h;
    h.id = s_nextHeldId++;
    h.localTransaction = localTransaction;
    h.request = request;
    h.offlineFlag = offlineFlag;
    s_held.push_back(h);
    // the pile thread tries held writes again; it may be asleep with every gun
    // free (stored samples are the OCPP 1.6 link's, which is pile 0's)
    wakeGun(0, 0);
}

// The charges one of whose requests held in memory was given up, as the
// JSON array kWaiting binds.
QString heldGivenUpCharges()
{
    QStringList charges;
    for (const HeldRequest &h : s_held)
        if (h.givenUp)
            charges << QString::number(h.localTransaction);
    return QLatin1Char('[') + charges.join(QLatin1Char(',')) + QLatin1Char(']');
}

// The charges one of whose requests was given up, stored or held; only
// asked while requests are held.
QSet<unsigned int> givenUpCharges(DbSession &s)
{
    QSet<unsigned int> charges;
    for (const HeldRequest &h : s_held)
        if (h.givenUp)
            charges.insert(h.localTransaction);
    QSqlQuery *q =
        s.prepared(QStringLiteral("SELECT DISTINCT localTransaction FROM MeterValues_req WHERE givenUp <> 0"));
    if (q && q->exec()) {
        while (q->next())
            charges.insert(q->value(0).toUInt());
        q->finish();
    }
    return charges;
}

// A held request as a load hands it over.
int handOut(HeldRequest &h, _OCPP16_DATA_09_REQ &request, unsigned char &offlineFlag, qint64 &requestId)
{
    h.loaded = true;
    request = h.request;
    offlineFlag = h.offlineFlag;
    requestId = h.id;
    return 1;
}

// The first row of a select over MeterValues_req whose id was not answered.
bool nextUnanswered(QSqlQuery &q)
{
    while (q.next()) {
        if (!s_answeredRows.contains(q.value(0).toLongLong()))
            return true;
    }
    return false;
}

} // namespace

namespace {

// Deletes an answered row; 1 when it is gone.
int deleteConfirmed(qint64 requestId, bool &diskFault)
{
    diskFault = false;
    DbSession s(CDb::ocpp16MeterValue);
    if (!s.isOpen())
        return 0;
    // An answered request leaves without waiting for the disk: a delete lost
    // with the power only sends the request once more after the restart. The
    // stores keep their full durability (the next store's commit syncs the
    // log, this delete with it).
    QSqlQuery *relaxed = s.prepared(QStringLiteral("PRAGMA synchronous=NORMAL"));
    QSqlQuery *full = s.prepared(QStringLiteral("PRAGMA synchronous=FULL"));
    if (!relaxed || !full || !relaxed->exec())
        return 0;
    relaxed->finish();
    int result = 0;
    if (s.begin()) {
        if (deleteRequest(s, requestId) && s.commit()) {
            result = 1;
        } else {
            diskFault = s.diskFault();
            s.rollback();
        }
    }
    full->exec();
    full->finish();
    return result;
}

} // namespace

int CDb::saveOCPP16_MeterValue(unsigned int localTransaction, _OCPP16_DATA_09_REQ request, unsigned char offlineFlag)
{
    QMutexLocker lock(&OCPP16_MeterValue_Locket);
    return _saveOCPP16_MeterValue(localTransaction, request, offlineFlag);
}

int CDb::_saveOCPP16_MeterValue(unsigned int localTransaction, const _OCPP16_DATA_09_REQ &request,
                                unsigned char offlineFlag)
{
    // the held go first: the store keeps the order of sampling
    _flushOCPP16_MeterValues();
    if (s_held.empty()) {
        QString error;
        bool diskFault = false;
        if (storeRequest(localTransaction, request, offlineFlag, error, diskFault) > 0) {
            dbhealth::writeSucceeded(ocpp16MeterValue);
            return 1;
        }
        if (!diskFault)
            return 0; // the request itself was refused: holding it would not help
        dbhealth::writeFailed(ocpp16MeterValue, error);
    }
    hold(localTransaction, request, offlineFlag);
    return 2;
}

int CDb::saveOCPP16_MeterValues(const std::vector<MeterValueToStore> &requests)
{
    QMutexLocker lock(&OCPP16_MeterValue_Locket);
    return _saveOCPP16_MeterValues(requests);
}

int CDb::_saveOCPP16_MeterValues(const std::vector<MeterValueToStore> &requests)
{
    if (requests.empty())
        return 0;
    _flushOCPP16_MeterValues();
    if (s_held.empty()) {
        QString error;
        bool diskFault = false;
        if (storeRequests(requests, error, diskFault)) {
            dbhealth::writeSucceeded(ocpp16MeterValue);
            return int(requests.size());
        }
        if (diskFault) {
            dbhealth::writeFailed(ocpp16MeterValue, error);
            for (const MeterValueToStore &r : requests)
                hold(r.localTransaction, r.request, r.offlineFlag);
            return int(requests.size());
        }
    }
    // Held ones wait before them, or one of them was refused: one by one,
    // as single saves, so the others are stored or held all the same.
    int kept = 0;
    for (const MeterValueToStore &r : requests)
        if (_saveOCPP16_MeterValue(r.localTransaction, r.request, r.offlineFlag) != 0)
            ++kept;
    return kept;
}

int CDb::heldOCPP16_MeterValues()
{
    QMutexLocker lock(&OCPP16_MeterValue_Locket);
    return int(s_held.size() + size_t(s_answeredRows.size()));
}

int CDb::flushOCPP16_MeterValues()
{
    QMutexLocker lock(&OCPP16_MeterValue_Locket);
    return _flushOCPP16_MeterValues();
}

int CDb::_flushOCPP16_MeterValues()
{
    if (s_held.empty() && s_answeredRows.isEmpty())
        return 0;
    // answered rows first: none of them may be loaded and sent again
    for (auto it = s_answeredRows.begin(); it != s_answeredRows.end();) {
        if (!deleteAnswered(*it)) {
            dbhealth::writeFailed(ocpp16MeterValue);
            return 0;
        }
        it = s_answeredRows.erase(it);
    }
    int stored = 0;
    while (!s_held.empty()) {
        const HeldRequest &h = s_held.front();
        QString error;
        bool diskFault = false;
        const qint64 row = storeRequest(h.localTransaction, h.request, h.offlineFlag, error, diskFault);
        if (row <= 0) {
            dbhealth::writeFailed(ocpp16MeterValue, error);
            return stored;
        }
        if (h.loaded)
            s_storedWhileLoaded.insert(h.id, row);
        const bool givenUp = h.givenUp;
        s_held.pop_front();
        if (givenUp)
            CDb::_giveUpOCPP16_MeterValue(row);
        ++stored;
    }
    s_dropAnnounced = false;
    dbhealth::writeSucceeded(ocpp16MeterValue);
    return stored;
}

int CDb::loadOCPP16_MeterValue(unsigned int localTransaction, _OCPP16_DATA_09_REQ &request, unsigned char &offlineFlag,
                               qint64 &requestId)
{
    QMutexLocker lock(&OCPP16_MeterValue_Locket);
    return _loadOCPP16_MeterValue(localTransaction, request, offlineFlag, requestId);
}

int CDb::_loadOCPP16_MeterValue(unsigned int localTransaction, _OCPP16_DATA_09_REQ &request, unsigned char &offlineFlag,
                                qint64 &requestId)
{
    _flushOCPP16_MeterValues();
    DbSession s(ocpp16MeterValue);
    if (!s.isOpen())
        return 0;
    const bool dropOffline = g_SYS_pileparam[PILE_DC].offlineMetervaluesSendEnable == 0;
    // Samples taken while offline are not to be sent: drop them first.
    if (dropOffline)
        dropOfflineRequests(s, localTransaction);
    QSqlQuery *head = s.prepared(QLatin1String(kHeaderColumns) + QStringLiteral("WHERE ") + QLatin1String(kWaiting)
                                 + QStringLiteral("localTransaction = ? ORDER BY id LIMIT ?"));
    if (!head)
        return 0;
    head->addBindValue(heldGivenUpCharges());
    head->addBindValue(qlonglong(localTransaction));
    head->addBindValue(s_answeredRows.size() + 1);
    if (!head->exec())
        return 0;
    if (nextUnanswered(*head)) {
        const qint64 id = head->value(0).toLongLong();
        loadHeader(*head, request, offlineFlag);
        head->finish();
        if (!loadSamples(s, id, request))
            return 0;
        requestId = id;
        return 1;
    }
    head->finish();
    // the held come after every stored one
    if (s_held.empty() || givenUpCharges(s).contains(localTransaction))
        return 0;
    for (auto it = s_held.begin(); it != s_held.end();) {
        if (it->localTransaction != localTransaction) {
            ++it;
        } else if (dropOffline && it->offlineFlag && !it->loaded) {
            it = s_held.erase(it);
        } else {
            return handOut(*it, request, offlineFlag, requestId);
        }
    }
    return 0;
}

int CDb::loadOCPP16_MeterValue_Idle(_OCPP16_DATA_09_REQ &request, unsigned char &offlineFlag, unsigned char connectorId,
                                    qint64 &requestId)
{
    QMutexLocker lock(&OCPP16_MeterValue_Locket);
    return _loadOCPP16_MeterValue_Idle(request, offlineFlag, connectorId, requestId);
}

int CDb::_loadOCPP16_MeterValue_Idle(_OCPP16_DATA_09_REQ &request, unsigned char &offlineFlag,
                                     unsigned char connectorId, qint64 &requestId)
{
    _flushOCPP16_MeterValues();
    DbSession s(ocpp16MeterValue);
    if (!s.isOpen())
        return 0;
    // Requests without a known transaction id wait for their charge.
    QSqlQuery *q = s.prepared(QLatin1String(kHeaderColumns) + QStringLiteral("WHERE ") + QLatin1String(kWaiting)
                              + QStringLiteral("connectorId = ? AND transactionId > 0 ORDER BY id LIMIT ?"));
    if (q) {
        q->addBindValue(heldGivenUpCharges());
        q->addBindValue(int(connectorId));
        q->addBindValue(s_answeredRows.size() + 1);
    }
    if (!q || !q->exec()) {
        std::printf("!!!-1--_loadOCPP16_MeterValue ---!!!\n");
        return 0;
    }
    if (!nextUnanswered(*q)) {
        q->finish();
        if (s_held.empty())
            return 0;
        const QSet<unsigned int> blocked = givenUpCharges(s);
        for (HeldRequest &h : s_held) {
            if (!blocked.contains(h.localTransaction) && h.request.connectorId == int(connectorId)
                && h.request.transactionId > 0)
                return handOut(h, request, offlineFlag, requestId);
        }
        return 0;
    }
    const qint64 id = q->value(0).toLongLong();
    loadHeader(*q, request, offlineFlag);
    q->finish();
    if (!loadSamples(s, id, request)) {
        std::printf("!!!-1--_loadOCPP16_MeterValue ---!!!\n");
        return 0;
    }
    requestId = id;
    return 1;
}

int CDb::confirmOCPP16_MeterValue(qint64 requestId)
{
    QMutexLocker lock(&OCPP16_MeterValue_Locket);
    return _confirmOCPP16_MeterValue(requestId);
}

int CDb::_confirmOCPP16_MeterValue(qint64 requestId)
{
    if (requestId >= METER_VALUE_HELD_ID_BASE) {
        for (auto it = s_held.begin(); it != s_held.end(); ++it) {
            if (it->id == requestId) {
                s_held.erase(it);
                return 1;
            }
        }
        // stored while it was on its way: its row goes
        if (!s_storedWhileLoaded.contains(requestId))
            return 0;
        requestId = s_storedWhileLoaded.take(requestId);
    }
    bool diskFault = false;
    const int result = deleteConfirmed(requestId, diskFault);
    if (result == 1) {
        _flushOCPP16_MeterValues();
    } else if (diskFault) {
        // not sent again: skipped by the loads until it can be deleted
        s_answeredRows.insert(requestId);
        dbhealth::writeFailed(ocpp16MeterValue);
    }
    return result;
}

int CDb::giveUpOCPP16_MeterValue(qint64 requestId)
{
    QMutexLocker lock(&OCPP16_MeterValue_Locket);
    return _giveUpOCPP16_MeterValue(requestId);
}

int CDb::_giveUpOCPP16_MeterValue(qint64 requestId)
{
    if (requestId >= METER_VALUE_HELD_ID_BASE) {
        // still in memory: marked now, stored marked once writes succeed
        for (HeldRequest &h : s_held) {
            if (h.id == requestId) {
                h.givenUp = true;
                return 1;
            }
        }
        if (!s_storedWhileLoaded.contains(requestId))
            return 0;
        requestId = s_storedWhileLoaded.take(requestId);
    }
    DbSession s(ocpp16MeterValue);
    if (!s.isOpen())
        return 0;
    QSqlQuery *q = s.prepared(QStringLiteral("UPDATE MeterValues_req SET givenUp = ? WHERE id = ?"));
    if (!q)
        return 0;
    q->addBindValue(METER_VALUE_REFUSED);
    q->addBindValue(requestId);
    const bool ok = q->exec() && q->numRowsAffected() == 1;
    q->finish();
    return ok ? 1 : 0;
}

int CDb::reofferOCPP16_MeterValues()
{
    QMutexLocker lock(&OCPP16_MeterValue_Locket);
    return _reofferOCPP16_MeterValues();
}

int CDb::_reofferOCPP16_MeterValues()
{
    for (HeldRequest &h : s_held)
        h.givenUp = false;
    DbSession s(ocpp16MeterValue);
    if (!s.isOpen())
        return -1;
    QSqlQuery *q = s.prepared(QStringLiteral("UPDATE MeterValues_req SET givenUp = 0 WHERE givenUp <> 0"));
    if (!q)
        return -1;
    const bool ok = q->exec();
    const int rows = ok ? q->numRowsAffected() : -1;
    q->finish();
    if (!ok && s.diskFault())
        dbhealth::writeFailed(ocpp16MeterValue);
    return rows;
}

int CDb::unsentOCPP16_MeterValues(unsigned int localTransaction, bool givenUpOnly)
{
    QMutexLocker lock(&OCPP16_MeterValue_Locket);
    int n = 0;
    for (const HeldRequest &h : s_held)
        if (h.localTransaction == localTransaction && (h.givenUp || !givenUpOnly))
            ++n;
    DbSession s(ocpp16MeterValue);
    if (!s.isOpen())
        return n;
    QSqlQuery *q =
        s.prepared(givenUpOnly ? QStringLiteral("SELECT id FROM MeterValues_req WHERE givenUp <> 0 AND "
                                                "localTransaction = ?")
                               : QStringLiteral("SELECT id FROM MeterValues_req WHERE localTransaction = ?"));
    if (!q)
        return n;
    q->addBindValue(qlonglong(localTransaction));
    if (q->exec())
        while (q->next())
            n += s_answeredRows.contains(q->value(0).toLongLong()) ? 0 : 1;
    q->finish();
    return n;
}

int CDb::deleteOCPP16_MeterValue()
{
    QMutexLocker lock(&OCPP16_MeterValue_Locket);
    return _deleteOCPP16_MeterValue();
}

int CDb::_deleteOCPP16_MeterValue()
{
    s_held.clear();
    s_answeredRows.clear();
    s_storedWhileLoaded.clear();
    DbSession s(ocpp16MeterValue);
    if (!s.isOpen() || !s.begin())
        return 0;
    QSqlQuery q(s.db());
    q.exec(QStringLiteral("DELETE FROM MeterValues_req"));
    q.exec(QStringLiteral("DELETE FROM MeterValues_sampledValue"));
    s.commit();
    return 1;
}

int CDb::capOCPP16_MeterValue(int maxRecords)
{
    QMutexLocker lock(&OCPP16_MeterValue_Locket);
    return _capOCPP16_MeterValue(maxRecords);
}

int CDb::_capOCPP16_MeterValue(int maxRecords)
{
    DbSession s(ocpp16MeterValue);
    if (!s.isOpen() || maxRecords < 0)
        return 0;
    // The id span bounds the row count and is read from the key alone; the
    // rows are counted only when the span exceeds the limit.
    QSqlQuery *span = s.prepared(QStringLiteral("SELECT coalesce(max(id) - min(id) + 1, 0) FROM MeterValues_req"));
    if (!span || !span->exec() || !span->next())
        return 0;
    const qlonglong rows = span->value(0).toLongLong();
    span->finish();
    if (rows <= maxRecords)
        return 0;
    QSqlQuery q(s.db());
    if (!q.exec(QStringLiteral("SELECT count(*) FROM MeterValues_req")) || !q.next())
        return 0;
    const int excess = q.value(0).toInt() - maxRecords;
    q.finish();
    if (excess <= 0 || !s.begin())
        return 0;
    const QString oldest = QStringLiteral("SELECT id FROM MeterValues_req ORDER BY id LIMIT ?");
    q.prepare(QStringLiteral("DELETE FROM MeterValues_sampledValue WHERE sampledValueId IN (") + oldest
              + QStringLiteral(")"));
    q.addBindValue(excess);
    bool ok = q.exec();
    q.prepare(QStringLiteral("DELETE FROM MeterValues_req WHERE id IN (") + oldest + QStringLiteral(")"));
    q.addBindValue(excess);
    ok = ok && q.exec();
    if (ok && s.commit())
        return excess;
    s.rollback();
    return 0;
}
