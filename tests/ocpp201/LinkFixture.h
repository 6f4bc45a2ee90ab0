// Pile 0 on OCPP 2.0.1 against a scripted WebSocket central system on
// 127.0.0.1 ("ocpp2.0.1"), on a clock that stands still until the test moves
// it (fixed pauses of the client are time passing). The receive and send
// threads are built by the test and started as it needs them; the 1 s timer
// is run by the test.
#pragma once

#include "COcpp20PlatFormReadThread.h"
#include "COcpp20PlatFormWriteThread.h"
#include "CentralSystem.h"
#include "FakeClock.h"
#include "LinkSandbox.h"
#include "ManualClock.h"
#include "WsTestPeer.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The central system's side of one connection after another: the handshake
// is answered with the client's sub-protocol, every client frame is kept
// (with the station clock's time it arrived at), queued bytes are sent, and
// an optional responder answers each text frame.
class ScriptedCs {
public:
    struct Frame {
        quint8 opcode = 0;
        QByteArray payload;
        qint64 atMs = 0; // station clock
    };
    using Responder = std::function<QByteArray(const QByteArray &text)>;

    ScriptedCs();
    ~ScriptedCs();
    int port() const { return m_peer.port(); }

    // Serves the next connection (accepted within 10 s).
    void serve(Responder responder = Responder());
    // Sends raw bytes on the current connection (in order, whole).
    void send(const QByteArray &bytes);
    // True once everything queued has been sent and read by the station.
    bool readByStation(int timeoutMs = 5000) const;
    // Closes the TCP connection without a close frame.
    void drop();
    // Ends the current connection's script and waits for it.
    void finish();

    std::vector<Frame> frames() const;
    std::vector<Frame> textFrames() const;
    int connections() const { return m_connections.load(); }
    // Station clock at each accepted handshake.
    std::vector<qint64> connectTimes() const;
    // Waits (real time) until pred holds for the frames; true when it did.
    bool waitFor(const std::function<bool(const std::vector<Frame> &)> &pred, int timeoutMs = 5000) const;
    // Waits for the nth text frame (1-based) and returns it (empty on time-out).
    QByteArray waitText(int n, int timeoutMs = 5000) const;
    // Sends a ping and waits for its pong: every frame the station wrote
    // before the ping arrived has arrived before the pong.
    bool pingAnswered(int timeoutMs = 5000);
    // A server text frame (unmasked).
    static QByteArray textFrame(const QByteArray &text);

private:
    nettest::WsTestPeer m_peer;
    mutable std::mutex m_lock;
    std::vector<Frame> m_frames;
    std::deque<QByteArray> m_out;
    std::vector<qint64> m_connectAt;
    std::atomic<bool> m_drop{false};
    std::atomic<bool> m_finish{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_fd{-1}; // the current connection's
    std::atomic<quint64> m_queued{0};
    std::atomic<quint64> m_sent{0};
    std::atomic<int> m_pings{0};
};

class LinkFixture : public ::testing::Test, public testsupport::LinkSandbox {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds both thread objects (the send thread without its timer) and
    // fills the pile's slots; starts the ones asked for.
    void makeThreads(bool startReader, bool startWriter);
    // Starts the receive thread and waits until it is connected.
    void connectReader();
    // The link state at which the station is connected, logged in (as an
    // accepted BootNotification leaves it) and its held messages free.
    void loginAccepted();
    // Starts the strict ocpp-rpc central system on a free port of 127.0.0.1
    // and points the station's link at it; nothing connects yet.
    void startStrictCentralSystem(e2e::CentralSystem &strict);
    bool waitUntil(const std::function<bool()> &cond, int timeoutMs = 5000);
    // Registers an encoder for the test (removed again at the end).
    void stationEncoder(int action, COcpp20PlatFormWriteThread::StationEncoder encoder);
    void answerEncoder(int action, COcpp20PlatFormWriteThread::AnswerEncoder encoder);
    void requestHandler(int action, COcpp20PlatFormReadThread::RequestHandler handler);
    void queueSender(int action, COcpp20PlatFormWriteThread::QueueSender sender);
    // An encoder that sends the action with this payload (waiting for its
    // answer unless noWait).
    static COcpp20PlatFormWriteThread::StationEncoder sendsPayload(int action, const QByteArray &payload, bool noWait);
    // Runs the pump for the frame of an action in the background.
    void pumpInBackground(int action, int slot, bool noWait);
    bool pumpDone(int timeoutMs = 5000);
    // The thread of the pump in the background (once it runs).
    QThread *pumpThread() const { return m_pumpThread.load(); }
    // Proof that a thread waiting on the station clock has seen the clock's
    // last step and that all it wrote meanwhile has reached the central
    // system: it has looked at the clock since, and a ping sent then is
    // answered. What it has not sent by then it did not send for that time.
    bool lookedAndDelivered(const QThread *thread);
    void setRetries(int repeatTimes, int waitMinimum);

    testsupport::ManualClock clock{1709280303000LL};
    ScriptedCs cs;
    COcpp20PlatFormWriteThread *writer = nullptr;
    COcpp20PlatFormReadThread *reader = nullptr;

private:
    std::vector<int> m_encoders, m_answerEncoders, m_handlers, m_queueSenders;
    std::unique_ptr<std::thread> m_pump;
    std::atomic<bool> m_pumpDone{false};
    std::atomic<int> m_pumpResult{-1};
    std::atomic<QThread *> m_pumpThread{nullptr};

public:
    int pumpResult() const { return m_pumpResult.load(); }
};

// A CALL of the central system as text.
QByteArray csCall(const QByteArray &id, const QByteArray &action, const QByteArray &payload);
// Element 0, 1 (decoded) and 2 of a received array text.
struct Answer {
    int type = 0;
    QByteArray id;
    QByteArray code; // CALLERROR: the error code
};
Answer answerOf(const QByteArray &text);
