// Operator white list: replacement by identifier, the search rule, balance
// updates, and passwords that never reach the file in clear.
#include "DbTestSupport.h"

#include "WhiteListSecret.h"
#include "records/TextField.h"

#include <QFile>

using dbtest::Direct;

namespace {

// The tests save, search, update and delete entries through CDb, then look at the Rafu_WhiteList
// table over a Direct connection of their own, so a result code and the stored rows are checked
// separately. entry() builds the records, find() searches with one record as the filter, and
// rows() counts what is left. The two password tests also scan the bytes of the database file.
class WhiteList : public dbtest::DbTest {};

// Sets the fields the tests vary and gives the others fixed values. The logical card is filled for
// type 1 alone; entries of other types get an empty one.
_WHITE_LIST entry(const char *id, uint32_t type, const char *card = "", const char *user = "",
                  const char *password = "", uint32_t chargeType = 1, uint32_t balance = 0)
{
    _WHITE_LIST e;
    copyText(e.identifier, id);
    e.type = type;
    e.chargeType = chargeType;
    copyText(e.physicalCard, card);
    copyText(e.logicalCard, type == 1 ? "L1" : "");
    copyText(e.user, user);
    copyText(e.password, password);
    copyText(e.validity, "20301231235959");
    e.balance = balance;
    return e;
}

int rows()
{
    Direct d("WriteListDB.db");
    return d.scalar("SELECT count(*) FROM Rafu_WhiteList").toInt();
}

// The list is input and output at once: its single element goes in as the filter and the matches
// come back in its place. A search without a match has to empty the list, which the isEmpty()
// checks rely on. A negative result marks the test failed but does not end it.
QList<_WHITE_LIST> find(const _WHITE_LIST &filter)
{
    QList<_WHITE_LIST> list{filter};
    EXPECT_GE(CDb::getRafuWhiteList(list), 0);
    return list;
}

} // namespace

TEST_F(WhiteList, SavingByIdentifierReplacesTheEntry)
{
    _WHITE_LIST first = entry("u1", 1, "ab12cd", "", "", 1, 100);
    _WHITE_LIST second = entry("u1", 1, "ee99", "", "", 1, 250);
    _WHITE_LIST other = entry("u2", 3);
    copyText(other.vin, "LSVAB4BJ1KN123456");
    EXPECT_EQ(CDb::saveWhiteList(first), 1);
    EXPECT_EQ(CDb::saveWhiteList(other), 1);
    EXPECT_EQ(CDb::saveWhiteList(second), 1);
    Direct d("WriteListDB.db");
    // Three saves leave two rows because first and second share the identifier u1. The replacement
    // gets a higher id than u2, so ORDER BY id gives u2 first and then u1 with balance 250 instead
    // of 100.
    const auto r = d.rows("SELECT identifier, physicalCard, balance FROM Rafu_WhiteList ORDER BY id");
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0], (QVariantList{"u2", "", 0}));
    // The card was given as ee99: saving turns the number to upper case.
    EXPECT_EQ(r[1], (QVariantList{"u1", "EE99", 250}));

    _WHITE_LIST noId = entry("", 1, "X");
    EXPECT_EQ(CDb::saveWhiteList(noId), -1);
    EXPECT_EQ(rows(), 2);
}

TEST_F(WhiteList, FailedInsertKeepsTheOldEntry)
{
    _WHITE_LIST e = entry("keep", 1, "c1");
    ASSERT_EQ(CDb::saveWhiteList(e), 1);
    {
        Direct d("WriteListDB.db");
        // The trigger aborts each insert into the table, so the next save fails at that step. If
        // the save removes the old row first, it has to undo that for the last SELECT to find it.
        ASSERT_TRUE(d.exec("CREATE TRIGGER refuse BEFORE INSERT ON Rafu_WhiteList "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    _WHITE_LIST replacement = entry("keep", 1, "c2");
    EXPECT_EQ(CDb::saveWhiteList(replacement), -1);
    Direct d("WriteListDB.db");
    EXPECT_EQ(d.scalar("SELECT physicalCard FROM Rafu_WhiteList WHERE identifier = 'keep'").toString(), "C1");
}

TEST_F(WhiteList, SearchRuleUpperCaseCardsAndEmptyFilters)
{
    _WHITE_LIST a = entry("a", 1, "ab12cd", "", "", 1, 100);
    _WHITE_LIST b = entry("b", 4, "", "alice", "", 2, 0);
    ASSERT_EQ(CDb::saveWhiteList(a), 1);
    ASSERT_EQ(CDb::saveWhiteList(b), 1);

    _WHITE_LIST byCard;
    byCard.type = 1;
    // The filter is in lower case and the stored card is AB12CD, so a search must not depend on
    // the case typed.
    copyText(byCard.physicalCard, "ab12cd");
    QList<_WHITE_LIST> got = find(byCard);
    ASSERT_EQ(got.size(), 1);
    EXPECT_STREQ(got[0].identifier, "a");
    EXPECT_STREQ(got[0].physicalCard, "AB12CD");
    EXPECT_EQ(got[0].balance, 100u);

    // An empty list means no filter: the call returns 2, one for each row saved above.
    QList<_WHITE_LIST> all;
    EXPECT_EQ(CDb::getRafuWhiteList(all), 2);
    _WHITE_LIST none;
    copyText(none.user, "nobody");
    EXPECT_TRUE(find(none).isEmpty());

    // A quote in a filter is a value, not statement text.
    _WHITE_LIST odd;
    copyText(odd.user, "x' OR '1'='1");
    // Pasted between quotes, the text would make the condition user = 'x' OR '1'='1', which is
    // true for both rows.
    EXPECT_TRUE(find(odd).isEmpty());
}

TEST_F(WhiteList, BalanceUpdatesAndDeletes)
{
    _WHITE_LIST card = entry("c", 1, "ab12cd", "", "", 1, 100);
    _WHITE_LIST free = entry("f", 1, "FF01", "", "", 2, 100);
    ASSERT_EQ(CDb::saveWhiteList(card), 1);
    ASSERT_EQ(CDb::saveWhiteList(free), 1);

    _WHITE_LIST lower = entry("", 1, "ab12cd", "", "", 1, 50);
    EXPECT_EQ(CDb::updateRafuWhiteList_balance(lower), 1); // ran, matched nothing
    // The balance is set, not subtracted: an update with 40 leaves 40, not 100 - 40 = 60.
    _WHITE_LIST upper = entry("", 1, "AB12CD", "", "", 1, 40);
    EXPECT_EQ(CDb::updateRafuWhiteList_balance(upper), 1);
    // Result 0 marks a request the update does not take on: charge type 2 here, entry type 2 just
    // below. FF01 keeps its 100.
    _WHITE_LIST ct2 = entry("", 1, "FF01", "", "", 2, 1);
    EXPECT_EQ(CDb::updateRafuWhiteList_balance(ct2), 0);
    _WHITE_LIST app = entry("", 2, "", "", "", 1, 1);
    EXPECT_EQ(CDb::updateRafuWhiteList_balance(app), 0);
    Direct d("WriteListDB.db");
    EXPECT_EQ(d.rows("SELECT balance FROM Rafu_WhiteList ORDER BY id"), (QList<QVariantList>{{40}, {100}}));

    _WHITE_LIST noId;
    // With 2 as the second argument the identifier picks the row, and an empty one gives -1 with
    // both rows kept.
    EXPECT_EQ(CDb::deleteWhiteList(noId, 2), -1);
    EXPECT_EQ(rows(), 2);
    // Type 0 and charge type 1 differ from the stored 1 and 2, yet the row goes: the identifier
    // decides.
    _WHITE_LIST byId = entry("f", 0);
    EXPECT_EQ(CDb::deleteWhiteList(byId, 2), 1);
    EXPECT_EQ(rows(), 1);
    // With 5 the same empty record that was refused above removes the remaining row.
    EXPECT_EQ(CDb::deleteWhiteList(noId, 5), 1);
    EXPECT_EQ(rows(), 0);
}

TEST_F(WhiteList, PasswordIsFoundByTheRightOneAndNeverStoredInClear)
{
    const char *secret = "S3cret-Pass";
    _WHITE_LIST user = entry("acct", 4, "", "bob", secret, 1, 900);
    ASSERT_EQ(CDb::saveWhiteList(user), 1);

    Direct d("WriteListDB.db");
    // Read before any search has touched the row, so this is the form that saving itself wrote.
    const QByteArray stored = d.scalar("SELECT password FROM Rafu_WhiteList").toString().toUtf8();
    EXPECT_TRUE(whitelist::isProtectedPassword(stored));

    _WHITE_LIST right;
    copyText(right.user, "bob");
    copyText(right.password, secret);
    QList<_WHITE_LIST> got = find(right);
    ASSERT_EQ(got.size(), 1);
    EXPECT_STRNE(got[0].password, secret);
    // checkWhiteList writes the entry it finds into its argument. Passing a copy keeps right
    // usable as a filter further down.
    _WHITE_LIST checked = right;
    EXPECT_EQ(CDb::checkWhiteList(checked), 1);
    EXPECT_EQ(checked.balance, 900u);
    EXPECT_STREQ(checked.identifier, "acct");

    _WHITE_LIST wrong;
    copyText(wrong.user, "bob");
    // One letter differs from the real password, so a match on the user alone is not enough.
    copyText(wrong.password, "S3cret-Pasz");
    EXPECT_TRUE(find(wrong).isEmpty());
    EXPECT_EQ(CDb::checkWhiteList(wrong), -1);
    _WHITE_LIST storedForm;
    copyText(storedForm.password, stored.constData());
    EXPECT_TRUE(find(storedForm).isEmpty()); // the digest is not a password

    // A row read back and saved again keeps its password.
    _WHITE_LIST again = got[0];
    // got[0] does not carry the clear password. Protecting its value again, as if newly typed,
    // would store something the clear password no longer matches, and the find below would return
    // nothing.
    again.balance = 800;
    ASSERT_EQ(CDb::saveWhiteList(again), 1);
    EXPECT_EQ(find(right).size(), 1);

    // Deleting by filter with the wrong password keeps the row.
    EXPECT_EQ(CDb::deleteWhiteList(wrong, -1), 1);
    // Both deletes return 1, which says that they ran; the row count tells which of them removed
    // something.
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(CDb::deleteWhiteList(right, -1), 1);
    EXPECT_EQ(rows(), 0);

    // SQLite can leave old bytes in space freed by replaced or deleted rows, where no query shows
    // them, so the raw file is searched.
    QFile f(tree.path("../db/WriteListDB.db"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains(secret));
}

TEST_F(WhiteList, ClearPasswordFromAnOlderFileIsProtectedOnFirstUse)
{
    const char *secret = "legacy-clear-pw";
    {
        Direct d("WriteListDB.db");
        // Inserting past CDb puts the clear text into the column, which a save would not do.
        ASSERT_TRUE(d.exec("INSERT INTO Rafu_WhiteList (identifier, type, chargeType, user, password, balance, times) "
                           "VALUES ('old', 4, 1, 'carol', ?, 5, 0)",
                           {secret}));
    }
    _WHITE_LIST filter;
    copyText(filter.user, "carol");
    copyText(filter.password, secret);
    QList<_WHITE_LIST> got = find(filter);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(whitelist::isProtectedPassword(QByteArray(got[0].password)));

    QFile f(tree.path("../db/WriteListDB.db"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains(secret));
}
