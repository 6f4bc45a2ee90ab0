// DataTransfer against the strict central system: the QR-code text of vendor
// "QZV", the customer SOC-strategy schedule of the station's own vendor with
// its generated profiles, limit tables and SOC slots, and the station's own
// DataTransfer CALLs, whose answers are dropped.
#include "RemoteFixture.h"

#include "CDb.h"
#include "CIniRW.h"
#include "COcpp16Util.h"
#include "Ocpp16DataTransfer.h"
#include "gun/Charge_RunStopThread.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/Clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

// A whole number of days, so a time modulo 86400 is the second of the station's day. The profile
// check below uses this to recognise midnight as 0.
constexpr qint64 kDayStart = 19787LL * 86400; // 2024-03-05T00:00:00, station time
// In watts, while the parameters take kilowatts, so SetUp divides by 1000. Pile and gun differ,
// which lets a test tell from a period's limit which of the two full powers was filled in.
constexpr int kPileFullW = 240000;
constexpr int kGunFullW = 120000;

using Periods = std::vector<std::pair<int, int>>; // startPeriod, limit in W

// Text that is not a JSON array gives an empty array. Reading an element of that gives an
// undefined value, so callers can inspect any line of the peer without checking it first.
QJsonArray jsonArray(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).array(); }

// Fixture for a station whose parameters, guns, time zone and clock are fixed before it logs in.
// Requests go out through transfer(), or through rawTransfer() when they break the schema. Results
// are checked in two ways: rows(), stored() and snapshot() read the database file directly, while
// storedIds() goes through the station's own CDb. The parameter records are globals shared with
// other tests, so they are saved in SetUp and put back in TearDown.
class DataTransfer : public RemoteFixture {
protected:
    // The order matters: the globals are saved before anything changes them, and the login comes
    // last so that the station starts with the parameters, file and clock set here. A test that
    // needs another value changes the global afterwards, while the station is running.
    void SetUp() override
    {
        RemoteFixture::SetUp();
        savedPile = g_SYS_pileparam[0];
        for (int g = 1; g <= 2; ++g)
            savedGuns[g] = g_SYS_QunPARAM[gunIndex(0, g)];
        // qgetenv() returns an empty array both for an unset variable and for an empty one, so
        // whether TZ existed is kept separately for TearDown.
        hadTz = qEnvironmentVariableIsSet("TZ");
        previousTz = qgetenv("TZ");
        qputenv("TZ", "UTC"); // the board's clock runs on station time without zone
        tzset();

        CDb::initocppProfileDb();
        _SYS_pile_PARAM &p = g_SYS_pileparam[0];
        p.pile_Max_PW = kPileFullW / 1000;
        // Comes back as maxBattery in the schedule that the station reports when none is stored.
        p.soc_strategy_value = 90;
        // In this mode a gun shows the text followed by the pile code and its own number.
        // QrCodeReadAndSet switches to mode 1, where the text is shown as it is.
        p.QRCodeMode = 0;
        setPileText(0, &_SYS_pile_PARAM::pileCode, "P1");
        setPileText(0, &_SYS_pile_PARAM::qrCode, "ABC");
        for (int g = 1; g <= 2; ++g)
            g_SYS_QunPARAM[gunIndex(0, g)].Gun_Max_PW = kGunFullW / 1000;
        // The file repeats the pile code and QR text set above. The qrCode key has to exist in it,
        // because setting the text rewrites that single key and is refused when the key is absent.
        ASSERT_TRUE(tree->writeFile("../setting/sys_param_DC.ini", "[SYS]\npileCode=P1\nqrCode=ABC\n"));
        // a little after the station's midnight: the day's 08:00 lies ahead in every limit table
        fakeClock.setNowSecs(kDayStart + 60);
        // Read from the running parameters and not written out here, so the schedule tests address
        // the station by whatever vendor name it was set up with.
        vendor = QString::fromUtf8(pileText(0, &_SYS_pile_PARAM::chargePointVendor));
        startLoggedIn();
    }

    // The base class is taken down before the globals go back to their saved values. The handlers
    // are set on the class and not on one thread object, so without the reset they would carry
    // over into the next test.
    void TearDown() override
    {
        RemoteFixture::TearDown();
        COcpp16PlatFormReadThread::setRequestHandler(OCPP16_DataTransfer, nullptr);
        COcpp16PlatFormReadThread::setAnswerHandler(OCPP16_DataTransfer, nullptr);
        g_SYS_pileparam[0] = savedPile;
        for (int g = 1; g <= 2; ++g)
            g_SYS_QunPARAM[gunIndex(0, g)] = savedGuns[g];
        if (hadTz)
            qputenv("TZ", previousTz);
        else
            qunsetenv("TZ");
        tzset();
    }

    // Sends all three members, so an empty data string goes out as "" and is not left out.
    // Requests that need a member absent use call() directly.
    QJsonObject transfer(const QString &vendorId, const QString &messageId, const QString &data)
    {
        return call(QStringLiteral("DataTransfer"),
                    QJsonObject{{"vendorId", vendorId}, {"messageId", messageId}, {"data", data}});
    }
    // An answer without a result, such as an error, gives an empty object, on which
    // contains("data") is false.
    static QJsonObject result(const QJsonObject &answer) { return answer.value("result").toObject(); }

    // A request the strict central system would not send: written as it
    // stands; the station's answer frame.
    QJsonArray rawTransfer(const QString &id, const QByteArray &payload)
    {
        // The frame is joined as text so that the payload can be anything, even with wrong types
        // or missing members. The id is not escaped and has to consist of plain characters.
        const QByteArray text = "[2,\"" + id.toUtf8() + "\",\"DataTransfer\"," + payload + "]";
        const int from = peer.lineCount();
        script(QJsonDocument(QJsonObject{{"cmd", "raw"}, {"text", QString::fromUtf8(text)}})
                   .toJson(QJsonDocument::Compact));
        QJsonArray answer;
        // A function that returns a value cannot use ASSERT_TRUE, so after a time-out it goes on
        // and returns an empty array. The caller's check of the frame type then fails as well,
        // because the type reads as 0.
        EXPECT_TRUE(waitUntil([&] {
            const QList<QByteArray> all = peer.lines();
            for (int i = from; i < all.size(); ++i) {
                const QJsonObject o = QJsonDocument::fromJson(all.at(i)).object();
                const QJsonArray a = jsonArray(o.value("data").toString());
                // Element 1 is the id in results and in errors alike, so either kind of answer
                // ends the wait.
                if (o.value("event").toString() == QLatin1String("in") && a.at(1).toString() == id) {
                    answer = a;
                    return true;
                }
            }
            return false;
        })) << "no answer to "
            << text.constData();
        return answer;
    }

    // Rows of the profile database, read on a connection of the test's own.
    QList<QVariantList> rows(const QString &sql, const QVariantList &values = {})
    {
        // Runs any single statement, not just queries: FailedStoreChangesNothing also creates and
        // drops a trigger with it. A statement that fails is reported as a test failure and gives
        // no rows.
        QList<QVariantList> out;
        const QString name = QStringLiteral("datatransfer-test");
        {
            // The database object and the query live in this inner block because Qt wants them
            // gone before removeDatabase(); otherwise it warns that the connection is still in
            // use. The name is free again afterwards, so the next call can reuse it.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(tree->path(QStringLiteral("../db/chargingProfile.db")));
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            q.prepare(sql);
            for (const QVariant &v : values)
                q.addBindValue(v);
            if (!q.exec())
                ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
            while (q.next()) {
                QVariantList r;
                for (int i = 0; i < q.record().count(); ++i)
                    r << q.value(i);
                out << r;
            }
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return out;
    }

    // Periods of a connector's stored profile, in the order they were stored.
    Periods stored(int connector)
    {
        // Sorting by rowid gives the order of insertion, so the comparisons also prove that the
        // station stores periods by rising start. The limit is read as text through float, which
        // holds whole watts such as 240000 exactly.
        Periods out;
        for (const QVariantList &r : rows(QStringLiteral("SELECT startPeriod, limits FROM charging_profile WHERE "
                                                         "dc_ac_type = 0 AND connectorNo = ? ORDER BY rowid"),
                                          {connector}))
            out.emplace_back(r[0].toInt(), int(r[1].toString().toFloat()));
        return out;
    }

    // Everything a set may change in the database, for "nothing changed".
    QList<QVariantList> snapshot()
    {
        // Both halves of a UNION need the same number of columns, so the plan rows are filled up
        // with a NULL to seven. The sort makes two snapshots comparable whatever order the rows
        // were stored in.
        return rows(QStringLiteral("SELECT 'plan', chargingProfileId, maxPowerW, startDateTime, duration, maxBattery, "
                                   "NULL FROM charging_QOR_profile UNION ALL SELECT 'profile', connectorNo, "
                                   "chargingProfileId, chargingProfilePurpose, startPeriod, limits, startSchedule "
                                   "FROM charging_profile ORDER BY 1, 2, 3, 4, 5"));
    }

    // Reads through the same CDb call that the station has for its plan, so it checks what the
    // station would see, including the order of the entries.
    std::vector<int> storedIds()
    {
        QList<_OCPP16_DATA_06Data_mID04> entries;
        CDb::get_OCPPProfileQOR_Data(entries);
        std::vector<int> ids;
        for (const auto &e : entries)
            ids.push_back(e.chargingProfileId);
        return ids;
    }

    QString vendor;
    _SYS_pile_PARAM savedPile;
    // Indexed by gun number, as in the loops that fill and restore it.
    _SYS_Qun_PARAM savedGuns[3];
    bool hadTz = false;
    QByteArray previousTz;
};

} // namespace

// The steps build on one another: "ABC" and "OLD" are the starting state that the refused requests
// must leave alone, and the later parts change the text, the mode and finally the file.
TEST_F(DataTransfer, QrCodeReadAndSet)
{
    for (int g = 1; g <= 2; ++g)
        gunThreads[g]->setQrCode("OLD");
    // The text lives in several places: the pile parameter, the display text of both guns and the
    // key in the file. A refused request must leave them all as they were, so a partly applied one
    // is caught too.
    auto expectUnchanged = [&](const char *what) {
        EXPECT_EQ(pileText(0, &_SYS_pile_PARAM::qrCode), QByteArray("ABC")) << what;
        EXPECT_EQ(gunThreads[1]->qrCode(), QByteArray("OLD")) << what;
        EXPECT_EQ(gunThreads[2]->qrCode(), QByteArray("OLD")) << what;
        QVariant v;
        EXPECT_TRUE(CIniRW().IniFileRead(SYS_PARAM_DC_FILE, "SYS", "qrCode", &v)) << what;
        EXPECT_EQ(v.toString(), QStringLiteral("ABC")) << what;
    };

    QJsonObject a = transfer("QZV", "getQrCode", "");
    EXPECT_EQ(status(a), "Accepted");
    EXPECT_EQ(result(a).value("data").toString(), "ABC");

    // With this option the answer stays Accepted and still has a data member, but an empty one.
    // The schedule requests further down behave the other way round: there the option is what
    // fills data.
    g_SYS_pileparam[0].use_shelf = 1;
    a = transfer("QZV", "getQrCode", "");
    EXPECT_EQ(status(a), "Accepted");
    EXPECT_TRUE(result(a).contains("data"));
    EXPECT_EQ(result(a).value("data").toString(), "") << "the customer option hides the QR text";
    g_SYS_pileparam[0].use_shelf = 0;

    // refused requests change nothing
    const struct {
        const char *what;
        QJsonObject params;
    } refused[] = {
        {"vendor in lower case", {{"vendorId", "qzv"}, {"messageId", "getQrCode"}}},
        {"vendor in lower case, set", {{"vendorId", "qzv"}, {"messageId", "setQRCode"}, {"data", "X"}}},
        {"only a vendorId", {{"vendorId", "QZV"}}},
        {"empty messageId", {{"vendorId", "QZV"}, {"messageId", ""}, {"data", "X"}}},
        {"unknown messageId", {{"vendorId", "QZV"}, {"messageId", "getPrice"}, {"data", "X"}}},
        {"another vendor", {{"vendorId", "OtherVendor"}, {"messageId", "setQRCode"}, {"data", "X"}}},
        {"a line feed", {{"vendorId", "QZV"}, {"messageId", "setQRCode"}, {"data", "QR\nX"}}},
        {"a tab", {{"vendorId", "QZV"}, {"messageId", "setQRCode"}, {"data", "QR\tX"}}},
        {"600 characters", {{"vendorId", "QZV"}, {"messageId", "setQRCode"}, {"data", QString(600, 'q')}}},
        {"512 bytes", {{"vendorId", "QZV"}, {"messageId", "setQRCode"}, {"data", QString(256, QChar(0xE9))}}},
    };
    // Checked after each request, so a failure names the one that changed something. The length
    // limit counts UTF-8 bytes and not characters: 256 times a two-byte letter is 512 bytes and
    // refused, though it is well below 512 characters. The counterpart with 511 bytes is accepted
    // further down.
    for (const auto &c : refused) {
        EXPECT_EQ(status(call("DataTransfer", c.params)), "Rejected") << c.what;
        expectUnchanged(c.what);
    }

    // any messageId holding setQRCode, in any letter case
    a = transfer("QZV", "xxsetqrcodexx", "QR1");
    EXPECT_EQ(status(a), "Accepted");
    EXPECT_FALSE(result(a).contains("data"));
    // Mode 0 joins the text, the pile code, a dash and the gun number in two digits: "QR1" with
    // "P1" gives "QR1P1-01" for gun 1. The pile parameter keeps the bare "QR1", which is also what
    // a later read returns.
    EXPECT_EQ(gunThreads[1]->qrCode(), QByteArray("QR1P1-01"));
    EXPECT_EQ(gunThreads[2]->qrCode(), QByteArray("QR1P1-02"));
    EXPECT_EQ(pileText(0, &_SYS_pile_PARAM::qrCode), QByteArray("QR1"));
    EXPECT_EQ(result(transfer("QZV", "getQrCode", "")).value("data").toString(), "QR1");

    g_SYS_pileparam[0].QRCodeMode = 1;
    // The comma, semicolon, equals signs and quotes have a meaning in INI text, so this value also
    // tests that writing and reading the file keeps them. It comes to 474 bytes, below the limit.
    const QString url = QStringLiteral("https://pay.example/q?a=1,b=2;c=\"%1\"").arg(QString(440, 'x'));
    ASSERT_LT(url.toUtf8().size(), 511);
    EXPECT_EQ(status(transfer("QZV", "setQRCode", url)), "Accepted");
    EXPECT_EQ(gunThreads[1]->qrCode(), url.toUtf8());
    EXPECT_EQ(gunThreads[2]->qrCode(), url.toUtf8());
    const QString full = QString(255, QChar(0xE9)) + 'x'; // 511 bytes: fits whole
    EXPECT_EQ(status(transfer("QZV", "setQRCode", full)), "Accepted");
    EXPECT_EQ(gunThreads[2]->qrCode(), full.toUtf8());
    // Puts the URL back as the stored text, since the reload below is compared with it and not
    // with the 511-byte text.
    EXPECT_EQ(status(transfer("QZV", "setQRCode", url)), "Accepted");

    // the file holds the key, and a reload of the file gives the text back
    const _SYS_pile_PARAM running = g_SYS_pileparam[0];
    // Plants a different value in memory, so that finding the URL afterwards proves it came from
    // the file.
    setPileText(0, &_SYS_pile_PARAM::qrCode, "stale");
    // Without a section, a key or a place for the result, the read fills the pile parameters from
    // the whole file. That is why the running record was copied first.
    ASSERT_TRUE(CIniRW().IniFileRead(SYS_PARAM_DC_FILE, QString(), QString(), nullptr));
    EXPECT_EQ(pileText(0, &_SYS_pile_PARAM::qrCode), url.toUtf8());
    g_SYS_pileparam[0] = running; // the rest of the small file is defaults

    // a file without the key: the single-key write fails and nothing changes
    setPileText(0, &_SYS_pile_PARAM::qrCode, "ABC");
    for (int g = 1; g <= 2; ++g)
        gunThreads[g]->setQrCode("OLD");
    // The new file keeps the section and the pile code but lacks the qrCode key. The set has to
    // fail before it reaches the parameter or the guns, and it must not add the key.
    ASSERT_TRUE(tree->writeFile("../setting/sys_param_DC.ini", "[SYS]\npileCode=P1\n"));
    EXPECT_EQ(status(transfer("QZV", "setQRCode", "QR2")), "Rejected");
    EXPECT_EQ(pileText(0, &_SYS_pile_PARAM::qrCode), QByteArray("ABC"));
    EXPECT_EQ(gunThreads[1]->qrCode(), QByteArray("OLD"));
    EXPECT_EQ(gunThreads[2]->qrCode(), QByteArray("OLD"));
    EXPECT_FALSE(tree->readFile("../setting/sys_param_DC.ini").contains("QR2"));
    expectAllValid();
}

// These requests fail on their form, so they get an error frame and not a result with the status
// Rejected. They go through rawTransfer() because the strict central system would not send them.
TEST_F(DataTransfer, RequestsOutsideTheSchemaGetCallErrors)
{
    // A missing vendorId is reported as an occurrence error, and a number or an object in place of
    // a string as a type error. The single "r" in the first code is OCPP 1.6's own spelling and
    // has to stay.
    const struct {
        const char *id;
        const char *payload;
        const char *code;
    } cases[] = {
        {"d1", R"({"data":"x"})", "OccurenceConstraintViolation"},
        {"d2", R"({"messageId":"getQrCode"})", "OccurenceConstraintViolation"},
        {"d3", R"({"vendorId":7,"messageId":"getQrCode"})", "TypeConstraintViolation"},
        {"d4", R"({"vendorId":"QZV","messageId":"setQRCode","data":{"qr":"x"}})", "TypeConstraintViolation"},
    };
    for (const auto &c : cases) {
        const QJsonArray answer = rawTransfer(c.id, c.payload);
        // An error frame is [4, id, code, description, details], so element 0 is the type and
        // element 2 the code.
        EXPECT_EQ(answer.at(0).toInt(), 4) << c.payload;
        EXPECT_EQ(answer.at(2).toString(), c.code) << c.payload;
    }
    // The last case asks for setQRCode with an object as its data; the text must not have changed.
    EXPECT_EQ(pileText(0, &_SYS_pile_PARAM::qrCode), QByteArray("ABC"));
}

// Follows one slot through everything that a schedule set feeds: the stored periods, the profile
// headers, the power tables of the guns and the SOC slots of the threads.
TEST_F(DataTransfer, ScheduleSetBuildsProfilesTablesAndSocSlots)
{
    const QJsonObject a = transfer(vendor, "setChargingProfiles",
                                   R"([{"chargingProfileId":1,"maxPowerW":60000,"startDateTime":"08:00:00",)"
                                   R"("duration":3600,"maxBattery":90}])");
    ASSERT_EQ(status(a), "Accepted");
    EXPECT_FALSE(result(a).contains("data"));
    // 08:00:00 is second 28800, and 3600 seconds later is 32400. From there a spare period returns
    // to full power, which is 240000 W for connector 0 and 120000 W for the guns.
    EXPECT_EQ(stored(0), (Periods{{28800, 60000}, {32400, kPileFullW}}));
    EXPECT_EQ(stored(1), (Periods{{28800, 60000}, {32400, kGunFullW}}));
    EXPECT_EQ(stored(2), (Periods{{28800, 60000}, {32400, kGunFullW}}));
    // three daily profiles starting at the station's midnight
    const QList<QVariantList> profiles =
        rows("SELECT DISTINCT connectorNo, chargingProfileId, chargingProfilePurpose, stackLevel, chargingProfileKind, "
             "recurrencyKind, chargingRateUnit, startSchedule % 86400 FROM charging_profile ORDER BY connectorNo");
    // DISTINCT folds the periods of a profile into one row, so three rows also mean that the
    // periods of a connector agree on every column selected here.
    ASSERT_EQ(profiles.size(), 3);
    // Connectors 0, 1 and 2 get the profile ids 1, 2 and 3. Connector 0 has purpose 1 and the guns
    // have purpose 2; the other columns are the same for the three. The last 0 is the start time
    // modulo one day, which is midnight.
    for (int c = 0; c <= 2; ++c)
        EXPECT_EQ(profiles[c], (QVariantList{c, c + 1, c == 0 ? 1 : 2, 0, 2, 1, 1, 0})) << "connector " << c;

    // the guns' power tables: 60 kW from 08:00:00, full power from 09:00:00
    for (int g = 1; g <= 2; ++g) {
        const auto table = gunThreads[g]->copyLimitTable(RATE_UNIT_W);
        // The table does not begin at midnight but at the second it was built, so an index is the
        // second of the day minus first. For a table built at second 60, 08:00:00 is entry 28740.
        const qint64 first = qint64(table->startTime) - kDayStart;
        // Guards the lookups below: a table that began after second 28799 would give a negative
        // index.
        ASSERT_TRUE(first >= 0 && first < 28800) << "table built at second " << first;
        const auto at = [&](int second) { return table->limit[second - first]; };
        // Before the first slot a gun's table holds the pile's full power. After the slot the
        // spare period brings the gun's own.
        EXPECT_FLOAT_EQ(at(28799), float(kPileFullW)) << "gun " << g;
        EXPECT_FLOAT_EQ(at(28800), 60000.0f) << "gun " << g;
        EXPECT_FLOAT_EQ(at(32399), 60000.0f) << "gun " << g;
        EXPECT_FLOAT_EQ(at(32400), float(kGunFullW)) << "gun " << g;
    }
    // every charging thread's SOC slots: 90 % from 08:00:00 to 09:00:00
    for (int t = 0; t <= 2; ++t) {
        // The start of a slot belongs to it and its end does not: second 32399 still gives 90 and
        // second 32400 gives 0, the value outside any slot.
        EXPECT_EQ(gunThreads[t]->get_Qor_SOC_JudgeValue(28800), 90) << "thread " << t;
        EXPECT_EQ(gunThreads[t]->get_Qor_SOC_JudgeValue(32399), 90) << "thread " << t;
        EXPECT_EQ(gunThreads[t]->get_Qor_SOC_JudgeValue(32400), 0) << "thread " << t;
    }
    expectAllValid();
}

// The cases share one station and one database. An accepted set replaces the one before it, so the
// stored ids must be exactly those of the case; a refused set must leave the previous one
// standing.
TEST_F(DataTransfer, ScheduleSetCases)
{
    const int P = kPileFullW;
    const int G = kGunFullW;
    // The period lists of refused cases are empty and not compared. In the overlap with equal ids,
    // the slot from 28800 to 36000 is interrupted by the one from 32400 to 33000 and then resumes
    // at 50000 W. A value in maxConnectorPowerW replaces maxPowerW for that connector alone. A
    // slot that ends at 82800 + 3600 = 86400 still fits the day and needs no spare period, while
    // 84600 + 3600 = 88200 is refused.
    const struct {
        const char *what;
        const char *data;
        bool accepted;
        std::vector<int> ids; // stored entries by start
        Periods pile, gun1, gun2;
    } cases[] = {
        {"one slot",
         R"([{"chargingProfileId":1,"maxPowerW":60000,"startDateTime":"08:00:00","duration":3600,"maxBattery":90}])",
         true,
         {1},
         {{28800, 60000}, {32400, P}},
         {{28800, 60000}, {32400, G}},
         {{28800, 60000}, {32400, G}}},
        {"back to back: no spare period between",
         R"([{"chargingProfileId":2,"maxPowerW":40000,"maxConnectorPowerW":{"2":30000},"startDateTime":"09:00:00","duration":3600},)"
         R"({"chargingProfileId":1,"maxPowerW":50000,"startDateTime":"08:00:00","duration":3600}])",
         true,
         {1, 2},
         {{28800, 50000}, {32400, 40000}, {36000, P}},
         {{28800, 50000}, {32400, 40000}, {36000, G}},
         {{28800, 50000}, {32400, 30000}, {36000, G}}},
        {"different ids overlap",
         R"([{"chargingProfileId":1,"maxPowerW":50000,"startDateTime":"08:00:00","duration":7200},)"
         R"({"chargingProfileId":2,"maxPowerW":40000,"startDateTime":"09:00:00","duration":600}])",
         false,
         {},
         {},
         {},
         {}},
        {"different ids overlap, the later slot first",
         R"([{"chargingProfileId":2,"maxPowerW":40000,"startDateTime":"09:00:00","duration":600},)"
         R"({"chargingProfileId":1,"maxPowerW":50000,"startDateTime":"08:00:00","duration":7200}])",
         false,
         {},
         {},
         {},
         {}},
        {"equal ids overlap: the later start holds while it runs",
         R"([{"chargingProfileId":3,"maxPowerW":40000,"startDateTime":"09:00:00","duration":600},)"
         R"({"chargingProfileId":3,"maxPowerW":50000,"startDateTime":"08:00:00","duration":7200}])",
         true,
         {3, 3},
         {{28800, 50000}, {32400, 40000}, {33000, 50000}, {36000, P}},
         {{28800, 50000}, {32400, 40000}, {33000, 50000}, {36000, G}},
         {{28800, 50000}, {32400, 40000}, {33000, 50000}, {36000, G}}},
        {"past midnight",
         R"([{"chargingProfileId":1,"maxPowerW":50000,"startDateTime":"23:30:00","duration":3600}])",
         false,
         {},
         {},
         {},
         {}},
        {"up to midnight: no spare period",
         R"([{"chargingProfileId":1,"maxPowerW":50000,"startDateTime":"23:00:00","duration":3600}])",
         true,
         {1},
         {{82800, 50000}},
         {{82800, 50000}},
         {{82800, 50000}}},
        {"two-part start reads 0",
         R"([{"chargingProfileId":1,"maxPowerW":60000,"startDateTime":"08:00","duration":3600}])",
         true,
         {1},
         {{0, 60000}, {3600, P}},
         {{0, 60000}, {3600, G}},
         {{0, 60000}, {3600, G}}},
        {"no start: from midnight, as its SOC slot",
         R"([{"chargingProfileId":1,"maxPowerW":60000,"duration":3600,"maxBattery":80}])",
         true,
         {1},
         {{0, 60000}, {3600, P}},
         {{0, 60000}, {3600, G}},
         {{0, 60000}, {3600, G}}},
        {"zero duration, no whole id: dropped",
         R"([{"chargingProfileId":1,"maxPowerW":30000,"startDateTime":"06:00:00","duration":600},)"
         R"({"chargingProfileId":2,"maxPowerW":1,"startDateTime":"07:00:00","duration":0},)"
         R"({"maxPowerW":2,"startDateTime":"07:10:00","duration":60},)"
         R"({"chargingProfileId":2.5,"maxPowerW":3,"startDateTime":"07:20:00","duration":60},)"
         R"({"chargingProfileId":4,"maxPowerW":4,"startDateTime":"07:30:00","duration":-5},)"
         R"({"chargingProfileId":5,"maxPowerW":20000,"startDateTime":"08:00:00","duration":600}])",
         true,
         {1, 5},
         {{21600, 30000}, {22200, P}, {28800, 20000}, {29400, P}},
         {{21600, 30000}, {22200, G}, {28800, 20000}, {29400, G}},
         {{21600, 30000}, {22200, G}, {28800, 20000}, {29400, G}}},
        {"empty array", "[]", false, {}, {}, {}, {}},
        {"not an array", R"({"chargingProfileId":1,"duration":60})", false, {}, {}, {}, {}},
        {"not JSON", "08:00:00", false, {}, {}, {}, {}},
        {"no usable slot",
         R"([{"chargingProfileId":1,"startDateTime":"08:00:00","duration":0}])",
         false,
         {},
         {},
         {},
         {}},
        {"a start before midnight",
         R"([{"chargingProfileId":1,"maxPowerW":50000,"startDateTime":"-1:00:00","duration":600}])",
         false,
         {},
         {},
         {},
         {}},
    };
    for (const auto &c : cases) {
        // Taken anew for each case, since an accepted case before it has changed the database.
        const QList<QVariantList> before = snapshot();
        const QJsonObject a = transfer(vendor, "setChargingProfiles", QString::fromUtf8(c.data));
        EXPECT_EQ(status(a), c.accepted ? "Accepted" : "Rejected") << c.what;
        if (!c.accepted) {
            EXPECT_EQ(snapshot(), before) << c.what;
            continue;
        }
        EXPECT_EQ(storedIds(), c.ids) << c.what;
        EXPECT_EQ(stored(0), c.pile) << c.what;
        EXPECT_EQ(stored(1), c.gun1) << c.what;
        EXPECT_EQ(stored(2), c.gun2) << c.what;
    }
    expectAllValid();
}

TEST_F(DataTransfer, ScheduleOfSixtySlotsKeepsTheFirstFiftyAndReadsBack)
{
    // the first 50 in falling order of start; the last 10 run past midnight
    // and would refuse the request if they were read
    QJsonArray slots_;
    for (int k = 0; k < 60; ++k) {
        // Slot k = 0 starts at 49 * 1500 = 73500 and slot 49 at 0, so the request lists them from
        // latest to earliest. The last ten start at 84600 and would end at 88200, past 86400.
        const int start = k < 50 ? (49 - k) * 1500 : 84600;
        QJsonObject e{{"chargingProfileId", 100 + k},
                      {"maxPowerW", 1000 * (k + 1)},
                      {"startDateTime", QStringLiteral("%1:%2:%3")
                                            .arg(start / 3600, 2, 10, QChar('0'))
                                            .arg(start / 60 % 60, 2, 10, QChar('0'))
                                            .arg(start % 60, 2, 10, QChar('0'))},
                      {"duration", k < 50 ? 600 : 3600},
                      {"maxBattery", 80}};
        // One entry has its own limit for connector 2, to show that the member survives storing
        // and reading back and does not spread to other entries.
        if (k == 7)
            e.insert("maxConnectorPowerW", QJsonObject{{"2", 7000}});
        slots_.append(e);
    }
    const QByteArray data = QJsonDocument(slots_).toJson(QJsonDocument::Compact);
    // Makes sure that the request really is a long one, so that the test covers a data string of
    // more than 5000 bytes.
    ASSERT_GT(data.size(), 5000);
    ASSERT_EQ(status(transfer(vendor, "setChargingProfiles", QString::fromUtf8(data))), "Accepted");
    std::vector<int> want;
    // The plan is kept by rising start, so the ids come back in reverse of the order sent, from
    // 149 down to 100.
    for (int k = 49; k >= 0; --k)
        want.push_back(100 + k);
    EXPECT_EQ(storedIds(), want);
    // The slots last 600 of every 1500 seconds, so none touches the next and each is followed by
    // its own spare period: 50 * 2 = 100.
    EXPECT_EQ(stored(0).size(), 100u) << "a slot and a spare period each";

    // Needed for the read: without this option the answer is Accepted with empty data.
    g_SYS_pileparam[0].use_shelf = 1;
    const QJsonObject a = transfer(vendor, "getChargingProfiles", "");
    EXPECT_EQ(status(a), "Accepted");
    QJsonParseError err;
    // The schedule travels as JSON text inside a string member, so it has to be parsed a second
    // time.
    const QJsonDocument doc = QJsonDocument::fromJson(result(a).value("data").toString().toUtf8(), &err);
    ASSERT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString();
    const QJsonArray got = doc.array();
    ASSERT_EQ(got.size(), 50);
    for (int i = 0; i < 50; ++i) {
        const QJsonObject o = got.at(i).toObject();
        // Maps the position in the answer back to the slot that was sent. Position 0 is slot 49
        // with id 149 and 50000 W; slot 7, the one with the connector limit, is at position 42,
        // and slot 0 at position 49 starts at 73500, which is 20:25:00.
        const int k = 49 - i;
        EXPECT_EQ(o.value("chargingProfileId").toInt(), 100 + k);
        EXPECT_EQ(o.value("maxPowerW").toInt(), 1000 * (k + 1));
        EXPECT_EQ(o.value("duration").toInt(), 600);
        EXPECT_EQ(o.value("maxBattery").toInt(), 80);
        EXPECT_EQ(o.contains("maxConnectorPowerW"), k == 7);
    }
    EXPECT_EQ(got.at(42).toObject().value("maxConnectorPowerW").toObject(), (QJsonObject{{"2", 7000}}));
    EXPECT_EQ(got.at(0).toObject().value("startDateTime").toString(), "00:00:00");
    EXPECT_EQ(got.at(49).toObject().value("startDateTime").toString(), "20:25:00");
    expectAllValid();
}

TEST_F(DataTransfer, ScheduleGetWithNothingStored)
{
    QJsonObject a = transfer(vendor, "getChargingProfiles", "");
    EXPECT_EQ(status(a), "Accepted");
    EXPECT_TRUE(result(a).contains("data"));
    EXPECT_EQ(result(a).value("data").toString(), "") << "without the customer option the data stays empty";

    g_SYS_pileparam[0].use_shelf = 1;
    a = transfer(vendor, "getChargingProfiles", "");
    EXPECT_EQ(status(a), "Accepted");
    // With no plan stored the station reports one entry for the whole day, made from the pile's
    // full power and its soc_strategy_value of 90. The comparison is on the text, so the order of
    // the members and the lack of spaces are fixed too.
    EXPECT_EQ(result(a).value("data").toString(),
              R"([{"chargingProfileId":1,"maxPowerW":240000,"startDateTime":"00:00:00","duration":86400,)"
              R"("maxBattery":90}])");
    EXPECT_EQ(status(transfer(vendor.toLower() + "x", "getChargingProfiles", "")), "Rejected");
    EXPECT_EQ(status(transfer(vendor, "getPrices", "")), "Rejected");
    expectAllValid();
}

// A set writes to several tables and then rebuilds data in memory. This test makes one of the last
// inserts fail and expects the earlier writes to be undone and the rebuild not to happen.
TEST_F(DataTransfer, FailedStoreChangesNothing)
{
    ASSERT_EQ(status(transfer(vendor, "setChargingProfiles",
                              R"([{"chargingProfileId":1,"maxPowerW":60000,"startDateTime":"08:00:00",)"
                              R"("duration":3600,"maxBattery":90}])")),
              "Accepted");
    const QList<QVariantList> before = snapshot();
    std::unique_ptr<struct_porfile_1S_table> tables[3];
    // Copies taken from the three threads after the good set, for comparison byte by byte after
    // the failed one.
    for (int t = 0; t <= 2; ++t)
        tables[t] = gunThreads[t]->copyLimitTable(RATE_UNIT_W);
    // the profile of gun 2 cannot be stored, after the plan and the other profiles were written
    ASSERT_TRUE(rows("CREATE TRIGGER refuse BEFORE INSERT ON charging_profile WHEN NEW.connectorNo = 2 "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .isEmpty());
    // a later clock: a rebuild would move the tables' start
    fakeClock.advanceMs(3600 * 1000);
    EXPECT_EQ(status(transfer(vendor, "setChargingProfiles",
                              R"([{"chargingProfileId":9,"maxPowerW":10000,"startDateTime":"02:00:00",)"
                              R"("duration":600,"maxBattery":50}])")),
              "Rejected");
    EXPECT_EQ(snapshot(), before);
    for (int t = 0; t <= 2; ++t) {
        const auto now = gunThreads[t]->copyLimitTable(RATE_UNIT_W);
        // The comparison covers the start time of the table as well, so a rebuild with the same
        // limits would still show after the clock has moved on by an hour.
        EXPECT_EQ(std::memcmp(now.get(), tables[t].get(), sizeof(struct_porfile_1S_table)), 0) << "thread " << t;
        // The old slot at 08:00:00 must still give 90, and 02:00:00, where the refused slot would
        // have started, must still give 0.
        EXPECT_EQ(gunThreads[t]->get_Qor_SOC_JudgeValue(28800), 90) << "thread " << t;
        EXPECT_EQ(gunThreads[t]->get_Qor_SOC_JudgeValue(7200), 0) << "thread " << t;
    }
    // The trigger is stored in the database file and not in the connection that made it, which is
    // why it reached the station's inserts. Once it is dropped, the same request must succeed, so
    // the failure has left nothing locked or half done.
    rows("DROP TRIGGER refuse");
    EXPECT_EQ(status(transfer(vendor, "setChargingProfiles",
                              R"([{"chargingProfileId":9,"maxPowerW":10000,"startDateTime":"02:00:00",)"
                              R"("duration":600,"maxBattery":50}])")),
              "Accepted");
    EXPECT_EQ(gunThreads[2]->get_Qor_SOC_JudgeValue(7200), 50);
}

TEST_F(DataTransfer, StationCallCarriesItsDataWholeAndItsAnswerIsDropped)
{
    // Builds a report of more than 1500 bytes. Its meter values lie above 4000000000, beyond a
    // signed 32-bit number, and it has quotes that need escaping on the wire.
    QByteArray report = "{\"deliveredEnergyWh\":{";
    for (int c = 1; c <= 12; ++c)
        report += "\"connector" + QByteArray::number(c) + "\":" + QByteArray::number(4000000000u + c) + ",";
    report += "\"note\":\"" + QByteArray(1500, 'n') + "\"}}";
    ASSERT_GT(report.size(), 1500);
    // Read before the call is sent, because the call adds its id to the map and the answer has to
    // bring the size back to this value.
    const int mapBefore = writer->util().uniqueIdMapSize();
    const int from = peer.lineCount();
    // Called on the test's own thread and not by posting a signal to the writer; 0 is the result
    // expected for a call that was sent.
    EXPECT_EQ(ocpp16::sendDataTransfer(*writer, vendor.toUtf8(), "stationMeters", report), 0);
    const int at = waitEvent("call", "DataTransfer", from);
    ASSERT_GE(at, 0);
    const QJsonObject params = line(at).value("params").toObject();
    EXPECT_EQ(params.value("vendorId").toString(), vendor);
    EXPECT_EQ(params.value("messageId").toString(), "stationMeters");
    // Compares the bytes after the central system has parsed the frame, so a cut, a changed number
    // or a wrong escape would show.
    EXPECT_EQ(params.value("data").toString().toUtf8(), report);
    EXPECT_TRUE(line(at).value("id").toString().startsWith("00")) << "made for slot 0";
    // the central system's answer takes the id out of the map and wakes no one
    EXPECT_TRUE(waitUntil([&] { return writer->util().uniqueIdMapSize() == mapBefore; }));
    EXPECT_FALSE(writer->OCPP16_RcvSignal_Get(0, OCPP16_DataTransfer));
    expectAllValid();
}
