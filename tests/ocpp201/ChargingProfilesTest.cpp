// Charging profiles against the strict OCPP 2.0.1 central system: what the
// requests store in the real profile database, what the guns' limit tables
// hold afterwards, and what the station answers and reports.
#include "CentralSystem.h"
#include "ChargeThreadsTeardown.h"
#include "LinkFixture.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "Ocpp201ChargingProfiles.h"
#include "Ocpp201Components.h"
#include "gun/Charge_RunStopThread.h"
#include "records/QunParam.h"
#include "records/SmartChargeData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/Clock.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>

#include <functional>
#include <utility>
#include <vector>

namespace {

using Periods = std::vector<std::pair<int, int>>; // startPeriod, limit

// An empty list gives "[]", which the refused requests use. The comma is added once the text holds
// more than the opening bracket, so {{0, 40}, {600, 16}} becomes two objects with one comma
// between them.
QByteArray periodsJson(const Periods &periods)
{
    QByteArray out = "[";
    for (const auto &p : periods)
        out += (out.size() > 1 ? "," : "") + QByteArray("{\"startPeriod\":") + QByteArray::number(p.first)
               + ",\"limit\":" + QByteArray::number(p.second) + "}";
    return out + "]";
}

// extra is raw JSON text placed after the unit, so it must bring its own leading comma, as in
// ",\"duration\":7200". The period list is always written, even when it is empty.
QByteArray schedule(int id, const char *unit, const Periods &periods, const QByteArray &extra = QByteArray())
{
    return "{\"id\":" + QByteArray::number(id) + ",\"chargingRateUnit\":\"" + unit + "\"" + extra
           + ",\"chargingSchedulePeriod\":" + periodsJson(periods) + "}";
}

// schedules holds one or more schedule objects already joined by commas, without the brackets.
// extra lands at the level of the profile, not of the schedule, and again needs its own leading
// comma; the transactionId goes in this way.
QByteArray profile(int id, const char *purpose, int stackLevel, const QByteArray &schedules,
                   const QByteArray &extra = QByteArray())
{
    return "{\"id\":" + QByteArray::number(id) + ",\"stackLevel\":" + QByteArray::number(stackLevel)
           + ",\"chargingProfilePurpose\":\"" + purpose + "\",\"chargingProfileKind\":\"Absolute\"" + extra
           + ",\"chargingSchedule\":[" + schedules + "]}";
}

QByteArray setRequest(int evse, const QByteArray &profileJson)
{
    return "{\"evseId\":" + QByteArray::number(evse) + ",\"chargingProfile\":" + profileJson + "}";
}

// The limits alternate between 10 and 20, so neighbouring periods differ and none can be merged
// with the next in a composite schedule. steps(3, 30) gives {0, 10}, {30, 20}, {60, 10}.
Periods steps(int count, int every)
{
    Periods p;
    for (int i = 0; i < count; ++i)
        p.push_back({i * every, i % 2 ? 20 : 10});
    return p;
}

} // namespace

// Runs the profile handlers over a live link to the central system, with gun objects that exist
// but do not run. A test sends a request through status() or call(), then reads the database
// through its own connection and the limit tables through limitNow().
class ChargingProfileLink : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        // The parameter records are process-wide, so they are copied before the lines below
        // overwrite them, and TearDown puts them back. Any further record changed here needs the
        // same treatment.
        m_pile = g_SYS_pileparam[0];
        m_guns[0] = g_SYS_QunPARAM[gunIndex(0, 1)];
        m_guns[1] = g_SYS_QunPARAM[gunIndex(0, 2)];
        // Currents are held in tenths of an ampere. With no profile stored, this value is the 250
        // A that the tests expect in a gun's table.
        g_SYS_pileparam[0].Pile_Max_Cur = 2500; // 250 A
        g_SYS_pileparam[0].pile_Max_PW = 120; // kW
        // 32.5 A, chosen with a fraction: the composite schedule test expects 32, and since
        // qRound(32.5) is 33, the station has to drop the fraction itself.
        g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_Cur = 325;
        g_SYS_QunPARAM[gunIndex(0, 1)].Gun_Max_PW = 60;
        // 200 A and 100 kW lie below the pile's 250 A and 120 kW, so an answer capped at the gun
        // differs from one that only follows the pile.
        g_SYS_QunPARAM[gunIndex(0, 2)].Gun_Max_Cur = 2000;
        g_SYS_QunPARAM[gunIndex(0, 2)].Gun_Max_PW = 100;
        CDb::initocppProfileDb();
        // the guns' charging objects, not running: the test reads their tables
        for (int g = 0; g <= 2; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));

        // Each request needs its handler and the encoder of its answer, and all of them are
        // registered before the reader starts, so that no request can arrive without them.
        requestHandler(OCPP_201_CMD_SetChargingProfile, ocpp201profiles::handleRecvBuf51);
        answerEncoder(OCPP_201_CMD_SetChargingProfile, ocpp201profiles::encodeSendBuf51);
        requestHandler(OCPP_201_CMD_ClearChargingProfile, ocpp201profiles::handleRecvBuf07);
        answerEncoder(OCPP_201_CMD_ClearChargingProfile, ocpp201profiles::encodeSendBuf07);
        requestHandler(OCPP_201_CMD_GetCompositeSchedule, ocpp201profiles::handleRecvBuf20);
        answerEncoder(OCPP_201_CMD_GetCompositeSchedule, ocpp201profiles::encodeSendBuf20);
        requestHandler(OCPP_201_CMD_GetChargingProfiles, ocpp201profiles::handleRecvBuf19);
        answerEncoder(OCPP_201_CMD_GetChargingProfiles, ocpp201profiles::encodeSendBuf19);
        // ReportChargingProfiles is started by the station, so it has an encoder but no request
        // handler. The lambda only drops the int argument, which encodeSendBuf43 does not take.
        stationEncoder(OCPP_201_CMD_ReportChargingProfiles,
                       [](COcpp20PlatFormWriteThread &w, int) { return ocpp201profiles::encodeSendBuf43(w); });

        ASSERT_NO_FATAL_FAILURE(startStrictCentralSystem(strict));
        ASSERT_TRUE(strict.reply(QStringLiteral("ReportChargingProfiles"), QJsonObject()));
        makeThreads(false, true);
        reader->start();
        // The login step relies on the link being up, so it waits for the signal to read 1. If it
        // never does, the transcript is printed with the failure.
        ASSERT_TRUE(waitUntil([&] { return CSocketUtil::gettNetSignal(0) == 1; }, 10000)) << strict.transcript();
        loginAccepted();
    }

    void TearDown() override
    {
        // The base teardown comes first, while the gun objects and the changed parameters still
        // exist; only then are they deleted and restored. This is the reverse of the order in
        // SetUp.
        LinkFixture::TearDown();
        testsupport::deleteChargeThreads(0);
        ocpp201profiles::reportQueueClear(0);
        g_SYS_pileparam[0] = m_pile;
        g_SYS_QunPARAM[gunIndex(0, 1)] = m_guns[0];
        g_SYS_QunPARAM[gunIndex(0, 2)] = m_guns[1];
        // Qt expects no query to use a connection that is being removed. The queries are locals of
        // the test bodies and helpers, so they are gone by now; one kept as a fixture member would
        // break this.
        QSqlDatabase::removeDatabase(QStringLiteral("profile-test"));
        strict.stop();
    }

public:
    // The helpers are public because the check functions of the case tables reach them through a
    // ChargingProfileLink reference, which a derived test class may not do with protected members.
    // Text that is not valid JSON parses to an empty object, so a typo in params sends {} instead
    // of failing.
    QJsonObject call(const char *action, const QByteArray &params, QString *why = nullptr)
    {
        return strict.call(QLatin1String(action), QJsonDocument::fromJson(params).object(), e2e::kCallWaitMs, why);
    }
    // When no answer object came back, the reason is returned in place of the status. The failed
    // comparison then prints why the call went wrong rather than an empty string.
    QString status(const char *action, const QByteArray &params)
    {
        QString why;
        const QJsonObject r = call(action, params, &why);
        return r.isEmpty() ? why : r.value(QStringLiteral("status")).toString();
    }

    // The test's own connection to the profile database.
    QSqlQuery sql(const QString &text)
    {
        // The named connection is created once and then reused, because adding a name a second
        // time would replace the connection. Each call opens it again, so read a returned query to
        // its end before calling sql() again.
        QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("profile-test"))
                              ? QSqlDatabase::database(QStringLiteral("profile-test"))
                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("profile-test"));
        db.setDatabaseName(QStringLiteral("../db/chargingProfile.db"));
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(text)) << q.lastError().text().toStdString() << " in " << text.toStdString();
        return q;
    }
    int number(const QString &text)
    {
        // -1 means that no row came back. A count(*) always yields a row, so 0 really means none;
        // max() over no rows yields NULL, which toInt() also turns into 0.
        QSqlQuery q = sql(text);
        return q.next() ? q.value(0).toInt() : -1;
    }
    QList<int> numbers(const QString &text)
    {
        // The values keep the order of the rows, so a query whose result is compared with a list
        // needs an ORDER BY unless it can return only one row.
        QList<int> out;
        QSqlQuery q = sql(text);
        while (q.next())
            out << q.value(0).toInt();
        return out;
    }
    // The count is not simply 0 or 1 per profile. Each schedule of a profile takes a row, and a
    // default for EVSE 0 is stored for EVSE 0 and again for each gun, which makes three rows here.
    int mainRows(int id)
    {
        return number(
            QStringLiteral("SELECT count(*) FROM chargingProfile201_Main WHERE chargingProfileId = %1").arg(id));
    }

    // The limit a gun's table holds for the current second, and where it starts.
    float limitNow(int gun, int unit = RATE_UNIT_A)
    {
        const auto t = chargeThread(0, gun)->copyLimitTable(unit);
        // The table has one entry per second, counted from its start: a table started at 1000 and
        // read at 1005 gives limit[5]. The start is widened to a signed type so that a table
        // starting in the future gives a negative index and not a huge one.
        const qint64 i = tcu::nowSecs() - qint64(t->startTime);
        // -1 marks a moment the table does not cover, before its start or a day or more after it.
        // No limit expected by these tests is negative.
        return i >= 0 && i < SMART_DAY_SECS ? t->limit[i] : -1.0f;
    }
    uint32_t tableStart(int gun) { return chargeThread(0, gun)->copyLimitTable(RATE_UNIT_A)->startTime; }

    // Puts back what a case may have changed: stored profiles, the guns' status and batch id, and
    // the component variables, such as a RateUnit left at W. It does not itself rebuild the limit
    // tables, so a test that reads them directly has to do that afterwards.
    void clearAll()
    {
        CDb::deleteProfile201(-1, -1, -1, -1, 0);
        for (int g = 1; g <= 2; ++g) {
            chargeThread(0, g)->setWorkStatus(WORK_IDLE);
            chargeThread(0, g)->setBatchId(QByteArray());
        }
        ocpp20_Components[0].setDefaults();
    }

    // Complaints that mention an id starting with "raw-" belong to the requests a test breaks on
    // purpose, so they are removed first. Any other complaint fails the test, so hand-made frames
    // must keep that prefix.
    void expectNoComplaints()
    {
        QStringList complaints = strict.complaints();
        complaints.erase(std::remove_if(complaints.begin(), complaints.end(),
                                        [](const QString &c) { return c.contains(QLatin1String("raw-")); }),
                         complaints.end());
        EXPECT_TRUE(complaints.isEmpty()) << complaints.join(QLatin1Char('\n')).toStdString();
    }

    e2e::CentralSystem strict;

private:
    // Copies taken in SetUp. The array is counted from 0 while the guns are counted from 1, so
    // m_guns[0] belongs to gun 1.
    _SYS_pile_PARAM m_pile;
    _SYS_Qun_PARAM m_guns[2];
};

// Each case starts from an empty store and fresh tables, sends one request, and compares the
// answer, the number of stored rows and, where given, the gun tables. Rejected cases expect 0
// rows, so a refusal must leave nothing behind.
TEST_F(ChargingProfileLink, SetChargingProfileDecidesWhatIsStoredAndAppliedAtOnce)
{
    // Returns a function that the loop runs later, after clearAll() has reset the variables; set
    // earlier, the unit would be lost. Only the pointer is captured, which works because the
    // callers pass string literals.
    const auto rateUnit = [](const char *unit) {
        return [unit] { ocpp201SetText(ocpp20_Components[0].SmartChargingCtrlr.RateUnit, unit); };
    };
    // Puts gun 1 into a running charge. The batch id is what a profile's transactionId has to
    // match: TX-0001 is accepted and TX-0002 is refused.
    const auto charging = [](const char *batch) {
        return [batch] {
            chargeThread(0, 1)->setWorkStatus(WORK_CHARGING);
            chargeThread(0, 1)->setBatchId(batch);
        };
    };
    const QByteArray a20 = schedule(1, "A", {{0, 20}});
    struct Case {
        const char *name;
        std::function<void()> prepare;
        QByteArray request;
        const char *status;
        // Counts schedules, not profiles: the case with two schedules under profile id 1 expects
        // 2.
        int rows; // Main rows of the profile's id
        std::function<void(ChargingProfileLink &)> check;
    };
    const Case cases[] = {
        {"RateUnit W refuses a profile in A", rateUnit("W"), setRequest(1, profile(1, "TxDefaultProfile", 0, a20)),
         "Rejected", 0, nullptr},
        {"RateUnit W takes a profile in W", rateUnit("W"),
         setRequest(1, profile(1, "TxDefaultProfile", 0, schedule(1, "W", {{0, 7000}}))), "Accepted", 1,
         [](ChargingProfileLink &t) { EXPECT_FLOAT_EQ(t.limitNow(1, RATE_UNIT_W), 7000.0f); }},
        {"the default RateUnit A refuses a profile in W", nullptr,
         setRequest(1, profile(1, "TxDefaultProfile", 0, schedule(1, "W", {{0, 7000}}))), "Rejected", 0, nullptr},
        {"evseId N + 1", nullptr, setRequest(3, profile(1, "TxDefaultProfile", 0, a20)), "Rejected", 0, nullptr},
        {"station maximum on EVSE 1", nullptr, setRequest(1, profile(1, "ChargingStationMaxProfile", 0, a20)),
         "Rejected", 0, nullptr},
        {"station maximum on EVSE 0", nullptr, setRequest(0, profile(1, "ChargingStationMaxProfile", 0, a20)),
         "Accepted", 1, [](ChargingProfileLink &t) { EXPECT_LT(t.limitNow(2), 250.0f) << "the guns are limited"; }},
        {"external constraints", nullptr,
         setRequest(0, profile(1, "ChargingStationExternalConstraints", 0, a20)), "Rejected", 0, nullptr},
        {"TxProfile on an idle gun", nullptr, setRequest(1, profile(1, "TxProfile", 0, a20)), "Rejected", 0,
         nullptr},
        {"TxProfile for another transaction", charging("TX-0001"),
         setRequest(1, profile(1, "TxProfile", 0, a20, ",\"transactionId\":\"TX-0002\"")), "Rejected", 0,
         [](ChargingProfileLink &t) { EXPECT_FLOAT_EQ(t.limitNow(1), 250.0f) << "nothing rebuilt from it"; }},
        {"TxProfile for the gun's charge", charging("TX-0001"),
         setRequest(1, profile(1, "TxProfile", 0, a20, ",\"transactionId\":\"TX-0001\"")), "Accepted", 1,
         [](ChargingProfileLink &t) {
             EXPECT_FLOAT_EQ(t.limitNow(1), 20.0f);
             // The table holds the pile's 250 A although this gun's own maximum is 200 A. The gun
             // maximum shows up only in the composite schedule answer, not in the stored table.
             EXPECT_FLOAT_EQ(t.limitNow(2), 250.0f) << "the other gun keeps the pile's default";
         }},
        {"TxProfile on EVSE 0", charging("TX-0001"), setRequest(0, profile(1, "TxProfile", 0, a20)), "Rejected", 0,
         nullptr},
        {"first-schedule duration 0 becomes one day, the second keeps its own", nullptr,
         setRequest(1, profile(1, "TxDefaultProfile", 0,
                               schedule(1, "A", {{0, 20}}, ",\"duration\":0") + ","
                                   + schedule(2, "A", {{0, 10}}, ",\"duration\":7200"))),
         "Accepted", 2,
         [](ChargingProfileLink &t) {
             // One row per schedule, in the order sent. The 0 of the first schedule becomes 86400,
             // while 7200 in the second is left alone.
             EXPECT_EQ(t.numbers("SELECT duration FROM chargingProfile201_Main ORDER BY chargingScheduleIndex"),
                       (QList<int>{86400, 7200}));
         }},
        {"first-schedule duration 90000 becomes one day", nullptr,
         setRequest(1, profile(1, "TxDefaultProfile", 0, schedule(1, "A", {{0, 20}}, ",\"duration\":90000"))),
         "Accepted", 1,
         [](ChargingProfileLink &t) {
             EXPECT_EQ(t.numbers("SELECT duration FROM chargingProfile201_Main"), (QList<int>{86400}));
         }},
        {"1024 periods are stored whole", nullptr,
         setRequest(1, profile(1, "TxDefaultProfile", 0, schedule(1, "A", steps(1024, 30)))), "Accepted", 1,
         [](ChargingProfileLink &t) {
             // Sub1 holds one row per period. The last of them starts at 1023 * 30 = 30690
             // seconds, which checks that the tail of the list was kept and not only the count.
             EXPECT_EQ(t.number("SELECT count(*) FROM chargingProfile201_Sub1 WHERE chargingProfileId = 1"), 1024);
             EXPECT_EQ(t.number("SELECT max(startPeriod) FROM chargingProfile201_Sub1"), 1023 * 30);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before prepare, since clearAll() would undo what prepare sets. The tables are
        // rebuilt after both, so a limit from the case before cannot pass for a result of this
        // one.
        clearAll();
        if (c.prepare)
            c.prepare();
        // every gun starts from the pile's default
        ocpp201profiles::Smat_charege_add_Table(0, uint32_t(tcu::nowSecs()), 0, 1);
        ocpp201profiles::Smat_charege_add_Table(0, uint32_t(tcu::nowSecs()), 0, 2);
        EXPECT_EQ(status("SetChargingProfile", c.request), QLatin1String(c.status));
        EXPECT_EQ(mainRows(1), c.rows);
        if (c.check)
            c.check(*this);
    }

    // requests their schema refuses never reach the store
    clearAll();
    // In order: no periods, four schedules, 1025 periods (one more than the accepted 1024) and a
    // negative EVSE id. All use profile id 7, which no accepted request in this test uses.
    const QByteArray refused[] = {
        setRequest(1, profile(7, "TxDefaultProfile", 0, schedule(1, "A", {}))),
        setRequest(1, profile(7, "TxDefaultProfile", 0,
                              a20 + "," + schedule(2, "A", {{0, 1}}) + "," + schedule(3, "A", {{0, 1}}) + ","
                                  + schedule(4, "A", {{0, 1}}))),
        setRequest(1, profile(7, "TxDefaultProfile", 0, schedule(1, "A", steps(1025, 30)))),
        // an EVSE id below 0 names nothing: refused before any handler reads it
        setRequest(-1, profile(7, "TxDefaultProfile", 0, a20)),
    };
    int n = 0;
    for (const QByteArray &payload : refused) {
        // The id serves twice: the wait below finds the error answer by it, and
        // expectNoComplaints() skips complaints that carry it.
        const QByteArray id = "raw-" + QByteArray::number(++n);
        // Taken before sending, so that only events caused by this request are searched.
        const int from = strict.lineCount();
        ASSERT_TRUE(strict.raw(QString::fromUtf8(csCall(id, "SetChargingProfile", payload))));
        EXPECT_TRUE(waitUntil(
            [&] {
                // An error answer starts with message type 4 followed by the id of the call, so
                // this one begins [4,"raw-1". A normal answer would start with 3 and never match.
                for (const QJsonObject &e : strict.events(from))
                    if (e.value("event").toString() == "in"
                        && e.value("data").toString().startsWith("[4,\"" + id + "\""))
                        return true;
                return false;
            },
            10000))
            << id.constData();
        EXPECT_EQ(mainRows(7), 0) << id.constData();
    }
    // The periods of the accepted cases went with clearAll(), so 0 here also shows that no refused
    // request left periods without a Main row.
    EXPECT_EQ(number("SELECT count(*) FROM chargingProfile201_Sub1"), 0);
    expectNoComplaints();
}

TEST_F(ChargingProfileLink, StationWideDefaultIsStoredForEveryGunOrNotAtAll)
{
    EXPECT_EQ(
        status("SetChargingProfile", setRequest(0, profile(30, "TxDefaultProfile", 0, schedule(1, "A", {{0, 24}})))),
        "Accepted");
    QSqlQuery q =
        sql("SELECT evseId, setByPlie FROM chargingProfile201_Main WHERE chargingProfileId = 30 ORDER BY evseId");
    QList<QPair<int, int>> rows;
    while (q.next())
        rows << qMakePair(q.value(0).toInt(), q.value(1).toInt());
    // The row for EVSE 0 is the profile as it was sent; the rows for guns 1 and 2 are copies made
    // by the station and marked with setByPlie 1.
    EXPECT_EQ(rows, (QList<QPair<int, int>>{{0, 0}, {1, 1}, {2, 1}}));
    EXPECT_FLOAT_EQ(limitNow(1), 24.0f);
    EXPECT_FLOAT_EQ(limitNow(2), 24.0f);

    // the third store (the copy for gun 2) fails
    sql("CREATE TRIGGER failThird BEFORE INSERT ON chargingProfile201_Main WHEN NEW.evseId = 2 "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    // Stack level 4 is above the 0 of profile 30. If even one copy of profile 31 survived the
    // failed store, a rebuilt table could show 10 A instead of the 24 A expected below.
    EXPECT_EQ(
        status("SetChargingProfile", setRequest(0, profile(31, "TxDefaultProfile", 4, schedule(1, "A", {{0, 10}})))),
        "Rejected");
    EXPECT_EQ(mainRows(31), 0);
    // The periods are kept in a table of their own, so undoing the Main rows alone would not be
    // enough.
    EXPECT_EQ(number("SELECT count(*) FROM chargingProfile201_Sub1 WHERE chargingProfileId = 31"), 0);
    EXPECT_EQ(mainRows(30), 3) << "the default stored before stays";
    EXPECT_FLOAT_EQ(limitNow(1), 24.0f);
    EXPECT_FLOAT_EQ(limitNow(2), 24.0f);
    // The trigger is stored in the database file, not in this connection, so it would go on
    // aborting stores for EVSE 2 until it is dropped.
    sql("DROP TRIGGER failThird");
    expectNoComplaints();
}

TEST_F(ChargingProfileLink, ClearChargingProfileByEachCriterion)
{
    // ASSERT_EQ needs a function that returns void and leaves only this lambda, so the test body
    // goes on after a failed store.
    const auto set = [&](int evse, int id, const char *purpose, int stack, int limit) {
        ASSERT_EQ(
            status("SetChargingProfile", setRequest(evse, profile(id, purpose, stack, schedule(1, "A", {{0, limit}})))),
            "Accepted");
    };
    set(1, 41, "TxDefaultProfile", 1, 30);
    set(2, 42, "TxDefaultProfile", 2, 31);
    set(0, 43, "ChargingStationMaxProfile", 0, 100);
    set(1, 44, "TxDefaultProfile", 5, 28);
    // Gun 1 now has 30 A at level 1, 28 A at level 5 and a station maximum of 100 A. The higher
    // stack level wins between the two defaults, and 28 is below the maximum.
    EXPECT_FLOAT_EQ(limitNow(1), 28.0f);
    // The steps build on each other: left and gun1 describe the state after all steps so far.
    // Adding, removing or moving one changes what the later ones must expect.
    const struct {
        const char *name;
        QByteArray request;
        const char *status;
        QList<int> left;
        float gun1;
    } steps[] = {
        {"by id", R"({"chargingProfileId":41})", "Accepted", {42, 43, 44}, 28},
        {"by an id no longer stored", R"({"chargingProfileId":41})", "Unknown", {42, 43, 44}, 28},
        {"by purpose",
         R"({"chargingProfileCriteria":{"chargingProfilePurpose":"ChargingStationMaxProfile"}})",
         "Accepted",
         {42, 44},
         28},
        {"by EVSE", R"({"chargingProfileCriteria":{"evseId":2}})", "Accepted", {44}, 28},
        {"by a stack level nothing has", R"({"chargingProfileCriteria":{"stackLevel":4}})", "Unknown", {44}, 28},
        {"by stack level", R"({"chargingProfileCriteria":{"stackLevel":5}})", "Accepted", {}, 250},
        {"without criteria, nothing stored", R"({})", "Unknown", {}, 250},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        // Moves the clock past the start of every table built so far. A start at or after before
        // can then only come from a rebuild during this step.
        clock.advanceMs(10000);
        const uint32_t before = uint32_t(tcu::nowSecs());
        EXPECT_EQ(status("ClearChargingProfile", s.request), QLatin1String(s.status));
        const uint32_t after = uint32_t(tcu::nowSecs());
        EXPECT_EQ(numbers("SELECT DISTINCT chargingProfileId FROM chargingProfile201_Main ORDER BY chargingProfileId"),
                  s.left);
        // Both guns must have new tables after every step, also when the answer is Unknown and
        // nothing was deleted.
        for (int g = 1; g <= 2; ++g) {
            EXPECT_GE(tableStart(g), before) << "gun " << g << " rebuilt";
            EXPECT_LE(tableStart(g), after) << "gun " << g;
        }
        EXPECT_FLOAT_EQ(limitNow(1), s.gun1);
    }
    set(0, 45, "TxDefaultProfile", 0, 12);
    EXPECT_FLOAT_EQ(limitNow(2), 12.0f);
    // An empty request clears everything that is stored. Here it is Accepted because profile 45
    // exists; with an empty store the same request was Unknown in the last step above. The row for
    // EVSE 0 and both gun copies must go.
    EXPECT_EQ(status("ClearChargingProfile", "{}"), "Accepted");
    EXPECT_EQ(number("SELECT count(*) FROM chargingProfile201_Main"), 0);
    EXPECT_FLOAT_EQ(limitNow(2), 250.0f) << "a cleared profile no longer limits";
    expectNoComplaints();
}

TEST_F(ChargingProfileLink, CompositeScheduleFromTheRebuiltTable)
{
    // The id depends on the EVSE, 61 for gun 1 and 62 for gun 2. TxDefaultProfile needs no running
    // charge, so the guns can stay idle.
    const auto onGun = [](int evse, const Periods &periods) {
        return setRequest(evse, profile(60 + evse, "TxDefaultProfile", 0, schedule(1, "A", periods)));
    };
    struct Case {
        const char *name;
        QByteArray profileRequest; // stored first when not empty
        std::function<void()> prepare;
        QByteArray request;
        const char *status;
        // Expected periods, with starts in seconds from scheduleStart and limits in the unit asked
        // for, so 100 kW appears as 100000.
        Periods periods;
        int duration;
    };
    // Expected limits are the table's value or the gun's maximum, whichever is lower: gun 2
    // without a profile gives min(250, 200) = 200, while EVSE 0 has no gun cap and gives 250. In
    // the last case the 40 reported steps of 60 seconds cover 2400 seconds, and that replaces the
    // requested day.
    const Case cases[] = {
        {"no rate unit", {}, nullptr, R"({"evseId":1,"duration":600})", "Rejected", {}, 0},
        {"W while the station does not offer W",
         {},
         nullptr,
         R"({"evseId":1,"duration":600,"chargingRateUnit":"W"})",
         "Rejected",
         {},
         0},
        {"an EVSE the station lacks",
         {},
         nullptr,
         R"({"evseId":3,"duration":600,"chargingRateUnit":"A"})",
         "Rejected",
         {},
         0},
        {"no profile: the table default capped at the gun maximum",
         {},
         nullptr,
         R"({"evseId":2,"duration":600,"chargingRateUnit":"A"})",
         "Accepted",
         {{0, 200}},
         600},
        {"Gun_Max_Cur 325 caps a 40 A profile at 32",
         onGun(1, {{0, 40}}),
         nullptr,
         R"({"evseId":1,"duration":600,"chargingRateUnit":"A"})",
         "Accepted",
         {{0, 32}},
         600},
        {"EVSE 0 reads the pile's table uncapped",
         {},
         nullptr,
         R"({"evseId":0,"duration":600,"chargingRateUnit":"A"})",
         "Accepted",
         {{0, 250}},
         600},
        {"W when A is the unit not offered, capped at Gun_Max_PW",
         {},
         [] { ocpp20_Components[0].setChargingRateUnitNotSupport('A'); },
         R"({"evseId":2,"duration":600,"chargingRateUnit":"W"})",
         "Accepted",
         {{0, 100000}},
         600},
        {"a step counted from scheduleStart",
         onGun(2, {{0, 40}, {600, 16}}),
         nullptr,
         R"({"evseId":2,"duration":3600,"chargingRateUnit":"A"})",
         "Accepted",
         {{0, 40}, {600, 16}},
         3600},
        {"duration 0: the first period only",
         onGun(2, {{0, 40}, {600, 16}}),
         nullptr,
         R"({"evseId":2,"duration":0,"chargingRateUnit":"A"})",
         "Accepted",
         {{0, 40}},
         0},
        {"duration above a day: one day",
         onGun(2, {{0, 40}, {600, 16}}),
         nullptr,
         R"({"evseId":2,"duration":90000,"chargingRateUnit":"A"})",
         "Accepted",
         {{0, 40}, {600, 16}},
         86400},
        {"50 steps: the first 40 and the duration they cover", onGun(2, steps(50, 60)), nullptr,
         R"({"evseId":2,"duration":86400,"chargingRateUnit":"A"})", "Accepted", steps(40, 60), 40 * 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        clearAll();
        if (c.prepare)
            c.prepare();
        if (!c.profileRequest.isEmpty()) {
            ASSERT_EQ(status("SetChargingProfile", c.profileRequest), "Accepted");
        }
        // Separates the request from the store before it. A table built when the profile was
        // stored would start about five seconds too early and miss the lower bound on
        // scheduleStart below.
        clock.advanceMs(5000);
        const qint64 before = tcu::nowSecs();
        QString why;
        const QJsonObject r = call("GetCompositeSchedule", c.request, &why);
        const qint64 after = tcu::nowSecs();
        // A Rejected answer still holds a status, so an empty object means that the call itself
        // failed, and why says how.
        ASSERT_FALSE(r.isEmpty()) << why.toStdString();
        EXPECT_EQ(r.value("status").toString(), QLatin1String(c.status));
        const QJsonObject s = r.value("schedule").toObject();
        if (QLatin1String(c.status) != QLatin1String("Accepted")) {
            EXPECT_TRUE(s.isEmpty());
            continue;
        }
        Periods got;
        // Limits arrive as JSON numbers that may have a fraction. They are rounded so that the
        // list can be compared exactly with the whole numbers of the case.
        for (const QJsonValue v : s.value("chargingSchedulePeriod").toArray())
            got.push_back({v.toObject().value("startPeriod").toInt(), qRound(v.toObject().value("limit").toDouble())});
        EXPECT_EQ(got, c.periods);
        EXPECT_EQ(s.value("duration").toInt(), c.duration);
        const qint64 start = QDateTime::fromString(s.value("scheduleStart").toString(), Qt::ISODate).toSecsSinceEpoch();
        // A range and not one value, because the second may change between the two clock readings
        // around the call.
        EXPECT_GE(start, before - 1);
        EXPECT_LE(start, after - 1) << "one second before the request";
    }

    // a profile that starts later, its start given as a UTC text with an offset
    clearAll();
    const qint64 begins = tcu::nowSecs() + 600;
    // The instant is written in local time at +01:00, so 12:10 UTC reads 13:10+01:00. If the
    // offset were ignored, the start would be 600 + 3600 = 4200 seconds away, outside the 3600
    // asked for, and the step would be missing.
    const QByteArray startText =
        QDateTime::fromSecsSinceEpoch(begins, Qt::OffsetFromUTC, 3600).toString(Qt::ISODate).toUtf8();
    ASSERT_EQ(status("SetChargingProfile",
                     setRequest(2, profile(70, "TxDefaultProfile", 0,
                                           schedule(1, "A", {{0, 40}}, ",\"startSchedule\":\"" + startText + "\"")))),
              "Accepted")
        << startText.constData();
    const QJsonObject s = call("GetCompositeSchedule", R"({"evseId":2,"duration":3600,"chargingRateUnit":"A"})")
                              .value("schedule")
                              .toObject();
    const qint64 start = QDateTime::fromString(s.value("scheduleStart").toString(), Qt::ISODate).toSecsSinceEpoch();
    Periods got;
    for (const QJsonValue v : s.value("chargingSchedulePeriod").toArray())
        got.push_back({v.toObject().value("startPeriod").toInt(), qRound(v.toObject().value("limit").toDouble())});
    // Before the start the gun's default of 200 A applies. The step is counted from scheduleStart,
    // which lies before the request, so its offset is worked out from the answer and not fixed at
    // 600.
    EXPECT_EQ(got, (Periods{{0, 200}, {int(begins - start), 40}}));
    expectNoComplaints();
}

TEST_F(ChargingProfileLink, StationMaximumOnEvse0CapsThePileAndEachGunAtItsOwnLimit)
{
    // Two guns, both charging: 20 A for the station is 20 A on every slot, never 20 A per gun.
    for (int g = 1; g <= 2; ++g)
        chargeThread(0, g)->setWorkStatus(WORK_CHARGING);
    ASSERT_EQ(status("SetChargingProfile",
                     setRequest(0, profile(80, "ChargingStationMaxProfile", 0, schedule(1, "A", {{0, 20}})))),
              "Accepted");
    const uint32_t now = uint32_t(tcu::nowSecs());
    // Slot 0 is the pile itself and is checked like the guns. Each table is rebuilt with the same
    // now that Smart_Limit_Step then uses, so the step reads the table at its first entry.
    for (int g = 0; g <= 2; ++g) {
        chargeThread(0, g)->Smat_charege_add_Table(now, 0);
        EXPECT_FLOAT_EQ(limitNow(g), 20.0f) << "slot " << g;
        chargeThread(0, g)->Smart_Limit_Step(now);
        // currentLimit is in tenths of an ampere, so 20 A is 200.
        EXPECT_EQ(g_SYS_smart_Charge_Data[0].currentLimit[g].load(), 200) << "slot " << g;
    }
    const QJsonObject s = call("GetCompositeSchedule", R"({"evseId":0,"duration":600,"chargingRateUnit":"A"})")
                              .value("schedule")
                              .toObject();
    Periods got;
    for (const QJsonValue v : s.value("chargingSchedulePeriod").toArray())
        got.push_back({v.toObject().value("startPeriod").toInt(), qRound(v.toObject().value("limit").toDouble())});
    EXPECT_EQ(got, (Periods{{0, 20}}));
    // currentLimit lies in global data that the TearDown above does not reset, so the limit would
    // otherwise stay in place after this test.
    for (int g = 0; g <= 2; ++g)
        g_SYS_smart_Charge_Data[0].currentLimit[g].store(0);
    expectNoComplaints();
}

TEST_F(ChargingProfileLink, GetChargingProfilesAnswersThenReportsEachStoredProfile)
{
    // Starts with a comma because schedule() places it straight after the unit. The reports are
    // later checked for not repeating it.
    const QByteArray tariff =
        R"(,"salesTariff":{"id":5,"salesTariffDescription":"night","numEPriceLevels":2,"salesTariffEntry":[{"relativeTimeInterval":{"start":0},"ePriceLevel":1}]})";
    ASSERT_EQ(
        status("SetChargingProfile", setRequest(0, profile(51, "TxDefaultProfile", 0, schedule(1, "A", {{0, 30}})))),
        "Accepted");
    ASSERT_EQ(
        status("SetChargingProfile", setRequest(1, profile(52, "TxDefaultProfile", 2, schedule(1, "A", {{0, 20}})))),
        "Accepted");
    // Same id as the store before, but for the other EVSE. It must not replace the first one: a
    // later case expects a report for each.
    ASSERT_EQ(
        status("SetChargingProfile", setRequest(2, profile(52, "TxDefaultProfile", 2, schedule(1, "A", {{0, 20}})))),
        "Accepted");
    ASSERT_EQ(status("SetChargingProfile",
                     setRequest(1, profile(53, "TxDefaultProfile", 3, schedule(1, "A", {{0, 16}}, tariff)))),
              "Accepted");

    // Holds the ids 1000 to 1249, none of which is stored, so only the 51 put in later can match.
    // The closing bracket is left for idsWith51At to add.
    QByteArray ids250 = "[";
    for (int i = 0; i < 250; ++i)
        ids250 += (i ? "," : "") + QByteArray::number(1000 + i);
    // index counts from 0, so 199 replaces id 1199, the 200th. The search text includes the commas
    // on both sides, so the first and the last id cannot be replaced this way.
    const auto idsWith51At = [&](int index) {
        QByteArray list = ids250;
        const QByteArray slot = QByteArray::number(1000 + index);
        return list.replace("," + slot + ",", ",51,") + "]";
    };
    struct Report {
        int evse;
        int id;
        // True when another report for the same request follows. Profile 52 on two EVSEs gives
        // true for EVSE 1 and false for EVSE 2.
        bool tbc;
    };
    struct Case {
        const char *name;
        QByteArray request;
        const char *status;
        std::vector<Report> reports;
    };
    // Profile 51 is stored three times but reported once, for EVSE 0; its copies stay hidden even
    // when EVSE 2 is asked for, where only 52 is expected. A source filter of SO must not match
    // CSO merely because the text contains it.
    const Case cases[] = {
        {"nothing matches", R"({"requestId":1,"chargingProfile":{"chargingProfileId":[99]}})", "NoProfiles", {}},
        {"the station-wide default once, for EVSE 0",
         R"({"requestId":2,"chargingProfile":{"chargingProfileId":[51]}})",
         "Accepted",
         {{0, 51, false}}},
        {"one profile on two EVSEs",
         R"({"requestId":3,"chargingProfile":{"chargingProfileId":[52]}})",
         "Accepted",
         {{1, 52, true}, {2, 52, false}}},
        {"by EVSE", R"({"requestId":4,"evseId":2,"chargingProfile":{}})", "Accepted", {{2, 52, false}}},
        {"CSO is CSO, not SO",
         R"({"requestId":5,"chargingProfile":{"chargingProfileId":[51],"chargingLimitSource":["CSO"]}})",
         "Accepted",
         {{0, 51, false}}},
        {"SO finds no profile the central system set",
         R"({"requestId":6,"chargingProfile":{"chargingProfileId":[51],"chargingLimitSource":["SO"]}})",
         "NoProfiles",
         {}},
        {"the 200th id is used",
         "{\"requestId\":7,\"chargingProfile\":{\"chargingProfileId\":" + idsWith51At(199) + "}}",
         "Accepted",
         {{0, 51, false}}},
        {"the 201st id is not",
         "{\"requestId\":8,\"chargingProfile\":{\"chargingProfileId\":" + idsWith51At(200) + "}}",
         "NoProfiles",
         {}},
        {"by purpose and stack level, with a stored sales tariff",
         R"({"requestId":9,"chargingProfile":{"chargingProfilePurpose":"TxDefaultProfile","stackLevel":3}})",
         "Accepted",
         {{1, 53, false}}},
    };
    int total = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int from = strict.lineCount();
        const int requestId = QJsonDocument::fromJson(c.request).object().value("requestId").toInt();
        EXPECT_EQ(status("GetChargingProfiles", c.request), QLatin1String(c.status));
        total += int(c.reports.size());
        // For a case without reports this is true at once. A report that came later would still be
        // caught by the total at the end.
        ASSERT_TRUE(waitUntil(
            [&] { return strict.calls("ReportChargingProfiles", from).size() >= int(c.reports.size()); }, 10000));
        const QList<QJsonObject> got = strict.calls("ReportChargingProfiles", from);
        ASSERT_EQ(got.size(), int(c.reports.size()));
        for (int i = 0; i < got.size(); ++i) {
            const QJsonObject &r = got.at(i);
            EXPECT_EQ(r.value("requestId").toInt(), requestId);
            EXPECT_EQ(r.value("evseId").toInt(), c.reports[size_t(i)].evse);
            EXPECT_EQ(r.value("chargingLimitSource").toString(), "CSO");
            // Only the presence of tbc is compared, so the last report must leave the key out and
            // not send it as false.
            EXPECT_EQ(r.contains("tbc"), c.reports[size_t(i)].tbc) << i;
            const QJsonObject p = r.value("chargingProfile").toArray().at(0).toObject();
            EXPECT_EQ(p.value("id").toInt(), c.reports[size_t(i)].id);
            const QJsonObject s = p.value("chargingSchedule").toArray().at(0).toObject();
            EXPECT_FALSE(s.contains("salesTariff"));
            EXPECT_FALSE(s.contains("duration")) << "not stored";
            EXPECT_EQ(s.value("chargingSchedulePeriod").toArray().size(), 1);
        }
        if (c.reports.empty())
            continue;
        // the answer reaches the central system before the first report
        int answerAt = -1, reportAt = -1, i = from;
        // Finds the first answer and the first report among the incoming messages. The positions
        // matter only relative to each other, which is why outgoing events can be counted too.
        for (const QJsonObject &e : strict.events(from)) {
            const QString data = e.value("data").toString();
            if (e.value("event").toString() == "in") {
                if (answerAt < 0 && data.startsWith("[3,"))
                    answerAt = i;
                if (reportAt < 0 && data.contains("\"ReportChargingProfiles\""))
                    reportAt = i;
            }
            ++i;
        }
        // Needed before the comparison, as an answer that was never found would leave -1, which is
        // less than any report position.
        EXPECT_GE(answerAt, 0);
        EXPECT_LT(answerAt, reportAt);
    }
    // nothing further was reported, nothing is left to report
    EXPECT_TRUE(waitUntil([&] { return ocpp201profiles::reportQueueSize(0) == 0; }));
    // Counts over the whole transcript, not from a starting line. The cases add up to 7, so a late
    // or doubled report from any of them shows here.
    EXPECT_EQ(strict.calls("ReportChargingProfiles").size(), total);
    expectNoComplaints();
}
