// Operator white list (Rafu_WhiteList): entries the operator platform allows
// to charge offline. Passwords never reach the file or the console in clear.
#include "CDb.h"

#include "WhiteListSecret.h"
#include "records/TextField.h"

#include <QSqlQuery>
#include <QVariant>
#include <cstdio>

namespace {

template <std::size_t N>
QString text(const char (&field)[N])
{
    // The array is taken by reference, so its size N reaches the helper and a field is not passed
    // on as a bare pointer.
    return QString::fromUtf8(textOf(field));
}

template <std::size_t N>
void setText(char (&field)[N], const QVariant &value)
{
    copyText(field, value.toString().toUtf8());
}

void debugLine(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// The WHERE part of a filter entry (search rule) without its password, which
// is compared row by row against the stored digest.
struct Filter {
    // A condition that is true for every row, so further ones can be appended with AND and a
    // filter without any still gives valid SQL.
    QString where = QStringLiteral("1");
    QVariantList values;
    QByteArray password;
    // True while no field is set, the password included; _checkWhiteList refuses such a filter,
    // which would otherwise match the first row.
    bool empty = true;
};

// Turns the fields that are set into conditions joined by AND. Identifier "A1" and type 3 give "1
// AND identifier = ? AND type = ?" with the values "A1" and 3.
Filter makeFilter(const _WHITE_LIST &e, bool upperCard)
{
    Filter f;
    // The column names put into the SQL are the literals passed below; entry data only goes into
    // values, one for each placeholder and in the same order.
    auto addText = [&f](const char *column, const QString &value) {
        if (value.isEmpty())
            return;
        f.where += QStringLiteral(" AND %1 = ?").arg(QLatin1String(column));
        f.values << value;
        f.empty = false;
    };
    auto addNumber = [&f](const char *column, uint32_t value) {
        // Zero means not set, so a search cannot ask for rows whose balance or times is 0.
        if (value == 0)
            return;
        f.where += QStringLiteral(" AND %1 = ?").arg(QLatin1String(column));
        f.values << qlonglong(value);
        f.empty = false;
    };
    addText("identifier", text(e.identifier));
    // _saveWhiteList stores physical cards in upper case; with upperCard a card given in lower
    // case finds its row too.
    addText("physicalCard", upperCard ? text(e.physicalCard).toUpper() : text(e.physicalCard));
    addText("logicalCard", text(e.logicalCard));
    addText("user", text(e.user));
    addText("vin", text(e.vin));
    addText("app", text(e.app));
    addText("validity", text(e.validity));
    addNumber("type", e.type);
    addNumber("chargeType", e.chargeType);
    addNumber("balance", e.balance);
    addNumber("times", e.times);
    f.password = textOf(e.password);
    if (!f.password.isEmpty())
        f.empty = false;
    return f;
}

bool passwordOk(const Filter &f, const QVariant &stored)
{
    // A filter without a password accepts each row the SQL selected.
    return f.password.isEmpty() || whitelist::passwordMatches(f.password, stored.toString().toUtf8());
}

void bindAll(QSqlQuery &q, const QVariantList &values)
{
    // Binding is by position: the values must come in the order of the placeholders in the
    // prepared text.
    for (const QVariant &v : values)
        q.addBindValue(v);
}

// A session on the white-list file: deleted rows are overwritten, so a
// replaced clear password leaves nothing behind, and clear passwords left by
// an older file are replaced by their protected form.
class WhiteListSession : public DbSession {
public:
    WhiteListSession() : DbSession(CDb::RafuWriteListDb)
    {
        if (!isOpen())
            return;
        // Set before the passwords are replaced, because it only acts on content deleted or
        // overwritten afterwards.
        QSqlQuery(db()).exec(QStringLiteral("PRAGMA secure_delete = ON"));
        protectClearPasswords();
    }

private:
    void protectClearPasswords()
    {
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("SELECT id, password FROM Rafu_WhiteList "
                                   "WHERE password IS NOT NULL AND password != ''")))
            return;
        // The rows are collected and the select is finished before the updates, since the same
        // query object is prepared again for them.
        QList<QPair<qlonglong, QByteArray>> clear;
        while (q.next()) {
            const QByteArray stored = q.value(1).toString().toUtf8();
            if (!whitelist::isProtectedPassword(stored))
                clear << qMakePair(q.value(0).toLongLong(), stored);
        }
        q.finish();
        // With nothing to convert no transaction is started, so opening a session normally costs
        // one read here.
        if (clear.isEmpty() || !begin())
            return;
        bool ok = true;
        for (const auto &row : clear) {
            const QByteArray protectedForm = whitelist::protectPassword(row.second);
            // An empty result means the password could not be protected. The whole conversion is
            // then rolled back, and the next session finds the same rows again.
            if (protectedForm.isEmpty()) {
                ok = false;
                break;
            }
            q.prepare(QStringLiteral("UPDATE Rafu_WhiteList SET password = ? WHERE id = ?"));
            q.addBindValue(QString::fromUtf8(protectedForm));
            q.addBindValue(row.first);
            if (!q.exec()) {
                ok = false;
                break;
            }
        }
        q.finish();
        if (ok)
            commit();
        else
            rollback();
    }
};

// The order is a contract: entryOf reads these columns by index, and the password checks of the
// searches take index 3. A new column must not shift them.
const char kColumns[] = "physicalCard, logicalCard, user, password, vin, app, validity, balance, times, type, "
                        "chargeType, identifier, id";

// Expects a row selected with kColumns. A NULL column gives an empty text or 0, and the password
// field receives the stored form.
_WHITE_LIST entryOf(const QSqlQuery &q)
{
    _WHITE_LIST e;
    setText(e.physicalCard, q.value(0));
    setText(e.logicalCard, q.value(1));
    setText(e.user, q.value(2));
    setText(e.password, q.value(3));
    setText(e.vin, q.value(4));
    setText(e.app, q.value(5));
    setText(e.validity, q.value(6));
    // Read as 64 bits and then narrowed: a value such as 3000000000 fits uint32_t but not a signed
    // int.
    e.balance = uint32_t(q.value(7).toLongLong());
    e.times = uint32_t(q.value(8).toLongLong());
    e.type = uint32_t(q.value(9).toLongLong());
    e.chargeType = uint32_t(q.value(10).toLongLong());
    setText(e.identifier, q.value(11));
    return e;
}

} // namespace

int CDb::saveWhiteList(_WHITE_LIST &entry)
{
    // The public methods take the lock and the underscore forms do not, so a caller of an
    // underscore form must already hold it.
    QMutexLocker lock(&WhiteList_Locket);
    return _saveWhiteList(entry);
}

int CDb::_saveWhiteList(_WHITE_LIST &entry)
{
    const QString identifier = text(entry.identifier);
    if (identifier.isEmpty())
        return -1;
    const QByteArray clear = textOf(entry.password);
    const QByteArray password = whitelist::protectPassword(clear);
    // Tells "no password given" from "protection failed": the second is refused, or the entry
    // would be stored as if it had no password.
    if (!clear.isEmpty() && password.isEmpty())
        return -1;
    WhiteListSession s;
    // The old entry goes only when the new one is in: one transaction.
    if (!s.isOpen() || !s.begin())
        return -1;
    QSqlQuery q(s.db());
    q.prepare(QStringLiteral("DELETE FROM Rafu_WhiteList WHERE identifier = ?"));
    q.addBindValue(identifier);
    if (!q.exec())
        return -1;
    q.prepare(QStringLiteral("INSERT INTO Rafu_WhiteList (identifier, type, chargeType, physicalCard, logicalCard, "
                             "user, password, vin, app, validity, balance, times) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // The values follow the column list above one by one.
    bindAll(q, {identifier, qlonglong(entry.type), qlonglong(entry.chargeType), text(entry.physicalCard).toUpper(),
                text(entry.logicalCard), text(entry.user), QString::fromUtf8(password), text(entry.vin),
                text(entry.app), text(entry.validity), qlonglong(entry.balance), qlonglong(entry.times)});
    if (!q.exec())
        return -1;
    q.finish();
    return s.commit() ? 1 : -1;
}

int CDb::deleteWhiteList(_WHITE_LIST &entry, int mode)
{
    QMutexLocker lock(&WhiteList_Locket);
    return _deleteWhiteList(entry, mode);
}

// Mode 2 deletes by identifier, mode -1 by the fields set in the entry, and another mode empties
// the table. The result is 1 even when no row matched; -1 means a failure.
int CDb::_deleteWhiteList(_WHITE_LIST &entry, int mode)
{
    if (mode == 2 && entry.identifier[0] == '\0')
        return -1;
    WhiteListSession s;
    if (!s.isOpen())
        return -1;
    QSqlQuery q(s.db());
    if (mode == 2) {
        q.prepare(QStringLiteral("DELETE FROM Rafu_WhiteList WHERE identifier = ?"));
        q.addBindValue(text(entry.identifier));
        return q.exec() ? 1 : -1;
    }
    if (mode != -1)
        return q.exec(QStringLiteral("DELETE FROM Rafu_WhiteList")) ? 1 : -1;

    const Filter f = makeFilter(entry, false);
    // Without a password the SQL alone decides, and one statement does the work.
    if (f.password.isEmpty()) {
        q.prepare(QStringLiteral("DELETE FROM Rafu_WhiteList WHERE %1").arg(f.where));
        bindAll(q, f.values);
        return q.exec() ? 1 : -1;
    }
    // A password is compared against each row's digest: pick the rows, then delete them together.
    q.prepare(QStringLiteral("SELECT id, password FROM Rafu_WhiteList WHERE %1").arg(f.where));
    bindAll(q, f.values);
    if (!q.exec())
        return -1;
    // The ids are collected first, as the query object is reused for the deletes. With no match
    // the loop is skipped and the result is still 1.
    QList<qlonglong> ids;
    while (q.next())
        if (passwordOk(f, q.value(1)))
            ids << q.value(0).toLongLong();
    q.finish();
    if (!s.begin())
        return -1;
    for (qlonglong id : ids) {
        q.prepare(QStringLiteral("DELETE FROM Rafu_WhiteList WHERE id = ?"));
        q.addBindValue(id);
        if (!q.exec())
            return -1;
    }
    q.finish();
    return s.commit() ? 1 : -1;
}

int CDb::getRafuWhiteList(QList<_WHITE_LIST> &list)
{
    QMutexLocker lock(&WhiteList_Locket);
    return _getRafuWhiteList(list);
}

int CDb::_getRafuWhiteList(QList<_WHITE_LIST> &list)
{
    // The list is input and output: its first entry is the filter, and an empty list asks for all
    // rows.
    const Filter f = list.isEmpty() ? Filter() : makeFilter(list.first(), true);
    WhiteListSession s;
    if (!s.isOpen())
        return -1;
    const QString sql = QStringLiteral("SELECT %1 FROM Rafu_WhiteList WHERE %2").arg(QLatin1String(kColumns), f.where);
    // Prints the SQL with its placeholders, not the bound values.
    debugLine(sql);
    QSqlQuery q(s.db());
    q.prepare(sql);
    bindAll(q, f.values);
    if (!q.exec())
        return -1;
    QList<_WHITE_LIST> found;
    while (q.next())
        if (passwordOk(f, q.value(3)))
            found << entryOf(q);
    // Replaced only after the read, so a return of -1 leaves the caller's filter entry in place.
    list = found;
    return list.size();
}

int CDb::updateRafuWhiteList_balance(_WHITE_LIST &entry)
{
    QMutexLocker lock(&WhiteList_Locket);
    return _updateRafuWhiteList_balance(entry);
}

int CDb::_updateRafuWhiteList_balance(_WHITE_LIST &entry)
{
    // Only types 1, 3 and 4 with a chargeType other than 2 have their balance updated; for others
    // 0 is returned before the file is opened.
    if ((entry.type != 1 && entry.type != 3 && entry.type != 4) || entry.chargeType == 2)
        return 0;
    WhiteListSession s;
    if (!s.isOpen())
        return -1;
    QString sql = QStringLiteral("UPDATE Rafu_WhiteList SET balance = ? WHERE type = ? AND chargeType = ?");
    QVariantList values = {qlonglong(entry.balance), qlonglong(entry.type), qlonglong(entry.chargeType)};
    // The type selects the identifying columns: both cards for 1, the vin for 3 and, after the
    // check above, the user for 4.
    if (entry.type == 1) {
        sql += QStringLiteral(" AND physicalCard = ? AND logicalCard = ?");
        values << text(entry.physicalCard) << text(entry.logicalCard);
    } else if (entry.type == 3) {
        sql += QStringLiteral(" AND vin = ?");
        values << text(entry.vin);
    } else {
        sql += QStringLiteral(" AND user = ?");
        values << text(entry.user);
    }
    debugLine(sql);
    QSqlQuery q(s.db());
    q.prepare(sql);
    bindAll(q, values);
    // A failed update gives 0, while 1 only says that the statement ran, even if it changed no
    // row.
    return q.exec() ? 1 : 0;
}

int CDb::checkWhiteList(_WHITE_LIST &entry)
{
    QMutexLocker lock(&WhiteList_Locket);
    return _checkWhiteList(entry);
}

// Looks up the entry by its set fields and completes it from the row found. Returns 1 then, and -1
// for no match, an empty filter or a failure.
int CDb::_checkWhiteList(_WHITE_LIST &entry)
{
    const Filter f = makeFilter(entry, true);
    if (f.empty)
        return -1;
    WhiteListSession s;
    if (!s.isOpen())
        return -1;
    QSqlQuery q(s.db());
    q.prepare(
        QStringLiteral("SELECT %1 FROM Rafu_WhiteList WHERE %2 ORDER BY id").arg(QLatin1String(kColumns), f.where));
    bindAll(q, f.values);
    if (!q.exec())
        return -1;
    // Rows come by ascending id, so among several matches the one with the lowest id is used.
    while (q.next()) {
        if (!passwordOk(f, q.value(3)))
            continue;
        const _WHITE_LIST row = entryOf(q);
        // Copies only into an empty field, so what the caller gave is kept. As dst is a reference
        // to the array, sizeof is its full size.
        auto fill = [](auto &dst, const auto &src) {
            if (dst[0] == '\0')
                std::memcpy(dst, src, sizeof dst);
        };
        fill(entry.physicalCard, row.physicalCard);
        fill(entry.logicalCard, row.logicalCard);
        fill(entry.user, row.user);
        fill(entry.password, row.password);
        fill(entry.vin, row.vin);
        fill(entry.app, row.app);
        fill(entry.validity, row.validity);
        fill(entry.identifier, row.identifier);
        // A number the caller set was part of the filter and already equals the row's; those left
        // at 0 get their value here.
        entry.balance = row.balance;
        entry.times = row.times;
        entry.type = row.type;
        entry.chargeType = row.chargeType;
        return 1;
    }
    return -1;
}
