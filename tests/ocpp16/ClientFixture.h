// Pile 0 on OCPP 1.6 against the node central system (strict schema checks)
// on 127.0.0.1: reader and writer threads of the pile, a fake clock, gun
// states the test sets, and the 1 s timer driven by the test.
#pragma once

#include "COcpp16PlatFormReadThread.h"
#include "COcpp16PlatFormWritThread.h"
#include "FakeClock.h"
#include "FakeGunStates.h"
#include "LinkSandbox.h"
#include "PeerProcess.h"
#include "records/Ocpp16Keys.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

class ClientFixture : public ::testing::Test, public testsupport::LinkSandbox {
protected:
    // The writer waits for each answer on the test clock, which its sleeps
    // move on about twenty times faster than real time, while the node
    // central system on a busy machine may take seconds to answer. So the
    // wait (TransactionMessageRetryInterval) is only a guard against a hang
    // here; a test that needs a call given up sets kGiveUpSecs once the
    // calls it needs answered are through.
    static constexpr int kAnswerGuardSecs = 600;
    static constexpr int kGiveUpSecs = 10;
    // The fixture's own waits for the central system's lines end on the line;
    // their deadline (real time) only stops a hung test.
    static constexpr int kPeerWaitMs = 60000;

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
    // One second of the writer's timer.
    void tick() { writer->mythread_time_run(); }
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

    testsupport::HeldClocks heldClocks;
    testsupport::FakeClock fakeClock{1709647629000LL, 5};
    testsupport::PeerProcess peer;
    testsupport::FakeGunStates guns;
    COcpp16PlatFormWritThread *writer = nullptr;
    COcpp16PlatFormReadThread *reader = nullptr;
    int port = 0;
    QStringList peerArgs; // further options of the central system (TLS)
};
