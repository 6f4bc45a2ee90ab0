// The module writer against the module peer: answered exchanges and their
// retries, the status second, holding commands while the link is down.
#include "CcmLinkFixture.h"

#include "ccm/CcmFrame.h"
#include "records/GunRecords.h"

#include <QMutex>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

using namespace ccmtest;

namespace {

// Adds a record of when commands reached the peer. The peer's handler writes the stamps while the
// test thread reads them, so both go through the lock.
class CcmWriter : public CcmLinkTest {
protected:
    // Fake-clock times at which the peer saw each command of the code.
    void stampCommands(uint8_t code)
    {
        peer.setCommandHandler([this, code](const testsupport::CcmModulePeer::Command &c) {
            if (c.code != code)
                return;
            QMutexLocker lock(&stampLock);
            stamps << tcu::clock().nowMs();
        });
    }
    QVector<qint64> stampsCopy()
    {
        QMutexLocker lock(&stampLock);
        return stamps;
    }
    // Puts a meter for gun 1 in the settings file and then marks it as changed, so the file is
    // ready before the writer can see the mark. The parameter frame is expected to carry both
    // values.
    void setMeterOfGun1()
    {
        tree.writeFile("../setting/sys_standard.ini",
                       "[EMeterFactory]\ngun_cn1=3\n[EMeterComAddr]\ngun_cn1=0A1B2C3D4E5F\n");
        g_SYS_pileparam[0].EMeterFactoryChanged[1] = 1;
    }

    QMutex stampLock;
    QVector<qint64> stamps;
};

// QByteArray::at() gives a plain char, which may be signed. Without the cast, a byte from 0x80 up
// could compare as a negative number.
uint8_t byteAt(const QByteArray &a, int i) { return uint8_t(a.at(i)); }

} // namespace

TEST_F(CcmWriter, SilentModuleGetsParametersThreeTimesThreeSecondsApartAndNoReadBack)
{
    setMeterOfGun1();
    peer.setAutoAnswer(0x01, false);
    stampCommands(0x01);
    // With no reader running, nothing turns a report into an answer bit.
    linkWithoutReader();
    startWriter();
    writer->ccm_cmd_Post(0, 0x01);

    // The posted signal stays up through the retries and drops when the writer gives up, so zero
    // marks the end of the exchange.
    ASSERT_TRUE(eventually([&] { return writer->Get_ccm_cmd_Signal(0, 0x01) == 0; }, 15000));
    // real time for a fourth, unwanted attempt
    QThread::msleep(100);
    EXPECT_EQ(peer.countCommands(0x01), 3);
    EXPECT_EQ(peer.countCommands(0x03), 0);
    EXPECT_EQ(writer->Get_ccm_cmd_Signal(0, 0x03), 0);
    const QVector<qint64> t = stampsCopy();
    ASSERT_EQ(t.size(), 3);
    for (int i = 1; i < t.size(); ++i) {
        // Each attempt waits 3 s for its answer before the next goes out. The range around 3000 ms
        // leaves room for the polling.
        EXPECT_GE(t[i] - t[i - 1], 2900);
        EXPECT_LE(t[i] - t[i - 1], 3600);
    }
    // Every attempt carries the changed meter; unanswered, the mark stays.
    for (const auto &c : peer.commands())
        if (c.code == 0x01) {
            EXPECT_EQ(byteAt(c.payload, 39), 1);
            EXPECT_EQ(byteAt(c.payload, 51), 3);
            // The address goes out with its bytes reversed: 0A1B2C3D4E5F in the file becomes
            // 5F4E3D2C1B0A in the frame.
            EXPECT_EQ(c.payload.mid(63, 6), QByteArray::fromHex("5F4E3D2C1B0A"));
        }
    EXPECT_EQ(g_SYS_pileparam[0].EMeterFactoryChanged[1], 1);
}

TEST_F(CcmWriter, AnsweredParametersAreFollowedByReadBackAndClearTheMeterMark)
{
    setMeterOfGun1();
    peer.setAutoAnswer(0x03, false); // keep the read-back from rewriting the meter keys
    startLink();
    ASSERT_TRUE(peer.waitForCommand(0x03, 5000));
    const auto cmds = peer.commands();
    int first01 = -1;
    for (int i = 0; i < int(cmds.size()) && first01 < 0; ++i)
        if (cmds[i].code == 0x01)
            first01 = i;
    ASSERT_GE(first01, 0);
    EXPECT_EQ(byteAt(cmds[first01].payload, 39), 1);
    int next = first01 + 1;
    // Commands 0x11, 0x47 and 0x49 may fall between the parameters and the read-back, so they are
    // skipped. Any other command found there fails the check for 0x03.
    while (next < int(cmds.size()) && (cmds[next].code == 0x11 || cmds[next].code == 0x47 || cmds[next].code == 0x49))
        ++next;
    ASSERT_LT(next, int(cmds.size()));
    EXPECT_EQ(cmds[next].code, 0x03);
    EXPECT_EQ(peer.countCommands(0x01), 1);
    EXPECT_EQ(g_SYS_pileparam[0].EMeterFactoryChanged[1], 0);
    EXPECT_EQ(reader->paramAckFlag.load(), 1);
}

TEST_F(CcmWriter, NothingGoesOutWhileTheLinkIsDownAndPostedCommandsFollowTheConnection)
{
    startWriter();
    writer->ccm_cmd_Post(1, 0x15);
    const qint64 start = clock.nowMs();
    // Three seconds of station time, long enough for several status commands if the writer did not
    // hold them back.
    ASSERT_TRUE(eventually([&] { return clock.nowMs() > start + 3000; }));
    EXPECT_EQ(writer->Get_ccm_cmd_Signal(0, 0x11), 0); // no status second while down
    // The post is kept and not dropped, and it goes out after the connection below.
    EXPECT_EQ(writer->Get_ccm_cmd_Signal(1, 0x15), 1);

    linkWithoutReader();
    testsupport::CcmModulePeer::Command ack;
    ASSERT_TRUE(peer.waitForCommand(0x15, 5000, &ack));
    EXPECT_EQ(ack.payload, QByteArray(1, '\x01'));
    EXPECT_TRUE(peer.waitForCommand(0x11, 5000));
}

TEST_F(CcmWriter, StatusGoesOnceASecondAndCarriesAnOutputControlOnce)
{
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.W_OutputCtrl = 5;
        d.Work_Status = WORK_CHARGING;
    });
    linkWithoutReader();
    startWriter();
    // The last argument is the number of such commands to wait for, here five.
    ASSERT_TRUE(peer.waitForCommand(0x11, 10000, nullptr, 5));

    QVector<QByteArray> status;
    for (const auto &c : peer.commands())
        if (c.code == 0x11)
            status << c.payload;
    ASSERT_GE(status.size(), 5);
    for (int i = 1; i < status.size(); ++i) {
        const auto *prev = reinterpret_cast<const uint8_t *>(status[i - 1].constData());
        const auto *cur = reinterpret_cast<const uint8_t *>(status[i].constData());
        // Bytes 1 to 4 of the payload hold the time in seconds. Whole seconds can differ by 2 when
        // sends drift over a boundary: 10.9 and 12.0 read as 10 and 12. The signed type makes a
        // step backwards show as negative instead of wrapping to a huge gap.
        const qint64 gap = qint64(ccm::getU32(cur + 1)) - qint64(ccm::getU32(prev + 1));
        EXPECT_GE(gap, 1) << "frame " << i;
        EXPECT_LE(gap, 2) << "frame " << i;
    }
    EXPECT_EQ(byteAt(status[0], 7 + 1), 2); // work status of gun 1
    EXPECT_EQ(byteAt(status[0], 24 + 5), 5); // output control of gun 1, once
    for (int i = 1; i < status.size(); ++i)
        EXPECT_EQ(byteAt(status[i], 24 + 5), 0);
    // The writer resets the control once it is sent, which is why the later frames carry 0.
    EXPECT_EQ(gun(1)->gunDataCopy().W_OutputCtrl, 0);
}

TEST_F(CcmWriter, StartStopExchangeIsAnsweredThroughTheReader)
{
    startLink();
    // Held from the clear to the end of the wait, so that another start/stop exchange taking the
    // same lock cannot mix its answer with this one. The clear comes before the post, or an
    // earlier answer could end the wait.
    QMutexLocker lock(&CUtil::StartStopLocker);
    writer->ClearStartStop();
    gun(2)->setStartCmd(1);
    writer->ccm_cmd_Post(2, 0x09);
    EXPECT_EQ(writer->WaitStartStop(), 0);
    testsupport::CcmModulePeer::Command cmd;
    ASSERT_TRUE(peer.waitForCommand(0x09, 2000, &cmd));
    EXPECT_EQ(byteAt(cmd.payload, 0), 2);
    EXPECT_EQ(byteAt(cmd.payload, 1), 1);
}

// A command posted again while the module has not yet answered the frame of
// the previous post goes out once more, carrying what the new post was for:
// the answer to the first frame does not take the second post with it.
TEST_F(CcmWriter, APostDuringTheExchangeOfTheSameCommandGetsAFrameOfItsOwn)
{
    // One command to post twice: its code, the report that answers it, the change made before the
    // second post, and the check that a payload carries that change.
    struct Case {
        const char *what;
        uint8_t code;
        uint8_t answer;
        std::function<void(Gun_Data_struct &)> change;
        std::function<bool(const QByteArray &)> carries;
    };
    const Case cases[] = {
        {"the next blind-charge segment", 0x13, 0x14, [](Gun_Data_struct &d) { d.W_BlindVoltage = 6000; },
         [](const QByteArray &p) {
             return p.size() >= 4 && ccm::getU16(reinterpret_cast<const uint8_t *>(p.constData()) + 2) == 6000;
         }},
        {"the transaction id in the charge information", 0x21, 0x22,
         [](Gun_Data_struct &d) { copyText(d.BatchID, "4242"); },
         [](const QByteArray &p) { return p.mid(4, 4) == QByteArray("4242"); }},
    };
    startLink();
    // The first segment starts at 5000, so a frame with 6000 can only come from the second post.
    gun(1)->updateGunData([](Gun_Data_struct &d) {
        d.BlindCharge_Start = 1;
        d.W_BlindVoltage = 5000;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The link may already have carried this command. Counting from here makes the second
        // post's frame number before + 2.
        const int before = peer.countCommands(c.code);
        // The first frame is answered only after the second post was made.
        peer.setAutoAnswer(c.code, false);
        // The handler holds its own share of the flag and a copy of the case, so neither depends
        // on this loop pass. The exchange lets only the first frame post again; otherwise the
        // second frame would trigger a third.
        auto reposted = std::make_shared<std::atomic<bool>>(false);
        peer.setCommandHandler([this, c, reposted](const testsupport::CcmModulePeer::Command &cmd) {
            if (cmd.code != c.code || reposted->exchange(true))
                return;
            gun(1)->updateGunData(c.change);
            // The order matters: the data changes first, then the post is made, and only then does
            // the answer go out. Answering first could end the exchange before the second post,
            // and the overlap would not be tested.
            writer->ccm_cmd_Post(1, c.code);
            peer.sendReport(c.answer, cmd.payload.left(1));
            // From here the peer answers by itself, so the second frame is not left to retries.
            peer.setAutoAnswer(c.code, true);
        });
        writer->ccm_cmd_Post(1, c.code);
        testsupport::CcmModulePeer::Command second;
        EXPECT_TRUE(peer.waitForCommand(c.code, 10000, &second, before + 2)) << "the second post was lost";
        EXPECT_TRUE(c.carries(second.payload));
        peer.setCommandHandler(nullptr);
    }
}
