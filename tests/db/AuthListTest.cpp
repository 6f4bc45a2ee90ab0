// The local authorisation list: full and differential updates of both OCPP
// versions, versions per pile, look-ups with the expiry check, the screen's
// edits, and the whole authorisation database under concurrent callers.
#include "DbTestSupport.h"

#include "records/SysPileParam.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iterator>
#include <thread>
#include <vector>

using dbtest::Direct;

namespace {

// Builds one OCPP 1.6 list entry. An empty status matters to the caller: in a differential update
// it removes the tag. Expiry and parent default to empty, which the store replaces with its own
// defaults.
_OCPP16_AUTHORIZATIONDATA entry(const char *idTag, const char *status, const char *expiry = "", const char *parent = "")
{
    _OCPP16_AUTHORIZATIONDATA e;
    copyText(e.idTag, idTag);
    copyText(e.status, status);
    copyText(e.expiryDate, expiry);
    copyText(e.parentIdTag, parent);
    return e;
}

// One row of auth_list_tbl as stored, including the version that each row carries.
struct Row {
    QString idTag;
    int version;
    QString status, expiry, parent, updateTm;
};

class AuthList : public dbtest::DbTest {
protected:
    // Sets SYS_officetime to 0 in the global pile parameters, so the stamps expected from
    // clockText need no correction.
    void SetUp() override
    {
        dbtest::DbTest::SetUp();
        for (auto &p : g_SYS_pileparam)
            p.SYS_officetime = 0;
    }

    // The form in which updateTm is stored: local time with a plain "Z" appended and no
    // milliseconds.
    static QString clockText(qint64 secs)
    {
        return QDateTime::fromSecsSinceEpoch(secs, Qt::LocalTime).toString("yyyy-MM-ddThh:mm:ss") + "Z";
    }

    // Reads the table over a separate connection. The tests index the result, as in r[0], and rely
    // on the order by idTag for that.
    QList<Row> rows(int pile)
    {
        Direct d("ocpp_authorization.db");
        QList<Row> out;
        for (const auto &r : d.rows("SELECT idTag, version, status, expiryDate, parentIdTag, updateTm "
                                    "FROM auth_list_tbl WHERE dc_ac_type = ? ORDER BY idTag",
                                    {pile}))
            out << Row{r[0].toString(), r[1].toInt(),    r[2].toString(),
                       r[3].toString(), r[4].toString(), r[5].toString()};
        return out;
    }

    // Joins tag and status, as in "A1:Accepted", so that one comparison covers which tags are
    // present and what each may do.
    QStringList tags(int pile)
    {
        QStringList out;
        for (const Row &r : rows(pile))
            out << r.idTag + ":" + r.status;
        return out;
    }

    // Makes the database refuse inserts of one id tag.
    static void refuseInsertOf(const QString &idTag)
    {
        // The trigger stays in the database until the test ends. RAISE(ABORT) undoes only the
        // refused statement and leaves an open transaction open, so undoing earlier entries is up
        // to the update being tested. The tag is pasted into the SQL and must not contain a quote.
        Direct d("ocpp_authorization.db");
        ASSERT_TRUE(d.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON auth_list_tbl "
                                          "WHEN NEW.idTag = '%1' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                               .arg(idTag)));
    }
};

} // namespace

TEST_F(AuthList, FullUpdateReplacesTheListAndCarriesItsVersion)
{
    // Gives the full update something to replace; OLD must be gone afterwards.
    ASSERT_TRUE(CDb::updateLocalList(0, 3, CDb::AUTH_UPDATE_FULL, {entry("OLD", "Accepted")}));
    ASSERT_TRUE(CDb::updateLocalList(
        0, 7, CDb::AUTH_UPDATE_FULL,
        {entry("A1", "Accepted", "2024-05-01T10:00:00+02:00", "P1"), entry("B2", "Blocked", "", "0")}));

    const QList<Row> r = rows(0);
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].idTag, "A1");
    EXPECT_EQ(r[0].version, 7);
    EXPECT_EQ(r[0].status, "Accepted");
    // 10:00 at +02:00 is 08:00 UTC. A full update stores the converted time with milliseconds,
    // whereas a differential one keeps the text it received.
    EXPECT_EQ(r[0].expiry, "2024-05-01T08:00:00.000Z"); // zone offset applied
    EXPECT_EQ(r[0].parent, "P1");
    EXPECT_EQ(r[0].updateTm, clockText(clock.nowMs() / 1000));
    EXPECT_EQ(r[1].idTag, "B2");
    EXPECT_EQ(r[1].expiry, "2045-12-30T00:00:00.000Z");
    EXPECT_EQ(r[1].parent, "0");
    EXPECT_EQ(CDb::getLocalListVersion(0), 7);
    EXPECT_EQ(CDb::getLocalListnum(0), 2);

    // An empty full list empties the pile's list; its version reads 0.
    ASSERT_TRUE(CDb::updateLocalList(0, 9, CDb::AUTH_UPDATE_FULL, {}));
    // The version is held by the rows, so an emptied list has nowhere to keep the 9 it was sent.
    EXPECT_EQ(CDb::getLocalListnum(0), 0);
    EXPECT_EQ(CDb::getLocalListVersion(0), 0);

    // 3 is neither of the two update types; the call fails and stores nothing.
    EXPECT_FALSE(CDb::updateLocalList(0, 9, 3, {entry("X", "Accepted")}));
    EXPECT_EQ(CDb::getLocalListnum(0), 0);
}

// A full list that names an id tag twice stores it once, as its last entry
// says, through either version's update.
TEST_F(AuthList, FullUpdateKeepsTheLastEntryOfATagNamedTwice)
{
    // The same three entries in OCPP 2.0.1 form, where a numeric code takes the place of the
    // status text: 0 is Accepted and 1 is Blocked.
    _OCPP201_CMD50_SendLocalListRequest req201;
    const struct {
        const char *tag;
        int code;
    } entries201[] = {{"TWICE", 0}, {"ONCE", 0}, {"TWICE", 1}};
    for (const auto &e : entries201) {
        // The count doubles as the index of the next free slot, so it ends at 3, in step with the
        // entries filled.
        auto &out = req201.localAuthorizationList[req201.localAuthorizationListNum++];
        copyText(out.idToken.idToken, e.tag);
        out.idTokenInfo.status = e.code;
    }
    // Wrapping each version's update in a function lets both go through exactly the same checks.
    const struct {
        const char *what;
        std::function<bool()> update;
    } cases[] = {
        {"OCPP 1.6",
         [] {
             return CDb::updateLocalList(
                 0, 4, CDb::AUTH_UPDATE_FULL,
                 {entry("TWICE", "Accepted"), entry("ONCE", "Accepted"), entry("TWICE", "Blocked")});
         }},
        {"OCPP 2.0.1", [&] { return CDb::updateLocalList_OCPP20(0, 4, CDb::AUTH_UPDATE_FULL, req201); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the list before each case. Otherwise the second would start with the rows of the
        // first and could pass without storing anything.
        ASSERT_TRUE(CDb::updateLocalList(0, 1, CDb::AUTH_UPDATE_FULL, {}));
        ASSERT_TRUE(c.update());
        EXPECT_EQ(tags(0), (QStringList{"ONCE:Accepted", "TWICE:Blocked"}));
        // Three entries were sent but only two tags; a count of 3 would mean that TWICE was stored
        // twice.
        EXPECT_EQ(CDb::getLocalListnum(0), 2);
        EXPECT_EQ(CDb::getAuthorizeConfFromLocalList(0, "TWICE"), "Blocked");
    }
}

TEST_F(AuthList, DifferentialUpdateAmendsAndStampsTheVersion)
{
    ASSERT_TRUE(CDb::updateLocalList(0, 2, CDb::AUTH_UPDATE_FULL,
                                     {entry("A", "Accepted"), entry("B", "Accepted"), entry("C", "Accepted")}));
    // Makes the second update's write time differ from the first, so the check on updateTm below
    // can tell them apart.
    clock.advanceMs(5000);
    // B removed (no status), C replaced, D added with its expiry as received.
    ASSERT_TRUE(CDb::updateLocalList(
        0, 3, CDb::AUTH_UPDATE_DIFFERENTIAL,
        {entry("B", ""), entry("C", "Blocked", "0", "0"), entry("D", "Accepted", "2030-01-01T00:00:00+02:00", "PD")}));
    EXPECT_EQ(tags(0), QStringList({"A:Accepted", "C:Blocked", "D:Accepted"}));
    // A was not named in the update, yet it must carry version 3 and the new time too. The version
    // describes the whole list, so every remaining row is stamped.
    for (const Row &r : rows(0)) {
        EXPECT_EQ(r.version, 3) << r.idTag.toStdString();
        EXPECT_EQ(r.updateTm, clockText(clock.nowMs() / 1000));
    }
    // Row 1 is C, whose expiry of "0" counts as unset and becomes the far-off default.
    EXPECT_EQ(rows(0)[1].expiry, "2045-12-30T00:00:00.000Z");
    // The offset is still there: a differential update does not convert the time to UTC as a full
    // one does.
    EXPECT_EQ(rows(0)[2].expiry, "2030-01-01T00:00:00+02:00");
    EXPECT_EQ(rows(0)[2].parent, "PD");

    // No entries: data kept, new version and write time.
    clock.advanceMs(5000);
    // An empty differential update still succeeds and changes the version, while an empty full
    // update would have removed the rows.
    ASSERT_TRUE(CDb::updateLocalList(0, 4, CDb::AUTH_UPDATE_DIFFERENTIAL, {}));
    EXPECT_EQ(tags(0), QStringList({"A:Accepted", "C:Blocked", "D:Accepted"}));
    EXPECT_EQ(CDb::getLocalListVersion(0), 4);
    EXPECT_EQ(rows(0)[0].updateTm, clockText(clock.nowMs() / 1000));
}

TEST_F(AuthList, FailedInsertLeavesTheListAsItWasAndReportsFailure)
{
    // Version 5 is the state that each failing update below must leave behind.
    ASSERT_TRUE(CDb::updateLocalList(0, 5, CDb::AUTH_UPDATE_FULL, {entry("A", "Accepted"), entry("B", "Accepted")}));
    refuseInsertOf("BAD");
    // Taken after the trigger is in place and before the first attempt; both update types are
    // compared with this one snapshot.
    const QList<Row> before = rows(0);

    struct Case {
        const char *name;
        int type;
    };
    // Both types must work as a unit. A is sent as Blocked although it is stored as Accepted, so a
    // first entry that was applied and not undone would show up as a changed status.
    for (const Case c : {Case{"full", CDb::AUTH_UPDATE_FULL}, Case{"differential", CDb::AUTH_UPDATE_DIFFERENTIAL}}) {
        // The failing entry is second: the first entry's work is undone too.
        EXPECT_FALSE(CDb::updateLocalList(0, 6, c.type,
                                          {entry("A", "Blocked"), entry("BAD", "Accepted"), entry("N", "Accepted")}))
            << c.name;
        const QList<Row> after = rows(0);
        // Has to stop the test on a mismatch, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(after.size(), before.size()) << c.name;
        for (int i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].idTag, before[i].idTag) << c.name;
            EXPECT_EQ(after[i].status, before[i].status) << c.name;
            // The failed update carried version 6; a stamp that outlived the failure would show
            // here.
            EXPECT_EQ(after[i].version, 5) << c.name;
        }
    }
    // The same failure through the OCPP 2.0.1 update.
    _OCPP201_CMD50_SendLocalListRequest req;
    // A single entry is enough here, since the refused insert is all the update has to do.
    req.localAuthorizationListNum = 1;
    copyText(req.localAuthorizationList[0].idToken.idToken, "BAD");
    req.localAuthorizationList[0].idTokenInfo.status = 0;
    EXPECT_FALSE(CDb::updateLocalList_OCPP20(0, 6, CDb::AUTH_UPDATE_DIFFERENTIAL, req));
    EXPECT_EQ(CDb::getLocalListVersion(0), 5);
}

TEST_F(AuthList, Ocpp201StatusesAbsentInfoAndVersionCheck)
{
    // A status code as OCPP 2.0.1 sends it and the text the list stores for it.
    struct Case {
        int code;
        const char *text;
    };
    // Codes 0 to 9 each have a text of their own, while 10 and -7 both become "Rejected", so an
    // unexpected number never grants a charge.
    const Case cases[] = {{0, "Accepted"},      {1, "Blocked"},  {2, "ConcurrentTx"},       {3, "Expired"},
                          {4, "Invalid"},       {5, "NoCredit"}, {6, "NotAllowedTypeEVSE"}, {7, "NotAtThisLocation"},
                          {8, "NotAtThisTime"}, {9, "Unknown"},  {10, "Rejected"},          {-7, "Rejected"}};
    _OCPP201_CMD50_SendLocalListRequest req;
    // First the index of the slot to fill and afterwards the number of entries, which is why
    // NOINFO has to be added before it is copied into the request.
    int n = 0;
    for (const Case &c : cases) {
        auto &e = req.localAuthorizationList[n++];
        // The tag carries the code, as in "T3" or "T-7"; the look-up further down builds the same
        // text to find it.
        copyText(e.idToken.idToken, QByteArray("T") + QByteArray::number(c.code));
        e.idTokenInfo.status = c.code;
    }
    // Entry without idTokenInfo: nothing to store in a full list.
    copyText(req.localAuthorizationList[n++].idToken.idToken, "NOINFO");
    req.localAuthorizationListNum = n;
    ASSERT_TRUE(CDb::updateLocalList_OCPP20(0, 10, CDb::AUTH_UPDATE_FULL, req));
    // 13 entries were sent and 12 stored; NOINFO is the one left out.
    EXPECT_EQ(CDb::getLocalListnum(0), int(std::size(cases)));
    for (const Case &c : cases)
        EXPECT_EQ(CDb::getAuthorizeConfFromLocalList(0, QStringLiteral("T%1").arg(c.code)), c.text) << c.code;
    EXPECT_EQ(CDb::getAuthorizeConfFromLocalList(0, "NOINFO"), "nothing");

    // Differential: only a newer version applies; an entry without
    // idTokenInfo revokes its token.
    EXPECT_FALSE(CDb::getLocalListVersion_OCPP201(0, 10));
    // The list stands at version 10, so an offer of 10 is not newer but 11 is.
    EXPECT_TRUE(CDb::getLocalListVersion_OCPP201(0, 11));
    _OCPP201_CMD50_SendLocalListRequest diff;
    diff.localAuthorizationListNum = 2;
    // The status is left unset on purpose: that is how an entry without idTokenInfo appears here.
    // T0 was stored as Accepted and has to go.
    copyText(diff.localAuthorizationList[0].idToken.idToken, "T0");
    copyText(diff.localAuthorizationList[1].idToken.idToken, "G1");
    diff.localAuthorizationList[1].idTokenInfo.status = 1;
    copyText(diff.localAuthorizationList[1].idTokenInfo.groupIdToken.idToken, "GROUP");
    copyText(diff.localAuthorizationList[1].idTokenInfo.cacheExpiryDateTime, "2031-02-03T04:05:06.000Z");
    ASSERT_TRUE(CDb::updateLocalList_OCPP20(0, 11, CDb::AUTH_UPDATE_DIFFERENTIAL, diff));
    EXPECT_EQ(CDb::getAuthorizeConfFromLocalList(0, "T0"), "nothing");
    CDb::AuthText expiry = {}, parent = {};
    // G1 is new to the list, so a differential update also inserts. Its group token comes back as
    // the parent and its expiry as it was received.
    EXPECT_EQ(CDb::getAuthLocalList(0, "G1", expiry, parent), "Blocked");
    EXPECT_STREQ(expiry, "2031-02-03T04:05:06.000Z");
    EXPECT_STREQ(parent, "GROUP");
    EXPECT_EQ(CDb::getLocalListVersion(0), 11);

    // No entries: differential stamps the version, anything else is refused.
    _OCPP201_CMD50_SendLocalListRequest empty;
    // Succeeds without entries and moves the version from 11 to 12.
    EXPECT_TRUE(CDb::updateLocalList_OCPP20(0, 12, CDb::AUTH_UPDATE_DIFFERENTIAL, empty));
    EXPECT_EQ(CDb::getLocalListVersion(0), 12);
    // Differs from the OCPP 1.6 update, where an empty full list is accepted and empties the pile.
    EXPECT_FALSE(CDb::updateLocalList_OCPP20(0, 13, CDb::AUTH_UPDATE_FULL, empty));
    EXPECT_EQ(CDb::getLocalListVersion(0), 12);
}

TEST_F(AuthList, PilesAreIndependent)
{
    // S is put into both piles with different statuses, so a statement that forgot its pile would
    // show up in the other one.
    ASSERT_TRUE(CDb::updateLocalList(0, 4, CDb::AUTH_UPDATE_FULL, {entry("A", "Accepted"), entry("S", "Accepted")}));
    ASSERT_TRUE(CDb::updateLocalList(1, 8, CDb::AUTH_UPDATE_FULL, {entry("S", "Blocked")}));
    // Removes S from pile 0 only; pile 1 must keep its Blocked entry.
    ASSERT_TRUE(CDb::updateLocalList(0, 5, CDb::AUTH_UPDATE_DIFFERENTIAL, {entry("S", "")}));
    // A card added on the screen must not disturb the other pile's version either.
    ASSERT_TRUE(CDb::UpdateAuthorizationRecord(0, "S2", 0));
    EXPECT_EQ(CDb::getLocalListVersion(0), 5);
    EXPECT_EQ(CDb::getLocalListVersion(1), 8);
    EXPECT_EQ(tags(1), QStringList({"S:Blocked"}));
    EXPECT_EQ(CDb::getAuthorizeConfFromLocalList(1, "A"), "nothing");
    // Clearing pile 0 must leave the one row of pile 1.
    CDb::clearLocalList(0);
    EXPECT_EQ(CDb::getLocalListnum(0), 0);
    EXPECT_EQ(CDb::getLocalListnum(1), 1);
    // An index that is no pile touches nothing.
    EXPECT_FALSE(CDb::updateLocalList(2, 1, CDb::AUTH_UPDATE_FULL, {}));
    EXPECT_EQ(CDb::getLocalListnum(1), 1);
}

TEST_F(AuthList, LookUpMarksPassedAndUnreadableExpiriesExpired)
{
    const qint64 now = clock.nowMs() / 1000;
    // One minute before the test clock, written in local time with a plain "Z" like the station's
    // own times.
    const QString past =
        QDateTime::fromSecsSinceEpoch(now - 60, Qt::LocalTime).toString("yyyy-MM-ddThh:mm:ss") + ".000Z";
    const QString future =
        QDateTime::fromSecsSinceEpoch(now + 3600, Qt::LocalTime).toString("yyyy-MM-ddThh:mm:ss") + ".000Z";
    // The answer is what the look-up returns, and stored is the status found in the row
    // afterwards.
    struct Case {
        const char *idTag, *status;
        QString expiry;
        const char *answer;
        const char *stored;
    };
    // Only the exact status "Accepted" has its expiry checked: BLOCKED and LOWER have passed as
    // well and keep their status. SHORT names the year 2045, but the text is too short to be read
    // as a time, so it counts as passed.
    const Case cases[] = {
        {"PAST", "Accepted", past, "Expired", "Expired"},
        {"FUTURE", "Accepted", future, "Accepted", "Accepted"},
        {"BLOCKED", "Blocked", past, "Blocked", "Blocked"},
        {"SHORT", "Accepted", "2045-12", "Expired", "Expired"},
        {"GARBAGE", "Accepted", "not-a-date-at-all-xx", "Expired", "Expired"},
        {"LOWER", "accepted", past, "accepted", "accepted"},
    };
    QList<_OCPP16_AUTHORIZATIONDATA> list;
    // The Latin-1 bytes are a temporary that lasts until the end of this statement; entry() copies
    // them before that.
    for (const Case &c : cases)
        list << entry(c.idTag, c.status, c.expiry.toLatin1().constData(), "PARENT");
    // A differential update keeps each expiry as given, which the unreadable texts and the
    // comparison with c.expiry depend on.
    ASSERT_TRUE(CDb::updateLocalList(0, 1, CDb::AUTH_UPDATE_DIFFERENTIAL, list));
    // Separates the look-up's write time from that of the update. FUTURE still has 3598 seconds
    // left.
    clock.advanceMs(2000);
    for (const Case &c : cases) {
        CDb::AuthText expiry = {}, parent = {};
        EXPECT_EQ(CDb::getAuthLocalList(0, c.idTag, expiry, parent), c.answer) << c.idTag;
        // Expiry and parent are handed out even when the answer is "Expired"; the expiry text
        // itself is not rewritten.
        EXPECT_EQ(QString(expiry), c.expiry) << c.idTag;
        EXPECT_STREQ(parent, "PARENT");
        // Must follow the look-up, because it shows the status that the look-up left in the row.
        EXPECT_EQ(CDb::getAuthorizeConfFromLocalList(0, c.idTag), c.stored) << c.idTag;
    }
    // The write time of a row marked expired is the look-up's.
    Direct d("ocpp_authorization.db");
    EXPECT_EQ(d.scalar("SELECT updateTm FROM auth_list_tbl WHERE idTag = 'PAST'").toString(),
              clockText(clock.nowMs() / 1000));

    // An absent id tag leaves the outputs alone.
    CDb::AuthText expiry = "keep", parent = "keep";
    EXPECT_EQ(CDb::getAuthLocalList(0, "NONE", expiry, parent), "Notfind");
    EXPECT_STREQ(expiry, "keep");
    EXPECT_STREQ(parent, "keep");
}

TEST_F(AuthList, LongTokensKeepThirtySixCharacters)
{
    // 36 characters is the longest token this test covers; tag and parent both have to pass the
    // entry's fields, the table and the output buffer without being cut.
    const QByteArray id36(36, 'I');
    const QByteArray parent36(36, 'P');
    ASSERT_TRUE(CDb::updateLocalList(0, 1, CDb::AUTH_UPDATE_FULL,
                                     {entry(id36.constData(), "Accepted", "", parent36.constData())}));
    CDb::AuthText expiry = {}, parent = {};
    EXPECT_EQ(CDb::getAuthLocalList(0, id36, expiry, parent), "Accepted");
    EXPECT_EQ(QByteArray(parent), parent36);
}

TEST_F(AuthList, ScreenEditsKeepTheListVersion)
{
    // CS starts as Blocked, with an expiry that the full update stores as
    // "2040-01-01T00:00:00.000Z".
    ASSERT_TRUE(CDb::updateLocalList(0, 7, CDb::AUTH_UPDATE_FULL, {entry("CS", "Blocked", "2040-01-01T00:00:00Z")}));
    clock.advanceMs(10000);
    // The last argument selects the action: 0 adds or refreshes a card and 1 removes it. The new
    // card takes over the list's version 7, so the central system sees no change.
    ASSERT_TRUE(CDb::UpdateAuthorizationRecord(0, "CARD1", 0));
    EXPECT_EQ(CDb::getLocalListVersion(0), 7);
    clock.advanceMs(10000);
    // CS stays Blocked and keeps its expiry; only the write time moves. The screen therefore
    // cannot release a card that the list refuses.
    ASSERT_TRUE(CDb::UpdateAuthorizationRecord(0, "CS", 0)); // refresh only

    const QList<Row> r = rows(0);
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(r[0].idTag, "CARD1");
    EXPECT_EQ(r[0].version, 7);
    EXPECT_EQ(r[0].status, "Accepted");
    EXPECT_EQ(r[0].expiry, "2045-12-30T00:00:00.000Z");
    EXPECT_EQ(r[0].parent, "0");
    EXPECT_EQ(r[1].status, "Blocked");
    EXPECT_EQ(r[1].expiry, "2040-01-01T00:00:00.000Z");
    EXPECT_EQ(r[1].updateTm, clockText(clock.nowMs() / 1000));

    // Newest write first; numbering from 0; other entries of the map stay.
    CDb::AuthListRows list;
    // Key 99 lies outside the numbering, so it shows that the call neither clears the map nor
    // reaches that far.
    list.insert(99, {{"idTag", "stale"}});
    CDb::GetAuthorizationList(0, list);
    // The two stored rows under 0 and 1, plus the entry at 99.
    ASSERT_EQ(list.size(), 3);
    // CS was refreshed ten seconds after CARD1 was added, so it comes first even though CARD1
    // precedes it by name.
    EXPECT_EQ(list[0]["idTag"], "CS");
    EXPECT_EQ(list[1]["idTag"], "CARD1");
    EXPECT_EQ(list[1]["version"], "7");
    EXPECT_EQ(list[1]["expiryDate"], "2045-12-30T00:00:00.000Z");
    EXPECT_EQ(list[0]["updateTm"], clockText(clock.nowMs() / 1000));

    EXPECT_TRUE(CDb::UpdateAuthorizationRecord(0, "CARD1", 1));
    EXPECT_TRUE(CDb::UpdateAuthorizationRecord(0, "CARD1", 1)); // absent: still fine
    // An empty id tag is refused here, whereas updateCache answers success for it.
    EXPECT_FALSE(CDb::UpdateAuthorizationRecord(0, "", 0));
    EXPECT_EQ(tags(0), QStringList({"CS:Blocked"}));

    // On an empty list a screen card takes version 0.
    CDb::clearLocalList(0);
    // With no rows left there is no version to take over, so the card is stored with 0.
    ASSERT_TRUE(CDb::UpdateAuthorizationRecord(0, "CARD2", 0));
    EXPECT_EQ(CDb::getLocalListVersion(0), 0);
}

TEST_F(AuthList, UnopenableDatabaseGivesFailureResults)
{
    // The file has to go first, since a folder cannot be created under a name that is in use.
    ASSERT_TRUE(QFile::remove("../db/ocpp_authorization.db"));
    ASSERT_TRUE(QDir().mkpath("../db/ocpp_authorization.db/x")); // a folder where the file belongs
    CDb::AuthText expiry = "keep", parent = "keep";
    // Without a database the look-ups answer as if the list were empty, so callers cannot tell the
    // two apart by these results.
    EXPECT_EQ(CDb::getLocalListVersion(0), 0);
    EXPECT_EQ(CDb::getLocalListnum(0), 0);
    // The unreadable version counts as 0: an offer of 1 is newer and 0 is not.
    EXPECT_TRUE(CDb::getLocalListVersion_OCPP201(0, 1));
    EXPECT_FALSE(CDb::getLocalListVersion_OCPP201(0, 0));
    EXPECT_EQ(CDb::getAuthorizeConfFromLocalList(0, "A"), "nothing");
    EXPECT_EQ(CDb::getAuthLocalList(0, "A", expiry, parent), "Notfind");
    EXPECT_STREQ(expiry, "keep");
    // Writes, unlike look-ups, do report the failure: false here and 0 from updateCache.
    EXPECT_FALSE(CDb::updateLocalList(0, 1, CDb::AUTH_UPDATE_FULL, {entry("A", "Accepted")}));
    EXPECT_FALSE(CDb::UpdateAuthorizationRecord(0, "A", 0));
    EXPECT_EQ(CDb::getAuthLocalCache(0, "A", expiry, parent), "Invalid");
    EXPECT_EQ(CDb::updateCache(0, "A", "Accepted", "", "", 10), 0);
    _RESERVE_DATA r;
    r.connectorId = 1;
    EXPECT_FALSE(CDb::updateReserve(0, r));
    EXPECT_EQ(CDb::loadReserve(0, 1, r), 0);
    // These three return nothing; the test only requires that they come back.
    CDb::DeleteReserve(0, r);
    CDb::clearCache(0);
    CDb::clearLocalList(0);
}

// Every operation of the authorisation database from several threads at
// once, one of them holding the charge-history lock as the screen may.
TEST_F(AuthList, ConcurrentCallersNeitherDeadlockNorLoseWork)
{
    // Four workers of 25 rounds make the 100 rows expected at the end.
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    // Counted atomically by all workers and checked once after they have finished.
    std::atomic<int> failures{0};
    auto work = [&](int w, bool underRecordLock) {
        for (int i = 0; i < kRounds; ++i) {
            // Given a null pointer, the locker does nothing. Worker 0 holds the lock for its whole
            // round, so any path that took the two locks in the opposite order could hang here.
            QMutexLocker recordLock(underRecordLock ? &CDb::recordDb_Locket : nullptr);
            // Worker and round make each tag unique, so no worker replaces another's row and the
            // final counts show every lost write.
            const QString tag = QStringLiteral("W%1-%2").arg(w).arg(i);
            if (!CDb::UpdateAuthorizationRecord(0, tag, 0))
                ++failures;
            // The limit of 20000 is far above the 100 entries written, so eviction cannot remove a
            // tag before it is looked up.
            if (CDb::updateCache(0, tag, "Accepted", "", "", 20000) != 1)
                ++failures;
            CDb::AuthText expiry = {}, parent = {}, written = {};
            if (CDb::getAuthLocalList(0, tag, expiry, parent) != "Accepted")
                ++failures;
            if (CDb::getAuthLocalCache_new(0, tag, expiry, parent, written) != "Accepted")
                ++failures;
            // Adds one row to pile 1 per call. Workers send the same version numbers in an order
            // that varies, so the final version is not checked.
            if (!CDb::updateLocalList(1, i + 1, CDb::AUTH_UPDATE_DIFFERENTIAL,
                                      {entry(tag.toLatin1().constData(), "Accepted")}))
                ++failures;
            _RESERVE_DATA r;
            // Each worker has a connector of its own, and its later rounds replace its earlier
            // reservation. That leaves four rows instead of 100.
            r.connectorId = uint32_t(w + 1);
            r.reservationId = uint32_t(i);
            if (!CDb::updateReserve(0, r))
                ++failures;
            CDb::AuthListRows rows;
            CDb::GetAuthorizationList(0, rows);
            CDb::getLocalListVersion(1);
        }
    };

    // Starting and joining run in a task of their own, so that this thread is free to wait with a
    // time limit.
    auto all = std::async(std::launch::async, [&] {
        std::vector<std::thread> threads;
        for (int w = 0; w < kThreads; ++w)
            threads.emplace_back(work, w, w == 0);
        for (std::thread &t : threads)
            t.join();
    });
    if (all.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "authorisation database callers deadlocked";
        // Leaves without running destructors. Returning normally would destroy the future, which
        // waits for the task and would hang as well.
        std::_Exit(1); // the blocked threads cannot be joined
    }
    // Work still queued by the calls is finished before the totals are read.
    drainAll();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(CDb::getLocalListnum(0), kThreads * kRounds);
    EXPECT_EQ(CDb::getLocalListnum(1), kThreads * kRounds);
    Direct d("ocpp_authorization.db");
    EXPECT_EQ(d.scalar("SELECT count(*) FROM auth_cache_tbl").toInt(), kThreads * kRounds);
    EXPECT_EQ(d.scalar("SELECT count(*) FROM reserve_tbl").toInt(), kThreads);
}
