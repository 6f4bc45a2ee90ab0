// A charge on OCPP 2.0.1 that ends while the central system is unreachable,
// then a power cut (SIGKILL of the station process): after the restart and
// the accepted BootNotification the central system receives the Ended event
// once, marked offline (it was made offline), with the time it was made and
// the seqNo continuing the transaction's; its answer marks the charge
// uploaded. An event made online that comes again is not marked offline.
#include "Eventually.h"
#include "Ocpp201Station.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sys/wait.h>

namespace {

const QByteArray kCard = "E2E-RESTART-201";

bool isEnded(const QJsonObject &p) { return p.value("eventType").toString() == "Ended"; }

QString transactionOf(const QJsonObject &p)
{
    return p.value("transactionInfo").toObject().value("transactionId").toString();
}

// The upload mark of the card's charge in the station's charge history.
int uploadMark(const QString &file)
{
    const QString name = QStringLiteral("restart201");
    int mark = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT upload FROM charging_history WHERE USER_ID = ?"));
            q.addBindValue(QString::fromLatin1(kCard));
            if (q.exec() && q.next())
                mark = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return mark;
}

// The station's log rows of its link to the central system being rebuilt.
int linkRebuilds(const QString &file)
{
    const QString name = QStringLiteral("restart201log");
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM Platform WHERE Section = 'CSocketUtil'")) && q.next())
                rows = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

} // namespace

TEST(StationOcpp201Restart, AnEndedEventQueuedOfflineIsSentOnceAfterAKillAndRestart)
{
    e2e::Ocpp201Station run;
    e2e::CentralSystem &cs = run.cs;
    testsupport::ModuleModel &module = run.module;
    ASSERT_TRUE(run.prepare()) << "defaults/setting missing";
    // the transaction from the card's authorisation to the end of the energy transfer
    ASSERT_TRUE(run.station.setValues(
        QStringLiteral("ocpp_component201_DC.ini"),
        {{"TxCtrlr.TxStartPoint.value", "Authorized"}, {"TxCtrlr.TxStopPoint.value", "EnergyTransfer"}}));
    ASSERT_TRUE(run.startCentralSystem(60, true).isEmpty());
    ASSERT_TRUE(run.startStation());
    auto context = [&] { return run.context(60, 120); };
    ASSERT_TRUE(run.connectModule()) << run.station.consoleTail();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << context();
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StatusNotification"), 30000).isEmpty()) << context();

    module.plug(1, true);
    ASSERT_FALSE(cs.waitCall(QStringLiteral("StatusNotification"), 30000, 0,
                             [](const QJsonObject &p) {
                                 return p.value("evseId").toInt() == 1
                                        && p.value("connectorStatus").toString() == "Occupied";
                             })
                     .isEmpty())
        << "the plug was not seen\n"
        << context();
    ASSERT_TRUE(module.presentCard(1, kCard));
    const QJsonObject started = cs.waitCall(QStringLiteral("TransactionEvent"), 60000, 0, [](const QJsonObject &p) {
        return p.value("eventType").toString() == "Started";
    });
    ASSERT_FALSE(started.isEmpty()) << "no Started event\n" << context();
    const QString tx = transactionOf(started);
    testsupport::eventually([&] { return module.status(1) == testsupport::ModuleModel::Charging; }, 60000, 100);
    ASSERT_EQ(module.status(1), testsupport::ModuleModel::Charging) << context();

    // the central system goes away; once the station knows, the card ends the charge
    const QString logDb = run.station.tree().path(QStringLiteral("../db/log.db"));
    const int rebuilds = linkRebuilds(logDb);
    ASSERT_GE(rebuilds, 0) << "no log database";
    cs.stop();
    ASSERT_TRUE(testsupport::eventually([&] { return linkRebuilds(logDb) > rebuilds; }, 60000, 100))
        << "the station did not notice the central system going\n"
        << run.station.consoleTail(120);
    int lastOnline = -1;
    for (const QJsonObject &e : cs.calls(QStringLiteral("TransactionEvent")))
        if (transactionOf(e) == tx)
            lastOnline = std::max(lastOnline, e.value("seqNo").toInt());
    ASSERT_GE(lastOnline, 0);
    ASSERT_TRUE(module.presentCard(1, kCard));
    ASSERT_TRUE(run.station.waitForConsole("TransactionEvent stored -(1)-(0)-", 60000)) << "no Ended event stored\n"
                                                                                        << run.station.consoleTail(120);
    const QDateTime killedAt = QDateTime::currentDateTimeUtc();
    run.station.kill();

    e2e::CentralSystem later;
    ASSERT_TRUE(later.start(run.csPort(), QStringLiteral("ocpp2.0.1")).isEmpty());
    ASSERT_TRUE(later.reply(QStringLiteral("BootNotification"),
                            QJsonObject{{"status", "Accepted"}, {"currentTime", "$now"}, {"interval", 60}}));
    ASSERT_TRUE(run.startStation());
    ASSERT_TRUE(run.connectModule()) << run.station.consoleTail();
    auto laterContext = [&] { return later.transcript(60) + "\n" + run.station.consoleTail(120); };
    const int boot = later.lineCount();
    ASSERT_FALSE(later.waitCall(QStringLiteral("BootNotification"), 60000).isEmpty()) << laterContext();
    const QJsonObject ended = later.waitCall(QStringLiteral("TransactionEvent"), 60000, boot, isEnded);
    ASSERT_FALSE(ended.isEmpty()) << "the Ended event was lost\n" << laterContext();
    EXPECT_EQ(transactionOf(ended), tx);
    EXPECT_TRUE(ended.value("offline").toBool());
    const QDateTime madeAt = QDateTime::fromString(ended.value("timestamp").toString(), Qt::ISODate);
    EXPECT_TRUE(madeAt.isValid() && madeAt <= killedAt) << ended.value("timestamp").toString().toStdString();

    // no second copy follows
    EXPECT_TRUE(later.waitCall(QStringLiteral("TransactionEvent"), 10000, later.lineCount(), isEnded).isEmpty())
        << laterContext();
    // events still unanswered when the link went come again first; the
    // seqNo runs on without a gap from what the central system had
    int expectedSeq = -1;
    int endedCount = 0;
    for (const QJsonObject &e : later.calls(QStringLiteral("TransactionEvent"))) {
        if (transactionOf(e) != tx)
            continue;
        if (expectedSeq < 0) {
            expectedSeq = e.value("seqNo").toInt();
            EXPECT_LE(expectedSeq, lastOnline + 1) << "seqNo continues the transaction's";
        }
        EXPECT_EQ(e.value("seqNo").toInt(), expectedSeq++) << "in order";
        // the central system had it before the link went: it was made online
        if (e.value("seqNo").toInt() <= lastOnline) {
            EXPECT_FALSE(e.value("offline").toBool()) << e.value("seqNo").toInt();
        }
        endedCount += isEnded(e) ? 1 : 0;
    }
    EXPECT_EQ(endedCount, 1) << laterContext();
    const QString history = run.station.tree().path(QStringLiteral("../db/chargingHistory.db"));
    EXPECT_TRUE(testsupport::eventually([&] { return uploadMark(history) == 1; }, 20000, 100))
        << "the charge is not marked uploaded: " << uploadMark(history);
    EXPECT_TRUE(later.complaints().isEmpty()) << later.complaints().join(QLatin1Char('\n')).toStdString();

    const int status = run.station.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.station.consoleTail();
    if (::testing::Test::HasFailure())
        std::cout << later.transcript() << '\n' << run.station.consoleTail(200) << std::endl;
    module.stop();
    later.stop();
}
