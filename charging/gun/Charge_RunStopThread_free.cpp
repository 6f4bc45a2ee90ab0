// The free state: the gun's work status and fault code, a module that still
// runs a charge, and the start triggers (plug-in, screen, remote, card).
#include "gun/ChargeCodes.h"
#include "gun/Charge_RunStopThread.h"

#include "AuthDbSupport.h"
#include "CIniRW.h"
#include "ccm/CCM_WriteThread.h"
#include "ccm/CcmCardDecision.h"
#include "ccm/CcmCommands.h"
#include "ccm/CcmLog.h"
#include "gun/ChargingPileSettings.h"
#include "gun/StartPassword.h"
#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QDebug>

using namespace chargecodes;

namespace {

constexpr int32_t DATA_LOSS_PASSES = 20;
constexpr int ALARM43_PASSES = 2000;
constexpr quint32 BUSY_MODULE_PAUSE_MS = 10000;
constexpr int PLUG_TIME_MAX_SEC = 60;
constexpr int START_TRIES = 3;

} // namespace

bool Charge_RunStopThread::startStopExchange()
{
    CCM_WriteThread *w = CCM_WThread[CCM_DC_AC];
    if (!w)
        return false;
    QMutexLocker lock(&CUtil::StartStopLocker);
    for (int i = 0; i < START_TRIES; ++i) {
        w->ClearStartStop();
        w->ccm_cmd_Post(Gun_No, ccm::CMD_START_STOP);
        if (w->WaitStartStop() == 0)
            return true;
    }
    return false;
}

int Charge_RunStopThread::Work_Free_LC()
{
    PendingFaultCode = 0;
    StartStep = START_STEP_OPEN;
    PendingWorkStatus = WORK_IDLE;
    FreeStateDue = tcu::NO_DUE;
    // The counts below are of 10 ms passes: those gone by on the clock since
    // the last free pass, however often the thread was woken meanwhile.
    const int passes = takeFreePasses();
    for (int i = 0; i < passes && CUtil::getAlarm43Cnt() < ALARM43_PASSES; ++i)
        CUtil::increaseAlarm43Cnt();

    const bool reserved = gunDataCopy().Reserve.status == 1;
    if (freeStationHolds(passes, reserved) || freeModuleHolds(reserved))
        return 0;
    return freeStartTriggers(reserved);
}

// A case that keeps the gun from starting: the pending start is dropped.
bool Charge_RunStopThread::holdFree(uint8_t status, uint16_t fault, bool reserved, bool publishNow)
{
    PendingWorkStatus = status;
    PendingFaultCode = fault;
    updateGunData([&](Gun_Data_struct &d) {
        d.W_Start_CMD = 0;
        d.BlindCharge_Start = 0;
        d.Fault_Code = fault;
        if (publishNow)
            d.Work_Status = status;
    });
    if (reserved)
        OCPP_ReserveCtrl(0);
    return true;
}

bool Charge_RunStopThread::freeStationHolds(int passes, bool reserved)
{
    const _SYS_Qun_PARAM &q = g_SYS_QunPARAM[gunIndex(CCM_DC_AC, Gun_No)];
    const _SYS_pile_PARAM &p = g_SYS_pileparam[CCM_DC_AC];
    if (q.Gun_Disable == 1)
        return holdFree(WORK_OUT_OF_SERVICE, FAULT_OUT_OF_SERVICE, reserved, true);
    // A charge begun now would be cut by the station's coming reboot.
    if (stationRebootPending(CCM_DC_AC))
        return holdFree(WORK_OUT_OF_SERVICE, FAULT_OUT_OF_SERVICE, reserved, true);
    if (moduleDataLost(passes))
        return holdFree(WORK_FAULT, FAULT_LINK_LOST, reserved, false);
    if (p.emergency_stop_Lock_Enable == 1 && p.manually_clear_emergency_stop == 1) {
        qDebug().noquote() << QStringLiteral("!!!--888888-Work_Free_LC 9 ---!!!");
        return holdFree(WORK_FAULT, FAULT_EMERGENCY_STOP, reserved, true);
    }
    return false;
}

bool Charge_RunStopThread::moduleDataLost(int passes)
{
    // One count for the station: a gun with data resets it on each of its
    // passes, so it only grows while no gun of the pile has data. The passes
    // of the guns with data are not run any more, so a gun without looks at
    // them itself.
    const bool fresh = gunDataCopy().R_DataFresh != 0;
    if (fresh || anyGunHasData()) {
        CCMheartBeat_LossCnt.store(0);
    } else {
        const int32_t n = CCMheartBeat_LossCnt.load();
        if (n < DATA_LOSS_PASSES) {
            const int32_t next = qMin<int32_t>(DATA_LOSS_PASSES, n + passes);
            CCMheartBeat_LossCnt.store(next);
            if (next < DATA_LOSS_PASSES)
                FreeStateDue = tcu::monoMs() + (DATA_LOSS_PASSES - next) * STEP_PASS_MS;
        }
    }
    const bool linkDown = g_SYS_pileData[CCM_DC_AC].CCM_Network_Status.load() == 0;
    if (!linkDown && CCMheartBeat_LossCnt.load() < DATA_LOSS_PASSES)
        return false;
    // After the link returns the gun waits for a new real-time report, and
    // so does a start.
    if (linkDown)
        updateGunData([](Gun_Data_struct &d) {
            d.R_DataFresh = 0;
            d.ReportSinceFree = 0;
        });
    return true;
}

bool Charge_RunStopThread::freeModuleHolds(bool reserved)
{
    const _SYS_Qun_PARAM &q = g_SYS_QunPARAM[gunIndex(CCM_DC_AC, Gun_No)];
    const uint8_t st = CCM_Charging_Stus.load();
    if (st == MODULE_FAULT)
        return holdFree(WORK_FAULT, uint16_t(CCM_Fault_Code.load()), reserved, false);

    if (q.two_gun_mod && Gun_No % 2 == 0)
        return holdFree(WORK_UNAVAILABLE, 0, reserved, false);

    if (st == MODULE_STARTING || st == MODULE_CHARGING) {
        logGunRow(
            QStringLiteral("Work_Free_LC"), QStringLiteral("Status"),
            QStringLiteral("[CCM = %1][Gun_no = %2] = Work_Free_LC....err[CCM_Charging_Stus_ERR][CCM_Work_Charger || "
                           "CCM_Work_StarCharger]")
                .arg(ccm::moduleKindName(CCM_DC_AC))
                .arg(Gun_No));
        setStopCmd(1);
        startStopExchange();
        tcu::sleepMs(BUSY_MODULE_PAUSE_MS);
        return true;
    }
    if (st == MODULE_STOPPED || st == MODULE_START_FAILED)
        return true;
    if (st != MODULE_IDLE) {
        // a module that stays not ready is a fault; the reservation stays
        if (CUtil::getAlarm43Cnt() >= ALARM43_PASSES)
            return holdFree(WORK_FAULT, FAULT_MODULE_NOT_READY, false, false);
        // The count grows with every gun's passes; this gun looks again
        // when its own share would reach it.
        FreeStateDue =
            tcu::earliest(FreeStateDue, tcu::monoMs() + qint64(ALARM43_PASSES - CUtil::getAlarm43Cnt()) * STEP_PASS_MS);
        return holdFree(WORK_UNAVAILABLE, 0, false, false);
    }
    return false;
}

int Charge_RunStopThread::freeStartTriggers(bool reserved)
{
    // A reservation this pass ends leaves the gun free in this same pass:
    // no post brings another one to publish it.
    if (reserved) {
        OCPP_ReserveCtrl(1);
        if (gunDataCopy().Reserve.status == 1)
            PendingWorkStatus = WORK_RESERVED;
    }
    if (!g_SYS_pileparam[CCM_DC_AC].kyb_customized) {
        if (Qun_Link_Charging_Get() || HMI_VIN_Charging_Get() || HMI_PSW_Charging_Get())
            return 1;
    }
    if (Remote_boot_Get())
        return 1;
    if (Card_boot_Get(1))
        return 1;
    return gunDataCopy().BlindCharge_Start ? 1 : 0;
}

bool Charge_RunStopThread::anyGunHasData() const
{
    const int guns = chargingPileSettings(CCM_DC_AC).gunCount;
    for (int g = 1; g <= guns; ++g) {
        const Charge_RunStopThread *t = chargeThread(CCM_DC_AC, g);
        if (t && t != this && t->gunDataCopy().R_DataFresh != 0)
            return true;
    }
    return false;
}

int Charge_RunStopThread::cheack_Qun_Link()
{
    const uint8_t own = gunDataCopy().R_GunLink;
    if (Gun_No % 2 == 1 && g_SYS_QunPARAM[gunIndex(CCM_DC_AC, Gun_No)].two_gun_mod) {
        if (Charge_RunStopThread *next = chargeThread(CCM_DC_AC, Gun_No + 1))
            return (own && next->gunDataCopy().R_GunLink) ? 1 : 0;
    }
    return own ? 1 : 0;
}

namespace {

void setStartFields(Gun_Data_struct &d, uint8_t mode, const QByteArray &userId)
{
    d.W_Start_CMD = mode;
    d.R_Startup = mode;
    copyText(d.USER_ID, userId);
    std::memset(d.BatchID, 0, sizeof d.BatchID);
}

} // namespace

int Charge_RunStopThread::Qun_Link_Charging_Get()
{
    const int linked = cheack_Qun_Link();
    if (!linked)
        LinkTimer.running = 0;
    int period = g_SYS_pileparam[CCM_DC_AC].gun_connection_time;
    if (period > PLUG_TIME_MAX_SEC)
        period = PLUG_TIME_MAX_SEC;
    if (period == 0)
        period = 1;
    LinkTimer.periodSec = period;
    if (g_SYS_QunPARAM[gunIndex(CCM_DC_AC, Gun_No)].Qun_Link_Charging_enable != 1 || !linked)
        return 0;
    if (timestamp.Second_timer(LinkTimer) != 1)
        return 0;

    if (g_SYS_pileparam[CCM_DC_AC].one_click_start == 1) {
        // Read on every start so that a changed id takes effect at once.
        QVariant v;
        CIniRW().IniFileRead(QStringLiteral(SYS_PARAM_DC_FILE), QStringLiteral("SYS"),
                             QStringLiteral("one_click_passWord"), &v);
        const QByteArray id = v.toString().toUtf8();
        if (id.isEmpty())
            return 0;
        updateGunData([&](Gun_Data_struct &d) { setStartFields(d, 4, id); });
    } else {
        updateGunData([](Gun_Data_struct &d) { setStartFields(d, 3, QByteArray()); });
    }
    return 1;
}

int Charge_RunStopThread::HMI_VIN_Charging_Get()
{
    if (Gun_No < 1 || Gun_No > 12 || !CUtil::GetVINStartFlag(Gun_No))
        return 0;
    CUtil::SetVINStartFlag(Gun_No, false);
    updateGunData([](Gun_Data_struct &d) { setStartFields(d, 3, QByteArray()); });
    return 1;
}

int Charge_RunStopThread::HMI_PSW_Charging_Get()
{
    QString password;
    if (Gun_No < 1 || Gun_No > 12 || !CUtil::GetPSWStartFlag(Gun_No, password))
        return 0;
    const QByteArray text = startpassword::storedForm(password);
    updateGunData([&](Gun_Data_struct &d) { setStartFields(d, 4, text); });
    CUtil::SetPSWStartFlag(Gun_No, false, QString());
    return 1;
}

int Charge_RunStopThread::Remote_boot_Get()
{
    _SYS_pile_Data &pd = g_SYS_pileData[CCM_DC_AC];
    if (pd.Remote_boot[Gun_No].load(std::memory_order_acquire) != 1)
        return 0;
    const QByteArray idTag = textOf(pd.Remote_idTag[Gun_No]);
    const QByteArray group = textOf(pd.Remote_groupIdTag[Gun_No]);
    updateGunData([&](Gun_Data_struct &d) {
        setStartFields(d, 2, idTag);
        // the group that lets the token use the gun's reservation
        if (!group.isEmpty())
            copyText(d.parentIdTag, group);
    });
    // The token is a credential: only its ends go to the console.
    qDebug().noquote() << QStringLiteral("!!!---Remote_boot_Get-(%1)-(%2)-!!!")
                              .arg(Gun_No)
                              .arg(authdb::maskToken(QString::fromUtf8(idTag)));
    std::memset(pd.Remote_idTag[Gun_No], 0, ID_TOKEN_SIZE);
    std::memset(pd.Remote_groupIdTag[Gun_No], 0, ID_TOKEN_SIZE);
    pd.Remote_boot[Gun_No].store(0);
    return 1;
}

bool Charge_RunStopThread::takesRemoteStart() const
{
    if (Gun_No < 1 || Gun_No >= PILE_SLOTS)
        return false;
    // A start under way (a card still being authorised shows idle) or the
    // end of a charge starts nothing more; a waiting request is not replaced.
    const uint8_t ws = workStatus();
    return Charge_LC.load() == LC_FREE && (ws == WORK_IDLE || ws == WORK_RESERVED)
           && g_SYS_pileData[CCM_DC_AC].Remote_boot[Gun_No].load(std::memory_order_acquire) == 0;
}

void raiseRemoteStart(int pile, int gun, const QByteArray &token, const QByteArray &group)
{
    if (pile < 0 || pile >= PILE_COUNT || gun < 1 || gun >= PILE_SLOTS)
        return;
    _SYS_pile_Data &pd = g_SYS_pileData[pile];
    copyText(pd.Remote_groupIdTag[gun], group);
    copyText(pd.Remote_idTag[gun], token);
    pd.Remote_boot[gun].store(1, std::memory_order_release);
    wakeGun(pile, gun);
}

int Charge_RunStopThread::Card_GetStopCodeFromStart(int cardMode)
{
    switch (cardMode) {
    case 2:
        return 2;
    case 3:
    case 4:
        return 1;
    case 5:
        return 5;
    default:
        return 3;
    }
}

int Charge_RunStopThread::Card_boot_Get(int mode)
{
    if (mode != 1 && mode != 2)
        return 0;
    _SYS_pile_Data &pd = g_SYS_pileData[CCM_DC_AC];
    if (pd.Received_cardStartup[Gun_No].load(std::memory_order_acquire) != mode)
        return 0;
    const QString kind = ccm::moduleKindName(CCM_DC_AC);
    const uint8_t cardMode = pd.Received_cardMode[Gun_No].load();
    if (mode == 1) {
        if (cardMode > 5)
            return 0;
        const uint8_t m = cardMode == 0 ? 1 : cardMode;
        const QByteArray card = textOf(pd.Received_cardNumber[Gun_No]);
        const QByteArray phy = textOf(pd.Received_cardNumberPHY[Gun_No]);
        const uint8_t type = pd.Received_cardType[Gun_No].load();
        updateGunData([&](Gun_Data_struct &d) {
            setStartFields(d, m, card);
            copyText(d.CardNumberCopy, card);
            copyText(d.CardNumberPHY, phy);
            d.CardType = type;
        });
        logGunRow(
            QStringLiteral("Card_boot_Get"), QStringLiteral("R_Startup"),
            QStringLiteral(
                "[CCM = %1][Gun_no = %2] = Charge_RunStop_Thread[this->CCM_DC_AC][Gun_No]->str_Gun_Data.R_Startup=[%3]")
                .arg(kind)
                .arg(Gun_No)
                .arg(m));
    } else {
        // The card decision has already set the stop request and the stop id;
        // the slot is only taken here. A decision still running may yet read
        // it, so it waits until none is left.
        if (ccm::pendingCardDecisions() > 0)
            return 0;
        qDebug().noquote() << QStringLiteral("!!!---mode = %1--Received_cardNumberPHY %2---!!!")
                                  .arg(mode)
                                  .arg(authdb::maskToken(
                                      QString::fromLatin1(textOf(pd.Received_cardNumberPHY[Gun_No]))));
    }
    std::memset(pd.Received_cardNumber[Gun_No], 0, ID_TOKEN_SIZE);
    std::memset(pd.Received_cardNumberPHY[Gun_No], 0, ID_TOKEN_SIZE);
    pd.Received_cardType[Gun_No].store(0);
    pd.Received_cardMode[Gun_No].store(0);
    pd.Received_cardStartup[Gun_No].store(0);
    return 1;
}
