#include "ccm/CCM_WriteThread.h"

#include "ccm/CCM_Socket.h"
#include "ccm/CcmFrame.h"
#include "gun/Charge_RunStopThread.h"
#include "records/ModuleInfo.h"
#include "records/Ocpp16Keys.h"
#include "records/PileData.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QDebug>
#include <QMutexLocker>
#include <cstring>

namespace {

constexpr quint32 LOOP_MS = 5;
constexpr quint32 BARRIER_STEP_MS = 200;
constexpr int PILE_CONFIG_EVERY = 6;

bool validFlag(int slot, int code)
{
    return slot >= 0 && slot < CCM_WriteThread::CMD_SLOTS && code >= 0 && code < CCM_WriteThread::CMD_CODES;
}

} // namespace

CCM_WriteThread::CCM_WriteThread(int kind, const QString &name) : CThread(name), CCM_DC_AC(kind)
{
    CCM_Socket::Init_CCM_Socket_Send_Locket(kind);
    m_second.periodSec = 1;
}

CCM_WriteThread::~CCM_WriteThread()
{
    requestInterruption();
    wait();
}

void CCM_WriteThread::ccm_cmd_Post(int slot, int code)
{
    if (!validFlag(slot, code))
        return;
    QMutexLocker lock(&CCM_Cmd_Locket);
    CCM_CmdSignal[slot][code] = 1;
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

void CCM_WriteThread::ClearStartStop()
{
    CCM_Socket::SemClear(CCM_DC_AC, 16);
}

int CCM_WriteThread::WaitStartStop()
{
    int timedOut = 0;
    CCM_Socket::SemPend(CCM_DC_AC, 16, timedOut);
    return timedOut;
}

uint8_t CCM_WriteThread::getCheckSum(const uint8_t *bytes, int n)
{
    return ccm::checkSum(bytes, n);
}

uint16_t CCM_WriteThread::crc16(const uint8_t *bytes, int n)
{
    return ccm::crc16(bytes, n);
}

int CCM_WriteThread::getTotalPageNum(int size)
{
    return ccm::pageCount(size);
}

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

int CCM_WriteThread::CCM_Send_BUFF(uint8_t code, int total)
{
    MsgHead_Write(code, total);
    sendBuf[total - 1] = getCheckSum(sendBuf, total - 1);
    sendBuf[total] = 0;   // the station writes one 0x00 after every frame
    sendLen = total + 1;
    const int sent = CCM_Socket::CCM_ServerSend(CCM_DC_AC, sendBuf, sendLen);
    std::memset(sendBuf, 0, size_t(sendLen));
    return sent;
}

int CCM_WriteThread::sendPayload(uint8_t code, const QByteArray &payload)
{
    const int total = payload.size() + ccm::FRAME_OVERHEAD;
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

bool CCM_WriteThread::exchange(uint8_t code, int bit, const QByteArray &payload)
{
    const int tries = retryCount();
    for (int i = 0; i < tries; ++i) {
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
    const uint8_t contactor = g_SYS_ModuleInfo.ACContactor;
    Charge_RunStopThread *pile = chargeThread(CCM_DC_AC, 0);
    if (contactor != m_lastContactor || g_SYS_ACMeter_ctrlInfo.Ctrl_ACMeterWrite == 1) {
        g_SYS_ACMeter_ctrlInfo.Ctrl_ACMeterWrite = 0;
        m_lastContactor = contactor;
        ccm_cmd_Post(0, ccm::CMD_AC_METER);
    } else if (pile && pile->PileConfigSendFlag.load()) {
        ccm_cmd_Post(0, ccm::CMD_PILE_CONFIG);
        pile->PileConfigSendFlag.store(0);
    } else {
        if (m_passCounter == 0)
            ccm_cmd_Post(0, ccm::CMD_PILE_CONFIG);
        ccm_cmd_Post(0, ccm::CMD_STATUS);
    }
}

void CCM_WriteThread::run()
{
    while (!CUtil::getThreadSync()) {
        if (isInterruptionRequested())
            return;
        tcu::sleepMs(BARRIER_STEP_MS);
    }
    qInfo().noquote() << "!!!!---CCM_WriteThread run ---!!!!";
    m_lastContactor = g_SYS_ModuleInfo.ACContactor;
    m_passCounter = 0;

    while (!isInterruptionRequested()) {
        if (g_SYS_pileData[CCM_DC_AC].CCM_Network_Status.load() == 1) {
            if (++m_passCounter >= PILE_CONFIG_EVERY)
                m_passCounter = 0;
            if (m_timestamp.Second_timer(m_second)) {
                onSecond();
            } else if (upgradeState.load() == 1) {
                upgradeControler();
            } else {
                imageSize.store(0);
            }
            handSendBuf();
        }
        tcu::sleepMs(LOOP_MS);
    }
}

void CCM_WeadThread_create(int m)
{
    if (m < 0 || m >= PILE_COUNT)
        return;
    createWorkerOnce(CCM_WThread[m], [m] {
        return new CCM_WriteThread(m, QStringLiteral("......CCM_WThread[%1]......").arg(CUtil::get_CCM_CmdName(m)));
    });
}
