// Authorisation on OCPP 2.0.1: the decision against a real authorisation
// database and a scripted central system on a held clock, the answers and
// what they leave in the cache, answers that come too late or in another
// order, and the stop check of a card at a charging gun.
#include "LinkFixture.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "CentralSystem.h"
#include "ChargeThreadsTeardown.h"
#include "Eventually.h"
#include "Ocpp201AuthRecords.h"
#include "Ocpp201Authorization.h"
#include "Ocpp201ChargingClient.h"
#include "Ocpp201Components.h"
#include "card/Card_ReadThread.h"
#include "ccm/CcmCardDecision.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "gun/ChargingPileSettings.h"
#include "record/Charge_record_WR.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>
#include <QVariant>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Both expiries lie decades from the times the tests run at, so advancing the held clock by
// minutes never moves an entry from one side to the other.
const char *kFuture = "2099-01-01T00:00:00.000Z";
const char *kPast = "2001-01-01T00:00:00.000Z";

// The central system's side of Authorize: an idTokenInfo per idToken
// ({"status":"Unknown"} for any other), answered at once unless held.
class AuthCentral {
public:
    // Called with each text the station sends; the return value is the reply, and an empty one
    // means that nothing is sent back. Calls other than Authorize get an empty result, so that the
    // rest of the station's traffic goes on. Texts that are not calls get no reply.
    QByteArray operator()(const QByteArray &text)
    {
        const QJsonArray a = QJsonDocument::fromJson(text).array();
        if (a.at(0).toInt() != 2 || a.at(2).toString() != QLatin1String("Authorize"))
            return a.at(0).toInt() == 2 ? "[3,\"" + a.at(1).toString().toUtf8() + "\",{}]" : QByteArray();
        const QByteArray id = a.at(1).toString().toUtf8();
        const QJsonObject token = a.at(3).toObject().value("idToken").toObject();
        const QByteArray idToken = token.value("idToken").toString().toUtf8();
        std::lock_guard<std::mutex> lock(m);
        // Recorded before the reply is chosen, so sentCount() also counts requests whose answer is
        // held.
        sent.push_back(idToken);
        types.push_back(token.value("type").toString());
        const auto it = infos.find(idToken);
        // The info text goes into the frame as it is, so answer() has to be given valid JSON.
        const QByteArray info = it == infos.end() ? QByteArray(R"({"status":"Unknown"})") : it->second;
        QByteArray answer = "[3,\"" + id + "\",{\"idTokenInfo\":" + info + "}]";
        // The held frame is built here, with this request's message id and the info known at this
        // moment. A later answer() does not change it, so tests script the info before the request
        // goes out.
        if (held.count(idToken)) {
            heldAnswers[idToken] = answer;
            return QByteArray();
        }
        return answer;
    }
    void answer(const QByteArray &idToken, const QByteArray &info)
    {
        std::lock_guard<std::mutex> lock(m);
        infos[idToken] = info;
    }
    // There is no release: a test fetches the frame with heldAnswer() and sends it itself, which
    // lets it choose when and in which order answers arrive.
    void hold(const QByteArray &idToken)
    {
        std::lock_guard<std::mutex> lock(m);
        held.insert(idToken);
    }
    int sentCount(const QByteArray &idToken)
    {
        std::lock_guard<std::mutex> lock(m);
        return int(std::count(sent.begin(), sent.end(), idToken));
    }
    // Empty until the request has arrived. The request count and the held frame are written under
    // one lock, so once sentCount() reports the request, its frame is here as well.
    QByteArray heldAnswer(const QByteArray &idToken)
    {
        std::lock_guard<std::mutex> lock(m);
        return heldAnswers.count(idToken) ? heldAnswers[idToken] : QByteArray();
    }
    QStringList sentTypes()
    {
        std::lock_guard<std::mutex> lock(m);
        return types;
    }

private:
    // Guards all the members below: the server side calls operator() while the test thread scripts
    // answers and reads the counts.
    std::mutex m;
    std::map<QByteArray, QByteArray> infos;
    std::set<QByteArray> held;
    std::map<QByteArray, QByteArray> heldAnswers;
    std::vector<QByteArray> sent;
    QStringList types;
};

// A copy of one cache row that stays usable after the connection it was read through is closed.
struct CacheRow {
    bool found = false;
    QString status, expiry, parent;
};

// The cache row as stored (a look-up through CDb would mark it expired).
CacheRow cacheRow(const QString &idToken)
{
    CacheRow r;
    const QString name = QStringLiteral("auth-test-cache");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral("../db/ocpp_authorization.db"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT status, expiryDate, parentIdTag FROM auth_cache_tbl "
                                     "WHERE dc_ac_type = 0 AND idTag = ?"));
            q.addBindValue(idToken);
            if (q.exec() && q.next()) {
                // found stays false when there is no such row and also when the database does not
                // open or the query fails.
                r.found = true;
                r.status = q.value(0).toString();
                r.expiry = q.value(1).toString();
                r.parent = q.value(2).toString();
            }
            db.close();
        }
    }
    // Qt wants no QSqlDatabase or QSqlQuery object left on a connection that is being removed. The
    // inner block above ends their lives first, and the name is then free for the next call.
    QSqlDatabase::removeDatabase(name);
    return r;
}

void listEntry(const QByteArray &idToken, const char *status, const char *expiry, const char *group)
{
    _OCPP16_AUTHORIZATIONDATA e;
    copyText(e.idTag, idToken);
    copyText(e.status, status);
    copyText(e.expiryDate, expiry);
    copyText(e.parentIdTag, group);
    // A differential update with the next version number adds this one entry and leaves the others
    // in place. The assertion ends just this helper, not the test that called it.
    ASSERT_TRUE(CDb::updateLocalList(0, CDb::getLocalListVersion(0) + 1, CDb::AUTH_UPDATE_DIFFERENTIAL, {e}));
}

void setBool(Ocpp201Var &v, bool on) { v.boolValue = on ? 1 : 0; }

// Leaves out the group and the expiry when they are null, so that a test can send an answer that
// lacks them instead of one with empty texts.
QByteArray info(const char *status, const char *group = nullptr, const char *expiry = nullptr)
{
    QJsonObject o{{"status", status}};
    if (group)
        o.insert("groupIdToken", QJsonObject{{"idToken", group}, {"type", "Central"}});
    if (expiry)
        o.insert("cacheExpiryDateTime", expiry);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

// Fixture with the scripted central system, the authorisation database and charge threads for guns
// 0 to 2 of pile 0. Decisions run either on the test thread or through decideInBackground(), when
// the test has to move the clock or send frames while the decision is waiting.
class Authorization : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ocpp201RegisterAuthorization();
        CDb::initAllDb();
        // The decisions read and write gun data through this global table, so the guns have to
        // exist before a test starts one. TearDown deletes them again.
        for (int g = 0; g <= 2; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("g%1").arg(g));
        setRetries(1, 30);
    }
    void TearDown() override
    {
        // The background decisions call into the writer, so they have to end before the link
        // fixture is taken down. A std::thread destroyed while still joinable would also terminate
        // the whole program.
        for (std::thread &t : m_threads)
            if (t.joinable())
                t.join();
        LinkFixture::TearDown();
        using W = COcpp20PlatFormWriteThread;
        using R = COcpp20PlatFormReadThread;
        // These setters are static, so what is installed would outlast the fixture. Clearing them
        // keeps the authorisation handlers out of tests that do not register them.
        W::setStationEncoder(OCPP_201_CMD_Authorize, nullptr);
        R::setAnswerHandler(OCPP_201_CMD_Authorize, nullptr);
        for (int a : {OCPP_201_CMD_SendLocalList, OCPP_201_CMD_GetLocalListVersion, OCPP_201_CMD_ClearCache}) {
            W::setAnswerEncoder(a, nullptr);
            R::setRequestHandler(a, nullptr);
        }
        testsupport::deleteChargeThreads(0);
    }

    void online()
    {
        // Passed by reference: the tests script and read this very object, and its mutex makes it
        // impossible to copy. It has to be in place before the station connects.
        cs.serve(std::ref(central));
        makeThreads(false, true);
        connectReader();
        loginAccepted();
    }
    Charge_RunStopThread *gun(int g) { return Charge_RunStop_Thread[gunIndex(0, g)]; }
    // A decision in the background; its result lands in *out.
    void decideInBackground(int g, const QByteArray &idToken, std::atomic<int> *out)
    {
        *out = -1;
        // The token is captured by value, but the result goes through the caller's pointer, so
        // that atomic has to outlive the decision. The -1 is stored before the thread starts;
        // otherwise a waiter could take the value of an earlier run for the new result.
        m_threads.emplace_back(
            [this, g, idToken, out] { *out = writer->OCPP20_Post_AuthorizationModify(g, idToken, 0); });
    }
    // Real time: the station clock stands still meanwhile.
    bool waitResult(std::atomic<int> &r)
    {
        // Result codes start at 0, which itself means not authorised, so anything other than -1
        // tells that the decision has ended.
        return waitUntil([&] { return r.load() >= 0; }, 10000);
    }
    // The client's rows of the database log so far (on the test's clock:
    // the threads run on it meanwhile).
    QStringList platformRows()
    {
        CDb::initLogDb();
        // Log records are queued first and written to the database later, so the queue is emptied
        // before reading. The running threads may add records meanwhile; the limit of five rounds
        // keeps this from going on without end.
        for (int i = 0; i < 5 && CDb::logQueueCount() > 0; ++i)
            CDb::DequeueLogDataAndInsertLogDb();
        QStringList out;
        const QString name = QStringLiteral("auth-test-log");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(QStringLiteral("../db/log.db"));
            if (db.open()) {
                QSqlQuery q(db);
                // Joins the three columns with blanks, so a test can look for a whole record with
                // one contains(), as in "Recv/Cmd/01 parentIdTag 0".
                if (q.exec(QStringLiteral("SELECT Section || ' ' || KeyName || ' ' || KeyVal FROM Platform")))
                    while (q.next())
                        out << q.value(0).toString();
                db.close();
            }
        }
        // Possible once the block above has destroyed the database and query objects, as in
        // cacheRow().
        QSqlDatabase::removeDatabase(name);
        return out;
    }

    AuthCentral central;
    std::vector<std::thread> m_threads;
};

// Every result code from the situation that gives it, with the gun's group
// afterwards and whether Authorize went out.
TEST_F(Authorization, DecisionTable)
{
    // The defaults describe a station that is online with the list and the cache switched on but
    // empty, and an idle gun. A row sets what differs from that, so its lambda shows the
    // conditions that lead to its result.
    struct Row {
        const char *name = "";
        int expected = 0;
        // Passed to setloginSignal(): 1 for logged in, 0 for offline.
        int login = 1;
        int source = 0;
        bool enabled = true, preAuthorize = true, offline = true, unknownOffline = false;
        bool listOn = true, cacheOn = true, disableRemote = false;
        // In seconds, like cacheAgeSecs below; the two together decide whether a cached token is
        // still within its life.
        int lifeTime = 3600;
        const char *list[3] = {nullptr, nullptr, nullptr}; // status, expiry, group
        const char *cache[3] = {nullptr, nullptr, nullptr};
        int cacheAgeSecs = 0;
        int workStatus = WORK_IDLE;
        bool txStarted = false;
        // The group the gun holds before the decision. A row that expects "START" afterwards shows
        // that the decision left the gun's group alone.
        const char *gunGroup = "START";
        // Serves twice: it is the scripted idTokenInfo, and whether it is empty sets the expected
        // number of requests to 0 or 1.
        QByteArray answer; // empty: no Authorize expected
        // When null, the row makes no statement about the gun's group.
        const char *groupAfter = nullptr;
    };
    auto row = [](const char *name, int expected, const std::function<void(Row &)> &f) {
        Row r;
        r.name = name;
        r.expected = expected;
        f(r);
        return r;
    };
    auto listed = [](Row &r, const char *status, const char *expiry, const char *group) {
        r.list[0] = status;
        r.list[1] = expiry;
        r.list[2] = group;
    };
    auto cached = [](Row &r, const char *status, const char *expiry, const char *group) {
        r.cache[0] = status;
        r.cache[1] = expiry;
        r.cache[2] = group;
    };
    const std::vector<Row> rows = {
        row("list online", 12,
            [&](Row &r) {
                // A valid list entry decides even while online: code 12, the group comes from the
                // entry and no Authorize goes out. The next three rows do the same for the list
                // offline and for the cache, giving 13 to 15.
                listed(r, "Accepted", kFuture, "LG");
                r.groupAfter = "LG";
            }),
        row("list offline", 13,
            [&](Row &r) {
                r.login = 0;
                listed(r, "Accepted", kFuture, "LG");
                r.groupAfter = "LG";
            }),
        row("cache online", 14,
            [&](Row &r) {
                cached(r, "Accepted", kFuture, "CG");
                r.groupAfter = "CG";
            }),
        row("cache offline", 15,
            [&](Row &r) {
                r.login = 0;
                cached(r, "Accepted", kFuture, "CG");
                r.groupAfter = "CG";
            }),
        row("unknown offline", 16,
            [&](Row &r) {
                r.login = 0;
                // The token is in neither the list nor the cache. This setting alone lets it
                // through offline, and as no group is known the gun keeps the one it had.
                r.unknownOffline = true;
                r.groupAfter = "START";
            }),
        row("master pass online", 18,
            [&](Row &r) {
                // The cached group equals the MasterPassGroupId set before the loop. With a gun
                // that is charging and has its transaction, this gives 18 online and 19 offline.
                // The row for an idle gun below has the same token and gives 0, without asking the
                // central system.
                cached(r, "Accepted", kFuture, "MPG");
                r.workStatus = WORK_CHARGING;
                r.txStarted = true;
                r.groupAfter = "MPG";
            }),
        row("master pass offline", 19,
            [&](Row &r) {
                r.login = 0;
                cached(r, "Accepted", kFuture, "MPG");
                r.workStatus = WORK_CHARGING;
                r.txStarted = true;
            }),
        row("master pass without a transaction", 0,
            [&](Row &r) {
                cached(r, "Accepted", kFuture, "MPG");
                r.groupAfter = "START";
            }),
        row("answer Accepted", 1,
            [&](Row &r) {
                // With nothing stored for the token, the answer's status decides. In the rows from
                // here, Accepted, Blocked, Expired, Invalid and ConcurrentTx give 1 to 5, and
                // NoCredit, which has no code of its own, gives 0.
                r.answer = info("Accepted", "AG");
                r.groupAfter = "AG";
            }),
        row("answer Blocked", 2, [&](Row &r) { r.answer = info("Blocked"); }),
        row("answer Expired", 3, [&](Row &r) { r.answer = info("Expired"); }),
        row("answer Invalid", 4, [&](Row &r) { r.answer = info("Invalid"); }),
        row("answer ConcurrentTx", 5, [&](Row &r) { r.answer = info("ConcurrentTx"); }),
        row("answer NoCredit", 0, [&](Row &r) { r.answer = info("NoCredit"); }),
        row("remote start asks for a listed token", 1,
            [&](Row &r) {
                // The listed token would give 12 for a card. With source 1 the list is passed over
                // and the central system asked, so the gun gets the answer's group AG and not the
                // list's LG.
                r.source = 1;
                listed(r, "Accepted", kFuture, "LG");
                r.answer = info("Accepted", "AG");
                r.groupAfter = "AG";
            }),
        row("AuthCtrlr disabled asks for a listed token", 1,
            [&](Row &r) {
                r.enabled = false;
                listed(r, "Accepted", kFuture, "LG");
                r.answer = info("Accepted", "AG");
            }),
        row("offline without LocalAuthorizeOffline", 0,
            [&](Row &r) {
                r.login = 0;
                // The list entry is valid and would give 13, but without this setting an offline
                // station does not use what it has stored.
                r.offline = false;
                listed(r, "Accepted", kFuture, "LG");
                r.groupAfter = "START";
            }),
        row("expired list entry offline", 0,
            [&](Row &r) {
                r.login = 0;
                listed(r, "Accepted", kPast, "LG");
            }),
        row("expired list entry online skips the cache", 2,
            [&](Row &r) {
                // The cache entry is valid and would give 14 by itself. The result 2 comes from
                // the answer instead, so a token with an expired list entry goes to the central
                // system without a look at the cache.
                listed(r, "Accepted", kPast, "LG");
                cached(r, "Accepted", kFuture, "CG");
                r.answer = info("Blocked");
            }),
        row("cache past LifeTime offline is unknown", 16,
            [&](Row &r) {
                r.login = 0;
                r.unknownOffline = true;
                r.lifeTime = 60;
                // The entry's own expiry is in 2099, so its age alone rules it out: 120 s against
                // a LifeTime of 60 s. The token then counts as unknown, which the unknown-token
                // setting turns into 16. Online, the next row asks the central system instead.
                r.cacheAgeSecs = 120;
                cached(r, "Accepted", kFuture, "CG");
            }),
        row("cache past LifeTime online asks", 4,
            [&](Row &r) {
                r.lifeTime = 60;
                r.cacheAgeSecs = 120;
                cached(r, "Accepted", kFuture, "CG");
                r.answer = info("Invalid");
            }),
        row("cache LifeTime 0", 16,
            [&](Row &r) {
                r.login = 0;
                r.unknownOffline = true;
                // The entry has no age at all here, yet a LifeTime of 0 already makes it unusable,
                // so the token counts as unknown. The negative value in the next row has the same
                // effect.
                r.lifeTime = 0;
                cached(r, "Accepted", kFuture, "CG");
            }),
        row("cache LifeTime negative", 16,
            [&](Row &r) {
                r.login = 0;
                r.unknownOffline = true;
                r.lifeTime = -5;
                cached(r, "Accepted", kFuture, "CG");
            }),
        row("cached token of another group while charging", 0,
            [&](Row &r) {
                // The gun is charging for the group START and the cached token belongs to OTHER.
                // It is refused on the strength of the cache, without an Authorize although the
                // station is online.
                cached(r, "Accepted", kFuture, "OTHER");
                r.workStatus = WORK_CHARGING;
                r.groupAfter = "START";
            }),
        row("DisableRemoteAuthorization", 0,
            [&](Row &r) {
                // Nothing is stored for the token and asking is forbidden, so the decision ends
                // with 0 although the station is logged in.
                r.disableRemote = true;
                r.groupAfter = "START";
            }),
    };

    online();
    _OCPP201_CV_Component_DataType &c = ocpp20_Components[0];
    // Set once for all rows; it matters to those whose cached token has the group MPG.
    ocpp201SetText(c.AuthCtrlr.MasterPassGroupId, "MPG");
    int n = 0;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // A new token for every row, so that sentCount() counts this row's requests and not those
        // of the rows before.
        const QByteArray token = "TOKEN" + QByteArray::number(++n);
        CDb::clearLocalList(0);
        ASSERT_TRUE(CDb::clearCache(0));
        // Every setting that a row can change is written again here, so no row depends on the one
        // before it or on the order of the table.
        setBool(c.AuthCtrlr.Enabled, r.enabled);
        setBool(c.AuthCtrlr.LocalPreAuthorize, r.preAuthorize);
        setBool(c.AuthCtrlr.LocalAuthorizeOffline, r.offline);
        setBool(c.AuthCtrlr.OfflineTxForUnknownIdEnabled, r.unknownOffline);
        setBool(c.AuthCtrlr.DisableRemoteAuthorization, r.disableRemote);
        setBool(c.LocalAuthListCtrlr.Enabled, r.listOn);
        setBool(c.LocalAuthListCtrlr.Available, true);
        setBool(c.LocalAuthListCtrlr.DisablePostAuthorize, false);
        setBool(c.AuthCacheCtrlr.Enabled, r.cacheOn);
        setBool(c.AuthCacheCtrlr.Available, true);
        setBool(c.AuthCacheCtrlr.DisablePostAuthorize, false);
        c.AuthCacheCtrlr.LifeTime.intValue = r.lifeTime;
        if (r.list[0])
            listEntry(token, r.list[0], r.list[1], r.list[2]);
        if (r.cache[0]) {
            ASSERT_EQ(CDb::updateCache(0, QString::fromUtf8(token), QLatin1String(r.cache[0]),
                                       QLatin1String(r.cache[1]), QLatin1String(r.cache[2]), 20000),
                      1);
            // Ages the entry by moving the clock after it was stored. The clock is not turned
            // back, which does no harm to later rows since they store their entries anew.
            clock.advanceMs(qint64(r.cacheAgeSecs) * 1000);
        }
        // Puts back the state that the previous row's decision may have changed, above all the
        // group, which an accepted token overwrites.
        gun(1)->updateGunData([&](Gun_Data_struct &d) {
            d.Work_Status = uint8_t(r.workStatus);
            d.Ocpp201AuthDone = r.txStarted ? 1 : 0;
            copyText(d.parentIdTag, r.gunGroup);
        });
        if (!r.answer.isEmpty())
            central.answer(token, r.answer);
        // Changes the login state alone; the connection stays up. An offline row that sent an
        // Authorize in spite of it would therefore be seen by the central system and counted
        // below.
        writer->setloginSignal(r.login);

        EXPECT_EQ(int(writer->OCPP20_Post_AuthorizationModify(1, token, uint8_t(r.source))), r.expected);
        // Guards against a right result reached in the wrong way: a local decision must send
        // nothing, and a remote one must ask exactly once.
        EXPECT_EQ(central.sentCount(token), r.answer.isEmpty() ? 0 : 1);
        if (r.groupAfter) {
            EXPECT_STREQ(gun(1)->gunDataCopy().parentIdTag, r.groupAfter);
        }
        writer->setloginSignal(1);
    }
    for (const QString &type : central.sentTypes())
        EXPECT_EQ(type, QStringLiteral("ISO14443"));
    // "offline without LocalAuthorizeOffline" ends at the login test
    EXPECT_TRUE(
        platformRows().contains(QStringLiteral("OCPP20_Post_AuthorizationModify Post_AuthorizationModify "
                                               "ocpp20_keys[DC_CCM].Plat_Send_Ahu----->GetloginSignal() = NO")));
}

// What an answer leaves in the cache and the gun.
TEST_F(Authorization, AnswersFillTheCache)
{
    online();
    _OCPP201_CV_Component_DataType &c = ocpp20_Components[0];
    setBool(c.AuthCtrlr.Enabled, true);
    setBool(c.AuthCtrlr.LocalPreAuthorize, true);
    setBool(c.LocalAuthListCtrlr.Enabled, true);
    setBool(c.LocalAuthListCtrlr.Available, true);
    setBool(c.AuthCacheCtrlr.Enabled, true);
    setBool(c.AuthCacheCtrlr.Available, true);
    c.AuthCacheCtrlr.LifeTime.intValue = 3600;

    central.answer("CONC", info("ConcurrentTx", "G"));
    // The decision and the cache part ways here: the caller gets ConcurrentTx for this start,
    // while the row stored for later starts says Accepted.
    EXPECT_EQ(writer->OCPP20_Post_AuthorizationModify(1, "CONC", 0), OCPP201_AUTH_CONCURRENT_TX);
    EXPECT_EQ(cacheRow("CONC").status, QStringLiteral("Accepted"))
        << "ConcurrentTx cached as Accepted with the list on";

    // A Blocked entry does not settle the matter by itself: the station still asks, and the
    // Accepted answer decides.
    listEntry("LISTED", "Blocked", kFuture, "LG");
    central.answer("LISTED", info("Accepted", "AG"));
    EXPECT_EQ(writer->OCPP20_Post_AuthorizationModify(1, "LISTED", 0), OCPP201_AUTH_ACCEPTED);
    EXPECT_FALSE(cacheRow("LISTED").found) << "a listed token is the list's to decide";

    central.answer("NOGROUP", info("Accepted"));
    EXPECT_EQ(writer->OCPP20_Post_AuthorizationModify(1, "NOGROUP", 0), OCPP201_AUTH_ACCEPTED);
    // An answer without a group is stored with the group "0", in the cache and in the gun alike,
    // and one without an expiry gets this fixed far date. Code that compares groups has to expect
    // "0" and not an empty text.
    EXPECT_EQ(cacheRow("NOGROUP").parent, QStringLiteral("0"));
    EXPECT_EQ(cacheRow("NOGROUP").expiry, QStringLiteral("2045-12-30T00:00:00.000Z"));
    EXPECT_STREQ(gun(1)->gunDataCopy().parentIdTag, "0");
    EXPECT_TRUE(platformRows().contains(QStringLiteral("Recv/Cmd/01 parentIdTag 0")));

    central.answer("PAST", info("Accepted", "PG", "2001-01-01T00:00:00Z"));
    // Accepted, but with an expiry already past, so the decision gives 0. The answer is cached all
    // the same, with its expiry text as received, without milliseconds.
    EXPECT_EQ(writer->OCPP20_Post_AuthorizationModify(1, "PAST", 0), OCPP201_AUTH_NONE);
    const CacheRow past = cacheRow("PAST");
    EXPECT_EQ(past.status, QStringLiteral("Accepted"));
    EXPECT_EQ(past.expiry, QStringLiteral("2001-01-01T00:00:00Z"));

    // with the list off the status is kept as received
    setBool(c.LocalAuthListCtrlr.Enabled, false);
    central.answer("CONC2", info("ConcurrentTx"));
    EXPECT_EQ(writer->OCPP20_Post_AuthorizationModify(1, "CONC2", 0), OCPP201_AUTH_CONCURRENT_TX);
    EXPECT_EQ(cacheRow("CONC2").status, QStringLiteral("ConcurrentTx"));

    // an expiry with its zone offset: 2099 in any zone, accepted
    central.answer("ZONED", info("Accepted", "ZG", "2099-01-01T08:00:00+08:00"));
    EXPECT_EQ(writer->OCPP20_Post_AuthorizationModify(1, "ZONED", 0), OCPP201_AUTH_ACCEPTED);
    // 08:00 at +08:00 is 00:00 UTC. The gun holds the expiry converted to UTC and with
    // milliseconds, whatever the form in which it arrived.
    EXPECT_STREQ(gun(1)->gunDataCopy().IdTagExpiry, "2099-01-01T00:00:00.000Z");
}

// No answer within 30 s: 0 with the time-out record, the Authorize is not
// sent again and its late answer changes nothing; while the login is
// Pending the Authorize waits, and once given up it never goes out.
TEST_F(Authorization, NoAnswerGivesUpAndNothingStaleFollows)
{
    online();
    _OCPP201_CV_Component_DataType &c = ocpp20_Components[0];
    setBool(c.AuthCacheCtrlr.Enabled, true);
    setBool(c.AuthCacheCtrlr.Available, true);
    central.hold("SLOW");
    central.answer("SLOW", info("Accepted", "SG"));
    std::atomic<int> result{-1};
    decideInBackground(1, "SLOW", &result);
    // The clock may move only after the request has gone out; otherwise the time could pass before
    // the decision has begun to wait for its answer.
    ASSERT_TRUE(waitUntil([&] { return central.sentCount("SLOW") == 1; }));
    // 29.9 s here and 0.1 s below make exactly 30 s, so the test fails for a limit that is shorter
    // as well as for one that is longer.
    clock.advanceMs(29900);
    EXPECT_FALSE(waitUntil([&] { return result.load() >= 0; }, 200)) << "still waiting before 30 s";
    clock.advanceMs(100);
    ASSERT_TRUE(waitResult(result));
    EXPECT_EQ(result.load(), OCPP201_AUTH_NONE);
    EXPECT_FALSE(writer->authorizationFlag(1));
    // 300 steps in 30 s, so one step of the wait is 100 ms. The log record below gives the same
    // time as 30.
    EXPECT_EQ(writer->authorizationWaitCount(1), 300);
    EXPECT_TRUE(platformRows().contains(
        QStringLiteral("OCPP20_Post_AuthorizationModify Post_AuthorizationModify "
                       "ocpp20_keys[DC_CCM].Plat_Send_Ahu----->Rcv_AuthorizationModify_TimCounter = 30")));

    // the late answer, then a fresh decision on the same gun: the station
    // has read the late one by the time the fresh one is answered
    cs.send(ScriptedCs::textFrame(central.heldAnswer("SLOW")));
    central.answer("NEXT", info("Blocked", "NG"));
    EXPECT_EQ(writer->OCPP20_Post_AuthorizationModify(1, "NEXT", 0), OCPP201_AUTH_BLOCKED);
    // The late answer said Accepted with a group. Had it been taken, there would be a cache row
    // for SLOW, or the group SG in place of NG.
    EXPECT_FALSE(cacheRow("SLOW").found);
    EXPECT_EQ(writer->authorizationParentIdTag(1), QByteArray("NG"));
    // Two more minutes on the station clock, in which a request still kept for sending would have
    // gone out a second time.
    clock.advanceMs(120000);
    EXPECT_EQ(central.sentCount("SLOW"), 1) << "never sent again";

    // Pending: no local rule, the Authorize waits for the login and is withdrawn
    writer->setloginSignal(2);
    std::atomic<int> pending{-1};
    decideInBackground(2, "PENDING", &pending);
    // The set signal shows that the Authorize is waiting to be sent. Advancing the clock before
    // that could miss the start of the wait.
    ASSERT_TRUE(waitUntil([&] { return writer->OCPP20_SendSignal_Get(2, OCPP_201_CMD_Authorize); }));
    clock.advanceMs(30000);
    ASSERT_TRUE(waitResult(pending));
    EXPECT_EQ(pending.load(), OCPP201_AUTH_NONE);
    // Giving up has to clear the signal; otherwise the login that follows would send an Authorize
    // that no decision waits for any more.
    EXPECT_FALSE(writer->OCPP20_SendSignal_Get(2, OCPP_201_CMD_Authorize));
    loginAccepted();
    central.answer("AFTER", info("Accepted"));
    // A full exchange on the same gun after the login gives a withdrawn request the chance to show
    // up before its count is checked.
    EXPECT_EQ(writer->OCPP20_Post_AuthorizationModify(2, "AFTER", 0), OCPP201_AUTH_ACCEPTED);
    EXPECT_EQ(central.sentCount("PENDING"), 0) << "a withdrawn Authorize never goes out";
}

// Two guns deciding at once each get their own token's answer; an answer
// that arrives after its decision gave up, while another gun's Authorize
// is in flight, decides nothing.
TEST_F(Authorization, TwoGunsEachGetTheirOwnAnswer)
{
    online();
    // The two answers differ in both status and group, so an exchange between the guns would show
    // in the result and in the gun data.
    central.answer("G1TOKEN", info("Accepted", "GROUP1"));
    central.answer("G2TOKEN", info("Blocked", "GROUP2"));
    std::atomic<int> r1{-1}, r2{-1};
    decideInBackground(1, "G1TOKEN", &r1);
    decideInBackground(2, "G2TOKEN", &r2);
    ASSERT_TRUE(waitResult(r1));
    ASSERT_TRUE(waitResult(r2));
    EXPECT_EQ(r1.load(), OCPP201_AUTH_ACCEPTED);
    EXPECT_EQ(r2.load(), OCPP201_AUTH_BLOCKED);
    EXPECT_STREQ(gun(1)->gunDataCopy().parentIdTag, "GROUP1");
    EXPECT_STREQ(gun(2)->gunDataCopy().parentIdTag, "GROUP2");
    EXPECT_STREQ(gun(1)->gunDataCopy().LastAuthIdToken, "G1TOKEN");
    // The last token is noted for a refused one too: gun 2 was answered Blocked.
    EXPECT_STREQ(gun(2)->gunDataCopy().LastAuthIdToken, "G2TOKEN");

    // gun 1's Authorize goes unanswered; gun 2 asks 15 s later and its
    // Authorize goes out when gun 1's decision gives up
    central.hold("LATE1");
    central.answer("LATE1", info("Accepted", "WRONG"));
    central.hold("OWN2");
    central.answer("OWN2", info("Invalid", "RIGHT"));
    std::atomic<int> late{-1}, own{-1};
    decideInBackground(1, "LATE1", &late);
    ASSERT_TRUE(waitUntil([&] { return central.sentCount("LATE1") == 1; }));
    // Puts the two decisions 15 s apart. After the second step gun 1 has waited its 30 s and gives
    // up, while gun 2 has waited 15 s and still has time for its own answer.
    clock.advanceMs(15000);
    decideInBackground(2, "OWN2", &own);
    // Gun 2's request is ready but held back, because gun 1's is still unanswered. It reaches the
    // central system once that one is given up, which the wait for sentCount("OWN2") below
    // confirms.
    ASSERT_TRUE(waitUntil([&] { return writer->OCPP20_SendSignal_Get(2, OCPP_201_CMD_Authorize); }));
    clock.advanceMs(15000);
    ASSERT_TRUE(waitResult(late));
    EXPECT_EQ(late.load(), OCPP201_AUTH_NONE);
    ASSERT_TRUE(waitUntil([&] { return central.sentCount("OWN2") == 1; }));
    // reverse order: gun 1's stale answer first, then gun 2's own
    cs.send(ScriptedCs::textFrame(central.heldAnswer("LATE1")));
    cs.send(ScriptedCs::textFrame(central.heldAnswer("OWN2")));
    ASSERT_TRUE(waitResult(own));
    EXPECT_EQ(own.load(), OCPP201_AUTH_INVALID);
    EXPECT_EQ(writer->authorizationParentIdTag(2), QByteArray("RIGHT"));
    // The stale answer must not reach gun 1 either: its result stays at the 0 with which it gave
    // up.
    EXPECT_EQ(writer->authorizationResult(1), OCPP201_AUTH_NONE);
    EXPECT_STREQ(gun(1)->gunDataCopy().parentIdTag, "GROUP1") << "gun 1 keeps what its own start left";
}

// A 36-character token and group keep every character in the gun.
TEST_F(Authorization, FullWidthTokenAndGroup)
{
    online();
    const QByteArray token = "5b2c1f7e-0d4a-4c3b-9a8e-2f6d1c0b9e7a";
    const QByteArray group = "c0ffee00-1234-4abc-8def-0123456789ab";
    // 36 is the length to which the reader cuts an idToken, so a field that is one character too
    // short anywhere on the way would lose the end of the text. The checks here keep a later edit
    // of the literals from weakening the test.
    ASSERT_EQ(token.size(), 36);
    ASSERT_EQ(group.size(), 36);
    central.answer(token, info("Accepted", group.constData()));
    Ocpp201ChargingClient client(*writer);
    ChargingClients::setOcpp201(0, &client);
    // the start sequence's own call, with the token as a card start left it
    gun(1)->updateGunData([&](Gun_Data_struct &d) {
        d.R_Startup = 1;
        copyText(d.USER_ID, token);
    });
    gun(1)->updateChargeRecord([&](Gun_Data_record &r) {
        r.Startup = 1;
        copyText(r.USER_ID, token);
    });
    EXPECT_EQ(gun(1)->plat_AuthorizationModify_OCPP20(), OCPP201_AUTH_ACCEPTED);
    // The client is a local object, so its registration has to go before it does.
    ChargingClients::setOcpp201(0, nullptr);
    EXPECT_EQ(central.sentCount(token), 1);
    // Follows the same 36 characters through the places that hold them: the writer's token for the
    // gun, the gun's user and last token, and the gun's group.
    EXPECT_EQ(writer->Send_USER_ID_Get(1), token);
    const Gun_Data_struct live = gun(1)->gunDataCopy();
    EXPECT_EQ(QByteArray(live.USER_ID), token);
    EXPECT_EQ(QByteArray(live.LastAuthIdToken), token);
    EXPECT_EQ(QByteArray(live.parentIdTag), group);

    // the charge record as the start and the end write it, read back from the history
    auto record = std::make_unique<Gun_Data_record>(gun(1)->chargeRecordCopy());
    // Takes the group from the gun data into the record, as checked below; the token is set by the
    // test itself.
    Charge_record_WR().Write_Data_Befor_record(*record, live, 1);
    copyText(record->USER_ID, token);
    EXPECT_EQ(QByteArray(record->parentIdTag), group);
    const unsigned id = CDb::saveCharge_record(*record, 0);
    ASSERT_GT(id, 0u);
    // The end of the charge updates the row that the start inserted, and finds it by this id.
    record->id = id;
    Charge_record_WR().Write_Data_ChargingEnd_record(0, *record, live, 0);
    ASSERT_EQ(CDb::updataCharge_record(*record, 0), 1u);
    QList<Data_record_LIST> list;
    auto back = std::make_unique<Gun_Data_record>();
    // Read into a new record, so the texts compared below come from the database and not from the
    // record that was written.
    CDb::GetCharge_record(list, 0, CDb::CHARGE_MODE_ONE, int(id), 0, back.get());
    EXPECT_EQ(QByteArray(back->USER_ID), token);
    EXPECT_EQ(QByteArray(back->parentIdTag), group);
}

namespace {

// Builds minimal valid entries: each token is Accepted and has neither group nor expiry.
QJsonArray entries(const QStringList &tokens)
{
    QJsonArray out;
    for (const QString &t : tokens)
        out.append(QJsonObject{{"idToken", QJsonObject{{"idToken", t}, {"type", "ISO14443"}}},
                               {"idTokenInfo", QJsonObject{{"status", "Accepted"}}}});
    return out;
}

QJsonObject sendLocalList(int version, const char *type, const QJsonArray &list)
{
    QJsonObject o{{"versionNumber", version}, {"updateType", type}};
    // The 2.0.1 schema wants at least one entry when the member is present, so an empty list is
    // expressed by leaving the member out.
    if (!list.isEmpty())
        o.insert("localAuthorizationList", list);
    return o;
}

// Changes the station's database from outside, through a connection of its own, to bring about a
// failure that no OCPP request could cause.
bool authDbExec(const QString &statement)
{
    const QString name = QStringLiteral("auth-test-exec");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral("../db/ocpp_authorization.db"));
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(statement);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

// SendLocalList, GetLocalListVersion and ClearCache from the strict central
// system, with the database looked at after each request.
TEST_F(Authorization, LocalListAndCacheRequestsFromTheStrictCentralSystem)
{
    e2e::CentralSystem strict;
    // The helper's own assertions end the helper alone; this macro makes the test stop as well
    // when one of them fails.
    ASSERT_NO_FATAL_FAILURE(startStrictCentralSystem(strict));
    makeThreads(false, true);
    reader->start();
    ASSERT_TRUE(waitUntil([&] { return CSocketUtil::gettNetSignal(0) == 1; }, 10000)) << strict.transcript();
    loginAccepted();

    _OCPP201_CV_Component_DataType &c = ocpp20_Components[0];
    // Two separate limits: how many entries the station may store, and how many one message may
    // carry. The cases below exceed one at a time.
    c.LocalAuthListCtrlr.Entries.maxSetValue = 3;
    c.LocalAuthListCtrlr.ItemsPerMessage.intValue = 20;
    auto call = [&](const char *action, const QJsonObject &params) {
        QString failure;
        // A call that fails returns an empty object. Its status is then an empty text and its
        // version -1, so a lost answer cannot pass for one of the expected values, not even for
        // version 0.
        QJsonObject r = strict.call(QLatin1String(action), params, e2e::kCallWaitMs, &failure);
        EXPECT_FALSE(r.isEmpty()) << action << ": " << failure.toStdString();
        return r;
    };
    auto status = [&](const QJsonObject &params) { return call("SendLocalList", params).value("status").toString(); };
    auto version = [&] { return call("GetLocalListVersion", QJsonObject()).value("versionNumber").toInt(-1); };
    auto listed = [](const char *token) {
        // The database answers "nothing" for a token that is not in the list.
        return CDb::getAuthorizeConfFromLocalList(0, QLatin1String(token)) != QLatin1String("nothing");
    };

    setBool(c.LocalAuthListCtrlr.Enabled, false);
    setBool(c.LocalAuthListCtrlr.Available, true);
    EXPECT_EQ(status(sendLocalList(1, "Full", entries({"A"}))), QStringLiteral("Failed")) << "list disabled";
    EXPECT_EQ(CDb::getLocalListnum(0), 0);
    EXPECT_EQ(version(), 0) << "no version while the list is disabled";

    setBool(c.LocalAuthListCtrlr.Enabled, true);
    QStringList many;
    for (int i = 0; i < 21; ++i)
        many << QStringLiteral("M%1").arg(i);
    // Raised well above 21, so that the limit per message is the only one that can refuse this
    // list.
    c.LocalAuthListCtrlr.Entries.maxSetValue = 100;
    EXPECT_EQ(status(sendLocalList(1, "Full", entries(many))), QStringLiteral("Failed")) << "21 entries";
    EXPECT_EQ(CDb::getLocalListnum(0), 0);
    c.LocalAuthListCtrlr.Entries.maxSetValue = 3;

    EXPECT_EQ(status(sendLocalList(5, "Full", entries({"A", "B"}))), QStringLiteral("Accepted"));
    EXPECT_EQ(CDb::getLocalListnum(0), 2);
    EXPECT_EQ(version(), 5);
    // within MaxSet on its own, over it together with the old list: a Full update replaces
    EXPECT_EQ(status(sendLocalList(6, "Full", entries({"C", "D", "E"}))), QStringLiteral("Accepted"));
    // Two old entries and three new ones would make five, over the limit of 3. That this is
    // accepted, and A is gone, shows that the old list does not count towards a Full update.
    EXPECT_EQ(CDb::getLocalListnum(0), 3);
    EXPECT_FALSE(listed("A"));
    EXPECT_TRUE(listed("E"));
    EXPECT_EQ(status(sendLocalList(7, "Full", entries({"F", "G", "H", "I"}))), QStringLiteral("Failed"))
        << "over MaxSet";
    // The refusal has to come before the old list is deleted: its entries and its version 6 are
    // still there.
    EXPECT_TRUE(listed("C"));
    EXPECT_EQ(version(), 6);

    // A Differential update needs a version above the stored one, so 6 on 6 is a mismatch. It need
    // not be the next one: 8 is accepted although 7 was refused. Without entries it changes the
    // version and nothing else.
    EXPECT_EQ(status(sendLocalList(6, "Differential", QJsonArray())), QStringLiteral("VersionMismatch"));
    EXPECT_EQ(status(sendLocalList(8, "Differential", QJsonArray())), QStringLiteral("Accepted"));
    EXPECT_EQ(version(), 8);
    EXPECT_EQ(CDb::getLocalListnum(0), 3);
    EXPECT_EQ(status(sendLocalList(9, "Differential", entries({"J"}))), QStringLiteral("Accepted"));
    EXPECT_TRUE(listed("J"));

    // The same missing list that leaves a Differential update without effect makes a Full one
    // delete everything, and the version still moves on to 10.
    EXPECT_EQ(status(sendLocalList(10, "Full", QJsonArray())), QStringLiteral("Accepted"));
    EXPECT_EQ(CDb::getLocalListnum(0), 0) << "emptied";
    EXPECT_EQ(version(), 10);
    setBool(c.LocalAuthListCtrlr.Available, false);
    // 10 is still stored, but a list that is not available is reported as version 0, just like a
    // disabled one.
    EXPECT_EQ(version(), 0);

    // ClearCache
    auto clearCache = [&] { return call("ClearCache", QJsonObject()).value("status").toString(); };
    ASSERT_EQ(CDb::updateCache(0, "CACHED", "Accepted", kFuture, "G", 20000), 1);
    setBool(c.AuthCacheCtrlr.Enabled, false);
    setBool(c.AuthCacheCtrlr.Available, true);
    EXPECT_EQ(clearCache(), QStringLiteral("Rejected"));
    EXPECT_TRUE(cacheRow("CACHED").found);
    setBool(c.AuthCacheCtrlr.Enabled, true);
    // The trigger makes every delete on the cache table fail inside SQLite, so the station has to
    // notice the error and must not report Accepted. It is part of the database and not of the
    // connection that made it, and so has to be dropped again before the last case.
    ASSERT_TRUE(authDbExec(QStringLiteral("CREATE TRIGGER keep_cache BEFORE DELETE ON auth_cache_tbl "
                                          "BEGIN SELECT RAISE(ABORT, 'kept'); END")));
    EXPECT_EQ(clearCache(), QStringLiteral("Rejected")) << "the delete failed";
    EXPECT_TRUE(cacheRow("CACHED").found);
    ASSERT_TRUE(authDbExec(QStringLiteral("DROP TRIGGER keep_cache")));
    EXPECT_EQ(clearCache(), QStringLiteral("Accepted"));
    EXPECT_FALSE(cacheRow("CACHED").found);

    // Looked at once at the end, so it covers every message of the test, including the station's
    // answers to all the calls above.
    const QStringList complaints = strict.complaints();
    EXPECT_TRUE(complaints.isEmpty()) << complaints.join(QLatin1Char('\n')).toStdString();
    reader->requestStop();
    writer->requestStop();
    // Both threads are told to stop first; shutting the socket down then wakes a reader blocked on
    // it, so that the waits below can end. The central system goes last, when nothing talks to it
    // any more.
    CSocketUtil::shutdownSocket(0, SHUT_RDWR);
    reader->wait();
    writer->wait();
    strict.stop();
}

// A card shown at a charging gun goes through the real card thread and the
// client's stop check: a card of another group is refused each time and the
// gun keeps its start's group and expiry; a card of the same group stops it.
TEST_F(Authorization, StopCardThroughTheCardThread)
{
    online();
    ChargingPileSettings settings;
    settings.gunCount = 2;
    setChargingPileSettings(0, settings);
    auto card = std::make_unique<Card_ReadThread>(0, QStringLiteral("card"));
    // A plain pointer in a global table; the unique_ptr keeps ownership, so the slot must be
    // emptied before the card object is destroyed.
    Card_RThread[0] = card.get();
    Card_ReadThread::installCardDecision();
    Ocpp201ChargingClient client(*writer);
    ChargingClients::setOcpp201(0, &client);
    // Undoes the global registrations on every way out, a failed assertion included. It is
    // declared after the card and the client and so is destroyed before them, while the pointers
    // it clears are still valid.
    struct Restore {
        ~Restore()
        {
            // Waits first: a decision still running uses the client and the card thread, so
            // nothing may be taken away before it has ended.
            testsupport::eventually([] { return ccm::pendingCardDecisions() == 0; }, 10000);
            ccm::setCardDecision(nullptr);
            ChargingClients::setOcpp201(0, nullptr);
            Card_RThread[0] = nullptr;
            setChargingPileSettings(0, ChargingPileSettings());
        }
    } restore;

    // The state that an earlier accepted start would leave: the gun is charging for STARTER of the
    // group FLEET. The checks below compare against these values.
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.Work_Status = WORK_CHARGING;
        d.R_Startup = 1;
        d.Ocpp201AuthDone = 1;
        copyText(d.USER_ID, "STARTER");
        copyText(d.LastAuthIdToken, "STARTER");
        copyText(d.parentIdTag, "FLEET");
        copyText(d.IdTagExpiry, "2030-01-01T00:00:00.000Z");
    });
    gun(1)->updateChargeRecord([](Gun_Data_record &r) { copyText(r.USER_ID, "STARTER"); });
    // Puts a card into the fields of gun 1, posts the decision and waits until none is pending, so
    // the checks after it see the finished outcome.
    auto show = [&](const char *number) {
        _SYS_pile_Data &pd = g_SYS_pileData[0];
        copyText(pd.Received_cardNumber[1], number);
        copyText(pd.Received_cardNumberPHY[1], number);
        pd.Received_cardType[1].store(4);
        pd.Received_cardMode[1].store(2);
        pd.Received_cardStartup[1].store(2);
        ccm::postCardDecision(0, 1, 2);
        ASSERT_TRUE(waitUntil([] { return ccm::pendingCardDecisions() == 0; }, 10000));
    };
    // Both cards are Accepted by the central system, so the group alone makes the difference
    // between them.
    central.answer("STRANGER", info("Accepted", "OTHERS"));
    central.answer("COLLEAGUE", info("Accepted", "FLEET"));
    for (int swipe = 1; swipe <= 2; ++swipe) {
        SCOPED_TRACE(swipe);
        show("STRANGER");
        // The count grows with each swipe: the refusal is not remembered, and the second swipe is
        // asked and refused on its own.
        EXPECT_EQ(central.sentCount("STRANGER"), swipe);
        EXPECT_EQ(gun(1)->stopCmd(), 0) << "another group does not stop it";
        const Gun_Data_struct d = gun(1)->gunDataCopy();
        // The answer brought the group OTHERS. At a start it would be written to the gun; in a
        // stop check it must not be, or the second swipe would match the gun's group and stop the
        // charge.
        EXPECT_STREQ(d.parentIdTag, "FLEET");
        EXPECT_STREQ(d.IdTagExpiry, "2030-01-01T00:00:00.000Z");
        EXPECT_STREQ(d.USER_ID, "STARTER");
    }
    show("COLLEAGUE");
    EXPECT_EQ(gun(1)->stopCmd(), 3) << "the same group stops it";
    EXPECT_STREQ(gun(1)->gunDataCopy().parentIdTag, "FLEET");

    // a master pass stops it whatever its group, and leaves its outcome for the Ended event
    gun(1)->setStopCmd(0);
    setBool(ocpp20_Components[0].AuthCtrlr.Enabled, true);
    ocpp201SetText(ocpp20_Components[0].AuthCtrlr.MasterPassGroupId, "MPG");
    central.answer("MASTER", info("Accepted", "MPG"));
    show("MASTER");
    EXPECT_EQ(gun(1)->stopCmd(), 3);
    // The mark is already back at 0 because the card thread consumed it, while the result beside
    // it is kept.
    EXPECT_EQ(writer->masterPassStop(1), 0) << "the card thread took the mark";
    EXPECT_EQ(writer->masterPassResult(1), OCPP201_AUTH_MASTER_PASS_ONLINE);
    // The gun now names the master pass as the last authorised token but keeps FLEET as its group,
    // so the charge still belongs to its starter.
    EXPECT_STREQ(gun(1)->gunDataCopy().LastAuthIdToken, "MASTER");
    EXPECT_STREQ(gun(1)->gunDataCopy().parentIdTag, "FLEET");
}

// The customer option sends its fixed idToken in place of the card's; the
// answer still belongs to the card, in the gun and in the cache.
TEST_F(Authorization, CustomerOptionSendsTheFixedIdToken)
{
    online();
    _OCPP201_CV_Component_DataType &c = ocpp20_Components[0];
    setBool(c.AuthCacheCtrlr.Enabled, true);
    setBool(c.AuthCacheCtrlr.Available, true);
    // The option is a global parameter, so it is reset by a destructor, which also runs when the
    // test ends early.
    struct Reset {
        ~Reset() { g_SYS_pileparam[0].use_shelf = 0; }
    } reset;
    g_SYS_pileparam[0].use_shelf = 1;
    central.answer("quartzline", info("Accepted", "QG"));
    // The central system knows the fixed idToken alone. Had the card's own number been sent, the
    // answer would have been Unknown and the result not Accepted.
    EXPECT_EQ(writer->OCPP20_Post_AuthorizationModify(1, "REALCARD", 0), OCPP201_AUTH_ACCEPTED);
    EXPECT_EQ(central.sentCount("quartzline"), 1);
    EXPECT_EQ(central.sentCount("REALCARD"), 0);
    // The exchange touches just what goes out in the message: the writer, the gun and the cache
    // all keep the card's number, so later look-ups find the card and not the fixed idToken.
    EXPECT_EQ(writer->Send_USER_ID_Get(1), QByteArray("REALCARD"));
    EXPECT_STREQ(gun(1)->gunDataCopy().LastAuthIdToken, "REALCARD");
    EXPECT_EQ(cacheRow("REALCARD").parent, QStringLiteral("QG"));
}
