// The writer's command builders and the walk over the command flag table.
#include "ccm/CCM_WriteThread.h"

#include "ccm/CCM_Socket.h"
#include "ccm/CcmLog.h"
#include "ccm/CcmSettingsFile.h"
#include "gun/Charge_RunStopThread.h"
#include "records/ModuleInfo.h"
#include "records/PileData.h"
#include "records/SmartChargeData.h"
#include "records/SysPileParam.h"
#include "records/TextField.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QDebug>
#include <QMutexLocker>

namespace {

// Bounded to 0..MAX_GUNS because callers use the result as the last slot number in loops over
// fixed arrays: a stored count above MAX_GUNS gives MAX_GUNS, a negative one gives 0.
int gunCountOf(int pile) { return qBound(0, int(g_SYS_pileparam[pile].Qun_Cnt), MAX_GUNS); }

} // namespace

// The payload is built completely under CCM_SThread_Locket, and the lock is released before
// exchange, so other users of the lock are not held up while the module's answer is awaited.
void CCM_WriteThread::handSendBuf01()
{
    // A changed meter goes with every attempt of this exchange; its mark is
    // cleared only once the module took the frame that carried it.
    bool carried[GUN_SLOTS] = {};
    ccm::PileParams p;
    for (int g = 1; g <= MAX_GUNS; ++g) {
        // A gun without the mark keeps the default changed = false, and buildCmd01 then leaves its
        // meter bytes zero.
        if (!g_SYS_pileparam[CCM_DC_AC].EMeterFactoryChanged[g])
            continue;
        const ccm::MeterFileSetting m = ccm::readMeterSetting(g);
        // Guns count from 1 but meters from 0, so gun 1 fills meters[0].
        p.meters[g - 1].changed = true;
        p.meters[g - 1].maker = m.maker;
        p.meters[g - 1].address = m.address;
        carried[g] = true;
    }
    QByteArray payload;
    {
        QMutexLocker lock(&CCM_SThread_Locket);
        const _SYS_pile_PARAM &pp = g_SYS_pileparam[CCM_DC_AC];
        p.pileCode = pileText(CCM_DC_AC, &_SYS_pile_PARAM::pileCode);
        p.gunCount = pp.Qun_Cnt;
        p.maxCurrent = pp.Pile_Max_Cur;
        p.maxPower = pp.pile_Max_PW;
        p.lowCurrentStop = pp.pile_StopCharging_lowCurrent;
        p.socStrategy = pp.soc_strategy_value;
        p.japCheck = pp.jap_check_en;
        payload = ccm::buildCmd01(p);
    }
    const bool answered = exchange(ccm::CMD_PILE_PARAMS, ccm::commandAnswerBit(ccm::CMD_PILE_PARAMS), payload);
    // The request is dropped with or without an answer. After a missed answer the meter marks are
    // still set, so the next post of this command carries the same meters again.
    ccm_cmd_Clear(0, ccm::CMD_PILE_PARAMS);
    if (answered) {
        // Only guns noted in carried lose their mark. A gun first marked after the collecting loop
        // was not in this frame, so its mark stays for the next one.
        for (int g = 1; g <= MAX_GUNS; ++g)
            if (carried[g])
                g_SYS_pileparam[CCM_DC_AC].EMeterFactoryChanged[g] = 0;
        // Pile_handSendBuf tests CMD_READ_PARAMS before CMD_PILE_PARAMS, so this post is served on
        // its next pass, not in the current one.
        ccm_cmd_Post(0, ccm::CMD_READ_PARAMS);
    }
}

void CCM_WriteThread::handSendBuf03()
{
    // The result is not used: the request is cleared below whether or not the module answered.
    exchange(ccm::CMD_READ_PARAMS, ccm::commandAnswerBit(ccm::CMD_READ_PARAMS), ccm::buildCmd03());
    ccm_cmd_Clear(0, ccm::CMD_READ_PARAMS);
}

void CCM_WriteThread::handSendBuf09(int gun)
{
    Charge_RunStopThread *t = chargeThread(CCM_DC_AC, gun);
    // Without a thread for the gun nothing is sent, but the request is still cleared below;
    // otherwise it would come up again on every pass.
    if (t) {
        const int mode = CUtil::getDoubleGunBMSMode(CCM_DC_AC, gun);
        QMutexLocker lock(&CCM_SThread_Locket);
        const Gun_Data_struct d = t->gunDataCopy();
        ccm::logRow(QStringLiteral("Pile"), 0, QStringLiteral("CCM/Send/Cmd/09"), QStringLiteral("Cmd"),
                    QStringLiteral("[CCM = %1][Gun_no = %2]").arg(CUtil::get_CCM_CmdName(CCM_DC_AC)).arg(gun));
        qInfo().noquote() << QStringLiteral("!!!---CMD09->mMsgData.D10_tow_gun_mod = %1 ---!!!").arg(mode);
        sendPayload(ccm::CMD_START_STOP, ccm::buildCmd09(uint8_t(gun), d, uint8_t(mode)));
        qInfo().noquote() << "!!!---handSendBuf09 send!!!";
    }
    ccm_cmd_Clear(gun, ccm::CMD_START_STOP);
}

void CCM_WriteThread::handSendBuf11()
{
    {
        QMutexLocker lock(&CCM_SThread_Locket);
        const _SYS_pile_Data &pd = g_SYS_pileData[CCM_DC_AC];
        ccm::StationStatus s;
        s.platformLinkUp = pd.platformLinkUp.load();
        s.epochSeconds = uint32_t(tcu::nowSecs());
        s.softReset = pd.resetToCCM[RESET_TO_CCM_SOFT].load();
        s.hardReset = pd.resetToCCM[RESET_TO_CCM_HARD].load();
        s.gunCount = gunCountOf(CCM_DC_AC);
        // Slot 0 is filled along with the guns: with a count of 2, slots 0, 1 and 2 are written
        // and the higher ones stay 0.
        for (int slot = 0; slot <= s.gunCount; ++slot) {
            s.powerLimit[slot] = g_SYS_smart_Charge_Data[CCM_DC_AC].powerLimit[slot].load();
            s.currentLimit[slot] = g_SYS_smart_Charge_Data[CCM_DC_AC].currentLimit[slot].load();
            Charge_RunStopThread *t = chargeThread(CCM_DC_AC, slot);
            // A slot without a thread still reports its limits; its work status and output control
            // stay 0.
            if (!t)
                continue;
            // A gun's output control goes out in exactly one status frame.
            t->updateGunData([&](Gun_Data_struct &d) {
                s.workStatus[slot] = d.Work_Status;
                s.outputCtrl[slot] = d.W_OutputCtrl;
                // Slot 0 is left out of the reset, so its output control is repeated in each
                // status frame until something else changes it.
                if (slot != 0)
                    d.W_OutputCtrl = 0;
            });
        }
        sendPayload(ccm::CMD_STATUS, ccm::buildCmd11(s));
    }
    ccm_cmd_Clear(0, ccm::CMD_STATUS);
}

void CCM_WriteThread::handSendBuf13(int gun)
{
    // Taken before the frame is built: a post that comes while the module has
    // not yet answered this frame (the next segment) gets a frame of its own
    // after it, instead of being cleared by this frame's answer.
    ccm_cmd_Clear(gun, ccm::CMD_BLIND_CHARGE);
    // The request is already cleared here, so for a gun without a thread it is simply dropped.
    if (Charge_RunStopThread *t = chargeThread(CCM_DC_AC, gun)) {
        QByteArray payload;
        {
            QMutexLocker lock(&CCM_SThread_Locket);
            payload = ccm::buildCmd13(uint8_t(gun), t->gunDataCopy());
        }
        exchange(ccm::CMD_BLIND_CHARGE, ccm::commandAnswerBit(ccm::CMD_BLIND_CHARGE), payload);
    }
}

// Slot 0 comes from Pile_handSendBuf and slots from 1 up from Qun_handSendBuf; the slot number is
// the whole payload.
void CCM_WriteThread::handSendBuf15(int slot)
{
    sendLocked(ccm::CMD_CARD_ACK, ccm::buildCmd15(uint8_t(slot)));
    ccm_cmd_Clear(slot, ccm::CMD_CARD_ACK);
}

void CCM_WriteThread::handSendBuf17(int gun)
{
    sendLocked(ccm::CMD_VIN_ACK, ccm::buildCmd17(uint8_t(gun)));
    ccm_cmd_Clear(gun, ccm::CMD_VIN_ACK);
}

void CCM_WriteThread::handSendBuf21(int gun)
{
    // Taken before the frame is built, as in handSendBuf13: the charge's end
    // or its transaction id posted while the module has not yet answered the
    // previous frame still goes out.
    ccm_cmd_Clear(gun, ccm::CMD_CHARGE_END);
    if (Charge_RunStopThread *t = chargeThread(CCM_DC_AC, gun)) {
        // The charge stage is passed apart from the gun data. buildCmd21 decides by it whether
        // stop and fail codes go out: a stage above 2 counts as stopping.
        const uint8_t lc = t->Get_Charge_LC();
        QByteArray payload;
        {
            QMutexLocker lock(&CCM_SThread_Locket);
            payload = ccm::buildCmd21(uint8_t(gun), lc, t->gunDataCopy());
        }
        exchange(ccm::CMD_CHARGE_END, ccm::commandAnswerBit(ccm::CMD_CHARGE_END), payload);
    }
}

void CCM_WriteThread::handSendBuf23(int gun)
{
    // The payload is the same for each gun, so the gun number only selects which request is
    // cleared.
    sendLocked(ccm::CMD_RECORD_ACK, ccm::buildCmd23());
    ccm_cmd_Clear(gun, ccm::CMD_RECORD_ACK);
}

void CCM_WriteThread::handSendBuf27()
{
    // Cleared first because pageResult posts this command again for the next page. Clearing after
    // the wait below could wipe out that new post and halt the paging.
    ccm_cmd_Clear(0, ccm::CMD_FIRMWARE_PAGE);
    const QByteArray payload = ccm::buildCmd27(m_image, pageNum.load());
    // buildCmd27 gives an empty payload for a page outside the image; returning here avoids
    // waiting for an answer to a frame that was not sent.
    if (payload.isEmpty())
        return;
    const unsigned bit = unsigned(ccm::commandAnswerBit(ccm::CMD_FIRMWARE_PAGE));
    // The order matters: an answer left over from an earlier page would end the wait at once, and
    // clearing after the send could lose a quick answer.
    CCM_Socket::SemClear(CCM_DC_AC, bit);
    sendLocked(ccm::CMD_FIRMWARE_PAGE, payload);
    int timedOut = 0;
    // The timeout flag is not read here. After the first page, pageResult alone moves pageNum, and
    // the stall check in upgradeControler ends a transfer that stays silent.
    CCM_Socket::SemPend(CCM_DC_AC, bit, timedOut);
}

void CCM_WriteThread::handSendBuf47()
{
    {
        QMutexLocker lock(&CCM_SThread_Locket);
        ccm::PileConfig c;
        c.gunCount = gunCountOf(CCM_DC_AC);
        if (Charge_RunStopThread *pile = chargeThread(CCM_DC_AC, 0)) {
            // A pending maintenance command goes out once.
            c.maintainCmd = pile->MaintainCmd.exchange(0);
            // Only the command is reset, not its value, so a frame with no command pending carries
            // command 0 beside the last value.
            c.maintainValue = pile->MaintainCmdValue.load();
        }
        // auxVoltage is indexed by gun number itself, so entry 0 stays unused; a gun without a
        // thread reports 0.
        for (int g = 1; g <= c.gunCount; ++g)
            if (Charge_RunStopThread *t = chargeThread(CCM_DC_AC, g))
                c.auxVoltage[g] = t->AuxVoltage.load();
        sendPayload(ccm::CMD_PILE_CONFIG, ccm::buildCmd47(c));
    }
    ccm_cmd_Clear(0, ccm::CMD_PILE_CONFIG);
}

void CCM_WriteThread::handSendBuf49()
{
    {
        QMutexLocker lock(&CCM_SThread_Locket);
        QByteArray payload;
        {
            // Taken inside CCM_SThread_Locket. Code that needs both locks must take them in this
            // order, or two threads can block each other. It is released before the send, as the
            // payload is a finished copy.
            std::lock_guard<std::mutex> records(moduleRecordsLock());
            payload = ccm::buildCmd49(g_SYS_ModuleInfo.ACContactor, g_SYS_ACMeter_ctrlInfo);
        }
        sendPayload(ccm::CMD_AC_METER, payload);
    }
    ccm_cmd_Clear(0, ccm::CMD_AC_METER);
}

// Serves the slot 0 requests in a fixed order. The firmware page request is also posted on slot 0
// but is not tested here; upgradeControler serves it.
void CCM_WriteThread::Pile_handSendBuf()
{
    if (Get_ccm_cmd_Signal(0, ccm::CMD_READ_PARAMS))
        handSendBuf03();
    if (Get_ccm_cmd_Signal(0, ccm::CMD_CARD_ACK))
        handSendBuf15(0);
    if (Get_ccm_cmd_Signal(0, ccm::CMD_PILE_PARAMS))
        handSendBuf01();
    if (Get_ccm_cmd_Signal(0, ccm::CMD_STATUS))
        handSendBuf11();
    if (Get_ccm_cmd_Signal(0, ccm::CMD_PILE_CONFIG))
        handSendBuf47();
    if (Get_ccm_cmd_Signal(0, ccm::CMD_AC_METER))
        handSendBuf49();
}

void CCM_WriteThread::Qun_handSendBuf()
{
    // Read once per pass, so a changed count takes effect on the next pass. With a count of 0 no
    // gun is served.
    const int guns = gunCountOf(CCM_DC_AC);
    for (int g = 1; g <= guns; ++g) {
        if (Get_ccm_cmd_Signal(g, ccm::CMD_CARD_ACK))
            handSendBuf15(g);
        if (Get_ccm_cmd_Signal(g, ccm::CMD_START_STOP))
            handSendBuf09(g);
        if (Get_ccm_cmd_Signal(g, ccm::CMD_VIN_ACK))
            handSendBuf17(g);
        if (Get_ccm_cmd_Signal(g, ccm::CMD_BLIND_CHARGE))
            handSendBuf13(g);
        // A gun's start or stop request is tested before its charge end report, so when both are
        // pending the start or stop frame goes out first.
        if (Get_ccm_cmd_Signal(g, ccm::CMD_CHARGE_END))
            handSendBuf21(g);
        if (Get_ccm_cmd_Signal(g, ccm::CMD_RECORD_ACK))
            handSendBuf23(g);
    }
}

// Pile requests go before gun requests, so pending pile parameters are sent ahead of a start
// command in the same pass.
void CCM_WriteThread::handSendBuf()
{
    Pile_handSendBuf();
    Qun_handSendBuf();
}
