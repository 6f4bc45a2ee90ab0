/*
 * Runs one station link in the test process against a scripted WebSocket server. serve() starts a
 * script that answers one handshake, then alternates between sending queued bytes and reading
 * client frames, while the test thread adds to the queue and looks at copies of what arrived,
 * under one lock. The fixture points the station's socket settings at that server, builds the
 * receive and send threads and notes what a test registers. TearDown stops the threads before it
 * clears the registrations and the global state. A test calls serve() and makeThreads() before
 * connectReader().
 */
#include "LinkFixture.h"

#include "CDb.h"
#include "CSocketUtil.h"
#include "Eventually.h"
#include "FakeClock.h"
#include "FreePort.h"
#include "LoopbackLink.h"
#include "Ocpp201Components.h"
#include "SocketDrain.h"
#include "record/ChargeBatchWriter.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <thread>

// ---- scripted central system --------------------------------------------------------

namespace {

// A ping frame from the server (final, unmasked) and the opcode of the pong that answers it.
constexpr quint8 kPingFrame = 0x89;
constexpr quint8 kPongOpcode = 0xA;

} // namespace

ScriptedCs::ScriptedCs() = default;

ScriptedCs::~ScriptedCs() { finish(); }

// One call serves one connection. Frames, connect times and counters carry on from the connection
// before, so after drop() and a second serve() connections() can reach 2.
void ScriptedCs::serve(Responder responder)
{
    m_drop = false;
    m_finish = false;
    m_fd = -1;
    m_peer.serve([this, responder](nettest::PeerConnection &c) {
        const QByteArray request = c.readRequest();
        if (request.isEmpty())
            return;
        {
            // The time is noted before the handshake is answered and the count is raised last, so
            // a test that sees the new count also finds the time and the descriptor.
            std::lock_guard<std::mutex> lock(m_lock);
            m_connectAt.push_back(tcu::clock().nowMs());
        }
        if (!c.send(nettest::PeerConnection::goodAnswer(request)))
            return;
        m_fd = c.fd();
        ++m_connections;
        for (;;) {
            for (;;) {
                QByteArray out;
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    if (m_out.empty())
                        break;
                    out = m_out.front();
                    m_out.pop_front();
                }
                c.send(out);
                ++m_sent;
            }
            if (m_drop.load() || m_finish.load())
                return;
            quint8 opcode = 0;
            QByteArray payload;
            // The short limit brings the loop back to the queue and the stop flags when the
            // station is silent.
            if (c.readFrame(&opcode, &payload, 20)) {
                {
                    std::lock_guard<std::mutex> lock(m_lock);
                    m_frames.push_back({opcode, payload, tcu::clock().nowMs()});
                }
                // Runs without the lock, so a responder may look at frames(). Its reply bypasses
                // the queue and is not part of the counts readByStation() compares.
                if (opcode == 1 && responder) {
                    const QByteArray reply = responder(payload);
                    if (!reply.isEmpty())
                        c.send(textFrame(reply));
                }
            } else if (c.isClosed()) {
                return;
            }
        }
    });
}

void ScriptedCs::send(const QByteArray &bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_out.push_back(bytes);
    // Raised under the lock, before the script can take the entry, so the sent count does not
    // overtake the queued one.
    ++m_queued;
}

bool ScriptedCs::readByStation(int timeoutMs) const
{
    // Equal counts mean the bytes were handed to the socket; the second step waits for the station
    // to read them. Each step has the full timeoutMs, so the call can take twice that.
    return testsupport::eventually([this] { return m_sent.load() == m_queued.load(); }, timeoutMs)
           && testsupport::readByOtherEnd(m_fd.load(), timeoutMs);
}

void ScriptedCs::drop()
{
    m_drop = true;
    m_peer.join();
}

void ScriptedCs::finish()
{
    m_finish = true;
    m_peer.join();
}

std::vector<ScriptedCs::Frame> ScriptedCs::frames() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_frames;
}

std::vector<qint64> ScriptedCs::connectTimes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_connectAt;
}

std::vector<ScriptedCs::Frame> ScriptedCs::textFrames() const
{
    std::vector<Frame> out;
    for (const Frame &f : frames())
        if (f.opcode == 1)
            out.push_back(f);
    return out;
}

// pred gets a fresh copy at each look and runs without the lock, which lets waitText() call
// textFrames() inside it.
bool ScriptedCs::waitFor(const std::function<bool(const std::vector<Frame> &)> &pred, int timeoutMs) const
{
    return testsupport::eventually([&] { return pred(frames()); }, timeoutMs, 5);
}

QByteArray ScriptedCs::waitText(int n, int timeoutMs) const
{
    QByteArray text;
    waitFor(
        [&](const std::vector<Frame> &) {
            const std::vector<Frame> t = textFrames();
            if (int(t.size()) < n)
                return false;
            text = t[size_t(n - 1)].payload;
            return true;
        },
        timeoutMs);
    return text;
}

bool ScriptedCs::pingAnswered(int timeoutMs)
{
    // Numbered payloads, look-1, look-2 and so on, keep the pong of an earlier ping, still among
    // the kept frames, from counting for this one.
    const QByteArray payload = "look-" + QByteArray::number(++m_pings);
    send(nettest::PeerConnection::frame(kPingFrame, payload));
    return waitFor(
        [&](const std::vector<Frame> &frames) {
            return std::any_of(frames.begin(), frames.end(),
                               [&](const Frame &f) { return f.opcode == kPongOpcode && f.payload == payload; });
        },
        timeoutMs);
}

QByteArray ScriptedCs::textFrame(const QByteArray &text) { return nettest::PeerConnection::frame(0x81, text); }

// ---- fixture -----------------------------------------------------------------------------

void LinkFixture::SetUp()
{
    enterSandbox(clock);

    _SYS_pile_PARAM &p = g_SYS_pileparam[0];
    p.PlatformType = 0;
    p.ocppVersion = 2;
    p.Qun_Cnt = 2;
    // The pile's maxima as the DC parameter file and the module's report give
    // them: at 0 the limit step would hold a running charge at 0 A (suspended).
    p.Pile_Max_Cur = 2500; // 250 A
    p.pile_Max_PW = 120; // kW
    p.SYS_officetime = 0;
    p.offlineMetervaluesSendEnable = 0;
    // With 0 here the first connection would wait up to 36 cycles of 5 s for the modules, 180 s of
    // station time.
    g_SYS_pileData[0].CCM_Network_Status = 1;
    g_SYS_pileData[0].platformTimeoutFlag = 0;
    ocpp20_Components[0].setDefaults();
    CUtil::setThreadSync(true);
    CSocketUtil::setNetSignal(0, 0);
    const int port = cs.port();
    CSocketUtil::setConfigSource([port](int) { return nettest::loopbackLink(port, "/ocpp/", "CP201", 2); });
}

void LinkFixture::TearDown()
{
    if (reader)
        reader->requestStop();
    if (writer)
        writer->requestStop();
    // shutdown ends a blocked read or write while the descriptor stays valid. Closing it this
    // early would let its number be reused while a thread still works with it.
    CSocketUtil::shutdownSocket(0, SHUT_RDWR);
    // The pump calls into writer, so it has to end before writer is deleted.
    if (m_pump && m_pump->joinable())
        m_pump->join();
    if (reader)
        reader->wait();
    if (writer)
        writer->wait();
    CSocketUtil::closeSocket(0);
    CSocketUtil::setNetSignal(0, 0);
    // The record writer is the process's: a running record a gun of this
    // case handed it would be written into the next case's files (over the
    // record of the same number there). Nothing handed outlives the case.
    ChargeBatchWriter::powerCut();
    cs.finish();
    for (int a : m_encoders)
        COcpp20PlatFormWriteThread::setStationEncoder(a, nullptr);
    for (int a : m_answerEncoders)
        COcpp20PlatFormWriteThread::setAnswerEncoder(a, nullptr);
    for (int a : m_handlers)
        COcpp20PlatFormReadThread::setRequestHandler(a, nullptr);
    for (int a : m_queueSenders)
        COcpp20PlatFormWriteThread::setQueueSender(a, nullptr);
    OCPP20_RThread[0] = nullptr;
    OCPP20_WThread[0] = nullptr;
    delete reader;
    delete writer;
    reader = nullptr;
    writer = nullptr;
    {
        // The database log queue is the process's and bounded: what a test
        // leaves in it goes to this test's log database, on a fast clock.
        testsupport::FakeClock fast(clock.nowMs(), 0);
        testsupport::ScopedClock scoped(fast);
        CDb::initLogDb();
        for (int i = 0; i < 5 && CDb::logQueueCount() > 0; ++i)
            CDb::DequeueLogDataAndInsertLogDb();
    }
    CSocketUtil::setConfigSource(nullptr);
    CUtil::setThreadSync(false);
    g_SYS_pileData[0].CCM_Network_Status = 0;
    g_SYS_pileData[0].platformTimeoutFlag = 0;
    g_SYS_pileparam[0].ocppVersion = 1;
    ocpp20_Components[0].setDefaults();
    leaveSandbox();
}

// Both slots are filled before either thread starts, so each can find the other from its first
// step.
void LinkFixture::makeThreads(bool startReader, bool startWriter)
{
    writer = new COcpp20PlatFormWriteThread(0, QStringLiteral("w"), nullptr, false);
    OCPP20_WThread[0] = writer;
    reader = new COcpp20PlatFormReadThread(0, QStringLiteral("r"));
    OCPP20_RThread[0] = reader;
    if (startWriter)
        writer->start();
    if (startReader)
        reader->start();
}

void LinkFixture::connectReader()
{
    reader->start();
    // The server counts the connection once it has sent its answer, which the station may not have
    // read yet, so both sides are checked. A failed ASSERT leaves this function only, not the
    // calling test.
    ASSERT_TRUE(waitUntil([&] { return CSocketUtil::gettNetSignal(0) == 1 && cs.connections() >= 1; }))
        << "not connected";
}

void LinkFixture::loginAccepted()
{
    // Sets the state directly, with no BootNotification exchanged, and wakes the send thread last
    // so that it finds all of it in place.
    writer->setloginSignal(1);
    reader->setBootNotifyStatus(1);
    g_SYS_pileData[0].platformTimeoutFlag = 0;
    writer->wake();
}

bool LinkFixture::waitUntil(const std::function<bool()> &cond, int timeoutMs)
{
    return testsupport::eventually(cond, timeoutMs);
}

void LinkFixture::stationEncoder(int action, COcpp20PlatFormWriteThread::StationEncoder encoder)
{
    COcpp20PlatFormWriteThread::setStationEncoder(action, std::move(encoder));
    // TearDown removes what is listed here, since the registration itself is static.
    m_encoders.push_back(action);
}

void LinkFixture::answerEncoder(int action, COcpp20PlatFormWriteThread::AnswerEncoder encoder)
{
    COcpp20PlatFormWriteThread::setAnswerEncoder(action, std::move(encoder));
    m_answerEncoders.push_back(action);
}

void LinkFixture::requestHandler(int action, COcpp20PlatFormReadThread::RequestHandler handler)
{
    COcpp20PlatFormReadThread::setRequestHandler(action, std::move(handler));
    m_handlers.push_back(action);
}

void LinkFixture::queueSender(int action, COcpp20PlatFormWriteThread::QueueSender sender)
{
    COcpp20PlatFormWriteThread::setQueueSender(action, std::move(sender));
    m_queueSenders.push_back(action);
}

COcpp20PlatFormWriteThread::StationEncoder LinkFixture::sendsPayload(int action, const QByteArray &payload, bool noWait)
{
    return [action, payload, noWait](COcpp20PlatFormWriteThread &w, int slot) -> uint8_t {
        if (!w.encodeCall(slot, action, payload))
            return 1;
        return w.Ocpp20SendBuf(uint8_t(action), uint8_t(slot), noWait);
    };
}

void LinkFixture::pumpInBackground(int action, int slot, bool noWait)
{
    // Destroying a thread object that is still joinable ends the process, so an earlier pump is
    // waited for first.
    if (m_pump && m_pump->joinable())
        m_pump->join();
    m_pumpDone = false;
    m_pumpResult = -1;
    m_pumpThread = nullptr;
    m_pump = std::make_unique<std::thread>([this, action, slot, noWait] {
        m_pumpThread = QThread::currentThread();
        m_pumpResult = writer->Ocpp20SendBuf(uint8_t(action), uint8_t(slot), noWait);
        // Set after the result, so once pumpDone() is true pumpResult() is the value of this run.
        m_pumpDone = true;
    });
}

bool LinkFixture::pumpDone(int timeoutMs)
{
    return waitUntil([&] { return m_pumpDone.load(); }, timeoutMs);
}

// The look has to come first: a ping sent before it would prove nothing about what the thread
// writes after the clock's step.
bool LinkFixture::lookedAndDelivered(const QThread *thread) { return clock.awaitLook(thread) && cs.pingAnswered(); }

void LinkFixture::setRetries(int repeatTimes, int waitMinimum)
{
    ocpp20_Components[0].OCPPCommCtrlr.RetryBackOffRepeatTimes.intValue = repeatTimes;
    ocpp20_Components[0].OCPPCommCtrlr.RetryBackOffWaitMinimum.intValue = waitMinimum;
}

// ---- texts ----------------------------------------------------------------------------------

QByteArray csCall(const QByteArray &id, const QByteArray &action, const QByteArray &payload)
{
    return "[2,\"" + id + "\",\"" + action + "\"," + payload + "]";
}

// Text that is not a JSON array gives type 0 and empty fields. The code is read for type 4 alone,
// as element 2 of a type 3 answer is the payload.
Answer answerOf(const QByteArray &text)
{
    Answer a;
    const QJsonArray array = QJsonDocument::fromJson(text).array();
    a.type = array.at(0).toInt();
    a.id = array.at(1).toString().toUtf8();
    if (a.type == 4)
        a.code = array.at(2).toString().toUtf8();
    return a;
}

// Replaces the address set in SetUp, so it has to run before the reader connects.
void LinkFixture::startStrictCentralSystem(e2e::CentralSystem &strict)
{
    const quint16 port = testsupport::freePort();
    ASSERT_NE(port, 0);
    const QString why = strict.start(port, QStringLiteral("ocpp2.0.1"));
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    CSocketUtil::setConfigSource([port](int) { return nettest::loopbackLink(port, "/ocpp/", "CP201", 2); });
}
