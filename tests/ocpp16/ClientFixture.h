// Pile 0 on OCPP 1.6 against the node central system (strict schema checks)
// on 127.0.0.1: reader and writer threads of the pile, a clock that stands
// still until the test moves it (a fixed pause of the station is time
// passing), gun states the test sets, and the 1 s timer driven by the test.
#pragma once

#include "COcpp16PlatFormReadThread.h"
#include "COcpp16PlatFormWritThread.h"
#include "CSocketUtil.h"
#include "FakeClock.h"
#include "FakeGunStates.h"
#include "LinkSandbox.h"
#include "ManualClock.h"
#include "PeerProcess.h"
#include "records/Ocpp16Keys.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ClientFixture : public ::testing::Test, public testsupport::LinkSandbox {
protected:
    // The writer waits for each answer on the test clock, which moves only
    // when the test moves it (tick() moves it a second), while the node
    // central system on a busy machine may take seconds to answer. So the
    // wait (TransactionMessageRetryInterval) is only a guard against a hang
    // here; a test that needs a call given up sets kGiveUpSecs once the
    // calls it needs answered are through, and lets the time pass
    // (whileTimePasses).
    static constexpr int kAnswerGuardSecs = 3600;
    static constexpr int kGiveUpSecs = 10;
    // The fixture's own waits for the central system's lines end on the line;
    // their deadline (real time) only stops a hung test.
    static constexpr int kPeerWaitMs = 60000;
    // Station seconds within which a closed link is noticed and made again.
    static constexpr int kLinkLossSecs = 600;

    void SetUp() override;
    void TearDown() override;

    // Starts the central system (strict unless lenient) and both threads.
    void startAll(bool lenient = false);
    // Sends a script line and waits until the central system took it.
    void script(const QByteArray &json)
    {
        const int from = peer.lineCount();
        ASSERT_TRUE(peer.sendLine(json));
        ASSERT_GE(waitEvent(QStringLiteral("ack"), QString(), from), 0);
    }
    // Waits until this process has read every line the central system
    // printed so far. It prints a message's lines before it answers it, so
    // the station may hold the answer while those lines still sit in the
    // pipe; the pipe keeps its order, so the acknowledgement of a script
    // line comes after them.
    void peerLinesRead() { script(R"({"cmd":"sync"})"); }
    // One second of the writer's timer: the station clock moves on a second
    // and the timer takes that second.
    void tick()
    {
        passTimerSecond();
        writer->mythread_time_run();
    }
    // For waits that only time ends (an answer never given, a reconnect's
    // pause, a thread's once-a-second pass): moves the station clock on a
    // second at a time until cond holds, each step once `settle` (when
    // given) has gone back into its wait on the clock, else after a moment
    // of real time. False when cond still fails maxSeconds later.
    bool advanceUntil(const std::function<bool()> &cond, int maxSeconds, const QThread *settle = nullptr);
    // Waits until the station saw the link go after the central system
    // closed it: a close without a close frame shows only once the reader's
    // empty reads have run their pauses on the station clock.
    bool linkDropped(int maxSeconds = kLinkLossSecs)
    {
        return advanceUntil([] { return CSocketUtil::gettNetSignal(0) == 0; }, maxSeconds, reader);
    }
    // Waits for the station's next connection after peer line `from`, the
    // clock moving through the link's loss and the reconnect's pause.
    bool reconnected(int from, int maxSeconds = kLinkLossSecs)
    {
        return advanceUntil([&] { return waitEvent(QStringLiteral("connect"), QString(), from, 0) >= 0; }, maxSeconds,
                            reader);
    }
    // Runs call() on this thread while time passes for it: each time it and
    // the writer have gone back into their waits on the station clock (so
    // the writer has taken what the call handed it), the clock moves on a
    // second, for at most maxSeconds, and only while `when` holds (when
    // given: the state in which only time moves the station on). For a call
    // the test waits to see given up. Returns what call() returns.
    template <class F>
    auto whileTimePasses(int maxSeconds, F &&call, std::function<bool()> when = nullptr) -> decltype(call())
    {
        TimePasser passer(stationClock(), {QThread::currentThread(), writer}, maxSeconds, std::move(when));
        return call();
    }
    // Index of the next peer line at or after from with the event (and action).
    int waitEvent(const QString &event, const QString &action = QString(), int from = 0, int timeoutMs = kPeerWaitMs);
    QJsonObject line(int index) const;
    // Waits until the station is connected and logged in.
    void bootAndLogin();
    // Calls received of an action, from the given line on.
    QList<QJsonObject> calls(const QString &action, int from = 0) const;
    // Fails on any schema or framing complaint of the central system.
    void expectAllValid() const;
    bool waitUntil(const std::function<bool()> &cond, int timeoutMs = kPeerWaitMs);
    // Empties the database log queue once the threads have stopped.
    void drainLogQueue();

    // Moves the station clock as the 1 s timer's second passes.
    virtual void passTimerSecond() { fakeClock.advanceMs(1000); }
    // The clock the fixture's threads run on (the one installed).
    virtual testsupport::ManualClock &stationClock() { return fakeClock; }

    testsupport::HeldClocks heldClocks;
    // (named as before, when the threads' waits moved it on)
    testsupport::ManualClock fakeClock{1709647629000LL};
    testsupport::PeerProcess peer;
    testsupport::FakeGunStates guns;
    COcpp16PlatFormWritThread *writer = nullptr;
    COcpp16PlatFormReadThread *reader = nullptr;
    int port = 0;
    QStringList peerArgs; // further options of the central system (TLS)
    // The writer runs its own 1 s timer on the station clock (a test that
    // sets it moves the clock instead of calling tick()).
    bool writerTimer = false;

private:
    // While it lives, moves the clock on a second each time every waiter
    // has looked at it since the last step, up to maxSeconds.
    class TimePasser {
    public:
        TimePasser(testsupport::ManualClock &clock, std::vector<const QThread *> waiters, int maxSeconds,
                   std::function<bool()> when);
        ~TimePasser();
        TimePasser(const TimePasser &) = delete;
        TimePasser &operator=(const TimePasser &) = delete;

    private:
        std::atomic<bool> m_done{false};
        std::thread m_thread;
    };
};
