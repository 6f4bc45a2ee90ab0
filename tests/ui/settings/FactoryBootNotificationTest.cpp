// A vendor entered on the factory form reaches the central system: the OCPP
// 1.6 client of pile 0 against the strict node central system on 127.0.0.1,
// a TriggerMessage for BootNotification, and the new vendor in the
// schema-checked BootNotification that follows.
#include "COcpp16PlatFormReadThread.h"
#include "COcpp16PlatFormWritThread.h"
#include "CSocketUtil.h"
#include "Eventually.h"
#include "FactoryParameterForm.h"
#include "FakeClock.h"
#include "FakeGunStates.h"
#include "FreePort.h"
#include "LinkSandbox.h"
#include "Ocpp16RemoteRequests.h"
#include "OcppGunState.h"
#include "PeerProcess.h"
#include "SpecSetting.h"
#include "Taps.h"
#include "ThemeTree.h"
#include "UiGlobals.h"
#include "keyboards/CfullKeyBoardDialog.h"
#include "records/Ocpp16Keys.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "widgets/TouchLabel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>

// Runs the station's OCPP 1.6 reader and writer threads against a central system in a separate
// node process and follows a vendor name from the form's keyboard to the message on the wire. The
// peer reports what it sees as JSON lines; the test remembers a line count before each step and
// searches only from there. Connection, first BootNotification and login must be complete before
// the form is used. Threads, thread slots and request handlers are global state, so the tear-down
// stops the threads before it frees anything they use.
class FactoryBootNotificationTest : public ::testing::Test, public testsupport::LinkSandbox {
protected:
    void SetUp() override
    {
        // Comes first, because the runner and the tree used below belong to the sandbox.
        enterSandbox(fakeClock);
        // The central system's answer to a BootNotification carries its time, so the station may
        // set its clock; these answers keep the strict runner from objecting.
        runner->expectAny(QStringLiteral("date")).expectAny(QStringLiteral("hwclock"));
        ASSERT_TRUE(uitest::loadDefaultTheme(*tree));
        tree->writeFile(QStringLiteral("../setting/sys_param_DC.ini"),
                        "[SYS]\nQun_Cnt=1\nchargePointVendor=OldVendor\nsoc_strategy_value=0\n");
        iPrilevel = 2;

        _SYS_pile_PARAM &p = g_SYS_pileparam[0];
        p = _SYS_pile_PARAM();
        p.PlatformType = 0;
        p.ocppVersion = 1;
        p.Qun_Cnt = 1;
        setPileText(0, &_SYS_pile_PARAM::pileCode, "CP001");
        // The same old name as in the ini file, so the new one can only come from the form.
        setPileText(0, &_SYS_pile_PARAM::chargePointVendor, "OldVendor");
        setPileText(0, &_SYS_pile_PARAM::chargePointModel, "DC-120");
        ocpp16_keys[0].setDefault();
        // The writer waits for an answer on the test clock, which runs far
        // ahead of real time: the wait only guards against a hang, it must
        // not race the central system of a busy machine.
        ocpp16_keys[0].TransactionMessageRetryInterval = kAnswerGuardSecs;
        g_SYS_pileData[0].CCM_Network_Status = 1;
        g_SYS_pileData[0].platformTimeoutFlag = 0;
        maxErrCnt = 0;
        CUtil::setThreadSync(true);
        ocpp::setGunStateSource(&guns);
        ocpp16::registerRemoteRequests();
        // Chosen before the threads start; the peer and the station's link both get this number.
        port = testsupport::freePort();
        // The source is asked for each link and reads port through this, so it must be removed
        // before the fixture goes.
        CSocketUtil::setConfigSource([this](int) {
            CSocketUtil::LinkConfig cfg;
            cfg.handshake.serverIP = "127.0.0.1";
            cfg.handshake.serverPort = port;
            cfg.handshake.ocppUrl = "/ocpp/";
            cfg.handshake.pileCode = "CP001";
            cfg.handshake.ocppVersion = 1;
            return cfg;
        });
    }
    // The order matters: ask both threads to stop, wake them, wait for them, and only then close
    // the socket and delete the objects. The null checks cover a test that ended before the
    // threads were made.
    void TearDown() override
    {
        form.reset();
        if (reader)
            reader->requestStop();
        if (writer)
            writer->requestStop();
        // Shutting the socket down ends a read that is blocked on it; without this the wait below
        // could hang. The descriptor is closed only after both threads have ended, so neither can
        // use a number that was given out again.
        CSocketUtil::shutdownSocket(0, SHUT_RDWR);
        if (reader)
            reader->wait();
        if (writer)
            writer->wait();
        CSocketUtil::closeSocket(0);
        CSocketUtil::setNetSignal(0, 0);
        // The slots are cleared before the objects are deleted, so no global pointer is left to
        // freed memory.
        OCPP16_RThread[0] = nullptr;
        OCPP16_WThread[0] = nullptr;
        delete reader;
        delete writer;
        peer.stop();
        ocpp::setGunStateSource(nullptr);
        // These handlers are static and would otherwise carry over into the next test of the
        // process.
        for (int a : {OCPP16_ChangeAvailability, OCPP16_ChangeConfiguration, OCPP16_ClearCache, OCPP16_GetConfiguration,
                      OCPP16_RemoteStartTransaction, OCPP16_RemoteStopTransaction, OCPP16_Reset, OCPP16_UnlockConnector,
                      OCPP16_TriggerMessage}) {
            COcpp16PlatFormReadThread::setRequestHandler(a, nullptr);
            COcpp16PlatFormWritThread::setAnswerEncoder(a, nullptr);
        }
        CSocketUtil::setConfigSource(nullptr);
        CUtil::setThreadSync(false);
        g_SYS_pileData[0].CCM_Network_Status = 0;
        ocpp16_keys[0].setDefault();
        g_SYS_pileparam[0] = _SYS_pile_PARAM();
        SpecSetting::unloadAllSetting();
        leaveSandbox();
    }

    // Returns the index of the first matching line at or after from, negative if none comes in
    // time. An empty action matches every action. A line that is not JSON becomes an empty object
    // and does not match.
    int waitEvent(const QString &event, const QString &action, int from, int timeoutMs = kPeerWaitMs)
    {
        return peer.waitForLine(
            [&](const QByteArray &l) {
                const QJsonObject o = QJsonDocument::fromJson(l).object();
                return o.value(QStringLiteral("event")).toString() == event
                       && (action.isEmpty() || o.value(QStringLiteral("action")).toString() == action);
            },
            timeoutMs, from);
    }
    QJsonObject line(int index) const
    {
        const QList<QByteArray> all = peer.lines();
        // An index out of range, such as the negative one of a failed wait, gives an empty object,
        // so the checks on its fields fail instead of the access.
        return index >= 0 && index < all.size() ? QJsonDocument::fromJson(all.at(index)).object() : QJsonObject();
    }

    static constexpr int kAnswerGuardSecs = 600;
    static constexpr int kPeerWaitMs = 60000; // real time; the waits end on the event
    testsupport::FakeClock fakeClock{1709647629000LL, 5};
    testsupport::PeerProcess peer;
    testsupport::FakeGunStates guns;
    // Plain pointers that the fixture owns; TearDown deletes them after the threads have ended.
    COcpp16PlatFormWritThread *writer = nullptr;
    COcpp16PlatFormReadThread *reader = nullptr;
    std::unique_ptr<FactoryParameterForm> form;
    int port = 0;
};

TEST_F(FactoryBootNotificationTest, TriggeredBootNotificationCarriesTheNewVendor)
{
    testsupport::requireCentralSystemPeer();
    ASSERT_TRUE(
        peer.start(QStringLiteral("node"), {testsupport::peerScript(QStringLiteral("cs16.js")), QString::number(port)}))
        << peer.error().toStdString();
    // The threads start only once the peer listens, so their first connection attempt is not
    // refused.
    ASSERT_GE(waitEvent(QStringLiteral("listening"), QString(), 0, 60000), 0) << "the central system did not start";
    writer = new COcpp16PlatFormWritThread(QStringLiteral("w"), 0, false);
    // Each slot is filled before either thread starts, so both can be found from the first moment.
    OCPP16_WThread[0] = writer;
    reader = new COcpp16PlatFormReadThread(QStringLiteral("r"), 0);
    OCPP16_RThread[0] = reader;
    writer->start();
    reader->start();

    ASSERT_TRUE(testsupport::eventually([] { return CSocketUtil::gettNetSignal(0) == 1; }, kPeerWaitMs, 10))
        << "no connection";
    // Taken before the writer is driven, so the search starts at the lines that follow.
    int from = peer.lineCount();
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            // The test drives the writer's timed work itself, once per round. The short wait of
            // 200 ms returns control so the next round can drive it again.
            writer->mythread_time_run();
            return waitEvent(QStringLiteral("call"), QStringLiteral("BootNotification"), from, 200) >= 0;
        },
        kPeerWaitMs, 10));
    // Sending the BootNotification is not enough: the login is complete only when its answer has
    // been handled.
    ASSERT_TRUE(testsupport::eventually([&] { return writer->GetloginSignal() == 1; }, kPeerWaitMs, 10))
        << "not logged in";

    form = std::make_unique<FactoryParameterForm>(QStringLiteral("FactoryParameterForm"), nullptr);
    form->initUIText();
    form->show();
    // typed on the full keyboard the vendor field opens, then OK
    ASSERT_TRUE(uitest::tap(form->findChild<TouchLabel *>(QStringLiteral("vlabChagrePVValue"))));
    uitest::typeAndOk(form->fullKeyboard(), QStringLiteral("Volta-Works"));

    // Moves the start of the search past the first BootNotification, which carried the old vendor
    // and would otherwise match below.
    from = peer.lineCount();
    // An instruction to the peer script, which sends the TriggerMessage to the station as a call
    // of its own.
    const QJsonObject trigger{{"cmd", "call"},
                              {"action", "TriggerMessage"},
                              {"params", QJsonObject{{"requestedMessage", "BootNotification"}}},
                              {"tag", "trigger"}};
    ASSERT_TRUE(peer.sendLine(QJsonDocument(trigger).toJson(QJsonDocument::Compact)));
    // The station's answer only accepts the request; the BootNotification itself follows as a
    // separate call.
    const int answer = waitEvent(QStringLiteral("result"), QString(), from);
    ASSERT_GE(answer, 0);
    EXPECT_EQ(line(answer).value("result").toObject().value("status").toString(), QStringLiteral("Accepted"));

    int boot = -1;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            writer->mythread_time_run();
            // The index is kept outside the lambda, because the message is read after the wait.
            boot = waitEvent(QStringLiteral("call"), QStringLiteral("BootNotification"), from, 200);
            return boot >= 0;
        },
        kPeerWaitMs, 10))
        << "no BootNotification after the trigger";
    const QJsonObject params = line(boot).value("params").toObject();
    EXPECT_EQ(params.value("chargePointVendor").toString(), QStringLiteral("Volta-Works"));
    // The model was not edited and must arrive unchanged.
    EXPECT_EQ(params.value("chargePointModel").toString(), QStringLiteral("DC-120"));
    // Goes over everything the peer reported since its start, so a message it rejected during
    // connection or login fails the test as well.
    for (const QByteArray &l : peer.lines()) {
        const QString e = QJsonDocument::fromJson(l).object().value(QStringLiteral("event")).toString();
        EXPECT_TRUE(e != QLatin1String("invalid") && e != QLatin1String("bad")) << l.constData();
    }
}
