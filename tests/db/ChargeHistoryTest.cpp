// Charge history: numbering per pile, the row limit, saving and rewriting a
// charge, the four load modes, the records screen's filter and clearing.
#include "DbTestSupport.h"

#include "records/SysPileParam.h"

#include <QDir>
#include <QMap>
#include <cstring>
#include <memory>

using dbtest::Direct;

namespace {

class ChargeHistory : public dbtest::DbTest {
protected:
    // Copied while the fixture is being constructed, before SetUp runs. The template is part of
    // the global pile parameters and would otherwise carry a test's changes into the next one.
    _RATE_TEMPLATE saved = g_SYS_pileparam[0].rateTemplate;
    void TearDown() override { g_SYS_pileparam[0].rateTemplate = saved; }

    // Builds a charge that is still running (charging_flag 1) and not yet reported (upload 2). Its
    // id stays 0 until saveCharge_record assigns one, and it ends at its start time.
    static std::unique_ptr<Gun_Data_record> charge(uint8_t gun, const char *user = "card-1",
                                                   const char *start = "2024-05-01T10:00:00")
    {
        auto r = std::make_unique<Gun_Data_record>();
        r->Gun_cn = gun;
        r->charging_flag = 1;
        r->upload = 2;
        copyText(r->USER_ID, user);
        copyText(r->start_time, start);
        copyText(r->End_Time, start);
        return r;
    }
    // Saves a charge and ends it with the given report state.
    static uint32_t ended(int pile, uint8_t gun, uint8_t upload, const char *user = "card-1",
                          const char *start = "2024-05-01T10:00:00")
    {
        // The save has to come first: it writes the new id into the record, and the update finds
        // its row by that id.
        auto r = charge(gun, user, start);
        const uint32_t id = CDb::saveCharge_record(*r, pile);
        r->charging_flag = 0;
        r->upload = upload;
        CDb::updataCharge_record(*r, pile);
        return id;
    }
    // Keeps the order of the list, because the tests also check that the newest charge comes
    // first.
    static QList<uint32_t> ids(const QList<Data_record_LIST> &list)
    {
        QList<uint32_t> out;
        for (const Data_record_LIST &item : list)
            out << item.id;
        return out;
    }
    // The defaults restrict nothing but the year: "0" stands for any gun, report state or gun
    // mode, and an empty user for all users. A test names only the criterion it is about.
    static QMap<QString, QString> filter(const QString &gun = "0", const QString &upload = "0",
                                         const QString &dbl = "0", const QString &user = "",
                                         const QString &from = "2024-01-01", const QString &to = "2024-12-31")
    {
        return {{"iGunIndex", gun}, {"iUploadeIndex", upload}, {"iBMSSinDou", dbl},
                {"iUserId", user},  {"dateStart", from},       {"dateEnd", to}};
    }
};

} // namespace

TEST_F(ChargeHistory, IdsArePerPile)
{
    auto a = charge(1), b = charge(2), c = charge(1);
    // The id is returned and also written into the record, which later updates rely on.
    EXPECT_EQ(CDb::saveCharge_record(*a, 0), 1u);
    EXPECT_EQ(a->id, 1u);
    EXPECT_EQ(CDb::saveCharge_record(*b, 0), 2u);
    // Pile 1 starts at 1 although pile 0 already holds ids 1 and 2, so an id identifies a charge
    // only together with its pile.
    EXPECT_EQ(CDb::saveCharge_record(*c, 1), 1u);
    EXPECT_EQ(c->id, 1u);
    auto bad = charge(1);
    // Index 2 is no pile: the save returns 0, the record keeps id 0 and no row is added.
    EXPECT_EQ(CDb::saveCharge_record(*bad, 2), 0u);
    EXPECT_EQ(bad->id, 0u);
    Direct d("chargingHistory.db");
    EXPECT_EQ(d.scalar("SELECT count(*) FROM charging_history").toInt(), 3);
}

TEST_F(ChargeHistory, RowLimitDropsExactlyTheLowestIdOfThatPile)
{
    {
        // The inner block closes this connection before the save under test opens the database.
        Direct d("chargingHistory.db");
        // 30000 DC rows with ids 5..30004 and a few AC rows.
        ASSERT_TRUE(d.exec("WITH RECURSIVE n(i) AS (SELECT 5 UNION ALL SELECT i + 1 FROM n WHERE i < 30004) "
                           "INSERT INTO charging_history (id, Gun_cn, charging_flag, upload, dc_ac_type) "
                           "SELECT i, 1, 0, 1, 0 FROM n"));
        // The AC pile has the lowest ids in the table, 1 and 2. A limit that ignored the pile
        // would drop one of them instead of id 5.
        ASSERT_TRUE(d.exec("INSERT INTO charging_history (id, Gun_cn, dc_ac_type) VALUES (1, 1, 1), (2, 1, 1)"));
        // Periods for the charge that will be dropped, for its neighbour, and for a charge of the
        // other pile that also has id 5.
        ASSERT_TRUE(d.exec("INSERT INTO ChargeHist_PeriodEnergy (chgid, tmp_version, start_time, charge_energy, "
                           "dc_ac_type) VALUES (5, 1, 0, 10, 0), (6, 1, 0, 10, 0), (5, 1, 0, 10, 1)"));
    }
    auto r = charge(1);
    // The new id is the highest plus one, 30004 + 1. The pile would then hold 30001 rows, so id 5
    // goes and id 6 becomes the lowest.
    ASSERT_EQ(CDb::saveCharge_record(*r, 0), 30005u);
    Direct d("chargingHistory.db");
    EXPECT_EQ(d.scalar("SELECT count(*) FROM charging_history WHERE dc_ac_type = 0").toInt(), 30000);
    EXPECT_EQ(d.scalar("SELECT min(id) FROM charging_history WHERE dc_ac_type = 0").toInt(), 6);
    EXPECT_EQ(d.scalar("SELECT count(*) FROM charging_history WHERE dc_ac_type = 1").toInt(), 2);
    // The dropped charge's periods go with it; other charges' and piles' stay.
    EXPECT_EQ(d.scalar("SELECT group_concat(chgid || ':' || dc_ac_type) FROM ChargeHist_PeriodEnergy "
                       "ORDER BY chgid")
                  .toString(),
              "6:0,5:1");

    auto ac = charge(1);
    // The AC pile goes on from its own highest id, 2, and is far from the limit, so nothing is
    // dropped.
    EXPECT_EQ(CDb::saveCharge_record(*ac, 1), 3u);
    EXPECT_EQ(d.scalar("SELECT count(*) FROM charging_history WHERE dc_ac_type = 1").toInt(), 3);
}

TEST_F(ChargeHistory, SaveAndUpdateFailuresWriteNothing)
{
    auto r = charge(1);
    // Both updates need an id from an earlier save and return 0 without one; they do not insert
    // the charge instead.
    EXPECT_EQ(CDb::updataCharge_record(*r, 0), 0u); // id 0: never stored
    EXPECT_EQ(CDb::updataCharge_record_onlyUpload(*r, 0), 0u);
    {
        Direct d("chargingHistory.db");
        EXPECT_EQ(d.scalar("SELECT count(*) FROM charging_history").toInt(), 0);
        // Renaming the table makes the insert fail while the file still opens. Nothing may be
        // written, and the record must not keep an id that no row has.
        ASSERT_TRUE(d.exec("ALTER TABLE charging_history RENAME TO moved"));
    }
    EXPECT_EQ(CDb::saveCharge_record(*r, 0), 0u);
    EXPECT_EQ(r->id, 0u);
    Direct d("chargingHistory.db");
    EXPECT_EQ(d.scalar("SELECT count(*) FROM moved").toInt(), 0);
}

TEST_F(ChargeHistory, RecordRoundTripsThroughTheRow)
{
    // Quotes and a statement inside the user id must come back unchanged, which requires the value
    // to be passed as data and not as part of the SQL text.
    auto r = charge(3, "a'b\"; DROP TABLE x; --");
    r->Authentication = 2;
    // Above 2147483647, so a column or conversion limited to signed 32 bits would return a
    // different number.
    r->reservation_ID = 4000000000u;
    copyText(r->parentIdTag, "parent-0123456789-0123456789-0123456"); // 36 characters
    r->start_Energe = 123456;
    r->Energe_NOW = 4000000000u;
    r->used_charging_Energe = 77;
    r->used_charging_reverse_Energe = 88;
    // Fills the field to its last byte, so the save must stop at the width of the field and not
    // look for a terminator. The row holds all 22 characters, but the load gives back 21 to leave
    // room for one.
    std::memcpy(r->VIN, "ABCDEFGHIJKLMNOPQRSTUV", 22); // full width, no terminator
    copyText(r->BatchID, "tx-42");
    r->Fail_Code = 65535;
    r->Stop_Code = 1234;
    r->DblGunFlag = 1;
    r->MaxGunTemp = 700;
    r->MinGunTemp = 200;
    r->BatchIDLocal = 3000000000u;
    ASSERT_EQ(CDb::saveCharge_record(*r, 0), 1u);
    {
        Direct d("chargingHistory.db");
        EXPECT_EQ(d.scalar("SELECT VIN FROM charging_history WHERE id = 1").toString(), "ABCDEFGHIJKLMNOPQRSTUV");
        EXPECT_EQ(d.scalar("SELECT USER_ID FROM charging_history WHERE id = 1").toString(), "a'b\"; DROP TABLE x; --");
    }
    // Only an ended charge can be loaded below, so the flag has to change before the update.
    r->charging_flag = 0;
    r->DblGunFlag = 0; // not rewritten by an update
    // Like DblGunFlag, this value belongs to the first save: the load below still expects
    // 3000000000.
    r->BatchIDLocal = 1;
    // Set only after the first save, so it can reach the row only through the update.
    copyText(r->End_USER_ID, "stopper");
    ASSERT_EQ(CDb::updataCharge_record(*r, 0), 1u);

    QList<Data_record_LIST> list;
    auto back = std::make_unique<Gun_Data_record>();
    // In this mode the result goes into the record passed last and not into the list.
    CDb::GetCharge_record(list, 0, CDb::CHARGE_MODE_ONE, 1, 0, back.get());
    EXPECT_EQ(back->id, 1u);
    EXPECT_EQ(back->Gun_cn, 3);
    EXPECT_EQ(back->Authentication, 2);
    EXPECT_EQ(back->reservation_ID, 4000000000u);
    EXPECT_STREQ(back->parentIdTag, "parent-0123456789-0123456789-0123456");
    EXPECT_STREQ(back->USER_ID, "a'b\"; DROP TABLE x; --");
    EXPECT_EQ(back->start_Energe, 123456u);
    EXPECT_EQ(back->Energe_NOW, 4000000000u);
    EXPECT_EQ(back->used_charging_Energe, 77u);
    EXPECT_EQ(back->used_charging_reverse_Energe, 88u);
    EXPECT_STREQ(back->VIN, "ABCDEFGHIJKLMNOPQRSTU"); // loaded with room for its terminator
    EXPECT_STREQ(back->BatchID, "tx-42");
    EXPECT_STREQ(back->End_USER_ID, "stopper");
    EXPECT_EQ(back->Fail_Code, 65535);
    EXPECT_EQ(back->Stop_Code, 1234);
    EXPECT_EQ(back->DblGunFlag, 1);
    EXPECT_EQ(back->MaxGunTemp, 700);
    EXPECT_EQ(back->BatchIDLocal, 3000000000u);
    // The test never sets this field; the expected value is what a loaded record carries.
    EXPECT_EQ(back->IdTokenType, ID_TOKEN_TYPE_ISO14443);

    // Mode 3 adds the gun.
    CDb::GetCharge_record(list, 0, CDb::CHARGE_MODE_ONE_OF_GUN, 1, 3, back.get());
    // The charge was made on gun 3, so id 1 matches here but not with gun 2 in the next call.
    EXPECT_EQ(back->id, 1u);
    CDb::GetCharge_record(list, 0, CDb::CHARGE_MODE_ONE_OF_GUN, 1, 2, back.get());
    // The record still held charge 1 from the call before. A search without a match clears it, so
    // callers can take id 0 as not found.
    EXPECT_EQ(back->id, 0u);
    EXPECT_EQ(back->USER_ID[0], 0);
    // A running charge or the other pile is not loaded.
    CDb::GetCharge_record(list, 1, CDb::CHARGE_MODE_ONE, 1, 0, back.get());
    EXPECT_EQ(back->id, 0u);
}

TEST_F(ChargeHistory, ListsUnreportedAndClosesInterruptedCharges)
{
    // The first four charges get ids 1 to 4 and upload states 1 to 4 in the same order; only 2 and
    // 3 count as still to be reported.
    const uint32_t reported = ended(0, 1, 1);
    const uint32_t pending = ended(0, 2, 2);
    const uint32_t retry = ended(0, 1, 3);
    const uint32_t givenUp = ended(0, 1, 4);
    auto running = charge(2);
    // Left running with id 5, so it stays out of the lists until it is closed.
    const uint32_t runningId = CDb::saveCharge_record(*running, 0);
    ended(1, 1, 2);
    ASSERT_EQ(runningId, 5u);
    (void)reported;
    (void)givenUp;

    QList<Data_record_LIST> list;
    // An old item that a successful load must replace, not add to.
    list.append({99, 9});
    CDb::GetCharge_record(list, 0, CDb::CHARGE_MODE_UNREPORTED, 0, 0, nullptr);
    // Newest first: id 3, then id 2.
    EXPECT_EQ(ids(list), QList<uint32_t>({retry, pending}));
    EXPECT_EQ(list.at(1).Gun_cn, 2);

    // Starts at -1, so that a call which leaves the value alone cannot pass for one that found
    // nothing and set 0.
    int maxId = -1;
    CDb::GetCharge_Maxid(0, 0, maxId);
    EXPECT_EQ(maxId, 4); // the running charge does not count
    CDb::GetCharge_Maxid(0, 2, maxId);
    // Gun 2 also has charge 5, but it is still running, so the highest ended one is 2. Gun 0 in
    // the call before stands for every gun.
    EXPECT_EQ(maxId, 2);
    CDb::GetCharge_Maxid(0, 7, maxId);
    EXPECT_EQ(maxId, 0);

    // Mode 4 at thread start ends what a restart interrupted.
    CDb::GetCharge_record(list, 0, CDb::CHARGE_MODE_CLOSE_RUNNING, 0, 0, nullptr);
    CDb::GetCharge_record(list, 0, CDb::CHARGE_MODE_UNREPORTED, 0, 0, nullptr);
    // The interrupted charge now counts as ended. It was saved with upload 2, so it joins the
    // charges to be reported and, having the highest id, leads the list.
    EXPECT_EQ(ids(list), QList<uint32_t>({runningId, retry, pending}));
    CDb::GetCharge_Maxid(0, 0, maxId);
    EXPECT_EQ(maxId, 5);

    // Only-upload rewrite marks it reported.
    running->charging_flag = 0;
    running->upload = 1;
    // Returns the id of the row it changed. The charge then drops out of the unreported list,
    // while retry and pending stay.
    EXPECT_EQ(CDb::updataCharge_record_onlyUpload(*running, 0), runningId);
    CDb::GetCharge_record(list, 0, CDb::CHARGE_MODE_UNREPORTED, 0, 0, nullptr);
    EXPECT_EQ(ids(list), QList<uint32_t>({retry, pending}));
}

TEST_F(ChargeHistory, FilterMatchesValuesLiterally)
{
    // Holds a single and a double quote as well as SQL, so neither way of quoting a value by hand
    // would get it through.
    const QString quoted = "o'brien\" OR 1=1 --";
    ended(0, 1, 1, "card-1", "2024-03-01T08:00:00"); // 1
    ended(0, 2, 2, "card-2", "2024-03-02T08:00:00"); // 2
    ended(0, 1, 3, quoted.toUtf8().constData(), "2024-03-03T08:00:00"); // 3
    ended(0, 2, 1, "card-1", "2024-04-10T08:00:00"); // 4
    ended(1, 1, 1, "card-1", "2024-03-01T08:00:00"); // AC 1
    {
        Direct d("chargingHistory.db");
        // Set directly in the table because the helper does not set this flag. The pile is part of
        // the condition, since ids repeat between piles.
        ASSERT_TRUE(d.exec("UPDATE charging_history SET DblGunFlag = 1 WHERE id = 2 AND dc_ac_type = 0"));
    }
    // Each case names the ids it expects, newest first. The AC charge also has card-1 and a March
    // date, but must not appear for pile 0.
    const struct {
        const char *what;
        QMap<QString, QString> f;
        QList<uint32_t> want;
    } cases[] = {
        {"all", filter(), {4, 3, 2, 1}},
        {"gun 2", filter("2"), {4, 2}},
        {"reported", filter("0", "1"), {4, 1}},
        {"not reported", filter("0", "2"), {3, 2}},
        {"single gun", filter("0", "0", "1"), {4, 3, 1}},
        {"double gun", filter("0", "0", "2"), {2}},
        {"user", filter("0", "0", "0", "card-1"), {4, 1}},
        {"quoted user", filter("0", "0", "0", quoted), {3}},
        {"sql in user", filter("0", "0", "0", "x' OR '1'='1"), {}},
        {"sql in gun", filter("1 OR 1=1"), {}},
        {"one day", filter("0", "0", "0", "", "2024-03-02", "2024-03-02"), {2}},
        {"march", filter("0", "0", "0", "", "2024-03-01", "2024-03-31"), {3, 2, 1}},
        // Compared as text: the quote only sorts after "2024-03-01".
        {"date with quote", filter("0", "0", "0", "", "2024-03-01' OR '1'='1", "2024-03-31"), {3, 2}},
    };
    for (const auto &c : cases) {
        QList<Data_record_LIST> list;
        // Starts from a new list each time. The SQL in the user and gun cases must find nothing,
        // because it is compared as a value and no such user or gun exists.
        CDb::GetCharge_EligibleData(list, 0, &c.f, nullptr);
        EXPECT_EQ(ids(list), c.want) << c.what;
    }
    Direct d("chargingHistory.db");
    // All five rows, the AC one included, are still there, so none of the filter texts was carried
    // out as a statement.
    EXPECT_EQ(d.scalar("SELECT count(*) FROM charging_history").toInt(), 5);
}

TEST_F(ChargeHistory, ClearingEmptiesThePileAndTheOfflineMeterValues)
{
    // One charge per pile, so the clearing of pile 0 can be seen to spare pile 1.
    ended(0, 1, 1);
    ended(1, 1, 1);
    _OCPP16_DATA_09_REQ req;
    req.connectorId = 1;
    copyText(req.sampledValue[0].value, "12.5");
    // Puts a stored meter value into a different database file, which the clearing has to empty as
    // well.
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(7, req, 0), 1);

    EXPECT_TRUE(CDb::Clearcharging_history(0));
    Direct d("chargingHistory.db");
    EXPECT_EQ(d.scalar("SELECT count(*) FROM charging_history WHERE dc_ac_type = 0").toInt(), 0);
    EXPECT_EQ(d.scalar("SELECT count(*) FROM charging_history WHERE dc_ac_type = 1").toInt(), 1);
    Direct m("ocpp16_metervalue.db");
    EXPECT_EQ(m.scalar("SELECT count(*) FROM MeterValues_req").toInt(), 0);
    // The sampled values sit in a table of their own and must not outlive the request they belong
    // to.
    EXPECT_EQ(m.scalar("SELECT count(*) FROM MeterValues_sampledValue").toInt(), 0);
    auto r = charge(1);
    // Numbering follows the stored rows, so an emptied pile starts at 1 again.
    EXPECT_EQ(CDb::saveCharge_record(*r, 0), 1u);
}

TEST_F(ChargeHistory, ClearingWithoutItsFileFailsButStillEmptiesMeterValues)
{
    _OCPP16_DATA_09_REQ req;
    req.connectorId = 1;
    // The meter value has to be stored before the history file is replaced, so that there is
    // something left to empty.
    ASSERT_EQ(CDb::saveOCPP16_MeterValue(7, req, 0), 1);
    // A folder where the database file is expected cannot be opened.
    ASSERT_TRUE(QFile::remove(tree.path("../db/chargingHistory.db")));
    ASSERT_TRUE(QDir().mkpath(tree.path("../db/chargingHistory.db")));

    // Reports the failure of the history part alone; the last check shows that the meter values
    // were emptied all the same.
    EXPECT_FALSE(CDb::Clearcharging_history(0));
    auto r = charge(1);
    EXPECT_EQ(CDb::saveCharge_record(*r, 0), 0u);
    QList<Data_record_LIST> list;
    // A failed load must leave this item in place, whereas a successful one replaces the contents
    // of the list.
    list.append({1, 1});
    CDb::GetCharge_record(list, 0, CDb::CHARGE_MODE_UNREPORTED, 0, 0, nullptr);
    EXPECT_EQ(list.size(), 1); // left as it was
    Direct m("ocpp16_metervalue.db");
    EXPECT_EQ(m.scalar("SELECT count(*) FROM MeterValues_req").toInt(), 0);
}
