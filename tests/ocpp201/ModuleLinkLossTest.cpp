// A charge cut by a lost module link on OCPP 2.0.1: gun 1's charging and
// stop steps against the module peer, its transaction events through the
// real client. The transaction stays open (SuspendedEVSE) while the end
// waits for the link; its Ended event carries the register the module
// reports once it is back, or, past the bound, the last known one. The
// stored record holds the same register, and one Ended event goes out.
#include "LinkFixture.h"

#include "CDb.h"
#include "COcpp201Util.h"
#include "CcmModulePeer.h"
#include "ChargeThreadsTeardown.h"
#include "ModuleLinkUp.h"
#include "ModuleLogCapture.h"
#include "Ocpp201ChargingClient.h"
#include "Ocpp201Components.h"
#include "Ocpp201TxRecords.h"
#include "clients/ChargingClients.h"
#include "gun/ChargeCodes.h"
#include "gun/Charge_RunStopThread.h"
#include "records/GunRuntime.h"
#include "records/QunParam.h"
#include "records/ThreadSlots.h"

#include <QDateTime>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

using testsupport::CcmModulePeer;

constexpr uint8_t kRepRealData = 0x12;

} // namespace

class ModuleLinkLoss201 : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        CDb::initAllDb();
        // gun maxima above 0: a limit of 0 would hold the charge suspended
        for (int g = 1; g <= 2; ++g) {
            m_gunParams[g - 1] = g_SYS_QunPARAM[gunIndex(0, g)];
            g_SYS_QunPARAM[gunIndex(0, g)].Gun_Max_Cur = 2500;
            g_SYS_QunPARAM[gunIndex(0, g)].Gun_Max_PW = 60;
        }
        for (int g = 0; g <= 2; ++g) {
            auto *t = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
            Charge_RunStop_Thread[gunIndex(0, g)] = t;
            registerGunRuntime(0, g, GunRuntime{&t->str_Gun_Data, &t->Charge_DATA, t->TransactionId201});
        }
        makeThreads(false, false);
        client = std::make_unique<Ocpp201ChargingClient>(*writer);
        ChargingClients::setOcpp201(0, client.get());
        _OCPP201_CV_Component_DataType &dm = ocpp20_Components[0];
        dm.SampledDataCtrlr.Enabled.boolValue = 1;
        dm.SampledDataCtrlr.Available.boolValue = 1;
        ocpp201SetText(dm.SampledDataCtrlr.TxStartedMeasurands, "");
        ocpp201SetText(dm.SampledDataCtrlr.TxEndedMeasurands, "Energy.Active.Import.Register");
        ocpp201SetText(dm.TxCtrlr.TxStartPoint, "EnergyTransfer");
        ocpp201SetText(dm.TxCtrlr.TxStopPoint, "EnergyTransfer");
        moduleLog.start();
        // the module stops the gun when told to; it stays stopped (the gun
        // at the end of its charge) until the test lets it go idle
        module.setCommandHandler([this](const CcmModulePeer::Command &c) {
            if (!CcmModulePeer::isStopCommand(c, 1))
                return;
            if (m_status == 2)
                m_status = 3;
            reportGun();
        });
        ASSERT_TRUE(link.start([this](quint16 port) { return module.connectTo(port, 5000); }));
    }

    void TearDown() override
    {
        // a test that failed half-way leaves the gun's steps waiting: the
        // module comes back idle and time passes every bound
        if (m_gunSteps.joinable()) {
            m_status = 0;
            if (!module.isConnected())
                module.connectTo(link.port(), 5000);
            reportGun();
            const auto done = [this] { return m_stepsDone.load(); };
            for (int i = 0; i < 100 && !done(); ++i) {
                clock.advanceMs(10000);
                reportGun();
                clock.awaitLook(stepsThread(), done, 2000); // the steps see each step of the clock
            }
            m_gunSteps.join();
        }
        module.setCommandHandler(nullptr);
        testsupport::stopChargeThreads(0);
        link.onStop([this] { module.close(); });
        link.stop();
        moduleLog.stop();
        ChargingClients::setOcpp201(0, nullptr);
        LinkFixture::TearDown();
        testsupport::deleteChargeThreads(0);
        ocpp20_Components[0].setDefaults();
        for (int g = 1; g <= 2; ++g)
            g_SYS_QunPARAM[gunIndex(0, g)] = m_gunParams[g - 1];
    }

    Charge_RunStopThread *gun() { return chargeThread(0, 1); }
    // The thread that runs gun 1's charging and stop steps (once they run).
    QThread *stepsThread() const { return m_stepsThread.load(); }

    void reportGun()
    {
        CcmModulePeer::RealData d;
        d.gun = 1;
        d.status = uint8_t(m_status.load());
        d.plugged = true;
        d.voltage = 4000;
        d.current = 1200;
        d.meterWh = m_meterWh.load();
        d.soc = 60;
        module.sendReport(kRepRealData, CcmModulePeer::realDataPayload(d));
    }
    // The stopped module goes idle: the gun's stop sequence ends.
    void letGo()
    {
        m_status = 0;
        reportGun();
    }
    // The register of the module's next reports (a module the station cannot reach charges on).
    void chargesOnTo(uint32_t wh) { m_meterWh = wh; }
    // The module reports the register; true once the gun shows it.
    bool moduleAt(uint32_t wh)
    {
        m_meterWh = wh;
        reportGun();
        return waitUntil([&] { return gun()->gunDataCopy().R_Energy == wh; });
    }

    // Gun 1 charging from 300000 Wh with its transaction Started and 100 Wh
    // delivered; its charging and stop steps run on a thread of their own.
    void startCharge()
    {
        m_status = 2;
        ASSERT_TRUE(moduleAt(300000));
        ASSERT_TRUE(waitUntil([&] { return gun()->CCM_Charging_Stus.load() == 2; }));
        gun()->updateGunData([](Gun_Data_struct &d) {
            d.R_Startup = 1;
            copyText(d.USER_ID, "CARD-201");
            d.TransactionSerialNo = 4201;
        });
        recordId = gun()->Write_Data_Befor_record();
        ASSERT_NE(recordId, 0u);
        gun()->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_CHARGING; });
        transactionId = gun()->ensureTransactionId201();
        gun()->setTriggerReason(chargecodes::TRIGGER_AUTHORIZED);
        gun()->setTriggerReason(chargecodes::TRIGGER_CHARGING_STATE);
        eventSteps();
        ASSERT_EQ(events(), QStringList{"Started/ChargingStateChanged/Charging/-"});
        m_gunSteps = std::thread([this] {
            m_stepsThread = QThread::currentThread();
            gun()->Charge_LC.store(Charge_RunStopThread::LC_CHARGING);
            gun()->Kestro_charger_LC(); // the charging passes, until the charge ends
            gun()->Kestro_charger_LC(); // the stop sequence
            m_stepsDone = true;
        });
        ASSERT_TRUE(moduleAt(300100));
        ASSERT_TRUE(waitUntil([&] { return gun()->chargeRecordCopy().Energe_NOW == 300100; }));
        // the gun's limits are taken on its passes: then it supplies
        ASSERT_TRUE(waitUntil([&] { return gun()->gunDataCopy().SuspendedEVSE == 0; })) << "the charge never ran";
    }

    // Drops the link: the charge ends, its transaction goes on as SuspendedEVSE.
    void dropLink()
    {
        ASSERT_TRUE(testsupport::dropModuleLink(module));
        ASSERT_TRUE(waitUntil([&] {
            return (gun()->TriggerReasonBits.load() & (1u << chargecodes::TRIGGER_SUSPENDED_EVSE)) != 0;
        })) << "the end does not wait for the link";
        EXPECT_EQ(gun()->gunDataCopy().SuspendedEVSE, 1);
        eventSteps();
        EXPECT_EQ(events(), QStringList{"Updated/ChargingStateChanged/SuspendedEVSE/-"});
    }

    // Passes of the pile's event step for gun 1.
    void eventSteps()
    {
        for (int i = 0; i < 4; ++i)
            gun()->ocpp201_CreateTransactionEvent(1, 0);
    }
    // Events queued since the last call: "type/trigger/state/reason".
    QStringList events()
    {
        QStringList out;
        const auto q = writer->queuedTransactionEvents();
        for (size_t i = m_seen; i < q.size(); ++i) {
            const char *types[] = {"Ended", "Started", "Updated"};
            out << QStringLiteral("%1/%2/%3/%4")
                       .arg(QLatin1String(types[q[i].eventType]),
                            QLatin1String(COcpp201Util::triggerReasonText(q[i].triggerReason)))
                       .arg(q[i].chargingState < 0 ? QStringLiteral("-")
                                                   : QLatin1String(COcpp201Util::chargingStateText(q[i].chargingState)))
                       .arg(q[i].stoppedReason < 0
                                ? QStringLiteral("-")
                                : QLatin1String(COcpp201Util::stoppedReasonText(q[i].stoppedReason)));
        }
        m_seen = q.size();
        return out;
    }
    // Ended events queued in all, and the register of the last one's Transaction.End sample.
    int endedEvents(float *endRegister)
    {
        int n = 0;
        for (const auto &e : writer->queuedTransactionEvents()) {
            if (e.eventType != 0)
                continue;
            ++n;
            for (const auto &mv : e.meterValue)
                if (mv.sampledValue[0].context == CTX_TRANSACTION_END)
                    *endRegister = mv.sampledValue[0].value;
        }
        return n;
    }
    // The charge's stored row, as the bill reads it.
    Gun_Data_record stored()
    {
        QList<Data_record_LIST> none;
        Gun_Data_record r;
        CDb::GetCharge_record(none, 0, CDb::CHARGE_MODE_ONE_OF_GUN, int(recordId), 1, &r);
        return r;
    }
    bool stepsDone()
    {
        return waitUntil([&] { return m_stepsDone.load(); }, 30000);
    }
    // The alarm list's rows of gun 1 ("raised|ended|code"), newest first.
    static QStringList gunAlarms()
    {
        QMap<int, QMap<QString, QString>> list;
        CDb::GetAlarmRecordList(1, QStringLiteral("2000-01-01"), QStringLiteral("2099-12-31"), list);
        QStringList out;
        for (const auto &row : list)
            out << row.value(QStringLiteral("alarmTime")) + QLatin1Char('|') + row.value(QStringLiteral("alarmEnd"))
                       + QLatin1Char('|') + row.value(QStringLiteral("alarmCode"));
        return out;
    }
    QString timeText()
    {
        return QDateTime::fromMSecsSinceEpoch(clock.nowMs()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }

    testsupport::ModuleLinkUp link;
    CcmModulePeer module;
    testsupport::ModuleLogCapture moduleLog;
    std::unique_ptr<Ocpp201ChargingClient> client;
    uint32_t recordId = 0;
    QByteArray transactionId;

private:
    _SYS_Qun_PARAM m_gunParams[2];
    std::atomic<int> m_status{0};
    std::atomic<uint32_t> m_meterWh{300000};
    std::thread m_gunSteps;
    std::atomic<bool> m_stepsDone{false};
    std::atomic<QThread *> m_stepsThread{nullptr};
    size_t m_seen = 0;
};

// The link back within the bound: the module is stopped and the transaction
// ends with the register it reports then.
TEST_F(ModuleLinkLoss201, TheEndedEventWaitsForTheLinkAndCarriesTheRegisterReportedWhenItIsBack)
{
    ASSERT_NO_FATAL_FAILURE(startCharge());
    ASSERT_NO_FATAL_FAILURE(dropLink());
    const QString dropped = timeText();
    eventSteps();
    EXPECT_EQ(events(), QStringList()) << "the transaction ended at the drop";
    // the screens are told, and the alarm list has the charging gun's fault
    EXPECT_TRUE(gun()->AwaitingModuleLink.load());
    EXPECT_EQ(gunAlarms(), QStringList{dropped + QStringLiteral("||5")});

    // the module charged on meanwhile
    chargesOnTo(300770);
    clock.advanceMs(40000);
    ASSERT_TRUE(clock.awaitLook(stepsThread())) << "the gun never looked at the clock after it moved";
    const QString back = timeText();
    ASSERT_TRUE(module.connectTo(link.port(), 5000));
    reportGun();
    ASSERT_TRUE(waitUntil([&] { return module.stopCommands(1) > 0; })) << "the module was not stopped";
    const QStringList lossEnded{dropped + QLatin1Char('|') + back + QStringLiteral("|5")};
    ASSERT_TRUE(waitUntil([&] { return gunAlarms() == lossEnded; })) << "the loss ends when the link is back";
    // Time runs on from here, as it does at the station: a stop command
    // posted at the drop may reach the module on the new connection and
    // take the answer the gun's own stop waits for; the gun asks again once
    // its wait is over.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (gun()->workStatus() == WORK_FINISHED)
                return true;
            clock.advanceMs(100);
            return false;
        },
        30000));
    EXPECT_FALSE(gun()->AwaitingModuleLink.load());
    eventSteps();
    EXPECT_EQ(events(), QStringList{"Ended/AbnormalCondition/EVConnected/Other"});
    float endRegister = -1;
    EXPECT_EQ(endedEvents(&endRegister), 1);
    EXPECT_EQ(endRegister, 300770.0f);
    letGo();
    ASSERT_TRUE(stepsDone());
    const Gun_Data_record r = stored();
    EXPECT_EQ(r.Energe_NOW, 300770u);
    EXPECT_EQ(r.used_charging_Energe, 770u);
    EXPECT_EQ(r.charging_flag, 0);
    EXPECT_EQ(r.EnergyUnknownAfter, 0u) << "every watt-hour known";
    EXPECT_TRUE(moduleLog.logged(QStringLiteral("module link back, register 300770")));

    eventSteps();
    EXPECT_EQ(endedEvents(&endRegister), 1) << "the Ended event went out twice";
}

// The link away past the bound (the test clock jumps over it): the
// transaction ends with the last known register and a log line; the module
// is stopped when it comes back, and no second Ended event follows.
TEST_F(ModuleLinkLoss201, PastTheBoundTheEndedEventCarriesTheLastKnownRegister)
{
    ASSERT_NO_FATAL_FAILURE(startCharge());
    ASSERT_NO_FATAL_FAILURE(dropLink());
    const qint64 droppedSecs = clock.nowMs() / 1000;
    const QString dropped = timeText();
    chargesOnTo(300770);
    clock.advanceMs(Charge_RunStopThread::MODULE_LINK_RETURN_MS - 10000);
    ASSERT_TRUE(clock.awaitLook(stepsThread())) << "the gun never looked at the clock after it moved";
    eventSteps();
    EXPECT_EQ(events(), QStringList()) << "ended before the bound";
    clock.advanceMs(10000);
    ASSERT_TRUE(waitUntil([&] { return gun()->workStatus() == WORK_FINISHED; }, 30000))
        << "the end waited past its bound";
    eventSteps();
    EXPECT_EQ(events(), QStringList{"Ended/AbnormalCondition/EVConnected/Other"});
    float endRegister = -1;
    EXPECT_EQ(endedEvents(&endRegister), 1);
    EXPECT_EQ(endRegister, 300100.0f);
    EXPECT_TRUE(moduleLog.logged(QStringLiteral("the last known register 300100; the energy after it is unknown")));
    // the bill and the record say after when the energy is unknown; the
    // wait is over, the fault lasts while the link is away
    EXPECT_FALSE(gun()->AwaitingModuleLink.load());
    EXPECT_EQ(stored().EnergyUnknownAfter, uint32_t(droppedSecs));
    EXPECT_EQ(gunAlarms(), QStringList{dropped + QStringLiteral("||5")});

    // the module back later: stopped, and nothing sent again
    ASSERT_TRUE(module.connectTo(link.port(), 5000));
    reportGun();
    ASSERT_TRUE(waitUntil([&] { return module.stopCommands(1) > 0; })) << "the module was not stopped";
    letGo();
    ASSERT_TRUE(stepsDone());
    eventSteps();
    EXPECT_EQ(endedEvents(&endRegister), 1) << "the Ended event went out twice";
    EXPECT_EQ(endRegister, 300100.0f);
    EXPECT_EQ(stored().Energe_NOW, 300100u);
}
