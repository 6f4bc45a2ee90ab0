// The writer's slots: the pile send order with its pause, the cost of a due
// message on a dead link, and what a reset clears.
#include "VoskClientFixture.h"

#include "CSocketUtil.h"
#include "VoskHandover.h"

#include "records/GunRecords.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <cstring>

using vosktest::Received;

namespace {

template <class T>
T answerData(const char *id)
{
    // The record is handled as raw bytes, so T must be a plain struct. Clearing it first and
    // copying at most size - 1 characters keeps the id terminated; a longer id is cut.
    T d;
    std::memset(&d, 0, sizeof d);
    std::strncpy(d.id, id, sizeof d.id - 1);
    return d;
}

} // namespace

class VoskWriterTest : public VoskClientFixture {};

TEST_F(VoskWriterTest, AnswersQueuedTogetherGoOutInThePileOrderOneSecondApart)
{
    // The peer stays silent on BootSign so that the test decides when the writer may go on, after
    // all five answers are queued.
    peer->answerBoot = false;
    guns[2].Work_Status = WORK_CHARGING; // no clock setting (and its pause) on the BootSign answer
    startClient();
    ASSERT_TRUE(peer->waitCount(QStringLiteral("BootSign"), 1));
    // the writer waits for the BootSign answer: queue the answers backwards meanwhile
    CVOskPlatFormWriteThread *w = writer();
    auto a16 = answerData<VoskAnswer16>("a16");
    auto a14 = answerData<VoskAnswer14>("a14");
    auto a12 = answerData<VoskAnswer12>("a12");
    a12.progType = '1';
    auto a08 = answerData<VoskAnswer08>("a08");
    auto a04 = answerData<VoskAnswer04>("a04");
    // Queued from slot 16 down to slot 4, so sending in order of arrival would give the reverse of
    // the expected list.
    w->setDataSignal(0, 16, true, sizeof a16, &a16);
    w->setDataSignal(0, 14, true, sizeof a14, &a14);
    w->setDataSignal(0, 12, true, sizeof a12, &a12);
    w->setDataSignal(0, 8, true, sizeof a08, &a08);
    w->setDataSignal(0, 4, true, sizeof a04, &a04);
    // The answer is built by hand and must repeat the id of the station's own BootSign request.
    const Received boot = peer->named(QStringLiteral("BootSign")).value(0);
    ASSERT_TRUE(peer->sendText("[3,\"" + boot.id
                               + "\",\"BootSign\",{\"pileCode\":\"P001\",\"connectorId\":\"FF\","
                                 "\"result\":1,\"currentTime\":\""
                               + platformNow(0) + "\"}]"));
    ASSERT_TRUE(peer->waitFor([&] {
        int n = 0;
        for (const Received &m : peer->messages())
            n += m.kind == 3 ? 1 : 0;
        return n >= 5;
    }));
    // The ids name the slots they were queued in, so the list shows the sending order directly.
    QList<QByteArray> ids;
    for (const Received &m : peer->messages())
        if (m.kind == 3)
            ids << m.id;
    EXPECT_EQ(ids, (QList<QByteArray>{"a04", "a08", "a12", "a14", "a16"}));
    // the platform log stamps each send on the station clock ("hh:mm:ss " and the
    // station's own time text): one second apart
    // (a line is written just after its message)
    QList<QDateTime> sent;
    // Every poll reads the logs again from the start, so the list is cleared first or earlier
    // lines would count twice. "hh:mm:ss " takes 9 characters, which is why the station's
    // 19-character time starts at index 9.
    const bool logged = peer->waitFor([&] {
        QDirIterator it(tree->path(QStringLiteral("../log")), {QStringLiteral("*.platform.log")}, QDir::Files);
        QByteArray log;
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                log += f.readAll();
        }
        sent.clear();
        for (const QByteArray &line : log.split('\n')) {
            for (const char *name : {"WorkInfo", "FeeTemplate", "RemoteUpdate", "RemoteForbide", "WhiteList"}) {
                if (line.contains(QByteArray("[SEND][") + name + "]"))
                    sent << QDateTime::fromString(QString::fromLatin1(line.mid(9, 19)),
                                                  QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            }
        }
        return sent.size() >= 5;
    });
    EXPECT_TRUE(logged);
    // Exactly five: a message sent twice would fail here as well as a missing one.
    ASSERT_EQ(sent.size(), 5);
    for (int i = 1; i < sent.size(); ++i)
        EXPECT_EQ(sent[i - 1].secsTo(sent[i]), 1) << i;
}

TEST_F(VoskWriterTest, DueMessageOnADeadLinkCostsThreeTriesAndOneFailureAndStaysQueued)
{
    testsupport::FakeClock fake;
    testsupport::ScopedClock scoped(fake);
    // This writer is driven by direct calls from the test, so each step's effect can be checked
    // before the next one.
    CVOskPlatFormWriteThread w(0, QStringLiteral("w"));
    // The link state and the fail counter are reached through static calls and belong to no writer
    // object, so the test sets both before it starts and clears the counter at the end.
    CSocketUtil::setNetSignal(0, 0);
    CSocketUtil::resetFailCounter(0);
    auto a14 = answerData<VoskAnswer14>("dead");
    w.setDataSignal(0, 14, true, sizeof a14, &a14);
    const quint64 slept = fake.totalSleptMs();
    w.sendData(0, 14, -1);
    // Three tries at one second each, measured on the injected clock as the difference from the
    // value taken before the call.
    EXPECT_EQ(fake.totalSleptMs() - slept, 3000u);
    // The failure is counted once per sendData() call and not once per try; otherwise this would
    // be 3, and 6 after the second call.
    EXPECT_EQ(CSocketUtil::getFailCounter(0), 1);
    EXPECT_TRUE(w.getDataSignal(0, 14));
    w.sendData(0, 14, -1);
    EXPECT_EQ(CSocketUtil::getFailCounter(0), 2);
    EXPECT_TRUE(w.getDataSignal(0, 14));
    // the reconnection clears it
    w.resetAllSignal(0);
    EXPECT_FALSE(w.getDataSignal(0, 14));
    CSocketUtil::resetFailCounter(0);
}

TEST_F(VoskWriterTest, ResetClearsAGunsFlagsButKeepsItsCountersAndPeriods)
{
    CVOskPlatFormWriteThread w(0, QStringLiteral("w"));
    // Sets the periods that the counters below are compared with, so it comes before the ticks.
    w.initPeriod();
    w.setDataSignal(1, 18, true, 0, nullptr);
    w.setAckDataSignal(1, 32, true, 0, nullptr);
    w.setDataSignal(2, 18, true, 0, nullptr);
    CSocketUtil::setNetSignal(0, 1);
    for (int i = 0; i < 3; ++i)
        w.mythread_time_run();
    CSocketUtil::setNetSignal(0, 0);
    // Each tick adds one. 1798 after three ticks and 1796 after one tick for gun 12 below both fit
    // a start of 1795, five below the period of 1800.
    EXPECT_EQ(w.getCounter(1, 18), 1798);
    w.resetAllSignal(1);
    EXPECT_FALSE(w.getDataSignal(1, 18));
    EXPECT_FALSE(w.getAckDataSignal(1, 32));
    EXPECT_EQ(w.getCounter(1, 18), 1798);
    EXPECT_EQ(w.getPeriod(1, 18), 1800);
    EXPECT_TRUE(w.getDataSignal(2, 18)); // other guns untouched
    // No line here queues this slot by hand: it is set by the preparation above, and a reset of
    // gun 1 must leave it alone.
    EXPECT_TRUE(w.getDataSignal(0, 2));

    // guns above 9 have their slots too
    g_SYS_pileparam[0].Qun_Cnt = 12;
    // Repeated after the gun count is raised, so that gun 12 gets its period and start value too.
    w.initPeriod();
    w.setDataSignal(12, 18, true, 0, nullptr);
    CSocketUtil::setNetSignal(0, 1);
    w.mythread_time_run();
    CSocketUtil::setNetSignal(0, 0);
    EXPECT_EQ(w.getCounter(12, 18), 1796);
    EXPECT_EQ(w.getPeriod(12, 18), 1800);
}

TEST_F(VoskWriterTest, AnAnswerHandedOverWhileTheSlotIsBeingSentFollowsIt)
{
    CVOskPlatFormWriteThread w(0, QStringLiteral("w"));
    auto first = answerData<VoskAnswer14>("first");
    auto second = answerData<VoskAnswer14>("second");
    w.setDataSignal(0, 14, true, sizeof first, &first);
    // A result of 0 means the message was built. From here until afterSended() the slot counts as
    // being sent.
    ASSERT_EQ(w.encodeSendBuf(0, 14), 0); // the first is being sent
    w.setDataSignal(0, 14, true, sizeof second, &second);
    // Normally this clears the slot's flag. As a newer answer came in between, the flag stays set
    // for that one, and only the next call clears it.
    w.afterSended(0, 14); // written: the second takes the slot
    EXPECT_TRUE(w.getDataSignal(0, 14));
    w.afterSended(0, 14);
    EXPECT_FALSE(w.getDataSignal(0, 14));
    CSocketUtil::resetFailCounter(0);
}

// What a gun that ends its charge waits for: the charge's StartFail,
// ChargeEnd and bill until they are built (a bill is once written: it then
// waits for its answer), and only while the link is up. The reset after the
// charge drops what is left of the charge and keeps the answers owed to the
// platform's requests.
TEST_F(VoskWriterTest, ChargeMessagesPendUntilBuiltAndTheResetKeepsTheAnswersOwed)
{
    CVOskPlatFormWriteThread w(0, QStringLiteral("w"));
    w.initPeriod();
    CSocketUtil::setNetSignal(0, 1);
    struct Case {
        const char *name;
        std::function<void()> queue;
        bool pending;
    };
    // Each row queues its messages through a closure over the same writer, so the rows depend on
    // the cleanup at the end of the loop body.
    const Case cases[] = {
        {"nothing queued", [] {}, false},
        {"StartFail event", [&] { w.setStartFailSignal(1, true); }, true},
        {"ChargeEnd event", [&] { w.setChargedSignal(1, true); }, true},
        {"bill event", [&] { w.setBillSignal(1, true); }, true},
        {"StartFail queued", [&] { w.setDataSignal(1, 26, true, 0, nullptr); }, true},
        {"ChargeEnd queued", [&] { w.setDataSignal(1, 30, true, 0, nullptr); }, true},
        {"bill queued", [&] { w.setDataSignal(1, 32, true, 0, nullptr); }, true},
        {"bill written, waiting for its answer",
         [&] {
             // The slot stays set after the bill is written; it is the acknowledgement flag beside
             // it that ends the waiting.
             w.setDataSignal(1, 32, true, 0, nullptr);
             w.setAckDataSignal(1, 32, true, 0, nullptr);
         },
         false},
        {"RealInfo and an answer queued",
         [&] {
             // Neither slot belongs to what a gun must wait for at the end of its charge, so a set
             // flag alone does not make the gun wait.
             w.setDataSignal(1, 18, true, 0, nullptr);
             w.setDataSignal(1, 24, true, 0, nullptr);
         },
         false},
        {"another gun's bill", [&] { w.setBillSignal(2, true); }, false},
    };
    for (const Case &c : cases) {
        c.queue();
        EXPECT_EQ(w.chargeMessagesPending(1), c.pending) << c.name;
        // Both guns are cleared because one row sets an event on gun 2. This reset keeps slots
        // such as 18 and 24, so resetAllSignal() follows to give the next row an empty gun 1.
        w.initAllChgSignal(1);
        w.initAllChgSignal(2);
        EXPECT_FALSE(w.chargeMessagesPending(1)) << c.name;
        w.resetAllSignal(1);
    }
    // The event itself stays set; only the link state changes the answer, so a gun off the link is
    // not held up.
    w.setChargedSignal(1, true);
    CSocketUtil::setNetSignal(0, 0);
    EXPECT_FALSE(w.chargeMessagesPending(1)) << "off the link the bill waits in the store";
    CSocketUtil::setNetSignal(0, 1);

    // What the reset after a charge keeps.
    auto start = answerData<VoskAnswer24>("start");
    auto limit = answerData<VoskAnswer38>("limit");
    w.setDataSignal(1, 24, true, sizeof start, &start);
    w.setDataSignal(1, 38, true, sizeof limit, &limit);
    w.setDataSignal(1, 18, true, 0, nullptr);
    // These are the slots of the charge itself. They are set together with slots 18, 24 and 38, so
    // one reset shows both what goes and what stays.
    for (int slot : {22, 26, 28, 30, 32, 36})
        w.setDataSignal(1, slot, true, 0, nullptr);
    w.setAckDataSignal(1, 32, true, 0, nullptr);
    w.setBillSignal(1, true);
    w.setStartOkSignal(1, true);
    w.initAllChgSignal(1);
    for (int slot : {22, 26, 28, 30, 32, 36})
        EXPECT_FALSE(w.getDataSignal(1, slot)) << slot;
    EXPECT_FALSE(w.getAckDataSignal(1, 32));
    EXPECT_FALSE(w.getEvent(1, CVOskPlatFormWriteThread::billSignal));
    EXPECT_FALSE(w.getEvent(1, CVOskPlatFormWriteThread::startOkSignal));
    EXPECT_TRUE(w.getDataSignal(1, 18));
    EXPECT_TRUE(w.getDataSignal(1, 24)) << "the answer to a remote start";
    EXPECT_TRUE(w.getDataSignal(1, 38)) << "the answer to a limit";
    // A kept flag alone would not be enough: building the message shows that the queued data, with
    // the request's id, outlived the reset too.
    ASSERT_EQ(w.encodeSendBuf(1, 24), 0);
    EXPECT_NE(w.builtText(1, 24).indexOf(QStringLiteral("\"start\"")), -1) << "with its request's id";
    // Later tests see the same link state and counter, so both are put back.
    CSocketUtil::setNetSignal(0, 0);
    CSocketUtil::resetFailCounter(0);
}
