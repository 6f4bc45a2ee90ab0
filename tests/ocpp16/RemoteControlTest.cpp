// Remote-control requests of the central system against pile 0: the answers
// and the request fields they leave for the charging threads.
#include "RemoteFixture.h"
#include "StationLinkFixture.h"

#include "CDb.h"
#include "Ocpp16RemoteStartProfile.h"
#include "gun/Charge_RunStopThread.h"
#include "records/Ocpp16Keys.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "runtime/Clock.h"
#include "smart/SmartTable.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace {

// A negative connector leaves connectorId out of the request altogether, so remoteStart(-1, ...)
// means "no connector named" and never sends the value -1. A test that needs a real -1 on the wire
// must build its own object.
QJsonObject remoteStart(int connector, const char *idTag)
{
    QJsonObject p{{"idTag", idTag}};
    if (connector >= 0)
        p.insert("connectorId", connector);
    return p;
}

// Only the purpose varies. validFrom carries a +02:00 offset while startSchedule is in UTC, so a
// test can see whether offsets are converted: 06:00+02:00 must come out as 04:00Z. One limit is
// fractional and one is whole, so both JSON number forms are read.
QJsonObject profile(const char *purpose)
{
    return QJsonObject{
        {"chargingProfileId", 7},
        {"stackLevel", 0},
        {"chargingProfilePurpose", purpose},
        {"chargingProfileKind", "Absolute"},
        {"validFrom", "2024-03-05T06:00:00+02:00"},
        {"chargingSchedule",
         QJsonObject{{"chargingRateUnit", "A"},
                     {"startSchedule", "2024-03-05T06:00:00Z"},
                     {"chargingSchedulePeriod", QJsonArray{QJsonObject{{"startPeriod", 0}, {"limit", 16.5}},
                                                           QJsonObject{{"startPeriod", 600}, {"limit", 8}}}}}}};
}

// Runs one statement on the authorisation database (triggers stand in for a
// failing write: tests run as root).
bool authDbExec(const QString &sql)
{
    // A named connection of its own: addDatabase() with a name already in use would replace that
    // connection under whoever holds it.
    const QString name = QStringLiteral("remote-test-auth");
    // Stays false when the database cannot be opened. SQLite creates a missing file on open, so
    // success is taken from the statement itself and not from open().
    bool ok = false;
    {
        // The inner block destroys both the query and the database handle before removeDatabase()
        // is called. Qt requires this: removing a connection that still has live handles leaves
        // them unusable and draws a warning.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // Relative path, so the result depends on the directory the tests run in.
        db.setDatabaseName(QStringLiteral("../db/ocpp_authorization.db"));
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

// A start counts as taken when both the Remote_boot flag and the idTag are set for the gun; a
// refusal must leave both alone. Work status 0 and 4 let a start in, the other values from 1 to 8
// do not.
TEST_F(RemoteFixture, RemoteStartSetsTheWholeRequestOnlyForAFreeGun)
{
    startLoggedIn();
    setGun(1, 0);
    setGun(2, 2);
    _SYS_pile_Data &d = g_SYS_pileData[0];

    EXPECT_EQ(status(call("RemoteStartTransaction", remoteStart(1, "TAG-0123456789"))), "Accepted");
    EXPECT_EQ(d.Remote_boot[1].load(), 1);
    EXPECT_STREQ(d.Remote_idTag[1], "TAG-0123456789");

    // a start still waiting for the gun is not overwritten
    EXPECT_EQ(status(call("RemoteStartTransaction", remoteStart(1, "OTHER"))), "Rejected");
    EXPECT_STREQ(d.Remote_idTag[1], "TAG-0123456789");

    // gun is the index whose flag must still be 0 after the refusal. Requests that name no
    // existing gun look at index 0. Gun 1 cannot serve for this, since its own start from above is
    // still pending and its flag is 1.
    struct Case {
        QJsonObject params;
        int gun;
    } cases[] = {
        {remoteStart(2, "BUSY"), 2}, // charging
        {remoteStart(-1, "NOCONN"), 0}, // no connector
        {remoteStart(3, "NOGUN"), 0}, // above the gun count
    };
    for (const Case &c : cases) {
        EXPECT_EQ(status(call("RemoteStartTransaction", c.params)), "Rejected")
            << c.params.value("idTag").toString().toStdString();
        EXPECT_EQ(d.Remote_boot[c.gun].load(), 0);
    }
    // The idTag must not have been copied either: a refusal that came after the copy would leave
    // "BUSY" here with the flag still 0.
    EXPECT_EQ(d.Remote_idTag[2][0], '\0');
    for (int ws : {1, 3, 5, 6, 7, 8}) {
        setGun(2, ws);
        EXPECT_EQ(status(call("RemoteStartTransaction", remoteStart(2, "X"))), "Rejected") << ws;
    }
    // Acceptance here also shows that none of the refused starts left gun 2 pending, because a
    // pending start would refuse this one as it did on gun 1.
    setGun(2, 4); // reserved
    EXPECT_EQ(status(call("RemoteStartTransaction", remoteStart(2, "RESERVED"))), "Accepted");
    EXPECT_STREQ(d.Remote_idTag[2], "RESERVED");
    expectAllValid();
}

// A connectorId that does not fit a 32-bit integer is of the wrong type and
// one below 0 out of range: refused before anything acts on it, never
// wrapped onto another connector; one that names no connector is Rejected.
TEST_F(RemoteFixture, RemoteStartConnectorIdsOutsideTheirRangeStartNothing)
{
    startLoggedIn();
    // Both guns are idle, so an id that wrapped onto gun 1 or 2 would be accepted and show up as a
    // set flag.
    setGun(1, 0);
    setGun(2, 0);
    // The limits around 32 bits: 2147483647 is the largest value that fits, so it passes the type
    // check and is Rejected because no such gun exists; 2147483648 is one too many. 4294967296 has
    // 0 in its low 32 bits and would wrap onto connector 0.
    struct Case {
        qint64 connector;
        const char *answer; // status, or CALLERROR code
    } cases[] = {
        {-1, "PropertyConstraintViolation"},
        {2147483648LL, "TypeConstraintViolation"},
        {4294967296LL, "TypeConstraintViolation"},
        {4294967298LL, "TypeConstraintViolation"}, // 2 in its low 32 bits
        {2147483647LL, "Rejected"},
        {3, "Rejected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.connector);
        // Built by hand, because remoteStart() takes an int and drops negative connectors, which
        // would spoil both the -1 row and the large ones.
        const QJsonObject a = call("RemoteStartTransaction", {{"connectorId", c.connector}, {"idTag", "WRAP"}});
        // A refusal may come as a normal answer with a status or as an error with a code; the same
        // answer column serves both, whichever form arrives.
        if (a.contains(QStringLiteral("result"))) {
            EXPECT_EQ(status(a), QLatin1String(c.answer));
        } else {
            EXPECT_EQ(a.value(QStringLiteral("code")).toString(), QLatin1String(c.answer))
                << QJsonDocument(a).toJson().toStdString();
        }
        // Every index is checked, not just the requested one, since a wrapped id would set the
        // flag of a different connector.
        for (int g = 0; g <= 2; ++g)
            EXPECT_EQ(g_SYS_pileData[0].Remote_boot[g].load(), 0) << "gun " << g;
    }
    expectAllValid();
}

TEST_F(RemoteFixture, RemoteStartRefusedWhileAResetWaitsForItsReboot)
{
    startLoggedIn();
    setGun(1, 0);
    _SYS_pile_Data &d = g_SYS_pileData[0];
    // Gun 1 is idle and has no start pending, so only the waiting reset can be the cause of the
    // refusal.
    for (const char *type : {"Hard", "Soft"}) {
        EXPECT_EQ(status(call("Reset", QJsonObject{{"type", type}})), "Accepted");
        EXPECT_EQ(status(call("RemoteStartTransaction", remoteStart(1, "TAG-RESET"))), "Rejected") << type;
        EXPECT_EQ(d.Remote_boot[1].load(), 0) << type;
        // The accepted Reset leaves its code on every gun thread. Clearing it by hand stands for
        // the end of the wait, since no reboot happens in the test; a code left behind would also
        // refuse the start after the loop.
        for (Charge_RunStopThread *t : gunThreads)
            t->Set_sys_Rstboot(0);
    }
    // no reset waiting: the same start is taken
    EXPECT_EQ(status(call("RemoteStartTransaction", remoteStart(1, "TAG-RESET"))), "Accepted");
    EXPECT_EQ(d.Remote_boot[1].load(), 1);
    expectAllValid();
}

TEST_F(RemoteFixture, RemoteStartProfileMustBeATxProfileThatIsStored)
{
    startLoggedIn();
    setGun(1, 0);
    _SYS_pile_Data &d = g_SYS_pileData[0];
    // Collects each profile that reaches the store, including those the store then refuses.
    QList<Ocpp16RemoteStartProfile> stored;
    // The store lambda captures this by reference, so changing it later switches the store's
    // answer without installing a new one.
    bool storeWorks = true;

    QJsonObject p = remoteStart(1, "P1");
    p.insert("chargingProfile", profile("TxDefaultProfile"));
    ocpp16::setRemoteStartProfileStore([&](int, int, const Ocpp16RemoteStartProfile &pr) {
        stored.append(pr);
        return storeWorks;
    });
    EXPECT_EQ(status(call("RemoteStartTransaction", p)), "Rejected");
    // The wrong purpose is refused before the store is asked. Checking the answer alone would not
    // show this, as a store failure gives Rejected too.
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_EQ(d.Remote_boot[1].load(), 0);

    storeWorks = false;
    p.insert("chargingProfile", profile("TxProfile"));
    EXPECT_EQ(status(call("RemoteStartTransaction", p)), "Rejected");
    // A failed store must not leave the start pending, or the gun would charge without the limit
    // that was sent with it.
    EXPECT_EQ(d.Remote_boot[1].load(), 0);

    storeWorks = true;
    EXPECT_EQ(status(call("RemoteStartTransaction", p)), "Accepted");
    EXPECT_EQ(d.Remote_boot[1].load(), 1);
    // Two entries: the TxProfile the store refused and the one it took. The TxDefaultProfile never
    // got there. ASSERT, because last() and the indexing below need the elements.
    ASSERT_EQ(stored.size(), 2);
    const Ocpp16RemoteStartProfile &pr = stored.last();
    EXPECT_EQ(pr.chargingProfileId, 7);
    // Times reach the store as UTC text with milliseconds: 06:00 at +02:00 becomes 04:00Z, while
    // startSchedule was UTC already and only gains the .000.
    EXPECT_EQ(pr.validFrom, QByteArray("2024-03-05T04:00:00.000Z"));
    EXPECT_EQ(pr.startSchedule, QByteArray("2024-03-05T06:00:00.000Z"));
    ASSERT_EQ(pr.periods.size(), 2);
    EXPECT_DOUBLE_EQ(pr.periods[0].limit, 16.5);
    EXPECT_EQ(pr.periods[1].startPeriod, 600);

    // without a store a profile cannot be honoured
    ocpp16::setRemoteStartProfileStore(nullptr);
    // The accepted start is still pending and would itself cause a refusal. With the flag cleared,
    // the Rejected below can only come from the missing store.
    d.Remote_boot[1] = 0;
    EXPECT_EQ(status(call("RemoteStartTransaction", p)), "Rejected");
    expectAllValid();
}

TEST_F(RemoteFixture, RemoteStartTxProfileLimitsTheGunThroughTheProfileDatabase)
{
    CDb::initocppProfileDb();
    // The pile parameters are global and shared with other tests. The destructor puts them back
    // even when an ASSERT leaves the test early.
    struct RestorePile {
        _SYS_pile_PARAM saved = g_SYS_pileparam[0];
        ~RestorePile() { g_SYS_pileparam[0] = saved; }
    } restorePile;
    _SYS_pile_PARAM &pileParam = g_SYS_pileparam[0];
    // Counted in tenths of an ampere: 2500 here is the 250.0 read from gun 2's table at the end.
    pileParam.Pile_Max_Cur = 2500; // 250 A without a profile
    pileParam.pile_Max_PW = 120;
    startLoggedIn();
    setGun(1, 0);
    setGun(2, 0);
    _SYS_pile_Data &d = g_SYS_pileData[0];
    // loadProfile() is asked for one purpose and one rate unit at a time, so three purposes times
    // two units give six queries. An empty result therefore means no profile of any of these kinds
    // is stored for the connector, not just no TxProfile in amperes.
    auto storedFor = [](int connector) {
        QList<_OCPP16_CHARGINGPROFILE> all;
        for (int purpose : {PROFILE16_CHARGE_POINT_MAX, PROFILE16_TX_DEFAULT, PROFILE16_TX})
            for (int unit : {RATE_UNIT_W, RATE_UNIT_A}) {
                QList<_OCPP16_CHARGINGPROFILE> some;
                CDb::loadProfile(some, purpose, connector, 0, unit);
                all += some;
            }
        return all;
    };
    // The table holds one limit per second counted from its startTime, so the current limit sits
    // at index now minus startTime. Outside the table's day the result is -1, which matches none
    // of the expected limits and makes the check fail instead of reading past the array.
    auto limitNow = [&](int gun) {
        const auto table = gunThreads[gun]->copyLimitTable(RATE_UNIT_A);
        const qint64 at = tcu::nowSecs() - qint64(table->startTime);
        return at >= 0 && at < SMART_DAY_SECS ? table->limit[at] : -1.0f;
    };

    // other purposes are refused before anything reaches the database
    for (const char *purpose : {"TxDefaultProfile", "ChargePointMaxProfile"}) {
        QJsonObject p = remoteStart(2, "NOTX");
        QJsonObject pr = profile(purpose);
        pr.remove("validFrom");
        p.insert("chargingProfile", pr);
        EXPECT_EQ(status(call("RemoteStartTransaction", p)), "Rejected") << purpose;
        EXPECT_EQ(d.Remote_boot[2].load(), 0);
        // Connector 0 and gun 1 are looked at as well, to catch a profile stored under a connector
        // other than the requested one.
        for (int c = 0; c <= 2; ++c)
            EXPECT_TRUE(storedFor(c).isEmpty()) << purpose << " connector " << c;
    }

    // No validFrom, startSchedule or duration: the single period from second 0 has to give 16 A as
    // soon as the start is taken, whatever the time of the test run.
    QJsonObject p = remoteStart(1, "TX1");
    p.insert(
        "chargingProfile",
        QJsonObject{{"chargingProfileId", 11},
                    {"stackLevel", 2},
                    {"chargingProfilePurpose", "TxProfile"},
                    {"chargingProfileKind", "Absolute"},
                    {"chargingSchedule", QJsonObject{{"chargingRateUnit", "A"},
                                                     {"chargingSchedulePeriod",
                                                      QJsonArray{QJsonObject{{"startPeriod", 0}, {"limit", 16.0}}}}}}});
    EXPECT_EQ(status(call("RemoteStartTransaction", p)), "Accepted");
    EXPECT_EQ(d.Remote_boot[1].load(), 1);
    EXPECT_STREQ(d.Remote_idTag[1], "TX1");

    // Here the real database store is in use, not a lambda, so the profile is read back through
    // the same CDb calls that any other reader would use.
    const QList<_OCPP16_CHARGINGPROFILE> stored = storedFor(1);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].chargingProfileId, 11);
    EXPECT_EQ(stored[0].stackLevel, 2);
    EXPECT_EQ(stored[0].chargingProfilePurpose, PROFILE16_TX);
    EXPECT_EQ(stored[0].chargingRateUnit, RATE_UNIT_A);
    ASSERT_EQ(stored[0].chargingSchedulePeriod.size(), 1);
    EXPECT_FLOAT_EQ(stored[0].chargingSchedulePeriod[0].limit, 16.0f);
    // The profile belongs to the started gun alone; stored under connector 0 or 2 it would not be
    // tied to this start.
    EXPECT_TRUE(storedFor(2).isEmpty());
    EXPECT_TRUE(storedFor(0).isEmpty());

    // the gun's table carries the limit at once; the other gun keeps the pile's
    EXPECT_FLOAT_EQ(limitNow(1), 16.0f);
    // The accepted start concerned gun 1 only, so gun 2's table is built explicitly before it is
    // read. With no profile for it, the result is the pile's own 250 A.
    gunThreads[2]->Smat_charege_add_Table(uint32_t(tcu::nowSecs()), 0);
    EXPECT_FLOAT_EQ(limitNow(2), 250.0f);
    expectAllValid();
}

TEST_F(RemoteFixture, RemoteStopTakesOnlyTheChargingGunOfThatTransaction)
{
    startLoggedIn();
    // An empty id must not match transaction 0. Qt turns an empty text into the number 0, so a
    // purely numeric comparison would stop gun 1 on the first request below.
    setGun(1, 2, ""); // charging, id not known yet
    setGun(2, 2, "4711");
    EXPECT_EQ(status(call("RemoteStopTransaction", QJsonObject{{"transactionId", 0}})), "Rejected");
    EXPECT_EQ(gunThreads[1]->stopCmd(), 0);
    // Both guns are charging, yet neither has this id: a stop never falls back to some charging
    // gun.
    EXPECT_EQ(status(call("RemoteStopTransaction", QJsonObject{{"transactionId", 4712}})), "Rejected");
    EXPECT_EQ(status(call("RemoteStopTransaction", QJsonObject{{"transactionId", 4711}})), "Accepted");
    EXPECT_EQ(gunThreads[2]->stopCmd(), 2);
    EXPECT_EQ(gunThreads[1]->stopCmd(), 0);

    // The id still matches but the gun no longer charges, so the id alone is not enough. The stop
    // command from before is cleared first; otherwise its old value 2 would hide whether this
    // request set a new one.
    setGun(2, 3, "4711"); // finished
    gunThreads[2]->setStopCmd(0);
    EXPECT_EQ(status(call("RemoteStopTransaction", QJsonObject{{"transactionId", 4711}})), "Rejected");
    EXPECT_EQ(gunThreads[2]->stopCmd(), 0);
    expectAllValid();
}

TEST_F(RemoteFixture, ChangeAvailabilityDecidesByGunStateAndPersists)
{
    startLoggedIn();
    // Reads the flag back from the database, separately from the copy in memory, since the change
    // has to outlast a restart.
    auto stored = [](int gun) {
        _SYS_Qun_PARAM r;
        CDb::loadGun_SYS_PARAM(gun, 0, r);
        return int(r.Gun_Disable);
    };
    // The rows run in order and build on each other: disabled1 and disabled2 are the running
    // state, not the effect of one row. The "charging gun" row expects 1 for gun 1 because the
    // first row disabled it, and its own refusal changes nothing. Connector 0 means both guns, and
    // one reserved gun refuses the whole request. Operative is accepted even while charging.
    struct Case {
        const char *name;
        int gun1, gun2; // work status
        int connector;
        const char *type;
        const char *want;
        int disabled1, disabled2; // after the answer (memory and table)
    } cases[] = {
        {"idle gun", 0, 2, 1, "Inoperative", "Accepted", 1, 0},
        {"out-of-service gun", 8, 2, 1, "Inoperative", "Accepted", 1, 0},
        {"charging gun", 8, 2, 2, "Inoperative", "Rejected", 1, 0},
        {"pile while a gun is reserved", 0, 4, 0, "Inoperative", "Rejected", 1, 0},
        {"operative on a charging gun", 2, 2, 1, "Operative", "Accepted", 0, 0},
        {"pile, all idle", 0, 8, 0, "Inoperative", "Accepted", 1, 1},
        {"pile operative", 2, 2, 0, "Operative", "Accepted", 0, 0},
        {"second gun alone", 2, 0, 2, "Inoperative", "Accepted", 0, 1},
    };
    for (const Case &c : cases) {
        setGun(1, c.gun1);
        setGun(2, c.gun2);
        const QJsonObject a = call("ChangeAvailability", QJsonObject{{"connectorId", c.connector}, {"type", c.type}});
        EXPECT_EQ(status(a), c.want) << c.name;
        EXPECT_EQ(g_SYS_QunPARAM[1].Gun_Disable, c.disabled1) << c.name;
        EXPECT_EQ(g_SYS_QunPARAM[2].Gun_Disable, c.disabled2) << c.name;
        EXPECT_EQ(stored(1), c.disabled1) << c.name;
        EXPECT_EQ(stored(2), c.disabled2) << c.name;
    }
    // A request for connector 0 is carried out on the guns; no flag is left under number 0 itself.
    EXPECT_EQ(stored(0), 0);

    // A connector above the gun count is an error here and not a Rejected status, unlike
    // RemoteStartTransaction, which answers Rejected for the same connector 3.
    const QJsonObject bad = call("ChangeAvailability", QJsonObject{{"connectorId", 3}, {"type", "Inoperative"}});
    EXPECT_EQ(bad.value("event").toString(), QStringLiteral("callFailed"));
    EXPECT_EQ(bad.value("code").toString(), QStringLiteral("PropertyConstraintViolation"));
    expectAllValid();
}

TEST_F(RemoteFixture, ClearCacheResetAndUnlock)
{
    startLoggedIn();
    // The expiry lies far ahead, so the entry is still valid whenever the test runs and a lookup
    // can fail only because it was deleted.
    CDb::updateCache(0, QStringLiteral("CACHED"), QStringLiteral("Accepted"),
                     QStringLiteral("2045-12-30T00:00:00.000Z"), QString(), 100);
    CDb::AuthText expiry = {}, parent = {};
    ASSERT_EQ(CDb::getAuthLocalCache(0, QStringLiteral("CACHED"), expiry, parent), QStringLiteral("Accepted"));
    // The trigger makes the DELETE fail and leaves the row in place. It fires per row, so the
    // entry cached above is needed: on an empty table the DELETE would succeed.
    ASSERT_TRUE(authDbExec(QStringLiteral("CREATE TRIGGER keep_cache BEFORE DELETE ON auth_cache_tbl "
                                          "BEGIN SELECT RAISE(ABORT, 'kept'); END")));
    EXPECT_EQ(status(call("ClearCache", QJsonObject())), "Rejected") << "the delete failed";
    EXPECT_EQ(CDb::getAuthLocalCache(0, QStringLiteral("CACHED"), expiry, parent), QStringLiteral("Accepted"));
    // The trigger is stored in the database file and would block every later delete from this
    // table, so it has to go before the second ClearCache.
    ASSERT_TRUE(authDbExec(QStringLiteral("DROP TRIGGER keep_cache")));
    EXPECT_EQ(status(call("ClearCache", QJsonObject())), "Accepted");
    EXPECT_NE(CDb::getAuthLocalCache(0, QStringLiteral("CACHED"), expiry, parent), QStringLiteral("Accepted"));

    // Hard is handed to the threads as 1 and Soft as 2. The code is cleared before each request,
    // so the value found afterwards was set by that request.
    for (auto [type, code] : {std::pair<const char *, int>{"Hard", 1}, {"Soft", 2}}) {
        for (Charge_RunStopThread *t : gunThreads)
            t->Set_sys_Rstboot(0);
        EXPECT_EQ(status(call("Reset", QJsonObject{{"type", type}})), "Accepted");
        for (Charge_RunStopThread *t : gunThreads)
            EXPECT_EQ(t->sys_Rstboot.load(), code) << type;
    }
    // The answer does not depend on the connector: the pile as a whole, both guns and a number
    // without a gun all get NotSupported.
    for (int c : {0, 1, 2, 9})
        EXPECT_EQ(status(call("UnlockConnector", QJsonObject{{"connectorId", c}})), "NotSupported") << c;
    expectAllValid();
}

// ---- a remote start at the running gun ----------------------------------------

// The gun threads run against the module; gun 1 has the vehicle plugged in.
// A remote start is answered Accepted only when a charge follows it: its
// StartTransaction, under its reservation where it takes one.
class RemoteStartAtTheGun : public StationLinkFixture {
protected:
    // from is a line count of the peer's log taken earlier; only calls after it are searched, so
    // charges of former cases do not count.
    QList<QJsonObject> startsOf(const QString &idTag, int from) const
    {
        QList<QJsonObject> out;
        for (const QJsonObject &c : calls(QStringLiteral("StartTransaction"), from))
            if (c.value(QStringLiteral("params")).toObject().value(QStringLiteral("idTag")).toString() == idTag)
                out << c;
        return out;
    }
    // Waits for the charge of the idTag: its StartTransaction answered with
    // the transaction id, the gun charging. Returns the StartTransaction.
    QJsonObject waitCharge(const QString &idTag, int transactionId, int from)
    {
        if (!waitUntil([&] {
                tick();
                return !startsOf(idTag, from).isEmpty();
            })) {
            ADD_FAILURE() << "no StartTransaction of " << idTag.toStdString();
            // The failure is already recorded, so an empty object is enough: a caller reading
            // reservationId from it gets its default value.
            return {};
        }
        // The StartTransaction shows up at the peer before its answer has reached the gun. The id
        // must have arrived before endCharge() is called, because RemoteStopTransaction finds the
        // gun by it.
        EXPECT_TRUE(waitUntil([&] {
            tick();
            return gun(1)->batchId() == QByteArray::number(transactionId);
        })) << "the transaction id never reached the gun";
        EXPECT_TRUE(waitWorkStatus(1, WORK_CHARGING));
        return startsOf(idTag, from).first().value(QStringLiteral("params")).toObject();
    }
    // Ends gun 1's charge; returns once the gun is free again.
    void endCharge(int transactionId)
    {
        // Taken before the stop request, so a quick StopTransaction is not missed and an earlier
        // one is not mistaken for it.
        const int from = peer.lineCount();
        ASSERT_EQ(status(call(QStringLiteral("RemoteStopTransaction"), QJsonObject{{"transactionId", transactionId}})),
                  "Accepted");
        ASSERT_TRUE(waitUntil([&] { return !calls(QStringLiteral("StopTransaction"), from).isEmpty(); }));
        // The StopTransaction goes out before the gun is free, so both the charge state and the
        // work status are awaited. The next case would otherwise find the gun still busy and have
        // its start refused for the wrong reason.
        ASSERT_TRUE(waitUntil([&] {
            return gun(1)->Get_Charge_LC() == Charge_RunStopThread::LC_FREE && gun(1)->workStatus() == WORK_IDLE;
        })) << "gun 1 never free again";
    }
};

// The gun as the request finds it: a card start still authorising (its
// Authorize unanswered, the work status still idle), or a reservation of
// gun 1 (for an idTag, perhaps with a parentIdTag) taken before the vehicle
// came. The Authorize of a remote start, where the station sends one
// (AuthorizeRemoteTxRequests), is answered with the idTag's parentIdTag.
TEST_F(RemoteStartAtTheGun, AcceptedOnlyWhenAChargeFollows)
{
    startStation();
    struct Case {
        const char *name;
        bool cardAuthorising;
        const char *reservedFor; // nullptr: no reservation
        const char *reservedGroup; // the reservation's parentIdTag, nullptr none
        bool authoriseRemote; // AuthorizeRemoteTxRequests
        const char *idTag;
        const char *groupOfIdTag; // parentIdTag in the Authorize answer, nullptr none
        const char *answer;
        bool chargeFollows;
    };
    const Case cases[] = {
        {"free", false, nullptr, nullptr, true, "REMOTE-1", nullptr, "Accepted", true},
        // the card's start goes on; the remote start would wait behind it and be dropped at its end
        {"a card start authorising", true, nullptr, nullptr, true, "REMOTE-2", nullptr, "Rejected", false},
        {"reserved for it", false, "OWNER-3", nullptr, true, "OWNER-3", nullptr, "Accepted", true},
        {"reserved for it, not authorised", false, "OWNER-4", "GROUP-4", false, "OWNER-4", nullptr, "Accepted", true},
        {"reserved for another idTag", false, "OWNER-5", nullptr, true, "OTHER-5", nullptr, "Rejected", false},
        // the start's Authorize brings the idTag's group
        {"reserved for its group", false, "OWNER-6", "GROUP-6", true, "MEMBER-6", "GROUP-6", "Accepted", true},
        // no Authorize: the station never learns the idTag's group
        {"reserved for a group, not authorised", false, "OWNER-7", "GROUP-7", false, "MEMBER-7", "GROUP-7", "Rejected",
         false},
    };
    // Reservation ids advance only in cases that reserve, transaction ids in every case. The sixth
    // case, "reserved for its group", thus runs with transaction 906 and reservation 44. A fresh
    // transaction id per case keeps waitCharge() from being satisfied by the id of an earlier
    // charge.
    int reservationId = 40;
    int transactionId = 900;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++transactionId;
        ocpp16_keys[0].AuthorizeRemoteTxRequests = c.authoriseRemote;
        QJsonObject info{{"status", "Accepted"}};
        if (c.groupOfIdTag)
            info.insert("parentIdTag", c.groupOfIdTag);
        // Scripted before the request, since the station may send its Authorize as soon as the
        // start is taken.
        script(QJsonDocument(
                   QJsonObject{{"cmd", "reply"}, {"action", "Authorize"}, {"result", QJsonObject{{"idTagInfo", info}}}})
                   .toJson(QJsonDocument::Compact));
        script(QStringLiteral(R"({"cmd":"reply","action":"StartTransaction","result":{"transactionId":%1,)"
                              R"("idTagInfo":{"status":"Accepted"}}})")
                   .arg(transactionId)
                   .toUtf8());
        if (c.reservedFor) {
            // a connector with the vehicle in is Occupied: reserved before it came
            report(1, 0, false);
            ASSERT_TRUE(waitWorkStatus(1, WORK_IDLE));
            // An hour is far more than a case takes, so the reservation cannot expire before it is
            // used or cancelled.
            QJsonObject p{{"connectorId", 1},
                          {"expiryDate", utcIn(3600)},
                          {"idTag", c.reservedFor},
                          {"reservationId", ++reservationId}};
            if (c.reservedGroup)
                p.insert("parentIdTag", c.reservedGroup);
            ASSERT_EQ(status(call(QStringLiteral("ReserveNow"), p)), "Accepted");
            ASSERT_TRUE(waitWorkStatus(1, WORK_RESERVED));
        }
        report(1, 0, true);
        // Everything the peer logs from here on belongs to this case's start.
        const int from = peer.lineCount();
        if (c.cardAuthorising) {
            // the Authorize waits as long as the test holds the clock
            clock.hold(true);
            script(R"({"cmd":"hold","action":"Authorize"})");
            swipeCard(1, "CARD-2");
            // Waits for the narrow state the case is about: the card's start under way and its
            // Authorize sent but unanswered. Without this wait the remote start could arrive first
            // and be accepted.
            ASSERT_TRUE(waitUntil([&] {
                return gun(1)->Get_Charge_LC() == Charge_RunStopThread::LC_STARTING
                       && !calls(QStringLiteral("Authorize"), from).isEmpty();
            }));
            // The work status still looks free, so it cannot be what refuses the remote start; the
            // charge state has to be considered as well.
            EXPECT_EQ(gun(1)->workStatus(), WORK_IDLE);
        }

        EXPECT_EQ(
            status(call(QStringLiteral("RemoteStartTransaction"), QJsonObject{{"connectorId", 1}, {"idTag", c.idTag}}))
                .toStdString(),
            c.answer);
        // Checked only for refused starts: after an Accepted the gun thread may or may not have
        // taken the flag yet, so its value is not fixed at this point.
        if (!c.chargeFollows) {
            EXPECT_EQ(g_SYS_pileData[0].Remote_boot[1].load(), 0) << "a start left waiting for the gun";
        }

        if (c.chargeFollows) {
            const QJsonObject start = waitCharge(c.idTag, transactionId, from);
            // A missing reservationId reads as -1, which is what a start without a reservation
            // must give; otherwise it has to be the id just reserved, for a member of the group as
            // well as for the owner.
            EXPECT_EQ(start.value(QStringLiteral("reservationId")).toInt(-1), c.reservedFor ? reservationId : -1);
            EXPECT_EQ(gun(1)->gunDataCopy().Reserve.status, 0) << "the reservation was not used";
            // An ASSERT inside endCharge() leaves only that function. The wrapper ends the test
            // too, as later cases need a free gun.
            ASSERT_NO_FATAL_FAILURE(endCharge(transactionId));
        } else if (c.cardAuthorising) {
            // the card's charge, and no other
            script(R"({"cmd":"release","action":"Authorize"})");
            // The Authorize is released while the clock still stands, so no time passes on the
            // unanswered call before its reply is on the way.
            clock.hold(false);
            // The scripted StartTransaction answer goes by action and not by idTag, so the card's
            // charge receives this case's transaction id.
            waitCharge(QStringLiteral("CARD-2"), transactionId, from);
            ASSERT_NO_FATAL_FAILURE(endCharge(transactionId));
        } else {
            // the reservation stays for its own idTag, the gun free
            EXPECT_EQ(gun(1)->gunDataCopy().Reserve.status, 1);
            EXPECT_EQ(gun(1)->Get_Charge_LC(), Charge_RunStopThread::LC_FREE);
            // Cancelled so that the next case can reserve gun 1 again; an accepted cancel also
            // shows that the refused start left this very reservation in place.
            ASSERT_EQ(status(call(QStringLiteral("CancelReservation"), QJsonObject{{"reservationId", reservationId}})),
                      "Accepted");
        }
        // Both ways at once: a start with the idTag must exist where a charge follows, and none
        // where it does not. In the card case this runs after the card's charge has ended, so a
        // remote start that had merely waited behind it could show up here.
        EXPECT_TRUE(startsOf(c.idTag, from).isEmpty() == !c.chargeFollows);
        EXPECT_EQ(g_SYS_pileData[0].Remote_boot[1].load(), 0);
    }
    expectAllValid();
}
