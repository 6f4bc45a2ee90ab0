// Authorisation cache per pile: look-ups that mark passed entries expired,
// and the cache write that drops refused and expired entries, refreshes or
// adds the id tag, and evicts the oldest entries when the cache is full.
#include "AuthDbSupport.h"
#include "CDb.h"

#include <QSqlQuery>
#include <QVariant>

using namespace authdb;

namespace {

// Callers may pass an empty text or "0" for a value they don't have; both lead to the stored or
// default value.
bool isUnset(const QString &text) { return text.isEmpty() || text == QLatin1String("0"); }

// The statement is queued in the database log before it runs; id tags show
// masked there.
bool execLogged(QSqlQuery &q, const QString &section, const QString &sql, const QVariantList &values,
                const QVariantList &logged)
{
    logStatement(section, sql, logged);
    q.prepare(sql);
    // Values are bound by position, so their order has to match the question marks in the
    // statement.
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec();
}

// Same as execLogged but without the log entry, used where a statement needn't appear there.
bool exec(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec();
}

// Rows of the pile, -1 when the query fails.
int countRows(QSqlQuery &q, int pile)
{
    // The separate -1 keeps a failed count from looking like an empty pile, which would let an
    // insert go ahead.
    if (!exec(q, QStringLiteral("SELECT count(*) FROM auth_cache_tbl WHERE dc_ac_type = ?"), {pile}) || !q.next())
        return -1;
    const int n = q.value(0).toInt();
    q.finish();
    return n;
}

const QString kSection = QStringLiteral("updateCache");

// Shared look-up; notFound is what an absent id tag answers.
QString lookUp(int pile, const QString &idTag, CDb::AuthText &expiryDate, CDb::AuthText &parentIdTag,
               CDb::AuthText *updateTm, const QString &notFound)
{
    if (!validPile(pile))
        return notFound;
    // Taken once, so the updateTm written below is the time at which the look-up began.
    const QString now = nowUtcText(pile);
    DbSession s(CDb::ocppAuthorizationDb);
    if (!s.isOpen() || !s.begin())
        return notFound;
    QSqlQuery q(s.db());
    if (!exec(q,
              QStringLiteral("SELECT status, expiryDate, parentIdTag, updateTm FROM auth_cache_tbl "
                             "WHERE dc_ac_type = ? AND idTag = ?"),
              {pile, idTag})
        || !q.next())
        return notFound;
    const QString status = q.value(0).toString();
    const QString expiry = q.value(1).toString();
    // The outputs are filled before the expiry test, so an expired entry still reports its date
    // and parent. When nothing is found they stay untouched. The parameters are references, so
    // sizeof gives the full size of AuthText.
    copyOut(expiryDate, sizeof expiryDate, expiry);
    copyOut(parentIdTag, sizeof parentIdTag, q.value(2).toString());
    if (updateTm)
        copyOut(*updateTm, sizeof *updateTm, q.value(3).toString());
    q.finish();
    // Only an accepted entry can turn into Expired; any other status is returned as stored. The
    // change is written back, so later look-ups read Expired directly. The updateTm handed out is
    // the one from before this write.
    if (status == QLatin1String("Accepted") && expiryPassed(pile, expiry)) {
        if (exec(q,
                 QStringLiteral("UPDATE auth_cache_tbl SET status = ?, updateTm = ? "
                                "WHERE dc_ac_type = ? AND idTag = ?"),
                 {QStringLiteral("Expired"), now, pile, idTag})
            && s.commit())
            return QStringLiteral("Expired");
    }
    return status;
}

} // namespace

// Takes the lock and forwards. The underscore form takes none itself, so whoever calls it directly
// has to hold AuthorizationDb_Locket; the other pairs here work the same way.
QString CDb::getAuthLocalCache(int pile, const QString &idTag, AuthText &expiryDate, AuthText &parentIdTag)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    return _getAuthLocalCache(pile, idTag, expiryDate, parentIdTag);
}

// An absent id tag answers Invalid, as do an invalid pile and a database that can't be opened.
QString CDb::_getAuthLocalCache(int pile, const QString &idTag, AuthText &expiryDate, AuthText &parentIdTag)
{
    return lookUp(pile, idTag, expiryDate, parentIdTag, nullptr, QStringLiteral("Invalid"));
}

QString CDb::getAuthLocalCache_new(int pile, const QString &idTag, AuthText &expiryDate, AuthText &parentIdTag,
                                   AuthText &updateTm)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    return _getAuthLocalCache_new(pile, idTag, expiryDate, parentIdTag, updateTm);
}

// Answers Notfind for an absent id tag, so the caller can tell it from a stored status, and also
// hands out the entry's last write time.
QString CDb::_getAuthLocalCache_new(int pile, const QString &idTag, AuthText &expiryDate, AuthText &parentIdTag,
                                    AuthText &updateTm)
{
    return lookUp(pile, idTag, expiryDate, parentIdTag, &updateTm, QStringLiteral("Notfind"));
}

int CDb::updateCache(int pile, const QString &idTag, const QString &status, const QString &expiryDate,
                     const QString &parentIdTag, int maxEntries)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    return _updateCache(pile, idTag, status, expiryDate, parentIdTag, maxEntries);
}

// One transaction covers the purge, the update or insert and the eviction, so a failed write also
// brings the purged entries back. Returns 1 on success and 0 on failure.
int CDb::_updateCache(int pile, const QString &idTag, const QString &status, const QString &expiryDate,
                      const QString &parentIdTag, int maxEntries)
{
    // An empty id tag counts as success with nothing written.
    if (idTag.isEmpty())
        return 1;
    if (!validPile(pile))
        return 0;
    const QString now = nowUtcText(pile);
    DbSession s(ocppAuthorizationDb);
    if (!s.isOpen() || !s.begin())
        return 0;
    QSqlQuery q(s.db());

    // Refused and passed entries go first; neither failure stops the write.
    const QString dropRefused = QStringLiteral("DELETE FROM auth_cache_tbl WHERE dc_ac_type = ? AND status != ?");
    // This also removes the tag's own row if it wasn't accepted, so such a tag is inserted afresh
    // below and doesn't keep its old parent or expiry. A refused status passed in now is still
    // stored, and stays until the next write for this pile.
    execLogged(q, kSection, dropRefused, {pile, QStringLiteral("Accepted")}, {pile, QStringLiteral("Accepted")});
    // datetime() brings both texts to one format before comparing. It yields NULL for a date it
    // can't read, and such a row is kept.
    exec(q, QStringLiteral("DELETE FROM auth_cache_tbl WHERE dc_ac_type = ? AND datetime(expiryDate) < datetime(?)"),
         {pile, now});

    if (!exec(q,
              QStringLiteral("SELECT expiryDate, parentIdTag FROM auth_cache_tbl "
                             "WHERE dc_ac_type = ? AND idTag = ?"),
              {pile, idTag})) {
        s.rollback();
        return 0;
    }
    const QString masked = maskToken(idTag);
    if (q.next()) {
        // Unset arguments keep what the row already holds. Both columns must be read before
        // finish() drops the result.
        const QString parent = isUnset(parentIdTag) ? q.value(1).toString() : parentIdTag;
        const QString expiry = isUnset(expiryDate) ? q.value(0).toString() : expiryDate;
        q.finish();
        const QString sql = QStringLiteral("UPDATE auth_cache_tbl SET status = ?, expiryDate = ?, "
                                           "parentIdTag = ?, updateTm = ? WHERE dc_ac_type = ? AND idTag = ?");
        // The parent is an id tag too, so it is masked in the log along with the tag itself.
        if (!execLogged(q, kSection, sql, {status, expiry, parent, now, pile, idTag},
                        {status, expiry, maskToken(parent), now, pile, masked})) {
            s.rollback();
            return 0;
        }
        // A refresh leaves the number of rows unchanged, so maxEntries isn't checked on this path.
        return s.commit() ? 1 : 0;
    }
    q.finish();

    // A new row has nothing to fall back on, so unset values take the fixed defaults.
    const QString parent = isUnset(parentIdTag) ? QString::fromLatin1(AUTH_DEFAULT_PARENT) : parentIdTag;
    const QString expiry = isUnset(expiryDate) ? QString::fromLatin1(AUTH_DEFAULT_EXPIRY) : expiryDate;
    const QString insert = QStringLiteral("INSERT INTO auth_cache_tbl (idTag, status, expiryDate, parentIdTag, "
                                          "updateTm, dc_ac_type) VALUES (?, ?, ?, ?, ?, ?)");
    // The order follows the column list of the insert, and the logged list mirrors it with the
    // tags masked.
    const QVariantList values{idTag, status, expiry, parent, now, pile};
    const QVariantList logged{masked, status, expiry, maskToken(parent), now, pile};

    // Counted after the purge, so the entries dropped there already make room.
    int count = countRows(q, pile);
    if (count < 0) {
        s.rollback();
        return 0;
    }
    if (count >= maxEntries) {
        // Full: every entry of the oldest write second goes, within this pile.
        const QString evict = QStringLiteral("DELETE FROM auth_cache_tbl WHERE dc_ac_type = ? AND updateTm = "
                                             "(SELECT min(updateTm) FROM auth_cache_tbl WHERE dc_ac_type = ?)");
        // With a limit of 3 and write times 10:00, 10:00 and 10:05, both 10:00 entries go and one
        // remains. The pile is bound twice, since the inner query needs it as well.
        if (!execLogged(q, kSection, evict, {pile, pile}, {pile, pile})) {
            s.rollback();
            return 0;
        }
        count = countRows(q, pile);
        // One eviction may not be enough, for example after the limit was lowered, and a limit of
        // 0 never leaves room. The new entry is then refused and everything is rolled back.
        if (count < 0 || count >= maxEntries) {
            s.rollback();
            return 0;
        }
        if (!exec(q, insert, values)) {
            s.rollback();
            return 0;
        }
        return s.commit() ? 1 : 0;
    }
    if (!execLogged(q, kSection, insert, values, logged)) {
        s.rollback();
        return 0;
    }
    return s.commit() ? 1 : 0;
}

bool CDb::clearCache(int pile)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    return _clearCache(pile);
}

// Empties one pile's cache and leaves the others alone. A pile without entries also gives true,
// since deleting no rows is not an error.
bool CDb::_clearCache(int pile)
{
    if (!validPile(pile))
        return false;
    DbSession s(ocppAuthorizationDb);
    if (!s.isOpen() || !s.begin())
        return false;
    QSqlQuery q(s.db());
    // The result is that of the commit, so true means the deletion was really stored.
    if (execLogged(q, QStringLiteral("clearCache"), QStringLiteral("DELETE FROM auth_cache_tbl WHERE dc_ac_type = ?"),
                   {pile}, {pile}))
        return s.commit();
    s.rollback();
    return false;
}
