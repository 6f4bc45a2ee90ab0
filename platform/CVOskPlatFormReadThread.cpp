/*
 * Runs the receiving side of one pile's platform link: it waits until the station uses the
 * platform, connects, then loops between reading frames, waiting and rebuilding the link. The text
 * of an opened frame lands in m_text, is logged with its secrets masked and is dispatched by
 * command number to a handler, which answers through the pile's write thread. The fail counter and
 * the net signal in CSocketUtil steer the loop: a counter at its limit forces a rebuild, a signal
 * of 1 permits reading. Once a connection is made, the frame reader is reset and the writer's
 * power-on signal raised, so that sign-on starts over.
 */
#include "CVOskPlatFormReadThread.h"

#include "CSocketUtil.h"
#include "CVOskPlatFormWriteThread.h"
#include "CvoskUtil.h"
#include "LogMask.h"
#include "ReconnectBackOff.h"

#include "log/CLog.h"
#include "records/GunRecords.h"
#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"
#include "json/cJSON.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int DEFAULT_FAIL_LIMIT = 10;

// A configured count of 0 gives the default of 10. The parameter is read afresh on every call, so
// a count stored by handleRecvBuf0003 takes effect on the loop's next pass.
int failLimitOf(int pile)
{
    const int n = g_SYS_pileparam[pile].keepLiveNum.load();
    return n > 0 ? n : DEFAULT_FAIL_LIMIT;
}

// The parser's own refusal takes precedence; a NUL inside the frame matters only when the parser
// had no complaint, and shares the wording for trailing text.
const char *refusalName(cJSON_Refusal refusal, bool nulInside)
{
    switch (refusal) {
    case cJSON_Refusal::RepeatedName:
        return "member name repeated";
    case cJSON_Refusal::TrailingText:
        return "text after the message";
    case cJSON_Refusal::Depth:
        return "nested too deep";
    case cJSON_Refusal::Number:
        return "number out of range";
    case cJSON_Refusal::Syntax:
        return "no JSON";
    case cJSON_Refusal::None:
        break;
    }
    return nulInside ? "text after the message" : "";
}

} // namespace

// The frame reader calls back when it has a frame of its own to send; it leaves through the same
// hand-off as the answers, on gun 0 and VOSK_PING_SLOT.
CVOskPlatFormReadThread::CVOskPlatFormReadThread(int pile, QString name, QObject *parent)
    : CThread(name, parent), m_pile(pile), m_failLimit(failLimitOf(pile)),
      m_frames(pile, failLimitOf(pile),
               [this](const char *frame, int length) { setWriteDataSignal(0, VOSK_PING_SLOT, true, length, frame); })
{
    std::memset(m_text, 0, sizeof m_text);
}

// The thread is joined here, while the members that run() uses still exist.
CVOskPlatFormReadThread::~CVOskPlatFormReadThread() { stop(); }

void CVOskPlatFormReadThread::stop()
{
    // The flag goes up before the wake, so a waiter that wakes finds stopping() true and leaves
    // its loop; wait() comes last because it blocks until run() has returned.
    m_stop = true;
    requestInterruption();
    m_wake.post();
    CSocketUtil::stopConnecting(m_pile);
    wait();
}

bool CVOskPlatFormReadThread::stopping() const { return m_stop.load() || isInterruptionRequested(); }

int CVOskPlatFormReadThread::gunCount() const
{
    // Gun numbers start at 1, with 0 for the pile, so the highest usable number is GUNS - 1. Loops
    // over the guns therefore run up to and including this value.
    return std::min<int>(g_SYS_pileparam[m_pile].Qun_Cnt, CVOskPlatFormWriteThread::GUNS - 1);
}

// ---- hand-offs -----------------------------------------------------------------

void CVOskPlatFormReadThread::setAckDataSignal(int gun, int number, bool flag, int len, const void *data)
{
    // The gun number narrows to uint8_t here, so it has to be range-checked before: 256 would
    // arrive as 0, the pile.
    if (CVOskPlatFormWriteThread *w = VOskPlatFormWriteThread[m_pile])
        w->setAckDataSignal(uint8_t(gun), number, flag, len, data);
}

void CVOskPlatFormReadThread::setWriteDataSignal(int gun, int number, bool flag, int len, const void *data)
{
    if (CVOskPlatFormWriteThread *w = VOskPlatFormWriteThread[m_pile])
        w->setDataSignal(uint8_t(gun), number, flag, len, data);
}

void CVOskPlatFormReadThread::resetAllSignal(int gun)
{
    if (CVOskPlatFormWriteThread *w = VOskPlatFormWriteThread[m_pile])
        w->resetAllSignal(uint8_t(gun));
}

void CVOskPlatFormReadThread::setPowerOnSignal(int gun, bool flag, void *data)
{
    if (CVOskPlatFormWriteThread *w = VOskPlatFormWriteThread[m_pile])
        w->setPowerOnSignal(uint8_t(gun), flag, data);
}

void CVOskPlatFormReadThread::setResponseUpdateSignal(int gun, bool flag, void *data)
{
    if (CVOskPlatFormWriteThread *w = VOskPlatFormWriteThread[m_pile])
        w->setResponseUpdateSignal(uint8_t(gun), flag, data);
}

// ---- the thread ----------------------------------------------------------------

void CVOskPlatFormReadThread::run()
{
    waitForPlatform();
    if (stopping())
        return;
    firstConnect();
    while (!stopping()) {
        const int limit = failLimitOf(m_pile);
        m_frames.setFailLimit(limit);
        // Tested before the net signal: a link whose counter has reached the limit is rebuilt even
        // while its signal still reads 1.
        if (CSocketUtil::getFailCounter(m_pile) >= limit) {
            rebuildLink();
            continue;
        }
        if (CSocketUtil::gettNetSignal(m_pile) == 1) {
            readOnce();
            continue;
        }
        // link refused or lost: nothing to read until the fail counter rebuilds it
        m_wake.waitUntil(
            [this] {
                // These are the loop's own branch tests, so whichever one ends the wait, the next
                // pass acts on it.
                return stopping() || CSocketUtil::gettNetSignal(m_pile) == 1
                       || CSocketUtil::getFailCounter(m_pile) >= failLimitOf(m_pile);
            },
            tcu::NO_DUE, 200);
    }
}

void CVOskPlatFormReadThread::waitForPlatform()
{
    // The wait is also bounded by a due time 5 s ahead and can end with another client still
    // selected, hence the second test in the loop.
    while (!stopping() && selectedClient() != CentralSystemClient::Platform)
        m_wake.waitUntil([this] { return stopping() || selectedClient() == CentralSystemClient::Platform; },
                         tcu::monoMs() + 5000, 5000);
}

void CVOskPlatFormReadThread::firstConnect()
{
    int passes = 0;
    while (m_connectPending && !stopping()) {
        bool tried = false;
        if (g_SYS_pileData[m_pile].CCM_Network_Status.load() == 1) {
            tcu::sleepMs(10000);
            tried = true;
        } else {
            // With the network down, passes 0 to 35 only sleep a second each; from pass 36 on it
            // tries to connect anyway, so a status that never turns 1 cannot keep the pile offline
            // for good.
            tried = passes > 35;
        }
        if (tried && CSocketUtil::connectPlatform(m_pile, CSocketUtil::isAuth(m_pile)) == 0) {
            m_connectPending = 0;
            break;
        }
        ++passes;
        tcu::sleepMs(1000);
    }
    m_frames.reset();
    // the writer starts over with BootSign on the new link
    setPowerOnSignal(0, true, nullptr);
}

void CVOskPlatFormReadThread::rebuildLink()
{
    // Cleared up front, because run() comes back here for as long as the counter stands at the
    // limit.
    CSocketUtil::resetFailCounter(m_pile);
    for (int g = 0; g <= gunCount(); ++g)
        resetAllSignal(g);
    ReconnectBackOff backOff;
    // the broken link is closed at once, the new one made after the back-off
    CSocketUtil::dropLink(m_pile);
    // A failed attempt goes round again without a limit on tries; without a link the loop ends
    // only when wait() returns false.
    while (backOff.wait(m_wake, [this] { return stopping(); })) {
        if (CSocketUtil::reconnectPlatform(m_pile, CSocketUtil::isAuth(m_pile)) == 0)
            break;
    }
    // Bytes left from the old link would otherwise be taken for the start of the new stream.
    m_frames.reset();
    setPowerOnSignal(0, true, nullptr);
}

int CVOskPlatFormReadThread::readSocket(char *buf, unsigned int *len)
{
    *len = 0;
    // readOnce() judges a failed receive by errno, so a value left by an earlier call must not
    // survive.
    errno = 0;
    const int n = CSocketUtil::recvSocket(m_pile, buf, VOSK_MSG_TEXT_LEN);
    if (n < 0)
        return 5;
    *len = unsigned(n);
    return 0;
}

int CVOskPlatFormReadThread::unsealRecvBuff(const char *buf, unsigned int len, char *payload, int *payloadLen,
                                            unsigned int *consumed)
{
    // The bound passed is the size of m_text; another payload buffer must hold at least
    // VOSK_MSG_TEXT_LEN + 1 bytes.
    return m_frames.unsealRecvBuff(buf, len, payload, payloadLen, consumed, VOSK_MSG_TEXT_LEN + 1);
}

void CVOskPlatFormReadThread::readOnce()
{
    char buf[VOSK_MSG_TEXT_LEN];
    unsigned int len = 0;
    if (readSocket(buf, &len) != 0) {
        // the receive time-out only means the platform had nothing to say
        const bool timedOut = errno == EAGAIN || errno == EWOULDBLOCK || errno == 0 || errno == EINTR;
        // A time-out without an open socket falls through with len 0 and is treated as a lost
        // link.
        if (timedOut && CSocketUtil::g_platformSocket[m_pile].load() > 0)
            return;
    }
    if (len == 0) {
        // end of stream or a broken socket: the link is gone, rebuild it now
        CLog::savePlatform(QStringLiteral("[RECV][%1]").arg(QStringLiteral("Link closed by the platform")));
        CSocketUtil::setNetSignal(m_pile, 0);
        // A signal of 0 alone would leave run() waiting; the counter at its limit sends the next
        // pass into rebuildLink().
        CSocketUtil::setFailCounter(m_pile, failLimitOf(m_pile));
        return;
    }
    unsigned int consumed = 0;
    const char *bytes = buf;
    unsigned int count = len;
    // One receive can hold several messages. The first call hands over the new bytes, the later
    // ones pass none and draw on what the frame reader has kept, until it returns non-zero.
    while (!stopping()) {
        std::memset(m_text, 0, sizeof m_text);
        m_textLen = 0;
        if (unsealRecvBuff(bytes, count, m_text, &m_textLen, &consumed) != 0)
            break;
        bytes = nullptr;
        count = 0;
        char now[CvoskUtil::TIME_TEXT_SIZE];
        CvoskUtil::getLocalCurTime(now, 1);
        CLog::savePlatform(QStringLiteral("%1 [RECV] %2 ")
                               .arg(QString::fromLatin1(now), maskSecretsForLog(QByteArray(m_text, m_textLen))));
        handleRecvBuf();
    }
}

void CVOskPlatFormReadThread::setMessage(const char *text)
{
    // At most VOSK_MSG_TEXT_LEN bytes are copied into the cleared buffer, so its last byte stays
    // 0.
    std::memset(m_text, 0, sizeof m_text);
    const std::size_t n = strnlen(text, VOSK_MSG_TEXT_LEN);
    std::memcpy(m_text, text, n);
    m_textLen = int(n);
}

void CVOskPlatFormReadThread::handleRecvBuf()
{
    // A message is read once, as its handler reads it: one that could be read
    // two ways (a member name repeated, text after it) is dropped whole; the
    // link stays.
    cJSON_Refusal refusal = cJSON_Refusal::None;
    const int number = CvoskUtil::getCmdIndex(m_text, &refusal);
    // Text functions stop at the first NUL: a 20-byte message with a NUL at offset 12 measures 12,
    // less than 20, and is dropped.
    const bool nulInside = int(strnlen(m_text, sizeof m_text)) < m_textLen;
    if (refusal != cJSON_Refusal::None || nulInside) {
        CLog::savePlatform(
            QStringLiteral("[RECV][Message dropped: %1]").arg(QLatin1String(refusalName(refusal, nulInside))));
        return;
    }
    // Numbers handled here are odd, and the writer slot that goes with one is the next even
    // number: 23 answers on slot 24, 21 releases slot 22. From 21 on the handler's name is the
    // number plus 84.
    switch (number) {
    case 1:
        handleRecvBuf0001();
        break;
    case 3:
        handleRecvBuf0003();
        break;
    case 7:
        handleRecvBuf0007();
        break;
    case 9:
        handleRecvBuf0009();
        break;
    case 11:
        handleRecvBuf0011();
        break;
    case 13:
        handleRecvBuf0013();
        break;
    case 15:
        handleRecvBuf0015();
        break;
    case 21:
        handleRecvBuf0105();
        break;
    case 23:
        handleRecvBuf0107();
        break;
    case 25:
        handleRecvBuf0109();
        break;
    case 27:
        handleRecvBuf0111();
        break;
    case 29:
        handleRecvBuf0113();
        break;
    case 31:
        // The bill goes in by reference and unlocked; the handler takes m_lock before reading it.
        handleRecvBuf0115(m_billRecord);
        break;
    case 33:
        handleRecvBuf0117();
        break;
    case 35:
        handleRecvBuf0119();
        break;
    case 37:
        handleRecvBuf0121();
        break;
    default:
        break;
    }
}

// A gun whose record cannot be copied is passed over. With faultCounts a faulted gun passes as
// idle, which the clock and parameter handlers accept and the firmware update does not.
bool CVOskPlatFormReadThread::allGunsIdle(bool faultCounts) const
{
    for (int g = 1; g <= gunCount(); ++g) {
        Gun_Data_struct live;
        if (!copyGunLive(m_pile, g, live))
            continue;
        const int s = live.Work_Status;
        if (s != WORK_IDLE && !(faultCounts && s == WORK_FAULT))
            return false;
    }
    return true;
}

// A looser test than allGunsIdle(): a gun in a state other than starting or charging fails that
// one but does not count here.
bool CVOskPlatFormReadThread::anyGunCharging() const
{
    for (int g = 1; g <= gunCount(); ++g) {
        const GunRuntime *rt = gunRuntime(m_pile, g);
        if (!rt || !rt->live)
            continue;
        const int s = rt->live->Work_Status;
        if (s == WORK_STARTING || s == WORK_CHARGING)
            return true;
    }
    return false;
}

void Rafu_ReadThread_create(int pile)
{
    if (pile < 0 || pile >= PILE_COUNT)
        return;
    // Set up before the thread is created, since run() may use the link as soon as it starts.
    CSocketUtil::initNetLocker(pile);
    createWorkerOnce(VOskPlatFormReadThread[pile], [pile] {
        return new CVOskPlatFormReadThread(
            pile,
            QStringLiteral("......Rafu_RThread[%1]......").arg(QString::fromLatin1(CUtil::get_CCM_CmdName(pile))));
    });
}
