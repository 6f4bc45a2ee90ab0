/*
 * Sends the messages of one charging pile to the platform from a single thread. Other threads hand
 * over payloads, answer flags and events under Vosk_SThread_Locket and wake the writer; index 0
 * stands for the pile itself, 1 upward for its guns. A pass answers a pending ping, turns events
 * into queued slots, then builds and writes the queued slots whose seconds counter has reached its
 * period. A one-off message leaves the queue after its write or its answer, while heartbeat and
 * RealInfo stay queued and repeat. The boot must be answered before heartbeats count and offline
 * bills go out.
 */
#include "CVOskPlatFormWriteThread.h"

#include "CSocketUtil.h"
#include "CVOskPlatFormReadThread.h"
#include "CvoskUtil.h"
#include "LogMask.h"
#include "VoskChargingClient.h"
#include "VoskGunAccess.h"
#include "VoskRecords.h"

#include "log/CLog.h"
#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QMutexLocker>
#include <QRegularExpression>

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

// The order is the sending order within a pass, so the boot (2) goes before anything else of the
// pile. A slot missing from these tables is not sent by pass().
const int CVOskPlatFormWriteThread::VOSK_PILE_WRITE_DATA_INDEX[9] = {2, 34, 4, 8, 12, 10, 14, 16, 40};
// For a gun, ChargeEnd (30) goes ahead of the bill (32), and RealInfo (18) follows both when they
// are due in the same pass.
const int CVOskPlatFormWriteThread::VOSK_CONNECTOR_WRITE_DATA_INDEX[10] = {34, 22, 24, 36, 26, 28, 30, 32, 18, 38};

namespace {

// The slot numbers index the signal, counter and buffer arrays. Some also stand as bare numbers in
// the two order tables, takeEvents and afterSended, so a changed number has to be changed there
// too.
constexpr int SLOT_BOOT = 2;
constexpr int SLOT_WORKINFO = 4;
constexpr int SLOT_HEARTBEAT = 10;
constexpr int SLOT_REALINFO = 18;
constexpr int SLOT_REMOTE_START_ANSWER = 24;
constexpr int SLOT_START_FAIL = 26;
constexpr int SLOT_CHARGE_END = 30;
constexpr int SLOT_BILL = 32;
constexpr int SLOT_WARN = 34;
constexpr int SLOT_LIMIT_ANSWER = 38;
constexpr int PASS_MS = 200;
constexpr int BOOT_ANSWER_MS = 10000;
constexpr int ANSWER_MS = 7000;

// The inner group accepts backslash escapes, so a value such as a\"b is matched up to its real
// closing quote and no tail of it stays in the log.
const QRegularExpression USER_CODE(QStringLiteral("\"userCode\"\\s*:\\s*\"(?:[^\"\\\\]|\\\\.)*\""));

// The text of a client frame the writer built (for the platform log).
QByteArray frameText(const char *frame, int len)
{
    const auto *f = reinterpret_cast<const unsigned char *>(frame);
    // A masked frame has at least 2 header bytes and 4 key bytes; this also covers the reads of
    // f[2] and f[3] below.
    if (len < 6)
        return QByteArray();
    int pos = 2;
    qint64 n = f[1] & 0x7F;
    // A length field of 126 puts the real length in the next two bytes, high byte first: 0x01 0x2C
    // gives 300, the key then starts at byte 4 and the text at byte 8. The 64-bit form (127)
    // yields an empty text.
    if (n == 126) {
        n = (f[2] << 8) | f[3];
        pos = 4;
    } else if (n == 127) {
        return QByteArray();
    }
    // Client frames are masked: each text byte is XORed with one of the four key bytes in turn,
    // and the same XOR restores it.
    const unsigned char *key = f + pos;
    pos += 4;
    if (pos + n > len)
        return QByteArray();
    QByteArray text(int(n), '\0');
    for (int i = 0; i < n; ++i)
        text[i] = char(f[pos + i] ^ key[i % 4]);
    return text;
}

} // namespace

CVOskPlatFormWriteThread::CVOskPlatFormWriteThread(int pile, QString name, QObject *parent)
    : CThread(name, parent), m_pile(pile)
{
    // With counter and period both 0 a slot is due as soon as it is queued, which is how the
    // one-off messages work. Only heartbeat and RealInfo are given periods later.
    for (GunSignals &g : m_sig) {
        for (auto &e : g.event)
            e = 0;
        for (int s = 0; s < SLOTS; ++s) {
            g.dataSignal[s] = 0;
            g.ackDataSignal[s] = 0;
            g.counter[s] = 0;
            g.period[s] = 0;
        }
        std::fill(std::begin(g.eventData), std::end(g.eventData), nullptr);
    }
    std::fill(std::begin(m_oldWorkStatus), std::end(m_oldWorkStatus), 0);
    std::fill(std::begin(m_oldLink), std::end(m_oldLink), 0);
}

CVOskPlatFormWriteThread::~CVOskPlatFormWriteThread()
{
    // The registry holds a bare pointer to the client this object owns, so it is taken back before
    // the client is destroyed. The comparison leaves a client registered by another writer in
    // place.
    if (m_chargingClient && ChargingClients::vosk(m_pile) == m_chargingClient.get())
        ChargingClients::setVosk(m_pile, nullptr);
    stop();
}

// The flag is set before the wake-up is posted, so the woken thread already sees it. The call then
// blocks until run() has returned.
void CVOskPlatFormWriteThread::stop()
{
    m_stop = true;
    requestInterruption();
    m_wake.post();
    wait();
}

bool CVOskPlatFormWriteThread::stopping() const { return m_stop.load() || isInterruptionRequested(); }

// Guns are numbered from 1 and index 0 belongs to the pile, so at most GUNS - 1 of them fit,
// whatever the parameter says.
int CVOskPlatFormWriteThread::gunCount() const { return std::min<int>(g_SYS_pileparam[m_pile].Qun_Cnt, GUNS - 1); }

// ---- hand-offs ---------------------------------------------------------------

CVOskPlatFormWriteThread::SlotBuffers &CVOskPlatFormWriteThread::_buffers(unsigned char gun, int slot)
{
    std::unique_ptr<SlotBuffers> &b = m_buffers[gun][slot];
    if (!b) {
        b.reset(new SlotBuffers);
        std::memset(b.get(), 0, sizeof *b);
    }
    return *b;
}

// Queues a slot or takes it off the queue, and stores the payload if there is one. Payloads longer
// than BUF_LEN are cut.
void CVOskPlatFormWriteThread::setDataSignal(unsigned char gun, int slot, bool flag, int len, const void *data)
{
    if (!validSlot(gun, slot))
        return;
    int interval = 0;
    {
        QMutexLocker lock(&Vosk_SThread_Locket);
        // Only a payload for an already queued slot has to line up in m_waiting. Raising the flag
        // again without data still means one message, and a newer ping simply replaces the older
        // one.
        const bool busy = flag && data && len > 0 && slot != VOSK_PING_SLOT && m_sig[gun].dataSignal[slot].load();
        m_sig[gun].dataSignal[slot] = flag ? 1 : 0;
        if (busy) {
            // an answer not yet sent holds the slot: this one follows it
            m_waiting[gun * SLOTS + slot].emplace_back(static_cast<const char *>(data), std::min(len, BUF_LEN));
        } else if (data && len > 0) {
            SlotBuffers &b = _buffers(gun, slot);
            std::memcpy(b.signalData, data, size_t(std::min(len, BUF_LEN)));
        }
    }
    // The first int of the WorkInfo payload is the interval in seconds; 0 or a negative value
    // leaves the period as it is.
    if (flag && slot == SLOT_WORKINFO && data && len >= int(sizeof interval))
        std::memcpy(&interval, data, sizeof interval);
    // the heartbeat interval the platform sent makes the next heartbeat due at once
    if (interval > 0) {
        m_sig[gun].period[SLOT_HEARTBEAT] = interval;
        m_sig[gun].counter[SLOT_HEARTBEAT] = interval;
    }
    wake();
}

// A raised flag means an answer is awaited, and lowering it ends waitAckSignal. A payload passed
// here overwrites the slot's signalData directly, without lining up as in setDataSignal.
void CVOskPlatFormWriteThread::setAckDataSignal(unsigned char gun, int slot, bool flag, int len, const void *data)
{
    if (!validSlot(gun, slot))
        return;
    {
        QMutexLocker lock(&Vosk_SThread_Locket);
        m_sig[gun].ackDataSignal[slot] = flag ? 1 : 0;
        if (data && len > 0) {
            SlotBuffers &b = _buffers(gun, slot);
            std::memcpy(b.signalData, data, size_t(std::min(len, BUF_LEN)));
        }
    }
    wake();
}

// Empties the queue of one gun, including payloads lined up behind a busy slot. Counters, periods
// and events stay. Lowering the answer flags also ends a running waitAckSignal as if the answer
// had come.
void CVOskPlatFormWriteThread::resetAllSignal(unsigned char gun)
{
    if (gun >= GUNS)
        return;
    {
        QMutexLocker lock(&Vosk_SThread_Locket);
        for (int s = 0; s < SLOTS; ++s) {
            m_sig[gun].dataSignal[s] = 0;
            m_sig[gun].ackDataSignal[s] = 0;
            m_waiting.erase(gun * SLOTS + s);
        }
    }
    wake();
}

void CVOskPlatFormWriteThread::setEvent(unsigned char gun, Event e, bool flag, void *data)
{
    if (gun >= GUNS)
        return;
    const uint8_t value = flag ? 1 : 0;
    // An event already in the wanted state is left alone, so raising it twice does not replace the
    // data pointer of the first call.
    if (m_sig[gun].event[e].load() == value)
        return;
    {
        QMutexLocker lock(&Vosk_SThread_Locket);
        m_sig[gun].event[e] = value;
        // Only the pointer is stored, so what it points to must live until the event has been
        // used.
        if (data)
            m_sig[gun].eventData[e] = data;
    }
    wake();
}

bool CVOskPlatFormWriteThread::getDataSignal(unsigned char gun, int slot) const
{
    return validSlot(gun, slot) && m_sig[gun].dataSignal[slot].load() != 0;
}

bool CVOskPlatFormWriteThread::getAckDataSignal(unsigned char gun, int slot) const
{
    return validSlot(gun, slot) && m_sig[gun].ackDataSignal[slot].load() != 0;
}

bool CVOskPlatFormWriteThread::getEvent(unsigned char gun, Event e) const
{
    return gun < GUNS && m_sig[gun].event[e].load() != 0;
}

int CVOskPlatFormWriteThread::getCounter(unsigned char gun, int slot) const
{
    return validSlot(gun, slot) ? m_sig[gun].counter[slot].load() : 0;
}

int CVOskPlatFormWriteThread::getPeriod(unsigned char gun, int slot) const
{
    return validSlot(gun, slot) ? m_sig[gun].period[slot].load() : 0;
}

void CVOskPlatFormWriteThread::takeSignalData(unsigned char gun, int slot, void *out, int size)
{
    // kept until the message is written: a failed write builds it again
    QMutexLocker lock(&Vosk_SThread_Locket);
    SlotBuffers &b = _buffers(gun, slot);
    std::memcpy(out, b.signalData, size_t(std::min(size, BUF_LEN)));
}

// Finishes the message in a slot; the caller holds Vosk_SThread_Locket. With payloads A and B
// handed over in turn, A sits in the buffer and B in m_waiting: the first call moves B into the
// buffer and keeps the slot queued, the second clears the flag.
void CVOskPlatFormWriteThread::_sent(unsigned char gun, int slot)
{
    const int key = gun * SLOTS + slot;
    auto w = m_waiting.find(key);
    // Cleared before the next payload is copied in, so a shorter one is not followed by the
    // remains of the one before.
    if (m_buffers[gun][slot])
        std::memset(m_buffers[gun][slot]->signalData, 0, BUF_LEN);
    if (w == m_waiting.end() || w->second.empty()) {
        m_sig[gun].dataSignal[slot] = 0;
        return;
    }
    // the next answer handed over meanwhile takes the slot, still queued
    const QByteArray next = w->second.front();
    w->second.pop_front();
    if (w->second.empty())
        m_waiting.erase(w);
    std::memcpy(_buffers(gun, slot).signalData, next.constData(), size_t(next.size()));
}

// ---- periods -----------------------------------------------------------------

void CVOskPlatFormWriteThread::resetCounter(unsigned char gun)
{
    if (gun >= GUNS)
        return;
    for (auto &c : m_sig[gun].counter)
        c = 0;
}

// Sets the state for a new start. The heartbeat runs at 30 s until the platform sends its own
// interval, and the boot is the only message queued here.
void CVOskPlatFormWriteThread::initPeriod()
{
    resetCounter(0);
    m_sig[0].period[SLOT_HEARTBEAT] = 30;
    m_sig[0].counter[SLOT_BOOT] = 20;
    m_sig[0].counter[SLOT_HEARTBEAT] = 0;
    setDataSignal(0, SLOT_BOOT, true, 0, nullptr);
    for (int g = 1; g <= gunCount(); ++g) {
        resetCounter(uint8_t(g));
        // the first RealInfo of an idle gun follows 5 s after it is enabled
        m_sig[g].counter[SLOT_REALINFO] = 1795;
        m_sig[g].period[SLOT_REALINFO] = 1800;
    }
}

// Returns a gun to its idle state: the charge events and messages are dropped and RealInfo goes
// back to its 1800 s period. Index 0 is refused because the pile has no charge.
void CVOskPlatFormWriteThread::initAllChgSignal(unsigned char gun)
{
    if (gun == 0 || gun >= GUNS)
        return;
    resetCounter(gun);
    m_sig[gun].period[SLOT_REALINFO] = 1800;
    for (Event e : {authSignal, startingSignal, startOkSignal, startFailSignal, chargedSignal, billSignal})
        setEvent(gun, e, false, nullptr);
    {
        QMutexLocker lock(&Vosk_SThread_Locket);
        for (int s = 0; s < SLOTS; ++s) {
            // RealInfo goes on, and the answers owed to the platform's
            // requests are no message of the charge that ended.
            if (s == SLOT_REALINFO || s == SLOT_REMOTE_START_ANSWER || s == SLOT_LIMIT_ANSWER)
                continue;
            m_sig[gun].dataSignal[s] = 0;
            m_sig[gun].ackDataSignal[s] = 0;
            m_sig[gun].counter[s] = 0;
        }
    }
    wake();
}

bool CVOskPlatFormWriteThread::chargeMessagesPending(unsigned char gun) const
{
    // Off the link nothing is built: the bill waits in the store for the
    // next connection.
    if (gun == 0 || gun >= GUNS || stopping() || CSocketUtil::gettNetSignal(m_pile) != 1)
        return false;
    const GunSignals &g = m_sig[gun];
    // An event not yet picked up by takeEvents counts as pending, since its slot is only queued in
    // a later pass.
    for (Event e : {startFailSignal, chargedSignal, billSignal})
        if (g.event[e].load())
            return true;
    // StartFail and ChargeEnd leave the queue once written; a bill once
    // written waits for its answer with its answer flag set.
    return g.dataSignal[SLOT_START_FAIL].load() || g.dataSignal[SLOT_CHARGE_END].load()
           || (g.dataSignal[SLOT_BILL].load() && !g.ackDataSignal[SLOT_BILL].load());
}

// One tick stands for one second. A counter moves only while the link is up and its slot is
// queued, so time spent offline does not bring a heartbeat or RealInfo closer.
void CVOskPlatFormWriteThread::mythread_time_run()
{
    if (CSocketUtil::gettNetSignal(m_pile) != 1) {
        g_SYS_pileData[m_pile].netLinkUp = 0;
        return;
    }
    g_SYS_pileData[m_pile].netLinkUp = 1;
    bool due = false;
    if (m_sig[0].dataSignal[SLOT_HEARTBEAT].load())
        due |= ++m_sig[0].counter[SLOT_HEARTBEAT] >= m_sig[0].period[SLOT_HEARTBEAT].load();
    for (int g = 1; g <= gunCount(); ++g) {
        if (m_sig[g].dataSignal[SLOT_REALINFO].load())
            due |= ++m_sig[g].counter[SLOT_REALINFO] >= m_sig[g].period[SLOT_REALINFO].load();
    }
    if (due)
        wake();
}

// Replays the whole seconds passed since m_secondBase. After 3.7 s it ticks three times and moves
// the base by 3000 ms, so the remaining 700 ms count next time and no drift builds up.
void CVOskPlatFormWriteThread::catchUpSeconds()
{
    const qint64 now = tcu::monoMs();
    qint64 n = (now - m_secondBase) / 1000;
    if (n <= 0)
        return;
    // after a long stall the counters only need to reach their periods
    if (n > 4000) {
        // With the base set 4000 s back, the shift at the end lands exactly on now.
        m_secondBase = now - 4000 * 1000LL;
        n = 4000;
    }
    for (qint64 i = 0; i < n; ++i)
        mythread_time_run();
    m_secondBase += n * 1000;
}

// Tells run() how long it may sleep. The checks go from the most urgent to the least, and the
// first that applies decides.
qint64 CVOskPlatFormWriteThread::nextDue() const
{
    const qint64 now = tcu::monoMs();
    auto queuedAndDue = [this](int gun, int n) {
        return m_sig[gun].dataSignal[n].load() && m_sig[gun].counter[n].load() >= m_sig[gun].period[n].load();
    };
    // a message still due: the next answer of a slot goes out at once, one
    // that could not be written is tried again at the pass pace
    const qint64 again = CSocketUtil::gettNetSignal(m_pile) == 1 ? now : now + PASS_MS;
    for (int n : VOSK_PILE_WRITE_DATA_INDEX)
        if (queuedAndDue(0, n))
            return again;
    for (int g = 1; g <= gunCount(); ++g)
        for (int n : VOSK_CONNECTOR_WRITE_DATA_INDEX)
            if (queuedAndDue(g, n))
                return again;
    // This cannot spin while offline, because sendPong takes the ping off its slot before it looks
    // at the link.
    if (m_sig[0].dataSignal[VOSK_PING_SLOT].load())
        return now;
    if (CSocketUtil::gettNetSignal(m_pile) != 1)
        return tcu::NO_DUE;
    // the passes that lead to the offline bills of this connection
    if (!m_offlineBillsSent && !m_sig[0].dataSignal[SLOT_BOOT].load())
        return now + PASS_MS;
    qint64 due = tcu::NO_DUE;
    auto periodic = [&](int gun, int n) {
        if (!m_sig[gun].dataSignal[n].load())
            return;
        // Time left until the counter reaches its period, measured from the last counted second.
        // RealInfo at 1795 of 1800 comes due 5 s after m_secondBase; the minimum of 1 keeps the
        // result after the base.
        const qint64 left = std::max<qint64>(1, m_sig[gun].period[n].load() - m_sig[gun].counter[n].load());
        due = std::min(due, m_secondBase + left * 1000);
    };
    periodic(0, SLOT_HEARTBEAT);
    for (int g = 1; g <= gunCount(); ++g)
        periodic(g, SLOT_REALINFO);
    return due;
}

// ---- the pass loop -------------------------------------------------------------

void CVOskPlatFormWriteThread::run()
{
    while (!stopping() && selectedClient() != CentralSystemClient::Platform)
        m_wake.waitUntil([this] { return stopping() || selectedClient() == CentralSystemClient::Platform; },
                         tcu::monoMs() + 5000, 5000);
    if (stopping())
        return;
    // From here a change of a gun's state ends the wait of the loop. The matching remove must run
    // before m_wake is destroyed, and the early return above comes before the registration.
    gunStateWatchers(m_pile).add(&m_wake);
    setPowerOnSignal(0, true, nullptr);
    tcu::sleepMs(1000);
    // Set after the sleep, so the counters start from the first pass.
    m_secondBase = tcu::monoMs();
    while (!stopping()) {
        catchUpSeconds();
        pass();
        if (stopping())
            break;
        // An unaccepted boot is sent again after at most 10 x 500 ms. The short steps let a stop,
        // or a boot slot cleared meanwhile, end the pause early.
        if (m_sig[0].dataSignal[SLOT_BOOT].load()) {
            for (int i = 0; i < 10 && m_sig[0].dataSignal[SLOT_BOOT].load() && !stopping(); ++i)
                tcu::sleepMs(500);
            continue;
        }
        catchUpSeconds();
        m_wake.waitUntil(nextDue(), PASS_MS);
    }
    gunStateWatchers(m_pile).remove(&m_wake);
}

void CVOskPlatFormWriteThread::pass()
{
    // every change of the link wakes the writer (a connect, a reset of the slots)
    g_SYS_pileData[m_pile].netLinkUp = CSocketUtil::gettNetSignal(m_pile) == 1 ? 1 : 0;
    sendPong();
    if (m_sig[0].event[powerOnSignal].load()) {
        setPowerOnSignal(0, false, nullptr);
        initPeriod();
        m_offlineBillsSent = false;
        m_passCount = 0;
        // The boot's period is 0, so it is due at once, and the loop below sends it in this same
        // pass.
        m_sig[0].counter[SLOT_BOOT] = 99;
        setDataSignal(0, SLOT_BOOT, true, 0, nullptr);
    } else if (CSocketUtil::gettNetSignal(m_pile) == 1) {
        if (m_sig[0].dataSignal[SLOT_BOOT].load()) {
            // no heartbeat counts before the boot is accepted
            m_sig[0].counter[SLOT_HEARTBEAT] = 0;
        } else if (!m_offlineBillsSent) {
            // Offline bills start on the sixth pass after the boot was accepted; nextDue keeps
            // these passes coming every 200 ms even when nothing else is due.
            if (++m_passCount > 5) {
                m_passCount = 0;
                m_offlineBillsSent = true;
                // the stored unsent bills go out once per connection
                sendOfflineBill();
            }
        }
        watchGunStatus();
        takeEvents();
    }
    for (int n : VOSK_PILE_WRITE_DATA_INDEX) {
        if (stopping())
            return;
        if (m_sig[0].dataSignal[n].load() && m_sig[0].counter[n].load() >= m_sig[0].period[n].load()) {
            sendData(0, n, -1);
            // Messages are spaced one second apart, and a ping that came in meanwhile is answered
            // before the next one rather than at the end of the pass.
            tcu::sleepMs(1000);
            sendPong();
        }
    }
    for (int g = 1; g <= gunCount(); ++g) {
        for (int n : VOSK_CONNECTOR_WRITE_DATA_INDEX) {
            if (stopping())
                return;
            if (m_sig[g].dataSignal[n].load() && m_sig[g].counter[n].load() >= m_sig[g].period[n].load()) {
                sendData(uint8_t(g), n, -1);
                tcu::sleepMs(1000);
                sendPong();
            }
        }
    }
}

// Makes RealInfo due as soon as a gun's link or work status changes. 1800 is the longest period
// set here, so the counter reaches it during a charge (60) as well as when idle.
void CVOskPlatFormWriteThread::watchGunStatus()
{
    for (int g = 1; g <= gunCount(); ++g) {
        Gun_Data_struct live;
        if (!copyGunLive(m_pile, g, live))
            continue;
        const int link = live.R_GunLink;
        const int status = live.Work_Status;
        if (link != m_oldLink[g]) {
            m_oldLink[g] = link;
            // If both values changed, the status is left for the next pass, which still finds it
            // different from the stored one and makes RealInfo due again.
            m_sig[g].counter[SLOT_REALINFO] = 1800;
        } else if (status != m_oldWorkStatus[g]) {
            m_oldWorkStatus[g] = status;
            m_sig[g].counter[SLOT_REALINFO] = 1800;
        }
    }
}

// Turns the events raised for a gun into queued messages. Each event is lowered as it is taken, so
// it queues its message once.
void CVOskPlatFormWriteThread::takeEvents()
{
    for (int g = 1; g <= gunCount(); ++g) {
        const uint8_t gun = uint8_t(g);
        if (getEvent(gun, authSignal)) {
            setAuthSignal(gun, false);
            setDataSignal(gun, 22, true, 0, nullptr);
        }
        if (getEvent(gun, startOkSignal)) {
            setStartOkSignal(gun, false);
            // RealInfo goes out every minute during a charge; the charged event below sets it back
            // to every 30 minutes.
            m_sig[g].period[SLOT_REALINFO] = 60;
            setDataSignal(gun, 28, true, 0, nullptr);
        }
        if (getEvent(gun, startingSignal)) {
            setStartingSignal(gun, false);
            setDataSignal(gun, 36, true, 0, nullptr);
        }
        if (getEvent(gun, startFailSignal)) {
            setStartFailSignal(gun, false);
            setDataSignal(gun, 26, true, 0, nullptr);
        }
        if (getEvent(gun, chargedSignal)) {
            setChargedSignal(gun, false);
            setDataSignal(gun, 30, true, 0, nullptr);
            m_sig[g].period[SLOT_REALINFO] = 1800;
        }
        if (getEvent(gun, billSignal)) {
            setBillSignal(gun, false);
            setDataSignal(gun, SLOT_BILL, true, 0, nullptr);
        }
    }
}

void CVOskPlatFormWriteThread::sendPong()
{
    if (!m_sig[0].dataSignal[VOSK_PING_SLOT].load())
        return;
    char ping[CvoskUtil::PONG_FRAME_MAX + 8] = {};
    {
        QMutexLocker lock(&Vosk_SThread_Locket);
        // Checked again under the lock, since the slot may have been reset after the first look,
        // which did without the lock.
        if (!m_sig[0].dataSignal[VOSK_PING_SLOT].load())
            return;
        // The slot is freed before the write, so a ping arriving during the write is kept for the
        // next call. A pong that cannot be written is dropped, not retried.
        m_sig[0].dataSignal[VOSK_PING_SLOT] = 0;
        SlotBuffers &b = _buffers(0, VOSK_PING_SLOT);
        std::memcpy(ping, b.signalData, sizeof ping);
        std::memset(b.signalData, 0, BUF_LEN);
    }
    char frame[CvoskUtil::PONG_FRAME_MAX] = {};
    int len = 0;
    CvoskUtil::encodeJsonPong(ping, frame, &len, sizeof frame);
    if (len <= 0 || CSocketUtil::gettNetSignal(m_pile) != 1)
        return;
    if (CSocketUtil::writeSocket(m_pile, frame, len))
        CLog::savePlatform(
            QStringLiteral("[SEND][%1][ %2 ]")
                .arg(QStringLiteral("Pong frame"),
                     QString::fromLatin1(QByteArray(ping + 2, static_cast<unsigned char>(ping[1]) & 0x7F))));
}

// ---- sending -------------------------------------------------------------------

void CVOskPlatFormWriteThread::notifyReader()
{
    // a link counted dead stops the reader's wait for bytes, so it rebuilds at once
    const int limit = g_SYS_pileparam[m_pile].keepLiveNum.load();
    if (CSocketUtil::getFailCounter(m_pile) >= (limit > 0 ? limit : 10))
        CSocketUtil::shutdownSocket(m_pile, SHUT_RD);
    if (CVOskPlatFormReadThread *r = VOskPlatFormReadThread[m_pile])
        r->wake();
}

// Builds and writes one message, then lets afterSended decide whether it leaves the queue. Mode -1
// builds the frame first; any other mode sends again what sendBuf holds.
void CVOskPlatFormWriteThread::sendData(unsigned char gun, int slot, int mode)
{
    if (!validSlot(gun, slot))
        return;
    // Reset before the build and the write, so a heartbeat that fails waits a full period, while a
    // one-off message with period 0 stays due and is tried again.
    if (m_sig[gun].counter[slot].load() >= m_sig[gun].period[slot].load())
        m_sig[gun].counter[slot] = 0;
    if (mode == -1) {
        const int rc = encodeSendBuf(gun, slot);
        if (rc != 0) {
            CLog::save(QStringLiteral("[PLATFORMWRITETHREAD][Failed to encode data.][%1][%2]").arg(slot).arg(rc));
            return;
        }
    }
    // Writing from a copy keeps the lock free during the socket call, so other threads can still
    // hand over signals.
    QByteArray frame;
    {
        QMutexLocker lock(&Vosk_SThread_Locket);
        const SlotBuffers &b = _buffers(gun, slot);
        frame = QByteArray(b.sendBuf, std::max(0, std::min(b.sendLen, BUF_LEN)));
    }
    // the answer can arrive before the write returns: wait for it from before the write
    const bool answered = expectsAnswer(slot);
    // Three tries with a second after each failure. If all fail, the slot stays queued and the
    // failure counts once against the link.
    for (int attempt = 0; attempt < 3 && !stopping(); ++attempt) {
        if (answered)
            setAckDataSignal(gun, slot, true, 0, nullptr);
        if (CSocketUtil::gettNetSignal(m_pile) == 1 && !frame.isEmpty() && CSocketUtil::writeSocket(m_pile, frame)) {
            CSocketUtil::resetFailCounter(m_pile);
            char now[CvoskUtil::TIME_TEXT_SIZE];
            CvoskUtil::getLocalCurTime(now, 1);
            // the Authorization text carries the start password, and so does
            // "userCode" in every message of a password start
            QString text = slot == 22 ? QString() : maskSecretsForLog(frameText(frame.constData(), frame.size()));
            if (passwordStart(gun, slot))
                text.replace(USER_CODE, QStringLiteral("\"userCode\":\"\""));
            CLog::savePlatform(
                QStringLiteral("%1 [SEND][%2] %3 ")
                    .arg(QString::fromLatin1(now), QString::fromLatin1(CvoskUtil::getCmdName(slot)), text));
            // A gun ending its charge waits until the charge's messages are
            // built (chargeMessagesPending): a bill once written, StartFail
            // and ChargeEnd once they leave the queue.
            if (gun != 0 && slot == SLOT_BILL)
                wakeGun(m_pile, gun);
            // This can block for 7 s waiting for the answer to a bill, so the gun is woken for a
            // bill before it. StartFail and ChargeEnd are only off the queue once it returns.
            afterSended(gun, slot);
            if (gun != 0 && (slot == SLOT_START_FAIL || slot == SLOT_CHARGE_END))
                wakeGun(m_pile, gun);
            return;
        }
        // Nothing was written, so no answer is owed. A flag left up would make
        // chargeMessagesPending take the bill for sent.
        if (answered)
            setAckDataSignal(gun, slot, false, 0, nullptr);
        tcu::sleepMs(1000);
    }
    CSocketUtil::incrementFailCounter(m_pile);
    notifyReader();
}

// Text of the frame last built for a slot, whether it was sent or not. Nothing is masked here,
// unlike in the log text of sendData.
QString CVOskPlatFormWriteThread::builtText(unsigned char gun, int slot)
{
    if (!validSlot(gun, slot))
        return QString();
    QMutexLocker lock(&Vosk_SThread_Locket);
    const SlotBuffers &b = _buffers(gun, slot);
    return QString::fromUtf8(frameText(b.sendBuf, std::max(0, std::min(b.sendLen, BUF_LEN))));
}

bool CVOskPlatFormWriteThread::passwordStart(unsigned char gun, int slot) const
{
    // Bills sent under index 0 come from the offline record, not from a gun's live data, so the
    // start mode is read there.
    if (gun == 0)
        return slot == SLOT_BILL && Offline_Gun_Data_record.Startup == START_PASSWORD;
    vosk::GunView v;
    return vosk::gunView(m_pile, gun, v) && (v.live.R_Startup == START_PASSWORD || v.record.Startup == START_PASSWORD);
}

// For these slots sendData raises the answer flag and afterSended waits for it to drop. The other
// messages count as done once written.
bool CVOskPlatFormWriteThread::expectsAnswer(int slot)
{
    return slot == SLOT_BOOT || slot == SLOT_HEARTBEAT || slot == SLOT_BILL || slot == SLOT_WARN;
}

// True when the flag was lowered in time, false on timeout or stop. The flag is left up after a
// timeout, so a late answer can still clear it.
bool CVOskPlatFormWriteThread::waitAckSignal(unsigned char gun, int slot)
{
    if (!m_sig[gun].ackDataSignal[slot].load())
        return true;
    const qint64 due = tcu::monoMs() + (slot == SLOT_BOOT ? BOOT_ANSWER_MS : ANSWER_MS);
    return m_wake.waitUntil([&] { return !m_sig[gun].ackDataSignal[slot].load() || stopping(); }, due, 1000)
           && !m_sig[gun].ackDataSignal[slot].load();
}

// Decides by slot whether a written message leaves the queue, stays for a repeat or counts as a
// link failure. It runs on the writer thread, so its waits hold back all other sending.
void CVOskPlatFormWriteThread::afterSended(unsigned char gun, int slot)
{
    auto clearSend = [&] {
        QMutexLocker lock(&Vosk_SThread_Locket);
        _sent(gun, slot);
    };
    switch (slot) {
    case SLOT_BOOT: {
        const bool answered = waitAckSignal(0, SLOT_BOOT);
        // A lowered flag alone does not prove an answer, as resetAllSignal lowers it too; the link
        // must also still be up.
        if (answered && CSocketUtil::gettNetSignal(m_pile) == 1) {
            clearSend();
            CSocketUtil::resetFailCounter(m_pile);
        } else {
            // An unanswered boot marks the link as down, and the boot stays queued for the next
            // connection.
            if (!answered)
                CSocketUtil::setNetSignal(m_pile, 0);
            CSocketUtil::incrementFailCounter(m_pile);
            notifyReader();
        }
        break;
    }
    case 4:
    case 6:
        clearSend();
        break;
    case SLOT_HEARTBEAT: {
        // The slot is not cleared, which keeps the heartbeat repeating at its period.
        if (waitAckSignal(0, SLOT_HEARTBEAT)) {
            heartbeatMissCnt = 0;
            break;
        }
        CSocketUtil::incrementFailCounter(m_pile);
        const int limit = g_SYS_pileparam[m_pile].keepLiveNum.load();
        // Each successful write resets the fail counter, so missed answers need their own count to
        // add up. With keepLiveNum 3, the third miss in a row sets the fail counter to 3, and
        // notifyReader then shuts down the reading side.
        if (++heartbeatMissCnt >= limit) {
            heartbeatMissCnt = 0;
            CSocketUtil::setFailCounter(m_pile, limit);
        }
        notifyReader();
        break;
    }
    case SLOT_REALINFO:
        CSocketUtil::resetFailCounter(m_pile);
        break;
    case SLOT_BILL:
    case SLOT_WARN: {
        if (waitAckSignal(gun, slot)) {
            clearSend();
            billSendFailCnt[gun] = 0;
            break;
        }
        const int limit = slot == SLOT_BILL ? 5 : 4;
        // An unanswered message stays queued and goes out again until the limit: the fifth miss
        // for a bill or the fourth for a warning takes it off the queue. Both slots of a gun share
        // this one count.
        if (++billSendFailCnt[gun] >= limit) {
            billSendFailCnt[gun] = 0;
            clearSend();
        }
        if (slot == SLOT_BILL)
            CLog::save(QStringLiteral("!!!---0116 sendFailCnt = %1---!!!").arg(billSendFailCnt[gun]));
        break;
    }
    default:
        clearSend();
        CSocketUtil::resetFailCounter(m_pile);
        break;
    }
}

// A pile number out of range is ignored, and createWorkerOnce guards against a second writer for
// the same pile.
void Rafu_WriteThread_create(int pile)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    createWorkerOnce(VOskPlatFormWriteThread[pile], [pile] {
        auto *w = new CVOskPlatFormWriteThread(
            pile,
            QStringLiteral("......Rafu_WThread[%1]......").arg(QString::fromLatin1(CUtil::get_CCM_CmdName(pile))));
        // the charging threads of the pile call the platform through it
        w->m_chargingClient.reset(new VoskChargingClient(*w));
        // The writer keeps ownership of the client; the registry only gets the pointer, which the
        // destructor takes back.
        ChargingClients::setVosk(pile, w->m_chargingClient.get());
        return w;
    });
}
