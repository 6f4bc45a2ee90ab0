// The module reader against the module peer: reports cut over reads, the
// real-time rules, card swipes with the decision off the reader, the
// parameter file written only on change, acknowledged reports and the link
// dropped after failed receives.
#include "CcmLinkFixture.h"
#include "SocketDrain.h"

#include "ccm/CcmCardDecision.h"
#include "ccm/CcmFrame.h"
#include "records/GunRecords.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <utime.h>

using namespace ccmtest;
using Peer = testsupport::CcmModulePeer;

namespace {

// Every message logged while it lives, from any thread.
class LoggedLines {
public:
    LoggedLines() { s_previous = qInstallMessageHandler(&LoggedLines::handler); }
    ~LoggedLines() { qInstallMessageHandler(s_previous); }
    static QString text()
    {
        std::lock_guard<std::mutex> lock(s_lock);
        return s_lines.join(QLatin1Char('\n'));
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        std::lock_guard<std::mutex> lock(s_lock);
        s_lines << msg;
    }
    static std::mutex s_lock;
    static QStringList s_lines;
    static QtMessageHandler s_previous;
};
std::mutex LoggedLines::s_lock;
QStringList LoggedLines::s_lines;
QtMessageHandler LoggedLines::s_previous = nullptr;

class CcmReader : public CcmLinkTest {
protected:
    void sendReal(const Peer::RealData &d) { ASSERT_TRUE(peer.sendReport(0x12, Peer::realDataPayload(d))); }
    // Sends the report and waits until the reader has handled it: a 0x14
    // behind it on the same link sets answer bit 20.
    void sendAndSettle(uint8_t code, const QByteArray &payload)
    {
        CCM_Socket::SemClear(0, 20);
        ASSERT_TRUE(peer.sendRaw(Peer::reportFrame(code, payload) + Peer::reportFrame(0x14, QByteArray(1, '\0'))));
        ASSERT_TRUE(eventually([] { return CCM_Socket::GetRecvCpltFlg(0, 20); }));
    }
    QVariant ini(const QString &key)
    {
        QSettings s(tree.path("../setting/sys_standard.ini"), QSettings::IniFormat);
        return s.value(key);
    }
    // Sets the file's modification time far back; a rewrite moves it.
    void ageFile(const QString &rel)
    {
        const QByteArray path = QFile::encodeName(tree.path(rel));
        utimbuf t{1000, 1000};
        ::utime(path.constData(), &t);
    }
    qint64 mtime(const QString &rel) { return QFileInfo(tree.path(rel)).lastModified().toSecsSinceEpoch(); }
};

} // namespace

TEST_F(CcmReader, ReportsCutOverSeveralReadsAreAllHandled)
{
    // The peer sends nothing of its own between the pieces.
    for (uint8_t code : {0x01, 0x03, 0x09, 0x13, 0x21, 0x27})
        peer.setAutoAnswer(code, false);
    startLink();
    Peer::RealData a;
    a.gun = 1;
    a.meterWh = 1111;
    Peer::RealData b;
    b.gun = 2;
    b.meterWh = 2222;
    const QByteArray bytes =
        Peer::reportFrame(0x12, Peer::realDataPayload(a)) + Peer::reportFrame(0x12, Peer::realDataPayload(b));
    stopKeepAlive(); // nothing may come between the pieces
    const int cut1 = 50; // inside the first frame
    const int cut2 = bytes.size() - 30; // inside the second
    // each piece read before the next is sent, so the reader gets the frames in pieces
    ASSERT_TRUE(peer.sendRaw(bytes.left(cut1)));
    ASSERT_TRUE(testsupport::readByOtherEnd(peer.fd()));
    ASSERT_TRUE(peer.sendRaw(bytes.mid(cut1, cut2 - cut1)));
    ASSERT_TRUE(testsupport::readByOtherEnd(peer.fd()));
    ASSERT_TRUE(peer.sendRaw(bytes.mid(cut2)));
    EXPECT_TRUE(eventually([&] { return gun(1)->gunDataCopy().R_MeterEnergy == 1111; }));
    EXPECT_TRUE(eventually([&] { return gun(2)->gunDataCopy().R_MeterEnergy == 2222; }));
}

TEST_F(CcmReader, RealTimeReportRules)
{
    startLink();
    struct Step {
        const char *name;
        uint8_t status;
        int16_t code;
        uint8_t soc;
        bool plugged;
        int16_t fault, fail, stop; // expected codes after the step
        uint8_t shownSoc;
    };
    const Step steps[] = {
        {"charging with a stop code", 2, 5, 40, true, 0, 0, 5, 40},
        {"fault keeps the stop code", 6, 77, 0, true, 77, 0, 5, 0},
        {"start failure", 5, 9, 0, false, 77, 9, 5, 0},
        {"starting shows the frame's SOC", 1, 0, 0, true, 0, 0, 0, 0},
        {"charging without SOC shows the last one", 2, 3, 0, true, 0, 0, 3, 40},
        {"idle clears every code", 0, 0, 55, false, 0, 0, 0, 55},
    };
    uint32_t meter = 1000;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        Peer::RealData d;
        d.gun = 1;
        d.status = s.status;
        d.subStatus = 7;
        d.code = s.code;
        d.soc = s.soc;
        d.plugged = s.plugged;
        d.voltage = 4000;
        d.current = -12;
        d.meterWh = ++meter;
        sendAndSettle(0x12, Peer::realDataPayload(d));
        Charge_RunStopThread *t = gun(1);
        const Gun_Data_struct g = t->gunDataCopy();
        EXPECT_EQ(t->CCM_Charging_Stus.load(), s.status);
        EXPECT_EQ(t->CCM_Fault_Code.load(), s.fault);
        EXPECT_EQ(t->CCM_Fail_Code.load(), s.fail);
        EXPECT_EQ(t->CCM_Stop_Code.load(), s.stop);
        EXPECT_EQ(g.R_GunLink, s.plugged ? 1 : 0);
        EXPECT_EQ(t->CCM_GunLink.load(), s.plugged ? 1 : 0);
        EXPECT_EQ(g.R_MeterEnergy, meter);
        EXPECT_EQ(g.R_Energy, meter);
        EXPECT_EQ(g.R_Voltage, 4000);
        EXPECT_EQ(g.R_Current, -12);
        EXPECT_EQ(g.R_StartStep, 7);
        EXPECT_EQ(g.R_SOC, s.shownSoc);
        EXPECT_EQ(g.R_DataFresh, 1);
    }
    EXPECT_EQ(reader->realtimeFlag.load(), 1);
    EXPECT_EQ(reader->CCM_Version.load(), 0x0102);
}

TEST_F(CcmReader, RealTimeReportForGunZeroOrBeyondTheCountOnlySetsTheRealDataFlag)
{
    startLink();
    for (uint8_t g : {uint8_t(0), uint8_t(3), uint8_t(13)}) {
        SCOPED_TRACE(int(g));
        g_SYS_pileData[0].CCM_RealDataFlag.store(0);
        Peer::RealData d;
        d.gun = g;
        d.status = 2;
        d.meterWh = 999;
        d.soc = 50;
        sendAndSettle(0x12, Peer::realDataPayload(d));
        EXPECT_EQ(g_SYS_pileData[0].CCM_RealDataFlag.load(), 1);
        for (int k = 0; k <= 2; ++k) {
            EXPECT_EQ(gun(k)->gunDataCopy().R_DataFresh, 0);
            EXPECT_EQ(gun(k)->gunDataCopy().R_MeterEnergy, 0u);
            EXPECT_EQ(gun(k)->CCM_Charging_Stus.load(), 0);
        }
        EXPECT_EQ(reader->realtimeFlag.load(), 0);
    }
}

TEST_F(CcmReader, DoubleGunModeChangesOnlyAnOddGunWithAPartner)
{
    startLink();
    QByteArray p = Peer::realDataPayload(Peer::RealData{});
    p[3] = 2; // the even gun of the pair: no partner after it
    p[83] = 1;
    sendAndSettle(0x12, p);
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod, 0);
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 3)].two_gun_mod, 0);

    p[3] = 1; // odd gun 1 with its partner 2
    sendAndSettle(0x12, p);
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 1)].two_gun_mod, 1);
    EXPECT_EQ(g_SYS_QunPARAM[gunIndex(0, 2)].two_gun_mod, 1);
    EXPECT_EQ(ini("BMSDOUBLMOD/BMS_index0").toInt(), 2);
}

TEST_F(CcmReader, CardSwipeIsStoredAndAcknowledged)
{
    startLink();
    LoggedLines logged;
    sendAndSettle(0x16, Peer::cardSwipePayload(0, "CARD-0", "PHY-0", 4, 1));
    EXPECT_EQ(QByteArray(g_SYS_pileData[0].Received_cardNumber[0]), "CARD-0");
    EXPECT_EQ(QByteArray(g_SYS_pileData[0].Received_cardNumberPHY[0]), "PHY-0");
    EXPECT_EQ(g_SYS_pileData[0].Received_cardType[0].load(), 4);
    EXPECT_EQ(g_SYS_pileData[0].Received_cardStartup[0].load(), 1);
    Peer::Command ack;
    ASSERT_TRUE(peer.waitForCommand(0x15, 3000, &ack));
    EXPECT_EQ(ack.payload, QByteArray(1, '\0'));

    // A slot above the gun count is the last gun.
    sendAndSettle(0x16, Peer::cardSwipePayload(9, "CARD-9", "PHY-9", 1, 1));
    EXPECT_EQ(QByteArray(g_SYS_pileData[0].Received_cardNumber[2]), "CARD-9");
    ASSERT_TRUE(peer.waitForCommand(0x15, 3000, &ack, 2));
    EXPECT_EQ(ack.payload, QByteArray(1, '\x02'));

    // The numbers are logged masked, never in full.
    const QString text = LoggedLines::text();
    EXPECT_TRUE(text.contains(QLatin1String("Received_cardNumberPHY"))) << "the swipe is logged";
    for (const char *number : {"CARD-0", "PHY-0", "CARD-9", "PHY-9"})
        EXPECT_FALSE(text.contains(QLatin1String(number))) << number;
}

TEST_F(CcmReader, StartStopAnswerForAnotherGunFlowsWhileACardDecisionWaits)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> calls{0};
    std::atomic<int> seenGun{0}, seenMode{0};
    ccm::setCardDecision([&](int, int g, int mode) {
        seenGun = g;
        seenMode = mode;
        ++calls;
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return release; });
    });
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.Work_Status = WORK_CHARGING;
        d.R_Startup = 1;
    });
    startLink();

    sendAndSettle(0x16, Peer::cardSwipePayload(1, "CARD-1", "PHY-1", 1, 1));
    ASSERT_TRUE(eventually([&] { return calls.load() == 1; }));
    EXPECT_EQ(seenGun.load(), 1);
    EXPECT_EQ(seenMode.load(), 2);
    EXPECT_EQ(g_SYS_pileData[0].Received_cardStartup[1].load(), 2);
    Peer::Command ack;
    EXPECT_TRUE(peer.waitForCommand(0x15, 3000, &ack));
    EXPECT_EQ(ack.payload, QByteArray(1, '\x01'));

    {
        QMutexLocker lock(&CUtil::StartStopLocker);
        writer->ClearStartStop();
        writer->ccm_cmd_Post(2, 0x09);
        EXPECT_EQ(writer->WaitStartStop(), 0); // answered within the 3 s wait
    }
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(eventually([] { return ccm::pendingCardDecisions() == 0; }));
    ccm::setCardDecision(nullptr);
}

TEST_F(CcmReader, ParameterReadBackWritesTheMeterKeysOnlyOnChange)
{
    peer.setAutoAnswer(0x03, false);
    startLink();
    const QString file = QStringLiteral("../setting/sys_standard.ini");
    QByteArray p(300, '\0');
    ccm::putU16(reinterpret_cast<uint8_t *>(p.data()) + 33, 2500);
    p[51] = 7;
    p.replace(63, 6, QByteArray::fromHex("5F4E3D2C1B0A"));
    sendAndSettle(0x04, p);
    EXPECT_EQ(g_SYS_pileparam[0].Pile_Max_Cur, 2500);
    EXPECT_EQ(ini("EMeterFactory/gun_cn1").toInt(), 7);
    EXPECT_EQ(ini("EMeterComAddr/gun_cn1").toString(), "0A1B2C3D4E5F");
    EXPECT_EQ(ini("EMeterComAddr/gun_cn2").toString(), "000000000000");
    // (The answer bit of 0x04 is not checked here: on the fast test clock the
    // writer's next read request may already have cleared it again.)

    ageFile(file);
    sendAndSettle(0x04, p);
    EXPECT_EQ(mtime(file), 1000);

    p[52] = 8;
    sendAndSettle(0x04, p);
    EXPECT_NE(mtime(file), 1000);
    EXPECT_EQ(ini("EMeterFactory/gun_cn2").toInt(), 8);
}

TEST_F(CcmReader, ModuleInformationWritesTheAcMeterKeysOnlyOnChange)
{
    peer.setAutoAnswer(0x03, false); // no parameter read-back writing the file meanwhile
    startLink();
    const QString file = QStringLiteral("../setting/sys_standard.ini");
    QByteArray p(719, '\0');
    p[11] = 2; // two power modules
    p[12] = 0x11;
    p[680] = 0x34; // first meter power word
    p[709] = 1;
    p[710] = 1;
    ccm::putU16(reinterpret_cast<uint8_t *>(p.data()) + 711, 300);
    p.replace(713, 6, QByteArray::fromHex("010000000000"));
    ageFile(file);
    sendAndSettle(0x50, p);
    EXPECT_EQ(g_SYS_ModuleInfo.moduleCount, 2);
    EXPECT_EQ(g_SYS_ACMeterInfo.power[0], 0x34);
    EXPECT_EQ(ini("ACMeterConfig/Ctrl_ACMeterEnable").toInt(), 1);
    EXPECT_EQ(ini("ACMeterConfig/Ctrl_ACMeterCurrentTransRate").toInt(), 300);
    EXPECT_EQ(ini("ACMeterConfig/Ctrl_ACMeterComAddr").toString(), "000000000001");

    ageFile(file);
    p[11] = 40; // no valid module count: table cleared, settings unchanged
    sendAndSettle(0x50, p);
    EXPECT_EQ(g_SYS_ModuleInfo.moduleCount, 0);
    EXPECT_EQ(mtime(file), 1000);
}

TEST_F(CcmReader, VehicleIdAndChargeRecordAreStoredAndAcknowledged)
{
    startLink();
    sendAndSettle(0x18, Peer::vehicleIdPayload(1, "LSVAB4BR5EN123456"));
    EXPECT_EQ(QByteArray(gun(1)->gunDataCopy().R_VIN), "LSVAB4BR5EN123456");
    EXPECT_EQ(gun(1)->VinReceived.load(), 1);
    Peer::Command ack;
    ASSERT_TRUE(peer.waitForCommand(0x17, 3000, &ack));
    EXPECT_EQ(ack.payload, QByteArray(1, '\x01'));

    QByteArray r(85, '\0');
    r[0] = 2;
    r[2] = 12;
    const QByteArray tx(48, 'T');
    r.replace(4, 48, tx);
    r.replace(52, 6, "USER-2");
    r[84] = 3;
    sendAndSettle(0x24, r);
    const Gun_Data_struct g = gun(2)->gunDataCopy();
    EXPECT_EQ(g.R_Startup, 3);
    EXPECT_EQ(g.Stop_Code, 12);
    EXPECT_EQ(QByteArray(g.BatchID), QByteArray(46, 'T'));
    EXPECT_EQ(QByteArray(g.USER_ID), "USER-2");
    EXPECT_EQ(QByteArray(gun(2)->chargeRecordCopy().BatchID), QByteArray(46, 'T'));
    ASSERT_TRUE(peer.waitForCommand(0x23, 3000, &ack));
    EXPECT_EQ(ack.payload, QByteArray(1, '\0'));

    // A record for a gun the pile does not have is dropped unacknowledged.
    r[0] = 5;
    sendAndSettle(0x24, r);
    // real time in which an acknowledgement would go out
    QThread::msleep(50);
    EXPECT_EQ(peer.countCommands(0x23), 1);
}

TEST_F(CcmReader, LinkDropsAfterFailedReceivesAndANewModuleIsAccepted)
{
    startWriter();
    startReader();
    ASSERT_TRUE(peer.connectTo(port, 5000));
    ASSERT_TRUE(eventually([] { return g_SYS_pileData[0].CCM_Network_Status.load() == 1; }));
    // The module stays silent: three receive time-outs close it, the failed
    // receives that follow drop the link.
    ASSERT_TRUE(eventually([&] { return peer.peerClosed(); }, 20000));
    ASSERT_TRUE(eventually([] { return g_SYS_pileData[0].CCM_Network_Status.load() == 0; }, 20000));

    Peer second;
    ASSERT_TRUE(second.connectTo(port, 5000));
    EXPECT_TRUE(eventually([] { return g_SYS_pileData[0].CCM_Network_Status.load() == 1; }, 20000));
    EXPECT_TRUE(second.waitForCommand(0x01, 10000));
    reader->requestInterruption();
    writer->requestInterruption();
    second.close();
}

TEST_F(CcmReader, RealTimeReportWithAWrongChecksumChangesNothing)
{
    startLink();
    Peer::RealData good;
    good.gun = 1;
    good.status = 2; // charging
    good.plugged = true;
    good.meterWh = 1000;
    sendAndSettle(0x12, Peer::realDataPayload(good));
    ASSERT_EQ(gun(1)->gunDataCopy().R_MeterEnergy, 1000u);
    ASSERT_EQ(gun(1)->CCM_Charging_Stus.load(), 2);

    // Same report, other values, its checksum byte flipped; a good 0x14
    // behind it shows when the reader has gone past it.
    Peer::RealData bad = good;
    bad.status = 6; // fault
    bad.code = 77;
    bad.meterWh = 9999;
    QByteArray frame = Peer::reportFrame(0x12, Peer::realDataPayload(bad));
    frame[frame.size() - 1] = char(frame.at(frame.size() - 1) ^ 0xFF);
    CCM_Socket::SemClear(0, 20);
    ASSERT_TRUE(peer.sendRaw(frame + Peer::reportFrame(0x14, QByteArray(1, '\0'))));
    ASSERT_TRUE(eventually([] { return CCM_Socket::GetRecvCpltFlg(0, 20); }));

    const Gun_Data_struct g = gun(1)->gunDataCopy();
    EXPECT_EQ(g.R_MeterEnergy, 1000u);
    EXPECT_EQ(gun(1)->CCM_Charging_Stus.load(), 2);
}
