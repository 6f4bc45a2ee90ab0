// Local authorisation list per pile: versions, full and differential updates
// from both OCPP versions, look-ups with the expiry check, and the screen's
// edits. Every write that belongs together runs in one transaction.
#include "AuthDbSupport.h"
#include "CDb.h"

#include "runtime/CUtil.h"

#include <QSqlQuery>
#include <QVariant>

using namespace authdb;

namespace {

// Largest version of the pile's rows, 0 without rows; -1 when the query fails.
int storedVersion(QSqlDatabase &db, int pile)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT max(version) FROM auth_list_tbl WHERE dc_ac_type = ?"));
    q.addBindValue(pile);
    if (!q.exec() || !q.next())
        return -1;
    // max() over no rows still yields one row holding NULL, so the null test is what tells an
    // empty list from a real number. The version exists only in the rows themselves: a pile
    // without rows reports 0 whatever list it held before.
    return q.value(0).isNull() ? 0 : q.value(0).toInt();
}

// The length is bounded by the array size, so a field filled to its last byte without a terminator
// is still read within its own bounds.
QString textOfField(const char *field, std::size_t size)
{
    return QString::fromUtf8(field, int(::strnlen(field, size)));
}

// Taking the array by reference lets the compiler deduce N from the declaration, so the bound
// follows when a field is resized. A plain pointer does not compile here, which rules out a wrong
// size.
template <std::size_t N>
QString fieldText(const char (&field)[N])
{
    return textOfField(field, N);
}

// Runs on the caller's query and so inside the caller's transaction, if there is one. True means
// the statement ran, not that a row went: removing a tag that is not stored succeeds too.
bool deleteTag(QSqlQuery &q, int pile, const QString &idTag)
{
    q.prepare(QStringLiteral("DELETE FROM auth_list_tbl WHERE dc_ac_type = ? AND idTag = ?"));
    q.addBindValue(pile);
    q.addBindValue(idTag);
    return q.exec();
}

// A plain INSERT that replaces nothing, which is why both update paths call deleteTag first for
// the same tag. The bind order follows the column list in the SQL, where dc_ac_type comes last
// although pile is an early parameter.
bool insertRow(QSqlQuery &q, int pile, const QString &idTag, int version, const QString &status, const QString &expiry,
               const QString &parent, const QString &now)
{
    q.prepare(QStringLiteral("INSERT INTO auth_list_tbl (idTag, version, status, expiryDate, parentIdTag, "
                             "updateTm, dc_ac_type) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(idTag);
    q.addBindValue(version);
    q.addBindValue(status);
    q.addBindValue(expiry);
    q.addBindValue(parent);
    q.addBindValue(now);
    q.addBindValue(pile);
    return q.exec();
}

// Empty text and "0" both count as no parent, so a row gets the same default whichever of the two
// forms the sender uses.
QString parentOrDefault(const QString &parent)
{
    return parent.isEmpty() || parent == QLatin1String("0") ? QString::fromLatin1(CDb::AUTH_DEFAULT_PARENT) : parent;
}

// Full update: the expiry is brought to the station's clock form.
QString normalisedExpiry(const _OCPP16_AUTHORIZATIONDATA &e)
{
    if (e.expiryDate[0] == '\0')
        return QString::fromLatin1(CDb::AUTH_DEFAULT_EXPIRY);
    // The buffer starts zeroed and one byte less than its size is copied, so the conversion gets
    // terminated text even when the field is filled to its width.
    char in[sizeof e.expiryDate] = {};
    std::memcpy(in, e.expiryDate, sizeof in - 1);
    char out[32] = {};
    CUtil::transUTCtimeToStdtime(in, out, 0);
    return QString::fromLatin1(out);
}

// A full list holds every entry with its idTagInfo: an entry without one
// (empty status) has nothing to store.
bool fullUpdate(QSqlQuery &q, int pile, int listVersion, const QList<_OCPP16_AUTHORIZATIONDATA> &list,
                const QString &now)
{
    // The old rows go first, so an empty list leaves the pile with none. The caller's transaction
    // makes this reversible: if a later insert fails, its rollback brings the former list back.
    q.prepare(QStringLiteral("DELETE FROM auth_list_tbl WHERE dc_ac_type = ?"));
    q.addBindValue(pile);
    if (!q.exec())
        return false;
    for (const _OCPP16_AUTHORIZATIONDATA &e : list) {
        if (e.status[0] == '\0')
            continue;
        // An id tag named twice is stored once, as its last entry says.
        const QString idTag = fieldText(e.idTag);
        // Deleting before each insert makes the later entry win. A list of A, B, A at version 7
        // ends as two rows, B and the second A, both with version 7.
        if (!deleteTag(q, pile, idTag)
            || !insertRow(q, pile, idTag, listVersion, fieldText(e.status), normalisedExpiry(e),
                          parentOrDefault(fieldText(e.parentIdTag)), now))
            return false;
    }
    return true;
}

// Differential update: an entry without status only removes its id tag.
// Any failed statement fails the whole update.
bool differentialUpdate(QSqlQuery &q, int pile, int listVersion, const QList<_OCPP16_AUTHORIZATIONDATA> &list,
                        const QString &now)
{
    for (const _OCPP16_AUTHORIZATIONDATA &e : list) {
        const QString idTag = fieldText(e.idTag);
        // The delete comes before the status test because both outcomes need it: a removal ends
        // here, and a changed entry must lose its old row before the new one goes in. Entries
        // apply in list order, so the last one for a tag decides.
        if (!deleteTag(q, pile, idTag))
            return false;
        const QString status = fieldText(e.status);
        if (status.isEmpty())
            continue;
        QString expiry = fieldText(e.expiryDate);
        // "0" is taken as no expiry, just like empty text, and both are stored as the default.
        if (expiry.isEmpty() || expiry == QLatin1String("0"))
            expiry = QString::fromLatin1(CDb::AUTH_DEFAULT_EXPIRY);
        if (!insertRow(q, pile, idTag, listVersion, status, expiry, parentOrDefault(fieldText(e.parentIdTag)), now))
            return false;
    }
    // The version belongs to the list as a whole, so rows the update did not name move along too.
    // With A and B at version 4, a differential update to 5 that adds C leaves all three at 5.
    // With no entries at all, this statement is the whole update.
    q.prepare(QStringLiteral("UPDATE auth_list_tbl SET version = ?, updateTm = ? WHERE dc_ac_type = ?"));
    q.addBindValue(listVersion);
    q.addBindValue(now);
    q.addBindValue(pile);
    return q.exec();
}

} // namespace

// The position in the table is the status number, so its order must not change: 0 gives "Accepted"
// and 9 gives "Unknown". Numbers outside 0 to 9, such as -1 or 10, give "Rejected".
QString CDb::authStatusText201(int status)
{
    static const char *const kTexts[] = {"Accepted",      "Blocked",  "ConcurrentTx",       "Expired",
                                         "Invalid",       "NoCredit", "NotAllowedTypeEVSE", "NotAtThisLocation",
                                         "NotAtThisTime", "Unknown"};
    if (status >= 0 && status < int(sizeof kTexts / sizeof kTexts[0]))
        return QLatin1String(kTexts[status]);
    return QStringLiteral("Rejected");
}

// The public method takes the mutex and the underscore method expects it to be held. The other
// pairs in this family work alike, which lets one underscore method call another without locking
// twice.
int CDb::getLocalListVersion(int pile)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    return _getLocalListVersion(pile);
}

// An invalid pile, a database that does not open and a failed query all give 0, the same answer as
// an empty list, so callers cannot tell these cases apart.
int CDb::_getLocalListVersion(int pile)
{
    if (!validPile(pile))
        return 0;
    DbSession s(ocppAuthorizationDb);
    if (!s.isOpen())
        return 0;
    const int version = storedVersion(s.db(), pile);
    return version < 0 ? 0 : version;
}

bool CDb::getLocalListVersion_OCPP201(int pile, int version)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    return _getLocalListVersion_OCPP201(pile, version);
}

// True when the offered version is strictly newer than the stored one: with 5 stored, 6 gives true
// and 5 gives false. A read failure counts as version 0, so any positive version then passes.
bool CDb::_getLocalListVersion_OCPP201(int pile, int version)
{
    if (!validPile(pile))
        return false;
    DbSession s(ocppAuthorizationDb);
    const int stored = s.isOpen() ? storedVersion(s.db(), pile) : 0;
    return (stored < 0 ? 0 : stored) < version;
}

int CDb::getLocalListnum(int pile)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    return _getLocalListnum(pile);
}

// Counts the pile's rows whatever their status, so blocked and expired tags are included.
int CDb::_getLocalListnum(int pile)
{
    if (!validPile(pile))
        return 0;
    DbSession s(ocppAuthorizationDb);
    if (!s.isOpen())
        return 0;
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("SELECT count(*) FROM auth_list_tbl WHERE dc_ac_type = ?"));
    q.addBindValue(pile);
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

QString CDb::getAuthorizeConfFromLocalList(int pile, const QString &idTag)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    return _getAuthorizeConfFromLocalList(pile, idTag);
}

// Returns the stored status as it stands, without the expiry check that _getAuthLocalList makes.
// "nothing" covers an unknown tag as well as an invalid pile or a failed query.
QString CDb::_getAuthorizeConfFromLocalList(int pile, const QString &idTag)
{
    const QString nothing = QStringLiteral("nothing");
    if (!validPile(pile))
        return nothing;
    DbSession s(ocppAuthorizationDb);
    if (!s.isOpen())
        return nothing;
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("SELECT status FROM auth_list_tbl WHERE dc_ac_type = ? AND idTag = ?"));
    q.addBindValue(pile);
    q.addBindValue(idTag);
    if (!q.exec() || !q.next())
        return nothing;
    return q.value(0).toString();
}

QString CDb::getAuthLocalList(int pile, const QString &idTag, AuthText &expiryDate, AuthText &parentIdTag)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    return _getAuthLocalList(pile, idTag, expiryDate, parentIdTag);
}

// A look-up that may also write, because an accepted tag past its expiry is marked in the table.
// The two output texts are filled only once a row is found; with "Notfind" they keep what the
// caller had in them.
QString CDb::_getAuthLocalList(int pile, const QString &idTag, AuthText &expiryDate, AuthText &parentIdTag)
{
    const QString notFound = QStringLiteral("Notfind");
    if (!validPile(pile))
        return notFound;
    const QString now = nowUtcText(pile);
    DbSession s(ocppAuthorizationDb);
    if (!s.isOpen())
        return notFound;
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("SELECT status, expiryDate, parentIdTag FROM auth_list_tbl "
                             "WHERE dc_ac_type = ? AND idTag = ?"));
    q.addBindValue(pile);
    q.addBindValue(idTag);
    if (!q.exec() || !q.next())
        return notFound;
    const QString status = q.value(0).toString();
    const QString expiry = q.value(1).toString();
    // sizeof on a reference gives the size of the type it refers to, so copyOut receives the full
    // width of the caller's buffer.
    copyOut(expiryDate, sizeof expiryDate, expiry);
    copyOut(parentIdTag, sizeof parentIdTag, q.value(2).toString());
    // Ends the select before the same query object is prepared again for the update. The values
    // needed from the row have been copied out by now.
    q.finish();
    // Only "Accepted" can expire. A blocked tag past its date stays blocked, so the stronger
    // reason for refusal is not overwritten. Storing the change lets
    // _getAuthorizeConfFromLocalList, which does not look at dates, report it as well.
    if (status == QLatin1String("Accepted") && expiryPassed(pile, expiry)) {
        q.prepare(QStringLiteral("UPDATE auth_list_tbl SET status = ?, updateTm = ? "
                                 "WHERE dc_ac_type = ? AND idTag = ?"));
        q.addBindValue(QStringLiteral("Expired"));
        q.addBindValue(now);
        q.addBindValue(pile);
        q.addBindValue(idTag);
        if (q.exec())
            return QStringLiteral("Expired");
    }
    return status;
}

void CDb::clearLocalList(int pile)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    _clearLocalList(pile);
}

// Removing the rows also takes the version back to 0, since it is stored nowhere else. The single
// statement needs no transaction, and its result is not reported.
void CDb::_clearLocalList(int pile)
{
    if (!validPile(pile))
        return;
    DbSession s(ocppAuthorizationDb);
    if (!s.isOpen())
        return;
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("DELETE FROM auth_list_tbl WHERE dc_ac_type = ?"));
    q.addBindValue(pile);
    q.exec();
}

bool CDb::updateLocalList(int pile, int listVersion, int updateType, const QList<_OCPP16_AUTHORIZATIONDATA> &list,
                          int maxEntries)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    return _updateLocalList(pile, listVersion, updateType, list, maxEntries);
}

bool CDb::_updateLocalList(int pile, int listVersion, int updateType, const QList<_OCPP16_AUTHORIZATIONDATA> &list,
                           int maxEntries)
{
    if (!validPile(pile))
        return false;
    // Tested before the transaction starts, so an unknown type touches no rows. The choice further
    // down can then treat everything that is not a full update as differential.
    if (updateType != AUTH_UPDATE_FULL && updateType != AUTH_UPDATE_DIFFERENTIAL)
        return false;
    const QString now = nowUtcText(pile);
    DbSession s(ocppAuthorizationDb);
    if (!s.isOpen() || !s.begin())
        return false;
    QSqlQuery q(s.db());
    // Both helpers work on this one query and report failure as false without ending the
    // transaction themselves; commit and rollback stay here.
    bool ok = updateType == AUTH_UPDATE_FULL ? fullUpdate(q, pile, listVersion, list, now)
                                             : differentialUpdate(q, pile, listVersion, list, now);
    // The limit holds for the list as it would stand, so the count is taken
    // inside the transaction that made it.
    if (ok && maxEntries >= 0) {
        q.prepare(QStringLiteral("SELECT count(*) FROM auth_list_tbl WHERE dc_ac_type = ?"));
        q.addBindValue(pile);
        // A negative maxEntries switches the limit off, and 0 lets just an empty list pass. With a
        // limit of 100 and 98 rows stored, a differential update adding 3 new tags counts 101 and
        // is undone, so the 98 rows keep their old version.
        ok = q.exec() && q.next() && q.value(0).toInt() <= maxEntries;
        q.finish();
    }
    if (!ok) {
        s.rollback();
        return false;
    }
    // The commit's own result is returned, so an update counts as stored only once the database
    // has accepted it.
    return s.commit();
}

bool CDb::updateLocalList_OCPP20(int pile, int version, int updateType,
                                 const _OCPP201_CMD50_SendLocalListRequest &request)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    return _updateLocalList_OCPP20(pile, version, updateType, request);
}

// Translates the request into the 1.6 entry form and hands it to _updateLocalList, so both
// protocols share the same transaction. The limit argument is left to its declared default.
bool CDb::_updateLocalList_OCPP20(int pile, int version, int updateType,
                                  const _OCPP201_CMD50_SendLocalListRequest &request)
{
    int count = request.localAuthorizationListNum;
    // The count comes from the message, so it is capped before it serves as the loop bound.
    // Entries beyond the cap are not looked at.
    if (count > OCPP201_LOCAL_LIST_MAX)
        count = OCPP201_LOCAL_LIST_MAX;
    // A request without entries is refused unless it is differential, so it cannot empty a list.
    // The differential one goes on with an empty list and just moves the version of the stored
    // rows.
    if (count <= 0) {
        if (updateType != AUTH_UPDATE_DIFFERENTIAL)
            return false;
        return _updateLocalList(pile, version, updateType, {});
    }
    QList<_OCPP16_AUTHORIZATIONDATA> list;
    for (int i = 0; i < count; ++i) {
        const _OCPP201_AuthorizationData &in = request.localAuthorizationList[i];
        const QString token = fieldText(in.idToken.idToken);
        const QString expiry = fieldText(in.idTokenInfo.cacheExpiryDateTime);
        const QString group = fieldText(in.idTokenInfo.groupIdToken.idToken);
        consoleLine(QStringLiteral("!!!---SendLocalListRequest-(%1)-(%2)-(%3)-!!!")
                        .arg(maskToken(token), expiry, maskToken(group)));
        // -1 is the mark for an entry without idTokenInfo. Any other number counts as information,
        // and one outside the known table is stored as "Rejected" by authStatusText201.
        const bool hasInfo = in.idTokenInfo.status != -1;
        // Without idTokenInfo an entry removes its token; a full list has
        // nothing to store for it.
        if (!hasInfo && updateType == AUTH_UPDATE_FULL)
            continue;
        _OCPP16_AUTHORIZATIONDATA e;
        copyText(e.idTag, in.idToken.idToken);
        // Without information only the tag is filled in. differentialUpdate reads an empty status
        // as a removal, so this relies on a new entry starting with one.
        if (hasInfo) {
            copyText(e.expiryDate, in.idTokenInfo.cacheExpiryDateTime);
            copyText(e.parentIdTag, in.idTokenInfo.groupIdToken.idToken);
            copyOut(e.status, sizeof e.status, authStatusText201(in.idTokenInfo.status));
        }
        list.append(e);
    }
    return _updateLocalList(pile, version, updateType, list);
}

bool CDb::UpdateAuthorizationRecord(int pile, const QString &idTag, int remove)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    return _UpdateAuthorizationRecord(pile, idTag, remove);
}

// One call with three outcomes: a non-zero remove deletes the tag, a stored tag gets a new
// updateTm, and an unknown tag is added as accepted. Touching a stored tag leaves its status,
// expiry and version alone, so a blocked card is not unblocked by it.
bool CDb::_UpdateAuthorizationRecord(int pile, const QString &idTag, int remove)
{
    if (!validPile(pile) || idTag.isEmpty())
        return false;
    const QString now = nowUtcText(pile);
    DbSession s(ocppAuthorizationDb);
    if (!s.isOpen())
        return false;
    QSqlQuery q(s.db());
    if (remove != 0)
        return deleteTag(q, pile, idTag);

    q.prepare(QStringLiteral("SELECT count(*) FROM auth_list_tbl WHERE dc_ac_type = ? AND idTag = ?"));
    q.addBindValue(pile);
    q.addBindValue(idTag);
    if (!q.exec() || !q.next())
        return false;
    const bool stored = q.value(0).toInt() > 0;
    q.finish();
    if (stored) {
        q.prepare(QStringLiteral("UPDATE auth_list_tbl SET updateTm = ? WHERE dc_ac_type = ? AND idTag = ?"));
        q.addBindValue(now);
        q.addBindValue(pile);
        q.addBindValue(idTag);
        return q.exec();
    }
    // A card added here joins the list at its current version, so the version
    // reported to the central system still names the list it sent.
    const int version = storedVersion(s.db(), pile);
    // -1 marks a failed query and must not end up in a row as a version. An empty list gives 0,
    // which is a valid version for the first card.
    if (version < 0)
        return false;
    // With the list at version 12 the new card is stored with 12 too, so max(version) stays 12 and
    // a central system offering 13 is still seen as newer.
    return insertRow(q, pile, idTag, version, QStringLiteral("Accepted"), QLatin1String(AUTH_DEFAULT_EXPIRY),
                     QLatin1String(AUTH_DEFAULT_PARENT), now);
}

void CDb::GetAuthorizationList(int pile, AuthListRows &rows)
{
    QMutexLocker lock(&AuthorizationDb_Locket);
    _GetAuthorizationList(pile, rows);
}

// The rows passed in are not cleared here, and every early return leaves them as they came, so a
// caller that reuses the container has to empty it first.
void CDb::_GetAuthorizationList(int pile, AuthListRows &rows)
{
    if (!validPile(pile))
        return;
    DbSession s(ocppAuthorizationDb);
    if (!s.isOpen())
        return;
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("SELECT idTag, version, expiryDate, updateTm FROM auth_list_tbl "
                             "WHERE dc_ac_type = ? ORDER BY updateTm DESC"));
    q.addBindValue(pile);
    if (!q.exec())
        return;
    // The key is the position in the result, from 0 for the latest updateTm. A differential update
    // stamps the whole pile with one time, and rows sharing a time have no fixed order among
    // themselves.
    int i = 0;
    while (q.next()) {
        QMap<QString, QString> row;
        row.insert(QStringLiteral("idTag"), q.value(0).toString());
        row.insert(QStringLiteral("version"), q.value(1).toString());
        row.insert(QStringLiteral("expiryDate"), q.value(2).toString());
        row.insert(QStringLiteral("updateTm"), q.value(3).toString());
        rows.insert(i++, row);
    }
}
