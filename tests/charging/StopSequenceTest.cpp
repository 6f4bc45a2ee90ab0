// The end of a charge against the scripted module peer, the real charge
// history and a recording OCPP 1.6 client: the screen stop, the failed start,
// unanswered hand-offs, the resend of stored records after a login, the mirror
// of a module-side end and the clean-up. The test thread plays the gun thread
// (or the pile thread).
#include "CcmLinkFixture.h"
#include "ChargeThreadsTeardown.h"
#include "RecordingClients.h"

#include "CDb.h"
#include "clients/ChargingClients.h"
#include "gun/ChargingPileSettings.h"
#include "record/ChargeBatchWriter.h"
#include "records/GunRecords.h"
#include "records/SysPileParam.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using testsupport::CcmModulePeer;

// The recording client, keeping a copy of every record handed to
// StopTransaction and letting the test act at that moment.
class StopClient : public testsupport::RecordingOcpp16Client {
public:
    std::function<void(const Gun_Data_record &)> onStop;
    std::atomic<int> endFound{0};

    int OCPP16_Post_StopTransaction(int gun, Gun_Data_record &r) override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stops.push_back(r);
        }
        if (onStop)
            onStop(r);
        return RecordingOcpp16Client::OCPP16_Post_StopTransaction(gun, r);
    }
    int judgeSendOfflineMeterValue(uint32_t serial, uint32_t tx, int &found) override
    {
        RecordingOcpp16Client::judgeSendOfflineMeterValue(serial, tx, found);
        found = endFound;
        return 0;
    }
    std::vector<Gun_Data_record> stops() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_stops;
    }
    // The calls whose names start with one of the prefixes, in order.
    QStringList callsOf(const QStringList &prefixes) const
    {
        QStringList out;
        for (const QString &c : calls())
            for (const QString &p : prefixes)
                if (c.startsWith(p))
                    out << c;
        return out;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Gun_Data_record> m_stops;
};

// Forwards to the fixture's fake clock. The long waits of the thread that
// installed it (the test thread playing the gun) go in 100 ms steps, so that
// fake time does not outrun the module link's receive time-out while the
// peer keeps the link busy; each of those waits is also shown to the test.
class PacedClock : public tcu::Clock {
public:
    explicit PacedClock(tcu::Clock &inner) : m_inner(inner), m_owner(std::this_thread::get_id()) {}
    qint64 nowMs() override { return m_inner.nowMs(); }
    void sleepMs(quint32 ms) override
    {
        if (std::this_thread::get_id() != m_owner) {
            m_inner.sleepMs(ms);
            return;
        }
        if (onSleep)
            onSleep(ms);
        for (; ms > STEP_MS; ms -= STEP_MS)
            m_inner.sleepMs(STEP_MS);
        m_inner.sleepMs(ms);
    }
    // Called on the owner's thread only; set and cleared by that thread.
    std::function<void(quint32)> onSleep;

private:
    static constexpr quint32 STEP_MS = 100;
    tcu::Clock &m_inner;
    std::thread::id m_owner;
};

struct HistoryRow {
    int upload = -1, uploadTimes = -1, stopType = -1, stopWhy = -1, chargingFlag = -1, stopCode = -1;
    QString userId, batchId;
};

class StopSequence : public ccmtest::CcmLinkTest {
protected:
    void SetUp() override
    {
        paced = std::make_unique<PacedClock>(clock);
        previousClock = tcu::setClock(paced.get());
        CcmLinkTest::SetUp();
        for (auto &q : g_SYS_QunPARAM)
            q = _SYS_Qun_PARAM();
        CDb::initAllDb();
        ChargingPileSettings s;
        s.gunCount = 2;
        setChargingPileSettings(0, s);
        ocpp16_keys[0] = _OCPP16_KEYS();
        g_SYS_pileparam[0].PlatformType = 0;
        g_SYS_pileparam[0].ocppVersion = 1;
        ChargingClients::setOcpp16(0, &client);
        startLink(2);
    }
    void TearDown() override
    {
        setGunFreedHook(nullptr);
        peer.setCommandHandler(nullptr);
        if (helper.joinable())
            helper.join();
        ChargingClients::setOcpp16(0, nullptr);
        ChargingClients::setVosk(0, nullptr);
        setChargingPileSettings(0, ChargingPileSettings());
        g_SYS_pileparam[0].PlatformType = 0;
        ocpp16_keys[0] = _OCPP16_KEYS();
        CcmLinkTest::TearDown();
        tcu::setClock(previousClock);
    }

    void report(uint8_t status, bool plugged, int16_t code = 0, uint32_t meterWh = 15000)
    {
        CcmModulePeer::RealData d;
        d.gun = 1;
        d.status = status;
        d.plugged = plugged;
        d.code = code;
        d.soc = 80;
        d.meterWh = meterWh;
        peer.sendReport(0x12, CcmModulePeer::realDataPayload(d));
    }
    bool reported(uint8_t status)
    {
        return ccmtest::eventually([&] { return gun(1)->CCM_Charging_Stus.load() == status; });
    }
    // A module that stops when it is told to, reporting the given status.
    void stopsTo(uint8_t status)
    {
        peer.setCommandHandler([this, status](const CcmModulePeer::Command &c) {
            if (c.code == 0x09 && c.payload.size() > 1 && uint8_t(c.payload.at(1)) == 0)
                report(status, true);
        });
    }
    // Opens gun 1's charge record as a card start does.
    uint32_t openCharge(const QByteArray &user)
    {
        gun(1)->updateGunData([&](Gun_Data_struct &d) {
            d.R_Startup = 1;
            copyText(d.USER_ID, user);
            d.TransactionSerialNo = 4242;
        });
        gun(1)->Write_Data_Befor_record();
        gun(1)->Updata_UseID_record(0);
        return gun(1)->chargeRecordCopy().id;
    }
    // A finished record stored earlier and not yet handed on.
    uint32_t storedRecord(int g, uint8_t upload, const char *batchId, uint8_t stopWhy = 0, uint8_t times = 0,
                          uint16_t stopCode = 0)
    {
        Gun_Data_record r;
        r.Gun_cn = uint8_t(g);
        r.upload = upload;
        r.upload_times = times;
        r.Stop_Type = 1;
        r.Stop_Why = stopWhy;
        r.charging_flag = 0;
        r.Startup = 1;
        copyText(r.USER_ID, "CARD-S");
        copyText(r.End_USER_ID, "CARD-S");
        copyText(r.start_time, "2024-03-05T09:00:00");
        copyText(r.End_Time, "2024-03-05T10:00:00");
        copyText(r.BatchID, batchId);
        r.Energe_NOW = 7000;
        r.BatchIDLocal = 31;
        r.Stop_Code = stopCode;
        return CDb::saveCharge_record(r, 0);
    }
    HistoryRow row(uint32_t id)
    {
        HistoryRow out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("stoptest"));
            db.setDatabaseName(tree.path(QStringLiteral("../db/chargingHistory.db")));
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT upload, upload_times, Stop_Type, Stop_Why, charging_flag, Stop_Code, "
                                         "USER_ID, BatchID FROM charging_history WHERE id = ? AND dc_ac_type = 0"));
                q.addBindValue(int(id));
                if (q.exec() && q.next()) {
                    out.upload = q.value(0).toInt();
                    out.uploadTimes = q.value(1).toInt();
                    out.stopType = q.value(2).toInt();
                    out.stopWhy = q.value(3).toInt();
                    out.chargingFlag = q.value(4).toInt();
                    out.stopCode = q.value(5).toInt();
                    out.userId = q.value(6).toString();
                    out.batchId = q.value(7).toString();
                }
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("stoptest"));
        return out;
    }
    QList<uint32_t> unsentIds()
    {
        QList<Data_record_LIST> list;
        CDb::GetCharge_record(list, 0, CDb::CHARGE_MODE_UNREPORTED, 0, 0, nullptr);
        QList<uint32_t> ids;
        for (const Data_record_LIST &e : list)
            ids << e.id;
        return ids;
    }
    static void saveTxProfile(int connector, int id, int purpose)
    {
        _OCPP16_CHARGINGPROFILE p;
        p.chargingProfileId = id;
        p.stackLevel = 1;
        p.chargingProfilePurpose = purpose;
        p.chargingProfileKind = 1;
        p.duration = 3600;
        p.chargingRateUnit = RATE_UNIT_A;
        p.chargingSchedulePeriod.append({0, 16.0f, 3});
        std::snprintf(p.startSchedule, sizeof p.startSchedule, "%s",
                      QDateTime::fromSecsSinceEpoch(tcu::nowSecs(), Qt::UTC)
                          .toString("yyyy-MM-ddThh:mm:ssZ")
                          .toUtf8()
                          .constData());
        ASSERT_TRUE(CDb::saveProfile(p, connector, 0));
    }
    static int profiles(int purpose, int connector)
    {
        QList<_OCPP16_CHARGINGPROFILE> list;
        CDb::loadProfile(list, purpose, connector, 0, RATE_UNIT_A);
        return list.size();
    }

    StopClient client;
    std::unique_ptr<PacedClock> paced;
    tcu::Clock *previousClock = nullptr;
    std::thread helper;
};

bool isStopCommand(const CcmModulePeer::Command &c)
{
    return c.code == 0x09 && c.payload.size() >= 12 && uint8_t(c.payload.at(1)) == 0;
}

TEST_F(StopSequence, ScreenStopStopsTheModuleHandsTheRecordOnAndFreesTheGun)
{
    report(2, true);
    ASSERT_TRUE(reported(2));
    const uint32_t id = openCharge("CARD-0007");
    ASSERT_NE(id, 0u);
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.Stop_Code = 25;
        d.W_Stop_CMD = 1;
        d.used_charging_Energe = 4000;
        d.Work_Status = WORK_CHARGING;
        copyText(d.BatchID, "321");
    });
    saveTxProfile(1, 11, 3);
    saveTxProfile(1, 12, 2);
    saveTxProfile(2, 13, 3);
    ASSERT_EQ(profiles(3, 1), 1);
    stopsTo(3);

    // A charging pass's record handed to the batch writer and not written
    // yet: the end is committed before the hand-off all the same, and the
    // older handed record never overwrites it.
    gun(1)->Post_Data_Charging_record();

    // At the hand-off: what the gun shows, what the module reports and what
    // the history holds.
    std::atomic<int> statusAtStop{-1}, moduleAtStop{-1};
    HistoryRow rowAtStop;
    client.onStop = [&](const Gun_Data_record &) {
        statusAtStop = gun(1)->workStatus();
        moduleAtStop = gun(1)->CCM_Charging_Stus.load();
        rowAtStop = row(id);
    };
    // The gun waits for the module to go idle before it is free.
    std::atomic<bool> waitedForIdle{false};
    helper = std::thread([&] {
        if (!ccmtest::eventually([&] { return client.stops().size() == 1; }, 20000))
            return;
        // real time in which a gun that did not wait would be freed
        QThread::msleep(300);
        waitedForIdle =
            gun(1)->Get_Charge_LC() == Charge_RunStopThread::LC_STOPPING && gun(1)->workStatus() == WORK_FINISHED;
        report(0, true);
    });

    gun(1)->Charge_LC.store(Charge_RunStopThread::LC_STOPPING);
    gun(1)->Kestro_charger_LC();
    helper.join();

    CcmModulePeer::Command stop;
    ASSERT_TRUE(peer.waitForCommand(0x09, 1000, &stop));
    EXPECT_TRUE(isStopCommand(stop));
    EXPECT_EQ(uint8_t(stop.payload.at(11)), 1) << "screen stop";
    EXPECT_EQ(moduleAtStop.load(), 3) << "the module had stopped before the hand-off";
    EXPECT_EQ(statusAtStop.load(), 3);
    EXPECT_TRUE(waitedForIdle.load());

    const std::vector<Gun_Data_record> stops = client.stops();
    ASSERT_EQ(stops.size(), 1u);
    const Gun_Data_record &r = stops.front();
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.Stop_Code, 25);
    EXPECT_EQ(r.Stop_Type, 1);
    EXPECT_EQ(r.charging_flag, 0);
    EXPECT_STREQ(r.BatchID, "321");
    EXPECT_STREQ(r.USER_ID, "CARD-0007");
    EXPECT_EQ(r.Energe_NOW, 15000u);
    EXPECT_EQ(r.used_charging_Energe, 4000u);
    EXPECT_EQ(client.count("OCPP16_Post_StopTransaction(1)"), 1);
    EXPECT_EQ(client.count("OCPP16_Post_BatchID"), 0) << "the charge had its transaction id";
    EXPECT_EQ(client.count("set_MeterValue_End_New(1)"), 1);

    EXPECT_EQ(rowAtStop.chargingFlag, 0) << "the end was committed before the StopTransaction";
    EXPECT_EQ(rowAtStop.stopCode, 25);
    ChargeBatchWriter::flush();
    const HistoryRow h = row(id);
    EXPECT_EQ(h.upload, 1);
    EXPECT_EQ(h.stopType, 1);
    EXPECT_EQ(h.stopCode, 25);
    EXPECT_EQ(h.chargingFlag, 0);

    EXPECT_EQ(gun(1)->Get_Charge_LC(), Charge_RunStopThread::LC_FREE);
    const Gun_Data_struct d = gun(1)->gunDataCopy();
    EXPECT_EQ(d.Work_Status, WORK_IDLE);
    EXPECT_EQ(d.Stop_Code, 0);
    EXPECT_EQ(d.BatchID[0], 0);
    EXPECT_EQ(d.USER_ID[0], 0);
    EXPECT_EQ(d.R_GunLink, 1) << "the vehicle is still plugged: the free gun must not look unplugged (Available)";
    EXPECT_EQ(gun(1)->chargeRecordCopy().id, 0u);
    EXPECT_EQ(client.count("clearStartTransactionAnswered(1)"), 1);

    EXPECT_EQ(profiles(3, 1), 0) << "gun 1's transaction profile ends with the charge";
    EXPECT_EQ(profiles(2, 1), 1);
    EXPECT_EQ(profiles(3, 2), 1);
}

// Start requests around the end of a charge. One made while the charge ends
// starts nothing: a remote start is refused, a card swiped at the ending gun
// is dropped. One made the moment the gun reads free is the next charge's:
// it stays (a remote start with the transaction profile it brought) and the
// gun's next free pass starts it.
TEST_F(StopSequence, StartRequestsWhileTheChargeEndsStartNothingAndOnceFreeAreKept)
{
    enum class Ask { Remote, Card };
    enum class When { WhileEnding, OnceFree };
    struct Case {
        const char *name;
        Ask ask;
        When when;
        const char *user; // of the charge that follows, none: nothing starts
    };
    const Case cases[] = {
        {"remote start while the charge ends", Ask::Remote, When::WhileEnding, nullptr},
        {"card swiped while the charge ends", Ask::Card, When::WhileEnding, nullptr},
        {"remote start once the gun reads free", Ask::Remote, When::OnceFree, "REMOTE-NEXT"},
        {"card swiped once the gun reads free", Ask::Card, When::OnceFree, "CARD-NEXT"},
    };
    _SYS_pile_Data &pd = g_SYS_pileData[0];
    // As the OCPP handlers take a remote start (OCPP 1.6 stores its
    // transaction profile before the answer) and as the module reports a
    // swipe; true when the request was taken.
    const auto ask = [&](Ask a) {
        if (a == Ask::Remote) {
            if (!gun(1)->takesRemoteStart())
                return false;
            saveTxProfile(1, 21, 3);
            raiseRemoteStart(0, 1, "REMOTE-NEXT", QByteArray());
            return true;
        }
        peer.sendReport(0x16, CcmModulePeer::cardSwipePayload(1, "CARD-NEXT", "PHY-NEXT", 1, 1));
        return ccmtest::eventually([&] { return pd.Received_cardStartup[1].load() == 1; });
    };
    const auto txProfileIds = [] {
        QList<_OCPP16_CHARGINGPROFILE> list;
        CDb::loadProfile(list, 3, 1, 0, RATE_UNIT_A);
        QList<int> ids;
        for (const _OCPP16_CHARGINGPROFILE &p : list)
            ids << p.chargingProfileId;
        return ids;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        report(2, true);
        ASSERT_TRUE(reported(2));
        ASSERT_NE(openCharge("CARD-END"), 0u);
        gun(1)->updateGunData([](Gun_Data_struct &d) {
            d.W_Stop_CMD = 1;
            d.Work_Status = WORK_CHARGING;
            copyText(d.BatchID, "61");
        });
        saveTxProfile(1, 11, 3); // the ending charge's
        stopsTo(0);
        std::atomic<int> taken{-1};
        if (c.when == When::WhileEnding)
            client.onStop = [&](const Gun_Data_record &) { taken = ask(c.ask) ? 1 : 0; };
        else
            setGunFreedHook([&](int pile, int g) {
                if (pile == 0 && g == 1)
                    taken = ask(c.ask) ? 1 : 0;
            });
        gun(1)->Charge_LC.store(Charge_RunStopThread::LC_STOPPING);
        gun(1)->Kestro_charger_LC();
        client.onStop = nullptr;
        setGunFreedHook(nullptr);

        const bool follows = c.user != nullptr;
        ASSERT_NE(taken.load(), -1) << "the request was never made";
        if (c.ask == Ask::Card)
            EXPECT_EQ(taken.load(), 1) << "the swipe reached the gun's slot";
        else
            EXPECT_EQ(taken.load(), follows ? 1 : 0) << "taken only where a charge follows";
        EXPECT_EQ(gun(1)->Get_Charge_LC(), Charge_RunStopThread::LC_FREE);
        EXPECT_EQ(pd.Remote_boot[1].load(), follows && c.ask == Ask::Remote ? 1 : 0);
        EXPECT_EQ(pd.Received_cardStartup[1].load(), follows && c.ask == Ask::Card ? 1 : 0);
        EXPECT_EQ(txProfileIds(), follows && c.ask == Ask::Remote ? QList<int>{21} : QList<int>{})
            << "the ending charge's profile goes, the next charge's stays";

        gun(1)->Kestro_charger_LC();
        EXPECT_EQ(gun(1)->Get_Charge_LC(), follows ? Charge_RunStopThread::LC_STARTING : Charge_RunStopThread::LC_FREE);
        if (follows) {
            EXPECT_STREQ(gun(1)->gunDataCopy().USER_ID, c.user);
        }
        gun(1)->Charge_LC.store(Charge_RunStopThread::LC_FREE);
    }
}

TEST_F(StopSequence, FailedStartShowsFiveAndStoresTheRecordAsUploaded)
{
    report(1, true);
    ASSERT_TRUE(reported(1));
    const uint32_t id = openCharge("CARD-0008");
    ASSERT_NE(id, 0u);
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.Fail_Code = 241; });
    stopsTo(0);

    QList<int> shown;
    paced->onSleep = [&](quint32 ms) {
        if (ms >= 1000)
            shown << gun(1)->workStatus();
    };
    gun(1)->Charge_LC.store(Charge_RunStopThread::LC_START_FAILED);
    gun(1)->Kestro_charger_LC();
    paced->onSleep = nullptr;

    CcmModulePeer::Command stop;
    ASSERT_TRUE(peer.waitForCommand(0x09, 1000, &stop));
    EXPECT_TRUE(isStopCommand(stop));
    EXPECT_EQ(shown.count(5), 3) << "work status 5 through the three pauses (~10 s)";
    const HistoryRow h = row(id);
    EXPECT_EQ(h.stopType, 0);
    EXPECT_EQ(h.upload, 1);
    EXPECT_EQ(h.chargingFlag, 0);
    EXPECT_EQ(h.stopWhy, 0);
    EXPECT_EQ(client.count("OCPP16_Post_StopTransaction"), 0);
    EXPECT_EQ(gun(1)->Get_Charge_LC(), Charge_RunStopThread::LC_FREE);
    EXPECT_EQ(gun(1)->workStatus(), WORK_IDLE);
    EXPECT_FALSE(unsentIds().contains(id));
}

TEST_F(StopSequence, StartTakenLastsFromTheTakenStartUntilTheGunIsFreeAgain)
{
    report(0, true);
    ASSERT_TRUE(ccmtest::eventually([&] { return gun(1)->gunDataCopy().R_GunLink == 1; }));
    EXPECT_EQ(gun(1)->gunDataCopy().StartTaken, 0);

    // A card for gun 1: the idle state takes it.
    _SYS_pile_Data &pd = g_SYS_pileData[0];
    copyText(pd.Received_cardNumber[1], "CARD-0009");
    pd.Received_cardMode[1].store(1);
    pd.Received_cardStartup[1].store(1);
    gun(1)->Kestro_charger_LC();
    ASSERT_EQ(gun(1)->Get_Charge_LC(), 1);
    EXPECT_EQ(gun(1)->gunDataCopy().StartTaken, 1);

    // The start fails; the gun waits for the module to stop and is free again.
    const uint32_t id = openCharge("CARD-0009");
    ASSERT_NE(id, 0u);
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.Fail_Code = 241; });
    stopsTo(0);
    gun(1)->Charge_LC.store(Charge_RunStopThread::LC_START_FAILED);
    gun(1)->Kestro_charger_LC();
    ASSERT_EQ(gun(1)->Get_Charge_LC(), 0);
    gun(1)->Kestro_charger_LC();
    EXPECT_EQ(gun(1)->gunDataCopy().StartTaken, 0);
    EXPECT_EQ(gun(1)->Get_Charge_LC(), Charge_RunStopThread::LC_FREE) << "nothing left to start";
}

TEST_F(StopSequence, UnansweredStopIsCountedAndTheTenthFailureGivesUp)
{
    struct Case {
        uint8_t timesBefore;
        int timesAfter;
        int upload;
    };
    const Case cases[] = {{0, 1, 3}, {8, 9, 3}, {9, 10, 4}, {254, 255, 4}, {255, 255, 3}};
    client.stopResult = 0;
    QList<uint32_t> retried, givenUp;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.timesBefore);
        const uint32_t id = openCharge("CARD-0009");
        ASSERT_NE(id, 0u);
        gun(1)->updateGunData([](Gun_Data_struct &d) { copyText(d.BatchID, "55"); });
        gun(1)->Write_Data_ChargingEnd_record(1);
        gun(1)->updateChargeRecord([&](Gun_Data_record &r) { r.upload_times = c.timesBefore; });

        EXPECT_EQ(gun(1)->Post_StopTransaction(0), 0);
        const HistoryRow h = row(id);
        EXPECT_EQ(h.uploadTimes, c.timesAfter);
        EXPECT_EQ(h.upload, c.upload);
        EXPECT_EQ(unsentIds().contains(id), c.upload == 3);
        (c.upload == 3 ? retried : givenUp) << id;
    }

    // The next login offers the retried records again, oldest first, and
    // never the given-up ones.
    client.stopResult = 1;
    client.startRecordSend = 1;
    const size_t before = client.stops().size();
    gun(0)->Kestro_Pile_charger_LC();
    QList<uint32_t> handed;
    const std::vector<Gun_Data_record> stops = client.stops();
    for (size_t i = before; i < stops.size(); ++i)
        handed << stops[i].id;
    EXPECT_EQ(handed, retried);
    for (uint32_t id : retried)
        EXPECT_EQ(row(id).upload, 1);
    for (uint32_t id : givenUp)
        EXPECT_EQ(row(id).upload, 4);
}

TEST_F(StopSequence, RecordWithoutTransactionIdGetsItsStartTransactionFirst)
{
    struct Case {
        const char *name;
        QByteArray answer; // transaction id the central system gives, empty: none
        uint32_t polls;
        const char *sentId;
    };
    const Case cases[] = {{"answered", "1001", 0, "1001"}, {"never answered", "", 600, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        client.batchIdToGive = c.answer;
        const int before = int(client.stops().size());
        const uint32_t id = openCharge("CARD-0010");
        gun(1)->Write_Data_ChargingEnd_record(1);
        EXPECT_EQ(gun(1)->Post_StopTransaction(0), 1);
        EXPECT_EQ(gun(1)->BatchIdWaitCount, c.polls);
        const QStringList order = client.callsOf(
            {"clearStartTransactionAnswered(1)", "OCPP16_Post_BatchID(1)", "OCPP16_Post_StopTransaction(1)"});
        EXPECT_EQ(order.mid(order.size() - 3),
                  QStringList({"clearStartTransactionAnswered(1)", "OCPP16_Post_BatchID(1)",
                               "OCPP16_Post_StopTransaction(1)"}));
        ASSERT_EQ(int(client.stops().size()), before + 1);
        EXPECT_STREQ(client.stops().back().BatchID, c.sentId);
        EXPECT_EQ(row(id).upload, 1);
    }
}

// A record that never reached the charge history (its opening store failed)
// still reaches the central system, but is not reported as handed on.
TEST_F(StopSequence, RecordWithoutAStoredRowIsNotReportedAsHandedOn)
{
    gun(1)->updateChargeRecord([](Gun_Data_record &r) {
        r.id = 0;
        r.Gun_cn = 1;
        r.Startup = 1;
        r.Stop_Type = 1;
        copyText(r.USER_ID, "CARD-0012");
        copyText(r.BatchID, "5");
    });
    EXPECT_EQ(gun(1)->Post_StopTransaction(0), 0);
    EXPECT_EQ(client.count("OCPP16_Post_StopTransaction(1)"), 1);
}

TEST_F(StopSequence, PowerLossRecordIsFinishedBeforeItsStopTransaction)
{
    struct Case {
        const char *name;
        int endFound;
        uint16_t stopCode; // stored with the record
        uint16_t sentCode;
    };
    // a stop asked before the cut keeps its reason
    for (const Case c : {Case{"no end sample stored", 0, 0, 253}, Case{"end sample stored", 1, 0, 253},
                         Case{"remote stop asked before the cut", 1, 32, 32}}) {
        SCOPED_TRACE(c.name);
        client.endFound = c.endFound;
        const int from = client.calls().size();
        const uint32_t id = storedRecord(1, 2, "88", 1, 0, c.stopCode);
        ASSERT_NE(id, 0u);
        client.startRecordSend = 1;
        gun(0)->Kestro_Pile_charger_LC();

        QStringList order = client.calls().mid(from);
        const QStringList wanted = {"Post_SendBuf14_Flag", "judgeSendOfflineMeterValue", "meterValue_Send_ExternEnd",
                                    "OCPP16_Post_StopTransaction"};
        QStringList seen;
        for (const QString &call : order)
            for (const QString &w : wanted)
                if (call.startsWith(w))
                    seen << call;
        QStringList expected = {"Post_SendBuf14_Flag(1,6,2024-03-05T10:00:00)", "judgeSendOfflineMeterValue(31,88)"};
        if (c.endFound == 0)
            expected << "meterValue_Send_ExternEnd(0)";
        expected << "OCPP16_Post_StopTransaction(0)";
        EXPECT_EQ(seen, expected);
        ASSERT_FALSE(client.stops().empty());
        EXPECT_EQ(client.stops().back().Stop_Code, c.sentCode);
        const HistoryRow h = row(id);
        EXPECT_EQ(h.stopCode, c.sentCode);
        EXPECT_EQ(h.upload, 1);
    }
}

// A charge the last run left open (a kill or a power cut): the gun takes
// the register the module gives after the restart (waiting up to 30 s for
// its first report), stopping a module that still charges, or the last
// stored one when the module stays silent.
TEST_F(StopSequence, ChargeLeftOpenEndsWithTheModulesRegisterAfterTheRestart)
{
    struct Case {
        const char *name;
        bool charged; // the charge had reached charging (its record says so)
        uint16_t askedStop; // stop code stored before the cut
        int moduleStatus; // reported after the restart, -1 none
        uint32_t moduleWh;
        uint32_t energeNow; // expected in the row
        int stopType;
        int stopCode;
        bool moduleStopped;
        qint64 reportAfterMs = 0; // how long into the gun's wait the report comes
    };
    const Case cases[] = {
        {"module charges on: stopped, its register", true, 0, 2, 15600, 15600, 1, 253, true},
        {"module stopped meanwhile: its register", true, 0, 0, 15400, 15400, 1, 253, false},
        {"module silent: the last stored register", true, 0, -1, 0, 15100, 1, 253, false},
        {"remote stop asked before the cut keeps its reason", true, 32, 3, 15200, 15200, 1, 32, false},
        {"start the module turned into energy: a transaction", false, 0, 2, 15050, 15050, 1, 253, true},
        {"start without energy stays a failed start", false, 0, 1, 15000, 15000, 0, 253, true},
        {"a register below the charge's last is not the charge's", true, 0, 0, 9000, 15100, 1, 253, false},
        {"module's first report 15 s into the wait: its register", true, 0, 0, 15300, 15300, 1, 253, false, 15000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        report(2, true);
        ASSERT_TRUE(reported(2));
        const uint32_t id = openCharge("CARD-CUT");
        ASSERT_NE(id, 0u);
        if (c.charged) {
            gun(1)->updateGunData([&](Gun_Data_struct &d) {
                d.R_Energy = 15100;
                d.used_charging_Energe = 100;
                d.Stop_Code = c.askedStop;
                copyText(d.BatchID, "77");
            });
            gun(1)->Write_Data_Charging_record();
        }
        // The restart: the gun as a new process has it, then the module's first report.
        gun(1)->updateChargeRecord([](Gun_Data_record &x) { x.clear(); });
        gun(1)->updateGunData([](Gun_Data_struct &d) { d.clear(); });
        const int stopsBefore = peer.countCommands(0x09);
        peer.setCommandHandler([this, c](const CcmModulePeer::Command &cmd) {
            if (isStopCommand(cmd))
                report(3, true, 0, c.moduleWh);
        });
        qint64 waitFrom = -1;
        bool sent = false;
        if (c.reportAfterMs > 0) {
            // the report comes once the gun has waited that long (the
            // station clock: every thread's sleeps move it), and is in
            // before the gun looks again
            paced->onSleep = [&](quint32) {
                const qint64 now = paced->nowMs();
                if (waitFrom < 0)
                    waitFrom = now;
                if (sent || now - waitFrom < c.reportAfterMs)
                    return;
                sent = true;
                report(uint8_t(c.moduleStatus), true, 0, c.moduleWh);
                ASSERT_TRUE(ccmtest::eventually([&] { return gun(1)->gunDataCopy().R_DataFresh != 0; }));
            };
        } else if (c.moduleStatus >= 0) {
            report(uint8_t(c.moduleStatus), true, 0, c.moduleWh);
        }
        gun(1)->Work_PowerLossEnd_LC();
        paced->onSleep = nullptr;
        peer.setCommandHandler(nullptr);
        EXPECT_EQ(sent, c.reportAfterMs > 0) << "the gun waited for the report";

        EXPECT_EQ(peer.countCommands(0x09) > stopsBefore, c.moduleStopped);
        EXPECT_TRUE(gun(1)->PowerLossEndDone.load());
        EXPECT_EQ(gun(1)->stopCmd(), 0) << "the next charge starts without a stop request";
        Gun_Data_record r;
        QList<Data_record_LIST> none;
        CDb::GetCharge_record(none, 0, CDb::CHARGE_MODE_ONE_OF_GUN, int(id), 1, &r);
        ASSERT_EQ(r.id, id) << "the row is closed";
        EXPECT_EQ(r.Energe_NOW, c.energeNow);
        EXPECT_EQ(r.used_charging_Energe, c.energeNow - 15000);
        EXPECT_EQ(r.Stop_Type, c.stopType);
        EXPECT_EQ(r.Stop_Code, c.stopCode);
        EXPECT_EQ(r.Stop_Why, 1) << "its hand-off reports the cut";
        EXPECT_EQ(r.upload, 2);
        report(0, true);
        ASSERT_TRUE(reported(0));
    }
}

// After a restart the module reader may store the module's first report of
// a gun before the gun's thread runs. The register the last run stored
// stands in only until the module reports: the charge the restart found
// open is billed up to the module's register, in its row and in its
// StopTransaction, never to the stored one.
TEST_F(StopSequence, RestartTakesAModuleRegisterReportedBeforeTheGunThreadRan)
{
    report(2, true, 0, 100000);
    ASSERT_TRUE(ccmtest::eventually([&] { return gun(1)->gunDataCopy().R_Energy == 100000; }));
    const uint32_t id = openCharge("CARD-RUN");
    ASSERT_NE(id, 0u);
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.R_Energy = 100100;
        d.used_charging_Energe = 100;
        copyText(d.BatchID, "91");
    });
    gun(1)->Write_Data_Charging_record();

    // The restart: the gun as a new process has it, the register the last
    // run stored, and the module's report (it stopped meanwhile) before the
    // gun's thread runs.
    gun(1)->updateChargeRecord([](Gun_Data_record &x) { x.clear(); });
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.clear(); });
    g_SYS_QunPARAM[gunIndex(0, 1)].lastDBValue = 100100;
    report(0, true, 0, 100250);
    ASSERT_TRUE(ccmtest::eventually([&] {
        const Gun_Data_struct d = gun(1)->gunDataCopy();
        return d.R_DataFresh == 1 && d.R_Energy == 100250;
    }));
    gun(1)->start();
    ASSERT_TRUE(ccmtest::eventually([&] { return gun(1)->PowerLossEndDone.load(); }, 20000));
    testsupport::stopChargeThreads(0);

    Gun_Data_record r;
    QList<Data_record_LIST> none;
    CDb::GetCharge_record(none, 0, CDb::CHARGE_MODE_ONE_OF_GUN, int(id), 1, &r);
    ASSERT_EQ(r.id, id);
    EXPECT_EQ(r.charging_flag, 0);
    EXPECT_EQ(r.Energe_NOW, 100250u) << "the module's register, reported before the gun's thread ran";
    EXPECT_EQ(r.used_charging_Energe, 250u);

    client.startRecordSend = 1;
    gun(0)->Kestro_Pile_charger_LC();
    ASSERT_FALSE(client.stops().empty());
    const Gun_Data_record stop = client.stops().back();
    EXPECT_EQ(stop.id, id);
    EXPECT_STREQ(stop.BatchID, "91");
    EXPECT_EQ(stop.Energe_NOW, 100250u);
    EXPECT_EQ(stop.used_charging_Energe, 250u);
    EXPECT_EQ(row(id).upload, 1);
}

// A power cut right after the charge took its transaction id or a stop
// reason: the writer's round with the samples is lost, not what the restart
// reads. The charge ends under its own id, without a second
// StartTransaction, with the reason asked before the cut.
TEST_F(StopSequence, PowerCutAfterTheStartAnswerKeepsTheTransactionIdAndStopReason)
{
    enum class Step { AnswerArrives, PassTakesTheId, PassTakesAStopReason };
    struct Case {
        const char *name;
        Step step;
        const char *batchId;
        int stopCode; // of the closed row and the StopTransaction
    };
    const Case cases[] = {
        {"the start answer is stored as it arrives", Step::AnswerArrives, "601", 253},
        {"a charging pass takes the id from the gun", Step::PassTakesTheId, "602", 253},
        {"a charging pass takes a remote stop's reason", Step::PassTakesAStopReason, "603", 32},
    };
    client.batchIdToGive = "999"; // a second StartTransaction would give this one
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        report(2, true);
        ASSERT_TRUE(reported(2));
        const uint32_t id = openCharge("CARD-PC");
        ASSERT_NE(id, 0u);
        gun(1)->updateGunData([](Gun_Data_struct &d) {
            d.R_Energy = 15050;
            d.used_charging_Energe = 50;
        });
        gun(1)->Write_Data_Charging_record();
        if (c.step == Step::PassTakesAStopReason) {
            gun(1)->updateGunData([&](Gun_Data_struct &d) { copyText(d.BatchID, c.batchId); });
            gun(1)->Store_TransactionId_record(c.batchId);
        }
        // a pass with new samples only: they wait for the writer's round
        gun(1)->updateGunData([](Gun_Data_struct &d) {
            d.R_Energy = 15100;
            d.used_charging_Energe = 100;
        });
        gun(1)->Post_Data_Charging_record();
        ASSERT_EQ(ChargeBatchWriter::pending(), 1);

        switch (c.step) {
        case Step::AnswerArrives:
            // as the OCPP 1.6 reader takes the StartTransaction answer
            gun(1)->updateGunData([&](Gun_Data_struct &d) { copyText(d.BatchID, c.batchId); });
            gun(1)->Store_TransactionId_record(c.batchId);
            break;
        case Step::PassTakesTheId:
            gun(1)->updateGunData([&](Gun_Data_struct &d) {
                copyText(d.BatchID, c.batchId);
                d.R_Energy = 15150;
            });
            gun(1)->Post_Data_Charging_record();
            break;
        case Step::PassTakesAStopReason:
            gun(1)->updateGunData([](Gun_Data_struct &d) {
                d.Stop_Code = 32;
                d.R_Energy = 15150;
            });
            gun(1)->Post_Data_Charging_record();
            break;
        }
        ChargeBatchWriter::powerCut();

        // The restart: the gun as a new process has it, the module charging on.
        gun(1)->updateChargeRecord([](Gun_Data_record &x) { x.clear(); });
        gun(1)->updateGunData([](Gun_Data_struct &d) { d.clear(); });
        peer.setCommandHandler([this](const CcmModulePeer::Command &cmd) {
            if (isStopCommand(cmd))
                report(3, true, 0, 15400);
        });
        report(2, true, 0, 15400);
        gun(1)->Work_PowerLossEnd_LC();
        peer.setCommandHandler(nullptr);
        EXPECT_EQ(row(id).batchId.toStdString(), c.batchId) << "the restart found the charge without its id";

        const int from = client.calls().size();
        const std::size_t stopsBefore = client.stops().size();
        client.startRecordSend = 1;
        gun(0)->Kestro_Pile_charger_LC();
        const QStringList starts = client.calls().mid(from).filter(QStringLiteral("OCPP16_Post_BatchID"));
        EXPECT_TRUE(starts.isEmpty()) << "a second StartTransaction: " << starts.join(' ').toStdString();
        ASSERT_EQ(client.stops().size(), stopsBefore + 1);
        const Gun_Data_record stop = client.stops().back();
        EXPECT_EQ(stop.id, id);
        EXPECT_STREQ(stop.BatchID, c.batchId);
        EXPECT_EQ(stop.Stop_Code, c.stopCode);
        EXPECT_EQ(stop.Energe_NOW, 15400u) << "billed up to the module's register";
        const HistoryRow h = row(id);
        EXPECT_EQ(h.upload, 1);
        EXPECT_EQ(h.stopCode, c.stopCode);
        report(0, true);
        ASSERT_TRUE(reported(0));
    }
}

TEST_F(StopSequence, PileStepHandsStoredRecordsOldestFirstUntilTheLoginDrops)
{
    const uint32_t a = storedRecord(1, 2, "11");
    const uint32_t b = storedRecord(2, 3, "", 0, 2);
    const uint32_t givenUp = storedRecord(1, 4, "12");
    const uint32_t done = storedRecord(2, 1, "13");
    client.batchIdToGive = "2002";
    client.startRecordSend = 1;
    gun(0)->Kestro_Pile_charger_LC();

    std::vector<Gun_Data_record> stops = client.stops();
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].id, a);
    EXPECT_EQ(stops[1].id, b);
    EXPECT_EQ(stops[1].Gun_cn, 2);
    EXPECT_STREQ(stops[1].BatchID, "2002") << "the pile thread asked for the missing transaction id";
    EXPECT_EQ(client.count("OCPP16_Post_BatchID(0)"), 1);
    EXPECT_EQ(client.count("OCPP16_Post_StopTransaction(0)"), 2);
    EXPECT_EQ(row(a).upload, 1);
    EXPECT_EQ(row(b).upload, 1);
    EXPECT_EQ(row(givenUp).upload, 4);
    EXPECT_EQ(row(done).upload, 1);
    EXPECT_EQ(client.startRecordSend.load(), 0) << "the request is cleared";

    // The login drops after the first hand-off: the rest wait for the next one.
    const uint32_t e = storedRecord(1, 2, "21");
    const uint32_t f = storedRecord(1, 2, "22");
    const uint32_t g = storedRecord(2, 3, "23");
    client.onStop = [&](const Gun_Data_record &) { client.login = 0; };
    client.startRecordSend = 1;
    gun(0)->Kestro_Pile_charger_LC();
    stops = client.stops();
    ASSERT_EQ(stops.size(), 3u);
    EXPECT_EQ(stops[2].id, e);
    EXPECT_EQ(row(e).upload, 1);
    EXPECT_EQ(unsentIds(), QList<uint32_t>({g, f}));
}

TEST_F(StopSequence, ModuleSideEndIsMirroredUntilTheModuleIsIdle)
{
    report(3, true, 45);
    ASSERT_TRUE(reported(3));
    std::atomic<bool> sawStop{false}, sawFail{false};
    helper = std::thread([&] {
        sawStop = ccmtest::eventually([&] {
            const Gun_Data_struct d = gun(1)->gunDataCopy();
            return gun(1)->Get_Charge_LC() == Charge_RunStopThread::LC_STOPPING && d.Work_Status == WORK_FINISHED
                   && d.Stop_Code == 45;
        });
        report(5, true, 77);
        sawFail = ccmtest::eventually([&] {
            const Gun_Data_struct d = gun(1)->gunDataCopy();
            return gun(1)->Get_Charge_LC() == Charge_RunStopThread::LC_START_FAILED
                   && d.Work_Status == WORK_START_FAILED && d.Fail_Code == 77;
        });
        report(0, true);
    });
    gun(1)->Charge_LC.store(Charge_RunStopThread::LC_MODULE_END);
    gun(1)->Kestro_charger_LC();
    helper.join();
    EXPECT_TRUE(sawStop.load());
    EXPECT_TRUE(sawFail.load());
    EXPECT_EQ(gun(1)->Get_Charge_LC(), Charge_RunStopThread::LC_FREE);
}

TEST_F(StopSequence, CleanUpKeepsOnlyAnActiveReservation)
{
    struct Case {
        const char *name;
        uint8_t status;
        bool kept;
    };
    for (const Case c : {Case{"active", 1, true}, Case{"ended", 0, false}}) {
        SCOPED_TRACE(c.name);
        gun(1)->updateGunData([&](Gun_Data_struct &d) {
            d.Reserve.status = c.status;
            d.Reserve.connectorId = 1;
            d.Reserve.reservationId = 77;
            d.Reserve.expiryDate = 1800000000;
            copyText(d.Reserve.idTag, "RES-TAG");
            copyText(d.Reserve.expiryText, "2027-01-15T08:00:00");
            copyText(d.USER_ID, "CARD-1");
            copyText(d.BatchID, "99");
            d.Stop_Code = 25;
            d.Work_Status = WORK_FINISHED;
        });
        gun(1)->updateChargeRecord([](Gun_Data_record &r) {
            r.id = 5;
            r.IdTokenType = 7;
        });
        gun(1)->Charge_LC.store(Charge_RunStopThread::LC_STOPPING);
        gun(1)->StartStep = Charge_RunStopThread::START_STEP_VEHICLE_ID;
        gun(1)->PendingWorkStatus = WORK_FINISHED;
        gun(1)->PendingFaultCode = 5;
        gun(1)->sys_Rstboot.store(2);
        _SYS_pile_Data &pd = g_SYS_pileData[0];
        pd.Received_cardStartup[1].store(2);
        copyText(pd.Received_cardNumber[1], "CARD-2");
        pd.Remote_boot[1].store(1);
        copyText(pd.Remote_idTag[1], "REMOTE-1");
        pd.Remote_boot[2].store(1);

        gun(1)->clear_data_fun();

        const Gun_Data_struct d = gun(1)->gunDataCopy();
        EXPECT_EQ(d.Reserve.status, c.kept ? 1 : 0);
        EXPECT_EQ(d.Reserve.reservationId, c.kept ? 77u : 0u);
        EXPECT_STREQ(d.Reserve.idTag, c.kept ? "RES-TAG" : "");
        EXPECT_STREQ(d.Reserve.expiryText, c.kept ? "2027-01-15T08:00:00" : "");
        EXPECT_EQ(d.USER_ID[0], 0);
        EXPECT_EQ(d.BatchID[0], 0);
        EXPECT_EQ(d.Stop_Code, 0);
        EXPECT_EQ(d.Work_Status, WORK_IDLE);
        const Gun_Data_record r = gun(1)->chargeRecordCopy();
        EXPECT_EQ(r.id, 0u);
        EXPECT_EQ(r.IdTokenType, ID_TOKEN_TYPE_ISO14443);
        EXPECT_EQ(gun(1)->Get_Charge_LC(), Charge_RunStopThread::LC_FREE);
        EXPECT_EQ(gun(1)->StartStep, Charge_RunStopThread::START_STEP_OPEN);
        EXPECT_EQ(gun(1)->PendingWorkStatus, WORK_IDLE);
        EXPECT_EQ(gun(1)->PendingFaultCode, 0);
        EXPECT_EQ(gun(1)->sys_Rstboot.load(), 0);
        EXPECT_EQ(pd.Received_cardStartup[1].load(), 0);
        EXPECT_EQ(pd.Received_cardNumber[1][0], 0);
        EXPECT_EQ(pd.Remote_boot[1].load(), 0);
        EXPECT_EQ(pd.Remote_idTag[1][0], 0);
        EXPECT_EQ(pd.Remote_boot[2].load(), 1) << "another gun's request stays";
        pd.Remote_boot[2].store(0);
    }
}

// The end of a charge keeps what the module last reported (a start right
// after it takes the module's register and temperatures, never zeros) and
// that the module's data are there (the module is not lost because a charge
// ended), but not the charge's own values; a start waits for the module's
// next report.
TEST_F(StopSequence, CleanUpKeepsTheModulesLastReportAndAStartWaitsForItsNext)
{
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.R_Energy = 100060;
        d.R_MeterEnergy = 100060;
        d.R_Voltage = 3990;
        d.R_SOC = 81;
        d.positiveTemp = 312;
        d.negativeTemp = 298;
        d.R_SignalBits = 0x8000;
        d.R_StartStep = 9;
        d.R_GunLink = 1;
        d.R_DataFresh = 1;
        d.ReportSinceFree = 1;
        d.VehicleLeftAfterEnd = 1;
        d.used_charging_Energe = 75;
        d.Work_Status = WORK_FINISHED;
    });
    gun(1)->Charge_LC.store(Charge_RunStopThread::LC_STOPPING);

    gun(1)->clear_data_fun();

    const Gun_Data_struct d = gun(1)->gunDataCopy();
    EXPECT_EQ(d.R_Energy, 100060u);
    EXPECT_EQ(d.R_MeterEnergy, 100060u);
    EXPECT_EQ(d.R_Voltage, 3990);
    EXPECT_EQ(d.R_SOC, 81);
    EXPECT_EQ(d.positiveTemp, 312);
    EXPECT_EQ(d.negativeTemp, 298);
    EXPECT_EQ(d.R_SignalBits, 0x8000);
    EXPECT_EQ(d.R_StartStep, 9);
    EXPECT_EQ(d.R_GunLink, 1);
    EXPECT_EQ(d.R_DataFresh, 1) << "the module's data would count as lost";
    EXPECT_EQ(d.ReportSinceFree, 0) << "a start would not wait for the module's next report";
    EXPECT_EQ(d.VehicleLeftAfterEnd, 0);
    EXPECT_EQ(d.used_charging_Energe, 0u);
    EXPECT_EQ(d.Work_Status, WORK_IDLE);
    EXPECT_EQ(gun(1)->Get_Charge_LC(), Charge_RunStopThread::LC_FREE);
}

// With the operator platform the bill goes to the platform client even though
// no OCPP client is logged in, and the platform fields are reset afterwards.
TEST_F(StopSequence, OperatorPlatformGetsTheBillAndItsFieldsAreReset)
{
    report(0, true);
    ASSERT_TRUE(reported(0));
    testsupport::RecordingVoskClient vosk;
    ChargingClients::setOcpp16(0, nullptr);
    ChargingClients::setVosk(0, &vosk);
    g_SYS_pileparam[0].PlatformType = 1;
    const uint32_t id = openCharge("CARD-0011");
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        copyText(d.CardNumberPHY, "PHY-1");
        d.CardType = 3;
        d.VoskAuthResult = 1;
        d.VoskAccount.balance = 5000;
        d.VoskAccount.chargeType = 1;
        copyText(d.VoskAccount.tradeNo, "TRADE-1");
    });
    gun(1)->Charge_LC.store(Charge_RunStopThread::LC_STOPPING);
    gun(1)->Kestro_charger_LC();

    EXPECT_EQ(vosk.count("setBillSignal(1,1)"), 1);
    EXPECT_EQ(vosk.count("setChargedSignal(1,1)"), 1);
    EXPECT_EQ(vosk.count("initAllChgSignal(1)"), 1);
    EXPECT_EQ(row(id).upload, 2) << "the platform client marks the bill once it is acknowledged";
    const Gun_Data_struct d = gun(1)->gunDataCopy();
    EXPECT_EQ(d.CardNumberPHY[0], 0);
    EXPECT_EQ(d.CardType, 0);
    EXPECT_EQ(d.VoskAuthResult, 0);
    EXPECT_EQ(d.VoskAccount.balance, 1);
    EXPECT_EQ(d.VoskAccount.chargeType, 2);
    EXPECT_EQ(d.VoskAccount.tradeNo[0], 0);
}

} // namespace
