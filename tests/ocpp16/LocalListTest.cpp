// GetLocalListVersion and SendLocalList from the strict central system into
// the authorisation database, and a card at the module authorised from the
// list that was sent.
#include "StationLinkFixture.h"

#include "CDb.h"
#include "gun/Charge_RunStopThread.h"
#include "records/Ocpp16Keys.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Sends list updates as the central system would and checks the outcome from two sides: the
// version is asked for over the protocol, while the stored entries are read straight from the
// database. Small builders make the JSON entries, and the LocalList fixture adds the sending,
// seeding and reading helpers. A test starts the station first, then may seed a known list, sends
// an update and compares both views. The tests share pile 0's list and the limits and switches in
// ocpp16_keys[0], which the station's answers depend on.
QJsonObject listed(const QString &idTag, const char *status = "Accepted")
{
    return QJsonObject{{"idTag", idTag}, {"idTagInfo", QJsonObject{{"status", status}}}};
}

// An entry without idTagInfo: a differential update takes it as a removal, a full one leaves it
// out.
QJsonObject bare(const QString &idTag) { return QJsonObject{{"idTag", idTag}}; }

QStringList numbered(const QString &prefix, int n)
{
    // Three padded digits keep the tags distinct and make text order equal number order: 100 tags
    // with prefix T run from T000 to T099.
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << prefix + QString::asprintf("%03d", i);
    return out;
}

QJsonArray entries(const QStringList &tags)
{
    QJsonArray a;
    for (const QString &t : tags)
        a.append(listed(t));
    return a;
}

class LocalList : public StationLinkFixture {
protected:
    QString send(const char *type, int version, const QJsonArray &list)
    {
        return status(
            call(QStringLiteral("SendLocalList"),
                 QJsonObject{{"updateType", type}, {"listVersion", version}, {"localAuthorizationList", list}}));
    }
    int version()
    {
        const QJsonObject a = call(QStringLiteral("GetLocalListVersion"), QJsonObject());
        // -99 stands for an answer without a listVersion, which keeps it apart from 0 (empty list)
        // and -1 (list switched off).
        return a.value(QStringLiteral("result")).toObject().value(QStringLiteral("listVersion")).toInt(-99);
    }
    // The stored list of pile 0 as "idTag:status", sorted.
    static QStringList stored()
    {
        CDb::AuthListRows rows;
        CDb::GetAuthorizationList(0, rows);
        QStringList out;
        // The rows supply only the tags; each status comes from a separate look-up by tag, so that
        // look-up is tested along with the storage.
        for (const auto &row : rows) {
            const QString tag = row.value(QStringLiteral("idTag"));
            out << tag + ':' + CDb::getAuthorizeConfFromLocalList(0, tag);
        }
        // Sorted because the order of the rows is not under test; accepted() sorts the same way so
        // the two lists can be compared directly.
        out.sort();
        return out;
    }
    static void seed(int version, const QStringList &tags)
    {
        QList<_OCPP16_AUTHORIZATIONDATA> list;
        for (const QString &t : tags) {
            _OCPP16_AUTHORIZATIONDATA e;
            copyText(e.idTag, t.toUtf8());
            copyText(e.status, "Accepted");
            list << e;
        }
        // Written directly as a full update, without a SendLocalList message. ASSERT_TRUE returns
        // from the function it is in, which is why seed has to be void.
        ASSERT_TRUE(CDb::updateLocalList(0, version, CDb::AUTH_UPDATE_FULL, list));
    }
    static QStringList accepted(const QStringList &tags)
    {
        QStringList out;
        for (const QString &t : tags)
            out << t + QStringLiteral(":Accepted");
        out.sort();
        return out;
    }
};

} // namespace

TEST_F(LocalList, VersionAndTheEnableKey)
{
    startLoggedIn();
    EXPECT_EQ(version(), 0) << "an empty list";
    EXPECT_EQ(send("Full", 5, entries({"A", "B"})), "Accepted");
    EXPECT_EQ(version(), 5);

    ocpp16_keys[0].LocalAuthListEnabled = false;
    // Switching the key off hides the list but does not delete it: version 5 with A and B is back
    // once the key is on again, and the refused updates have left no trace.
    EXPECT_EQ(version(), -1);
    EXPECT_EQ(send("Full", 9, entries({"C"})), "NotSupported");
    EXPECT_EQ(send("Differential", 9, entries({"C"})), "NotSupported");
    ocpp16_keys[0].LocalAuthListEnabled = true;
    EXPECT_EQ(version(), 5);
    EXPECT_EQ(stored(), accepted({"A", "B"}));
    expectAllValid();
}

TEST_F(LocalList, UpdatesByTypeVersionAndLength)
{
    const QStringList t100 = numbered("T", 100);
    // T001 goes and NEW comes, so the amended list still has 100 entries.
    QStringList t100Amended = t100;
    t100Amended.removeOne("T001");
    t100Amended << "NEW";
    struct Case {
        const char *name;
        int seedVersion;
        QStringList seedTags;
        const char *type;
        int version;
        QJsonArray list;
        const char *want;
        int wantVersion;
        QStringList wantStored; // all "Accepted" unless listed in blocked
        QStringList blocked;
    };
    // A differential update needs a version above the stored one, so 3 and 2 both fail against 3,
    // while a full update may go down to 1. Length is judged on the resulting list: 100 stored
    // less T001 plus NEW is 100 and passes, and T002 only changes status. An empty full list sent
    // as version 6 reads back as 0.
    const Case cases[] = {
        {"differential, same version",
         3,
         {"A", "B"},
         "Differential",
         3,
         entries({"C"}),
         "VersionMismatch",
         3,
         {"A", "B"},
         {}},
        {"differential, lower version",
         3,
         {"A", "B"},
         "Differential",
         2,
         entries({"C"}),
         "VersionMismatch",
         3,
         {"A", "B"},
         {}},
        {"full may lower the version", 3, {"A", "B"}, "Full", 1, entries({"C"}), "Accepted", 1, {"C"}, {}},
        {"differential entry without idTagInfo removes it",
         3,
         {"A", "B"},
         "Differential",
         4,
         QJsonArray{bare("A"), listed("C"), listed("B", "Blocked")},
         "Accepted",
         4,
         {"B", "C"},
         {"B"}},
        {"full entry without idTagInfo is not stored",
         3,
         {"A"},
         "Full",
         4,
         QJsonArray{listed("X"), bare("Y")},
         "Accepted",
         4,
         {"X"},
         {}},
        {"full of 100 while 100 are stored",
         1,
         t100,
         "Full",
         2,
         entries(numbered("U", 100)),
         "Accepted",
         2,
         numbered("U", 100),
         {}},
        {"full of 101", 1, {"A"}, "Full", 2, entries(numbered("U", 101)), "Failed", 1, {"A"}, {}},
        {"differential making 101", 1, t100, "Differential", 2, entries({"NEW"}), "Failed", 1, t100, {}},
        {"differential staying at 100",
         1,
         t100,
         "Differential",
         2,
         QJsonArray{bare("T001"), listed("NEW"), listed("T002", "Blocked")},
         "Accepted",
         2,
         t100Amended,
         {"T002"}},
        {"empty full list clears it", 5, {"A"}, "Full", 6, QJsonArray(), "Accepted", 0, {}, {}},
    };
    startLoggedIn();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, so each case starts from its own seed alone.
        CDb::clearLocalList(0);
        seed(c.seedVersion, c.seedTags);
        EXPECT_EQ(send(c.type, c.version, c.list), c.want);
        EXPECT_EQ(version(), c.wantVersion);
        QStringList want = accepted(c.wantStored);
        for (const QString &b : c.blocked) {
            // A blocked tag must also appear in wantStored, otherwise indexOf finds nothing to
            // replace.
            want.replace(want.indexOf(b + ":Accepted"), b + ":Blocked");
            want.sort();
        }
        EXPECT_EQ(stored(), want);
    }
    expectAllValid();
}

TEST_F(LocalList, LengthKeysCountWhatEachUpdateTypeMeans)
{
    startLoggedIn();
    // A full list counts its own entries; a differential one counts what it
    // sends and the list it leaves.
    ocpp16_keys[0].LocalAuthListMaxLength = 5;
    // Two separate limits: at most 3 entries in one request and 5 in the stored list.
    ocpp16_keys[0].SendLocalListMaxLength = 3;
    // Four entries would fit the list limit of 5, so it is the request limit of 3 that refuses
    // them.
    EXPECT_EQ(send("Full", 1, entries(numbered("F", 4))), "Failed");
    EXPECT_EQ(send("Full", 1, entries(numbered("F", 3))), "Accepted");
    EXPECT_EQ(send("Full", 2, entries(numbered("G", 3))), "Accepted") << "the replaced entries do not count";
    EXPECT_EQ(send("Differential", 3, entries(numbered("D", 3))), "Failed") << "six entries would be stored";
    // Three stored plus two new make exactly 5, which is still allowed.
    EXPECT_EQ(send("Differential", 3, entries(numbered("D", 2))), "Accepted");
    EXPECT_EQ(stored().size(), 5);
    // With room for 10, the 5 stored and 4 new entries would fit, leaving the request limit as the
    // only reason to refuse.
    ocpp16_keys[0].LocalAuthListMaxLength = 10;
    EXPECT_EQ(send("Differential", 4, entries(numbered("E", 4))), "Failed") << "more than one request may carry";
    EXPECT_EQ(version(), 3);
    EXPECT_EQ(stored().size(), 5);
    expectAllValid();
}

TEST_F(LocalList, RefusedWriteFailsAndKeepsTheList)
{
    startLoggedIn();
    seed(2, {"A", "B"});
    // From here until allow(), inserts into the list table are made to fail.
    refuse(QStringLiteral("INSERT"), QStringLiteral("auth_list_tbl"));
    EXPECT_EQ(send("Full", 3, entries({"C"})), "Failed");
    // This update removes A as well as adding C, so when the insert fails the removal of A must be
    // undone too.
    EXPECT_EQ(send("Differential", 3, QJsonArray{bare("A"), listed("C")}), "Failed");
    allow();
    // The version must stay at 2 along with the rows; a new version over old entries would make
    // later differential updates start from the wrong list.
    EXPECT_EQ(version(), 2);
    EXPECT_EQ(stored(), accepted({"A", "B"}));
    expectAllValid();
}

// The strict central system cannot send an updateType outside the schema,
// so these go out raw: none of them changes the list.
TEST_F(LocalList, UpdateTypeOutsideTheSchemaIsRefused)
{
    startLoggedIn();
    seed(2, {"A"});
    // Two of the types contain a valid word inside a longer one and one differs only in case, so
    // the type has to match exactly. The third request has no updateType at all and gets a
    // different error code.
    const QStringList answers = rawCalls({
        R"([2,"u1","SendLocalList",{"listVersion":3,"updateType":"Fulll","localAuthorizationList":[]}])",
        R"([2,"u2","SendLocalList",{"listVersion":3,"updateType":"NotDifferential","localAuthorizationList":[]}])",
        R"([2,"u3","SendLocalList",{"listVersion":3}])",
        R"([2,"u4","SendLocalList",{"listVersion":3,"updateType":"full","localAuthorizationList":[]}])",
    });
    // "Occurence" is how OCPP 1.6 itself spells this error code; correcting the spelling would
    // break the comparison.
    EXPECT_EQ(answers, (QStringList{"u1:PropertyConstraintViolation", "u2:PropertyConstraintViolation",
                                    "u3:OccurenceConstraintViolation", "u4:PropertyConstraintViolation"}));
    EXPECT_EQ(version(), 2);
    EXPECT_EQ(stored(), accepted({"A"}));
}

TEST_F(LocalList, CardOnTheSentListStartsWithoutAuthorize)
{
    startStation();
    // Lets a tag found in the local list start charging without waiting for the central system.
    ocpp16_keys[0].LocalPreAuthorize = true;
    QJsonObject card = listed(QStringLiteral("CARD-LISTED"));
    QJsonObject info = card.value("idTagInfo").toObject();
    info.insert("parentIdTag", "GROUP-7");
    // value() returned a copy, so the changed idTagInfo has to be put back into the card.
    card.insert("idTagInfo", info);
    ASSERT_EQ(send("Full", 1, QJsonArray{card}), "Accepted");

    // Marks the place in the traffic from which Authorize calls are looked for, leaving out
    // anything sent before the swipe.
    const int from = peer.lineCount();
    report(1, 0, true);
    swipeCard(1, "CARD-LISTED");
    testsupport::CcmModulePeer::Command start;
    ASSERT_TRUE(module.waitForCommand(0x09, 15000, &start)) << "no start command at the module";
    EXPECT_EQ(uint8_t(start.payload.at(0)), 1);
    EXPECT_NE(uint8_t(start.payload.at(1)), 0) << "a start, not a stop";
    // Waiting for the charge first gives the check below its meaning: an Authorize needed for this
    // start would have been sent by now.
    ASSERT_TRUE(waitWorkStatus(1, 2)) << "the gun never charged";
    EXPECT_TRUE(calls(QStringLiteral("Authorize"), from).isEmpty()) << "the list decided";
    // With no Authorize sent, the parent tag can only have come from the stored list entry.
    EXPECT_STREQ(gunThreads[1]->gunDataCopy().parentIdTag, "GROUP-7");
    EXPECT_EQ(QByteArray(gunThreads[1]->gunDataCopy().USER_ID), QByteArray("CARD-LISTED"));
    expectAllValid();
}
