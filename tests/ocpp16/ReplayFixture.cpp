/*
 * Drives a replay of stored records from start to end. SetUp fills the global pile settings and
 * thread slots, online scripts the replies and registers a client built on the writer, and
 * charging marks a gun as busy. A test then runs pileTurn, lets pileTurnEnds move the station
 * clock until that thread is done, and checks the calls or the rows left in the database files.
 */
#include "ReplayFixture.h"

#include "CDb.h"
#include "clients/ChargingClients.h"
#include "gun/Charge_RunStopThread.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

void ReplayFixture::SetUp()
{
    ClientFixture::SetUp();
    g_SYS_pileparam[0].Qun_Cnt = m_guns;
    g_SYS_pileparam[0].offlineMetervaluesSendEnable = 1;
    CDb::initAllDb();
    // The bound is inclusive because slot 0 belongs to the pile: two guns need slots 0, 1 and 2.
    for (int g = 0; g <= m_guns; ++g)
        Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("g%1").arg(g));
}

void ReplayFixture::TearDown()
{
    // Unregistered before it is destroyed, so no lookup returns a dead client; both come before
    // the base teardown because the client refers to the writer.
    ChargingClients::setOcpp16(0, nullptr);
    client.reset();
    ClientFixture::TearDown();
    for (int g = 0; g <= m_guns; ++g) {
        delete Charge_RunStop_Thread[gunIndex(0, g)];
        Charge_RunStop_Thread[gunIndex(0, g)] = nullptr;
    }
    g_SYS_pileparam[0].offlineMetervaluesSendEnable = 0;
    g_SYS_pileparam[0].Qun_Cnt = 2;
}

Charge_RunStopThread *ReplayFixture::gun(int g) { return Charge_RunStop_Thread[gunIndex(0, g)]; }

void ReplayFixture::online()
{
    ASSERT_NO_FATAL_FAILURE(startAll());
    script(R"({"cmd":"reply","action":"MeterValues","result":{}})");
    script(R"({"cmd":"reply","action":"StopTransaction","result":{"idTagInfo":{"status":"Accepted"}}})");
    bootAndLogin();
    client = std::make_unique<Ocpp16ChargingClient>(*writer);
    ChargingClients::setOcpp16(0, client.get());
}

void ReplayFixture::charging(int g, uint32_t serial, const char *batchId)
{
    // The serial goes into both the live data and the charge record, so the two name the same
    // transaction.
    gun(g)->updateGunData([&](Gun_Data_struct &d) {
        d.Work_Status = 2;
        d.TransactionSerialNo = serial;
        copyText(d.BatchID, batchId);
    });
    gun(g)->updateChargeRecord([&](Gun_Data_record &r) {
        r.Gun_cn = uint8_t(g);
        r.BatchIDLocal = serial;
    });
}

std::unique_ptr<QThread> ReplayFixture::pileTurn()
{
    // The caller owns the thread and must see it finish before dropping the pointer, as Qt aborts
    // when a running QThread is destroyed.
    std::unique_ptr<QThread> t(QThread::create([this] { gun(0)->Kestro_Pile_charger_LC(); }));
    t->start();
    return t;
}

bool ReplayFixture::pileTurnEnds(QThread &turn, int timeoutMs)
{
    // The pause is 5 s. A step needs the thread back in a wait, so a wait
    // before the pause may take a step or two; a replay's wait for the
    // writer (10 s) is never run out by what is left.
    constexpr int kPauseSteps = 8;
    testsupport::ManualClock &clock = stationClock();
    // Eight steps of 1 s cover the 5 s pause with three to spare. The timeout applies to each wait
    // separately, not to the whole call.
    for (int s = 0; s < kPauseSteps && !turn.isFinished(); ++s)
        if (clock.awaitLook(
                &turn, [&] { return turn.isFinished(); }, timeoutMs))
            clock.advanceMs(1000);
    return turn.wait(ulong(timeoutMs));
}

QJsonObject ReplayFixture::params(const QJsonObject &call) { return call.value(QStringLiteral("params")).toObject(); }

QString ReplayFixture::registerValue(const QJsonObject &call)
{
    return params(call)
        .value("meterValue")
        .toArray()
        .at(0)
        .toObject()
        .value("sampledValue")
        .toArray()
        .at(0)
        .toObject()
        .value("value")
        .toString();
}

int ReplayFixture::scalar(const char *file, const char *sql)
{
    const QString name = QStringLiteral("replayfixture");
    int value = -1;
    {
        // The inner scope destroys the query and the handle before removeDatabase, which needs the
        // connection to be out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral("../db/") + QLatin1String(file));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QLatin1String(sql)) && q.next())
                value = q.value(0).toInt();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

// An empty table gives 0, while -1 means that the file or table could not be read.
int ReplayFixture::storedSamples() { return scalar("ocpp16_metervalue.db", "SELECT count(*) FROM MeterValues_req"); }
