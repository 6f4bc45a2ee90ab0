// Reservations: each gun's reservation mirrored in reserve_tbl, one row per
// connector and pile, so it survives a restart.
#include "AuthDbSupport.h"
#include "CDb.h"

#include <QSqlQuery>
#include <QVariant>

using namespace authdb;

namespace {

// Stores, reads back and removes gun reservations in reserve_tbl, keyed by pile (dc_ac_type) and
// connector. updateReserve, loadReserve and DeleteReserve take AuthorizationDb_Locket and hand
// over to their underscore twins, which take no lock themselves and so need the caller to hold it.
// The table has no unique key, so the single row per key rests on _updateReserve counting and then
// writing inside one transaction under that mutex. Text passes from the fixed char fields through
// fieldText into bound values, and returns through copyOut.
template <std::size_t N>
QString fieldText(const char (&field)[N])
{
    // strnlen stops at N, so a field filled to its last byte without a terminating NUL is read no
    // further than the array.
    return QString::fromUtf8(field, int(::strnlen(field, N)));
}

} // namespace

bool CDb::updateReserve(int pile, const _RESERVE_DATA &reserve)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    return _updateReserve(pile, reserve);
}

bool CDb::_updateReserve(int pile, const _RESERVE_DATA &reserve)
{
    if (!validPile(pile))
        return false;
    DbSession s(ocppAuthorizationDb);
    if (!s.isOpen() || !s.begin())
        return false;
    const qlonglong connector = reserve.connectorId;
    const QString idTag = fieldText(reserve.idTag);
    const QString parent = fieldText(reserve.parentIdTag);
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("SELECT count(*) FROM reserve_tbl WHERE dc_ac_type = ? AND connectorid = ?"));
    q.addBindValue(pile);
    q.addBindValue(connector);
    if (!q.exec() || !q.next()) {
        s.rollback();
        return false;
    }
    const bool exists = q.value(0).toInt() > 0;
    // Ends the SELECT before the same query object is prepared again for the write.
    q.finish();

    if (!exists) {
        const QString sql = QStringLiteral("INSERT INTO reserve_tbl (connectorid, expirydate, idtag, parentidtag, "
                                           "reservationid, status, dc_ac_type) VALUES (?, ?, ?, ?, ?, ?, ?)");
        // head, the two tags and tail follow the column order of the INSERT. The split lets the
        // log get the tags through maskToken while the statement binds them unchanged. Values go
        // in as qlonglong because 4294967295 would not fit an int.
        const QVariantList head{connector, qlonglong(reserve.expiryDate)};
        const QVariantList tail{qlonglong(reserve.reservationId), int(reserve.status), pile};
        logStatement(QStringLiteral("updateReserve"), sql,
                     head + QVariantList{maskToken(idTag), maskToken(parent)} + tail);
        q.prepare(sql);
        for (const QVariant &v : head + QVariantList{idTag, parent} + tail)
            q.addBindValue(v);
    } else {
        // Placeholders are positional: the key comes last here, while the INSERT starts with the
        // connector.
        q.prepare(QStringLiteral("UPDATE reserve_tbl SET expirydate = ?, idtag = ?, parentidtag = ?, "
                                 "reservationid = ?, status = ? WHERE dc_ac_type = ? AND connectorid = ?"));
        q.addBindValue(qlonglong(reserve.expiryDate));
        q.addBindValue(idTag);
        q.addBindValue(parent);
        q.addBindValue(qlonglong(reserve.reservationId));
        q.addBindValue(int(reserve.status));
        q.addBindValue(pile);
        q.addBindValue(connector);
    }
    if (!q.exec()) {
        s.rollback();
        return false;
    }
    return s.commit();
}

int CDb::loadReserve(int pile, uint8_t connector, _RESERVE_DATA &reserve)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    return _loadReserve(pile, connector, reserve);
}

// Returns the number of rows copied. 0 also stands for a refused pile, a closed database or a
// failed query, and leaves reserve untouched. Should several rows match, the last one read wins.
int CDb::_loadReserve(int pile, uint8_t connector, _RESERVE_DATA &reserve)
{
    if (!validPile(pile))
        return 0;
    DbSession s(ocppAuthorizationDb);
    if (!s.isOpen())
        return 0;
    const QString sql = QStringLiteral("SELECT connectorid, expirydate, idtag, parentidtag, reservationid, status "
                                       "FROM reserve_tbl WHERE dc_ac_type = ? AND connectorId = ?");
    logStatement(QStringLiteral("loadReserve"), sql, {pile, int(connector)});
    QSqlQuery q(s.db());
    q.prepare(sql);
    q.addBindValue(pile);
    q.addBindValue(int(connector));
    if (!q.exec())
        return 0;
    int rows = 0;
    while (q.next()) {
        reserve.connectorId = uint32_t(q.value(0).toLongLong());
        reserve.expiryDate = uint32_t(q.value(1).toLongLong());
        copyOut(reserve.idTag, sizeof reserve.idTag, q.value(2).toString());
        copyOut(reserve.parentIdTag, sizeof reserve.parentIdTag, q.value(3).toString());
        reserve.reservationId = uint32_t(q.value(4).toLongLong());
        reserve.status = uint8_t(q.value(5).toInt());
        ++rows;
    }
    return rows;
}

bool CDb::DeleteReserve(int pile, const _RESERVE_DATA &reserve)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    return _DeleteReserve(pile, reserve);
}

bool CDb::_DeleteReserve(int pile, const _RESERVE_DATA &reserve)
{
    consoleLine(QStringLiteral("DeleteReserve"));
    if (!validPile(pile))
        return false;
    DbSession s(ocppAuthorizationDb);
    if (!s.isOpen() || !s.begin())
        return false;
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("DELETE FROM reserve_tbl WHERE dc_ac_type = ? AND connectorid = ?"));
    q.addBindValue(pile);
    q.addBindValue(qlonglong(reserve.connectorId));
    // Deleting a key that has no row still succeeds, so true does not mean that a reservation was
    // there.
    if (q.exec())
        return s.commit();
    s.rollback();
    return false;
}
