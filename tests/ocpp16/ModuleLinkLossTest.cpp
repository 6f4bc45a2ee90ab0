// Two charges cut by a lost module link, through the real gun threads, the
// module peer and the strict central system: the station cannot stop a
// module it cannot reach, so the StopTransaction waits for the link and
// takes the register the module reports when it is back; past the bound it
// goes with the last known register. The stored record (what the bill shows)
// holds the same register, and nothing goes out twice.
#include "StationLinkFixture.h"

#include "ModuleLinkUp.h"
#include "ModuleLogCapture.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRecords.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace {

constexpr uint16_t kVolts = 4000;
constexpr int16_t kAmps = 1200;

struct StoredEnd {
    qint64 energyNow = -1;
    qint64 used = -1;
};

// The charge's row as the bill reads it.
StoredEnd storedEnd(const QByteArray &transactionId)
{
    StoredEnd out;
    const QString name = QStringLiteral("linkloss-history");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral("../db/chargingHistory.db"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT Energe_NOW, used_charging_Energe FROM charging_history "
                                     "WHERE BatchID = ? AND charging_flag = 0"));
            q.addBindValue(QString::fromLatin1(transactionId));
            if (q.exec() && q.next()) {
                out.energyNow = q.value(0).toLongLong();
                out.used = q.value(1).toLongLong();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

} // namespace

class ModuleLinkLoss : public StationLinkFixture {
protected:
    void SetUp() override
    {
        StationLinkFixture::SetUp();
        moduleLog.start();
    }
    void TearDown() override
    {
        moduleLog.stop();
        StationLinkFixture::TearDown();
    }

    // A charge of the gun from the register given, with its transaction id,
    // and some energy delivered before the link goes.
    void startCharge(int g, int transactionId, uint32_t startWh)
    {
        setModuleValues(g, kVolts, kAmps, startWh);
        script(QStringLiteral(R"({"cmd":"reply","action":"StartTransaction","result":{"transactionId":%1,)"
                              R"("idTagInfo":{"status":"Accepted"}}})")
                   .arg(transactionId)
                   .toUtf8());
        report(g, 0, true);
        swipeCard(g, "CARD-" + QByteArray::number(g));
        ASSERT_TRUE(waitWorkStatus(g, WORK_CHARGING)) << "gun " << g << " never charged";
        const QByteArray id = QByteArray::number(transactionId);
        ASSERT_TRUE(waitUntil([&] {
            tick();
            return gun(g)->batchId() == id;
        })) << "no transaction id on gun "
            << g;
        setModuleValues(g, kVolts, kAmps, startWh + 100);
        ASSERT_TRUE(waitUntil([&] { return gun(g)->chargeRecordCopy().Energe_NOW == startWh + 100; }))
            << "gun " << g << " never recorded the register";
    }

    // The StopTransactions from peer line `from` on: transaction id -> meterStop, and how many.
    QMap<int, int> stopsFrom(int from, int *count = nullptr) const
    {
        QMap<int, int> out;
        const QList<QJsonObject> c = calls(QStringLiteral("StopTransaction"), from);
        for (const QJsonObject &o : c) {
            const QJsonObject p = o.value(QStringLiteral("params")).toObject();
            out.insert(p.value(QStringLiteral("transactionId")).toInt(), p.value(QStringLiteral("meterStop")).toInt());
        }
        if (count)
            *count = c.size();
        return out;
    }
    QString reasonOf(int transactionId, int from) const
    {
        for (const QJsonObject &o : calls(QStringLiteral("StopTransaction"), from)) {
            const QJsonObject p = o.value(QStringLiteral("params")).toObject();
            if (p.value(QStringLiteral("transactionId")).toInt() == transactionId)
                return p.value(QStringLiteral("reason")).toString();
        }
        return QString();
    }

    // Drops the module link with both charges running; the guns wait for it
    // and show SuspendedEVSE while their transactions stay open.
    void dropLink(int from)
    {
        ASSERT_TRUE(testsupport::dropModuleLink(module, kPeerWaitMs));
        for (int g = 1; g <= 2; ++g) {
            ASSERT_TRUE(waitUntil([&] { return gun(g)->Get_Charge_LC() == Charge_RunStopThread::LC_STOPPING; }))
                << "gun " << g << "'s charge did not end";
            ASSERT_TRUE(waitStatus(g, QStringLiteral("SuspendedEVSE"), from)) << "gun " << g;
        }
    }

    testsupport::ModuleLogCapture moduleLog;
};

// The link comes back within the bound (the clock stands still meanwhile):
// the station stops the module and ends each transaction with the register
// the module reports then, about 670 Wh more than at the drop.
TEST_F(ModuleLinkLoss, TheStopWaitsForTheLinkAndTakesTheRegisterReportedWhenItIsBack)
{
    startStation();
    startCharge(1, 701, 300000);
    startCharge(2, 702, 400000);
    const int from = peer.lineCount();
    clock.hold(true);
    dropLink(from);
    EXPECT_TRUE(calls(QStringLiteral("StopTransaction"), from).isEmpty()) << "ended at the drop";

    // the module charges on while the station cannot reach it
    setModuleValues(1, kVolts, kAmps, 300770);
    setModuleValues(2, kVolts, kAmps, 400770);
    const int stopsBefore = module.stopCommands(1) + module.stopCommands(2);
    ASSERT_TRUE(module.connectTo(modulePort, 5000));
    ASSERT_TRUE(waitUntil([&] { return calls(QStringLiteral("StopTransaction"), from).size() >= 2; }))
        << "no StopTransaction after the link came back";
    EXPECT_GT(module.stopCommands(1) + module.stopCommands(2), stopsBefore) << "the module was not stopped";
    EXPECT_TRUE(moduleLog.logged(QStringLiteral("module link back, register 300770")));
    clock.hold(false);

    for (int g = 1; g <= 2; ++g)
        ASSERT_TRUE(waitWorkStatus(g, WORK_IDLE, 30000)) << "gun " << g << " never came free";
    int count = 0;
    const QMap<int, int> stops = stopsFrom(from, &count);
    EXPECT_EQ(count, 2) << "a StopTransaction went out twice";
    EXPECT_EQ(stops.value(701), 300770);
    EXPECT_EQ(stops.value(702), 400770);
    EXPECT_EQ(reasonOf(701, from), QStringLiteral("Other"));
    const StoredEnd r1 = storedEnd("701");
    const StoredEnd r2 = storedEnd("702");
    EXPECT_EQ(r1.energyNow, 300770);
    EXPECT_EQ(r1.used, 770);
    EXPECT_EQ(r2.energyNow, 400770);
    EXPECT_EQ(r2.used, 770);
    const QStringList s = statusesOf(1, from);
    EXPECT_LT(s.indexOf(QStringLiteral("SuspendedEVSE")), s.indexOf(QStringLiteral("Finishing")))
        << s.join(' ').toStdString();
    EXPECT_FALSE(moduleLog.logged(QStringLiteral("energy after it is unknown")));
    expectAllValid();
}

// The link stays away past the bound (on the test clock): each transaction
// ends with the last register known before the drop and a log line says the
// energy after it is unknown. When the module comes back later it is
// stopped, and nothing is sent again.
TEST_F(ModuleLinkLoss, PastTheBoundTheStopGoesWithTheLastKnownRegisterAndNothingTwice)
{
    startStation();
    startCharge(1, 711, 300000);
    startCharge(2, 712, 400000);
    const int from = peer.lineCount();
    dropLink(from);
    setModuleValues(1, kVolts, kAmps, 300770);
    setModuleValues(2, kVolts, kAmps, 400770);

    // the bound passes on the station clock
    ASSERT_TRUE(advanceUntil([&] { return calls(QStringLiteral("StopTransaction"), from).size() >= 2; }, 300, gun(1)))
        << "the stop waited past its bound";
    QMap<int, int> stops = stopsFrom(from);
    EXPECT_EQ(stops.value(711), 300100);
    EXPECT_EQ(stops.value(712), 400100);
    EXPECT_TRUE(moduleLog.logged(QStringLiteral("the last known register 300100; the energy after it is unknown")));
    EXPECT_TRUE(moduleLog.logged(QStringLiteral("the last known register 400100; the energy after it is unknown")));
    EXPECT_EQ(storedEnd("711").energyNow, 300100);
    EXPECT_EQ(storedEnd("712").energyNow, 400100);

    // the module back: stopped by the station, the charges stay ended as sent
    ASSERT_TRUE(module.connectTo(modulePort, 5000));
    for (int g = 1; g <= 2; ++g) {
        ASSERT_TRUE(waitUntil([&] { return module.stopCommands(g) > 0; })) << "gun " << g << "'s module never stopped";
        ASSERT_TRUE(waitWorkStatus(g, WORK_IDLE, 30000)) << "gun " << g << " never came free";
    }
    int count = 0;
    stops = stopsFrom(from, &count);
    EXPECT_EQ(count, 2) << "a StopTransaction went out twice";
    EXPECT_EQ(stops.value(711), 300100);
    EXPECT_EQ(stops.value(712), 400100);
    EXPECT_EQ(storedEnd("711").energyNow, 300100);
    expectAllValid();
}
