// The gun step, the pile step, the reset requests and the 100 ms timer.
#include "gun/ChargeCodes.h"
#include "gun/Charge_RunStopThread.h"

#include "CDb.h"
#include "CIniRW.h"
#include "board/CommandRunner.h"
#include "ccm/CCM_WriteThread.h"
#include "ccm/CcmCommands.h"
#include "ccm/CcmLog.h"
#include "clients/ChargingClients.h"
#include "gun/ChargingPileSettings.h"
#include "records/GunRuntime.h"
#include "records/PileData.h"
#include "records/QunParam.h"
#include "records/SmartChargeData.h"
#include "records/SysPileParam.h"
#include "records/ThreadSlots.h"
#include "runtime/CUtil.h"
#include "runtime/Clock.h"

#include <QDebug>
#include <QReadLocker>
#include <QSettings>

std::atomic<uint8_t> meterValue_SendIntervalue{0};
std::atomic<int32_t> CCMheartBeat_LossCnt{0};

namespace {

using namespace chargecodes;

QMutex g_hookLock;
ModuleFirmwareStep g_firmwareStep;
FirmwareStartTick g_firmwareTick;
RebootNetCloser g_netCloser;

constexpr uint16_t BLIND_DEFAULT_VOLTAGE = 860; // 0.1 V
constexpr uint16_t BLIND_DEFAULT_CURRENT = 1900; // 0.1 A
constexpr uint16_t BLIND_DEFAULT_MINUTES = 120;
constexpr quint32 RESEND_PAUSE_MS = 5000;
constexpr quint32 IDLE_RESET_PAUSE_MS = 5000;
constexpr quint32 RESET_PAUSE_MS = 15000;
constexpr quint32 RESET_NOTICE_MS = 2000;
// Beyond the attempts of the waiting transaction events: the pump's pauses.
constexpr qint64 RESET_EVENTS_SLACK_MS = 10000;
constexpr uint32_t RESERVE_GRACE_SEC = 60;
constexpr int ACTION_RESERVATION_STATUS_UPDATE = 46;

} // namespace

void setModuleFirmwareStep(ModuleFirmwareStep step)
{
    QMutexLocker lock(&g_hookLock);
    g_firmwareStep = std::move(step);
}

void setFirmwareStartTick(FirmwareStartTick tick)
{
    QMutexLocker lock(&g_hookLock);
    g_firmwareTick = std::move(tick);
}

void wakeFirmwareStart(int pile)
{
    if (Charge_RunStopThread *t = chargeThread(pile, 0))
        t->wake();
}

void setRebootNetCloser(RebootNetCloser closer)
{
    QMutexLocker lock(&g_hookLock);
    g_netCloser = std::move(closer);
}

bool Charge_RunStopThread::platformSelected() const { return selectedClient() == CentralSystemClient::Platform; }

bool Charge_RunStopThread::ocpp201Selected() const { return selectedClient() == CentralSystemClient::Ocpp201; }

void Charge_RunStopThread::logGunRow(const QString &section, const QString &key, const QString &value)
{
    ccm::logRow(QStringLiteral("Gun"), 0, section, key, value);
}

void Charge_RunStopThread::setTriggerReason(int bit)
{
    // The OCPP 2.0.1 pile step reads and clears the bits; a single atomic OR
    // never loses a bit the pile step is clearing at the same moment.
    if (!ocpp201Selected() || bit < 0 || bit >= 32)
        return;
    TriggerReasonBits.fetch_or(1u << bit);
    // The pile step builds the event: wake it rather than leave the bit to
    // its next second.
    if (Charge_RunStopThread *pile = chargeThread(CCM_DC_AC, 0))
        pile->wake();
}

void Charge_RunStopThread::BlindParam_Judge()
{
    const _SYS_pile_PARAM &p = g_SYS_pileparam[CCM_DC_AC];
    const int32_t maxCur = g_SYS_QunPARAM[gunIndex(CCM_DC_AC, Gun_No)].Gun_Max_Cur;
    for (int i = 0; i < BLIND_SEGMENTS && BlindTime[i].load() != 0; ++i) {
        const uint16_t v = BlindVoltage[i].load();
        if (v < p.voltage_lower_limit || v > p.voltage_upper_limit)
            BlindVoltage[i].store(BLIND_DEFAULT_VOLTAGE);
        if (int32_t(BlindCurrent[i].load()) > maxCur)
            BlindCurrent[i].store(uint16_t(maxCur));
    }
}

void Charge_RunStopThread::Work_ResetAuxDefaultPower_LC()
{
    if (Gun_No == 0)
        return;
    int v = 0;
    {
        // The settings screen may be rewriting the file.
        QReadLocker lock(&CIniRW::p_fileLocker);
        QSettings ini(QStringLiteral("../setting/sys_standard.ini"), QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        v = ini.value(QStringLiteral("AuxVoltage/gun_cn%1").arg(Gun_No)).toInt();
    }
    AuxVoltage.store(v > 0 ? 2 : 1);
}

void Charge_RunStopThread::Kestro_charger_LC()
{
    // The free state's pass counts start again when the gun comes back to it.
    if (Charge_LC.load() != LC_FREE)
        m_lastFreePassMs = -1;
    switch (Charge_LC.load()) {
    case LC_FREE:
        gunStepFree();
        break;
    case LC_STARTING:
        gunStepStarting();
        break;
    case LC_CHARGING:
        if (Work_Charging_LC() == 1) {
            Charge_LC.store(LC_STOPPING);
            PswFailCount = 0;
            if (CCM_WriteThread *w = CCM_WThread[CCM_DC_AC])
                w->ccm_cmd_Post(Gun_No, ccm::CMD_CHARGE_END);
        }
        break;
    case LC_STOPPING:
        gunStepStopping();
        break;
    case LC_START_FAILED:
        gunStepStartFailed();
        break;
    default:
        Work_CCMtoFreeState_LC();
        break;
    }
}

// The blind-charge presets a start from the free state begins with.
void Charge_RunStopThread::presetBlindStart()
{
    const bool kyb = g_SYS_pileparam[CCM_DC_AC].kyb_customized != 0;
    if (kyb && BlindTime[0].load() == 0) {
        BlindVoltage[0].store(BLIND_DEFAULT_VOLTAGE);
        BlindCurrent[0].store(BLIND_DEFAULT_CURRENT);
        BlindTime[0].store(BLIND_DEFAULT_MINUTES);
    } else if (!kyb && BlindTime[0].load() == 0) {
        BlindTime[0].store(BLIND_DEFAULT_MINUTES);
    }
    const uint32_t now = timestamp.Getlocalcurrenttimestamp();
    const uint16_t voltage = BlindVoltage[0].load();
    const uint16_t current = BlindCurrent[0].load();
    updateGunData([&](Gun_Data_struct &d) {
        d.StartingFlag = 1;
        d.BlindStartTime = now;
        d.BlindSegment = 0;
        d.W_BlindVoltage = voltage;
        d.W_BlindCurrent = current;
    });
}

void Charge_RunStopThread::gunStepFree()
{
    updateGunData([](Gun_Data_struct &d) {
        d.AuthOK = 0;
        d.StartingFlag = 0;
    });
    ChargeInfoPostCount = 0;
    if (Work_Free_LC() == 1) {
        presetBlindStart();
        Charge_LC.store(LC_STARTING);
    }
    uint16_t signalBits = 0;
    updateGunData([&](Gun_Data_struct &d) {
        d.Work_Status = PendingWorkStatus;
        d.Fault_Code = PendingFaultCode;
        signalBits = d.R_SignalBits;
    });
    CDb::JudgeAlarmSaveDB(Gun_No, PendingWorkStatus, PendingFaultCode | (signalBits & 0x8000));
    const uint8_t st = CCM_Charging_Stus.load();
    if (st == MODULE_STOPPED || st == MODULE_START_FAILED)
        Charge_LC.store(LC_MODULE_END);
}

void Charge_RunStopThread::gunStepStarting()
{
    updateGunData([](Gun_Data_struct &d) {
        d.SuspendedEV = 0;
        d.EvSuspendLatch = 0;
    });
    int r = Work_StarCharging_LC();
    if (ocpp201Selected()) {
        IOcpp201ChargingClient *c = ChargingClients::ocpp201(CCM_DC_AC);
        const bool stopOnInvalid = c && c->deviceModelBool("TxCtrlr", "StopTxOnInvalidId");
        if (stopOnInvalid && gunDataCopy().Ocpp201IdStatus != 0)
            r = START_FAIL_AUTH;
        else if (!stopOnInvalid && r == START_FAIL_AUTH)
            r = START_STARTED;
    }
    qDebug().noquote() << QStringLiteral("!!!--- Work_StarCharging_LC() = %1 ---!!!").arg(r);
    if (r == START_STARTED) {
        Charge_LC.store(LC_CHARGING);
    } else if (r >= START_FAIL_NO_PLUG && r <= START_FAIL_NO_MODULE_REPORT) {
        Write_Fail_Code(r);
        Charge_LC.store(LC_START_FAILED);
        setTriggerReason(gunDataCopy().Fail_Code == FAIL_NOT_AUTHORIZED ? TRIGGER_DEAUTHORIZED : TRIGGER_ABNORMAL);
    }
}

void Charge_RunStopThread::gunStepStopping()
{
    logGunRow(
        QStringLiteral("Kestro_charger_LC"), QStringLiteral("Status"),
        QStringLiteral("[CCM = %1][Gun_no = %2] = Work_StopCharger").arg(ccm::moduleKindName(CCM_DC_AC)).arg(Gun_No));
    CUtil::SetVINStartFlag(Gun_No, false);
    Work_Stop_Charger_LC();
    Charge_LC.store(LC_FREE);
    if (platformSelected()) {
        resetRafuConnnectData();
        if (IVoskChargingClient *v = ChargingClients::vosk(CCM_DC_AC))
            v->initAllChgSignal(Gun_No);
    }
    Work_ResetAuxDefaultPower_LC();
}

void Charge_RunStopThread::gunStepStartFailed()
{
    const QString kind = ccm::moduleKindName(CCM_DC_AC);
    logGunRow(QStringLiteral("Kestro_charger_LC"), QStringLiteral("Status"),
              QStringLiteral("[CCM = %1][Gun_no = %2] = Work_FailCharger").arg(kind).arg(Gun_No));
    CUtil::SetVINStartFlag(Gun_No, false);
    Work_Stop_FailCharger_LC();
    const Gun_Data_struct d = gunDataCopy();
    qDebug().noquote() << QStringLiteral("!!!---TCU_LC_Work_FailCharger-(%1)-(%2)-(%3)-<%4>-!!!")
                              .arg(kind)
                              .arg(Gun_No)
                              .arg(d.Fail_Code)
                              .arg(d.Fault_Code);
    Charge_LC.store(LC_FREE);
    Work_ResetAuxDefaultPower_LC();
}

void Charge_RunStopThread::Write_Fail_Code(int r)
{
    const bool linkDown = g_SYS_pileData[CCM_DC_AC].CCM_Network_Status.load() == 0;
    const int16_t moduleFail = CCM_Fail_Code.load();
    const uint8_t mode = startup();
    bool pswFail = false;
    updateGunData([&](Gun_Data_struct &d) {
        if (linkDown) {
            d.Fault_Code = FAULT_LINK_LOST;
            d.Fail_Code = STOP_LINK_LOST;
            return;
        }
        switch (r) {
        case START_FAIL_NO_PLUG:
            d.Fail_Code = FAIL_NO_PLUG;
            break;
        case START_FAIL_NO_VEHICLE_ID:
            d.Fail_Code = FAIL_NO_VEHICLE_ID;
            break;
        case START_FAIL_MODULE_REFUSED:
            d.Fail_Code = FAIL_MODULE_NO_ANSWER;
            break;
        case START_FAIL_NOT_CHARGING:
            d.Fail_Code = FAIL_NOT_CHARGING;
            break;
        case START_FAIL_AUTH:
            d.Fail_Code = FAIL_NOT_AUTHORIZED;
            pswFail = mode == 4;
            break;
        case START_FAIL_SCREEN_STOP:
            d.Fail_Code = FAIL_SCREEN_STOP;
            break;
        case START_FAIL_CARD_STOP:
            d.Fail_Code = FAIL_CARD_STOP;
            break;
        case START_FAIL_REMOTE_STOP:
            d.Fail_Code = FAIL_REMOTE_STOP;
            break;
        case START_FAIL_MODULE_CODE:
            d.Fail_Code = uint16_t(moduleFail);
            break;
        case START_FAIL_NO_MODULE_REPORT:
            // The module's data are lost, as a lost link loses them.
            d.Fault_Code = FAULT_LINK_LOST;
            d.Fail_Code = FAIL_MODULE_LINK_LOST;
            break;
        default:
            break;
        }
        if (d.Fail_Code == 0)
            d.Fail_Code = moduleFail != 0 ? uint16_t(moduleFail) : FAIL_OTHER;
    });
    if (pswFail) {
        // at most 10; the screen's tick may reset the count meanwhile
        uint32_t count = PswFailCount.load();
        while (count < 10 && !PswFailCount.compare_exchange_weak(count, count + 1)) {
        }
        qDebug().noquote()
            << QStringLiteral("!!!---Write_Fail_Code-(%1)-(%2)--!!!").arg(Gun_No).arg(PswFailCount.load());
    }
}

// ---- pile-wide status ---------------------------------------------------------

int Charge_RunStopThread::allGunsOfPile(const std::function<bool(const Charge_RunStopThread &)> &holds) const
{
    const int guns = chargingPileSettings(CCM_DC_AC).gunCount;
    if (guns <= 0 || !chargeThread(CCM_DC_AC, 1))
        return 0;
    for (int g = 1; g <= guns; ++g) {
        const Charge_RunStopThread *t = chargeThread(CCM_DC_AC, g);
        if (!t)
            break;
        if (!holds(*t))
            return 0;
    }
    return 1;
}

bool Charge_RunStopThread::powerLossEndsPending() const
{
    const int guns = chargingPileSettings(CCM_DC_AC).gunCount;
    for (int g = 1; g <= guns; ++g)
        if (const Charge_RunStopThread *t = chargeThread(CCM_DC_AC, g))
            if (t->powerLossEndPending())
                return true;
    return false;
}

int Charge_RunStopThread::Get_ALL_charger_Stus(int status)
{
    return allGunsOfPile([status](const Charge_RunStopThread &t) { return t.workStatus() == status; });
}

int Charge_RunStopThread::Get_ALL_NO_Charging_Stus()
{
    return allGunsOfPile([](const Charge_RunStopThread &t) {
        const uint8_t lc = t.Charge_LC.load();
        return lc != 1 && lc != 2;
    });
}

int Charge_RunStopThread::Get_ALL_NO_ChargingAndCharging_Stus()
{
    return allGunsOfPile([](const Charge_RunStopThread &t) {
        const uint8_t lc = t.Charge_LC.load();
        const uint8_t st = t.CCM_Charging_Stus.load();
        return lc != 1 && lc != 2 && st != 3 && st != 5;
    });
}

// ---- client forwarders ------------------------------------------------------

int Charge_RunStopThread::GetloginSignal()
{
    if (IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC))
        return c->GetloginSignal();
    if (IOcpp201ChargingClient *c = ChargingClients::ocpp201(CCM_DC_AC))
        return c->GetloginSignal();
    return 0;
}

int Charge_RunStopThread::Getlogin_Start_Record_Send()
{
    IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC);
    return c ? c->Getlogin_Start_Record_Send() : 0;
}

void Charge_RunStopThread::setlogin_Start_Record_Send(int value)
{
    if (IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC))
        c->setlogin_Start_Record_Send(value);
}

void Charge_RunStopThread::Post_Offlink_meterValue_SendSignal_new()
{
    if (IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC))
        c->Post_Offlink_meterValue_SendSignal_new();
}

int Charge_RunStopThread::judgeSendOfflineMeterValue(uint32_t localSerial, uint32_t transactionId, int &found)
{
    IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC);
    return c ? c->judgeSendOfflineMeterValue(localSerial, transactionId, found) : 0;
}

int Charge_RunStopThread::judgeSendOfflineMeterValue_Idle(int gun)
{
    IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC);
    return c ? c->judgeSendOfflineMeterValue_Idle(gun) : 0;
}

int Charge_RunStopThread::replayStoredRounds()
{
    IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC);
    return c ? c->replayStoredRounds() : 0;
}

int Charge_RunStopThread::Get_Offlink_meterValue_Cnt()
{
    if (IOcpp16ChargingClient *c = ChargingClients::ocpp16(CCM_DC_AC))
        return c->Get_Offlink_meterValue_Cnt();
    if (IOcpp201ChargingClient *c = ChargingClients::ocpp201(CCM_DC_AC))
        return c->Get_Offlink_meterValue_Cnt();
    return 0;
}

// ---- reservations -----------------------------------------------------------

void Charge_RunStopThread::OCPP_ReserveCtrl(int strict)
{
    if (platformSelected())
        return;
    const bool v201 = ocpp201Selected();
    if (!v201 && strict == 0)
        return;
    IOcpp201ChargingClient *c201 = v201 ? ChargingClients::ocpp201(CCM_DC_AC) : nullptr;

    const Gun_Data_struct d = gunDataCopy();
    if (d.Reserve.status != 1)
        return;
    int update = -1;
    if (uint64_t(tcu::nowSecs()) > uint64_t(d.Reserve.expiryDate) + RESERVE_GRACE_SEC)
        update = 0;
    else if (v201
             && (d.Work_Status == WORK_OUT_OF_SERVICE
                 || (d.Work_Status == WORK_FAULT && GetloginSignal() == LOGIN_ACCEPTED)))
        update = 1;
    if (update < 0)
        return;

    _RESERVE_DATA removed;
    updateGunData([&](Gun_Data_struct &g) {
        g.Reserve.status = 0;
        if (v201)
            g.Reserve.updateStatus = uint32_t(update);
        removed = g.Reserve;
    });
    CDb::DeleteReserve(CCM_DC_AC, removed);
    if (c201)
        c201->OCPP20_SendSignal_Post(Gun_No, ACTION_RESERVATION_STATUS_UPDATE, &removed);
}

// ---- pile step ----------------------------------------------------------------

void Charge_RunStopThread::Kestro_Pile_charger_LC()
{
    // A new login offers the stored samples given up on the last
    // connection again, before the records and the replay look at the store.
    const bool loggedIn = GetloginSignal() == LOGIN_ACCEPTED;
    if (loggedIn && !m_loggedIn) {
        CDb::reofferOCPP16_MeterValues();
        MeterValueReplayPending.store(true);
    }
    m_loggedIn = loggedIn;
    pileStepPlugEvents();
    pileStepWorkStatus();
    pileStepResendRecords();
    pileStepReoffer();
    pileStepMeterReplay();

    // What the databases could not write (a full disk) is written once
    // they take writes again; while any is held its turn is due (nextDue).
    if (m_heldWritesTurn.fire())
        CDb::flushHeldWrites();

    if (ocpp201Selected()) {
        ocpp201ResetStep();
        return;
    }
    pileStepReset();
}

// OCPP 2.0.1 plug events once the module has reported.
void Charge_RunStopThread::pileStepPlugEvents()
{
    if (!ocpp201Selected() || g_SYS_pileData[CCM_DC_AC].CCM_RealDataFlag.load() != 1)
        return;
    IOcpp201ChargingClient *c = ChargingClients::ocpp201(CCM_DC_AC);
    if (!c)
        return;
    const int guns = chargingPileSettings(CCM_DC_AC).gunCount;
    for (int g = 1; g <= guns; ++g) {
        c->connector_PlugOrUnplug(g);
        if (Charge_RunStopThread *t = chargeThread(CCM_DC_AC, g))
            t->ocpp201_CreateTransactionEvent(g, CCM_DC_AC);
    }
}

// The pile's work status.
void Charge_RunStopThread::pileStepWorkStatus()
{
    const bool reserved = gunDataCopy().Reserve.status == 1;
    uint8_t status = WORK_IDLE;
    if (g_SYS_QunPARAM[gunIndex(CCM_DC_AC, 0)].Gun_Disable == 1 || Get_ALL_charger_Stus(WORK_FAULT) == 1) {
        status = g_SYS_QunPARAM[gunIndex(CCM_DC_AC, 0)].Gun_Disable == 1 ? WORK_OUT_OF_SERVICE : WORK_FAULT;
        if (reserved)
            OCPP_ReserveCtrl(0);
    } else if (reserved) {
        OCPP_ReserveCtrl(1);
        if (gunDataCopy().Reserve.status == 1)
            status = WORK_RESERVED;
    }
    PendingWorkStatus = status;
    setWorkStatus(status);
}

// Records left unsent are handed to the OCPP 1.6 client after a login,
// once every gun has ended the charge a power cut left open.
void Charge_RunStopThread::pileStepResendRecords()
{
    if (Getlogin_Start_Record_Send() != 1 || GetloginSignal() != LOGIN_ACCEPTED || powerLossEndsPending())
        return;
    meterValue_SendIntervalue.store(0);
    QList<Data_record_LIST> list;
    CDb::GetCharge_record(list, CCM_DC_AC, CDb::CHARGE_MODE_UNREPORTED, 0, 0, nullptr);
    auto read = [&](int i) {
        Gun_Data_record r;
        QList<Data_record_LIST> none;
        CDb::GetCharge_record(none, CCM_DC_AC, CDb::CHARGE_MODE_ONE_OF_GUN, int(list.at(i).id), list.at(i).Gun_cn, &r);
        return r;
    };
    auto load = [&](int i) {
        const Gun_Data_record r = read(i);
        updateChargeRecord([&r](Gun_Data_record &own) { own = r; });
    };
    // The charges a power cut ended report Finishing before the
    // connectors' present status, which goes out right after them: the
    // status reports wait neither for the pause nor for the records and
    // their stored samples, which take turns with them.
    for (int i = list.size() - 1; i >= 0 && GetloginSignal() == LOGIN_ACCEPTED; --i) {
        load(i);
        reportPowerCutFinishing();
    }
    uint32_t connectors = 0;
    for (const Data_record_LIST &item : qAsConst(list))
        if (item.Gun_cn < 32)
            connectors |= 1u << item.Gun_cn;
    // set before the writer may send the connectors' new StartTransactions
    setResendConnectors(connectors);
    setlogin_Start_Record_Send(0);
    if (list.isEmpty())
        return;
    // A stop or a lost login ends the pause at once (both post the
    // thread); either way no record goes out now (the next login resends).
    const qint64 due = tcu::monoMs() + RESEND_PAUSE_MS;
    waitFor([this] { return GetloginSignal() != LOGIN_ACCEPTED; }, due, RESEND_PAUSE_MS);
    // (the connectors stay held: their next StartTransactions need a login anyway)
    if (tcu::monoMs() < due || GetloginSignal() != LOGIN_ACCEPTED)
        return;
    list.clear();
    CDb::GetCharge_record(list, CCM_DC_AC, CDb::CHARGE_MODE_UNREPORTED, 0, 0, nullptr);
    QList<Gun_Data_record> records;
    for (int i = list.size() - 1; i >= 0; --i)
        records.append(read(i));
    const int handed = handOffInTurns(records);
    qDebug().noquote() << QStringLiteral("!!!---Kestro_Pile_charger_LC=(%1)-(%2)--!!!").arg(handed).arg(list.size());
}

// OCPP 1.6 messages given up on this connection, offered again once the
// client's pause after the give-up is over: the stored samples lose their
// marks, and the charges whose StopTransaction was given up (or held behind
// a given-up message of its charge) are handed on again, each after its
// samples. A login's resend, still to come, offers them all anyway.
void Charge_RunStopThread::pileStepReoffer()
{
    IOcpp16ChargingClient *c = platformSelected() || ocpp201Selected() ? nullptr : ChargingClients::ocpp16(CCM_DC_AC);
    if (!c)
        return;
    const uint32_t offers = c->reofferRound();
    if (offers == m_reofferSeen || GetloginSignal() != LOGIN_ACCEPTED)
        return;
    m_reofferSeen = offers;
    if (Getlogin_Start_Record_Send() == 1)
        return;
    CDb::reofferOCPP16_MeterValues();
    MeterValueReplayPending.store(true);
    QList<Data_record_LIST> list;
    CDb::GetCharge_record(list, CCM_DC_AC, CDb::CHARGE_MODE_UNREPORTED, 0, 0, nullptr);
    QList<Gun_Data_record> records;
    for (int i = list.size() - 1; i >= 0; --i) {
        Gun_Data_record r;
        QList<Data_record_LIST> none;
        CDb::GetCharge_record(none, CCM_DC_AC, CDb::CHARGE_MODE_ONE_OF_GUN, int(list.at(i).id), list.at(i).Gun_cn, &r);
        // a charge still on its way from its own gun (2) is that gun's
        if (r.id != 0 && r.upload == UPLOAD_HANDOFF_FAILED)
            records.append(r);
    }
    if (!records.isEmpty())
        handOffInTurns(records, false);
}

void Charge_RunStopThread::setResendConnectors(uint32_t mask)
{
    if (ResendConnectors.exchange(mask) != mask)
        gunStateWatchers(CCM_DC_AC).post(); // the OCPP writer looks at the held starts again
}

void Charge_RunStopThread::markResendConnector(int connector)
{
    if (connector < 0 || connector >= 32)
        return;
    const uint32_t bit = 1u << connector;
    if ((ResendConnectors.fetch_or(bit) & bit) == 0)
        gunStateWatchers(CCM_DC_AC).post();
}

void Charge_RunStopThread::releaseResendConnector(int connector)
{
    if (connector < 0 || connector >= 32)
        return;
    const uint32_t bit = 1u << connector;
    if ((ResendConnectors.fetch_and(~bit) & bit) != 0)
        gunStateWatchers(CCM_DC_AC).post();
}

// Offline meter values, on every 21st pass (210 ms on the clock) while the
// store may hold samples: a stored sample and a login post it, and a turn
// whose rounds ran until nothing was left ends it.
void Charge_RunStopThread::pileStepMeterReplay()
{
    if (MeterValueReplayPending.load() && m_replayTurn.fire()) {
        meterValue_SendIntervalue.store(0);
        if (Getlogin_Start_Record_Send() != 1) {
            // Taken before the rounds look: a sample stored while they run
            // posts the next turn.
            MeterValueReplayPending.store(false);
            const bool linkUp = g_SYS_pileData[CCM_DC_AC].platformLinkUp.load() == 1;
            // the guns' queues side by side, one record of each per round
            if (linkUp && GetloginSignal() == LOGIN_ACCEPTED)
                replayStoredRounds();
            if (GetloginSignal() == LOGIN_ACCEPTED) {
                while (!isInterruptionRequested() && GetloginSignal() == LOGIN_ACCEPTED
                       && Get_Offlink_meterValue_Cnt() != 0)
                    Post_Offlink_meterValue_SendSignal_new();
            }
            // The rounds end when one found nothing to send (samples of
            // charges without a transaction id wait for the next post) or
            // a record did not get through: the rounds post the next turn,
            // and what stays listed keeps it. Offline, the login posts again.
            if (Get_Offlink_meterValue_Cnt() != 0)
                MeterValueReplayPending.store(true);
        }
    }
}

// Reset requests: at once when every gun is idle, or after the gun threads
// have ended their charges.
void Charge_RunStopThread::pileStepReset()
{
    // once every gun is idle
    if (sys_Rstboot_OnIdle.load() != 0 && Get_ALL_NO_ChargingAndCharging_Stus() == 1) {
        tcu::sleepMs(IDLE_RESET_PAUSE_MS);
        cmd_RebootSystem();
    }

    // The gun threads end their charges; wait until they have
    // (their status changes wake this thread; it looks each second anyway).
    if (sys_Rstboot.load() != 0) {
        while (Get_ALL_NO_Charging_Stus() != 1 && !isInterruptionRequested())
            waitFor([this] { return Get_ALL_NO_Charging_Stus() == 1; }, tcu::monoMs() + 1000, 1000);
        tcu::sleepMs(RESET_PAUSE_MS);
        cmd_RebootSystem();
    }
}

void Charge_RunStopThread::ocpp201ResetStep()
{
    const bool hard = sys_Rstboot.load() != 0;
    if (!hard && sys_Rstboot_OnIdle.load() == 0) {
        ResetPauseDue = tcu::NO_DUE;
        ResetEventsDue = tcu::NO_DUE;
        return;
    }
    const qint64 now = tcu::monoMs();
    const bool idle = hard ? Get_ALL_NO_Charging_Stus() == 1 : Get_ALL_NO_ChargingAndCharging_Stus() == 1;
    // A reset when idle waits again for a charge begun meanwhile; a hard
    // reset, once the guns were idle, reboots after its pause.
    if (!idle && (!hard || ResetPauseDue == tcu::NO_DUE)) {
        ResetPauseDue = tcu::NO_DUE;
        return;
    }
    if (ResetPauseDue == tcu::NO_DUE)
        ResetPauseDue = now + (hard ? RESET_PAUSE_MS : IDLE_RESET_PAUSE_MS);
    if (now < ResetPauseDue || !ocpp201ResetEventsDone(now))
        return;
    ResetPauseDue = tcu::NO_DUE;
    ResetEventsDue = tcu::NO_DUE;
    cmd_RebootSystem();
}

bool Charge_RunStopThread::ocpp201ResetEndPending() const
{
    // the event step takes the ResetCommand bit while a transaction is open
    // and builds the Ended event in its next step
    const bool resetSeen = (TriggerReasonBits.load() & (1u << TRIGGER_RESET)) != 0;
    return TxEventState == TX_STEP_SEND_ENDED
           || (TxEventState >= TX_STEP_SEND_STARTED && TxEventState <= TX_STEP_RUNNING_LAST && resetSeen);
}

bool Charge_RunStopThread::ocpp201ResetEventsDone(qint64 now)
{
    IOcpp201ChargingClient *c = ChargingClients::ocpp201(CCM_DC_AC);
    if (!c)
        return true;
    // The queues live in memory: a reboot loses what is still in them.
    int waiting = c->transactionEventsWaiting();
    const int guns = chargingPileSettings(CCM_DC_AC).gunCount;
    for (int g = 1; g <= guns; ++g)
        if (const Charge_RunStopThread *t = chargeThread(CCM_DC_AC, g))
            waiting += t->ocpp201ResetEndPending() ? 1 : 0;
    if (waiting == 0)
        return true;
    // Each event leaves the queue when answered or after its attempts; the
    // wait ends when none has gone for as long as one event's attempts take
    // (a link that stays down).
    if (ResetEventsDue == tcu::NO_DUE || waiting < ResetEventsSeen) {
        ResetEventsDue = now + c->transactionEventAttemptsMs() + RESET_EVENTS_SLACK_MS;
    }
    ResetEventsSeen = waiting;
    if (now < ResetEventsDue)
        return false;
    ccm::logRow(QStringLiteral("Platform"), 0, QStringLiteral("Reset"), QStringLiteral("TransactionEvent"),
                QStringLiteral("reboot with %1 transaction events unsent").arg(waiting));
    return true;
}

void Charge_RunStopThread::cmd_RebootSystem()
{
    _SYS_pile_Data &pd = g_SYS_pileData[CCM_DC_AC];
    const uint8_t kind = sys_Rstboot.load();
    if (kind == 1)
        pd.resetToCCM[RESET_TO_CCM_HARD].store(1);
    else if (kind == 2)
        pd.resetToCCM[RESET_TO_CCM_SOFT].store(1);
    tcu::sleepMs(RESET_NOTICE_MS);
    pd.resetToCCM[RESET_TO_CCM_HARD].store(0);
    pd.resetToCCM[RESET_TO_CCM_SOFT].store(0);
    const int guns = chargingPileSettings(CCM_DC_AC).gunCount;
    for (int g = 0; g <= guns; ++g) {
        if (Charge_RunStopThread *t = chargeThread(CCM_DC_AC, g)) {
            t->Set_sys_Rstboot(0);
            t->Set_sys_Rstboot_OnIdle(0);
        }
    }
    // The idle request is cleared too, so a refused reboot does not repeat
    // on every pass.
    ccm::logRow(QStringLiteral("Platform"), 0, QStringLiteral("CSocketUtil"), QStringLiteral("CSocketUtil"),
                QStringLiteral("****************************Reset****************************"));
    RebootNetCloser closer;
    {
        QMutexLocker lock(&g_hookLock);
        closer = g_netCloser;
    }
    if (closer)
        closer(CCM_DC_AC);
    board::run(QStringLiteral("sync"));
    CUtil::closeWiFiDriver();
    board::run(QStringLiteral("reboot"));
}

// ---- timers -------------------------------------------------------------------

void Charge_RunStopThread::mythread_time_run()
{
    // The pile's slot carries the pile's own limit, the gun slots their guns'.
    smartLimitStep();
    if (Gun_No != 0) {
        if (gunDataCopy().InvalidIdSuspend) {
            g_SYS_smart_Charge_Data[CCM_DC_AC].powerLimit[Gun_No].store(0);
            g_SYS_smart_Charge_Data[CCM_DC_AC].currentLimit[Gun_No].store(0);
        }
    }
    // The firmware start (plain and signed update requests) on the pile object.
    if (Gun_No == 0) {
        FirmwareStartTick tick;
        {
            QMutexLocker lock(&g_hookLock);
            tick = g_firmwareTick;
        }
        m_firmwarePending = tick && tick(CCM_DC_AC);
    }
}

void Charge_RunStopThread::StartUpdateTimer()
{
    if (m_updateTimer)
        QMetaObject::invokeMethod(
            m_updateTimer, [this] { m_updateTimer->start(100); }, Qt::QueuedConnection);
}

void Charge_RunStopThread::StartSignedUpdateTimer()
{
    if (m_signedUpdateTimer)
        QMetaObject::invokeMethod(
            m_signedUpdateTimer, [this] { m_signedUpdateTimer->start(100); }, Qt::QueuedConnection);
}

void Charge_RunStopThread::handlerUpdateingTimeout()
{
    m_updateTimer->stop();
    UpdateTimeoutFlag.store(1);
}

void Charge_RunStopThread::handlerSignedUpdateingTimeout()
{
    m_signedUpdateTimer->stop();
    SignedUpdateTimeoutFlag.store(1);
}

void Charge_RunStopThread::handlerCCMRefreshTimeout()
{
    CCM_WriteThread *w = CCM_WThread[CCM_DC_AC];
    if (w && w->upgradeState.load() == 1)
        return;
    UpdateStepFlag.store(0);
    qDebug().noquote() << QStringLiteral(
                              "!!! ---  Charge_RunStopThread::handlerCCMRefreshTimeout  _UpdateStat = %1,%2  --- !!!")
                              .arg(0)
                              .arg(w ? w->upgradeState.load() : 0);
    ModuleFirmwareStep step;
    {
        QMutexLocker lock(&g_hookLock);
        step = g_firmwareStep;
    }
    if (step)
        step(CCM_DC_AC);
}

// ---- smart-charging call sites -----------------------------------------------

void Charge_RunStopThread::smartTableAtStart(uint32_t t)
{
    // The gun's limit tables from its stored profiles, then the pile's.
    Smat_charege_add_Table(t, 0);
}

void Charge_RunStopThread::smartLimitStep() { Smart_Limit_Step(uint32_t(tcu::nowSecs())); }
