/*
 * Turns raised command flags into frames for one module kind and sends them from a single worker
 * thread. ccm_cmd_Post() sets a flag and wakes run(), which, while the link is up, adds the
 * once-a-second commands and then has handSendBuf() work through the flags. Payloads pass through
 * sendPayload() and CCM_Send_BUFF(), which share one buffer guarded by CCM_SThread_Locket.
 * exchange() adds the wait for an answer and the repeats.
 */
#include "ccm/CCM_WriteThread.h"

#include "ccm/CCM_Socket.h"
#include "ccm/CcmFrame.h"
#include "gun/Charge_RunStopThread.h"
#include "records/ModuleInfo.h"
#include "records/Ocpp16Keys.h"
#include "records/PileData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QDebug>
#include <QMutexLocker>
#include <cstring>

namespace {

constexpr quint32 LOOP_MS = 5; // step of a test clock that cannot block
constexpr qint64 SECOND_MS = 1000;
constexpr int PILE_CONFIG_EVERY = 6; // the pile configuration goes every sixth second

bool validFlag(int slot, int code)
{
    return slot >= 0 && slot < CCM_WriteThread::CMD_SLOTS && code >= 0 && code < CCM_WriteThread::CMD_CODES;
}

} // namespace

CCM_WriteThread::CCM_WriteThread(int kind, const QString &name) : CThread(name), CCM_DC_AC(kind)
{
    CCM_Socket::Init_CCM_Socket_Send_Locket(kind);
}

// The thread is woken and joined here, while the members it uses still exist; without the post it
// could sleep on with no due time.
CCM_WriteThread::~CCM_WriteThread()
{
    requestInterruption();
    m_wake.post();
    wait();
}

void CCM_WriteThread::ccm_cmd_Post(int slot, int code)
{
    if (!validFlag(slot, code))
        return;
    {
        // The flag is not a counter: two posts before it is cleared leave one request. The lock is
        // released before the wake-up, so the writer can take it at once.
        QMutexLocker lock(&CCM_Cmd_Locket);
        CCM_CmdSignal[slot][code] = 1;
    }
    wake();
}

void CCM_WriteThread::ccm_cmd_Clear(int slot, int code)
{
    if (!validFlag(slot, code))
        return;
    QMutexLocker lock(&CCM_Cmd_Locket);
    CCM_CmdSignal[slot][code] = 0;
}

uint8_t CCM_WriteThread::Get_ccm_cmd_Signal(int slot, int code) const
{
    if (!validFlag(slot, code))
        return 0;
    QMutexLocker lock(&CCM_Cmd_Locket);
    return CCM_CmdSignal[slot][code];
}

// Looks only at these codes and at guns up to Qun_Cnt, so a flag outside them does not keep run()
// from sleeping. A code listed here has to be cleared by the walk, or run() would loop without a
// pause.
bool CCM_WriteThread::walkPending() const
{
    static const int pileCodes[] = {ccm::CMD_READ_PARAMS, ccm::CMD_CARD_ACK,    ccm::CMD_PILE_PARAMS,
                                    ccm::CMD_STATUS,      ccm::CMD_PILE_CONFIG, ccm::CMD_AC_METER};
    static const int gunCodes[] = {ccm::CMD_CARD_ACK,     ccm::CMD_START_STOP, ccm::CMD_VIN_ACK,
                                   ccm::CMD_BLIND_CHARGE, ccm::CMD_CHARGE_END, ccm::CMD_RECORD_ACK};
    const int guns = qBound(0, int(g_SYS_pileparam[CCM_DC_AC].Qun_Cnt), MAX_GUNS);
    QMutexLocker lock(&CCM_Cmd_Locket);
    for (int code : pileCodes)
        if (CCM_CmdSignal[0][code])
            return true;
    for (int g = 1; g <= guns; ++g)
        for (int code : gunCodes)
            if (CCM_CmdSignal[g][code])
                return true;
    return false;
}

void CCM_WriteThread::ClearStartStop() { CCM_Socket::SemClear(CCM_DC_AC, 16); }

// Returns 0 for an answer and also for a lost link, so 0 alone does not prove that the module
// answered. Bit 16 must be cleared before the command is posted, or an old answer would end the
// wait.
int CCM_WriteThread::WaitStartStop()
{
    int timedOut = 0;
    CCM_Socket::SemPend(CCM_DC_AC, 16, timedOut);
    return timedOut;
}

uint8_t CCM_WriteThread::getCheckSum(const uint8_t *bytes, int n) { return ccm::checkSum(bytes, n); }

uint16_t CCM_WriteThread::crc16(const uint8_t *bytes, int n) { return ccm::crc16(bytes, n); }

int CCM_WriteThread::getTotalPageNum(int size) { return ccm::pageCount(size); }

void CCM_WriteThread::setUpgradeFilePath(const QString &path)
{
    QMutexLocker lock(&m_pathLock);
    upgradeFilePath = path;
}

QString CCM_WriteThread::upgradeFilePathText() const
{
    QMutexLocker lock(&m_pathLock);
    return upgradeFilePath;
}

void CCM_WriteThread::MsgHead_Write(uint8_t code, int total)
{
    std::memcpy(sendBuf, ccm::STATION_MAGIC, 3);
    sendBuf[3] = code;
    ccm::putU16(sendBuf + 4, uint16_t(total - ccm::FRAME_OVERHEAD));
}

// total covers everything up to and including the checksum, but not the extra zero. With total 20,
// the checksum of bytes 0 to 18 goes to index 19, the zero to index 20, and 21 bytes are sent. The
// header must be written first because the checksum includes it.
int CCM_WriteThread::CCM_Send_BUFF(uint8_t code, int total)
{
    MsgHead_Write(code, total);
    sendBuf[total - 1] = getCheckSum(sendBuf, total - 1);
    sendBuf[total] = 0; // the station writes one 0x00 after every frame
    sendLen = total + 1;
    const int sent = CCM_Socket::CCM_ServerSend(CCM_DC_AC, sendBuf, sendLen);
    std::memset(sendBuf, 0, size_t(sendLen));
    return sent;
}

int CCM_WriteThread::sendPayload(uint8_t code, const QByteArray &payload)
{
    const int total = payload.size() + ccm::FRAME_OVERHEAD;
    // The + 1 leaves room for the zero byte that follows the frame.
    if (payload.isEmpty() || total + 1 > int(sizeof sendBuf))
        return 0;
    std::memcpy(sendBuf + ccm::HEADER_SIZE, payload.constData(), size_t(payload.size()));
    return CCM_Send_BUFF(code, total);
}

int CCM_WriteThread::sendLocked(uint8_t code, const QByteArray &payload)
{
    QMutexLocker lock(&CCM_SThread_Locket);
    return sendPayload(code, payload);
}

int CCM_WriteThread::retryCount() const
{
    const int attempts = ocpp16_keys[CCM_DC_AC].TransactionMessageAttempts;
    return attempts > 0 ? attempts : 3;
}

// The frame lock is released before the wait, so the reader can take it to store incoming data. A
// failed send is not treated apart: the wait then ends by time-out or link loss. With 3 tries, an
// unanswered command spends about 9 s waiting.
bool CCM_WriteThread::exchange(uint8_t code, int bit, const QByteArray &payload)
{
    const int tries = retryCount();
    for (int i = 0; i < tries; ++i) {
        // Cleared before each send: a leftover bit would pass for an answer, and clearing after
        // the send could erase a quick one.
        CCM_Socket::SemClear(CCM_DC_AC, unsigned(bit));
        sendLocked(code, payload);
        int timedOut = 0;
        const CCM_Socket::AnswerWait w = CCM_Socket::SemPend(CCM_DC_AC, unsigned(bit), timedOut);
        if (w == CCM_Socket::AnswerWait::Answered)
            return true;
        if (w == CCM_Socket::AnswerWait::LinkDown || isInterruptionRequested())
            return false;
    }
    return false;
}

void CCM_WriteThread::onSecond()
{
    bool meterFrameDue = false;
    {
        // the screens edit these records under their lock alone; the frame
        // lock comes first, as in every other place that takes both
        QMutexLocker frame(&CCM_SThread_Locket);
        std::lock_guard<std::mutex> records(moduleRecordsLock());
        const uint8_t contactor = g_SYS_ModuleInfo.ACContactor;
        if (contactor != m_lastContactor || g_SYS_ACMeter_ctrlInfo.Ctrl_ACMeterWrite == 1) {
            // The request is taken back under the same lock that guards setting it, so one made
            // later is kept for the next second.
            g_SYS_ACMeter_ctrlInfo.Ctrl_ACMeterWrite = 0;
            m_lastContactor = contactor;
            meterFrameDue = true;
        }
    }
    Charge_RunStopThread *pile = chargeThread(CCM_DC_AC, 0);
    // One branch runs per second, the meter control first; a waiting PileConfigSendFlag stays set
    // until a second without it.
    if (meterFrameDue) {
        ccm_cmd_Post(0, ccm::CMD_AC_METER);
    } else if (pile && pile->PileConfigSendFlag.load()) {
        ccm_cmd_Post(0, ccm::CMD_PILE_CONFIG);
        pile->PileConfigSendFlag.store(0);
    } else {
        if (m_passCounter == 0)
            ccm_cmd_Post(0, ccm::CMD_PILE_CONFIG);
        ccm_cmd_Post(0, ccm::CMD_STATUS);
    }
    if (++m_passCounter >= PILE_CONFIG_EVERY)
        m_passCounter = 0;
}

void CCM_WriteThread::run()
{
    if (!waitForStartBarrier())
        return;
    qInfo().noquote() << "!!!!---CCM_WriteThread run ---!!!!";
    // Taking the present contactor state as the start value keeps the first second from seeing a
    // change that did not happen.
    m_lastContactor = moduleInfoCopy().ACContactor;
    m_passCounter = 0;
    m_second.setPeriod(SECOND_MS);
    m_second.start();

    // Woken by every posted command and by the link coming up; otherwise it
    // sleeps until the status second (or the firmware stall check) is due.
    while (!isInterruptionRequested()) {
        // While the link is down this value stays, so the thread sleeps until it is woken, and
        // posted flags remain raised for when the link returns.
        qint64 due = tcu::NO_DUE;
        if (g_SYS_pileData[CCM_DC_AC].CCM_Network_Status.load() == 1) {
            const bool second = m_second.fire();
            if (second)
                onSecond();
            else if (upgradeState.load() == 1)
                upgradeControler();
            // Without a transfer the next one loads its image anew.
            if (upgradeState.load() != 1)
                imageSize.store(0);
            handSendBuf();
            // Commands posted by this pass (0x03 after 0x01) go in the next
            // one at once; a transfer's step runs in a pass without the second.
            if (walkPending() || (second && upgradeState.load() == 1))
                continue;
            due = m_second.due();
            if (upgradeState.load() == 1)
                due = tcu::earliest(due, m_stallCheckDue);
        }
        m_wake.waitUntil(due, LOOP_MS);
    }
}

void CCM_WeadThread_create(int m)
{
    // The kind is checked here because the writer later uses it as an index into the per-kind
    // records without checking again.
    if (m < 0 || m >= PILE_COUNT)
        return;
    createWorkerOnce(CCM_WThread[m], [m] {
        return new CCM_WriteThread(m, QStringLiteral("......CCM_WThread[%1]......").arg(CUtil::get_CCM_CmdName(m)));
    });
}
