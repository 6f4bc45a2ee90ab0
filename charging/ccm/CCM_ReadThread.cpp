/*
 * Keeps one module's connection alive and turns its byte stream into report frames. The outer loop
 * waits for a connection and resets the per-connection state; the inner loop receives, feeds the
 * frame assembler and passes each frame to handleRecvBuf. Commands go the other way through post,
 * which flags them at the writer thread. Too many receives without data end the inner loop, and
 * the link is then marked down, closed and awaited again.
 */
#include "ccm/CCM_ReadThread.h"

#include "ccm/CCM_Socket.h"
#include "ccm/CCM_WriteThread.h"
#include "ccm/CcmCommands.h"
#include "records/PileData.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QDebug>

namespace {

} // namespace

CCM_ReadThread::CCM_ReadThread(int kind, const QString &name) : CThread(name), CCM_DC_AC(kind) {}

CCM_ReadThread::~CCM_ReadThread()
{
    // The thread uses members such as recvBuf and m_frames, so it must have ended before they are
    // destroyed.
    requestInterruption();
    m_wake.post();
    wait();
}

uint8_t CCM_ReadThread::getCheckSum(const uint8_t *bytes, int n) { return ccm::checkSum(bytes, n); }

CCM_WriteThread *CCM_ReadThread::writer() const { return CCM_WThread[CCM_DC_AC]; }

void CCM_ReadThread::post(int slot, int code)
{
    if (CCM_WriteThread *w = writer())
        w->ccm_cmd_Post(slot, code);
}

void CCM_ReadThread::run()
{
    CUtil::setMeterValue_lock(false);
    if (!waitForStartBarrier())
        return;
    qInfo().noquote() << "!!!!---CCM_ReadThread run ---!!!!";
    _SYS_pile_Data &pd = g_SYS_pileData[CCM_DC_AC];
    // The first real-time report after this finds 0 and wakes the log and pile threads.
    pd.CCM_RealDataFlag.store(0);
    tcu::sleepMs(1000);

    while (!isInterruptionRequested()) {
        // As CCM_Socket::CCM_Server_Connec, but a stopping thread leaves between waits.
        bool connected = false;
        while (!connected && !isInterruptionRequested()) {
            qInfo().noquote()
                << QStringLiteral("waiting for the %1 module to connect").arg(CUtil::get_CCM_CmdName(CCM_DC_AC));
            CCM_Socket::CCM_Server_Open_Socket(CCM_DC_AC);
            connected = CCM_Socket::waitCCM_Connect(CCM_DC_AC) == 1;
            if (!connected)
                tcu::sleepMs(200);
        }
        if (!connected)
            return;
        paramAckFlag.store(0);
        realtimeFlag.store(0);
        linkStateInitFlag.store(0);
        // Drops a frame cut off by the previous connection, so its bytes are not joined to the new
        // stream.
        m_frames.clear();
        post(0, ccm::CMD_PILE_PARAMS);

        // The receive blocks until the module sends (or its time-out), so
        // each report is handled as it arrives.
        while (!isInterruptionRequested()) {
            recvLen = CCM_Socket::CCM_Server_Recv(CCM_DC_AC, recvBuf, int(sizeof recvBuf));
            if (recvLen <= 0) {
                // 200 receives in a row without data are tolerated; the 201st gives the link up.
                if (++uErrCnt >= LINK_LOST_AFTER)
                    break;
                continue;
            }
            // Asks again on each receive with data until the module has answered. The test runs
            // before the frames are handled, so the receive that brings the answer still posts one
            // more request.
            if (paramAckFlag.load() == 0)
                post(0, ccm::CMD_PILE_PARAMS);
            const QVector<ccm::Frame> frames = m_frames.feed(recvBuf, recvLen);
            for (const ccm::Frame &f : frames)
                handleRecvBuf(f.code, f.payload);
            uErrCnt = 0;
            // The link counts as up only once data has arrived, not on connection.
            CCM_Socket::setLink(CCM_DC_AC, true);
        }
        uErrCnt = 0;
        CCM_Socket::setLink(CCM_DC_AC, false);
        CCM_Socket::closeClient(CCM_DC_AC);
        qInfo().noquote() << QStringLiteral("%1 module connection broke").arg(CUtil::get_CCM_CmdName(CCM_DC_AC));
    }
}

void CCM_ReadThread_create(int m)
{
    if (m < 0 || m >= PILE_COUNT)
        return;
    createWorkerOnce(CCM_RThread[m], [m] {
        return new CCM_ReadThread(m, QStringLiteral("......CCM_RThread[%1]......").arg(CUtil::get_CCM_CmdName(m)));
    });
}
