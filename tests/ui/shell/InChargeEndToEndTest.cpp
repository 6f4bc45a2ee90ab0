// The in-charge screen as the running station reaches it: the main window
// with the screens registered at start-up, the gun records, the card thread
// object and the module link against the module peer on 127.0.0.1.
#include "HomeFixture.h"

#include "CcmModulePeer.h"
#include "ChargeThreadsTeardown.h"
#include "Eventually.h"
#include "ManualClock.h"
#include "ModuleLinkUp.h"
#include "ModuleModel.h"
#include "RecordingClients.h"

#include "ACEleMeterDataForm.h"
#include "AppRes.h"
#include "BillText.h"
#include "CDb.h"
#include "ChargeOrderForm.h"
#include "ChargeRecordForm.h"
#include "SpecSetting.h"
#include "ZulChagringForm.h"
#include "clients/ChargingClients.h"
#include "records/GunRecords.h"
#include "records/ModuleInfo.h"
#include "records/Ocpp16Keys.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"
#include "widgets/TouchButton.h"

#include <QTest>

class InChargeEndToEnd : public HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        link = std::make_unique<testsupport::ModuleLinkUp>();
        link->onStop([this] { peer.close(); });
        ASSERT_EQ(CDb::initAllDb(), 1);
        tree.writeFile(QStringLiteral("../setting/sys_standard.ini"), "[SYS]\ngun_cn1=0\ngun_cn2=0\n");
    }
    void TearDown() override
    {
        link.reset();
        acMeterCtrlUpdate([](_SYS_ACMeter_ctrlInfo &c) { c.Ctrl_ACMeterEnable = 0; });
        HomeTest::TearDown();
    }
    void startLink()
    {
        ASSERT_TRUE(link->start([this](quint16 port) { return peer.connectTo(port, 5000); }));
    }
    // The module model in place of the scripted peer.
    void startLinkTo(testsupport::ModuleModel &module)
    {
        ASSERT_TRUE(link->start([&module](quint16 port) { return module.connectTo(port, 5000); }));
    }

    // The station's threads wait on a clock that stands: their bounds (the
    // module's answers, its reports, the link's receive time-out) are never
    // passed because a busy machine holds the module's thread back in real
    // time. A clock that each sleeping thread moves ran about a hundred
    // times faster than the module's reports.
    testsupport::ManualClock standing{QDateTime(QDate(2024, 3, 5), QTime(14, 7, 30)).toMSecsSinceEpoch()};
    testsupport::ScopedClock onStanding{standing};
    testsupport::CcmModulePeer peer;
    std::unique_ptr<testsupport::ModuleLinkUp> link;
};

TEST_F(InChargeEndToEnd, ChargingTileOpensTheScreenWithTheModuleValuesAndItsScreens)
{
    startLink();
    setGun(1, 1, WORK_CHARGING);
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.R_Startup = 1; });
    auto w = build();
    w->show();
    AppRes touched;
    touched.gunIndex = 1;
    w->onAppClicked(&touched);
    auto *form = dynamic_cast<ZulChagringForm *>(w->m_chargingForm);
    ASSERT_NE(form, nullptr) << "the registered in-charge screen";
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->updateTimer()->isActive());
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_SCREEN);
    EXPECT_FALSE(settingsButtonEnabled(*w));

    testsupport::CcmModulePeer::RealData report;
    report.gun = 1;
    report.status = 3;
    report.plugged = true;
    report.voltage = 3876;
    report.current = 1500;
    report.soc = 61;
    ASSERT_TRUE(peer.sendReport(0x12, testsupport::CcmModulePeer::realDataPayload(report)));
    auto *voltage = form->findChild<QLabel *>(QStringLiteral("MLabelValue17"));
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            QCoreApplication::processEvents();
            return voltage->text() == QLatin1String("387.6");
        },
        5000, 20))
        << qPrintable(voltage->text());

    // The record button opens the registered record screen, without its clear button.
    QTest::mouseClick(form->findChild<TouchLabel *>(QStringLiteral("MChargeRecord")), Qt::LeftButton);
    auto *records = dynamic_cast<ChargeRecordForm *>(shown(*w, "ChargeRecordForm"));
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->parentWidget(), form);
    auto *clear = records->findChild<TouchButton *>(QStringLiteral("vlabClearData"));
    EXPECT_TRUE(!clear || clear->isHidden());
    records->close();

    // The AC meter button follows the meter switch and opens the registered screen.
    acMeterCtrlUpdate([](_SYS_ACMeter_ctrlInfo &c) { c.Ctrl_ACMeterEnable = 1; });
    form->updateDispalyText();
    auto *meterButton = form->findChild<TouchLabel *>(QStringLiteral("vlabACMeterData"));
    ASSERT_FALSE(meterButton->isHidden());
    QTest::mouseClick(meterButton, Qt::LeftButton);
    auto *meter = dynamic_cast<ACEleMeterDataForm *>(form->acMeterForm());
    ASSERT_NE(meter, nullptr);
    EXPECT_TRUE(meter->isVisible());
    EXPECT_TRUE(meter->refreshTimer()->isActive());
    acMeterCtrlUpdate([](_SYS_ACMeter_ctrlInfo &c) { c.Ctrl_ACMeterEnable = 0; });
    form->updateDispalyText();
    EXPECT_TRUE(meterButton->isHidden());

    // The home button: back home with the header's settings button.
    TouchLabel *home = nullptr;
    for (TouchLabel *t : form->findChildren<TouchLabel *>())
        if (t->name().isEmpty() && t->parentWidget() == form)
            home = t;
    ASSERT_NE(home, nullptr);
    QTest::mouseClick(home, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(meter->isVisible()) << "closed with the screen";
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
    EXPECT_TRUE(settingsButtonEnabled(*w));
}

TEST_F(InChargeEndToEnd, FinishedChargeShowsTheBillOfTheStoredRecord)
{
    setGun(1, 1, WORK_CHARGING);
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.R_Startup = 3; });
    auto w = build();
    w->show();
    AppRes touched;
    touched.gunIndex = 1;
    w->onAppClicked(&touched);
    auto *form = dynamic_cast<ZulChagringForm *>(w->m_chargingForm);
    ASSERT_NE(form, nullptr);

    // The charge ends: its record is in the history and the gun is finished.
    auto r = std::make_unique<Gun_Data_record>();
    r->Gun_cn = 1;
    r->charging_flag = 1;
    r->upload = 2;
    ASSERT_NE(CDb::saveCharge_record(*r, 0), 0u);
    copyText(r->USER_ID, "E004A1B2C3D4E5F6");
    r->Startup = 3;
    r->used_charging_Energe = 23456;
    r->charging_flag = 0;
    ASSERT_NE(CDb::updataCharge_record_onlyUpload(*r, 0), 0u);
    gun(1)->updateGunData([](Gun_Data_struct &d) { d.Work_Status = WORK_FINISHED; });
    QMetaObject::invokeMethod(form->updateTimer(), "timeout");

    auto *bill = dynamic_cast<ChargeOrderForm *>(shown(*w, "ChargeOrderForm"));
    ASSERT_NE(bill, nullptr);
    EXPECT_EQ(bill->findChild<QLabel *>(QStringLiteral("vlabStartModeValue"))->text(), ChargeOrderForm::GetStartup(3));
    EXPECT_TRUE(bill->findChild<QLabel *>(QStringLiteral("vlabUserIdValue"))->text().endsWith(QLatin1String("E5F6")));
    EXPECT_FALSE(form->updateTimer()->isActive());
    QTest::mouseClick(bill->findChild<TouchLabel *>(QStringLiteral("cancelLabel")), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
}

// The whole road with running threads: the module model starts the charge
// that a card at gun 1 asked for, the gun thread walks it to charging, and
// the module ends it on its own side (the vehicle unplugged) while the
// in-charge screen is open. The gun thread stores the record and finishes;
// the screen shows the bill of that very record.
TEST_F(InChargeEndToEnd, ChargeEndedByTheModuleShowsTheBillOfTheRecordTheGunThreadStored)
{
    g_SYS_pileparam[0].ocppVersion = 1;
    ocpp16_keys[0] = _OCPP16_KEYS();
    testsupport::RecordingOcpp16Client client;
    ChargingClients::setOcpp16(0, &client);
    testsupport::ModuleModel module(2);
    struct Cleanup {
        Card_ReadThread *card;
        std::unique_ptr<testsupport::ModuleLinkUp> &link;
        ~Cleanup()
        {
            card->requestInterruption();
            card->wait();
            // the gun threads end before the link (they send to the module),
            // the link before the guns go (its reader writes into their records)
            testsupport::stopChargeThreads(0);
            link.reset();
            testsupport::deleteChargeThreads(0);
            ChargingClients::setOcpp16(0, nullptr);
            ocpp16_keys[0] = _OCPP16_KEYS();
        }
    } cleanup{card, link};
    // The window's tick stays with the test; the threads run as at the
    // station, on the standing clock.
    auto w = build();
    w->show();
    startLinkTo(module);
    ASSERT_TRUE(startStationThreads());

    module.plug(1, true);
    ASSERT_TRUE(module.presentCard(1, "E004A1B2C3D4E5F6"));
    ASSERT_TRUE(testsupport::eventually([&] { return gun(1)->workStatus() == WORK_CHARGING; }, 20000, 20))
        << "work status " << int(gun(1)->workStatus()) << "\n"
        << qPrintable(client.calls().join('\n'));

    // The central system's answer to the StartTransaction: its transaction
    // id ends the charging pass's wait for one.
    gun(1)->setBatchId(client.batchIdToGive);

    AppRes touched;
    touched.gunIndex = 1;
    w->onAppClicked(&touched);
    auto *form = dynamic_cast<ZulChagringForm *>(w->m_chargingForm);
    ASSERT_NE(form, nullptr);
    auto *voltage = form->findChild<QLabel *>(QStringLiteral("MLabelValue17"));
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            QCoreApplication::processEvents();
            return voltage->text() == QLatin1String("400.0");
        },
        5000, 20))
        << qPrintable(voltage->text());

    // Some energy flows; then the vehicle leaves and the module stops the
    // charge with its own code.
    ASSERT_TRUE(testsupport::eventually([&] { return gun(1)->gunDataCopy().R_MeterEnergy >= 250100; }, 5000, 20));
    const uint32_t meterBefore = gun(1)->gunDataCopy().R_MeterEnergy;
    // the gun stays at its end until the test ends (the module would go idle
    // a second later, which may pass between two looks of a busy machine)
    module.holdStopped(1, true);
    module.plug(1, false);
    ChargeOrderForm *bill = nullptr;
    bool sawFinished = false;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            sawFinished = sawFinished || gun(1)->workStatus() == WORK_FINISHED;
            QCoreApplication::processEvents();
            bill = dynamic_cast<ChargeOrderForm *>(shown(*w, "ChargeOrderForm"));
            return bill != nullptr;
        },
        20000, 20))
        << "work status " << int(gun(1)->workStatus());
    EXPECT_TRUE(sawFinished);
    EXPECT_FALSE(form->updateTimer()->isActive()) << "the values are frozen under the bill";

    // The bill is the newest record of the gun, as the gun thread stored it.
    int id = 0;
    CDb::GetCharge_Maxid(0, 1, id);
    ASSERT_GT(id, 0);
    auto stored = std::make_unique<Gun_Data_record>();
    QList<Data_record_LIST> unused;
    CDb::GetCharge_record(unused, 0, CDb::CHARGE_MODE_ONE_OF_GUN, id, 1, stored.get());
    EXPECT_EQ(stored->Startup, 1) << "a card start";
    EXPECT_EQ(stored->Stop_Code, 35) << "the module's own stop code";
    EXPECT_EQ(stored->charging_flag, 0) << "the record is closed";
    EXPECT_EQ(stored->start_Energe, 250000u);
    EXPECT_GE(stored->Energe_NOW, meterBefore) << "the energy up to the module's stop";
    EXPECT_LE(stored->Energe_NOW, module.meterWh(1));
    auto text = [&](const char *name) { return bill->findChild<QLabel *>(QLatin1String(name))->text(); };
    EXPECT_TRUE(text("vlabUserIdValue").endsWith(QLatin1String("E5F6")));
    EXPECT_EQ(text("vlabStartModeValue"), ChargeOrderForm::GetStartup(stored->Startup));
    EXPECT_EQ(text("vlabEndReasonValue"), SpecSetting::ShutdownWords(35));
    EXPECT_EQ(text("vlabEndPowerValue"), BillText::energy(stored->Energe_NOW) + QStringLiteral(" kWh"));
    EXPECT_EQ(client.count(QStringLiteral("OCPP16_Post_StopTransaction(1)")), 1);

    QTest::mouseClick(bill->findChild<TouchLabel *>(QStringLiteral("cancelLabel")), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(iswichSetCVDEnable, OVERLAY_NONE);
}
