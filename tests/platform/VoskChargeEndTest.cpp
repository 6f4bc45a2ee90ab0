// The end of a charge (or of a failed start) on the operator platform, with
// the gun's own charging object, the real platform client and the platform
// peer: what the platform is told of the charge that ended, and a remote
// start the platform makes the moment the gun reads free.
#include "VoskClientFixture.h"

#include "ChargeThreadsTeardown.h"

#include "gun/Charge_RunStopThread.h"
#include "records/GunRecords.h"
#include "records/PileData.h"
#include "records/ThreadSlots.h"

#include <QThread>

#include <atomic>
#include <cstring>
#include <thread>

using vosktest::Received;

namespace {

template <std::size_t N>
void put(char (&field)[N], const char *text)
{
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

} // namespace

class VoskChargeEndTest : public VoskClientFixture {
protected:
    void SetUp() override
    {
        VoskClientFixture::SetUp();
        // Not started: the test plays the gun's thread.
        Charge_RunStop_Thread[gunIndex(0, 1)] = new Charge_RunStopThread(0, 1, QStringLiteral("gun1"));
    }
    void TearDown() override
    {
        setGunFreedHook(nullptr);
        // The writer reads the gun: it goes first.
        stopClient();
        testsupport::deleteChargeThreads(0);
        _SYS_pile_Data &pd = g_SYS_pileData[0];
        pd.Remote_boot[1].store(0);
        std::memset(pd.Remote_idTag[1], 0, sizeof pd.Remote_idTag[1]);
        VoskClientFixture::TearDown();
    }
    static Charge_RunStopThread *gun() { return Charge_RunStop_Thread[gunIndex(0, 1)]; }
};

// The platform hears of the charge that ended with that charge's trade
// number (StartFail or ChargeEnd, and the bill), also when its answer to the
// bill keeps the client busy while the gun ends. A remote start it makes the
// moment the gun reads free is answered and keeps its account and trade
// number for the charge that follows.
TEST_F(VoskChargeEndTest, EndedChargeIsToldWithItsTradeAndAStartOnceFreeKeepsItsAccountAndAnswer)
{
    enum class End { Charge, FailedStart };
    struct Case {
        const char *name;
        End end;
        bool billAnsweredLate; // only once the gun waits (or has ended)
        const char *startId;
    };
    const Case cases[] = {
        {"charge ends, bill answered at once", End::Charge, false, "start-1"},
        {"charge ends, bill answered while the gun ends", End::Charge, true, "start-2"},
        {"start fails, bill answered at once", End::FailedStart, false, "start-3"},
    };
    startAndBoot();
    _SYS_pile_Data &pd = g_SYS_pileData[0];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool failed = c.end == End::FailedStart;
        const QString told = failed ? QStringLiteral("StartFail") : QStringLiteral("ChargeEnd");
        const int toldBefore = peer->count(told);
        const int billsBefore = peer->count(QStringLiteral("ChargeBill"));

        // A remote start of the platform's with its own trade number,
        // charging or failing to start; the module is idle, the car plugged.
        gun()->CCM_Charging_Stus.store(Charge_RunStopThread::MODULE_IDLE);
        gun()->updateGunData([failed](Gun_Data_struct &d) {
            d.clear();
            d.R_Startup = START_REMOTE;
            put(d.USER_ID, "app-0");
            put(d.BatchID, "TRADE-41");
            d.Work_Status = failed ? WORK_STARTING : WORK_CHARGING;
            d.Fail_Code = failed ? 241 : 0;
            d.Stop_Code = failed ? 0 : 32;
            d.R_GunLink = 1;
            d.R_DataFresh = 1;
            d.VoskUserType = 2;
            d.VoskAccount.chargeType = 1;
            d.VoskAccount.balance = 3000;
            d.VoskAccount.authBalance = 3000;
            d.VoskAccount.hasTradeNo = 1;
            put(d.VoskAccount.tradeNo, "TRADE-41");
        });
        gun()->Write_Data_Befor_record();
        gun()->Updata_UseID_record(0);

        // The platform starts the next charge the moment the gun reads free.
        std::atomic<bool> taken{false};
        setGunFreedHook([&](int pile, int g) {
            if (pile != 0 || g != 1)
                return;
            peer->request(c.startId, "RemoteStartStop",
                          R"({"pileCode":"P001","connectorId":"FF","connectorNo":1,"operation":1,"stragy":1,)"
                          R"("stragyVal":0,"balance":5000,"threshold":100,"userCode":"app-next","userType":2,)"
                          R"("platType":1,"tradeNo":"TRADE-NEXT"})");
            taken = peer->waitFor([&] { return pd.Remote_boot[1].load() == 1; });
        });

        std::atomic<bool> done{false};
        std::atomic<const QThread *> gunThread{nullptr};
        std::thread step([&] {
            gunThread = QThread::currentThread();
            gun()->Charge_LC.store(failed ? Charge_RunStopThread::LC_START_FAILED : Charge_RunStopThread::LC_STOPPING);
            gun()->Kestro_charger_LC();
            done = true;
        });
        // The platform answers the bill of the charge that ended.
        const bool billed = peer->waitFor([&] { return peer->count(QStringLiteral("ChargeBill")) > billsBefore; });
        if (billed) {
            if (c.billAnsweredLate)
                clock.awaitLook(gunThread.load(), [&] { return done.load(); });
            const Received bill = peer->named(QStringLiteral("ChargeBill")).last();
            peer->sendText("[3,\"" + bill.id + "\",\"ChargeBill\",{\"pileCode\":\"P001\",\"connectorId\":\"FF\","
                           + "\"connectorNo\":1,\"tradeNo\":\"" + bill.payload["tradeNo"].toString().toUtf8()
                           + "\",\"balanceFlag\":1}]");
        }
        // A gun left waiting for good is let go; the checks below fail then.
        if (!peer->waitFor([&] { return done.load(); }, 30000))
            clock.advanceMs(3600 * 1000);
        step.join();
        setGunFreedHook(nullptr);

        ASSERT_TRUE(billed);
        EXPECT_EQ(peer->named(QStringLiteral("ChargeBill")).value(billsBefore).payload["tradeNo"].toString(),
                  QStringLiteral("TRADE-41"));
        EXPECT_TRUE(peer->waitFor([&] { return peer->count(told) > toldBefore; }, 3000))
            << told.toStdString() << " of the charge that ended";
        EXPECT_EQ(peer->named(told).value(toldBefore).payload["tradeNo"].toString(), QStringLiteral("TRADE-41"));

        EXPECT_TRUE(taken.load()) << "the start was taken";
        const Received answer = answerTo(c.startId);
        EXPECT_EQ(answer.name, QStringLiteral("RemoteStartStop")) << "the start was answered";
        EXPECT_EQ(answer.payload["result"].toInt(), 1);
        EXPECT_EQ(gun()->Get_Charge_LC(), Charge_RunStopThread::LC_FREE);
        EXPECT_EQ(pd.Remote_boot[1].load(), 1);
        EXPECT_STREQ(pd.Remote_idTag[1], "app-next");
        const Gun_Data_struct d = gun()->gunDataCopy();
        EXPECT_EQ(d.VoskUserType, 2);
        EXPECT_EQ(d.VoskAccount.chargeType, 1) << "the balance limits the next charge";
        EXPECT_EQ(d.VoskAccount.balance, 5000);
        EXPECT_EQ(d.VoskAccount.authBalance, 5000);
        EXPECT_EQ(d.VoskAccount.balanceThreshold, 100);
        EXPECT_EQ(d.VoskAccount.hasTradeNo, 1);
        EXPECT_STREQ(d.VoskAccount.tradeNo, "TRADE-NEXT");

        pd.Remote_boot[1].store(0);
        std::memset(pd.Remote_idTag[1], 0, sizeof pd.Remote_idTag[1]);
    }
}
