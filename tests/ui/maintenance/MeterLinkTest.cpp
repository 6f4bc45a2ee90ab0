// The meter block and the AC meter data screen against the charger-module
// link: the module peer on 127.0.0.1, the real writer and reader threads.
#include "MaintenanceFixture.h"

#include "CcmModulePeer.h"
#include "ChargeThreadsTeardown.h"
#include "Eventually.h"
#include "ModuleLinkUp.h"

#include "ccm/CCM_ReadThread.h"
#include "ccm/CCM_WriteThread.h"
#include "ccm/CcmLog.h"
#include "gun/Charge_RunStopThread.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "widgets/TimerLabel.h"
#include "widgets/TouchButton.h"

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <thread>

namespace {

// Runs the two screens against a peer that plays the charger module over a local connection, with
// the real reader and writer threads in between. One test follows settings from the screen through
// the pending record to the bytes of the command frame. The other sends reports from a thread of
// its own while the data screen refreshes, and checks that a refresh does not mix two of them. The
// link must be started before a command or report can pass, and stopped before the records and
// charge threads are cleared.
constexpr uint8_t kMeterCommand = 0x49;
constexpr uint8_t kStatusCommand = 0x11;
constexpr uint8_t kModuleReport = 0x50;
constexpr int kReportSize = 719;
constexpr int kMeterAt = 680;

// The low byte goes first: 400 is 0x0190 and is stored as 90 01. Both at and at + 1 must lie
// inside the array.
void putWord(QByteArray &p, int at, uint16_t v)
{
    p[at] = char(v & 0xff);
    p[at + 1] = char(v >> 8);
}

// One module report whose meter readings are the given ones.
struct Readings {
    uint16_t power[3];
    uint16_t powerFactor[3];
    uint8_t status;
    uint32_t energy;
    uint16_t voltage[3];
    uint16_t current[3];
};

QByteArray moduleReport(const Readings &r, uint8_t cabinetTemp)
{
    // Bytes not set below stay 0.
    QByteArray p(kReportSize, '\0');
    p[0] = char(cabinetTemp);
    // Counted from kMeterAt, the three powers fill bytes 0 to 5, the power factors 6 to 11, the
    // voltages 17 to 22 and the currents 23 to 28. The gap from 12 to 16 takes the status byte and
    // the four energy bytes.
    for (int i = 0; i < 3; ++i) {
        putWord(p, kMeterAt + 2 * i, r.power[i]);
        putWord(p, kMeterAt + 6 + 2 * i, r.powerFactor[i]);
        putWord(p, kMeterAt + 17 + 2 * i, r.voltage[i]);
        putWord(p, kMeterAt + 23 + 2 * i, r.current[i]);
    }
    p[kMeterAt + 12] = char(r.status);
    // The energy also goes low byte first: 222222 is 0x0003640E and is sent as 0E 64 03 00.
    for (int i = 0; i < 4; ++i)
        p[kMeterAt + 13 + i] = char((r.energy >> (8 * i)) & 0xff);
    p[709] = 1; // meter enabled, address 000000000001
    p[713] = 1;
    return p;
}

class MeterLink : public MaintenanceTest {
protected:
    void SetUp() override
    {
        MaintenanceTest::SetUp();
        writeDc("[SYS]\nmaintenance_date=20240301\nmaintenance_days=90\n");
        link = std::make_unique<testsupport::ModuleLinkUp>();
        // The callback uses the peer through this, so the link has to be stopped while the fixture
        // still exists; TearDown does that.
        link->onStop([this] { peer.close(); });
        ccm::setLogSink([](const QString &, int, const QString &, const QString &, const QString &) {});
        ASSERT_TRUE(tree.writeFile("../setting/sys_standard.ini", ""));
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        g_SYS_pileparam[0].Qun_Cnt = 1;
        // The threads are created here but not started, and deleteChargeThreads frees them in
        // TearDown.
        for (int g = 0; g <= 1; ++g)
            Charge_RunStop_Thread[gunIndex(0, g)] = new Charge_RunStopThread(0, g, QStringLiteral("gun%1").arg(g));
    }
    void TearDown() override
    {
        // The link stops first, so its threads no longer run when the charge threads and records
        // are taken away. The writer and reader pointers come from the link and are cleared before
        // it is destroyed.
        link->stop();
        writer = nullptr;
        reader = nullptr;
        testsupport::deleteChargeThreads(0);
        link.reset();
        ccm::setLogSink(nullptr);
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        MaintenanceTest::TearDown();
    }
    void startLink()
    {
        const ::testing::AssertionResult up = link->start([this](quint16 port) { return peer.connectTo(port, 5000); });
        writer = link->writer();
        reader = link->reader();
        ASSERT_TRUE(up);
    }
    // A few more of the writer's seconds: anything due by now has gone out.
    void waitSeconds(int seconds)
    {
        // Time is measured in status commands, one for each of the writer's seconds: with 7 seen
        // and 3 seconds asked, the wait ends at the tenth. A slow machine thus waits longer
        // instead of checking too early.
        const int seen = peer.countCommands(kStatusCommand);
        ASSERT_TRUE(peer.waitForCommand(kStatusCommand, 10000, nullptr, seen + seconds));
    }

    // Declared before the link and so destroyed after it, which the link's stop callback relies
    // on.
    testsupport::CcmModulePeer peer;
    std::unique_ptr<testsupport::ModuleLinkUp> link;
    CCM_WriteThread *writer = nullptr;
    CCM_ReadThread *reader = nullptr;
};

TEST_F(MeterLink, OnlyAConfirmedWriteRequestSendsTheSettingsOnce)
{
    // Set to 1 so that the contactor byte of the frame can be told from a byte that was left at 0.
    moduleInfoUpdate([](_SYS_ModuleInfo &i) { i.ACContactor = 1; });
    reportSettings(1, 0, 100, "000000000001");
    startLink();
    MaintainSetForm *form = openMaintenance(true);
    QTest::mouseClick(form->field(QStringLiteral("vlabMeter_DigitValue1")), Qt::LeftButton);
    type(form, "vlabCurrent_RatioValue", QStringLiteral("400"));
    type(form, "vlabMeter_AddrValue", QStringLiteral("a0b0c0d0e0f"));

    // cancelled
    QTest::mouseClick(form->writeButton(), Qt::LeftButton);
    ConfirmMsgForm *confirm = form->writeConfirmation();
    ASSERT_TRUE(confirm && confirm->isVisible());
    EXPECT_EQ(confirm->messageLabel()->count(), MaintainSetForm::kConfirmSeconds);
    QTest::mouseClick(confirm->cancelButton(), Qt::LeftButton);
    // That nothing was sent can be shown only by letting the writer run on for a while.
    waitSeconds(3);
    EXPECT_EQ(peer.countCommands(kMeterCommand), 0) << "cancelled";

    // the confirmation's countdown runs out
    QTest::mouseClick(form->writeButton(), Qt::LeftButton);
    ASSERT_TRUE(confirm->isVisible());
    // The countdown is stepped by hand, so no real seconds pass. The limit on the steps makes a
    // dialog that stays open fail the check below instead of looping forever.
    for (int s = 0; s < MaintainSetForm::kConfirmSeconds && confirm->isVisible(); ++s)
        confirm->messageLabel()->handleSelfTimeoutEvent();
    EXPECT_FALSE(confirm->isVisible());
    waitSeconds(3);
    EXPECT_EQ(peer.countCommands(kMeterCommand), 0) << "timed out";

    // confirmed
    QTest::mouseClick(form->writeButton(), Qt::LeftButton);
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    testsupport::CcmModulePeer::Command sent;
    ASSERT_TRUE(peer.waitForCommand(kMeterCommand, 10000, &sent));
    ASSERT_EQ(sent.payload.size(), 30);
    // The cast keeps bytes above 127 positive. The ratio needs it: 400 arrives as 0x90 and 0x01,
    // and 144 + 256 = 400.
    const auto byte = [&](int i) { return uint8_t(sent.payload.at(i)); };
    EXPECT_EQ(byte(0), 1) << "contactor";
    EXPECT_EQ(byte(1), 1) << "enabled";
    EXPECT_EQ(byte(2), 1) << "second resolution option";
    EXPECT_EQ(byte(3) | (byte(4) << 8), 400) << "ratio";
    EXPECT_EQ(sent.payload.mid(5, 6), QByteArray::fromHex("0f0e0d0c0b0a")) << "address 00A0B0C0D0E0F, reversed";
    waitSeconds(3);
    EXPECT_EQ(peer.countCommands(kMeterCommand), 1) << "one frame per request";
    EXPECT_EQ(acMeterCtrlCopy().Ctrl_ACMeterWrite, 0);
}

// Run repeatedly, and under AddressSanitizer: the reader rewrites the record
// from two alternating reports while the screen refreshes.
TEST_F(MeterLink, EveryRefreshShowsTheReadingsOfOneReport)
{
    // The two reports differ in every reading, so a refresh that takes even one value from the
    // other report matches neither list.
    const Readings a{{11, 12, 13}, {981, 982, 983}, 0, 111111, {2201, 2202, 2203}, {101, 102, 103}};
    const Readings b{{21, 22, 23}, {991, 992, 993}, 1, 222222, {2301, 2302, 2303}, {201, 202, 203}};
    const QString work = SpecSetting::getMsg(QStringLiteral("mainwidget.vlabWork"));
    const QString fault = SpecSetting::getMsg(QStringLiteral("mainwidget.vlabFault"));
    const QStringList shownA = {work,   "111.111", "220.1", "220.2", "220.3", "10.1", "10.2",
                                "10.3", "0.981",   "0.982", "0.983", "1.1",   "1.2",  "1.3"};
    const QStringList shownB = {fault,  "222.222", "230.1", "230.2", "230.3", "20.1", "20.2",
                                "20.3", "0.991",   "0.992", "0.993", "2.1",   "2.2",  "2.3"};
    startLink();
    host = uitest::makeHost();
    auto *form = new ACEleMeterDataForm(host.get());
    const acmeter::ReadingLabels &l = form->readingLabels();
    // The order of the columns here must match shownA and shownB: status, energy, voltage,
    // current, power factor, power.
    auto shown = [&l] {
        QStringList s = {l.status->text(), l.energy->text()};
        for (QLabel *const *column : {l.voltage, l.current, l.powerFactor, l.power})
            for (int i = 0; i < acmeter::kPhases; ++i)
                s << column[i]->text();
        return s;
    };

    const QByteArray reportA = moduleReport(a, 60);
    const QByteArray reportB = moduleReport(b, 70);
    std::atomic<bool> sending{true};
    std::atomic<int> sent{0};
    // The thread sends A and B in turn without a pause, so that the record is rewritten as often
    // as possible during the refreshes.
    std::thread module([&] {
        while (sending.load()) {
            peer.sendReport(kModuleReport, (sent.load() % 2) ? reportB : reportA);
            sent.fetch_add(1);
        }
    });
    // The records start at zero, and a refresh of those zeros would be counted as mixed. Both
    // reports carry a non-zero energy, so either one ends the wait.
    ASSERT_TRUE(testsupport::eventually([] { return acMeterInfoCopy().energy != 0; }));
    openMeterData(form);

    int seenA = 0;
    int seenB = 0;
    int mixed = 0;
    QElapsedTimer spent;
    spent.start();
    // The loop aims at 50 sightings of each report but gives up after 20 seconds. The checks below
    // ask for just one of each, so a slow machine can still pass.
    while ((seenA < 50 || seenB < 50) && spent.elapsed() < 20000) {
        form->updateMeterData();
        const QStringList now = shown();
        if (now == shownA)
            ++seenA;
        else if (now == shownB)
            ++seenB;
        else if (++mixed <= 3)
            ADD_FAILURE() << "a refresh mixed two reports: " << qPrintable(now.join(QLatin1Char(' ')));
    }
    // The thread uses locals of this test by reference, so it must have ended before they go out
    // of scope.
    sending.store(false);
    module.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(seenA, 0);
    EXPECT_GT(seenB, 0);
    // the module table came with the same reports
    const uint8_t temp = moduleInfoCopy().CabinetTemp1;
    // Either report may have been the last one in, so both temperatures are accepted.
    EXPECT_TRUE(temp == 60 || temp == 70);
}

} // namespace
