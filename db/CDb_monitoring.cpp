// OCPP 2.0.1 variable monitors in "MonitoringData": the status of each set
// (new, update, duplicate, rejected), deletion by id, the load at start-up,
// and the removal of every custom monitor. A database failure is answered
// Rejected, never as if the monitor had been stored or removed. The client's
// list of stored monitors follows the table: it is changed under the list
// lock the client passes in, taken after the family lock.
#include "CDb.h"

#include "records/SysPileParam.h"

#include <QMutexLocker>
#include <QSqlQuery>
#include <QVariant>
#include <cstring>

namespace {

// Copies UTF-8 text into a fixed field: at most N - 1 bytes are kept and the rest of the field is
// zeroed, so the result is terminated whatever the length of the source.
template <size_t N>
void cutText(char (&dst)[N], const QByteArray &src)
{
    int n = src.size() < int(N) - 1 ? src.size() : int(N) - 1;
    // Steps back only when the text really was cut. With N = 5 and the six bytes of "abc€", n
    // starts at 4, where a continuation byte stands, and falls to 3, so "abc" is kept and the
    // whole sign is dropped.
    while (n > 0 && n < src.size() && (uchar(src.at(n)) & 0xC0) == 0x80)
        --n; // never half a character
    std::memset(dst, 0, N);
    std::memcpy(dst, src.constData(), size_t(n));
}

// The length is bounded by the field, so a field filled to its last byte without a terminator is
// not read past its end.
QString text(const char *field, size_t size) { return QString::fromUtf8(field, int(::strnlen(field, size))); }

template <size_t N>
QString text(const char (&field)[N])
{
    return text(field, N);
}

// The eight identity columns, bound in the order of kIdentity.
const char *const kIdentity = "type = ? AND severity = ? AND IFNULL(componentName, '') = ? "
                              "AND IFNULL(componentInstance, '') = ? AND componentEVSEiD = ? "
                              "AND componentEVSEConniD = ? AND IFNULL(variableName, '') = ? "
                              "AND IFNULL(variableInstance, '') = ?";

// Positional binding: these eight values must stay in the order of the placeholders in kIdentity,
// and a further condition has to be bound after them. The IFNULL calls there read a NULL text
// column as an empty string, since "=" against NULL is never true in SQL.
void bindIdentity(QSqlQuery &q, const _OCPP201_SetMonitoringDataType &item)
{
    q.addBindValue(item.type);
    q.addBindValue(item.severity);
    q.addBindValue(text(item.component.name));
    q.addBindValue(text(item.component.instance));
    q.addBindValue(item.component.evse.id);
    q.addBindValue(item.component.evse.connectorId);
    q.addBindValue(text(item.variable.name));
    q.addBindValue(text(item.variable.instance));
}

// Rows with the item's identity (other than `exceptId` when above 0); -1 when the count fails.
int countIdentity(QSqlDatabase db, const _OCPP201_SetMonitoringDataType &item, int exceptId)
{
    QSqlQuery q(db);
    QString sql = QStringLiteral("SELECT count(*) FROM MonitoringData WHERE ") + QLatin1String(kIdentity);
    // An update passes its own id here. Otherwise a change of the value alone would find the
    // monitor's own row and be taken for a duplicate.
    if (exceptId > 0)
        sql += QStringLiteral(" AND id <> ?");
    if (!q.prepare(sql))
        return -1;
    bindIdentity(q, item);
    if (exceptId > 0)
        q.addBindValue(exceptId);
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toInt();
}

// Returns -1 when the query fails, so that a caller can tell a failure from an id that is not
// there.
int countId(QSqlDatabase db, int id)
{
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("SELECT count(*) FROM MonitoringData WHERE id = ?")))
        return -1;
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace

// Built once, on the first call, and shared by reference afterwards; C++ makes the initialisation
// of a local static thread-safe.
const _OCPP201_SetMonitoringDataType &CDb::builtInMonitor()
{
    static const _OCPP201_SetMonitoringDataType m = [] {
        _OCPP201_SetMonitoringDataType b;
        b.id = 1;
        b.transaction = 0;
        b.value = 1.0f;
        b.type = MONITOR_DELTA;
        b.severity = 1;
        std::strcpy(b.component.name, "EVSE");
        b.component.evse.id = 1;
        b.component.evse.connectorId = 1;
        std::strcpy(b.variable.name, "AvailabilityState");
        return b;
    }();
    return m;
}

// Takes the family lock and hands over. The methods with a leading underscore do not take that
// lock themselves, so they must be called with it held.
int CDb::setOCPP20_MonitoringData(int dc_ac_type, _OCPP201_SetMonitoringResultType &result,
                                  _OCPP201_SetMonitoringDataType item, QList<_OCPP201_SetMonitoringDataType> &monitors,
                                  QMutex *listLock)
{
    QMutexLocker lock(&OCPP201_Monitoring_Locket);
    return _setOCPP20_MonitoringData(dc_ac_type, result, item, monitors, listLock);
}

// The return value is 0 on every path; the outcome is in result.status. The request is echoed into
// the result before any check, so a rejected answer still names its monitor.
int CDb::_setOCPP20_MonitoringData(int dc_ac_type, _OCPP201_SetMonitoringResultType &result,
                                   const _OCPP201_SetMonitoringDataType &item,
                                   QList<_OCPP201_SetMonitoringDataType> &monitors, QMutex *listLock)
{
    result.id = item.id;
    result.type = item.type;
    result.severity = item.severity;
    result.component.evse = item.component.evse;
    // An empty name leaves the result's field as the caller had it. The copy takes the full size
    // of the result's field, so the item's field must not be smaller.
    if (item.component.name[0])
        std::memcpy(result.component.name, item.component.name, sizeof result.component.name);
    if (item.component.instance[0])
        std::memcpy(result.component.instance, item.component.instance, sizeof result.component.instance);
    if (item.variable.name[0])
        std::memcpy(result.variable.name, item.variable.name, sizeof result.variable.name);
    if (item.variable.instance[0])
        std::memcpy(result.variable.instance, item.variable.instance, sizeof result.variable.instance);

    const int pile = dc_ac_type == 1 ? 1 : 0;
    // These checks hold for new monitors and updates alike and come before the database is opened.
    // With Qun_Cnt at 2, EVSE 2 passes and EVSE 3 is rejected. The cast keeps the comparison
    // signed.
    if (!item.component.name[0] || !item.variable.name[0] || item.type == -1
        || item.component.evse.id > int(g_SYS_pileparam[pile].Qun_Cnt)) {
        result.status = SET_MONITORING_REJECTED;
        return 0;
    }
    DbSession s(OCPP201_MonitoringDb);
    if (!s.isOpen()) {
        result.status = SET_MONITORING_REJECTED;
        return 0;
    }
    // An id of 0 or below asks for a new monitor, whose id the database assigns; a positive id
    // must name a stored row.
    if (item.id <= 0)
        _setOCPP20_MonitoringData_NewAdd(s.db(), result, item, monitors, listLock);
    else
        _setOCPP20_MonitoringData_Update(s.db(), result, item, monitors, listLock);
    return 0;
}

void CDb::_setOCPP20_MonitoringData_NewAdd(QSqlDatabase db, _OCPP201_SetMonitoringResultType &result,
                                           const _OCPP201_SetMonitoringDataType &item,
                                           QList<_OCPP201_SetMonitoringDataType> &monitors, QMutex *listLock)
{
    // new monitors are not put through the attribute checks
    const int same = countIdentity(db, item, 0);
    // Below zero the count itself failed, which must not be reported as a duplicate.
    if (same != 0) {
        result.status = same < 0 ? SET_MONITORING_REJECTED : SET_MONITORING_DUPLICATE;
        return;
    }
    // the row stays only with its id known, or the list would miss it
    if (!db.transaction()) {
        result.status = SET_MONITORING_REJECTED;
        return;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO MonitoringData (onTransaction, mValue, type, severity, componentName, "
                             "componentInstance, componentEVSEiD, componentEVSEConniD, variableName, "
                             "variableInstance) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    _setOCPP20_MonitoringData_AddStruct(q, item);
    bool ok = q.exec();
    // the row's own key: the table's highest id, as the key only grows
    const int id = ok ? q.lastInsertId().toInt(&ok) : 0;
    // The order matters: the commit is tried only once the insert has worked and its id is usable.
    // On any failure the rollback takes the row out again, and the list has not been touched yet.
    if (!ok || id < 1 || !db.commit()) {
        db.rollback();
        result.status = SET_MONITORING_REJECTED;
        return;
    }
    result.status = SET_MONITORING_ACCEPTED;
    result.id = id;
    _OCPP201_SetMonitoringDataType stored = item;
    stored.id = id;
    // The list lock is taken only after the commit, so no database work runs under it.
    // QMutexLocker does nothing with a null mutex, so a null listLock means an unguarded append.
    QMutexLocker lock(listLock);
    monitors.append(stored);
}

// Replaces all columns of a stored monitor except its id. The checks run in a fixed order: the row
// exists, its attributes are compliant, no other row has the same identity. The first that fails
// decides the status.
void CDb::_setOCPP20_MonitoringData_Update(QSqlDatabase db, _OCPP201_SetMonitoringResultType &result,
                                           const _OCPP201_SetMonitoringDataType &item,
                                           QList<_OCPP201_SetMonitoringDataType> &monitors, QMutex *listLock)
{
    // A missing row and a failed count both end as Rejected here.
    if (countId(db, item.id) <= 0) {
        result.status = SET_MONITORING_REJECTED;
        return;
    }
    // The check's result is itself a status and goes to the client unchanged unless it is
    // Accepted.
    const int compliant = checkSetAttributesCompliant(item);
    if (compliant != SET_MONITORING_ACCEPTED) {
        result.status = compliant;
        return;
    }
    const int same = countIdentity(db, item, item.id);
    if (same != 0) {
        result.status = same < 0 ? SET_MONITORING_REJECTED : SET_MONITORING_DUPLICATE;
        return;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE MonitoringData SET onTransaction = ?, mValue = ?, type = ?, severity = ?, "
                             "componentName = ?, componentInstance = ?, componentEVSEiD = ?, "
                             "componentEVSEConniD = ?, variableName = ?, variableInstance = ? WHERE id = ?"));
    _setOCPP20_MonitoringData_AddStruct(q, item);
    // The id belongs to the WHERE clause, the last placeholder, so it is bound after the ten
    // column values.
    q.addBindValue(item.id);
    if (!q.exec() || q.numRowsAffected() != 1) {
        result.status = SET_MONITORING_REJECTED;
        return;
    }
    result.status = SET_MONITORING_ACCEPTED;
    QMutexLocker lock(listLock);
    // The entry is overwritten in place and keeps its position. If the list holds no entry with
    // this id, it stays as it is.
    for (_OCPP201_SetMonitoringDataType &m : monitors) {
        if (m.id == item.id) {
            m = item;
            break;
        }
    }
}

// Shared by the INSERT and the UPDATE, which name their columns in this same order. A new or moved
// column has to be changed in both statements and here together.
void CDb::_setOCPP20_MonitoringData_AddStruct(QSqlQuery &q, const _OCPP201_SetMonitoringDataType &item)
{
    q.addBindValue(item.transaction ? 1 : 0);
    q.addBindValue(double(item.value));
    q.addBindValue(item.type);
    q.addBindValue(item.severity);
    q.addBindValue(text(item.component.name));
    q.addBindValue(text(item.component.instance));
    q.addBindValue(item.component.evse.id);
    q.addBindValue(item.component.evse.connectorId);
    q.addBindValue(text(item.variable.name));
    q.addBindValue(text(item.variable.instance));
}

int CDb::clearOCPP20MonitoringData(int id)
{
    QMutexLocker lock(&OCPP201_Monitoring_Locket);
    return _clearOCPP20MonitoringData(id);
}

// Works on the table alone. The client's list is not passed in, so the caller has to take the
// entry out of it after an Accepted answer.
int CDb::_clearOCPP20MonitoringData(int id)
{
    DbSession s(OCPP201_MonitoringDb);
    if (!s.isOpen())
        return CLEAR_MONITORING_REJECTED;
    const int n = countId(s.db(), id);
    // Unlike an update, a deletion keeps the two cases apart: a failed count is Rejected, an
    // unknown id is Not Found.
    if (n < 0)
        return CLEAR_MONITORING_REJECTED;
    if (n == 0)
        return CLEAR_MONITORING_NOT_FOUND;
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("DELETE FROM MonitoringData WHERE id = ?"));
    q.addBindValue(id);
    if (!q.exec() || q.numRowsAffected() != 1)
        return CLEAR_MONITORING_REJECTED;
    return CLEAR_MONITORING_ACCEPTED;
}

bool CDb::deleteAllOCPP20_MonitoringData(QList<_OCPP201_SetMonitoringDataType> &monitors, QMutex *listLock)
{
    QMutexLocker lock(&OCPP201_Monitoring_Locket);
    return _deleteAllOCPP20_MonitoringData(monitors, listLock);
}

// The list is emptied only after the commit has succeeded; when false is returned it still holds
// its entries.
bool CDb::_deleteAllOCPP20_MonitoringData(QList<_OCPP201_SetMonitoringDataType> &monitors, QMutex *listLock)
{
    DbSession s(OCPP201_MonitoringDb);
    if (!s.isOpen() || !s.begin())
        return false;
    QSqlQuery q(s.db());
    if (!q.exec(QStringLiteral("DELETE FROM MonitoringData")) || !s.commit())
        return false;
    QMutexLocker lock(listLock);
    monitors.clear();
    return true;
}

int CDb::getAllOCPP20_MonitoringData(QList<_OCPP201_SetMonitoringDataType> &monitors, int builtIn)
{
    QMutexLocker lock(&OCPP201_Monitoring_Locket);
    return _getAllOCPP20_MonitoringData(monitors, builtIn);
}

// Returns 1 when the list ends up with at least one monitor. A 0 can mean an empty table or a
// database failure. No list lock is taken here, so a caller sharing the list with other threads
// has to guard it.
int CDb::_getAllOCPP20_MonitoringData(QList<_OCPP201_SetMonitoringDataType> &monitors, int builtIn)
{
    // The built-in monitor replaces whatever the list held, and the database is not opened.
    if (builtIn == 1) {
        monitors.clear();
        monitors.append(builtInMonitor());
        return 1;
    }
    DbSession s(OCPP201_MonitoringDb);
    if (!s.isOpen())
        return 0;
    // Cleared before the query: a failed query leaves an empty list, while a database that does
    // not open leaves the old one.
    monitors.clear();
    QSqlQuery q(s.db());
    if (!q.exec(QStringLiteral("SELECT id, onTransaction, mValue, type, severity, componentName, componentInstance, "
                               "componentEVSEiD, componentEVSEConniD, variableName, variableInstance "
                               "FROM MonitoringData ORDER BY id")))
        return 0;
    // Columns are read by position, so the indexes below must follow the order of the SELECT list.
    while (q.next()) {
        _OCPP201_SetMonitoringDataType m;
        m.id = q.value(0).toInt();
        m.transaction = q.value(1).toInt() != 0 ? 1 : 0;
        m.value = float(q.value(2).toDouble());
        m.type = q.value(3).toInt();
        m.severity = q.value(4).toInt();
        cutText(m.component.name, q.value(5).toString().toUtf8());
        cutText(m.component.instance, q.value(6).toString().toUtf8());
        m.component.evse.id = q.value(7).toInt();
        m.component.evse.connectorId = q.value(8).toInt();
        cutText(m.variable.name, q.value(9).toString().toUtf8());
        cutText(m.variable.instance, q.value(10).toString().toUtf8());
        monitors.append(m);
    }
    return monitors.isEmpty() ? 0 : 1;
}
